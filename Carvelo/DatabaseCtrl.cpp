// CDatabaseItem, the code index, and CDatabaseCtrl's records and rows.
#include "DatabaseCtrl.h"

#include "DatabaseCtrlImpl.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace
{

// Each entry gives a column's header text, list-view alignment and fixed width; a zero width
// leaves the column hidden, except the description, whose width ResizeColumns works out from what
// is left.
struct Column {
    const char* pszTitle;
    int nFormat;
    int nWidth; // the price column's when shown; the description takes what is left
};

// Entries follow the COL_ order used as column indexes, so only Size, Price, Qty and Status take
// fixed room.
const Column COLUMN_TABLE[COLUMNS] = {
    {"X", LVCFMT_LEFT, 0},        {"#", LVCFMT_RIGHT, 0},    {"Description", LVCFMT_LEFT, 0},
    {"Size", LVCFMT_LEFT, 85},    {"Item", LVCFMT_LEFT, 0},  {"Price \xA3", LVCFMT_RIGHT, 60},
    {"Discount", LVCFMT_LEFT, 0}, {"Qty", LVCFMT_RIGHT, 43}, {"Total \xA3", LVCFMT_RIGHT, 0},
    {"Status", LVCFMT_LEFT, 100},
};

// Pixels of the client width that the description column leaves free.
const int DESCRIPTION_MARGIN = 20;

// 32-bit FNV-1a over the code's bytes; CCodeIndex keeps the result in each entry so rehashing and
// probing rarely need string compares.
unsigned HashCode(const char* psz)
{
    unsigned h = 2166136261u;
    for (; *psz; psz++)
        h = (h ^ (unsigned char)*psz) * 16777619u;
    return h;
}

} // namespace

// The sum is taken in 64 bits and clamped to int, so INT_MAX - 1 plus 5 gives INT_MAX instead of
// wrapping negative.
int AddQuantities(int nQty, int nMore)
{
    long long nSum = (long long)nQty + nMore;
    return nSum > INT_MAX ? INT_MAX : nSum < INT_MIN ? INT_MIN : (int)nSum;
}

// A quantity that reached INT_MAX through clamping in AddQuantities counts as unsendable, as do
// zero and negatives.
bool IsSendableQuantity(int nQty)
{
    return nQty >= 1 && nQty < INT_MAX;
}

// ---- CDatabaseItem ----

CDatabaseItem::CDatabaseItem()
    : m_pNext(nullptr), m_pPrev(nullptr), m_pszCode(nullptr), m_pszField2(nullptr), m_pszSize(nullptr), m_dPrice(0),
      m_dDiscount(0), m_nQty(0), m_pszDescription(nullptr), m_pszStatus(nullptr), m_nClass(CLASS_NONE), m_nTextBytes(0)
{
}

// A copy gets its own _strdup'd strings even when the source's text sits in its extra room, and
// m_nTextBytes is 0, so the destructor frees every one of them; the copy starts unlinked.
CDatabaseItem::CDatabaseItem(const CDatabaseItem& src)
    : m_pNext(nullptr), m_pPrev(nullptr), m_pszCode(_strdup(Text(src.m_pszCode))),
      m_pszField2(_strdup(Text(src.m_pszField2))), m_pszSize(_strdup(Text(src.m_pszSize))), m_dPrice(src.m_dPrice),
      m_dDiscount(src.m_dDiscount), m_nQty(src.m_nQty), m_pszDescription(_strdup(Text(src.m_pszDescription))),
      m_pszStatus(_strdup(Text(src.m_pszStatus))), m_nClass(src.m_nClass), m_nTextBytes(0)
{
}

CDatabaseItem::~CDatabaseItem()
{
    // Strings inside the object's own extra room are released with the object's memory, so only
    // those outside it are freed.
    for (char* psz : {m_pszCode, m_pszField2, m_pszSize, m_pszDescription, m_pszStatus}) {
        if (!IsInBlock(psz))
            free(psz);
    }
}

// One allocation holds the object followed by extra.n bytes of room for its text.
void* CDatabaseItem::operator new(size_t nSize, TextBytes extra)
{
    return ::operator new(nSize + extra.n);
}

