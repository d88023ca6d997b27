// The colour swatch: its paint, and the system's colour dialog on a click.
#include "Carvelo/CarveloDlg.h"
#include "Carvelo/ColorPickCtrl.h"
#include "tests/support/TestSupport.h"

#include <colordlg.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{

// The tool-window style keeps the popup off the taskbar. A failed creation is reported but still
// returns null.
HWND NewPopup(int x, int y, int w, int h)
{
    HWND hWnd = CreateWindowExA(WS_EX_TOOLWINDOW, "STATIC", "", WS_POPUP | WS_VISIBLE, x, y, w, h, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    EXPECT_TRUE(hWnd);
    return hWnd;
}

// Nonzero when the window has a pending invalid region. Passing FALSE means nothing is erased.
bool HasUpdate(HWND hWnd)
{
    RECT rc;
    return GetUpdateRect(hWnd, &rc, FALSE) != FALSE;
}

// Reads the pixel through the window's DC in client coordinates. It only shows the swatch when no
// other window covers that point.
COLORREF PixelAt(HWND hWnd, int x, int y)
{
    HDC hDC = GetDC(hWnd);
    COLORREF cr = GetPixel(hDC, x, y);
    ReleaseDC(hWnd, hDC);
    return cr;
}

// Answers the colour dialog from a thread of its own: records what it shows, types a colour into its red,
// green and blue boxes and leaves it with the given button.
class CColorDialogDriver
{
public:
    // The thread starts at construction, so it is already waiting when Click opens the dialog. The
    // destructor joins, so the end of a driver's scope waits for Run to return.
    CColorDialogDriver(COLORREF crType, int nButton) : m_crType(crType), m_nButton(nButton)
    {
        m_thread = std::thread([this] { Run(); });
    }
    ~CColorDialogDriver() { m_thread.join(); }

    // Written by the driver thread and read by the test thread, hence atomic.
    std::atomic<bool> m_bFound{false};
    std::atomic<COLORREF> m_crShown{0};
    std::atomic<bool> m_bCustomOpen{false};

private:
    void Run()
    {
        // The colour dialog is told apart from other windows by having both a red box and the
        // button that opens the custom part.
        const HWND hDlg = WaitForProcessWindow(
            [](HWND h) { return GetDlgItem(h, COLOR_RED) != nullptr && GetDlgItem(h, COLOR_MIX) != nullptr; });
        if (!hDlg)
            return;
        // What it shows is read once it is up.
        WaitUntilShown(hDlg);
        m_bFound = true;
        // The green and blue boxes are taken as the ids right after COLOR_RED, as colordlg.h
        // numbers them.
        m_crShown =
            RGB(GetDlgItemInt(hDlg, COLOR_RED, nullptr, FALSE), GetDlgItemInt(hDlg, COLOR_RED + 1, nullptr, FALSE),
                GetDlgItemInt(hDlg, COLOR_RED + 2, nullptr, FALSE));
        // Opened with the custom part: the button that opens it is disabled.
        m_bCustomOpen = IsWindowEnabled(GetDlgItem(hDlg, COLOR_MIX)) == FALSE;
        SetDlgItemInt(hDlg, COLOR_RED, GetRValue(m_crType), FALSE);
        SetDlgItemInt(hDlg, COLOR_RED + 1, GetGValue(m_crType), FALSE);
        SetDlgItemInt(hDlg, COLOR_RED + 2, GetBValue(m_crType), FALSE);
        // The click is posted rather than sent, so the driver thread does not wait for the
        // dialog's thread to handle it.
        PostMessageA(hDlg, WM_COMMAND, MAKEWPARAM(m_nButton, BN_CLICKED), (LPARAM)GetDlgItem(hDlg, m_nButton));
    }

    COLORREF m_crType;
    int m_nButton;
    std::thread m_thread;
};

class ColorPick : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitTestControls();
        m_hHost = NewPopup(40, 600, 120, 60);
        // A notifying static, id 1061, is subclassed into the swatch and starts as RGB(10, 20,
        // 30). The pump lets its first paint finish.
        HWND hStatic = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_NOTIFY, 10, 10, 40, 20, m_hHost,
                                       (HMENU)1061, GetModuleHandleA(nullptr), nullptr);
        ASSERT_TRUE(m_swatch.SubclassWindow(hStatic));
        m_swatch.SetColor(RGB(10, 20, 30));
        UpdateWindow(m_hHost);
        PumpFor(50);
    }
    void TearDown() override
    {
        // The handle is detached before it is destroyed, so the global main dialog object does not
        // keep a handle to a destroyed window.
        if (theMainDlg.m_hWnd)
            DestroyWindow(theMainDlg.Detach());
        m_swatch.DestroyWindow();
        DestroyWindow(m_hHost);
    }
    // A click on the swatch: the button goes up over it.
    void Click() { m_swatch.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(5, 5)); }

    HWND m_hHost = nullptr;
    CColorPickCtrl m_swatch;
};

