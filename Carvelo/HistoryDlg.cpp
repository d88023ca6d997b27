/*
 * Shows the order history in a dialog: a tree of years, months, days and orders, and the chosen
 * order's lines in a read-only CDatabaseCtrl. LoadTree builds the tree from history/index.dat when
 * that file opens, and otherwise from the names of the history files, keeping sibling nodes in
 * ascending number order through FindChild and FindOrInsert. Each node's item data holds its
 * number (year, month or day, and 0 for an order), which ShowOrder reads back up three parents to
 * rebuild the file name and the caption. OnSelChanged shows an order only for a node three levels
 * deep and clears the list otherwise.
 */
#include "HistoryDlg.h"

#include "OpenProblem.h"
#include "resource.h"

#include <stdio.h>
#include <string.h>

namespace
{

// Month names of the tree's nodes, for months 1 to 12.
const char* const g_pszTreeMonths[12] = {"January", "Febuary", "March",     "April",   "May",      "June",
                                         "July",    "August",  "September", "October", "November", "December"};

// Month names of the index, for months 0 to 12.
const char* const g_pszIndexMonths[13] = {"December", "January", "Febuary",   "March",   "April",    "May",     "June",
                                          "July",     "August",  "September", "October", "November", "December"};

// Month names of the order text, for months 1 to 12.
const char* const g_pszOrderMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                          "July",    "August",   "September", "October", "November", "December"};

const char* DaySuffix(int nDay)
{
    // Days 4 to 20 always take "th", which covers 11, 12 and 13. Outside that range the last digit
    // decides: 21 gives "st", 22 gives "nd", 23 gives "rd", 31 gives "st". A negative day leaves a
    // negative remainder and falls to "th".
    if (nDay < 4 || nDay > 20) {
        switch (nDay % 10) {
        case 1:
            return "st";
        case 2:
            return "nd";
        case 3:
            return "rd";
        }
    }
    return "th";
}

// The parts of a history file name: "2007-05-12 13.45.10 (123).dat".
struct HistoryName {
    // Filled by ParseHistoryName from the six numbers and the order text of a file name.
    int nYear, nMonth, nDay, nHour, nMinute, nSecond;
    char szOrder[MAX_PATH];
};

bool ParseHistoryName(const char* pszName, HistoryName& n)
{
    n.szOrder[0] = '\0';
    // At least the six numbers must be read; the order text is optional and stays empty when
    // absent. %259[^)] reads up to the closing parenthesis and keeps room for the terminator in
    // szOrder.
    if (sscanf(pszName, "%d-%d-%d %d.%d.%d (%259[^)]", &n.nYear, &n.nMonth, &n.nDay, &n.nHour, &n.nMinute, &n.nSecond,
               n.szOrder) < 6)
        return false;
    // The month is checked because AddFileToTree uses it to index g_pszTreeMonths. The day and the
    // time are not range-checked.
    return n.nMonth >= 1 && n.nMonth <= 12;
}

// A name of one file in its folder: a separator or a drive would lead elsewhere, and so would "." and "..".
// Full stops inside a name ("(........x)") are part of it.
bool IsOneFileName(const char* pszName)
{
    // An empty name is refused too, and a name containing any backslash, slash or colon.
    return *pszName && strpbrk(pszName, "\\/:") == nullptr && strcmp(pszName, ".") != 0 && strcmp(pszName, "..") != 0;
}

bool ReadInt16(FILE* f, int& nValue)
{
    unsigned char b[2];
    if (fread(b, 1, sizeof(b), f) != sizeof(b))
        return false;
    // Little-endian with sign extension through short: the bytes D7 07 read as 2007, and FF FF
    // read as -1.
    nValue = (short)(b[0] | (b[1] << 8));
    return true;
}

bool ReadInt32(FILE* f, int& nValue)
{
    unsigned char b[4];
    if (fread(b, 1, sizeof(b), f) != sizeof(b))
        return false;
    // The four bytes are assembled little-endian in unsigned arithmetic before the cast, so a set
    // top bit gives a negative int.
    nValue = (int)((unsigned)b[0] | ((unsigned)b[1] << 8) | ((unsigned)b[2] << 16) | ((unsigned)b[3] << 24));
    return true;
}

} // namespace

