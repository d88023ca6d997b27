#include "SettingsDlg.h"

#include "CarveloDlg.h"
#include "DialupSettings.h"
#include "Server/TapiDataDevice.h"
#include "Server/TapiLineApp.h"
#include "Supplier.h"
#include "resource.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

LPCSTR g_pszCommandStandIn = nullptr;
const char SETTINGS_KEY[] = "SOFTWARE\\Quelp Pharmaceutical Suppliers\\Carvelo";

namespace
{

const char kSkinFile[] = "Skin/skin.ini";
const char kVersionText[] = "v1.616";
const char kAccountInvalid[] = "The Account Number is invalid.\r\n\r\nYou need to enter an Account Number";
// A registry text holds at most 255 characters and its end.
const int kMaxText = 255;
// Room for a password of kMaxText characters in its protected form.
const DWORD kMaxSecretValue = 4096;
const char kPassword[] = "Password";
const int kMinPort = 1;
const int kMaxPort = 65535;
// What every account may do with the key; also all the store asks for when it writes, so an account that may
// write the values writes to the shared machine key.
const REGSAM kValueRights = KEY_QUERY_VALUE | KEY_SET_VALUE;

// The descriptor of a new settings key: the system and administrators have full control; every account, the
// key's owner included, reads and writes its values only. Inherited entries do not apply.
class CSettingsKeySecurity
{
public:
    CSettingsKeySecurity() = default;
    CSettingsKeySecurity(const CSettingsKeySecurity&) = delete;
    CSettingsKeySecurity& operator=(const CSettingsKeySecurity&) = delete;
    ~CSettingsKeySecurity()
    {
        for (PSID pSid : m_sids)
            if (pSid)
                FreeSid(pSid);
        free(m_pAcl);
    }

    bool Build()
    {
        SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
        SID_IDENTIFIER_AUTHORITY worldAuthority = SECURITY_WORLD_SID_AUTHORITY;
        SID_IDENTIFIER_AUTHORITY creatorAuthority = SECURITY_CREATOR_SID_AUTHORITY;
        if (!AllocateAndInitializeSid(&ntAuthority, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &m_sids[0]) ||
            !AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0,
                                      0, 0, &m_sids[1]) ||
            !AllocateAndInitializeSid(&worldAuthority, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &m_sids[2]) ||
            // OWNER RIGHTS: takes from the owner the implicit right to change the permissions.
            !AllocateAndInitializeSid(&creatorAuthority, 1, SECURITY_CREATOR_OWNER_RIGHTS_RID, 0, 0, 0, 0, 0, 0, 0,
                                      &m_sids[3]))
            return false;
        const DWORD masks[kSids] = {KEY_ALL_ACCESS, KEY_ALL_ACCESS, kValueRights, kValueRights};

