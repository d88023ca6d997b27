// The TAPI 2 line functions of the provider: line applications, lines and
// calls, and the delivery of line messages through a hidden window of the
// thread that started the application.
#include "Provider.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <stddef.h>
#include <string.h>

namespace
{

// Versions outside this range are refused by lineNegotiateAPIVersion, lineGetDevCapsA and
// lineOpenA. Example: an application offering 0x00010004 to 0x00030000 is given kHighestVersion.
const DWORD kLowestVersion = 0x00010004;
const DWORD kHighestVersion = 0x00020001;
// Carries no data: it only wakes the application's window to drain its queue. One post may deliver
// several messages, and later posts may find the queue already empty.
const UINT WM_DELIVER = WM_APP + 0x100;
const char kWindowClass[] = "CarveloTapiDelivery";
const char kProviderInfo[] = "Carvelo Hayes modem";
// "comm", "comm/datamodem", "tapi/line", double-terminated.
const char kDeviceClasses[] = "comm\0comm/datamodem\0tapi/line\0";
// The longest lineShutdown waits for the hang-ups of the application's calls.
const DWORD kShutdownWaitMs = 20000;

// Set once in DllMain; used to register the window class and create each application's window.
HINSTANCE g_hInstance;

// hDevice is the line or call handle the message concerns. For LINE_CALLSTATE it is the HCALL that
// delivery checks against g_calls.
struct LineMessage {
    HLINE hLine;
    DWORD hDevice, dwMsg;
    DWORD_PTR dwParam1, dwParam2, dwParam3;
};

// One per line application. lines is read once at initialization and indexed by device ID. queue
// is filled by PostLineMessage and drained only by DeliveryWndProc on the window's thread.
struct App {
    LINECALLBACK pfnCallback;
    HWND hWnd;
    DWORD dwThreadID;
    std::vector<LineConfig> lines;
    std::deque<LineMessage> queue;
    // Calls made by the application whose threads may still run (hanging up after a close).
    std::vector<std::shared_ptr<ModemCall>> calls;
};

// dwDeviceID indexes the owning App's lines, and dwCallbackInstance is passed back with every
// callback for this line.
struct Line {
    HLINEAPP hApp;
    DWORD dwDeviceID;
    DWORD_PTR dwCallbackInstance;
};

// In the code here, the lock is released before an application callback, ModemCall::Start,
// RequestDrop or Join runs. A callback can therefore call back into these functions without
// deadlocking on this non-recursive mutex.
std::mutex g_mutex; // guards everything below
std::map<HLINEAPP, App> g_apps;
std::map<HLINE, Line> g_lines;
std::map<HCALL, std::shared_ptr<ModemCall>> g_calls;
// Applications, lines and calls all take handles from this one counter, so a value names at most
// one object of any kind; the first handle issued is 0x10001.
DWORD g_dwNextHandle = 0x10000;
LONG g_nNextRequest = 0;

// Not atomic: every caller holds g_mutex.
DWORD NewHandle()
{
    return ++g_dwNextHandle;
}

LONG NewRequestID()
{
    LONG n = InterlockedIncrement(&g_nNextRequest);
    // Request IDs must stay positive, because a negative return from lineMakeCallA or lineDrop is
    // an error code. After the counter wraps past the largest LONG, numbering restarts at 1.
    if (n <= 0) {
        InterlockedExchange(&g_nNextRequest, 1);
        n = 1;
    }
    return n;
}

// The window's user data holds the application handle. On WM_DELIVER, messages are taken one at a
// time under the lock, and each callback runs with the lock released.
LRESULT CALLBACK DeliveryWndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_DELIVER) {
        HLINEAPP hApp = (HLINEAPP)GetWindowLongPtrA(hWnd, GWLP_USERDATA);
        for (;;) {
            LINECALLBACK pfn = nullptr;
            LineMessage m;
            DWORD_PTR dwInstance = 0;
            {
                std::lock_guard<std::mutex> lock(g_mutex);
                auto app = g_apps.find(hApp);
                if (app == g_apps.end() || app->second.queue.empty())
                    break;
                m = app->second.queue.front();
                app->second.queue.pop_front();
                // Messages are checked when they are delivered as well as when they are posted, so
                // a line closed or a call deallocated in between never reaches the callback with a
                // dead handle.
                auto line = g_lines.find(m.hLine);
                if (line == g_lines.end())
                    continue; // closed meanwhile
                if (m.dwMsg == LINE_CALLSTATE && g_calls.find(m.hDevice) == g_calls.end())
                    continue; // deallocated meanwhile
                // Copied under the lock, because the maps may change once it is released.
                pfn = app->second.pfnCallback;
                dwInstance = line->second.dwCallbackInstance;
            }
            pfn(m.hDevice, m.dwMsg, dwInstance, m.dwParam1, m.dwParam2, m.dwParam3);
        }
        return 0;
    }
    // lineShutdown posts WM_CLOSE when it runs on another thread, since only the window's own
    // thread can destroy it.
    if (msg == WM_CLOSE) {
        DestroyWindow(hWnd);
        return 0;
    }
    return DefWindowProcA(hWnd, msg, wParam, lParam);
}

