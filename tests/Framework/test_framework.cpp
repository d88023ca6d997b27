// Windows, dialogs, message maps, reflection, data exchange and threads of the
// framework, driven through real windows under Wine.
#include "Framework/Afx.h"
#include "tests/Framework/test_framework_res.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// A private message in the application range, which CTestDlg posts to itself to end from inside
// its own modal loop.
const UINT WM_TEST_END = WM_APP + 7;

// A dialog that records which of its handlers ran.
class CTestDlg : public CDialog
{
public:
    CTestDlg() : CDialog(IDD_TEST_BASIC) {}
    // Handlers append in the order they run, and the tests compare the whole sequence.
    std::vector<std::string> m_log;
    int m_nEndCode = 0;    // ended from OnInitDialog's posted message when nonzero
    UINT m_nKeyOnInit = 0; // key posted to the focus control at start-up

    BOOL OnInitDialog() override
    {
        // The base call comes first, so data exchange is done before the test hooks below run.
        CDialog::OnInitDialog();
        m_log.push_back("init");
        // Posted rather than sent, so it arrives after DoModal has entered its loop; the 0x1234 in
        // lParam is logged in decimal as "end 4660".
        if (m_nEndCode)
            PostMessage(WM_TEST_END, (WPARAM)m_nEndCode, 0x1234);
        // The key reaches the edit as a posted down and up pair, and 0xC0000000 sets the
        // previous-state and transition bits that mark a release; the dialog manager turns Enter
        // into IDOK and Esc into IDCANCEL.
        if (m_nKeyOnInit) {
            HWND hEdit = ::GetDlgItem(m_hWnd, IDC_TEXT_A);
            ::SetFocus(hEdit);
            ::PostMessageA(hEdit, WM_KEYDOWN, m_nKeyOnInit, 0);
            ::PostMessageA(hEdit, WM_KEYUP, m_nKeyOnInit, 0xC0000000);
        }
        // FALSE tells the dialog manager that focus was set here, so it does not move focus to the
        // first control.
        return FALSE;
    }
    void OnOK() override
    {
        m_log.push_back("ok");
        CDialog::OnOK();
    }
    void OnCancel() override
    {
        m_log.push_back("cancel");
        CDialog::OnCancel();
    }

protected:
    // Logs lParam and uses wParam as DoModal's result.
    LRESULT OnTestEnd(WPARAM wParam, LPARAM lParam)
    {
        m_log.push_back("end " + std::to_string(lParam));
        EndDialog((int)wParam);
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTestDlg, CDialog)
ON_MESSAGE(WM_TEST_END, OnTestEnd)
END_MESSAGE_MAP()

TEST(Dialog, ModalFromTemplateReturnsEndDialogCode)
{
    CTestDlg dlg;
    dlg.m_nEndCode = 42;
    EXPECT_EQ(dlg.DoModal(), 42);
    // Only "init" and the end entry appear, because ending through EndDialog runs neither OnOK nor
    // OnCancel.
    EXPECT_EQ(dlg.m_log, (std::vector<std::string>{"init", "end 4660"}));
    EXPECT_EQ(dlg.m_hWnd, nullptr); // destroyed and detached
}

TEST(Dialog, MissingTemplateFails)
{
    // With no template under id 4242, DoModal fails and returns -1.
    CDialog dlg(4242);
    EXPECT_EQ(dlg.DoModal(), -1);
}

TEST(Dialog, EnterReachesOnOKAndEscOnCancel)
{
    struct Case {
        UINT key;
        INT_PTR result;
        const char* handler;
    } cases[] = {{VK_RETURN, IDOK, "ok"}, {VK_ESCAPE, IDCANCEL, "cancel"}};
    for (const Case& c : cases) {
        CTestDlg dlg;
        dlg.m_nKeyOnInit = c.key;
        EXPECT_EQ(dlg.DoModal(), c.result) << c.handler;
        // The log holds "init" and then the handler that the key reached.
        ASSERT_EQ(dlg.m_log.size(), 2u);
        EXPECT_EQ(dlg.m_log[1], c.handler);
    }
}

// Closing from the system menu becomes IDCANCEL through the dialog manager.
class CCloseDlg : public CTestDlg
{
public:
    // A posted SC_CLOSE acts like the caption's close button; the dialog manager turns the
    // resulting close into IDCANCEL, which reaches OnCancel.
    BOOL OnInitDialog() override
    {
        CTestDlg::OnInitDialog();
        PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
        return TRUE;
    }
};

TEST(Dialog, SystemCloseReachesOnCancel)
{
    CCloseDlg dlg;
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.m_log.back(), "cancel");
}

