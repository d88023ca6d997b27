// The settings store against the registry of the test prefix, and the settings dialog created and driven with
// messages. Every case that touches the settings key is in this program, so no other one races for the key.
#include "Carvelo/CarveloDlg.h"
#include "Carvelo/DialupSettings.h"
#include "Carvelo/SettingsDlg.h"
#include "Carvelo/resource.h"
#include "Server/TapiLibrary.h"
#include "Server/TapiLineApp.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <sddl.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace
{

// The vendor key is what DeleteSettings removes in both roots; kKey, under it, holds the values.
const char kVendorKey[] = "SOFTWARE\\Quelp Pharmaceutical Suppliers";
const char kKey[] = "SOFTWARE\\Quelp Pharmaceutical Suppliers\\Carvelo";
// Where the telephony lines of these tests are kept while the provider reads them.
const char kLinesRoot[] = "Software\\CarveloTests\\SettingsLines";
// Texts looked for inside what a CMessageBoxWatcher saw.
const char kAccountInvalid[] = "The Account Number is invalid.\r\n\r\nYou need to enter an Account Number";
const char kNoUpdateDisk[] = "Cannot find VORL update disk.\n\nPlease insert VORL update disk and click retry.";
// Child modes of this program.
const char kRecordTo[] = "SETTINGS_TEST_RECORD_TO"; // started as an update command: record the command line
// Set only around the child run. SettingsEnvironment then skips starting the telephony lines, so
// the child finds none.
const char kTapiFails[] = "SETTINGS_TEST_TAPI_FAILS";

// Started in place of an update command, this program writes its command line and ends before any test runs.
const bool g_bRecorder = [] {
    char szPath[MAX_PATH];
    // n is 0 when the variable is unset, and at least the buffer size when the path does not fit;
    // either way this is the ordinary run.
    DWORD n = GetEnvironmentVariableA(kRecordTo, szPath, sizeof(szPath));
    if (n == 0 || n >= sizeof(szPath))
        return false;
    // The line is written under a .tmp name and then renamed, so the record appears only once it
    // is complete.
    std::string tmp = std::string(szPath) + ".tmp";
    if (FILE* f = fopen(tmp.c_str(), "wb")) {
        fputs(GetCommandLineA(), f);
        fclose(f);
        MoveFileA(tmp.c_str(), szPath);
    }
    // Runs during static initialisation, so this copy ends before main and no test starts in it.
    ExitProcess(0);
}();

// Value name to text, kept sorted by name so whole keys compare with ==.
typedef std::map<std::string, std::string> Values;

// Every value of the key: a REG_SZ as its text, another type as "<type N>". False when the key is missing.
bool ReadKey(HKEY hRoot, Values& values)
{
    values.clear();
    HKEY hKey;
    if (RegOpenKeyExA(hRoot, kKey, 0, KEY_QUERY_VALUE, &hKey) != ERROR_SUCCESS)
        return false;
    // Reads at most 100 values; the loop ends at the first failing enumeration,
    // ERROR_NO_MORE_ITEMS included.
    for (DWORD i = 0; i < 100; i++) {
        char szName[256];
        BYTE data[1024];
        // cbData is one byte short of the buffer so the 0 written after the data fits, since a
        // stored text need not end with one.
        DWORD cchName = sizeof(szName), cbData = sizeof(data) - 1, dwType = 0;
        if (RegEnumValueA(hKey, i, szName, &cchName, nullptr, &dwType, data, &cbData) != ERROR_SUCCESS)
            break;
        data[cbData] = 0;
        values[szName] = dwType == REG_SZ ? std::string((char*)data) : "<type " + std::to_string(dwType) + ">";
    }
    RegCloseKey(hKey);
    return true;
}

// The key's values, or an empty map when the key is missing.
Values ReadKey(HKEY hRoot)
{
    Values values;
    ReadKey(hRoot, values);
    return values;
}

void SetRaw(HKEY hRoot, const char* pszName, DWORD dwType, const void* pData, DWORD cb)
{
    HKEY hKey;
    // kKey is created when missing. An ASSERT here returns from this helper only, not from the
    // calling test.
    ASSERT_EQ(RegCreateKeyExA(hRoot, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &hKey, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(hKey, pszName, 0, dwType, (const BYTE*)pData, cb), ERROR_SUCCESS);
    RegCloseKey(hKey);
}

void SetText(HKEY hRoot, const char* pszName, const std::string& text)
{
    // Size plus one stores the ending 0 with the text.
    SetRaw(hRoot, pszName, REG_SZ, text.c_str(), (DWORD)text.size() + 1);
}

void SetValues(HKEY hRoot, const Values& values)
{
    for (const auto& v : values)
        SetText(hRoot, v.first.c_str(), v.second);
}

void DeleteValue(HKEY hRoot, const char* pszName)
{
    HKEY hKey;
    // A missing key or value is ignored.
    if (RegOpenKeyExA(hRoot, kKey, 0, KEY_SET_VALUE, &hKey) != ERROR_SUCCESS)
        return;
    RegDeleteValueA(hKey, pszName);
    RegCloseKey(hKey);
}

// Lets every account read the key's values and no one write them.
void MakeReadOnly(HKEY hRoot)
{
    PSECURITY_DESCRIPTOR pSd = nullptr;
    ASSERT_TRUE(
        ConvertStringSecurityDescriptorToSecurityDescriptorA("D:P(A;;KR;;;WD)", SDDL_REVISION_1, &pSd, nullptr));
    HKEY hKey;
    // WRITE_DAC is all it takes to replace the key's access list.
    ASSERT_EQ(RegOpenKeyExA(hRoot, kKey, 0, WRITE_DAC, &hKey), ERROR_SUCCESS);
    EXPECT_EQ(RegSetKeySecurity(hKey, DACL_SECURITY_INFORMATION, pSd), ERROR_SUCCESS);
    RegCloseKey(hKey);
    LocalFree(pSd);
    // Checks the new list holds for this process too: no handle for writing values can be had any
    // more.
    ASSERT_NE(RegOpenKeyExA(hRoot, kKey, 0, KEY_SET_VALUE, &hKey), ERROR_SUCCESS);
}

// A value as stored: its type and its bytes, texts in the system's own characters (as the ANSI functions cannot
// show them all).
struct Stored {
    DWORD dwType;
    std::vector<BYTE> data;
    // Type and bytes must both match, so a text stored with its end and the same text without it
    // differ.
    bool operator==(const Stored& other) const { return dwType == other.dwType && data == other.data; }
};

// Printed by gtest when a comparison fails: the type, then each byte in hex.
std::ostream& operator<<(std::ostream& os, const Stored& stored)
{
    os << "type " << stored.dwType << ":";
    for (BYTE b : stored.data)
        os << " " << std::hex << (int)b << std::dec;
    return os;
}

// The type GetStored reports when the key or the value is not there.
const DWORD kMissing = 0xFFFFFFFF;

// The bytes of the wide characters, as RegSetValueExW stores them.
Stored Wide(DWORD dwType, const std::wstring& text)
{
    const BYTE* p = (const BYTE*)text.data();
    return {dwType, std::vector<BYTE>(p, p + text.size() * sizeof(wchar_t))};
}

// Each byte becomes the wide character of the same number, 0x80 to 0xFF included, without any code
// page.
std::wstring Widen(const std::string& text)
{
    std::wstring wide;
    for (unsigned char c : text)
        wide += (wchar_t)c;
    return wide;
}

// A text with its end.
Stored Sz(const std::string& text)
{
    return Wide(REG_SZ, Widen(text) + L'\0');
}

Stored ExpandSz(const std::string& text)
{
    return Wide(REG_EXPAND_SZ, Widen(text) + L'\0');
}

// Each text ends with a 0 and the list with one more: {"a", "b"} gives a, 0, b, 0, 0.
Stored MultiSz(const std::vector<std::string>& texts)
{
    std::wstring wide;
    for (const std::string& text : texts)
        wide += Widen(text) + L'\0';
    return Wide(REG_MULTI_SZ, wide + L'\0');
}

// The four bytes of the number in memory order.
Stored Dword(DWORD dw)
{
    const BYTE* p = (const BYTE*)&dw;
    return {REG_DWORD, std::vector<BYTE>(p, p + sizeof(dw))};
}

Stored Binary(const std::vector<BYTE>& data)
{
    return {REG_BINARY, data};
}

void SetStored(HKEY hRoot, const char* pszName, const Stored& stored)
{
    HKEY hKey;
    ASSERT_EQ(RegCreateKeyExA(hRoot, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &hKey, nullptr), ERROR_SUCCESS);
    // Not 0 after the data: the system adds no end to a text stored without one.
    std::vector<BYTE> data = stored.data;
    data.insert(data.end(), {0xFF, 0xFF});
    // Only stored.data.size() bytes are stored, so the two bytes appended above are never part of
    // the value.
    EXPECT_EQ(RegSetValueExW(hKey, Widen(pszName).c_str(), 0, stored.dwType, data.data(), (DWORD)stored.data.size()),
              ERROR_SUCCESS);
    RegCloseKey(hKey);
}

// The value as stored; of type kMissing when there is none.
Stored GetStored(HKEY hRoot, const char* pszName)
{
    Stored stored = {kMissing, {}};
    HKEY hKey;
    if (RegOpenKeyExA(hRoot, kKey, 0, KEY_QUERY_VALUE, &hKey) != ERROR_SUCCESS)
        return stored;
    DWORD dwType = 0, cb = 0;
    const std::wstring strName = Widen(pszName);
    // The first call, with no buffer, only sets cb; the second reads the data. Only a successful
    // second read sets the type, so any failure still reports kMissing.
    if (RegQueryValueExW(hKey, strName.c_str(), nullptr, &dwType, nullptr, &cb) == ERROR_SUCCESS) {
        stored.data.resize(cb);
        if (RegQueryValueExW(hKey, strName.c_str(), nullptr, &dwType, stored.data.data(), &cb) == ERROR_SUCCESS) {
            stored.dwType = dwType;
            stored.data.resize(cb);
        }
    }
    RegCloseKey(hKey);
    return stored;
}

// The password a stored value gives: its protected form read back, or "<clear: ...>" for a clear text.
std::string StoredPassword(const std::string& value)
{
    char sz[256];
    // When UnprotectSecret fails, the raw value comes back wrapped, so a password left in the
    // clear never compares equal to the plain text expected.
    if (UnprotectSecret(value.c_str(), sz, sizeof(sz)))
        return sz;
    return "<clear: " + value + ">";
}

void DeleteSettings()
{
    // Return values are ignored, so it runs whether or not the keys exist.
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kVendorKey);
    RegDeleteTreeA(HKEY_CURRENT_USER, kVendorKey);
}

// What the first load writes to the machine key. PartFolfilledColor 11333545 is RGB(169, 239,
// 172): 169 + 239 * 256 + 172 * 65536. CutOffTimes "1140 " is 19:00, that is 19 * 60 minutes.
// Device "0" with DeviceName "Alpha Modem" is the first entry of the sorted line list.
const Values kDefaults = {
    {"CnxType", "0"},
    {"Host", "orders.quelp.example"},
    {"Port", "7410"},
    {"Number", "555-0100"},
    {"Device", "0"},
    {"DeviceName", "Alpha Modem"},
    {"UserName", ""},
    {"Password", ""},
    {"RasConnection", "0"},
    {"RasDialPrefix", ""},
    {"HotKey", "76, 2"},
    {"PadX", "0"},
    {"PadY", "0"},
    {"OrderNumber", "1"},
    {"CutOffTimes", "1140 "},
    {"PartFolfilledColor", "11333545"},
    {"OutOfStockColor", "15380714"},
    {"UnavailableColor", "13158600"},
};

// Two lines of our telephony provider, device 0 named after device 1 in the sorted list.
bool InitTestLines()
{
    RegDeleteTreeA(HKEY_CURRENT_USER, kLinesRoot);
    HKEY hRoot;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kLinesRoot, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hRoot, nullptr))
        return false;
    // Device 0 is Zeta Modem and device 1 Alpha Modem, so sorting by name puts device 1 first and
    // a line's list position differs from its device number.
    const char* lines[][3] = {{"0", "Zeta Modem", "COM31"}, {"1", "Alpha Modem", "COM32"}};
    for (auto& line : lines) {
        HKEY hLine;
        std::string key = std::string("Software\\Carvelo\\Telephony\\Lines\\") + line[0];
        if (RegCreateKeyExA(hRoot, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hLine, nullptr))
            return false;
        RegSetValueExA(hLine, "Name", 0, REG_SZ, (const BYTE*)line[1], (DWORD)strlen(line[1]) + 1);
        RegSetValueExA(hLine, "Port", 0, REG_SZ, (const BYTE*)line[2], (DWORD)strlen(line[2]) + 1);
        RegCloseKey(hLine);
    }
    // The provider reads its lines from the current user's key when TAPI starts: this process's user key is
    // the private one meanwhile, so other test programs' lines do not matter.
    RegOverridePredefKey(HKEY_CURRENT_USER, hRoot);
    // Started while the override is in place; the override is undone right after, before anything
    // else reads the user key.
    bool bStarted = theTapiLineApp.Initialize(GetModuleHandleA(nullptr));
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegCloseKey(hRoot);
    // The private lines are deleted once TAPI has started with them.
    RegDeleteTreeA(HKEY_CURRENT_USER, kLinesRoot);
    // Anything but exactly the two lines written here counts as a failed start.
    return bStarted && theTapiLineApp.m_dwNumDevs == 2;
}

