// Shared state of the telephony provider.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <tapi.h>

#include "HayesModem.h"
#include "OwnThread.h"

#include <memory>
#include <string>
#include <vector>

// Queues a line message for the line's application; dropped when the line
// has been closed by the time it is delivered.
void PostLineMessage(HLINE hLine, DWORD hDevice, DWORD dwMsg, DWORD_PTR dwParam1, DWORD_PTR dwParam2,
                     DWORD_PTR dwParam3);

// One outgoing data-modem call, dialled and carried on a thread of its own,
// which keeps the call alive until it has hung up.
class ModemCall : public std::enable_shared_from_this<ModemCall>
{
public:
    ModemCall(HLINE hLine, HCALL hCall, const LineConfig& config, std::string strNumber, DWORD dwRequestID);
    ~ModemCall();
    ModemCall(const ModemCall&) = delete;
    ModemCall& operator=(const ModemCall&) = delete;

    bool Start();
    // Hangs up without waiting for it; with bSilent no message follows (line
    // closing).
    void RequestDrop(DWORD dwRequestID, bool bSilent);
    // Waits until the call's thread has ended, or for at most dwMs.
    void Join(DWORD dwMs = INFINITE);
    bool IsFinished() const;
    // A new handle of the data channel when connected, else null.
    HANDLE DuplicateDataHandle() const;
    const std::string& PortName() const { return m_config.strPort; }

    const HLINE m_hLine;
    const HCALL m_hCall;

private:
    friend DWORD WINAPI OwnThreadEntry<ModemCall>(LPVOID);
    void Run();
    bool CreateDataPipe();
    DWORD Relay(HayesModem& modem);
    void WritePipe(const std::string& strData);
    void SetCallState(DWORD dwState, DWORD dwMode);
    void Finish();

    LineConfig m_config;
    std::string m_strNumber;
    DWORD m_dwMakeCallRequest;
    HANDLE m_hThread = nullptr;
    HANDLE m_hStop;
    HANDLE m_hPipe = INVALID_HANDLE_VALUE;       // our end of the data pipe
    HANDLE m_hPipeClient = INVALID_HANDLE_VALUE; // the end handed out
    bool m_bFirstState = true;

    mutable CRITICAL_SECTION m_lock;
    DWORD m_dwDropRequest = 0;
    bool m_bDropRequested = false;
    bool m_bSilent = false;
    bool m_bFinished = false;
    bool m_bHandedOut = false;
};
