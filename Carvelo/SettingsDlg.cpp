#include "SettingsDlg.h"

#include "resource.h"

CSettingsDlg::CSettingsDlg()
    : CDialog(IDD_SETTINGS_DIALOG), m_nPort(0), m_nCnxType(0), m_nOrderNumber(0), m_bAllowEscClose(false), m_nPadX(0),
      m_nPadY(0), m_bRasConnection(0)
{
}

CSettingsDlg::~CSettingsDlg() = default;

void CSettingsDlg::LoadSettings() {}

void CSettingsDlg::SaveSettings() {}

int CSettingsDlg::GetNextCutOff(int nMinute)
{
    return -2;
}
