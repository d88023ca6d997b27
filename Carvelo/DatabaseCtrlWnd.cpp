// CDatabaseCtrl: the window (columns drawn, the editor, keys and scrolling).
#include "DatabaseCtrl.h"

#include "CarveloDlg.h"
#include "DatabaseCtrlImpl.h"

BEGIN_MESSAGE_MAP(CDatabaseCtrl, CListCtrl)
ON_WM_SIZE()
ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, OnCustomDraw)
ON_WM_SETFOCUS()
ON_NOTIFY_REFLECT(LVN_ITEMCHANGED, OnItemChanged)
ON_NOTIFY_REFLECT(LVN_DELETEALLITEMS, OnDeleteAllItems)
ON_WM_KEYUP()
ON_WM_VSCROLL()
ON_WM_MOUSEWHEEL()
END_MESSAGE_MAP()

// The columns keep the widths SetMode and ShowPrice gave them; the message goes no further.
void CDatabaseCtrl::OnSize(UINT nType, int cx, int cy)
{
}

namespace
{

const COLORREF WHITE = RGB(255, 255, 255);
const COLORREF BLACK = RGB(0, 0, 0);

COLORREF ClassColor(int nClass)
{
    CSettingsDlg& settings = theMainDlg.m_dlgSettings;
    switch (nClass) {
    case CLASS_PART_SUPPLIED:
        return settings.m_colorPartSupplied.GetColor();
    case CLASS_OUT_OF_STOCK:
        return settings.m_colorOutOfStock.GetColor();
    case CLASS_UNAVAILABLE:
        return settings.m_colorUnavailable.GetColor();
    default:
        return WHITE;
    }
}

} // namespace

void CDatabaseCtrl::OnCustomDraw(NMHDR* pNMHDR, LRESULT* pResult)
{
    NMLVCUSTOMDRAW* pDraw = reinterpret_cast<NMLVCUSTOMDRAW*>(pNMHDR);
    switch (pDraw->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
        *pResult = CDRF_NOTIFYITEMDRAW;
        break;
    case CDDS_ITEMPREPAINT:
        pDraw->clrText = BLACK;
        *pResult = CDRF_NOTIFYSUBITEMDRAW;
        break;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
        int nRow = (int)pDraw->nmcd.dwItemSpec;
        const CDatabaseItem* pItem = (const CDatabaseItem*)GetItemData(nRow);
        COLORREF cr = pItem ? ClassColor(pItem->m_nClass) : WHITE;
        if (nRow == m_nCurRow)
            cr = RGB(GetRValue(cr), GetGValue(cr), GetBValue(cr) * 5 / 7);
        // The current row shows by its tint alone, never by the control's own highlight.
        pDraw->nmcd.uItemState = 0;
        pDraw->clrTextBk = cr;
        int nBrightness = (GetGValue(cr) + 2 * GetRValue(cr) + 6 * GetBValue(cr)) / 9;
        pDraw->clrText = nBrightness > 128 ? BLACK : WHITE;
        *pResult = CDRF_NEWFONT;
        break;
    }
    default:
        *pResult = CDRF_DODEFAULT;
        break;
    }
}

void CDatabaseCtrl::BeginEdit()
{
    if (!m_hWnd)
        return;
    EnsureVisible(m_nCurRow, FALSE);
    if (m_bReadOnly) {
        if (m_edit.m_hWnd)
            m_edit.ShowWindow(SW_HIDE);
        return;
    }
    int nRows = GetItemCount();
    if (m_nCurRow >= nRows) {
        m_nCurRow = nRows - 1;
        EnsureVisible(m_nCurRow, FALSE);
    }
    if (m_nCurRow < 0 || !m_edit.m_hWnd)
        return;

    m_pEditItem = (CDatabaseItem*)GetItemData(m_nCurRow);
    CRect rc;
    CString strText;
    if (m_pEditItem) {
        GetSubItemRect(m_nCurRow, m_nEditCol, LVIR_BOUNDS, rc);
        strText = GetItemText(m_nCurRow, m_nEditCol);
        m_edit.ModifyStyle(0, ES_NUMBER | ES_RIGHT);
        m_edit.m_nLimit = 5;
    } else {
        GetItemRect(m_nCurRow, &rc, LVIR_BOUNDS);
        strText = GetItemText(m_nCurRow, COL_DESCRIPTION);
        m_edit.ModifyStyle(ES_NUMBER | ES_RIGHT, 0);
        m_edit.m_nLimit = 256;
    }
    m_edit.SetWindowPos(nullptr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                        SWP_NOZORDER | SWP_NOACTIVATE);
    m_edit.ShowWindow(SW_SHOW);
    // The editor measures its text again whenever it is given a font, even its own.
    if (m_edit.GetFont() != GetFont())
        m_edit.SetFont(GetFont());
    m_edit.SetWindowText(strText);
    // The list hands its focus on to the editor with all the text selected (OnSetFocus):
    // with the editor focused already, only the selection is left to do.
    if (::GetFocus() == m_edit.m_hWnd)
        m_edit.SetSel(0, -1);
    else
        SetFocus();
}

