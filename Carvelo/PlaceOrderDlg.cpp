#include "PlaceOrderDlg.h"

#include "CarveloDlg.h"
#include "OrderRecord.h"
#include "OrderReply.h"
#include "OrderResponseDlg.h"
#include "Server/CommCommon.h"
#include "Server/TapiLineApp.h"
#include "resource.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <vector>

namespace
{

// Seconds left before the next attempt, and the failure that heads the retry status.
int s_nRetrySeconds = 10;
CString s_strLastFailure;

const char s_szAbortText[] = "User Clicked 'Abort' Button.";

const char s_szAbortQuestion[] =
    "*** WARNING: aborting is not advisable ***\r\n\r\n"
    "ARE YOU SURE you want to abort placing your order?\r\n\r\n"
    "At busy times Quelp orders can take a few minutes to place.\r\n\r\n"
    "Aborting and transmitting again will place you to the back of the queue. This WILL increasing your order "
    "time.\r\n\r\n"
    "Waiting is advised.  You will get a message if there is a communication issues.\r\n\r\n"
    "However, if you continue to have problems ordering please contact Quelp on 0808 1570123";

// The notifier type of RasDial that sends the notifications to a window.
const DWORD kRasNotifyWindow = 0xFFFFFFFF;

const struct {
    DWORD dwState;
    const char* pszText;
} kRasStateTexts[] = {
    {RASCS_OpenPort, "Opening Port"},
    {RASCS_PortOpened, "Port Opened"},
    {RASCS_ConnectDevice, "Dialing Connection"},
    {RASCS_DeviceConnected, "DeviceConnected"},
    {RASCS_AllDevicesConnected, "All Devices Connected"},
    {RASCS_Authenticate, "Authenticating"},
    {RASCS_AuthNotify, "Authenticate Notify"},
    {RASCS_AuthRetry, "Authenticate Retry"},
    {RASCS_AuthCallback, "Authenticate Callback"},
    {RASCS_AuthChangePassword, "Authenticate Change Password"},
    {RASCS_AuthProject, "Authenticate Project"},
    {RASCS_AuthLinkSpeed, "Authenticating Link Speed"},
    {RASCS_AuthAck, "Authenticate Acknolledge"},
    {RASCS_ReAuthenticate, "Retrying Authentication"},
    {RASCS_Authenticated, "Authenticated"},
    {RASCS_PrepareForCallback, "Preparing for Callback"},
    {RASCS_WaitForModemReset, "Wating for Modem Reset"},
    {RASCS_WaitForCallback, "Wating for Callback"},
    {RASCS_Projected, "Projected"},
    {RASCS_Interactive, "Interactive"},
    {RASCS_RetryAuthentication, "Retry Authentication"},
    {RASCS_CallbackSetByCaller, "Callback Set By Caller"},
    {RASCS_PasswordExpired, "Password Expired"},
    {RASCS_Connected, "Connected"},
    {RASCS_Disconnected, "Disconnected"},
};

// Copies a text into a field; false when it does not fit.
template <size_t N> bool CopyField(char (&field)[N], const char* pszText)
{
    const size_t n = strlen(pszText);
    if (n >= N)
        return false;
    memcpy(field, pszText, n + 1);
    return true;
}

} // namespace

std::string GetRasErrorText(DWORD dwError)
{
    char szText[1024] = "";
    RasGetErrorStringA(dwError, szText, sizeof(szText));
    if (szText[0])
        return szText;
    char* pszMessage = nullptr;
    if (FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, dwError, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), (LPSTR)&pszMessage, 0, nullptr) &&
        pszMessage) {
        std::string strMessage = pszMessage;
        LocalFree(pszMessage);
        return strMessage;
    }
    char szUnknown[48];
    snprintf(szUnknown, sizeof(szUnknown), "Unknown error %lu", (unsigned long)dwError);
    return szUnknown;
}

std::string GetRasStateText(RASCONNSTATE state)
{
    for (const auto& entry : kRasStateTexts) {
        if (entry.dwState == (DWORD)state)
            return entry.pszText;
    }
    return "<unknown state>";
}

