// Times whole order exchanges of the transmission dialog with the order-server
// simulator over 127.0.0.1: from the connect to the orderly close, for an
// order of a given number of lines. Run by bench/run_transmission.sh, which
// starts the simulator and the timing relay in front of it.
//
//     bench_transmission.exe --port N [--lines 200] [--repeat 5] [--replay FILE]
//
// Prints one line per run and a summary line with the best and median times.
//
// With --replay (the relay's turns file), each exchange is followed by the parts
// of its floor, in the same process and folder:
//   - the durable writes the exchange made while its line was open (the order's
//     record states, each through a temporary file and flushed), as long as they
//     took in the exchange, and made again on their own with the same bytes after
//     the replays below, three times over: "DURABLE|<run>|<writes>|<ms in the
//     exchange>|<median ms on their own>";
//   - two replays of the client's side of the exchange through the relay, which
//     times them as it times the program: a plain client (a socket whose events
//     come to a plain window, each of the client's turns sent in one piece as soon
//     as it is due), then the program's own path for the turns (its socket class,
//     whose events are posted to the window, and each turn handed to the window as
//     a posted message before it goes, as the block protocol hands its bytes to the
//     dialog). Neither does any work of its own. So the relay sees three sessions a
//     run: the program's, the plain client's and the program path's.
#include "Carvelo/CarveloDlg.h"
#include "Carvelo/PlaceOrderDlg.h"
#include "Carvelo/resource.h"
#include "BenchClock.h"

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{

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

// Notes the moment the dialog starts to connect, the moment its socket is connected and the
// moment the exchange ends.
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
        if (message == WM_APP && (lParam & SOCKET_EVENT_MASK) == SOCKET_EVENT_CONNECT && m_dConnected == 0)
            m_dConnected = Now();
        if (message == WM_BISYNC_STATE && wParam == BS_DISCONNECTED && m_dEnd == 0) {
            m_dEnd = Now();
            m_bOrderly = m_wndBiSync.m_bOrderlyClose;
            // Once the exchange is over, the response that follows is closed as soon as it shows.
            m_nTimer = ::SetTimer(nullptr, 0, 20, OnTick);
        }
        return CPlaceOrderDlg::WindowProc(message, wParam, lParam);
    }

    ~CTimedPlaceOrderDlg() override
    {
        if (m_nTimer)
            ::KillTimer(nullptr, m_nTimer);
    }

    double m_dStart = 0;
    double m_dConnected = 0;
    double m_dEnd = 0;
    bool m_bOrderly = false;
    UINT_PTR m_nTimer = 0;
};

// The records' real file layer, noting every write it makes and how long it took.
class CTimedFiles : public COrderFiles
{
public:
    struct CWrite {
        std::string strBytes;
        double dStart, dEnd;
    };
    bool Write(OrderWrite what, const char* pszFile, const std::string& strBytes) override
    {
        double t = Now();
        bool bOK = COrderFiles::Write(what, pszFile, strBytes);
        m_writes.push_back({strBytes, t, Now()});
        return bOK;
    }
    std::vector<CWrite> m_writes;
};