// Ends itself in OnInitDialog, as a dialog with nothing to show does.
class CEndAtInitDlg : public CTestDlg
{
public:
    // Set when a show arrives; it must stay false for a dialog that ends in OnInitDialog.
    bool m_bShown = false;
    BOOL OnInitDialog() override
    {
        CTestDlg::OnInitDialog();
        // EndDialog runs before OnInitDialog returns, so the modal loop must see it and return
        // without ever showing the window.
        EndDialog(IDCANCEL);
        return TRUE;
    }

protected:
    void OnShowWindow(BOOL bShow, UINT nStatus)
    {
        if (bShow)
            m_bShown = true;
        // Passes the message on, so the window still handles the show normally.
        Default();
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CEndAtInitDlg, CTestDlg)
ON_WM_SHOWWINDOW()
END_MESSAGE_MAP()

TEST(Dialog, EndedInOnInitDialogIsNeverShown)
{
    CEndAtInitDlg dlg;
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_FALSE(dlg.m_bShown);
    EXPECT_EQ(dlg.m_hWnd, nullptr);
}

// Runs a second modal dialog from a handler of the first.
class CNestingDlg : public CTestDlg
{
public:
    // Sets CDialog's parent, which DoModal disables as the owner, and keeps a copy for the check
    // in OnRunInner.
    void SetOwner(CWnd* pOwner) { m_pParentWnd = m_pOwner = pOwner; }
    CWnd* m_pOwner = nullptr;
    // Starts TRUE, so the test fails if OnRunInner never ran.
    BOOL m_bOwnerEnabledInside = TRUE;
    INT_PTR m_nInnerResult = 0;
    BOOL OnInitDialog() override
    {
        CTestDlg::OnInitDialog();
        // Posted so the inner dialog runs from inside this dialog's modal loop rather than during
        // creation.
        PostMessage(WM_APP + 20);
        return TRUE;
    }

protected:
    LRESULT OnRunInner(WPARAM, LPARAM)
    {
        // Read while this dialog is modal, which is when its owner is expected to be disabled.
        if (m_pOwner)
            m_bOwnerEnabledInside = m_pOwner->IsWindowEnabled();
        CTestDlg inner;
        inner.m_nEndCode = 5;
        // The inner dialog ends itself with 5, and its loop must return before this handler ends
        // the outer dialog with 6.
        m_nInnerResult = inner.DoModal();
        EndDialog(6);
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CNestingDlg, CTestDlg)
ON_MESSAGE(WM_APP + 20, OnRunInner)
END_MESSAGE_MAP()

TEST(Dialog, NestedModalLoopsReturnInTurnAndRestoreTheOwner)
{
    CWnd owner;
    ASSERT_TRUE(owner.CreateEx(0, nullptr, "owner", WS_POPUP | WS_VISIBLE, CRect(0, 0, 100, 50), nullptr, 0));
    // An owner that the caller disabled itself stays disabled afterwards.
    for (BOOL enabledBefore : {TRUE, FALSE}) {
        // With TRUE the owner is disabled during the dialog and enabled again afterwards; with
        // FALSE it must still be disabled when DoModal returns.
        owner.EnableWindow(enabledBefore);
        CNestingDlg dlg;
        dlg.SetOwner(&owner);
        EXPECT_EQ(dlg.DoModal(), 6);
        EXPECT_EQ(dlg.m_nInnerResult, 5);
        EXPECT_FALSE(dlg.m_bOwnerEnabledInside);
        EXPECT_EQ(owner.IsWindowEnabled(), enabledBefore);
    }
    owner.DestroyWindow();
}

// A quit request ends the modal loop and is left for the loop outside.
class CQuitDlg : public CTestDlg
{
public:
    // Queues WM_QUIT as soon as the dialog starts; DoModal must stop on it, destroy the window and
    // leave the quit message on the queue.
    BOOL OnInitDialog() override
    {
        CTestDlg::OnInitDialog();
        ::PostQuitMessage(3);
        return TRUE;
    }
};

TEST(Dialog, QuitEndsTheModalLoopAndIsPassedOn)
{
    CQuitDlg dlg;
    // The quit ends the loop without EndDialog, so the result is -1.
    EXPECT_EQ(dlg.DoModal(), -1);
    EXPECT_EQ(dlg.m_hWnd, nullptr);
    MSG msg;
    // Takes the reposted WM_QUIT with its exit code 3 off the queue, which also stops it from
    // ending a later loop in the run.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 3u);
}

TEST(Dialog, ModelessCreateShowAndHideByEndDialog)
{
    CTestDlg dlg;
    // Modeless: Create returns with the window built but hidden until ShowWindow.
    ASSERT_TRUE(dlg.Create(IDD_TEST_BASIC));
    EXPECT_FALSE(dlg.IsWindowVisible());
    dlg.ShowWindow(SW_SHOW);
    EXPECT_TRUE(dlg.IsWindowVisible());
    // IDCANCEL reaches OnCancel; for this modeless dialog EndDialog only hides the window, which
    // exists until DestroyWindow.
    dlg.SendMessage(WM_COMMAND, IDCANCEL, 0);
    EXPECT_EQ(dlg.m_log.back(), "cancel");
    EXPECT_FALSE(dlg.IsWindowVisible());
    EXPECT_TRUE(::IsWindow(dlg.m_hWnd));
    dlg.DestroyWindow();
    // DestroyWindow also detaches the handle from the object.
    EXPECT_EQ(dlg.m_hWnd, nullptr);
}

// ---- Message maps ----

class CBaseWnd : public CWnd
{
public:
    std::vector<std::string> m_log;

protected:
    // Kills the timer on its first tick, so the log gets exactly one timer entry.
    void OnTimer(UINT_PTR nIDEvent)
    {
        m_log.push_back("base timer " + std::to_string(nIDEvent));
        KillTimer(nIDEvent);
    }
    LRESULT OnApp1(WPARAM wParam, LPARAM lParam)
    {
        m_log.push_back("base app1");
        // Returns the sum, so sending 3 and 4 gives 7.
        return (LRESULT)(wParam + lParam);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CBaseWnd, CWnd)
ON_WM_TIMER()
ON_MESSAGE(WM_APP + 1, OnApp1)
END_MESSAGE_MAP()

class CDerivedWnd : public CBaseWnd
{
protected:
    // Also returns 7, so the test tells the two handlers apart by the log, not by their results.
    LRESULT OnApp2(WPARAM, LPARAM)
    {
        m_log.push_back("derived app2");
        return 7;
    }
    void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags)
    {
        // The key handler receives the repeat count from the low word of lParam, so sending 'A'
        // with 3 logs "key 65 3".
        m_log.push_back("key " + std::to_string(nChar) + " " + std::to_string(nRepCnt));
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CDerivedWnd, CBaseWnd)
ON_MESSAGE(WM_APP + 2, OnApp2)
ON_WM_KEYDOWN()
END_MESSAGE_MAP()

TEST(MessageMap, DerivedClassFindsBaseHandlersAndItsOwn)
{
    CDerivedWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(0, nullptr, "map", WS_POPUP, CRect(0, 0, 50, 50), nullptr, 0));
    // WM_APP + 1 has no entry in CDerivedWnd's map, so the lookup continues into CBaseWnd's map.
    EXPECT_EQ(wnd.SendMessage(WM_APP + 1, 3, 4), 7);
    EXPECT_EQ(wnd.SendMessage(WM_APP + 2), 7);
    wnd.SendMessage(WM_KEYDOWN, 'A', 3);
    wnd.SetTimer(9, 10);
    // The timer entry only arrives through the message loop, so the test pumps until the fourth
    // entry is in.
    PumpUntil([&] { return wnd.m_log.size() >= 4; });
    EXPECT_EQ(wnd.m_log, (std::vector<std::string>{"base app1", "derived app2", "key 65 3", "base timer 9"}));
    // A message nobody maps goes to the default procedure.
    EXPECT_EQ(wnd.SendMessage(WM_APP + 3), 0);
    EXPECT_TRUE(wnd.DestroyWindow());
    EXPECT_EQ(CWnd::FromHandlePermanent(nullptr), nullptr);
}

// ---- Reflection ----

std::vector<std::string> g_reflectLog;

// Handles NM_CUSTOMDRAW through ON_NOTIFY_REFLECT_EX; returning TRUE keeps the notification from
// the parent's ON_NOTIFY handler.
class CReflectList : public CListCtrl
{
public:
    BOOL m_bPassOn = FALSE;

protected:
    BOOL OnCustomDraw(NMHDR* pNMHDR, LRESULT* pResult)
    {
        NMLVCUSTOMDRAW* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(pNMHDR);
        // Only the pre-paint stage is logged, so a repaint adds one entry for each handler that
        // saw it.
        if (cd->nmcd.dwDrawStage == CDDS_PREPAINT)
            g_reflectLog.push_back("list");
        *pResult = CDRF_DODEFAULT;
        return !m_bPassOn;
    }
    HBRUSH CtlColor(CDC* pDC, UINT nCtlColor) { return nullptr; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CReflectList, CListCtrl)
ON_NOTIFY_REFLECT_EX(NM_CUSTOMDRAW, OnCustomDraw)
END_MESSAGE_MAP()

class CColorEdit : public CEdit
{
public:
    // Created once and returned from every CtlColor call, so the brush lives as long as the edit
    // object.
    CBrush m_brush{RGB(0, 128, 0)};
    int m_nCalls = 0;

protected:
    // Reached through ON_WM_CTLCOLOR_REFLECT when the parent's colour handling asks the control;
    // it sets the background colour on the given DC, and its brush becomes the parent's answer.
    HBRUSH CtlColor(CDC* pDC, UINT nCtlColor)
    {
        m_nCalls++;
        pDC->SetBkColor(RGB(0, 128, 0));
        return m_brush;
    }
    // Mapped with ON_CONTROL_REFLECT rather than the _EX form, so EN_CHANGE stops here and the
    // dialog's OnEditChange does not run.
    void OnChange() { g_reflectLog.push_back("edit change"); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CColorEdit, CEdit)
ON_WM_CTLCOLOR_REFLECT()
ON_CONTROL_REFLECT(EN_CHANGE, OnChange)
END_MESSAGE_MAP()

class CReflectDlg : public CDialog
{
public:
    CReflectDlg() : CDialog(IDD_TEST_BASIC) {}
    CReflectList m_list;
    CColorEdit m_edit;
    // Counts the colour messages that reached the dialog's handler, whether or not they were
    // forwarded.
    int m_nParentCtlColor = 0;
    bool m_bForwardCtlColor = true; // the parent's handler calls the base, which asks the control

    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Control(pDX, IDC_LIST, m_list);
        DDX_Control(pDX, IDC_TEXT_A, m_edit);
    }

protected:
    void OnListCustomDraw(NMHDR* pNMHDR, LRESULT* pResult)
    {
        if (reinterpret_cast<NMCUSTOMDRAW*>(pNMHDR)->dwDrawStage == CDDS_PREPAINT)
            g_reflectLog.push_back("parent");
        *pResult = CDRF_DODEFAULT;
    }
    void OnEditChange() { g_reflectLog.push_back("parent change"); }
    // With forwarding off it answers nullptr at once, so the control's CtlColor is never
    // consulted.
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
    {
        m_nParentCtlColor++;
        if (!m_bForwardCtlColor)
            return nullptr;
        return CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CReflectDlg, CDialog)
ON_NOTIFY(NM_CUSTOMDRAW, IDC_LIST, OnListCustomDraw)
ON_EN_CHANGE(IDC_TEXT_A, OnEditChange)
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

TEST(Reflection, CustomDrawReachesTheListBeforeItsParent)
{
    InitTestControls();
    // FALSE first, where the list keeps custom draw to itself; then TRUE, where the parent's
    // handler runs after the list's.
    for (BOOL passOn : {FALSE, TRUE}) {
        CReflectDlg dlg;
        ASSERT_TRUE(dlg.Create(IDD_TEST_BASIC));
        dlg.m_list.m_bPassOn = passOn;
        dlg.m_list.InsertColumn(0, "Code", LVCFMT_LEFT, 60);
        dlg.m_list.InsertItem(0, "A1");
        dlg.ShowWindow(SW_SHOW);
        // Cleared after showing, because the first paint has already been logged.
        g_reflectLog.clear();
        dlg.m_list.RedrawWindow();
        ASSERT_FALSE(g_reflectLog.empty());
        EXPECT_EQ(g_reflectLog[0], "list");
        if (passOn)
            EXPECT_EQ(g_reflectLog, (std::vector<std::string>{"list", "parent"}));
        else
            EXPECT_EQ(g_reflectLog, (std::vector<std::string>{"list"}));
        dlg.DestroyWindow();
    }
}

TEST(Reflection, CtlColorGoesToTheControlThroughTheParentsHandler)
{
    CReflectDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_TEST_BASIC));
    dlg.ShowWindow(SW_SHOW);
    dlg.UpdateWindow();
    // Lets pending paints run, so their colour messages do not disturb the counts below.
    PumpFor(50);
    struct Case {
        bool forward;
        bool controlBrush;
    } cases[] = {{true, true}, {false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.forward ? "forwarded" : "kept by the parent");
        dlg.m_bForwardCtlColor = c.forward;
        dlg.m_nParentCtlColor = 0;
        dlg.m_edit.m_nCalls = 0;
        // The edit's DC starts with a white background, so a change to green shows that the
        // control's handler ran.
        HDC hdc = ::GetDC(dlg.m_edit.m_hWnd);
        ::SetBkColor(hdc, RGB(255, 255, 255));
        // Sent to the dialog as the edit would send it; the dialog's handler decides whether the
        // control is asked.
        LRESULT brush = dlg.SendMessage(WM_CTLCOLOREDIT, (WPARAM)hdc, (LPARAM)dlg.m_edit.m_hWnd);
        EXPECT_EQ((HBRUSH)brush == (HBRUSH)dlg.m_edit.m_brush, c.controlBrush);
        EXPECT_EQ(::GetBkColor(hdc) == RGB(0, 128, 0), c.controlBrush);
        ::ReleaseDC(dlg.m_edit.m_hWnd, hdc);
        EXPECT_EQ(dlg.m_nParentCtlColor, 1);
        EXPECT_EQ(dlg.m_edit.m_nCalls, c.controlBrush ? 1 : 0);
    }
    // A control without a colour handler of its own gets the default answer.
    dlg.m_bForwardCtlColor = true;
    // The second edit has no colour handler of its own, so the base handler returns a default,
    // nonzero brush.
    HWND hB = ::GetDlgItem(dlg.m_hWnd, IDC_TEXT_B);
    HDC hdc = ::GetDC(hB);
    LRESULT brush = dlg.SendMessage(WM_CTLCOLOREDIT, (WPARAM)hdc, (LPARAM)hB);
    ::ReleaseDC(hB, hdc);
    EXPECT_NE(brush, 0);
    EXPECT_NE((HBRUSH)brush, (HBRUSH)dlg.m_edit.m_brush);
    dlg.DestroyWindow();
}

// A window without a colour handler of its own still lets the control colour itself.
TEST(Reflection, CtlColorReachesTheControlWithoutAParentHandler)
{
    CWnd parent;
    // A bare CWnd with no message map entry for colour messages.
    ASSERT_TRUE(parent.CreateEx(0, nullptr, "parent", WS_POPUP, CRect(0, 0, 100, 50), nullptr, 0));
    CColorEdit edit;
    ASSERT_TRUE(edit.Create(WS_VISIBLE, CRect(0, 0, 80, 20), &parent, 5));
    HDC hdc = ::GetDC(edit.m_hWnd);
    // The parent still answers with the control's brush, showing that reflection needs no handler
    // in the parent.
    LRESULT brush = parent.SendMessage(WM_CTLCOLOREDIT, (WPARAM)hdc, (LPARAM)edit.m_hWnd);
    ::ReleaseDC(edit.m_hWnd, hdc);
    EXPECT_EQ((HBRUSH)brush, (HBRUSH)edit.m_brush);
    EXPECT_EQ(edit.m_nCalls, 1);
    parent.DestroyWindow();
}

TEST(Reflection, EnChangeGoesToTheControl)
{
    CReflectDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_TEST_BASIC));
    g_reflectLog.clear();
    // SetWindowText raises EN_CHANGE, which the edit's reflected handler keeps from reaching the
    // dialog.
    dlg.m_edit.SetWindowText("typed");
    EXPECT_EQ(g_reflectLog, (std::vector<std::string>{"edit change"}));
    dlg.DestroyWindow();
}

