// Helpers shared by the GoogleTest suites that drive real windows under Wine.
#pragma once

#include "Framework/Afx.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

// Dispatches this thread's messages until pred() holds or timeoutMs passes;
// answers pred().
template <class Pred> bool PumpUntil(Pred pred, DWORD timeoutMs = 5000)
{
    DWORD start = GetTickCount();
    while (!pred()) {
        if (GetTickCount() - start > timeoutMs)
            return pred();
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

// Dispatches this thread's messages for the given time.
void PumpFor(DWORD ms);

// Calls a function at every tick of a timer of this thread, in whatever message loop runs
// (the modal ones included), while it lives; a tick that comes while the last one runs is dropped.
class CTicker
{
public:
    explicit CTicker(std::function<void()> fnTick, UINT nPeriodMs = 50);
    ~CTicker();
    CTicker(const CTicker&) = delete;
    CTicker& operator=(const CTicker&) = delete;

private:
    static void CALLBACK OnTimer(HWND, UINT, UINT_PTR nTimer, DWORD);
    static std::map<UINT_PTR, CTicker*> s_active;
    std::function<void()> m_fnTick;
    UINT_PTR m_nTimer;
    bool m_bBusy = false;
};

// Watches, from a thread of its own, for message boxes (top-level dialogs of
// this process with a text and the given button) and presses that button of
// each in turn, up to nBoxes boxes; onBox, when given, runs on the watcher's
// thread with the box's texts before the button is pressed, once the box is shown
// and its thread takes messages (see WaitUntilShown). It watches until it is
// destroyed or for timeoutMs, never less than two minutes: a box shown late on
// a busy machine is still answered, where giving up would leave its test hung.
class CMessageBoxWatcher
{
public:
    explicit CMessageBoxWatcher(int nButton = IDOK, DWORD timeoutMs = 10000, int nBoxes = 1,
                                std::function<void(const std::string&)> onBox = nullptr);
    ~CMessageBoxWatcher();
    // Every text the boxes showed, joined by '\n' (each box's caption first).
    std::string Seen() const;
    bool Found() const { return m_nFound.load() > 0; }
    // How many boxes were answered.
    int Count() const { return m_nFound.load(); }

private:
    void Run();
    int m_nButton;
    DWORD m_timeoutMs;
    int m_nBoxes;
    std::function<void(const std::string&)> m_onBox;
    std::atomic<int> m_nFound{0};
    std::atomic<bool> m_stop{false};
    mutable CRITICAL_SECTION m_lock;
    std::string m_seen;
    std::thread m_thread;
};

// From a thread of its own, presses a button of every visible top-level window
// of this process whose title starts with a prefix: the i-th window found gets
// the i-th command (the last one repeats). Records each window's texts.
class CWindowPresser
{
public:
    CWindowPresser(std::string strPrefix, std::vector<int> commands)
        : m_strPrefix(std::move(strPrefix)), m_commands(std::move(commands))
    {
        InitializeCriticalSection(&m_lock);
        m_thread = std::thread([this] { Run(); });
    }
    ~CWindowPresser()
    {
        m_stop = true;
        m_thread.join();
        DeleteCriticalSection(&m_lock);
    }
    // Title and child texts of every window pressed, joined by '\n'.
    std::vector<std::string> Seen() const
    {
        EnterCriticalSection(&m_lock);
        std::vector<std::string> v = m_seen;
        LeaveCriticalSection(&m_lock);
        return v;
    }

private:
    struct Search {
        CWindowPresser* self;
        std::vector<HWND> found;
    };
    // The window's text as stored, without a message to its thread (which may
    // be waiting for this one).
    static std::string TextOf(HWND hWnd)
    {
        WCHAR wsz[2048];
        int n = InternalGetWindowText(hWnd, wsz, 2048);
        char sz[4096];
        n = WideCharToMultiByte(1252, 0, wsz, n, sz, sizeof(sz), nullptr, nullptr);
        return std::string(sz, n > 0 ? n : 0);
    }
    static BOOL CALLBACK FindProc(HWND hWnd, LPARAM lParam)
    {
        Search* s = reinterpret_cast<Search*>(lParam);
        DWORD pid = 0;
        GetWindowThreadProcessId(hWnd, &pid);
        if (pid == GetCurrentProcessId() && IsWindowVisible(hWnd) && TextOf(hWnd).rfind(s->self->m_strPrefix, 0) == 0)
            s->found.push_back(hWnd);
        return TRUE;
    }
    static BOOL CALLBACK CollectText(HWND hWnd, LPARAM lParam)
    {
        std::string text = TextOf(hWnd);
        if (!text.empty())
            *reinterpret_cast<std::string*>(lParam) += "\n" + text;
        return TRUE;
    }
    void Run()
    {
        std::set<HWND> pressed;
        size_t nPressed = 0;
        DWORD start = GetTickCount();
        while (!m_stop && GetTickCount() - start < 120000) {
            for (auto it = pressed.begin(); it != pressed.end();)
                it = IsWindow(*it) && IsWindowVisible(*it) ? std::next(it) : pressed.erase(it);
            Search s{this, {}};
            EnumWindows(FindProc, (LPARAM)&s);
            for (HWND hWnd : s.found) {
                if (pressed.count(hWnd))
                    continue;
                std::string text = TextOf(hWnd);
                EnumChildWindows(hWnd, CollectText, (LPARAM)&text);
                EnterCriticalSection(&m_lock);
                m_seen.push_back(text);
                LeaveCriticalSection(&m_lock);
                int nCommand = m_commands[std::min(nPressed, m_commands.size() - 1)];
                PostMessageA(hWnd, WM_COMMAND, MAKEWPARAM(nCommand, BN_CLICKED), 0);
                pressed.insert(hWnd);
                nPressed++;
            }
            Sleep(10);
        }
    }

    std::string m_strPrefix;
    std::vector<int> m_commands;
    std::atomic<bool> m_stop{false};
    mutable CRITICAL_SECTION m_lock;
    std::vector<std::string> m_seen;
    std::thread m_thread;
};

// Makes the common controls (list view, tree view, date-time picker...) available.
void InitTestControls();

// Copies the files of a folder (not its subfolders) into another, made when missing.
void CopyFolder(const std::string& from, const std::string& to);
// The names of the files (not folders) that match a pattern such as "History\\*".
std::vector<std::string> FilesMatching(const std::string& pattern);
// Removes the files of a folder, then the folder.
void RemoveFolder(const std::string& folder);
// Writes the bytes to a file (binary); fails the test when it cannot.
void WriteTestFile(const std::string& path, const std::string& bytes);
// The file's bytes, or "<missing>" when it cannot be read.
std::string ReadTestFile(const std::string& path);
// A 24-bit bottom-up BMP file whose pixel (x, y) from the top left is pixel(x, y).
void WriteTestBmp(const std::string& path, int w, int h, const std::function<COLORREF(int, int)>& pixel);
// An 8-bit RGB PNG file of the pixels (top-down rows, 0x00RRGGBB); false when it cannot be written.
bool WriteTestPng(const std::string& path, int w, int h, const std::vector<DWORD>& pixels);
// What the screen shows of the window (top-down rows, 0x00RRGGBB), with its width and height.
std::vector<DWORD> CaptureWindow(HWND hWnd, int& w, int& h);
// The first visible top-level window of the process for which match() holds, or NULL.
HWND FindProcessWindow(DWORD dwPid, const std::function<bool(HWND)>& match);
// The first visible top-level window of this process for which match() holds, once there is one; NULL when none
// comes within the bound. A dialog of the common controls can take many seconds to open on a busy machine, and the
// test that waits for it to answer it stands still until it does.
HWND WaitForProcessWindow(const std::function<bool(HWND)>& match, DWORD timeoutMs = 120000);
// A message box: a dialog with its text in the static control 0xFFFF.
bool IsMessageBox(HWND hWnd);
// The top-level windows in z-order, the front first, as one list taken at once.
std::vector<HWND> TopLevelWindows();
// The process's message boxes shown, in front first.
std::vector<HWND> ShownMessageBoxes();
// Whether hAbove comes before hBelow in the z-order of the top-level windows.
bool IsAbove(HWND hAbove, HWND hBelow);
// From another thread: waits until a window found is visible and its thread takes messages (a modal box
// then runs its loop, its start done). False when timeoutMs passes first.
bool WaitUntilShown(HWND hWnd, DWORD timeoutMs = 15000);

// How the process's message boxes stood over a window that should own them.
struct CBoxScene {
    int nShown = 0;             // message boxes of the process shown
    bool bOwnedByMain = false;  // the one in front is owned by the window
    bool bInFront = false;      // and is above it
    bool bMainDisabled = false; // the window takes no clicks
    bool Holds() const { return nShown == 1 && bOwnedByMain && bInFront && bMainDisabled; }
    std::string Describe() const;
};
// From another thread: the scene over hMain once one message box is shown, owned by hMain and in front of it,
// with hMain disabled; or the scene last seen when timeoutMs passes.
CBoxScene WaitForBoxScene(HWND hMain, DWORD timeoutMs = 15000);

// Made on a thread; from any other thread, WaitUntilDispatched waits until that thread's message loop (whichever
// runs, a modal one too) has dispatched every message posted to the thread before the call.
class CPostedMessages
{
public:
    CPostedMessages();
    ~CPostedMessages();
    CPostedMessages(const CPostedMessages&) = delete;
    CPostedMessages& operator=(const CPostedMessages&) = delete;
    bool WaitUntilDispatched(DWORD timeoutMs = 15000);

private:
    static LRESULT CALLBACK WndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    HWND m_hWnd;
    std::atomic<LONG> m_nPosted{0};
    std::atomic<LONG> m_nDispatched{0};
};

struct CTestChildResult {
    DWORD dwExit = 0;
    std::string caption; // of the message box it showed, empty when none
    std::string text;
};
// Runs one test of this program (a DISABLED_ one, by its full name) in a child process whose output is
// discarded; answers the first message box the child shows with OK and records it. The child inherits
// this process's environment. The time limit is for a child that hangs: a slow machine stays well within it.
CTestChildResult RunTestChild(const std::string& test, DWORD timeoutMs = 120000);

// The value of an environment variable, empty when it is not set.
std::string TestEnv(const char* pszName);
