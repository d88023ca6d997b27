#include "CarveloDlg.h"

#include "Server/TapiLineApp.h"
#include "Supplier.h"
#include "resource.h"

#include <stdlib.h>
#include <string.h>

const char NOTES_PLACEHOLDER[] = "<< enter order notes here, press TAB to select this window >>";

namespace
{

const char FOOTER_FILE[] = "footer.rtf";

const char UPDATE_CAPTION[] = "**** Quelp Offline Carvelo needs Updating ****";
// The update box's text, around the host of the web site.
const char UPDATE_TEXT_HEAD[] = "Please Update Quelp Offline Carvelo.\r\n"
                                "\r\n"
                                "The update will make sure you have the latest product file from Quelp\r\n"
                                "\r\n"
                                "To update your software go into Settings (F2) and click \"Web Update\".\r\n"
                                "This will begin downloading the latest Update \"VorlUpdate.exe\" from ";
const char UPDATE_TEXT_TAIL[] = ".\r\n"
                                "\r\n"
                                "Follow the instructions on \"VorlUpdate.exe\" to finialise the update.\r\n"
                                "\r\n"
                                "Please contact Quelp on 0808 1570123 if you have update problems.\r\n"
                                "\r\n"
                                "                                                                     "
                                "Please close this dialog now.";

// The host of the web update's download address.
CString UpdateHost()
{
    const char* pszHost = strstr(SUPPLIER_UPDATE_URL, "://");
    pszHost = pszHost ? pszHost + 3 : SUPPLIER_UPDATE_URL;
    const char* pszEnd = strchr(pszHost, '/');
    return pszEnd ? CString(pszHost, (int)(pszEnd - pszHost)) : CString(pszHost);
}

time_t SystemTime()
{
    return time(nullptr);
}

// Local calendar fields of a time; a time the C library cannot convert is taken as UTC.
struct tm LocalFields(time_t t)
{
    struct tm fields = {};
    if (const struct tm* p = localtime(&t))
        fields = *p;
    else if (const struct tm* q = gmtime(&t))
        fields = *q;
    return fields;
}

void SetElementText(CSkin& skin, int nId, const char* pszText)
{
    if (CSkinElement* pElement = skin.FindElement(nId))
        pElement->SetText(pszText, 0);
}

} // namespace

time_t (*g_pfnCarveloTime)() = SystemTime;
int g_nClockMinute = -3;
int g_nClockCutOff = -3;

BEGIN_MESSAGE_MAP(CCarveloDlg, CDialog)
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_WM_CTLCOLOR()
ON_WM_TIMER()
END_MESSAGE_MAP()

CCarveloDlg::CCarveloDlg()
    : CDialog(IDD_CARVELO_DIALOG), m_fVersion(0), m_tDatabase(0), m_tStart(0), m_bUpdateNagShown(false),
      m_hIcon(nullptr), m_pFooter(nullptr)
{
}

CCarveloDlg::~CCarveloDlg()
{
    m_skin.Detach();
}

void CCarveloDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_LIST_ORDER, m_listOrder);
    DDX_Control(pDX, IDC_EDIT_NOTES, m_editNotes);
}

