// The TCP socket on 127.0.0.1, and whole exchanges of the block protocol with
// the order-server simulator (run by test_e2e_exchange.py, which starts the
// simulator and gives its port in CARVELO_ORDER_SERVER_PORT).
#include "Server/BiSyncWnd.h"
#include "Server/InternetSocket.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

namespace
{

// All socket notifications to both test windows share this one message id, and
// CInternetSocket::Create is given it together with the window that should receive it.
const UINT WM_SOCKET_NOTIFY = WM_APP;

class SocketTest : public ::testing::Test
{
protected:
    // Runs once before any test in the suite, so that sockets can be created; the Exchange fixture
    // inherits it.
    static void SetUpTestSuite() { ASSERT_TRUE(AfxSocketInit()); }
};

// A window that records the socket messages it gets.
class CNotifyWnd : public CWnd
{
public:
    std::vector<std::pair<WPARAM, LPARAM>> m_events;
    // Matches on lParam alone, so an event that carries error bits (such as a refused connect)
    // does not match the bare event code, and wParam is ignored.
    bool Has(LPARAM lParam) const
    {
        for (const auto& e : m_events)
            if (e.second == lParam)
                return true;
        return false;
    }

protected:
    LRESULT OnSocketNotify(WPARAM wParam, LPARAM lParam)
    {
        m_events.emplace_back(wParam, lParam);
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CNotifyWnd, CWnd)
ON_MESSAGE(WM_SOCKET_NOTIFY, OnSocketNotify)
END_MESSAGE_MAP()

// Gives the protected event handlers to the test.
class CProbeSocket : public CInternetSocket
{
public:
    using CInternetSocket::OnReceive;
};

// Codes missing from the table, like 10059, 10062, 1 and -2, must all map to "Unknown Error"; -1
// is special and reads the thread's last socket error instead.
TEST(GetErrorText, Table)
{
    struct Case {
        int code;
        const char* text;
    } cases[] = {
        {0, "Ok"},
        {10004, "Interrupted function call"},
        {10013, "Permission denied"},
        {10014, "Bad address"},
        {10022, "Invalid argument"},
        {10024, "Too many open files"},
        {10035, "Would Block"},
        {10036, "Operation now in progress"},
        {10037, "Operation already in progress"},
        {10038, "Socket operation on non-socket"},
        {10039, "Destination address required"},
        {10040, "Message too long"},
        {10041, "Protocol wrong type for socket"},
        {10042, "Bad protocol option"},
        {10043, "Protocol not supported"},
        {10044, "Socket type not supported"},
        {10045, "Operation not supported"},
        {10046, "Protocol family not supported"},
        {10047, "Address family not supported by protocol family"},
        {10048, "Address already in use"},
        {10049, "Cannot assign requested address"},
        {10050, "Network is down"},
        {10051, "Network is unreachable"},
        {10052, "Network dropped connection on reset"},
        {10053, "Software caused connection abort"},
        {10054, "Connection reset by peer"},
        {10055, "No buffer space available"},
        {10056, "Socket is already connected"},
        {10057, "Socket is not connected"},
        {10058, "Cannot send after socket shutdown"},
        {10060, "Connection timed out"},
        {10061, "Connection refused"},
        {10064, "Host is down"},
        {10065, "No route to host"},
        {10067, "Too many processes"},
        {10091, "Network subsystem is unavailable"},
        {10092, "WINSOCK.DLL version out of range"},
        {10093, "Successful WSAStartup not yet performed"},
        {10101, "Disconnected"},
        {10104, "Invalid procedure table from service provider"},
        {10105, "Invalid service provider version number"},
        {10106, "Unable to initialize a service provider"},
        {10107, "System call failure"},
        {10109, "Class type not found"},
        {11001, "Host not found"},
        {11002, "Non-authoritative host not found"},
        {11003, "This is a non-recoverable error"},
        {11004, "Valid name, no data record of requested type"},
        {10059, "Unknown Error"},
        {10062, "Unknown Error"},
        {1, "Unknown Error"},
        {-2, "Unknown Error"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(CInternetSocket::GetErrorText(c.code), c.text) << c.code;
    // Shows the -1 path: after WSASetLastError stores the refused code, GetErrorText(-1) returns
    // that code's text.
    WSASetLastError(WSAECONNREFUSED);
    EXPECT_STREQ(CInternetSocket::GetErrorText(-1), "Connection refused");
}

// Each notification carries the socket's address in wParam and one event code in lParam; the loop
// below checks that accept events come from the listener and every other event comes from the
// client.
TEST_F(SocketTest, EventsArePackedIntoOneMessage)
{
    CNotifyWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(0, nullptr, "notify", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0));

    // A listening CInternetSocket reports the accept event with lParam 0.
    CInternetSocket listener;
    ASSERT_TRUE(listener.Create(0, &wnd, WM_SOCKET_NOTIFY));
    ASSERT_TRUE(listener.Listen());
    CString strAddr;
    UINT nPort = 0;
    // The listener was created on port 0, so the system picked the port; it is read back here for
    // the client to connect to.
    ASSERT_TRUE(listener.GetSockName(strAddr, nPort));

    CInternetSocket client;
    ASSERT_TRUE(client.Create(0, &wnd, WM_SOCKET_NOTIFY));
    EXPECT_EQ(client.m_pNotifyWnd, &wnd);
    client.Connect("127.0.0.1", nPort);
    // Waits until the client has become writable and the listener has a pending connection; by
    // then the connect event must have arrived too.
    ASSERT_TRUE(PumpUntil([&] { return wnd.Has(SOCKET_EVENT_ACCEPT) && wnd.Has(SOCKET_EVENT_SEND); }));
    EXPECT_TRUE(wnd.Has(SOCKET_EVENT_CONNECT));
    for (const auto& e : wnd.m_events) {
        if (e.second == SOCKET_EVENT_ACCEPT)
            EXPECT_EQ(e.first, (WPARAM)&listener);
        else
            EXPECT_EQ(e.first, (WPARAM)&client);
    }

    CAsyncSocket server;
    ASSERT_TRUE(listener.Accept(server));
    ASSERT_EQ(server.Send("hi", 2), 2);
    ASSERT_TRUE(PumpUntil([&] { return wnd.Has(SOCKET_EVENT_RECEIVE); }));
    char buf[8];
    EXPECT_EQ(client.Receive(buf, sizeof(buf)), 2);
    // The format expands to "X1*5~", five bytes, and the returned count matches it; with the '!'
    // the server must read six bytes, "X1*5~!".
    EXPECT_EQ(client.SendFormatted("%s*%d~", "X1", 5), 5);
    EXPECT_EQ(client.SendChar('!'), 1);
    std::string got;
    // The server socket has no notify window, so it is polled, appending partial reads until all
    // six bytes are in.
    ASSERT_TRUE(PumpUntil([&] {
        int n = server.Receive(buf, sizeof(buf));
        if (n > 0)
            got.append(buf, n);
        return got.size() >= 6;
    }));
    EXPECT_EQ(got, "X1*5~!");

    // Closing the server end must reach the client as a close event.
    server.Close();
    ASSERT_TRUE(PumpUntil([&] { return wnd.Has(SOCKET_EVENT_CLOSE); }));
    client.Close();
    listener.Close();
}

// The socket sends at once and closes at once.
TEST_F(SocketTest, CreateSetsNoDelayAndDontLinger)
{
    CNotifyWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(0, nullptr, "notify", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0));
    CInternetSocket sock;
    ASSERT_TRUE(sock.Create(0, &wnd, WM_SOCKET_NOTIFY));
    BOOL bNoDelay = FALSE;
    int n = sizeof(bNoDelay);
    ASSERT_TRUE(sock.GetSockOpt(TCP_NODELAY, &bNoDelay, &n, IPPROTO_TCP));
    EXPECT_TRUE(bNoDelay);
    BOOL bDontLinger = FALSE;
    n = sizeof(bDontLinger);
    ASSERT_TRUE(sock.GetSockOpt(SO_DONTLINGER, &bDontLinger, &n));
    EXPECT_TRUE(bDontLinger);
}

TEST_F(SocketTest, RefusedConnectionCarriesItsError)
{
    // A port that was free a moment ago and has no listener now.
    CAsyncSocket probe;
    // Binding to port 0 and then closing frees a port that has no listener, so the connect below
    // is refused.
    ASSERT_TRUE(probe.Create(0, SOCK_STREAM, 0, "127.0.0.1"));
    CString strAddr;
    UINT nPort = 0;
    ASSERT_TRUE(probe.GetSockName(strAddr, nPort));
    probe.Close();

    CNotifyWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(0, nullptr, "notify", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0));
    CInternetSocket client;
    ASSERT_TRUE(client.Create(0, &wnd, WM_SOCKET_NOTIFY));
    client.Connect("127.0.0.1", nPort);
    ASSERT_TRUE(PumpUntil([&] { return !wnd.m_events.empty(); }));
    // A failed connect still arrives as the connect event, with the socket error ORed into the
    // same lParam; SOCKET_ERROR_MASK recovers the error for GetErrorText.
    const LPARAM expected = SOCKET_EVENT_CONNECT | WSAECONNREFUSED;
    EXPECT_EQ(wnd.m_events.front().second, expected);
    EXPECT_STREQ(CInternetSocket::GetErrorText((int)(wnd.m_events.front().second & SOCKET_ERROR_MASK)),
                 "Connection refused");
}

TEST_F(SocketTest, NoNotifyWindowBeforeCreate)
{
    CNotifyWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(0, nullptr, "notify", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0));
    // Never created, so it has no notify window; calling the handler directly must post nothing,
    // and the 50 ms pump gives any stray message time to show up.
    CProbeSocket sock;
    EXPECT_EQ(sock.m_pNotifyWnd, nullptr);
    sock.OnReceive(0);
    PumpFor(50);
    EXPECT_TRUE(wnd.m_events.empty());
}

