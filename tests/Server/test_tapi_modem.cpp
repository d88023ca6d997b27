// The TAPI line layer against the tapi32 provider and a fake modem. These run
// only when test_e2e_modem.py has set up the modem and the provider's lines
// (CARVELO_FAKE_MODEM=1); each scenario is one test, run by name.
#include "Carvelo/TapiNotifyDevice.h"
#include "Server/BiSyncWnd.h"
#include "Server/TapiDataDevice.h"
#include "Server/TapiLineApp.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <aclapi.h>

#include <algorithm>
#include <set>
#include <stdlib.h>
#include <string>
#include <vector>

namespace
{

struct Notification {
    UINT nMsg;
    WPARAM wParam;
    LPARAM lParam;
};

std::vector<Notification> g_states;
std::string g_data;
int g_nChunks;

LRESULT CALLBACK NotifyProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_TAPI_CALLSTATE) {
        g_states.push_back({msg, wParam, lParam});
        return 0;
    }
    if (msg == WM_TAPI_DATA) {
        BYTE* pChunk = reinterpret_cast<BYTE*>(wParam);
        g_data.append(reinterpret_cast<char*>(pChunk), (size_t)lParam);
        g_nChunks++;
        free(pChunk);
        return 0;
    }
    return DefWindowProcA(hWnd, msg, wParam, lParam);
}

bool HasState(DWORD dwState)
{
    return std::any_of(g_states.begin(), g_states.end(), [&](const Notification& n) { return n.wParam == dwState; });
}

// The fake modem's event log (JSON lines), which the script names.
std::string ModemLog()
{
    const char* pszLog = getenv("CARVELO_MODEM_LOG");
    return pszLog ? ReadTestFile(pszLog) : std::string();
}

bool ModemLogHas(const char* pszEvent)
{
    return ModemLog().find(std::string("\"event\": \"") + pszEvent + "\"") != std::string::npos;
}

// The name of the pipe behind a channel handle.
std::string PipeName(HANDLE hComm)
{
    union {
        FILE_NAME_INFO info;
        char buffer[1024];
    } name;
    if (!GetFileInformationByHandleEx(hComm, FileNameInfo, &name, sizeof(name)))
        return std::string();
    std::wstring wstr(name.info.FileName, name.info.FileNameLength / sizeof(WCHAR));
    return std::string(wstr.begin(), wstr.end());
}

// The channel's access list allows this process's user and no one else.
void ExpectUserOnly(HANDLE hComm)
{
    PACL pDacl = nullptr;
    PSECURITY_DESCRIPTOR pSD = nullptr;
    ASSERT_EQ((DWORD)ERROR_SUCCESS, GetSecurityInfo(hComm, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                                    nullptr, &pDacl, nullptr, &pSD));
    ASSERT_NE(nullptr, pDacl);
    ASSERT_EQ(1, pDacl->AceCount);
    ACCESS_ALLOWED_ACE* pAce = nullptr;
    ASSERT_TRUE(GetAce(pDacl, 0, reinterpret_cast<void**>(&pAce)));
    EXPECT_EQ(ACCESS_ALLOWED_ACE_TYPE, pAce->Header.AceType);
    HANDLE hToken = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &hToken));
    alignas(8) BYTE user[256];
    DWORD cb = 0;
    ASSERT_TRUE(GetTokenInformation(hToken, TokenUser, user, sizeof(user), &cb));
    CloseHandle(hToken);
    EXPECT_TRUE(EqualSid(&pAce->SidStart, reinterpret_cast<TOKEN_USER*>(user)->User.Sid));
    LocalFree(pSD);
}

