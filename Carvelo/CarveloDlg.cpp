#include "CarveloDlg.h"

#include "HistoryDlg.h"
#include "MessageDlg.h"
#include "OpenProblem.h"
#include "OrderRecord.h"
#include "OrderResponseDlg.h"
#include "PlaceOrderDlg.h"
#include "SearchDlg.h"
#include "Server/TapiLineApp.h"
#include "Supplier.h"
#include "resource.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

const char NOTES_PLACEHOLDER[] = "<< enter order notes here, press TAB to select this window >>";

namespace
{

const char FOOTER_FILE[] = "footer.rtf";
// Limits of a footer the rich edit control shows safely. The control crashes on groups nested more than
// 32 deep, and wraps an unbroken word in a time that grows with the square of its length (64 KB take
// seconds). A footer is a few lines of notice: 16 levels and 32 KB leave it ample room.
const int MAX_FOOTER_DEPTH = 16;
const size_t MAX_FOOTER_BYTES = 32 * 1024;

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

// Where the order file and the product file are, as the messages name it.
const char PROGRAM_FOLDER[] = "the program's folder";
const char PRODUCT_FILE[] = "Database.dat";
const char GET_PRODUCT_FILE[] = "To get the product file again, go into Settings (F2) and click \"Web Update\". Please "
                                "contact Quelp on 0808 1570123 if you have update problems.";

} // namespace

CString OrderFileUnopenedText(CDatabaseCtrl::LoadResult result, DWORD dwError)
{
    OpenProblem problem = OpenProblemOf(result, dwError);
    const char* pszWhatNow = "Carvelo closes now so that the order in it is not lost. ";
    const char* pszToDo;
    switch (problem) {
    case OPEN_HELD:
        pszToDo = "Close the other program, then start Carvelo again.";
        break;
    case OPEN_FOLDER:
        pszWhatNow = "Carvelo keeps the order in that file, so it closes now. ";
        pszToDo = "Move or rename the folder, then start Carvelo again.";
        break;
    case OPEN_DENIED:
        pszToDo = "Ask whoever looks after this computer to let your account read and change the file, then start "
                  "Carvelo again.";
        break;
    default:
        pszToDo = "Start Carvelo again; if this message comes back, ask whoever looks after this computer for help.";
        break;
    }
    CString strText;
    strText.Format("The order file \"%s\" cannot be opened: %s.\r\n\r\n%s%s", ORDER_FILE,
                   (const char*)OpenProblemText(problem, dwError, PROGRAM_FOLDER), pszWhatNow, pszToDo);
    return strText;
}

CString ProductFileText(CDatabaseCtrl::LoadResult result, DWORD dwError, int nProducts)
{
    CString strWhat;
    const char* pszToDo = GET_PRODUCT_FILE;
    switch (result) {
    case CDatabaseCtrl::LOAD_MISSING:
        strWhat.Format("The product file \"%s\" is not in the program's folder.", PRODUCT_FILE);
        break;
    case CDatabaseCtrl::LOAD_UNOPENED:
    case CDatabaseCtrl::LOAD_FOLDER: {
        OpenProblem problem = OpenProblemOf(result, dwError);
        strWhat.Format("The product file \"%s\" cannot be opened: %s.", PRODUCT_FILE,
                       (const char*)OpenProblemText(problem, dwError, PROGRAM_FOLDER));
        if (problem == OPEN_HELD)
            pszToDo = "Close the other program, then start Carvelo again.";
        else if (problem == OPEN_FOLDER)
            pszToDo = "Move or rename the folder, then get the product file again: go into Settings (F2) and click "
                      "\"Web Update\".";
        else if (problem == OPEN_DENIED)
            pszToDo = "Ask whoever looks after this computer to let your account read the file, then start Carvelo "
                      "again.";
        break;
    }
    case CDatabaseCtrl::LOAD_PART:
        if (nProducts > 0)
            strWhat.Format("The product file \"%s\" could not be read to its end: only the first %d products were "
                           "read.",
                           PRODUCT_FILE, nProducts);
        else
            strWhat.Format("The product file \"%s\" could not be read.", PRODUCT_FILE);
        break;
    default:
        if (nProducts > 0)
            return CString();
        strWhat.Format("The product file \"%s\" is empty.", PRODUCT_FILE);
        break;
    }
    const char* pszMeans = nProducts > 0 ? "Other products cannot be found or added to the order"
                                         : "No product can be found or added to the order";
    CString strText;
    strText.Format("%s\r\n\r\n%s; the order and the order history can still be seen. %s", (const char*)strWhat,
                   pszMeans, pszToDo);
    return strText;
}