// The turns of a recorded exchange, as the relay writes them ("C <hex> S <hex> ..."), and a
// replay's way through them: each of the client's turns goes as soon as the server's turn
// before it has come whole.
class CReplay
{
public:
    bool Parse(const std::string& strLine)
    {
        m_turns.clear();
        size_t nPos = 0;
        for (;;) {
            size_t nSide = strLine.find_first_not_of(" \r\n", nPos);
            if (nSide == std::string::npos)
                break;
            if ((strLine[nSide] != 'C' && strLine[nSide] != 'S') || strLine.compare(nSide + 1, 1, " ") != 0)
                return false;
            size_t nHex = nSide + 2;
            size_t nEnd = std::min(strLine.find_first_of(" \r\n", nHex), strLine.size());
            if ((nEnd - nHex) % 2 != 0)
                return false;
            CTurn turn{strLine[nSide] == 'C', {}};
            for (size_t i = nHex; i < nEnd; i += 2)
                turn.strBytes += (char)strtol(strLine.substr(i, 2).c_str(), nullptr, 16);
            m_turns.push_back(turn);
            nPos = nEnd;
        }
        return !m_turns.empty();
    }
    void Start()
    {
        m_nTurn = m_nReceived = 0;
        m_bDone = m_bFailed = false;
    }
    // Counts bytes received against the server's turns; false, with the replay failed, when they go past them.
    bool Take(size_t n)
    {
        while (n > 0) {
            if (m_nTurn >= m_turns.size() || m_turns[m_nTurn].bClient) {
                Fail("the server sent more than in the exchange");
                return false;
            }
            const size_t nTake = std::min(n, m_turns[m_nTurn].strBytes.size() - m_nReceived);
            m_nReceived += nTake;
            n -= nTake;
            if (m_nReceived == m_turns[m_nTurn].strBytes.size()) {
                m_nTurn++;
                m_nReceived = 0;
            }
        }
        return true;
    }
    // The client's turn that is due now, or NULL; Sent moves past it.
    const std::string* Due() const
    {
        return m_nTurn < m_turns.size() && m_turns[m_nTurn].bClient ? &m_turns[m_nTurn].strBytes : nullptr;
    }
    void Sent() { m_nTurn++; }
    bool AtEnd() const { return m_nTurn == m_turns.size(); }
    void Fail(const char* pszWhy)
    {
        if (!m_bFailed)
            fprintf(stderr, "replay: %s (turn %d of %d)\n", pszWhy, (int)m_nTurn + 1, (int)m_turns.size());
        m_bFailed = m_bDone = true;
    }
    // Runs the thread's messages until the replay is done, at most 10 s.
    bool RunMessages()
    {
        UINT_PTR nTimer = SetTimer(nullptr, 0, 10000, nullptr);
        MSG msg;
        while (!m_bDone && GetMessageA(&msg, nullptr, 0, 0) > 0) {
            if (msg.message == WM_TIMER && !msg.hwnd && msg.wParam == nTimer)
                Fail("no end within 10 s");
            else
                DispatchMessageA(&msg);
        }
        KillTimer(nullptr, nTimer);
        return !m_bFailed;
    }

    bool m_bDone = false;

private:
    struct CTurn {
        bool bClient;
        std::string strBytes;
    };
    std::vector<CTurn> m_turns;
    size_t m_nTurn = 0;
    size_t m_nReceived = 0; // of the server's turn under way
    bool m_bFailed = false;
};

// The least a Win32 program does for the turns: a socket whose events come to a plain window
// (WSAAsyncSelect), everything there is read at each, and each turn of the client goes in one
// send as soon as it is due.
class CPlainClient
{
public:
    explicit CPlainClient(CReplay& replay) : m_replay(replay) {}

    bool Run(int nPort)
    {
        static const char CLASS_NAME[] = "BenchPlainClient";
        WNDCLASSA wc = {};
        wc.lpfnWndProc = WndProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = CLASS_NAME;
        RegisterClassA(&wc);
        m_hWnd = CreateWindowExA(0, CLASS_NAME, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
        SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, (LONG_PTR)this);
        m_replay.Start();
        m_socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        BOOL bNoDelay = TRUE;
        setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, (const char*)&bNoDelay, sizeof(bNoDelay));
        WSAAsyncSelect(m_socket, m_hWnd, WM_SOCKET, FD_CONNECT | FD_READ | FD_CLOSE);
        sockaddr_in sa = {};
        sa.sin_family = AF_INET;
        sa.sin_port = htons((u_short)nPort);
        sa.sin_addr.s_addr = inet_addr("127.0.0.1");
        if (connect(m_socket, (const sockaddr*)&sa, sizeof(sa)) != 0 && WSAGetLastError() != WSAEWOULDBLOCK)
            m_replay.Fail("cannot connect");
        bool bOK = m_replay.RunMessages();
        if (m_socket != INVALID_SOCKET)
            closesocket(m_socket);
        DestroyWindow(m_hWnd);
        return bOK;
    }

