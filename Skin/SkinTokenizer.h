// Word reader of the skin file, and the skin variables that its dollar words read.
#pragma once

#include "linklist.h"

#include <stdio.h>

class CSkin;

// Compares two skin words without regard to the case of ASCII letters.
bool SkinWordIs(const char* pszWord, const char* pszKeyword);
// Compares a word exactly, as the punctuation words are compared; false for NULL.
bool SkinWordEquals(const char* pszWord, const char* pszExact);
// A heap copy of a text (NULL copies as ""), freed with delete[].
char* SkinCopyText(const char* pszText);

class CSkinVariable : public CLinkNode<CSkinVariable>
{
public:
    CSkinVariable(const char* pszName, const char* pszValue);
    virtual ~CSkinVariable();

    const char* GetName() const { return m_pszName; }
    const char* GetValue() const { return m_pszValue; }

private:
    char* m_pszName;
    char* m_pszValue;
};

class CSkinTokenizer
{
public:
    enum { MAX_WORD = 1023 };

    CSkinTokenizer(CSkin* pSkin, const char* pszPath);
    virtual ~CSkinTokenizer();
    CSkinTokenizer(const CSkinTokenizer&) = delete;
    CSkinTokenizer& operator=(const CSkinTokenizer&) = delete;

    bool IsOpen() const { return m_pFile != nullptr; }
    bool IsEof() const { return m_pFile != nullptr && feof(m_pFile) != 0; }
    int GetChar();
    // The next word (valid until the next call), or NULL at the end of the input.
    const char* NextToken();

    // The current word and the number of CR bytes read, for error messages.
    const char* GetWord() const { return m_szWord; }
    int GetLine() const { return m_nLine; }
    // The line, counted from 1, on which the current word began; CR LF, LF and CR alone each end a line.
    int GetWordLine() const { return m_nWordLine; }
    // The file ended inside a comment: a "/*" without its "*/".
    bool IsCommentOpen() const { return m_bCommentOpen; }
    // The last NextToken met an empty word, which reads as the end of the input: quotes with nothing between
    // them, a variable without a value or a NUL byte.
    bool IsWordEmpty() const { return m_bWordEmpty; }
    // A quoted text ran past MAX_WORD characters (or its closing quote is missing): the input ends there.
    bool IsWordTooLong() const { return m_bWordTooLong; }

private:
    enum { MAX_CAT_DEPTH = 64 };

    void ReadWord();
    void SkipComment();
    const char* JoinNextTwo();

    CSkin* m_pSkin;
    FILE* m_pFile;
    int m_nLine;
    char m_szWord[MAX_WORD + 1];
    int m_nCatDepth;
    bool m_bCommentOpen;
    int m_nLineFeeds;
    int m_nWordLine;
    bool m_bWordEmpty;
    bool m_bWordTooLong;
};

// The word after a keyword that needs a value: NULL at the end of the input or at "}".
const char* SkinNextValue(CSkinTokenizer& tok);

// Reads the words of a block through its closing "}", handing every other word to fnWord, which reads
// whatever follows that word; false when the input ends first or fnWord returns false.
template <class F> bool SkinParseBlock(CSkinTokenizer& tok, F fnWord)
{
    for (;;) {
        const char* pszWord = tok.NextToken();
        if (!pszWord)
            return false;
        if (SkinWordEquals(pszWord, "}"))
            return true;
        if (!fnWord(pszWord))
            return false;
    }
}

// The same for a block whose first word must be "{".
template <class F> bool SkinParseBracedBlock(CSkinTokenizer& tok, F fnWord)
{
    return SkinWordEquals(tok.NextToken(), "{") && SkinParseBlock(tok, fnWord);
}