time_t (*g_pfnCarveloTime)() = SystemTime;
int g_nClockMinute = -3;
int g_nClockCutOff = -3;

BEGIN_MESSAGE_MAP(CCarveloDlg, CDialog)
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_WM_CTLCOLOR()
ON_WM_TIMER()
ON_WM_SYSCOMMAND()
ON_WM_HELPINFO()
ON_MESSAGE(WM_SKIN_NOTIFY, OnSkinNotify)
ON_MESSAGE(WM_HOTKEY, OnHotKey)
ON_BN_CLICKED(IDC_BUTTON_SETTINGS, OnSettings)
ON_BN_CLICKED(IDC_BUTTON_SEARCH, OnSearch)
ON_BN_CLICKED(IDC_BUTTON_HISTORY, OnHistory)
ON_BN_CLICKED(IDC_BUTTON_SPECIALS, OnSpecials)
ON_BN_CLICKED(IDC_BUTTON_ORDER, OnOrder)
ON_BN_CLICKED(IDC_BUTTON_PRINT, OnPrint)
ON_BN_CLICKED(IDC_BUTTON_CLEAR, OnClear)
ON_BN_CLICKED(IDC_BUTTON_SORT, OnSort)
END_MESSAGE_MAP()

CCarveloDlg::CCarveloDlg()
    : CDialog(IDD_CARVELO_DIALOG), m_fVersion(0), m_tDatabase(0), m_tStart(0), m_bUpdateNagShown(false),
      m_hIcon(nullptr), m_pFooter(nullptr), m_records(m_listOrder, m_dlgSettings), m_nSaveRetryPeriod(5000),
      m_orderFileKeptFor(CDatabaseCtrl::LOAD_WHOLE), m_nNesting(0), m_pendingQuit(QUIT_NONE), m_bTelling(false),
      m_bNoProductFileTold(false), m_bTellSaveFailure(false), m_bSaveFailureTold(false)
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
    m_listDatabase.Load(PRODUCT_FILE);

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
    CDatabaseCtrl::RemoveSaveLeftovers(".");
    CDatabaseCtrl::RemoveSaveLeftovers(HISTORY_FOLDER);
    m_listOrder.Load(ORDER_FILE);
    CheckOrderFile();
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
    // Drawn, and so shaped by its skin, before a message opens over it: under Wine the window's first shape
    // lifts it above the windows it owns.
    UpdateWindow();
    // One message after another. WM_INITDIALOG does not pass through WindowProc: the start counts as a message
    // under way, so that a quit asked for while a message is open waits for its answer and is asked here, between
    // messages. Confirmed, it ends the start's telling; declined, the next message follows.
    m_nNesting++;
    bool bEnded = false;
    for (void (CCarveloDlg::*pfnTell)() :
         {&CCarveloDlg::TellOrderFileKept, &CCarveloDlg::TellProductFile, &CCarveloDlg::TellMissingModemLine}) {
        (this->*pfnTell)();
        bEnded = QuitPending();
        if (bEnded)
            break;
    }
    m_nNesting--;

    if (!bEnded)
        SetTimer(IDT_FIRST_TICK, 100);
    return TRUE;
}