void CDatabaseItem::operator delete(void* p, TextBytes)
{
    ::operator delete(p);
}

// m_nTextBytes must be set here for IsInBlock to recognise strings placed in the room.
CDatabaseItem* CDatabaseItem::NewWithTextRoom(size_t nTextBytes)
{
    CDatabaseItem* pItem = new (TextBytes{nTextBytes}) CDatabaseItem;
    pItem->m_nTextBytes = nTextBytes;
    return pItem;
}

bool CDatabaseItem::IsInBlock(const char* psz) const
{
    // The room begins right after the object's last byte.
    const char* pRoom = reinterpret_cast<const char*>(this + 1);
    return psz >= pRoom && psz < pRoom + m_nTextBytes;
}

// ---- CCodeIndex ----

size_t CCodeIndex::Slot(const char* pszCode, unsigned nHash) const
{
    // Probing starts at hash & mask and steps by one; this needs a power-of-two slot count and at
    // least one empty slot, which the 3/4 load limit keeps, or the loop would not end.
    size_t nMask = m_slots.size() - 1;
    for (size_t i = nHash & nMask;; i = (i + 1) & nMask) {
        const Entry& e = m_slots[i];
        if (!e.pFirst || (e.nHash == nHash && strcmp(Text(e.pFirst->m_pszCode), pszCode) == 0))
            return i;
    }
}

// Returns the first record of the code and its list position; on a miss, or before any slot
// exists, the result is null and pnPos is left alone.
CDatabaseItem* CCodeIndex::Find(const char* pszCode, int* pnPos) const
{
    if (m_slots.empty())
        return nullptr;
    const Entry& e = m_slots[Slot(pszCode, HashCode(pszCode))];
    if (e.pFirst && pnPos)
        *pnPos = e.nPos;
    return e.pFirst;
}

void CCodeIndex::AddFirst(CDatabaseItem* pItem, int nPos)
{
    // Grows before the slot would push use past 3/4: with 16 slots and 12 used, 13 * 4 = 52 > 48
    // doubles to 32; an empty index grows to 16 here.
    if ((m_nUsed + 1) * 4 > m_slots.size() * 3)
        Grow();
    const char* pszCode = Text(pItem->m_pszCode);
    unsigned nHash = HashCode(pszCode);
    Entry& e = m_slots[Slot(pszCode, nHash)];
    // A code already indexed keeps its earlier record as the first; later duplicates are not
    // entered.
    if (e.pFirst)
        return;
    e = Entry{pItem, nPos, nHash};
    m_nUsed++;
}

// With a record, replaces the code's entry; with null, deletes it; a code not in the index is
// ignored.
void CCodeIndex::Set(const char* pszCode, CDatabaseItem* pItem, int nPos)
{
    if (m_slots.empty())
        return;
    unsigned nHash = HashCode(pszCode);
    size_t i = Slot(pszCode, nHash);
    if (!m_slots[i].pFirst)
        return;
    if (pItem) {
        m_slots[i] = Entry{pItem, nPos, nHash};
        return;
    }
    // Linear probing: move later entries of the run back into the hole.
    size_t nMask = m_slots.size() - 1;
    // Backward-shift deletion: an entry at j stays only if its home slot lies cyclically in (i,
    // j]; otherwise it fills the hole at i and j becomes the hole. With hole 3, an entry at 4
    // whose home is 3 moves to 3.
    for (size_t j = (i + 1) & nMask; m_slots[j].pFirst; j = (j + 1) & nMask) {
        size_t nHome = m_slots[j].nHash & nMask;
        // The second form covers a run that wraps past the last slot to slot 0.
        bool bStays = i <= j ? (i < nHome && nHome <= j) : (i < nHome || nHome <= j);
        if (!bStays) {
            m_slots[i] = m_slots[j];
            i = j;
        }
    }
    m_slots[i].pFirst = nullptr;
    m_nUsed--;
}

// Only the indexed first record of a code has its position updated; later duplicates are not in
// the index.
void CCodeIndex::MoveIfFirst(CDatabaseItem* pItem, int nPos)
{
    if (m_slots.empty())
        return;
    const char* pszCode = Text(pItem->m_pszCode);
    Entry& e = m_slots[Slot(pszCode, HashCode(pszCode))];
    if (e.pFirst == pItem)
        e.nPos = nPos;
}

