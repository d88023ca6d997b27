/*
 * Implements the longer CString operations on the wrapped std::string: substrings, trimming,
 * search and replace, printf-style formatting, resource loading and direct buffer access. Most
 * index and count arguments are clamped; the searches answer -1 for a start outside the string.
 * Out-of-range input therefore gives a shortened or empty result, or -1, rather than an error.
 */
#include "AfxString.h"

#include <string.h>

// E.g. Mid(3, 10) on "abcdef" clamps the count to 3 and gives "def"; a start at or past the end
// gives an empty string.
CString CString::Mid(int nFirst, int nCount) const
{
    if (nFirst < 0)
        nFirst = 0;
    if (nCount < 0)
        nCount = 0;
    if (nFirst >= GetLength())
        return CString();
    if (nCount > GetLength() - nFirst)
        nCount = GetLength() - nFirst;
    return CString(m_str.c_str() + nFirst, nCount);
}

// A count at least the length answers a copy of the whole string; e.g. Right(2) of "abcdef" is
// "ef".
CString CString::Right(int nCount) const
{
    if (nCount < 0)
        nCount = 0;
    if (nCount >= GetLength())
        return *this;
    return CString(m_str.c_str() + GetLength() - nCount, nCount);
}

CString CString::SpanIncluding(const char* pszCharSet) const
{
    // strspn counts the leading characters found in the set; e.g. "123abc" with "0123456789" gives
    // "123". The count ends at an embedded NUL.
    return Left((int)strspn(m_str.c_str(), pszCharSet));
}

CString CString::SpanExcluding(const char* pszCharSet) const
{
    return Left((int)strcspn(m_str.c_str(), pszCharSet));
}

void CString::MakeReverse()
{
    std::string r(m_str.rbegin(), m_str.rend());
    m_str.swap(r);
}

static bool IsSpace(char ch)
{
    // Space plus tab, line feed, vertical tab, form feed and carriage return, the C locale's
    // whitespace set.
    return ch == ' ' || (ch >= '\t' && ch <= '\r');
}

void CString::TrimLeft()
{
    size_t i = 0;
    while (i < m_str.size() && IsSpace(m_str[i]))
        i++;
    m_str.erase(0, i);
}

void CString::TrimRight()
{
    size_t n = m_str.size();
    while (n > 0 && IsSpace(m_str[n - 1]))
        n--;
    m_str.resize(n);
}

void CString::TrimLeft(char chTarget)
{
    char set[2] = {chTarget, 0};
    TrimLeft(set);
}

void CString::TrimRight(char chTarget)
{
    char set[2] = {chTarget, 0};
    TrimRight(set);
}

void CString::TrimLeft(const char* pszTargets)
{
    size_t i = 0;
    // The m_str[i] test stops at an embedded NUL, which strchr would report as found because it
    // also matches the set's terminator.
    while (i < m_str.size() && strchr(pszTargets, m_str[i]) && m_str[i])
        i++;
    m_str.erase(0, i);
}

void CString::TrimRight(const char* pszTargets)
{
    size_t n = m_str.size();
    // Same NUL test as TrimLeft, so trimming from the right stops at an embedded NUL.
    while (n > 0 && m_str[n - 1] && strchr(pszTargets, m_str[n - 1]))
        n--;
    m_str.resize(n);
}

int CString::Replace(char chOld, char chNew)
{
    int n = 0;
    for (char& ch : m_str) {
        if (ch == chOld) {
            ch = chNew;
            n++;
        }
    }
    return n;
}

int CString::Replace(const char* pszOld, const char* pszNew)
{
    // An empty or null old text replaces nothing and answers 0; a null new text deletes each
    // match.
    size_t oldLen = pszOld ? strlen(pszOld) : 0;
    if (oldLen == 0)
        return 0;
    std::string repl = pszNew ? pszNew : "";
    int n = 0;
    size_t pos = 0;
    // Searching resumes after the inserted text, so a replacement is never searched again; e.g.
    // replacing "a" by "aa" in "aa" gives "aaaa" and answers 2.
    while ((pos = m_str.find(pszOld, pos, oldLen)) != std::string::npos) {
        m_str.replace(pos, oldLen, repl);
        pos += repl.size();
        n++;
    }
    return n;
}

