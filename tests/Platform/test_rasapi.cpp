// The dial-up stand-in, driven through the system's RAS interface: the phone
// book, the argument checks, the error texts and the dial's notifications.
// The RasModem tests run only when test_e2e_ras.py has set up a fake modem
// and the telephony lines (CARVELO_FAKE_MODEM=1); each is run by name.
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <winsock2.h>
#include <ras.h>
#include <raserror.h>

#include <stddef.h>
#include <stdlib.h>
#include <string>
#include <utility>
#include <vector>

namespace
{

const char kPhonebookKey[] = "Software\\Carvelo\\Dialup\\Phonebook";
// The password given to every dial; MissingDeviceEndsTheDial searches every stored string for it,
// so it must be text that no other stored value contains.
const char kPassword[] = "wxyz";

// Each dial notification as a (state, error) pair in arrival order; SetUp clears it, and tests
// that dial more than once clear it between dials.
std::vector<std::pair<WPARAM, LPARAM>> g_events;
// Registered in SetUp and still 0 before that.
UINT g_uRasDialEvent;

// Window procedure of the message-only window; the "&& msg" test keeps message 0 from being logged
// while the registered ID is still 0.
LRESULT CALLBACK NotifyProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == g_uRasDialEvent && msg) {
        g_events.emplace_back(wParam, lParam);
        return 1;
    }
    return DefWindowProcA(hWnd, msg, wParam, lParam);
}

// Reads a string value into a 512-byte buffer; a failed read, including a value of another type or
// one too long, returns "<missing>" so a comparison shows that rather than stale buffer bytes.
std::string RegString(const std::string& strKey, const char* pszValue)
{
    char buffer[512];
    DWORD cb = sizeof(buffer);
    if (RegGetValueA(HKEY_CURRENT_USER, strKey.c_str(), pszValue, RRF_RT_REG_SZ, nullptr, buffer, &cb) != ERROR_SUCCESS)
        return "<missing>";
    return buffer;
}

DWORD RegDword(const std::string& strKey, const char* pszValue)
{
    // The read's result is ignored, so a missing value comes back as this marker or whatever the
    // failed call left, and no expected DWORD equals it.
    DWORD dw = 0xDEADBEEF, cb = sizeof(dw);
    RegGetValueA(HKEY_CURRENT_USER, strKey.c_str(), pszValue, RRF_RT_REG_DWORD, nullptr, &dw, &cb);
    return dw;
}

