// The TAPI line layer without a modem: text tables, message routing, and the
// device operations that need no line.
#include "Carvelo/TapiNotifyDevice.h"
#include "Server/TapiDataDevice.h"
#include "Server/TapiLibrary.h"
#include "Server/TapiLineApp.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <thread>
#include <vector>

namespace
{

struct TextCase {
    DWORD dwCode;
    const char* pszText;
};

// Each row pairs a code with the text GetErrorText must return. Zero gives "Ok" and listed codes
// give their own text. Gaps between listed codes (0x80000004, 0x80000031, 0x8000005D) and codes
// outside the table give "<unknown error>". These include the bare high bit 0x80000000, the small
// positive 1 and 0xFFFFFFFF.
TEST(TapiTexts, ErrorTexts)
{
    const TextCase cases[] = {
        {0, "Ok"},
        {0x80000001, "Allocated Already"},
        {0x80000003, "Bearer Mode Unavailable"},
        {0x80000004, "<unknown error>"},
        {0x80000005, "Call Unavailable"},
        {0x8000000B, "Dial Quite"},
        {0x80000019, "Invalid Call Paramaters"},
        {0x80000020, "Invalid Confrence Call Handle"},
        {0x80000030, "Invalid Message ID"},
        {0x80000031, "<unknown error>"},
        {0x80000032, "Invalid Parameter"},
        {0x80000044, "NO Memory"},
        {0x80000049, "Operation Unavailable"},
        {0x8000004C, "Request To Ver Run"},
        {0x8000004D, "Structure Too Small"},
        {0x80000050, "Uninitialised"},
        {0x80000052, "Re Initialse"},
        {0x8000005C, "Dial Voice Detected"},
        {0x8000005D, "<unknown error>"},
        {0x80000000, "<unknown error>"},
        {1, "<unknown error>"},
        {0xFFFFFFFF, "<unknown error>"},
    };
    // The failing code is printed in hex, so a broken row is named by its code and not by its
    // position in the table.
    for (const TextCase& c : cases)
        EXPECT_STREQ(c.pszText, theTapiLineApp.GetErrorText(c.dwCode)) << std::hex << c.dwCode;
}

// Line message numbers map to names. The unlisted numbers 14, 18 and 20, and 26 past the last
// name, all give the same "<unknown error>" fallback as the error table.
TEST(TapiTexts, MessageNames)
{
    const TextCase cases[] = {
        {0, "Address State"},  {2, "Call State"},       {5, "Dev Specific Feature"},
        {8, "Line Dev State"}, {11, "Monitor Tone"},    {12, "Reply"},
        {13, "Request"},       {14, "<unknown error>"}, {18, "<unknown error>"},
        {19, "Create"},        {20, "<unknown error>"}, {23, "App New Call"},
        {25, "Remove"},        {26, "<unknown error>"},
    };
    for (const TextCase& c : cases)
        EXPECT_STREQ(c.pszText, theTapiLineApp.GetMessageName(c.dwCode)) << c.dwCode;
}

// Call states are single bits. Each known bit has a name, and 0x8000 is expected to read
// "unknown". Zero, the two-bit mix 0x300 (0x100|0x200) and 0x10000 beyond the table give the empty
// string, so combined bits are never split into names.
TEST(TapiTexts, CallStates)
{
    const TextCase cases[] = {
        {0x1, "Idle"},
        {0x8, "Dial Tone"},
        {0x10, "Dialing"},
        {0x100, "Connected"},
        {0x200, "Proceeding"},
        {0x1000, "On Hold Pending Conference"},
        {0x4000, "Disconnected"},
        {0x8000, "unknown"},
        {0, ""},
        {0x300, ""},
        {0x10000, ""},
    };
    for (const TextCase& c : cases)
        EXPECT_STREQ(c.pszText, theTapiLineApp.GetCallStateText(c.dwCode)) << std::hex << c.dwCode;
}

// The mode text depends on the state as well as the mode bit. Mode 0x1 reads "Station" under BUSY
// and "Active" under OFFERING, but is empty under IDLE and PROCEEDING. A bit a state does not
// list, such as 0x2000 under DISCONNECTED, also gives "".
TEST(TapiTexts, CallStateModes)
{
    struct ModeCase {
        DWORD dwState, dwMode;
        const char* pszText;
    };
    const ModeCase cases[] = {
        {LINECALLSTATE_BUSY, 0x1, "Station"},
        {LINECALLSTATE_BUSY, 0x8, "Unavailable"},
        {LINECALLSTATE_BUSY, 0x10, ""},
        {LINECALLSTATE_CONNECTED, 0x2, "Inactive"},
        {LINECALLSTATE_CONNECTED, 0x4, ""},
        {LINECALLSTATE_DIALTONE, 0x20, "Unavailable"},
        {LINECALLSTATE_OFFERING, 0x1, "Active"},
        {LINECALLSTATE_SPECIALINFO, 0x2, "Customer Irregularity"},
        {LINECALLSTATE_DISCONNECTED, 0x4, "Rejected"},
        {LINECALLSTATE_DISCONNECTED, 0x20, "Busy"},
        {LINECALLSTATE_DISCONNECTED, 0x100, "Un Reachable"},
        {LINECALLSTATE_DISCONNECTED, 0x1000, "No Dial Tone"},
        {LINECALLSTATE_DISCONNECTED, 0x2000, ""},
        {LINECALLSTATE_IDLE, 0x1, ""},
        {LINECALLSTATE_PROCEEDING, 0x1, ""},
    };
    for (const ModeCase& c : cases)
        EXPECT_STREQ(c.pszText, theTapiLineApp.GetCallStateModeText(c.dwState, c.dwMode))
            << std::hex << c.dwState << " " << c.dwMode;
}

// Zero reads "No Change". 0x6 is 0x2|0x4, yet it gives "" even though 0x4 alone is "Owner", so a
// combination is not decomposed.
TEST(TapiTexts, CallPrivileges)
{
    EXPECT_STREQ("No Change", theTapiLineApp.GetCallPrivilegeText(0));
    EXPECT_STREQ("Owner", theTapiLineApp.GetCallPrivilegeText(0x4));
    EXPECT_STREQ("Busy", theTapiLineApp.GetCallPrivilegeText(0x40));
    EXPECT_STREQ("", theTapiLineApp.GetCallPrivilegeText(0x2));
    EXPECT_STREQ("", theTapiLineApp.GetCallPrivilegeText(0x6));
}

// A device that records the messages it is handed.
class CRecordingDevice : public CTapiDevice
{
public:
    // The fixture owns the log. Each device writes its id and the message number there before
    // handing the message on.
    CRecordingDevice(int nId, std::vector<std::pair<int, DWORD>>* pLog) : m_nId(nId), m_pLog(pLog) {}
    bool OnLineMessage(DWORD dwMsg, DWORD_PTR inst, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR p3) override
    {
        m_pLog->push_back({m_nId, dwMsg});
        // Delegating to the base keeps its handling in force, such as LINE_APPNEWCALL replacing
        // m_hCall, which the routing test checks on device a.
        return CTapiDevice::OnLineMessage(dwMsg, inst, p1, p2, p3);
    }
    int m_nId;
    std::vector<std::pair<int, DWORD>>* m_pLog;
};

// Registers devices by hand, as a successful Init would, and takes them out again.
class TapiRouting : public ::testing::Test
{
protected:
    // Sets exactly the fields a successful Init would set and appends to the global list, so
    // routing can run with no TAPI line. The order of Register calls is the order in which
    // shared-handle recipients are reached.
    void Register(CTapiDevice& device, DWORD dwDeviceID, HLINE hLine, HCALL hCall)
    {
        device.m_dwDeviceID = dwDeviceID;
        device.m_hLine = hLine;
        device.m_hCall = hCall;
        device.m_bRegistered = true;
        theTapiLineApp.m_devices.push_back(&device);
    }
    // Nothing here erases entries, so the list can only be empty again if each registered device
    // removes itself when destroyed.
    void TearDown() override { EXPECT_TRUE(theTapiLineApp.m_devices.empty()); }
    std::vector<std::pair<int, DWORD>> log;
};

// Device c shares a's call handle 0x21. Call messages therefore reach every device holding that
// call handle, in registration order, while line-addressed messages match m_hLine only.
// LINE_CREATE and LINE_REMOVE match the device id carried in dwParam1. LINE_REPLY, LINE_REQUEST,
// LINE_LINEDEVSTATE to 0x21 and the phone message numbers reach no one.
TEST_F(TapiRouting, RoutesEachMessageByItsHandle)
{
    CRecordingDevice a(1, &log), b(2, &log), c(3, &log);
    Register(a, 0, 0x11, 0x21);
    Register(b, 1, 0x12, 0x22);
    Register(c, 2, 0x13, 0x21); // same call handle as a

    struct RouteCase {
        DWORD dwMsg, hDevice;
        DWORD_PTR dwParam1;
        std::vector<int> expected;
    };
    const RouteCase cases[] = {
        {LINE_CALLSTATE, 0x21, 0, {1, 3}}, // one call handle, registration order
        {LINE_CALLSTATE, 0x11, 0, {}},     // a line handle is not a call handle
        {LINE_CALLINFO, 0x22, 0, {2}},
        {LINE_ADDRESSSTATE, 0x12, 0, {2}},
        {LINE_CLOSE, 0x13, 0, {3}},
        {LINE_LINEDEVSTATE, 0x21, 0, {}},
        {LINE_DEVSPECIFIC, 0x12, 0, {2}}, // by line
        {LINE_DEVSPECIFIC, 0x22, 0, {2}}, // by call
        {LINE_DEVSPECIFICFEATURE, 0x21, 0, {1, 3}},
        {LINE_APPNEWCALL, 0x11, 0, {1}},
        {LINE_CREATE, 0x12, 1, {2}}, // by device id in dwParam1, not hDevice
        {LINE_CREATE, 1, 7, {}},
        {LINE_REMOVE, 0, 2, {3}},
        {LINE_REPLY, 0x21, 0, {}},
        {LINE_REQUEST, 0x11, 0, {}},
        {14, 0x21, 0, {}}, // PHONE_ messages
        {20, 0x21, 0, {}},
        {26, 0x21, 0, {}},
    };
    for (const RouteCase& rc : cases) {
        // Cleared per case so that got lists only the recipients of this one message.
        log.clear();
        // hDevice comes first and the message second, then the instance and the three parameters.
        // Here dwParam1 carries the device id for LINE_CREATE and LINE_REMOVE.
        TapiCallBack(rc.hDevice, rc.dwMsg, 0, rc.dwParam1, 0, 0);
        std::vector<int> got;
        for (auto& entry : log) {
            // Every recipient must have been handed this very message, not another number.
            EXPECT_EQ(rc.dwMsg, entry.second);
            got.push_back(entry.first);
        }
        EXPECT_EQ(rc.expected, got) << "message " << rc.dwMsg << " to " << std::hex << rc.hDevice;
    }
    // LINE_APPNEWCALL (new call handle 0 in dwParam2) replaced a's call.
    EXPECT_EQ(0u, a.m_hCall);
}

// Line and call handle are both 0x31, so LINE_DEVSPECIFIC matches a both by line and by call. One
// log entry shows that a device matched twice is still handed the message only once.
TEST_F(TapiRouting, LineDevSpecificReachesADeviceOnce)
{
    CRecordingDevice a(1, &log);
    Register(a, 0, 0x31, 0x31);
    TapiCallBack(0x31, LINE_DEVSPECIFIC, 0, 0, 0, 0);
    EXPECT_EQ(1u, log.size());
}

// A plain CTapiDevice returns false for every message from 0 to 26 except LINE_APPNEWCALL. This
// holds even with CONNECTED in dwParam1, and m_hCall stays 0. LINE_APPNEWCALL returns true and
// takes dwParam2 (0x55) as the new call handle.
TEST_F(TapiRouting, HandlerTableAndAppNewCall)
{
    CTapiDevice device;
    device.m_hLine = 0x41;
    // No handler is overridden: every message answers false and changes nothing.
    for (DWORD dwMsg = 0; dwMsg <= 26; dwMsg++) {
        // Skipped here because it is the one message the base class acts on, checked separately
        // below.
        if (dwMsg == LINE_APPNEWCALL)
            continue;
        EXPECT_FALSE(device.OnLineMessage(dwMsg, 0, LINECALLSTATE_CONNECTED, 1, 0)) << dwMsg;
    }
    EXPECT_EQ(0u, device.m_hCall);
    EXPECT_TRUE(device.OnLineMessage(LINE_APPNEWCALL, 0, 0, 0x55, LINECALLPRIVILEGE_OWNER));
    EXPECT_EQ(0x55u, device.m_hCall);
}

// Device a goes out of scope still registered, so its destructor must take it off the list. Device
// never was not registered, so its destructor must leave the list untouched. TearDown checks that
// the list ends up empty.
TEST_F(TapiRouting, DestroyedDeviceLeavesTheList)
{
    {
        CRecordingDevice a(1, &log);
        CTapiDevice never; // never initialised: leaves the list alone
        Register(a, 0, 0x51, 0x52);
        EXPECT_EQ(1u, theTapiLineApp.m_devices.size());
    }
    // 0x52 was a's call handle. The message must find no device rather than reach the destroyed
    // object.
    TapiCallBack(0x52, LINE_CALLSTATE, 0, LINECALLSTATE_IDLE, 0, 0);
    EXPECT_TRUE(log.empty());
}

// A fresh device names its line "<unknown>". With no call and no line, Drop and Close both succeed
// and reset m_lResult from 5 to 0.
TEST(TapiDevice, WithoutLineOrCall)
{
    CTapiDevice device;
    EXPECT_STREQ("<unknown>", device.m_pszLineName);
    EXPECT_FALSE(device.m_bRegistered);
    device.m_lResult = 5;
    EXPECT_TRUE(device.Drop()); // no call: no TAPI call
    EXPECT_EQ(0, device.m_lResult);
    device.m_lResult = 5;
    EXPECT_TRUE(device.Close()); // no line
    EXPECT_EQ(0, device.m_lResult);
}

// With no channel, Write still reports success for its 3 bytes, and Drop succeeds twice in a row,
// leaving no reader thread handle.
TEST(TapiDataDevice, WriteWithoutChannelAndDropTwice)
{
    CTapiDataDevice device;
    EXPECT_EQ(nullptr, device.m_hComm.load());
    EXPECT_TRUE(device.Write("abc", 3));
    EXPECT_TRUE(device.Drop());
    EXPECT_TRUE(device.Drop());
    EXPECT_EQ(nullptr, device.m_hThread);
}

// Without a call TAPI gives no channel: no reader, no handle.
TEST(TapiDataDevice, OpenDataChannelWithoutCall)
{
    // Without a call, m_lResult holds LINEERR_INVALCALLHANDLE. No channel handle or reader thread
    // is left behind, and Drop still succeeds afterwards.
    CTapiDataDevice device;
    device.OpenDataChannel();
    EXPECT_EQ((LONG)LINEERR_INVALCALLHANDLE, device.m_lResult);
    EXPECT_EQ(nullptr, device.m_hThread);
    EXPECT_EQ(nullptr, device.m_hComm.load());
    EXPECT_TRUE(device.Drop());
}

TEST(TapiDataDevice, CreatedByName)
{
    const CRuntimeClass* pClass = RUNTIME_CLASS(CTapiDataDevice);
    EXPECT_STREQ("CTapiDataDevice", pClass->m_lpszClassName);
    // CWinThread as the base is what lets CreateThread below start the device itself as its own
    // reader thread.
    EXPECT_EQ(RUNTIME_CLASS(CWinThread), pClass->m_pBaseClass);
    CObject* pObject = pClass->CreateObject();
    ASSERT_NE(nullptr, pObject);
    EXPECT_TRUE(pObject->IsKindOf(RUNTIME_CLASS(CTapiDataDevice)));
    CTapiDataDevice* pDevice = dynamic_cast<CTapiDataDevice*>(pObject);
    ASSERT_NE(nullptr, pDevice);
    EXPECT_EQ(nullptr, pDevice->m_hComm.load());
    EXPECT_FALSE(pDevice->m_bRegistered);
    delete pObject;
}

// A peer that never pauses: every read finds data at once. Drop still ends
// the reader.
TEST(TapiDataDevice, DropEndsReaderOfEndlessStream)
{
    // The process id in the pipe name keeps test processes running at the same time apart.
    char szName[64];
    snprintf(szName, sizeof(szName), "\\\\.\\pipe\\CarveloTestStream-%lu", GetCurrentProcessId());
    // One instance with 64 KiB buffers each way; the server end blocks in WriteFile once the
    // buffer is full.
    HANDLE hServer =
        CreateNamedPipeA(szName, PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, hServer);
    // The overlapped client end becomes the device's channel. The server end stays with the writer
    // thread.
    HANDLE hClient =
        CreateFileA(szName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, hClient);

    // The writer fills the pipe without pause, so every read finds data at once.
    std::thread writer([hServer] {
        std::string block(4096, 'x');
        DWORD dw;
        // Ends when the device closes its end.
        while (WriteFile(hServer, block.data(), (DWORD)block.size(), &dw, nullptr))
            ;
    });

    // Each chunk is owned by the handler that receives it, hence the free after counting.
    struct CountingDevice : CTapiDataDevice {
        std::atomic<long> received{0};
        void OnReceiveData(BYTE* pChunk, int nLength) override
        {
            received += nLength;
            free(pChunk);
        }
    };
    // Left to the process's end when its reader cannot be ended.
    CountingDevice* pDevice = new CountingDevice;
    // The channel is set by hand because OpenDataChannel needs a call.
    pDevice->m_hComm = hClient;
    ASSERT_TRUE(pDevice->CreateThread());
    DWORD dwStart = GetTickCount();
    // Waits up to 20 s for 256 KiB, which is 64 of the writer's 4096-byte blocks. The reader must
    // be looping continuously before the drop is tried.
    while (pDevice->received < 256 * 1024 && GetTickCount() - dwStart < 20000)
        Sleep(10);
    ASSERT_GE(pDevice->received.load(), 256 * 1024);

    // Shared ownership lets the dropper thread still write the flag if it is detached and the test
    // has already returned.
    auto dropped = std::make_shared<std::atomic<bool>>(false);
    // Drop runs on its own thread, so a Drop that never returns becomes a 10 s failure instead of
    // a hung test.
    std::thread dropper([pDevice, dropped] {
        pDevice->Drop();
        *dropped = true;
    });
    dwStart = GetTickCount();
    while (!*dropped && GetTickCount() - dwStart < 10000)
        Sleep(10);
    if (!*dropped) {
        // Joining would block forever, so both threads are left running and pDevice is left in
        // place.
        dropper.detach();
        writer.detach();
        FAIL() << "Drop did not end the reader";
    }
    dropper.join();
    writer.join();
    // Closed only after the writer has joined, because the writer uses this handle until WriteFile
    // fails.
    CloseHandle(hServer);
    EXPECT_EQ(nullptr, pDevice->m_hThread);
    EXPECT_EQ(nullptr, pDevice->m_hComm.load());
    delete pDevice;
}

TEST(TapiNotifyDevice, PostsCallStatesAndData)
{
    // A message-only window, with HWND_MESSAGE as parent, gives a queue for the device to post
    // into without showing anything.
    HWND hWnd = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_TRUE(hWnd);
    CTapiNotifyDevice device;
    device.m_hNotifyWnd = hWnd;
    device.m_nNotifyMsg = WM_TAPI_CALLSTATE;
    // The state is posted as wParam and the mode as lParam under m_nNotifyMsg.
    EXPECT_TRUE(device.OnCallState(0, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_BUSY, 0));
    BYTE* pChunk = static_cast<BYTE*>(malloc(3));
    memcpy(pChunk, "abc", 3);
    // Ownership of the malloc'd chunk travels with WM_TAPI_DATA, pointer in wParam and length in
    // lParam, so the receiver frees it.
    device.OnReceiveData(pChunk, 3);

    MSG msg;
    // Posted messages come out in posting order: the call state first, then the data.
    ASSERT_TRUE(PeekMessageA(&msg, hWnd, 0, 0, PM_REMOVE));
    EXPECT_EQ((UINT)WM_TAPI_CALLSTATE, msg.message);
    EXPECT_EQ((WPARAM)LINECALLSTATE_DISCONNECTED, msg.wParam);
    EXPECT_EQ((LPARAM)LINEDISCONNECTMODE_BUSY, msg.lParam);
    ASSERT_TRUE(PeekMessageA(&msg, hWnd, 0, 0, PM_REMOVE));
    EXPECT_EQ((UINT)WM_TAPI_DATA, msg.message);
    EXPECT_EQ((WPARAM)pChunk, msg.wParam);
    EXPECT_EQ(3, msg.lParam);
    free((void*)msg.wParam);
    DestroyWindow(hWnd);

    // Gone window: the post fails and the device releases the chunk itself.
    device.OnReceiveData(static_cast<BYTE*>(malloc(4)), 4);
}

// Runs before any successful Initialize of the program's object.
TEST(TapiLineApp, MissingLibraryIsOperationUnavailable)
{
    // Loading a missing library fails. Without a loaded library, both Initialize and Init report
    // LINEERR_OPERATIONUNAVAIL and set no flags.
    ASSERT_FALSE(TapiLib::Load("no_such_telephony.dll"));
    // A local object, so theTapiLineApp stays untouched by the failure.
    CTapiLineApp app;
    EXPECT_FALSE(app.Initialize(GetModuleHandleA(nullptr)));
    EXPECT_EQ((LONG)LINEERR_OPERATIONUNAVAIL, app.m_lResult);
    EXPECT_FALSE(app.m_bInitialized);
    CTapiDevice device;
    EXPECT_FALSE(device.Init(0));
    EXPECT_EQ((LONG)LINEERR_OPERATIONUNAVAIL, device.m_lResult);
    EXPECT_FALSE(device.m_bRegistered);

    // Again with the library: starts over and succeeds.
    ASSERT_TRUE(TapiLib::Load("tapi32.dll"));
    // The failed attempt left nothing behind that blocks a retry on the same object.
    EXPECT_TRUE(app.Initialize(GetModuleHandleA(nullptr)));
    EXPECT_EQ(0, app.m_lResult);
    EXPECT_EQ(0x00020001u, app.m_dwAPIVersion);
    // The parameter buffer held everything TAPI needed: the needed size equals the used size.
    EXPECT_EQ(app.m_pParams->dwNeededSize, app.m_pParams->dwUsedSize);
    // A second one does not call TAPI, whatever the module.
    HLINEAPP hFirst = app.m_hLineApp;
    // Initialize on an object already set up returns true and keeps its first m_hLineApp, even
    // with a null module.
    EXPECT_TRUE(app.Initialize(nullptr));
    EXPECT_EQ(hFirst, app.m_hLineApp);
    // Shutdown clears the flag and the handle and releases m_pParams, leaving the object as it was
    // before Initialize.
    app.Shutdown();
    EXPECT_FALSE(app.m_bInitialized);
    EXPECT_EQ(0u, app.m_hLineApp);
    EXPECT_EQ(nullptr, app.m_pParams);
}

} // namespace