std::string g_strProgramFolder;

// A program folder with the default skin, made the current directory.
void PrepareProgramFolder()
{
    // The skin comes from the source tree named by CARVELO_SOURCE_DIR. Files are copied and
    // subfolders skipped, and FALSE lets a copy overwrite an earlier one.
    std::string skin = TestEnv("CARVELO_SOURCE_DIR") + "\\sample\\Skin\\";
    CreateDirectoryA("app", nullptr);
    CreateDirectoryA("app\\Skin", nullptr);
    WIN32_FIND_DATAA fd;
    HANDLE hFind = FindFirstFileA((skin + "*").c_str(), &fd);
    ASSERT_NE(hFind, INVALID_HANDLE_VALUE) << skin;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            CopyFileA((skin + fd.cFileName).c_str(), (std::string("app\\Skin\\") + fd.cFileName).c_str(), FALSE);
    } while (FindNextFileA(hFind, &fd));
    FindClose(hFind);
    // From here on the current directory is app, where relative files go and where UpdateCommands
    // puts its programs.
    ASSERT_TRUE(SetCurrentDirectoryA("app"));
    char szFolder[MAX_PATH];
    GetCurrentDirectoryA(sizeof(szFolder), szFolder);
    g_strProgramFolder = szFolder;
}

class SettingsEnvironment : public ::testing::Environment
{
public:
    // Runs once before the first test: controls, the program folder and, unless the child mode is
    // set, the two telephony lines.
    void SetUp() override
    {
        InitTestControls();
        PrepareProgramFolder();
        if (TestEnv(kTapiFails).empty()) {
            // A failed start prints the error text TAPI gives for m_lResult.
            ASSERT_TRUE(InitTestLines()) << (LPCSTR)theTapiLineApp.GetErrorText(theTapiLineApp.m_lResult);
        }
    }
};

::testing::Environment* const g_pEnvironment = ::testing::AddGlobalTestEnvironment(new SettingsEnvironment);

bool IsShown(HWND hDlg, int nId)
{
    // Reads WS_VISIBLE from the control's own style only. A control therefore counts as shown even
    // while the dialog around it is hidden, as after Cancel.
    return (GetWindowLongPtrA(GetDlgItem(hDlg, nId), GWL_STYLE) & WS_VISIBLE) != 0;
}

std::string ItemText(HWND hDlg, int nId)
{
    // Up to 511 characters; "" when the control is missing, since the buffer starts empty.
    char sz[512] = "";
    GetDlgItemTextA(hDlg, nId, sz, sizeof(sz));
    return sz;
}

// The text of a BITMAP element, which the element keeps in its NORMAL image.
struct CElementText : CSkinBitmapElement {
    static std::string Of(CSkinElement* pElement)
    {
        // Naming m_imgNormal through this derived class lets the helper form a member pointer to
        // it and apply that pointer to any bitmap element.
        CSkinImage CSkinBitmapElement::*pNormal = &CElementText::m_imgNormal;
        CSkinBitmapElement* pBitmap = dynamic_cast<CSkinBitmapElement*>(pElement);
        const char* psz = pBitmap ? (pBitmap->*pNormal).m_text.GetText() : nullptr;
        return psz ? psz : "<none>";
    }
};

// The cut-off list as "text=minutes" entries.
std::vector<std::string> CutOffs(const CSettingsDlg& dlg)
{
    std::vector<std::string> entries;
    for (int i = 0; i < dlg.m_listCutOff.GetCount(); i++) {
        CString text;
        dlg.m_listCutOff.GetText(i, text);
        // The entry's item data holds the minutes, so 19:00 reads "19:00=1140".
        entries.push_back(std::string(text) + "=" + std::to_string((int)dlg.m_listCutOff.GetItemData(i)));
    }
    return entries;
}

bool HasUpdate(HWND hWnd)
{
    RECT rc;
    // FALSE queries the area without erasing it.
    return GetUpdateRect(hWnd, &rc, FALSE) != FALSE;
}

class Settings : public ::testing::Test
{
protected:
    // Each test starts with no settings under either root.
    void SetUp() override { DeleteSettings(); }
    void TearDown() override
    {
        m_pDlg.reset();
        if (theMainDlg.m_hWnd) {
            UnregisterHotKey(theMainDlg.m_hWnd, ID_HOTKEY_SHOW);
            DestroyWindow(theMainDlg.Detach());
        }
        DeleteSettings();
    }

    CSettingsDlg& Open()
    {
        // A second Open destroys the first dialog and creates a new one, which loads the settings
        // as at a new start.
        m_pDlg.reset(new CSettingsDlg);
        EXPECT_TRUE(m_pDlg->Create(IDD_SETTINGS_DIALOG));
        return *m_pDlg;
    }
    // Opened and shown, as the main window shows it.
    CSettingsDlg& OpenShown()
    {
        CSettingsDlg& dlg = Open();
        dlg.SetWindowPos(nullptr, 600, 300, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
        return dlg;
    }
    // A stand-in for the main window, for the hot key, its position and its repainting.
    HWND AttachMainWindow(int x, int y, int w, int h)
    {
        HWND hWnd = CreateWindowExA(WS_EX_TOOLWINDOW, "STATIC", "", WS_POPUP | WS_VISIBLE, x, y, w, h, nullptr, nullptr,
                                    GetModuleHandleA(nullptr), nullptr);
        EXPECT_TRUE(theMainDlg.Attach(hWnd));
        return hWnd;
    }
    // BM_CLICK goes through the control, so a radio button or check box changes its own state as
    // under the mouse.
    void Click(int nId) { SendMessageA(GetDlgItem(*m_pDlg, nId), BM_CLICK, 0, 0); }
    // Sends the command without touching any button's state.
    void Command(int nId) { m_pDlg->SendMessage(WM_COMMAND, MAKEWPARAM(nId, BN_CLICKED), 0); }
    // Skin buttons report through WM_APP, with the button number in wParam and the event in
    // lParam.
    void SkinClick(int nId) { m_pDlg->SendMessage(WM_APP, nId, SKIN_NOTIFY_CLICK); }

    std::unique_ptr<CSettingsDlg> m_pDlg;
};

// ---- The store ----

TEST_F(Settings, FirstLoadCreatesTheMachineKeyWithEveryWritableValue)
{
    CSettingsDlg& dlg = Open();
    Values machine;
    ASSERT_TRUE(ReadKey(HKEY_LOCAL_MACHINE, machine));
    EXPECT_EQ(machine, kDefaults); // LastUpdate and AllowESCClose are not created
    Values user;
    // The user key is not created.
    EXPECT_FALSE(ReadKey(HKEY_CURRENT_USER, user));

    EXPECT_EQ(dlg.m_nCnxType, 0);
    EXPECT_STREQ(dlg.m_strHost, "orders.quelp.example");
    EXPECT_EQ(dlg.m_nPort, 7410);
    EXPECT_STREQ(dlg.m_strNumber, "555-0100");
    EXPECT_STREQ(dlg.m_strDevice, "Alpha Modem");
    EXPECT_EQ(dlg.m_nOrderNumber, 1);
    // "Never!" is the text shown when no LastUpdate is stored.
    EXPECT_STREQ(dlg.m_strLastUpdate, "Never!");
    EXPECT_FALSE(dlg.m_bAllowEscClose);
    EXPECT_EQ(dlg.m_colorPartSupplied.GetColor(), RGB(169, 239, 172));
    EXPECT_EQ(dlg.m_colorOutOfStock.GetColor(), RGB(234, 176, 234));
    EXPECT_EQ(dlg.m_colorUnavailable.GetColor(), RGB(200, 200, 200));
    // The colour of new items is 0 here, as kDefaults stores no value for it.
    EXPECT_EQ(dlg.m_colorNewItems.GetColor(), 0u);
    EXPECT_EQ(dlg.m_hotKey.GetHotKey(), MAKEWORD(76, 2));
    EXPECT_EQ(CutOffs(dlg), (std::vector<std::string>{"19:00=1140"}));
    RECT rcDesktop;
    GetWindowRect(GetDesktopWindow(), &rcDesktop);
    // Without a main window the members hold half the desktop, while kDefaults shows "0" saved for
    // PadX and PadY.
    EXPECT_EQ(dlg.m_nPadX, rcDesktop.right / 2);
    EXPECT_EQ(dlg.m_nPadY, rcDesktop.bottom / 2);
}

TEST_F(Settings, KeyLetsEveryAccountReadAndWriteItsValuesOnly)
{
    Open();
    HKEY hKey;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, READ_CONTROL, &hKey), ERROR_SUCCESS);
    DWORD cb = 0;
    // A first call with no buffer only fills cb.
    RegGetKeySecurity(hKey, DACL_SECURITY_INFORMATION, nullptr, &cb);
    // At least one byte, so data() points at a real buffer.
    std::vector<BYTE> sd(cb ? cb : 1);
    ASSERT_EQ(RegGetKeySecurity(hKey, DACL_SECURITY_INFORMATION, sd.data(), &cb), ERROR_SUCCESS);
    RegCloseKey(hKey);

    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD dwRevision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(sd.data(), &control, &dwRevision));
    EXPECT_TRUE(control & SE_DACL_PROTECTED) << "entries inherited from the parent would apply";
    BOOL bPresent = FALSE, bDefaulted = FALSE;
    PACL pAcl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(sd.data(), &bPresent, &pAcl, &bDefaulted));
    ASSERT_TRUE(bPresent && pAcl) << "a null DACL lets everyone do everything";

    std::map<std::string, DWORD> granted;
    // Every entry must be an allow entry. The masks of one SID are ORed together, so entries split
    // over one account compare as one.
    for (DWORD i = 0; i < pAcl->AceCount; i++) {
        ACE_HEADER* pAce = nullptr;
        ASSERT_TRUE(GetAce(pAcl, i, (void**)&pAce));
        ASSERT_EQ(pAce->AceType, ACCESS_ALLOWED_ACE_TYPE);
        ACCESS_ALLOWED_ACE* pAllowed = (ACCESS_ALLOWED_ACE*)pAce;
        char* pszSid = nullptr;
        ASSERT_TRUE(ConvertSidToStringSidA(&pAllowed->SidStart, &pszSid));
        granted[pszSid] |= pAllowed->Mask;
        LocalFree(pszSid);
    }
    const DWORD dwValues = KEY_QUERY_VALUE | KEY_SET_VALUE;
    EXPECT_EQ(granted, (std::map<std::string, DWORD>{{"S-1-5-18", KEY_ALL_ACCESS},     // the system
                                                     {"S-1-5-32-544", KEY_ALL_ACCESS}, // administrators
                                                     {"S-1-1-0", dwValues},            // every account
                                                     {"S-1-3-4", dwValues}}));         // the owner, whoever it is
    for (const auto& ace : granted) {
        if (ace.first != "S-1-5-18" && ace.first != "S-1-5-32-544") {
            // The two plain accounts may not change the access list, change the owner or delete
            // the key.
            EXPECT_EQ(ace.second & (WRITE_DAC | WRITE_OWNER | DELETE), 0u) << ace.first;
        }
    }
}