BYTE* DecodeSixBit(const char* pszData, int nLength)
{
    const int nGroups = nLength > 0 ? nLength / 4 : 0;
    const size_t nSize = nLength > 0 ? (size_t)nLength * 3 / 4 : 0;
    // The bytes past the whole groups stay 0.
    BYTE* pOut = (BYTE*)calloc(nSize > 0 ? nSize : 1, 1);
    if (!pOut)
        return nullptr;
    for (int i = 0; i < nGroups; i++) {
        const BYTE* c = (const BYTE*)pszData + i * 4;
        const DWORD v = (DWORD)(c[3] & 63) << 18 | (DWORD)(c[2] & 63) << 12 | (DWORD)(c[1] & 63) << 6 | (c[0] & 63);
        pOut[i * 3] = (BYTE)(v >> 16);
        pOut[i * 3 + 1] = (BYTE)(v >> 8);
        pOut[i * 3 + 2] = (BYTE)v;
    }
    return pOut;
}

BEGIN_MESSAGE_MAP(CPlaceOrderDlg, CDialog)
ON_MESSAGE(WM_APP, OnSkinNotify)
ON_EN_CHANGE(IDC_EDIT_BISYNC, OnChangeBiSync)
END_MESSAGE_MAP()

CPlaceOrderDlg::CPlaceOrderDlg()
    : CDialog(IDD_PLACEORDER_DIALOG), m_pMainDlg(nullptr), m_nPort(0), m_pOrderList(nullptr), m_bBusy(false),
      m_hRasConn(nullptr), m_uRasDialEventMsg(0), m_nAttempt(1), m_bOrderQueued(false), m_bEnded(false),
      m_bRefused(false), m_bRecorded(false), m_nReceivedBytes(0), m_nRetryPeriod(1000), m_nConnectTimeout(20000),
      m_nCloseWait(30000), m_bStatusShown(false)
{
    memset(&m_rasEntry, 0, sizeof(m_rasEntry));
}

// A dialog never leaves a dial-up connection up behind it, nor the record of an order whose exchange it
// left without an end.
CPlaceOrderDlg::~CPlaceOrderDlg()
{
    if (m_hRasConn)
        RasHangUpA(m_hRasConn);
    if (m_bRecorded && !m_bEnded)
        Records().End(IsOrderTaken() ? ORDER_UNCONFIRMED : ORDER_ABORTED, g_pfnCarveloTime());
}

void CPlaceOrderDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_EDIT_BISYNC, m_wndBiSync);
}

CSettingsDlg& CPlaceOrderDlg::Settings() const
{
    return m_pMainDlg->m_dlgSettings;
}

COrderRecords& CPlaceOrderDlg::Records() const
{
    return m_pMainDlg->m_records;
}

bool CPlaceOrderDlg::IsModem() const
{
    return Settings().m_nCnxType == 1;
}

BOOL CPlaceOrderDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_strOrderNumber = ORDER_NUMBER_FAILED;
    m_wndBiSync.m_nLine = 1;
    m_wndBiSync.SetLogName(Settings().m_strUserName);
    m_skin.Attach(m_hWnd, WM_APP);
    m_skin.LoadSection("Skin/skin.ini", "[PlaceOrderDialog]");
    // The skin took the template's caption away; the frame follows only when told, and until then the
    // skin's region and its buttons sit a caption's height off what is drawn.
    SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    if (Settings().m_nCnxType != 0) {
        m_modem.m_hNotifyWnd = m_hWnd;
        m_modem.m_nNotifyMsg = WM_TAPI_CALLSTATE;
    }
    m_nAttempt = 1;
    // On record before anything goes: a program that stops on the way still knows of the order.
    if (!Records().Begin(g_pfnCarveloTime())) {
        m_bRefused = true;
        m_wndBiSync.Trace(8, "* Unable to record the order: not sent (error %lu)\r\n", ::GetLastError());
        // Told over the main window: this dialog never shows.
        ::MessageBoxA(m_pMainDlg->GetSafeHwnd(), Records().BeginFailedText(), AfxGetAppName(),
                      MB_OK | MB_ICONEXCLAMATION);
        EndDialog(IDCANCEL);
        return TRUE;
    }
    m_bRecorded = true;
    // On screen and drawn before the line opens, so that showing the window holds up no exchange. (DoModal
    // would show it only after this function.)
    if (IsModal()) {
        ShowWindow(SW_SHOWNORMAL);
        UpdateWindow();
    }
    Connect();
    return TRUE;
}

// ---- Connecting ----

