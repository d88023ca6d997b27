/*
 * ModemCall runs one outgoing modem call on a thread of its own. Run answers the make-call
 * request, then opens, initializes and dials the modem; on connect it creates a private pipe and
 * Relay passes bytes between the modem and that pipe. Other threads act through RequestDrop, which
 * sets the stop event that the modem waits and WritePipe watch, through DuplicateDataHandle, which
 * gives the application a copy of the pipe's client end, and through IsFinished and Join. Flags
 * shared across threads are guarded by m_lock. Call states are posted as LINE_CALLSTATE unless a
 * silent drop was asked for. Finish posts IDLE, closes the pipe and answers a pending drop.
 */
#include "Provider.h"

#include <ntsecapi.h>
#include <stdio.h>

// The stop event is manual-reset, so once set it stays signalled for every later wait on the
// call's thread.
ModemCall::ModemCall(HLINE hLine, HCALL hCall, const LineConfig& config, std::string strNumber, DWORD dwRequestID)
    : m_hLine(hLine), m_hCall(hCall), m_config(config), m_strNumber(std::move(strNumber)),
      m_dwMakeCallRequest(dwRequestID), m_hStop(CreateEventA(nullptr, TRUE, FALSE, nullptr))
{
    InitializeCriticalSection(&m_lock);
}

// The thread holds a reference until it ends, so the last one may go on the
// call's own thread: nothing here waits for it.
ModemCall::~ModemCall()
{
    if (m_hThread)
        CloseHandle(m_hThread);
    CloseHandle(m_hStop);
    DeleteCriticalSection(&m_lock);
}

bool ModemCall::Start()
{
    // The thread holds its own reference, so the object must be owned by a shared_ptr before Start
    // is called.
    m_hThread = StartOwnThread(shared_from_this());
    return m_hThread != nullptr;
}

void ModemCall::RequestDrop(DWORD dwRequestID, bool bSilent)
{
    EnterCriticalSection(&m_lock);
    bool bFinished = m_bFinished;
    if (!bFinished) {
        m_bDropRequested = true;
        m_dwDropRequest = dwRequestID;
        // Silence is sticky: a later request without it cannot turn notifications back on.
        m_bSilent = m_bSilent || bSilent;
    }
    LeaveCriticalSection(&m_lock);
    // The event is set outside the lock. The modem waits and a pending pipe write return on it.
    SetEvent(m_hStop);
    // An ended call has nothing left to hang up: the request is done at once.
    if (bFinished && dwRequestID && !bSilent)
        PostLineMessage(m_hLine, 0, LINE_REPLY, dwRequestID, 0, 0);
}

void ModemCall::Join(DWORD dwMs)
{
    // The call's own thread skips the wait, because waiting on itself would never end. Other
    // threads wait at most dwMs.
    if (m_hThread && GetThreadId(m_hThread) != GetCurrentThreadId())
        WaitForSingleObject(m_hThread, dwMs);
}

bool ModemCall::IsFinished() const
{
    EnterCriticalSection(&m_lock);
    bool b = m_bFinished;
    LeaveCriticalSection(&m_lock);
    return b;
}

HANDLE ModemCall::DuplicateDataHandle() const
{
    EnterCriticalSection(&m_lock);
    HANDLE hDup = nullptr;
    // A copy is handed out only while the call is running and the pipe exists; otherwise the
    // result is null.
    if (!m_bFinished && m_hPipeClient != INVALID_HANDLE_VALUE) {
        if (!DuplicateHandle(GetCurrentProcess(), m_hPipeClient, GetCurrentProcess(), &hDup, 0, FALSE,
                             DUPLICATE_SAME_ACCESS))
            hDup = nullptr;
        else
            const_cast<ModemCall*>(this)->m_bHandedOut = true;
    }
    LeaveCriticalSection(&m_lock);
    return hDup;
}

void ModemCall::SetCallState(DWORD dwState, DWORD dwMode)
{
    EnterCriticalSection(&m_lock);
    bool bSilent = m_bSilent;
    LeaveCriticalSection(&m_lock);
    if (bSilent)
        return;
    // m_bFirstState is cleared after the first post, so only the first state carries the owner
    // privilege.
    PostLineMessage(m_hLine, m_hCall, LINE_CALLSTATE, dwState, dwMode, m_bFirstState ? LINECALLPRIVILEGE_OWNER : 0);
    m_bFirstState = false;
}

