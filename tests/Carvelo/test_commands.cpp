// The main window's commands and keys, driven by the messages that the skin, the dialog
// manager, the hidden buttons, the system menu, the hot key and other programs send, in a
// program folder with the default skin. The dialogs the commands open are answered through
// their own skin buttons and keys, as a user answers them.
#include "Carvelo/CarveloDlg.h"
#include "Carvelo/HistoryDlg.h"
#include "Carvelo/MessageDlg.h"
#include "Carvelo/PlaceOrderDlg.h"
#include "Carvelo/SearchDlg.h"
#include "Carvelo/resource.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{

const char kKey[] = "SOFTWARE\\Quelp Pharmaceutical Suppliers\\Carvelo";
const char kVendorKey[] = "SOFTWARE\\Quelp Pharmaceutical Suppliers";

const char PRODUCTS[] = "0412337\tR40217\t32\t1.250000\t0.000000\tPARACETAMOL 500MG TABLETS\n"
                        "0500100\tR11111\t28\t3.400000\t0.000000\tOMEPRAZOLE 20MG GASTRO-RESISTANT CAPSULES\n"
                        "0600200\tR22222\t100\t0.990000\t0.000000\tPARACETAMOL 500MG CAPLETS\n"
                        "0700300\tR33333\t16\t2.150000\t0.000000\tIBUPROFEN 200MG TABLETS\n";
// Two lines; the second, out of stock, comes first once sorted.
const char ORDER[] = "0412337\t32\t1.250000\t4\t0.000000\tPARACETAMOL 500MG TABLETS\t0\n"
                     "0500100\t28\t3.400000\t2\t0.000000\tOMEPRAZOLE 20MG GASTRO-RESISTANT CAPSULES\t2\n";
const std::vector<std::string> ORDER_CODES = {"0412337", "0500100"};
const std::vector<std::string> SORTED_CODES = {"0500100", "0412337"};

const char QUIT_QUESTION[] = "question: Are you sure you want to quit?";
const char ORDER_QUESTION[] = "question: Do you want to send this order?";
const char CLEAR_QUESTION[] = "question: Do you want to CLEAR this order?";

std::vector<std::string> Codes(const CDatabaseCtrl& list)
{
    std::vector<std::string> v;
    for (const CDatabaseItem* p = list.m_pHead; p; p = p->m_pNext)
        v.push_back(p->m_pszCode);
    return v;
}

int Quantity(const CDatabaseCtrl& list, const char* pszCode)
{
    for (const CDatabaseItem* p = list.m_pHead; p; p = p->m_pNext)
        if (strcmp(p->m_pszCode, pszCode) == 0)
            return p->m_nQty;
    return -1;
}

std::string EditorText(const CDatabaseCtrl& list)
{
    CString s;
    list.m_edit.GetWindowText(s);
    return (const char*)s;
}

void DeleteSettings()
{
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kVendorKey);
    RegDeleteTreeA(HKEY_CURRENT_USER, kVendorKey);
}

void SetSetting(const char* pszName, const char* pszValue)
{
    HKEY hKey;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &hKey, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(hKey, pszName, 0, REG_SZ, (const BYTE*)pszValue, (DWORD)strlen(pszValue) + 1);
    RegCloseKey(hKey);
}

bool HasSetting(const char* pszName)
{
    HKEY hKey;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_QUERY_VALUE, &hKey) != ERROR_SUCCESS)
        return false;
    bool bFound = RegQueryValueExA(hKey, pszName, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(hKey);
    return bFound;
}

// What a dialog of a command shows, as a user would tell it.
std::string Describe(CDialog* pDlg)
{
    if (auto* p = dynamic_cast<CMessageDlg*>(pDlg))
        return (p->m_bOkOnly ? "notice: " : "question: ") + std::string(p->m_strText);
    if (auto* p = dynamic_cast<CSearchDlg*>(pDlg))
        return "search: " + std::string(p->m_strSearch);
    if (dynamic_cast<CHistoryDlg*>(pDlg))
        return "history";
    if (dynamic_cast<CAboutDlg*>(pDlg))
        return "about";
    if (dynamic_cast<CPlaceOrderDlg*>(pDlg))
        return "transmission";
    return "dialog";
}

BOOL CALLBACK FindCommandDialog(HWND hWnd, LPARAM lParam)
{
    CDialog* pDlg = dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(hWnd));
    if (!pDlg || !IsWindowVisible(hWnd) || dynamic_cast<CCarveloDlg*>(pDlg) || dynamic_cast<CSettingsDlg*>(pDlg))
        return TRUE;
    *reinterpret_cast<CDialog**>(lParam) = pDlg;
    return FALSE;
}

// A user at the screen. It answers the dialogs that the commands open, in whatever message
// loop runs, each with the next answer given (Cancel when none is left), and notes what each
// showed. With steps it also works the main window: a step runs once the window shows and no
// dialog of a command is open. Steps post their messages, so that what they open runs in the
// window's own loop.
class CUser
{
public:
    using Answer = std::function<void(CDialog&)>;
    using Step = std::function<void()>;

    explicit CUser(CCarveloDlg& main, std::vector<Answer> answers = {}, std::vector<Step> steps = {})
        : m_main(main), m_answers(std::move(answers)), m_steps(std::move(steps)), m_dwLast(GetTickCount()),
          m_ticker([this] { Tick(); })
    {
    }