// ---- Data exchange ----

class CExchangeDlg : public CDialog
{
public:
    CExchangeDlg() : CDialog(IDD_TEST_BASIC) {}
    CString m_strA = "alpha";
    int m_nPort = 7410;
    CString m_strB = "beta";
    int m_bCheck = 1;
    // Zero-based index of the checked button in the group that starts at IDC_RADIO1, so 1 checks
    // IDC_RADIO2.
    int m_nRadio = 1;
    int m_nCnxType = 0; // radio buttons drawn as push buttons
    CString m_strCombo = "Modem 2";

    void DoDataExchange(CDataExchange* pDX) override
    {
        // Order matters: the exchange stops at a failed field, so fields before it are saved and
        // fields after it are not.
        DDX_Text(pDX, IDC_TEXT_A, m_strA);
        DDX_Text(pDX, IDC_PORT, m_nPort);
        DDX_Text(pDX, IDC_TEXT_B, m_strB);
        DDX_Check(pDX, IDC_CHECK, m_bCheck);
        DDX_Radio(pDX, IDC_RADIO1, m_nRadio);
        DDX_Radio(pDX, IDC_PUSH1, m_nCnxType);
        DDX_CBString(pDX, IDC_COMBO, m_strCombo);
    }
    BOOL OnInitDialog() override
    {
        // The combo is filled before the base OnInitDialog, because that call's data exchange must
        // find "Modem 2" in the list.
        CComboBox* combo = static_cast<CComboBox*>(GetDlgItem(IDC_COMBO));
        combo->AddString("Modem 1");
        combo->AddString("Modem 2");
        return CDialog::OnInitDialog();
    }
};

