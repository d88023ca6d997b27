// Common-control wrappers in a dialog: notifications reflected to the control
// before the parent, custom draw stages, hot key, up-down, date-time picker,
// rich edit streaming and the colour dialog.
#include "Framework/Afx.h"
#include "tests/Framework/test_controls_res.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Shared by the controls' reflected handlers and the dialog's own handlers, so the order of
// entries shows whether the control or its parent saw a notification first.
std::vector<std::string> g_log;

class CNotifyList : public CListCtrl
{
public:
    // TRUE lets a change go on to the dialog after this control's handler; FALSE keeps it at the
    // control.
    BOOL m_bPassOn = TRUE;
    // These counters grow only when the previous stage's answer asked for the next stage; the test
    // zeroes them before it repaints.
    int m_nItemStages = 0;
    int m_nSubItemStages = 0;

protected:
    // Registered with ON_NOTIFY_REFLECT_EX, so the return value decides the routing: TRUE, which
    // is returned when m_bPassOn is FALSE, marks the notification handled and the dialog's
    // ON_NOTIFY handler never runs.
    BOOL OnItemChanged(NMHDR* pNMHDR, LRESULT* pResult)
    {
        NMLISTVIEW* pnm = reinterpret_cast<NMLISTVIEW*>(pNMHDR);
        // Only changes whose new state includes selection are logged, so a row losing its
        // selection or a focus-only change adds nothing.
        if (pnm->uNewState & LVIS_SELECTED)
            g_log.push_back("list " + std::to_string(pnm->iItem));
        *pResult = 0;
        return !m_bPassOn;
    }
    // The answers ask for every item and then every cell.
    void OnCustomDraw(NMHDR* pNMHDR, LRESULT* pResult)
    {
        NMLVCUSTOMDRAW* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(pNMHDR);
        switch (cd->nmcd.dwDrawStage) {
        case CDDS_PREPAINT:
            *pResult = CDRF_NOTIFYITEMDRAW;
            break;
        case CDDS_ITEMPREPAINT:
            m_nItemStages++;
            *pResult = CDRF_NOTIFYSUBITEMDRAW;
            break;
        // Cell stages arrive with CDDS_SUBITEM or'd into the item stage, so they need their own
        // case; CDRF_NEWFONT makes the list use the clrTextBk set here.
        case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
            m_nSubItemStages++;
            cd->clrTextBk = RGB(0, 0, 255);
            *pResult = CDRF_NEWFONT;
            break;
        default:
            *pResult = CDRF_DODEFAULT;
        }
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CNotifyList, CListCtrl)
ON_NOTIFY_REFLECT_EX(LVN_ITEMCHANGED, OnItemChanged)
ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, OnCustomDraw)
END_MESSAGE_MAP()

class CNotifyTree : public CTreeCtrl
{
public:
    // Has the same meaning as the list's flag: when it is FALSE, OnSelChanged reports the change
    // as handled.
    BOOL m_bPassOn = TRUE;

protected:
    BOOL OnSelChanged(NMHDR* pNMHDR, LRESULT* pResult)
    {
        NMTREEVIEWA* pnm = reinterpret_cast<NMTREEVIEWA*>(pNMHDR);
        g_log.push_back("tree " + std::string(GetItemText(pnm->itemNew.hItem)));
        *pResult = 0;
        return !m_bPassOn;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CNotifyTree, CTreeCtrl)
ON_NOTIFY_REFLECT_EX(TVN_SELCHANGED, OnSelChanged)
END_MESSAGE_MAP()

class CControlsDlg : public CDialog
{
public:
    // DoDataExchange binds each member to its template window, and that binding is what routes
    // reflected notifications to CNotifyList and CNotifyTree.
    CControlsDlg() : CDialog(IDD_CONTROLS) {}
    CNotifyList m_list;
    CNotifyTree m_tree;
    CTreeCtrl m_plainTree;
    CHotKeyCtrl m_hotKey;
    CSpinButtonCtrl m_spin;
    CDateTimeCtrl m_time;

    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Control(pDX, IDC_C_LIST, m_list);
        DDX_Control(pDX, IDC_C_TREE, m_tree);
        DDX_Control(pDX, IDC_C_PLAINTREE, m_plainTree);
        DDX_Control(pDX, IDC_C_HOTKEY, m_hotKey);
        DDX_Control(pDX, IDC_C_SPIN, m_spin);
        DDX_Control(pDX, IDC_C_TIME, m_time);
    }

protected:
    void OnListItemChanged(NMHDR* pNMHDR, LRESULT* pResult)
    {
        NMLISTVIEW* pnm = reinterpret_cast<NMLISTVIEW*>(pNMHDR);
        if (pnm->uNewState & LVIS_SELECTED)
            g_log.push_back("dialog list " + std::to_string(pnm->iItem));
        *pResult = 0;
    }
    void OnTreeSelChanged(NMHDR* pNMHDR, LRESULT* pResult)
    {
        NMTREEVIEWA* pnm = reinterpret_cast<NMTREEVIEWA*>(pNMHDR);
        // Both trees share this handler, so idFrom picks the tree to read through; an HTREEITEM
        // only has meaning in the tree that owns it.
        CTreeCtrl* pTree = pnm->hdr.idFrom == IDC_C_TREE ? static_cast<CTreeCtrl*>(&m_tree) : &m_plainTree;
        g_log.push_back("dialog tree " + std::string(pTree->GetItemText(pnm->itemNew.hItem)));
        *pResult = 0;
    }
    DECLARE_MESSAGE_MAP()
};

