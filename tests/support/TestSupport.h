// Helpers shared by the GoogleTest suites that drive real windows under Wine.
#pragma once

#include "Framework/Afx.h"

#include <atomic>
#include <functional>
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

// Watches, from a thread of its own, for a message box (a top-level dialog of
// this process) that shows a given text; records the text and presses the
// given button of the first one it sees.
class CMessageBoxWatcher
{
public:
    explicit CMessageBoxWatcher(int nButton = IDOK, DWORD timeoutMs = 10000);
    ~CMessageBoxWatcher();
    // Every text the box showed, joined by '\n' (caption first).
    std::string Seen() const;
    bool Found() const { return m_found.load(); }

private:
    void Run();
    int m_nButton;
    DWORD m_timeoutMs;
    std::atomic<bool> m_found{false};
    std::atomic<bool> m_stop{false};
    mutable CRITICAL_SECTION m_lock;
    std::string m_seen;
    std::thread m_thread;
};

// Makes the common controls (list view, tree view, date-time picker...) available.
void InitTestControls();

// Writes the bytes to a file (binary); fails the test when it cannot.
void WriteTestFile(const std::string& path, const std::string& bytes);
// The file's bytes, or "<missing>" when it cannot be read.
std::string ReadTestFile(const std::string& path);
// A 24-bit bottom-up BMP file whose pixel (x, y) from the top left is pixel(x, y).
void WriteTestBmp(const std::string& path, int w, int h, const std::function<COLORREF(int, int)>& pixel);

// Writes an 8-bit RGB PNG of the pixels (top-down rows of 0x00RRGGBB); false when the file cannot be written.
bool WritePng(const std::string& path, int w, int h, const std::vector<DWORD>& pixels);
// Saves what the screen shows of the window as a PNG.
bool SaveWindowPng(HWND hWnd, const std::string& path);
