// The skin object on real windows: loading sections, notifications from the
// mouse and hot keys, painting from the back buffer, the element kinds and the
// window region. Fatal loader errors run in a child process of this program.
#include "Skin/Skin.h"
#include "Skin/SkinElement.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <utility>
#include <vector>

namespace
{

// Drives a CSkin attached to real top-level windows and checks what it does through what the
// window receives and what its back buffer holds. Windows come from one registered test class. Its
// procedure records the skin's WM_SKIN_NOTIFY messages and the erase, move and paint messages in
// the CWindowLog that g_pLog points to, which is set only while a test runs. The SkinWindow
// fixture writes the bitmaps, wraps a section text in "[Test]" and "END", attaches a CTestSkin and
// shows the window; tests then send mouse and key messages synchronously and read pixels through
// CTestSkin. Loader errors that end the program run in a child copy of this program, steered by
// SKIN_CHILD_ environment variables and judged by its exit code and message box.
const UINT WM_SKIN_NOTIFY = WM_APP;

const COLORREF RED = RGB(255, 0, 0);
const COLORREF GREEN = RGB(0, 255, 0);
const COLORREF BLUE = RGB(0, 0, 255);
const COLORREF WHITE = RGB(255, 255, 255);
const COLORREF YELLOW = RGB(255, 255, 0);

// A one-colour BMP file.
void WriteBmp(const std::string& name, int w, int h, COLORREF cr)
{
    // Every pixel gets the same colour, since the callback ignores its coordinates.
    WriteTestBmp(name, w, h, [cr](int, int) { return cr; });
}

std::string Rgb(COLORREF cr)
{
    char sz[32];
    // Turns a colour into text such as "(255,0,0)", so a failed comparison prints readable
    // channels instead of a packed number.
    snprintf(sz, sizeof(sz), "(%d,%d,%d)", GetRValue(cr), GetGValue(cr), GetBValue(cr));
    return sz;
}

// Exposes what the tests look at.
class CTestSkin : public CSkin
{
public:
    // Read-only views of CSkin's internals, so the tests can check hot keys, the element list, the
    // hot element and the back buffer without the skin exposing them.
    int HotKeys() const { return m_nHotKeys; }
    int HotKeyVk(int i) const { return m_nHotKeyVk[i]; }
    int HotKeyCmd(int i) const { return m_nHotKeyCmd[i]; }
    int Elements() const { return m_elements.GetCount(); }
    CSkinElement* Head() { return m_elements.GetHead(); }
    CSkinElement* Hot() const { return m_pHot; }
    HBITMAP BackBuffer() const { return m_hBackBuffer; }
    // A pixel of the back buffer.
    COLORREF Pixel(int x, int y) const { return m_hMemDC ? GetPixel(m_hMemDC, x, y) : CLR_INVALID; }
};

// What the test window (standing in for a dialog) received.
struct CWindowLog {
    // One pair per notification, in arrival order: the notify message's wParam, which the tests
    // compare with element ids, and its lParam code.
    std::vector<std::pair<int, int>> notes;
    int nErase = 0;
    int nEnterMove = 0;
    int nPaint = 0;
    // True when the window had no update region left by the time its own WM_PAINT handler ran,
    // meaning the skin had already painted and validated it.
    bool bPaintValidated = false;
    COLORREF crPaintPixel = CLR_INVALID;
    // Where the WM_PAINT handler samples the screen into crPaintPixel.
    POINT ptProbe = {0, 0};
    // Runs inside the notification, before the skin's handler continues, so a test can look at the
    // back buffer at that moment.
    std::function<void(WPARAM, LPARAM)> onNotify;
};

// Null outside a test, so the window procedure then logs nothing and only forwards to
// DefWindowProcA.
CWindowLog* g_pLog = nullptr;

LRESULT CALLBACK TestWndProc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam)
{
    if (g_pLog) {
        switch (nMsg) {
        case WM_SKIN_NOTIFY:
            g_pLog->notes.push_back({(int)wParam, (int)lParam});
            if (g_pLog->onNotify)
                g_pLog->onNotify(wParam, lParam);
            // The notification is consumed here and never reaches DefWindowProcA.
            return 0;
        case WM_ERASEBKGND:
            g_pLog->nErase++;
            break;
        case WM_ENTERSIZEMOVE:
            g_pLog->nEnterMove++;
            break;
        case WM_PAINT: {
            g_pLog->nPaint++;
            // GetUpdateRect returns zero when there is nothing left to paint.
            g_pLog->bPaintValidated = !GetUpdateRect(hWnd, nullptr, FALSE);
            // Reads the screen through a window DC rather than the back buffer, so the sample
            // shows what actually reached the window.
            HDC hDC = GetDC(hWnd);
            g_pLog->crPaintPixel = GetPixel(hDC, g_pLog->ptProbe.x, g_pLog->ptProbe.y);
            ReleaseDC(hWnd, hDC);
            break;
        }
        default:
            break;
        }
    }
    // Every message, logged or not, except the notification ends in the default procedure.
    return DefWindowProcA(hWnd, nMsg, wParam, lParam);
}

const char* TestClass()
{
    // The class is registered once per process; later calls only return its name.
    static bool s_bRegistered = false;
    if (!s_bRegistered) {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = TestWndProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        // A black background, so any area the skin does not paint stays distinguishable from the
        // test colours.
        wc.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
        wc.lpszClassName = "SkinTestWindow";
        // CS_DBLCLKS lets the system turn a second quick click into WM_LBUTTONDBLCLK for this
        // class.
        wc.style = CS_DBLCLKS;
        RegisterClassA(&wc);
        s_bRegistered = true;
    }
    return "SkinTestWindow";
}

HWND NewWindow(int w, int h, DWORD dwStyle = WS_POPUP)
{
    // A top-level window at 40,40 with no parent or menu, hidden until the fixture shows it.
    return CreateWindowExA(0, TestClass(), "skin test", dwStyle, 40, 40, w, h, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
}

// A window of 200 x 150 with a skin attached and one section loaded from the given text.
class SkinWindow : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Written once for the whole suite; red, green, blue and yellow are 50 x 50, so an element
        // without XE and YE gets that natural size, and white is 10 x 10.
        WriteBmp("red.bmp", 50, 50, RED);
        WriteBmp("green.bmp", 50, 50, GREEN);
        WriteBmp("blue.bmp", 50, 50, BLUE);
        WriteBmp("white.bmp", 10, 10, WHITE);
        WriteBmp("yellow.bmp", 50, 50, YELLOW);
    }
    void SetUp() override
    {
        // A fresh log for each test, and the window procedure writes into it from here on.
        m_log = CWindowLog();
        g_pLog = &m_log;
        // Clears the skin's global g_skinLastMouseFlags, so no mouse state from an earlier test
        // carries over.
        g_skinLastMouseFlags = 0;
    }
    void TearDown() override
    {
        // The skin is destroyed while its window still exists, and only then the window; clearing
        // g_pLog last keeps the destroy messages from touching a stale log.
        m_skin.reset();
        if (m_hWnd)
            DestroyWindow(m_hWnd);
        g_pLog = nullptr;
    }

    // Attaches, loads "[Test]" and shows the window, which paints it once.
    void Load(const std::string& section, int w = 200, int h = 150, bool bShow = true)
    {
        // Load must be called once per window: it overwrites test.ini and creates a new window
        // each time, and the ASSERTs only leave this helper, not the calling test.
        WriteTestFile("test.ini", "[Test]\r\n" + section + "\r\nEND\r\n");
        m_hWnd = NewWindow(w, h);
        ASSERT_NE(m_hWnd, nullptr);
        m_skin.reset(new CTestSkin);
        ASSERT_TRUE(m_skin->Attach(m_hWnd, WM_SKIN_NOTIFY));
        ASSERT_TRUE(m_skin->LoadSection("test.ini", "[Test]"));
        // With bShow false nothing is painted yet, so the back buffer stays null, which the
        // first-paint tests rely on.
        if (bShow)
            Show();
    }
    void Show()
    {
        ShowWindow(m_hWnd, SW_SHOWNOACTIVATE);
        // UpdateWindow sends the first WM_PAINT at once, and that paint is what creates the back
        // buffer checked next.
        UpdateWindow(m_hWnd);
        ASSERT_NE(m_skin->BackBuffer(), nullptr);
    }
    // SendMessageA returns only after the skin and the test procedure have handled the message, so
    // notes are complete on return; MAKELPARAM packs x into the low word and y into the high word.
    void Mouse(UINT nMsg, int x, int y, WPARAM flags = 0) { SendMessageA(m_hWnd, nMsg, flags, MAKELPARAM(x, y)); }

    CWindowLog m_log;
    HWND m_hWnd = nullptr;
    std::unique_ptr<CTestSkin> m_skin;
};

