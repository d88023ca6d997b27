#include "HayesModem.h"

#include <algorithm>
#include <stdio.h>
#include <string.h>

namespace
{

const char kNoCarrier[] = "\r\nNO CARRIER\r\n";
const size_t kNoCarrierLength = sizeof(kNoCarrier) - 1;

const DWORD kInitTimeoutMs = 5000;
const DWORD kHangUpTimeoutMs = 3000;
// After a dial is cut short, the modem's answer to that.
const DWORD kEndDialTimeoutMs = 1000;
// A held "NO CARRIER" followed by this much silence was the modem's result.
const DWORD kResultSilenceMs = 500;
const DWORD kCarrierPollMs = 200;
// How long a call waits for an earlier one to let go of the port.
const DWORD kPortWaitMs = 10000;

bool StartsWith(const std::string& str, const char* pszPrefix)
{
    return str.compare(0, strlen(pszPrefix), pszPrefix) == 0;
}

} // namespace

std::string NoCarrierWatch::Feed(const std::string& strChunk)
{
    std::string strOut = m_strHeld + strChunk;
    m_strHeld.clear();
    m_strRecent += strChunk;
    if (m_strRecent.size() > kNoCarrierLength)
        m_strRecent.erase(0, m_strRecent.size() - kNoCarrierLength);
    if (m_strRecent == kNoCarrier) {
        size_t nHold = std::min(kNoCarrierLength, strOut.size());
        m_strHeld = strOut.substr(strOut.size() - nHold);
        strOut.resize(strOut.size() - nHold);
    }
    return strOut;
}

void NoCarrierWatch::Reset()
{
    m_strRecent.clear();
    m_strHeld.clear();
}