void CCodeIndex::Clear()
{
    m_slots.clear();
    m_nUsed = 0;
}

void CCodeIndex::Reserve(size_t nCodes)
{
    // 100 codes need 400 > 3 * slots, so 16 doubles up to 256 (3 * 128 = 384 is too few); the
    // index never shrinks here.
    size_t nSlots = m_slots.empty() ? 16 : m_slots.size();
    while (nCodes * 4 > nSlots * 3)
        nSlots *= 2;
    if (nSlots > m_slots.size())
        Rehash(nSlots);
}

void CCodeIndex::Grow()
{
    Rehash(m_slots.empty() ? 16 : m_slots.size() * 2);
}

// Entries are reinserted by their stored hash without comparing codes, since each code appears
// once.
void CCodeIndex::Rehash(size_t nSlots)
{
    std::vector<Entry> old;
    old.swap(m_slots);
    m_slots.assign(nSlots, Entry{nullptr, 0, 0});
    size_t nMask = m_slots.size() - 1;
    for (const Entry& e : old) {
        if (!e.pFirst)
            continue;
        size_t i = e.nHash & nMask;
        while (m_slots[i].pFirst)
            i = (i + 1) & nMask;
        m_slots[i] = e;
    }
}

// ---- CDatabaseCtrl: records and rows ----

CDatabaseCtrl::CDatabaseCtrl()
    : m_pHead(nullptr), m_pTail(nullptr), m_bLoading(false), m_bBlankRow(false), m_pEditItem(nullptr), m_nCurRow(-1),
      m_bShowPrice(false), m_nQtyCol(0), m_nEditCol(0), m_nMode(MODE_DATABASE), m_bReadOnly(false),
      m_pszFileName(nullptr), m_bReady(false), m_nCount(0), m_bFileUnread(false), m_loadResult(LOAD_MISSING),
      m_bFileKnown(false), m_bSaveFailing(false), m_dwSaveError(0), m_tSaveFailingSince(0), m_dwLoadError(0),
      m_nLinesLeftOut(0), m_nRedrawHolds(0), m_bSelectingQuietly(false)
{
}

CDatabaseCtrl::~CDatabaseCtrl()
{
    RemoveAll();
    free(m_pszFileName);
}

void CDatabaseCtrl::SetMode(int nMode)
{
    // Database mode only marks the control ready; no columns, rows or editor are made for it.
    m_nMode = nMode;
    m_bReady = true;
    if (nMode == MODE_DATABASE)
        return;
    m_nQtyCol = m_nEditCol = COL_QTY;

    if (m_hWnd) {
        ModifyStyle(LVS_TYPEMASK | LVS_ALIGNMASK, LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_ALIGNLEFT);
        SetExtendedStyle(GetExtendedStyle() | LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
        ::EnableWindow(GetHeaderCtrl(), FALSE);
        m_edit.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, CRect(0, 0, 100, 100), this, 0);
        m_edit.ShowWindow(SW_SHOW);
        // The status column exists only in response and history modes; the others stop before
        // COL_STATUS.
        int nColumns = nMode == MODE_RESPONSE || nMode == MODE_HISTORY ? COLUMNS : COL_STATUS;
        for (int i = 0; i < nColumns; i++)
            InsertColumn(i, COLUMN_TABLE[i].pszTitle, COLUMN_TABLE[i].nFormat, 0);
        ResizeColumns();

        CRedrawHold hold(*this);
        int nRow = 0;
        for (CDatabaseItem* p = m_pHead; p; p = p->m_pNext, nRow++) {
            InsertItem(LVIF_TEXT | LVIF_PARAM, nRow, "", 0, 0, 0, (LPARAM)p);
            UpdateRow(nRow);
        }
    }
    // The order list keeps a blank last row with no record data, so UpdateRow and GetItemData give
    // nothing for it.
    m_bBlankRow = nMode == MODE_ORDER;
    if (m_bBlankRow && m_hWnd)
        InsertItem(LVIF_TEXT | LVIF_PARAM, GetItemCount(), "", 0, 0, 0, 0);
}

