#include "Provider.h"

#include <stdio.h>

namespace
{

const DWORD kInitTimeoutMs = 5000;
const DWORD kHangUpTimeoutMs = 3000;

bool StartsWith(const std::string& str, const char* pszPrefix)
{
    return str.compare(0, strlen(pszPrefix), pszPrefix) == 0;
}

// A dial's final answer, as the mode of the disconnected call (0 = CONNECT,
// -1 = not a final answer).
long DialOutcome(const std::string& strLine)
{
    if (StartsWith(strLine, "CONNECT"))
        return 0;
    if (strLine == "BUSY")
        return LINEDISCONNECTMODE_BUSY;
    if (strLine == "NO DIALTONE" || strLine == "NO DIAL TONE")
        return LINEDISCONNECTMODE_NODIALTONE;
    if (strLine == "NO ANSWER")
        return LINEDISCONNECTMODE_NOANSWER;
    if (strLine == "NO CARRIER")
        return LINEDISCONNECTMODE_UNREACHABLE;
    if (strLine == "ERROR")
        return LINEDISCONNECTMODE_BADADDRESS;
    return -1;
}

} // namespace

ModemCall::ModemCall(HLINE hLine, HCALL hCall, const LineConfig& config, std::string strNumber, DWORD dwRequestID)
    : m_hLine(hLine), m_hCall(hCall), m_config(config), m_strNumber(std::move(strNumber)),
      m_dwMakeCallRequest(dwRequestID), m_hStop(CreateEventA(nullptr, TRUE, FALSE, nullptr))
{
    memset(&m_ovPort, 0, sizeof(m_ovPort));
    m_ovPort.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    InitializeCriticalSection(&m_lock);
}

ModemCall::~ModemCall()
{
    Join();
    if (m_hThread)
        CloseHandle(m_hThread);
    CloseHandle(m_ovPort.hEvent);
    CloseHandle(m_hStop);
    DeleteCriticalSection(&m_lock);
}

bool ModemCall::Start()
{
    m_hThread = CreateThread(nullptr, 0, ThreadEntry, this, 0, nullptr);
    return m_hThread != nullptr;
}

DWORD WINAPI ModemCall::ThreadEntry(LPVOID pParam)
{
    static_cast<ModemCall*>(pParam)->Run();
    return 0;
}

void ModemCall::RequestDrop(DWORD dwRequestID, bool bSilent)
{
    EnterCriticalSection(&m_lock);
    bool bFinished = m_bFinished;
    if (!bFinished) {
        m_bDropRequested = true;
        m_dwDropRequest = dwRequestID;
        m_bSilent = m_bSilent || bSilent;
    }
    LeaveCriticalSection(&m_lock);
    SetEvent(m_hStop);
    // An ended call has nothing left to hang up: the request is done at once.
    if (bFinished && dwRequestID && !bSilent)
        PostLineMessage(m_hLine, 0, LINE_REPLY, dwRequestID, 0, 0);
}

void ModemCall::Join()
{
    if (m_hThread)
        WaitForSingleObject(m_hThread, INFINITE);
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
    PostLineMessage(m_hLine, m_hCall, LINE_CALLSTATE, dwState, dwMode, m_bFirstState ? LINECALLPRIVILEGE_OWNER : 0);
    m_bFirstState = false;
}

bool ModemCall::OpenPort()
{
    std::string strPath = "\\\\.\\" + m_config.strPort;
    m_hPort = CreateFileA(strPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OVERLAPPED, nullptr);
    if (m_hPort == INVALID_HANDLE_VALUE)
        return false;
    // A pseudo-terminal refuses some of these; the modem still answers.
    DCB dcb;
    memset(&dcb, 0, sizeof(dcb));
    dcb.DCBlength = sizeof(dcb);
    if (GetCommState(m_hPort, &dcb)) {
        dcb.BaudRate = 57600;
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        dcb.fBinary = TRUE;
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
        SetCommState(m_hPort, &dcb);
    }
    // A read ends 20 ms after its last byte, or when the buffer is full.
    COMMTIMEOUTS timeouts = {20, 0, 0, 0, 0};
    SetCommTimeouts(m_hPort, &timeouts);
    PurgeComm(m_hPort, PURGE_RXCLEAR | PURGE_TXCLEAR);
    return true;
}