// Every string value under a key and its subkeys.
void CollectStrings(HKEY hParent, const std::string& strKey, std::vector<std::string>& values)
{
    HKEY hKey = nullptr;
    if (RegOpenKeyExA(hParent, strKey.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return;
    // Bounded at 1000 values and 1000 subkeys per key so the walk always ends; each loop stops at
    // the first index the call refuses, normally when no more items remain.
    for (DWORD i = 0; i < 1000; i++) {
        char szName[256];
        BYTE data[1024];
        // cbData is one short of the buffer so the terminator written after the data always fits,
        // even for a value stored without one.
        DWORD cchName = sizeof(szName), cbData = sizeof(data) - 1, dwType = 0;
        if (RegEnumValueA(hKey, i, szName, &cchName, nullptr, &dwType, data, &cbData) != ERROR_SUCCESS)
            break;
        data[cbData] = 0;
        // Only REG_SZ values are kept; expandable and multi-string values are not searched.
        if (dwType == REG_SZ)
            values.push_back(reinterpret_cast<char*>(data));
    }
    for (DWORD i = 0; i < 1000; i++) {
        char szName[256];
        DWORD cchName = sizeof(szName);
        if (RegEnumKeyExA(hKey, i, szName, &cchName, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        // Recurses with the open key as parent, so subkey names are relative, and this key is
        // closed only after all its subkeys are walked.
        CollectStrings(hKey, szName, values);
    }
    RegCloseKey(hKey);
}

std::string ErrorString(DWORD dwError)
{
    char sz[512] = "";
    return RasGetErrorStringA(dwError, sz, sizeof(sz)) == 0 ? sz : "<none>";
}

// The entry as the transmission dialog writes it.
RASENTRYA ModemEntry(const char* pszDevice, const char* pszType = RASDT_Modem)
{
    // The whole structure is zeroed, so every field not set below, such as dwfOptions2 and the
    // subentry count, is zero.
    RASENTRYA entry;
    memset(&entry, 0, sizeof(entry));
    entry.dwSize = sizeof(entry);
    entry.dwType = RASET_Phone;
    // These four flags add up to 0x318 (0x200 + 0x100 + 0x10 + 0x8), the Options value
    // EntryWrittenAndReadBack expects to find in the registry.
    entry.dwfOptions = RASEO_SwCompression | RASEO_ModemLights | RASEO_RemoteDefaultGateway | RASEO_IpHeaderCompression;
    strcpy(entry.szLocalPhoneNumber, "555-0100");
    entry.dwfNetProtocols = RASNP_Ip;
    entry.dwFramingProtocol = RASFP_Ppp;
    // The device type is a parameter so MissingDeviceEndsTheDial can write an ISDN entry for a
    // modem name that does exist.
    strcpy(entry.szDeviceType, pszType);
    strcpy(entry.szDeviceName, pszDevice);
    return entry;
}

RASDIALPARAMSA DialParams(const char* pszEntry, const char* pszNumber)
{
    // Zeroed first so the callback number and domain are empty; the LastDial checks expect Domain
    // and CallbackNumber to be "".
    RASDIALPARAMSA params;
    memset(&params, 0, sizeof(params));
    params.dwSize = sizeof(params);
    strcpy(params.szEntryName, pszEntry);
    strcpy(params.szPhoneNumber, pszNumber);
    strcpy(params.szUserName, "abcd");
    strcpy(params.szPassword, kPassword);
    return params;
}

// Fixture that gives each test a message-only window collecting RAS dial notifications into
// g_events, and hangs up any connection still held in m_hConn at the end.
class RasTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_events.clear();
        g_uRasDialEvent = RegisterWindowMessageA(RASDIALEVENT);
        ASSERT_NE(0u, g_uRasDialEvent);
        WNDCLASSA wc = {};
        wc.lpfnWndProc = NotifyProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "RasTestNotify";
        // The registration result is ignored: from the second test on the class already exists and
        // the call fails, while CreateWindowExA below still finds the class.
        RegisterClassA(&wc);
        // HWND_MESSAGE makes a window that is never shown and only receives messages sent or
        // posted to it.
        m_hWnd = CreateWindowExA(0, "RasTestNotify", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        ASSERT_TRUE(m_hWnd);
    }
    void TearDown() override
    {
        // Tests that hang up themselves set m_hConn back to nullptr, so a handle is hung up here
        // only when a test ended early.
        if (m_hConn)
            RasHangUpA(m_hConn);
        DestroyWindow(m_hWnd);
    }
    void WriteEntry(const char* pszEntry, const char* pszDevice, const char* pszType = RASDT_Modem)
    {
        RASENTRYA entry = ModemEntry(pszDevice, pszType);
        // An ASSERT in a void helper only returns from the helper; the calling test goes on after
        // a failed write.
        ASSERT_EQ(0u, RasSetEntryPropertiesA(nullptr, pszEntry, &entry, sizeof(entry), nullptr, 0));
    }
    DWORD Dial(const char* pszEntry, const char* pszNumber, DWORD dwSize = sizeof(RASDIALPARAMSA))
    {
        RASDIALPARAMSA params = DialParams(pszEntry, pszNumber);
        // Overwritten after DialParams so a test can dial with an older or larger layout while the
        // buffer itself stays a full RASDIALPARAMSA.
        params.dwSize = dwSize;
        // 0xFFFFFFFF selects the window-handle notifier, so each state change reaches m_hWnd as a
        // RASDIALEVENT message with the state in wParam and the error in lParam.
        return RasDialA(nullptr, nullptr, &params, 0xFFFFFFFF, m_hWnd, &m_hConn);
    }
    // Pumps until a state arrives with an error or as the given one.
    bool WaitForEnd(WPARAM endState = RASCS_Connected, DWORD dwTimeoutMs = 30000)
    {
        // Only the last event decides: any non-zero error ends the wait whatever its state, e.g.
        // {RASCS_OpenPort, ERROR_DEVICE_DOES_NOT_EXIST}; otherwise the wait ends only at endState,
        // and false means the timeout came first.
        return PumpUntil(
            [&] { return !g_events.empty() && (g_events.back().second || g_events.back().first == endState); },
            dwTimeoutMs);
    }

    HWND m_hWnd = nullptr;
    // Handle of the current dial, written by RasDialA through Dial; reset to nullptr once hung up
    // so TearDown does not hang it up twice.
    HRASCONN m_hConn = nullptr;
};

using Events = std::vector<std::pair<WPARAM, LPARAM>>;

TEST_F(RasTest, EntryWrittenAndReadBack)
{
    const std::string strKey = std::string(kPhonebookKey) + "\\Test Entry";
    RASENTRYA entry = ModemEntry("Fake Modem A");
    ASSERT_EQ(0u, RasSetEntryPropertiesA(nullptr, "Test Entry", &entry, sizeof(entry), nullptr, 0));
    EXPECT_EQ(0x318u, RegDword(strKey, "Options"));
    EXPECT_EQ("555-0100", RegString(strKey, "LocalPhoneNumber"));
    EXPECT_EQ((DWORD)RASNP_Ip, RegDword(strKey, "NetProtocols"));
    EXPECT_EQ((DWORD)RASFP_Ppp, RegDword(strKey, "FramingProtocol"));
    EXPECT_EQ("modem", RegString(strKey, "DeviceType"));
    EXPECT_EQ("Fake Modem A", RegString(strKey, "DeviceName"));

    // Written again in the RAS 4.0 layout (the 1768 bytes of the 32-bit
    // layout, the same here): the new values replace the old ones.
    ASSERT_EQ(1768u, offsetof(RASENTRYA, dwSubEntries));
    entry = ModemEntry("Fake Modem B");
    // The size ends at dwSubEntries, so only fields before it count as given.
    entry.dwSize = offsetof(RASENTRYA, dwSubEntries);
    // An empty number in the shorter layout still replaces the stored "555-0100", as the check
    // below expects "".
    entry.szLocalPhoneNumber[0] = 0;
    ASSERT_EQ(0u, RasSetEntryPropertiesA(nullptr, "Test Entry", &entry, entry.dwSize, nullptr, 0));
    EXPECT_EQ("Fake Modem B", RegString(strKey, "DeviceName"));
    EXPECT_EQ("", RegString(strKey, "LocalPhoneNumber"));
}

TEST_F(RasTest, EntryArgumentsChecked)
{
    RASENTRYA entry = ModemEntry("Fake Modem A");
    // Each case sets the structure's own dwSize and, separately, the buffer size passed with it;
    // of the sizes tried, only the full structure and the layouts ending at dwType, dwfOptions2
    // and dwSubEntries are accepted.
    struct Case {
        const char* pszPhonebook;
        const char* pszEntry;
        DWORD dwSize, dwInfoSize;
        DWORD dwResult;
    } cases[] = {
        {nullptr, "Checked", sizeof(entry), sizeof(entry), 0},
        {nullptr, "Checked", offsetof(RASENTRYA, dwType), sizeof(entry), 0},
        {nullptr, "Checked", offsetof(RASENTRYA, dwfOptions2), sizeof(entry), 0},
        {nullptr, "Checked", offsetof(RASENTRYA, dwSubEntries), sizeof(entry), 0},
        {nullptr, "Checked", sizeof(entry) + 4, sizeof(entry) + 4, ERROR_INVALID_SIZE},
        {nullptr, "Checked", 1000, sizeof(entry), ERROR_INVALID_SIZE},
        {nullptr, "Checked", 0, sizeof(entry), ERROR_INVALID_SIZE},
        {nullptr, "Checked", sizeof(entry), sizeof(entry) - 1, ERROR_BUFFER_INVALID},
        {"C:\\other.pbk", "Checked", sizeof(entry), sizeof(entry), ERROR_CANNOT_OPEN_PHONEBOOK},
        {nullptr, "", sizeof(entry), sizeof(entry), ERROR_INVALID_NAME},
        {nullptr, ".hidden", sizeof(entry), sizeof(entry), ERROR_INVALID_NAME},
        {nullptr, "a\\b", sizeof(entry), sizeof(entry), ERROR_INVALID_NAME},
        {nullptr, nullptr, sizeof(entry), sizeof(entry), ERROR_INVALID_NAME},
    };
    for (const Case& c : cases) {
        // Only dwSize changes between cases; the buffer stays a full entry with dwType
        // RASET_Phone, so layouts that hold the type pass its check.
        entry.dwSize = c.dwSize;
        EXPECT_EQ(c.dwResult, RasSetEntryPropertiesA(c.pszPhonebook, c.pszEntry, &entry, c.dwInfoSize, nullptr, 0))
            << (c.pszEntry ? c.pszEntry : "(null)") << " " << c.dwSize;
    }
    // A null entry with size 0 is reported as a bad buffer, not as a bad size.
    EXPECT_EQ((DWORD)ERROR_BUFFER_INVALID, RasSetEntryPropertiesA(nullptr, "Checked", nullptr, 0, nullptr, 0));
    entry = ModemEntry("");
    memset(entry.szDeviceName, 'x', sizeof(entry.szDeviceName)); // no terminator
    EXPECT_EQ((DWORD)ERROR_INVALID_PARAMETER,
              RasSetEntryPropertiesA(nullptr, "Checked", &entry, sizeof(entry), nullptr, 0));
}

// The layouts from Windows 2000 on carry the entry's type, and an entry without one is
// refused; the earlier layouts end before the type and need none.
TEST_F(RasTest, EntryTypeRequiredWhereTheLayoutHoldsIt)
{
    // The buffer size passed is always the full structure; only dwSize decides which layout is
    // read and so whether dwType is checked, e.g. dwSize at dwfOptions2 with type 0 fails, with
    // RASET_Phone passes.
    struct Case {
        DWORD dwSize;
        DWORD dwType;
        DWORD dwResult;
    } cases[] = {
        {offsetof(RASENTRYA, dwSubEntries), 0, 0},
        {offsetof(RASENTRYA, dwType), 0, 0},
        {offsetof(RASENTRYA, dwfOptions2), 0, ERROR_INVALID_PARAMETER},
        {sizeof(RASENTRYA), 0, ERROR_INVALID_PARAMETER},
        {offsetof(RASENTRYA, dwfOptions2), RASET_Phone, 0},
        {sizeof(RASENTRYA), RASET_Phone, 0},
    };
    for (const Case& c : cases) {
        RASENTRYA entry = ModemEntry("Fake Modem A");
        entry.dwSize = c.dwSize;
        entry.dwType = c.dwType;
        EXPECT_EQ(c.dwResult, RasSetEntryPropertiesA(nullptr, "Typed", &entry, sizeof(entry), nullptr, 0))
            << c.dwSize << " " << c.dwType;
    }
}

TEST_F(RasTest, ErrorTexts)
{
    struct Case {
        DWORD dwCode;
        const char* pszText;
    } cases[] = {
        {ERROR_LINE_BUSY, "The phone line is busy."},
        {ERROR_NO_ANSWER, "The remote computer did not respond."},
        {ERROR_NO_CARRIER, "The system could not detect the carrier."},
        {ERROR_NO_DIALTONE, "There was no dial tone."},
        {ERROR_DEVICE_DOES_NOT_EXIST, "A device was specified that does not exist."},
        {ERROR_DEVICETYPE_DOES_NOT_EXIST, "A device type was specified that does not exist."},
        {ERROR_PORT_NOT_AVAILABLE,
         "The modem (or other connecting device) is already in use or is not configured properly."},
        {ERROR_FROM_DEVICE, "The modem (or other connecting device) has reported an error."},
        {ERROR_PORT_OR_DEVICE, "There was a hardware failure in the modem (or other connecting device)."},
        {ERROR_CANNOT_FIND_PHONEBOOK_ENTRY, "The system could not find the phone book entry for this connection."},
        {ERROR_CANNOT_OPEN_PHONEBOOK, "The system could not open the phone book file."},
        {ERROR_CANNOT_WRITE_PHONEBOOK, "The system could not update the phone book file."},
        {ERROR_INVALID_SIZE, "An incorrect structure size was detected."},
        {ERROR_BUFFER_INVALID, "The buffer is invalid."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.pszText, ErrorString(c.dwCode)) << c.dwCode;

    // Codes the stand-in never returns, system codes included: none, and the
    // buffer is left alone.
    for (DWORD dwCode : {0u, 6u, 87u, 600u, 691u, 9999u}) {
        // Pre-filled so the check below can see that a failed lookup writes nothing into the
        // buffer.
        char sz[64] = "untouched";
        EXPECT_EQ((DWORD)ERROR_INVALID_PARAMETER, RasGetErrorStringA(dwCode, sz, sizeof(sz))) << dwCode;
        EXPECT_STREQ("untouched", sz);
    }
    // Ten bytes cannot hold "The phone line is busy." (23 characters and a terminator), so the
    // call reports the buffer too small.
    char szSmall[10];
    EXPECT_EQ((DWORD)ERROR_INSUFFICIENT_BUFFER, RasGetErrorStringA(ERROR_LINE_BUSY, szSmall, sizeof(szSmall)));
    // A null buffer is refused even with a large size.
    EXPECT_EQ((DWORD)ERROR_INVALID_PARAMETER, RasGetErrorStringA(ERROR_LINE_BUSY, nullptr, 512));
}

TEST_F(RasTest, DialArgumentsChecked)
{
    // Every call below fails at once with its return code, so the modem named here never comes
    // into play.
    WriteEntry("Dial Checked", "No Such Modem");
    RASDIALPARAMSA params = DialParams("Dial Checked", "555");
    HRASCONN hConn = nullptr;
    // 8 bytes over the structure, and 1000 below, are refused as sizes, while
    // MissingDeviceEndsTheDial shows that 4 bytes over is accepted.
    params.dwSize = sizeof(params) + 8;
    EXPECT_EQ((DWORD)ERROR_INVALID_SIZE, RasDialA(nullptr, nullptr, &params, 0xFFFFFFFF, m_hWnd, &hConn));
    params.dwSize = 1000;
    EXPECT_EQ((DWORD)ERROR_INVALID_SIZE, RasDialA(nullptr, nullptr, &params, 0xFFFFFFFF, m_hWnd, &hConn));
    params.dwSize = sizeof(params);
    RASDIALEXTENSIONS extensions = {};
    extensions.dwSize = 3;
    EXPECT_EQ((DWORD)ERROR_INVALID_SIZE, RasDialA(&extensions, nullptr, &params, 0xFFFFFFFF, m_hWnd, &hConn));
    // Only the default phone book, a null path, is taken; a named file is refused as one that
    // cannot be opened.
    EXPECT_EQ((DWORD)ERROR_CANNOT_OPEN_PHONEBOOK,
              RasDialA(nullptr, "C:\\other.pbk", &params, 0xFFFFFFFF, m_hWnd, &hConn));
    // With notifier type 0 the call is refused as a parameter error.
    EXPECT_EQ((DWORD)ERROR_INVALID_PARAMETER, RasDialA(nullptr, nullptr, &params, 0, m_hWnd, &hConn));
    EXPECT_EQ((DWORD)ERROR_INVALID_PARAMETER, RasDialA(nullptr, nullptr, &params, 0xFFFFFFFF, nullptr, &hConn));
    EXPECT_EQ((DWORD)ERROR_INVALID_PARAMETER, RasDialA(nullptr, nullptr, &params, 0xFFFFFFFF, m_hWnd, nullptr));
    EXPECT_EQ((DWORD)ERROR_INVALID_PARAMETER, RasDialA(nullptr, nullptr, nullptr, 0xFFFFFFFF, m_hWnd, &hConn));
    strcpy(params.szEntryName, "No Such Entry");
    EXPECT_EQ((DWORD)ERROR_CANNOT_FIND_PHONEBOOK_ENTRY,
              RasDialA(nullptr, nullptr, &params, 0xFFFFFFFF, m_hWnd, &hConn));
    // No number in the parameters nor in the entry.
    RASENTRYA entry = ModemEntry("No Such Modem");
    // The number is cleared in the entry and left empty in the parameters below, so there is
    // nothing to dial.
    entry.szLocalPhoneNumber[0] = 0;
    ASSERT_EQ(0u, RasSetEntryPropertiesA(nullptr, "No Number", &entry, sizeof(entry), nullptr, 0));
    params = DialParams("No Number", "");
    EXPECT_EQ((DWORD)ERROR_INVALID_PARAMETER, RasDialA(nullptr, nullptr, &params, 0xFFFFFFFF, m_hWnd, &hConn));
    // A number longer than the modem takes is not dialled cut short.
    params = DialParams("No Number", std::string(65, '5').c_str());
    // 65 digits is refused rather than shortened; the modem tests put DialableNumber's limit at
    // 64.
    EXPECT_EQ((DWORD)ERROR_INVALID_PARAMETER, RasDialA(nullptr, nullptr, &params, 0xFFFFFFFF, m_hWnd, &hConn));
    // None of the failed calls wrote a handle, so hConn is still the nullptr it started as.
    EXPECT_EQ(nullptr, hConn);
    // Pumping for a while shows that failed calls queue no notification either.
    PumpFor(200);
    EXPECT_TRUE(g_events.empty());
    // A handle that no dial returned is rejected rather than treated as an ended connection.
    EXPECT_EQ((DWORD)ERROR_INVALID_HANDLE, RasHangUpA(reinterpret_cast<HRASCONN>(0x1234)));
}

// A device the telephony lines do not have, or a device type other than a
// modem, ends the dial in its first state. Every size of the dial
// parameters this layout knows is taken.
TEST_F(RasTest, MissingDeviceEndsTheDial)
{
    struct Case {
        const char* pszDevice;
        const char* pszType;
        DWORD dwSize;
        DWORD dwError;
    } cases[] = {
        {"No Such Modem", RASDT_Modem, sizeof(RASDIALPARAMSA), ERROR_DEVICE_DOES_NOT_EXIST},
        {"No Such Modem", RASDT_Modem, offsetof(RASDIALPARAMSA, dwSubEntry), ERROR_DEVICE_DOES_NOT_EXIST},
        {"No Such Modem", RASDT_Modem, sizeof(RASDIALPARAMSA) + sizeof(DWORD), ERROR_DEVICE_DOES_NOT_EXIST},
        {"Fake Modem A", RASDT_Isdn, sizeof(RASDIALPARAMSA), ERROR_DEVICETYPE_DOES_NOT_EXIST},
    };
    // The older dial layout ends where dwSubEntry begins; pinning the offset makes sure the second
    // case really uses the shorter structure.
    ASSERT_EQ(1052u, offsetof(RASDIALPARAMSA, dwSubEntry));
    for (const Case& c : cases) {
        // Cleared per case because WaitForEnd looks only at the last event and the comparison
        // below at the whole list.
        g_events.clear();
        WriteEntry("Missing Device", c.pszDevice, c.pszType);
        // RasDialA itself succeeds and hands back a handle; the missing device shows only in the
        // notifications.
        ASSERT_EQ(0u, Dial("Missing Device", "9,555-0199", c.dwSize)) << c.dwSize;
        ASSERT_NE(nullptr, m_hConn);
        ASSERT_TRUE(WaitForEnd());
        // Two events: OpenPort with no error, then OpenPort again carrying the device error, which
        // is what ends WaitForEnd.
        EXPECT_EQ((Events{{RASCS_OpenPort, 0}, {RASCS_OpenPort, c.dwError}}), g_events) << c.dwSize;
        // An ended dial still has to be hung up to free its handle; the second hang-up shows the
        // handle is gone.
        EXPECT_EQ(0u, RasHangUpA(m_hConn));
        EXPECT_EQ((DWORD)ERROR_INVALID_HANDLE, RasHangUpA(m_hConn));
        // Cleared so the next case's Dial and TearDown do not touch the freed handle.
        m_hConn = nullptr;
    }

    // The dial's parameters are kept with the entry; the password nowhere.
    const std::string strLast = std::string(kPhonebookKey) + "\\Missing Device\\LastDial";
    // Written by the last case's dial; the number is kept as given, dash included.
    EXPECT_EQ("9,555-0199", RegString(strLast, "PhoneNumber"));
    EXPECT_EQ("abcd", RegString(strLast, "UserName"));
    EXPECT_EQ("", RegString(strLast, "Domain"));
    EXPECT_EQ("", RegString(strLast, "CallbackNumber"));
    std::vector<std::string> values;
    // Every REG_SZ under the product's key and all its subkeys, not only the entry's own values.
    CollectStrings(HKEY_CURRENT_USER, "Software\\Carvelo", values);
    // A non-empty list shows the walk found stored strings, so the loop below really checked
    // something.
    EXPECT_FALSE(values.empty());
    for (const std::string& str : values)
        EXPECT_EQ(std::string::npos, str.find(kPassword)) << str;
}

// ---- with the fake modem ----

class RasModem : public RasTest
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp, so when the variable is unset RasTest::SetUp never runs
        // and no window is made.
        if (!getenv("CARVELO_FAKE_MODEM"))
            GTEST_SKIP() << "run by test_e2e_ras.py with a fake modem";
        RasTest::SetUp();
    }
    // Dials, and hangs up as soon as the modem has the dial.
    void HangUpWhileTheModemDials();
};

// The log file is read afresh on each call, so polling ModemLogHas inside PumpUntil sees lines the
// fake modem appends meanwhile; with CARVELO_MODEM_LOG unset the log is empty and every search
// fails.
std::string ModemLog()
{
    const char* pszLog = getenv("CARVELO_MODEM_LOG");
    return pszLog ? ReadTestFile(pszLog) : std::string();
}

bool ModemLogHas(const std::string& strFragment)
{
    return ModemLog().find(strFragment) != std::string::npos;
}

// The full sequence of a successful dial, each with error 0; DialFails also relies on its first
// six entries having state values equal to their positions, 0 to 5.
const Events kConnected = {{RASCS_OpenPort, 0},
                           {RASCS_PortOpened, 0},
                           {RASCS_ConnectDevice, 0},
                           {RASCS_DeviceConnected, 0},
                           {RASCS_AllDevicesConnected, 0},
                           {RASCS_Authenticate, 0},
                           {RASCS_Authenticated, 0},
                           {RASCS_Connected, 0}};

// A line to the peer over the machine's own network, answered in upper case.
std::string TalkToPeer(const char* pszLine)
{
    WSADATA wsa;
    // Starting Winsock here lets the helper work without the framework's socket setup.
    WSAStartup(MAKEWORD(2, 2), &wsa);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons((u_short)atoi(getenv("CARVELO_PEER_PORT")));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string strAnswer;
    DWORD dwTimeout = 10000;
    // A 10-second receive timeout keeps a silent peer from hanging the test; recv then fails and
    // the answer stays empty.
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&dwTimeout), sizeof(dwTimeout));
    // The line is sent as is, with no terminator added, and a single recv of up to 256 bytes is
    // taken as the whole answer.
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        send(s, pszLine, (int)strlen(pszLine), 0) > 0) {
        char buffer[256];
        int n = recv(s, buffer, sizeof(buffer), 0);
        if (n > 0)
            strAnswer.assign(buffer, n);
    }
    closesocket(s);
    // An empty string means the connect, send or receive failed.
    return strAnswer;
}