namespace
{

// A security descriptor whose access list lets only this process's user in.
class UserOnlyDescriptor
{
public:
    bool Init()
    {
        HANDLE hToken = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &hToken))
            return false;
        DWORD cb = 0;
        // The token user is read into a fixed 256-byte buffer. If the user information is larger,
        // the call fails and Init returns false.
        BOOL bOk = GetTokenInformation(hToken, TokenUser, m_user, sizeof(m_user), &cb);
        CloseHandle(hToken);
        if (!bOk)
            return false;
        PSID pSid = reinterpret_cast<TOKEN_USER*>(m_user)->User.Sid;
        PACL pAcl = reinterpret_cast<PACL>(m_acl);
        // The ACL holds a single entry granting GENERIC_ALL to this user. The DACL is present, so
        // every other account is denied.
        return InitializeAcl(pAcl, sizeof(m_acl), ACL_REVISION) &&
               AddAccessAllowedAce(pAcl, ACL_REVISION, GENERIC_ALL, pSid) &&
               InitializeSecurityDescriptor(&m_sd, SECURITY_DESCRIPTOR_REVISION) &&
               SetSecurityDescriptorDacl(&m_sd, TRUE, pAcl, FALSE);
    }
    SECURITY_DESCRIPTOR* Get() { return &m_sd; }

private:
    SECURITY_DESCRIPTOR m_sd;
    alignas(8) BYTE m_user[256];
    alignas(8) BYTE m_acl[256];
};

} // namespace

// The data channel is a pipe of a random name that only this user may open,
// with a single instance that our own end takes at once: no other process can
// find it, open it or read from it.
bool ModemCall::CreateDataPipe()
{
    BYTE random[16];
    UserOnlyDescriptor descriptor;
    if (!RtlGenRandom(random, sizeof(random)) || !descriptor.Init())
        return false;
    char szName[96];
    // The name is the prefix followed by 16 random bytes as 32 hex digits, which fits in 96
    // characters.
    int n = snprintf(szName, sizeof(szName), "\\\\.\\pipe\\CarveloModem-");
    for (BYTE b : random)
        n += snprintf(szName + n, sizeof(szName) - n, "%02x", b);
    SecureZeroMemory(random, sizeof(random));

    SECURITY_ATTRIBUTES sa = {sizeof(sa), descriptor.Get(), FALSE};
    // FILE_FLAG_FIRST_PIPE_INSTANCE makes creation fail if the name already exists. With one
    // instance allowed and remote clients rejected, the name admits a single local client.
    HANDLE hPipe = CreateNamedPipeA(szName, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                    PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                    4096, 4096, 0, &sa);
    if (hPipe == INVALID_HANDLE_VALUE)
        return false;
    // Opening the client end at once takes the only instance, and a share mode of 0 allows no
    // second opener.
    HANDLE hClient =
        CreateFileA(szName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (hClient == INVALID_HANDLE_VALUE) {
        CloseHandle(hPipe);
        return false;
    }
    // The handles are published under the lock because DuplicateDataHandle reads them from other
    // threads.
    EnterCriticalSection(&m_lock);
    m_hPipe = hPipe;
    m_hPipeClient = hClient;
    LeaveCriticalSection(&m_lock);
    return true;
}

void ModemCall::WritePipe(const std::string& strData)
{
    OVERLAPPED ov;
    memset(&ov, 0, sizeof(ov));
    ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD dwWritten = 0;
    if (!WriteFile(m_hPipe, strData.data(), (DWORD)strData.size(), &dwWritten, &ov) &&
        GetLastError() == ERROR_IO_PENDING) {
        HANDLE waits[2] = {ov.hEvent, m_hStop};
        // If stop wins the wait, the write is cancelled. The blocking GetOverlappedResult then
        // waits for it to end, so the OVERLAPPED structure and the data stay valid until then.
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0)
            CancelIo(m_hPipe);
        GetOverlappedResult(m_hPipe, &ov, &dwWritten, TRUE);
    }
    CloseHandle(ov.hEvent);
}

// Carries bytes between the modem and the data pipe until the carrier is lost
// (the disconnect mode) or a drop is asked for (0).
DWORD ModemCall::Relay(HayesModem& modem)
{
    OVERLAPPED ovPipe;
    memset(&ovPipe, 0, sizeof(ovPipe));
    ovPipe.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    bool bPipePending = false, bPipeOpen = true;
    BYTE pipeBuffer[256];
    DWORD dwResult = 0;

    modem.BeginOnline();
    for (;;) {
        if (bPipeOpen && !bPipePending) {
            ResetEvent(ovPipe.hEvent);
            DWORD dwRead = 0;
            // Only one pipe read is outstanding at a time. A read that completes at once also
            // signals the event, so it is treated as pending and collected below. Any other
            // failure means the application closed its end, and from then on only modem events are
            // awaited.
            if (!ReadFile(m_hPipe, pipeBuffer, sizeof(pipeBuffer), &dwRead, &ovPipe) &&
                GetLastError() != ERROR_IO_PENDING)
                bPipeOpen = false; // the application closed its end
            else
                bPipePending = true;
        }
        std::string strData;
        HayesModem::Online event = modem.WaitOnline(bPipePending ? ovPipe.hEvent : nullptr, strData);
        if (event == HayesModem::Stop)
            break;
        if (event == HayesModem::CarrierLost) {
            dwResult = LINEDISCONNECTMODE_NORMAL;
            break;
        }
        if (event == HayesModem::Data) {
            EnterCriticalSection(&m_lock);
            bool bHandedOut = m_bHandedOut;
            LeaveCriticalSection(&m_lock);
            // Until the application has the channel, input is discarded.
            if (bHandedOut)
                WritePipe(strData);
            continue;
        }
        // The only event left is the pipe read finishing.
        DWORD dwRead = 0;
        bPipePending = false;
        // A failed read stops further reads but keeps the relay running. A zero-byte read simply
        // issues a new one.
        if (!GetOverlappedResult(m_hPipe, &ovPipe, &dwRead, FALSE)) {
            bPipeOpen = false;
        } else if (dwRead && !modem.Write(pipeBuffer, dwRead)) {
            dwResult = LINEDISCONNECTMODE_NORMAL;
            break;
        }
    }
    // A read still in flight is cancelled and waited for before its buffer and event go away.
    if (bPipePending) {
        CancelIo(m_hPipe);
        DWORD dw;
        GetOverlappedResult(m_hPipe, &ovPipe, &dw, TRUE);
    }
    CloseHandle(ovPipe.hEvent);
    return dwResult;
}

