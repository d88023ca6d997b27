// The about box.
#pragma once

#include "Framework/Afx.h"
#include "Skin/Skin.h"

// The name and version shown in the about box, followed by the supplier's rights notice.
extern const char g_szAboutText[];

class CAboutDlg : public CDialog
{
public:
    CAboutDlg();

    BOOL OnInitDialog() override;

    CSkin m_skin;

protected:
    LRESULT OnSkinNotify(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()
};