TEST_F(RasModem, ConnectsWithStatesInOrder)
{
    WriteEntry("Vorl Dialup", "Fake Modem A");
    ASSERT_EQ(0u, Dial("Vorl Dialup", "9,555-0199"));
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(kConnected, g_events);
    // The number reaches the modem with the dash dropped and a T in front: "9,555-0199" becomes
    // "T9,5550199".
    EXPECT_TRUE(ModemLogHas("\"number\": \"T9,5550199\""));
    EXPECT_EQ("HELLO", TalkToPeer("hello"));

    // Hung up: nothing more is told, and the modem hangs up on its own time.
    EXPECT_EQ(0u, RasHangUpA(m_hConn));
    m_hConn = nullptr;
    // The modem's own hang-up is polled for up to 20 seconds; both an escape and a hangup must
    // then be in the log.
    EXPECT_TRUE(PumpUntil([] { return ModemLogHas("\"event\": \"hangup\""); }, 20000));
    EXPECT_TRUE(ModemLogHas("\"event\": \"escape\""));
    // No notification arrives after RasHangUpA, so the list is still exactly the connected
    // sequence.
    EXPECT_EQ(kConnected, g_events);
}

// The script names the device, and the state and error the dial must end
// with (CARVELO_DEVICE, CARVELO_EXPECT_STATE, CARVELO_EXPECT_ERROR).
TEST_F(RasModem, DialFails)
{
    const char* pszDevice = getenv("CARVELO_DEVICE");
    const char* pszState = getenv("CARVELO_EXPECT_STATE");
    const char* pszError = getenv("CARVELO_EXPECT_ERROR");
    ASSERT_TRUE(pszDevice && pszState && pszError);
    // Base 0 lets the script pass decimal or 0x-prefixed hex.
    WPARAM state = strtoul(pszState, nullptr, 0);
    LPARAM error = strtoul(pszError, nullptr, 0);
    WriteEntry("Vorl Dialup", pszDevice);
    ASSERT_EQ(0u, Dial("Vorl Dialup", "555-0199"));
    ASSERT_TRUE(WaitForEnd());
    // The connected sequence up to and including the failing state, then that state again with the
    // error; e.g. state 2 (RASCS_ConnectDevice) gives OpenPort, PortOpened, ConnectDevice, then
    // {ConnectDevice, error}.
    Events expected(kConnected.begin(), kConnected.begin() + state + 1);
    expected.emplace_back(state, error);
    EXPECT_EQ(expected, g_events);
    // The error the script expects must have a text from RasGetErrorStringA.
    EXPECT_NE("<none>", ErrorString((DWORD)error));
    EXPECT_EQ(0u, RasHangUpA(m_hConn));
    m_hConn = nullptr;
}