    const std::vector<std::string>& Seen() const { return m_seen; }
    size_t AnswersGiven() const { return m_nNextAnswer; }
    size_t StepsRun() const { return m_nNextStep; }

private:
    void Tick()
    {
        DWORD dwNow = GetTickCount();
        CDialog* pDlg = nullptr;
        EnumThreadWindows(GetCurrentThreadId(), FindCommandDialog, (LPARAM)&pDlg);
        if (pDlg) {
            if (m_handled.insert(pDlg->m_hWnd).second) {
                m_dwLast = dwNow;
                m_seen.push_back(Describe(pDlg));
                if (m_nNextAnswer < m_answers.size())
                    m_answers[m_nNextAnswer++](*pDlg);
                else
                    pDlg->EndDialog(IDCANCEL);
            } else if (dwNow - m_dwLast > 10000) {
                ADD_FAILURE() << "a dialog stayed open: " << Describe(pDlg);
                pDlg->EndDialog(-2);
                m_dwLast = dwNow;
            }
            return;
        }
        if (m_steps.empty() || !m_main.m_hWnd || !m_main.IsWindowVisible())
            return;
        if (m_nNextStep < m_steps.size()) {
            m_dwLast = dwNow;
            m_steps[m_nNextStep++]();
        } else if (dwNow - m_dwLast > 10000) {
            ADD_FAILURE() << "the main window stayed open after the last step";
            m_main.EndDialog(-2);
            m_dwLast = dwNow;
        }
    }

    CCarveloDlg& m_main;
    std::vector<Answer> m_answers;
    std::vector<Step> m_steps;
    std::vector<std::string> m_seen;
    std::set<HWND> m_handled;
    size_t m_nNextAnswer = 0;
    size_t m_nNextStep = 0;
    DWORD m_dwLast;
    CTicker m_ticker;
};

// The message box's skin buttons: 2 is Yes, 1 is No.
CUser::Answer Yes()
{
    return [](CDialog& dlg) { dlg.SendMessage(WM_APP, 2, SKIN_NOTIFY_CLICK); };
}

CUser::Answer No()
{
    return [](CDialog& dlg) { dlg.SendMessage(WM_APP, 1, SKIN_NOTIFY_CLICK); };
}

// A key pressed in the message box; its dialog manager makes Enter the OK command.
CUser::Answer Press(UINT nVk)
{
    return [nVk](CDialog& dlg) { dlg.PostMessage(WM_KEYDOWN, nVk, 0x1C0001); };
}

// Gives the first results of the search these quantities, row by row, then presses a key in
// the list (Enter confirms, Esc cancels).
CUser::Answer Choose(std::vector<int> quantities, UINT nVk = VK_RETURN)
{
    return [quantities, nVk](CDialog& dlg) {
        CSearchDlg* pSearch = dynamic_cast<CSearchDlg*>(&dlg);
        if (!pSearch) {
            ADD_FAILURE() << "not the search: " << Describe(&dlg);
            dlg.EndDialog(IDCANCEL);
            return;
        }
        for (size_t i = 0; i < quantities.size(); i++) {
            pSearch->m_list.SelectRow((int)i);
            pSearch->m_list.m_edit.SetWindowText(std::to_string(quantities[i]).c_str());
        }
        pSearch->m_list.m_edit.PostMessage(WM_KEYDOWN, nVk, 0x1C0001);
    };
}