TEST_F(Settings, KeyOnlyPerUserIsCopiedToTheMachine)
{
    // These values exist only under the user. The first load copies them to the machine and fills
    // the rest from the defaults, so the machine key ends with exactly as many values as
    // kDefaults.
    const Values user = {{"UserName", "A123"}, {"Host", "user.example"}, {"CutOffTimes", "600 "}};
    SetValues(HKEY_CURRENT_USER, user);
    CSettingsDlg& dlg = Open();
    Values machine = ReadKey(HKEY_LOCAL_MACHINE);
    EXPECT_EQ(machine["UserName"], "A123");
    EXPECT_EQ(machine["Host"], "user.example");
    EXPECT_EQ(machine["CutOffTimes"], "600 ");
    EXPECT_EQ(machine.size(), kDefaults.size());
    // The user key is left as it was.
    EXPECT_EQ(ReadKey(HKEY_CURRENT_USER), user);

    // Later loads read the machine's key.
    SetText(HKEY_LOCAL_MACHINE, "UserName", "B456");
    // A reload reads the machine key: its B456 shows, not the user's A123.
    dlg.LoadSettings();
    EXPECT_STREQ(dlg.m_strUserName, "B456");
    EXPECT_EQ(ReadKey(HKEY_CURRENT_USER), user);
}

// A machine key this account may not write: the saves go to the user's key, and the loads read them there,
// with what the user's key lacks from the machine's.
TEST_F(Settings, LoadsReadWhereSavesGo)
{
    SetValues(HKEY_LOCAL_MACHINE, {{"UserName", "ADMIN1"},
                                   {"Host", "admin.example"},
                                   {"OrderNumber", "5"},
                                   {"LastUpdate", "Updated by the administrator"},
                                   {"AllowESCClose", "1"}});
    // The values are set first, then the key is made read-only.
    MakeReadOnly(HKEY_LOCAL_MACHINE);
    CSettingsDlg& dlg = Open();
    EXPECT_STREQ(dlg.m_strUserName, "ADMIN1");
    EXPECT_FALSE(ReadKey(HKEY_CURRENT_USER).count("UserName")); // nothing was due to be saved

    SetDlgItemTextA(dlg, IDC_EDIT_USERNAME, "ACC2");
    // The order number is changed through the member, the account through the control.
    dlg.m_nOrderNumber = 6;
    dlg.SaveSettings();
    EXPECT_EQ(ReadKey(HKEY_LOCAL_MACHINE)["UserName"], "ADMIN1");
    EXPECT_EQ(ReadKey(HKEY_CURRENT_USER)["UserName"], "ACC2");

    // At the next start.
    CSettingsDlg& next = Open();
    EXPECT_STREQ(next.m_strUserName, "ACC2");
    EXPECT_STREQ(next.m_strHost, "admin.example");
    EXPECT_EQ(next.m_nOrderNumber, 6);
    EXPECT_STREQ(next.m_strLastUpdate, "Updated by the administrator");
    EXPECT_TRUE(next.m_bAllowEscClose);
}

TEST_F(Settings, SaveWritesTheTableFromMembersAndControls)
{
    // Other is no setting of the dialog. The save leaves it in place, as it leaves LastUpdate and
    // AllowESCClose.
    SetValues(HKEY_LOCAL_MACHINE, {{"LastUpdate", "Updated 01/02/2026"}, {"AllowESCClose", "1"}, {"Other", "x"}});
    CSettingsDlg& dlg = Open();
    EXPECT_STREQ(dlg.m_strLastUpdate, "Updated 01/02/2026");
    EXPECT_TRUE(dlg.m_bAllowEscClose);

    SetDlgItemTextA(dlg, IDC_EDIT_HOST, "host.example");
    SetDlgItemTextA(dlg, IDC_EDIT_PORT, "8000");
    SetDlgItemTextA(dlg, IDC_EDIT_NUMBER, "0,555-0123");
    dlg.m_comboDevice.SetCurSel(1);
    SetDlgItemTextA(dlg, IDC_EDIT_USERNAME, "ACC 77");
    CheckDlgButton(dlg, IDC_CHECK_RASDIALUP, BST_CHECKED);
    SetDlgItemTextA(dlg, IDC_EDIT_RASPREFIX, "9,");
    // Checked without a click, yet the save reads the buttons themselves.
    CheckRadioButton(dlg, IDC_RADIO_TCPIP, IDC_RADIO_MODEM, IDC_RADIO_MODEM);
    // VK_F9 is 120 and HOTKEYF_ALT | HOTKEYF_EXT is 4 | 8 = 12, so the key is stored as "120, 12".
    dlg.m_hotKey.SetHotKey(VK_F9, HOTKEYF_ALT | HOTKEYF_EXT);
    // Joined to the default 1140 and saved in ascending order as "605 1140 ".
    dlg.AddCutOffTime(605);
    dlg.m_colorPartSupplied.SetColor(RGB(1, 2, 3));
    dlg.m_colorOutOfStock.SetColor(RGB(4, 5, 6));
    dlg.m_colorUnavailable.SetColor(RGB(7, 8, 9));
    dlg.m_nOrderNumber = 42;
    dlg.m_strPassword = "secret";
    dlg.SaveSettings();

    Values expected = {
        {"CnxType", "1"},
        {"Host", "host.example"},
        {"Port", "8000"},
        {"Number", "0,555-0123"},
        {"Device", "1"},
        {"DeviceName", "Zeta Modem"},
        {"UserName", "ACC 77"},
        {"Password", "secret"},
        {"RasConnection", "1"},
        {"RasDialPrefix", "9,"},
        {"HotKey", "120, 12"},
        {"PadX", "0"},
        {"PadY", "0"},
        {"OrderNumber", "42"},
        {"CutOffTimes", "605 1140 "},
        {"PartFolfilledColor", std::to_string(RGB(1, 2, 3))},
        {"OutOfStockColor", std::to_string(RGB(4, 5, 6))},
        {"UnavailableColor", std::to_string(RGB(7, 8, 9))},
        // Never written by the system.
        {"LastUpdate", "Updated 01/02/2026"},
        {"AllowESCClose", "1"},
        {"Other", "x"},
    };
    Values saved = ReadKey(HKEY_LOCAL_MACHINE);
    // StoredPassword yields "secret" only when the saved value is protected and readable.
    saved["Password"] = StoredPassword(saved["Password"]);
    EXPECT_EQ(saved, expected);
    // Index 1 is Zeta Modem, and the save sets m_strDevice to the selected name.
    EXPECT_STREQ(dlg.m_strDevice, "Zeta Modem");
}

// Environment variables that the expandable texts of these tests name.
class ExpandedVariables
{
public:
    // Set for the object's life; the destructor removes each one by setting it to null.
    ExpandedVariables()
    {
        SetEnvironmentVariableA("CARVELO_TEST_PORT", "7999");
        SetEnvironmentVariableA("CARVELO_TEST_HOST", "orders7");
        // 300 characters is more than a host may have once expanded, so the load keeps the default
        // host.
        SetEnvironmentVariableA("CARVELO_TEST_LONG", std::string(300, 'h').c_str());
        SetEnvironmentVariableA("CARVELO_TEST_SECRET", "open sesame");
    }
    ~ExpandedVariables()
    {
        for (const char* pszName :
             {"CARVELO_TEST_PORT", "CARVELO_TEST_HOST", "CARVELO_TEST_LONG", "CARVELO_TEST_SECRET"})
            SetEnvironmentVariableA(pszName, nullptr);
    }
};

struct TypeCase {
    const char* pszWhat;
    const char* pszName;
    Stored stored;
    // check runs after the load, and again after the save and a reload.
    std::function<void(const CSettingsDlg&)> check;
    // What a save leaves; none: the value as it was stored.
    std::optional<Stored> saved = std::nullopt;
};

