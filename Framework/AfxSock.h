// Asynchronous sockets: Windows Sockets events delivered to virtual handlers on
// the thread that created the socket, through a hidden notification window.
#pragma once

#include "AfxWin.h"

// Starts Windows Sockets 1.1 or later for the program (once); FALSE on failure.
// Windows Sockets is cleaned up at exit.
BOOL AfxSocketInit(WSADATA* lpwsaData = nullptr);

class CAsyncSocket : public CObject
{
    DECLARE_DYNAMIC(CAsyncSocket)

public:
    enum { receives = 0, sends = 1, both = 2 };
    static const long kAllEvents = FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE;

    SOCKET m_hSocket = INVALID_SOCKET;

    CAsyncSocket() = default;
    ~CAsyncSocket() override;
    CAsyncSocket(const CAsyncSocket&) = delete;
    CAsyncSocket& operator=(const CAsyncSocket&) = delete;

    operator SOCKET() const { return m_hSocket; }

    // Makes a socket, asks for lEvent and binds it to the port (0: any) on the
    // given dotted address (NULL: any local address).
    BOOL Create(UINT nSocketPort = 0, int nSocketType = SOCK_STREAM, long lEvent = kAllEvents,
                LPCSTR lpszSocketAddress = nullptr);
    BOOL Attach(SOCKET hSocket, long lEvent = kAllEvents);
    SOCKET Detach();
    BOOL AsyncSelect(long lEvent = kAllEvents);

    BOOL Bind(UINT nSocketPort, LPCSTR lpszSocketAddress = nullptr);
    BOOL Listen(int nConnectionBacklog = 5);
    BOOL Accept(CAsyncSocket& rConnectedSocket, SOCKADDR* lpSockAddr = nullptr, int* lpSockAddrLen = nullptr);
    // The host is a dotted address or a host name. A connect still under way
    // answers FALSE with GetLastError() == WSAEWOULDBLOCK; OnConnect tells the end.
    BOOL Connect(LPCSTR lpszHostAddress, UINT nHostPort);
    BOOL Connect(const SOCKADDR* lpSockAddr, int nSockAddrLen);
    int Send(const void* lpBuf, int nBufLen, int nFlags = 0);
    int Receive(void* lpBuf, int nBufLen, int nFlags = 0);
    BOOL ShutDown(int nHow = sends);
    virtual void Close();

    BOOL GetPeerName(CString& rPeerAddress, UINT& rPeerPort);
    BOOL GetPeerName(SOCKADDR* lpSockAddr, int* lpSockAddrLen);
    BOOL GetSockName(CString& rSocketAddress, UINT& rSocketPort);
    BOOL GetSockName(SOCKADDR* lpSockAddr, int* lpSockAddrLen);
    BOOL GetSockOpt(int nOptionName, void* lpOptionValue, int* lpOptionLen, int nLevel = SOL_SOCKET);
    BOOL SetSockOpt(int nOptionName, const void* lpOptionValue, int nOptionLen, int nLevel = SOL_SOCKET);
    BOOL IOCtl(long lCommand, DWORD* lpArgument);

    static int GetLastError() { return ::WSAGetLastError(); }

protected:
    // Each is called on the socket's thread with the event's error code.
    virtual void OnReceive(int nErrorCode) {}
    virtual void OnSend(int nErrorCode) {}
    virtual void OnOutOfBandData(int nErrorCode) {}
    virtual void OnAccept(int nErrorCode) {}
    virtual void OnConnect(int nErrorCode) {}
    virtual void OnClose(int nErrorCode) {}

private:
    static LRESULT CALLBACK NotifyWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    static void DoCallBack(SOCKET hSocket, HWND hWndFrom, LPARAM lParam);
    HWND Unmap();
};
