/*
 * Runs Windows Sockets in event mode. Each CAsyncSocket puts its handle into a process-wide map,
 * guarded by an SRW lock, together with the hidden message-only window of the thread that asked
 * for events. WSAAsyncSelect then posts WM_SOCKET_EVENT to that window, and NotifyWndProc passes
 * each event to DoCallBack. DoCallBack looks the handle up again and calls the matching virtual
 * On... handler only when the entry still names the window that received the event. Attach,
 * AsyncSelect, Detach and Close keep the map entry, the window and the queued messages in step, so
 * a closed or detached socket has its pending events dropped.
 */
#include "AfxSock.h"

#include <stdlib.h>

#include <unordered_map>
#include <vector>

namespace
{

// Window class of the per-thread notification windows; RegisterSocketWndClass checks for it before
// registering.
const char kSocketWndClass[] = "AfxSocketNotify";
// Posted by WSAAsyncSelect: wParam is the socket handle, and lParam packs the event and the error
// code that WSAGETSELECTEVENT and WSAGETSELECTERROR unpack.
const UINT WM_SOCKET_EVENT = WM_USER + 1;

// Every open socket of the program: its object and the window its events go to.
// Events are looked up here when they are delivered, so an object that was
// closed or destroyed meanwhile is never called.
struct SocketEntry {
    // Object that owns the handle; Unmap and AsyncSelect change the entry only while it still
    // points at the calling object.
    CAsyncSocket* pSocket;
    // Window this handle's events are posted to; DoCallBack drops an event that came through any
    // other window. It stays null when Attach ran with lEvent 0 on a thread that had no window
    // yet.
    HWND hWndNotify;
};

// Exclusive for changes to the map, shared in DoCallBack, which releases it before calling any
// handler.
SRWLOCK g_mapLock = SRWLOCK_INIT;
// Created on the first Attach and never freed. It is keyed by handle value, so a value the system
// hands out again replaces the older entry.
std::unordered_map<SOCKET, SocketEntry>* g_pSocketMap;

// Created lazily by AsyncSelect; every socket that asks for events on this thread shares it, so
// their handlers run on this thread.
thread_local HWND t_hWndNotify; // this thread's notification window

// Set only after a successful WSAStartup; AfxSocketTerm clears it so the cleanup runs once.
bool g_bSocketsStarted;

// Registered with atexit by AfxSocketInit, so the one WSAStartup is paired with one WSACleanup at
// exit.
void AfxSocketTerm()
{
    if (g_bSocketsStarted) {
        ::WSACleanup();
        g_bSocketsStarted = false;
    }
}

// An existing class counts as success, so repeated calls and calls from several threads do not
// fail on re-registration.
bool RegisterSocketWndClass(WNDPROC pfnWndProc)
{
    WNDCLASSA wc = {};
    if (::GetClassInfoA(AfxGetInstanceHandle(), kSocketWndClass, &wc))
        return true;
    wc.lpfnWndProc = pfnWndProc;
    wc.hInstance = AfxGetInstanceHandle();
    wc.lpszClassName = kSocketWndClass;
    return ::RegisterClassA(&wc) != 0;
}

// Removes the queued events of hSocket from a notification window of this thread.
void PurgeQueuedEvents(HWND hWnd, SOCKET hSocket)
{
    // PeekMessage only sees the calling thread's queue, so a window owned by another thread, or no
    // window, is left untouched.
    if (!hWnd || ::GetWindowThreadProcessId(hWnd, nullptr) != ::GetCurrentThreadId())
        return;
    // PeekMessage cannot filter by wParam, so every WM_SOCKET_EVENT is taken out and the ones of
    // other sockets are posted back in their original order.
    std::vector<MSG> others;
    MSG msg;
    while (::PeekMessageA(&msg, hWnd, WM_SOCKET_EVENT, WM_SOCKET_EVENT, PM_REMOVE | PM_NOYIELD)) {
        if ((SOCKET)msg.wParam != hSocket)
            others.push_back(msg);
    }
    for (const MSG& m : others)
        ::PostMessageA(hWnd, m.message, m.wParam, m.lParam);
}

// Keeps an error that the failing call set itself, and supplies nError only when it left none.
void SetLastErrorIfNone(int nError)
{
    if (::WSAGetLastError() == 0)
        ::WSASetLastError(nError);
}

// Builds an IPv4 address. A null or empty host means INADDR_ANY and a dotted address is parsed
// with inet_addr; any other text is looked up by name only when bResolve is set. Failures leave
// their code in WSAGetLastError.
bool FillSockAddr(sockaddr_in& sa, LPCSTR lpszAddress, UINT nPort, bool bResolve)
{
    memset(&sa, 0, sizeof(sa));
    sa.sin_family = AF_INET;
    // The u_short cast would otherwise wrap a large port, e.g. 70000 would become 4464, so such
    // ports are refused.
    if (nPort > 0xFFFF) {
        ::WSASetLastError(WSAEINVAL);
        return false;
    }
    sa.sin_port = htons((u_short)nPort);
    if (!lpszAddress || !*lpszAddress) {
        sa.sin_addr.s_addr = htonl(INADDR_ANY);
        return true;
    }
    sa.sin_addr.s_addr = inet_addr(lpszAddress);
    // INADDR_NONE means the text did not parse as a dotted address.
    if (sa.sin_addr.s_addr != INADDR_NONE)
        return true;
    if (!bResolve) {
        ::WSASetLastError(WSAEINVAL);
        return false;
    }
    ::WSASetLastError(0);
    hostent* pHost = gethostbyname(lpszAddress);
    // Only an IPv4 result with at least one address is used, and of several addresses only the
    // first.
    if (!pHost || pHost->h_addrtype != AF_INET || !pHost->h_addr_list[0]) {
        SetLastErrorIfNone(WSAHOST_NOT_FOUND);
        return false;
    }
    memcpy(&sa.sin_addr, pHost->h_addr_list[0], sizeof(sa.sin_addr));
    return true;
}

// Always answers TRUE: the address comes out as dotted text and the port in host byte order.
BOOL SplitSockAddr(const sockaddr_in& sa, CString& rAddress, UINT& rPort)
{
    rAddress = inet_ntoa(sa.sin_addr);
    rPort = ntohs(sa.sin_port);
    return TRUE;
}

} // namespace