// Each test runs in a program folder of its own with the default skin, the products and the
// order above, and an account in the settings.
class Commands : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitTestControls();
        GetCurrentDirectoryA(sizeof(m_szOldDir), m_szOldDir);
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string folder = std::string(m_szOldDir) + "\\" + info->name();
        CreateDirectoryA(folder.c_str(), nullptr);
        ASSERT_TRUE(SetCurrentDirectoryA(folder.c_str()));
        CopyFolder(TestEnv("CARVELO_SOURCE_DIR") + "/sample/Skin", "Skin");
        WriteTestFile("Database.dat", PRODUCTS);
        WriteTestFile("Current.dat", ORDER);
        DeleteSettings();
        SetSetting("UserName", "12345");
        SetSetting("HotKey", "0, 0");
    }

    void TearDown() override
    {
        if (m_pDlg && m_pDlg->m_hWnd)
            m_pDlg->DestroyWindow();
        m_pDlg.reset();
        DeleteSettings();
        SetCurrentDirectoryA(m_szOldDir);
    }

    // The window made modeless, its start-up run; its clock is stopped.
    CCarveloDlg& Start()
    {
        if (m_pDlg && m_pDlg->m_hWnd)
            m_pDlg->DestroyWindow();
        m_pDlg = std::make_unique<CCarveloDlg>();
        EXPECT_TRUE(m_pDlg->Create(IDD_CARVELO_DIALOG, nullptr));
        KillTimer(m_pDlg->m_hWnd, IDT_CLOCK);
        KillTimer(m_pDlg->m_hWnd, IDT_FIRST_TICK);
        return *m_pDlg;
    }

    // A window object for a modal run.
    CCarveloDlg& Fresh()
    {
        m_pDlg = std::make_unique<CCarveloDlg>();
        return *m_pDlg;
    }

    CDatabaseCtrl& Order() { return m_pDlg->m_listOrder; }
    HWND Editor() { return m_pDlg->m_listOrder.m_edit.m_hWnd; }
    LRESULT Send(UINT nMsg, WPARAM wParam = 0, LPARAM lParam = 0) { return m_pDlg->SendMessage(nMsg, wParam, lParam); }
    LRESULT Click(int nElement, int nCode = SKIN_NOTIFY_CLICK) { return Send(WM_SKIN_NOTIFY, nElement, nCode); }
    void Button(int nId) { Send(WM_COMMAND, MAKEWPARAM(nId, BN_CLICKED), (LPARAM)::GetDlgItem(m_pDlg->m_hWnd, nId)); }
    // Enter and Esc as the dialog manager reports them.
    void Enter() { Send(WM_COMMAND, IDOK); }

    // How a command left the window, beside the dialogs it opened.
    enum Effect { NONE, MINIMISED, SETTINGS_SHOWN, SORTED, NOTES_TAKEN };
    struct CommandCase {
        int nId;
        std::vector<std::string> seen;
        Effect effect;
    };

    // What the window shows of the things a command may change.
    struct State {
        std::vector<std::string> codes;
        std::string file;
        bool bIconic;
        bool bSettingsShown;
        std::string notes;
    };
    State Now()
    {
        return {Codes(Order()), ReadTestFile("Current.dat"), m_pDlg->IsIconic() != FALSE,
                m_pDlg->m_dlgSettings.IsWindowVisible() != FALSE, std::string(m_pDlg->m_strNotes)};
    }

    // Runs the cases one after another on the started window, from its blank row, with every
    // dialog answered with Cancel (No for a question), and checks what each opened and changed.
    void RunCommandCases(const std::vector<CommandCase>& cases, const std::function<void(int)>& run)
    {
        const char* pszNotes = "Deliver before noon";
        for (const CommandCase& c : cases) {
            SCOPED_TRACE(c.nId);
            m_pDlg->SetDlgItemText(IDC_EDIT_NOTES, pszNotes);
            Order().SelectRow(Order().GetItemCount() - 1);
            State before = Now();
            CUser user(*m_pDlg);
            run(c.nId);
            State after = Now();
            EXPECT_EQ(user.Seen(), c.seen);
            State expected = before;
            switch (c.effect) {
            case MINIMISED:
                expected.bIconic = true;
                break;
            case SETTINGS_SHOWN:
                expected.bSettingsShown = true;
                EXPECT_TRUE(m_pDlg->IsWindowEnabled());
                break;
            case SORTED:
                expected.codes = SORTED_CODES;
                expected.file = after.file;
                EXPECT_NE(after.file, before.file);
                break;
            case NOTES_TAKEN:
                expected.notes = pszNotes;
                break;
            case NONE:
                break;
            }
            EXPECT_EQ(after.codes, expected.codes);
            EXPECT_EQ(after.file, expected.file);
            EXPECT_EQ(after.bIconic, expected.bIconic);
            EXPECT_EQ(after.bSettingsShown, expected.bSettingsShown);
            EXPECT_EQ(after.notes, expected.notes);
            // Undo what the commands that show windows did.
            if (m_pDlg->IsIconic())
                m_pDlg->ShowWindow(SW_RESTORE);
            m_pDlg->m_dlgSettings.ShowWindow(SW_HIDE);
        }
    }

    std::unique_ptr<CCarveloDlg> m_pDlg;
    char m_szOldDir[MAX_PATH];
};

// ---- Skin elements and hidden buttons ----

TEST_F(Commands, SkinElementsRunTheirCommandOnAClickOnly)
{
    Start();
    std::vector<CommandCase> cases = {
        {1, {QUIT_QUESTION}, NONE},
        {2, {}, MINIMISED},
        {3, {"about"}, NONE},
        {10, {}, SETTINGS_SHOWN},
        {11, {"search: "}, NONE},
        {12, {"history"}, NONE},
        {13, {}, NONE},
        {14, {ORDER_QUESTION}, NOTES_TAKEN},
        {15, {}, NONE},
        {17, {CLEAR_QUESTION}, NONE},
        {16, {}, SORTED},
    };
    for (int nId : {0, 4, 5, 6, 7, 8, 9, 18, 100, 1000, -1})
        cases.push_back({nId, {}, NONE});
    RunCommandCases(cases, [&](int nId) { EXPECT_EQ(Click(nId), 1); });

    // Pointer over, presses, leaving: nothing runs, whatever the element.
    std::vector<CommandCase> others;
    for (int nId = 0; nId <= 18; nId++)
        others.push_back({nId, {}, NONE});
    for (int nCode = 1; nCode <= 4; nCode++) {
        SCOPED_TRACE(nCode);
        RunCommandCases(others, [&](int nId) { EXPECT_EQ(Click(nId, nCode), 1); });
    }
}

TEST_F(Commands, HiddenButtonsRunTheirCommands)
{
    CCarveloDlg& dlg = Start();
    const std::vector<CommandCase> cases = {
        {IDC_BUTTON_SETTINGS, {}, SETTINGS_SHOWN},
        {IDC_BUTTON_SEARCH, {"search: "}, NONE},
        {IDC_BUTTON_HISTORY, {"history"}, NONE},
        {IDC_BUTTON_SPECIALS, {}, NONE},
        // The notes box's text stays where it is.
        {IDC_BUTTON_ORDER, {ORDER_QUESTION}, NONE},
        {IDC_BUTTON_PRINT, {}, NONE},
        {IDC_BUTTON_CLEAR, {CLEAR_QUESTION}, NONE},
        {IDC_BUTTON_SORT, {}, SORTED},
    };
    RunCommandCases(cases, [&](int nId) { Button(nId); });
    EXPECT_STREQ(dlg.m_strNotes, NOTES_PLACEHOLDER);
}

// ---- Enter and the search ----

