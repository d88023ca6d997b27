// The settings dialog, which is also the store of every setting kept in the registry.
#pragma once

#include "ColorPickCtrl.h"
#include "Framework/Afx.h"
#include "Skin/Skin.h"

// The id under which the main window's show hot key is registered.
#define ID_HOTKEY_SHOW 12345

// The settings key, under HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER.
extern const char SETTINGS_KEY[];

// Opens the settings key: for writing (bCreate) the machine's key, created when missing, else the user's. For
// reading the key that writing would use when it exists: the machine's key when this account may write it, else
// the user's, with the machine's as *phFallback for the values the user's lacks; else the machine's. *pbUserOnly
// is set when only the user's key exists. False when no key could be had.
bool OpenSettingsKey(HKEY* phKey, bool bCreate, bool* pbUserOnly = nullptr, HKEY* phFallback = nullptr);

// Looks for the update programs under the root ("C:\prog\", "D:\"); the newest by creation time found since
// CSettingsDlg::RunUpdateFromDisk began is the one it starts.
void FindUpdateProgram(LPCSTR pszRoot);

// A seam for tests: when set, the update commands start this program instead, with the command line that would
// have run as its arguments.
extern LPCSTR g_pszCommandStandIn;

class CSettingsDlg : public CDialog
{
public:
    CSettingsDlg();
    ~CSettingsDlg() override;

    void LoadSettings();
    void SaveSettings();
    // The value's text, or the default when it is missing, not a text or longer than 255 characters; valid
    // until the next read.
    LPCSTR ReadRegString(HKEY hKey, LPCSTR pszName, LPCSTR pszDefault);
    void WriteRegString(HKEY hKey, LPCSTR pszName, LPCSTR pszValue);
    void WriteRegInt(HKEY hKey, LPCSTR pszName, int nValue);

    // Shows the controls of a connection type: 0 TCP/IP, 1 modem.
    void SetConnectionType(int nType);
    // Registers the hot-key control's key as the main window's show hot key.
    void ApplyHotKey();
    void AddCutOffTime(int nMinutes);
    // The first cut-off strictly after the minute of the day; -1 when none is later, -2 when none is set.
    int GetNextCutOff(int nMinute);
    void RunUpdateFromDisk();
    // The name of the stored modem line when no line of that name is listed any more; empty otherwise.
    const CString& GetMissingModemLine() const { return m_strMissingLine; }

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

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

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    void OnPaint();
    LRESULT OnSkinNotify(WPARAM nId, LPARAM nCode);
    void OnRadioTcpIp();
    void OnRadioModem();
    void OnRasDialup();
    void OnAddCutOff();
    void OnDelCutOff();
    DECLARE_MESSAGE_MAP()

private:
    // Takes the controls' contents; with no account number, says so, puts the focus on its box and answers false.
    bool TakeAccount();
    CString BuildCutOffTimes() const;
    void ShowRasPrefix(bool bShow);
    void RunWebUpdate();
    void SelectModemLine(int nDevice, const CString& strName);
    // The selected line's name, or the missing line's while none is selected.
    CString ModemLineName() const;
    void LoadPassword(HKEY hKey, HKEY hFallback);
    void SavePassword(HKEY hKey);

    char m_szRegValue[256];
    CString m_strMissingLine;
    // A password protected on another machine: unreadable here, written back as it was.
    CString m_strPasswordKept;
};