        DWORD cbAcl = sizeof(ACL);
        for (PSID pSid : m_sids)
            cbAcl += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(pSid);
        m_pAcl = (PACL)malloc(cbAcl);
        if (!m_pAcl || !InitializeAcl(m_pAcl, cbAcl, ACL_REVISION))
            return false;
        for (int i = 0; i < kSids; i++)
            if (!AddAccessAllowedAce(m_pAcl, ACL_REVISION, masks[i], m_sids[i]))
                return false;
        if (!InitializeSecurityDescriptor(&m_sd, SECURITY_DESCRIPTOR_REVISION) ||
            !SetSecurityDescriptorDacl(&m_sd, TRUE, m_pAcl, FALSE) ||
            !SetSecurityDescriptorControl(&m_sd, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
            return false;
        m_sa.nLength = sizeof(m_sa);
        m_sa.lpSecurityDescriptor = &m_sd;
        m_sa.bInheritHandle = FALSE;
        return true;
    }

    SECURITY_ATTRIBUTES* Attributes() { return &m_sa; }

    // Sets the descriptor on the key just created, for systems that create keys with their default one (Wine).
    // Where the creation applied it, the creator may no longer change it, and nothing needs changing.
    void ApplyTo(HKEY hRoot)
    {
        HKEY hKey;
        if (RegOpenKeyExA(hRoot, SETTINGS_KEY, 0, WRITE_DAC, &hKey) != ERROR_SUCCESS)
            return;
        RegSetKeySecurity(hKey, DACL_SECURITY_INFORMATION, &m_sd);
        RegCloseKey(hKey);
    }

private:
    static const int kSids = 4;
    PSID m_sids[kSids] = {};
    PACL m_pAcl = nullptr;
    SECURITY_DESCRIPTOR m_sd = {};
    SECURITY_ATTRIBUTES m_sa = {};
};

// The C library's decimal conversion: leading blanks, a sign, digits; no digits give 0.
int ToInt(LPCSTR psz)
{
    return (int)strtol(psz, nullptr, 10);
}

// Starts a command line in the normal window state and waits for nothing.
void RunCommand(const CString& strCommand)
{
    CString strLine = strCommand;
    if (g_pszCommandStandIn)
        strLine = CString("\"") + g_pszCommandStandIn + "\" " + strCommand;
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION pi = {};
    if (CreateProcessA(nullptr, strLine.GetBuffer(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
}

// A text value (an expandable one expanded) into a buffer; false when it is missing, not a text, or its data or
// its text does not fit.
bool ReadText(HKEY hKey, LPCSTR pszName, char* pszText, DWORD cbText)
{
    DWORD dwType = 0, cb = cbText;
    if (!hKey || RegQueryValueExA(hKey, pszName, nullptr, &dwType, (BYTE*)pszText, &cb) != ERROR_SUCCESS ||
        (dwType != REG_SZ && dwType != REG_EXPAND_SZ))
        return false;
    // A full buffer leaves no room for the end of the text.
    if (cb == cbText && pszText[cb - 1] != 0)
        return false;
    if (cb < cbText)
        pszText[cb] = 0;
    return dwType == REG_SZ || ExpandSettingText(pszText, cbText);
}

std::wstring Wide(LPCSTR psz)
{
    const int cch = MultiByteToWideChar(CP_ACP, 0, psz, -1, nullptr, 0);
    std::wstring str(cch > 0 ? cch : 1, L'\0');
    MultiByteToWideChar(CP_ACP, 0, psz, -1, &str[0], cch);
    return str.c_str();
}

// A value's type and data as stored, texts in the system's own characters, which the ANSI functions would
// change; false when it is missing.
bool QueryStored(HKEY hKey, LPCSTR pszName, DWORD* pdwType, std::vector<BYTE>& data)
{
    if (!hKey)
        return false;
    const std::wstring strName = Wide(pszName);
    // The value may grow between the size and the read.
    for (int nTry = 0; nTry < 3; nTry++) {
        DWORD cb = 0;
        if (RegQueryValueExW(hKey, strName.c_str(), nullptr, pdwType, nullptr, &cb) != ERROR_SUCCESS)
            return false;
        data.resize(cb);
        const LONG lResult = RegQueryValueExW(hKey, strName.c_str(), nullptr, pdwType, data.data(), &cb);
        if (lResult == ERROR_SUCCESS) {
            data.resize(cb);
            return true;
        }
        if (lResult != ERROR_MORE_DATA)
            return false;
    }
    return false;
}

bool IsProtected(LPCSTR pszValue)
{
    return strncmp(pszValue, DIALUP_PROTECTED_PREFIX, strlen(DIALUP_PROTECTED_PREFIX)) == 0;
}

// A password left in the clear in the settings key under a root is replaced by its protected form, where
// this account may write it.
void ProtectClearPassword(HKEY hRoot)
{
    HKEY hKey;
    if (RegOpenKeyExA(hRoot, SETTINGS_KEY, 0, kValueRights, &hKey) != ERROR_SUCCESS)
        return;
    char szValue[kMaxSecretValue];
    // One too long for the program to use is left as it is, as the saves leave it.
    if (ReadText(hKey, kPassword, szValue, sizeof(szValue)) && szValue[0] && !IsProtected(szValue) &&
        strlen(szValue) <= (size_t)kMaxText) {
        const CString strProtected = ProtectSecret(szValue);
        if (!strProtected.IsEmpty())
            RegSetValueExA(hKey, kPassword, 0, REG_SZ, (const BYTE*)(LPCSTR)strProtected,
                           (DWORD)strProtected.GetLength() + 1);
    }
    SecureZeroMemory(szValue, sizeof(szValue));
    RegCloseKey(hKey);
}

// The update program found so far by FindUpdateProgram.
CString g_strUpdatePath;
FILETIME g_ftUpdateCreated;

} // namespace

bool OpenSettingsKey(HKEY* phKey, bool bCreate, bool* pbUserOnly, HKEY* phFallback)
{
    *phKey = nullptr;
    if (pbUserOnly)
        *pbUserOnly = false;
    if (phFallback)
        *phFallback = nullptr;
    CSettingsKeySecurity security;
    if (!security.Build())
        return false;
    if (bCreate) {
        for (HKEY hRoot : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
            DWORD dwDisposition = 0;
            if (RegCreateKeyExA(hRoot, SETTINGS_KEY, 0, nullptr, REG_OPTION_NON_VOLATILE, kValueRights,
                                security.Attributes(), phKey, &dwDisposition) != ERROR_SUCCESS)
                continue;
            if (dwDisposition == REG_CREATED_NEW_KEY)
                security.ApplyTo(hRoot);
            return true;
        }
    }
    // Reading looks where the saves of this account go: the machine's key when the account may write it,
    // else the user's.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SETTINGS_KEY, 0, kValueRights, phKey) == ERROR_SUCCESS)
        return true;
    HKEY hMachine = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SETTINGS_KEY, 0, KEY_QUERY_VALUE, &hMachine) != ERROR_SUCCESS)
        hMachine = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, SETTINGS_KEY, 0, KEY_QUERY_VALUE, phKey) == ERROR_SUCCESS) {
        if (pbUserOnly && !hMachine)
            *pbUserOnly = true;
        // What the user's key lacks comes from the machine's, as an administrator set it.
        if (hMachine && phFallback)
            *phFallback = hMachine;
        else if (hMachine)
            RegCloseKey(hMachine);
        return true;
    }
    *phKey = hMachine;
    return hMachine != nullptr;
}

