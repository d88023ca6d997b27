/*
 * Helpers for tests that drive real windows: pumping this thread's messages, timer callbacks that
 * run inside any message loop, background threads that find this process's message boxes and press
 * their buttons, checks on how boxes sit over a main window, running one test in a child process,
 * and writing or reading files and images. Window searches enumerate the top-level windows front
 * to back and filter them by process, visibility and a predicate. CTicker's timer callbacks find
 * their object through the shared s_active map. CMessageBoxWatcher's thread appends box texts
 * under m_lock while Seen reads them from the test thread.
 */
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdio.h>
#include <vector>

void PumpFor(DWORD ms)
{
    DWORD start = GetTickCount();
    // The unsigned subtraction stays correct across a GetTickCount wrap, and the extra second of
    // bound keeps PumpUntil from giving up before ms has passed.
    PumpUntil([&] { return GetTickCount() - start >= ms; }, ms + 1000);
}

// A thread timer made with no window gets an id chosen by the system, and its callback receives no
// object pointer, so the id is the key back to the ticker.
std::map<UINT_PTR, CTicker*> CTicker::s_active;

CTicker::CTicker(std::function<void()> fnTick, UINT nPeriodMs) : m_fnTick(std::move(fnTick))
{
    // With a null window SetTimer returns a fresh id, and OnTimer runs in whichever loop of this
    // thread dispatches the WM_TIMER.
    m_nTimer = SetTimer(nullptr, 0, nPeriodMs, OnTimer);
    s_active[m_nTimer] = this;
}

CTicker::~CTicker()
{
    // The timer is killed before the map entry goes, so a WM_TIMER already queued finds no entry
    // in OnTimer and does nothing.
    KillTimer(nullptr, m_nTimer);
    s_active.erase(m_nTimer);
}

void CALLBACK CTicker::OnTimer(HWND, UINT, UINT_PTR nTimer, DWORD)
{
    auto it = s_active.find(nTimer);
    // A tick function that runs a message loop of its own, such as a modal box, would otherwise be
    // entered again by the next tick; that tick is dropped instead.
    if (it == s_active.end() || it->second->m_bBusy)
        return;
    CTicker* p = it->second;
    p->m_bBusy = true;
    p->m_fnTick();
    p->m_bBusy = false;
}

void InitTestControls()
{
    // Initialization runs once per process; later calls return at once.
    static bool done;
    if (done)
        return;
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES | ICC_DATE_CLASSES};
    InitCommonControlsEx(&icc);
    done = true;
}

CMessageBoxWatcher::CMessageBoxWatcher(int nButton, DWORD timeoutMs, int nBoxes,
                                       std::function<void(const std::string&)> onBox)
    : m_nButton(nButton), m_timeoutMs(timeoutMs), m_nBoxes(nBoxes), m_onBox(std::move(onBox))
{
    InitializeCriticalSection(&m_lock);
    // The thread starts last, once m_lock and the other members are ready, because Run uses them
    // at once.
    m_thread = std::thread([this] { Run(); });
}

CMessageBoxWatcher::~CMessageBoxWatcher()
{
    // Run checks the flag only between boxes, so the join may wait for the steps of a box already
    // found, such as WaitUntilShown or the wait for the box to go.
    m_stop = true;
    m_thread.join();
    DeleteCriticalSection(&m_lock);
}

std::string CMessageBoxWatcher::Seen() const
{
    // Run appends to m_seen from the watcher thread, so the copy is taken under the lock.
    EnterCriticalSection(&m_lock);
    std::string s = m_seen;
    LeaveCriticalSection(&m_lock);
    return s;
}