// ---- Mouse notifications ----

struct MouseStep {
    // One mouse message as Mouse sends it: the message, its client coordinates and its key flags.
    UINT nMsg;
    int x, y;
    WPARAM flags;
};

struct NotifyCase {
    // The scoped trace label, so a failed case names itself.
    const char* pszName;
    std::vector<MouseStep> steps;
    // The notifications expected over all steps, as (id, code) pairs, in order.
    std::vector<std::pair<int, int>> expected;
};

// A (id 10) at 10..59, B (id 20) at 40..99, loaded after A and over it; D (id 30)
// at 130..169 x 10..49 under a RECTANGLE of id 0 at 120..180 x 0..60.
const char* const NOTIFY_SECTION = "BITMAP { ID 10 NORMAL { FILE red.bmp DEST { X 10 Y 10 XE 59 YE 59 } } }\r\n"
                                   "BITMAP { ID 20 NORMAL { FILE green.bmp DEST { X 40 Y 40 XE 99 YE 99 } } }\r\n"
                                   "BITMAP { ID 30 NORMAL { FILE blue.bmp DEST { X 130 Y 10 XE 169 YE 49 } } }\r\n"
                                   "RECTANGLE { NORMAL { X 120 Y 0 XE 180 YE 60 FILL { COLOR { 255 255 0 } } } }";

TEST_F(SkinWindow, NotificationSequences)
{
    // Short names keep the case table to one line a case.
    const UINT MOVE = WM_MOUSEMOVE, LDOWN = WM_LBUTTONDOWN, LUP = WM_LBUTTONUP, LDBL = WM_LBUTTONDBLCLK,
               RDOWN = WM_RBUTTONDOWN, RUP = WM_RBUTTONUP;
    const WPARAM L = MK_LBUTTON, R = MK_RBUTTON;
    const NotifyCase cases[] = {
        {"A onto B overlapping", {{MOVE, 20, 20, 0}, {MOVE, 45, 45, 0}}, {{10, 1}, {10, 4}, {20, 1}}},
        {"press and release", {{LDOWN, 20, 20, L}, {LUP, 20, 20, 0}}, {{10, 2}, {10, 5}}},
        {"double click",
         {{LDOWN, 20, 20, L}, {LUP, 20, 20, 0}, {LDBL, 20, 20, L}, {LUP, 20, 20, 0}},
         {{10, 2}, {10, 5}, {10, 2}, {10, 5}}},
        {"press, leave, release outside, return",
         {{LDOWN, 20, 20, L}, {MOVE, 5, 5, L}, {LUP, 5, 5, 0}, {MOVE, 20, 20, 0}},
         {{10, 2}, {10, 4}, {10, 1}}},
        {"press on A, release on B",
         {{LDOWN, 20, 20, L}, {MOVE, 80, 80, L}, {LUP, 80, 80, 0}},
         {{10, 2}, {10, 4}, {20, 2}, {20, 5}}},
        {"right press and release", {{RDOWN, 20, 20, R}, {RUP, 20, 20, 0}}, {{10, 3}, {10, 1}}},
        {"moving inside A", {{MOVE, 20, 20, 0}, {MOVE, 25, 25, 0}, {MOVE, 30, 22, 0}}, {{10, 1}}},
        {"id 0 hides what lies below it", {{MOVE, 150, 30, 0}, {LDOWN, 150, 30, L}, {LUP, 150, 30, 0}}, {}},
        {"middle button and wheel",
         {{MOVE, 20, 20, 0},
          {WM_MBUTTONDOWN, 20, 20, MK_MBUTTON},
          {WM_MBUTTONUP, 20, 20, 0},
          {WM_MOUSEWHEEL, 20, 20, 0}},
         {{10, 1}}},
    };
    for (const NotifyCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Each case needs a fresh window and skin, so the fixture's teardown and setup run by hand
        // before every case; the fixture tears down the last case itself.
        TearDown();
        SetUp();
        Load(NOTIFY_SECTION);
        for (const MouseStep& s : c.steps)
            Mouse(s.nMsg, s.x, s.y, s.flags);
        EXPECT_EQ(m_log.notes, c.expected);
    }
}

TEST_F(SkinWindow, NotificationComesBeforeTheElementHandler)
{
    Load("BITMAP { ID 10 NORMAL { FILE red.bmp } OVER { FILE green.bmp } }");
    std::vector<COLORREF> seen;
    // Samples the back buffer during each notification, before the element changes its image.
    m_log.onNotify = [&](WPARAM, LPARAM) { seen.push_back(m_skin->Pixel(5, 5)); };
    Mouse(WM_MOUSEMOVE, 5, 5);
    Mouse(WM_MOUSEMOVE, 100, 100);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(Rgb(seen[0]), Rgb(RED));   // code 1 while the element still shows NORMAL
    EXPECT_EQ(Rgb(seen[1]), Rgb(GREEN)); // code 4 while it still shows OVER
    // After leaving, the element shows NORMAL again.
    EXPECT_EQ(Rgb(m_skin->Pixel(5, 5)), Rgb(RED));
}

