#include "DatabaseCtrl.h"

#include <stdlib.h>
#include <string.h>

#include <memory>

namespace
{

// Columns whose cells UpdateRow writes.
enum { COL_NUMBER = 1, COL_DESCRIPTION, COL_SIZE, COL_ITEM, COL_PRICE, COL_DISCOUNT, COL_QTY, COL_TOTAL, COL_STATUS };

const char* Text(const char* psz)
{
    return psz ? psz : "";
}

// Reads a file line by line through a block buffer.
class CLineReader
{
public:
    explicit CLineReader(HANDLE hFile) : m_hFile(hFile) {}

    // Copies the next line, its LF included, into pszLine and answers its length, or -1
    // at the end of the file. A line longer than nSize - 1 bytes is cut there and the
    // rest of it up to its LF is skipped, so it still yields one line only.
    int ReadLine(char* pszLine, int nSize)
    {
        int n = 0;
        bool bAny = false;
        for (;;) {
            if (m_nPos == m_nLen && !Fill())
                break;
            bAny = true;
            const char* pStart = m_buf + m_nPos;
            const char* pLF = (const char*)memchr(pStart, '\n', (size_t)(m_nLen - m_nPos));
            int nChunk = pLF ? (int)(pLF - pStart) + 1 : m_nLen - m_nPos;
            int nCopy = nChunk < nSize - 1 - n ? nChunk : nSize - 1 - n;
            memcpy(pszLine + n, pStart, (size_t)nCopy);
            n += nCopy;
            m_nPos += nChunk;
            if (pLF)
                break;
        }
        if (!bAny)
            return -1;
        pszLine[n] = '\0';
        return n;
    }

private:
    bool Fill()
    {
        DWORD dwRead = 0;
        if (!ReadFile(m_hFile, m_buf, sizeof(m_buf), &dwRead, nullptr) || dwRead == 0)
            return false;
        m_nPos = 0;
        m_nLen = (int)dwRead;
        return true;
    }

    HANDLE m_hFile;
    int m_nPos = 0;
    int m_nLen = 0;
    char m_buf[65536];
};

// Writes a file through a block buffer; remembers the first failure.
class CBlockWriter
{
public:
    explicit CBlockWriter(HANDLE hFile) : m_hFile(hFile) {}

    void Write(const char* p, int n)
    {
        if (m_nLen + n > (int)sizeof(m_buf))
            Flush();
        memcpy(m_buf + m_nLen, p, (size_t)n);
        m_nLen += n;
    }
    bool Flush()
    {
        DWORD dwWritten = 0;
        if (m_nLen > 0 && (!WriteFile(m_hFile, m_buf, (DWORD)m_nLen, &dwWritten, nullptr) || (int)dwWritten != m_nLen))
            m_bFailed = true;
        m_nLen = 0;
        return !m_bFailed;
    }

private:
    HANDLE m_hFile;
    bool m_bFailed = false;
    int m_nLen = 0;
    char m_buf[65536];
};

// A file name in the target's folder for the new contents; the file is created empty.
bool MakeTempFileName(const char* pszTarget, char (&szTemp)[MAX_PATH])
{
    const char* pszSlash = strrchr(pszTarget, '\\');
    const char* pszOther = strrchr(pszTarget, '/');
    if (!pszSlash || (pszOther && pszOther > pszSlash))
        pszSlash = pszOther;
    std::string strFolder = pszSlash ? std::string(pszTarget, (size_t)(pszSlash - pszTarget) + 1) : std::string(".");
    return GetTempFileNameA(strFolder.c_str(), "cvl", 0, szTemp) != 0;
}

} // namespace

// ---- CDatabaseItem ----

CDatabaseItem::CDatabaseItem()
    : m_pNext(nullptr), m_pPrev(nullptr), m_pszCode(nullptr), m_pszField2(nullptr), m_pszSize(nullptr), m_dPrice(0),
      m_dDiscount(0), m_nQty(0), m_pszDescription(nullptr), m_pszStatus(nullptr), m_nClass(CLASS_NONE)
{
}