namespace
{

// Carries the process id, the predicate and the result through EnumWindows' LPARAM.
struct FindWindowData {
    DWORD dwPid;
    const std::function<bool(HWND)>* pMatch;
    HWND hFound;
};

BOOL CALLBACK FindWindowProc(HWND hWnd, LPARAM lParam)
{
    FindWindowData* f = reinterpret_cast<FindWindowData*>(lParam);
    DWORD dwPid = 0;
    GetWindowThreadProcessId(hWnd, &dwPid);
    if (dwPid == f->dwPid && IsWindowVisible(hWnd) && (*f->pMatch)(hWnd)) {
        f->hFound = hWnd;
        // Returning FALSE ends the enumeration, so the frontmost match wins.
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK CollectText(HWND hWnd, LPARAM lParam)
{
    // A text longer than the buffer is cut to 1023 characters; children with no text add nothing.
    char buf[1024];
    if (GetWindowTextA(hWnd, buf, sizeof(buf)) > 0) {
        std::string* s = reinterpret_cast<std::string*>(lParam);
        *s += '\n';
        *s += buf;
    }
    return TRUE;
}

} // namespace

HWND FindProcessWindow(DWORD dwPid, const std::function<bool(HWND)>& match)
{
    FindWindowData f = {dwPid, &match, nullptr};
    EnumWindows(FindWindowProc, (LPARAM)&f);
    // Stays null when no window matched.
    return f.hFound;
}

HWND WaitForProcessWindow(const std::function<bool(HWND)>& match, DWORD timeoutMs)
{
    for (DWORD start = GetTickCount();; Sleep(20)) {
        // The search runs before the time check, so a window found on the last pass is still
        // returned.
        if (HWND hWnd = FindProcessWindow(GetCurrentProcessId(), match))
            return hWnd;
        if (GetTickCount() - start > timeoutMs)
            return nullptr;
    }
}

bool IsMessageBox(HWND hWnd)
{
    char cls[32];
    // GetClassNameA returns 0 on failure, which short-circuits before the class name is compared.
    return GetClassNameA(hWnd, cls, sizeof(cls)) && strcmp(cls, "#32770") == 0 && GetDlgItem(hWnd, 0xFFFF) != nullptr;
}

// A walk from window to window can miss one that moves meanwhile; EnumWindows lists them all at once.
std::vector<HWND> TopLevelWindows()
{
    std::vector<HWND> windows;
    EnumWindows(
        [](HWND h, LPARAM lParam) {
            reinterpret_cast<std::vector<HWND>*>(lParam)->push_back(h);
            return TRUE;
        },
        (LPARAM)&windows);
    return windows;
}

std::vector<HWND> ShownMessageBoxes()
{
    std::vector<HWND> boxes;
    // The list is front first, so callers can take boxes[0] as the frontmost box.
    for (HWND h : TopLevelWindows()) {
        DWORD dwPid = 0;
        GetWindowThreadProcessId(h, &dwPid);
        if (dwPid == GetCurrentProcessId() && IsWindowVisible(h) && IsMessageBox(h))
            boxes.push_back(h);
    }
    return boxes;
}

bool IsAbove(HWND hAbove, HWND hBelow)
{
    for (HWND h : TopLevelWindows()) {
        if (h == hAbove)
            return true;
        if (h == hBelow)
            return false;
    }
    // False also when neither window is listed.
    return false;
}

bool WaitUntilShown(HWND hWnd, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    // The loop also ends when the window is destroyed; SendMessageTimeoutA then fails and the
    // result is false.
    while (IsWindow(hWnd) && !IsWindowVisible(hWnd)) {
        if (GetTickCount() - start > timeoutMs)
            return false;
        Sleep(10);
    }
    // A sent message is taken only where the window's thread looks at its queue.
    DWORD elapsed = GetTickCount() - start;
    DWORD_PTR result = 0;
    // WM_NULL is answered only once the box's thread reads its queue; it gets the time that is
    // left, e.g. 15000 ms with the box visible after 400 ms leaves 14600 ms.
    return elapsed < timeoutMs &&
           SendMessageTimeoutA(hWnd, WM_NULL, 0, 0, SMTO_NORMAL, timeoutMs - elapsed, &result) != 0 &&
           IsWindowVisible(hWnd);
}

std::string CBoxScene::Describe() const
{
    return std::to_string(nShown) + " message box(es) shown; the one in front " +
           (bOwnedByMain ? "owned by the window" : "not owned by the window") + ", " +
           (bInFront ? "above it" : "not above it") + "; the window " + (bMainDisabled ? "disabled" : "enabled");
}

CBoxScene WaitForBoxScene(HWND hMain, DWORD timeoutMs)
{
    CBoxScene scene;
    DWORD start = GetTickCount();
    for (;;) {
        std::vector<HWND> boxes = ShownMessageBoxes();
        // ShownMessageBoxes lists front first, so hBox is the box in front.
        HWND hBox = boxes.empty() ? nullptr : boxes[0];
        scene.nShown = (int)boxes.size();
        scene.bOwnedByMain = hBox && GetWindow(hBox, GW_OWNER) == hMain;
        scene.bInFront = hBox && IsAbove(hBox, hMain);
        scene.bMainDisabled = !IsWindowEnabled(hMain);
        // The scene is measured fresh every 20 ms, so a timeout returns the last state seen for
        // Describe to report.
        if (scene.Holds() || GetTickCount() - start > timeoutMs)
            return scene;
        Sleep(20);
    }
}

CPostedMessages::CPostedMessages()
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = WndProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "CarveloTestPostedMessages";
    // A second instance finds the class already registered; that failure is ignored and the
    // existing class, with the same WndProc, is used.
    RegisterClassA(&wc);
    // A message-only window: it receives posted messages on this thread's loop but is never shown
    // or listed among the top-level windows.
    m_hWnd = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    // Any message that arrives before this call sees no user data, hence the null check in
    // WndProc.
    SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, (LONG_PTR)this);
}