void CPlaceOrderDlg::Connect()
{
    Disconnect();
    m_bBusy = true;
    m_bOrderQueued = false;
    m_nReceivedBytes = 0;
    m_wndBiSync.Trace(8, "* Connecting\r\n");

    if (IsModem()) {
        CComboBox& combo = Settings().m_comboDevice;
        const int nSel = combo.GetSafeHwnd() ? combo.GetCurSel() : CB_ERR;
        if (nSel != CB_ERR && m_modem.Init((DWORD)combo.GetItemData(nSel)) &&
            m_modem.Open(LINECALLPRIVILEGE_OWNER | LINECALLPRIVILEGE_MONITOR)) {
            SetStatus("Dialing '%s'", (const char*)Settings().m_strNumber);
            if (!m_modem.MakeCall(Settings().m_strNumber))
                ConnectFailed(theTapiLineApp.GetErrorText((DWORD)m_modem.m_lResult));
        } else {
            SetStatus("Invalid modem device configuration in settings.\n\nAborted.");
        }
        return;
    }
    if (Settings().m_bRasConnection) {
        ConnectRas();
        return;
    }
    ConnectSocket();
}

// The dial-up attempt: the socket connects once the dial-up connection is up.
void CPlaceOrderDlg::ConnectRas()
{
    SetStatus("Creating RAS connection");
    CDialupSettings dialup;
    const CDialupSettings::Result result = dialup.Load();
    if (result == CDialupSettings::DIALUP_SECRET_UNREADABLE)
        m_wndBiSync.Trace(8, "* The dial-up password cannot be read on this machine\r\n");
    else if (dialup.m_bLeftInClear)
        m_wndBiSync.Trace(8, "* The dial-up password could not be stored protected\r\n");
    if (result != CDialupSettings::DIALUP_OK || !FillRasEntry(dialup)) {
        SetStatus("Invalid dial-up configuration in settings.\n\nAborted.");
        return;
    }
    DWORD dwResult = RasSetEntryPropertiesA(nullptr, RAS_ENTRY_NAME, &m_rasEntry, m_rasEntry.dwSize, nullptr, 0);
    if (dwResult != 0) {
        SetStatus("%s", GetRasErrorText(dwResult).c_str());
        return;
    }

    RASDIALPARAMSA params;
    const bool bFits = FillRasDialParams(dialup, params);
    if (!bFits) {
        SecureZeroMemory(&params, sizeof(params));
        SetStatus("Invalid dial-up configuration in settings.\n\nAborted.");
        return;
    }
    SetStatus("Dialing RAS Connection");
    m_uRasDialEventMsg = RegisterWindowMessageA(RASDIALEVENT);
    if (m_uRasDialEventMsg == 0)
        m_uRasDialEventMsg = WM_RASDIALEVENT;
    dwResult = RasDialA(nullptr, nullptr, &params, kRasNotifyWindow, m_hWnd, &m_hRasConn);
    SecureZeroMemory(&params, sizeof(params));
    if (dwResult != 0)
        SetStatus("%s", GetRasErrorText(dwResult).c_str());
}

// The entry as every attempt writes it; false when a text does not fit.
bool CPlaceOrderDlg::FillRasEntry(const CDialupSettings& dialup)
{
    memset(&m_rasEntry, 0, sizeof(m_rasEntry));
    // The RAS 4.0 layout: it ends before the entry type, which the later layouts demand.
    m_rasEntry.dwSize = RAS_ENTRY_SIZE;
    m_rasEntry.dwfOptions =
        RASEO_SwCompression | RASEO_ModemLights | RASEO_RemoteDefaultGateway | RASEO_IpHeaderCompression;
    m_rasEntry.dwfNetProtocols = RASNP_Ip;
    m_rasEntry.dwFramingProtocol = RASFP_Ppp;
    strcpy(m_rasEntry.szDeviceType, "modem");
    return CopyField(m_rasEntry.szLocalPhoneNumber, dialup.m_strLocalNumber) &&
           CopyField(m_rasEntry.szDeviceName, Settings().m_strDevice);
}

bool CPlaceOrderDlg::FillRasDialParams(const CDialupSettings& dialup, RASDIALPARAMSA& params) const
{
    memset(&params, 0, sizeof(params));
    params.dwSize = sizeof(params);
    strcpy(params.szEntryName, RAS_ENTRY_NAME);
    return CopyField(params.szPhoneNumber, Settings().m_strRasDialPrefix + dialup.m_strNumber) &&
           CopyField(params.szUserName, dialup.m_strUserName) && CopyField(params.szPassword, dialup.m_szPassword);
}