void CDatabaseCtrl::EndEdit()
{
    if (!m_edit.m_hWnd)
        return;
    CommitEdit();
    m_edit.ShowWindow(SW_HIDE);
    SetFocus();
}

CString CDatabaseCtrl::CommitEdit()
{
    CString strText;
    if (!m_edit.m_hWnd)
        return strText;
    m_edit.GetWindowText(strText);
    if (m_pEditItem && !m_bReadOnly) {
        m_pEditItem->m_nQty = ReadInt(strText);
        UpdateRow(m_nCurRow);
    }
    return strText;
}

void CDatabaseCtrl::OnSetFocus(CWnd* pOldWnd)
{
    Default();
    if (!m_edit.m_hWnd)
        return;
    m_edit.SetSel(0, -1);
    m_edit.SetFocus();
}

void CDatabaseCtrl::OnItemChanged(NMHDR* pNMHDR, LRESULT* pResult)
{
    const NMLISTVIEW* pChange = reinterpret_cast<const NMLISTVIEW*>(pNMHDR);
    *pResult = 0;
    // Only a row that gains the state counts: the control also reports the old row
    // losing its selection, while it still changes the selection over.
    if (!(pChange->uNewState & ~pChange->uOldState & (LVIS_SELECTED | LVIS_FOCUSED)))
        return;

    int nRow = pChange->iItem;
    if (m_edit.m_hWnd) {
        int nOldRow = m_nCurRow;
        bool bOnRecord = m_pEditItem && !m_bReadOnly;
        CString strText = CommitEdit();
        // A quantity of 0 dropped the old line: the rows below it moved up by one.
        bool bDropped = m_bBlankRow && nOldRow >= 0 && bOnRecord && ReadInt(strText) == 0;
        if (bDropped && nRow > nOldRow)
            nRow--;
    }
    m_nCurRow = nRow;
    BeginEdit();
    SetItemState(nRow, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

// The rows go all at once, without a notification for each: nothing here needs one.
void CDatabaseCtrl::OnDeleteAllItems(NMHDR* pNMHDR, LRESULT* pResult)
{
    *pResult = TRUE;
}

void CDatabaseCtrl::OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags)
{
    LPARAM lParam = MAKELPARAM(nRepCnt, nFlags);
    int nLastRow = GetItemCount() - 1;
    if (nChar == VK_SPACE && m_nCurRow != nLastRow && m_edit.m_hWnd) {
        SelectRow(nLastRow);
        m_edit.PostMessage(WM_KEYUP, nChar, lParam);
        return;
    }
    if (m_edit.m_hWnd) {
        // A 0 still being typed must not drop the line.
        bool bBlankRow = m_bBlankRow;
        m_bBlankRow = false;
        CommitEdit();
        m_bBlankRow = bBlankRow;
    }
    ::SendMessageA(::GetParent(m_hWnd), WM_KEYUP, nChar, lParam);
    Default();
}

void CDatabaseCtrl::HoldCurrentRowOnPage()
{
    int nTop = GetTopIndex();
    int nPage = GetCountPerPage();
    if (m_nCurRow < nTop)
        m_nCurRow = nTop;
    else if (m_nCurRow >= nTop + nPage)
        m_nCurRow = nTop + nPage - 1;
    SetItemState(m_nCurRow, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    BeginEdit();
}

void CDatabaseCtrl::OnVScroll(UINT nSBCode, UINT nPos, CWnd* pScrollBar)
{
    EndEdit();
    if (nSBCode == SB_ENDSCROLL)
        HoldCurrentRowOnPage();
    Default();
}

BOOL CDatabaseCtrl::OnMouseWheel(UINT nFlags, short zDelta, CPoint pt)
{
    EndEdit();
    BOOL bResult = (BOOL)Default();
    HoldCurrentRowOnPage();
    return bResult;
}

// The list view keeps a redraw flag of its own, but under Wine it paints whenever it
// scrolls all the same. The default window procedure's WM_SETREDRAW takes the visible
// style away, and with it every paint, until redraw is allowed again: the hold asks
// both, so the list paints nothing on any platform until the hold ends.
CDatabaseCtrl::CRedrawHold::CRedrawHold(CDatabaseCtrl& list) : m_list(list), m_bHeld(false)
{
    if (!list.m_hWnd)
        return;
    if (list.m_nRedrawHolds == 0) {
        // Ending a hold shows the window: a hidden list is not held.
        if (!(list.GetStyle() & WS_VISIBLE))
            return;
        list.SetRedraw(FALSE);
        ::DefWindowProcA(list.m_hWnd, WM_SETREDRAW, FALSE, 0);
    }
    list.m_nRedrawHolds++;
    m_bHeld = true;
}

CDatabaseCtrl::CRedrawHold::~CRedrawHold()
{
    if (!m_bHeld || --m_list.m_nRedrawHolds > 0)
        return;
    // The list view's own redraw first, while nothing can be painted: it sets its scroll bar.
    m_list.SetRedraw(TRUE);
    ::DefWindowProcA(m_list.m_hWnd, WM_SETREDRAW, TRUE, 0);
    m_list.RedrawWindow(nullptr, nullptr, RDW_ERASE | RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN);
}