bool ModemCall::WritePort(const void* pData, DWORD dwLength)
{
    OVERLAPPED ov;
    memset(&ov, 0, sizeof(ov));
    ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD dwWritten = 0;
    BOOL bOk = WriteFile(m_hPort, pData, dwLength, &dwWritten, &ov);
    if (!bOk && GetLastError() == ERROR_IO_PENDING)
        bOk = GetOverlappedResult(m_hPort, &ov, &dwWritten, TRUE);
    CloseHandle(ov.hEvent);
    return bOk && dwWritten == dwLength;
}

// Collects port input until a whole non-empty line is there. False on time-out,
// drop or a failed port.
bool ModemCall::ReadLine(DWORD dwTimeoutMs, std::string& strLine)
{
    DWORD dwStart = GetTickCount();
    for (;;) {
        size_t nEnd = m_strInput.find_first_of("\r\n");
        while (nEnd != std::string::npos) {
            strLine = m_strInput.substr(0, nEnd);
            m_strInput.erase(0, nEnd + 1);
            if (!strLine.empty())
                return true;
            nEnd = m_strInput.find_first_of("\r\n");
        }
        if (!m_bPortPending) {
            ResetEvent(m_ovPort.hEvent);
            DWORD dwRead = 0;
            if (ReadFile(m_hPort, m_portBuffer, sizeof(m_portBuffer), &dwRead, &m_ovPort)) {
                m_strInput.append(reinterpret_cast<char*>(m_portBuffer), dwRead);
                continue;
            }
            if (GetLastError() != ERROR_IO_PENDING)
                return false;
            m_bPortPending = true;
        }
        DWORD dwElapsed = GetTickCount() - dwStart;
        if (dwElapsed >= dwTimeoutMs)
            return false;
        HANDLE handles[2] = {m_ovPort.hEvent, m_hStop};
        DWORD dwWait = WaitForMultipleObjects(2, handles, FALSE, dwTimeoutMs - dwElapsed);
        if (dwWait != WAIT_OBJECT_0)
            return false;
        DWORD dwRead = 0;
        m_bPortPending = false;
        if (!GetOverlappedResult(m_hPort, &m_ovPort, &dwRead, FALSE))
            return false;
        m_strInput.append(reinterpret_cast<char*>(m_portBuffer), dwRead);
    }
}

// Sends a command and waits for its final answer (echo and other lines are
// skipped). False when none came.
bool ModemCall::Command(const std::string& strCommand, DWORD dwTimeoutMs, std::string& strResult)
{
    std::string str = strCommand + "\r";
    if (!WritePort(str.data(), (DWORD)str.size()))
        return false;
    DWORD dwStart = GetTickCount();
    for (;;) {
        DWORD dwElapsed = GetTickCount() - dwStart;
        if (dwElapsed >= dwTimeoutMs || !ReadLine(dwTimeoutMs - dwElapsed, strResult))
            return false;
        if (strResult == "OK" || DialOutcome(strResult) >= 0)
            return true;
    }
}