BEGIN_MESSAGE_MAP(CHistoryDlg, CDialog)
ON_NOTIFY(TVN_SELCHANGED, IDC_TREE_HISTORY, OnSelChanged)
ON_MESSAGE(WM_APP, OnSkinNotify)
END_MESSAGE_MAP()

CHistoryDlg::CHistoryDlg(CWnd* pParent) : CDialog(IDD_HISTORY_DIALOG, pParent)
{
}

void CHistoryDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_LIST_HISTORY, m_list);
    DDX_Control(pDX, IDC_TREE_HISTORY, m_tree);
}

BOOL CHistoryDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_skin.Attach(m_hWnd, WM_APP);
    m_skin.LoadSection("Skin/skin.ini", "[HistoryDialog]");
    // EndEdit commits and hides the editor before the list turns read-only. From then on,
    // BeginEdit only hides the editor.
    m_list.SetMode(MODE_HISTORY);
    m_list.EndEdit();
    m_list.m_bReadOnly = true;
    LoadTree();
    return TRUE;
}

LRESULT CHistoryDlg::OnSkinNotify(WPARAM wParam, LPARAM lParam)
{
    // A click on skin element 1 closes the dialog like Cancel.
    if (lParam == SKIN_NOTIFY_CLICK && wParam == 1)
        OnCancel();
    return 0;
}

void CHistoryDlg::LoadTree()
{
    LoadTree(time(nullptr));
}

void CHistoryDlg::LoadTree(time_t tNow)
{
    // An index is the whole history.
    if (LoadIndex("history/index.dat"))
        return;

    WIN32_FIND_DATAA fd;
    HANDLE hFind = FindFirstFileA("history/*(*).dat", &fd);
    if (hFind == INVALID_HANDLE_VALUE)
        return;

    // The selection below is reached only when no index opened and at least one history file
    // matched the pattern.
    time_t tYearAgo = tNow - 31536000;
    if (const struct tm* pYearAgo = localtime(&tYearAgo)) {
        char szDate[64];
        snprintf(szDate, sizeof(szDate), "%4d-%02d-%02d", pYearAgo->tm_year + 1900, pYearAgo->tm_mon + 1,
                 pYearAgo->tm_mday);
        AfxMessageBox(szDate, MB_OK);
    }

    do
        AddFileToTree(fd.cFileName);
    while (FindNextFileA(hFind, &fd));
    FindClose(hFind);

    // Today's node, else the nearest one before it.
    const struct tm* pNow = localtime(&tNow);
    if (!pNow)
        return;
    // FindChild gives the exact year, else the last earlier one. Below it, month and day are each
    // narrowed the same way where the node has children.
    HTREEITEM hSelect = FindChild(pNow->tm_year + 1900, TVI_ROOT);
    if (!hSelect)
        return;
    if (HTREEITEM hMonth = FindChild(pNow->tm_mon + 1, hSelect)) {
        hSelect = hMonth;
        if (HTREEITEM hDay = FindChild(pNow->tm_mday, hMonth))
            hSelect = hDay;
    }
    m_tree.SelectItem(hSelect);
    m_tree.Expand(hSelect, TVE_EXPAND);
    HTREEITEM hLast = nullptr;
    // After the chosen node is expanded, its last child is selected, which for a day is its last
    // order.
    for (HTREEITEM h = m_tree.GetChildItem(hSelect); h; h = m_tree.GetNextSiblingItem(h))
        hLast = h;
    if (hLast)
        m_tree.SelectItem(hLast);
}

HTREEITEM CHistoryDlg::AppendNode(const char* pszText, int nNumber, HTREEITEM hParent)
{
    // The number goes into the item data as an unsigned value; FindChild and ShowOrder read it
    // back the same way.
    return m_tree.InsertItem(TVIF_TEXT | TVIF_PARAM, pszText, 0, 0, 0, 0, (LPARAM)(UINT)nNumber, hParent, TVI_LAST);
}