HayesModem::HayesModem(const LineConfig& config, HANDLE hStop) : m_config(config), m_hStop(hStop)
{
    memset(&m_ovPort, 0, sizeof(m_ovPort));
    m_ovPort.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

HayesModem::~HayesModem()
{
    Close();
    CloseHandle(m_ovPort.hEvent);
}

bool HayesModem::FinalResult(const std::string& strLine, Result& result)
{
    if (strLine == "OK")
        result = Ok;
    else if (StartsWith(strLine, "CONNECT"))
        result = Connect;
    else if (strLine == "BUSY")
        result = Busy;
    else if (strLine == "NO DIALTONE" || strLine == "NO DIAL TONE")
        result = NoDialtone;
    else if (strLine == "NO ANSWER")
        result = NoAnswer;
    else if (strLine == "NO CARRIER")
        result = NoCarrier;
    else if (strLine == "ERROR")
        result = Error;
    else
        return false;
    return true;
}

HayesModem::Result HayesModem::Open()
{
    // Named after this process and the port: both our telephony and dial-up
    // code take it, and a call that still hangs up keeps it.
    std::string strPort = m_config.strPort;
    std::transform(strPort.begin(), strPort.end(), strPort.begin(), ::toupper);
    char szLock[64];
    snprintf(szLock, sizeof(szLock), "Local\\CarveloModemPort-%lu-%s", GetCurrentProcessId(), strPort.c_str());
    m_hPortLock = CreateMutexA(nullptr, FALSE, szLock);
    if (!m_hPortLock)
        return PortFailed;
    HANDLE handles[2] = {m_hStop, m_hPortLock};
    DWORD dwWait = WaitForMultipleObjects(2, handles, FALSE, kPortWaitMs + 2 * m_config.dwGuardMs);
    if (dwWait != WAIT_OBJECT_0 + 1 && dwWait != WAIT_ABANDONED_0 + 1) {
        CloseHandle(m_hPortLock);
        m_hPortLock = nullptr;
        return dwWait == WAIT_OBJECT_0 ? Stopped : PortFailed;
    }

    std::string strPath = "\\\\.\\" + m_config.strPort;
    m_hPort = CreateFileA(strPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OVERLAPPED, nullptr);
    if (m_hPort == INVALID_HANDLE_VALUE) {
        Close();
        return PortFailed;
    }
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
    return Ok;
}

void HayesModem::Close()
{
    if (m_hPort != INVALID_HANDLE_VALUE) {
        CancelRead();
        CloseHandle(m_hPort);
        m_hPort = INVALID_HANDLE_VALUE;
    }
    if (m_hPortLock) {
        ReleaseMutex(m_hPortLock);
        CloseHandle(m_hPortLock);
        m_hPortLock = nullptr;
    }
    m_strInput.clear();
}

// Every read goes through the event and GetOverlappedResult, also one that
// ended at once.
bool HayesModem::PendRead()
{
    if (m_bPortPending)
        return true;
    ResetEvent(m_ovPort.hEvent);
    DWORD dwRead = 0;
    if (!ReadFile(m_hPort, m_portBuffer, sizeof(m_portBuffer), &dwRead, &m_ovPort) &&
        GetLastError() != ERROR_IO_PENDING)
        return false;
    m_bPortPending = true;
    return true;
}

bool HayesModem::TakeRead(std::string& strOut)
{
    DWORD dwRead = 0;
    m_bPortPending = false;
    if (!GetOverlappedResult(m_hPort, &m_ovPort, &dwRead, FALSE))
        return false;
    strOut.append(reinterpret_cast<char*>(m_portBuffer), dwRead);
    if (dwRead)
        m_dwLastInput = GetTickCount();
    return true;
}

void HayesModem::CancelRead()
{
    if (!m_bPortPending)
        return;
    CancelIo(m_hPort);
    DWORD dw;
    GetOverlappedResult(m_hPort, &m_ovPort, &dw, TRUE);
    m_bPortPending = false;
}

bool HayesModem::Write(const void* pData, DWORD dwLength)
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

// Collects port input until a whole non-empty line is there: Ok, NoResponse
// (time-out), Stopped or PortFailed.
HayesModem::Result HayesModem::ReadLine(DWORD dwTimeoutMs, std::string& strLine)
{
    DWORD dwStart = GetTickCount();
    for (;;) {
        size_t nEnd = m_strInput.find_first_of("\r\n");
        while (nEnd != std::string::npos) {
            strLine = m_strInput.substr(0, nEnd);
            m_strInput.erase(0, nEnd + 1);
            if (!strLine.empty())
                return Ok;
            nEnd = m_strInput.find_first_of("\r\n");
        }
        if (!PendRead())
            return PortFailed;
        DWORD dwElapsed = GetTickCount() - dwStart;
        if (dwElapsed >= dwTimeoutMs)
            return NoResponse;
        HANDLE handles[2] = {m_ovPort.hEvent, StopHandle()};
        DWORD dwWait = WaitForMultipleObjects(handles[1] ? 2 : 1, handles, FALSE, dwTimeoutMs - dwElapsed);
        if (dwWait == WAIT_OBJECT_0 + 1)
            return Stopped;
        if (dwWait == WAIT_TIMEOUT)
            return NoResponse;
        if (dwWait != WAIT_OBJECT_0 || !TakeRead(m_strInput))
            return PortFailed;
    }
}

// Sends a command and waits for its final result.
HayesModem::Result HayesModem::Command(const std::string& strCommand, DWORD dwTimeoutMs)
{
    std::string str = strCommand + "\r";
    if (!Write(str.data(), (DWORD)str.size()))
        return PortFailed;
    return FinalAnswer(dwTimeoutMs);
}

// Echo and other lines before the final result are skipped.
HayesModem::Result HayesModem::FinalAnswer(DWORD dwTimeoutMs)
{
    DWORD dwStart = GetTickCount();
    for (;;) {
        DWORD dwElapsed = GetTickCount() - dwStart;
        if (dwElapsed >= dwTimeoutMs)
            return NoResponse;
        std::string strLine;
        Result result = ReadLine(dwTimeoutMs - dwElapsed, strLine);
        if (result != Ok)
            return result;
        if (FinalResult(strLine, result))
            return result;
    }
}

HayesModem::Result HayesModem::Initialize()
{
    Result result = Command(m_config.strInit, kInitTimeoutMs);
    if (result == Ok || result == Stopped || result == NoResponse || result == PortFailed)
        return result;
    return Error;
}

HayesModem::Result HayesModem::Dial(const std::string& strNumber)
{
    std::string strDial = "ATD";
    if (strNumber.empty() || !strchr("TtPp", strNumber[0]))
        strDial += 'T';
    strDial += strNumber;
    Result result = Command(strDial, m_config.dwDialTimeoutMs);
    if (result == NoResponse || result == Stopped) {
        // Any character ends the dialling; the modem's answer to that is
        // taken here, so that the next command finds none. A CONNECT that
        // crossed it leaves the modem online: that call is hung up here.
        m_bIgnoreStop = true;
        Result answer = Write("\r", 1) ? FinalAnswer(kEndDialTimeoutMs) : PortFailed;
        m_bIgnoreStop = false;
        if (answer == Connect)
            HangUp(true);
        return result == Stopped ? Stopped : NoAnswer;
    }
    return result == Ok ? Error : result;
}

void HayesModem::BeginOnline()
{
    m_strInput.clear();
    m_watch.Reset();
    DWORD dwStatus = 0;
    m_bCarrierDetect = GetCommModemStatus(m_hPort, &dwStatus) && (dwStatus & MS_RLSD_ON);
}

HayesModem::Online HayesModem::WaitOnline(HANDLE hOther, std::string& strData)
{
    strData.clear();
    for (;;) {
        if (!PendRead())
            return CarrierLost;
        DWORD dwTimeout = INFINITE;
        if (m_watch.Holding()) {
            DWORD dwSilent = GetTickCount() - m_dwLastInput;
            dwTimeout = dwSilent >= kResultSilenceMs ? 0 : kResultSilenceMs - dwSilent;
        } else if (m_bCarrierDetect) {
            dwTimeout = kCarrierPollMs;
        }
        // The stop first: a stream that keeps arriving does not hide it.
        HANDLE handles[3];
        DWORD n = 0;
        HANDLE hStop = StopHandle();
        if (hStop)
            handles[n++] = hStop;
        const DWORD nPort = n;
        handles[n++] = m_ovPort.hEvent;
        if (hOther)
            handles[n++] = hOther;
        DWORD dwWait = WaitForMultipleObjects(n, handles, FALSE, dwTimeout);
        if (dwWait == WAIT_TIMEOUT) {
            if (m_watch.Holding()) {
                if (GetTickCount() - m_dwLastInput >= kResultSilenceMs) {
                    m_watch.Reset();
                    return CarrierLost;
                }
                continue;
            }
            DWORD dwStatus = 0;
            if (m_bCarrierDetect && (!GetCommModemStatus(m_hPort, &dwStatus) || !(dwStatus & MS_RLSD_ON)))
                return CarrierLost;
            continue;
        }
        if (dwWait < WAIT_OBJECT_0 || dwWait >= WAIT_OBJECT_0 + n)
            return CarrierLost;
        HANDLE hSignalled = handles[dwWait - WAIT_OBJECT_0];
        if (hSignalled == hStop)
            return Stop;
        if (dwWait - WAIT_OBJECT_0 != nPort)
            return Other;
        std::string strChunk;
        if (!TakeRead(strChunk))
            return CarrierLost;
        strData = m_bCarrierDetect ? strChunk : m_watch.Feed(strChunk);
        if (!strData.empty())
            return Data;
    }
}

DWORD HayesModem::LongestHangUpMs(const LineConfig& config)
{
    // A dial cut short as it connected is hung up twice.
    return kEndDialTimeoutMs + 2 * (config.dwGuardMs + kHangUpTimeoutMs);
}

void HayesModem::HangUp(bool bOnline)
{
    if (m_hPort == INVALID_HANDLE_VALUE)
        return;
    CancelRead();
    m_bIgnoreStop = true;
    if (bOnline) {
        // Modems set to hang up on DTR do so here; the others take the escape.
        EscapeCommFunction(m_hPort, CLRDTR);
        Sleep(m_config.dwGuardMs);
        Write("+++", 3);
        Sleep(m_config.dwGuardMs);
    }
    m_strInput.clear();
    Command("ATH", kHangUpTimeoutMs);
    EscapeCommFunction(m_hPort, SETDTR);
    m_bIgnoreStop = false;
}