bool RegisterWindowClass()
{
    // A function-local static is initialised once. A failed registration is remembered, so every
    // later lineInitializeExA fails too.
    static bool s_bRegistered = [] {
        WNDCLASSA wc;
        memset(&wc, 0, sizeof(wc));
        wc.lpfnWndProc = DeliveryWndProc;
        wc.hInstance = g_hInstance;
        wc.lpszClassName = kWindowClass;
        return RegisterClassA(&wc) != 0;
    }();
    return s_bRegistered;
}

// Ends the calls of the given lines without further messages. Their threads
// hang up on their own: the caller does not wait for the modems.
void EndCalls(const std::vector<std::shared_ptr<ModemCall>>& calls)
{
    // The drops are silent; the lines are already out of g_lines, so PostLineMessage would discard
    // their messages anyway.
    for (auto& call : calls)
        call->RequestDrop(0, true);
}

// Takes a line and its calls out of the tables (lock held); the calls are
// returned to be ended outside the lock.
void RemoveLine(HLINE hLine, std::vector<std::shared_ptr<ModemCall>>& calls)
{
    g_lines.erase(hLine);
    for (auto it = g_calls.begin(); it != g_calls.end();) {
        // Calls are not indexed by line, so every call is examined.
        if (it->second->m_hLine == hLine) {
            calls.push_back(it->second);
            it = g_calls.erase(it);
        } else {
            ++it;
        }
    }
}

// Returns the device's configuration with lResult 0, or null with the error code. The caller holds
// the lock, and the pointer is valid only while it does, since lineShutdown erases the App that
// owns it.
const LineConfig* FindLineConfig(HLINEAPP hLineApp, DWORD dwDeviceID, LONG& lResult)
{
    auto app = g_apps.find(hLineApp);
    if (app == g_apps.end()) {
        lResult = LINEERR_INVALAPPHANDLE;
        return nullptr;
    }
    // Device IDs index the application's own list: with two lines configured, 0 and 1 are valid
    // and 2 gets LINEERR_BADDEVICEID.
    if (dwDeviceID >= app->second.lines.size()) {
        lResult = LINEERR_BADDEVICEID;
        return nullptr;
    }
    lResult = 0;
    return &app->second.lines[dwDeviceID];
}

