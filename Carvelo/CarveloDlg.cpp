#include "CarveloDlg.h"

#include "resource.h"

CCarveloDlg theMainDlg;

CCarveloDlg::CCarveloDlg()
    : CDialog(IDD_CARVELO_DIALOG), m_fVersion(0), m_tDatabase(0), m_tStart(0), m_bUpdateNagShown(false),
      m_hIcon(nullptr), m_pFooter(nullptr)
{
}

CCarveloDlg::~CCarveloDlg()
{
    m_skin.Detach();
}