TEST(DataExchange, LoadsAndSavesEveryKind)
{
    CExchangeDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_TEST_BASIC));
    CString s;
    dlg.GetDlgItemText(IDC_PORT, s);
    EXPECT_STREQ(s, "7410");
    EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_RADIO2), BST_CHECKED);
    EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_RADIO3), BST_UNCHECKED);
    EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_PUSH1), BST_CHECKED);
    EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_CHECK), BST_CHECKED);
    dlg.GetDlgItemText(IDC_COMBO, s);
    EXPECT_STREQ(s, "Modem 2");

    dlg.SetDlgItemText(IDC_TEXT_A, "gamma");
    // Spaces and a sign are accepted, so " -12 " reads back as -12.
    dlg.SetDlgItemText(IDC_PORT, " -12 ");
    dlg.CheckRadioButton(IDC_RADIO1, IDC_RADIO3, IDC_RADIO3);
    // A click on the second push-like radio button moves the group's check.
    ::SendMessageA(::GetDlgItem(dlg.m_hWnd, IDC_PUSH2), BM_CLICK, 0, 0);
    dlg.CheckDlgButton(IDC_CHECK, BST_UNCHECKED);
    ::SendMessageA(::GetDlgItem(dlg.m_hWnd, IDC_COMBO), CB_SETCURSEL, 0, 0);
    EXPECT_TRUE(dlg.UpdateData(TRUE));
    EXPECT_STREQ(dlg.m_strA, "gamma");
    EXPECT_EQ(dlg.m_nPort, -12);
    // IDC_RADIO3 is the third button in its group, so the index is 2.
    EXPECT_EQ(dlg.m_nRadio, 2);
    EXPECT_EQ(dlg.m_nCnxType, 1);
    EXPECT_EQ(dlg.m_bCheck, 0);
    EXPECT_STREQ(dlg.m_strCombo, "Modem 1");
    dlg.DestroyWindow();
}

