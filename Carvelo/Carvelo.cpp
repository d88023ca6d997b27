#include "Carvelo.h"

#include "CarveloDlg.h"

CCarveloApp theApp;

CCarveloApp::CCarveloApp() = default;

BOOL CCarveloApp::InitInstance()
{
    m_pMainWnd = &theMainDlg;
    theMainDlg.DoModal();
    return FALSE;
}
