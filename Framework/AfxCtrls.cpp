/*
 * Implements the list-view, tree-view, rich edit and colour dialog wrappers whose work takes more
 * than a single message. Each fills a zeroed ANSI item or column structure, sets only the fields
 * its mask names, and sends it to the control. Text readers pass in a buffer for the control to
 * fill. The rich edit input stream goes through a thunk that keeps the callback's first error. All
 * colour dialogs share one table of custom colours.
 */
#include "AfxCtrls.h"

IMPLEMENT_DYNAMIC(CStatic, CWnd)
IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CEdit, CWnd)
IMPLEMENT_DYNAMIC(CListBox, CWnd)
IMPLEMENT_DYNAMIC(CComboBox, CWnd)
IMPLEMENT_DYNAMIC(CListCtrl, CWnd)
IMPLEMENT_DYNAMIC(CTreeCtrl, CWnd)
IMPLEMENT_DYNAMIC(CHotKeyCtrl, CWnd)
IMPLEMENT_DYNAMIC(CSpinButtonCtrl, CWnd)
IMPLEMENT_DYNAMIC(CDateTimeCtrl, CWnd)
IMPLEMENT_DYNAMIC(CRichEditCtrl, CWnd)
IMPLEMENT_DYNAMIC(CColorDialog, CCmdTarget)

int CListCtrl::InsertColumn(int nCol, LPCSTR lpszHeading, int nFormat, int nWidth, int nSubItem)
{
    // Zeroed so that fields outside the mask carry no stray values.
    LVCOLUMNA col = {};
    col.mask = LVCF_TEXT | LVCF_FMT;
    col.pszText = const_cast<LPSTR>(lpszHeading);
    col.fmt = nFormat;
    // Passing -1 for the width or the subitem leaves that field out of the mask, so the control is
    // not given it.
    if (nWidth != -1) {
        col.mask |= LVCF_WIDTH;
        col.cx = nWidth;
    }
    if (nSubItem != -1) {
        col.mask |= LVCF_SUBITEM;
        col.iSubItem = nSubItem;
    }
    // Answers the new column's index, or -1 when the control fails.
    return (int)SendMessage(LVM_INSERTCOLUMNA, (WPARAM)nCol, (LPARAM)&col);
}

int CListCtrl::InsertItem(int nItem, LPCSTR lpszItem)
{
    // Sets the text only; the other fields are zero and masked out.
    return InsertItem(LVIF_TEXT, nItem, lpszItem, 0, 0, 0, 0);
}

int CListCtrl::InsertItem(UINT nMask, int nItem, LPCSTR lpszItem, UINT nState, UINT nStateMask, int nImage,
                          LPARAM lParam)
{
    LVITEMA item = {};
    item.mask = nMask;
    item.iItem = nItem;
    item.pszText = const_cast<LPSTR>(lpszItem);
    item.state = nState;
    item.stateMask = nStateMask;
    item.iImage = nImage;
    item.lParam = lParam;
    return InsertItem(&item);
}

BOOL CListCtrl::SetItemText(int nItem, int nSubItem, LPCSTR lpszText)
{
    // LVM_SETITEMTEXT reads only iSubItem and pszText, since the item index travels in wParam.
    LVITEMA item = {};
    item.iSubItem = nSubItem;
    item.pszText = const_cast<LPSTR>(lpszText);
    return (BOOL)SendMessage(LVM_SETITEMTEXTA, (WPARAM)nItem, (LPARAM)&item);
}

CString CListCtrl::GetItemText(int nItem, int nSubItem) const
{
    // The control copies at most the buffer size; grow until the text fits.
    CString s;
    // Starts at 256 characters and doubles each round. An answer of size - 1 means the text may
    // have been cut, so the loop tries again with twice the room. A 300-character text gives 255
    // at 256, then 300 at 512, which is kept. At 1 << 20 the loop stops and keeps whatever fitted.
    for (int size = 256;; size *= 2) {
        LVITEMA item = {};
        item.iSubItem = nSubItem;
        item.cchTextMax = size;
        item.pszText = s.GetBufferSetLength(size);
        int n = (int)SendMessage(LVM_GETITEMTEXTA, (WPARAM)nItem, (LPARAM)&item);
        if (n < size - 1 || size >= (1 << 20)) {
            // The length is set to the count the control reported, rather than found by scanning
            // for the terminator.
            s.ReleaseBuffer(n);
            return s;
        }
    }
}