TEST(DataExchange, FailedIntegerShowsPromptAndStopsTheExchange)
{
    // Trailing junk, empty text, no digits at all and a value too large for an int each fail.
    for (const char* bad : {"12x", "", "x", "99999999999"}) {
        CExchangeDlg dlg;
        ASSERT_TRUE(dlg.Create(IDD_TEST_BASIC));
        dlg.ShowWindow(SW_SHOW);
        dlg.SetDlgItemText(IDC_TEXT_A, "changed");
        dlg.SetDlgItemText(IDC_PORT, bad);
        dlg.SetDlgItemText(IDC_TEXT_B, "changed too");
        BOOL ok;
        {
            // Created before UpdateData, so the prompt that the call opens is caught while the
            // call runs.
            CMessageBoxWatcher watcher;
            ok = dlg.UpdateData(TRUE);
            EXPECT_TRUE(watcher.Found()) << bad;
            EXPECT_NE(watcher.Seen().find("Please enter an integer."), std::string::npos) << watcher.Seen();
        }
        EXPECT_FALSE(ok) << bad;
        EXPECT_STREQ(dlg.m_strA, "changed"); // before the port: taken
        EXPECT_EQ(dlg.m_nPort, 7410);        // the port keeps its value
        EXPECT_STREQ(dlg.m_strB, "beta");    // after the port: untouched
        // After a failure, focus is moved to the field that failed.
        EXPECT_EQ(::GetFocus(), ::GetDlgItem(dlg.m_hWnd, IDC_PORT));
        dlg.DestroyWindow();
    }
}