// Numbers are read from texts and REG_DWORD values, texts from REG_SZ and REG_EXPAND_SZ values (expanded). A save
// after the load leaves every value it could not read, and every expandable text and REG_DWORD, as it was stored.
TEST_F(Settings, ValuesAreReadByTheTypeOfTheirSetting)
{
    ExpandedVariables variables;
    CSettingsDlg& dlg = Open();
    // 999 'a's, one more character and the end: an account far past the 255 characters one may
    // have.
    const std::wstring wideAccount = std::wstring(999, L'a') + L'\x4E2D' + L'\0';
    // "7999", "%CARVELO_TEST_PORT%" and the DWORD 7999 are all read as port 7999. A DWORD of two
    // bytes, a binary, several texts or a 300-digit text leave the default 7410. A text is read as
    // a number that skips leading blanks and stops at the first other character: "abc" gives 0 and
    // "  42x" gives 42. Only these two are rewritten by the save, as "0" and "42".
    const TypeCase cases[] = {
        {"port as a text", "Port", Sz("7999"), [](const CSettingsDlg& d) { EXPECT_EQ(d.m_nPort, 7999); }},
        {"port as an expandable text", "Port", ExpandSz("%CARVELO_TEST_PORT%"),
         [](const CSettingsDlg& d) { EXPECT_EQ(d.m_nPort, 7999); }},
        {"port as a number", "Port", Dword(7999), [](const CSettingsDlg& d) { EXPECT_EQ(d.m_nPort, 7999); }},
        {"port as several texts", "Port", MultiSz({"7999"}), [](const CSettingsDlg& d) { EXPECT_EQ(d.m_nPort, 7410); }},
        {"port in binary", "Port", Binary({0x3F, 0x1F, 0, 0}),
         [](const CSettingsDlg& d) { EXPECT_EQ(d.m_nPort, 7410); }},
        {"port as a number of two bytes",
         "Port",
         {REG_DWORD, {0x3F, 0x1F}},
         [](const CSettingsDlg& d) { EXPECT_EQ(d.m_nPort, 7410); }},
        {"port as a text too long", "Port", Sz(std::string(300, '7')),
         [](const CSettingsDlg& d) { EXPECT_EQ(d.m_nPort, 7410); }},
        {"port without digits", "Port", Sz("abc"), [](const CSettingsDlg& d) { EXPECT_EQ(d.m_nPort, 0); }, Sz("0")},
        {"port with blanks and a tail", "Port", Sz("  42x"), [](const CSettingsDlg& d) { EXPECT_EQ(d.m_nPort, 42); },
         Sz("42")},
        {"host as a text", "Host", Sz("h.example"),
         [](const CSettingsDlg& d) { EXPECT_STREQ(d.m_strHost, "h.example"); }},
        {"host as an expandable text", "Host", ExpandSz("%CARVELO_TEST_HOST%.example"),
         [](const CSettingsDlg& d) { EXPECT_STREQ(d.m_strHost, "orders7.example"); }},
        {"host expanding to 300 characters", "Host", ExpandSz("%CARVELO_TEST_LONG%"),
         [](const CSettingsDlg& d) { EXPECT_STREQ(d.m_strHost, "orders.quelp.example"); }},
        {"host as a number", "Host", Dword(0x123456),
         [](const CSettingsDlg& d) { EXPECT_STREQ(d.m_strHost, "orders.quelp.example"); }},
        {"host as several texts", "Host", MultiSz({"h.example", "i.example"}),
         [](const CSettingsDlg& d) { EXPECT_STREQ(d.m_strHost, "orders.quelp.example"); }},
        {"account of 255 characters", "UserName", Sz(std::string(255, 'a')),
         [](const CSettingsDlg& d) { EXPECT_EQ(std::string(d.m_strUserName), std::string(255, 'a')); }},
        {"account of 256 characters", "UserName", Sz(std::string(256, 'a')),
         [](const CSettingsDlg& d) { EXPECT_STREQ(d.m_strUserName, ""); }},
        {"account of 256 characters without an end", "UserName", Wide(REG_SZ, std::wstring(256, L'b')),
         [](const CSettingsDlg& d) { EXPECT_STREQ(d.m_strUserName, ""); }},
        {"account of 1000 characters, one beyond the code page", "UserName", Wide(REG_SZ, wideAccount),
         [](const CSettingsDlg& d) { EXPECT_STREQ(d.m_strUserName, ""); }},
        {"modem line name as a number", "DeviceName", Dword(1),
         [](const CSettingsDlg& d) { EXPECT_STREQ(d.m_strDevice, "Alpha Modem"); }},
        {"dial prefix as an expandable text", "RasDialPrefix", ExpandSz("9,"),
         [](const CSettingsDlg& d) { EXPECT_STREQ(d.m_strRasDialPrefix, "9,"); }},
        {"connection type as a number", "CnxType", Dword(1), [](const CSettingsDlg& d) { EXPECT_EQ(d.m_nCnxType, 1); }},
        {"connection type in binary", "CnxType", Binary({'1', 0}),
         [](const CSettingsDlg& d) { EXPECT_EQ(d.m_nCnxType, 0); }},
        {"order number as a number", "OrderNumber", Dword(41),
         [](const CSettingsDlg& d) { EXPECT_EQ(d.m_nOrderNumber, 41); }},
        {"colour as a number", "OutOfStockColor", Dword(0x123456),
         [](const CSettingsDlg& d) { EXPECT_EQ(d.m_colorOutOfStock.GetColor(), 0x123456u); }},
        {"colour as a number beyond an int", "UnavailableColor", Dword(0xFFFFFFFF),
         [](const CSettingsDlg& d) { EXPECT_EQ(d.m_colorUnavailable.GetColor(), 0xFFFFFFFFu); }},
        {"hot key as a number", "HotKey", Dword(0x24C),
         [](const CSettingsDlg& d) { EXPECT_EQ(d.m_hotKey.GetHotKey(), MAKEWORD(76, 2)); }},
        {"cut-off times as several texts", "CutOffTimes", MultiSz({"600", "1140"}),
         [](const CSettingsDlg& d) { EXPECT_EQ(CutOffs(d), (std::vector<std::string>{"19:00=1140"})); }},
        {"password too long", "Password", Sz(std::string(300, 'p')),
         [](const CSettingsDlg& d) { EXPECT_STREQ(d.m_strPassword, ""); }},
        {"password as a number", "Password", Dword(1234),
         [](const CSettingsDlg& d) { EXPECT_STREQ(d.m_strPassword, ""); }},
        {"password in binary", "Password", Binary({'p', 'w', 0}),
         [](const CSettingsDlg& d) { EXPECT_STREQ(d.m_strPassword, ""); }},
    };
    // The hot key DWORD 0x24C has low byte 0x4C, which is 76, and high byte 0x02, the same key as
    // MAKEWORD(76, 2). The colour 0xFFFFFFFF is kept whole though it is beyond an int, and cut-off
    // times stored as several texts leave the single default entry.
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        // Wiped between cases so no value from an earlier case is read.
        DeleteSettings();
        SetText(HKEY_LOCAL_MACHINE, "UserName", "x"); // the key exists: nothing is saved at the load
        SetStored(HKEY_LOCAL_MACHINE, c.pszName, c.stored);
        dlg.LoadSettings();
        c.check(dlg);
        dlg.SaveSettings();
        EXPECT_EQ(GetStored(HKEY_LOCAL_MACHINE, c.pszName), c.saved.value_or(c.stored));
        // The reload must give the same members again, so a save never stores what the load would
        // read differently.
        dlg.LoadSettings();
        c.check(dlg);
    }
}

struct ChangeCase {
    const char* pszWhat;
    const char* pszName;
    Stored stored;
    std::function<void(CSettingsDlg&)> change;
    // What the save after the change leaves; none: the value as it was stored.
    std::optional<Stored> saved = std::nullopt;
};

// A value the load could not read is the user's to replace: what they enter in the dialog is saved, as a text.
// What they leave as it was shown, and what the program alone changes, stays as it was stored.
TEST_F(Settings, SaveWritesWhatChangedSinceTheLoad)
{
    ExpandedVariables variables;
    CSettingsDlg& dlg = Open();
    // The default host, which the dialog shows when it cannot read the stored one.
    const std::string host = "orders.quelp.example";
    // A DWORD port changed to 8000 stays a DWORD, while a binary port the user fills becomes the
    // text "8000". The DWORD connection type 0 becomes DWORD 1 on the modem button. A hot-key
    // DWORD replaced by F9 with Ctrl becomes the text "120, 2", as VK_F9 is 120 and
    // HOTKEYF_CONTROL is 2. An order counter the program counts on is written only when the load
    // could read it: DWORD 41 becomes DWORD 42, the expandable "41" becomes the text "42", and
    // binary 41 stays as it was.
    const ChangeCase cases[] = {
        {"several texts of a host the user enters", "Host", MultiSz({"h.example"}),
         [&](CSettingsDlg& d) { SetDlgItemTextA(d, IDC_EDIT_HOST, "new.example"); }, Sz("new.example")},
        {"several texts of a host, another setting entered", "Host", MultiSz({"h.example"}),
         [&](CSettingsDlg& d) { SetDlgItemTextA(d, IDC_EDIT_NUMBER, "555-0199"); }, std::nullopt},
        {"expandable host the user changes", "Host", ExpandSz("%CARVELO_TEST_HOST%.example"),
         [&](CSettingsDlg& d) { SetDlgItemTextA(d, IDC_EDIT_HOST, "new.example"); }, Sz("new.example")},
        {"port as a number the user changes", "Port", Dword(7999),
         [&](CSettingsDlg& d) { SetDlgItemTextA(d, IDC_EDIT_PORT, "8000"); }, Dword(8000)},
        {"port in binary the user enters", "Port", Binary({1, 2}),
         [&](CSettingsDlg& d) { SetDlgItemTextA(d, IDC_EDIT_PORT, "8000"); }, Sz("8000")},
        {"account too long the user enters", "UserName", Sz(std::string(300, 'a')),
         [&](CSettingsDlg& d) { SetDlgItemTextA(d, IDC_EDIT_USERNAME, "A123"); }, Sz("A123")},
        {"connection type as a number the user changes", "CnxType", Dword(0),
         [&](CSettingsDlg& d) { CheckRadioButton(d, IDC_RADIO_TCPIP, IDC_RADIO_MODEM, IDC_RADIO_MODEM); }, Dword(1)},
        {"hot key as a number the user sets", "HotKey", Dword(0x24C),
         [&](CSettingsDlg& d) { d.m_hotKey.SetHotKey(VK_F9, HOTKEYF_CONTROL); }, Sz("120, 2")},
        {"cut-off times in binary the user adds to", "CutOffTimes", Binary({'6', '0', '0', 0}),
         [&](CSettingsDlg& d) { d.AddCutOffTime(600); }, Sz("600 1140 ")},
        {"colour in binary the user picks", "PartFolfilledColor", Binary({1, 2, 3}),
         [&](CSettingsDlg& d) { d.m_colorPartSupplied.SetColor(RGB(1, 2, 3)); }, Sz(std::to_string(RGB(1, 2, 3)))},
        {"modem line name as a number the user picks", "DeviceName", Dword(1),
         [&](CSettingsDlg& d) { d.m_comboDevice.SetCurSel(1); }, Sz("Zeta Modem")},
        {"order counter in binary counted on", "OrderNumber", Binary({41}),
         [&](CSettingsDlg& d) { d.m_nOrderNumber++; }, std::nullopt},
        {"order counter as a number counted on", "OrderNumber", Dword(41), [&](CSettingsDlg& d) { d.m_nOrderNumber++; },
         Dword(42)},
        {"order counter as an expandable text counted on", "OrderNumber", ExpandSz("41"),
         [&](CSettingsDlg& d) { d.m_nOrderNumber++; }, Sz("42")},
        {"password too long, the account entered", "Password", Sz(std::string(300, 'p')),
         [&](CSettingsDlg& d) { SetDlgItemTextA(d, IDC_EDIT_USERNAME, "A123"); }, std::nullopt},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        DeleteSettings();
        SetText(HKEY_LOCAL_MACHINE, "UserName", "x");
        SetStored(HKEY_LOCAL_MACHINE, c.pszName, c.stored);
        dlg.LoadSettings();
        c.change(dlg);
        dlg.SaveSettings();
        EXPECT_EQ(GetStored(HKEY_LOCAL_MACHINE, c.pszName), c.saved.value_or(c.stored));
        // Every later save too.
        dlg.SaveSettings();
        EXPECT_EQ(GetStored(HKEY_LOCAL_MACHINE, c.pszName), c.saved.value_or(c.stored));
    }

    // Once saved, the user's text is the setting: entered as the load first showed it, it is saved as it is.
    DeleteSettings();
    SetText(HKEY_LOCAL_MACHINE, "UserName", "x");
    // Several texts cannot be read, so the dialog shows the default host.
    SetStored(HKEY_LOCAL_MACHINE, "Host", MultiSz({"h.example"}));
    dlg.LoadSettings();
    SetDlgItemTextA(dlg, IDC_EDIT_HOST, "new.example");
    dlg.SaveSettings();
    SetDlgItemTextA(dlg, IDC_EDIT_HOST, host.c_str());
    dlg.SaveSettings();
    EXPECT_EQ(GetStored(HKEY_LOCAL_MACHINE, "Host"), Sz(host));
}

// Settings found only under the user are copied to the machine's key as they were stored, those the program
// could not read too.
TEST_F(Settings, ValuesFoundOnlyPerUserAreCopiedAsTheyWereStored)
{
    // Values under the user only, some of them unreadable: a host of several texts, a
    // 300-character password and a binary order number.
    const std::vector<std::pair<const char*, Stored>> user = {
        {"UserName", Sz("A123")},          {"Host", MultiSz({"h.example"})},        {"Port", Dword(7999)},
        {"RasDialPrefix", ExpandSz("9,")}, {"Password", Sz(std::string(300, 'p'))}, {"OrderNumber", Binary({41})},
    };
    for (const auto& value : user)
        SetStored(HKEY_CURRENT_USER, value.first, value.second);
    CSettingsDlg& dlg = Open();
    // The DWORD port under the user is read like one under the machine.
    EXPECT_EQ(dlg.m_nPort, 7999);
    for (const auto& value : user) {
        // Same type and bytes in both roots: the copy is raw, so even the password too long to
        // read is copied byte for byte.
        EXPECT_EQ(GetStored(HKEY_LOCAL_MACHINE, value.first), value.second) << value.first;
        EXPECT_EQ(GetStored(HKEY_CURRENT_USER, value.first), value.second) << value.first;
    }
}