bool CHistoryDlg::LoadIndex(const char* pszPath)
{
    FILE* f = fopen(pszPath, "rb");
    if (!f)
        return false;

    // The last node of each level; a record whose level above is missing or was skipped adds nothing.
    HTREEITEM hYear = nullptr, hMonth = nullptr, hDay = nullptr;
    char szText[64];
    int nTag;
    // Records are read until the file ends: each starts with a 16-bit tag. Tag 0 is a year, 1 a
    // month, 2 a day, and 3 an order holding three 16-bit fields and a 32-bit number. Any other
    // tag consumes only the tag itself. A record cut short stops the reading, yet the index still
    // counts as loaded.
    while (ReadInt16(f, nTag)) {
        if (nTag == 0) {
            int nYear;
            if (!ReadInt16(f, nYear))
                break;
            snprintf(szText, sizeof(szText), "%d", nYear);
            hYear = AppendNode(szText, nYear, TVI_ROOT);
            // A new year starts a new branch, so month and day records after it attach under it.
            hMonth = hDay = nullptr;
        } else if (nTag == 1) {
            int nMonth;
            if (!ReadInt16(f, nMonth))
                break;
            hMonth = hDay = nullptr;
            // Months 0 to 12 are accepted because g_pszIndexMonths has 13 entries. A rejected
            // month also blocks the days and orders after it until the next month record.
            if (hYear && nMonth >= 0 && nMonth <= 12)
                hMonth = AppendNode(g_pszIndexMonths[nMonth], nMonth, hYear);
        } else if (nTag == 2) {
            int nDay;
            if (!ReadInt16(f, nDay))
                break;
            hDay = nullptr;
            if (hMonth) {
                snprintf(szText, sizeof(szText), "%d%s", nDay, DaySuffix(nDay));
                hDay = AppendNode(szText, nDay, hMonth);
            }
        } else if (nTag == 3) {
            int nHour, nMinute, nSecond, nOrder;
            if (!ReadInt16(f, nHour) || !ReadInt16(f, nMinute) || !ReadInt16(f, nSecond) || !ReadInt32(f, nOrder))
                break;
            if (hDay) {
                snprintf(szText, sizeof(szText), "%02d:%02d:%02d (%d)", nHour, nMinute, nSecond, nOrder);
                AppendNode(szText, 0, hDay);
            }
        }
    }
    fclose(f);
    return true;
}

HTREEITEM CHistoryDlg::FindChild(int nNumber, HTREEITEM hParent)
{
    HTREEITEM hFound = nullptr;
    // A null parent is treated like the root, and the root's children are the top-level items.
    HTREEITEM h = (!hParent || hParent == TVI_ROOT) ? m_tree.GetRootItem() : m_tree.GetChildItem(hParent);
    for (; h; h = m_tree.GetNextSiblingItem(h)) {
        UINT nData = (UINT)m_tree.GetItemData(h);
        if (nData == (UINT)nNumber)
            return h;
        // Numbers are compared unsigned, so a negative number ranks above every non-negative one.
        // Among children 3, 7 and 9, asking for 8 answers 7 and asking for 1 answers null.
        if (nData <= (UINT)nNumber)
            hFound = h;
    }
    return hFound;
}

HTREEITEM CHistoryDlg::FindOrInsert(int nNumber, const char* pszText, HTREEITEM hParent)
{
    HTREEITEM hBefore = FindChild(nNumber, hParent);
    if (hBefore && (UINT)m_tree.GetItemData(hBefore) == (UINT)nNumber)
        return hBefore;
    // Inserting after the nearest smaller sibling, or first when there is none, keeps siblings
    // ascending. With children 3, 7 and 9, the number 8 goes between 7 and 9.
    return m_tree.InsertItem(TVIF_TEXT | TVIF_PARAM, pszText, 0, 0, 0, 0, (LPARAM)(UINT)nNumber, hParent,
                             hBefore ? hBefore : TVI_FIRST);
}