bool ModemCall::CreateDataPipe()
{
    char szName[96];
    static LONG s_nPipe = 0;
    snprintf(szName, sizeof(szName), "\\\\.\\pipe\\CarveloModem-%lu-%lu-%ld", GetCurrentProcessId(),
             (unsigned long)m_hCall, InterlockedIncrement(&s_nPipe));
    HANDLE hPipe = CreateNamedPipeA(szName, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                    PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                    4096, 4096, 0, nullptr);
    if (hPipe == INVALID_HANDLE_VALUE)
        return false;
    HANDLE hClient =
        CreateFileA(szName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (hClient == INVALID_HANDLE_VALUE) {
        CloseHandle(hPipe);
        return false;
    }
    EnterCriticalSection(&m_lock);
    m_hPipe = hPipe;
    m_hPipeClient = hClient;
    LeaveCriticalSection(&m_lock);
    return true;
}

// Carries bytes between the port and the data pipe until the carrier is lost
// (the disconnect mode) or a drop is asked for (0).
DWORD ModemCall::Relay()
{
    OVERLAPPED ovPipe;
    memset(&ovPipe, 0, sizeof(ovPipe));
    ovPipe.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    bool bPipePending = false, bPipeOpen = true;
    BYTE pipeBuffer[256];
    std::string strTail; // the last port bytes, to find "NO CARRIER" split over reads
    DWORD dwResult = 0;

    for (;;) {
        if (!m_bPortPending) {
            ResetEvent(m_ovPort.hEvent);
            DWORD dwRead = 0;
            BOOL bOk = ReadFile(m_hPort, m_portBuffer, sizeof(m_portBuffer), &dwRead, &m_ovPort);
            if (!bOk && GetLastError() != ERROR_IO_PENDING) {
                dwResult = LINEDISCONNECTMODE_NORMAL;
                break;
            }
            m_bPortPending = true;
        }
        if (bPipeOpen && !bPipePending) {
            ResetEvent(ovPipe.hEvent);
            DWORD dwRead = 0;
            BOOL bOk = ReadFile(m_hPipe, pipeBuffer, sizeof(pipeBuffer), &dwRead, &ovPipe);
            if (!bOk && GetLastError() != ERROR_IO_PENDING)
                bPipeOpen = false; // the application closed its end
            else
                bPipePending = true;
        }
        HANDLE handles[3] = {m_hStop, m_ovPort.hEvent, ovPipe.hEvent};
        DWORD dwWait = WaitForMultipleObjects(bPipePending ? 3 : 2, handles, FALSE, INFINITE);
        if (dwWait == WAIT_OBJECT_0)
            break;
        if (dwWait == WAIT_OBJECT_0 + 1) {
            DWORD dwRead = 0;
            m_bPortPending = false;
            if (!GetOverlappedResult(m_hPort, &m_ovPort, &dwRead, FALSE)) {
                dwResult = LINEDISCONNECTMODE_NORMAL;
                break;
            }
            std::string strChunk(reinterpret_cast<char*>(m_portBuffer), dwRead);
            std::string strSeen = strTail + strChunk;
            size_t nLost = strSeen.find("NO CARRIER");
            if (nLost != std::string::npos) {
                // Pass on what came before the modem's result.
                size_t nKeep = nLost > strTail.size() ? nLost - strTail.size() : 0;
                strChunk.resize(nKeep);
                dwResult = LINEDISCONNECTMODE_NORMAL;
            }
            strTail = strSeen.size() > 16 ? strSeen.substr(strSeen.size() - 16) : strSeen;
            EnterCriticalSection(&m_lock);
            bool bHandedOut = m_bHandedOut;
            LeaveCriticalSection(&m_lock);
            // Until the application has the channel, input is discarded.
            if (bHandedOut && !strChunk.empty()) {
                OVERLAPPED ov;
                memset(&ov, 0, sizeof(ov));
                ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
                DWORD dwWritten = 0;
                if (!WriteFile(m_hPipe, strChunk.data(), (DWORD)strChunk.size(), &dwWritten, &ov) &&
                    GetLastError() == ERROR_IO_PENDING) {
                    HANDLE waits[2] = {ov.hEvent, m_hStop};
                    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0)
                        CancelIo(m_hPipe);
                    GetOverlappedResult(m_hPipe, &ov, &dwWritten, TRUE);
                }
                CloseHandle(ov.hEvent);
            }
            if (dwResult)
                break;
        } else {
            DWORD dwRead = 0;
            bPipePending = false;
            if (!GetOverlappedResult(m_hPipe, &ovPipe, &dwRead, FALSE))
                bPipeOpen = false;
            else if (dwRead && !WritePort(pipeBuffer, dwRead)) {
                dwResult = LINEDISCONNECTMODE_NORMAL;
                break;
            }
        }
    }
    if (bPipePending) {
        CancelIo(m_hPipe);
        DWORD dw;
        GetOverlappedResult(m_hPipe, &ovPipe, &dw, TRUE);
    }
    CloseHandle(ovPipe.hEvent);
    return dwResult;
}