void FillDevCaps(LPLINEDEVCAPS pCaps, DWORD dwDeviceID, const LineConfig& line)
{
    const DWORD dwTotal = pCaps->dwTotalSize;
    // The memset leaves the first DWORD, dwTotalSize, untouched and zeroes the rest of the fixed
    // part, including the sizes and offsets of strings not written.
    memset(reinterpret_cast<BYTE*>(pCaps) + sizeof(DWORD), 0, sizeof(LINEDEVCAPS) - sizeof(DWORD));
    pCaps->dwPermanentLineID = dwDeviceID;
    pCaps->dwStringFormat = STRINGFORMAT_ASCII;
    pCaps->dwAddressModes = LINEADDRESSMODE_ADDRESSID;
    pCaps->dwNumAddresses = 1;
    pCaps->dwBearerModes = LINEBEARERMODE_VOICE;
    pCaps->dwMaxRate = 57600;
    pCaps->dwMediaModes = LINEMEDIAMODE_DATAMODEM;
    pCaps->dwDevCapFlags = LINEDEVCAPFLAGS_CLOSEDROP | LINEDEVCAPFLAGS_DIALBILLING | LINEDEVCAPFLAGS_DIALQUIET |
                           LINEDEVCAPFLAGS_DIALDIALTONE;
    pCaps->dwMaxNumActiveCalls = 1;
    pCaps->dwAnswerMode = LINEANSWERMODE_NONE;
    pCaps->dwLineStates = LINEDEVSTATE_OTHER;
    pCaps->dwLineFeatures = LINEFEATURE_MAKECALL;

    // Each part is one string appended after the fixed structure, with member pointers to the size
    // and offset fields it fills.
    struct Part {
        const char* pData;
        DWORD dwSize;
        DWORD LINEDEVCAPS::*pSize;
        DWORD LINEDEVCAPS::*pOffset;
    };
    const Part parts[] = {
        {kProviderInfo, sizeof(kProviderInfo), &LINEDEVCAPS::dwProviderInfoSize, &LINEDEVCAPS::dwProviderInfoOffset},
        {line.strName.c_str(), (DWORD)line.strName.size() + 1, &LINEDEVCAPS::dwLineNameSize,
         &LINEDEVCAPS::dwLineNameOffset},
        {kDeviceClasses, sizeof(kDeviceClasses), &LINEDEVCAPS::dwDeviceClassesSize,
         &LINEDEVCAPS::dwDeviceClassesOffset},
    };
    // Sizes include terminators: a line named "Line" adds 5, and kDeviceClasses adds its final
    // extra zero.
    DWORD dwNeeded = sizeof(LINEDEVCAPS);
    for (const Part& part : parts)
        dwNeeded += part.dwSize;
    pCaps->dwNeededSize = dwNeeded;
    pCaps->dwUsedSize = sizeof(LINEDEVCAPS);
    // If the strings do not all fit, none is copied; the caller gets only the fixed part and
    // dwNeededSize and can ask again with a larger buffer.
    if (dwNeeded > dwTotal)
        return;
    for (const Part& part : parts) {
        memcpy(reinterpret_cast<BYTE*>(pCaps) + pCaps->dwUsedSize, part.pData, part.dwSize);
        pCaps->*part.pSize = part.dwSize;
        // Strings are packed back to back, so the first starts at sizeof(LINEDEVCAPS) and each
        // later one at the running used size.
        pCaps->*part.pOffset = pCaps->dwUsedSize;
        pCaps->dwUsedSize += part.dwSize;
    }
}

} // namespace

// Can be called from any thread. The message is queued under the lock, and the window is woken by
// a post made outside it.
void PostLineMessage(HLINE hLine, DWORD hDevice, DWORD dwMsg, DWORD_PTR dwParam1, DWORD_PTR dwParam2,
                     DWORD_PTR dwParam3)
{
    HWND hWnd = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto line = g_lines.find(hLine);
        if (line == g_lines.end())
            return;
        auto app = g_apps.find(line->second.hApp);
        if (app == g_apps.end())
            return;
        app->second.queue.push_back({hLine, hDevice, dwMsg, dwParam1, dwParam2, dwParam3});
        hWnd = app->second.hWnd;
    }
    PostMessageA(hWnd, WM_DELIVER, 0, 0);
}

extern "C" {

BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID)
{
    if (dwReason == DLL_PROCESS_ATTACH) {
        g_hInstance = hInstance;
        // This library uses no per-thread attach or detach notifications, so they are turned off.
        DisableThreadLibraryCalls(hInstance);
    }
    return TRUE;
}