BOOL CCarveloDlg::OnInitDialog()
{
    m_bUpdateNagShown = false;
    m_hIcon = ::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(IDR_MAINFRAME));
    CDialog::OnInitDialog();

    m_listDatabase.SetMode(MODE_DATABASE);
    m_listDatabase.Load("Database.dat");

    m_skin.Attach(m_hWnd, WM_SKIN_NOTIFY);
    m_skin.LoadSection("Skin/skin.ini", "[CarveloDialog]");

    // The settings dialog's own start of telephony is the one that stops the program on failure.
    theTapiLineApp.Initialize(AfxGetInstanceHandle());
    m_dlgSettings.Create(IDD_SETTINGS_DIALOG, this);
    m_dlgSettings.LoadSettings();
    if (m_dlgSettings.m_strUserName.IsEmpty())
        m_dlgSettings.ShowWindow(SW_SHOWNORMAL);

    m_strClientInfo += "*Win";
    m_strClientInfo += GetWindowsVersionString();
    if (!ShowFooter())
        m_strClientInfo += "*NF";

    if (HMENU hSysMenu = ::GetSystemMenu(m_hWnd, FALSE)) {
        CString strAboutMenu;
        strAboutMenu.LoadString(IDS_ABOUTBOX);
        if (!strAboutMenu.IsEmpty()) {
            ::AppendMenuA(hSysMenu, MF_SEPARATOR, 0, nullptr);
            ::AppendMenuA(hSysMenu, MF_STRING, IDM_ABOUTBOX, strAboutMenu);
        }
    }

    m_fVersion = (float)atof("1.616");
    m_tDatabase = GetFileModifiedTime("database.dat");
    m_tStart = g_pfnCarveloTime();

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
    SetTimer(IDT_CLOCK, 1000);
    UpdateData(FALSE);

    m_listOrder.SetMode(MODE_ORDER);
    m_listOrder.Load("Current.dat");
    int nRows = m_listOrder.GetItemCount();
    m_listOrder.SelectRow(nRows > 0 ? nRows - 1 : 0);

    if (m_strNotes.IsEmpty()) {
        m_strNotes = NOTES_PLACEHOLDER;
        SetDlgItemText(IDC_EDIT_NOTES, NOTES_PLACEHOLDER);
    }

    SetWindowPos(nullptr, m_dlgSettings.m_nPadX, m_dlgSettings.m_nPadY, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(SW_MINIMIZE);
    ShowWindow(SW_SHOWNORMAL);
    BringWindowToTop();

    SetTimer(IDT_FIRST_TICK, 100);
    return TRUE;
}

// The footer stands under the order list, which gets shorter to make room. The rectangle is
// built from the list's screen position and used as a client position as it is: the window
// stands at the screen origin while it starts.
bool CCarveloDlg::ShowFooter()
{
    m_pFooter = nullptr;
    try {
        CFile file(FOOTER_FILE, CFile::modeRead);
        m_pFooter = new CRichEditCtrl;

        CRect rcList;
        m_listOrder.GetWindowRect(&rcList);
        CRect rcFooter(rcList.left - 3, rcList.bottom - 118, rcList.right - 3, rcList.bottom - 30);
        if (!m_pFooter->Create(WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL, rcFooter, this, 0))
            return false;
        m_pFooter->SetReadOnly();
        m_listOrder.SetWindowPos(nullptr, 0, 0, rcList.Width(), rcList.bottom - 98 - rcList.top,
                                 SWP_NOMOVE | SWP_NOZORDER);

        EDITSTREAM es = {(DWORD_PTR)&file, 0, FooterStreamCallback};
        m_pFooter->StreamIn(SF_RTF, es);
        if (es.dwError)
            return false;
        m_pFooter->ShowWindow(SW_SHOW);
        file.Close();
        return true;
    } catch (...) {
        return false;
    }
}

DWORD CALLBACK FooterStreamCallback(DWORD_PTR dwCookie, LPBYTE pbBuff, LONG cb, LONG* pcb)
{
    CFile* pFile = reinterpret_cast<CFile*>(dwCookie);
    *pcb = 0;
    // Nothing may unwind through the rich edit control.
    try {
        *pcb = (LONG)pFile->Read(pbBuff, (UINT)cb);
    } catch (...) {
        return 1;
    }
    return 0;
}

void CCarveloDlg::OnPaint()
{
    CPaintDC dc(this);
    if (!IsIconic())
        return; // the skin has painted the window
    SendMessage(WM_ICONERASEBKGND, (WPARAM)dc.GetSafeHdc(), 0);
    int cxIcon = GetSystemMetrics(SM_CXICON);
    int cyIcon = GetSystemMetrics(SM_CYICON);
    CRect rect;
    GetClientRect(&rect);
    dc.DrawIcon((rect.Width() - cxIcon + 1) / 2, (rect.Height() - cyIcon + 1) / 2, m_hIcon);
}