CPostedMessages::~CPostedMessages()
{
    DestroyWindow(m_hWnd);
}

LRESULT CALLBACK CPostedMessages::WndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_APP) {
        auto* p = reinterpret_cast<CPostedMessages*>(GetWindowLongPtrA(hWnd, GWLP_USERDATA));
        if (p)
            p->m_nDispatched = (LONG)wParam;
        return 0;
    }
    return DefWindowProcA(hWnd, message, wParam, lParam);
}

// Posted messages are taken in turn: once this one is dispatched, so are those posted before it.
bool CPostedMessages::WaitUntilDispatched(DWORD timeoutMs)
{
    // Each call takes the next number, e.g. 3; once the window has dispatched 3 or higher, message
    // 3 and every message posted before it have been handled.
    LONG n = ++m_nPosted;
    if (!PostMessageA(m_hWnd, WM_APP, (WPARAM)n, 0))
        return false;
    DWORD start = GetTickCount();
    while (m_nDispatched.load() < n) {
        if (GetTickCount() - start > timeoutMs)
            return false;
        Sleep(10);
    }
    return true;
}

CTestChildResult RunTestChild(const std::string& test, DWORD timeoutMs)
{
    CTestChildResult result;
    char szExe[MAX_PATH];
    GetModuleFileNameA(nullptr, szExe, sizeof(szExe));
    std::string cmd =
        std::string("\"") + szExe + "\" --gtest_filter=" + test + " --gtest_also_run_disabled_tests --gtest_color=no";
    SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
    // The handle is made inheritable and CreateProcessA inherits handles, so the child's output
    // goes to NUL; this process's copy is closed right after the start.
    HANDLE hNul = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = hNul;
    si.hStdError = hNul;
    PROCESS_INFORMATION pi = {};
    BOOL bStarted = CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    CloseHandle(hNul);
    if (!bStarted) {
        ADD_FAILURE() << "cannot start " << cmd;
        return result;
    }
    // The loop waits 50 ms for the child to exit, then looks for a box; only the first box is
    // recorded and answered, because a nonempty caption skips the rest.
    for (DWORD dwStart = GetTickCount(); GetTickCount() - dwStart < timeoutMs;) {
        if (WaitForSingleObject(pi.hProcess, 50) == WAIT_OBJECT_0)
            break;
        HWND hBox = FindProcessWindow(pi.dwProcessId, IsMessageBox);
        if (hBox && result.caption.empty()) {
            char sz[1024] = "";
            GetWindowTextA(hBox, sz, sizeof(sz));
            result.caption = sz;
            GetDlgItemTextA(hBox, 0xFFFF, sz, sizeof(sz));
            result.text = sz;
            PostMessageA(hBox, WM_COMMAND, IDOK, 0);
        }
    }
    // After the answer, or after the time limit, the child gets five more seconds; one still
    // running is ended with exit code 99, which GetExitCodeProcess then reports.
    if (WaitForSingleObject(pi.hProcess, 5000) != WAIT_OBJECT_0) {
        TerminateProcess(pi.hProcess, 99);
        ADD_FAILURE() << "child did not end";
    }
    GetExitCodeProcess(pi.hProcess, &result.dwExit);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return result;
}