CDatabaseItem::CDatabaseItem(const CDatabaseItem& src)
    : m_pNext(nullptr), m_pPrev(nullptr), m_pszCode(_strdup(Text(src.m_pszCode))),
      m_pszField2(_strdup(Text(src.m_pszField2))), m_pszSize(_strdup(Text(src.m_pszSize))), m_dPrice(src.m_dPrice),
      m_dDiscount(src.m_dDiscount), m_nQty(src.m_nQty), m_pszDescription(_strdup(Text(src.m_pszDescription))),
      m_pszStatus(_strdup(Text(src.m_pszStatus))), m_nClass(src.m_nClass)
{
}

CDatabaseItem::~CDatabaseItem()
{
    free(m_pszCode);
    free(m_pszField2);
    free(m_pszSize);
    free(m_pszDescription);
    free(m_pszStatus);
}

char* GetToken(char* pszLine, const char* pszDelims)
{
    static char s_szEmpty[1];
    static char* s_pszNext = s_szEmpty;
    if (pszLine)
        s_pszNext = pszLine;
    char* pszToken = s_pszNext;
    char* p = pszToken + strcspn(pszToken, pszDelims);
    if (*p) {
        *p = '\0';
        s_pszNext = p + 1;
    } else {
        s_pszNext = p;
    }
    return pszToken;
}

// ---- CDatabaseCtrl ----

CDatabaseCtrl::CDatabaseCtrl()
    : m_pHead(nullptr), m_pTail(nullptr), m_bLoading(false), m_bBlankRow(false), m_pEditItem(nullptr), m_nCurRow(-1),
      m_bShowPrice(false), m_nQtyCol(0), m_nEditCol(0), m_nMode(MODE_DATABASE), m_bReadOnly(false),
      m_pszFileName(nullptr), m_bReady(false), m_nCount(0)
{
}

CDatabaseCtrl::~CDatabaseCtrl()
{
    RemoveAll();
    free(m_pszFileName);
}

void CDatabaseCtrl::SetMode(int nMode)
{
    m_nMode = nMode;
    m_bReady = true;
    if (nMode == MODE_DATABASE)
        return;
    m_nQtyCol = m_nEditCol = COL_QTY;

    if (m_hWnd) {
        int nRow = 0;
        for (CDatabaseItem* p = m_pHead; p; p = p->m_pNext, nRow++) {
            InsertItem(LVIF_TEXT | LVIF_PARAM, nRow, "", 0, 0, 0, (LPARAM)p);
            UpdateRow(nRow);
        }
    }
    m_bBlankRow = nMode == MODE_ORDER;
    if (m_bBlankRow && m_hWnd)
        InsertItem(LVIF_TEXT | LVIF_PARAM, GetItemCount(), "", 0, 0, 0, 0);
}

// Lines longer than the 2560-byte line buffer are cut: the first 2559 bytes make the
// record and the rest of the line is skipped (CLineReader), so a long line never
// becomes two records. Save in turn never writes a line longer than that (FormatLine).
BOOL CDatabaseCtrl::Load(const char* pszFileName)
{
    if (pszFileName) {
        char* pszCopy = _strdup(pszFileName);
        free(m_pszFileName);
        m_pszFileName = pszCopy;
    }
    m_bLoading = true;
    HANDLE hFile = m_pszFileName ? CreateFileA(m_pszFileName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                               OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr)
                                 : INVALID_HANDLE_VALUE;
    if (hFile == INVALID_HANDLE_VALUE) {
        m_bLoading = false;
        return FALSE;
    }

    auto pReader = std::make_unique<CLineReader>(hFile);
    char szLine[LINE_BUFFER];
    int n;
    while ((n = pReader->ReadLine(szLine, sizeof(szLine))) >= 0) {
        if (n < 2)
            continue;
        while (n > 0 && (szLine[n - 1] == '\r' || szLine[n - 1] == '\n'))
            szLine[--n] = '\0';
        AddItem(ParseLine(szLine));
    }
    CloseHandle(hFile);
    m_bLoading = false;
    return TRUE;
}