private:
    enum { WM_SOCKET = WM_APP + 1 };

    static LRESULT CALLBACK WndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        CPlainClient* pThis = (CPlainClient*)GetWindowLongPtrA(hWnd, GWLP_USERDATA);
        if (!pThis || message != WM_SOCKET)
            return DefWindowProcA(hWnd, message, wParam, lParam);
        pThis->OnSocket(WSAGETSELECTEVENT(lParam), WSAGETSELECTERROR(lParam));
        return 0;
    }

    void OnSocket(WORD nEvent, WORD nError)
    {
        if (m_replay.m_bDone)
            return;
        if (nError != 0) {
            m_replay.Fail("socket error");
        } else if (nEvent == FD_CONNECT) {
            SendDue();
        } else if (nEvent == FD_READ) {
            char buf[65536];
            int n = recv(m_socket, buf, sizeof(buf), 0);
            if (n > 0 && m_replay.Take((size_t)n))
                SendDue();
        } else if (nEvent == FD_CLOSE && !m_replay.AtEnd()) {
            m_replay.Fail("the server closed before the end");
        }
    }

    void SendDue()
    {
        if (const std::string* p = m_replay.Due()) {
            if (send(m_socket, p->data(), (int)p->size(), 0) != (int)p->size())
                m_replay.Fail("send failed");
            m_replay.Sent();
        }
        // After the last turn the client hangs up.
        if (m_replay.AtEnd()) {
            closesocket(m_socket);
            m_socket = INVALID_SOCKET;
            m_replay.m_bDone = true;
        }
    }

    CReplay& m_replay;
    SOCKET m_socket = INVALID_SOCKET;
    HWND m_hWnd = nullptr;
};

// The turns through the program's own path for them: its socket (CInternetSocket, whose events
// are posted to the window), read 256 bytes at an event as the transmission dialog reads, and
// each turn of the client handed to the window as a posted message before it goes, as the
// block protocol hands its bytes to the dialog. Nothing else: no protocol, trace, screen or file.
class CProgramPathClient : public CWnd
{
public:
    explicit CProgramPathClient(CReplay& replay) : m_replay(replay) {}

    bool Run(int nPort)
    {
        SubclassWindow(CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr));
        m_replay.Start();
        m_bStarted = false;
        if (!m_socket.Create(0, this, WM_APP) ||
            (!m_socket.Connect("127.0.0.1", nPort) && CAsyncSocket::GetLastError() != WSAEWOULDBLOCK))
            m_replay.Fail("cannot connect");
        bool bOK = m_replay.RunMessages();
        m_socket.Close();
        DestroyWindow();
        return bOK;
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_SEND_TURN) {
            const std::string* p = (const std::string*)wParam;
            if (m_socket.Send(p->data(), (int)p->size(), 0) != (int)p->size())
                m_replay.Fail("send failed");
            if (m_replay.AtEnd()) {
                m_socket.Close();
                m_replay.m_bDone = true;
            }
            return 0;
        }
        if (message != WM_APP || m_replay.m_bDone)
            return CWnd::WindowProc(message, wParam, lParam);
        if (lParam & SOCKET_ERROR_MASK) {
            m_replay.Fail("socket error");
            return 0;
        }
        switch (lParam & SOCKET_EVENT_MASK) {
        case SOCKET_EVENT_SEND:
            if (!m_bStarted) {
                m_bStarted = true;
                PostDue();
            }
            break;
        case SOCKET_EVENT_RECEIVE: {
            char buffer[256];
            const int n = m_socket.Receive(buffer, sizeof(buffer), 0);
            if (n > 0 && m_replay.Take((size_t)n))
                PostDue();
            break;
        }
        case SOCKET_EVENT_CLOSE:
            if (!m_replay.AtEnd())
                m_replay.Fail("the server closed before the end");
            break;
        default:
            break;
        }
        return 0;
    }

private:
    enum { WM_SEND_TURN = WM_APP + 2 };

    void PostDue()
    {
        if (const std::string* p = m_replay.Due()) {
            m_replay.Sent();
            PostMessage(WM_SEND_TURN, (WPARAM)p, 0);
        } else if (m_replay.AtEnd()) {
            m_socket.Close();
            m_replay.m_bDone = true;
        }
    }

    CReplay& m_replay;
    CInternetSocket m_socket;
    bool m_bStarted = false;
};