// The list and reflecting-tree entries run only when the control's handler returns FALSE; the
// plain tree has no reflected handler and always reaches OnTreeSelChanged.
BEGIN_MESSAGE_MAP(CControlsDlg, CDialog)
ON_NOTIFY(LVN_ITEMCHANGED, IDC_C_LIST, OnListItemChanged)
ON_NOTIFY(TVN_SELCHANGED, IDC_C_TREE, OnTreeSelChanged)
ON_NOTIFY(TVN_SELCHANGED, IDC_C_PLAINTREE, OnTreeSelChanged)
END_MESSAGE_MAP()

class ControlsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitTestControls();
        ASSERT_TRUE(m_dlg.Create(IDD_CONTROLS));
        m_dlg.ShowWindow(SW_SHOW);
        // Creating and showing the dialog can already raise notifications, so the log is cleared
        // only after setup.
        g_log.clear();
    }
    void TearDown() override { m_dlg.DestroyWindow(); }
    CControlsDlg m_dlg;
};

TEST_F(ControlsTest, ItemChangedAndSelChangedReachTheControlBeforeTheParent)
{
    CListCtrl& list = m_dlg.m_list;
    list.InsertColumn(0, "Code", LVCFMT_LEFT, 60);
    list.InsertItem(0, "A1");
    list.InsertItem(1, "B2");
    HTREEITEM hFirst = m_dlg.m_tree.InsertItem("first");
    HTREEITEM hSecond = m_dlg.m_tree.InsertItem("second");
    ASSERT_TRUE(hFirst && hSecond);

    // Each round selects a different row and tree item, because selecting what is already selected
    // sends no change.
    for (BOOL passOn : {TRUE, FALSE}) {
        SCOPED_TRACE(passOn ? "passed on" : "kept by the control");
        m_dlg.m_list.m_bPassOn = passOn;
        m_dlg.m_tree.m_bPassOn = passOn;
        g_log.clear();
        int row = passOn ? 1 : 0;
        list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        m_dlg.m_tree.SelectItem(passOn ? hSecond : hFirst);
        std::string r = std::to_string(row), t = passOn ? "second" : "first";
        // The control's entry always comes first, and the dialog's entry follows only when the
        // control passed the notification on.
        if (passOn)
            EXPECT_EQ(g_log,
                      (std::vector<std::string>{"list " + r, "dialog list " + r, "tree " + t, "dialog tree " + t}));
        else
            EXPECT_EQ(g_log, (std::vector<std::string>{"list " + r, "tree " + t}));
    }

    // A tree without a reflection handler notifies its parent only.
    HTREEITEM hPlain = m_dlg.m_plainTree.InsertItem("plain");
    g_log.clear();
    m_dlg.m_plainTree.SelectItem(hPlain);
    EXPECT_EQ(g_log, (std::vector<std::string>{"dialog tree plain"}));
    EXPECT_EQ(m_dlg.m_plainTree.GetSelectedItem(), hPlain);
}

TEST_F(ControlsTest, CustomDrawAnswersReachTheListView)
{
    CNotifyList& list = m_dlg.m_list;
    list.InsertColumn(0, "Code", LVCFMT_LEFT, 60);
    list.InsertColumn(1, "Qty", LVCFMT_RIGHT, 60);
    // Two rows of two columns each, so one full paint gives at least 2 item stages and 2 × 2 = 4
    // cell stages.
    for (int i = 0; i < 2; i++) {
        list.InsertItem(i, "X");
        list.SetItemText(i, 1, "1");
    }
    // Zeroed right before the repaint, because the paints done while the dialog was shown already
    // counted.
    list.m_nItemStages = list.m_nSubItemStages = 0;
    list.RedrawWindow();
    // Item stages come only when the pre-paint answer asked for them, and cell
    // stages only when the item answer did.
    EXPECT_GE(list.m_nItemStages, 2);
    // At-least checks, since the list may paint more than once.
    EXPECT_GE(list.m_nSubItemStages, 4);
}