// An expandable password is used expanded, and kept protected as any password in the clear.
TEST_F(Settings, ExpandablePasswordIsReadExpandedAndKeptProtected)
{
    ExpandedVariables variables;
    SetText(HKEY_LOCAL_MACHINE, "UserName", "x");
    SetStored(HKEY_LOCAL_MACHINE, "Password", ExpandSz("%CARVELO_TEST_SECRET%"));
    CSettingsDlg& dlg = Open();
    EXPECT_STREQ(dlg.m_strPassword, "open sesame");
    dlg.SaveSettings();
    const std::string stored = ReadKey(HKEY_LOCAL_MACHINE)["Password"];
    // The save replaces the expandable text with one beginning "protected:", which reads back as
    // the expanded password.
    EXPECT_EQ(stored.compare(0, 10, "protected:"), 0) << stored;
    EXPECT_EQ(StoredPassword(stored), "open sesame");
}

TEST_F(Settings, HotKeyTextNeedsBothNumbers)
{
    CSettingsDlg& dlg = Open();
    struct Case {
        const char* pszText;
        DWORD dwExpected;
    };
    // Blanks may come before each number but not between the first number and its comma: "112 ,5"
    // fails while " 112,  5" is read. A failing text, such as one number alone, "" or "x, 2",
    // leaves the control's earlier key: 'A' with Shift, which is MAKEWORD(65, 1).
    for (const Case& c : {Case{"76,2", MAKEWORD(76, 2)}, Case{"76, 2", MAKEWORD(76, 2)},
                          Case{"112 ,5", MAKEWORD(65, 1)}, Case{" 112,  5", MAKEWORD(112, 5)},
                          Case{"76", MAKEWORD(65, 1)}, Case{"", MAKEWORD(65, 1)}, Case{"x, 2", MAKEWORD(65, 1)}}) {
        SCOPED_TRACE(c.pszText);
        // The key each case starts from, kept when the text cannot be read.
        dlg.m_hotKey.SetHotKey('A', HOTKEYF_SHIFT);
        SetText(HKEY_LOCAL_MACHINE, "HotKey", c.pszText);
        dlg.LoadSettings();
        EXPECT_EQ(dlg.m_hotKey.GetHotKey(), c.dwExpected);
    }
    SetText(HKEY_LOCAL_MACHINE, "HotKey", "76,2");
    dlg.LoadSettings();
    dlg.SaveSettings();
    // Saved with one blank after the comma, whatever the stored spacing was.
    EXPECT_EQ(ReadKey(HKEY_LOCAL_MACHINE)["HotKey"], "76, 2");
}

// Keys no other program of the test session uses: F10 and F11 with Ctrl, Alt and Shift.
const WORD kAllFlags = HOTKEYF_CONTROL | HOTKEYF_ALT | HOTKEYF_SHIFT;
// The MOD_ flags matching kAllFlags: RegisterHotKey takes MOD_ values, the hot-key control
// HOTKEYF_ ones.
const UINT kAllMods = MOD_CONTROL | MOD_ALT | MOD_SHIFT;

// Whether a key is registered by someone: a second registration of it fails.
bool IsHotKeyTaken(UINT nMods, UINT nVk)
{
    HWND hProbe = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    bool bTaken = !RegisterHotKey(hProbe, 1, nMods, nVk);
    // After a successful registration this frees the key again; after a failure there is nothing
    // to free.
    UnregisterHotKey(hProbe, 1);
    DestroyWindow(hProbe);
    return bTaken;
}

TEST_F(Settings, HotKeyIsRegisteredOnTheMainWindow)
{
    // F10 with all three modifiers, with HOTKEYF_EXT added on top.
    SetText(HKEY_LOCAL_MACHINE, "HotKey", std::to_string(VK_F10) + ", " + std::to_string(kAllFlags | HOTKEYF_EXT));
    HWND hMain = AttachMainWindow(0, 0, 50, 50);
    CSettingsDlg& dlg = Open();
    EXPECT_TRUE(IsHotKeyTaken(kAllMods, VK_F10));
    EXPECT_FALSE(IsHotKeyTaken(MOD_CONTROL | MOD_ALT, VK_F10)); // the extended-key flag is dropped
    // Unregistering through the main window's handle and ID_HOTKEY_SHOW shows that window held the
    // key.
    EXPECT_TRUE(UnregisterHotKey(hMain, ID_HOTKEY_SHOW));
    EXPECT_FALSE(IsHotKeyTaken(kAllMods, VK_F10));

    // Registered again by every save; a cleared control registers nothing and leaves the old key.
    dlg.SaveSettings();
    EXPECT_TRUE(IsHotKeyTaken(kAllMods, VK_F10));
    dlg.m_hotKey.SetHotKey(0, 0);
    dlg.SaveSettings();
    EXPECT_TRUE(IsHotKeyTaken(kAllMods, VK_F10));
    EXPECT_EQ(ReadKey(HKEY_LOCAL_MACHINE)["HotKey"], "0, 0");
}

TEST_F(Settings, HotKeyHeldElsewhereIsInvalidAndTheOldOneIsGone)
{
    SetText(HKEY_LOCAL_MACHINE, "HotKey", std::to_string(VK_F10) + ", " + std::to_string(kAllFlags));
    HWND hOther = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    // F11 with all modifiers is held by another window, so the dialog cannot take it.
    ASSERT_TRUE(RegisterHotKey(hOther, 5, kAllMods, VK_F11));
    HWND hMain = AttachMainWindow(0, 0, 50, 50);
    CSettingsDlg& dlg = Open();
    ASSERT_TRUE(IsHotKeyTaken(kAllMods, VK_F10));
    dlg.m_hotKey.SetHotKey(VK_F11, kAllFlags);
    {
        CMessageBoxWatcher watcher(IDOK);
        dlg.ApplyHotKey();
        EXPECT_NE(watcher.Seen().find("Invalid Hotkey"), std::string::npos) << watcher.Seen();
    }
    // F10 was released before the failed attempt and is not taken back.
    EXPECT_FALSE(IsHotKeyTaken(kAllMods, VK_F10));
    // Nothing is left registered on the main window.
    EXPECT_FALSE(UnregisterHotKey(hMain, ID_HOTKEY_SHOW));
    UnregisterHotKey(hOther, 5);
    DestroyWindow(hOther);
}

struct CutOffCase {
    const char* pszStored;
    std::vector<std::string> entries;
    const char* pszSaved;
};

TEST_F(Settings, CutOffTimesRoundTrip)
{
    CSettingsDlg& dlg = Open();
    // The load sorts the minutes in ascending order, ignores runs of blanks and keeps repeats. The
    // save writes each minute count followed by one blank. For example, "  605   61 " loads as
    // 01:01 (61) and 10:05 (605), and saves as "61 605 ".
    const CutOffCase cases[] = {
        {"600 1140 ", {"10:00=600", "19:00=1140"}, "600 1140 "},
        {"", {}, ""},
        {"1140 600", {"10:00=600", "19:00=1140"}, "600 1140 "},
        {"  605   61 ", {"01:01=61", "10:05=605"}, "61 605 "},
        {"1140 1140 ", {"19:00=1140", "19:00=1140"}, "1140 1140 "},
    };
    for (const CutOffCase& c : cases) {
        SCOPED_TRACE(c.pszStored);
        SetText(HKEY_LOCAL_MACHINE, "CutOffTimes", c.pszStored);
        dlg.LoadSettings();
        EXPECT_EQ(CutOffs(dlg), c.entries);
        dlg.SaveSettings();
        EXPECT_EQ(ReadKey(HKEY_LOCAL_MACHINE)["CutOffTimes"], c.pszSaved);
    }
}

// A password in the clear is used as it is and written back protected; a protected one reads back the same.
TEST_F(Settings, PasswordIsWrittenBackProtected)
{
    CSettingsDlg& dlg = Open();
    // Bytes above 0x7F, blanks at both ends and the full 255 characters must each come through
    // protection unchanged.
    for (const std::string& password :
         {std::string("p\xE4ss w\xF6rd \xA7 1"), std::string(" x "), std::string(255, '\xE9')}) {
        SCOPED_TRACE(password);
        SetText(HKEY_LOCAL_MACHINE, "Password", password);
        dlg.LoadSettings();
        EXPECT_EQ(std::string(dlg.m_strPassword), password);
        dlg.SaveSettings();
        std::string stored = ReadKey(HKEY_LOCAL_MACHINE)["Password"];
        EXPECT_EQ(stored.compare(0, 10, "protected:"), 0) << stored;
        EXPECT_EQ(StoredPassword(stored), password);
        // A protected value loaded and saved again still reads back the same.
        dlg.LoadSettings();
        EXPECT_EQ(std::string(dlg.m_strPassword), password);
        dlg.SaveSettings();
        EXPECT_EQ(StoredPassword(ReadKey(HKEY_LOCAL_MACHINE)["Password"]), password);
    }
    // Nothing to hide in an empty one; one protected on another machine cannot be read here and is kept.
    const std::string other = "protected:01000000d08c9ddf0115d1118c7a00c04fc297eb";
    for (const std::string& stored : {std::string(""), other}) {
        SetText(HKEY_LOCAL_MACHINE, "Password", stored);
        dlg.LoadSettings();
        EXPECT_STREQ(dlg.m_strPassword, "");
        dlg.SaveSettings();
        // Each is written back as it was: "" stays "", and the unreadable protected value is not
        // replaced.
        EXPECT_EQ(ReadKey(HKEY_LOCAL_MACHINE)["Password"], stored);
    }
}

// Started with the settings only under the current user: the first load's save copies them to the machine's
// key, which every account reads. No password is left in the clear in either key.
TEST_F(Settings, PasswordFoundOnlyPerUserIsNeverCopiedInTheClear)
{
    SetValues(HKEY_CURRENT_USER, {{"UserName", "A123"}, {"Password", "chemist 42"}});
    CSettingsDlg& dlg = Open();
    EXPECT_STREQ(dlg.m_strPassword, "chemist 42");
    // The first pass checks what Open's own save left, the second what an explicit save leaves.
    for (int nSave = 0; nSave < 2; nSave++) {
        SCOPED_TRACE(nSave == 0 ? "the first load's save" : "a later save");
        for (HKEY hRoot : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
            Values values = ReadKey(hRoot);
            EXPECT_EQ(values["UserName"], "A123");
            EXPECT_EQ(StoredPassword(values["Password"]), "chemist 42");
            // No value in either key contains the clear text.
            for (const auto& v : values)
                EXPECT_EQ(v.second.find("chemist"), std::string::npos) << v.first;
        }
        dlg.SaveSettings();
    }
}

TEST_F(Settings, DeviceIndexSelectsAModemLine)
{
    struct Case {
        const char* pszStored; // NULL: missing
        int nSelected;
        const char* pszDevice;
        const char* pszSaved;
    };
    // With no DeviceName stored, the index chooses. "-1", a missing index or "x" select the first
    // line, and "1" selects Zeta Modem. "2", past the two lines, selects none and is saved as
    // "-1".
    for (const Case& c : {Case{"-1", 0, "Alpha Modem", "0"}, Case{nullptr, 0, "Alpha Modem", "0"},
                          Case{"1", 1, "Zeta Modem", "1"}, Case{"2", -1, "", "-1"}, Case{"x", 0, "Alpha Modem", "0"}}) {
        SCOPED_TRACE(c.pszStored ? c.pszStored : "missing");
        DeleteSettings();
        SetText(HKEY_LOCAL_MACHINE, "UserName", "x");
        if (c.pszStored)
            SetText(HKEY_LOCAL_MACHINE, "Device", c.pszStored);
        // A new dialog per case, so no selection carries over.
        CSettingsDlg& dlg = Open();
        EXPECT_EQ(dlg.m_comboDevice.GetCurSel(), c.nSelected);
        EXPECT_STREQ(dlg.m_strDevice, c.pszDevice);
        dlg.SaveSettings();
        EXPECT_EQ(ReadKey(HKEY_LOCAL_MACHINE)["Device"], c.pszSaved);
    }
    // Without a line name, a number beyond the list leaves the selection as it was.
    DeleteValue(HKEY_LOCAL_MACHINE, "DeviceName");
    SetText(HKEY_LOCAL_MACHINE, "Device", "1");
    m_pDlg->LoadSettings();
    SetText(HKEY_LOCAL_MACHINE, "Device", "7");
    m_pDlg->LoadSettings();
    // The reload with "7" keeps index 1 from the load before, unlike a new dialog, where "2"
    // selected none.
    EXPECT_EQ(m_pDlg->m_comboDevice.GetCurSel(), 1);
    EXPECT_STREQ(m_pDlg->m_strDevice, "Zeta Modem");
}