bool ExpandSettingText(char* pszText, size_t cbText)
{
    const DWORD cch = ExpandEnvironmentStringsA(pszText, nullptr, 0);
    if (cch == 0)
        return false;
    // The ANSI function may ask for a byte more than it writes.
    std::vector<char> expanded(cch + 1);
    const DWORD n = ExpandEnvironmentStringsA(pszText, expanded.data(), (DWORD)expanded.size());
    const bool bFits = n > 0 && n <= expanded.size() && strlen(expanded.data()) < cbText;
    if (bFits)
        memcpy(pszText, expanded.data(), strlen(expanded.data()) + 1);
    SecureZeroMemory(expanded.data(), expanded.size());
    return bFits;
}

void FindUpdateProgram(LPCSTR pszRoot)
{
    for (LPCSTR pszName : {"Vorl UpdateD.exe", "VorlUpdateD.exe"}) {
        CString strPath = CString(pszRoot) + pszName;
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExA(strPath, GetFileExInfoStandard, &data) ||
            (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            continue;
        if (CompareFileTime(&data.ftCreationTime, &g_ftUpdateCreated) > 0) {
            g_strUpdatePath = strPath;
            g_ftUpdateCreated = data.ftCreationTime;
        }
    }
}

BEGIN_MESSAGE_MAP(CSettingsDlg, CDialog)
ON_WM_PAINT()
ON_MESSAGE(WM_APP, OnSkinNotify)
ON_BN_CLICKED(IDC_RADIO_TCPIP, OnRadioTcpIp)
ON_BN_CLICKED(IDC_RADIO_MODEM, OnRadioModem)
ON_BN_CLICKED(IDC_CHECK_RASDIALUP, OnRasDialup)
ON_BN_CLICKED(IDC_ADD_CUTOFF, OnAddCutOff)
ON_BN_CLICKED(IDC_DEL_CUTOFF, OnDelCutOff)
END_MESSAGE_MAP()

CSettingsDlg::CSettingsDlg()
    : CDialog(IDD_SETTINGS_DIALOG), m_nPort(0), m_nCnxType(0), m_nOrderNumber(0), m_bAllowEscClose(false), m_nPadX(0),
      m_nPadY(0), m_bRasConnection(0), m_szRegValue()
{
}

CSettingsDlg::~CSettingsDlg() = default;

void CSettingsDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_HOTKEY_SHOW, m_hotKey);
    DDX_Control(pDX, IDC_COMBO_DEVICE, m_comboDevice);
    DDX_Control(pDX, IDC_SPIN_PORT, m_spinPort);
    DDX_Control(pDX, IDC_TIME_CUTOFF, m_timeCutOff);
    DDX_Control(pDX, IDC_LIST_CUTOFF, m_listCutOff);
    DDX_Control(pDX, IDC_COLOR_NEWITEMS, m_colorNewItems);
    DDX_Control(pDX, IDC_COLOR_OUTOFSTOCK, m_colorOutOfStock);
    DDX_Control(pDX, IDC_COLOR_PARTSUPPLIED, m_colorPartSupplied);
    DDX_Control(pDX, IDC_COLOR_UNAVAILABLE, m_colorUnavailable);
    DDX_Text(pDX, IDC_EDIT_HOST, m_strHost);
    DDX_Text(pDX, IDC_EDIT_PORT, m_nPort);
    DDX_Text(pDX, IDC_EDIT_NUMBER, m_strNumber);
    // An empty text would select the first line; the store leaves the selection alone then.
    if (pDX->m_bSaveAndValidate || !m_strDevice.IsEmpty())
        DDX_CBString(pDX, IDC_COMBO_DEVICE, m_strDevice);
    DDX_Radio(pDX, IDC_RADIO_TCPIP, m_nCnxType);
    DDX_Text(pDX, IDC_EDIT_USERNAME, m_strUserName);
    DDX_Check(pDX, IDC_CHECK_RASDIALUP, m_bRasConnection);
    DDX_Text(pDX, IDC_EDIT_RASPREFIX, m_strRasDialPrefix);
}

// ---- The store ----