// The order file exists but could not be read. One that cannot be opened at all ends the program before anything
// can overwrite it. One read only in part, or with lines that are not order lines, is kept under a new name beside
// it, and the program goes on with what was read; saves then work as usual.
void CCarveloDlg::CheckOrderFile()
{
    CString strText;
    CDatabaseCtrl::LoadResult result = m_listOrder.GetLoadResult();
    switch (result) {
    case CDatabaseCtrl::LOAD_UNOPENED:
    case CDatabaseCtrl::LOAD_FOLDER:
        strText = OrderFileUnopenedText(result, m_listOrder.GetLoadError());
        break;
    case CDatabaseCtrl::LOAD_PART:
    case CDatabaseCtrl::LOAD_LINES_LEFT_OUT:
        if (m_listOrder.KeepUnreadFile(m_strOrderFileKept)) {
            m_orderFileKeptFor = result;
            return;
        }
        if (result == CDatabaseCtrl::LOAD_PART)
            strText.Format("The order file \"%s\" could not be read to its end, nor kept under another name."
                           "\r\n\r\nCarvelo closes now so that the order in it is not lost.",
                           ORDER_FILE);
        else
            strText.Format("The order file \"%s\" has lines that are not order lines, and it could not be kept "
                           "under another name.\r\n\r\nCarvelo closes now so that the order in it is not lost. Ask "
                           "whoever looks after this computer to put the file right, then start Carvelo again.",
                           ORDER_FILE);
        break;
    default:
        return;
    }
    Tell(strText, MB_OK | MB_ICONSTOP);
    ExitProcess(1);
}

// The name the order file read only in part, or with lines left out, is kept under, told once, over the window.
void CCarveloDlg::TellOrderFileKept()
{
    if (m_strOrderFileKept.IsEmpty())
        return;
    CString strText;
    int nLeftOut = m_listOrder.GetLinesLeftOut();
    if (m_orderFileKeptFor == CDatabaseCtrl::LOAD_LINES_LEFT_OUT && nLeftOut == 1)
        strText.Format("1 line of the order file \"%s\" is not an order line Carvelo can read (another program may "
                       "have changed the file): that line is not in the order shown.\r\n\r\nThe whole file is kept "
                       "as \"%s\" in the program's folder. Please check the order, and add what is missing, before "
                       "you send it.",
                       ORDER_FILE, (const char*)m_strOrderFileKept);
    else if (m_orderFileKeptFor == CDatabaseCtrl::LOAD_LINES_LEFT_OUT)
        strText.Format("%d lines of the order file \"%s\" are not order lines Carvelo can read (another program may "
                       "have changed the file): those lines are not in the order shown.\r\n\r\nThe whole file is "
                       "kept as \"%s\" in the program's folder. Please check the order, and add what is missing, "
                       "before you send it.",
                       nLeftOut, ORDER_FILE, (const char*)m_strOrderFileKept);
    else
        strText.Format("The order file \"%s\" could not be read to its end: only the lines read are shown.\r\n\r\n"
                       "The whole file is kept as \"%s\" in the program's folder.",
                       ORDER_FILE, (const char*)m_strOrderFileKept);
    Tell(strText, MB_OK | MB_ICONEXCLAMATION);
}

// A product file the user cannot order from is told once, over the window; the program goes on, so that the
// order and the history can still be seen.
void CCarveloDlg::TellProductFile()
{
    // Blank lines make records without a code, which are no products.
    int nProducts = 0;
    for (const CDatabaseItem* p = m_listDatabase.m_pHead; p; p = p->m_pNext) {
        if (p->m_pszCode && p->m_pszCode[0])
            nProducts++;
    }
    CDatabaseCtrl::LoadResult result = m_listDatabase.GetLoadResult();
    CString strText = ProductFileText(result, m_listDatabase.GetLoadError(), nProducts);
    if (strText.IsEmpty())
        return;
    m_bNoProductFileTold =
        nProducts == 0 && (result == CDatabaseCtrl::LOAD_MISSING || result == CDatabaseCtrl::LOAD_WHOLE ||
                           result == CDatabaseCtrl::LOAD_LINES_LEFT_OUT);
    Tell(strText, MB_OK | MB_ICONEXCLAMATION);
}