// The first call starts Winsock asking for 2.2 and refuses a negotiated version below 1.1.
BOOL AfxSocketInit(WSADATA* lpwsaData)
{
    if (!g_bSocketsStarted) {
        WSADATA data;
        if (::WSAStartup(MAKEWORD(2, 2), &data) != 0)
            return FALSE;
        // LOBYTE is the major and HIBYTE the minor version; e.g. 1.0 is refused, while 1.1 and 2.x
        // pass.
        if (LOBYTE(data.wVersion) < 1 || (LOBYTE(data.wVersion) == 1 && HIBYTE(data.wVersion) < 1)) {
            ::WSACleanup();
            return FALSE;
        }
        g_bSocketsStarted = true;
        // Nothing else calls WSACleanup, so sockets stay usable until the program exits.
        atexit(AfxSocketTerm);
        if (lpwsaData)
            *lpwsaData = data;
    } else if (lpwsaData) {
        // Later calls do not start Winsock again; they report a zeroed WSADATA with only the two
        // version fields set to 2.2.
        memset(lpwsaData, 0, sizeof(*lpwsaData));
        lpwsaData->wVersion = lpwsaData->wHighVersion = MAKEWORD(2, 2);
    }
    return TRUE;
}

// ---- CAsyncSocket ----

IMPLEMENT_DYNAMIC(CAsyncSocket, CObject)

CAsyncSocket::~CAsyncSocket()
{
    // Closing also unmaps the handle, so no event can reach the destroyed object.
    if (m_hSocket != INVALID_SOCKET)
        Close();
}

BOOL CAsyncSocket::Create(UINT nSocketPort, int nSocketType, long lEvent, LPCSTR lpszSocketAddress)
{
    // A second Create on an open object fails with WSAEINVAL instead of replacing the first
    // handle.
    if (m_hSocket != INVALID_SOCKET) {
        ::WSASetLastError(WSAEINVAL);
        return FALSE;
    }
    SOCKET s = ::socket(AF_INET, nSocketType, 0);
    if (s == INVALID_SOCKET)
        return FALSE;
    // On failure Attach has undone its mapping but left the handle open, so it is closed here; the
    // error is saved because closesocket may overwrite it.
    if (!Attach(s, lEvent)) {
        int nError = ::WSAGetLastError();
        ::closesocket(s);
        ::WSASetLastError(nError);
        return FALSE;
    }
    // After Attach the object owns the handle, so Close is used to unmap, close and purge; the
    // error is saved the same way.
    if (!Bind(nSocketPort, lpszSocketAddress)) {
        int nError = ::WSAGetLastError();
        Close();
        ::WSASetLastError(nError);
        return FALSE;
    }
    return TRUE;
}