void CHistoryDlg::AddFileToTree(const char* pszName)
{
    HistoryName n;
    if (!ParseHistoryName(pszName, n))
        return;
    char szText[MAX_PATH + 32];
    snprintf(szText, sizeof(szText), "%d", n.nYear);
    HTREEITEM hYear = FindOrInsert(n.nYear, szText, TVI_ROOT);
    // The month index is safe because ParseHistoryName accepted only months 1 to 12.
    HTREEITEM hMonth = hYear ? FindOrInsert(n.nMonth, g_pszTreeMonths[n.nMonth - 1], hYear) : nullptr;
    snprintf(szText, sizeof(szText), "%d%s", n.nDay, DaySuffix(n.nDay));
    HTREEITEM hDay = hMonth ? FindOrInsert(n.nDay, szText, hMonth) : nullptr;
    if (!hDay)
        return;
    // Orders are appended after their day's existing orders, in the order FindNextFileA returns
    // the files.
    snprintf(szText, sizeof(szText), "%02d:%02d:%02d (%s)", n.nHour, n.nMinute, n.nSecond, n.szOrder);
    AppendNode(szText, 0, hDay);
}

void CHistoryDlg::SetCaption(const char* pszText)
{
    // Element 100 of the skin takes the caption text; when the skin has no such element, nothing
    // is shown.
    if (CSkinElement* pElement = m_skin.FindElement(100))
        pElement->SetText(pszText, 0);
}

void CHistoryDlg::OnSelChanged(NMHDR* pNMHDR, LRESULT* pResult)
{
    *pResult = 0;
    HTREEITEM hItem = reinterpret_cast<NMTREEVIEWA*>(pNMHDR)->itemNew.hItem;
    // Orders are the nodes of the fourth level; an index can also leave a year, month or day without children.
    HTREEITEM hYear = hItem;
    int nDepth = 0;
    // The climb stops at the root or after four parents. An order node has exactly three
    // ancestors, while deeper nodes stop at 4 and are not shown.
    while (hYear && nDepth < 4) {
        HTREEITEM hParent = m_tree.GetParentItem(hYear);
        if (!hParent)
            break;
        hYear = hParent;
        nDepth++;
    }
    if (hItem && nDepth == 3) {
        ShowOrder(hItem);
        return;
    }
    SetCaption("Select Order");
    m_list.RemoveAll();
}