LPCSTR CSettingsDlg::ReadRegString(HKEY hKey, LPCSTR pszName, LPCSTR pszDefault)
{
    return ReadText(hKey, pszName, m_szRegValue, sizeof(m_szRegValue)) ? m_szRegValue : pszDefault;
}

LONG CSettingsDlg::WriteRegString(HKEY hKey, LPCSTR pszName, LPCSTR pszValue)
{
    return RegSetValueExA(hKey, pszName, 0, REG_SZ, (const BYTE*)pszValue, (DWORD)strlen(pszValue) + 1);
}

void CSettingsDlg::WriteRegInt(HKEY hKey, LPCSTR pszName, int nValue)
{
    char sz[16];
    snprintf(sz, sizeof(sz), "%d", nValue);
    WriteRegString(hKey, pszName, sz);
}

// The value of the key, or the fallback's when the key lacks it. A value is read whatever its size, so that a
// save can write back as it was one that the program could not read.
CSettingsDlg::CStoredValue* CSettingsDlg::FindStored(HKEY hKey, HKEY hFallback, LPCSTR pszName, HKEY* phFound)
{
    CStoredValue value;
    for (HKEY h : {hKey, hFallback}) {
        if (QueryStored(h, pszName, &value.dwType, value.data)) {
            *phFound = h;
            CStoredValue& stored = m_stored[pszName];
            stored = std::move(value);
            return &stored;
        }
    }
    return nullptr;
}

CString CSettingsDlg::LoadText(HKEY hKey, HKEY hFallback, LPCSTR pszName, LPCSTR pszDefault)
{
    HKEY hFound = nullptr;
    CStoredValue* pStored = FindStored(hKey, hFallback, pszName, &hFound);
    if (!pStored)
        return pszDefault;
    LPCSTR psz = ReadRegString(hFound, pszName, nullptr);
    pStored->bReadable = psz != nullptr;
    return psz ? psz : pszDefault;
}

// A number is stored as its decimal text or as a REG_DWORD.
int CSettingsDlg::LoadNumber(HKEY hKey, HKEY hFallback, LPCSTR pszName, int nDefault)
{
    HKEY hFound = nullptr;
    CStoredValue* pStored = FindStored(hKey, hFallback, pszName, &hFound);
    if (!pStored)
        return nDefault;
    if (pStored->dwType == REG_DWORD) {
        DWORD dw = 0;
        pStored->bReadable = pStored->data.size() == sizeof(dw);
        if (!pStored->bReadable)
            return nDefault;
        memcpy(&dw, pStored->data.data(), sizeof(dw));
        return (int)dw;
    }
    LPCSTR psz = ReadRegString(hFound, pszName, nullptr);
    pStored->bReadable = psz != nullptr;
    return psz ? ToInt(psz) : nDefault;
}

void CSettingsDlg::LoadSettings()
{
    HKEY hKey = nullptr, hFallback = nullptr;
    bool bUserOnly = false;
    bool bSaveDue = !OpenSettingsKey(&hKey, false, &bUserOnly, &hFallback) || bUserOnly;
    m_stored.clear();
    auto Text = [&](LPCSTR pszName, LPCSTR pszDefault) { return LoadText(hKey, hFallback, pszName, pszDefault); };
    auto Number = [&](LPCSTR pszName, int nDefault) { return LoadNumber(hKey, hFallback, pszName, nDefault); };

    m_nCnxType = Number("CnxType", 0);
    m_strHost = Text("Host", SUPPLIER_ORDER_HOST);
    m_nPort = Number("Port", 7410);
    m_strNumber = Text("Number", SUPPLIER_MODEM_NUMBER);

    int nDevice = Number("Device", -1);
    SelectModemLine(nDevice, Text("DeviceName", ""));

    m_bRasConnection = Number("RasConnection", 0);
    m_strRasDialPrefix = Text("RasDialPrefix", "");
    m_strUserName = Text("UserName", "");
    LoadPassword(hKey, hFallback);
    m_nOrderNumber = Number("OrderNumber", 1);

    m_colorPartSupplied.SetColor((COLORREF)Number("PartFolfilledColor", 11333545));
    m_colorOutOfStock.SetColor((COLORREF)Number("OutOfStockColor", 15380714));
    m_colorUnavailable.SetColor((COLORREF)Number("UnavailableColor", 13158600));
    m_strLastUpdate = Text("LastUpdate", "Never!");

    int nVk = 0, nModifiers = 0;
    if (sscanf(Text("HotKey", "76, 2"), "%d,%d", &nVk, &nModifiers) == 2) {
        m_hotKey.SetHotKey((WORD)nVk, (WORD)nModifiers);
        ApplyHotKey();
    }

    // At start-up the main window is still at the screen's origin: this centres it.
    CRect rcDesktop, rcMain;
    ::GetWindowRect(::GetDesktopWindow(), &rcDesktop);
    if (theMainDlg.m_hWnd)
        theMainDlg.GetWindowRect(&rcMain);
    m_nPadX = (rcDesktop.right - rcMain.right) / 2;
    m_nPadY = (rcDesktop.bottom - rcMain.bottom) / 2;

    m_listCutOff.ResetContent();
    char szCutOffs[kMaxText + 1];
    snprintf(szCutOffs, sizeof(szCutOffs), "%s", (LPCSTR)Text("CutOffTimes", "1140 "));
    char* pszNext = nullptr;
    for (char* psz = strtok_r(szCutOffs, " ", &pszNext); psz; psz = strtok_r(nullptr, " ", &pszNext))
        AddCutOffTime(ToInt(psz));

    m_bAllowEscClose = Number("AllowESCClose", 0) != 0;

    if (hKey)
        RegCloseKey(hKey);
    if (hFallback)
        RegCloseKey(hFallback);
    SetConnectionType(m_nCnxType);
    UpdateData(FALSE);
    // What the load made of each value, so that a save can tell a setting changed since.
    for (const CSavedValue& value : ValuesToSave()) {
        auto it = m_stored.find(value.pszName);
        if (it != m_stored.end())
            it->second.strLoaded = value.strText;
    }
    if (bSaveDue)
        SaveSettings();
}