LRESULT CPlaceOrderDlg::OnRasDialEvent(RASCONNSTATE state, DWORD dwError)
{
    // What a connection already hung up still had on its way belongs to no attempt.
    if (!m_hRasConn)
        return 1;
    // A dial-up connection lost once the server has the order ends the exchange with what it has: no redial.
    if (dwError != 0 && IsOrderTaken()) {
        EndLink();
        return 1;
    }
    if (dwError != 0) {
        const std::string strError = GetRasErrorText(dwError);
        m_wndBiSync.Trace(8, "  ----- ras dial failed - '%s'\r\n", strError.c_str());
        ConnectFailed(strError.c_str());
        HangUpRas();
        return 1;
    }
    SetStatus("%s", GetRasStateText(state).c_str());
    if (state == RASCS_Connected)
        ConnectSocket();
    return 1;
}

void CPlaceOrderDlg::HangUpRas()
{
    if (!m_hRasConn)
        return;
    m_wndBiSync.Trace(8, "* closing Ras connection\r\n");
    const DWORD dwResult = RasHangUpA(m_hRasConn);
    m_hRasConn = nullptr;
    if (dwResult != 0)
        m_wndBiSync.Trace(8, " ---- failed to close ras connection, error - %s\r\n", GetRasErrorText(dwResult).c_str());
}

void CPlaceOrderDlg::ConnectSocket()
{
    SetStatus("Connecting to server '%s' port %d", (const char*)m_strHost, m_nPort);
    SetTimer(IDT_CONNECT_TIMEOUT, m_nConnectTimeout);
    if (!m_socket.Create(0, this, WM_APP)) {
        SetStatus("failed - %s\r\n", CInternetSocket::GetErrorText(-1));
        return;
    }
    if (m_socket.Connect(m_strHost, m_nPort) || CAsyncSocket::GetLastError() == WSAEWOULDBLOCK) {
        // Under way: only the socket's own connect event ends it now.
        KillTimer(IDT_CONNECT_TIMEOUT);
        return;
    }
    const int nError = CAsyncSocket::GetLastError();
    SetStatus("Aborted: unable to connect to server\r\n'%s' (%d)\r\n", CInternetSocket::GetErrorText(nError), nError);
}

void CPlaceOrderDlg::ConnectFailed(const char* pszReason)
{
    Disconnect();
    s_nRetrySeconds = 10;
    s_strLastFailure.Format("Failed - %s\r\n", pszReason);
    if (m_nAttempt >= MAX_CONNECT_ATTEMPTS) {
        SetStatus("%sGiven up after 5 attempts\r\nCheck Settings, or contact Quelp on 0808 1570123",
                  (const char*)s_strLastFailure);
        return;
    }
    m_nAttempt++;
    SetStatus("%sAttempt %d, Retrying in %d seconds", (const char*)s_strLastFailure, m_nAttempt, 10);
    SetTimer(IDT_RETRY, m_nRetryPeriod);
}

void CPlaceOrderDlg::OnRetryTick()
{
    const int nLeft = s_nRetrySeconds--;
    if (nLeft != 0) {
        SetStatus("%sAttempt %d, Retrying in %d seconds", (const char*)s_strLastFailure, m_nAttempt, s_nRetrySeconds);
        return;
    }
    KillTimer(IDT_RETRY);
    Connect();
}

void CPlaceOrderDlg::OnConnectTimeout()
{
    KillTimer(IDT_CONNECT_TIMEOUT);
    Disconnect();
    ConnectFailed("Connection Timed out...");
}

void CPlaceOrderDlg::Disconnect()
{
    m_wndBiSync.Trace(8, "* Disconnecting\r\n");
    m_wndBiSync.m_strSendQueue.Empty();
    m_strFrame.clear();
    if (IsModem()) {
        if (m_modem.m_bRegistered) {
            m_modem.Drop();
            m_modem.Close();
        }
        // The exchange goes on with the next call: the bid, hold-off and acknowledgement timers
        // of the ended call would give it up during the retry or send into the next call. The
        // closing timer stays; it ends an exchange whose server hung up after its last message.
        for (UINT_PTR id : {BISYNC_TIMER_ENQ, BISYNC_TIMER_WACK, BISYNC_TIMER_ACK})
            m_wndBiSync.KillTimer(id);
    } else {
        m_wndBiSync.Trace(8, "* Closed Socket\r\n");
        m_socket.Close();
        m_wndBiSync.SetState(BS_DISCONNECTED);
        HangUpRas();
    }
    m_bBusy = false;
}