// The handle is mapped before any events are requested, so an event posted right after
// WSAAsyncSelect already finds its object. With lEvent 0 nothing is requested, and the entry keeps
// the thread's current window.
BOOL CAsyncSocket::Attach(SOCKET hSocket, long lEvent)
{
    if (hSocket == INVALID_SOCKET || m_hSocket != INVALID_SOCKET) {
        ::WSASetLastError(WSAEINVAL);
        return FALSE;
    }
    m_hSocket = hSocket;
    AcquireSRWLockExclusive(&g_mapLock);
    if (!g_pSocketMap)
        g_pSocketMap = new std::unordered_map<SOCKET, SocketEntry>;
    (*g_pSocketMap)[hSocket] = SocketEntry{this, t_hWndNotify};
    ReleaseSRWLockExclusive(&g_mapLock);
    if (lEvent == 0 || AsyncSelect(lEvent))
        return TRUE;
    // On failure the mapping is undone and the object left empty, but the handle is not closed:
    // the caller still owns it.
    int nError = ::WSAGetLastError();
    Unmap();
    m_hSocket = INVALID_SOCKET;
    ::WSASetLastError(nError);
    return FALSE;
}

// Gives the handle back still open. It is unmapped, its event requests are cancelled, and events
// already queued on this thread are purged, so the object never hears of it again.
SOCKET CAsyncSocket::Detach()
{
    SOCKET s = m_hSocket;
    if (s != INVALID_SOCKET) {
        HWND hWnd = Unmap();
        // WSAAsyncSelect with no events cancels posting. It is skipped when Unmap found no window,
        // for example when the handle is mapped to another object.
        if (hWnd)
            ::WSAAsyncSelect(s, hWnd, 0, 0);
        m_hSocket = INVALID_SOCKET;
        PurgeQueuedEvents(hWnd, s);
    }
    return s;
}

// Creates this thread's notification window when there is none or it was destroyed, records that
// window in the socket's entry, then points WSAAsyncSelect at it. A call from another thread moves
// event delivery to that thread.
BOOL CAsyncSocket::AsyncSelect(long lEvent)
{
    if (m_hSocket == INVALID_SOCKET) {
        ::WSASetLastError(WSAENOTSOCK);
        return FALSE;
    }
    if (!t_hWndNotify || !::IsWindow(t_hWndNotify)) {
        if (!RegisterSocketWndClass(NotifyWndProc))
            return FALSE;
        // HWND_MESSAGE makes a message-only window, which is never shown and only receives
        // messages.
        t_hWndNotify = ::CreateWindowExA(0, kSocketWndClass, "", WS_OVERLAPPED, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                         AfxGetInstanceHandle(), nullptr);
        if (!t_hWndNotify) {
            ::WSASetLastError(WSAENOBUFS);
            return FALSE;
        }
    }
    AcquireSRWLockExclusive(&g_mapLock);
    auto it = g_pSocketMap->find(m_hSocket);
    // Only this object's own entry is updated. Setting the window before WSAAsyncSelect means the
    // first posted event already matches in DoCallBack.
    if (it != g_pSocketMap->end() && it->second.pSocket == this)
        it->second.hWndNotify = t_hWndNotify;
    ReleaseSRWLockExclusive(&g_mapLock);
    return ::WSAAsyncSelect(m_hSocket, t_hWndNotify, WM_SOCKET_EVENT, lEvent) != SOCKET_ERROR;
}

// Takes the socket out of the map, so no event reaches this object any more;
// answers the window its events went to.
HWND CAsyncSocket::Unmap()
{
    // Null when the handle was not mapped or belongs to another object; callers then skip the
    // cancel and the purge.
    HWND hWnd = nullptr;
    AcquireSRWLockExclusive(&g_mapLock);
    if (g_pSocketMap) {
        auto it = g_pSocketMap->find(m_hSocket);
        if (it != g_pSocketMap->end() && it->second.pSocket == this) {
            hWnd = it->second.hWndNotify;
            g_pSocketMap->erase(it);
        }
    }
    ReleaseSRWLockExclusive(&g_mapLock);
    return hWnd;
}

