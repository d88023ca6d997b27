// Asynchronous sockets over 127.0.0.1: events reach the handlers on the thread
// that made the socket, with the event's error code.
#include "Framework/Afx.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Records every event with its error code and checks the calling thread.
class CRecordingSocket : public CAsyncSocket
{
public:
    std::vector<std::string>* m_pLog = nullptr; // outlives the object
    std::string m_received;
    DWORD m_dwThread = ::GetCurrentThreadId();
    bool m_bWrongThread = false;
    bool m_bClosed = false;
    int m_nConnectError = -1;

protected:
    void Record(const char* pszEvent, int nErrorCode)
    {
        if (::GetCurrentThreadId() != m_dwThread)
            m_bWrongThread = true;
        if (m_pLog)
            m_pLog->push_back(std::string(pszEvent) + " " + std::to_string(nErrorCode));
    }
    void Drain()
    {
        char buf[64];
        int n;
        while ((n = Receive(buf, sizeof(buf))) > 0)
            m_received.append(buf, n);
    }
    void OnConnect(int nErrorCode) override
    {
        m_nConnectError = nErrorCode;
        Record("connect", nErrorCode);
    }
    void OnReceive(int nErrorCode) override
    {
        Record("receive", nErrorCode);
        Drain();
    }
    void OnClose(int nErrorCode) override
    {
        Record("close", nErrorCode);
        Drain(); // data may still be waiting when the close is reported
        m_bClosed = true;
    }
    void OnSend(int nErrorCode) override { Record("send", nErrorCode); }
};

// A listener that accepts one connection, sends a greeting and closes it.
class CGreetingListener : public CAsyncSocket
{
public:
    std::string m_greeting = "hello from the server";
    bool m_bAccepted = false;
    bool m_bWrongThread = false;
    bool m_bCloseAfterSend = true;
    CAsyncSocket m_peer;
    DWORD m_dwThread = ::GetCurrentThreadId();

    UINT Port()
    {
        CString addr;
        UINT port = 0;
        GetSockName(addr, port);
        return port;
    }

protected:
    void OnAccept(int nErrorCode) override
    {
        if (::GetCurrentThreadId() != m_dwThread)
            m_bWrongThread = true;
        if (nErrorCode != 0 || !Accept(m_peer))
            return;
        m_bAccepted = true;
        m_peer.Send(m_greeting.data(), (int)m_greeting.size());
        if (m_bCloseAfterSend)
            m_peer.Close();
    }
};

class SocketTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(AfxSocketInit()); }
};

bool StartListener(CGreetingListener& listener)
{
    return listener.Create(0, SOCK_STREAM, FD_ACCEPT | FD_CLOSE, "127.0.0.1") && listener.Listen();
}

TEST_F(SocketTest, ClientGetsConnectReceiveAndCloseOnItsThread)
{
    for (const char* host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        CGreetingListener listener;
        ASSERT_TRUE(StartListener(listener));
        ASSERT_NE(listener.Port(), 0u);

        std::vector<std::string> log;
        CRecordingSocket client;
        client.m_pLog = &log;
        ASSERT_TRUE(client.Create());
        // A connect that is still under way is reported as failure, as a non-blocking connect is.
        if (!client.Connect(host, listener.Port())) {
            EXPECT_EQ(CAsyncSocket::GetLastError(), WSAEWOULDBLOCK);
        }

        EXPECT_TRUE(PumpUntil([&] { return client.m_bClosed; }));
        EXPECT_TRUE(listener.m_bAccepted);
        EXPECT_FALSE(listener.m_bWrongThread);
        EXPECT_FALSE(client.m_bWrongThread);
        EXPECT_EQ(client.m_nConnectError, 0);
        EXPECT_EQ(client.m_received, listener.m_greeting);
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.front(), "connect 0");
        EXPECT_EQ(log.back(), "close 0");
        EXPECT_NE(std::find(log.begin(), log.end(), "receive 0"), log.end());
        // Ready to send once connected: the order is sent from this event.
        auto send = std::find(log.begin(), log.end(), "send 0");
        EXPECT_NE(send, log.end());
        EXPECT_NE(send, log.begin());

        CString peer;
        UINT port = 0;
        EXPECT_FALSE(client.m_hSocket == INVALID_SOCKET);
        client.Close();
        EXPECT_EQ(client.m_hSocket, INVALID_SOCKET);
        EXPECT_FALSE(client.GetPeerName(peer, port));
    }
}

