// Shared state of the dial-up stand-in.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <ras.h>
#include <raserror.h>

#include "HayesModem.h"
#include "OwnThread.h"

#include <atomic>
#include <deque>
#include <memory>
#include <string>

// What the phone book keeps of an entry.
struct PhonebookEntry {
    DWORD dwOptions = 0;
    std::string strLocalPhoneNumber;
    DWORD dwNetProtocols = 0;
    DWORD dwFramingProtocol = 0;
    std::string strDeviceType;
    std::string strDeviceName;
};

// The parameters of the last dial of an entry, kept for a look later (the
// password never).
struct LastDial {
    std::string strPhoneNumber;
    std::string strCallbackNumber;
    std::string strUserName;
    std::string strDomain;
};

// RasValidateEntryName's rules, and no backslash.
bool IsValidEntryName(const char* pszEntry);
// 0 or a RAS error code.
DWORD WriteEntry(const char* pszEntry, const PhonebookEntry& entry);
bool ReadEntry(const char* pszEntry, PhonebookEntry& entry);
void WriteLastDial(const char* pszEntry, const LastDial& dial);

// One dial-up connection: dialled on a thread of its own, which keeps it alive
// until it has hung up. Its states reach the caller's window as the
// registered message, through a hidden window of the thread that dialled.
class RasConnection : public std::enable_shared_from_this<RasConnection>
{
public:
    RasConnection(HRASCONN hConn, HWND hNotify, UINT uMsg, HWND hDelivery, const PhonebookEntry& entry,
                  std::string strNumber);
    ~RasConnection();
    RasConnection(const RasConnection&) = delete;
    RasConnection& operator=(const RasConnection&) = delete;

    bool Start();
    // Ends the dial or the connection, and waits a bounded time for the
    // modem to hang up on the connection's thread: a program that ends right
    // after leaves no line off-hook.
    void HangUp();
    // The next notification to deliver, on the dialling thread.
    bool NextNotification(RASCONNSTATE& state, DWORD& dwError);

    const HRASCONN m_hConn;
    const HWND m_hNotify;
    const UINT m_uMsg;

private:
    friend DWORD WINAPI OwnThreadEntry<RasConnection>(LPVOID);
    void Run();
    void DialAndHold();
    DWORD FindLine(LineConfig& line) const;
    void Notify(RASCONNSTATE state, DWORD dwError = 0);

    const HWND m_hDelivery;
    const PhonebookEntry m_entry;
    const std::string m_strNumber;
    HANDLE m_hThread = nullptr;
    HANDLE m_hStop;
    HANDLE m_hDone; // set once the modem has hung up and the port is closed
    std::atomic<DWORD> m_dwHangUpMs;

    CRITICAL_SECTION m_lock;
    std::deque<std::pair<RASCONNSTATE, DWORD>> m_notifications;
};

// The connection of a handle, or none once hung up.
std::shared_ptr<RasConnection> FindConnection(HRASCONN hConn);

// Asks the dialling thread's hidden window to deliver a connection's
// notifications.
void PostDelivery(HWND hDelivery, HRASCONN hConn);