void CAsyncSocket::Close()
{
    if (m_hSocket == INVALID_SOCKET)
        return;
    SOCKET s = m_hSocket;
    // Unmapping first means DoCallBack can no longer find this object while the handle is being
    // closed.
    HWND hWnd = Unmap();
    ::closesocket(s);
    m_hSocket = INVALID_SOCKET;
    // Once closed the socket posts nothing more: drop what it has already posted.
    PurgeQueuedEvents(hWnd, s);
}

// Host names are not resolved here: only a dotted address, or null or empty for any address, is
// accepted; anything else fails with WSAEINVAL.
BOOL CAsyncSocket::Bind(UINT nSocketPort, LPCSTR lpszSocketAddress)
{
    sockaddr_in sa;
    if (!FillSockAddr(sa, lpszSocketAddress, nSocketPort, false))
        return FALSE;
    return ::bind(m_hSocket, (const sockaddr*)&sa, sizeof(sa)) != SOCKET_ERROR;
}

BOOL CAsyncSocket::Listen(int nConnectionBacklog)
{
    return ::listen(m_hSocket, nConnectionBacklog) != SOCKET_ERROR;
}

BOOL CAsyncSocket::Accept(CAsyncSocket& rConnectedSocket, SOCKADDR* lpSockAddr, int* lpSockAddrLen)
{
    // A target that already holds a socket is refused, so its handle is not lost.
    if (rConnectedSocket.m_hSocket != INVALID_SOCKET) {
        ::WSASetLastError(WSAEINVAL);
        return FALSE;
    }
    // In event mode the listener is non-blocking, so with nothing pending this fails with
    // WSAEWOULDBLOCK; OnAccept tells when to call.
    SOCKET s = ::accept(m_hSocket, lpSockAddr, lpSockAddrLen);
    if (s == INVALID_SOCKET)
        return FALSE;
    // The new socket has the listener's events; Attach asks for them again.
    if (!rConnectedSocket.Attach(s)) {
        // If Attach fails, the new connection is closed here and Attach's error is kept.
        int nError = ::WSAGetLastError();
        ::closesocket(s);
        ::WSASetLastError(nError);
        return FALSE;
    }
    return TRUE;
}

BOOL CAsyncSocket::Connect(LPCSTR lpszHostAddress, UINT nHostPort)
{
    // Unlike Bind, an empty host is an error here, since INADDR_ANY is no address to connect to.
    if (!lpszHostAddress || !*lpszHostAddress) {
        ::WSASetLastError(WSAEINVAL);
        return FALSE;
    }
    sockaddr_in sa;
    // With a host name, gethostbyname blocks the calling thread until the lookup ends.
    if (!FillSockAddr(sa, lpszHostAddress, nHostPort, true))
        return FALSE;
    return Connect((const SOCKADDR*)&sa, sizeof(sa));
}

BOOL CAsyncSocket::Connect(const SOCKADDR* lpSockAddr, int nSockAddrLen)
{
    return ::connect(m_hSocket, lpSockAddr, nSockAddrLen) != SOCKET_ERROR;
}

int CAsyncSocket::Send(const void* lpBuf, int nBufLen, int nFlags)
{
    // Answers the bytes sent or SOCKET_ERROR; a full send buffer gives WSAEWOULDBLOCK, and OnSend
    // tells when to try again.
    return ::send(m_hSocket, (const char*)lpBuf, nBufLen, nFlags);
}

int CAsyncSocket::Receive(void* lpBuf, int nBufLen, int nFlags)
{
    // 0 means the peer closed gracefully; WSAEWOULDBLOCK means no data is waiting yet.
    return ::recv(m_hSocket, (char*)lpBuf, nBufLen, nFlags);
}

BOOL CAsyncSocket::ShutDown(int nHow)
{
    return ::shutdown(m_hSocket, nHow) != SOCKET_ERROR;
}

BOOL CAsyncSocket::GetPeerName(SOCKADDR* lpSockAddr, int* lpSockAddrLen)
{
    return ::getpeername(m_hSocket, lpSockAddr, lpSockAddrLen) != SOCKET_ERROR;
}

