#include "OrderResponseDlg.h"

#include "PlaceOrderDlg.h"
#include "resource.h"

#include <ctype.h>
#include <limits.h>
#include <string.h>
#include <time.h>

CString MakeHistoryFileName(const char* pszStamp, const char* pszOrderNumber, int nMaxLength, int nCount)
{
    CString strNumber;
    for (const char* p = pszOrderNumber; *p; p++) {
        // Two full stops in a row would read as a way out of the folder, and the history
        // dialog opens no such name: a run of them keeps one.
        const bool bRepeatedStop = *p == '.' && !strNumber.IsEmpty() && strNumber[strNumber.GetLength() - 1] == '.';
        if ((unsigned char)*p >= 0x20 && !strchr("<>:\"/\\|?*()", *p) && !bRepeatedStop)
            strNumber += *p;
    }
    if (strNumber.IsEmpty())
        strNumber = "failed";
    CString strCount;
    if (nCount > 1)
        strCount.Format(" #%d", nCount);
    CString strName;
    strName.Format("History\\%s (%s).dat", pszStamp, (const char*)strCount);
    const int nRoom = nMaxLength - strName.GetLength();
    if (strNumber.GetLength() > nRoom)
        strNumber = strNumber.Left(nRoom > 1 ? nRoom : 1);
    strName.Format("History\\%s (%s%s).dat", pszStamp, (const char*)strNumber, (const char*)strCount);
    return strName;
}

bool IsHistoryFileName(const char* pszName)
{
    // "History\" + "YYYY-MM-DD HH.MM.SS" + " (" + number + ").dat"
    static const char PATTERN[] = "History\\dddd-dd-dd dd.dd.dd (";
    const size_t nHead = sizeof(PATTERN) - 1, nTail = strlen(").dat");
    const size_t nName = strlen(pszName);
    if (nName <= nHead + nTail)
        return false;
    for (size_t i = 0; i < nHead; i++) {
        if (PATTERN[i] == 'd' ? !isdigit((unsigned char)pszName[i]) : pszName[i] != PATTERN[i])
            return false;
    }
    if (strcmp(pszName + nName - nTail, ").dat") != 0)
        return false;
    const CString strStamp(pszName + strlen("History\\"), 19);
    const CString strNumber(pszName + nHead, (int)(nName - nHead - nTail));
    return MakeHistoryFileName(strStamp, strNumber, INT_MAX) == pszName;
}

CString HistoryFileName(time_t t, const char* pszOrderNumber, int nCount)
{
    // A time the calendar functions cannot convert never reaches strftime: the name takes the time of now.
    const struct tm* pFields = localtime(&t);
    if (!pFields) {
        const time_t tNow = time(nullptr);
        pFields = localtime(&tNow);
    }
    char szStamp[256] = "1970-01-01 00.00.00";
    if (pFields)
        strftime(szStamp, sizeof(szStamp), "%Y-%m-%d %H.%M.%S", pFields);
    // The whole path must fit: the current folder, a separator and the name.
    char szFolder[MAX_PATH];
    const DWORD dwFolder = ::GetCurrentDirectoryA(sizeof(szFolder), szFolder);
    int nMax = MAX_PATH - 1 - (dwFolder < sizeof(szFolder) ? (int)dwFolder + 1 : MAX_PATH);
    if (nMax > 255)
        nMax = 255;
    return MakeHistoryFileName(szStamp, pszOrderNumber, nMax, nCount);
}

IMPLEMENT_DYNAMIC(COrderResponseDlg, CDialog)

BEGIN_MESSAGE_MAP(COrderResponseDlg, CDialog)
ON_MESSAGE(WM_APP, OnSkinNotify)
END_MESSAGE_MAP()

COrderResponseDlg::COrderResponseDlg() : CDialog(IDD_ORDERRESPONSE_DIALOG), m_pPlaceOrderDlg(nullptr)
{
}

COrderResponseDlg::~COrderResponseDlg() = default;

void COrderResponseDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_LIST_RESPONSE, m_listResponse);
}

BOOL COrderResponseDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_skin.Attach(m_hWnd, WM_APP);
    m_skin.LoadSection("Skin/skin.ini", "[OrderResponseDialog]");
    // The skin took the template's caption away; the frame follows only when told, and until then the
    // skin's region and its buttons sit a caption's height off what is drawn.
    SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);

    CString strTitle;
    strTitle.Format("Response to Order %s", (const char*)m_pPlaceOrderDlg->m_strOrderNumber);
    SetWindowText(strTitle);
    if (CSkinElement* pElement = m_skin.FindElement(100))
        pElement->SetText(strTitle, 0);

    m_listResponse.SetMode(MODE_RESPONSE);
    m_listResponse.EndEdit();
    m_listResponse.m_bReadOnly = true;
    return TRUE;
}

LRESULT COrderResponseDlg::OnSkinNotify(WPARAM wParam, LPARAM lParam)
{
    if (wParam == 1 && lParam == SKIN_NOTIFY_CLICK)
        OnCancel();
    return 0;
}