TEST_F(SkinWindow, WinMovePressStartsADragAfterReportingThePress)
{
    Load("BITMAP { ID 10 WINMOVE NORMAL { FILE red.bmp } }\r\nBITMAP { ID 11 NORMAL { FILE red.bmp DEST { X 100 } } }");
    int nEnterAtNotify = -1;
    m_log.onNotify = [&](WPARAM, LPARAM lParam) {
        if (lParam == SKIN_NOTIFY_LBUTTON)
            nEnterAtNotify = m_log.nEnterMove;
    };
    // The system's move loop ends at the button's release.
    PostMessageA(m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    Mouse(WM_MOUSEMOVE, 5, 5);
    Mouse(WM_LBUTTONDOWN, 5, 5, MK_LBUTTON);
    // Zero here means the press was reported before the drag began, since WM_ENTERSIZEMOVE is
    // counted only once the move loop starts.
    EXPECT_EQ(nEnterAtNotify, 0);
    EXPECT_EQ(m_log.nEnterMove, 1);
    ASSERT_GE(m_log.notes.size(), 2u);
    EXPECT_EQ(m_log.notes[0], std::make_pair(10, 1));
    EXPECT_EQ(m_log.notes[1], std::make_pair(10, 2));

    // Without WINMOVE nothing moves.
    m_log.nEnterMove = 0;
    Mouse(WM_MOUSEMOVE, 105, 5);
    Mouse(WM_LBUTTONDOWN, 105, 5, MK_LBUTTON);
    EXPECT_EQ(m_log.nEnterMove, 0);
}

TEST_F(SkinWindow, CaptureLossLeavesTheHotElement)
{
    Load("BITMAP { ID 10 NORMAL { FILE red.bmp } OVER { FILE green.bmp } }");
    Mouse(WM_MOUSEMOVE, 5, 5);
    EXPECT_NE(m_skin->Hot(), nullptr);
    // The lParam of WM_CAPTURECHANGED names the window gaining capture; when that is the skin's
    // own window the hot element is kept.
    SendMessageA(m_hWnd, WM_CAPTURECHANGED, 0, (LPARAM)m_hWnd); // to itself: nothing
    EXPECT_NE(m_skin->Hot(), nullptr);
    // Losing capture to no window leaves the hot element: it reports code 4 and goes back to
    // NORMAL.
    SendMessageA(m_hWnd, WM_CAPTURECHANGED, 0, 0);
    EXPECT_EQ(m_skin->Hot(), nullptr);
    EXPECT_EQ(m_log.notes, (std::vector<std::pair<int, int>>{{10, 1}, {10, 4}}));
    EXPECT_EQ(Rgb(m_skin->Pixel(5, 5)), Rgb(RED));
}

TEST_F(SkinWindow, TwoHotKeysOnOneKey)
{
    // Key names are matched without regard to case, as the lower-case "f5" shows; the third entry
    // names its key after three modifier words.
    Load("HOTKEY { 12 F5 CTRL }\r\nHOTKEY { 13 f5 }\r\nHOTKEY { 14 ALT SHIFT EXT Q }");
    ASSERT_EQ(m_skin->HotKeys(), 3);
    EXPECT_EQ(m_skin->HotKeyVk(0), 0x74);
    EXPECT_EQ(m_skin->HotKeyCmd(0), 12);
    // A key press alone reports nothing; hot keys fire on the key's release.
    SendMessageA(m_hWnd, WM_KEYDOWN, VK_F5, 0);
    EXPECT_TRUE(m_log.notes.empty());
    SendMessageA(m_hWnd, WM_KEYUP, VK_F5, 0);
    // Both F5 entries fire on the same release, in load order, each with code 5.
    EXPECT_EQ(m_log.notes, (std::vector<std::pair<int, int>>{{12, 5}, {13, 5}}));
    m_log.notes.clear();
    SendMessageA(m_hWnd, WM_KEYUP, 'Q', 0);
    EXPECT_EQ(m_log.notes, (std::vector<std::pair<int, int>>{{14, 5}}));
}

TEST(SkinKeyNames, TableRows)
{
    int nRows = 0, nLast = 0;
    // The table ends at the first row with a null name, and its rows must be sorted by key code,
    // equal codes allowed.
    for (const SKINKEYNAME* p = g_skinKeyNames; p->pszName; p++, nRows++) {
        EXPECT_GE(p->nVk, nLast) << p->pszName;
        nLast = p->nVk;
    }
    EXPECT_EQ(nRows, 123);
    // Finds a name's code by walking the table with SkinWordIs; -1 when no row matches.
    auto Code = [](const char* pszName) {
        for (const SKINKEYNAME* p = g_skinKeyNames; p->pszName; p++) {
            if (SkinWordIs(p->pszName, pszName))
                return p->nVk;
        }
        return -1;
    };
    // The rows expect lower-case names to match and two names to share one code; the names given
    // -1 must be absent from the table.
    const std::pair<const char*, int> rows[] = {
        {"back", 0x08}, {"HANJA", 0x19}, {"KANJI", 0x19}, {"ESCAPE", 0x1B}, {"0", 0x30},
        {"z", 0x5A},    {"SLEEP", 0x5F}, {"F24", 0x87},   {"RMENU", 0xA5},  {"ESC", -1},
        {"KANA", -1},   {"LBUTTON", -1}, {"CANCEL", -1},  {"OEM_1", -1},
    };
    for (auto& r : rows)
        EXPECT_EQ(Code(r.first), r.second) << r.first;
}

// ---- Painting ----

TEST_F(SkinWindow, EraseIsSwallowedAndPaintReachesTheDialogAfterTheSkin)
{
    m_log.ptProbe = {20, 20};
    Load("BITMAP { NORMAL { FILE red.bmp DEST { X 0 Y 0 XE 199 YE 149 } } }\r\n"
         "BITMAP { NORMAL { FILE blue.bmp DEST { X 10 Y 10 XE 29 YE 29 } } }");
    // The skin answers the erase itself with 1, so the test procedure never counts an erase.
    EXPECT_EQ(SendMessageA(m_hWnd, WM_ERASEBKGND, 0, 0), 1);
    InvalidateRect(m_hWnd, nullptr, TRUE);
    UpdateWindow(m_hWnd);
    EXPECT_EQ(m_log.nErase, 0);
    EXPECT_GE(m_log.nPaint, 1);
    EXPECT_TRUE(m_log.bPaintValidated);
    // The window procedure's own paint runs after the skin has painted the screen, so it already
    // sees the blue bitmap at 20,20.
    EXPECT_EQ(Rgb(m_log.crPaintPixel), Rgb(BLUE));
    // The back buffer holds both, the later one on top.
    EXPECT_EQ(Rgb(m_skin->Pixel(5, 5)), Rgb(RED));
    EXPECT_EQ(Rgb(m_skin->Pixel(20, 20)), Rgb(BLUE));
    // DEST ends are inclusive: X 10 to XE 29 covers 20 pixels, so 29,29 is blue and 30,30 falls
    // back to the red bitmap below.
    EXPECT_EQ(Rgb(m_skin->Pixel(29, 29)), Rgb(BLUE));
    EXPECT_EQ(Rgb(m_skin->Pixel(30, 30)), Rgb(RED));
}

// ---- BITMAP states ----

TEST_F(SkinWindow, BitmapWithOnlyNormalKeepsIt)
{
    Load("BITMAP { ID 10 NORMAL { FILE red.bmp } }");
    // With no other state images every state falls back to NORMAL, yet each step still notifies.
    const std::pair<UINT, WPARAM> steps[] = {
        {WM_MOUSEMOVE, 0}, {WM_LBUTTONDOWN, MK_LBUTTON}, {WM_LBUTTONUP, 0}, {WM_RBUTTONDOWN, MK_RBUTTON}};
    for (auto& s : steps) {
        Mouse(s.first, 5, 5, s.second);
        EXPECT_EQ(Rgb(m_skin->Pixel(5, 5)), Rgb(RED)) << s.first;
    }
    // Enter gives 1, left press 2, left release 5 and right press 3.
    EXPECT_EQ(m_log.notes, (std::vector<std::pair<int, int>>{{10, 1}, {10, 2}, {10, 5}, {10, 3}}));
}

TEST_F(SkinWindow, BitmapStateImages)
{
    Load("BITMAP { ID 10 NORMAL { FILE red.bmp } OVER { FILE green.bmp } }\r\n"
         "BITMAP { ID 11 NORMAL { FILE red.bmp DEST { X 100 } } OVER { FILE green.bmp DEST { X 100 } } "
         "DOWN { FILE blue.bmp DEST { X 100 } } RIGHT { FILE yellow.bmp DEST { X 100 } } }");
    // Each step lists the colour expected at 5,5 for the first element and at 105,5 for the
    // second.
    struct {
        UINT nMsg;
        int x;
        WPARAM flags;
        // Both elements take the 50-pixel natural size, so the second covers x 100 to 149 and x
        // 150 lies outside both.
        COLORREF crAt5, crAt105;
    } steps[] = {
        {WM_MOUSEMOVE, 5, 0, GREEN, RED},
        {WM_LBUTTONDOWN, 5, MK_LBUTTON, GREEN, RED}, // no DOWN: OVER
        {WM_MOUSEMOVE, 150, 0, RED, RED},
        {WM_MOUSEMOVE, 105, 0, RED, GREEN},
        {WM_LBUTTONDOWN, 105, MK_LBUTTON, RED, BLUE},
        {WM_LBUTTONUP, 105, 0, RED, GREEN},
        {WM_RBUTTONDOWN, 105, MK_RBUTTON, RED, YELLOW},
        {WM_MOUSEMOVE, 180, 0, RED, RED},
    };
    for (auto& s : steps) {
        Mouse(s.nMsg, s.x, 5, s.flags);
        SCOPED_TRACE(std::to_string(s.nMsg) + " at " + std::to_string(s.x));
        EXPECT_EQ(Rgb(m_skin->Pixel(5, 5)), Rgb(s.crAt5));
        EXPECT_EQ(Rgb(m_skin->Pixel(105, 5)), Rgb(s.crAt105));
    }
    // The screen follows the back buffer.
    UpdateWindow(m_hWnd);
    HDC hDC = GetDC(m_hWnd);
    EXPECT_EQ(Rgb(GetPixel(hDC, 105, 5)), Rgb(RED));
    // 149,49 is the last pixel of the second element: 100 + 50 - 1 across and 0 + 50 - 1 down.
    EXPECT_EQ(Rgb(GetPixel(hDC, 149, 49)), Rgb(RED));
    ReleaseDC(m_hWnd, hDC);
}

TEST_F(SkinWindow, SetTextWhileOverShowsNormalWithTheText)
{
    Load("BITMAP { ID 100 NORMAL { FILE white.bmp DEST { X 0 Y 0 XE 99 YE 39 } "
         "TEXT { FONT { FACE Tahoma HEIGHT 30 NONANTIALIASED } COLOR { 0 0 0 } CENTER } } "
         "OVER { FILE green.bmp DEST { X 0 Y 0 XE 99 YE 39 } } }");
    CSkinElement* pText = m_skin->FindElement(100);
    ASSERT_NE(pText, nullptr);
    Mouse(WM_MOUSEMOVE, 5, 5);
    // Hovering shows OVER, green.
    EXPECT_EQ(Rgb(m_skin->Pixel(5, 5)), Rgb(GREEN));
    pText->SetTextColor(0x1FF, 0, 0); // cut to 8 bits: (255, 0, 0)
    pText->SetText("WWW", 0);
    // Setting text while hovered redraws the NORMAL image, white, with the text on it.
    EXPECT_EQ(Rgb(m_skin->Pixel(2, 2)), Rgb(WHITE));
    int nRed = 0, nOther = 0;
    for (int y = 0; y < 40; y++) {
        for (int x = 0; x < 100; x++) {
            COLORREF cr = m_skin->Pixel(x, y);
            if (cr == RED)
                nRed++;
            else if (cr != WHITE)
                nOther++;
        }
    }
    // More than 30 red pixels shows the text was drawn in the new colour; no other colour shows no
    // OVER image remains.
    EXPECT_GT(nRed, 30);
    EXPECT_EQ(nOther, 0);
    // Leaving shows NORMAL, coming back OVER.
    Mouse(WM_MOUSEMOVE, 150, 100);
    EXPECT_EQ(Rgb(m_skin->Pixel(2, 2)), Rgb(WHITE));
    Mouse(WM_MOUSEMOVE, 5, 5);
    // The element is still hot after SetText, so leaving and returning switches between NORMAL and
    // OVER as before.
    EXPECT_EQ(Rgb(m_skin->Pixel(2, 2)), Rgb(GREEN));
}

TEST_F(SkinWindow, SetTextBeforeTheFirstPaintSetsTheHitRectangle)
{
    struct {
        const char* pszName;
        const char* pszSection;
        // When set, the element is driven into its OVER state by a direct call before any paint.
        bool bOverFirst;
        // The expected hit rectangle as left, top, right, bottom.
        RECT rcHit;
    } cases[] = {
        {"DEST box",
         "BITMAP { ID 100 NORMAL { FILE red.bmp DEST { X 10 Y 20 XE 109 YE 69 } } }",
         false,
         {10, 20, 109, 69}},
        {"natural size", "BITMAP { ID 100 NORMAL { FILE red.bmp DEST { X 30 Y 40 } } }", false, {30, 40, 80, 90}},
        {"NORMAL's box while OVER shows",
         "BITMAP { ID 100 NORMAL { FILE red.bmp DEST { X 5 Y 6 } } OVER { FILE white.bmp DEST { X 100 Y 90 } } }",
         true,
         {5, 6, 55, 56}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        TearDown();
        SetUp();
        Load(c.pszSection, 200, 150, false);
        CSkinElement* pText = m_skin->FindElement(100);
        ASSERT_NE(pText, nullptr);
        if (c.bOverFirst)
            pText->OnMouseOver(WM_MOUSEMOVE, 0, 0);
        // Confirms nothing has been painted, so SetText has to compute the rectangle itself.
        ASSERT_EQ(m_skin->BackBuffer(), nullptr);
        pText->SetText("text", 0);
        const RECT& rc = pText->GetHitRect();
        EXPECT_EQ(std::vector<LONG>({rc.left, rc.top, rc.right, rc.bottom}),
                  std::vector<LONG>({c.rcHit.left, c.rcHit.top, c.rcHit.right, c.rcHit.bottom}));
        // The element must also be found by hit testing at the rectangle's top-left corner.
        EXPECT_EQ(m_skin->ElementAt(c.rcHit.left, c.rcHit.top), pText);
    }
}

TEST_F(SkinWindow, SetTextOnOtherKindsDoesNothing)
{
    Load("BITMAP { NORMAL { FILE white.bmp DEST { X 0 Y 0 XE 199 YE 149 } } }\r\n"
         "RECTANGLE { NORMAL { X 10 Y 10 XE 60 YE 60 FILL { COLOR { 0 0 255 } } } }\r\n"
         "CONTROL { ID 7 NORMAL { X 0 Y 0 XE 5 YE 5 } }");
    ASSERT_EQ(m_skin->Elements(), 3);
    // Elements run from the last loaded at the head to the first loaded at the tail, so the
    // BITMAP, loaded first, is the id-0 element with no next.
    for (CSkinElement* p = m_skin->Head(); p; p = p->GetNext()) {
        if (p->GetId() == 0 && p->GetNext() == nullptr)
            continue; // the BITMAP
        p->SetTextColor(255, 0, 0);
        p->SetText("text", 0);
    }
    EXPECT_EQ(Rgb(m_skin->Pixel(30, 30)), Rgb(BLUE));
    // The rectangle stays blue and the bitmap white: SetTextColor and SetText changed nothing
    // drawn by the RECTANGLE or the CONTROL.
    EXPECT_EQ(Rgb(m_skin->Pixel(100, 100)), Rgb(WHITE));
}

// ---- RECTANGLE, POLYGON, ELLIPSE ----

TEST_F(SkinWindow, RectangleLeftOfItsXDrawsNothingAndIsNeverHit)
{
    Load(
        "BITMAP { ID 10 NORMAL { FILE white.bmp DEST { X 0 Y 0 XE 199 YE 149 } } }\r\n"
        "RECTANGLE { NORMAL { X 50 Y 10 XE 20 YE 40 FILL { COLOR { 0 0 255 } } BORDER { COLOR { 0 0 255 } } } }\r\n"
        "RECTANGLE { ID 5 NORMAL { X 100 Y 10 XE 150 YE 40 FILL { COLOR { 0 0 255 } } } }\r\n"
        "POLYGON { NORMAL { FILL { COLOR { 0 255 0 } } BORDER { COLOR { 0 255 0 } } 10 100 60 100 60 140 10 140 } }\r\n"
        "ELLIPSE { NORMAL { 255 0 0 } }");
    // 35,25 lies between the first rectangle's XE and X and stays white, so that rectangle drew
    // nothing.
    EXPECT_EQ(Rgb(m_skin->Pixel(35, 25)), Rgb(WHITE));
    EXPECT_EQ(Rgb(m_skin->Pixel(125, 25)), Rgb(BLUE));
    EXPECT_EQ(Rgb(m_skin->Pixel(35, 120)), Rgb(GREEN));
    // The BITMAP below gets the mouse where the empty rectangle is, and where the
    // polygon and the ellipse are, but not where the drawn rectangle is.
    Mouse(WM_MOUSEMOVE, 35, 25);
    Mouse(WM_MOUSEMOVE, 125, 25);
    Mouse(WM_MOUSEMOVE, 35, 120);
    // 35,25 enters the bitmap; 125,25 is on the drawn rectangle, which takes the mouse, so the
    // bitmap is left; 35,120 is on the polygon, which does not, so the bitmap is entered again.
    EXPECT_EQ(m_log.notes, (std::vector<std::pair<int, int>>{{10, 1}, {10, 4}, {10, 1}}));
    // The RECTANGLE's ID was skipped with its number.
    EXPECT_EQ(m_skin->FindElement(5), nullptr);
}

// ---- CONTROL ----

TEST_F(SkinWindow, ControlIsPlacedOnlyWhenVisibleAtTheFirstPaint)
{
    Load("CONTROL { ID 1000 NORMAL { X 20 Y 30 XE 120 YE 80 } }\r\n"
         "CONTROL { ID 1001 NORMAL { X 20 Y 90 XE 120 YE 140 } }\r\n"
         "CONTROL { ID 1002 NORMAL { X 0 Y 0 XE 10 YE 10 } }",
         200, 150, false);
    HWND hShown =
        CreateWindowExA(0, "STATIC", "a", WS_CHILD | WS_VISIBLE, 1, 2, 10, 10, m_hWnd, (HMENU)1000, nullptr, nullptr);
    // Hidden at the first paint, so it keeps the position given here.
    HWND hHidden = CreateWindowExA(0, "STATIC", "b", WS_CHILD, 3, 4, 10, 10, m_hWnd, (HMENU)1001, nullptr, nullptr);
    Show();
    auto Where = [&](HWND h) {
        RECT rc;
        GetWindowRect(h, &rc);
        // Maps the screen rectangle into the dialog's client coordinates, the system the CONTROL
        // boxes use.
        MapWindowPoints(nullptr, m_hWnd, (POINT*)&rc, 2);
        return std::to_string(rc.left) + "," + std::to_string(rc.top) + "," + std::to_string(rc.right) + "," +
               std::to_string(rc.bottom);
    };
    EXPECT_EQ(Where(hShown), "20,30,120,80");
    EXPECT_EQ(Where(hHidden), "3,4,13,14");
    ShowWindow(hHidden, SW_SHOW);
    InvalidateRect(m_hWnd, nullptr, FALSE);
    UpdateWindow(m_hWnd);
    // Showing it and painting again does not place it: placement happens at the first paint only.
    EXPECT_EQ(Where(hHidden), "3,4,13,14");
}

// ---- REGION ----

struct RegionCase {
    const char* pszName;
    const char* pszSection;
    // Points in window coordinates, each with whether the window region must contain it.
    std::vector<std::pair<POINT, bool>> points;
};

TEST_F(SkinWindow, RegionCombineWords)
{
    const RegionCase cases[] = {
        {"first alone whatever its word",
         "REGION { XOR ELLIPTIC { X 0 Y 0 XE 200 YE 100 } }",
         {{{100, 50}, true}, {{3, 3}, false}, {{196, 96}, false}}},
        {"COPY is a union",
         "REGION { ELLIPTIC { X 0 Y 0 XE 100 YE 100 } }\r\nREGION { COPY RECT { X 100 Y 0 XE 200 YE 50 } }",
         {{{50, 50}, true}, {{150, 25}, true}, {{150, 75}, false}, {{3, 3}, false}}},
        {"AND",
         "REGION { RECT { X 0 Y 0 XE 100 YE 100 } }\r\nREGION { AND RECT { X 50 Y 0 XE 150 YE 100 } }",
         {{{25, 50}, false}, {{75, 50}, true}, {{125, 50}, false}}},
        {"XOR cuts out",
         "REGION { RECT { X 0 Y 0 XE 100 YE 100 } }\r\nREGION { XOR RECT { X 50 Y 0 XE 150 YE 100 } }",
         {{{25, 50}, true}, {{75, 50}, false}, {{125, 50}, false}}},
        {"DIFF adds what lies outside",
         "REGION { RECT { X 0 Y 0 XE 100 YE 100 } }\r\nREGION { DIFF RECT { X 50 Y 0 XE 150 YE 100 } }",
         {{{25, 50}, true}, {{75, 50}, false}, {{125, 50}, true}}},
        {"OR replaces",
         "REGION { RECT { X 0 Y 0 XE 100 YE 100 } }\r\nREGION { OR RECT { X 50 Y 0 XE 150 YE 100 } }",
         {{{25, 50}, false}, {{75, 50}, true}, {{125, 50}, true}}},
        {"no word replaces",
         "REGION { RECT { X 0 Y 0 XE 100 YE 100 } }\r\nREGION { RECT { X 50 Y 0 XE 150 YE 100 } }",
         {{{25, 50}, false}, {{125, 50}, true}}},
        {"round corners",
         "REGION { RECT { X 0 Y 0 XE 200 YE 100 } W 20 H 20 }",
         {{{1, 1}, false}, {{6, 6}, true}, {{198, 98}, false}, {{100, 0}, true}}},
        {"polygon",
         "REGION { POLY { 100 0 200 50 100 100 0 50 } }",
         {{{100, 50}, true}, {{5, 5}, false}, {{100, 3}, true}}},
        {"two outline words: the first counts",
         "REGION { ELLIPTIC { X 0 Y 0 XE 100 YE 100 } RECT { X 0 Y 0 XE 200 YE 100 }\r\nEND",
         {{{50, 50}, true}, {{150, 50}, false}}},
    };
    for (const RegionCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        TearDown();
        SetUp();
        Load(c.pszSection);
        // An empty region that GetWindowRgn fills with a copy of the window's region.
        HRGN hRgn = CreateRectRgn(0, 0, 0, 0);
        // GetWindowRgn returns ERROR when the window has no region, so every case must have set
        // one.
        ASSERT_NE(GetWindowRgn(m_hWnd, hRgn), ERROR);
        for (auto& p : c.points)
            EXPECT_EQ(PtInRegion(hRgn, p.first.x, p.first.y) != 0, p.second) << p.first.x << "," << p.first.y;
        DeleteObject(hRgn);
    }
    // Detach removes the outline.
    m_skin->Detach();
    HRGN hRgn = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetWindowRgn(m_hWnd, hRgn), ERROR);
    DeleteObject(hRgn);
}

// ---- Loader ----

TEST_F(SkinWindow, LoaderCases)
{
    // Lower-case header; only up to END.
    WriteTestFile("lower.ini", "[aboutdialog]\r\nBITMAP { ID 0x64 NORMAL { FILE red.bmp } }\r\n"
                               "BITMAP { ID 010 NORMAL { FILE red.bmp } }\r\nEND\r\n"
                               "[Other]\r\nBITMAP { ID 7 NORMAL { FILE red.bmp } }\r\nEND\r\n");
    // Set on the fixture member, so TearDown destroys this window.
    m_hWnd = NewWindow(100, 100);
    m_skin.reset(new CTestSkin);
    ASSERT_TRUE(m_skin->Attach(m_hWnd, WM_SKIN_NOTIFY));
    EXPECT_TRUE(m_skin->LoadSection("lower.ini", "[AboutDialog]"));
    // ID 0x64 is read as hexadecimal, 100, and 010 as octal, 8, as these lookups show.
    EXPECT_NE(m_skin->FindElement(100), nullptr);
    EXPECT_NE(m_skin->FindElement(8), nullptr);
    EXPECT_EQ(m_skin->FindElement(7), nullptr);

    // SECTION without braces drops the name; a HOTKEY without a key adds nothing.
    WriteTestFile("plain.ini", "[Test]\r\nSECTION Other HOTKEY { 12 CTRL }\r\nEND\r\n[Other]\r\nBITMAP { ID 9 "
                               "NORMAL { FILE red.bmp } }\r\nEND\r\n");
    // A second LoadSection into the same skin; the checks below expect neither [Other]'s element
    // nor a hot key.
    EXPECT_TRUE(m_skin->LoadSection("plain.ini", "[Test]"));
    EXPECT_EQ(m_skin->FindElement(9), nullptr);
    EXPECT_EQ(m_skin->HotKeys(), 0);
}

TEST_F(SkinWindow, SectionWithArgumentsAndIn)
{
    // [common] lives in second.ini; its SET copies its first argument into the variable seen.
    WriteTestFile("second.ini", "[common]\r\nSET seen $p1\r\nBITMAP { ID $p1 NORMAL { FILE red.bmp } }\r\nEND\r\n");
    // common is loaded from second.ini with 10 and 20 as p1 and p2; frame, the next entry, is
    // found in test.ini and still sees p2 as 20.
    Load("SECTION { common ( 10 20 ) IN second.ini frame }\r\nBITMAP { ID 3 NORMAL { FILE red.bmp } }\r\nEND\r\n"
         "[frame]\r\nBITMAP { ID $p2 NORMAL { FILE red.bmp } }");
    EXPECT_STREQ(m_skin->GetVariable("p1"), "10");
    // Variable names are matched without regard to case.
    EXPECT_STREQ(m_skin->GetVariable("P2"), "20");
    EXPECT_STREQ(m_skin->GetVariable("seen"), "10");
    // Loaded last stands first: 3, then frame's 20, then common's 10.
    std::vector<int> ids;
    for (CSkinElement* p = m_skin->Head(); p; p = p->GetNext())
        ids.push_back(p->GetId());
    // The head-first order shows common loaded first, frame next, the BITMAP after the SECTION
    // last.
    EXPECT_EQ(ids, (std::vector<int>{3, 20, 10}));
}

// The word after each entry is the next entry's name, carried over that entry's nested load;
// the nested section runs a list of its own meanwhile.
TEST_F(SkinWindow, SectionListOfSeveralEntries)
{
    WriteTestFile("list.ini", "[b]\r\nBITMAP { ID $p1 NORMAL { FILE red.bmp } }\r\nSECTION { c d }\r\nEND\r\n"
                              "[c]\r\nBITMAP { ID 3 NORMAL { FILE red.bmp } }\r\nEND\r\n"
                              "[d]\r\nBITMAP { ID 4 NORMAL { FILE red.bmp } }\r\nEND\r\n");
    // a comes from test.ini, b from list.ini with p1 as 2, b's own list loads c and d from
    // list.ini, and e is then found in test.ini.
    Load("SECTION { a b ( 2 ) IN list.ini e }\r\nEND\r\n"
         "[a]\r\nBITMAP { ID 1 NORMAL { FILE red.bmp } }\r\nEND\r\n"
         "[e]\r\nBITMAP { ID 5 NORMAL { FILE red.bmp } }");
    std::vector<int> ids;
    for (CSkinElement* p = m_skin->Head(); p; p = p->GetNext())
        ids.push_back(p->GetId());
    // Head first: e's 5, then d's 4, c's 3, b's 2 and a's 1, the reverse of load order.
    EXPECT_EQ(ids, (std::vector<int>{5, 4, 3, 2, 1}));
}

TEST_F(SkinWindow, FindElementWithSharedIds)
{
    Load("BITMAP { ID 5 NORMAL { FILE red.bmp } }\r\nBITMAP { ID 5 NORMAL { FILE green.bmp DEST { X 60 } } }");
    CSkinElement* p = m_skin->FindElement(5);
    ASSERT_NE(p, nullptr);
    // With a shared id, the lookup returns the head-most match, which is the element loaded last.
    EXPECT_EQ(p, m_skin->Head());
    // The second bitmap, at X 60, is the one returned.
    EXPECT_EQ(p->GetHitRect().left, 60);
    EXPECT_EQ(m_skin->FindElement(6), nullptr);
}

TEST_F(SkinWindow, LongNamesAreCutAndHotKeysBounded)
{
    std::string longName(300, 'n');
    std::string text = "SET " + longName + " value\r\n";
    // One more entry than the limit, cycling F1 to F12 through 1 + i % 12.
    for (int i = 0; i < CSkin::MAX_HOTKEYS + 1; i++)
        text += "HOTKEY { " + std::to_string(i) + " F" + std::to_string(1 + i % 12) + " }\r\n";
    Load(text);
    // The 300-character name was cut on loading, so the full name finds nothing and its first 255
    // characters find the value.
    EXPECT_EQ(m_skin->GetVariable(longName.c_str()), nullptr);
    EXPECT_STREQ(m_skin->GetVariable(longName.substr(0, 255).c_str()), "value");
    // The extra hot key is dropped; the last one kept is number MAX_HOTKEYS - 1 in load order.
    EXPECT_EQ(m_skin->HotKeys(), CSkin::MAX_HOTKEYS);
    EXPECT_EQ(m_skin->HotKeyCmd(CSkin::MAX_HOTKEYS - 1), CSkin::MAX_HOTKEYS - 1);
}

// ---- Attach and Detach ----

TEST(SkinAttach, StyleBitsAndNullWindow)
{
    CSkin skin;
    // A null window is refused.
    EXPECT_FALSE(skin.Attach(nullptr, WM_APP));
    const DWORD dwStyle = WS_POPUP | WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
    HWND hWnd = NewWindow(100, 100, dwStyle);
    ASSERT_NE(hWnd, nullptr);
    DWORD dwBefore = (DWORD)GetWindowLongPtrA(hWnd, GWL_STYLE);
    // The window must start with every bit of the mask set, or the check after Attach would prove
    // nothing.
    ASSERT_EQ(dwBefore & 0x00C40000, 0x00C40000u);
    ASSERT_TRUE(skin.Attach(hWnd, WM_APP));
    // The second mask is the complement of the first, so Attach clears exactly those bits and
    // keeps every other style bit.
    EXPECT_EQ((DWORD)GetWindowLongPtrA(hWnd, GWL_STYLE), dwBefore & 0xFF3BFFFF);
    // Attach installs SkinWndProc as the window procedure.
    EXPECT_EQ((WNDPROC)GetWindowLongPtrA(hWnd, GWLP_WNDPROC), SkinWndProc);
    skin.Detach();
    DestroyWindow(hWnd);
}

TEST(SkinAttach, DetachTwiceKeepsTheOtherSkins)
{
    // Taken first, since skins attached elsewhere may already be in the global list.
    int nBefore = g_skinWindows.GetCount();
    HWND hWnds[3];
    CSkin skins[3];
    for (int i = 0; i < 3; i++) {
        hWnds[i] = NewWindow(50, 50);
        ASSERT_TRUE(skins[i].Attach(hWnds[i], WM_APP));
    }
    skins[1].Detach();
    // A second Detach of the same skin changes nothing in the list.
    skins[1].Detach();
    ASSERT_EQ(g_skinWindows.GetCount(), nBefore + 2);
    // Skins 0 and 2 stay linked to each other at the tail in attach order, with skin 1 unlinked
    // from between them.
    EXPECT_EQ(g_skinWindows.GetTail(), &skins[2]);
    EXPECT_EQ(g_skinWindows.GetTail()->GetPrev(), &skins[0]);
    // The window works without its skin again.
    EXPECT_EQ((WNDPROC)GetWindowLongPtrA(hWnds[1], GWLP_WNDPROC), TestWndProc);
    for (int i = 0; i < 3; i++) {
        skins[i].Detach();
        DestroyWindow(hWnds[i]);
    }
    EXPECT_EQ(g_skinWindows.GetCount(), nBefore);
}

LRESULT CALLBACK OverSkinWndProc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam)
{
    // A plain procedure installed over the skin's, to show that Detach keeps a later procedure in
    // place.
    return DefWindowProcA(hWnd, nMsg, wParam, lParam);
}

