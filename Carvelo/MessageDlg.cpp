/*
 * A skinned dialog whose buttons come from a skin section; the skin reports clicks as WM_APP
 * messages, which end the dialog.
 */
#include "MessageDlg.h"

#include "resource.h"

IMPLEMENT_DYNAMIC(CMessageDlg, CDialog)

BEGIN_MESSAGE_MAP(CMessageDlg, CDialog)
ON_MESSAGE(WM_APP, OnSkinNotify)
END_MESSAGE_MAP()

CMessageDlg::CMessageDlg(CWnd* pParent) : CDialog(IDD_MESSAGE_DIALOG, pParent), m_bOkOnly(false)
{
}

CMessageDlg::~CMessageDlg() = default;

BOOL CMessageDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_skin.Attach(m_hWnd, WM_APP);
    // The section, and so its buttons, follows m_bOkOnly, which must therefore be set before the
    // dialog opens.
    m_skin.LoadSection("Skin/skin.ini", m_bOkOnly ? "[OkDialog]" : "[YesNoDialog]");
    if (CSkinElement* pElement = m_skin.FindElement(100))
        pElement->SetText(m_strText, 0);
    return TRUE;
}

LRESULT CMessageDlg::OnSkinNotify(WPARAM nId, LPARAM nCode)
{
    if (nCode != SKIN_NOTIFY_CLICK)
        return 0;
    if (nId == 1)
        OnCancel();
    else if (nId == 2)
        EndDialog(IDYES);
    return 0;
}