TEST_F(ControlsTest, HotKeyControlRoundTripsKeyAndModifiers)
{
    struct Case {
        WORD vk, mods;
    } cases[] = {{'L', HOTKEYF_CONTROL}, {VK_F5, HOTKEYF_ALT | HOTKEYF_SHIFT}, {'Q', 0}, {0, 0}};
    for (const Case& c : cases) {
        m_dlg.m_hotKey.SetHotKey(c.vk, c.mods);
        // Filled with 0xFFFF first, so an output that GetHotKey left unset would fail the
        // comparison.
        WORD vk = 0xFFFF, mods = 0xFFFF;
        m_dlg.m_hotKey.GetHotKey(vk, mods);
        EXPECT_EQ(vk, c.vk);
        EXPECT_EQ(mods, c.mods);
        // The single-value form packs the key code into the low byte and the modifier flags into
        // the high byte, as MAKEWORD builds here.
        EXPECT_EQ(m_dlg.m_hotKey.GetHotKey(), (DWORD)MAKEWORD(c.vk, c.mods));
    }
}

TEST_F(ControlsTest, DateTimePickerShowsHoursAndMinutes)
{
    // "HH" is a zero-padded 24-hour hour and "mm" zero-padded minutes, with no seconds, so
    // 19:05:33 shows as "19:05" and 9:07 as "09:07".
    ASSERT_TRUE(m_dlg.m_time.SetFormat("HH:mm"));
    struct Case {
        WORD hour, minute, second;
        const char* shown;
    } cases[] = {{19, 5, 33, "19:05"}, {9, 7, 0, "09:07"}, {0, 0, 59, "00:00"}};
    for (const Case& c : cases) {
        // Fields in SYSTEMTIME order are year, month, day of week, day, hour, minute, second and
        // milliseconds; only the time varies between cases.
        SYSTEMTIME st = {2020, 3, 0, 14, c.hour, c.minute, c.second, 0};
        ASSERT_TRUE(m_dlg.m_time.SetTime(&st));
        CString text;
        m_dlg.m_time.GetWindowText(text);
        EXPECT_STREQ(text, c.shown);
        SYSTEMTIME got = {};
        EXPECT_EQ(m_dlg.m_time.GetTime(&got), (DWORD)GDT_VALID);
        EXPECT_EQ(got.wHour, c.hour);
        EXPECT_EQ(got.wMinute, c.minute);
    }
}

TEST_F(ControlsTest, UpDownSetsItsBuddysInteger)
{
    // The buddy pairing comes from the template rather than a SetBuddy call, so it is checked
    // first.
    HWND hPort = ::GetDlgItem(m_dlg.m_hWnd, IDC_C_PORT);
    EXPECT_EQ(m_dlg.m_spin.GetBuddy()->m_hWnd, hPort);
    m_dlg.m_spin.SetRange(0, 100);
    m_dlg.m_spin.SetPos(42);
    CString text;
    m_dlg.GetDlgItemText(IDC_C_PORT, text);
    EXPECT_STREQ(text, "42");
    // This is the other direction: editing the buddy text moves the position that GetPos reads.
    m_dlg.SetDlgItemText(IDC_C_PORT, "17");
    // The position is in the low word; LOWORD drops anything above it.
    EXPECT_EQ(LOWORD(m_dlg.m_spin.GetPos()), 17);
}

// ---- Rich edit ----

struct StreamSource {
    std::string data;
    size_t pos = 0;
    // Caps each read below the buffer the control offers, so even a short document arrives over
    // several calls.
    LONG chunk = 7;
    int calls = 0;
    // The call number is 1-based; a value of zero never matches, because calls is at least 1 after
    // the increment.
    DWORD failAt = 0; // fails on this call when nonzero
};

// The cookie is the StreamSource address. Each call copies up to min(cb, chunk) of the remaining
// bytes and reports that count in *pcb; at the end it reports 0 bytes, which ends the stream. For
// example, 20 bytes with a chunk of 7 give reads of 7, 7, 6 and then 0.
DWORD CALLBACK ReadSource(DWORD_PTR dwCookie, LPBYTE pbBuff, LONG cb, LONG* pcb)
{
    StreamSource* src = reinterpret_cast<StreamSource*>(dwCookie);
    // Increments before comparing, so a failAt of 2 fails the second call after one good chunk.
    if (++src->calls == (int)src->failAt) {
        *pcb = 0;
        // A nonzero return stops StreamIn, and this value is what the test later reads from
        // dwError.
        return 5;
    }
    LONG n = (LONG)std::min<size_t>(src->data.size() - src->pos, (size_t)std::min(cb, src->chunk));
    memcpy(pbBuff, src->data.data() + src->pos, n);
    src->pos += n;
    *pcb = n;
    return 0;
}