// The stored name chooses the line, whatever its place in the sorted list is now. A name no line has any more
// chooses none, is kept by the saves and is reported until the user chooses a line.
TEST_F(Settings, ModemLineIsChosenByItsName)
{
    struct Case {
        const char* pszName;  // NULL: missing
        const char* pszIndex; // the stored index
        int nSelected;
        const char* pszDevice;
        const char* pszMissing;
        const char* pszSavedIndex;
        const char* pszSavedName;
    };
    // The name wins over the index: "Zeta Modem" stored with index 0 selects entry 1 and saves
    // "1". Names compare with case, so "zeta modem" finds nothing; like "Gone Modem", it is
    // reported missing and saved unchanged with index "-1". An empty or missing name lets the
    // index choose.
    const Case cases[] = {
        {"Zeta Modem", "0", 1, "Zeta Modem", "", "1", "Zeta Modem"},
        {"Alpha Modem", "1", 0, "Alpha Modem", "", "0", "Alpha Modem"},
        {"Gone Modem", "1", -1, "", "Gone Modem", "-1", "Gone Modem"},
        {"zeta modem", "1", -1, "", "zeta modem", "-1", "zeta modem"},
        {nullptr, "1", 1, "Zeta Modem", "", "1", "Zeta Modem"},
        {"", "1", 1, "Zeta Modem", "", "1", "Zeta Modem"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName ? c.pszName : "no name");
        DeleteSettings();
        SetValues(HKEY_LOCAL_MACHINE, {{"UserName", "x"}, {"Device", c.pszIndex}});
        if (c.pszName)
            SetText(HKEY_LOCAL_MACHINE, "DeviceName", c.pszName);
        CSettingsDlg& dlg = Open();
        EXPECT_EQ(dlg.m_comboDevice.GetCurSel(), c.nSelected);
        EXPECT_STREQ(dlg.m_strDevice, c.pszDevice);
        EXPECT_STREQ(dlg.GetMissingModemLine(), c.pszMissing);
        dlg.SaveSettings();
        Values saved = ReadKey(HKEY_LOCAL_MACHINE);
        EXPECT_EQ(saved["Device"], c.pszSavedIndex);
        EXPECT_EQ(saved["DeviceName"], c.pszSavedName);
    }

    // The user chooses a line in place of the one gone.
    SetText(HKEY_LOCAL_MACHINE, "DeviceName", "Gone Modem");
    m_pDlg->LoadSettings();
    // The user picks Zeta Modem, entry 1, in place of the line that is gone.
    m_pDlg->m_comboDevice.SetCurSel(1);
    m_pDlg->SaveSettings();
    m_pDlg->LoadSettings();
    EXPECT_STREQ(m_pDlg->GetMissingModemLine(), "");
    EXPECT_EQ(ReadKey(HKEY_LOCAL_MACHINE)["DeviceName"], "Zeta Modem");
}

TEST_F(Settings, StartPositionCentresTheMainWindowAndSavesItsCorner)
{
    SetText(HKEY_LOCAL_MACHINE, "HotKey", "0, 0");
    CSettingsDlg& dlg = Open();
    HWND hMain = AttachMainWindow(100, 50, 300, 200);
    dlg.LoadSettings();
    RECT rcDesktop;
    GetWindowRect(GetDesktopWindow(), &rcDesktop);
    // The main window starts at 100, 50 and is 300 by 200, so its right edge is 400 and its bottom
    // 250. m_nPadX is then (desktop right - 400) / 2 and m_nPadY is (desktop bottom - 250) / 2.
    EXPECT_EQ(dlg.m_nPadX, (rcDesktop.right - 400) / 2);
    EXPECT_EQ(dlg.m_nPadY, (rcDesktop.bottom - 250) / 2);
    dlg.SaveSettings();
    Values saved = ReadKey(HKEY_LOCAL_MACHINE);
    // The saved PadX and PadY are the main window's top-left corner, 100 and 50.
    EXPECT_EQ(saved["PadX"], "100");
    EXPECT_EQ(saved["PadY"], "50");

    // The saved corner never places the window.
    MoveWindow(hMain, 10, 20, 300, 200, FALSE);
    dlg.LoadSettings();
    // Moved to 10, 20, the window's edges are 310 and 220, and the loaded position follows them,
    // not the saved corner.
    EXPECT_EQ(dlg.m_nPadX, (rcDesktop.right - 310) / 2);
    EXPECT_EQ(dlg.m_nPadY, (rcDesktop.bottom - 220) / 2);
}

// ---- The dialog ----

TEST_F(Settings, ModemLinesAreListedWithTheirOwnDeviceNumbers)
{
    CSettingsDlg& dlg = Open();
    ASSERT_EQ(dlg.m_comboDevice.GetCount(), 2);
    CString name;
    dlg.m_comboDevice.GetLBText(0, name);
    EXPECT_STREQ(name, "Alpha Modem");
    // Item data keeps each line's own device number: entry 0 is device 1, entry 1 is device 0.
    EXPECT_EQ(dlg.m_comboDevice.GetItemData(0), 1u);
    dlg.m_comboDevice.GetLBText(1, name);
    EXPECT_STREQ(name, "Zeta Modem");
    EXPECT_EQ(dlg.m_comboDevice.GetItemData(1), 0u);
    // The listing's devices are gone again.
    EXPECT_TRUE(theTapiLineApp.m_devices.empty());
}

TEST_F(Settings, SkinTextsAndTextLimits)
{
    SetText(HKEY_LOCAL_MACHINE, "LastUpdate", "Updated 01/02/2026");
    CSettingsDlg& dlg = Open();
    // Skin elements 102 and 103 show the stored LastUpdate and a fixed text.
    EXPECT_EQ(CElementText::Of(dlg.m_skin.FindElement(102)), "Updated 01/02/2026");
    EXPECT_EQ(CElementText::Of(dlg.m_skin.FindElement(103)), "v1.616");
    EXPECT_EQ(ItemText(dlg, IDC_EDIT_HOST), "orders.quelp.example");
    // The cut-off picker has up-down arrows, not a drop-down calendar.
    EXPECT_STREQ(dlg.m_timeCutOff.GetStyle() & DTS_UPDOWN ? "arrows" : "calendar", "arrows");
    // Each of these edit boxes takes at most 255 characters.
    for (int nId : {IDC_EDIT_HOST, IDC_EDIT_PORT, IDC_EDIT_NUMBER, IDC_EDIT_USERNAME, IDC_EDIT_RASPREFIX})
        EXPECT_EQ(SendDlgItemMessageA(dlg, nId, EM_GETLIMITTEXT, 0, 0), 255) << nId;
}

struct ConnectionStep {
    const char* pszName;
    std::function<void(CSettingsDlg&)> act;
    const char* pszLabel100;
    const char* pszLabel101;
    std::vector<int> shown;
    std::vector<int> hidden;
};

TEST_F(Settings, ConnectionTypeShowsItsControls)
{
    SetText(HKEY_LOCAL_MACHINE, "UserName", "ACC1");
    CSettingsDlg& dlg = OpenShown();
    const std::vector<int> tcp = {IDC_EDIT_HOST, IDC_EDIT_PORT, IDC_SPIN_PORT, IDC_CHECK_RASDIALUP};
    const std::vector<int> modem = {IDC_EDIT_NUMBER, IDC_COMBO_DEVICE};
    const std::vector<int> ras = {IDC_EDIT_RASPREFIX, IDC_STATIC_RASPREFIX};
    // Takes a by value, so each call gives a new list and leaves its inputs alone.
    auto join = [](std::vector<int> a, const std::vector<int>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // CnxType 0 shows the TCP/IP controls under the labels Host: and Port:, and the modem button
    // shows the modem controls under Number: and Device:. The dial-up prefix shows only with
    // TCP/IP and the dial-up box checked, and the box keeps its check through a trip to the modem
    // button. CnxType 2 from the registry shows neither set, while the labels stay those of the
    // modem.
    const ConnectionStep steps[] = {
        {"loaded TCP/IP", [](CSettingsDlg&) {}, "Host:", "Port:", tcp, join(modem, ras)},
        {"modem button", [&](CSettingsDlg&) { Click(IDC_RADIO_MODEM); }, "Number:", "Device:", modem, join(tcp, ras)},
        {"TCP/IP button", [&](CSettingsDlg&) { Click(IDC_RADIO_TCPIP); }, "Host:", "Port:", tcp, join(modem, ras)},
        {"dial-up checked", [&](CSettingsDlg&) { Click(IDC_CHECK_RASDIALUP); }, "Host:", "Port:", join(tcp, ras),
         modem},
        {"modem with dial-up checked", [&](CSettingsDlg&) { Click(IDC_RADIO_MODEM); }, "Number:", "Device:", modem,
         join(tcp, ras)},
        {"TCP/IP with dial-up checked", [&](CSettingsDlg&) { Click(IDC_RADIO_TCPIP); },
         "Host:", "Port:", join(tcp, ras), modem},
        {"dial-up unchecked", [&](CSettingsDlg&) { Click(IDC_CHECK_RASDIALUP); }, "Host:", "Port:", tcp,
         join(modem, ras)},
        {"another type from the registry",
         [&](CSettingsDlg& d) {
             SetText(HKEY_LOCAL_MACHINE, "CnxType", "2");
             d.LoadSettings();
         },
         "Number:",
         "Device:",
         {},
         join(join(tcp, modem), ras)},
    };
    // Shown in every step.
    const std::vector<int> always = {IDC_EDIT_USERNAME,    IDC_HOTKEY_SHOW,        IDC_LIST_CUTOFF,
                                     IDC_TIME_CUTOFF,      IDC_ADD_CUTOFF,         IDC_DEL_CUTOFF,
                                     IDC_COLOR_OUTOFSTOCK, IDC_COLOR_PARTSUPPLIED, IDC_COLOR_UNAVAILABLE,
                                     IDC_RADIO_TCPIP,      IDC_RADIO_MODEM};
    for (const ConnectionStep& step : steps) {
        SCOPED_TRACE(step.pszName);
        step.act(dlg);
        EXPECT_EQ(CElementText::Of(dlg.m_skin.FindElement(100)), step.pszLabel100);
        EXPECT_EQ(CElementText::Of(dlg.m_skin.FindElement(101)), step.pszLabel101);
        for (int nId : join(step.shown, always))
            EXPECT_TRUE(IsShown(dlg, nId)) << nId;
        // IDC_COLOR_NEWITEMS and IDC_CONFIGURE stay hidden in every step.
        for (int nId : join(step.hidden, {IDC_COLOR_NEWITEMS, IDC_CONFIGURE}))
            EXPECT_FALSE(IsShown(dlg, nId)) << nId;
    }
    EXPECT_EQ(dlg.m_nCnxType, 2);
    // CnxType 2 leaves both radio buttons unchecked.
    EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_RADIO_TCPIP) + IsDlgButtonChecked(dlg, IDC_RADIO_MODEM), 0u);
}

