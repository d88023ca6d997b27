// The RAS functions of the stand-in: the phone book, dialling with progress
// told to a window, hang-up and the error texts.
#include "DialUp.h"

#include <map>
#include <mutex>
#include <stddef.h>
#include <string.h>

namespace
{

// This is the private message posted to a delivery window. Its wParam carries the connection
// handle whose queue is to be drained.
const UINT WM_DELIVER = WM_APP + 0x101;
const char kWindowClass[] = "CarveloRasDelivery";
// RasDialA accepts only this notifier type, meaning the notifier is a window handle.
const DWORD kNotifyWindow = 0xFFFFFFFF;

// The structure sizes of this ABI that the functions take: each later layout
// begins with the fields of the earlier ones.
const DWORD kEntrySizes[] = {
    offsetof(RASENTRYA, dwSubEntries), // RAS 4.0
    offsetof(RASENTRYA, dwType),       // with sub-entries
    offsetof(RASENTRYA, dwfOptions2),  // Windows 2000
    sizeof(RASENTRYA),                 // Windows XP
};
#if _WIN32_WINNT >= 0x0601
const DWORD kDialParamsSizes[] = {offsetof(RASDIALPARAMSA, dwSubEntry), offsetof(RASDIALPARAMSA, dwIfIndex),
                                  sizeof(RASDIALPARAMSA)};
#else
// The Windows 7 layout adds a 32-bit interface index.
const DWORD kDialParamsSizes[] = {offsetof(RASDIALPARAMSA, dwSubEntry), sizeof(RASDIALPARAMSA),
                                  sizeof(RASDIALPARAMSA) + sizeof(DWORD)};
#endif
// Each size table lists the only dwSize values accepted. KnownSize matches them exactly, so a size
// that falls between two layouts is refused.
const DWORD kExtensionsSizes[] = {offsetof(RASDIALEXTENSIONS, reserved1), sizeof(RASDIALEXTENSIONS)};

// The texts of the codes the stand-in returns.
const struct {
    // RasGetErrorStringA searches this table linearly. A code that is not listed gets
    // ERROR_INVALID_PARAMETER.
    DWORD dwCode;
    const char* pszText;
} kErrorTexts[] = {
    {ERROR_DEVICE_DOES_NOT_EXIST, "A device was specified that does not exist."},
    {ERROR_DEVICETYPE_DOES_NOT_EXIST, "A device type was specified that does not exist."},
    {ERROR_BUFFER_INVALID, "The buffer is invalid."},
    {ERROR_CANNOT_OPEN_PHONEBOOK, "The system could not open the phone book file."},
    {ERROR_CANNOT_FIND_PHONEBOOK_ENTRY, "The system could not find the phone book entry for this connection."},
    {ERROR_CANNOT_WRITE_PHONEBOOK, "The system could not update the phone book file."},
    {ERROR_INVALID_SIZE, "An incorrect structure size was detected."},
    {ERROR_PORT_NOT_AVAILABLE,
     "The modem (or other connecting device) is already in use or is not configured properly."},
    {ERROR_FROM_DEVICE, "The modem (or other connecting device) has reported an error."},
    {ERROR_LINE_BUSY, "The phone line is busy."},
    {ERROR_NO_ANSWER, "The remote computer did not respond."},
    {ERROR_NO_CARRIER, "The system could not detect the carrier."},
    {ERROR_NO_DIALTONE, "There was no dial tone."},
    {ERROR_PORT_OR_DEVICE, "There was a hardware failure in the modem (or other connecting device)."},
};

// DllMain sets this on process attach. It is used to register the window class and to create the
// delivery windows.
HINSTANCE g_hInstance;

std::mutex g_mutex; // guards everything below
// A connection stays in this map from RasDialA until RasHangUpA. Once it is gone, FindConnection
// returns null and its notifications stop being delivered.
std::map<HRASCONN, std::shared_ptr<RasConnection>> g_connections;
// Entries are never removed. A stale window is recognised by the IsWindow and owner-thread checks
// in DeliveryWindow.
std::map<DWORD, HWND> g_deliveryWindows; // by thread
// Handles are incremented under g_mutex, so each dial gets a fresh value, starting at 0x20001.
ULONG_PTR g_nLastHandle = 0x20000;

template <size_t N> bool KnownSize(DWORD dwSize, const DWORD (&sizes)[N])
{
    for (DWORD dw : sizes) {
        if (dw == dwSize)
            return true;
    }
    return false;
}

// This is true if a zero appears anywhere in the N bytes. A field that fills its whole array
// without a terminator is refused before it is copied into a std::string.
template <size_t N> bool Terminated(const char (&sz)[N])
{
    return memchr(sz, 0, N) != nullptr;
}

LRESULT CALLBACK DeliveryWndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg != WM_DELIVER)
        return DefWindowProcA(hWnd, msg, wParam, lParam);
    // A connection hung up meanwhile, also by the window's own handler, tells
    // nothing more.
    HRASCONN hConn = reinterpret_cast<HRASCONN>(wParam);
    // The connection is looked up again on every pass. If the caller's handler hangs up through
    // RasHangUpA during SendMessageA, the next lookup finds nothing and the loop ends.
    for (;;) {
        std::shared_ptr<RasConnection> connection = FindConnection(hConn);
        RASCONNSTATE state;
        DWORD dwError;
        if (!connection || !connection->NextNotification(state, dwError))
            break;
        // SendMessageA waits for the caller's window to handle each message, so states arrive in
        // queue order. wParam is the state and lParam is the error.
        SendMessageA(connection->m_hNotify, connection->m_uMsg, (WPARAM)state, (LPARAM)dwError);
    }
    return 0;
}