TEST_F(ControlsTest, RichEditStreamsRtfInThroughTheCallback)
{
    CRichEditCtrl re;
    // Created without WS_VISIBLE, which the visibility checks below rely on.
    ASSERT_TRUE(re.Create(WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL, CRect(5, 100, 300, 160), &m_dlg, 0));
    re.SetReadOnly();
    EXPECT_TRUE(re.GetStyle() & ES_READONLY);

    StreamSource src;
    src.data = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs16 Call us on \\b 0808\\b0  for help.\\par "
               "Second line\\par}";
    EDITSTREAM es = {(DWORD_PTR)&src, 0, ReadSource};
    long n = re.StreamIn(SF_RTF, es);
    EXPECT_EQ(es.dwError, 0u);
    EXPECT_GT(src.calls, 2); // read in several pieces
    CString text;
    re.GetWindowText(text);
    EXPECT_GT(n, 0);
    // \b and \b0 only switch bold on and off, so the plain text reads as one run.
    EXPECT_NE(text.Find("Call us on 0808 for help."), -1) << text.GetString();
    EXPECT_NE(text.Find("Second line"), -1) << text.GetString();
    EXPECT_EQ(text.Find("rtf1"), -1);
    EXPECT_FALSE(re.IsWindowVisible()); // shown only when asked
    re.ShowWindow(SW_SHOW);
    EXPECT_TRUE(re.IsWindowVisible());

    // A callback error stops the stream and comes back in dwError.
    StreamSource bad = src;
    bad.pos = 0;
    bad.calls = 0;
    bad.failAt = 2;
    EDITSTREAM es2 = {(DWORD_PTR)&bad, 0, ReadSource};
    re.StreamIn(SF_RTF, es2);
    EXPECT_EQ(es2.dwError, 5u);
    // Exactly 2 calls shows that no further reads followed the error.
    EXPECT_EQ(bad.calls, 2);
    re.DestroyWindow();
}

// ---- Colour dialog ----

// Finds the colour dialog from another thread, notes whether its custom colour
// part is open, and presses the given button.
class CColorDialogDriver
{
public:
    // The thread starts in the constructor and the destructor joins it, so each driver lives in a
    // scope that ends after its DoModal returns.
    explicit CColorDialogDriver(int nButton) : m_nButton(nButton)
    {
        m_thread = std::thread([this] { Run(); });
    }
    ~CColorDialogDriver() { m_thread.join(); }
    // Atomic because the driver thread writes these flags while the test thread reads them.
    std::atomic<bool> m_found{false};
    std::atomic<bool> m_customOpen{false};

private:
    void Run()
    {
        // Matches a window of the standard dialog class "#32770" that also has control 712, which
        // separates the colour dialog from other dialogs.
        const HWND hDlg = WaitForProcessWindow([](HWND hWnd) {
            char cls[32];
            return GetClassNameA(hWnd, cls, sizeof(cls)) && strcmp(cls, "#32770") == 0 &&
                   GetDlgItem(hWnd, 712 /* add to custom colours */);
        });
        // If no dialog is found, nothing is pressed and both flags stay false.
        if (!hDlg)
            return;
        // What it shows is read once it is up.
        WaitUntilShown(hDlg);
        m_found = true;
        // Written before the button is posted, so the value is already set by the time DoModal
        // returns.
        m_customOpen = IsWindowVisible(GetDlgItem(hDlg, 712)) != FALSE;
        PostMessageA(hDlg, WM_COMMAND, m_nButton, 0);
    }
    int m_nButton;
    std::thread m_thread;
};

TEST(ColorDialog, StartsOnTheGivenColourWithTheCustomPartOpen)
{
    const COLORREF crStart = RGB(200, 100, 50);
    {
        // CC_RGBINIT opens the dialog on crStart, and CC_FULLOPEN opens the custom-colour part
        // from the start.
        CColorDialog dlg(crStart, CC_RGBINIT | CC_FULLOPEN);
        CColorDialogDriver driver(IDOK);
        EXPECT_EQ(dlg.DoModal(), IDOK);
        EXPECT_EQ(dlg.GetColor(), crStart);
        EXPECT_TRUE(driver.m_customOpen);
    }
    {
        CColorDialog dlg(crStart, CC_RGBINIT | CC_FULLOPEN);
        CColorDialogDriver driver(IDCANCEL);
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    }
}

} // namespace