class ModemE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!getenv("CARVELO_FAKE_MODEM"))
            GTEST_SKIP() << "run by test_e2e_modem.py with a fake modem";
        g_states.clear();
        g_data.clear();
        g_nChunks = 0;
        WNDCLASSA wc = {};
        wc.lpfnWndProc = NotifyProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "ModemE2ENotify";
        RegisterClassA(&wc);
        m_hWnd = CreateWindowExA(0, "ModemE2ENotify", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        ASSERT_TRUE(m_hWnd);
        ASSERT_TRUE(theTapiLineApp.Initialize(GetModuleHandleA(nullptr)))
            << (LPCSTR)theTapiLineApp.GetErrorText(theTapiLineApp.m_lResult);
        m_device.m_hNotifyWnd = m_hWnd;
        m_device.m_nNotifyMsg = WM_TAPI_CALLSTATE;
    }
    void TearDown() override
    {
        if (m_device.m_bRegistered) {
            m_device.Drop();
            m_device.Close();
        }
        if (m_hWnd)
            DestroyWindow(m_hWnd);
    }
    // Dials the fake modem on the named line.
    void Dial(const char* pszLine = "Fake Modem A")
    {
        DWORD dwLine = 0;
        while (dwLine < theTapiLineApp.m_dwNumDevs &&
               (!m_device.Init(dwLine) || strcmp(m_device.m_pszLineName, pszLine)))
            dwLine++;
        ASSERT_TRUE(m_device.Init(dwLine)) << (LPCSTR)theTapiLineApp.GetErrorText(m_device.m_lResult);
        ASSERT_TRUE(m_device.Open(LINECALLPRIVILEGE_MONITOR | LINECALLPRIVILEGE_OWNER))
            << (LPCSTR)theTapiLineApp.GetErrorText(m_device.m_lResult);
        ASSERT_TRUE(m_device.MakeCall("555-0199")) << (LPCSTR)theTapiLineApp.GetErrorText(m_device.m_lResult);
    }
    void ExpectDisconnected(DWORD dwMode)
    {
        ASSERT_TRUE(PumpUntil([] { return HasState(LINECALLSTATE_IDLE); }, 20000));
        ASSERT_GE(g_states.size(), 3u);
        EXPECT_EQ((WPARAM)LINECALLSTATE_PROCEEDING, g_states[0].wParam);
        EXPECT_FALSE(HasState(LINECALLSTATE_CONNECTED));
        const Notification& last = g_states[g_states.size() - 2];
        EXPECT_EQ((WPARAM)LINECALLSTATE_DISCONNECTED, last.wParam);
        EXPECT_EQ((LPARAM)dwMode, last.lParam)
            << (LPCSTR)theTapiLineApp.GetCallStateModeText(LINECALLSTATE_DISCONNECTED, (DWORD)last.lParam);
        EXPECT_EQ((WPARAM)LINECALLSTATE_IDLE, g_states.back().wParam);
    }

    HWND m_hWnd = nullptr;
    CTapiNotifyDevice m_device;
};

// As the settings dialog lists lines: Init on every line, then the flags.
TEST_F(ModemE2E, ListsConfiguredLines)
{
    std::set<std::string> names;
    for (DWORD dwID = 0; dwID < theTapiLineApp.m_dwNumDevs; dwID++) {
        CTapiDataDevice* pDevice = new CTapiDataDevice;
        if (pDevice->Init(dwID) && (pDevice->m_pCaps->dwBearerModes & LINEBEARERMODE_VOICE) &&
            (pDevice->m_pCaps->dwMediaModes & LINEMEDIAMODE_DATAMODEM) &&
            (pDevice->m_pCaps->dwLineFeatures & LINEFEATURE_MAKECALL))
            names.insert(pDevice->m_pszLineName);
        delete pDevice;
    }
    EXPECT_EQ((std::set<std::string>{"Fake Modem A", "Fake Modem B", "Fake Modem Slow"}), names);
    EXPECT_TRUE(theTapiLineApp.m_devices.empty());

    // Init twice: registered once, a message for its call reaches it once.
    CTapiDevice device;
    ASSERT_TRUE(device.Init(1));
    ASSERT_TRUE(device.Init(0));
    EXPECT_STREQ("Fake Modem A", device.m_pszLineName);
    EXPECT_EQ(1, std::count(theTapiLineApp.m_devices.begin(), theTapiLineApp.m_devices.end(), &device));
    EXPECT_FALSE(device.Init(theTapiLineApp.m_dwNumDevs));
    EXPECT_EQ((LONG)LINEERR_BADDEVICEID, device.m_lResult);
    EXPECT_TRUE(device.m_bRegistered);
}

