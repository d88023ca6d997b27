// One dial-up connection: the modem dialled with the telephony provider's
// AT-modem code, and its states told to the caller's window.
#include "DialUp.h"

namespace
{

// Beyond the modem's own hang-up time: the thread's way to its next wait.
const DWORD kHangUpSlackMs = 2000;

DWORD InitError(HayesModem::Result result)
{
    return result == HayesModem::Error ? ERROR_FROM_DEVICE : ERROR_PORT_OR_DEVICE;
}

DWORD DialError(HayesModem::Result result)
{
    switch (result) {
    case HayesModem::Busy:
        return ERROR_LINE_BUSY;
    case HayesModem::NoDialtone:
        return ERROR_NO_DIALTONE;
    case HayesModem::NoAnswer:
        return ERROR_NO_ANSWER;
    case HayesModem::NoCarrier:
        return ERROR_NO_CARRIER;
    case HayesModem::Error:
        return ERROR_FROM_DEVICE;
    default:
        return ERROR_PORT_OR_DEVICE;
    }
}

} // namespace

RasConnection::RasConnection(HRASCONN hConn, HWND hNotify, UINT uMsg, HWND hDelivery, const PhonebookEntry& entry,
                             std::string strNumber)
    : m_hConn(hConn), m_hNotify(hNotify), m_uMsg(uMsg), m_hDelivery(hDelivery), m_entry(entry),
      m_strNumber(std::move(strNumber)), m_hStop(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      m_hDone(CreateEventA(nullptr, TRUE, FALSE, nullptr)), m_dwHangUpMs(0)
{
    InitializeCriticalSection(&m_lock);
}

// The last reference may go on the connection's own thread: nothing here
// waits for it.
RasConnection::~RasConnection()
{
    if (m_hThread)
        CloseHandle(m_hThread);
    CloseHandle(m_hStop);
    CloseHandle(m_hDone);
    DeleteCriticalSection(&m_lock);
}

bool RasConnection::Start()
{
    if (!m_hStop || !m_hDone)
        return false;
    m_hThread = StartOwnThread(shared_from_this());
    return m_hThread != nullptr;
}

void RasConnection::HangUp()
{
    SetEvent(m_hStop);
    WaitForSingleObject(m_hDone, m_dwHangUpMs + kHangUpSlackMs);
}

void RasConnection::Notify(RASCONNSTATE state, DWORD dwError)
{
    EnterCriticalSection(&m_lock);
    m_notifications.emplace_back(state, dwError);
    LeaveCriticalSection(&m_lock);
    PostDelivery(m_hDelivery, m_hConn);
}

bool RasConnection::NextNotification(RASCONNSTATE& state, DWORD& dwError)
{
    EnterCriticalSection(&m_lock);
    bool bAny = !m_notifications.empty();
    if (bAny) {
        state = m_notifications.front().first;
        dwError = m_notifications.front().second;
        m_notifications.pop_front();
    }
    LeaveCriticalSection(&m_lock);
    return bAny;
}

// The entry's device among the provider's modem lines.
DWORD RasConnection::FindLine(LineConfig& line) const
{
    if (lstrcmpiA(m_entry.strDeviceType.c_str(), "modem") != 0)
        return ERROR_DEVICETYPE_DOES_NOT_EXIST;
    for (const LineConfig& candidate : ReadLineConfig()) {
        if (lstrcmpiA(candidate.strName.c_str(), m_entry.strDeviceName.c_str()) == 0) {
            line = candidate;
            return 0;
        }
    }
    return ERROR_DEVICE_DOES_NOT_EXIST;
}

void RasConnection::Run()
{
    DialAndHold();
    SetEvent(m_hDone);
}

void RasConnection::DialAndHold()
{
    Notify(RASCS_OpenPort);
    LineConfig line;
    if (DWORD dwError = FindLine(line)) {
        Notify(RASCS_OpenPort, dwError);
        return;
    }
    m_dwHangUpMs = HayesModem::LongestHangUpMs(line);
    HayesModem modem(line, m_hStop);
    HayesModem::Result result = modem.Open();
    if (result != HayesModem::Ok) {
        if (result != HayesModem::Stopped)
            Notify(RASCS_OpenPort, ERROR_PORT_NOT_AVAILABLE);
        return;
    }
    result = modem.Initialize();
    if (result != HayesModem::Ok) {
        if (result != HayesModem::Stopped)
            Notify(RASCS_OpenPort, InitError(result));
        return;
    }
    Notify(RASCS_PortOpened);

    Notify(RASCS_ConnectDevice);
    result = modem.Dial(m_strNumber);
    if (result != HayesModem::Connect) {
        if (result != HayesModem::Stopped)
            Notify(RASCS_ConnectDevice, DialError(result));
        modem.HangUp(false);
        return;
    }
    // No PPP runs here: the link is taken as up at once, and TCP/IP goes over
    // the machine's own network.
    for (RASCONNSTATE state :
         {RASCS_DeviceConnected, RASCS_AllDevicesConnected, RASCS_Authenticate, RASCS_Authenticated, RASCS_Connected})
        Notify(state);

    // The line is held until the hang-up; what the modem sends is dropped.
    modem.BeginOnline();
    HayesModem::Online event;
    do {
        std::string strData;
        event = modem.WaitOnline(nullptr, strData);
    } while (event == HayesModem::Data || event == HayesModem::Other);
    // After a lost carrier the modem is back in command mode already.
    modem.HangUp(event == HayesModem::Stop);
}
