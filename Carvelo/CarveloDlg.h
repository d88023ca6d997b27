// The main order window.
#pragma once

#include "DatabaseCtrl.h"
#include "Framework/Afx.h"
#include "ItemEdit.h"
#include "SettingsDlg.h"
#include "Skin/Skin.h"

#include <time.h>

class CCarveloDlg : public CDialog
{
public:
    CCarveloDlg();
    ~CCarveloDlg() override;

    float m_fVersion;
    time_t m_tDatabase;
    time_t m_tStart;
    bool m_bUpdateNagShown;
    CDatabaseCtrl m_listDatabase;
    CDatabaseCtrl m_listOrder;
    HICON m_hIcon;
    CSettingsDlg m_dlgSettings;
    CSkin m_skin;
    CString m_strNotes;
    CItemEdit m_editNotes;
    CRichEditCtrl* m_pFooter;
    CString m_strClientInfo;
};

extern CCarveloDlg theMainDlg;
