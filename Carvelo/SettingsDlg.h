// The settings dialog, which is also the store of every setting kept in the registry.
#pragma once

#include "ColorPickCtrl.h"
#include "Framework/Afx.h"
#include "Skin/Skin.h"

#include <map>
#include <string>
#include <vector>

// The id under which the main window's show hot key is registered.
#define ID_HOTKEY_SHOW 12345

// The settings key, under HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER.
extern const char SETTINGS_KEY[];

// Opens the settings key: for writing (bCreate) the machine's key, created when missing, else the user's. For
// reading the key that writing would use when it exists: the machine's key when this account may write it, else
// the user's, with the machine's as *phFallback for the values the user's lacks; else the machine's. *pbUserOnly
// is set when only the user's key exists. False when no key could be had.
bool OpenSettingsKey(HKEY* phKey, bool bCreate, bool* pbUserOnly = nullptr, HKEY* phFallback = nullptr);

// Expands the environment variables of a REG_EXPAND_SZ text in place, in its buffer of cbText bytes; false when
// the expanded text does not fit.
bool ExpandSettingText(char* pszText, size_t cbText);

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
    // False, with the registry's error for GetLastError, when the key cannot be opened or a value not written.
    bool SaveSettings();
    // The value's text (a REG_EXPAND_SZ one expanded), or the default when it is missing, not a text or longer
    // than 255 characters; valid until the next read.
    LPCSTR ReadRegString(HKEY hKey, LPCSTR pszName, LPCSTR pszDefault);
    LONG WriteRegString(HKEY hKey, LPCSTR pszName, LPCSTR pszValue);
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
    // A stored value as the last load found it, for the saves.
    struct CStoredValue {
        DWORD dwType = REG_NONE;
        // The data as stored, with texts in the system's own characters.
        std::vector<BYTE> data;
        // The load could read it as its setting.
        bool bReadable = false;
        // The setting as the load left it, in the text a save writes.
        CString strLoaded;
    };
    // One value a save writes.
    struct CSavedValue {
        enum Kind { NUMBER, TEXT, PASSWORD };
        LPCSTR pszName;
        Kind kind;
        CString strText;
        int nValue;
        // The user sets it in the dialog; the program alone changes the others.
        bool bUsers;
    };

    // Takes the controls' contents; with no account number, says so, puts the focus on its box and answers false.
    bool TakeAccount();
    CString BuildCutOffTimes() const;
    void ShowRasPrefix(bool bShow);
    void RunWebUpdate();
    void SelectModemLine(int nDevice, const CString& strName);
    // The selected line's name, or the missing line's while none is selected.
    CString ModemLineName() const;
    // The stored value of the key, else (when the key lacks it) of the fallback, noted for the saves; null when
    // neither has it. *phFound is the key it was found in.
    CStoredValue* FindStored(HKEY hKey, HKEY hFallback, LPCSTR pszName, HKEY* phFound);
    CString LoadText(HKEY hKey, HKEY hFallback, LPCSTR pszName, LPCSTR pszDefault);
    int LoadNumber(HKEY hKey, HKEY hFallback, LPCSTR pszName, int nDefault);
    void LoadPassword(HKEY hKey, HKEY hFallback);
    // The values a save writes, in its order, from the members and controls as they are.
    std::vector<CSavedValue> ValuesToSave() const;
    LONG SaveValue(HKEY hKey, const CSavedValue& value);
    void SavePassword(HKEY hKey);
    LONG WriteStored(HKEY hKey, LPCSTR pszName, const CStoredValue& stored);

    char m_szRegValue[256];
    CString m_strMissingLine;
    // What the last load found, by value name.
    std::map<std::string, CStoredValue> m_stored;
};