// The hidden window of the calling thread, made on its first dial.
HWND DeliveryWindow()
{
    // Windows are kept per thread because a window's messages are dispatched only on the thread
    // that created it.
    DWORD dwThread = GetCurrentThreadId();
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_deliveryWindows.find(dwThread);
        // The owner check rejects a live window that belongs to another thread, which can happen
        // when a thread id has been reused after the thread that made the window ended.
        if (it != g_deliveryWindows.end() && IsWindow(it->second) &&
            GetWindowThreadProcessId(it->second, nullptr) == dwThread)
            return it->second;
    }
    // The class is registered once per process. If registration failed, every later call also
    // returns null.
    static bool s_bRegistered = [] {
        WNDCLASSA wc;
        memset(&wc, 0, sizeof(wc));
        wc.lpfnWndProc = DeliveryWndProc;
        wc.hInstance = g_hInstance;
        wc.lpszClassName = kWindowClass;
        return RegisterClassA(&wc) != 0;
    }();
    if (!s_bRegistered)
        return nullptr;
    // HWND_MESSAGE makes a message-only window: it is never shown and only receives messages. The
    // lock is not held while it is created.
    HWND hWnd = CreateWindowExA(0, kWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, g_hInstance, nullptr);
    if (hWnd) {
        std::lock_guard<std::mutex> lock(g_mutex);
        // A stale window recorded for this thread is replaced.
        g_deliveryWindows[dwThread] = hWnd;
    }
    return hWnd;
}

} // namespace

std::shared_ptr<RasConnection> FindConnection(HRASCONN hConn)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_connections.find(hConn);
    // The shared pointer is copied under the lock, so the caller keeps the connection alive even
    // if RasHangUpA erases it at the same moment.
    return it == g_connections.end() ? nullptr : it->second;
}

void PostDelivery(HWND hDelivery, HRASCONN hConn)
{
    // The message is posted rather than sent, so the connection's thread does not wait for the
    // dialling thread. The queue itself is drained by DeliveryWndProc.
    PostMessageA(hDelivery, WM_DELIVER, reinterpret_cast<WPARAM>(hConn), 0);
}

extern "C" {

BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID)
{
    if (dwReason == DLL_PROCESS_ATTACH) {
        g_hInstance = hInstance;
        // Thread attach and detach notifications are not needed.
        DisableThreadLibraryCalls(hInstance);
    }
    return TRUE;
}

// Only the default phone book is kept; the device information is not used.
DWORD WINAPI RasSetEntryPropertiesA(LPCSTR lpszPhonebook, LPCSTR lpszEntry, LPRASENTRYA lpRasEntry,
                                    DWORD dwEntryInfoSize, LPBYTE, DWORD)
{
    // Any explicit phone book path is refused; only null, the default phone book, is accepted.
    if (lpszPhonebook)
        return ERROR_CANNOT_OPEN_PHONEBOOK;
    if (!IsValidEntryName(lpszEntry))
        return ERROR_INVALID_NAME;
    if (!lpRasEntry)
        return ERROR_BUFFER_INVALID;
    // The size is checked before any field past dwSize is read, and the buffer must then cover the
    // declared layout.
    if (!KnownSize(lpRasEntry->dwSize, kEntrySizes))
        return ERROR_INVALID_SIZE;
    if (dwEntryInfoSize < lpRasEntry->dwSize)
        return ERROR_BUFFER_INVALID;
    if (!Terminated(lpRasEntry->szLocalPhoneNumber) || !Terminated(lpRasEntry->szDeviceType) ||
        !Terminated(lpRasEntry->szDeviceName))
        return ERROR_INVALID_PARAMETER;
    // The layouts that hold the entry's type demand one, as Windows does.
    if (lpRasEntry->dwSize > offsetof(RASENTRYA, dwType) && lpRasEntry->dwType == 0)
        return ERROR_INVALID_PARAMETER;
    PhonebookEntry entry;
    entry.dwOptions = lpRasEntry->dwfOptions;
    entry.strLocalPhoneNumber = lpRasEntry->szLocalPhoneNumber;
    entry.dwNetProtocols = lpRasEntry->dwfNetProtocols;
    entry.dwFramingProtocol = lpRasEntry->dwFramingProtocol;
    entry.strDeviceType = lpRasEntry->szDeviceType;
    entry.strDeviceName = lpRasEntry->szDeviceName;
    return WriteEntry(lpszEntry, entry);
}

