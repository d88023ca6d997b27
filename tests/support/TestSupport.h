// Helpers shared by the GoogleTest suites that drive real windows under Wine.
#pragma once

#include "Framework/Afx.h"

#include <atomic>
#include <functional>
#include <map>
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
// thread with the box's texts before the button is pressed. It watches until it
// is destroyed or for timeoutMs, never less than two minutes: a box shown late on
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
// A message box: a dialog with its text in the static control 0xFFFF.
bool IsMessageBox(HWND hWnd);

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