CDatabaseItem* CDatabaseCtrl::ParseLine(char* pszLine) const
{
    static const char szTab[] = "\t";
    CDatabaseItem* pItem = new CDatabaseItem;
    pItem->m_pszCode = _strdup(GetToken(pszLine, szTab));
    if (m_nMode == MODE_DATABASE)
        pItem->m_pszField2 = _strdup(GetToken(nullptr, szTab));
    pItem->m_pszSize = _strdup(GetToken(nullptr, szTab));
    pItem->m_dPrice = atof(GetToken(nullptr, szTab));
    if (m_nMode == MODE_ORDER || m_nMode == MODE_HISTORY)
        pItem->m_nQty = (int)atol(GetToken(nullptr, szTab));
    pItem->m_dDiscount = atof(GetToken(nullptr, szTab));
    pItem->m_pszDescription = _strdup(GetToken(nullptr, szTab));
    if (m_nMode == MODE_HISTORY)
        pItem->m_pszStatus = _strdup(GetToken(nullptr, szTab));
    if (m_nMode == MODE_ORDER)
        pItem->m_nClass = (int)atol(GetToken(nullptr, szTab));
    return pItem;
}

// A record whose line would not fit the reader's buffer has its description shortened
// until it does; if the other fields alone are too long, the line is cut where the
// reader would cut it. An LF inside a text would end the line early and is written as
// a space. Answers the length, LF included, or -1 when the mode has no layout.
int CDatabaseCtrl::FormatLine(const CDatabaseItem* pItem, char* pszLine) const
{
    const char* pszDesc = Text(pItem->m_pszDescription);
    int nDesc = (int)strlen(pszDesc);
    for (int nPass = 0; nPass < 2; nPass++) {
        int n;
        switch (m_nMode) {
        case MODE_DATABASE:
            n = snprintf(pszLine, LINE_BUFFER, "%s\t%s\t%s\t%f\t%f\t%.*s\n", Text(pItem->m_pszCode),
                         Text(pItem->m_pszField2), Text(pItem->m_pszSize), pItem->m_dPrice, pItem->m_dDiscount, nDesc,
                         pszDesc);
            break;
        case MODE_ORDER:
            n = snprintf(pszLine, LINE_BUFFER, "%s\t%s\t%f\t%d\t%f\t%.*s\t%d\n", Text(pItem->m_pszCode),
                         Text(pItem->m_pszSize), pItem->m_dPrice, pItem->m_nQty, pItem->m_dDiscount, nDesc, pszDesc,
                         pItem->m_nClass);
            break;
        case MODE_RESPONSE:
        case MODE_HISTORY:
            n = snprintf(pszLine, LINE_BUFFER, "%s\t%s\t%f\t%d\t%f\t%.*s\t%s\n", Text(pItem->m_pszCode),
                         Text(pItem->m_pszSize), pItem->m_dPrice, pItem->m_nQty, pItem->m_dDiscount, nDesc, pszDesc,
                         Text(pItem->m_pszStatus));
            break;
        default:
            return -1;
        }
        if (n < 0)
            return -1;
        if (n > LINE_BUFFER - 1) {
            int nExcess = n - (LINE_BUFFER - 1);
            if (nPass == 0 && nExcess <= nDesc) {
                nDesc -= nExcess;
                continue;
            }
            n = LINE_BUFFER - 1;
            pszLine[n - 1] = '\n';
        }
        for (int i = 0; i < n - 1; i++) {
            if (pszLine[i] == '\n')
                pszLine[i] = ' ';
        }
        return n;
    }
    return -1;
}