// The disconnect mode of a dial that did not connect (0 when dropped).
static DWORD DialFailure(HayesModem::Result result, bool bDialled)
{
    // A drop gets mode 0, so Run posts no DISCONNECTED state.
    if (result == HayesModem::Stopped)
        return 0;
    // A failure before dialling, in Open or Initialize, always maps to UNAVAIL whatever the
    // result.
    if (!bDialled)
        return LINEDISCONNECTMODE_UNAVAIL;
    switch (result) {
    case HayesModem::Busy:
        return LINEDISCONNECTMODE_BUSY;
    case HayesModem::NoDialtone:
        return LINEDISCONNECTMODE_NODIALTONE;
    case HayesModem::NoAnswer:
        return LINEDISCONNECTMODE_NOANSWER;
    case HayesModem::NoCarrier:
        return LINEDISCONNECTMODE_UNREACHABLE;
    case HayesModem::Error:
        return LINEDISCONNECTMODE_BADADDRESS;
    default:
        return LINEDISCONNECTMODE_UNAVAIL;
    }
}

void ModemCall::Run()
{
    // The make-call request is answered with 0 before the modem is touched, so any later failure
    // shows only as call states.
    PostLineMessage(m_hLine, 0, LINE_REPLY, m_dwMakeCallRequest, 0, 0);

    HayesModem modem(m_config, m_hStop);
    bool bDialled = false;
    HayesModem::Result result = modem.Open();
    if (result == HayesModem::Ok)
        result = modem.Initialize();
    if (result == HayesModem::Ok) {
        SetCallState(LINECALLSTATE_PROCEEDING, 0);
        bDialled = true;
        result = modem.Dial(m_strNumber);
    }

    DWORD dwMode = 0; // disconnect mode; 0 while the call is up or dropped
    bool bOnline = false;
    // For example, Busy after dialling gives LINEDISCONNECTMODE_BUSY. DISCONNECTED is posted, and
    // HangUp(false) runs because the modem never went online.
    if (result != HayesModem::Connect) {
        dwMode = DialFailure(result, bDialled);
    } else if (!CreateDataPipe()) {
        dwMode = LINEDISCONNECTMODE_UNAVAIL;
        bOnline = true;
    } else {
        SetCallState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
        dwMode = Relay(modem);
        // After a lost carrier the modem is back in command mode already.
        bOnline = dwMode == 0;
    }

    // A mode of 0 means the call was dropped: no DISCONNECTED is posted, only Finish's IDLE.
    if (dwMode)
        SetCallState(LINECALLSTATE_DISCONNECTED, dwMode);
    modem.HangUp(bOnline);
    modem.Close();
    Finish();
}

void ModemCall::Finish()
{
    SetCallState(LINECALLSTATE_IDLE, 0);
    EnterCriticalSection(&m_lock);
    m_bFinished = true;
    // The handles are taken out under the lock, so DuplicateDataHandle can no longer hand them out
    // once the call is finished.
    HANDLE hPipe = m_hPipe, hClient = m_hPipeClient;
    m_hPipe = m_hPipeClient = INVALID_HANDLE_VALUE;
    // A drop requested before this point is answered here, after the modem has hung up. A drop
    // that comes later finds m_bFinished set and RequestDrop answers it itself.
    DWORD dwDropRequest = m_bDropRequested ? m_dwDropRequest : 0;
    bool bSilent = m_bSilent;
    LeaveCriticalSection(&m_lock);
    // Closing our ends breaks the application's channel: its reads fail.
    if (hPipe != INVALID_HANDLE_VALUE)
        CloseHandle(hPipe);
    if (hClient != INVALID_HANDLE_VALUE)
        CloseHandle(hClient);
    if (dwDropRequest && !bSilent)
        PostLineMessage(m_hLine, 0, LINE_REPLY, dwDropRequest, 0, 0);
}