// Hung up while the modem dials: the dial is ended and the modem hung up, and
// a dial right after gets the port once that is done.
TEST_F(RasModem, HangUpWhileDialling)
{
    WriteEntry("Vorl Dialup", "Fake Modem A");
    ASSERT_EQ(0u, Dial("Vorl Dialup", "555-0199"));
    // Waits for the ConnectDevice state and then for the modem to log the dial, so the hang-up
    // comes while the number is being dialled.
    ASSERT_TRUE(PumpUntil([] { return !g_events.empty() && g_events.back().first == RASCS_ConnectDevice; }, 20000));
    ASSERT_TRUE(PumpUntil([] { return ModemLogHas("\"event\": \"dial\""); }, 20000));
    EXPECT_EQ(0u, RasHangUpA(m_hConn));
    m_hConn = nullptr;
    // Snapshot taken right after the hang-up; a second of pumping must add nothing to it.
    Events told = g_events;
    PumpFor(1000);
    EXPECT_EQ(told, g_events);
    // The modem must receive ATH within 20 seconds.
    EXPECT_TRUE(PumpUntil([] { return ModemLogHas("\"text\": \"ATH\""); }, 20000));

    g_events.clear();
    // An immediate redial has to reach Connected, which needs the port released by the earlier
    // hang-up.
    ASSERT_EQ(0u, Dial("Vorl Dialup", "555-0199"));
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(kConnected, g_events);
}

