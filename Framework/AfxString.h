// CString: the framework's 8-bit string (code page 1252 texts).
#pragma once

#include "AfxCore.h"

#include <string>
#include <type_traits>

// A value type over a std::string, so each copy is independent. Constructors, assignment,
// appending and comparison take a null pointer as the empty string.
class CString
{
public:
    CString() = default;
    CString(const CString&) = default;
    CString(CString&&) noexcept = default;
    CString(const char* psz)
    {
        if (psz)
            m_str = psz;
    }
    // A length of zero or below gives an empty string; otherwise exactly nLength characters are
    // copied, NULs included.
    CString(const char* pch, int nLength) : m_str(pch, nLength > 0 ? nLength : 0) {}
    // E.g. CString('-', 3) is "---"; a repeat count of zero or below gives an empty string.
    CString(char ch, int nRepeat = 1) : m_str(nRepeat > 0 ? nRepeat : 0, ch) {}

    CString& operator=(const CString&) = default;
    CString& operator=(CString&&) noexcept = default;
    CString& operator=(const char* psz)
    {
        m_str = psz ? psz : "";
        return *this;
    }
    CString& operator=(char ch)
    {
        m_str.assign(1, ch);
        return *this;
    }

    int GetLength() const { return (int)m_str.size(); }
    bool IsEmpty() const { return m_str.empty(); }
    void Empty() { m_str.clear(); }
    // The pointer is valid only until the string next changes, since any change may reallocate the
    // storage.
    operator const char*() const { return m_str.c_str(); }
    const char* GetString() const { return m_str.c_str(); }

    // Unlike Mid, nothing is clamped here: the index must lie in 0..GetLength()-1.
    char GetAt(int nIndex) const { return m_str[nIndex]; }
    char operator[](int nIndex) const { return m_str[nIndex]; }
    void SetAt(int nIndex, char ch) { m_str[nIndex] = ch; }

    CString& operator+=(const CString& s)
    {
        m_str += s.m_str;
        return *this;
    }
    CString& operator+=(const char* psz)
    {
        if (psz)
            m_str += psz;
        return *this;
    }
    CString& operator+=(char ch)
    {
        m_str += ch;
        return *this;
    }
    // Each operator+ copies the left side and appends the right, so a char on either side counts
    // as a one-character string.
    friend CString operator+(const CString& a, const CString& b)
    {
        CString r(a);
        r += b;
        return r;
    }
    friend CString operator+(const CString& a, const char* b)
    {
        CString r(a);
        r += b;
        return r;
    }
    friend CString operator+(const char* a, const CString& b)
    {
        CString r(a);
        r += b;
        return r;
    }
    friend CString operator+(const CString& a, char b)
    {
        CString r(a);
        r += b;
        return r;
    }
    friend CString operator+(char a, const CString& b)
    {
        CString r(a);
        r += b;
        return r;
    }

    // Byte-wise comparison, so a string with an embedded NUL is compared only up to that NUL.
    int Compare(const char* psz) const { return strcmp(m_str.c_str(), psz ? psz : ""); }
    // CompareNoCase and Collate use the Windows comparison of the user's locale, not byte order.
    int CompareNoCase(const char* psz) const { return lstrcmpiA(m_str.c_str(), psz ? psz : ""); }
    int Collate(const char* psz) const { return lstrcmpA(m_str.c_str(), psz ? psz : ""); }

    // The full length is passed as the count and Mid clamps it to what remains.
    CString Mid(int nFirst) const { return Mid(nFirst, GetLength()); }
    CString Mid(int nFirst, int nCount) const;
    CString Left(int nCount) const { return Mid(0, nCount); }
    CString Right(int nCount) const;
    CString SpanIncluding(const char* pszCharSet) const;
    CString SpanExcluding(const char* pszCharSet) const;

    // Converts in place using the Windows case mapping of the ANSI code page.
    void MakeUpper() { CharUpperBuffA(&m_str[0], (DWORD)m_str.size()); }
    void MakeLower() { CharLowerBuffA(&m_str[0], (DWORD)m_str.size()); }
    void MakeReverse();
    void TrimLeft();
    void TrimRight();
    void TrimLeft(char chTarget);
    void TrimRight(char chTarget);
    void TrimLeft(const char* pszTargets);
    void TrimRight(const char* pszTargets);
    int Replace(char chOld, char chNew);
    int Replace(const char* pszOld, const char* pszNew);
    int Remove(char ch);
    int Insert(int nIndex, char ch);
    int Insert(int nIndex, const char* psz);
    int Delete(int nIndex, int nCount = 1);

    int Find(char ch, int nStart = 0) const;
    int Find(const char* pszSub, int nStart = 0) const;
    int ReverseFind(char ch) const;
    int FindOneOf(const char* pszCharSet) const;

    // Pass a CString argument as (const char*) or GetString(), never as itself:
    // through "..." it would arrive as a hidden reference and print garbage.
    void Format(const char* pszFormat, ...) __attribute__((format(__MINGW_PRINTF_FORMAT, 2, 3)));
    // A call whose arguments meet AfxEnableIfNonTrivialArg selects this deleted template and fails
    // to compile.
    template <class... Args, AfxEnableIfNonTrivialArg<Args...> = 0>
    void Format(const char* pszFormat, const Args&... args) = delete;
    void FormatV(const char* pszFormat, va_list args) __attribute__((format(__MINGW_PRINTF_FORMAT, 2, 0)));
    BOOL LoadString(UINT nID);

    // Direct access to the characters: GetBuffer gives room for nMinBufLength
    // characters and a NUL; ReleaseBuffer(-1) takes the length up to the NUL.
    char* GetBuffer(int nMinBufLength = 0);
    // Sets the length exactly, cutting or padding with NULs; a negative length counts as 0.
    char* GetBufferSetLength(int nNewLength);
    void ReleaseBuffer(int nNewLength = -1);

private:
    // Holds the whole content; c_str() keeps it NUL-terminated for the C routines.
    std::string m_str;
};

// Equality and ordering all go through Compare, so they are byte-wise.
inline bool operator==(const CString& a, const CString& b)
{
    return a.Compare(b) == 0;
}
inline bool operator==(const CString& a, const char* b)
{
    return a.Compare(b) == 0;
}
inline bool operator==(const char* a, const CString& b)
{
    return b.Compare(a) == 0;
}
inline bool operator!=(const CString& a, const CString& b)
{
    return a.Compare(b) != 0;
}
inline bool operator!=(const CString& a, const char* b)
{
    return a.Compare(b) != 0;
}
inline bool operator!=(const char* a, const CString& b)
{
    return b.Compare(a) != 0;
}
inline bool operator<(const CString& a, const CString& b)
{
    return a.Compare(b) < 0;
}
inline bool operator>(const CString& a, const CString& b)
{
    return a.Compare(b) > 0;
}