LONG WINAPI lineInitializeExA(LPHLINEAPP lphLineApp, HINSTANCE, LINECALLBACK lpfnCallback, LPCSTR, LPDWORD lpdwNumDevs,
                              LPDWORD lpdwAPIVersion, LPLINEINITIALIZEEXPARAMS lpParams)
{
    if (!lphLineApp || !lpdwNumDevs || !lpdwAPIVersion || !lpParams)
        return LINEERR_INVALPOINTER;
    if (lpParams->dwTotalSize < sizeof(LINEINITIALIZEEXPARAMS))
        return LINEERR_STRUCTURETOOSMALL;
    // Only the low four bits choose how messages are delivered; zero is handled the same way as
    // the hidden-window option.
    DWORD dwOptions = lpParams->dwOptions & 0x0000000F;
    if (dwOptions != 0 && dwOptions != LINEINITIALIZEEXOPTION_USEHIDDENWINDOW)
        return LINEERR_INVALPARAM; // events and completion ports are not offered
    if (!lpfnCallback)
        return LINEERR_INVALPOINTER;
    if (!RegisterWindowClass())
        return LINEERR_OPERATIONFAILED;

    // A message-only window belonging to the calling thread, so callbacks run on that thread and
    // only while it pumps messages.
    HWND hWnd = CreateWindowExA(0, kWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, g_hInstance, nullptr);
    if (!hWnd)
        return LINEERR_OPERATIONFAILED;
    App app;
    app.pfnCallback = lpfnCallback;
    app.hWnd = hWnd;
    // Recorded so that lineShutdown can tell whether it may destroy the window directly.
    app.dwThreadID = GetCurrentThreadId();
    app.lines = ReadLineConfig();
    DWORD dwNumDevs = (DWORD)app.lines.size();

    HLINEAPP hApp;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        hApp = NewHandle();
        g_apps[hApp] = std::move(app);
    }
    // Set after the application is in g_apps. No line can be open before this, so no WM_DELIVER
    // can reach the window first.
    SetWindowLongPtrA(hWnd, GWLP_USERDATA, (LONG_PTR)hApp);

    *lphLineApp = hApp;
    *lpdwNumDevs = dwNumDevs;
    *lpdwAPIVersion = kHighestVersion;
    lpParams->dwNeededSize = sizeof(LINEINITIALIZEEXPARAMS);
    lpParams->dwUsedSize = sizeof(LINEINITIALIZEEXPARAMS);
    lpParams->Handles.hEvent = nullptr;
    return 0;
}

// The provider runs in the application's process: an application that ends right after this would
// cut short a hang-up under way (where the system's telephony service would finish it). So this
// waits, for a while, until every call the application made has hung up.
LONG WINAPI lineShutdown(HLINEAPP hLineApp)
{
    // calls holds the calls on the application's open lines, to be dropped; made holds every call
    // it has made, to be waited for.
    std::vector<std::shared_ptr<ModemCall>> calls;
    std::vector<std::shared_ptr<ModemCall>> made;
    HWND hWnd;
    DWORD dwThreadID;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto app = g_apps.find(hLineApp);
        if (app == g_apps.end())
            return LINEERR_INVALAPPHANDLE;
        std::vector<HLINE> lines;
        for (auto& line : g_lines) {
            if (line.second.hApp == hLineApp)
                lines.push_back(line.first);
        }
        for (HLINE hLine : lines)
            RemoveLine(hLine, calls);
        hWnd = app->second.hWnd;
        dwThreadID = app->second.dwThreadID;
        made.swap(app->second.calls);
        g_apps.erase(app);
    }
    // All drops are requested before any waiting, so the hang-ups proceed together.
    EndCalls(calls);
    // One budget is shared across all calls: if the first Join takes 15000 ms, the next gets at
    // most 5000 and any later ones get 0. The unsigned subtraction also holds when GetTickCount
    // wraps.
    const DWORD dwStart = GetTickCount();
    for (auto& call : made) {
        const DWORD dwSpent = GetTickCount() - dwStart;
        call->Join(dwSpent < kShutdownWaitMs ? kShutdownWaitMs - dwSpent : 0);
    }
    // Any WM_DELIVER still pending finds no application and stops.
    if (dwThreadID == GetCurrentThreadId())
        DestroyWindow(hWnd);
    else
        PostMessageA(hWnd, WM_CLOSE, 0, 0);
    return 0;
}