TEST_F(Settings, RadioButtonsChangeNothingStored)
{
    SetText(HKEY_LOCAL_MACHINE, "UserName", "ACC1");
    CSettingsDlg& dlg = OpenShown();
    Values before = ReadKey(HKEY_LOCAL_MACHINE);
    Click(IDC_RADIO_MODEM);
    EXPECT_EQ(dlg.m_nCnxType, 1);
    Click(IDC_CHECK_RASDIALUP);
    // The clicks change members and controls only; nothing reaches the registry before OK.
    EXPECT_EQ(ReadKey(HKEY_LOCAL_MACHINE), before);
}

TEST_F(Settings, EmptyAccountKeepsTheDialogOpen)
{
    // No UserName is stored, so the account is empty.
    CSettingsDlg& dlg = OpenShown();
    Values before = ReadKey(HKEY_LOCAL_MACHINE);
    SetDlgItemTextA(dlg, IDC_EDIT_HOST, "changed.example");
    for (int nCommand : {IDOK, IDCANCEL}) {
        SCOPED_TRACE(nCommand == IDOK ? "OK" : "Cancel");
        CMessageBoxWatcher watcher(IDOK);
        Command(nCommand);
        std::string seen = watcher.Seen();
        // The watcher's text starts with the caption, the app name, followed by a newline.
        EXPECT_EQ(seen.compare(0, strlen(AfxGetAppName()) + 1, std::string(AfxGetAppName()) + "\n"), 0) << seen;
        EXPECT_NE(seen.find(kAccountInvalid), std::string::npos) << seen;
        EXPECT_TRUE(dlg.IsWindowVisible());
        // Focus is moved to the account box.
        EXPECT_EQ(GetFocus(), GetDlgItem(dlg, IDC_EDIT_USERNAME));
        EXPECT_EQ(ItemText(dlg, IDC_EDIT_HOST), "changed.example"); // nothing reloaded
        EXPECT_EQ(ReadKey(HKEY_LOCAL_MACHINE), before);             // nothing saved
    }
    // The skin's OK and Cancel buttons take the same road.
    for (int nButton : {10, 1}) {
        // Skin button 10 acts as OK and 1 as Cancel.
        CMessageBoxWatcher watcher(IDOK);
        SkinClick(nButton);
        EXPECT_NE(watcher.Seen().find(kAccountInvalid), std::string::npos) << nButton;
        EXPECT_TRUE(dlg.IsWindowVisible());
    }
}

TEST_F(Settings, OkSavesHidesAndRepaintsTheMainWindow)
{
    SetValues(HKEY_LOCAL_MACHINE, {{"UserName", "ACC1"}, {"HotKey", "0, 0"}});
    HWND hMain = AttachMainWindow(0, 0, 50, 50);
    CSettingsDlg& dlg = OpenShown();
    // Painted first, so any pending update afterwards comes from the OK.
    UpdateWindow(hMain);
    ASSERT_FALSE(HasUpdate(hMain));
    dlg.SendMessage(WM_APP, 10, SKIN_NOTIFY_HOVER); // not a click: ignored
    EXPECT_TRUE(dlg.IsWindowVisible());
    SetDlgItemTextA(dlg, IDC_EDIT_HOST, "ok.example");
    SkinClick(10);
    EXPECT_FALSE(dlg.IsWindowVisible());
    EXPECT_TRUE(IsWindow(dlg)); // hidden, not destroyed
    EXPECT_EQ(ReadKey(HKEY_LOCAL_MACHINE)["Host"], "ok.example");
    // OK leaves the main window with an area to repaint.
    EXPECT_TRUE(HasUpdate(hMain));
}

TEST_F(Settings, CancelRestoresEverySettingFromTheRegistry)
{
    const Values stored = {
        {"CnxType", "0"},
        {"Host", "h1.example"},
        {"Port", "1234"},
        {"Number", "555-0111"},
        {"Device", "1"},
        {"RasConnection", "1"},
        {"RasDialPrefix", "9,"},
        {"UserName", "ACC1"},
        {"Password", "pw"},
        {"OrderNumber", "5"},
        {"HotKey", "0, 0"},
        {"CutOffTimes", "600 1140 "},
        {"PartFolfilledColor", "1"},
        {"OutOfStockColor", "2"},
        {"UnavailableColor", "3"},
    };
    SetValues(HKEY_LOCAL_MACHINE, stored);
    CSettingsDlg& dlg = OpenShown();

    SetDlgItemTextA(dlg, IDC_EDIT_HOST, "h2.example");
    SetDlgItemTextA(dlg, IDC_EDIT_PORT, "99");
    SetDlgItemTextA(dlg, IDC_EDIT_NUMBER, "555-0222");
    dlg.m_comboDevice.SetCurSel(0);
    SetDlgItemTextA(dlg, IDC_EDIT_RASPREFIX, "8,");
    Click(IDC_CHECK_RASDIALUP);
    SetDlgItemTextA(dlg, IDC_EDIT_USERNAME, "ACC2");
    Click(IDC_RADIO_MODEM);
    dlg.m_hotKey.SetHotKey('K', HOTKEYF_CONTROL);
    dlg.AddCutOffTime(420);
    dlg.m_listCutOff.DeleteString(1);
    dlg.m_colorPartSupplied.SetColor(RGB(9, 9, 9));
    dlg.m_colorOutOfStock.SetColor(RGB(8, 8, 8));
    dlg.m_colorUnavailable.SetColor(RGB(7, 7, 7));
    // UpdateData(TRUE) copies the edited controls into the members, so Cancel must restore the
    // members as well as the controls.
    dlg.UpdateData(TRUE);

    Command(IDCANCEL);
    EXPECT_FALSE(dlg.IsWindowVisible());
    EXPECT_STREQ(dlg.m_strHost, "h1.example");
    EXPECT_EQ(ItemText(dlg, IDC_EDIT_HOST), "h1.example");
    EXPECT_EQ(ItemText(dlg, IDC_EDIT_PORT), "1234");
    EXPECT_EQ(ItemText(dlg, IDC_EDIT_NUMBER), "555-0111");
    EXPECT_EQ(dlg.m_comboDevice.GetCurSel(), 1);
    EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_CHECK_RASDIALUP), (UINT)BST_CHECKED);
    EXPECT_EQ(ItemText(dlg, IDC_EDIT_RASPREFIX), "9,");
    EXPECT_EQ(ItemText(dlg, IDC_EDIT_USERNAME), "ACC1");
    EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_RADIO_TCPIP), (UINT)BST_CHECKED);
    EXPECT_TRUE(IsShown(dlg, IDC_EDIT_HOST));
    EXPECT_EQ(dlg.m_hotKey.GetHotKey(), 0u);
    EXPECT_EQ(CutOffs(dlg), (std::vector<std::string>{"10:00=600", "19:00=1140"}));
    EXPECT_EQ(dlg.m_colorPartSupplied.GetColor(), 1u);
    EXPECT_EQ(dlg.m_colorOutOfStock.GetColor(), 2u);
    EXPECT_EQ(dlg.m_colorUnavailable.GetColor(), 3u);
    // Cancel writes nothing.
    EXPECT_EQ(ReadKey(HKEY_LOCAL_MACHINE), stored);
}

// OK runs three data exchanges (its own, the save's, the dialog base's): each stops at the empty port.
TEST_F(Settings, EmptyPortAsksForAnIntegerAndSavesWhatCameBefore)
{
    SetValues(HKEY_LOCAL_MACHINE,
              {{"UserName", "ACC1"}, {"Host", "h1.example"}, {"Number", "555-0111"}, {"HotKey", "0, 0"}});
    CSettingsDlg& dlg = OpenShown();
    SetDlgItemTextA(dlg, IDC_EDIT_HOST, "h2.example");
    SetDlgItemTextA(dlg, IDC_EDIT_PORT, "");
    SetDlgItemTextA(dlg, IDC_EDIT_NUMBER, "555-0222");
    {
        CMessageBoxWatcher watcher(IDOK, 15000, 3);
        Command(IDOK);
        // One box per exchange, three in all.
        EXPECT_EQ(watcher.Count(), 3);
        std::string seen = watcher.Seen();
        int nPrompts = 0;
        for (size_t pos = 0; (pos = seen.find("Please enter an integer.", pos)) != std::string::npos; pos++)
            nPrompts++;
        EXPECT_EQ(nPrompts, 3) << seen;
    }
    EXPECT_TRUE(dlg.IsWindowVisible());
    Values saved = ReadKey(HKEY_LOCAL_MACHINE);
    // The host, exchanged before the port, is saved as h2.example. The number, exchanged after it,
    // keeps its stored value, and so does the port.
    EXPECT_EQ(saved["Host"], "h2.example");
    EXPECT_EQ(saved["Port"], "7410");
    EXPECT_EQ(saved["Number"], "555-0111");
}

// A click on the lower or upper arrow of the port box's up-down control.
void ClickPortArrow(CSettingsDlg& dlg, bool bUp)
{
    HWND hSpin = GetDlgItem(dlg, IDC_SPIN_PORT);
    RECT rc;
    GetClientRect(hSpin, &rc);
    // Clicks the middle column, a quarter of the height from the top for the upper arrow and three
    // quarters for the lower.
    LPARAM lPoint = MAKELPARAM(rc.right / 2, bUp ? rc.bottom / 4 : rc.bottom * 3 / 4);
    SendMessageA(hSpin, WM_LBUTTONDOWN, MK_LBUTTON, lPoint);
    SendMessageA(hSpin, WM_LBUTTONUP, 0, lPoint);
}

TEST_F(Settings, PortArrowsStepThePortByOne)
{
    SetValues(HKEY_LOCAL_MACHINE, {{"UserName", "ACC1"}, {"HotKey", "0, 0"}});
    CSettingsDlg& dlg = OpenShown();
    struct Step {
        const char* pszBefore;
        bool bUp;
        const char* pszAfter;
    };
    // Steps of one each way; 10000 is shown without a separator, and the range ends at 1 and at
    // 65535.
    for (const Step& step : {Step{"7410", false, "7409"}, Step{"7409", true, "7410"}, Step{"9999", true, "10000"},
                             Step{"1", false, "1"}, Step{"65535", true, "65535"}}) {
        SCOPED_TRACE(std::string(step.pszBefore) + (step.bUp ? " up" : " down"));
        SetDlgItemTextA(dlg, IDC_EDIT_PORT, step.pszBefore);
        ClickPortArrow(dlg, step.bUp);
        EXPECT_EQ(ItemText(dlg, IDC_EDIT_PORT), step.pszAfter);
    }
    SetDlgItemTextA(dlg, IDC_EDIT_PORT, "7410");
    ClickPortArrow(dlg, false);
    // OK saves the port the arrow left, 7409.
    Command(IDOK);
    EXPECT_FALSE(dlg.IsWindowVisible());
    EXPECT_EQ(ReadKey(HKEY_LOCAL_MACHINE)["Port"], "7409");
}

TEST_F(Settings, NextCutOff)
{
    CSettingsDlg& dlg = Open();
    dlg.m_listCutOff.ResetContent();
    // -2 for an empty list.
    EXPECT_EQ(dlg.GetNextCutOff(0), -2);
    dlg.AddCutOffTime(1140);
    dlg.AddCutOffTime(600);
    // Returns the first cut-off strictly after the minute: 599 gives 600, 600 gives 1140, and
    // anything past the last one gives -1.
    const int cases[][2] = {{599, 600}, {600, 1140}, {1139, 1140}, {1140, -1}, {1439, -1}, {0, 600}};
    for (auto& c : cases)
        EXPECT_EQ(dlg.GetNextCutOff(c[0]), c[1]) << c[0];
}

