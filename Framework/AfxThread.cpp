/*
 * Starts a Win32 thread that runs the object's InitInstance and then either Run or ExitInstance,
 * optionally deleting the object when the thread ends. The thread handle is closed when the object
 * is destroyed.
 */
#include "AfxThread.h"

IMPLEMENT_DYNAMIC(CWinThread, CCmdTarget)

CWinThread::~CWinThread()
{
    if (m_hThread)
        ::CloseHandle(m_hThread);
}

BOOL CWinThread::CreateThread(DWORD dwCreateFlags, UINT nStackSize, LPSECURITY_ATTRIBUTES lpSecurityAttrs)
{
    if (m_hThread)
        return FALSE;
    // The object itself is the thread's parameter, so it must outlive the thread unless
    // m_bAutoDelete hands ownership to the thread.
    m_hThread = ::CreateThread(lpSecurityAttrs, nStackSize, ThreadEntry, this, dwCreateFlags, &m_nThreadID);
    return m_hThread != nullptr;
}

DWORD WINAPI CWinThread::ThreadEntry(LPVOID pParam)
{
    CWinThread* pThread = static_cast<CWinThread*>(pParam);
    // The exit code is Run's result, or ExitInstance's when InitInstance answers FALSE.
    int code = pThread->InitInstance() ? pThread->Run() : pThread->ExitInstance();
    if (pThread->m_bAutoDelete)
        delete pThread;
    return (DWORD)code;
}

int CWinThread::Run()
{
    // A thread with a message queue: pump until WM_QUIT.
    MSG msg;
    while (::GetMessageA(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
    }
    return ExitInstance();
}
