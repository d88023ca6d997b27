#include "SkinTokenizer.h"
#include "Skin.h"

#include <stdlib.h>
#include <string.h>

namespace
{

bool IsSeparator(int c)
{
    return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '=' || c == ',';
}

bool IsParenthesis(int c)
{
    return c == '(' || c == ')';
}

} // namespace

bool SkinWordIs(const char* pszWord, const char* pszKeyword)
{
    if (!pszWord || !pszKeyword)
        return false;
    for (;; pszWord++, pszKeyword++) {
        unsigned char a = (unsigned char)*pszWord;
        unsigned char b = (unsigned char)*pszKeyword;
        if (a >= 'a' && a <= 'z')
            a = (unsigned char)(a - 'a' + 'A');
        if (b >= 'a' && b <= 'z')
            b = (unsigned char)(b - 'a' + 'A');
        if (a != b)
            return false;
        if (!a)
            return true;
    }
}

bool SkinWordEquals(const char* pszWord, const char* pszExact)
{
    return pszWord && strcmp(pszWord, pszExact) == 0;
}

char* SkinCopyText(const char* pszText)
{
    if (!pszText)
        pszText = "";
    size_t n = strlen(pszText) + 1;
    char* pszCopy = new char[n];
    memcpy(pszCopy, pszText, n);
    return pszCopy;
}

const char* SkinNextValue(CSkinTokenizer& tok)
{
    const char* pszWord = tok.NextToken();
    return SkinWordEquals(pszWord, "}") ? nullptr : pszWord;
}

// ---- CSkinVariable ----

CSkinVariable::CSkinVariable(const char* pszName, const char* pszValue)
    : m_pszName(SkinCopyText(pszName)), m_pszValue(SkinCopyText(pszValue))
{
}

CSkinVariable::~CSkinVariable()
{
    delete[] m_pszName;
    delete[] m_pszValue;
}

// ---- CSkinTokenizer ----

CSkinTokenizer::CSkinTokenizer(CSkin* pSkin, const char* pszPath)
    : m_pSkin(pSkin), m_pFile(nullptr), m_nLine(0), m_nCatDepth(0), m_bCommentOpen(false), m_nLineFeeds(0),
      m_nWordLine(1), m_bWordEmpty(false), m_bWordTooLong(false)
{
    m_szWord[0] = '\0';
    if (pszPath)
        m_pFile = fopen(pszPath, "rb");
}

CSkinTokenizer::~CSkinTokenizer()
{
    if (m_pFile)
        fclose(m_pFile);
}

int CSkinTokenizer::GetChar()
{
    if (!m_pFile)
        return EOF;
    int c = fgetc(m_pFile);
    if (c == '\r')
        m_nLine++;
    else if (c == '\n')
        m_nLineFeeds++;
    return c;
}

// Reads one raw word into m_szWord: empty for a NUL byte, at the end of the
// input, or for an empty pair of quotes.
void CSkinTokenizer::ReadWord()
{
    m_szWord[0] = '\0';
    if (IsEof())
        return;

    int c = EOF;
    while (!IsEof()) {
        c = GetChar();
        if (!IsSeparator(c))
            break;
    }
    if (c == EOF)
        return;
    // A CR LF line end counts once: the larger count is the number of line ends.
    m_nWordLine = (m_nLine > m_nLineFeeds ? m_nLine : m_nLineFeeds) + 1;
    if (IsParenthesis(c)) {
        m_szWord[0] = (char)c;
        m_szWord[1] = '\0';
        return;
    }
    if (c == '\0')
        return;

    int n = 0;
    for (;;) {
        if (c == '"') {
            for (;;) {
                c = GetChar();
                if (c == EOF || c == '"' || c == '\0')
                    break;
                // Not cut: the rest would be read unquoted, and its closing quote would open a quote
                // that runs to the end of the file.
                if (n >= MAX_WORD) {
                    m_bWordTooLong = true;
                    m_szWord[n] = '\0';
                    return;
                }
                m_szWord[n++] = (char)c;
            }
        } else {
            m_szWord[n++] = (char)c;
        }
        if (n >= MAX_WORD || IsEof())
            break;
        c = GetChar();
        if (c == EOF || IsSeparator(c))
            break;
        if (IsParenthesis(c) || c == '\0') {
            ungetc(c, m_pFile);
            break;
        }
    }
    m_szWord[n] = '\0';
}

// Skips to the end of a comment: the characters '*' and '/' in a row.
void CSkinTokenizer::SkipComment()
{
    int prev = EOF;
    while (!IsEof()) {
        int c = GetChar();
        if (prev == '*' && c == '/')
            return;
        prev = c;
    }
    m_bCommentOpen = true;
}

// "$cat": the next two words joined, cut to the word size; NULL when either is missing.
const char* CSkinTokenizer::JoinNextTwo()
{
    // Nesting "$cat" words recurses; a bound keeps the stack safe.
    if (m_nCatDepth >= MAX_CAT_DEPTH) {
        m_szWord[0] = '\0';
        return nullptr;
    }
    m_nCatDepth++;
    // Both words are read, also when the first one is missing.
    char szFirst[MAX_WORD + 1];
    const char* pszFirst = NextToken();
    if (pszFirst)
        strcpy(szFirst, pszFirst);
    const char* pszSecond = NextToken();
    m_nCatDepth--;
    if (!pszFirst || !pszSecond) {
        m_szWord[0] = '\0';
        return nullptr;
    }
    size_t nFirst = strlen(szFirst);
    size_t nSecond = strlen(pszSecond);
    if (nFirst + nSecond > MAX_WORD)
        nSecond = MAX_WORD - nFirst;
    memmove(m_szWord + nFirst, pszSecond, nSecond);
    memcpy(m_szWord, szFirst, nFirst);
    m_szWord[nFirst + nSecond] = '\0';
    return IsEof() ? nullptr : m_szWord;
}

const char* CSkinTokenizer::NextToken()
{
    if (!m_pFile || m_bWordTooLong)
        return nullptr;
    // The words that "$cat" reads belong to its own call.
    if (m_nCatDepth == 0)
        m_bWordEmpty = false;

    ReadWord();
    while (strcmp(m_szWord, "/*") == 0) {
        SkipComment();
        ReadWord();
    }
    if (m_bWordTooLong)
        return nullptr;

    if (strcmp(m_szWord, "$cat") == 0)
        return JoinNextTwo();

    // A lone "$" is an ordinary word.
    if (m_szWord[0] == '$' && m_szWord[1] != '\0') {
        const char* pszValue = m_pSkin ? m_pSkin->GetVariable(m_szWord + 1) : nullptr;
        if (!pszValue)
            pszValue = " ";
        size_t n = strlen(pszValue);
        if (n > MAX_WORD)
            n = MAX_WORD;
        memmove(m_szWord, pszValue, n);
        m_szWord[n] = '\0';
    }

    if (IsEof())
        return nullptr;
    if (m_szWord[0] == '\0') {
        m_bWordEmpty = true;
        return nullptr;
    }
    return m_szWord;
}