// Detach hands the window back to its own procedure, which then sees every message and no notification.
TEST_F(SkinWindow, DetachGivesTheWindowItsOwnProcedure)
{
    Load("BITMAP { ID 10 NORMAL { FILE red.bmp DEST { X 10 Y 10 XE 59 YE 59 } } }");
    m_skin->Detach();
    // Detach puts back the procedure the window had before Attach.
    EXPECT_EQ((WNDPROC)GetWindowLongPtrA(m_hWnd, GWLP_WNDPROC), TestWndProc);
    HDC hDC = GetDC(m_hWnd);
    SendMessageA(m_hWnd, WM_ERASEBKGND, (WPARAM)hDC, 0);
    ReleaseDC(m_hWnd, hDC);
    // Without the skin, the erase reaches the test procedure.
    EXPECT_EQ(m_log.nErase, 1);
    Mouse(WM_LBUTTONDOWN, 20, 20, MK_LBUTTON);
    Mouse(WM_LBUTTONUP, 20, 20);
    EXPECT_TRUE(m_log.notes.empty());

    // A procedure installed over the skin's stays in place.
    ASSERT_TRUE(m_skin->Attach(m_hWnd, WM_SKIN_NOTIFY));
    WNDPROC pfnSkin = (WNDPROC)SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, (LONG_PTR)OverSkinWndProc);
    // SetWindowLongPtrA returns the procedure it replaced, which proves the skin's was in place.
    EXPECT_EQ(pfnSkin, SkinWndProc);
    m_skin->Detach();
    // Detach leaves the later procedure alone instead of restoring the one saved at Attach.
    EXPECT_EQ((WNDPROC)GetWindowLongPtrA(m_hWnd, GWLP_WNDPROC), OverSkinWndProc);
}