// The old file is never rewritten in place: the new contents go to a temporary file in
// the same folder, which replaces the old file only once it is complete and flushed.
// On any failure the old file stays as it was and Save answers FALSE.
BOOL CDatabaseCtrl::Save(const char* pszFileName)
{
    const char* pszTarget = pszFileName ? pszFileName : m_pszFileName;
    if (!pszTarget || m_nMode == MODE_SEARCH)
        return FALSE;

    char szTemp[MAX_PATH];
    if (!MakeTempFileName(pszTarget, szTemp))
        return FALSE;
    HANDLE hFile = CreateFileA(szTemp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        DeleteFileA(szTemp);
        return FALSE;
    }

    auto pWriter = std::make_unique<CBlockWriter>(hFile);
    bool bOK = true;
    char szLine[LINE_BUFFER];
    for (const CDatabaseItem* p = m_pHead; p && bOK; p = p->m_pNext) {
        int n = FormatLine(p, szLine);
        if (n < 0)
            bOK = false;
        else
            pWriter->Write(szLine, n);
    }
    bOK = pWriter->Flush() && bOK;
    bOK = FlushFileBuffers(hFile) && bOK;
    bOK = CloseHandle(hFile) && bOK;
    if (bOK)
        bOK = MoveFileExA(szTemp, pszTarget, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!bOK)
        DeleteFileA(szTemp);
    return bOK ? TRUE : FALSE;
}

CDatabaseItem* CDatabaseCtrl::FindItem(const char* pszCode, int* pnPos)
{
    auto it = m_index.find(Text(pszCode));
    if (it == m_index.end())
        return nullptr;
    if (pnPos)
        *pnPos = it->second.nPos;
    return it->second.pFirst;
}

void CDatabaseCtrl::LinkTail(CDatabaseItem* pItem)
{
    pItem->m_pNext = nullptr;
    pItem->m_pPrev = m_pTail;
    if (m_pTail)
        m_pTail->m_pNext = pItem;
    else
        m_pHead = pItem;
    m_pTail = pItem;
    m_index.try_emplace(Text(pItem->m_pszCode), CodeEntry{pItem, m_nCount});
    m_nCount++;
}

void CDatabaseCtrl::RebuildIndex()
{
    m_index.clear();
    m_nCount = 0;
    for (CDatabaseItem* p = m_pHead; p; p = p->m_pNext)
        m_index.try_emplace(Text(p->m_pszCode), CodeEntry{p, m_nCount++});
}

void CDatabaseCtrl::AddItem(CDatabaseItem* pItem)
{
    int nRow = -1;
    bool bMerged = false;
    if (m_bReady) {
        CDatabaseItem* pFound = FindItem(pItem->m_pszCode, &nRow);
        if (pFound) {
            pFound->m_nQty = (int)((unsigned)pFound->m_nQty + (unsigned)pItem->m_nQty);
            delete pItem;
            bMerged = true;
        }
    }
    if (!bMerged)
        LinkTail(pItem);
    if (m_nMode == MODE_DATABASE || !m_bReady)
        return;

    if (!bMerged && m_hWnd) {
        nRow = m_bBlankRow ? GetItemCount() - 1 : GetItemCount();
        InsertItem(LVIF_TEXT | LVIF_PARAM, nRow, "", 0, 0, 0, (LPARAM)pItem);
    }
    UpdateRow(nRow);
}