// Online (data mode), the modem first takes the escape back to commands.
void ModemCall::HangUp(bool bOnline)
{
    if (m_hPort == INVALID_HANDLE_VALUE)
        return;
    if (m_bPortPending) {
        CancelIo(m_hPort);
        DWORD dw;
        GetOverlappedResult(m_hPort, &m_ovPort, &dw, TRUE);
        m_bPortPending = false;
    }
    ResetEvent(m_hStop);
    if (bOnline) {
        // Modems set to hang up on DTR do so here; the others take the escape.
        EscapeCommFunction(m_hPort, CLRDTR);
        Sleep(m_config.dwGuardMs);
        WritePort("+++", 3);
        Sleep(m_config.dwGuardMs);
    }
    m_strInput.clear();
    std::string strResult;
    Command("ATH", kHangUpTimeoutMs, strResult);
    EscapeCommFunction(m_hPort, SETDTR);
}

void ModemCall::Run()
{
    PostLineMessage(m_hLine, 0, LINE_REPLY, m_dwMakeCallRequest, 0, 0);

    DWORD dwMode = 0; // disconnect mode; 0 while the call is up or dropped
    bool bConnected = false;
    std::string strResult;
    if (!OpenPort()) {
        dwMode = LINEDISCONNECTMODE_UNAVAIL;
    } else if (!Command(m_config.strInit, kInitTimeoutMs, strResult) || strResult != "OK") {
        if (WaitForSingleObject(m_hStop, 0) != WAIT_OBJECT_0)
            dwMode = LINEDISCONNECTMODE_UNAVAIL;
    } else {
        SetCallState(LINECALLSTATE_PROCEEDING, 0);
        std::string strDial = "ATD";
        if (m_strNumber[0] != 'T' && m_strNumber[0] != 't' && m_strNumber[0] != 'P' && m_strNumber[0] != 'p')
            strDial += 'T';
        strDial += m_strNumber;
        if (Command(strDial, m_config.dwDialTimeoutMs, strResult)) {
            long lOutcome = DialOutcome(strResult);
            if (lOutcome == 0)
                bConnected = true;
            else
                dwMode = lOutcome > 0 ? (DWORD)lOutcome : LINEDISCONNECTMODE_UNKNOWN;
        } else if (WaitForSingleObject(m_hStop, 0) != WAIT_OBJECT_0) {
            // No answer in time: any character ends the dialling.
            WritePort("\r", 1);
            dwMode = LINEDISCONNECTMODE_NOANSWER;
        }
    }

    if (bConnected) {
        m_strInput.clear();
        if (!CreateDataPipe()) {
            dwMode = LINEDISCONNECTMODE_UNAVAIL;
        } else {
            SetCallState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
            dwMode = Relay();
        }
    }

    if (dwMode)
        SetCallState(LINECALLSTATE_DISCONNECTED, dwMode);
    // After a lost carrier the modem is back in command mode already.
    HangUp(bConnected && dwMode == 0);
    Finish();
}

void ModemCall::Finish()
{
    if (m_hPort != INVALID_HANDLE_VALUE) {
        if (m_bPortPending) {
            CancelIo(m_hPort);
            DWORD dw;
            GetOverlappedResult(m_hPort, &m_ovPort, &dw, TRUE);
            m_bPortPending = false;
        }
        CloseHandle(m_hPort);
        m_hPort = INVALID_HANDLE_VALUE;
    }
    SetCallState(LINECALLSTATE_IDLE, 0);
    EnterCriticalSection(&m_lock);
    m_bFinished = true;
    HANDLE hPipe = m_hPipe, hClient = m_hPipeClient;
    m_hPipe = m_hPipeClient = INVALID_HANDLE_VALUE;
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