// ---- A whole order with the simulator ----

// The part of the transmission dialog that runs one exchange: the socket,
// the engine in a hidden edit control, and the answers to the server.
class CExchangeWnd : public CWnd
{
public:
    CBiSyncWnd m_bs;
    CInternetSocket m_sock;
    std::string m_strOrder;
    std::vector<std::string> m_messages;
    std::vector<int> m_states;
    // ExpectOrderly requires the last value to be 1; DroppedConnection requires 0.
    std::vector<int> m_disconnected; // wParam of every WM_BISYNC_DISCONNECTED
    std::string m_strSentBytes;
    bool m_bDone = false;
    bool m_bOrderly = false;
    bool m_bQueued = false;
    // When set, OnBiSyncMessage defers FinishedRequest until OnBiSyncSend sees the engine send
    // "\x10;", then waits 100 ms more on a timer.
    bool m_bFinishAfterWack = false; // answer only once the engine has sent a WACK
    bool m_bAnswerPending = false;

    // The order matters: the edit control that hosts the engine needs this window as its parent,
    // and the socket posts its notifications to this window, so both are created after it.
    bool Start(UINT nPort, const char* pszAccount)
    {
        if (!CreateEx(0, nullptr, "exchange", WS_POPUP, CRect(0, 0, 400, 300), nullptr, 0))
            return false;
        if (!m_bs.Create(WS_CHILD | ES_MULTILINE | ES_AUTOVSCROLL, CRect(0, 0, 400, 300), this, 1))
            return false;
        m_bs.SetLogName(pszAccount);
        m_bs.m_nLine = 1;
        if (!m_sock.Create(0, this, WM_SOCKET_NOTIFY))
            return false;
        m_bs.Trace(0x20, "Connecting to %s:%u\r\n", "127.0.0.1", nPort);
        m_sock.Connect("127.0.0.1", nPort);
        return true;
    }

protected:
    LRESULT OnSocketNotify(WPARAM, LPARAM lParam)
    {
        // lParam holds both the event code and, for a failure, the socket error; any error ends
        // the exchange by moving the engine to BS_DISCONNECTED.
        const DWORD dwEvent = (DWORD)lParam & SOCKET_EVENT_MASK;
        const int nError = (int)(lParam & SOCKET_ERROR_MASK);
        if (nError) {
            m_bs.Trace(0x20, "Socket error: %s\r\n", CInternetSocket::GetErrorText(nError));
            m_bs.SetState(BS_DISCONNECTED);
            return 0;
        }
        switch (dwEvent) {
        case SOCKET_EVENT_SEND:
            // Send events can repeat whenever the socket becomes writable again, so the order is
            // queued only once; the engine is put into BS_IDLE only after all 44 records are
            // queued.
            if (!m_bQueued) {
                m_bQueued = true;
                for (const std::string& record : Records()) {
                    m_strOrder += record;
                    m_bs.AddSendData(record.c_str());
                }
                m_bs.SetState(BS_IDLE);
            }
            break;
        case SOCKET_EVENT_RECEIVE: {
            char buf[256];
            // One read of at most 256 bytes per receive event; whatever arrives goes to the engine
            // unparsed.
            int n = m_sock.Receive(buf, sizeof(buf));
            if (n > 0)
                m_bs.OnReceive(buf, n);
            break;
        }
        case SOCKET_EVENT_CLOSE:
            m_bs.SetState(BS_DISCONNECTED);
            break;
        }
        return 0;
    }
    LRESULT OnBiSyncSend(WPARAM wParam, LPARAM lParam)
    {
        // The engine passes a heap buffer in wParam and its length in lParam; this handler owns it
        // and frees it after sending.
        const char* p = (const char*)wParam;
        int n = (int)lParam;
        // Records every byte the engine asked to send, even if the socket later fails, and the
        // Exchange tests search this copy.
        m_strSentBytes.append(p, n);
        if (m_bAnswerPending && std::string(p, n) == "\x10;") {
            m_bAnswerPending = false;
            SetTimer(1, 100);
        }
        // Keeps resending the unsent remainder while the socket reports it would block, for at
        // most 1000 one-millisecond waits; it gives up on any other error or once the exchange is
        // done.
        for (int tries = 0; n > 0 && !m_bDone && tries < 1000; tries++) {
            int sent = m_sock.Send(p, n);
            if (sent > 0) {
                p += sent;
                n -= sent;
            } else if (CAsyncSocket::GetLastError() != WSAEWOULDBLOCK) {
                break;
            } else {
                Sleep(1);
            }
        }
        free((void*)wParam);
        return 0;
    }
    LRESULT OnBiSyncMessage(WPARAM wParam, LPARAM lParam)
    {
        std::string text((const char*)wParam, (size_t)lParam);
        m_messages.push_back(text);
        // The answer is "OK" only if the text is at least six bytes and begins with "REPLY"; the
        // expected "REPLY~X1*5*3~..." gets "OK", while a bare "REPLY" gets "BAD".
        m_bs.AddSendData(text.size() >= 6 && text.compare(0, 5, "REPLY") == 0 ? "OK" : "BAD");
        if (m_bFinishAfterWack)
            m_bAnswerPending = true;
        else
            m_bs.FinishedRequest();
        return 0;
    }
    void OnTimer(UINT_PTR nIDEvent)
    {
        // Killing the timer first makes it fire once, so FinishedRequest runs once per pending
        // answer.
        KillTimer(nIDEvent);
        m_bs.FinishedRequest();
    }
    LRESULT OnBiSyncState(WPARAM wParam, LPARAM)
    {
        m_states.push_back((int)wParam);
        // Acts on the first BS_DISCONNECTED only: it reads m_bOrderlyClose before the socket is
        // closed, and m_bDone also stops the send loop above.
        if ((int)wParam == BS_DISCONNECTED && !m_bDone) {
            m_bDone = true;
            m_bOrderly = m_bs.m_bOrderlyClose;
            m_sock.Close();
        }
        return 0;
    }
    LRESULT OnBiSyncDisconnected(WPARAM wParam, LPARAM)
    {
        m_disconnected.push_back((int)wParam);
        return 0;
    }
    static std::vector<std::string> Records()
    {
        // Four header records and then 40 item records, 44 in all; the quantity cycles through 1
        // to 7, e.g. i=6 gives "ITEM6*7~" and i=7 gives "ITEM7*1~".
        std::vector<std::string> records = {"10~0~QP~1.616~", "QUELP  1.616*1700000000*1700000100*Win*INET~",
                                            "ORDER SET 666~", "ACC 12345~"};
        for (int i = 1; i <= 40; i++)
            records.push_back("ITEM" + std::to_string(i) + "*" + std::to_string(i % 7 + 1) + "~");
        return records;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CExchangeWnd, CWnd)
ON_MESSAGE(WM_SOCKET_NOTIFY, OnSocketNotify)
ON_MESSAGE(WM_BISYNC_SEND, OnBiSyncSend)
ON_MESSAGE(WM_BISYNC_MESSAGE, OnBiSyncMessage)
ON_MESSAGE(WM_BISYNC_STATE, OnBiSyncState)
ON_MESSAGE(WM_BISYNC_DISCONNECTED, OnBiSyncDisconnected)
ON_WM_TIMER()
END_MESSAGE_MAP()

class Exchange : public SocketTest
{
protected:
    CExchangeWnd m_wnd;