void CDatabaseCtrl::ResizeColumns()
{
    if (!m_hWnd)
        return;
    // With client width 600 and price shown, Size 85 + Price 60 + Qty 43 = 188, so the description
    // gets 600 - 188 - 20 = 392.
    bool bStatus = m_nMode == MODE_RESPONSE || m_nMode == MODE_HISTORY;
    int anWidth[COLUMNS];
    int nOthers = 0;
    for (int i = 0; i < COLUMNS; i++) {
        anWidth[i] = COLUMN_TABLE[i].nWidth;
        if ((i == COL_PRICE && !m_bShowPrice) || (i == COL_STATUS && !bStatus))
            anWidth[i] = 0;
        if (i != COL_DESCRIPTION)
            nOthers += anWidth[i];
    }
    CRect rc;
    GetClientRect(&rc);
    // A negative width would ask the control to size the column itself.
    anWidth[COL_DESCRIPTION] = std::max(0, (int)(rc.right - rc.left) - nOthers - DESCRIPTION_MARGIN);
    for (int i = 0; i < (bStatus ? COLUMNS : COL_STATUS); i++)
        SetColumnWidth(i, anWidth[i]);
}

void CDatabaseCtrl::ShowPrice(bool bShow)
{
    m_bShowPrice = bShow;
    ResizeColumns();
}

CDatabaseItem* CDatabaseCtrl::FindItem(const char* pszCode, int* pnPos)
{
    return m_index.Find(Text(pszCode), pnPos);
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
    // The position given is the record's place in the list before the count grows, which matches
    // its row.
    m_index.AddFirst(pItem, m_nCount);
    m_nCount++;
}

// Positions are recounted from list order, and for a repeated code the earliest record becomes the
// indexed one again.
void CDatabaseCtrl::RebuildIndex()
{
    m_index.Clear();
    m_nCount = 0;
    for (CDatabaseItem* p = m_pHead; p; p = p->m_pNext)
        m_index.AddFirst(p, m_nCount++);
}

void CDatabaseCtrl::AddItem(CDatabaseItem* pItem)
{
    int nRow = -1;
    bool bMerged = false;
    // Once ready, a record whose code is listed adds its quantity to the first such record and is
    // deleted, so callers must not use it afterwards; while not ready, duplicates are linked
    // separately.
    if (m_bReady) {
        CDatabaseItem* pFound = FindItem(pItem->m_pszCode, &nRow);
        if (pFound) {
            pFound->m_nQty = AddQuantities(pFound->m_nQty, pItem->m_nQty);
            delete pItem;
            bMerged = true;
        }
    }
    if (!bMerged)
        LinkTail(pItem);
    if (m_nMode == MODE_DATABASE || !m_bReady)
        return;

    if (bMerged || !m_hWnd) {
        UpdateRow(nRow);
        return;
    }
    // A new row goes just above the order list's blank row.
    nRow = m_bBlankRow ? GetItemCount() - 1 : GetItemCount();
    InsertItem(LVIF_TEXT | LVIF_PARAM, nRow, "", 0, 0, 0, (LPARAM)pItem);
    ShowRow(nRow, pItem);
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
    // For list A, B, A, C with position 0 removed: B moves to 0, the second A becomes A's first at
    // 1, and C moves to 2.
    bool bSuccessorNeeded = m_index.Find(pszCode, nullptr) == pItem;
    int nNext = nPos;
    for (CDatabaseItem* p = pItem->m_pNext; p; p = p->m_pNext, nNext++) {
        if (bSuccessorNeeded && strcmp(Text(p->m_pszCode), pszCode) == 0) {
            m_index.Set(pszCode, p, nNext);
            bSuccessorNeeded = false;
            continue;
        }
        m_index.MoveIfFirst(p, nNext);
    }
    if (bSuccessorNeeded)
        m_index.Set(pszCode, nullptr, 0);

    if (m_hWnd) {
        DeleteItem(nPos);
        // When no row is reported at the top, the last row is scrolled into view.
        if (GetTopIndex() == -1)
            EnsureVisible(GetItemCount() - 1, FALSE);
    }
    // Clearing the edited record keeps m_pEditItem from pointing at freed memory.
    if (pItem == m_pEditItem)
        m_pEditItem = nullptr;
    delete pItem;
}