bool CSettingsDlg::SaveSettings()
{
    // A value the exchange refuses keeps the members from it on as they were; the save goes on with them.
    UpdateData(TRUE);
    ApplyHotKey();

    HKEY hKey = nullptr;
    if (!OpenSettingsKey(&hKey, true)) {
        if (::GetLastError() == ERROR_SUCCESS)
            ::SetLastError(ERROR_CANTWRITE);
        return false;
    }
    LONG lResult = ERROR_SUCCESS;
    for (const CSavedValue& value : ValuesToSave()) {
        if (value.kind == CSavedValue::PASSWORD) {
            SavePassword(hKey);
        } else {
            const LONG l = SaveValue(hKey, value);
            if (lResult == ERROR_SUCCESS)
                lResult = l;
        }
    }
    RegCloseKey(hKey);
    // The key the settings were found in before may still hold the password in the clear.
    ProtectClearPassword(HKEY_LOCAL_MACHINE);
    ProtectClearPassword(HKEY_CURRENT_USER);
    ::SetLastError((DWORD)lResult);
    return lResult == ERROR_SUCCESS;
}

std::vector<CSettingsDlg::CSavedValue> CSettingsDlg::ValuesToSave() const
{
    auto Number = [](LPCSTR pszName, int nValue, bool bUsers) {
        CString str;
        str.Format("%d", nValue);
        return CSavedValue{pszName, CSavedValue::NUMBER, str, nValue, bUsers};
    };
    auto Text = [](LPCSTR pszName, const CString& str) {
        return CSavedValue{pszName, CSavedValue::TEXT, str, 0, true};
    };
    WORD wVk = 0, wModifiers = 0;
    m_hotKey.GetHotKey(wVk, wModifiers);
    CString strHotKey;
    strHotKey.Format("%d, %d", wVk, wModifiers);
    CRect rcMain;
    if (theMainDlg.m_hWnd)
        theMainDlg.GetWindowRect(&rcMain);
    return {
        Number("CnxType", m_nCnxType, true),
        Text("Host", m_strHost),
        Number("Port", m_nPort, true),
        Text("Number", m_strNumber),
        Number("Device", m_comboDevice.GetCurSel(), true),
        Text("DeviceName", ModemLineName()),
        Text("UserName", m_strUserName),
        CSavedValue{kPassword, CSavedValue::PASSWORD, CString(), 0, false},
        Number("RasConnection", m_bRasConnection ? 1 : 0, true),
        Text("RasDialPrefix", m_strRasDialPrefix),
        Text("HotKey", strHotKey),
        Number("PadX", rcMain.left, false),
        Number("PadY", rcMain.top, false),
        Number("OrderNumber", m_nOrderNumber, false),
        Text("CutOffTimes", BuildCutOffTimes()),
        Number("PartFolfilledColor", (int)m_colorPartSupplied.GetColor(), true),
        Number("OutOfStockColor", (int)m_colorOutOfStock.GetColor(), true),
        Number("UnavailableColor", (int)m_colorUnavailable.GetColor(), true),
    };
}