    UINT m_nPort = 0;

    void SetUp() override
    {
        // Without the port variable, every Exchange test is skipped; atoi turns text that is not a
        // number into port 0.
        const char* pszPort = getenv("CARVELO_ORDER_SERVER_PORT");
        if (!pszPort)
            GTEST_SKIP() << "run by test_e2e_exchange.py with the simulator";
        m_nPort = (UINT)atoi(pszPort);
    }
    void Run(bool bFinishAfterWack = false)
    {
        m_wnd.m_bFinishAfterWack = bFinishAfterWack;
        ASSERT_TRUE(m_wnd.Start(m_nPort, "12345"));
        // Allows up to 60 seconds for the engine to reach BS_DISCONNECTED, then pumps another 100
        // ms so that late messages such as WM_BISYNC_DISCONNECTED are delivered before the checks.
        ASSERT_TRUE(PumpUntil([&] { return m_wnd.m_bDone; }, 60000));
        PumpFor(100);
        // Writes the records the client queued, concatenated in order, to order.txt in the working
        // directory.
        if (FILE* f = fopen("order.txt", "wb")) {
            fwrite(m_wnd.m_strOrder.data(), 1, m_wnd.m_strOrder.size(), f);
            fclose(f);
        }
        EXPECT_EQ(m_wnd.m_bs.m_nState, BS_DISCONNECTED);
        ASSERT_FALSE(m_wnd.m_disconnected.empty());
    }
    void ExpectOrderly()
    {
        // Exactly one server message is expected, and the last disconnect notice must carry 1, as
        // an orderly close does.
        ASSERT_EQ(m_wnd.m_messages.size(), 1u);
        EXPECT_EQ(m_wnd.m_messages[0], "REPLY~X1*5*3~ORDER NUMBER 77~FLAGS +P~MEMO Thank you~");
        EXPECT_TRUE(m_wnd.m_bOrderly);
        ASSERT_FALSE(m_wnd.m_disconnected.empty());
        EXPECT_EQ(m_wnd.m_disconnected.back(), 1);
        EXPECT_EQ(m_wnd.m_states.back(), BS_DISCONNECTED);
        // The close ran through BS_DISCONNECTING after the client's answer.
        ASSERT_GE(m_wnd.m_states.size(), 2u);
        // The second-to-last recorded state must be BS_DISCONNECTING, so the engine stepped
        // through it instead of dropping straight to disconnected.
        EXPECT_EQ(m_wnd.m_states[m_wnd.m_states.size() - 2], BS_DISCONNECTING);
    }
};

TEST_F(Exchange, Orderly)
{
    Run();
    ExpectOrderly();
}

// The client runs exactly as in Orderly, and only these checks differ.
TEST_F(Exchange, NakOfTheFirstBlock)
{
    Run();
    ExpectOrderly();
    // The first block went out twice.
    const std::string first = m_wnd.m_strSentBytes.substr(1, 10);
    size_t at = m_wnd.m_strSentBytes.find(first);
    EXPECT_NE(m_wnd.m_strSentBytes.find(first, at + 1), std::string::npos);
}

TEST_F(Exchange, BadCheckByteFromTheServer)
{
    Run();
    ExpectOrderly();
    // The client must have sent this control byte at some point during the exchange.
    EXPECT_NE(m_wnd.m_strSentBytes.find('\x15'), std::string::npos);
}

TEST_F(Exchange, ServerWacks)
{
    Run();
    ExpectOrderly();
}

TEST_F(Exchange, ClientWacksWhileTheAnswerIsPending)
{
    Run(true);
    ExpectOrderly();
    // Proves the deferred answer path ran: the engine sent the sequence OnBiSyncSend waits for
    // before FinishedRequest is called.
    EXPECT_NE(m_wnd.m_strSentBytes.find("\x10;"), std::string::npos);
}

TEST_F(Exchange, DroppedConnection)
{
    Run();
    // No server message got through, and the disconnect notice carries 0, unlike the 1 of an
    // orderly close.
    EXPECT_TRUE(m_wnd.m_messages.empty());
    EXPECT_FALSE(m_wnd.m_bOrderly);
    ASSERT_FALSE(m_wnd.m_disconnected.empty());
    EXPECT_EQ(m_wnd.m_disconnected.back(), 0);
}

} // namespace