void CDatabaseCtrl::RemoveItem(int nPos)
{
    if (nPos < 0)
        return;
    CDatabaseItem* pItem = m_pHead;
    for (int i = 0; pItem && i < nPos; i++)
        pItem = pItem->m_pNext;
    if (!pItem)
        return;

    if (pItem->m_pPrev)
        pItem->m_pPrev->m_pNext = pItem->m_pNext;
    else
        m_pHead = pItem->m_pNext;
    if (pItem->m_pNext)
        pItem->m_pNext->m_pPrev = pItem->m_pPrev;
    else
        m_pTail = pItem->m_pPrev;
    m_nCount--;

    // Every first record of a code behind the removed one moves up a place; when the
    // removed record was the first of its code, the next one of that code takes over.
    const char* pszCode = Text(pItem->m_pszCode);
    auto itOwn = m_index.find(pszCode);
    bool bSuccessorNeeded = itOwn != m_index.end() && itOwn->second.pFirst == pItem;
    int nNext = nPos;
    for (CDatabaseItem* p = pItem->m_pNext; p; p = p->m_pNext, nNext++) {
        if (bSuccessorNeeded && strcmp(Text(p->m_pszCode), pszCode) == 0) {
            itOwn->second = CodeEntry{p, nNext};
            bSuccessorNeeded = false;
            continue;
        }
        auto it = m_index.find(Text(p->m_pszCode));
        if (it != m_index.end() && it->second.pFirst == p)
            it->second.nPos = nNext;
    }
    if (bSuccessorNeeded)
        m_index.erase(itOwn);

    if (m_hWnd) {
        DeleteItem(nPos);
        if (GetTopIndex() == -1)
            EnsureVisible(GetItemCount() - 1, FALSE);
    }
    if (pItem == m_pEditItem)
        m_pEditItem = nullptr;
    delete pItem;
}

void CDatabaseCtrl::UpdateRow(int nRow)
{
    if (!m_hWnd || GetItemCount() == 0)
        return;
    CDatabaseItem* pItem = (CDatabaseItem*)GetItemData(nRow);
    if (!pItem)
        return;

    if (m_bBlankRow && pItem->m_nQty == 0) {
        int nMark = (int)SendMessage(LVM_GETSELECTIONMARK);
        RemoveItem(nRow);
        if (nRow < nMark)
            SelectRow(nMark - 1);
    } else {
        SetRowText(nRow, pItem);
    }
    if (!m_bLoading && m_nMode == MODE_ORDER && m_pszFileName)
        Save(nullptr);
}

void CDatabaseCtrl::SetRowText(int nRow, const CDatabaseItem* pItem)
{
    char sz[64];
    snprintf(sz, sizeof(sz), "%d", nRow + 1);
    SetItemText(nRow, COL_NUMBER, sz);
    SetItemText(nRow, COL_SIZE, Text(pItem->m_pszSize));
    SetItemText(nRow, COL_DESCRIPTION, Text(pItem->m_pszDescription));
    SetItemText(nRow, COL_ITEM, Text(pItem->m_pszCode));
    snprintf(sz, sizeof(sz), "%8.2f", pItem->m_dPrice);
    SetItemText(nRow, COL_PRICE, sz);
    snprintf(sz, sizeof(sz), "%3.2f", pItem->m_dDiscount);
    SetItemText(nRow, COL_DISCOUNT, sz);
    snprintf(sz, sizeof(sz), "%d", pItem->m_nQty);
    SetItemText(nRow, COL_QTY, sz);
    snprintf(sz, sizeof(sz), "%8.2f", pItem->m_nQty * pItem->m_dPrice);
    SetItemText(nRow, COL_TOTAL, sz);
    if (m_nMode == MODE_RESPONSE || m_nMode == MODE_HISTORY)
        SetItemText(nRow, COL_STATUS, Text(pItem->m_pszStatus));
}

void CDatabaseCtrl::SelectRow(int nRow)
{
    SetItemState(nRow, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    m_nCurRow = nRow;
}

void CDatabaseCtrl::RemoveAll()
{
    if (m_hWnd) {
        DeleteAllItems();
        if (m_bBlankRow)
            InsertItem(LVIF_TEXT | LVIF_PARAM, 0, "", 0, 0, 0, 0);
    }
    while (m_pHead) {
        CDatabaseItem* p = m_pHead;
        m_pHead = p->m_pNext;
        delete p;
    }
    m_pTail = nullptr;
    m_index.clear();
    m_nCount = 0;
    m_pEditItem = nullptr;
}