// A number read from a REG_DWORD is written as one. A value the load could not read, and an expandable text, is
// written back as it was stored while its setting is as the load left it. An unreadable value of a setting that
// the user cannot enter in the dialog (the order counter) stays as stored whatever the program made of it since.
LONG CSettingsDlg::SaveValue(HKEY hKey, const CSavedValue& value)
{
    auto it = m_stored.find(value.pszName);
    if (it != m_stored.end()) {
        const CStoredValue& stored = it->second;
        if (stored.bReadable && stored.dwType == REG_DWORD && value.kind == CSavedValue::NUMBER) {
            const DWORD dw = (DWORD)value.nValue;
            return RegSetValueExA(hKey, value.pszName, 0, REG_DWORD, (const BYTE*)&dw, sizeof(dw));
        }
        if ((!stored.bReadable || stored.dwType == REG_EXPAND_SZ) &&
            (value.strText == stored.strLoaded || (!stored.bReadable && !value.bUsers))) {
            return WriteStored(hKey, value.pszName, stored);
        }
        // The setting is the user's now, and stays the text written here.
        m_stored.erase(it);
    }
    return WriteRegString(hKey, value.pszName, value.strText);
}

LONG CSettingsDlg::WriteStored(HKEY hKey, LPCSTR pszName, const CStoredValue& stored)
{
    // The system adds an end to a text stored without one when the character after the data is 0: a character
    // that is not keeps the data as it was.
    std::vector<BYTE> data = stored.data;
    data.insert(data.end(), {0xFF, 0xFF});
    const LONG lResult =
        RegSetValueExW(hKey, Wide(pszName).c_str(), 0, stored.dwType, data.data(), (DWORD)stored.data.size());
    SecureZeroMemory(data.data(), data.size());
    return lResult;
}

// The line of the stored name when a name is stored, else the line at the stored index (-1 is the first).
// A stored name that no line has any more selects nothing and is kept: no other line is used in its place.
void CSettingsDlg::SelectModemLine(int nDevice, const CString& strName)
{
    m_strMissingLine.Empty();
    const int nLines = m_comboDevice.GetCount();
    if (!strName.IsEmpty()) {
        int nFound = -1;
        for (int i = 0; i < nLines && nFound < 0; i++) {
            CString strLine;
            m_comboDevice.GetLBText(i, strLine);
            if (strLine == strName)
                nFound = i;
        }
        m_comboDevice.SetCurSel(nFound);
        if (nFound < 0)
            m_strMissingLine = strName;
    } else {
        if (nDevice == -1)
            nDevice = 0;
        if (nDevice >= 0 && nDevice < nLines)
            m_comboDevice.SetCurSel(nDevice);
    }
    if (nLines > 0 || !m_strMissingLine.IsEmpty()) {
        int nSel = m_comboDevice.GetCurSel();
        if (nSel >= 0)
            m_comboDevice.GetLBText(nSel, m_strDevice);
        else
            m_strDevice.Empty();
    }
}

CString CSettingsDlg::ModemLineName() const
{
    int nSel = m_comboDevice.GetCurSel();
    if (nSel < 0)
        return m_strMissingLine;
    CString strLine;
    m_comboDevice.GetLBText(nSel, strLine);
    return strLine;
}

// Kept protected for this machine; a password found in the clear is used as it is. One the program cannot read
// (protected on another machine, too long, of another type) is kept as it is stored.
void CSettingsDlg::LoadPassword(HKEY hKey, HKEY hFallback)
{
    m_strPassword.Empty();
    HKEY hFound = nullptr;
    CStoredValue* pStored = FindStored(hKey, hFallback, kPassword, &hFound);
    if (!pStored)
        return;
    char szValue[kMaxSecretValue];
    char szSecret[kMaxText + 1];
    if (ReadText(hFound, kPassword, szValue, sizeof(szValue))) {
        if (!IsProtected(szValue)) {
            pStored->bReadable = strlen(szValue) <= (size_t)kMaxText;
            if (pStored->bReadable)
                m_strPassword = szValue;
        } else if (UnprotectSecret(szValue, szSecret, sizeof(szSecret))) {
            pStored->bReadable = true;
            m_strPassword = szSecret;
        }
    }
    // Only what is written back as it was stays.
    if (pStored->bReadable) {
        SecureZeroMemory(pStored->data.data(), pStored->data.size());
        pStored->data.clear();
    }
    SecureZeroMemory(szSecret, sizeof(szSecret));
    SecureZeroMemory(szValue, sizeof(szValue));
}

// Never in the clear: the protected form, or nothing when the system cannot protect it. No control shows the
// password, so one the load could not read stays as it is stored.
void CSettingsDlg::SavePassword(HKEY hKey)
{
    auto it = m_stored.find(kPassword);
    if (m_strPassword.IsEmpty()) {
        if (it != m_stored.end() && !it->second.bReadable)
            WriteStored(hKey, kPassword, it->second);
        else
            WriteRegString(hKey, kPassword, "");
        return;
    }
    const CString strProtected = ProtectSecret(m_strPassword);
    if (strProtected.IsEmpty())
        return;
    WriteRegString(hKey, kPassword, strProtected);
    if (it != m_stored.end()) {
        SecureZeroMemory(it->second.data.data(), it->second.data.size());
        m_stored.erase(it);
    }
}

