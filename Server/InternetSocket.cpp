/*
 * Wraps CAsyncSocket so that each network event becomes one posted message. Create records the
 * target window and message, opens the socket with all six events selected and sets its options.
 * Each event override posts through Notify before calling the base handler, so the window handles
 * the event after the callback has returned. Until Create has stored a target, Notify posts
 * nothing. The send helpers and the error text table stand apart from this path.
 */
#include "InternetSocket.h"

CInternetSocket::CInternetSocket() : m_pNotifyWnd(nullptr), m_nNotifyMsg(0)
{
}

BOOL CInternetSocket::Create(UINT nSocketPort, CWnd* pNotifyWnd, UINT nNotifyMsg)
{
    // The target is stored before the socket is opened and is kept even if opening fails.
    m_pNotifyWnd = pNotifyWnd;
    m_nNotifyMsg = nNotifyMsg;
    // On failure FALSE returns before any option is set.
    if (!CAsyncSocket::Create(nSocketPort, SOCK_STREAM,
                              FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE))
        return FALSE;
    // Close returns at once; the system still sends what is queued.
    BOOL bDontLinger = TRUE;
    SetSockOpt(SO_DONTLINGER, &bDontLinger, sizeof(bDontLinger), SOL_SOCKET);
    // Every send goes out at once: the block protocol writes a frame and its
    // check byte as two sends and then waits for the peer, so a held-back check
    // byte would wait for the peer's delayed acknowledgement.
    BOOL bNoDelay = TRUE;
    SetSockOpt(TCP_NODELAY, &bNoDelay, sizeof(bNoDelay), IPPROTO_TCP);
    // The results of the two SetSockOpt calls are not looked at, so TRUE does not mean both
    // options took effect.
    return TRUE;
}

// The whole text is formatted first and handed to a single Send. Its result, the bytes accepted or
// SOCKET_ERROR, is returned unchanged, and a short send is not completed here.
int CInternetSocket::SendFormatted(const char* pszFormat, ...)
{
    CString str;
    va_list args;
    va_start(args, pszFormat);
    str.FormatV(pszFormat, args);
    va_end(args);
    return Send(str.GetString(), str.GetLength());
}

int CInternetSocket::SendChar(char ch)
{
    // Answers 1, or SOCKET_ERROR when the byte was not taken, such as WSAEWOULDBLOCK on a full
    // send buffer.
    return Send(&ch, 1);
}

void CInternetSocket::Notify(DWORD dwEvent, int nErrorCode)
{
    // Example: a receive with WSAECONNRESET (10054) posts lParam 0x40000000 | 0x2746 = 0x40002746,
    // and the mask keeps the code out of the event bits. An accept without error posts lParam 0,
    // since that event's value is zero.
    if (m_pNotifyWnd)
        m_pNotifyWnd->PostMessage(m_nNotifyMsg, (WPARAM)this, (LPARAM)(dwEvent | (nErrorCode & SOCKET_ERROR_MASK)));
}

void CInternetSocket::OnReceive(int nErrorCode)
{
    Notify(SOCKET_EVENT_RECEIVE, nErrorCode);
    CAsyncSocket::OnReceive(nErrorCode);
}

void CInternetSocket::OnSend(int nErrorCode)
{
    Notify(SOCKET_EVENT_SEND, nErrorCode);
    CAsyncSocket::OnSend(nErrorCode);
}

void CInternetSocket::OnAccept(int nErrorCode)
{
    Notify(SOCKET_EVENT_ACCEPT, nErrorCode);
    CAsyncSocket::OnAccept(nErrorCode);
}

void CInternetSocket::OnConnect(int nErrorCode)
{
    Notify(SOCKET_EVENT_CONNECT, nErrorCode);
    CAsyncSocket::OnConnect(nErrorCode);
}

void CInternetSocket::OnClose(int nErrorCode)
{
    Notify(SOCKET_EVENT_CLOSE, nErrorCode);
    CAsyncSocket::OnClose(nErrorCode);
}

const char* CInternetSocket::GetErrorText(int nError)
{
    if (nError == -1)
        nError = CAsyncSocket::GetLastError();
    // Every answer is a string literal, so unlike GetResponseText it needs no copying. Any code
    // not listed answers "Unknown Error".
    switch (nError) {
    case 0:
        return "Ok";
    case WSAEINTR:
        return "Interrupted function call";
    case WSAEACCES:
        return "Permission denied";
    case WSAEFAULT:
        return "Bad address";
    case WSAEINVAL:
        return "Invalid argument";
    case WSAEMFILE:
        return "Too many open files";
    case WSAEWOULDBLOCK:
        return "Would Block";
    case WSAEINPROGRESS:
        return "Operation now in progress";
    case WSAEALREADY:
        return "Operation already in progress";
    case WSAENOTSOCK:
        return "Socket operation on non-socket";
    case WSAEDESTADDRREQ:
        return "Destination address required";
    case WSAEMSGSIZE:
        return "Message too long";
    case WSAEPROTOTYPE:
        return "Protocol wrong type for socket";
    case WSAENOPROTOOPT:
        return "Bad protocol option";
    case WSAEPROTONOSUPPORT:
        return "Protocol not supported";
    case WSAESOCKTNOSUPPORT:
        return "Socket type not supported";
    case WSAEOPNOTSUPP:
        return "Operation not supported";
    case WSAEPFNOSUPPORT:
        return "Protocol family not supported";
    case WSAEAFNOSUPPORT:
        return "Address family not supported by protocol family";
    case WSAEADDRINUSE:
        return "Address already in use";
    case WSAEADDRNOTAVAIL:
        return "Cannot assign requested address";
    case WSAENETDOWN:
        return "Network is down";
    case WSAENETUNREACH:
        return "Network is unreachable";
    case WSAENETRESET:
        return "Network dropped connection on reset";
    case WSAECONNABORTED:
        return "Software caused connection abort";
    case WSAECONNRESET:
        return "Connection reset by peer";
    case WSAENOBUFS:
        return "No buffer space available";
    case WSAEISCONN:
        return "Socket is already connected";
    case WSAENOTCONN:
        return "Socket is not connected";
    case WSAESHUTDOWN:
        return "Cannot send after socket shutdown";
    case WSAETIMEDOUT:
        return "Connection timed out";
    case WSAECONNREFUSED:
        return "Connection refused";
    case WSAEHOSTDOWN:
        return "Host is down";
    case WSAEHOSTUNREACH:
        return "No route to host";
    case WSAEPROCLIM:
        return "Too many processes";
    case WSASYSNOTREADY:
        return "Network subsystem is unavailable";
    case WSAVERNOTSUPPORTED:
        return "WINSOCK.DLL version out of range";
    case WSANOTINITIALISED:
        return "Successful WSAStartup not yet performed";
    case WSAEDISCON:
        return "Disconnected";
    case WSAEINVALIDPROCTABLE:
        return "Invalid procedure table from service provider";
    case WSAEINVALIDPROVIDER:
        return "Invalid service provider version number";
    case WSAEPROVIDERFAILEDINIT:
        return "Unable to initialize a service provider";
    case WSASYSCALLFAILURE:
        return "System call failure";
    case WSATYPE_NOT_FOUND:
        return "Class type not found";
    case WSAHOST_NOT_FOUND:
        return "Host not found";
    case WSATRY_AGAIN:
        return "Non-authoritative host not found";
    case WSANO_RECOVERY:
        return "This is a non-recoverable error";
    case WSANO_DATA:
        return "Valid name, no data record of requested type";
    default:
        return "Unknown Error";
    }
}