LONG WINAPI lineNegotiateAPIVersion(HLINEAPP hLineApp, DWORD dwDeviceID, DWORD dwAPILowVersion, DWORD dwAPIHighVersion,
                                    LPDWORD lpdwAPIVersion, LPLINEEXTENSIONID lpExtensionID)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    LONG lResult;
    if (!FindLineConfig(hLineApp, dwDeviceID, lResult))
        return lResult;
    if (!lpdwAPIVersion || !lpExtensionID)
        return LINEERR_INVALPOINTER;
    // The ranges must overlap; the result is the smaller of the two highs. Example: 0x00010000 to
    // 0x00010004 gives 0x00010004, and a low above 0x00020001 is refused.
    if (dwAPILowVersion > dwAPIHighVersion || dwAPIHighVersion < kLowestVersion || dwAPILowVersion > kHighestVersion)
        return LINEERR_INCOMPATIBLEAPIVERSION;
    *lpdwAPIVersion = dwAPIHighVersion < kHighestVersion ? dwAPIHighVersion : kHighestVersion;
    memset(lpExtensionID, 0, sizeof(LINEEXTENSIONID));
    return 0;
}

LONG WINAPI lineGetDevCapsA(HLINEAPP hLineApp, DWORD dwDeviceID, DWORD dwAPIVersion, DWORD dwExtVersion,
                            LPLINEDEVCAPS lpLineDevCaps)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    LONG lResult;
    const LineConfig* pLine = FindLineConfig(hLineApp, dwDeviceID, lResult);
    if (!pLine)
        return lResult;
    if (dwAPIVersion < kLowestVersion || dwAPIVersion > kHighestVersion)
        return LINEERR_INCOMPATIBLEAPIVERSION;
    if (dwExtVersion != 0)
        return LINEERR_INCOMPATIBLEEXTVERSION;
    if (!lpLineDevCaps)
        return LINEERR_INVALPOINTER;
    // Only the fixed part must fit; FillDevCaps reports the room the strings need.
    if (lpLineDevCaps->dwTotalSize < sizeof(LINEDEVCAPS))
        return LINEERR_STRUCTURETOOSMALL;
    FillDevCaps(lpLineDevCaps, dwDeviceID, *pLine);
    return 0;
}

LONG WINAPI lineOpenA(HLINEAPP hLineApp, DWORD dwDeviceID, LPHLINE lphLine, DWORD dwAPIVersion, DWORD dwExtVersion,
                      DWORD_PTR dwCallbackInstance, DWORD dwPrivileges, DWORD dwMediaModes, LPLINECALLPARAMS const)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    LONG lResult;
    if (!FindLineConfig(hLineApp, dwDeviceID, lResult))
        return lResult;
    if (!lphLine)
        return LINEERR_INVALPOINTER;
    if (dwAPIVersion < kLowestVersion || dwAPIVersion > kHighestVersion)
        return LINEERR_INCOMPATIBLEAPIVERSION;
    if (dwExtVersion != 0)
        return LINEERR_INCOMPATIBLEEXTVERSION;
    // Only the none, monitor and owner bits are allowed, and owner also requires the data-modem
    // media mode. The privileges are not stored.
    if (dwPrivileges & ~(LINECALLPRIVILEGE_NONE | LINECALLPRIVILEGE_MONITOR | LINECALLPRIVILEGE_OWNER))
        return LINEERR_INVALPRIVSELECT;
    if ((dwPrivileges & LINECALLPRIVILEGE_OWNER) && !(dwMediaModes & LINEMEDIAMODE_DATAMODEM))
        return LINEERR_INVALMEDIAMODE;
    HLINE hLine = NewHandle();
    g_lines[hLine] = {hLineApp, dwDeviceID, dwCallbackInstance};
    *lphLine = hLine;
    return 0;
}