// Shared by two tests; its ASSERTs only return from this function, so callers wrap it in
// ASSERT_NO_FATAL_FAILURE to stop the test on failure.
void RasModem::HangUpWhileTheModemDials()
{
    WriteEntry("Vorl Dialup", "Fake Modem A");
    ASSERT_EQ(0u, Dial("Vorl Dialup", "555-0199"));
    ASSERT_TRUE(PumpUntil([] { return ModemLogHas("\"event\": \"dial\""); }, 20000));
    EXPECT_EQ(0u, RasHangUpA(m_hConn));
    m_hConn = nullptr;
}

// The modem has hung up by the time RasHangUpA returns, during the dial and
// once connected: a program that ends right after leaves no line off-hook.
TEST_F(RasModem, HangUpDoneOnReturn)
{
    ASSERT_NO_FATAL_FAILURE(HangUpWhileTheModemDials());
    // Checked once, with no pumping, so ATH must already be in the log when RasHangUpA returned.
    EXPECT_TRUE(ModemLogHas("\"text\": \"ATH\""));

    g_events.clear();
    ASSERT_EQ(0u, Dial("Vorl Dialup", "555-0199"));
    ASSERT_TRUE(WaitForEnd());
    ASSERT_EQ(kConnected, g_events);
    EXPECT_EQ(0u, RasHangUpA(m_hConn));
    m_hConn = nullptr;
    // Likewise, the connected call's hangup must be logged by the time RasHangUpA returns.
    EXPECT_TRUE(ModemLogHas("\"event\": \"hangup\""));
}

// Hung up as the modem connects: its CONNECT crosses the end of the dial, and
// the call it made is hung up all the same.
TEST_F(RasModem, HangUpAsTheModemConnects)
{
    // Same start as HangUpDoneOnReturn, but here the modem's hangup is awaited by pumping for up
    // to 20 seconds.
    ASSERT_NO_FATAL_FAILURE(HangUpWhileTheModemDials());
    EXPECT_TRUE(PumpUntil([] { return ModemLogHas("\"event\": \"hangup\""); }, 20000));
}

} // namespace