HCURSOR CCarveloDlg::OnQueryDragIcon()
{
    return (HCURSOR)m_hIcon;
}

// No brush and no reflection: the window's own controls draw in the system's colours.
HBRUSH CCarveloDlg::OnCtlColor(CDC*, CWnd*, UINT)
{
    return nullptr;
}

void CCarveloDlg::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent == IDT_FIRST_TICK) {
        PostMessage(WM_TIMER, IDT_CLOCK);
        KillTimer(IDT_FIRST_TICK);
    } else if (nIDEvent == IDT_CLOCK) {
        UpdateClock();
        UpdateReminder();
        UpdateCutOff();
    }
    CDialog::OnTimer(nIDEvent);
}

void CCarveloDlg::UpdateClock()
{
    struct tm now = LocalFields(g_pfnCarveloTime());
    if (now.tm_min == g_nClockMinute)
        return;
    g_nClockMinute = now.tm_min;
    char sz[256];
    strftime(sz, sizeof(sz), "%d-%b-%Y", &now);
    SetElementText(m_skin, 102, sz);
    strftime(sz, sizeof(sz), "%H:%M", &now);
    SetElementText(m_skin, 103, sz);
}

// The notice shows from the 3rd of the month after the product file's month on.
void CCarveloDlg::UpdateReminder()
{
    CSkinElement* pNotice = m_skin.FindElement(104);
    if (!pNotice)
        return;
    struct tm now = LocalFields(g_pfnCarveloTime());
    struct tm file = LocalFields(m_tDatabase);
    int nMonths = (now.tm_year * 12 + now.tm_mon) - (file.tm_year * 12 + file.tm_mon);
    if (nMonths < 1 || (nMonths == 1 && now.tm_mday < 3))
        return;
    pNotice->SetText("* PLEASE UPDATE (press F2) *", 0);
    if (m_bUpdateNagShown)
        return;
    // Set before the box opens: the clock keeps ticking while it is open.
    m_bUpdateNagShown = true;
    MessageBox(UPDATE_TEXT_HEAD + UpdateHost() + UPDATE_TEXT_TAIL, UPDATE_CAPTION, MB_OK);
}

void CCarveloDlg::UpdateCutOff()
{
    struct tm now = LocalFields(g_pfnCarveloTime());
    int nCutOff = m_dlgSettings.GetNextCutOff(now.tm_hour * 60 + now.tm_min);
    if (nCutOff == g_nClockCutOff)
        return;
    g_nClockCutOff = nCutOff;
    CSkinElement* pElement = m_skin.FindElement(101);
    if (!pElement)
        return;
    char sz[256];
    if (nCutOff == -2) {
        pElement->SetTextColor(255, 0, 0);
        snprintf(sz, sizeof(sz), "Not Configured");
    } else if (nCutOff == -1) {
        pElement->SetTextColor(255, 0, 0);
        // With 00:00 the only cut-off, none is later than midnight either: that one is tomorrow's.
        int nFirst = m_dlgSettings.GetNextCutOff(0);
        if (nFirst < 0)
            nFirst = 0;
        snprintf(sz, sizeof(sz), "Tomorrow %.02d:%.02d", nFirst / 60, nFirst % 60);
    } else {
        pElement->SetTextColor(0, 0, 0);
        snprintf(sz, sizeof(sz), "Today: %.02d:%.02d", nCutOff / 60, nCutOff % 60);
    }
    pElement->SetText(sz, 0);
}

// ---- Free functions ----