BOOL CAsyncSocket::GetPeerName(CString& rPeerAddress, UINT& rPeerPort)
{
    // The address is read as sockaddr_in, so this form suits IPv4 sockets.
    sockaddr_in sa = {};
    int n = sizeof(sa);
    if (!GetPeerName((SOCKADDR*)&sa, &n))
        return FALSE;
    return SplitSockAddr(sa, rPeerAddress, rPeerPort);
}

BOOL CAsyncSocket::GetSockName(SOCKADDR* lpSockAddr, int* lpSockAddrLen)
{
    return ::getsockname(m_hSocket, lpSockAddr, lpSockAddrLen) != SOCKET_ERROR;
}

BOOL CAsyncSocket::GetSockName(CString& rSocketAddress, UINT& rSocketPort)
{
    sockaddr_in sa = {};
    int n = sizeof(sa);
    if (!GetSockName((SOCKADDR*)&sa, &n))
        return FALSE;
    return SplitSockAddr(sa, rSocketAddress, rSocketPort);
}

BOOL CAsyncSocket::GetSockOpt(int nOptionName, void* lpOptionValue, int* lpOptionLen, int nLevel)
{
    return ::getsockopt(m_hSocket, nLevel, nOptionName, (char*)lpOptionValue, lpOptionLen) != SOCKET_ERROR;
}

BOOL CAsyncSocket::SetSockOpt(int nOptionName, const void* lpOptionValue, int nOptionLen, int nLevel)
{
    return ::setsockopt(m_hSocket, nLevel, nOptionName, (const char*)lpOptionValue, nOptionLen) != SOCKET_ERROR;
}

BOOL CAsyncSocket::IOCtl(long lCommand, DWORD* lpArgument)
{
    // The value goes through a u_long because ioctlsocket takes that type. It is both input and
    // output: for example FIONBIO reads it and FIONREAD writes the byte count into it.
    u_long arg = *lpArgument;
    BOOL ok = ::ioctlsocket(m_hSocket, lCommand, &arg) != SOCKET_ERROR;
    *lpArgument = (DWORD)arg;
    return ok;
}

LRESULT CALLBACK CAsyncSocket::NotifyWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Only socket events are handled; all other messages go to the default procedure.
    if (message == WM_SOCKET_EVENT) {
        DoCallBack((SOCKET)wParam, hWnd, lParam);
        return 0;
    }
    return ::DefWindowProcA(hWnd, message, wParam, lParam);
}

void CAsyncSocket::DoCallBack(SOCKET hSocket, HWND hWndFrom, LPARAM lParam)
{
    CAsyncSocket* pSocket = nullptr;
    // Looked up under the shared lock and called after releasing it, so a handler may Close or
    // Attach sockets, which take the lock exclusively.
    AcquireSRWLockShared(&g_mapLock);
    if (g_pSocketMap) {
        auto it = g_pSocketMap->find(hSocket);
        // An event queued for an earlier socket with the same handle came
        // through another window: it is not this object's.
        if (it != g_pSocketMap->end() && it->second.hWndNotify == hWndFrom)
            pSocket = it->second.pSocket;
    }
    ReleaseSRWLockShared(&g_mapLock);
    if (!pSocket)
        return;

    // The error and the event type both come packed in lParam. Each event type goes to one
    // handler, and an unlisted type is dropped.
    int nErrorCode = WSAGETSELECTERROR(lParam);
    switch (WSAGETSELECTEVENT(lParam)) {
    case FD_READ: {
        // A read event left over from data already received is not passed on.
        DWORD nBytes = 0;
        // FIONREAD gives the number of bytes waiting. For example, a second FD_READ for data that
        // one Receive already consumed finds 0 bytes and no error, so it is skipped. If the ioctl
        // fails, its error goes to OnReceive instead.
        if (!pSocket->IOCtl(FIONREAD, &nBytes) && nErrorCode == 0)
            nErrorCode = ::WSAGetLastError();
        if (nBytes != 0 || nErrorCode != 0)
            pSocket->OnReceive(nErrorCode);
        break;
    }
    case FD_WRITE:
        pSocket->OnSend(nErrorCode);
        break;
    case FD_OOB:
        pSocket->OnOutOfBandData(nErrorCode);
        break;
    case FD_ACCEPT:
        pSocket->OnAccept(nErrorCode);
        break;
    case FD_CONNECT:
        pSocket->OnConnect(nErrorCode);
        break;
    case FD_CLOSE:
        pSocket->OnClose(nErrorCode);
        break;
    }
}