// ---- Fatal errors, in a child process ----

INT_PTR CALLBACK PreviewDlgProc(HWND, UINT nMsg, WPARAM, LPARAM)
{
    // TRUE for WM_INITDIALOG lets the dialog set its default focus; every other message is left to
    // the default handling.
    return nMsg == WM_INITDIALOG;
}

// Run by the parent only. Loads one section and ends with 10 (loaded) or 11 (failed
// quietly); with a dialog template, into that dialog, whose first paint it saves as
// a PNG, and with 12 when an element id the dialog needs is missing.
TEST(SkinChild, DISABLED_Load)
{
    // All settings arrive through environment variables that RunChild sets before starting this
    // process.
    std::string file = TestEnv("SKIN_CHILD_FILE"), section = TestEnv("SKIN_CHILD_SECTION");
    int nDialog = atoi(TestEnv("SKIN_CHILD_DIALOG").c_str());
    // The region mode reports through its exit code alone.
    if (!TestEnv("SKIN_CHILD_REGION").empty()) {
        // 30, plus 2 on version 4.0, plus 1 when the window got a region.
        HWND hWnd = NewWindow(100, 100);
        CSkin skin;
        skin.Attach(hWnd, WM_APP);
        skin.LoadSection(file.c_str(), section.c_str());
        ShowWindow(hWnd, SW_SHOWNOACTIVATE);
        UpdateWindow(hWnd);
        OSVERSIONINFOA vi = {};
        vi.dwOSVersionInfoSize = sizeof(vi);
        GetVersionExA(&vi);
        HRGN hRgn = CreateRectRgn(0, 0, 0, 0);
        bool bRegion = GetWindowRgn(hWnd, hRgn) != ERROR;
        // 31 means a region on a system not reporting version 4.0; 32 means version 4.0 and no
        // region.
        ExitProcess(30 + (vi.dwMajorVersion == 4 && vi.dwMinorVersion == 0 ? 2 : 0) + (bRegion ? 1 : 0));
    }
    if (!nDialog) {
        HWND hWnd = NewWindow(100, 100);
        CSkin skin;
        skin.Attach(hWnd, WM_APP);
        // A fatal loader error ends the process before this exit, with the loader's own exit code.
        ExitProcess(skin.LoadSection(file.c_str(), section.c_str()) ? 10 : 11);
    }

    InitTestControls();
    // Relative file names in the skin, and the skin file itself, are then found under this folder.
    SetCurrentDirectoryA(TestEnv("SKIN_CHILD_FOLDER").c_str());
    HWND hDlg = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(nDialog), nullptr, PreviewDlgProc, 0);
    // 13 when the dialog template cannot be created.
    if (!hDlg)
        ExitProcess(13);
    CTestSkin skin;
    skin.Attach(hDlg, WM_APP);
    if (!skin.LoadSection(file.c_str(), section.c_str()))
        ExitProcess(11);
    // What the texts show at run time.
    for (int nId = 100; nId <= 104; nId++) {
        if (CSkinElement* p = skin.FindElement(nId))
            p->SetText(("text " + std::to_string(nId)).c_str(), 0);
    }
    SetWindowPos(hDlg, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
    UpdateWindow(hDlg);
    // Lets the dialog finish its painting before the capture.
    PumpFor(500);

    int w = 0, h = 0;
    std::vector<DWORD> pixels = CaptureWindow(hDlg, w, h);
    // 14 when the preview cannot be written.
    if (!WriteTestPng(TestEnv("SKIN_CHILD_PNG"), w, h, pixels))
        ExitProcess(14);

    std::string ids = TestEnv("SKIN_CHILD_IDS");
    // The ids are read as decimal numbers separated by blanks; reading stops at the first thing
    // that is not a number.
    for (const char* p = ids.c_str(); *p;) {
        char* pEnd = nullptr;
        long nId = strtol(p, &pEnd, 10);
        if (pEnd == p)
            break;
        // 12 when an id the dialog needs has no element.
        if (!skin.FindElement((int)nId))
            ExitProcess(12);
        p = pEnd;
    }
    ExitProcess(10);
}