CString CSettingsDlg::BuildCutOffTimes() const
{
    CString strTimes;
    for (int i = 0; i < m_listCutOff.GetCount(); i++) {
        CString strTime;
        strTime.Format("%ld ", (long)m_listCutOff.GetItemData(i));
        strTimes += strTime;
    }
    return strTimes;
}

// ---- The dialog ----

BOOL CSettingsDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (!theTapiLineApp.Initialize(AfxGetInstanceHandle())) {
        AfxMessageBox(theTapiLineApp.GetErrorText(theTapiLineApp.m_lResult), MB_OK);
        ExitProcess(1);
    }
    m_timeCutOff.SetFormat("HH:mm");
    m_skin.Attach(m_hWnd, WM_APP);
    m_skin.LoadSection(kSkinFile, "[SettingsDialog]");
    // No text box takes more than a registry value holds.
    for (int nId : {IDC_EDIT_HOST, IDC_EDIT_PORT, IDC_EDIT_NUMBER, IDC_EDIT_USERNAME, IDC_EDIT_RASPREFIX})
        SendDlgItemMessageA(m_hWnd, nId, EM_LIMITTEXT, kMaxText, 0);
    // The arrows step through the TCP ports; the control's own range is 0 to 100, reversed.
    m_spinPort.SetRange32(kMinPort, kMaxPort);

    for (DWORD dwLine = 0; dwLine < theTapiLineApp.m_dwNumDevs; dwLine++) {
        CTapiDataDevice* pDevice = new CTapiDataDevice;
        if (pDevice->Init(dwLine) && (pDevice->m_pCaps->dwBearerModes & LINEBEARERMODE_VOICE) &&
            (pDevice->m_pCaps->dwMediaModes & LINEMEDIAMODE_DATAMODEM) &&
            (pDevice->m_pCaps->dwLineFeatures & LINEFEATURE_MAKECALL)) {
            int nIndex = m_comboDevice.AddString(pDevice->m_pszLineName);
            if (nIndex >= 0)
                m_comboDevice.SetItemData(nIndex, dwLine);
        }
        delete pDevice;
    }

    LoadSettings();
    if (CSkinElement* pElement = m_skin.FindElement(102))
        pElement->SetText(m_strLastUpdate, 0);
    if (CSkinElement* pElement = m_skin.FindElement(103))
        pElement->SetText(kVersionText, 0);
    return TRUE;
}

void CSettingsDlg::OnPaint()
{
    // The skin paints the window.
    CPaintDC dc(this);
}

void CSettingsDlg::SetConnectionType(int nType)
{
    m_nCnxType = nType;
    bool bTcpIp = nType == 0;
    bool bModem = nType == 1;
    if (CSkinElement* pElement = m_skin.FindElement(100))
        pElement->SetText(bTcpIp ? "Host:" : "Number:", 0);
    if (CSkinElement* pElement = m_skin.FindElement(101))
        pElement->SetText(bTcpIp ? "Port:" : "Device:", 0);
    for (int nId : {IDC_EDIT_HOST, IDC_EDIT_PORT, IDC_SPIN_PORT, IDC_CHECK_RASDIALUP})
        ::ShowWindow(::GetDlgItem(m_hWnd, nId), bTcpIp ? SW_SHOW : SW_HIDE);
    for (int nId : {IDC_EDIT_NUMBER, IDC_COMBO_DEVICE})
        ::ShowWindow(::GetDlgItem(m_hWnd, nId), bModem ? SW_SHOW : SW_HIDE);
    ShowRasPrefix(bTcpIp && m_bRasConnection);
}

void CSettingsDlg::ShowRasPrefix(bool bShow)
{
    for (int nId : {IDC_EDIT_RASPREFIX, IDC_STATIC_RASPREFIX})
        ::ShowWindow(::GetDlgItem(m_hWnd, nId), bShow ? SW_SHOW : SW_HIDE);
}

void CSettingsDlg::OnRadioTcpIp()
{
    SetConnectionType(0);
}

void CSettingsDlg::OnRadioModem()
{
    SetConnectionType(1);
}

void CSettingsDlg::OnRasDialup()
{
    UpdateData(TRUE);
    ShowRasPrefix(m_bRasConnection != 0);
}

void CSettingsDlg::ApplyHotKey()
{
    WORD wVk = 0, wFlags = 0;
    m_hotKey.GetHotKey(wVk, wFlags);
    UINT nModifiers = 0;
    if (wFlags & HOTKEYF_ALT)
        nModifiers |= MOD_ALT;
    if (wFlags & HOTKEYF_CONTROL)
        nModifiers |= MOD_CONTROL;
    if (wFlags & HOTKEYF_SHIFT)
        nModifiers |= MOD_SHIFT;
    // Without a main window there is nothing to register the key on.
    if (wVk == 0 || !theMainDlg.m_hWnd)
        return;
    ::UnregisterHotKey(theMainDlg.m_hWnd, ID_HOTKEY_SHOW);
    if (!::RegisterHotKey(theMainDlg.m_hWnd, ID_HOTKEY_SHOW, nModifiers, wVk))
        AfxMessageBox("Invalid Hotkey", MB_OK);
}

