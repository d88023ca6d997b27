#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <vector>

void PumpFor(DWORD ms)
{
    DWORD start = GetTickCount();
    PumpUntil([&] { return GetTickCount() - start >= ms; }, ms + 1000);
}

void InitTestControls()
{
    static bool done;
    if (done)
        return;
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES | ICC_DATE_CLASSES};
    InitCommonControlsEx(&icc);
    done = true;
}

CMessageBoxWatcher::CMessageBoxWatcher(int nButton, DWORD timeoutMs) : m_nButton(nButton), m_timeoutMs(timeoutMs)
{
    InitializeCriticalSection(&m_lock);
    m_thread = std::thread([this] { Run(); });
}

CMessageBoxWatcher::~CMessageBoxWatcher()
{
    m_stop = true;
    m_thread.join();
    DeleteCriticalSection(&m_lock);
}

std::string CMessageBoxWatcher::Seen() const
{
    EnterCriticalSection(&m_lock);
    std::string s = m_seen;
    LeaveCriticalSection(&m_lock);
    return s;
}

namespace
{

struct FindBox {
    DWORD pid;
    HWND found;
};

BOOL CALLBACK FindBoxProc(HWND hWnd, LPARAM lParam)
{
    FindBox* f = reinterpret_cast<FindBox*>(lParam);
    DWORD pid = 0;
    GetWindowThreadProcessId(hWnd, &pid);
    char cls[32];
    // A message box is a visible dialog whose buttons include the one we press.
    if (pid == f->pid && IsWindowVisible(hWnd) && GetClassNameA(hWnd, cls, sizeof(cls)) && strcmp(cls, "#32770") == 0 &&
        GetDlgItem(hWnd, IDOK | 0) != nullptr && GetDlgItem(hWnd, 0xFFFF) != nullptr) {
        f->found = hWnd;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK CollectText(HWND hWnd, LPARAM lParam)
{
    char buf[1024];
    if (GetWindowTextA(hWnd, buf, sizeof(buf)) > 0) {
        std::string* s = reinterpret_cast<std::string*>(lParam);
        *s += '\n';
        *s += buf;
    }
    return TRUE;
}

} // namespace

void CMessageBoxWatcher::Run()
{
    DWORD start = GetTickCount();
    while (!m_stop && GetTickCount() - start < m_timeoutMs) {
        FindBox f = {GetCurrentProcessId(), nullptr};
        EnumWindows(FindBoxProc, (LPARAM)&f);
        if (f.found) {
            char caption[256] = "";
            GetWindowTextA(f.found, caption, sizeof(caption));
            std::string text = caption;
            EnumChildWindows(f.found, CollectText, (LPARAM)&text);
            EnterCriticalSection(&m_lock);
            m_seen = text;
            LeaveCriticalSection(&m_lock);
            m_found = true;
            PostMessageA(f.found, WM_COMMAND, MAKEWPARAM(m_nButton, BN_CLICKED), 0);
            return;
        }
        Sleep(20);
    }
}

void WriteTestFile(const std::string& path, const std::string& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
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
    int nStride = (w * 3 + 3) & ~3;
    BITMAPFILEHEADER bfh = {};
    BITMAPINFOHEADER bih = {};
    bih.biSize = sizeof(bih);
    bih.biWidth = w;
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