// ---- Moving bytes ----

void CPlaceOrderDlg::SendToLink(char* pData, int nLength)
{
    TRACE("Sending '%s'\r\n", (const char*)CBiSyncWnd::MakePrintable(pData, nLength));
    // The order's last block goes now: from here on the supplier may have the order. That is on record
    // before the block goes, or the block does not go and the order has not left.
    if (m_bBusy && m_bOrderQueued && m_strReply.IsEmpty() && m_wndBiSync.HasHandedOverLastBlock() &&
        Records().State() < RECORD_LAST_BLOCK_GONE && !Records().LastBlockGone()) {
        free(pData);
        m_wndBiSync.Trace(8, "* Unable to record that the order is going: its last block is not sent\r\n");
        EndLink();
        return;
    }
    // A frame (STX to ETB or ETX) waits for its check byte, which the block protocol hands over in the very
    // next message: the two go to the line in one write.
    const bool bFrame = nLength >= 2 && (BYTE)pData[0] == BISYNC_STX &&
                        ((BYTE)pData[nLength - 1] == BISYNC_ETB || (BYTE)pData[nLength - 1] == BISYNC_ETX);
    if (bFrame || !m_strFrame.empty()) {
        m_strFrame.append(pData, (size_t)nLength);
        free(pData);
        if (!bFrame) {
            WriteToLink(m_strFrame.data(), (int)m_strFrame.size());
            m_strFrame.clear();
        }
        return;
    }
    WriteToLink(pData, nLength);
    free(pData);
}

void CPlaceOrderDlg::WriteToLink(const char* pData, int nLength)
{
    if (IsModem())
        m_modem.Write(pData, nLength);
    else
        m_socket.Send(pData, nLength, 0);
}

void CPlaceOrderDlg::ReceiveFromLink(const char* pData, int nLength)
{
    TRACE("Received '%s'\r\n", (const char*)CBiSyncWnd::MakePrintable(pData, nLength));
    m_nReceivedBytes =
        nLength < MAX_SERVER_BYTES - m_nReceivedBytes ? m_nReceivedBytes + nLength : MAX_SERVER_BYTES + 1;
    m_wndBiSync.OnReceive(pData, nLength);
    if ((m_wndBiSync.m_strMessage.GetLength() > MAX_SERVER_MESSAGE || m_nReceivedBytes > MAX_SERVER_BYTES) &&
        m_wndBiSync.m_nState != BS_DISCONNECTED)
        EndOversizedMessage();
}

// The server's message outgrew the limit, or the bytes towards one did: the link goes
// down and the exchange ends with what it has.
void CPlaceOrderDlg::EndOversizedMessage()
{
    if (m_nReceivedBytes > MAX_SERVER_BYTES)
        m_wndBiSync.Trace(8, "* More than %d bytes received without a server message: exchange ended\r\n",
                          MAX_SERVER_BYTES);
    else
        m_wndBiSync.Trace(8, "* Server message larger than %d bytes: exchange ended\r\n", MAX_SERVER_MESSAGE);
    Disconnect();
    m_wndBiSync.m_bOrderlyClose = false;
    m_wndBiSync.SetState(BS_DISCONNECTED);
}

void CPlaceOrderDlg::SetStatus(const char* pszFormat, ...)
{
    char szStatus[256];
    va_list args;
    va_start(args, pszFormat);
    vsnprintf(szStatus, sizeof(szStatus), pszFormat, args);
    va_end(args);

    // The same text again changes nothing on screen: it is traced, not drawn again.
    if (!m_bStatusShown || m_strStatus != szStatus) {
        m_bStatusShown = true;
        m_strStatus = szStatus;
        ::SendDlgItemMessageA(m_hWnd, IDC_STATIC_STATUS, WM_SETTEXT, 0, (LPARAM)szStatus);
        if (CSkinElement* pElement = m_skin.FindElement(100))
            pElement->SetText(szStatus, 0);
    }
    m_wndBiSync.Trace(0x20, "-- status - '%s'\r\n", szStatus);
    TRACE("Order Status '%s'\r\n", szStatus);
}