// ---- Strings and files ----

// A CString given to Format as itself does not compile; as a C string it does.
template <class T, class = void> struct CanFormatWith : std::false_type {
};
// This specialization is chosen only when a Format call with a T argument compiles; otherwise the
// false primary template applies.
template <class T>
struct CanFormatWith<
    T, std::void_t<decltype(std::declval<CString&>().Format(std::declval<const char*>(), std::declval<T>()))>>
    : std::true_type {
};
// These checks break the build, rather than a test run, if a class-type string is ever accepted by
// Format.
static_assert(!CanFormatWith<CString>::value, "a CString through ... prints garbage");
static_assert(!CanFormatWith<const CString&>::value, "a CString through ... prints garbage");
static_assert(!CanFormatWith<std::string>::value, "a std::string through ... prints garbage");
static_assert(CanFormatWith<const char*>::value, "C strings format");
static_assert(CanFormatWith<int>::value, "numbers format");

TEST(String, FormatSliceAndSearch)
{
    CString s;
    s.Format("%s %d %.2f", "abc", 42, 4.5);
    EXPECT_STREQ(s, "abc 42 4.50");
    CString t2;
    t2.Format("[%s] %s", (const char*)s, s.GetString());
    EXPECT_STREQ(t2, "[abc 42 4.50] abc 42 4.50");
    EXPECT_STREQ(s.Left(3), "abc");
    EXPECT_STREQ(s.Mid(4, 2), "42");
    EXPECT_STREQ(s.Right(4), "4.50");
    EXPECT_STREQ(s.Mid(100), "");
    // In "abc 42 4.50" the first '4' is at index 4, and both "4.5" and the last '4' start at index
    // 7.
    EXPECT_EQ(s.Find('4'), 4);
    EXPECT_EQ(s.Find("4.5"), 7);
    EXPECT_EQ(s.ReverseFind('4'), 7);
    EXPECT_EQ(s.Find('z'), -1);
    EXPECT_EQ(CString("ABC").CompareNoCase("abc"), 0);
    EXPECT_LT(CString("abc").Compare("abd"), 0);

    CString t = "  x y  ";
    t.TrimLeft();
    t.TrimRight();
    EXPECT_STREQ(t, "x y");
    EXPECT_EQ(t.Replace(" ", "--"), 1);
    EXPECT_STREQ(t, "x--y");
    t.MakeUpper();
    EXPECT_STREQ(t, "X--Y");

    // ReleaseBuffer takes the new length from the terminating null, so writing "buffer" gives a
    // length of 6.
    char* p = t.GetBuffer(10);
    strcpy(p, "buffer");
    t.ReleaseBuffer();
    EXPECT_EQ(t.GetLength(), 6);
    EXPECT_TRUE(CString("a") + "b" + 'c' == "abc");
}