TEST_F(Settings, CutOffsAreAddedFromThePickerAndDeletedBySelection)
{
    CSettingsDlg& dlg = OpenShown();
    // Year, month, day of week, day, hour, minute, second, milliseconds. 19:00:45 with the seconds
    // dropped makes 19 * 60 = 1140.
    SYSTEMTIME st = {2026, 3, 0, 2, 19, 0, 45, 0};
    ASSERT_TRUE(dlg.m_timeCutOff.SetTime(&st));
    Click(IDC_ADD_CUTOFF);
    Click(IDC_ADD_CUTOFF);
    st.wHour = 6;
    st.wMinute = 5;
    dlg.m_timeCutOff.SetTime(&st);
    Click(IDC_ADD_CUTOFF);
    // The list stays sorted, with 06:05 (6 * 60 + 5 = 365) first, and repeated times stay.
    EXPECT_EQ(CutOffs(dlg), (std::vector<std::string>{"06:05=365", "19:00=1140", "19:00=1140", "19:00=1140"}));

    Click(IDC_DEL_CUTOFF); // none selected
    EXPECT_EQ(dlg.m_listCutOff.GetCount(), 4);
    dlg.m_listCutOff.SetSel(0);
    dlg.m_listCutOff.SetSel(2);
    dlg.m_listCutOff.SetSel(3);
    // All three selected entries go at once, leaving one.
    Click(IDC_DEL_CUTOFF);
    EXPECT_EQ(CutOffs(dlg), (std::vector<std::string>{"19:00=1140"}));
}

TEST_F(Settings, CutOffListLongerThanARegistryTextIsRefused)
{
    CSettingsDlg& dlg = OpenShown();
    dlg.m_listCutOff.ResetContent();
    for (int i = 0; i < 50; i++)
        dlg.AddCutOffTime(1140); // "1140 " each: 250 characters
    SYSTEMTIME st = {2026, 3, 0, 2, 19, 0, 0, 0};
    dlg.m_timeCutOff.SetTime(&st);
    // The 51st entry makes 51 * 5 = 255 characters, still accepted.
    Click(IDC_ADD_CUTOFF);
    EXPECT_EQ(dlg.m_listCutOff.GetCount(), 51);
    {
        CMessageBoxWatcher watcher(IDOK);
        // A 52nd entry would pass 255 characters.
        Click(IDC_ADD_CUTOFF);
        EXPECT_NE(watcher.Seen().find("list of cut-off times is full"), std::string::npos) << watcher.Seen();
    }
    EXPECT_EQ(dlg.m_listCutOff.GetCount(), 51);
    dlg.SaveSettings();
    // Exactly the 255 characters are saved.
    EXPECT_EQ(ReadKey(HKEY_LOCAL_MACHINE)["CutOffTimes"].size(), 255u);
    dlg.LoadSettings();
    EXPECT_EQ(dlg.m_listCutOff.GetCount(), 51);
}

// ---- The update commands ----

std::string CdRoot()
{
    for (char ch = 'A'; ch <= 'Z'; ch++) {
        char szRoot[] = {ch, ':', '\\', 0};
        // A CD-ROM drive counts only when GetVolumeInformationA succeeds on it, that is with a
        // disk in it; the first such letter wins.
        if (GetDriveTypeA(szRoot) == DRIVE_CDROM &&
            GetVolumeInformationA(szRoot, nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0))
            return szRoot;
    }
    return "";
}

std::string ThisProgram()
{
    char sz[MAX_PATH];
    GetModuleFileNameA(nullptr, sz, sizeof(sz));
    return sz;
}

class UpdateCommands : public Settings
{
protected:
    void SetUp() override
    {
        Settings::SetUp();
        m_cd = CdRoot();
        ASSERT_FALSE(m_cd.empty()) << "the test session maps no CD-ROM drive";
        // The record lies beside the program folder, in its parent.
        m_record = g_strProgramFolder + "\\..\\command.txt";
        // Cleared before and after each test so a leftover program or record cannot decide the
        // outcome.
        RemovePrograms();
        SetText(HKEY_LOCAL_MACHINE, "UserName", "ACC1");
        Open();
    }
    void TearDown() override
    {
        RemovePrograms();
        Settings::TearDown();
    }
    void RemovePrograms()
    {
        // Both spellings, in the program folder and on the CD.
        for (const std::string& root : {g_strProgramFolder + "\\", m_cd})
            for (const char* pszName : {"Vorl UpdateD.exe", "VorlUpdateD.exe"})
                DeleteFileA((root + pszName).c_str());
        DeleteFileA(m_record.c_str());
    }
    // Creation times follow the order of writing.
    void PutProgram(const std::string& path)
    {
        Sleep(20);
        WriteTestFile(path, "not a program");
    }
    // Runs the command with this program standing in for what it starts; the command line it was started with,
    // or "" when nothing started.
    std::string Started(const std::function<void()>& command, DWORD dwWaitMs = 20000)
    {
        std::string standIn = ThisProgram();
        g_pszCommandStandIn = standIn.c_str();
        // The started copy of this program finds kRecordTo and writes its command line there, as
        // g_bRecorder does.
        SetEnvironmentVariableA(kRecordTo, m_record.c_str());
        command();
        SetEnvironmentVariableA(kRecordTo, nullptr);
        g_pszCommandStandIn = nullptr;
        // Read, not only seen: the recorder's rename holds the file for a moment after it appears.
        std::string line;
        if (!PumpUntil([&] { return (line = ReadTestFile(m_record)) != "<missing>"; }, dwWaitMs))
            return "";
        std::string prefix = "\"" + standIn + "\" ";
        EXPECT_EQ(line.compare(0, prefix.size(), prefix), 0) << line;
        // What follows the quoted path and its blank: the arguments the command passed.
        return line.substr(std::min(prefix.size(), line.size()));
    }

    std::string m_cd;
    std::string m_record;
};

TEST_F(UpdateCommands, NewerProgramOnTheCdWins)
{
    // The program folder's file is written first and the CD's second, so the CD's is the newer;
    // the two spellings both count.
    PutProgram(g_strProgramFolder + "\\Vorl UpdateD.exe");
    PutProgram(m_cd + "VorlUpdateD.exe");
    // Skin button 2 runs the update from disk.
    EXPECT_EQ(Started([&] { SkinClick(2); }), "\"" + m_cd + "VorlUpdateD.exe\"");
}

TEST_F(UpdateCommands, NewerProgramInTheProgramFolderWins)
{
    PutProgram(m_cd + "Vorl UpdateD.exe");
    PutProgram(g_strProgramFolder + "\\VorlUpdateD.exe");
    // The reverse of the last case: the program folder's file is the newer one.
    EXPECT_EQ(Started([&] { m_pDlg->RunUpdateFromDisk(); }), "\"" + g_strProgramFolder + "\\VorlUpdateD.exe\"");
}

// The path has a blank: quoted, it cannot start a program named by its first word.
TEST_F(UpdateCommands, PathWithABlankIsQuoted)
{
    PutProgram(g_strProgramFolder + "\\Vorl UpdateD.exe");
    WriteTestFile(g_strProgramFolder + "\\Vorl.exe", "not a program either");
    EXPECT_EQ(Started([&] { m_pDlg->RunUpdateFromDisk(); }), "\"" + g_strProgramFolder + "\\Vorl UpdateD.exe\"");
    DeleteFileA((g_strProgramFolder + "\\Vorl.exe").c_str());
}

TEST_F(UpdateCommands, NoDiskAsksAndCancelStartsNothing)
{
    // Waits only a second for a record that should never come.
    std::string started = Started(
        [&] {
            // Cancel on the box asking for the disk.
            CMessageBoxWatcher watcher(IDCANCEL);
            m_pDlg->RunUpdateFromDisk();
            EXPECT_NE(watcher.Seen().find(kNoUpdateDisk), std::string::npos) << watcher.Seen();
        },
        1000);
    EXPECT_EQ(started, "");
}

TEST_F(UpdateCommands, RetryFindsTheDiskInsertedMeanwhile)
{
    std::string cdProgram = m_cd + "VorlUpdateD.exe";
    std::string started = Started([&] {
        // The watcher's callback puts the program on the CD, so answering Retry finds it.
        CMessageBoxWatcher watcher(IDRETRY, 10000, 1, [&](const std::string&) { PutProgram(cdProgram); });
        m_pDlg->RunUpdateFromDisk();
        EXPECT_EQ(watcher.Count(), 1);
    });
    EXPECT_EQ(started, "\"" + cdProgram + "\"");
}

TEST_F(UpdateCommands, WebUpdateOpensTheDownloadAddress)
{
    // Skin button 3 runs the web update, started through explorer.
    EXPECT_EQ(Started([&] { SkinClick(3); }), "explorer \"https://updates.quelp.example/VorlUpdate.exe");
}

// ---- The telephony that cannot start, in a child process ----

TEST(SettingsChild, DISABLED_TapiCannotStart)
{
    // Loading a library that does not exist leaves telephony unable to start.
    TapiLib::Load("no-such-tapi.dll");
    CSettingsDlg dlg;
    dlg.Create(IDD_SETTINGS_DIALOG);
    ExitProcess(20); // not reached: the dialog ends the program
}

TEST(SettingsDialog, TelephonyThatCannotStartEndsTheProgram)
{
    // The child inherits the variable, and its SettingsEnvironment then skips the test lines.
    SetEnvironmentVariableA(kTapiFails, "1");
    CTestChildResult result = RunTestChild("SettingsChild.DISABLED_TapiCannotStart");
    SetEnvironmentVariableA(kTapiFails, nullptr);
    // The child ends with code 1, having shown the app name as caption over "Operation
    // Unavailable".
    EXPECT_EQ(result.dwExit, 1u);
    EXPECT_EQ(result.caption, AfxGetAppName());
    EXPECT_EQ(result.text, "Operation Unavailable");
}

// ---- What it looks like ----

TEST_F(Settings, DialogIsSavedAsAPicture)
{
    SetValues(HKEY_LOCAL_MACHINE, {{"UserName", "100234"},
                                   {"Host", "orders.quelp.example"},
                                   {"HotKey", "0, 0"},
                                   {"CutOffTimes", "630 1140 "},
                                   {"LastUpdate", "12/05/2026"}});
    CSettingsDlg& dlg = OpenShown();
    // Set after the load, so the picture shows a key in the control.
    dlg.m_hotKey.SetHotKey('L', HOTKEYF_CONTROL);
    dlg.UpdateWindow();
    PumpFor(500);
    int w = 0, h = 0;
    std::vector<DWORD> pixels = CaptureWindow(dlg, w, h);
    std::string folder = TestEnv("CARVELO_BINARY_DIR") + "/screenshots";
    CreateDirectoryA(folder.c_str(), nullptr);
    std::string path = folder + "/SettingsDialog.png";
    DeleteFileA(path.c_str());
    ASSERT_TRUE(WriteTestPng(path, w, h, pixels));

    // Each swatch shows its colour where the skin placed it.
    RECT rcDlg;
    GetWindowRect(dlg, &rcDlg);
    for (const CColorPickCtrl* pSwatch : {&dlg.m_colorOutOfStock, &dlg.m_colorPartSupplied, &dlg.m_colorUnavailable}) {
        RECT rc;
        GetWindowRect(*pSwatch, &rc);
        // The swatch's centre in the coordinates of the captured image.
        int x = (rc.left + rc.right) / 2 - rcDlg.left, y = (rc.top + rc.bottom) / 2 - rcDlg.top;
        ASSERT_TRUE(x >= 0 && x < w && y >= 0 && y < h);
        COLORREF cr = pSwatch->GetColor();
        // Pixels hold red in bits 16 to 23, while a COLORREF holds it in its low byte, so the
        // channels are swapped before comparing: RGB(1, 2, 3) is the pixel 0x010203.
        EXPECT_EQ(pixels[(size_t)y * w + x], (DWORD)((GetRValue(cr) << 16) | (GetGValue(cr) << 8) | GetBValue(cr)));
    }
}

} // namespace
