/*
 * Shows search matches: on opening it skins itself, lists up to MAX_RESULTS matches for
 * m_strSearch from m_pDatabase and selects the first. With no match it shows a notice and closes
 * as cancelled. Skin clicks on button 1 cancel and those on button 2 confirm.
 */
#include "SearchDlg.h"

#include "MessageDlg.h"
#include "resource.h"

BEGIN_MESSAGE_MAP(CSearchDlg, CDialog)
ON_MESSAGE(WM_APP, OnSkinNotify)
END_MESSAGE_MAP()

CSearchDlg::CSearchDlg(CWnd* pParent) : CDialog(IDD_SEARCH_DIALOG, pParent), m_pDatabase(nullptr)
{
}

void CSearchDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_LIST_SEARCH, m_list);
}

BOOL CSearchDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // The skin reports clicks as WM_APP, which the message map routes to OnSkinNotify.
    m_skin.Attach(m_hWnd, WM_APP);
    m_skin.LoadSection("Skin/skin.ini", "[SearchDialog]");
    m_list.SetMode(MODE_SEARCH);
    if (m_pDatabase)
        m_list.Search(m_pDatabase, m_strSearch, MAX_RESULTS);
    // The head stays null when there is no database as well, so that case also ends in the notice.
    if (m_list.m_pHead) {
        m_list.SelectRow(0);
    } else {
        // Nothing found: only the notice shows, never the search dialog.
        CMessageDlg dlg;
        dlg.m_bOkOnly = true;
        dlg.m_strText = "No Matching Records Found";
        dlg.DoModal();
        OnCancel();
    }
    return TRUE;
}

void CSearchDlg::OnOK()
{
    // The quantity still in the editor counts.
    m_list.EndEdit();
    CDialog::OnOK();
}

LRESULT CSearchDlg::OnSkinNotify(WPARAM wParam, LPARAM lParam)
{
    // Any other skin notification is ignored and answered with 0.
    if (lParam != SKIN_NOTIFY_CLICK)
        return 0;
    if (wParam == 1)
        OnCancel();
    else if (wParam == 2)
        OnOK();
    return 0;
}
