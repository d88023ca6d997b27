// CDatabaseCtrl: search and sort.
#include "DatabaseCtrl.h"

#include "DatabaseCtrlImpl.h"

#include <string.h>

#include <algorithm>
#include <vector>

namespace
{

inline char Upper(char c)
{
    return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c;
}

// Copies at most nMax characters upper-cased and ends them; answers how many were copied.
size_t CopyUpper(char* pDest, const char* pszSrc, size_t nMax)
{
    size_t n = 0;
    for (; n < nMax && pszSrc[n]; n++)
        pDest[n] = Upper(pszSrc[n]);
    pDest[n] = '\0';
    return n;
}

} // namespace

// The words of a search text, upper-cased, each ended by a zero, within bounded room.
struct CDatabaseCtrl::CWords {
    explicit CWords(const char* pszText)
    {
        size_t n = CopyUpper(szText, pszText, MATCH_CHARS);
        bAnchored = szText[0] != ' ';
        nWords = 0;
        for (size_t i = 0; i < n;) {
            while (i < n && szText[i] == ' ')
                szText[i++] = '\0';
            if (i == n)
                break;
            anStart[nWords++] = (unsigned short)i;
            while (i < n && szText[i] != ' ')
                i++;
        }
    }
    const char* Word(int i) const { return szText + anStart[i]; }

    char szText[MATCH_CHARS + 1];
    unsigned short anStart[(MATCH_CHARS + 1) / 2];
    int nWords;
    bool bAnchored; // the text does not begin with a space: its first word must begin the description
};

// Matching without allocating: the haystack lives on the stack, and an anchored first
// word is tried against the description and size before the haystack is built.
bool CDatabaseCtrl::MatchPrepared(const CWords& words, const char* pszDescription, const char* pszSize)
{
    pszDescription = Text(pszDescription);
    pszSize = Text(pszSize);
    int nFirst = 0;
    if (words.bAnchored) {
        if (words.nWords == 0)
            return false;
        const char* pszPart = pszDescription;
        bool bInSize = false;
        for (const char* w = words.Word(0); *w; w++, pszPart++) {
            while (!*pszPart) {
                if (bInSize)
                    return false;
                pszPart = pszSize;
                bInSize = true;
            }
            if (Upper(*pszPart) != *w)
                return false;
        }
        nFirst = 1;
    }
    if (nFirst == words.nWords)
        return true;

    char szHay[MATCH_CHARS + 1];
    size_t n = CopyUpper(szHay, pszDescription, MATCH_CHARS);
    CopyUpper(szHay + n, pszSize, MATCH_CHARS - n);
    // A TAB marks a character as used, so a word given twice needs two occurrences.
    if (nFirst == 1)
        szHay[0] = '\t';
    for (int i = nFirst; i < words.nWords; i++) {
        char* pFound = strstr(szHay, words.Word(i));
        if (!pFound)
            return false;
        *pFound = '\t';
    }
    return true;
}

// Texts longer than MATCH_CHARS, and descriptions and sizes longer together, are cut there.
bool CDatabaseCtrl::MatchWords(const char* pszDescription, const char* pszText, const char* pszSize)
{
    CWords words(Text(pszText));
    return MatchPrepared(words, pszDescription, pszSize);
}

void CDatabaseCtrl::Search(CDatabaseCtrl* pDatabase, const char* pszText, int nMax)
{
    if (!pDatabase)
        return;
    pszText = Text(pszText);
    size_t nLen = strlen(pszText);
    CWords words(pszText);
    CRedrawHold hold(*this);
    int nFound = 0;
    for (const CDatabaseItem* p = pDatabase->m_pHead; p; p = p->m_pNext) {
        const char* pszCode = Text(p->m_pszCode);
        size_t i = 0;
        while (i < nLen && pszCode[i] && Upper(pszCode[i]) == Upper(pszText[i]))
            i++;
        if (i < nLen && !MatchPrepared(words, p->m_pszDescription, p->m_pszSize))
            continue;
        if (nFound >= nMax)
            break;
        AddItem(new CDatabaseItem(*p));
        nFound++;
    }
}

// Relinks the records: class descending, then description ascending by byte value;
// records equal in both keep their order.
void CDatabaseCtrl::SortRecords()
{
    std::vector<CDatabaseItem*> items;
    for (CDatabaseItem* p = m_pHead; p; p = p->m_pNext)
        items.push_back(p);
    std::stable_sort(items.begin(), items.end(), [](const CDatabaseItem* a, const CDatabaseItem* b) {
        if (a->m_nClass != b->m_nClass)
            return a->m_nClass > b->m_nClass;
        return strcmp(Text(a->m_pszDescription), Text(b->m_pszDescription)) < 0;
    });
    for (size_t i = 0; i < items.size(); i++) {
        items[i]->m_pPrev = i > 0 ? items[i - 1] : nullptr;
        items[i]->m_pNext = i + 1 < items.size() ? items[i + 1] : nullptr;
    }
    m_pHead = items.front();
    m_pTail = items.back();
    RebuildIndex();
}

// The rows come back through the order file, as the file keeps them. When the file
// cannot be written (or must not be, see Load), the sorted records stay in memory and
// the rows are made from them; the next change saves again. The edit is committed
// before the records move: a commit that drops a line removes it by its row, which
// must still be its place in the list.
void CDatabaseCtrl::SortByStatus()
{
    if (!m_pHead)
        return;
    // Selecting the first row and then the last would scroll, and so paint, the list twice.
    CRedrawHold hold(*this);
    SelectRow(0);
    EndEdit();
    if (m_pHead)
        SortRecords();
    if (!ReloadThroughFile())
        RebuildRows();
    BeginEdit();
    SelectRow(GetItemCount() - 1);
    EnsureVisible(m_nCurRow, FALSE);
}

bool CDatabaseCtrl::ReloadThroughFile()
{
    if (!m_pHead || m_bFileUnread || !m_pszFileName || !Save(nullptr))
        return false;
    // The records are held until the file has been read back.
    CDatabaseItem* pHeld = m_pHead;
    CDatabaseItem* pHeldTail = m_pTail;
    m_pHead = m_pTail = nullptr;
    RemoveAll();
    if (!Load(nullptr)) {
        RemoveAll();
        m_pHead = pHeld;
        m_pTail = pHeldTail;
        RebuildIndex();
        // The file holds just these records, saved above: later changes may replace it.
        m_bFileUnread = false;
        return false;
    }
    while (pHeld) {
        CDatabaseItem* p = pHeld;
        pHeld = p->m_pNext;
        delete p;
    }
    return true;
}