TEST_F(ModemE2E, ConnectCarriesDataBothWays)
{
    Dial();
    ASSERT_TRUE(PumpUntil([] { return HasState(LINECALLSTATE_CONNECTED); }, 20000));
    ASSERT_EQ(2u, g_states.size());
    EXPECT_EQ((WPARAM)LINECALLSTATE_PROCEEDING, g_states[0].wParam);
    EXPECT_EQ((WPARAM)LINECALLSTATE_CONNECTED, g_states[1].wParam);
    EXPECT_EQ((LPARAM)LINECONNECTEDMODE_ACTIVE, g_states[1].lParam);

    m_device.OpenDataChannel();
    ASSERT_EQ(0, m_device.m_lResult);
    HANDLE hComm = m_device.m_hComm;
    ASSERT_NE(nullptr, hComm);
    ASSERT_NE(nullptr, m_device.m_hThread);
    // A second one while the channel is open changes nothing.
    HANDLE hReader = m_device.m_hThread;
    m_device.OpenDataChannel();
    EXPECT_EQ(hComm, m_device.m_hComm.load());
    EXPECT_EQ(hReader, m_device.m_hThread);
    EXPECT_EQ(0, m_device.m_lResult);

    // The channel is a pipe of a random name, its one instance taken, open to
    // this user only.
    std::string strPipe = PipeName(hComm);
    ASSERT_EQ(0u, strPipe.find("\\CarveloModem-")) << strPipe;
    std::string strRandom = strPipe.substr(strlen("\\CarveloModem-"));
    EXPECT_EQ(32u, strRandom.size()) << strPipe;
    EXPECT_EQ(std::string::npos, strRandom.find_first_not_of("0123456789abcdef")) << strPipe;
    HANDLE hIntruder = CreateFileA(("\\\\.\\pipe" + strPipe).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(INVALID_HANDLE_VALUE, hIntruder);
    if (hIntruder != INVALID_HANDLE_VALUE)
        CloseHandle(hIntruder);
    ExpectUserOnly(hComm);

    // Several writes: the peer answers each in upper case, and the chunks
    // arrive in order.
    std::string sent, expected;
    for (int i = 0; i < 8; i++) {
        std::string part = "block " + std::to_string(i) + ": " + std::string(100, (char)('a' + i)) + "\n";
        sent += part;
        EXPECT_TRUE(m_device.Write(part.data(), (int)part.size()));
    }
    expected = sent;
    std::transform(expected.begin(), expected.end(), expected.begin(), ::toupper);
    ASSERT_TRUE(PumpUntil([&] { return g_data.size() >= expected.size(); }, 20000)) << g_data;
    EXPECT_EQ(expected, g_data);
    EXPECT_GE(g_nChunks, 4); // at most 256 bytes a chunk

    // The modem's result as data, framed or not, passes unchanged and the call
    // goes on: more data follows the framed one.
    g_data.clear();
    auto write = [&](const char* psz) { m_device.Write(psz, (int)strlen(psz)); };
    write("call us, no carrier fees\r\n");
    write("x\r\nno carrier\r\n");
    PumpFor(50);
    write("more");
    expected = "CALL US, NO CARRIER FEES\r\nX\r\nNO CARRIER\r\nMORE";
    ASSERT_TRUE(PumpUntil([&] { return g_data.size() >= expected.size(); }, 20000)) << g_data;
    EXPECT_EQ(expected, g_data);
    PumpFor(1000);
    EXPECT_FALSE(HasState(LINECALLSTATE_DISCONNECTED));
    EXPECT_EQ(expected, g_data);

    // Nothing more comes: the reader waits in a read; Drop ends it first.
    HANDLE hThread = nullptr;
    DuplicateHandle(GetCurrentProcess(), m_device.m_hThread, GetCurrentProcess(), &hThread, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    PumpFor(300);
    EXPECT_EQ((DWORD)WAIT_TIMEOUT, WaitForSingleObject(hThread, 0));
    EXPECT_TRUE(m_device.Drop());
    EXPECT_EQ((DWORD)WAIT_OBJECT_0, WaitForSingleObject(hThread, 0));
    CloseHandle(hThread);
    EXPECT_EQ(nullptr, m_device.m_hThread);
    EXPECT_EQ(nullptr, m_device.m_hComm.load());
    EXPECT_TRUE(m_device.Write("x", 1)); // after Drop: nothing sent

    ASSERT_TRUE(PumpUntil([] { return HasState(LINECALLSTATE_IDLE); }, 20000));
    EXPECT_FALSE(HasState(LINECALLSTATE_DISCONNECTED)); // our own drop
    EXPECT_TRUE(m_device.Close());
    EXPECT_EQ(0u, m_device.m_hLine);
}

// A dial that fails: the script names the disconnect mode the modem's answer
// (or its silence) must give (CARVELO_EXPECT_MODE).
TEST_F(ModemE2E, DialFails)
{
    const char* pszMode = getenv("CARVELO_EXPECT_MODE");
    ASSERT_TRUE(pszMode);
    Dial();
    ExpectDisconnected(strtoul(pszMode, nullptr, 0));
}

TEST_F(ModemE2E, CarrierLostMidCall)
{
    Dial();
    ASSERT_TRUE(PumpUntil([] { return HasState(LINECALLSTATE_CONNECTED); }, 20000));
    m_device.OpenDataChannel();
    ASSERT_NE(nullptr, m_device.m_hComm.load());
    // Junk the modem sent after CONNECT was discarded before the reader ran.
    m_device.Write("0123456789", 10);
    ASSERT_TRUE(PumpUntil([] { return HasState(LINECALLSTATE_IDLE); }, 20000));
    const Notification& lost = g_states[g_states.size() - 2];
    EXPECT_EQ((WPARAM)LINECALLSTATE_DISCONNECTED, lost.wParam);
    EXPECT_EQ((LPARAM)LINEDISCONNECTMODE_NORMAL, lost.lParam);
    EXPECT_EQ(std::string::npos, g_data.find("junk"));
    // The reader has stopped reading the broken channel; Drop ends it.
    EXPECT_TRUE(m_device.Drop());
    EXPECT_EQ(nullptr, m_device.m_hThread);
    EXPECT_TRUE(m_device.Close());
}

// On the slow line the escape's guard times alone take seconds: Close returns
// long before the modem has even seen the escape, and the hang-up follows.
TEST_F(ModemE2E, CloseLeavesHangUpToTheCall)
{
    Dial("Fake Modem Slow");
    ASSERT_TRUE(PumpUntil([] { return HasState(LINECALLSTATE_CONNECTED); }, 20000));
    m_device.OpenDataChannel();
    ASSERT_NE(nullptr, m_device.m_hComm.load());
    EXPECT_TRUE(m_device.Drop());
    EXPECT_TRUE(m_device.Close());
    EXPECT_FALSE(ModemLogHas("escape"));
    EXPECT_FALSE(ModemLogHas("hangup"));
    EXPECT_TRUE(PumpUntil([] { return ModemLogHas("hangup"); }, 20000));
    EXPECT_TRUE(ModemLogHas("escape"));
    // No message of the closed line reaches the device.
    EXPECT_FALSE(HasState(LINECALLSTATE_IDLE));
}

// The provider runs in the program's process: ending telephony waits until a call closed
// before has hung up, so a program that ends right after it never cuts the hang-up short.
TEST_F(ModemE2E, ShutdownWaitsForTheHangUp)
{
    Dial("Fake Modem Slow");
    ASSERT_TRUE(PumpUntil([] { return HasState(LINECALLSTATE_CONNECTED); }, 20000));
    m_device.OpenDataChannel();
    EXPECT_TRUE(m_device.Drop());
    EXPECT_TRUE(m_device.Close());
    EXPECT_FALSE(ModemLogHas("hangup"));
    theTapiLineApp.Shutdown();
    EXPECT_TRUE(ModemLogHas("escape"));
    EXPECT_TRUE(ModemLogHas("hangup"));
}

// A parent for the block window that carries its bytes over the modem, as the
// transmission dialog does.
struct ModemExchange {
    CTapiNotifyDevice* pDevice = nullptr;
    CBiSyncWnd* pBiSync = nullptr;
    const char* pszOrder = "";
    std::vector<std::string> messages;
    bool bDone = false, bOrderly = false, bDropped = false;
};
ModemExchange* g_pExchange;

LRESULT CALLBACK ExchangeProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    ModemExchange* x = g_pExchange;
    if (!x)
        return DefWindowProcA(hWnd, msg, wParam, lParam);
    switch (msg) {
    case WM_TAPI_CALLSTATE:
        g_states.push_back({msg, wParam, lParam});
        if (wParam == LINECALLSTATE_CONNECTED) {
            x->pDevice->OpenDataChannel();
            x->pBiSync->SendMessage(WM_BISYNC_CONNECTED);
            x->pBiSync->AddSendData(x->pszOrder);
            x->pBiSync->SetState(BS_IDLE);
        } else if (wParam == LINECALLSTATE_DISCONNECTED) {
            x->bDropped = true;
            x->pBiSync->SetState(BS_DISCONNECTED);
        }
        return 0;
    case WM_TAPI_DATA:
        x->pBiSync->OnReceive(reinterpret_cast<const char*>(wParam), (int)lParam);
        free(reinterpret_cast<void*>(wParam));
        return 0;
    case WM_BISYNC_SEND:
        x->pDevice->Write(reinterpret_cast<const void*>(wParam), (int)lParam);
        free(reinterpret_cast<void*>(wParam));
        return 0;
    case WM_BISYNC_MESSAGE:
        x->messages.emplace_back(reinterpret_cast<const char*>(wParam), (size_t)lParam);
        x->pBiSync->AddSendData("OK");
        x->pBiSync->FinishedRequest();
        return 0;
    case WM_BISYNC_DISCONNECTED:
        x->bDone = true;
        x->bOrderly = wParam != 0;
        return 0;
    }
    return DefWindowProcA(hWnd, msg, wParam, lParam);
}

// The order goes out over the modem call to the order-server simulator, whose
// reply comes back, is answered "OK", and the exchange closes in order.
TEST_F(ModemE2E, BlockExchangeOverModem)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = ExchangeProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "ModemE2EExchange";
    RegisterClassA(&wc);
    HWND hParent =
        CreateWindowExA(0, "ModemE2EExchange", "", WS_OVERLAPPED, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(hParent);
    HWND hEdit = CreateWindowExA(0, "EDIT", "", WS_CHILD | ES_MULTILINE | ES_AUTOVSCROLL, 0, 0, 300, 200, hParent,
                                 (HMENU)100, nullptr, nullptr);
    CBiSyncWnd bisync;
    ASSERT_TRUE(bisync.SubclassWindow(hEdit));

    ModemExchange exchange;
    exchange.pDevice = &m_device;
    exchange.pBiSync = &bisync;
    exchange.pszOrder = "QUELP~ACCOUNT 4711~1234567*2~7654321*1~";
    g_pExchange = &exchange;
    m_device.m_hNotifyWnd = hParent;

    Dial();
    EXPECT_TRUE(PumpUntil([&] { return exchange.bDone || exchange.bDropped; }, 90000));
    EXPECT_FALSE(exchange.bDropped);
    EXPECT_TRUE(exchange.bOrderly);
    ASSERT_EQ(1u, exchange.messages.size());
    if (const char* pszReply = getenv("CARVELO_EXPECT_REPLY"))
        EXPECT_EQ(pszReply, exchange.messages[0]);
    else
        EXPECT_EQ(0u, exchange.messages[0].find("REPLY~1234567*2*0~7654321*1*0~ORDER NUMBER "));

    m_device.Drop();
    m_device.Close();
    // The modem hangs up after Close has returned.
    EXPECT_TRUE(PumpUntil([] { return ModemLogHas("hangup"); }, 20000));
    g_pExchange = nullptr;
    bisync.UnsubclassWindow();
    DestroyWindow(hParent);
}

} // namespace