TEST_F(Commands, EnterMovesDownAndSearchesOnTheBlankRow)
{
    CCarveloDlg& dlg = Start();
    CDatabaseCtrl& order = Order();
    ASSERT_EQ(order.GetItemCount(), 3);
    order.SelectRow(0);
    order.m_edit.SetWindowText("9");
    {
        CUser user(dlg);
        Enter();
        EXPECT_EQ(order.m_nCurRow, 1);
        // Moving on took the quantity typed on the row.
        EXPECT_EQ(Quantity(order, "0412337"), 9);
        EXPECT_NE(ReadTestFile("Current.dat").find("0412337\t32\t1.250000\t9\t"), std::string::npos);
        // Search from a row that is not the blank one does nothing.
        Click(11);
        Button(IDC_BUTTON_SEARCH);
        Enter();
        EXPECT_EQ(order.m_nCurRow, 2);
        EXPECT_EQ(user.Seen(), std::vector<std::string>{});
    }
    order.m_edit.SetWindowText("omep");
    CUser user(dlg);
    Enter();
    EXPECT_EQ(user.Seen(), std::vector<std::string>{"search: omep"});
    EXPECT_EQ(order.m_nCurRow, 2);
    EXPECT_TRUE(dlg.IsWindowVisible());
}

TEST_F(Commands, SearchEndsWithAnEmptyEditorOnTheBlankRow)
{
    struct {
        const char* pszName;
        const char* pszText;
        std::vector<CUser::Answer> answers;
        std::vector<std::string> seen;
        std::vector<std::string> codes;
        std::vector<std::pair<const char*, int>> quantities;
        const char* pszLine; // in Current.dat afterwards
    } const cases[] = {
        {"confirmed",
         "ibu",
         {Choose({2})},
         {"search: ibu"},
         {"0412337", "0500100", "0700300"},
         {{"0700300", 2}},
         "0700300\t16\t2.150000\t2\t0.000000\tIBUPROFEN 200MG TABLETS\t0\n"},
        {"quantity 0 not added",
         "para",
         {Choose({0, 5})},
         {"search: para"},
         {"0412337", "0500100", "0600200"},
         {{"0412337", 4}, {"0600200", 5}},
         "0600200\t100\t0.990000\t5\t"},
        {"already in the order",
         "0412337",
         {Choose({3})},
         {"search: 0412337"},
         ORDER_CODES,
         {{"0412337", 7}},
         "0412337\t32\t1.250000\t7\t"},
        {"cancelled", "ibu", {Choose({2}, VK_ESCAPE)}, {"search: ibu"}, ORDER_CODES, {{"0412337", 4}}, ORDER},
        {"nothing found", "zzz", {}, {"notice: No Matching Records Found"}, ORDER_CODES, {}, ORDER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        WriteTestFile("Current.dat", ORDER);
        CCarveloDlg& dlg = Start();
        CDatabaseCtrl& order = Order();
        ASSERT_EQ(order.m_nCurRow, order.GetItemCount() - 1);
        order.m_edit.SetWindowText(c.pszText);
        CUser user(dlg, c.answers);
        Enter();
        EXPECT_EQ(user.Seen(), c.seen);
        EXPECT_EQ(user.AnswersGiven(), c.answers.size());
        EXPECT_EQ(Codes(order), c.codes);
        for (const auto& q : c.quantities)
            EXPECT_EQ(Quantity(order, q.first), q.second) << q.first;
        std::string file = ReadTestFile("Current.dat");
        EXPECT_NE(file.find(c.pszLine), std::string::npos) << file;
        // The typed text is gone; the editor waits on the blank row.
        EXPECT_EQ(order.m_nCurRow, order.GetItemCount() - 1);
        EXPECT_EQ(order.GetItemData(order.m_nCurRow), 0u);
        EXPECT_EQ(order.m_pEditItem, nullptr);
        EXPECT_EQ(EditorText(order), "");
        EXPECT_TRUE(order.m_edit.IsWindowVisible());
    }
}

// ---- Clear, order ----

TEST_F(Commands, ClearAsksFirstAndOnYesEmptiesTheOrderAndItsFile)
{
    struct {
        const char* pszName;
        CUser::Answer answer;
        bool bCleared;
    } const cases[] = {
        {"No", No(), false},
        {"Enter", Press(VK_RETURN), false},
        {"Yes", Yes(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        WriteTestFile("Current.dat", ORDER);
        CCarveloDlg& dlg = Start();
        CUser user(dlg, {c.answer});
        Click(17);
        EXPECT_EQ(user.Seen(), std::vector<std::string>{CLEAR_QUESTION});
        CDatabaseCtrl& order = Order();
        if (c.bCleared) {
            EXPECT_EQ(order.m_pHead, nullptr);
            EXPECT_EQ(order.GetItemCount(), 1);
            EXPECT_EQ(ReadTestFile("Current.dat"), "");
            EXPECT_EQ(order.m_nCurRow, 0);
            EXPECT_TRUE(order.m_edit.IsWindowVisible());
        } else {
            EXPECT_EQ(Codes(order), ORDER_CODES);
            EXPECT_EQ(order.GetItemCount(), 3);
            EXPECT_EQ(ReadTestFile("Current.dat"), ORDER);
        }
    }
}

TEST_F(Commands, OrderAsksFirstAndOnYesRunsTheTransmissionWithTheWindowDisabled)
{
    // Nothing listens there: the transmission only tries to connect while it is open.
    SetSetting("Host", "127.0.0.1");
    SetSetting("Port", "9");
    for (bool bElement : {true, false}) {
        for (bool bYes : {false, true}) {
            SCOPED_TRACE(std::string(bElement ? "element 14, " : "button 1001, ") + (bYes ? "Yes" : "No"));
            CCarveloDlg& dlg = Start();
            bool bChecked = false;
            CUser user(dlg, {bYes ? Yes() : No(), [&](CDialog& transmission) {
                                 CPlaceOrderDlg* p = dynamic_cast<CPlaceOrderDlg*>(&transmission);
                                 if (p) {
                                     EXPECT_EQ(p->m_pOrderList, &dlg.m_listOrder);
                                     EXPECT_EQ(p->m_pMainDlg, &dlg);
                                     EXPECT_STREQ(p->m_strHost, "127.0.0.1");
                                     EXPECT_EQ(p->m_nPort, 9);
                                     EXPECT_FALSE(dlg.IsWindowEnabled());
                                     bChecked = true;
                                 }
                                 transmission.EndDialog(IDCANCEL);
                             }});
            if (bElement)
                Click(14);
            else
                Button(IDC_BUTTON_ORDER);
            std::vector<std::string> seen = {ORDER_QUESTION};
            if (bYes)
                seen.push_back("transmission");
            EXPECT_EQ(user.Seen(), seen);
            EXPECT_EQ(bChecked, bYes);
            EXPECT_TRUE(dlg.IsWindowEnabled());
            EXPECT_EQ(Codes(Order()), ORDER_CODES);
        }
    }
}

// Lines whose quantity cannot be sent as it stands are shown before the question; they stay in the order.
TEST_F(Commands, OrderShowsTheLinesThatCannotBeSentBeforeTheQuestion)
{
    WriteTestFile("Current.dat", "0412337\t32\t1.250000\t-5\t0.000000\tPARACETAMOL 500MG TABLETS\t0\n"
                                 "0500100\t28\t3.400000\t2\t0.000000\tOMEPRAZOLE 20MG GASTRO-RESISTANT CAPSULES\t0\n"
                                 "0600200\t100\t0.990000\t99999999999999999999\t0.000000\tPARACETAMOL 500MG "
                                 "CAPLETS\t0\n");
    CCarveloDlg& dlg = Start();
    {
        CMessageBoxWatcher watcher(IDOK);
        CUser user(dlg, {No()});
        Click(14);
        EXPECT_EQ(user.Seen(), std::vector<std::string>{ORDER_QUESTION});
        EXPECT_EQ(watcher.Count(), 1);
        EXPECT_NE(watcher.Seen().find("These lines cannot be sent as they stand and are left out of this order:\r\n"
                                      "\r\n0412337  PARACETAMOL 500MG TABLETS: quantity -5\r\n"
                                      "0600200  PARACETAMOL 500MG CAPLETS: quantity 2147483647\r\n\r\n"
                                      "They stay in the list: correct their quantities to send them."),
                  std::string::npos)
            << watcher.Seen();
    }
    EXPECT_EQ(Codes(Order()), (std::vector<std::string>{"0412337", "0500100", "0600200"}));

    // An order whose every line can go shows nothing more than the question.
    WriteTestFile("Current.dat", ORDER);
    Start();
    CMessageBoxWatcher watcher(IDOK, 1000);
    CUser user(*m_pDlg, {No()});
    Click(14);
    PumpFor(1200);
    EXPECT_EQ(user.Seen(), std::vector<std::string>{ORDER_QUESTION});
    EXPECT_EQ(watcher.Count(), 0);
}

// ---- Esc, quitting ----

TEST_F(Commands, EscAndTheCloseRequestQuitOnlyWithTheSetting)
{
    struct {
        const char* pszName;
        bool bAllow;
        bool bEscKey; // else Close on the system menu
    } const cases[] = {
        {"Esc, setting off", false, true},
        {"Close, setting off", false, false},
        {"Esc, setting on", true, true},
        {"Close, setting on", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        SetSetting("AllowESCClose", c.bAllow ? "1" : "0");
        CCarveloDlg& dlg = Fresh();
        auto press = [&] {
            if (c.bEscKey)
                ::PostMessageA(dlg.m_listOrder.m_edit.m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0x10001);
            else
                dlg.PostMessage(WM_SYSCOMMAND, SC_CLOSE);
        };
        std::vector<CUser::Step> steps = {press, [&] {
                                              // Still running with its order.
                                              EXPECT_TRUE(dlg.IsWindowVisible());
                                              EXPECT_EQ(Codes(dlg.m_listOrder), ORDER_CODES);
                                              if (c.bAllow)
                                                  press();
                                              else
                                                  dlg.PostMessage(WM_QUIT_REQUEST, 10);
                                          }};
        CUser user(dlg, {No(), Yes()}, steps);
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        EXPECT_EQ(user.StepsRun(), 2u);
        std::vector<std::string> seen;
        if (c.bAllow)
            seen = {QUIT_QUESTION, QUIT_QUESTION};
        EXPECT_EQ(user.Seen(), seen);
    }
}

TEST_F(Commands, QuitRequestAsksUnlessItsParameterIs10)
{
    struct {
        WPARAM wParam;
        bool bAsked;
    } const cases[] = {{10, false}, {0, true}, {1, true}, {11, true}, {0x10A, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wParam);
        DeleteSettings();
        SetSetting("UserName", "12345");
        SetSetting("HotKey", "0, 0");
        CCarveloDlg& dlg = Fresh();
        std::vector<CUser::Step> steps = {[&] { dlg.PostMessage(WM_QUIT_REQUEST, c.wParam); }};
        if (c.bAsked) {
            // Answered No: nothing changed, nothing saved; asked again and answered Yes.
            steps.push_back([&] {
                EXPECT_TRUE(dlg.IsWindowVisible());
                EXPECT_EQ(Codes(dlg.m_listOrder), ORDER_CODES);
                EXPECT_NE(dlg.m_listDatabase.m_pHead, nullptr);
                EXPECT_FALSE(HasSetting("Port"));
                dlg.PostMessage(WM_QUIT_REQUEST, c.wParam);
            });
        }
        CUser user(dlg, {No(), Yes()}, steps);
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        EXPECT_EQ(user.StepsRun(), steps.size());
        std::vector<std::string> seen;
        if (c.bAsked)
            seen = {QUIT_QUESTION, QUIT_QUESTION};
        EXPECT_EQ(user.Seen(), seen);
        // The settings were saved; both lists were emptied without touching the order's file.
        EXPECT_TRUE(HasSetting("Port"));
        EXPECT_EQ(dlg.m_listOrder.m_pHead, nullptr);
        EXPECT_EQ(dlg.m_listDatabase.m_pHead, nullptr);
        EXPECT_EQ(ReadTestFile("Current.dat"), ORDER);
    }
}

TEST_F(Commands, QuitButtonAsksAndEndsTheWindowOnYes)
{
    CCarveloDlg& dlg = Fresh();
    CUser user(dlg, {Yes()}, {[&] { dlg.PostMessage(WM_SKIN_NOTIFY, 1, SKIN_NOTIFY_CLICK); }});
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(user.Seen(), std::vector<std::string>{QUIT_QUESTION});
    EXPECT_TRUE(HasSetting("Port"));
    EXPECT_EQ(ReadTestFile("Current.dat"), ORDER);
}

// The search dialog still holds the user's choice when another program asks to quit: the quit
// waits until the chosen products are in the order, so none of the order is lost.
TEST_F(Commands, QuitRequestDuringASearchWaitsForTheSearch)
{
    CCarveloDlg& dlg = Fresh();
    CUser::Answer choose = Choose({2});
    CUser user(dlg, {[&](CDialog& search) {
                   dlg.PostMessage(WM_QUIT_REQUEST, 10);
                   choose(search);
               }},
               {[&] {
                   // Typed on the blank row, then Enter through the window's dialog manager.
                   dlg.m_listOrder.m_edit.SetWindowText("ibu");
                   dlg.m_listOrder.m_edit.PostMessage(WM_KEYDOWN, VK_RETURN, 0x1C0001);
               }});
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(user.Seen(), std::vector<std::string>{"search: ibu"});
    EXPECT_EQ(ReadTestFile("Current.dat"),
              std::string(ORDER) + "0700300\t16\t2.150000\t2\t0.000000\tIBUPROFEN 200MG TABLETS\t0\n");
    EXPECT_EQ(dlg.m_listOrder.m_pHead, nullptr);
}

// The transmission works on the order: a quit request waits until it has ended.
TEST_F(Commands, QuitRequestDuringATransmissionWaitsForItsEnd)
{
    SetSetting("Host", "127.0.0.1");
    SetSetting("Port", "9");
    CCarveloDlg& dlg = Fresh();
    CUser user(dlg,
               {Yes(),
                [&](CDialog& transmission) {
                    dlg.PostMessage(WM_QUIT_REQUEST, 10);
                    PumpFor(300);
                    EXPECT_EQ(Codes(dlg.m_listOrder), ORDER_CODES);
                    EXPECT_NE(dlg.m_listDatabase.m_pHead, nullptr);
                    transmission.EndDialog(IDCANCEL);
                }},
               {[&] { dlg.PostMessage(WM_SKIN_NOTIFY, 14, SKIN_NOTIFY_CLICK); }});
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(user.Seen(), (std::vector<std::string>{ORDER_QUESTION, "transmission"}));
    EXPECT_EQ(dlg.m_listOrder.m_pHead, nullptr);
    EXPECT_EQ(ReadTestFile("Current.dat"), ORDER);
}

// Gives a file a last-write time some days before now.
void MakeOld(const char* pszPath, int nDays)
{
    HANDLE h = CreateFileA(pszPath, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << pszPath;
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    ULARGE_INTEGER t;
    t.LowPart = ft.dwLowDateTime;
    t.HighPart = ft.dwHighDateTime;
    t.QuadPart -= (ULONGLONG)nDays * 24 * 3600 * 10000000ULL;
    ft = {t.LowPart, t.HighPart};
    EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &ft));
    CloseHandle(h);
}

// The settings name a modem line that has gone, for a connection that needs one: the start tells it.
void SetGoneModemLine()
{
    SetSetting("CnxType", "1");
    SetSetting("Device", "0");
    SetSetting("DeviceName", "Gone Modem");
}

// A line that is not an order line: the start keeps the order file under another name and tells it.
const char LINE_NOT_AN_ORDER_LINE[] = "0700300\t\t1.000000\ttwo\t0.000000\tD\t0\n";

// A quit request, a close request or the close button while a message of the start is open waits until the
// message is answered, with the order still shown under it; then the window ends at once (after its question,
// when the request asks one), and the rest of the start says nothing more.
TEST_F(Commands, QuitOrCloseDuringAStartUpMessageEndsTheWindowOnceItIsAnswered)
{
    struct {
        const char* pszName;
        bool bAllowClose;
        UINT nMsg;
        WPARAM wParam;
        LPARAM lParam;
        std::vector<std::string> asked;
    } const cases[] = {
        {"quit request", false, WM_QUIT_REQUEST, 10, 0, {}},
        {"quit request that asks", false, WM_QUIT_REQUEST, 0, 0, {QUIT_QUESTION}},
        {"close request", true, WM_CLOSE, 0, 0, {QUIT_QUESTION}},
        {"close button", false, WM_SKIN_NOTIFY, 1, SKIN_NOTIFY_CLICK, {QUIT_QUESTION}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        SetSetting("AllowESCClose", c.bAllowClose ? "1" : "0");
        // Three things to tell at start: a line of the order file left out, no product file, a modem line gone.
        WriteTestFile("Current.dat", std::string(ORDER) + LINE_NOT_AN_ORDER_LINE);
        DeleteFileA("Database.dat");
        SetGoneModemLine();
        CCarveloDlg& dlg = Fresh();
        int nRowsUnder = -1;
        bool bDispatched = false, bMainShown = false;
        CBoxScene scene;
        CPostedMessages posted;
        // Noted once the box's loop has dispatched the request: the message alone in front of the window, which
        // is disabled, or as it stood when the wait ran out.
        CMessageBoxWatcher watcher(IDOK, 10000, 3, [&](const std::string&) {
            if (watcher.Count() > 0)
                return;
            HWND hMain = dlg.m_hWnd;
            PostMessageA(hMain, c.nMsg, c.wParam, c.lParam);
            bDispatched = posted.WaitUntilDispatched();
            scene = WaitForBoxScene(hMain);
            nRowsUnder = (int)SendMessageA(dlg.m_listOrder.m_hWnd, LVM_GETITEMCOUNT, 0, 0);
            bMainShown = IsWindowVisible(hMain) != FALSE;
        });
        CUser user(dlg, {Yes()});
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        EXPECT_EQ(watcher.Count(), 1) << watcher.Seen();
        EXPECT_NE(watcher.Seen().find("1 line of the order file \"Current.dat\" is not an order line"),
                  std::string::npos)
            << watcher.Seen();
        EXPECT_TRUE(bDispatched);
        EXPECT_TRUE(scene.Holds()) << scene.Describe();
        EXPECT_EQ(nRowsUnder, 3); // the order and its blank row
        EXPECT_TRUE(bMainShown);
        EXPECT_EQ(user.Seen(), c.asked);
        EXPECT_EQ(dlg.m_listOrder.m_pHead, nullptr);
        EXPECT_TRUE(HasSetting("Port"));
    }
}

// A quit asked for while the first message of the start is open, and declined once that message is answered:
// the start's other messages follow, then those of the first tick, one at a time, each owned by the window and
// in front of it while the clock ticks and the hot key raises the window; the window stays.
TEST_F(Commands, QuitDeclinedDuringAStartUpMessageLetsTheOtherMessagesCome)
{
    const std::string LINE_LEFT_OUT = "1 line of the order file \"Current.dat\" is not an order line";
    const std::string NO_PRODUCTS = "The product file \"Database.dat\" is not in the program's folder.";
    const std::string LINE_GONE = "The modem line \"Gone Modem\" can no longer be found.";
    const std::string ON_ITS_WAY = "but the program ended before it had recorded an answer from Quelp.";
    const std::string REMINDER = "Please Update Quelp Offline Carvelo.";
    struct {
        const char* pszName;
        bool bAllowClose;
        UINT nMsg;
        WPARAM wParam;
        LPARAM lParam;
        bool bOldProducts; // else no product file
        bool bOrderOnItsWay;
        std::vector<std::string> told;
    } const cases[] = {
        {"quit request that asks",
         false,
         WM_QUIT_REQUEST,
         0,
         0,
         false,
         true,
         {LINE_LEFT_OUT, NO_PRODUCTS, LINE_GONE, ON_ITS_WAY}},
        {"close request", true, WM_CLOSE, 0, 0, true, false, {LINE_LEFT_OUT, LINE_GONE, REMINDER}},
        {"close button",
         false,
         WM_SKIN_NOTIFY,
         1,
         SKIN_NOTIFY_CLICK,
         false,
         false,
         {LINE_LEFT_OUT, NO_PRODUCTS, LINE_GONE}},
    };
    SetGoneModemLine();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        SetSetting("AllowESCClose", c.bAllowClose ? "1" : "0");
        WriteTestFile("Current.dat", std::string(ORDER) + LINE_NOT_AN_ORDER_LINE);
        if (c.bOldProducts) {
            WriteTestFile("Database.dat", PRODUCTS);
            MakeOld("Database.dat", 90);
        } else {
            DeleteFileA("Database.dat");
        }
        if (c.bOrderOnItsWay)
            WriteTestFile(ORDER_IN_FLIGHT_FILE,
                          "0412337\t32\t1.250000\t4\t0.000000\tPARACETAMOL 500MG TABLETS\tNot Confirmed\n");
        CCarveloDlg& dlg = Fresh();
        struct Scene {
            std::string text;
            bool bDispatched; // the requests, the tick and the hot key
            CBoxScene scene;
        };
        std::vector<Scene> scenes;
        bool bStayed = false;
        {
            CPostedMessages posted;
            // One box more than told may come, and is seen. Each is noted once its loop has dispatched what was
            // posted, as it should stand or, failing that, as it stood when the wait ran out.
            CMessageBoxWatcher watcher(IDOK, 10000, (int)c.told.size() + 1, [&](const std::string& text) {
                HWND hMain = dlg.m_hWnd;
                if (scenes.empty())
                    PostMessageA(hMain, c.nMsg, c.wParam, c.lParam);
                PostMessageA(hMain, WM_TIMER, IDT_CLOCK, 0);
                PostMessageA(hMain, WM_HOTKEY, ID_HOTKEY_SHOW, MAKELPARAM(MOD_CONTROL, 'L'));
                bool bDispatched = posted.WaitUntilDispatched();
                scenes.push_back({text, bDispatched, WaitForBoxScene(hMain)});
            });
            // Once all is told and the window has stood free for two seconds (time for the first tick and the
            // clock), it is ended without a question; a start that tells less is ended after a while.
            const DWORD dwStart = GetTickCount();
            DWORD dwFreeSince = 0;
            bool bEnding = false;
            CTicker ender([&] {
                if (bEnding || !dlg.m_hWnd)
                    return;
                DWORD dwNow = GetTickCount();
                bool bFree =
                    watcher.Count() >= (int)c.told.size() && ShownMessageBoxes().empty() && dlg.IsWindowEnabled();
                if (!bFree)
                    dwFreeSince = 0;
                else if (dwFreeSince == 0)
                    dwFreeSince = dwNow;
                if (bFree && dwNow - dwFreeSince >= 2000)
                    bStayed = dlg.IsWindowVisible() != FALSE;
                else if (dwNow - dwStart < 30000)
                    return;
                bEnding = true;
                dlg.PostMessage(WM_QUIT_REQUEST, 10);
            });
            CUser user(dlg, {No()});
            EXPECT_EQ(dlg.DoModal(), IDCANCEL);
            EXPECT_EQ(user.Seen(), std::vector<std::string>{QUIT_QUESTION});
        }
        EXPECT_TRUE(bStayed);
        EXPECT_EQ(scenes.size(), c.told.size());
        for (size_t i = 0; i < scenes.size() && i < c.told.size(); i++) {
            SCOPED_TRACE(c.told[i]);
            const CBoxScene& scene = scenes[i].scene;
            EXPECT_NE(scenes[i].text.find(c.told[i]), std::string::npos) << scenes[i].text;
            EXPECT_TRUE(scenes[i].bDispatched);
            EXPECT_EQ(scene.nShown, 1) << scene.Describe();
            EXPECT_TRUE(scene.bOwnedByMain) << scene.Describe();
            EXPECT_TRUE(scene.bInFront) << scene.Describe();
            EXPECT_TRUE(scene.bMainDisabled) << scene.Describe();
        }
    }
}

// ---- Hot key, system menu, help ----

TEST_F(Commands, HotKeyMinimisesTheWindowInFrontAndRaisesItOtherwise)
{
    CCarveloDlg& dlg = Start();
    HWND hMain = dlg.m_hWnd;
    // In front: minimised. Other programs on the display may take the activation at any moment,
    // so the window is brought forward again a bounded number of times.
    bool bMinimised = false;
    for (int i = 0; i < 50 && !bMinimised; i++) {
        dlg.ShowWindow(SW_RESTORE);
        SetForegroundWindow(hMain);
        if (GetForegroundWindow() != hMain) {
            PumpFor(20);
            continue;
        }
        EXPECT_EQ(Send(WM_HOTKEY, ID_HOTKEY_SHOW, MAKELPARAM(MOD_CONTROL, 'L')), 0);
        bMinimised = dlg.IsIconic() != FALSE;
    }
    EXPECT_TRUE(bMinimised);
    // Pressed again: restored and raised.
    EXPECT_EQ(Send(WM_HOTKEY, ID_HOTKEY_SHOW, MAKELPARAM(MOD_CONTROL, 'L')), 0);
    EXPECT_FALSE(dlg.IsIconic());
    EXPECT_TRUE(dlg.IsWindowVisible());

    // Behind another window and not minimised: raised above it, whatever the hot key's id.
    HWND hOther = CreateWindowExA(0, "STATIC", "other", WS_POPUP | WS_VISIBLE, 0, 0, 300, 300, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(hOther, nullptr);
    SetWindowPos(hOther, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    for (int i = 0; i < 50 && GetForegroundWindow() == hMain; i++) {
        SetForegroundWindow(hOther);
        PumpFor(20);
    }
    ASSERT_NE(GetForegroundWindow(), hMain);
    ASSERT_TRUE(IsAbove(hOther, hMain));
    EXPECT_EQ(Send(WM_HOTKEY, 7, 0), 0);
    EXPECT_FALSE(dlg.IsIconic());
    EXPECT_TRUE(IsAbove(hMain, hOther));
    DestroyWindow(hOther);
}

TEST_F(Commands, SystemMenuAboutHotKeyCommandAndHelp)
{
    CCarveloDlg& dlg = Start();
    struct {
        UINT nCommand;
        std::vector<std::string> seen;
    } const cases[] = {
        {IDM_ABOUTBOX, {"about"}},
        // The system keeps the low four bits of a command to itself.
        {IDM_ABOUTBOX | 0x7, {"about"}},
        {SC_HOTKEY, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nCommand);
        CUser user(dlg);
        Send(WM_SYSCOMMAND, c.nCommand, (LPARAM)dlg.m_hWnd);
        EXPECT_EQ(user.Seen(), c.seen);
        EXPECT_FALSE(dlg.IsIconic());
    }
    // Every other system command has its usual effect.
    Send(WM_SYSCOMMAND, SC_MINIMIZE);
    EXPECT_TRUE(dlg.IsIconic());
    dlg.ShowWindow(SW_RESTORE);

    // F1: nothing.
    CUser user(dlg);
    HELPINFO hi = {sizeof(hi), HELPINFO_WINDOW, 0, Editor(), 0, {0, 0}};
    EXPECT_EQ(Send(WM_HELP, 0, (LPARAM)&hi), FALSE);
    EXPECT_EQ(user.Seen(), std::vector<std::string>{});
}

} // namespace