void CMessageBoxWatcher::Run()
{
    // The bound is never under two minutes: the default of 10000 ms becomes 120000 ms.
    const DWORD limit = std::max<DWORD>(m_timeoutMs, 120000);
    DWORD start = GetTickCount();
    while (!m_stop && m_nFound < m_nBoxes && GetTickCount() - start < limit) {
        // The box of this watcher has the button it presses.
        HWND hBox = FindProcessWindow(GetCurrentProcessId(),
                                      [&](HWND h) { return IsMessageBox(h) && GetDlgItem(h, m_nButton) != nullptr; });
        if (!hBox) {
            Sleep(20);
            continue;
        }
        // Found as it opens, it may not be shown yet: what it shows and where are read once it is.
        WaitUntilShown(hBox);
        char caption[256] = "";
        GetWindowTextA(hBox, caption, sizeof(caption));
        // The caption comes first and each child text follows on its own line.
        std::string text = caption;
        EnumChildWindows(hBox, CollectText, (LPARAM)&text);
        EnterCriticalSection(&m_lock);
        // Texts of separate boxes are joined by a newline.
        if (!m_seen.empty())
            m_seen += '\n';
        m_seen += text;
        LeaveCriticalSection(&m_lock);
        // The callback runs outside the lock, so Seen can be called from it.
        if (m_onBox)
            m_onBox(text);
        // Counted before the press: the box's caller may go on, and read the count, at once.
        m_nFound++;
        // BN_CLICKED in the high word makes the command look like a click on the button with that
        // id.
        PostMessageA(hBox, WM_COMMAND, MAKEWPARAM(m_nButton, BN_CLICKED), 0);
        // The next box is another window: wait until this one is gone.
        for (DWORD gone = GetTickCount(); IsWindow(hBox) && IsWindowVisible(hBox) && GetTickCount() - gone < 5000;)
            Sleep(10);
    }
}

void CopyFolder(const std::string& from, const std::string& to)
{
    // Failure for a folder that exists already is ignored.
    CreateDirectoryA(to.c_str(), nullptr);
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((from + "/*").c_str(), &fd);
    // On failure the assertion returns from this function, so nothing is copied.
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << from;
    do {
        // The "." and ".." entries are directories and are skipped with the subfolders; existing
        // files in the target are overwritten.
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            CopyFileA((from + "/" + fd.cFileName).c_str(), (to + "/" + fd.cFileName).c_str(), FALSE);
    } while (FindNextFileA(h, &fd));
    FindClose(h);
}

std::vector<std::string> FilesMatching(const std::string& pattern)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(pattern.c_str(), &fd);
    // No match gives an empty list.
    if (h == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(fd.cFileName);
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    return names;
}

void RemoveFolder(const std::string& folder)
{
    for (const std::string& name : FilesMatching(folder + "\\*"))
        DeleteFileA((folder + "\\" + name).c_str());
    // Only files were deleted, so a folder that still holds subfolders stays.
    RemoveDirectoryA(folder.c_str());
}

void WriteTestFile(const std::string& path, const std::string& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    // On failure the assertion returns at once, so fwrite never gets a null file.
    ASSERT_NE(f, nullptr) << path;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

std::string ReadTestFile(const std::string& path)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return "<missing>";
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        s.append(buf, n);
    fclose(f);
    return s;
}

void WriteTestBmp(const std::string& path, int w, int h, const std::function<COLORREF(int, int)>& pixel)
{
    // BMP rows are padded to four bytes: w = 5 gives 15 bytes, stored as 16.
    int nStride = (w * 3 + 3) & ~3;
    BITMAPFILEHEADER bfh = {};
    BITMAPINFOHEADER bih = {};
    bih.biSize = sizeof(bih);
    bih.biWidth = w;
    // A positive height makes the file bottom-up, so pixel row y goes to stored row h - 1 - y.
    bih.biHeight = h;
    bih.biPlanes = 1;
    bih.biBitCount = 24;
    bih.biSizeImage = nStride * h;
    bfh.bfType = 0x4D42;
    bfh.bfOffBits = sizeof(bfh) + sizeof(bih);
    bfh.bfSize = bfh.bfOffBits + bih.biSizeImage;
    std::vector<unsigned char> bits(bih.biSizeImage);
    for (int y = 0; y < h; y++) {
        unsigned char* row = &bits[(size_t)(h - 1 - y) * nStride];
        for (int x = 0; x < w; x++) {
            COLORREF cr = pixel(x, y);
            // BMP stores each pixel as blue, green, red.
            row[x * 3] = GetBValue(cr);
            row[x * 3 + 1] = GetGValue(cr);
            row[x * 3 + 2] = GetRValue(cr);
        }
    }
    std::string data((const char*)&bfh, sizeof(bfh));
    data.append((const char*)&bih, sizeof(bih));
    data.append((const char*)bits.data(), bits.size());
    WriteTestFile(path, data);
}

