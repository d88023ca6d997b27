#include "Carvelo.h"

#include "resource.h"

CCarveloApp theApp;

namespace
{

// Stand-in main window until the order window is built.
class CCarveloDlg : public CDialog
{
public:
    CCarveloDlg() : CDialog(IDD_CARVELO_DIALOG) {}
};

CCarveloDlg theMainDlg;

} // namespace

CCarveloApp::CCarveloApp() = default;

BOOL CCarveloApp::InitInstance()
{
    m_pMainWnd = &theMainDlg;
    theMainDlg.DoModal();
    return FALSE;
}