int CString::Remove(char ch)
{
    size_t before = m_str.size();
    std::string r;
    for (char c : m_str)
        if (c != ch)
            r += c;
    m_str.swap(r);
    // Answers how many characters were removed.
    return (int)(before - m_str.size());
}

int CString::Insert(int nIndex, char ch)
{
    char s[2] = {ch, 0};
    return Insert(nIndex, s);
}

// The index is clamped into 0..length, a null text inserts nothing, and the new length is
// answered.
int CString::Insert(int nIndex, const char* psz)
{
    if (nIndex < 0)
        nIndex = 0;
    if (nIndex > GetLength())
        nIndex = GetLength();
    m_str.insert((size_t)nIndex, psz ? psz : "");
    return GetLength();
}

int CString::Delete(int nIndex, int nCount)
{
    if (nIndex < 0)
        nIndex = 0;
    // std::string::erase cuts a count that runs past the end, so Delete(2, 100) on "abcdef" leaves
    // "ab"; an index at or past the end changes nothing.
    if (nCount > 0 && nIndex < GetLength())
        m_str.erase((size_t)nIndex, (size_t)nCount);
    return GetLength();
}

int CString::Find(char ch, int nStart) const
{
    if (nStart < 0 || nStart >= GetLength())
        return -1;
    size_t pos = m_str.find(ch, (size_t)nStart);
    return pos == std::string::npos ? -1 : (int)pos;
}

int CString::Find(const char* pszSub, int nStart) const
{
    // nStart may equal the length, where only an empty pattern matches; strstr stops at an
    // embedded NUL.
    if (nStart < 0 || nStart > GetLength() || !pszSub)
        return -1;
    const char* p = strstr(m_str.c_str() + nStart, pszSub);
    return p ? (int)(p - m_str.c_str()) : -1;
}

int CString::ReverseFind(char ch) const
{
    size_t pos = m_str.rfind(ch);
    return pos == std::string::npos ? -1 : (int)pos;
}

int CString::FindOneOf(const char* pszCharSet) const
{
    // strcspn answers the full length when no character of the set occurs, and that case is turned
    // into -1.
    size_t pos = strcspn(m_str.c_str(), pszCharSet);
    return pos < m_str.size() ? (int)pos : -1;
}

void CString::Format(const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    FormatV(pszFormat, args);
    va_end(args);
}

// Formats in two passes. A sizing call works on a copy of the list, because using a va_list
// consumes it. The real call then writes into a buffer one byte larger for the NUL, which is cut
// off; e.g. "%d" with 42 sizes to 2 and writes 3 bytes.
void CString::FormatV(const char* pszFormat, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    int n = vsnprintf(nullptr, 0, pszFormat, copy);
    va_end(copy);
    // A format error leaves the string empty.
    if (n < 0) {
        m_str.clear();
        return;
    }
    std::string r((size_t)n + 1, '\0');
    vsnprintf(&r[0], r.size(), pszFormat, args);
    r.resize((size_t)n);
    m_str.swap(r);
}

BOOL CString::LoadString(UINT nID)
{
    char buf[1024];
    // Reads from the executable's module. A missing resource answers 0, and a longer text is cut
    // to fit the 1024-byte buffer with its NUL.
    int n = ::LoadStringA(GetModuleHandleA(nullptr), nID, buf, sizeof(buf));
    if (n <= 0)
        return FALSE;
    m_str.assign(buf, (size_t)n);
    return TRUE;
}

char* CString::GetBuffer(int nMinBufLength)
{
    // Only grows, padding with NULs, so after fewer characters are written ReleaseBuffer(-1) still
    // finds the end.
    if (nMinBufLength > GetLength())
        m_str.resize((size_t)nMinBufLength);
    return &m_str[0];
}

char* CString::GetBufferSetLength(int nNewLength)
{
    m_str.resize(nNewLength > 0 ? (size_t)nNewLength : 0);
    return &m_str[0];
}

// -1 measures up to the first NUL; a larger length is capped at the current size, so this only
// ever shortens.
void CString::ReleaseBuffer(int nNewLength)
{
    if (nNewLength < 0)
        nNewLength = (int)strlen(m_str.c_str());
    if (nNewLength > GetLength())
        nNewLength = GetLength();
    m_str.resize((size_t)nNewLength);
}