// Line nLine (from 1) of a file once it is there, waiting up to 10 s for the writer.
bool WaitForLine(const char* pszFile, int nLine, std::string& strLine)
{
    for (int nTry = 0; nTry < 1000; nTry++) {
        if (FILE* f = fopen(pszFile, "rb")) {
            std::string strText;
            char buf[65536];
            size_t n;
            while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
                strText.append(buf, n);
            fclose(f);
            size_t nPos = 0;
            for (int i = 1; nPos < strText.size(); i++) {
                size_t nEnd = strText.find('\n', nPos);
                if (nEnd == std::string::npos)
                    break;
                if (i == nLine) {
                    strLine = strText.substr(nPos, nEnd - nPos);
                    return true;
                }
                nPos = nEnd + 1;
            }
        }
        Sleep(10);
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    int nPort = 0, nLines = 200, nRepeat = 5;
    const char* pszReplay = nullptr;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string arg = argv[i];
        if (arg == "--port")
            nPort = atoi(argv[i + 1]);
        else if (arg == "--lines")
            nLines = atoi(argv[i + 1]);
        else if (arg == "--repeat")
            nRepeat = atoi(argv[i + 1]);
        else if (arg == "--replay")
            pszReplay = argv[i + 1];
    }
    if (nPort <= 0 || nLines < 0 || nRepeat < 1) {
        fprintf(stderr, "usage: bench_transmission.exe --port N [--lines 200] [--repeat 5] [--replay FILE]\n");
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
    CTimedFiles files;
    main.m_records.SetFiles(&files);

    std::vector<double> times;
    for (int nRun = 1; nRun <= nRepeat; nRun++) {
        // The simulator supplies every line, which empties the order: fill it again, saved once.
        main.m_listOrder.RemoveAll();
        main.m_listOrder.m_bLoading = true;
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
        main.m_listOrder.m_bLoading = false;
        main.m_listOrder.Save(nullptr);
        files.m_writes.clear();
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
        if (!pszReplay)
            continue;

        // The client's side of the exchange (the relay's first session of the three of this run), replayed
        // by a plain client and then through the program's path.
        std::string strTurns;
        CReplay replay;
        if (!WaitForLine(pszReplay, 3 * nRun - 2, strTurns) || !replay.Parse(strTurns)) {
            fprintf(stderr, "run %d: no turns of the exchange in %s\n", nRun, pszReplay);
            return 1;
        }
        CPlainClient plain(replay);
        CProgramPathClient path(replay);
        if (!plain.Run(nPort) || !path.Run(nPort))
            return 1;

        // The exchange's durable writes while its line was open, made again on their own, three times over.
        std::vector<std::string> written;
        double dMade = 0;
        for (const CTimedFiles::CWrite& w : files.m_writes) {
            if (w.dStart >= dlg.m_dConnected && w.dEnd <= dlg.m_dEnd) {
                written.push_back(w.strBytes);
                dMade += w.dEnd - w.dStart;
            }
        }
        std::vector<double> alone;
        for (int nTime = 0; nTime < 3; nTime++) {
            double t = Now();
            for (const std::string& strBytes : written) {
                if (!WriteFileAtomically("Bench write.dat", strBytes)) {
                    fprintf(stderr, "run %d: a durable write on its own failed (error %lu)\n", nRun, GetLastError());
                    return 1;
                }
            }
            alone.push_back(Now() - t);
        }
        DeleteFileA("Bench write.dat");
        std::sort(alone.begin(), alone.end());
        printf("DURABLE|%d|%d|%.2f|%.2f\n", nRun, (int)written.size(), dMade, alone[1]);
        fflush(stdout);
    }
    main.m_records.SetFiles(nullptr);
    DestroyWindow(hHost);

    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    printf("lines=%d runs=%d best_ms=%.1f median_ms=%.1f worst_ms=%.1f\n", nLines, nRepeat, sorted.front(),
           sorted[sorted.size() / 2], sorted.back());
    return 0;
}