// The modem line of the settings has gone since they were saved (a modem removed or renamed). No other line
// is used in its place; when the connection needs a line, the user is told to choose one again.
void CCarveloDlg::TellMissingModemLine()
{
    const CString& strLine = m_dlgSettings.GetMissingModemLine();
    bool bNeedsLine =
        m_dlgSettings.m_nCnxType == 1 || (m_dlgSettings.m_nCnxType == 0 && m_dlgSettings.m_bRasConnection);
    if (strLine.IsEmpty() || !bNeedsLine)
        return;
    CString strText;
    strText.Format("The modem line \"%s\" can no longer be found.\r\n\r\n"
                   "Please choose the modem line again in Settings (F2).",
                   (const char*)strLine);
    Tell(strText, MB_OK | MB_ICONEXCLAMATION);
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

        // Read once to check it, then streamed from the start.
        std::vector<char> rtf(MAX_FOOTER_BYTES + 1);
        size_t cb = 0;
        while (cb < rtf.size()) {
            UINT n = file.Read(rtf.data() + cb, (UINT)(rtf.size() - cb));
            if (n == 0)
                break;
            cb += n;
        }
        if (!IsFooterSafe(rtf.data(), cb))
            return false;
        file.SeekToBegin();
        EDITSTREAM es = {(DWORD_PTR)&file, 0, FooterStreamCallback};
        m_pFooter->StreamIn(SF_RTF, es);
        if (es.dwError)
            return false;
        // Only a footer that is shown takes room from the list.
        m_listOrder.SetWindowPos(nullptr, 0, 0, rcList.Width(), rcList.bottom - 98 - rcList.top,
                                 SWP_NOMOVE | SWP_NOZORDER);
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

bool IsFooterSafe(const char* pRtf, size_t cb)
{
    if (cb > MAX_FOOTER_BYTES)
        return false;
    int nDepth = 0;
    for (size_t i = 0; i < cb; i++) {
        if (pRtf[i] == '{') {
            if (++nDepth > MAX_FOOTER_DEPTH)
                return false;
        } else if (pRtf[i] == '}') {
            // A stray closing brace counts for nothing: the depth found is never below the control's.
            if (nDepth > 0)
                nDepth--;
        } else if (pRtf[i] == '\\') {
            // "\{", "\}" and "\\" are text; "\binN" and a blank are followed by N bytes of data.
            if (i + 4 >= cb || memcmp(pRtf + i + 1, "bin", 3) != 0 || !isdigit((unsigned char)pRtf[i + 4])) {
                i++;
                continue;
            }
            size_t j = i + 4, nData = 0;
            while (j < cb && isdigit((unsigned char)pRtf[j]) && nData <= cb)
                nData = nData * 10 + (size_t)(pRtf[j++] - '0');
            if (j < cb && pRtf[j] == ' ')
                j++;
            i = j + nData - 1;
        }
    }
    return true;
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
        // While the window cannot tell, the timer runs on and the records wait.
        if (MayTellNow()) {
            PostMessage(WM_TIMER, IDT_CLOCK);
            KillTimer(IDT_FIRST_TICK);
            // Orders an earlier run left on their way, or whose end it left part way, are finished now.
            m_records.FinishRecordsFound(m_tStart);
            TellRecordNotices();
            if (m_records.IsWaiting())
                SetTimer(IDT_SAVE_RETRY, m_nSaveRetryPeriod);
        }
    } else if (nIDEvent == IDT_SAVE_RETRY) {
        RetryWrites();
    } else if (nIDEvent == IDT_CLOCK) {
        UpdateClock();
        UpdateReminder();
        UpdateCutOff();
    }
    CDialog::OnTimer(nIDEvent);
}

// ---- Saves of the order that fail ----

void CCarveloDlg::OnSaveState(bool bSaved)
{
    if (bSaved) {
        m_bTellSaveFailure = false;
        m_bSaveFailureTold = false;
        // An end that waited for the order file has it now.
        m_records.OrderSaved();
        if (!m_records.IsWaiting())
            KillTimer(IDT_SAVE_RETRY);
        return;
    }
    SetTimer(IDT_SAVE_RETRY, m_nSaveRetryPeriod);
    // Told from the message loop, not from inside the change that saved.
    if (!m_bSaveFailureTold)
        PostMessage(WM_TELL_SAVE_FAILURE);
}

