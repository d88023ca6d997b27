// Times whole order exchanges of the transmission dialog with the order-server
// simulator over 127.0.0.1: from the connect to the orderly close, for an
// order of a given number of lines. Run by bench/run_transmission.sh, which
// starts the simulator.
//
//     bench_transmission.exe --port N [--lines 200] [--repeat 5]
//
// Prints one line per run and a summary line with the best and median times.
#include "Carvelo/CarveloDlg.h"
#include "Carvelo/PlaceOrderDlg.h"
#include "Carvelo/resource.h"
#include "BenchClock.h"

#include <algorithm>
#include <string>
#include <vector>

namespace
{

// Notes the moment the dialog starts to connect and the moment the exchange ends.
class CTimedPlaceOrderDlg : public CPlaceOrderDlg
{
public:
    BOOL OnInitDialog() override
    {
        m_dStart = Now();
        return CPlaceOrderDlg::OnInitDialog();
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_BISYNC_STATE && wParam == BS_DISCONNECTED && m_dEnd == 0) {
            m_dEnd = Now();
            m_bOrderly = m_wndBiSync.m_bOrderlyClose;
        }
        return CPlaceOrderDlg::WindowProc(message, wParam, lParam);
    }

    double m_dStart = 0;
    double m_dEnd = 0;
    bool m_bOrderly = false;
};

// Closes the response dialog as soon as it shows.
BOOL CALLBACK CloseResponse(HWND hWnd, LPARAM)
{
    char szTitle[256] = "";
    GetWindowTextA(hWnd, szTitle, sizeof(szTitle));
    if (IsWindowVisible(hWnd) && strncmp(szTitle, "Response to Order", 17) == 0)
        PostMessageA(hWnd, WM_COMMAND, IDCANCEL, 0);
    return TRUE;
}

void CALLBACK OnTick(HWND, UINT, UINT_PTR, DWORD)
{
    EnumThreadWindows(GetCurrentThreadId(), CloseResponse, 0);
}

} // namespace

int main(int argc, char** argv)
{
    int nPort = 0, nLines = 200, nRepeat = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string arg = argv[i];
        if (arg == "--port")
            nPort = atoi(argv[i + 1]);
        else if (arg == "--lines")
            nLines = atoi(argv[i + 1]);
        else if (arg == "--repeat")
            nRepeat = atoi(argv[i + 1]);
    }
    if (nPort <= 0 || nLines < 0 || nRepeat < 1) {
        fprintf(stderr, "usage: bench_transmission.exe --port N [--lines 200] [--repeat 5]\n");
        return 2;
    }
    if (!AfxSocketInit())
        return 1;
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);

    // The main window's members that a transmission reads.
    CCarveloDlg main;
    HWND hHost = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 600, 400, nullptr, nullptr, nullptr, nullptr);
    HWND hList = CreateWindowExA(0, WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 600, 400, hHost,
                                 (HMENU)IDC_LIST_ORDER, nullptr, nullptr);
    main.m_listOrder.SubclassWindow(hList);
    DeleteFileA("Current.dat");
    main.m_listOrder.Load("Current.dat");
    main.m_listOrder.SetMode(MODE_ORDER);
    main.m_fVersion = 1.616f;
    main.m_tDatabase = 1234567890;
    main.m_tStart = 1234567999;
    main.m_strClientInfo = "*Win 6.1";
    main.m_strNotes = "Bench order";
    main.m_dlgSettings.m_strUserName = "bench";
    main.m_dlgSettings.m_nCnxType = 0;

    UINT_PTR nTimer = SetTimer(nullptr, 0, 20, OnTick);
    std::vector<double> times;
    for (int nRun = 1; nRun <= nRepeat; nRun++) {
        // The simulator supplies every line, which empties the order: fill it again.
        main.m_listOrder.RemoveAll();
        for (int i = 0; i < nLines; i++) {
            CDatabaseItem* p = new CDatabaseItem;
            char sz[32];
            snprintf(sz, sizeof(sz), "%07d", 1000000 + i * 37);
            p->m_pszCode = _strdup(sz);
            p->m_pszSize = _strdup("30");
            p->m_pszDescription = _strdup("Bench product");
            p->m_dPrice = 1.25;
            p->m_nQty = 1 + i % 9;
            main.m_listOrder.AddItem(p);
        }
        CTimedPlaceOrderDlg dlg;
        dlg.m_pOrderList = &main.m_listOrder;
        dlg.m_pMainDlg = &main;
        dlg.m_strHost = "127.0.0.1";
        dlg.m_nPort = nPort;
        dlg.DoModal();
        if (!dlg.m_bOrderly || dlg.m_dEnd == 0 || main.m_listOrder.m_pHead) {
            fprintf(stderr, "run %d: the exchange did not end in order\n", nRun);
            return 1;
        }
        times.push_back(dlg.m_dEnd - dlg.m_dStart);
        printf("run %d: %d lines, connect to orderly close %.1f ms\n", nRun, nLines, times.back());
        fflush(stdout);
    }
    KillTimer(nullptr, nTimer);
    DestroyWindow(hHost);

    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    printf("lines=%d runs=%d best_ms=%.1f median_ms=%.1f worst_ms=%.1f\n", nLines, nRepeat, sorted.front(),
           sorted[sorted.size() / 2], sorted.back());
    return 0;
}
