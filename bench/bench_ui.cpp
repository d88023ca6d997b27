// Times the item lists of the program's windows at real sizes, each beside a floor
// measured in the same run, and prints one line per figure:
//
//     FIGURE|<what>|<ms>|<floor>|<floor ms>|<goal: most ratio to the floor>
//
// The figures: 500 order lines put into the order list (as the start-up loads
// "Current.dat") and into the history list, each beside a plain list view given the
// same rows with redraw held off; a 500-line order sorted by status beside that
// plain fill; the search dialog showing 200 results beside the same dialog
// showing 1; a 200-line reply applied to its order (the response's copies, the
// reply read and applied, "Current.dat" saved) beside one save of that order and
// the plain list view given the rows the reply leaves.
// Every time is the median of the runs and includes painting what changed, but for
// the reply's: the program paints the order list later, behind the response dialog.
// Run by bench/run_ui.sh, in a folder holding the program's "Skin".
//
//     bench_ui.exe [--repeat 7] [--rows 500] [--reply-lines 200]
#include "Carvelo/DatabaseCtrl.h"
#include "Carvelo/OrderReply.h"
#include "Carvelo/SearchDlg.h"
#include "Carvelo/resource.h"
#include "BenchClock.h"

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace
{

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs prepare (untimed) and then step (timed) n times; the median of the steps.
double MedianOf(int n, const std::function<void()>& prepare, const std::function<void()>& step)
{
    std::vector<double> times;
    for (int i = 0; i < n; i++) {
        prepare();
        double t = Now();
        step();
        times.push_back(Now() - t);
    }
    return Median(times);
}

// Paints everything that waits to be painted in the window and its children, now.
void PaintNow(HWND hWnd)
{
    RedrawWindow(hWnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void Figure(const char* pszWhat, double dMs, const char* pszFloor, double dFloorMs, double dGoal)
{
    printf("FIGURE|%s|%.2f|%s|%.2f|%.2f\n", pszWhat, dMs, pszFloor, dFloorMs, dGoal);
    fflush(stdout);
}

const char* const WORDS[] = {"PARACETAMOL", "IBUPROFEN", "ASPIRIN", "VITAMIN", "CREAM", "TABLETS", "SYRUP", "DROPS"};

// The texts of one order line, as the order list shows them.
struct Line {
    std::string strCode, strSize, strDescription;
    double dPrice;
    int nQty;
    int nClass;
};

std::vector<Line> MakeLines(int nRows)
{
    std::vector<Line> lines;
    for (int i = 0; i < nRows; i++) {
        char sz[64];
        Line line;
        snprintf(sz, sizeof(sz), "%07d", 1000000 + i * 37);
        line.strCode = sz;
        line.strSize = i % 3 ? "30" : "100ml";
        snprintf(sz, sizeof(sz), "%s %s %d", WORDS[(i * 7) % 8], WORDS[(i * 3 + 1) % 8], (i * 7919) % 1000);
        line.strDescription = sz;
        line.dPrice = 0.25 * (1 + i % 40);
        line.nQty = 1 + i % 9;
        line.nClass = (i * 5) % 4;
        lines.push_back(line);
    }
    return lines;
}

// Writes the lines as an order file, or as a history file (a status text in place of the class).
void WriteOrderFile(const char* pszFile, const std::vector<Line>& lines, bool bHistory)
{
    FILE* f = fopen(pszFile, "wb");
    if (!f) {
        fprintf(stderr, "cannot write %s\n", pszFile);
        exit(1);
    }
    for (const Line& l : lines) {
        fprintf(f, "%s\t%s\t%.2f\t%d\t0.00\t%s\t", l.strCode.c_str(), l.strSize.c_str(), l.dPrice, l.nQty,
                l.strDescription.c_str());
        if (bHistory)
            fprintf(f, "%s\n", l.nClass ? "Out of stock" : "Supplied");
        else
            fprintf(f, "%d\n", l.nClass);
    }
    fclose(f);
}

// A product file of nProducts products: the first nMatching have descriptions that begin
// with "BENCH", the others do not; every code is different.
void WriteProductFile(const char* pszFile, int nProducts, int nMatching)
{
    FILE* f = fopen(pszFile, "wb");
    if (!f) {
        fprintf(stderr, "cannot write %s\n", pszFile);
        exit(1);
    }
    for (int i = 0; i < nProducts; i++)
        fprintf(f, "%07d\tX\t30\t%.2f\t0.00\t%s %s %d\n", 2000000 + i * 13, 0.5 * (1 + i % 20),
                i < nMatching ? "BENCH" : WORDS[i % 8], WORDS[(i + 3) % 8], i);
    fclose(f);
}

// The server's reply to the lines: by turns supplied, part supplied, out of stock and
// unavailable, then the order number. *pnSupplied: the lines it supplies in full.
std::string MakeReply(const std::vector<Line>& lines, int* pnSupplied)
{
    *pnSupplied = 0;
    static const int STATUSES[] = {0, 3, 7, 2};
    std::string s = "REPLY~";
    int i = 0;
    for (const Line& l : lines) {
        int nStatus = STATUSES[i++ % 4];
        int nQty = nStatus == 3 ? std::max(1, l.nQty - 1) : l.nQty;
        if (nStatus == 0 || (nStatus == 3 && nQty >= l.nQty))
            ++*pnSupplied;
        s += l.strCode + "*" + std::to_string(nQty) + "*" + std::to_string(nStatus) + "~";
    }
    return s + "ORDER NUMBER 1234~";
}

// The floor of a fill: a plain list view of the order list's size and columns, given
// the same texts with redraw held off.
class CPlainList
{
public:
    explicit CPlainList(const RECT& rc)
    {
        m_hHost = CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_VISIBLE, rc.left, rc.top, rc.right - rc.left,
                                  rc.bottom - rc.top, nullptr, nullptr, nullptr, nullptr);
        m_hList = CreateWindowExA(0, WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL, 0, 0,
                                  rc.right - rc.left, rc.bottom - rc.top, m_hHost, nullptr, nullptr, nullptr);
        SendMessageA(m_hList, WM_SETFONT, (WPARAM)GetStockObject(DEFAULT_GUI_FONT), FALSE);
        SendMessageA(m_hList, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
        static const int WIDTHS[] = {0, 0, 300, 85, 0, 0, 0, 43, 0};
        for (int i = 0; i < 9; i++) {
            LVCOLUMNA col = {};
            col.mask = LVCF_WIDTH | LVCF_TEXT;
            col.cx = WIDTHS[i];
            col.pszText = const_cast<char*>("");
            SendMessageA(m_hList, LVM_INSERTCOLUMNA, i, (LPARAM)&col);
        }
    }
    ~CPlainList() { DestroyWindow(m_hHost); }

    void Clear()
    {
        SendMessageA(m_hList, LVM_DELETEALLITEMS, 0, 0);
        PaintNow(m_hHost);
    }
    // Painted at once, as the fills are timed. Without bPaint nothing is painted: the window's own redraw is
    // held off too (Wine's list view paints when it scrolls, whatever its redraw flag), as the program's lists
    // hold theirs, and the rows are left to be painted later.
    void Fill(const std::vector<Line>& lines, bool bPaint = true)
    {
        SendMessageA(m_hList, WM_SETREDRAW, FALSE, 0);
        if (!bPaint)
            DefWindowProcA(m_hList, WM_SETREDRAW, FALSE, 0);
        int nRow = 0;
        for (const Line& l : lines) {
            LVITEMA item = {};
            item.mask = LVIF_TEXT | LVIF_PARAM;
            item.iItem = nRow;
            item.pszText = const_cast<char*>("");
            SendMessageA(m_hList, LVM_INSERTITEMA, 0, (LPARAM)&item);
            char sz[64];
            snprintf(sz, sizeof(sz), "%d", nRow + 1);
            SetText(nRow, 1, sz);
            SetText(nRow, 2, l.strDescription.c_str());
            SetText(nRow, 3, l.strSize.c_str());
            SetText(nRow, 4, l.strCode.c_str());
            snprintf(sz, sizeof(sz), "%8.2f", l.dPrice);
            SetText(nRow, 5, sz);
            SetText(nRow, 6, "0.00");
            snprintf(sz, sizeof(sz), "%d", l.nQty);
            SetText(nRow, 7, sz);
            snprintf(sz, sizeof(sz), "%8.2f", l.nQty * l.dPrice);
            SetText(nRow, 8, sz);
            nRow++;
        }
        SendMessageA(m_hList, WM_SETREDRAW, TRUE, 0);
        if (!bPaint)
            DefWindowProcA(m_hList, WM_SETREDRAW, TRUE, 0);
        RedrawWindow(m_hList, nullptr, nullptr, RDW_ERASE | RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN);
        if (bPaint)
            PaintNow(m_hHost);
    }

private:
    void SetText(int nRow, int nColumn, const char* psz)
    {
        LVITEMA item = {};
        item.iSubItem = nColumn;
        item.pszText = const_cast<char*>(psz);
        SendMessageA(m_hList, LVM_SETITEMTEXTA, nRow, (LPARAM)&item);
    }

    HWND m_hHost;
    HWND m_hList;
};

// A dialog of the program's templates, modeless, whose item list is ours.
class CListHost : public CDialog
{
public:
    CListHost(UINT nTemplate, UINT nList, int nMode) : CDialog(nTemplate)
    {
        Create(nTemplate);
        m_list.SubclassDlgItem(nList, this);
        m_list.SetMode(nMode);
        ShowWindow(SW_SHOWNORMAL);
        PaintNow(m_hWnd);
    }
    ~CListHost() override { DestroyWindow(); }

    void Clear()
    {
        m_list.RemoveAll();
        PaintNow(m_hWnd);
    }

    CDatabaseCtrl m_list;
};

// The search dialog, timed from the start of DoModal until it has painted itself and its list.
class CTimedSearchDlg : public CSearchDlg
{
public:
    BOOL OnInitDialog() override
    {
        BOOL bResult = CSearchDlg::OnInitDialog();
        PostMessage(s_nShown);
        return bResult;
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == s_nShown) {
            PaintNow(m_hWnd);
            m_dEnd = Now();
            m_nResults = m_list.GetItemCount();
            EndDialog(IDCANCEL);
            return 0;
        }
        return CSearchDlg::WindowProc(message, wParam, lParam);
    }

    static UINT s_nShown;
    double m_dEnd = 0;
    int m_nResults = 0;
};

UINT CTimedSearchDlg::s_nShown = RegisterWindowMessageA("bench_ui shown");

double TimeSearch(CDatabaseCtrl& database, const char* pszText, int nRepeat, int nExpected)
{
    std::vector<double> times;
    for (int i = 0; i < nRepeat; i++) {
        CTimedSearchDlg dlg;
        dlg.m_pDatabase = &database;
        dlg.m_strSearch = pszText;
        double t = Now();
        dlg.DoModal();
        if (dlg.m_nResults != nExpected) {
            fprintf(stderr, "search '%s' showed %d results, not %d\n", pszText, dlg.m_nResults, nExpected);
            exit(1);
        }
        times.push_back(dlg.m_dEnd - t);
    }
    return Median(times);
}

} // namespace

int main(int argc, char** argv)
{
    int nRepeat = 7, nRows = 500, nReplyLines = 200;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string arg = argv[i];
        if (arg == "--repeat")
            nRepeat = std::max(1, atoi(argv[i + 1]));
        else if (arg == "--rows")
            nRows = std::max(1, atoi(argv[i + 1]));
        else if (arg == "--reply-lines")
            nReplyLines = std::max(1, atoi(argv[i + 1]));
    }
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);

    const std::vector<Line> lines = MakeLines(nRows);
    WriteOrderFile("order.dat", lines, false);
    WriteOrderFile("history.dat", lines, true);
    WriteProductFile("products.dat", 5000, 400);
    const std::string strRows = std::to_string(nRows) + " rows";
    const std::string strPlain = strRows + " into a plain list view with redraw held off";

    // The floor of the fills, beside the order list as the start-up fills it from "Current.dat".
    CListHost order(IDD_CARVELO_DIALOG, IDC_LIST_ORDER, MODE_ORDER);
    CRect rcList;
    order.m_list.GetWindowRect(&rcList);
    CPlainList plain(rcList);
    double dPlain = MedianOf(
        nRepeat, [&] { plain.Clear(); }, [&] { plain.Fill(lines); });
    double dOrder = MedianOf(
        nRepeat, [&] { order.Clear(); },
        [&] {
            order.m_list.Load("order.dat");
            PaintNow(order.m_hWnd);
        });
    if (order.m_list.GetItemCount() != nRows + 1) {
        fprintf(stderr, "the order list holds %d rows\n", order.m_list.GetItemCount());
        return 1;
    }
    Figure((strRows + " into the order list").c_str(), dOrder, strPlain.c_str(), dPlain, 2);

    // The history view's list.
    CListHost history(IDD_HISTORY_DIALOG, IDC_LIST_HISTORY, MODE_HISTORY);
    history.m_list.m_bReadOnly = true;
    double dHistory = MedianOf(
        nRepeat, [&] { history.Clear(); },
        [&] {
            history.m_list.Load("history.dat");
            PaintNow(history.m_hWnd);
        });
    Figure((strRows + " into the history list").c_str(), dHistory, strPlain.c_str(), dPlain, 2);

    // An order opened as the program opens it, from "Current.dat", with the last row current.
    auto OpenOrder = [&](const std::vector<Line>& fileLines) {
        WriteOrderFile("Current.dat", fileLines, false);
        order.Clear();
        order.m_list.Load("Current.dat");
        order.m_list.SelectRow(order.m_list.GetItemCount() - 1);
        PaintNow(order.m_hWnd);
    };

    // The sort, through "Current.dat" as the program does it, from the last row.
    double dSort = MedianOf(
        nRepeat, [&] { OpenOrder(lines); },
        [&] {
            order.m_list.SortByStatus();
            PaintNow(order.m_hWnd);
        });
    Figure(("a " + std::to_string(nRows) + "-line order sorted by status").c_str(), dSort, strPlain.c_str(), dPlain, 2);

    // The search dialog.
    CDatabaseCtrl database;
    database.SetMode(MODE_DATABASE);
    database.Load("products.dat");
    double dSearchOne = TimeSearch(database, "2000013", nRepeat, 1);
    double dSearchMany = TimeSearch(database, "bench", nRepeat, CSearchDlg::MAX_RESULTS);
    Figure("the search dialog showing 200 results", dSearchMany, "the same dialog showing 1", dSearchOne, 2);

    // The reply to an order, applied as the end of an exchange applies it.
    const std::vector<Line> orderLines = MakeLines(nReplyLines);
    int nSupplied = 0;
    const std::string strReply = MakeReply(orderLines, &nSupplied);
    double dSave = MedianOf(
        nRepeat, [&] { OpenOrder(orderLines); }, [&] { order.m_list.Save(nullptr); });
    int nLeft = 0;
    double dReply = MedianOf(
        nRepeat, [&] { OpenOrder(orderLines); },
        [&] {
            CDatabaseCtrl response;
            CopyLinesWithStatus(order.m_list, response, STATUS_NOT_CONFIRMED);
            order.m_list.EndEdit();
            COrderReply reply;
            reply.Parse(strReply.c_str());
            ApplyReplyLines(reply, response, order.m_list);
            order.m_list.Save(nullptr);
            nLeft = order.m_list.GetItemCount() - 1;
        });
    if (nLeft != nReplyLines - nSupplied) {
        fprintf(stderr, "the reply left %d of %d lines\n", nLeft, nReplyLines);
        return 1;
    }
    // The reply changes the order's rows, which a save does not show: its floor adds the plain list view
    // given the rows the reply leaves, with nothing painted (as in the reply's figure).
    std::vector<Line> left;
    for (const CDatabaseItem* p = order.m_list.m_pHead; p; p = p->m_pNext)
        left.push_back({p->m_pszCode ? p->m_pszCode : "", p->m_pszSize ? p->m_pszSize : "",
                        p->m_pszDescription ? p->m_pszDescription : "", p->m_dPrice, p->m_nQty, p->m_nClass});
    double dLeft = MedianOf(
        nRepeat, [&] { plain.Clear(); }, [&] { plain.Fill(left, false); });
    Figure(("a " + std::to_string(nReplyLines) + "-line reply applied").c_str(), dReply,
           "one save of that order and a plain list view given the rows it leaves", dSave + dLeft, 2);
    return 0;
}