void CCarveloDlg::TellSaveFailure()
{
    m_bTellSaveFailure = false;
    if (m_bSaveFailureTold || !m_listOrder.IsSaveFailing())
        return;
    m_bSaveFailureTold = true;
    CString strText;
    strText.Format("The order could not be saved: Carvelo cannot write the order file \"%s\". The system says: "
                   "%s.\r\n\r\nAnother program, such as a backup, synchronisation or virus-scanning program, may be "
                   "holding the file.\r\n\r\nYou can go on working: the order list keeps your changes, and Carvelo "
                   "keeps trying to save them. If this message comes back, close the program that holds the file.",
                   ORDER_FILE, (const char*)SystemErrorText(m_listOrder.GetSaveError()));
    Tell(strText, MB_OK | MB_ICONEXCLAMATION);
}

void CCarveloDlg::RetryWrites()
{
    if (m_listOrder.IsSaveFailing())
        m_listOrder.Save(nullptr);
    m_records.Retry();
    TellRecordNotices();
    if (!m_listOrder.IsSaveFailing() && !m_records.IsWaiting())
        KillTimer(IDT_SAVE_RETRY);
}

// Told from the message loop, not from inside a command of the window or over another message.
void CCarveloDlg::TellRecordNotices()
{
    if (!MayTellNow())
        return;
    for (const CString& strText : m_records.TakeNotices())
        Tell(strText, MB_OK | MB_ICONEXCLAMATION);
}