bool WriteTestPng(const std::string& path, int w, int h, const std::vector<DWORD>& pixels)
{
    static DWORD s_crc[256];
    // The table is built on first use; entry 1 is never zero once it is built, so it marks the
    // build as done.
    if (!s_crc[1]) {
        for (DWORD n = 0; n < 256; n++) {
            DWORD c = n;
            for (int k = 0; k < 8; k++)
                c = (c & 1) ? 0xEDB88320 ^ (c >> 1) : c >> 1;
            s_crc[n] = c;
        }
    }
    auto Be32 = [](std::string& out, DWORD v) {
        for (int i = 3; i >= 0; i--)
            out += (char)((v >> (i * 8)) & 0xFF);
    };
    std::string png("\x89PNG\r\n\x1a\n", 8);
    auto Chunk = [&](const char* type, const std::string& data) {
        Be32(png, (DWORD)data.size());
        // Each chunk's CRC covers its type and data but not its length.
        std::string body = std::string(type, 4) + data;
        DWORD crc = 0xFFFFFFFF;
        for (unsigned char c : body)
            crc = s_crc[(crc ^ c) & 0xFF] ^ (crc >> 8);
        png += body;
        Be32(png, crc ^ 0xFFFFFFFF);
    };
    std::string ihdr;
    Be32(ihdr, w);
    Be32(ihdr, h);
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);
    Chunk("IHDR", ihdr);

    std::string raw;
    for (int y = 0; y < h; y++) {
        // Each scanline begins with filter type 0, so its bytes are stored as they are.
        raw += '\0';
        for (int x = 0; x < w; x++) {
            DWORD v = pixels[(size_t)y * w + x];
            raw += (char)((v >> 16) & 0xFF);
            raw += (char)((v >> 8) & 0xFF);
            raw += (char)(v & 0xFF);
        }
    }
    // Stored (uncompressed) deflate blocks.
    std::string z("\x78\x01", 2);
    DWORD a = 1, b = 0;
    for (unsigned char c : raw) {
        // Adler-32 of the raw scanlines, which the zlib stream ends with.
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    // A stored block holds at most 65535 bytes: 70000 raw bytes give a block of 65535, then a
    // final one of 4465. The pos == 0 test still writes one empty final block when w or h is 0.
    for (size_t pos = 0; pos < raw.size() || pos == 0;) {
        size_t n = std::min<size_t>(65535, raw.size() - pos);
        bool bLast = pos + n >= raw.size();
        z += (char)(bLast ? 1 : 0);
        z += (char)(n & 0xFF);
        z += (char)(n >> 8);
        // LEN and NLEN are written little-endian, NLEN being the complement of LEN.
        z += (char)(~n & 0xFF);
        z += (char)((~n >> 8) & 0xFF);
        z.append(raw, pos, n);
        pos += n;
        if (bLast)
            break;
    }
    // Unlike the block lengths, the checksum is big-endian.
    Be32(z, (b << 16) | a);
    Chunk("IDAT", z);
    Chunk("IEND", "");
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(png.data(), 1, png.size(), f) == png.size();
    // fclose is checked as well, since a buffered write can fail only when the file is closed.
    return fclose(f) == 0 && ok;
}

std::vector<DWORD> CaptureWindow(HWND hWnd, int& w, int& h)
{
    RECT rc;
    GetWindowRect(hWnd, &rc);
    w = rc.right - rc.left;
    h = rc.bottom - rc.top;
    HDC hScreen = GetDC(nullptr);
    HDC hMem = CreateCompatibleDC(hScreen);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = w;
    // A negative height makes the DIB top-down, so rows come out front row first.
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    DWORD* pBits = nullptr;
    HBITMAP hBmp = CreateDIBSection(hMem, &bi, DIB_RGB_COLORS, (void**)&pBits, nullptr, 0);
    std::vector<DWORD> pixels;
    if (hBmp && pBits) {
        HGDIOBJ hOld = SelectObject(hMem, hBmp);
        // The copy is taken from the screen at the window's rectangle, so anything covering the
        // window is captured too.
        BitBlt(hMem, 0, 0, w, h, hScreen, rc.left, rc.top, SRCCOPY);
        // GDI may batch the blit; the flush is needed before the bits are read.
        GdiFlush();
        pixels.assign(pBits, pBits + (size_t)w * h);
        for (DWORD& v : pixels)
            v &= 0xFFFFFF;
        SelectObject(hMem, hOld);
        DeleteObject(hBmp);
    }
    DeleteDC(hMem);
    ReleaseDC(nullptr, hScreen);
    return pixels;
}

std::string TestEnv(const char* pszName)
{
    char sz[MAX_PATH] = "";
    DWORD n = GetEnvironmentVariableA(pszName, sz, sizeof(sz));
    // The call returns 0 when the variable is unset and the needed size when the buffer is too
    // small; both cases give an empty string.
    return n > 0 && n < sizeof(sz) ? sz : "";
}