void CSettingsDlg::AddCutOffTime(int nMinutes)
{
    CString strTime;
    strTime.Format("%.02d:%.02d", nMinutes / 60, nMinutes % 60);
    int nIndex = m_listCutOff.AddString(strTime);
    if (nIndex >= 0)
        m_listCutOff.SetItemData(nIndex, (DWORD_PTR)nMinutes);
}

void CSettingsDlg::OnAddCutOff()
{
    SYSTEMTIME st = {};
    m_timeCutOff.GetTime(&st);
    int nMinutes = st.wHour * 60 + st.wMinute;
    CString strTime;
    strTime.Format("%ld ", (long)nMinutes);
    if (BuildCutOffTimes().GetLength() + strTime.GetLength() > kMaxText) {
        AfxMessageBox("The cut-off time was not added: the list of cut-off times is full.", MB_OK);
        return;
    }
    AddCutOffTime(nMinutes);
}

void CSettingsDlg::OnDelCutOff()
{
    int nSelected = m_listCutOff.GetSelCount();
    if (nSelected <= 0)
        return;
    int* pIndexes = new int[nSelected];
    nSelected = m_listCutOff.GetSelItems(nSelected, pIndexes);
    // From the last, so the indexes before stay good.
    for (int i = nSelected - 1; i >= 0; i--)
        m_listCutOff.DeleteString(pIndexes[i]);
    delete[] pIndexes;
}

int CSettingsDlg::GetNextCutOff(int nMinute)
{
    int nCount = m_listCutOff.GetCount();
    if (nCount <= 0)
        return -2;
    for (int i = 0; i < nCount; i++) {
        int nCutOff = (int)m_listCutOff.GetItemData(i);
        if (nCutOff > nMinute)
            return nCutOff;
    }
    return -1;
}

bool CSettingsDlg::TakeAccount()
{
    UpdateData(TRUE);
    if (!m_strUserName.IsEmpty())
        return true;
    AfxMessageBox(kAccountInvalid, MB_OK);
    ::SetFocus(::GetDlgItem(m_hWnd, IDC_EDIT_USERNAME));
    return false;
}

void CSettingsDlg::OnOK()
{
    if (!TakeAccount())
        return;
    SaveSettings();
    CDialog::OnOK();
    if (theMainDlg.m_hWnd)
        theMainDlg.Invalidate();
}

void CSettingsDlg::OnCancel()
{
    if (!TakeAccount())
        return;
    LoadSettings();
    CDialog::OnCancel();
}

LRESULT CSettingsDlg::OnSkinNotify(WPARAM nId, LPARAM nCode)
{
    if (nCode != SKIN_NOTIFY_CLICK)
        return 0;
    switch (nId) {
    case 1:
        OnCancel();
        break;
    case 2:
        RunUpdateFromDisk();
        break;
    case 3:
        RunWebUpdate();
        break;
    case 10:
        OnOK();
        break;
    default:
        break;
    }
    return 0;
}

void CSettingsDlg::RunWebUpdate()
{
    // The shell opens the address; the command has no closing quote.
    RunCommand("explorer \"" SUPPLIER_UPDATE_URL);
}

void CSettingsDlg::RunUpdateFromDisk()
{
    for (;;) {
        g_strUpdatePath.Empty();
        g_ftUpdateCreated = FILETIME();

        char szFolder[MAX_PATH];
        DWORD n = GetCurrentDirectoryA(sizeof(szFolder), szFolder);
        if (n > 0 && n < sizeof(szFolder)) {
            CString strRoot = szFolder;
            if (strRoot.Right(1) != "\\")
                strRoot += "\\";
            FindUpdateProgram(strRoot);
        }
        // A drive without a medium answers with an error, not with the system's "insert a disk" box.
        UINT nOldMode = SetErrorMode(SEM_FAILCRITICALERRORS);
        for (char chDrive = 'A'; chDrive <= 'Z'; chDrive++) {
            char szRoot[] = {chDrive, ':', '\\', 0};
            UINT nType = GetDriveTypeA(szRoot);
            if ((nType == DRIVE_REMOVABLE || nType == DRIVE_CDROM) &&
                GetVolumeInformationA(szRoot, nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0))
                FindUpdateProgram(szRoot);
        }
        SetErrorMode(nOldMode);

        if (!g_strUpdatePath.IsEmpty())
            break;
        if (AfxMessageBox("Cannot find VORL update disk.\n\nPlease insert VORL update disk and click retry.",
                          MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY)
            return;
    }
    // Quoted: a path with blanks must not start a program named by its first words.
    RunCommand("\"" + g_strUpdatePath + "\"");
}
