// Core definitions of the application framework: Windows headers, debug
// helpers and the small value types (points, rectangles) used everywhere.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <richedit.h>
#include <stdarg.h>
#include <stdio.h>

#include <type_traits>

// Debug trace to the debugger (OutputDebugString); compiled out of release builds.
// Chooses a deleted overload of a printf-style function when one of the
// arguments is an object that "..." cannot carry (a CString, a std::string).
template <class... Args>
using AfxEnableIfNonTrivialArg = std::enable_if_t<
    ((std::is_class_v<std::decay_t<Args>> && !std::is_trivially_copyable_v<std::decay_t<Args>>) || ...), int>;

void AfxTrace(const char* pszFormat, ...) __attribute__((format(__MINGW_PRINTF_FORMAT, 1, 2)));
template <class... Args, AfxEnableIfNonTrivialArg<Args...> = 0>
void AfxTrace(const char* pszFormat, const Args&... args) = delete;
#ifdef _DEBUG
// Without a debugger to take the text, its arguments are not even worked out.
#define TRACE(...) (::IsDebuggerPresent() ? AfxTrace(__VA_ARGS__) : (void)0)
#define ASSERT(f) ((f) ? (void)0 : AfxAssertFailed(__FILE__, __LINE__, #f))
#define VERIFY(f) ASSERT(f)
#else
#define TRACE(...) ((void)0)
#define ASSERT(f) ((void)0)
#define VERIFY(f) ((void)(f))
#endif
void AfxAssertFailed(const char* pszFile, int nLine, const char* pszExpr);

// Standard command ids.
#define ID_HELP 0xE146

#ifndef PASCAL
#define PASCAL __stdcall
#endif

class CPoint : public POINT
{
public:
    CPoint() { x = y = 0; }
    CPoint(int ix, int iy)
    {
        x = ix;
        y = iy;
    }
    CPoint(POINT pt)
    {
        x = pt.x;
        y = pt.y;
    }
    explicit CPoint(LPARAM lParam)
    {
        x = (short)LOWORD(lParam);
        y = (short)HIWORD(lParam);
    }
    bool operator==(POINT pt) const { return x == pt.x && y == pt.y; }
    bool operator!=(POINT pt) const { return !(*this == pt); }
};

class CSize : public SIZE
{
public:
    CSize() { cx = cy = 0; }
    CSize(int w, int h)
    {
        cx = w;
        cy = h;
    }
};

class CRect : public RECT
{
public:
    CRect() { left = top = right = bottom = 0; }
    CRect(int l, int t, int r, int b)
    {
        left = l;
        top = t;
        right = r;
        bottom = b;
    }
    CRect(const RECT& rc) { CopyRect(this, &rc); }
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CPoint TopLeft() const { return CPoint(left, top); }
    CPoint BottomRight() const { return CPoint(right, bottom); }
    BOOL PtInRect(POINT pt) const { return ::PtInRect(this, pt); }
    BOOL IsRectEmpty() const { return ::IsRectEmpty(this); }
    void OffsetRect(int dx, int dy) { ::OffsetRect(this, dx, dy); }
    void InflateRect(int dx, int dy) { ::InflateRect(this, dx, dy); }
    void SetRect(int l, int t, int r, int b) { ::SetRect(this, l, t, r, b); }
    operator LPRECT() { return this; }
    operator LPCRECT() const { return this; }
};