namespace
{

const DWORD ANY = 0xFFFFFFFF;

// Rows are tried in order; the first whose ranges hold the record names it.
struct VersionName {
    DWORD dwPlatform;
    DWORD dwMajor;
    DWORD dwMinorLo, dwMinorHi;
    DWORD dwBuildLo, dwBuildHi;
    const char* pszName;
};

// clang-format off
const VersionName VERSION_NAMES[] = {
    {1, 4,   0,   9,   950,  950,  "95"},
    {1, 4,   0,   9,   951,  1080, "95SP1"},
    {1, 4,   0,   9,   1081, ANY,  "95OSR2"},
    {1, 4,   10,  10,  1998, 1998, "98"},
    {1, 4,   10,  10,  1999, 2182, "98SP1"},
    {1, 4,   10,  10,  2183, ANY,  "98SE"},
    {1, 4,   90,  90,  0,    ANY,  "ME"},
    {1, 4,   0,   ANY, 0,    ANY,  ""},
    {1, ANY, 0,   ANY, 0,    ANY,  "??"},
    {2, 3,   51,  51,  0,    ANY,  "NT351"},
    {2, 4,   0,   0,   0,    ANY,  "NT4"},
    {2, 5,   0,   0,   0,    ANY,  "2K"},
    {2, 5,   1,   1,   0,    ANY,  "XP"},
    {2, 5,   2,   2,   0,    ANY,  "2K3"},
    {2, 6,   0,   0,   0,    ANY,  "Vista"},
    {2, ANY, 0,   ANY, 0,    ANY,  ""},
    {3, ANY, 0,   ANY, 0,    ANY,  "CE"},
};
// clang-format on

bool Matches(DWORD dwRow, DWORD dwValue)
{
    return dwRow == ANY || dwRow == dwValue;
}

} // namespace

CString GetWindowsVersionString(const OSVERSIONINFOA& vi)
{
    // Windows 95, 98 and ME keep other data in the high word of the build field.
    DWORD dwBuild = vi.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS ? LOWORD(vi.dwBuildNumber) : vi.dwBuildNumber;
    const char* pszName = "??";
    for (const VersionName& row : VERSION_NAMES) {
        if (Matches(row.dwPlatform, vi.dwPlatformId) && Matches(row.dwMajor, vi.dwMajorVersion) &&
            vi.dwMinorVersion >= row.dwMinorLo && vi.dwMinorVersion <= row.dwMinorHi && dwBuild >= row.dwBuildLo &&
            dwBuild <= row.dwBuildHi) {
            pszName = row.pszName;
            break;
        }
    }
    CString str;
    str.Format("%s (%d.%d.%d.%d)", pszName, (int)vi.dwPlatformId, (int)vi.dwMajorVersion, (int)vi.dwMinorVersion,
               (int)vi.dwBuildNumber);
    return str;
}

CString GetWindowsVersionString()
{
    OSVERSIONINFOA vi = {};
    vi.dwOSVersionInfoSize = sizeof(vi);
    ::GetVersionExA(&vi);
    return GetWindowsVersionString(vi);
}

time_t GetFileModifiedTime(const char* pszPath)
{
    WIN32_FIND_DATAA fd;
    HANDLE hFind = ::FindFirstFileA(pszPath, &fd);
    if (hFind == INVALID_HANDLE_VALUE)
        return 0;
    ::FindClose(hFind);
    FILETIME ftLocal;
    SYSTEMTIME st;
    if (!::FileTimeToLocalFileTime(&fd.ftLastWriteTime, &ftLocal) || !::FileTimeToSystemTime(&ftLocal, &st))
        return 0;
    struct tm fields = {};
    fields.tm_year = st.wYear - 1900;
    fields.tm_mon = st.wMonth - 1;
    fields.tm_mday = st.wDay;
    fields.tm_hour = st.wHour;
    fields.tm_min = st.wMinute;
    fields.tm_sec = st.wSecond;
    fields.tm_isdst = -1;
    return mktime(&fields);
}