int CListCtrl::GetItemText(int nItem, int nSubItem, LPSTR lpszText, int nLen) const
{
    // A length of zero or less leaves no room even for the terminator, so nothing is written.
    if (nLen <= 0)
        return 0;
    LVITEMA item = {};
    item.iSubItem = nSubItem;
    item.cchTextMax = nLen;
    item.pszText = lpszText;
    // Emptied first so the buffer holds a text even when the control copies nothing.
    lpszText[0] = 0;
    return (int)SendMessage(LVM_GETITEMTEXTA, (WPARAM)nItem, (LPARAM)&item);
}

DWORD_PTR CListCtrl::GetItemData(int nItem) const
{
    LVITEMA item = {};
    item.mask = LVIF_PARAM;
    item.iItem = nItem;
    // GetItem's answer is not checked; the zeroed struct makes 0 the value seen when the control
    // writes nothing.
    GetItem(&item);
    return (DWORD_PTR)item.lParam;
}

BOOL CListCtrl::SetItemData(int nItem, DWORD_PTR dwData)
{
    LVITEMA item = {};
    item.mask = LVIF_PARAM;
    item.iItem = nItem;
    item.lParam = (LPARAM)dwData;
    return SetItem(&item);
}

BOOL CListCtrl::SetItemState(int nItem, UINT nState, UINT nMask)
{
    LVITEMA item = {};
    item.state = nState;
    item.stateMask = nMask;
    // An nItem of -1 applies the state to every item, e.g. clearing LVIS_SELECTED on all of them.
    return (BOOL)SendMessage(LVM_SETITEMSTATE, (WPARAM)nItem, (LPARAM)&item);
}

HTREEITEM CTreeCtrl::InsertItem(LPCSTR lpszItem, HTREEITEM hParent, HTREEITEM hInsertAfter)
{
    TVINSERTSTRUCTA tvis = {};
    tvis.hParent = hParent;
    tvis.hInsertAfter = hInsertAfter;
    tvis.item.mask = TVIF_TEXT;
    tvis.item.pszText = const_cast<LPSTR>(lpszItem);
    return InsertItem(&tvis);
}

HTREEITEM CTreeCtrl::InsertItem(UINT nMask, LPCSTR lpszItem, int nImage, int nSelectedImage, UINT nState,
                                UINT nStateMask, LPARAM lParam, HTREEITEM hParent, HTREEITEM hInsertAfter)
{
    TVINSERTSTRUCTA tvis = {};
    tvis.hParent = hParent;
    tvis.hInsertAfter = hInsertAfter;
    // The caller's mask decides which of the fields below the control reads.
    tvis.item.mask = nMask;
    tvis.item.pszText = const_cast<LPSTR>(lpszItem);
    tvis.item.iImage = nImage;
    tvis.item.iSelectedImage = nSelectedImage;
    tvis.item.state = nState;
    tvis.item.stateMask = nStateMask;
    tvis.item.lParam = lParam;
    return InsertItem(&tvis);
}

CString CTreeCtrl::GetItemText(HTREEITEM hItem) const
{
    // With a fixed 1024-byte buffer, longer item texts come back cut to 1023 characters plus the
    // terminator.
    char buf[1024];
    TVITEMA item = {};
    item.mask = TVIF_TEXT;
    item.hItem = hItem;
    item.pszText = buf;
    item.cchTextMax = sizeof(buf);
    // Terminated in advance so a failed TVM_GETITEMA yields an empty text rather than stack
    // contents.
    buf[0] = 0;
    SendMessage(TVM_GETITEMA, 0, (LPARAM)&item);
    return CString(buf);
}

BOOL CTreeCtrl::SetItemText(HTREEITEM hItem, LPCSTR lpszItem)
{
    TVITEMA item = {};
    item.mask = TVIF_TEXT;
    item.hItem = hItem;
    item.pszText = const_cast<LPSTR>(lpszItem);
    return (BOOL)SendMessage(TVM_SETITEMA, 0, (LPARAM)&item);
}