typedef CTestChildResult ChildResult;

// Runs the loader on a file in a child process, answers its message box and returns what it showed.
ChildResult RunChild(const std::string& file, const std::string& section,
                     const std::vector<std::pair<const char*, std::string>>& more = {})
{
    for (auto& v : more)
        SetEnvironmentVariableA(v.first, v.second.c_str());
    SetEnvironmentVariableA("SKIN_CHILD_FILE", file.c_str());
    SetEnvironmentVariableA("SKIN_CHILD_SECTION", section.c_str());
    // Runs this program again with only the disabled child test selected.
    ChildResult result = RunTestChild("SkinChild.DISABLED_Load");
    // Every child variable is cleared afterwards, so a later child never inherits one from an
    // earlier call.
    for (const char* pszName : {"SKIN_CHILD_FILE", "SKIN_CHILD_SECTION", "SKIN_CHILD_REGION", "SKIN_CHILD_DIALOG",
                                "SKIN_CHILD_FOLDER", "SKIN_CHILD_PNG", "SKIN_CHILD_IDS"})
        SetEnvironmentVariableA(pszName, nullptr);
    return result;
}

struct FatalCase {
    const char* pszName;
    std::string text;
    const char* pszSection;
    // The exit code the child must end with: 1 for a fatal loader error, 10 when the section
    // loads.
    DWORD dwExit;
    const char* pszShown; // NULL: no box; "@" stands for the file
};