void CHistoryDlg::ShowOrder(HTREEITEM hOrder)
{
    // The caller has checked that the node is three levels deep, so all three parents exist.
    HTREEITEM hDay = m_tree.GetParentItem(hOrder);
    HTREEITEM hMonth = m_tree.GetParentItem(hDay);
    HTREEITEM hYear = m_tree.GetParentItem(hMonth);
    int nYear = (int)(UINT)m_tree.GetItemData(hYear);
    int nMonth = (int)(UINT)m_tree.GetItemData(hMonth);
    int nDay = (int)(UINT)m_tree.GetItemData(hDay);
    CString strNode = m_tree.GetItemText(hOrder);

    // The file name: the node's time with full stops for its two colons.
    CString strFile;
    strFile.Format("History\\%d-%02d-%02d %s.dat", nYear, nMonth, nDay, (LPCSTR)strNode);
    char* pszFile = strFile.GetBuffer(0);
    // Only the first two colons are replaced. The node "13:45:10 (123)" under 2007, May and the
    // 12th gives "History\2007-05-12 13.45.10 (123).dat". A further colon in the order text stays,
    // and IsOneFileName then refuses the name, leaving LOAD_MISSING.
    for (int i = 0, nColons = 0; pszFile[i] && nColons < 2; i++) {
        if (pszFile[i] == ':') {
            pszFile[i] = '.';
            nColons++;
        }
    }
    strFile.ReleaseBuffer();

    // The order number: the text between the parentheses.
    CString strOrder;
    const char* pszOpen = strchr(strNode, '(');
    const char* pszClose = strrchr(strNode, ')');
    // The order number runs from the first opening parenthesis to the last closing one; without
    // both, it stays empty.
    if (pszOpen && pszClose && pszClose > pszOpen)
        strOrder = CString(pszOpen + 1, (int)(pszClose - pszOpen - 1));
    int nHour = 0, nMinute = 0, nSecond = 0;
    // Any field sscanf cannot read keeps 0 in the caption.
    sscanf(strNode, "%d:%d:%d", &nHour, &nMinute, &nSecond);

    m_list.RemoveAll();
    // A name from disk never leads out of the history folder.
    const char* pszName = (LPCSTR)strFile + strlen("History\\");
    CDatabaseCtrl::LoadResult result = CDatabaseCtrl::LOAD_MISSING;
    // A refused name is reported as missing, without any attempt to open it.
    if (IsOneFileName(pszName)) {
        m_list.Load(strFile);
        result = m_list.GetLoadResult();
    }
    if (result == CDatabaseCtrl::LOAD_WHOLE || result == CDatabaseCtrl::LOAD_PART) {
        m_list.SetColumnWidth(2, 400);
        m_list.SetColumnWidth(2, LVSCW_AUTOSIZE);
    }

    // An index's month 0 reads December, as in the tree.
    const char* pszMonth = nMonth >= 1 && nMonth <= 12 ? g_pszOrderMonths[nMonth - 1] : g_pszIndexMonths[0];
    CString strCaption;
    strCaption.Format("Order Number: %s\r\nPlaced On %02d %s %d at %02d:%02d.%02d", (LPCSTR)strOrder, nDay, pszMonth,
                      nYear, nHour, nMinute, nSecond);
    SetCaption(strCaption);
    TellNotShown(result, m_list.GetLoadError(), strOrder, pszName);
}

// Says why the lines of the order just chosen are missing from the list, or are not all there.
void CHistoryDlg::TellNotShown(CDatabaseCtrl::LoadResult result, DWORD dwError, const char* pszOrder,
                               const char* pszName)
{
    CString strText;
    // LOAD_WHOLE, and any result not listed here, shows no message.
    switch (result) {
    case CDatabaseCtrl::LOAD_MISSING:
        strText.Format("The lines of order %s cannot be shown: its history file \"%s\" is not in the History "
                       "folder.\r\n\r\nThis changes nothing for the order itself. If the file was moved, put it "
                       "back into the History folder, then open the history again.",
                       pszOrder, pszName);
        break;
    case CDatabaseCtrl::LOAD_UNOPENED:
    case CDatabaseCtrl::LOAD_FOLDER: {
        // OpenProblemOf turns the load result and the system error into the problem that picks the
        // advice text below.
        OpenProblem problem = OpenProblemOf(result, dwError);
        const char* pszToDo;
        switch (problem) {
        case OPEN_HELD:
            pszToDo = "The file is left as it is. Close the other program, then open the history again.";
            break;
        case OPEN_FOLDER:
            pszToDo = "The folder is left as it is. To see the order's lines, move or rename the folder and put the "
                      "order's history file in its place, then open the history again.";
            break;
        case OPEN_DENIED:
            pszToDo = "The file is left as it is. Ask whoever looks after this computer to let your account read the "
                      "file, then open the history again.";
            break;
        default:
            pszToDo = "The file is left as it is. Open the history again; if this message comes back, ask whoever "
                      "looks after this computer for help.";
            break;
        }
        strText.Format("The lines of order %s cannot be shown: its history file \"%s\" cannot be opened, "
                       "%s.\r\n\r\n%s",
                       pszOrder, pszName, (const char*)OpenProblemText(problem, dwError, "the History folder"),
                       pszToDo);
        break;
    }
    case CDatabaseCtrl::LOAD_PART:
        strText.Format("Only some lines of order %s are shown: its history file \"%s\" could not be read to its "
                       "end.\r\n\r\nThe file is left as it is. Open the history again to read it once more.",
                       pszOrder, pszName);
        break;
    default:
        return;
    }
    MessageBox(strText, AfxGetAppName(), MB_OK | MB_ICONEXCLAMATION);
}