// Progress goes to a window only (notifier type 0xFFFFFFFF); the dial
// extensions are not used.
DWORD WINAPI RasDialA(LPRASDIALEXTENSIONS lpRasDialExtensions, LPCSTR lpszPhonebook, LPRASDIALPARAMSA lpRasDialParams,
                      DWORD dwNotifierType, LPVOID lpvNotifier, LPHRASCONN lphRasConn)
{
    if (!lphRasConn || !lpRasDialParams)
        return ERROR_INVALID_PARAMETER;
    // Extensions are optional, but when they are given their size must match a known layout.
    if (lpRasDialExtensions && !KnownSize(lpRasDialExtensions->dwSize, kExtensionsSizes))
        return ERROR_INVALID_SIZE;
    if (!KnownSize(lpRasDialParams->dwSize, kDialParamsSizes))
        return ERROR_INVALID_SIZE;
    if (lpszPhonebook)
        return ERROR_CANNOT_OPEN_PHONEBOOK;
    const RASDIALPARAMSA& params = *lpRasDialParams;
    if (!Terminated(params.szEntryName) || !Terminated(params.szPhoneNumber) || !Terminated(params.szCallbackNumber) ||
        !Terminated(params.szUserName) || !Terminated(params.szDomain))
        return ERROR_INVALID_PARAMETER;
    HWND hNotify = static_cast<HWND>(lpvNotifier);
    if (dwNotifierType != kNotifyWindow || !IsWindow(hNotify))
        return ERROR_INVALID_PARAMETER;

    PhonebookEntry entry;
    if (!IsValidEntryName(params.szEntryName) || !ReadEntry(params.szEntryName, entry))
        return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
    std::string strNumber =
        DialableNumber(params.szPhoneNumber[0] ? params.szPhoneNumber : entry.strLocalPhoneNumber.c_str());
    if (strNumber.empty())
        return ERROR_INVALID_PARAMETER;
    UINT uMsg = RegisterWindowMessageA(RASDIALEVENT);
    // RegisterWindowMessageA returns 0 on failure, in which case WM_RASDIALEVENT is used instead.
    if (!uMsg)
        uMsg = WM_RASDIALEVENT;
    HWND hDelivery = DeliveryWindow();
    if (!hDelivery)
        return ERROR_NOT_ENOUGH_MEMORY;
    // The last dial is recorded before the connection exists, even if starting it fails later. The
    // password is not copied.
    WriteLastDial(params.szEntryName,
                  {params.szPhoneNumber, params.szCallbackNumber, params.szUserName, params.szDomain});

    HRASCONN hConn;
    std::shared_ptr<RasConnection> connection;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // The handle is assigned and the map entry inserted under one lock, so no two dials share
        // a handle.
        hConn = reinterpret_cast<HRASCONN>(++g_nLastHandle);
        connection = std::make_shared<RasConnection>(hConn, hNotify, uMsg, hDelivery, entry, strNumber);
        g_connections[hConn] = connection;
    }
    if (!connection->Start()) {
        std::lock_guard<std::mutex> lock(g_mutex);
        // After a failed thread start the map entry is removed, which drops the last reference to
        // the connection.
        g_connections.erase(hConn);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    *lphRasConn = hConn;
    return 0;
}

// Returns once the modem has hung up on the connection's own thread (or that
// took too long); the connection tells nothing more.
DWORD WINAPI RasHangUpA(HRASCONN hRasConn)
{
    std::shared_ptr<RasConnection> connection;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_connections.find(hRasConn);
        if (it == g_connections.end())
            return ERROR_INVALID_HANDLE;
        connection = it->second;
        // The handle is erased before the wait. Delivery then stops, and a second RasHangUpA on
        // the same handle gets ERROR_INVALID_HANDLE. The lock is released first so that HangUp's
        // wait does not block other calls.
        g_connections.erase(it);
    }
    connection->HangUp();
    return 0;
}

DWORD WINAPI RasGetErrorStringA(UINT uErrorValue, LPSTR lpszErrorString, DWORD cBufSize)
{
    if (!lpszErrorString)
        return ERROR_INVALID_PARAMETER;
    for (const auto& error : kErrorTexts) {
        if (error.dwCode != uErrorValue)
            continue;
        // cch includes the terminator. For "The phone line is busy." it is 23 + 1 = 24, so a
        // cBufSize of 23 gets ERROR_INSUFFICIENT_BUFFER.
        size_t cch = strlen(error.pszText) + 1;
        if (cBufSize < cch)
            return ERROR_INSUFFICIENT_BUFFER;
        memcpy(lpszErrorString, error.pszText, cch);
        return 0;
    }
    return ERROR_INVALID_PARAMETER;
}

} // extern "C"