// The tail shared by every empty-word message, joined to the line number by string literal
// concatenation.
#define EMPTY_WORD                                                                                                     \
    " (quotes with nothing between them, a variable with no value, or a NUL byte), which reads as the end of the "     \
    "file.\n"
// The tail shared by the messages about quoted texts that are too long or never closed.
#define TOO_LONG " that is longer than 1023 characters, or whose closing quote is missing.\n"

TEST(SkinFatal, LoaderErrorsEndTheProgram)
{
    // A small bitmap, since these sections need only a file that loads.
    WriteBmp("red.bmp", 10, 10, RED);
    const FatalCase cases[] = {
        {"section not found", "[Other]\r\nEND\r\n\r\n", "[Missing]", 1, "The skin file @ has no section [Missing].\n"},
        {"no END", "[Test]\r\nBITMAP { NORMAL { FILE red.bmp } }\r\n", "[Test]", 1,
         "The skin file @ ends before the END of section [Test].\n"},
        {"not a statement", "[Test]\r\nFOO\r\nEND\r\n", "[Test]", 1, "Failed at word 'FOO' on line 2\n"},
        {"BITMAP without NORMAL", "[Test]\r\nBITMAP { ID 3 }\r\nEND\r\n", "[Test]", 1,
         "Failed at word '}' on line 2\n"},
        {"ESC is no key name", "[Test]\r\nHOTKEY { 12 ESC }\r\nEND\r\n", "[Test]", 1, "Failed at word '}' on line 2\n"},
        {"REGION whose outline fails", "[Test]\r\nREGION { RECT { W 5 XE 3 } } \r\nEND\r\n", "[Test]", 1,
         "Failed at word '}' on line 1\n"},
        {"CONTROL without ID", "[Test]\r\nCONTROL { NORMAL { X 0 } }\r\nEND\r\n", "[Test]", 1,
         "Failed at word '}' on line 2\n"},
        {"section including itself", "[Test]\r\nSECTION { Test }\r\nEND\r\n", "[Test]", 1,
         "Failed at word '[Test]' on line 2\n"},
        {"sections including each other", "[A]\r\nSECTION { B }\r\nEND\r\n[B]\r\nSECTION { a }\r\nEND\r\n", "[A]", 1,
         "Failed at word '[a]' on line 5\n"},
        {"a file name too long for its buffer", "[Test]\r\nSECTION { X IN " + std::string(300, 'f') + " }\r\nEND\r\n",
         "[Test]", 1, ""},
        {"an empty file", "", "[Test]", 1, "The skin file @ is empty.\n"},
        {"a file of blanks and comments", "\r\n  /* nothing yet */ \r\n", "[Test]", 1, "The skin file @ is empty.\n"},
        {"a comment never closed in the section",
         "[Test]\r\nBITMAP { NORMAL { FILE red.bmp } }\r\n/* a note\r\nEND\r\n", "[Test]", 1,
         "The skin file @ has a comment that is never closed.\n"},
        {"a comment never closed before the section", "/* a note\r\n[Test]\r\nEND\r\n", "[Test]", 1,
         "The skin file @ has a comment that is never closed.\n"},
        {"a comment never closed in a SET", "[Test]\r\nSET Ink /* 0x362A1E\r\nEND\r\n", "[Test]", 1,
         "The skin file @ has a comment that is never closed.\n"},
        {"a comment never closed in a SECTION block", "[Test]\r\nSECTION { A /* B }\r\nEND\r\n", "[Test]", 1,
         "The skin file @ has a comment that is never closed.\n"},
        {"a comment never closed in an element", "[Test]\r\nBITMAP { /* NORMAL { FILE red.bmp } }\r\nEND\r\n", "[Test]",
         1, "The skin file @ has a comment that is never closed.\n"},
        {"the file ends inside a SET", "[Test]\r\nSET name", "[Test]", 1,
         "The skin file @ ends before the END of section [Test].\n"},
        {"the file ends inside a SECTION block", "[Test]\r\nSECTION { Other ( 1 2 ", "[Test]", 1,
         "The skin file @ ends before the END of section [Test].\n"},
        {"the file ends inside an element", "[Test]\r\nBITMAP { NORMAL { FILE red.bmp ", "[Test]", 1,
         "The skin file @ ends before the END of section [Test].\n"},
        {"a section missing from the file named after IN", "[Test]\r\nSECTION { Other IN other.ini }\r\nEND\r\n",
         "[Test]", 1, "The skin file other.ini has no section [Other].\n"},
        {"a file named after IN that is missing",
         "[Test]\r\nBITMAP { ID 44 NORMAL { FILE red.bmp } }\r\nSECTION { Other\r\nIN missing.ini }\r\nEND\r\n",
         "[Test]", 1,
         "The skin file missing.ini, named on line 4 of @, is missing or cannot be read, so the program cannot draw "
         "its windows.\nPut the program's Skin folder back, or install the program again.\n"},
        {"an empty value in a SET", "[Test]\r\nSET e \"\"\r\nEND\r\n", "[Test]", 1,
         "The skin file @ has an empty word on line 2" EMPTY_WORD},
        {"an empty value in a SET, the line going on", "[Test]\r\nSET e \"\" END\r\n", "[Test]", 1,
         "The skin file @ has an empty word on line 2" EMPTY_WORD},
        {"an empty text in an element, LF line ends",
         "[Test]\nBITMAP {\n NORMAL { FILE red.bmp\n TEXT { \"\" } } }\nEND\n", "[Test]", 1,
         "The skin file @ has an empty word on line 4" EMPTY_WORD},
        {"an empty argument of a SECTION entry", "[Test]\r\nSECTION { Other ( 1 \"\" ) }\r\nEND\r\n", "[Test]", 1,
         "The skin file @ has an empty word on line 2" EMPTY_WORD},
        {"an empty value in an earlier section", "[Other]\r\nSET e \"\"\r\nEND\r\n[Test]\r\nEND\r\n", "[Test]", 1,
         "The skin file @ has an empty word on line 2" EMPTY_WORD},
        {"a quoted word of 2,500 characters in a TEXT",
         "[Test]\r\nBITMAP { NORMAL { FILE red.bmp\r\nTEXT { \"" + std::string(2500, 'w') + "\" } } }\r\nEND\r\n",
         "[Test]", 1, "The skin file @ has a quoted text on line 3" TOO_LONG},
        {"a long quoted text over several lines, CR line ends",
         "[Test]\rSET a\r\"" + std::string(600, 'w') + "\r" + std::string(600, 'w') + "\"\rEND\r", "[Test]", 1,
         "The skin file @ has a quoted text on line 3" TOO_LONG},
        {"a quote that is never closed", "[Test]\r\nSET a \"x\r\n" + std::string(1100, '\n') + "END\r\n", "[Test]", 1,
         "The skin file @ has a quoted text on line 2" TOO_LONG},
        {"a quoted text of 1023 characters loads",
         "[Test]\r\nBITMAP { NORMAL { FILE red.bmp TEXT { \"" + std::string(1023, 'w') + "\" } } }\r\nEND\r\n",
         "[Test]", 10, nullptr},
        {"a good section loads", "[Test]\r\nBITMAP { NORMAL { FILE red.bmp } }\r\nEND\r\n", "[Test]", 10, nullptr},
    };
    // other.ini has a [Test] section but no [Other], for the case that names it after IN.
    WriteTestFile("other.ini", "[Test]\r\nEND\r\n");
    int n = 0;
    for (const FatalCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Each case gets its own file, so the file name in the message identifies the case.
        std::string file = "fatal" + std::to_string(++n) + ".ini";
        WriteTestFile(file, c.text);
        ChildResult r = RunChild(file, c.pszSection);
        EXPECT_EQ(r.dwExit, c.dwExit);
        if (!c.pszShown) {
            // When no box is expected, the caption must be empty; the text is printed if it is
            // not.
            EXPECT_TRUE(r.caption.empty()) << r.text;
        } else {
            EXPECT_EQ(r.caption, "Skin");
            std::string shown = c.pszShown;
            // The first "@" in the expected text becomes the case's file name.
            size_t at = shown.find('@');
            if (at != std::string::npos)
                shown.replace(at, 1, file);
            // An empty expected text only checks the start of the message, which must name the
            // word made of the long run of f's.
            if (*c.pszShown)
                EXPECT_EQ(r.text, shown);
            else
                EXPECT_EQ(r.text.compare(0, 17, "Failed at word 'f"), 0) << r.text;
        }
    }
}