TEST_F(SocketTest, RefusedConnectionReportsConnRefused)
{
    // A port that was free a moment ago and has no listener.
    UINT nPort;
    {
        CGreetingListener probe;
        ASSERT_TRUE(probe.Create(0, SOCK_STREAM, 0, "127.0.0.1"));
        nPort = probe.Port();
    }
    ASSERT_NE(nPort, 0u);

    CRecordingSocket client;
    std::vector<std::string> log;
    client.m_pLog = &log;
    ASSERT_TRUE(client.Create());
    EXPECT_FALSE(client.Connect("127.0.0.1", nPort));
    int nError = CAsyncSocket::GetLastError();
    if (nError == WSAEWOULDBLOCK)
        EXPECT_TRUE(PumpUntil([&] { return client.m_nConnectError != -1; }));
    else
        ADD_FAILURE() << "connect failed at once with " << nError;
    EXPECT_EQ(client.m_nConnectError, WSAECONNREFUSED);
    EXPECT_FALSE(client.m_bWrongThread);
}

TEST_F(SocketTest, BadArgumentsFail)
{
    CAsyncSocket s;
    EXPECT_FALSE(s.Create(0, SOCK_STREAM, CAsyncSocket::kAllEvents, "not an address"));
    EXPECT_EQ(s.m_hSocket, INVALID_SOCKET);
    ASSERT_TRUE(s.Create());
    EXPECT_FALSE(s.Create()); // already open
    EXPECT_FALSE(s.Connect("", 80));
    EXPECT_FALSE(s.Connect("127.0.0.1", 70000));
}

// Waits, without dispatching, until a socket event is queued for this thread.
bool WaitForQueuedSocketEvent()
{
    DWORD start = GetTickCount();
    MSG msg;
    while (!PeekMessageA(&msg, nullptr, WM_USER + 1, WM_USER + 1, PM_NOREMOVE)) {
        if (GetTickCount() - start > 5000)
            return false;
        Sleep(10);
    }
    return true;
}

TEST_F(SocketTest, ClosedOrDestroyedSocketGetsNoQueuedEvents)
{
    for (bool bDestroy : {false, true}) {
        SCOPED_TRACE(bDestroy ? "destroyed" : "closed");
        CGreetingListener listener;
        listener.m_bCloseAfterSend = false;
        ASSERT_TRUE(StartListener(listener));

        std::vector<std::string> log;
        auto client = std::make_unique<CRecordingSocket>();
        client->m_pLog = &log;
        ASSERT_TRUE(client->Create());
        client->Connect("127.0.0.1", listener.Port());
        ASSERT_TRUE(PumpUntil([&] { return client->m_nConnectError == 0 && listener.m_bAccepted; }));
        // Let every event so far be handled, then have more queued but not dispatched.
        PumpFor(100);
        log.clear();
        listener.m_peer.Send("late", 4);
        listener.m_peer.ShutDown(CAsyncSocket::both);
        ASSERT_TRUE(WaitForQueuedSocketEvent());

        if (bDestroy)
            client.reset();
        else
            client->Close();
        PumpFor(300);
        EXPECT_TRUE(log.empty()) << log.front();
    }
}

// Events of another socket queued on the same thread survive a close.
TEST_F(SocketTest, ClosingOneSocketKeepsAnothersEvents)
{
    CGreetingListener listener;
    ASSERT_TRUE(StartListener(listener));
    CRecordingSocket keep, drop;
    ASSERT_TRUE(keep.Create());
    ASSERT_TRUE(drop.Create());
    keep.Connect("127.0.0.1", listener.Port());
    ASSERT_TRUE(WaitForQueuedSocketEvent());
    drop.Close();
    EXPECT_TRUE(PumpUntil([&] { return keep.m_bClosed; }));
    EXPECT_EQ(keep.m_received, listener.m_greeting);
}

} // namespace