void CCarveloDlg::SaveOrderBeforeQuit()
{
    m_records.Retry();
    // An order's end with a write still to make: what leaving now means for that order.
    while (m_records.IsWaitingForRecord()) {
        if (MessageBox(m_records.QuitRecordText(), AfxGetAppName(), MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY)
            break;
        m_records.Retry();
    }
    while (m_listOrder.IsSaveFailing() && !m_listOrder.Save(nullptr)) {
        CString strText;
        strText.Format("Carvelo still cannot save the order to the order file \"%s\". The system says: %s.\r\n\r\n"
                       "%s\r\n\r\nClose the program that may be holding the file and choose Retry to save the "
                       "order, or choose Cancel to quit without saving it.",
                       ORDER_FILE, (const char*)SystemErrorText(m_listOrder.GetSaveError()),
                       (const char*)m_records.QuitLossText(m_listOrder.GetSaveFailingSince()));
        if (MessageBox(strText, AfxGetAppName(), MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY)
            return;
    }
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
    if (m_bUpdateNagShown || m_bNoProductFileTold || !MayTellNow())
        return;
    // Set before the box opens: the clock keeps ticking while it is open.
    m_bUpdateNagShown = true;
    Tell(UPDATE_TEXT_HEAD + UpdateHost() + UPDATE_TEXT_TAIL, MB_OK, UPDATE_CAPTION);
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
        // Tomorrow's first cut-off, a cut-off at 00:00 included.
        int nFirst = m_dlgSettings.GetNextCutOff(-1);
        snprintf(sz, sizeof(sz), "Tomorrow %.02d:%.02d", nFirst / 60, nFirst % 60);
    } else {
        pElement->SetTextColor(0, 0, 0);
        snprintf(sz, sizeof(sz), "Today: %.02d:%.02d", nCutOff / 60, nCutOff % 60);
    }
    pElement->SetText(sz, 0);
}

// ---- Commands and keys ----

LRESULT CCarveloDlg::OnSkinNotify(WPARAM wParam, LPARAM lParam)
{
    if (lParam != SKIN_NOTIFY_CLICK)
        return 1;
    switch (wParam) {
    case 1:
        QuitApp(false);
        break;
    case 2:
        ShowWindow(SW_MINIMIZE);
        break;
    case 3:
        ShowAbout();
        break;
    case 10:
        OnSettings();
        break;
    case 11:
        OnSearch();
        break;
    case 12:
        OnHistory();
        break;
    case 13:
        OnSpecials();
        break;
    case 14:
        // The one place the notes box's text becomes the order's notes.
        GetDlgItemText(IDC_EDIT_NOTES, m_strNotes);
        OnOrder();
        break;
    case 15:
        OnPrint();
        break;
    case 16:
        OnSort();
        break;
    case 17:
        OnClear();
        break;
    default:
        break;
    }
    return 1;
}

// Enter never closes the window: it searches from the blank row and moves down elsewhere.
void CCarveloDlg::OnOK()
{
    int nLastRow = m_listOrder.GetItemCount() - 1;
    if (m_listOrder.m_nCurRow == nLastRow)
        OnSearch();
    else if (m_listOrder.m_nCurRow < nLastRow)
        m_listOrder.SelectRow(m_listOrder.m_nCurRow + 1);
}

// Esc and the system's close request.
void CCarveloDlg::OnCancel()
{
    if (m_dlgSettings.m_bAllowEscClose)
        QuitApp(false);
}

BOOL CCarveloDlg::OnHelpInfo(HELPINFO*)
{
    return FALSE;
}

LRESULT CCarveloDlg::OnHotKey(WPARAM, LPARAM)
{
    // A message or dialog that holds the window disabled comes in front, with the keyboard; the window
    // itself is only restored, never raised over it.
    if (!IsWindowEnabled()) {
        if (IsIconic())
            ShowWindow(SW_RESTORE);
        if (HWND hPopup = HoldingPopup()) {
            ::SetWindowPos(hPopup, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
            ::SetForegroundWindow(hPopup);
        }
    } else if (IsIconic() || ::GetForegroundWindow() != m_hWnd) {
        ShowWindow(SW_MINIMIZE);
        ShowWindow(SW_SHOWNORMAL);
        BringWindowToTop();
    } else {
        ShowWindow(SW_MINIMIZE);
    }
    return 0;
}

namespace
{

struct CPopupSearch {
    HWND hOwner;
    HWND hFound;
};

BOOL CALLBACK FindShownPopup(HWND hWnd, LPARAM lParam)
{
    CPopupSearch* pSearch = reinterpret_cast<CPopupSearch*>(lParam);
    if (::GetWindow(hWnd, GW_OWNER) != pSearch->hOwner || !::IsWindowVisible(hWnd) || !::IsWindowEnabled(hWnd))
        return TRUE;
    pSearch->hFound = hWnd;
    return FALSE;
}

} // namespace

// The shown window that the window's message or command dialog opened over it: the last one active, or else
// one the window owns (a box that never became active has not been).
HWND CCarveloDlg::HoldingPopup() const
{
    HWND hPopup = ::GetLastActivePopup(m_hWnd);
    if (hPopup && hPopup != m_hWnd && ::IsWindowVisible(hPopup))
        return hPopup;
    CPopupSearch search = {m_hWnd, nullptr};
    ::EnumThreadWindows(::GetCurrentThreadId(), FindShownPopup, (LPARAM)&search);
    return search.hFound;
}

void CCarveloDlg::OnSysCommand(UINT nID, LPARAM lParam)
{
    if ((nID & 0xFFF0) == IDM_ABOUTBOX)
        ShowAbout();
    else if ((nID & 0xFFF0) != SC_HOTKEY)
        CDialog::OnSysCommand(nID, lParam);
}

// A quit request that comes while another message of the window is being handled (a command
// with a dialog of its own, whose loop delivers the request) waits until that message is done:
// the command may still change the order that the quit empties.
LRESULT CCarveloDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    m_nNesting++;
    if (message == WM_QUIT_REQUEST) {
        if (m_nNesting == 1)
            QuitApp(wParam == 10);
        else
            QuitLater(wParam == 10);
    }
    if (message == WM_ITEMS_SAVE_STATE)
        OnSaveState(wParam != 0);
    else if (message == WM_TELL_SAVE_FAILURE)
        m_bTellSaveFailure = true;
    LRESULT lResult = CDialog::WindowProc(message, wParam, lParam);
    if (m_nNesting == 1 && m_bTellSaveFailure && IsWindowVisible())
        TellSaveFailure();
    if (m_nNesting == 1 && m_records.HasNotices() && IsWindowVisible())
        TellRecordNotices();
    if (m_nNesting == 1 && !m_bTelling)
        QuitPending();
    m_nNesting--;
    return lResult;
}

// One asked for during the quit's own question follows it.
bool CCarveloDlg::QuitPending()
{
    while (m_pendingQuit != QUIT_NONE) {
        bool bNoConfirm = m_pendingQuit == QUIT_NO_CONFIRM;
        m_pendingQuit = QUIT_NONE;
        if (QuitApp(bNoConfirm))
            return true;
    }
    return false;
}

// From a timer: not over a message or a dialog of a command (whose loop delivers the timer), nor before a quit
// asked for; a later tick tells.
bool CCarveloDlg::MayTellNow() const
{
    return m_nNesting <= 1 && !m_bTelling && m_pendingQuit == QUIT_NONE;
}

void CCarveloDlg::QuitLater(bool bNoConfirm)
{
    if (bNoConfirm)
        m_pendingQuit = QUIT_NO_CONFIRM;
    else if (m_pendingQuit == QUIT_NONE)
        m_pendingQuit = QUIT_CONFIRM;
}

// The window's messages go through here. Owned by the window, the box stays in front of it, and the window takes
// no clicks, until it is answered. Two boxes of the window are never open at once: the later one, as it closes,
// enables the window again and gives it the activation, and the window comes in front of the earlier one, which
// is left behind it. A message asked for while one is open (from a timer that the box's loop delivers) follows it;
// a quit asked for waits until it is answered (QuitApp).
void CCarveloDlg::Tell(const CString& strText, UINT nType, const char* pszCaption)
{
    m_toTell.push_back({strText, pszCaption ? pszCaption : AfxGetAppName(), nType});
    if (m_bTelling)
        return;
    m_bTelling = true;
    while (!m_toTell.empty()) {
        Message message = m_toTell.front();
        m_toTell.erase(m_toTell.begin());
        ::MessageBoxA(m_hWnd, message.strText, message.strCaption, message.nType);
    }
    m_bTelling = false;
}

bool CCarveloDlg::Ask(const char* pszQuestion)
{
    CMessageDlg dlg;
    dlg.m_strText = pszQuestion;
    return dlg.DoModal() == IDYES;
}

void CCarveloDlg::ShowAbout()
{
    CAboutDlg dlg;
    dlg.DoModal();
}

// Lines whose quantity cannot be sent as it stands (below 1, or too large to hold) stay out of the order
// message and in the list; the user sees them before the send, to correct them.
void CCarveloDlg::TellUnsendableLines()
{
    const int MAX_LISTED = 10;
    CString strLines;
    int nLines = 0;
    for (const CDatabaseItem* p = m_listOrder.m_pHead; p; p = p->m_pNext) {
        if (IsSendableQuantity(p->m_nQty) || ++nLines > MAX_LISTED)
            continue;
        CString strLine;
        strLine.Format("%s  %s: quantity %d\r\n", p->m_pszCode ? p->m_pszCode : "",
                       p->m_pszDescription ? p->m_pszDescription : "", p->m_nQty);
        strLines += strLine;
    }
    if (nLines == 0)
        return;
    if (nLines > MAX_LISTED) {
        CString strMore;
        strMore.Format("and %d more\r\n", nLines - MAX_LISTED);
        strLines += strMore;
    }
    Tell("These lines cannot be sent as they stand and are left out of this order:\r\n\r\n" + strLines +
             "\r\nThey stay in the list: correct their quantities to send them.",
         MB_OK | MB_ICONEXCLAMATION);
}

void CCarveloDlg::OnOrder()
{
    TellUnsendableLines();
    if (!Ask("Do you want to send this order?"))
        return;
    CPlaceOrderDlg dlg;
    dlg.m_pOrderList = &m_listOrder;
    dlg.m_strHost = m_dlgSettings.m_strHost;
    dlg.m_nPort = m_dlgSettings.m_nPort;
    dlg.m_pMainDlg = this;
    EnableWindow(FALSE);
    dlg.DoModal();
    EnableWindow(TRUE);
    // What the order's end could not write yet is tried again.
    if (m_records.IsWaiting())
        SetTimer(IDT_SAVE_RETRY, m_nSaveRetryPeriod);
    // The dialog closed while this window was disabled, so nothing took the activation over:
    // the keyboard comes back here, as after any other command's dialog.
    ::SetActiveWindow(m_hWnd);
}

void CCarveloDlg::OnClear()
{
    if (!Ask("Do you want to CLEAR this order?"))
        return;
    m_listOrder.EndEdit();
    m_listOrder.RemoveAll();
    m_listOrder.Save(nullptr);
    m_listOrder.BeginEdit();
}

void CCarveloDlg::OnSort()
{
    m_listOrder.SortByStatus();
}

// From the blank row only: the editor's text is the search, and the products given a
// quantity join the order. Either way the editor ends empty on the blank row.
void CCarveloDlg::OnSearch()
{
    if (m_listOrder.m_nCurRow != m_listOrder.GetItemCount() - 1)
        return;
    CSearchDlg dlg;
    dlg.m_pDatabase = &m_listDatabase;
    dlg.m_strSearch = m_listOrder.CommitEdit();
    if (dlg.DoModal() == IDOK) {
        for (const CDatabaseItem* p = dlg.m_list.m_pHead; p; p = p->m_pNext) {
            if (p->m_nQty != 0)
                m_listOrder.AddItem(new CDatabaseItem(*p));
        }
    }
    m_listOrder.EndEdit();
    m_listOrder.SelectRow(0);
    int nRows = m_listOrder.GetItemCount();
    m_listOrder.SelectRow(nRows > 0 ? nRows - 1 : 0);
    m_listOrder.BeginEdit();
}

void CCarveloDlg::OnHistory()
{
    CHistoryDlg dlg;
    dlg.DoModal();
}

void CCarveloDlg::OnSettings()
{
    m_dlgSettings.ShowWindow(SW_SHOWNORMAL);
}

void CCarveloDlg::OnSpecials()
{
}

void CCarveloDlg::OnPrint()
{
}

// The order on disk is already the one shown: the order list saves after every change, and a
// save that failed is tried once more before the window goes.
bool CCarveloDlg::QuitApp(bool bNoConfirm)
{
    // Not over an open message: the quit comes once it is answered.
    if (m_bTelling) {
        QuitLater(bNoConfirm);
        return false;
    }
    if (!bNoConfirm && !Ask("Are you sure you want to quit?"))
        return false;
    m_pendingQuit = QUIT_NONE;
    SaveOrderBeforeQuit();
    m_dlgSettings.SaveSettings();
    m_listDatabase.RemoveAll();
    m_listOrder.RemoveAll();
    EndDialog(IDCANCEL);
    return true;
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

// ---- About box ----

const char g_szAboutText[] = "Quelp Offline Carvelo v1.616\r\n"
                             "(C) 1998-2009 Quelp Pharmaceutical Suppliers\r\n"
                             "All rights reserved.";

BEGIN_MESSAGE_MAP(CAboutDlg, CDialog)
ON_MESSAGE(WM_APP, OnSkinNotify)
END_MESSAGE_MAP()

CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUTBOX)
{
}

BOOL CAboutDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_skin.Attach(m_hWnd, WM_APP);
    m_skin.LoadSection("Skin/skin.ini", "[AboutDialog]");
    if (CSkinElement* pText = m_skin.FindElement(100))
        pText->SetText(g_szAboutText, 0);
    return TRUE;
}

LRESULT CAboutDlg::OnSkinNotify(WPARAM wParam, LPARAM lParam)
{
    if (lParam == SKIN_NOTIFY_CLICK && wParam == 1)
        OnCancel();
    return 0;
}