TEST(File, OpenFailureThrowsAndWritesReadBack)
{
    // The constructor reports a failure by throwing rather than by returning a status.
    EXPECT_THROW(CFile("no such folder\\no such file.dat", CFile::modeRead), CFileException);
    try {
        CFile f("missing-file.dat", CFile::modeRead);
        FAIL();
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
    }
    {
        // The inner scope closes the file through its destructor before the file is opened for
        // reading.
        CFile f("framework-file.dat", CFile::modeCreate | CFile::modeWrite);
        f.Write("hello", 5);
    }
    CFile f;
    ASSERT_TRUE(f.Open("framework-file.dat", CFile::modeRead));
    // Zero-filled, so the 5 bytes read are followed by a null and compare as a C string.
    char buf[16] = {};
    EXPECT_EQ(f.Read(buf, sizeof(buf)), 5u);
    EXPECT_STREQ(buf, "hello");
    EXPECT_EQ(f.GetLength(), 5u);
    f.Close();
    DeleteFileA("framework-file.dat");
}

// ---- Run-time classes ----

class CSwatch : public CStatic
{
    // DECLARE_DYNAMIC gives a class name and base chain but no factory, so CreateObject returns
    // nullptr.
    DECLARE_DYNAMIC(CSwatch)
};
IMPLEMENT_DYNAMIC(CSwatch, CStatic)

class CReaderThread : public CWinThread
{
    // DECLARE_DYNCREATE adds the factory that CreateObject uses below.
    DECLARE_DYNCREATE(CReaderThread)
};
IMPLEMENT_DYNCREATE(CReaderThread, CWinThread)