// ---- Events ----

void CPlaceOrderDlg::OnSocketEvent(LPARAM lParam)
{
    // Events a closed socket left in the queue belong to no connection.
    if (m_socket.m_hSocket == INVALID_SOCKET)
        return;
    const int nError = (int)(lParam & SOCKET_ERROR_MASK);
    switch (lParam & SOCKET_EVENT_MASK) {
    case SOCKET_EVENT_RECEIVE: {
        char buffer[256];
        const int n = m_socket.Receive(buffer, sizeof(buffer), 0);
        if (n > 0)
            ReceiveFromLink(buffer, n);
        break;
    }
    case SOCKET_EVENT_CLOSE:
        // Closed before the order was queued: nothing left, so it is a failed attempt.
        if (!m_bOrderQueued)
            ConnectFailed("The server closed the connection");
        else
            Disconnect();
        break;
    case SOCKET_EVENT_CONNECT:
        if (nError == 0)
            SetStatus("Connected");
        else
            ConnectFailed(CInternetSocket::GetErrorText(nError));
        break;
    case SOCKET_EVENT_SEND:
        if (m_bOrderQueued)
            break;
        m_wndBiSync.Trace(8, "* Sending Order (TCP/IP)\r\n");
        SendOrder();
        break;
    default:
        break;
    }
}

void CPlaceOrderDlg::OnCallState(DWORD dwState, DWORD dwMode)
{
    if (dwState == LINECALLSTATE_CONNECTED) {
        // A call that connects after our own tear-down belongs to no attempt.
        if (m_bOrderQueued || !m_bBusy)
            return;
        m_modem.OpenDataChannel();
        SetStatus("Connected...");
        m_wndBiSync.SendMessage(WM_BISYNC_CONNECTED);
        m_wndBiSync.Trace(8, "* Sending Order\r\n");
        SendOrder();
    } else if (dwState == LINECALLSTATE_DISCONNECTED && m_bBusy) {
        // A call dropped after our own tear-down is no failed attempt, and one dropped once the
        // server has the order ends the exchange with what it has: the order is never sent twice.
        if (IsOrderTaken()) {
            EndLink();
            return;
        }
        ConnectFailed(theTapiLineApp.GetCallStateModeText(dwState, dwMode));
        Disconnect();
    }
}

void CPlaceOrderDlg::OnBiSyncState(int nState)
{
    switch (nState) {
    case BS_DISCONNECTED:
        OnTransactionComplete();
        break;
    case BS_RECEIVING:
        SetStatus("Receiving response.");
        break;
    case BS_DISCONNECTING:
        SetStatus("Disconnected from the server.");
        EndLink();
        break;
    default:
        break;
    }
}

// Takes the link down and ends the exchange at once; over a modem the block window
// would otherwise wait on its closing timer.
void CPlaceOrderDlg::EndLink()
{
    Disconnect();
    if (m_wndBiSync.m_nState != BS_DISCONNECTED)
        m_wndBiSync.SetState(BS_DISCONNECTED);
}

bool CPlaceOrderDlg::IsOrderTaken() const
{
    return !m_strReply.IsEmpty() || Records().State() >= RECORD_LAST_BLOCK_GONE;
}

int CPlaceOrderDlg::Outcome() const
{
    if (!m_strReply.IsEmpty())
        return ORDER_REPLIED;
    return IsOrderTaken() ? ORDER_UNCONFIRMED : ORDER_FAILED;
}