// A program folder without its Skin folder.
TEST(SkinFatal, MissingFileEndsTheProgram)
{
    // The folder in the path does not exist, so the skin file cannot be opened.
    ChildResult r = RunChild("no Skin folder/skin.ini", "[Test]");
    EXPECT_EQ(r.dwExit, 1u);
    EXPECT_EQ(r.caption, "Skin");
    EXPECT_EQ(r.text, "The skin file no Skin folder/skin.ini is missing or cannot be read, so the program cannot draw "
                      "its windows.\nPut the program's Skin folder back, or install the program again.\n");
}

TEST(SkinRegionVersion, RegionIsLeftAloneOnVersion4)
{
    WriteTestFile("region.ini", "[Test]\r\nREGION { ELLIPTIC { X 0 Y 0 XE 100 YE 100 } }\r\nEND\r\n");
    ChildResult now = RunChild("region.ini", "[Test]", {{"SKIN_CHILD_REGION", "1"}});
    // The child's exit code is 30 plus 1 for a region, so 31 on this system.
    EXPECT_EQ(now.dwExit, 31u); // this system: a region

    // The program's own version setting of this Wine prefix.
    char szExe[MAX_PATH];
    GetModuleFileNameA(nullptr, szExe, sizeof(szExe));
    const char* pszBase = strrchr(szExe, '\\') ? strrchr(szExe, '\\') + 1 : szExe;
    // A per-program settings key named after this executable's file name, so only this program
    // sees the version.
    std::string key = std::string("Software\\Wine\\AppDefaults\\") + pszBase;
    HKEY hKey;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hKey, nullptr),
              ERROR_SUCCESS);
    // Five bytes: "nt40" and its terminating NUL.
    RegSetValueExA(hKey, "Version", 0, REG_SZ, (const BYTE*)"nt40", 5);
    RegCloseKey(hKey);
    ChildResult old = RunChild("region.ini", "[Test]", {{"SKIN_CHILD_REGION", "1"}});
    // The key is removed before the result is judged, so a failed check below never leaves it
    // behind.
    RegDeleteKeyA(HKEY_CURRENT_USER, key.c_str());
    // 31 means the child still did not see version 4.0, so there is nothing to test.
    if (old.dwExit == 31)
        GTEST_SKIP() << "this Wine does not report version 4.0 to a 64-bit program";
    EXPECT_EQ(old.dwExit, 32u); // version 4.0: no region
}

// ---- The default skin ----

struct DefaultSection {
    // The section name without its brackets, which are added when the child is started.
    const char* pszSection;
    // The dialog template number the child creates.
    int nDialog;
    const char* pszIds; // the element ids the dialog uses
};

TEST(DefaultSkin, EverySectionLoadsAndIsRendered)
{
    std::string source = TestEnv("CARVELO_SOURCE_DIR"), binary = TestEnv("CARVELO_BINARY_DIR");
    ASSERT_FALSE(source.empty());
    std::string folder = binary + "/skin-previews";
    // The previews folder is created if needed; an existing folder is fine.
    CreateDirectoryA(folder.c_str(), nullptr);
    const DefaultSection sections[] = {
        {"CarveloDialog", 1, "1 2 3 10 11 12 13 14 15 16 17 101 102 103 104 1000 1054"},
        {"SettingsDialog", 2,
         "1 2 3 10 100 101 102 103 1035 1036 1025 1026 1046 1032 1057 1055 1056 1058 1060 1061 1062"},
        {"AboutDialog", 3, "1 100"},
        {"YesNoDialog", 4, "1 2 100"},
        {"OkDialog", 4, "1 100"},
        {"SearchDialog", 5, "1 2 1006"},
        {"HistoryDialog", 6, "1 100 1020 1000"},
        {"PlaceOrderDialog", 7, "1 100"},
        {"OrderResponseDialog", 8, "1 100 1053"},
    };
    for (const DefaultSection& s : sections) {
        SCOPED_TRACE(s.pszSection);
        std::string png = folder + "/" + s.pszSection + ".png";
        // The old preview is removed first, so the check below proves this run wrote it.
        DeleteFileA(png.c_str());
        // Each section is loaded from Skin/skin.ini under the sample folder, into its dialog, with
        // that dialog's ids checked.
        ChildResult r = RunChild("Skin/skin.ini", std::string("[") + s.pszSection + "]",
                                 {{"SKIN_CHILD_DIALOG", std::to_string(s.nDialog)},
                                  {"SKIN_CHILD_FOLDER", source + "/sample"},
                                  {"SKIN_CHILD_PNG", png},
                                  {"SKIN_CHILD_IDS", s.pszIds}});
        // 10 means the section loaded, the preview was written and every listed id was found.
        EXPECT_EQ(r.dwExit, 10u) << r.text;
        // No message box may have been shown.
        EXPECT_TRUE(r.caption.empty()) << r.text;
        EXPECT_NE(GetFileAttributesA(png.c_str()), INVALID_FILE_ATTRIBUTES) << png;
    }
}

} // namespace
