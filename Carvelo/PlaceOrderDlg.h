// The transmission dialog: connects to the order server, sends the order over
// the block protocol, answers the server's messages and applies its reply.
#pragma once

#include "DatabaseCtrl.h"
#include "DialupSettings.h"
#include "Framework/Afx.h"
#include "OrderRecord.h"
#include "OrderReply.h"
#include "Server/BiSyncWnd.h"
#include "Server/InternetSocket.h"
#include "Skin/Skin.h"
#include "TapiNotifyDevice.h"

#include <ras.h>
#include <stddef.h>

#include <string>

class CCarveloDlg;
class CSettingsDlg;

// Timers of the dialog.
#define IDT_RETRY 1
#define IDT_CONNECT_TIMEOUT 2
// After a complete reply: the longest wait for the server to end the exchange.
#define IDT_CLOSE_WAIT 3

// Connection attempts before the dialog gives up.
#define MAX_CONNECT_ATTEMPTS 5
// The most bytes taken from the link towards one server message, framing and repeated blocks
// included: bytes that complete no block count too.
#define MAX_SERVER_BYTES (2 * MAX_SERVER_MESSAGE)

// The phone-book entry that every dial-up attempt writes.
#define RAS_ENTRY_NAME "Vorl Dialup"
// The size of the entry it writes: the RAS 4.0 layout, 1768 bytes in either ABI.
#define RAS_ENTRY_SIZE offsetof(RASENTRYA, dwSubEntries)

// The text of a RAS error code: RAS's own, else the system's message.
std::string GetRasErrorText(DWORD dwError);
// The status text of a dial-up connection state.
std::string GetRasStateText(RASCONNSTATE state);

// Decodes whole groups of four characters, six bits each, into three bytes.
// Answers a buffer of nLength * 3 / 4 bytes from the C heap (malloc), which the
// caller releases with free; NULL when there is no memory.
BYTE* DecodeSixBit(const char* pszData, int nLength);

class CPlaceOrderDlg : public CDialog
{
public:
    CPlaceOrderDlg();
    ~CPlaceOrderDlg() override;

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    void Connect();
    void ConnectSocket();
    void ConnectFailed(const char* pszReason);
    void Disconnect();
    // Writes the bytes to the modem or the socket, then frees the buffer (malloc'd).
    void SendToLink(char* pData, int nLength);
    void WriteToLink(const char* pData, int nLength);
    void ReceiveFromLink(const char* pData, int nLength);
    void SetStatus(const char* pszFormat, ...) __attribute__((format(__MINGW_PRINTF_FORMAT, 2, 3)));
    template <class... Args, AfxEnableIfNonTrivialArg<Args...> = 0>
    void SetStatus(const char* pszFormat, const Args&... args) = delete;

    void SendOrder();
    void OnServerData(char* pszText, int nLength);
    void OnTransactionComplete();

    // A dial-up notification: wParam the state, lParam the error. Answers 1.
    LRESULT OnRasDialEvent(RASCONNSTATE state, DWORD dwError);
    void HangUpRas();
    // The dial parameters of an attempt (the entry name, the prefix and the
    // dial-up number, the user name and the password); false when they do not
    // fit. The caller wipes them.
    bool FillRasDialParams(const CDialupSettings& dialup, RASDIALPARAMSA& params) const;

    CString m_strOrderNumber;
    CString m_strReply;
    CCarveloDlg* m_pMainDlg;
    CString m_strHost;
    int m_nPort;
    CInternetSocket m_socket;
    CDatabaseCtrl* m_pOrderList;
    bool m_bBusy;
    RASENTRYA m_rasEntry;
    HRASCONN m_hRasConn;
    UINT m_uRasDialEventMsg;
    CBiSyncWnd m_wndBiSync;
    CTapiNotifyDevice m_modem;
    CSkin m_skin;
    int m_nAttempt;

    // The order went out on the current connection: it goes out once per connection.
    bool m_bOrderQueued;
    // The end of the exchange has run.
    bool m_bEnded;
    // The order's record could not be written: nothing was sent.
    bool m_bRefused;
    // The order's record was written: its exchange ends it.
    bool m_bRecorded;
    // Bytes taken from the link since the last complete server message (or the connection).
    int m_nReceivedBytes;
    // Periods of IDT_RETRY, IDT_CONNECT_TIMEOUT and IDT_CLOSE_WAIT in ms (tests shorten them).
    UINT m_nRetryPeriod;
    UINT m_nConnectTimeout;
    UINT m_nCloseWait;

    int Outcome() const;
    // The supplier may have the order: its last block went to the line, or a reply came. No attempt sends it again.
    bool IsOrderTaken() const;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    LRESULT OnSkinNotify(WPARAM wParam, LPARAM lParam);
    void OnChangeBiSync() {}

    CSettingsDlg& Settings() const;
    COrderRecords& Records() const;
    bool IsModem() const;
    void ConnectRas();
    bool FillRasEntry(const CDialupSettings& dialup);
    void OnSocketEvent(LPARAM lParam);
    void OnCallState(DWORD dwState, DWORD dwMode);
    void OnBiSyncState(int nState);
    void OnRetryTick();
    void OnConnectTimeout();
    void EndOversizedMessage();
    void EndLink();
    void WriteUpdateFile(const char* pszMessage);
    void TellRecordNotices();

    // A frame of the block protocol waiting for its check byte (SendToLink).
    std::string m_strFrame;
    // The status on screen, once one has been set.
    bool m_bStatusShown;
    CString m_strStatus;

    DECLARE_MESSAGE_MAP()
};
