// CWinThread: a worker thread with the framework's InitInstance/Run/ExitInstance life.
#pragma once

#include "AfxWin.h"

class CWinThread : public CCmdTarget
{
    DECLARE_DYNAMIC(CWinThread)

public:
    CWinThread() = default;
    ~CWinThread() override;

    // Starts the thread (CreateThread), suspended when CREATE_SUSPENDED is given.
    BOOL CreateThread(DWORD dwCreateFlags = 0, UINT nStackSize = 0, LPSECURITY_ATTRIBUTES lpSecurityAttrs = nullptr);
    DWORD ResumeThread() { return ::ResumeThread(m_hThread); }
    DWORD SuspendThread() { return ::SuspendThread(m_hThread); }
    BOOL SetThreadPriority(int nPriority) { return ::SetThreadPriority(m_hThread, nPriority); }

    // The thread's life: InitInstance; when it answers TRUE, Run, whose result
    // is the exit code; otherwise ExitInstance.
    virtual BOOL InitInstance() { return FALSE; }
    virtual int Run();
    virtual int ExitInstance() { return 0; }

    HANDLE m_hThread = nullptr;
    DWORD m_nThreadID = 0;
    // When set, the object deletes itself after the thread has ended.
    BOOL m_bAutoDelete = FALSE;

private:
    static DWORD WINAPI ThreadEntry(LPVOID pParam);
};