// The line's calls are dropped silently and not waited for. Their threads remain listed in
// App::calls, where lineShutdown waits for them.
LONG WINAPI lineClose(HLINE hLine)
{
    std::vector<std::shared_ptr<ModemCall>> calls;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_lines.find(hLine) == g_lines.end())
            return LINEERR_INVALLINEHANDLE;
        RemoveLine(hLine, calls);
    }
    EndCalls(calls);
    return 0;
}

LONG WINAPI lineMakeCallA(HLINE hLine, LPHCALL lphCall, LPCSTR lpszDestAddress, DWORD dwCountryCode,
                          LPLINECALLPARAMS const lpCallParams)
{
    std::shared_ptr<ModemCall> call;
    LONG lRequest;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto line = g_lines.find(hLine);
        if (line == g_lines.end())
            return LINEERR_INVALLINEHANDLE;
        if (!lphCall)
            return LINEERR_INVALPOINTER;
        if (lpCallParams) {
            if (lpCallParams->dwTotalSize < sizeof(LINECALLPARAMS))
                return LINEERR_STRUCTURETOOSMALL;
            // A media mode of zero is accepted like the data-modem mode.
            if (lpCallParams->dwMediaMode && lpCallParams->dwMediaMode != LINEMEDIAMODE_DATAMODEM)
                return LINEERR_INVALMEDIAMODE;
        }
        std::string strNumber = DialableNumber(lpszDestAddress);
        // A destination that DialableNumber reduces to an empty string is refused.
        if (strNumber.empty())
            return LINEERR_INVALADDRESS;
        // One unfinished call per line, matching dwMaxNumActiveCalls. A finished call that has not
        // been deallocated does not block a new one.
        for (auto& other : g_calls) {
            if (other.second->m_hLine == hLine && !other.second->IsFinished())
                return LINEERR_CALLUNAVAIL;
        }
        // The line's application is present, because lineShutdown removes an application's lines
        // before erasing it.
        App& app = g_apps[line->second.hApp];
        const LineConfig& config = app.lines[line->second.dwDeviceID];
        HCALL hCall = NewHandle();
        lRequest = NewRequestID();
        call = std::make_shared<ModemCall>(hLine, hCall, config, strNumber, (DWORD)lRequest);
        g_calls[hCall] = call;
        // Finished calls are pruned whenever a call is made, so the list keeps only calls that may
        // still be running, plus the new one.
        app.calls.erase(std::remove_if(app.calls.begin(), app.calls.end(),
                                       [](const std::shared_ptr<ModemCall>& c) { return c->IsFinished(); }),
                        app.calls.end());
        app.calls.push_back(call);
        *lphCall = hCall;
    }
    // Start runs outside the lock. If it fails, the call is taken out of every table, the handle
    // is cleared and the error is returned directly.
    if (!call->Start()) {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_calls.erase(call->m_hCall);
        for (auto& app : g_apps) {
            auto& made = app.second.calls;
            made.erase(std::remove(made.begin(), made.end(), call), made.end());
        }
        *lphCall = 0;
        return LINEERR_RESOURCEUNAVAIL;
    }
    return lRequest;
}

// The call of a handle, or none.
static std::shared_ptr<ModemCall> FindCall(HCALL hCall)
{
    // The shared pointer keeps the call alive after the lock is released, even if it is
    // deallocated meanwhile.
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_calls.find(hCall);
    return it == g_calls.end() ? nullptr : it->second;
}

