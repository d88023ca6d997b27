// Times the start-up of the whole program: from starting Carvelo.exe to its main
// window shown, restored and painted (neither it nor any window in it waits for
// paint), then asks the program to quit. Takes turns between the program folders
// given, so that each sees the same load, and prints per folder the median:
//
//     STARTUP|<folder>|<median ms>|<runs>
//
//     bench_startup.exe [--repeat 7] folder...
//
// Each folder holds a copy of the program with everything it needs to start (run by
// bench/run_ui.sh, which makes them); no other copy may run in the Wine prefix.
#include "BenchClock.h"

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{

const char TITLE[] = "Quelp Carvelo";
const UINT WM_QUIT_REQUEST = WM_APP + 1;

BOOL CALLBACK FindPendingPaint(HWND hWnd, LPARAM lParam)
{
    if (IsWindowVisible(hWnd) && GetUpdateRect(hWnd, nullptr, FALSE)) {
        *(bool*)lParam = true;
        return FALSE;
    }
    return TRUE;
}

// The program's main window once it is shown, restored and painted, with all in it.
HWND PaintedMainWindow(DWORD dwProcess)
{
    HWND hWnd = FindWindowA(nullptr, TITLE);
    DWORD dwOwner = 0;
    if (!hWnd || (GetWindowThreadProcessId(hWnd, &dwOwner), dwOwner != dwProcess))
        return nullptr;
    if (!IsWindowVisible(hWnd) || IsIconic(hWnd) || GetUpdateRect(hWnd, nullptr, FALSE))
        return nullptr;
    bool bPending = false;
    EnumChildWindows(hWnd, FindPendingPaint, (LPARAM)&bPending);
    return bPending ? nullptr : hWnd;
}

// One start: the time to the painted main window, or a negative number on failure.
double StartOnce(const std::string& strFolder)
{
    std::string strExe = strFolder + "\\Carvelo.exe";
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    double dStart = Now();
    if (!CreateProcessA(strExe.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, strFolder.c_str(), &si, &pi)) {
        fprintf(stderr, "cannot start %s (error %lu)\n", strExe.c_str(), GetLastError());
        return -1;
    }
    double dShown = -1;
    HWND hWnd = nullptr;
    while (Now() - dStart < 60000) {
        hWnd = PaintedMainWindow(pi.dwProcessId);
        if (hWnd) {
            dShown = Now() - dStart;
            break;
        }
        if (WaitForSingleObject(pi.hProcess, 1) == WAIT_OBJECT_0) {
            fprintf(stderr, "%s ended before its main window showed\n", strExe.c_str());
            break;
        }
    }
    if (hWnd)
        PostMessageA(hWnd, WM_QUIT_REQUEST, 10, 0);
    if (WaitForSingleObject(pi.hProcess, 20000) != WAIT_OBJECT_0) {
        TerminateProcess(pi.hProcess, 1);
        WaitForSingleObject(pi.hProcess, 5000);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return dShown;
}

} // namespace

int main(int argc, char** argv)
{
    int nRepeat = 7;
    std::vector<std::string> folders;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--repeat") == 0 && i + 1 < argc)
            nRepeat = std::max(1, atoi(argv[++i]));
        else
            folders.push_back(argv[i]);
    }
    if (folders.empty()) {
        fprintf(stderr, "usage: bench_startup.exe [--repeat 7] folder...\n");
        return 2;
    }
    std::vector<std::vector<double>> times(folders.size());
    // A first start of each, not counted: the files come into the cache.
    for (const std::string& strFolder : folders) {
        if (StartOnce(strFolder) < 0)
            return 1;
    }
    for (int nRun = 0; nRun < nRepeat; nRun++) {
        for (size_t i = 0; i < folders.size(); i++) {
            double d = StartOnce(folders[i]);
            if (d < 0)
                return 1;
            times[i].push_back(d);
        }
    }
    for (size_t i = 0; i < folders.size(); i++) {
        std::sort(times[i].begin(), times[i].end());
        printf("STARTUP|%s|%.1f|%d\n", folders[i].c_str(), times[i][times[i].size() / 2], nRepeat);
    }
    return 0;
}
