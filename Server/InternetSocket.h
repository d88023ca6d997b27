// The TCP connection to the order server: an asynchronous socket that posts
// every network event to one window as a single message.
#pragma once

#include "Framework/Afx.h"

// lParam of the notify message: the event in bits 28 to 31, its WinSock error
// code below.
#define SOCKET_EVENT_ACCEPT 0x00000000
#define SOCKET_EVENT_CLOSE 0x10000000
#define SOCKET_EVENT_CONNECT 0x30000000
#define SOCKET_EVENT_RECEIVE 0x40000000
#define SOCKET_EVENT_SEND 0x50000000
#define SOCKET_EVENT_MASK 0xF0000000
#define SOCKET_ERROR_MASK 0x0FFFFFFF

class CInternetSocket : public CAsyncSocket
{
public:
    CInternetSocket();

    // A stream socket on the local port (0: any) whose events go to pNotifyWnd
    // as nNotifyMsg (wParam this socket).
    BOOL Create(UINT nSocketPort, CWnd* pNotifyWnd, UINT nNotifyMsg);
    int SendFormatted(const char* pszFormat, ...);
    int SendChar(char ch);
    // English text of a WinSock error code; -1: of this thread's last error.
    static const char* GetErrorText(int nError);

    CWnd* m_pNotifyWnd;
    UINT m_nNotifyMsg;

protected:
    void OnReceive(int nErrorCode) override;
    void OnSend(int nErrorCode) override;
    void OnAccept(int nErrorCode) override;
    void OnConnect(int nErrorCode) override;
    void OnClose(int nErrorCode) override;
    void Notify(DWORD dwEvent, int nErrorCode);
};