LONG WINAPI lineDrop(HCALL hCall, LPCSTR, DWORD)
{
    std::shared_ptr<ModemCall> call = FindCall(hCall);
    if (!call)
        return LINEERR_INVALCALLHANDLE;
    // The drop gets its own request ID, and the function returns it without waiting for the
    // hang-up.
    LONG lRequest = NewRequestID();
    call->RequestDrop((DWORD)lRequest, false);
    return lRequest;
}

LONG WINAPI lineDeallocateCall(HCALL hCall)
{
    std::shared_ptr<ModemCall> call;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_calls.find(hCall);
        if (it == g_calls.end())
            return LINEERR_INVALCALLHANDLE;
        // Only a call that has finished can be deallocated; Join then waits, with no limit, for
        // its thread to end.
        if (!it->second->IsFinished())
            return LINEERR_INVALCALLSTATE;
        call = it->second;
        g_calls.erase(it);
    }
    call->Join();
    return 0;
}

LONG WINAPI lineGetIDA(HLINE, DWORD, HCALL hCall, DWORD dwSelect, LPVARSTRING lpDeviceID, LPCSTR lpszDeviceClass)
{
    if (dwSelect != LINECALLSELECT_CALL)
        return LINEERR_INVALCALLSELECT;
    if (!lpDeviceID || !lpszDeviceClass)
        return LINEERR_INVALPOINTER;
    if (lstrcmpiA(lpszDeviceClass, "comm/datamodem") != 0)
        return LINEERR_INVALDEVICECLASS;
    if (lpDeviceID->dwTotalSize < sizeof(VARSTRING))
        return LINEERR_STRUCTURETOOSMALL;
    std::shared_ptr<ModemCall> call = FindCall(hCall);
    if (!call)
        return LINEERR_INVALCALLHANDLE;
    const std::string& strPort = call->PortName();
    // A HANDLE followed by the port name and its terminator. Example: with port "COM3" and 8-byte
    // handles, this is 13 bytes.
    const DWORD dwStringSize = (DWORD)(sizeof(HANDLE) + strPort.size() + 1);
    lpDeviceID->dwNeededSize = sizeof(VARSTRING) + dwStringSize;
    lpDeviceID->dwUsedSize = sizeof(VARSTRING);
    lpDeviceID->dwStringFormat = STRINGFORMAT_BINARY;
    lpDeviceID->dwStringSize = 0;
    lpDeviceID->dwStringOffset = 0;
    // When the buffer is too small, only the sizes are returned and no handle is duplicated, so
    // nothing is left open.
    if (lpDeviceID->dwTotalSize < lpDeviceID->dwNeededSize)
        return 0; // the caller asks again with room enough
    // The duplicated handle belongs to the caller, who must close it.
    HANDLE hData = call->DuplicateDataHandle();
    if (!hData)
        return LINEERR_INVALCALLSTATE;
    BYTE* pVar = reinterpret_cast<BYTE*>(lpDeviceID) + sizeof(VARSTRING);
    memcpy(pVar, &hData, sizeof(hData));
    memcpy(pVar + sizeof(hData), strPort.c_str(), strPort.size() + 1);
    lpDeviceID->dwStringSize = dwStringSize;
    lpDeviceID->dwStringOffset = sizeof(VARSTRING);
    lpDeviceID->dwUsedSize = lpDeviceID->dwNeededSize;
    return 0;
}

// Incoming calls are not offered: every known call is an outgoing one.
static LONG IncomingOnly(HCALL hCall)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // An unknown handle and a known call in the wrong state get different error codes.
    return g_calls.find(hCall) == g_calls.end() ? LINEERR_INVALCALLHANDLE : LINEERR_INVALCALLSTATE;
}

LONG WINAPI lineAccept(HCALL hCall, LPCSTR, DWORD)
{
    return IncomingOnly(hCall);
}
LONG WINAPI lineAnswer(HCALL hCall, LPCSTR, DWORD)
{
    return IncomingOnly(hCall);
}
LONG WINAPI lineSetCallPrivilege(HCALL hCall, DWORD)
{
    return IncomingOnly(hCall);
}

} // extern "C"