LRESULT CPlaceOrderDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (m_uRasDialEventMsg != 0 && message == m_uRasDialEventMsg)
        return OnRasDialEvent((RASCONNSTATE)wParam, (DWORD)lParam);
    switch (message) {
    case WM_BISYNC_SEND:
        SendToLink((char*)wParam, (int)lParam);
        return 0;
    case WM_BISYNC_DISCONNECTED:
        return 0;
    case WM_BISYNC_MESSAGE:
        OnServerData((char*)wParam, (int)lParam);
        return 0;
    case WM_BISYNC_STATE:
        OnBiSyncState((int)wParam);
        break;
    case WM_TAPI_CALLSTATE:
        OnCallState((DWORD)wParam, (DWORD)lParam);
        return 0;
    case WM_TAPI_DATA:
        ReceiveFromLink((const char*)wParam, (int)lParam);
        free((void*)wParam);
        return 0;
    case WM_TIMER:
        if (wParam == IDT_RETRY) {
            OnRetryTick();
        } else if (wParam == IDT_CONNECT_TIMEOUT) {
            OnConnectTimeout();
        } else if (wParam == IDT_CLOSE_WAIT) {
            KillTimer(IDT_CLOSE_WAIT);
            m_wndBiSync.Trace(8, "* The server did not end the exchange: ending it\r\n");
            EndLink();
        }
        break;
    case WM_APP:
        // Skin notifications share the message; their codes leave the top bits 0.
        if (lParam & SOCKET_EVENT_MASK)
            OnSocketEvent(lParam);
        break;
    default:
        break;
    }
    return CDialog::WindowProc(message, wParam, lParam);
}

LRESULT CPlaceOrderDlg::OnSkinNotify(WPARAM wParam, LPARAM lParam)
{
    if (wParam == 1 && lParam == SKIN_NOTIFY_CLICK)
        OnCancel();
    return 0;
}

// Enter asks the abort question as Esc does: the dialog never closes with a link up.
void CPlaceOrderDlg::OnOK()
{
    OnCancel();
}

void CPlaceOrderDlg::OnCancel()
{
    if (m_bRefused) {
        CDialog::OnCancel();
        return;
    }
    // Once the reply is in, its end is on the way and nothing is left to abort.
    if (!m_strReply.IsEmpty() || m_bEnded)
        return;
    if (MessageBox(s_szAbortQuestion, "Abort Quelp Order", MB_YESNO | MB_ICONHAND | MB_DEFBUTTON2 | MB_SYSTEMMODAL) !=
        IDYES)
        return;
    // The exchange ran on behind the question: one that has ended, or whose reply came, has nothing to abort.
    if (!m_strReply.IsEmpty() || m_bEnded)
        return;
    m_wndBiSync.Trace(8, "* Aborting... \r\n");
    WriteToLink(s_szAbortText, (int)strlen(s_szAbortText));
    Disconnect();
    m_bEnded = true;
    // An order that may be with the supplier is kept as unconfirmed; one that never left whole, not at all.
    Records().End(IsOrderTaken() ? ORDER_UNCONFIRMED : ORDER_ABORTED, g_pfnCarveloTime());
    TellRecordNotices();
    CDialog::OnCancel();
}

// ---- The order and the server's messages ----

void CPlaceOrderDlg::SendOrder()
{
    m_bBusy = true;
    m_bOrderQueued = true;
    SetStatus("Transmitting Order. Please Wait!\r\n** NOTE: This could take a few minutes at busy times. **");

    // The order's texts are logged line by line, and go to the log file together when this function ends.
    CLogBurst burst(m_wndBiSync);
    const CCarveloDlg& main = *m_pMainDlg;
    const CSettingsDlg& settings = Settings();
    const char* pszTag = settings.m_bRasConnection ? "*RAS" : settings.m_nCnxType == 1 ? "*MODEM" : "*INET";
    CString str;
    str.Format("10~0~QP~%.3f~", (double)main.m_fVersion);
    m_wndBiSync.AddSendData(str);
    str.Format("QUELP %6.3f*%lld*%lld%s%s~", (double)main.m_fVersion, (long long)main.m_tDatabase,
               (long long)main.m_tStart, (const char*)main.m_strClientInfo, pszTag);
    m_wndBiSync.AddSendData(str);
    str.Format("ORDER SET %d~", 666);
    m_wndBiSync.AddSendData(str);
    str.Format("ACC %s~", (const char*)settings.m_strUserName);
    m_wndBiSync.AddSendData(str);
    if (main.m_strNotes != NOTES_PLACEHOLDER) {
        str.Format("ORDER NOTES %s~", (const char*)main.m_strNotes.SpanExcluding("~"));
        m_wndBiSync.AddSendData(str);
    }
    for (const CDatabaseItem* p = m_pOrderList->m_pHead; p; p = p->m_pNext) {
        // A quantity that cannot go as it stands stays out: the Order command has shown the line to the user.
        if (!IsSendableQuantity(p->m_nQty))
            continue;
        str.Format("%s*%d~", p->m_pszCode ? p->m_pszCode : "", p->m_nQty);
        m_wndBiSync.AddSendData(str);
    }
    m_wndBiSync.SetState(BS_IDLE);
}