DWORD_PTR CTreeCtrl::GetItemData(HTREEITEM hItem) const
{
    TVITEMA item = {};
    item.mask = TVIF_PARAM;
    item.hItem = hItem;
    SendMessage(TVM_GETITEMA, 0, (LPARAM)&item);
    return (DWORD_PTR)item.lParam;
}

BOOL CTreeCtrl::SetItemData(HTREEITEM hItem, DWORD_PTR dwData)
{
    TVITEMA item = {};
    item.mask = TVIF_PARAM;
    item.hItem = hItem;
    item.lParam = (LPARAM)dwData;
    return (BOOL)SendMessage(TVM_SETITEMA, 0, (LPARAM)&item);
}

BOOL CRichEditCtrl::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    // The library is loaded once per process, on the first Create, and stays loaded. The static is
    // initialised only once, so if that load fails, every later Create fails as well.
    static HMODULE hRichEdit = ::LoadLibraryA("riched32.dll");
    if (!hRichEdit)
        return FALSE;
    return CWnd::CreateEx(0, "RICHEDIT", nullptr, dwStyle | WS_CHILD, rect, pParentWnd, nID);
}

namespace
{

// Carries the caller's callback and cookie through the thunk, together with the first error the
// callback returned.
struct StreamInState {
    EDITSTREAMCALLBACK pfnCallback;
    DWORD_PTR dwCookie;
    DWORD dwError;
};

DWORD CALLBACK StreamInThunk(DWORD_PTR dwCookie, LPBYTE pbBuff, LONG cb, LONG* pcb)
{
    // This cookie is the StreamInState; the caller's own cookie is handed on to its callback.
    StreamInState* st = reinterpret_cast<StreamInState*>(dwCookie);
    *pcb = 0;
    // Some rich edit versions keep reading after an error: answer end of data.
    if (st->dwError)
        return st->dwError;
    DWORD err = st->pfnCallback(st->dwCookie, pbBuff, cb, pcb);
    // A nonzero answer is remembered and reported with no bytes read, so the control takes no data
    // from the failing call.
    if (err) {
        st->dwError = err;
        *pcb = 0;
    }
    return err;
}

} // namespace

long CRichEditCtrl::StreamIn(int nFormat, EDITSTREAM& es)
{
    StreamInState st = {es.pfnCallback, es.dwCookie, 0};
    // The control sees the thunk as its callback and the state's address as its cookie.
    EDITSTREAM inner = {(DWORD_PTR)&st, 0, StreamInThunk};
    long n = (long)SendMessage(EM_STREAMIN, (WPARAM)nFormat, (LPARAM)&inner);
    // The callback's error takes precedence over the control's own; the result is 0 only when
    // neither failed.
    es.dwError = st.dwError ? st.dwError : inner.dwError;
    return n;
}

// One table of 16 custom colours shared by every colour dialog. Colours the user adds stay for the
// life of the process.
COLORREF CColorDialog::s_custColors[16];

CColorDialog::CColorDialog(COLORREF clrInit, DWORD dwFlags, CWnd* pParentWnd)
{
    ZeroMemory(&m_cc, sizeof(m_cc));
    m_cc.lStructSize = sizeof(m_cc);
    m_cc.hwndOwner = pParentWnd ? pParentWnd->m_hWnd : nullptr;
    m_cc.rgbResult = clrInit;
    m_cc.lpCustColors = s_custColors;
    m_cc.Flags = dwFlags;
    // CC_RGBINIT is set only for a nonzero initial colour, so an initial RGB 0 is passed without
    // it.
    if (clrInit)
        m_cc.Flags |= CC_RGBINIT;
}

INT_PTR CColorDialog::DoModal()
{
    // With no owner from the constructor, AfxGetSafeOwner's window is used, and it stays the owner
    // for later calls.
    if (!m_cc.hwndOwner)
        m_cc.hwndOwner = AfxGetSafeOwner();
    // ChooseColorA answers nonzero only when the user confirms a colour; a cancel and an error
    // both come back as IDCANCEL.
    return ::ChooseColorA(&m_cc) ? IDOK : IDCANCEL;
}
