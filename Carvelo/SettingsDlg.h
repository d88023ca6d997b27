// The settings dialog, which is also the store of every setting kept in the registry.
#pragma once

#include "ColorPickCtrl.h"
#include "Framework/Afx.h"
#include "Skin/Skin.h"

class CSettingsDlg : public CDialog
{
public:
    CSettingsDlg();
    ~CSettingsDlg() override;

    void LoadSettings();
    void SaveSettings();
    // The first cut-off strictly after the minute of the day; -1 when none is later, -2 when none is set.
    int GetNextCutOff(int nMinute);

    CHotKeyCtrl m_hotKey;
    CComboBox m_comboDevice;
    CSpinButtonCtrl m_spinPort;
    CString m_strHost;
    int m_nPort;
    CString m_strNumber;
    CString m_strDevice;
    int m_nCnxType;
    int m_nOrderNumber;
    bool m_bAllowEscClose;
    CString m_strUserName;
    CString m_strPassword;
    int m_nPadX;
    int m_nPadY;
    CSkin m_skin;
    CDateTimeCtrl m_timeCutOff;
    CListBox m_listCutOff;
    CColorPickCtrl m_colorNewItems;
    CColorPickCtrl m_colorOutOfStock;
    CColorPickCtrl m_colorPartSupplied;
    CColorPickCtrl m_colorUnavailable;
    CString m_strLastUpdate;
    int m_bRasConnection;
    CString m_strRasDialPrefix;
};
