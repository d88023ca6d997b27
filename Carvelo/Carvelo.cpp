#include "Carvelo.h"

#include "CarveloDlg.h"
#include "Server/TapiLineApp.h"
#include "resource.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>

// Built in this order and destroyed in the opposite one: both live in this one file for that.
CCarveloApp theApp;
CCarveloDlg theMainDlg;

CCarveloApp::CCarveloApp() = default;

bool CutToProgramFolder(char* pszPath)
{
    char* pszCut = strrchr(pszPath, '/');
    if (!pszCut)
        pszCut = strrchr(pszPath, '\\');
    if (!pszCut)
        return false;
    *pszCut = '\0';
    return true;
}

BOOL CCarveloApp::InitInstance()
{
    // The caption of the main window's template: a copy runs already.
    HWND hRunning = ::FindWindowA(nullptr, "Quelp Carvelo");
    if (hRunning) {
        ::ShowWindow(hRunning, SW_MINIMIZE);
        ::ShowWindow(hRunning, SW_SHOWNORMAL);
        ::BringWindowToTop(hRunning);
        exit(1);
    }

    srand((unsigned)time(nullptr));
    rand();

    if (!AfxSocketInit()) {
        AfxMessageBox(IDP_SOCKETS_INIT_FAILED);
        return FALSE;
    }
    AfxEnableControlContainer();

    // Every file is opened by a name relative to the program's folder. A path that does not
    // fit the buffer may have been cut anywhere, so it is not used.
    char szPath[1024];
    DWORD nLength = ::GetModuleFileNameA(nullptr, szPath, sizeof(szPath) - 1);
    if (nLength > 0 && nLength < sizeof(szPath) - 1) {
        szPath[nLength] = '\0';
        if (CutToProgramFolder(szPath))
            ::SetCurrentDirectoryA(szPath);
    }

    Enable3dControlsStatic();

    m_pMainWnd = &theMainDlg;
    theMainDlg.DoModal();
    return FALSE;
}

int CCarveloApp::ExitInstance()
{
    theTapiLineApp.Shutdown();
    return CWinApp::ExitInstance();
}