void CDatabaseCtrl::UpdateRow(int nRow)
{
    if (!m_hWnd || GetItemCount() == 0)
        return;
    CDatabaseItem* pItem = (CDatabaseItem*)GetItemData(nRow);
    if (pItem)
        ShowRow(nRow, pItem);
}

bool CDatabaseCtrl::ShowRow(int nRow, CDatabaseItem* pItem)
{
    // In the order list a zero quantity removes the record and its row, and the selection mark
    // moves up when a row above it went.
    bool bStays = !(m_bBlankRow && pItem->m_nQty == 0);
    if (bStays) {
        SetRowText(nRow, pItem);
    } else {
        int nMark = GetSelectionMark();
        RemoveItem(nRow);
        if (nRow < nMark)
            SelectRow(nMark - 1);
    }
    // Every change shown in the order list is saved at once, except while loading, without a file
    // name, or when the file was left unread.
    if (!m_bLoading && m_nMode == MODE_ORDER && m_pszFileName && !m_bFileUnread)
        Save(nullptr);
    return bStays;
}

void CDatabaseCtrl::SetRowText(int nRow, const CDatabaseItem* pItem)
{
    char sz[64];
    // Row numbers shown start at 1.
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

void CDatabaseCtrl::RemoveItems(const std::vector<CDatabaseItem*>& items)
{
    // Records are unlinked in one pass by pointer, then positions and rows are rebuilt once
    // instead of per removal.
    const std::unordered_set<const CDatabaseItem*> gone(items.begin(), items.end());
    for (CDatabaseItem* p = m_pHead; p;) {
        CDatabaseItem* pNext = p->m_pNext;
        if (gone.count(p)) {
            if (p->m_pPrev)
                p->m_pPrev->m_pNext = pNext;
            else
                m_pHead = pNext;
            if (pNext)
                pNext->m_pPrev = p->m_pPrev;
            else
                m_pTail = p->m_pPrev;
            if (p == m_pEditItem)
                m_pEditItem = nullptr;
            delete p;
        }
        p = pNext;
    }
    RebuildIndex();
    // The rows and the current row's editor are painted once, when all is in place.
    CRedrawHold hold(*this);
    RebuildRows();
    // The current row is selected again; the editor stays where it was, hidden by EndEdit
    // before a reply, and is placed by the BeginEdit that follows.
    if (m_hWnd && m_nCurRow >= 0) {
        m_bSelectingQuietly = true;
        // The current row is clamped to the last row, and the quiet flag is set only for this
        // selection.
        SelectRow(std::min(m_nCurRow, GetItemCount() - 1));
        m_bSelectingQuietly = false;
    }
}

void CDatabaseCtrl::RemoveAll()
{
    if (m_hWnd) {
        DeleteAllItems();
        // The order list gets its blank row back, so it is never without one.
        if (m_bBlankRow)
            InsertItem(LVIF_TEXT | LVIF_PARAM, 0, "", 0, 0, 0, 0);
    }
    while (m_pHead) {
        CDatabaseItem* p = m_pHead;
        m_pHead = p->m_pNext;
        delete p;
    }
    m_pTail = nullptr;
    m_index.Clear();
    m_nCount = 0;
    m_pEditItem = nullptr;
}

void CDatabaseCtrl::RebuildRows()
{
    if (!m_hWnd)
        return;
    CRedrawHold hold(*this);
    bool bLoading = m_bLoading;
    // Loading is marked so ShowRow does not save the file for every row; the caller's value is
    // restored after.
    m_bLoading = true;
    DeleteAllItems();
    if (m_bBlankRow)
        InsertItem(LVIF_TEXT | LVIF_PARAM, 0, "", 0, 0, 0, 0);
    int nRow = 0;
    for (CDatabaseItem* p = m_pHead; p;) {
        // The next record is taken first because ShowRow deletes a zero-quantity record, and the
        // row index advances only for rows kept.
        CDatabaseItem* pNext = p->m_pNext;
        InsertItem(LVIF_TEXT | LVIF_PARAM, nRow, "", 0, 0, 0, (LPARAM)p);
        if (ShowRow(nRow, p))
            nRow++;
        p = pNext;
    }
    m_bLoading = bLoading;
}