TEST(RuntimeClass, NamesBasesAndDynamicCreation)
{
    CSwatch swatch;
    CStatic plain;
    EXPECT_STREQ(swatch.GetRuntimeClass()->m_lpszClassName, "CSwatch");
    EXPECT_TRUE(swatch.IsKindOf(RUNTIME_CLASS(CStatic)));
    EXPECT_TRUE(swatch.IsKindOf(RUNTIME_CLASS(CWnd)));
    EXPECT_TRUE(swatch.IsKindOf(RUNTIME_CLASS(CObject)));
    EXPECT_FALSE(swatch.IsKindOf(RUNTIME_CLASS(CDialog)));
    EXPECT_FALSE(plain.IsKindOf(RUNTIME_CLASS(CSwatch)));
    EXPECT_EQ(RUNTIME_CLASS(CSwatch)->CreateObject(), nullptr); // not dynamically creatable

    CObject* pObject = RUNTIME_CLASS(CReaderThread)->CreateObject();
    ASSERT_NE(pObject, nullptr);
    EXPECT_EQ(pObject->GetRuntimeClass(), RUNTIME_CLASS(CReaderThread));
    EXPECT_TRUE(pObject->IsKindOf(RUNTIME_CLASS(CWinThread)));
    EXPECT_STREQ(RUNTIME_CLASS(CReaderThread)->m_pBaseClass->m_lpszClassName, "CWinThread");
    delete pObject;
}

// ---- Threads ----

class CCountingThread : public CWinThread
{
public:
    BOOL InitInstance() override
    {
        // Records the thread InitInstance runs on, so the test can compare it with the creator's
        // thread.
        m_initThread = GetCurrentThreadId();
        return TRUE;
    }
    // Replaces the message loop: it counts, then returns ExitInstance's 17, which becomes the
    // thread's exit code.
    int Run() override
    {
        for (int i = 0; i < 100; i++)
            m_count++;
        return ExitInstance();
    }
    int ExitInstance() override { return 17; }
    DWORD m_initThread = 0;
    int m_count = 0;
};

TEST(Thread, RunsAndEndsWithRunsExitCode)
{
    CCountingThread t;
    ASSERT_TRUE(t.CreateThread());
    // Once the thread handle is signalled, the thread has finished writing m_count and
    // m_initThread.
    ASSERT_EQ(WaitForSingleObject(t.m_hThread, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(t.m_hThread, &code);
    EXPECT_EQ(code, 17u);
    EXPECT_EQ(t.m_count, 100);
    EXPECT_NE(t.m_initThread, GetCurrentThreadId());
    EXPECT_EQ(t.m_initThread, t.m_nThreadID);
}

} // namespace

// A box opened without an owner belongs to the main window's last active pop-up, so a
// box of an open modeless dialog blocks that dialog and not only the main window.
TEST(MessageBox, OwnerIsTheMainWindowsLastActivePopup)
{
    // AfxGetSafeOwner starts from this object's m_pMainWnd.
    CWinApp app;
    CWnd main, popup;
    ASSERT_TRUE(main.CreateEx(0, "STATIC", "main", WS_POPUP | WS_VISIBLE, CRect(0, 0, 100, 100), nullptr, 0));
    app.m_pMainWnd = &main;
    EXPECT_EQ(AfxGetSafeOwner(), main.m_hWnd);

    // Once activated, this owned popup becomes the main window's last active pop-up.
    ASSERT_TRUE(popup.CreateEx(0, "STATIC", "popup", WS_POPUP | WS_VISIBLE, CRect(20, 20, 80, 80), &main, 0));
    ::SetActiveWindow(popup.m_hWnd);
    // Under Wine the activation comes back from the display.
    PumpUntil([&] { return AfxGetSafeOwner() == popup.m_hWnd; }, 60000);
    EXPECT_EQ(AfxGetSafeOwner(), popup.m_hWnd);

    // The callback runs while the box is up; a disabled popup there shows that the popup owns the
    // box.
    CMessageBoxWatcher watcher(IDOK, 10000, 1,
                               [&](const std::string&) { EXPECT_FALSE(::IsWindowEnabled(popup.m_hWnd)); });
    AfxMessageBox("owned");
    EXPECT_TRUE(watcher.Found());
    // Closing the box enables its owner again.
    EXPECT_TRUE(::IsWindowEnabled(popup.m_hWnd));
    // Cleared before the windows are destroyed, so the app never points at a destroyed window.
    app.m_pMainWnd = nullptr;
    popup.DestroyWindow();
    main.DestroyWindow();
}