void CPlaceOrderDlg::OnServerData(char* pszText, int nLength)
{
    const char* pszAnswer = "BAD";
    // A message cut at a zero byte is not the one the server sent: it changes nothing.
    m_nReceivedBytes = 0;
    if (nLength > MAX_SERVER_MESSAGE || m_wndBiSync.IsMessageCut()) {
        TRACE("Received Unknown data\r\n");
    } else if (IsReplyMessage(pszText, (size_t)nLength)) {
        TRACE("Received Reply\r\n");
        m_strReply = CString(pszText, nLength);
        // On record before it is answered: once the supplier has the "OK", the reply is the outcome.
        if (!Records().ReplyReceived(m_strReply, g_pfnCarveloTime()))
            m_wndBiSync.Trace(8, "* Unable to record the reply (error %lu)\r\n", ::GetLastError());
        pszAnswer = "OK";
        // The reply is the outcome now; the server's close is waited for only so long.
        SetTimer(IDT_CLOSE_WAIT, m_nCloseWait);
    } else if (nLength >= 10 && strncmp(pszText, "EXEUPDATE", 9) == 0) {
        TRACE("Received Executable Update\r\n");
        WriteUpdateFile(CString(pszText, nLength));
        pszAnswer = "OK";
    } else {
        TRACE("Received Unknown data\r\n");
    }
    m_wndBiSync.AddSendData(pszAnswer);
    m_wndBiSync.FinishedRequest();
}

// The program update goes to the file "one" as raw bytes; nothing here starts or reads it.
void CPlaceOrderDlg::WriteUpdateFile(const char* pszMessage)
{
    HANDLE hFile = ::CreateFileA("one", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        m_wndBiSync.Trace(8, "* Unable to create the update file 'one' (error %lu)\r\n", ::GetLastError());
        return;
    }
    const std::vector<CString> segments = SplitReplyFields(pszMessage);
    bool bWritten = true;
    for (size_t i = 1; i < segments.size(); i++) {
        const int nBytes = segments[i].GetLength() / 4 * 3;
        BYTE* pBytes = DecodeSixBit(segments[i], segments[i].GetLength());
        DWORD dwWritten = 0;
        if (!pBytes || (nBytes > 0 && (!::WriteFile(hFile, pBytes, (DWORD)nBytes, &dwWritten, nullptr) ||
                                       dwWritten != (DWORD)nBytes)))
            bWritten = false;
        free(pBytes);
    }
    if (!::CloseHandle(hFile) || !bWritten)
        m_wndBiSync.Trace(8, "* Unable to write the update file 'one'\r\n");
}

// The end of the exchange: the order's record carries it out (the history file, the order counter, then
// "Current.dat") and the user sees what it answers.
void CPlaceOrderDlg::OnTransactionComplete()
{
    if (m_bEnded || m_bRefused)
        return;
    m_bEnded = true;
    Disconnect();
    // A dropped call reported just before the end must not start another attempt.
    KillTimer(IDT_RETRY);
    KillTimer(IDT_CLOSE_WAIT);

    m_pOrderList->EndEdit();
    const COrderEnd end = Records().End(Outcome(), g_pfnCarveloTime());
    m_strOrderNumber = end.strOrderNumber;
    for (const CString& strMemo : end.memos)
        MessageBox(strMemo, AfxGetAppName(), MB_OK);
    TellRecordNotices();
    COrderResponseDlg dlgResponse;
    dlgResponse.m_pPlaceOrderDlg = this;
    // The history's lines, read in its layout.
    dlgResponse.m_listResponse.m_nMode = MODE_HISTORY;
    dlgResponse.m_listResponse.AddLines(end.strResponse);
    dlgResponse.DoModal();
    m_pOrderList->BeginEdit();
    CDialog::OnCancel();
}

// What the order's record has to tell: writes that could not be made, what that means and what to do.
void CPlaceOrderDlg::TellRecordNotices()
{
    for (const CString& strText : Records().TakeNotices())
        MessageBox(strText, AfxGetAppName(), MB_OK | MB_ICONEXCLAMATION);
}