TEST_F(ColorPick, PaintsItsWholeClientAreaInItsColour)
{
    m_swatch.SetColor(RGB(12, 200, 99));
    EXPECT_FALSE(HasUpdate(m_swatch)); // SetColor does not repaint
    m_swatch.Invalidate();
    m_swatch.UpdateWindow();
    // Checks the four corners and the centre of the 40 by 20 client area.
    for (POINT pt : {POINT{0, 0}, POINT{39, 0}, POINT{0, 19}, POINT{39, 19}, POINT{20, 10}})
        EXPECT_EQ(PixelAt(m_swatch, pt.x, pt.y), RGB(12, 200, 99)) << pt.x << "," << pt.y;
}

TEST_F(ColorPick, OkTakesTheChosenColourAndRepaints)
{
    theMainDlg.Attach(NewPopup(200, 600, 100, 60));
    UpdateWindow(theMainDlg);
    // The main window starts with nothing pending, so a later update region can only come from the
    // choice.
    ASSERT_FALSE(HasUpdate(theMainDlg));
    {
        CColorDialogDriver driver(RGB(200, 100, 50), IDOK);
        Click();
        // Click returns once the modal dialog has ended, so by then the driver has normally
        // already found it.
        ASSERT_TRUE(PumpUntil([&] { return driver.m_bFound.load(); }));
        EXPECT_EQ(driver.m_crShown.load(), RGB(10, 20, 30));
        // The dialog must open with its custom part showing.
        EXPECT_TRUE(driver.m_bCustomOpen.load());
    }
    EXPECT_EQ(m_swatch.GetColor(), RGB(200, 100, 50));
    EXPECT_TRUE(HasUpdate(theMainDlg));
    EXPECT_TRUE(HasUpdate(m_swatch));
    m_swatch.UpdateWindow();
    EXPECT_EQ(PixelAt(m_swatch, 20, 10), RGB(200, 100, 50));
}

TEST_F(ColorPick, CancelKeepsTheColourAndStillRepaints)
{
    theMainDlg.Attach(NewPopup(200, 600, 100, 60));
    UpdateWindow(theMainDlg);
    {
        // The typed colour is discarded with Cancel, yet both windows are still invalidated.
        CColorDialogDriver driver(RGB(1, 2, 3), IDCANCEL);
        Click();
        ASSERT_TRUE(driver.m_bFound.load());
    }
    EXPECT_EQ(m_swatch.GetColor(), RGB(10, 20, 30));
    EXPECT_TRUE(HasUpdate(theMainDlg));
    EXPECT_TRUE(HasUpdate(m_swatch));
}

// Without a main window only the swatch repaints: other windows are left alone.
TEST_F(ColorPick, WithoutMainWindowNothingElseRepaints)
{
    // A bystander popup with nothing pending. It must stay that way, showing the repaint is
    // limited to the swatch.
    HWND hBystander = NewPopup(320, 600, 60, 40);
    UpdateWindow(hBystander);
    ASSERT_FALSE(HasUpdate(hBystander));
    {
        CColorDialogDriver driver(RGB(7, 8, 9), IDOK);
        Click();
        ASSERT_TRUE(driver.m_bFound.load());
    }
    EXPECT_EQ(m_swatch.GetColor(), RGB(7, 8, 9));
    EXPECT_TRUE(HasUpdate(m_swatch));
    EXPECT_FALSE(HasUpdate(hBystander));
    DestroyWindow(hBystander);
}

} // namespace
