/*
 * Shows the about box: once the dialog is built, its skin is attached and loaded from the skin
 * file, the name and rights notice go into skin element 100, and a skin click notification with
 * wParam 1 closes the box as Cancel does.
 */
#include "AboutDlg.h"

#include "resource.h"

const char g_szAboutText[] = "Quelp Offline Carvelo v1.616\r\n"
                             "(C) 1998-2009 Quelp Pharmaceutical Suppliers\r\n"
                             "All rights reserved.";

BEGIN_MESSAGE_MAP(CAboutDlg, CDialog)
ON_MESSAGE(WM_APP, OnSkinNotify)
END_MESSAGE_MAP()

CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUTBOX)
{
}

BOOL CAboutDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // Skin notifications arrive as WM_APP, which the message map routes to OnSkinNotify.
    m_skin.Attach(m_hWnd, WM_APP);
    m_skin.LoadSection("Skin/skin.ini", "[AboutDialog]");
    if (CSkinElement* pText = m_skin.FindElement(100))
        pText->SetText(g_szAboutText, 0);
    return TRUE;
}

LRESULT CAboutDlg::OnSkinNotify(WPARAM wParam, LPARAM lParam)
{
    if (lParam == SKIN_NOTIFY_CLICK && wParam == 1)
        OnCancel();
    return 0;
}
