// A Hayes-compatible modem on a serial port, as the telephony provider and the
// dial-up stand-in drive it: commands, dialling, the online byte stream with
// its carrier watch, and the hang-up.
#pragma once

#include "ModemLines.h"

#include <string>

// On a port without a carrier-detect line the modem's "NO CARRIER" result is
// all that tells of a lost carrier. It counts only when it stands framed by
// CR LF at the end of what arrived: those bytes are held back until more data
// shows they were data after all (silence instead means the carrier is lost).
class NoCarrierWatch
{
public:
    // Takes the bytes that arrived; returns those to hand on now.
    std::string Feed(const std::string& strChunk);
    bool Holding() const { return !m_strHeld.empty(); }
    void Reset();

private:
    std::string m_strRecent; // the stream's last bytes
    std::string m_strHeld;
};

// One modem, used by one thread at a time: Open, Initialize, Dial, the online
// stream, HangUp, Close. Every wait ends early when the stop event (the
// caller's, manual-reset) is set; the hang-up's own waits do not.
class HayesModem
{
public:
    enum Result { Ok, Connect, Busy, NoDialtone, NoAnswer, NoCarrier, Error, NoResponse, Stopped, PortFailed };
    enum Online { Data, Other, Stop, CarrierLost };

    HayesModem(const LineConfig& config, HANDLE hStop);
    ~HayesModem();
    HayesModem(const HayesModem&) = delete;
    HayesModem& operator=(const HayesModem&) = delete;

    // Waits until no other call of this process uses the port (one that
    // still hangs up), then opens it: Ok, Stopped or PortFailed. Close must
    // follow on the same thread.
    Result Open();
    // The line's init command: Ok, Error, NoResponse, Stopped or PortFailed.
    Result Initialize();
    // Dials the number (tone unless it starts with T or P): Connect, Busy,
    // NoDialtone, NoAnswer (also when no answer came in time), NoCarrier,
    // Error, Stopped or PortFailed. A dial cut short is ended on the modem.
    Result Dial(const std::string& strNumber);

    // Connected: decides how a lost carrier shows, by the carrier-detect line
    // when the port has one that is on, else by the modem's framed result.
    void BeginOnline();
    // Waits for port data (Data, the bytes in strData), the stop event, the
    // handle hOther (Other; none when null) or the carrier's loss.
    Online WaitOnline(HANDLE hOther, std::string& strData);
    bool Write(const void* pData, DWORD dwLength);

    // Back to command mode when online (DTR dropped, then the escape between
    // guard times), then ATH.
    void HangUp(bool bOnline);
    void Close();
    // The longest a hang-up of this line takes, the end of a dial cut short
    // included.
    static DWORD LongestHangUpMs(const LineConfig& config);

    // A result that ends a dial (or the "OK" of a command); false for echo and
    // other lines.
    static bool FinalResult(const std::string& strLine, Result& result);

private:
    bool PendRead();
    bool TakeRead(std::string& strOut);
    void CancelRead();
    Result ReadLine(DWORD dwTimeoutMs, std::string& strLine);
    Result Command(const std::string& strCommand, DWORD dwTimeoutMs);
    Result FinalAnswer(DWORD dwTimeoutMs);
    HANDLE StopHandle() const { return m_bIgnoreStop ? nullptr : m_hStop; }

    LineConfig m_config;
    HANDLE m_hStop;
    HANDLE m_hPort = INVALID_HANDLE_VALUE;
    HANDLE m_hPortLock = nullptr; // held while the port is ours

    // One read is kept pending across waits, so that no byte is lost.
    OVERLAPPED m_ovPort;
    bool m_bPortPending = false;
    BYTE m_portBuffer[256];
    std::string m_strInput; // command-mode text not yet taken
    DWORD m_dwLastInput = 0;
    bool m_bIgnoreStop = false;

    bool m_bCarrierDetect = false;
    NoCarrierWatch m_watch;
};
