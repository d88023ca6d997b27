// The about box, the history dialog and the search dialog, run on the program's own templates
// in a program folder with the default skin.
#include "Carvelo/CarveloDlg.h"
#include "Carvelo/HistoryDlg.h"
#include "Carvelo/MessageDlg.h"
#include "Carvelo/SearchDlg.h"
#include "Carvelo/resource.h"
#include "Skin/SkinElement.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The import table's entry that this program's calls of CreateFileA go through.
extern "C" HANDLE(WINAPI* __imp_CreateFileA)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);

namespace
{

// Deletes every plain file directly inside the folder and leaves subfolders and their contents in
// place. When the search finds nothing, or the folder is missing, it returns at once.
void EmptyFolder(const std::string& folder)
{
    WIN32_FIND_DATAA fd;
    // The pattern also matches the "." and ".." entries. They carry the directory attribute, so
    // the test below skips them along with real subfolders.
    HANDLE h = FindFirstFileA((folder + "/*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            DeleteFileA((folder + "/" + fd.cFileName).c_str());
    } while (FindNextFileA(h, &fd));
    // The find handle is closed only on the path where one was opened, because the early return
    // above never had one.
    FindClose(h);
}

// Saves what the screen shows of the window as a PNG in the build folder's dialog-shots.
bool SaveShot(HWND hWnd, const char* pszName)
{
    // The shots go under the build folder rather than the program folder, so they outlive the
    // test's current directory. A failure of CreateDirectoryA because the folder already exists is
    // ignored.
    std::string folder = TestEnv("CARVELO_BINARY_DIR") + "/dialog-shots";
    CreateDirectoryA(folder.c_str(), nullptr);
    // Above the windows of tests that run beside this one.
    SetWindowPos(hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // Forces a synchronous repaint of the window and all its children, so the capture shows the
    // current contents rather than pixels from before the last step.
    RedrawWindow(hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    int w = 0, h = 0;
    std::vector<DWORD> pixels = CaptureWindow(hWnd, w, h);
    // Returns whether the PNG was written; the callers check it with EXPECT_TRUE, so a missing
    // shot fails the test instead of passing silently.
    return WriteTestPng(folder + "/" + pszName, w, h, pixels);
}

// Looks the id up in the skin and accepts it only when it is a bitmap element. The two marker
// strings stand in for "no such element" and "null text", so a failing comparison prints which of
// the two happened.
std::string ElementText(CSkin& skin, int nId)
{
    CSkinBitmapElement* p = dynamic_cast<CSkinBitmapElement*>(skin.FindElement(nId));
    if (!p)
        return "<no element>";
    const char* psz = p->GetImage()->m_text.GetText();
    return psz ? psz : "<no text>";
}

// Runs the dialog modally. Once its window is shown, the steps run one per tick inside its
// modal loop; nStepsRun tells how many ran before the dialog ended.
INT_PTR RunModal(CDialog& dlg, const std::vector<std::function<void(HWND)>>& steps, size_t* pnStepsRun = nullptr)
{
    // nNext is the index of the next step. The callback captures it by reference, so after DoModal
    // returns it also counts how many steps ran.
    size_t nNext = 0;
    // Starts the idle clock at creation, so the timeout below is always measured from the most
    // recent step.
    DWORD dwLastStep = GetTickCount();
    CTicker ticker([&] {
        HWND hWnd = dlg.m_hWnd;
        // Nothing runs before the dialog window exists and is visible, so no step can act on a
        // half-built dialog during its start-up.
        if (!hWnd || !IsWindowVisible(hWnd))
            return;
        // At most one step runs per tick. Whatever a step sends or posts is handled by the modal
        // loop before the next step sees the dialog.
        if (nNext < steps.size()) {
            dwLastStep = GetTickCount();
            steps[nNext++](hWnd);
        } else if (GetTickCount() - dwLastStep > 10000) {
            ADD_FAILURE() << "the dialog stayed open after its last step";
            dlg.EndDialog(-2);
        }
    });
    // DoModal blocks until the dialog ends, and the ticker's callbacks run inside its loop. The
    // ticker is destroyed only after this returns.
    INT_PTR nResult = dlg.DoModal();
    // The counter is optional; callers that pass nullptr get only the dialog's result.
    if (pnStepsRun)
        *pnStepsRun = nNext;
    return nResult;
}

// A folder with the default skin that the tests make the current directory, as start-up makes
// the program's folder.
class ProgramFolder : public ::testing::Test
{
protected:
    // Each test runs with the "program" folder as the current directory, holding the default skin
    // and an empty History folder. TearDown puts the old directory back.
    void SetUp() override
    {
        InitTestControls();
        char szCwd[MAX_PATH];
        GetCurrentDirectoryA(sizeof(szCwd), szCwd);
        m_strOldCwd = szCwd;
        // The folder lives under the starting directory and is reused by every test, not
        // recreated.
        std::string folder = m_strOldCwd + "\\program";
        CreateDirectoryA(folder.c_str(), nullptr);
        // The skin is copied only while skin.ini is absent, so the first test of a run pays for
        // the copy and later tests reuse it.
        if (GetFileAttributesA((folder + "\\Skin\\skin.ini").c_str()) == INVALID_FILE_ATTRIBUTES)
            CopyFolder(TestEnv("CARVELO_SOURCE_DIR") + "/sample/Skin", folder + "\\Skin");
        // An ASSERT failure here ends the test before any dialog is made in the wrong directory.
        ASSERT_TRUE(SetCurrentDirectoryA(folder.c_str()));
        // Creates History when missing and clears its files, so no test sees orders written by an
        // earlier one.
        CreateDirectoryA("History", nullptr);
        EmptyFolder("History");
        // Removes the file that the path tests place beside the History folder, so each of them
        // writes it afresh.
        DeleteFileA("outside).dat");
    }
    // Restores the directory that SetUp saved, so code running after the test resolves relative
    // paths as before.
    void TearDown() override { SetCurrentDirectoryA(m_strOldCwd.c_str()); }

    std::string m_strOldCwd;
};

// ---- About box ----

TEST_F(ProgramFolder, AboutBoxShowsNameAndVersionAndClosesOnlyOnItsButton)
{
    // rfind(..., 0) == 0 is a starts-with test: the about text must begin with this name and
    // version, and anything may follow.
    EXPECT_EQ(std::string(g_szAboutText).rfind("Quelp Offline Carvelo v1.616", 0), 0u);
    CAboutDlg dlg;
    size_t nRun = 0;
    INT_PTR nResult = RunModal(dlg,
                               {[&](HWND hWnd) {
                                    // Element 100 carries the about text, the same element the
                                    // history tests read as their caption.
                                    EXPECT_EQ(ElementText(dlg.m_skin, 100), g_szAboutText);
                                    // Other codes of button 1 and clicks on other elements do nothing.
                                    for (int nCode = 1; nCode <= 4; nCode++)
                                        EXPECT_EQ(SendMessageA(hWnd, WM_APP, 1, nCode), 0);
                                    // Code 5 is the closing code for button 1 in the last step.
                                    // Here it goes to element 100 and to element 2, and neither
                                    // may end the dialog.
                                    SendMessageA(hWnd, WM_APP, 100, 5);
                                    SendMessageA(hWnd, WM_APP, 2, 5);
                                },
                                [&](HWND hWnd) { EXPECT_TRUE(SaveShot(hWnd, "AboutDialog.png")); },
                                [&](HWND hWnd) { SendMessageA(hWnd, WM_APP, 1, 5); }},
                               &nRun);
    // Three steps ran, so the dialog survived the first two and ended only on the third step's
    // click of button 1, returning IDCANCEL.
    EXPECT_EQ(nRun, 3u);
    EXPECT_EQ(nResult, IDCANCEL);
}

// ---- History dialog ----

// The tree as text: "text#data{children}" with siblings separated by ", "; order nodes show their text only.
std::string Dump(CTreeCtrl& tree, HTREEITEM hParent = TVI_ROOT)
{
    std::string s;
    // TVI_ROOT starts at the top level; any other parent starts at its first child. The recursion
    // below relies on this.
    HTREEITEM h = hParent == TVI_ROOT ? tree.GetRootItem() : tree.GetChildItem(hParent);
    for (; h; h = tree.GetNextSiblingItem(h)) {
        if (!s.empty())
            s += ", ";
        s += (LPCSTR)tree.GetItemText(h);
        // The item data is cast through UINT to int so negative numbers print with their sign. A
        // year node of -2008 prints "-2008#-2008", not a large unsigned value.
        int nData = (int)(UINT)tree.GetItemData(h);
        // Zero data is left out, so order nodes, and a month node built from month 0 such as the
        // index's bare "December", print their text only.
        if (nData)
            s += "#" + std::to_string(nData);
        // Only nodes with children get braces, so leaves print as "text#data" alone.
        if (tree.GetChildItem(h))
            s += "{" + Dump(tree, h) + "}";
    }
    return s;
}

bool IsExpanded(CTreeCtrl& tree, HTREEITEM h)
{
    // With TVIS_EXPANDED as the mask, the message returns only that state bit, which decides the
    // result.
    return (tree.SendMessage(TVM_GETITEMSTATE, (WPARAM)h, TVIS_EXPANDED) & TVIS_EXPANDED) != 0;
}

// Counts the records in the list's linked list from m_pHead to null. Some tests compare this with
// GetItemCount to check that records and shown rows agree.
int Records(const CDatabaseCtrl& list)
{
    int n = 0;
    for (const CDatabaseItem* p = list.m_pHead; p; p = p->m_pNext)
        n++;
    return n;
}

// Builds one tab-separated history line. For example, ("A1", 2, "Ok") gives "A1\tBox
// 10\t1.500000\t2\t0.000000\tProduct A1\tOk\n". The tests read back the first, fourth and last
// fields as m_pszCode, m_nQty and m_pszStatus.
std::string HistoryLine(const char* pszCode, int nQty, const char* pszStatus)
{
    return std::string(pszCode) + "\tBox 10\t1.500000\t" + std::to_string(nQty) + "\t0.000000\tProduct " + pszCode +
           "\t" + pszStatus + "\n";
}

void WriteHistory(const std::string& name, const std::string& lines)
{
    // The path is relative, so it lands in the History folder of the program folder that SetUp
    // made current.
    WriteTestFile("History\\" + name, lines);
}

// Builds a time_t from a local calendar date through mktime. tm_isdst of -1 lets mktime pick
// daylight saving itself, and the default hour of noon keeps the result on the asked date even
// when a daylight-saving change shifts the clock by an hour.
time_t LocalTime(int nYear, int nMonth, int nDay, int nHour = 12)
{
    struct tm t = {};
    t.tm_year = nYear - 1900;
    t.tm_mon = nMonth - 1;
    t.tm_mday = nDay;
    t.tm_hour = nHour;
    t.tm_isdst = -1;
    return mktime(&t);
}

// A history dialog opened without a parent on an empty history folder.
class HistoryTest : public ProgramFolder
{
protected:
    void SetUp() override
    {
        // The base SetUp must run first, because the dialog is created in the program folder with
        // its History folder already emptied.
        ProgramFolder::SetUp();
        // Created modeless, so tests can call the dialog's methods directly and inspect its
        // members without a modal loop.
        ASSERT_TRUE(m_dlg.Create(IDD_HISTORY_DIALOG));
        // An empty History folder must give an empty tree; the tests below add their own nodes on
        // top of this.
        ASSERT_EQ(m_dlg.m_tree.GetCount(), 0u);
    }
    void TearDown() override
    {
        // The window is destroyed while the program folder is still current, before the base
        // TearDown changes directory.
        m_dlg.DestroyWindow();
        ProgramFolder::TearDown();
    }
    std::string Caption() { return ElementText(m_dlg.m_skin, 100); }
    // Depth-first, parents before children. It returns the first node whose text matches exactly,
    // or nullptr when none does, so tests use node texts that are unique in the tree.
    HTREEITEM FindNode(const char* pszText, HTREEITEM hParent = TVI_ROOT)
    {
        HTREEITEM h = hParent == TVI_ROOT ? m_dlg.m_tree.GetRootItem() : m_dlg.m_tree.GetChildItem(hParent);
        for (; h; h = m_dlg.m_tree.GetNextSiblingItem(h)) {
            if (m_dlg.m_tree.GetItemText(h) == pszText)
                return h;
            if (HTREEITEM hFound = FindNode(pszText, h))
                return hFound;
        }
        return nullptr;
    }
    std::string Selected()
    {
        HTREEITEM h = m_dlg.m_tree.GetSelectedItem();
        return h ? (LPCSTR)m_dlg.m_tree.GetItemText(h) : "<none>";
    }

    CHistoryDlg m_dlg;
};

TEST_F(HistoryTest, YearsMonthsAndDaysAscendWhateverTheOrderOfTheNames)
{
    const char* names[] = {"2007-12-31 23.59.58 (7).dat", "2008-01-02 08.05.00 (8).dat", "2008-01-15 17.30.09 (9).dat"};
    // Four insertion orders of the three files. Each must give the same tree, so the sorting
    // cannot depend on the order in which the names arrive.
    const int orders[][3] = {{0, 1, 2}, {2, 1, 0}, {1, 2, 0}, {2, 0, 1}};
    for (const auto& order : orders) {
        // The trace reads, for example, "210" for the reversed order, so a failure names the order
        // that broke.
        SCOPED_TRACE(std::to_string(order[0]) + std::to_string(order[1]) + std::to_string(order[2]));
        // Clearing the tree first means each dump shows only the three names of this round.
        m_dlg.m_tree.DeleteAllItems();
        for (int i : order)
            m_dlg.AddFileToTree(names[i]);
        EXPECT_EQ(Dump(m_dlg.m_tree), "2007#2007{December#12{31st#31{23:59:58 (7)}}}, "
                                      "2008#2008{January#1{2nd#2{08:05:00 (8)}, 15th#15{17:30:09 (9)}}}");
    }
}

TEST_F(HistoryTest, DaySuffixesAndMonthNames)
{
    struct {
        int nDay;
        const char* pszText;
    } const days[] = {{1, "1st"},   {2, "2nd"},   {3, "3rd"},   {4, "4th"},   {11, "11th"}, {12, "12th"}, {13, "13th"},
                      {20, "20th"}, {21, "21st"}, {22, "22nd"}, {23, "23rd"}, {24, "24th"}, {30, "30th"}, {31, "31st"}};
    for (const auto& d : days) {
        m_dlg.m_tree.DeleteAllItems();
        char szName[64];
        // %02d gives days as the program writes them, for example "2008-03-01".
        snprintf(szName, sizeof(szName), "2008-03-%02d 10.00.00 (1).dat", d.nDay);
        m_dlg.AddFileToTree(szName);
        EXPECT_EQ(Dump(m_dlg.m_tree),
                  "2008#2008{March#3{" + std::string(d.pszText) + "#" + std::to_string(d.nDay) + "{10:00:00 (1)}}}");
    }
    // The month texts are written exactly as the tree shows them, "Febuary" included.
    const char* months[] = {"January", "Febuary", "March",     "April",   "May",      "June",
                            "July",    "August",  "September", "October", "November", "December"};
    m_dlg.m_tree.DeleteAllItems();
    // Months are added from 12 down to 1 with unpadded numbers such as "2008-12-1". The walk below
    // expects January first, so the tree must sort months by number, not by insertion order.
    for (int m = 12; m >= 1; m--)
        m_dlg.AddFileToTree(("2008-" + std::to_string(m) + "-1 10.00.00 (1).dat").c_str());
    // The only year node is the root, and its first child is the first month.
    HTREEITEM hMonth = m_dlg.m_tree.GetChildItem(m_dlg.m_tree.GetRootItem());
    for (int m = 1; m <= 12; m++, hMonth = m_dlg.m_tree.GetNextSiblingItem(hMonth)) {
        ASSERT_NE(hMonth, nullptr);
        EXPECT_EQ((LPCSTR)m_dlg.m_tree.GetItemText(hMonth), std::string(months[m - 1]));
    }
}

TEST_F(HistoryTest, OrderNodeOpensItsFileAndShowsNumberAndDate)
{
    // One file of three lines gives three records, in file order.
    WriteHistory("2007-05-12 13.45.10 (123).dat",
                 HistoryLine("A1", 2, "Ok") + HistoryLine("B2", 5, "Out Of Stock") + HistoryLine("C3", 1, "3 Ordered"));
    m_dlg.AddFileToTree("2007-05-12 13.45.10 (123).dat");
    // The second node refers to no file, so selecting it later tests the missing-file path.
    m_dlg.AddFileToTree("2008-02-10 09.08.07 (42).dat"); // no such file

    m_dlg.m_tree.SelectItem(FindNode("13:45:10 (123)"));
    // Selecting an order node fills the caption from the node's number and the date and time in
    // its name, and loads the file's lines into the list.
    EXPECT_EQ(Caption(), "Order Number: 123\r\nPlaced On 12 May 2007 at 13:45.10");
    ASSERT_EQ(Records(m_dlg.m_list), 3);
    EXPECT_STREQ(m_dlg.m_list.m_pHead->m_pszCode, "A1");
    EXPECT_STREQ(m_dlg.m_list.m_pHead->m_pNext->m_pszStatus, "Out Of Stock");
    EXPECT_EQ(m_dlg.m_list.m_pTail->m_nQty, 1);

    // The tree reads "Febuary", the order text "February"; a missing file leaves the list empty and says so.
    EXPECT_NE(FindNode("Febuary"), nullptr);
    {
        // The watcher answers the expected message box with IDOK, so selecting the node does not
        // block.
        CMessageBoxWatcher watcher(IDOK);
        m_dlg.m_tree.SelectItem(FindNode("09:08:07 (42)"));
        EXPECT_EQ(watcher.Count(), 1);
        EXPECT_NE(watcher.Seen().find("order 42 cannot be shown"), std::string::npos) << watcher.Seen();
    }
    // The number and date still show even though the list stays empty.
    EXPECT_EQ(Caption(), "Order Number: 42\r\nPlaced On 10 February 2008 at 09:08.07");
    EXPECT_EQ(Records(m_dlg.m_list), 0);

    // Selecting the readable order again refills the list, so an earlier failure leaves no lasting
    // state.
    m_dlg.m_tree.SelectItem(FindNode("13:45:10 (123)"));
    EXPECT_EQ(Records(m_dlg.m_list), 3);
    // Each round first selects the order, so the list holds three records, then selects a day,
    // month or year node. That must empty both the records and the rows and reset the caption.
    for (const char* pszNode : {"12th", "May", "2007"}) {
        SCOPED_TRACE(pszNode);
        m_dlg.m_tree.SelectItem(FindNode("13:45:10 (123)"));
        m_dlg.m_tree.SelectItem(FindNode(pszNode));
        EXPECT_EQ(Caption(), "Select Order");
        EXPECT_EQ(Records(m_dlg.m_list), 0);
        EXPECT_EQ(m_dlg.m_list.GetItemCount(), 0);
    }
}

TEST_F(HistoryTest, MalformedNamesAreSkipped)
{
    const char* bad[] = {"",
                         "notes (1).dat",
                         "2008-01-02(1).dat",
                         "2008-01-02 10.00 (1).dat",
                         "2008-01 10.00.00 (1).dat",
                         "2008-13-02 10.00.00 (1).dat",
                         "2008-00-02 10.00.00 (1).dat",
                         "2008--1-02 10.00.00 (1).dat",
                         "x2008-01-02 10.00.00 (1).dat"};
    for (const char* pszName : bad)
        m_dlg.AddFileToTree(pszName);
    // None of the nine bad names may add even a partial year or month node.
    EXPECT_EQ(m_dlg.m_tree.GetCount(), 0u);

    // Six numbers without an order number still make an order; a long order number is cut.
    m_dlg.AddFileToTree("2008-01-02 10.00.00 ().dat");
    // 400 nines go in; the dump below expects only the first 259 of them in the node text.
    m_dlg.AddFileToTree(("2008-01-02 11.00.00 (" + std::string(400, '9') + ").dat").c_str());
    EXPECT_EQ(Dump(m_dlg.m_tree), "2008#2008{January#1{2nd#2{10:00:00 (), 11:00:00 (" + std::string(259, '9') + ")}}}");
}

TEST_F(HistoryTest, AnOrderNumberNeverLeadsOutOfTheHistoryFolder)
{
    // The file sits in the program folder, one level above History.
    WriteTestFile("outside).dat", HistoryLine("SECRET", 1, "Ok"));
    const char* names[] = {"2008-01-02 10.00.00 (x\\..\\..\\outside).dat", "2008-01-02 11.00.00 (x/../../outside).dat"};
    for (const char* pszName : names) {
        SCOPED_TRACE(pszName);
        // The order number is the text between '(' and the first ')'. For the first name this is
        // "x\..\..\outside".
        std::string order = strchr(pszName, '(') + 1;
        order.erase(order.find(')'));
        // Unchecked, the name that the node builds would open the file outside.
        std::string built = std::string("History\\") + pszName;
        // The path really escapes. "History\2008-01-02 10.00.00 (x" followed by "..\.." climbs
        // back to the program folder, where "outside).dat" is the file just written. So this check
        // proves the case is meaningful.
        ASSERT_EQ(ReadTestFile(built), HistoryLine("SECRET", 1, "Ok"));

        m_dlg.m_tree.DeleteAllItems();
        m_dlg.AddFileToTree(pszName);
        HTREEITEM hDay = FindNode("2nd");
        ASSERT_NE(hDay, nullptr);
        CMessageBoxWatcher watcher(IDOK);
        // The first child of the day node is the single order node.
        m_dlg.m_tree.SelectItem(m_dlg.m_tree.GetChildItem(hDay));
        EXPECT_EQ(watcher.Count(), 1);
        EXPECT_NE(watcher.Seen().find("is not in the History folder"), std::string::npos) << watcher.Seen();
        EXPECT_EQ(Records(m_dlg.m_list), 0);
        // The caption still shows the full order text as its number, with the date from the name,
        // while the list stays empty.
        EXPECT_EQ(Caption().rfind("Order Number: " + order + "\r\nPlaced On 02 January 2008 at ", 0), 0u);
    }
}

// Full stops inside a name are part of it: only a name that is "." or ".." as a whole leads elsewhere.
TEST_F(HistoryTest, NamesWithFullStopsOpenWithTheirLines)
{
    struct {
        const char* pszName;
        const char* pszNode;
    } const cases[] = {
        {"2026-12-14 09.00.00 (........x).dat", "09:00:00 (........x)"},
        {"2026-12-14 09.00.01 (..).dat", "09:00:01 (..)"},
        {"2026-12-14 09.00.02 (a..b).dat", "09:00:02 (a..b)"},
        {"2026-12-14 09.00.03 (...).dat", "09:00:03 (...)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Each file really exists in History, so any message would mean the name was refused, not
        // that the file was missing.
        WriteHistory(c.pszName, HistoryLine("DOT1", 6, "Ok"));
        m_dlg.m_tree.DeleteAllItems();
        m_dlg.AddFileToTree(c.pszName);
        HTREEITEM hOrder = FindNode(c.pszNode);
        ASSERT_NE(hOrder, nullptr);
        CMessageBoxWatcher watcher(IDOK, 1000);
        m_dlg.m_tree.SelectItem(hOrder);
        // Pumping for 100 ms gives a message box, had one been raised, time to appear before the
        // watcher is asked.
        PumpFor(100);
        EXPECT_FALSE(watcher.Found()) << watcher.Seen();
        // Exactly one record proves the file named with full stops was opened and read.
        ASSERT_EQ(Records(m_dlg.m_list), 1);
        EXPECT_STREQ(m_dlg.m_list.m_pHead->m_pszCode, "DOT1");
        EXPECT_EQ(m_dlg.m_list.m_pHead->m_nQty, 6);
    }
}

// Makes one file unreadable for this program for as long as it lives: opening it to read fails with the error that
// Wine gives an account that may not read a file (a file of mode 000 opened by a user other than root). These tests
// may run as root, which reads any file whatever its mode, so the error comes from the import table instead.
class CUnreadableFile
{
public:
    // Records the path and puts Hook into the import slot, keeping the previous pointer both to
    // forward other calls to and to restore later. The state is static, so only one instance can
    // be active at a time.
    explicit CUnreadableFile(const std::string& path)
    {
        s_path = path;
        s_pfnReal = Swap(Hook);
    }
    // Puts the saved pointer back, so later opens, in this test or others, go straight to
    // CreateFileA again.
    ~CUnreadableFile() { Swap(s_pfnReal); }

private:
    typedef HANDLE(WINAPI* PFN_CREATEFILEA)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);

    // Writes a new function pointer into the import slot and returns the one it replaced. The slot
    // is made writable only for the write, and its old protection is restored afterwards.
    static PFN_CREATEFILEA Swap(PFN_CREATEFILEA pfn)
    {
        PFN_CREATEFILEA* pSlot = &__imp_CreateFileA;
        DWORD dwOld;
        VirtualProtect(pSlot, sizeof(*pSlot), PAGE_READWRITE, &dwOld);
        PFN_CREATEFILEA pfnOld = *pSlot;
        *pSlot = pfn;
        VirtualProtect(pSlot, sizeof(*pSlot), dwOld, &dwOld);
        return pfnOld;
    }
    // Stands in for CreateFileA while an instance lives. It refuses only the recorded path, and
    // only when read access is asked for.
    static HANDLE WINAPI Hook(LPCSTR pszName, DWORD dwAccess, DWORD dwShare, LPSECURITY_ATTRIBUTES pSecurity,
                              DWORD dwCreation, DWORD dwFlags, HANDLE hTemplate)
    {
        // The match is on the string the program passes, ignoring case. Writes and other files
        // fall through, so the test can still create and remove the file.
        if (pszName && _stricmp(pszName, s_path.c_str()) == 0 && (dwAccess & (GENERIC_READ | FILE_READ_DATA))) {
            // The error is set before returning, so the caller's GetLastError sees
            // ERROR_ACCESS_DENIED just as for a real refusal.
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        return s_pfnReal(pszName, dwAccess, dwShare, pSecurity, dwCreation, dwFlags, hTemplate);
    }

    // Hook has no object, so the path and the real function live in statics that the instance sets
    // and Hook reads.
    static inline std::string s_path;
    static inline PFN_CREATEFILEA s_pfnReal;
};

// An order whose lines cannot be shown says why, each reason in its own words with what to do; its number and date
// stay. A file that can be read shows its lines and says nothing.
TEST_F(HistoryTest, AnOrderWhoseFileCannotBeReadSaysWhy)
{
    enum Kind { READABLE, MISSING, HELD, DENIED, FOLDER };
    struct {
        Kind kind;
        const char* pszName;
        const char* pszSaid; // after "cannot be shown: its history file "<name>" "; nullptr: no message
    } const cases[] = {
        {READABLE, "2009-04-01 10.00.00 (60).dat", nullptr},
        {MISSING, "2009-04-01 10.00.01 (61).dat",
         "is not in the History folder.\r\n\r\nThis changes nothing for the order itself. If the file was moved, put "
         "it back into the History folder, then open the history again."},
        {HELD, "2009-04-01 10.00.02 (62).dat",
         "cannot be opened, another program may be using it.\r\n\r\nThe file is left as it is. Close the other "
         "program, then open the history again."},
        {DENIED, "2009-04-01 10.00.03 (63).dat",
         "cannot be opened, this Windows account is not allowed to read it.\r\n\r\nThe file is left as it is. Ask "
         "whoever looks after this computer to let your account read the file, then open the history again."},
        {FOLDER, "2009-04-01 10.00.04 (64).dat",
         "cannot be opened, there is a folder of that name in the History folder.\r\n\r\nThe folder is left as it "
         "is. To see the order's lines, move or rename the folder and put the order's history file in its place, "
         "then open the history again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        const std::string path = "History\\" + std::string(c.pszName);
        // Removes a folder of this name if one exists, so each case starts from the file alone.
        // When there is none, the call simply fails.
        RemoveDirectoryA(path.c_str());
        if (c.kind == FOLDER)
            ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr));
        else if (c.kind != MISSING)
            WriteHistory(c.pszName, HistoryLine("A1", 2, "Ok") + HistoryLine("B2", 1, "Out Of Stock"));
        HANDLE hHeld = INVALID_HANDLE_VALUE;
        if (c.kind == HELD) {
            // Open in another program that shares it with no one.
            hHeld = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(hHeld, INVALID_HANDLE_VALUE);
        }
        // Kept in a unique_ptr so the hook exists only for the DENIED case and can be removed at a
        // known point below.
        std::unique_ptr<CUnreadableFile> pUnreadable;
        if (c.kind == DENIED)
            pUnreadable = std::make_unique<CUnreadableFile>(path);

        m_dlg.m_tree.DeleteAllItems();
        m_dlg.AddFileToTree(c.pszName);
        HTREEITEM hDay = FindNode("1st");
        ASSERT_NE(hDay, nullptr);
        {
            CMessageBoxWatcher watcher(IDOK, c.pszSaid ? 10000 : 1000);
            m_dlg.m_tree.SelectItem(m_dlg.m_tree.GetChildItem(hDay));
            PumpFor(100);
            // The order number between the brackets, for example "60" for the READABLE case.
            std::string order = std::string(strchr(c.pszName, '(') + 1, strchr(c.pszName, ')'));
            if (c.pszSaid) {
                EXPECT_EQ(watcher.Count(), 1);
                const std::string said = "The lines of order " + order + " cannot be shown: its history file \"" +
                                         c.pszName + "\" " + c.pszSaid;
                std::string seen = watcher.Seen();
                // Only the end of the seen text is compared, since the expected sentence follows
                // whatever comes before it. std::min keeps substr in range when the seen text is
                // shorter than expected.
                EXPECT_EQ(seen.substr(seen.size() - std::min(seen.size(), said.size())), said) << seen;
                EXPECT_EQ(Records(m_dlg.m_list), 0);
            } else {
                EXPECT_FALSE(watcher.Found()) << watcher.Seen();
                ASSERT_EQ(Records(m_dlg.m_list), 2);
                EXPECT_STREQ(m_dlg.m_list.m_pHead->m_pszCode, "A1");
                EXPECT_STREQ(m_dlg.m_list.m_pTail->m_pszStatus, "Out Of Stock");
                EXPECT_EQ(m_dlg.m_list.GetItemCount(), 2);
            }
            // The prefix stops at "10:00.0", so it matches all five names, whose seconds run from
            // 00 to 04.
            EXPECT_EQ(Caption().rfind("Order Number: " + order + "\r\nPlaced On 01 April 2009 at 10:00.0", 0), 0u);
        }
        // The hook is removed and the held handle closed before the next case writes its own file.
        pUnreadable.reset();
        if (hHeld != INVALID_HANDLE_VALUE)
            CloseHandle(hHeld);
        if (c.kind == FOLDER) {
            // The folder must be empty and removable, so the dialog did not create anything inside
            // it.
            EXPECT_TRUE(RemoveDirectoryA(path.c_str()));
        }
    }
}

// A record of the history index: a 16-bit tag and its fields.
std::string Rec(std::initializer_list<int> values, bool bLast32 = false)
{
    // Writes each value as little-endian bytes, two per value, or four for the last value when
    // bLast32 is set. For example, {0, 2008} gives 00 00 D8 07, and a value of -1 gives FF FF.
    // Because of short-circuiting, ++i runs only when bLast32 is set.
    std::string s;
    size_t i = 0;
    for (int v : values) {
        int nBytes = bLast32 && ++i == values.size() ? 4 : 2;
        for (int b = 0; b < nBytes; b++)
            s += (char)((v >> (8 * b)) & 0xFF);
    }
    return s;
}

std::string Order(int h, int m, int s, int nOrder)
{
    // An order record is tag 3, then hour, minute and second in two bytes each, then the order
    // number in four bytes: 12 bytes in all.
    return Rec({3, h, m, s, nOrder}, true);
}

TEST_F(HistoryTest, IndexIsTheWholeHistory)
{
    // Files that the index hides.
    WriteHistory("2009-03-01 10.00.00 (1).dat", HistoryLine("A1", 1, "Ok"));
    // Judging by the expected tree, tags 0 to 3 start a year, month, day and order. Tag 7 is
    // unknown and adds nothing. Order 65536 needs the four-byte field, month 0 shows as "December"
    // with no data, and order -1 keeps its sign.
    WriteTestFile("History\\index.dat", Rec({0, 2008}) + Rec({7}) + Rec({0, 2009}) + Rec({1, 2}) + Rec({2, 3}) +
                                            Order(10, 20, 30, 77) + Order(11, 0, 0, 65536) + Rec({0, 2007}) +
                                            Rec({1, 0}) + Rec({2, 22}) + Order(9, 5, 1, -1));
    CMessageBoxWatcher watcher(IDOK, 2000);
    m_dlg.m_tree.DeleteAllItems();
    // Loads as on 3 March 2009; with the index present, the check at 529 expects no node selected.
    m_dlg.LoadTree(LocalTime(2009, 3, 3));
    PumpFor(300);
    EXPECT_FALSE(watcher.Found()) << watcher.Seen();
    EXPECT_EQ(Dump(m_dlg.m_tree),
              "2008#2008, 2009#2009{Febuary#2{3rd#3{10:20:30 (77), 11:00:00 (65536)}}}, 2007#2007{December{22nd#22{"
              "09:05:01 (-1)}}}");
    EXPECT_EQ(m_dlg.m_tree.GetSelectedItem(), nullptr);

    // Picked by the user, an index order opens its file like any other.
    WriteHistory("2009-02-03 10.20.30 (77).dat", HistoryLine("Z9", 4, "Ok"));
    m_dlg.m_tree.SelectItem(FindNode("10:20:30 (77)"));
    EXPECT_EQ(Caption(), "Order Number: 77\r\nPlaced On 03 February 2009 at 10:20.30");
    EXPECT_EQ(Records(m_dlg.m_list), 1);
    // A year without children is no order.
    m_dlg.m_tree.SelectItem(FindNode("2008"));
    EXPECT_EQ(Caption(), "Select Order");
    EXPECT_EQ(Records(m_dlg.m_list), 0);
}

TEST_F(HistoryTest, MalformedIndexRecordsAddNoOrphans)
{
    struct {
        const char* pszName;
        std::string bytes;
        const char* pszTree;
    } const cases[] = {
        {"empty index", "", ""},
        {"month before any year", Rec({1, 5}) + Rec({2, 4}) + Order(1, 2, 3, 4) + Rec({0, 2008}) + Rec({1, 1}),
         "2008#2008{January#1}"},
        {"day before any month", Rec({0, 2008}) + Rec({2, 4}) + Order(1, 2, 3, 4) + Rec({1, 1}) + Rec({2, 5}),
         "2008#2008{January#1{5th#5}}"},
        {"order before any day", Rec({0, 2008}) + Rec({1, 1}) + Order(1, 2, 3, 4) + Rec({2, 5}) + Order(1, 2, 3, 9),
         "2008#2008{January#1{5th#5{01:02:03 (9)}}}"},
        {"months outside 0 to 12 and their days",
         Rec({0, 2008}) + Rec({1, 13}) + Rec({2, 4}) + Rec({1, -1}) + Rec({2, 5}) + Rec({1, 12}) + Rec({2, 6}),
         "2008#2008{December#12{6th#6}}"},
        {"a new year ends the last one's months", Rec({0, 2008}) + Rec({1, 1}) + Rec({0, 2009}) + Rec({2, 5}),
         "2008#2008{January#1}, 2009#2009"},
        {"last order cut short", Rec({0, 2008}) + Rec({1, 1}) + Rec({2, 5}) + Rec({3, 1, 2, 3}) + "\x01\x00",
         "2008#2008{January#1{5th#5}}"},
        {"last year cut short", Rec({0, 2008}) + Rec({0}) + "\x07", "2008#2008"},
        {"a lone byte at the end", Rec({0, 2008}) + "\x01", "2008#2008"},
        {"unknown tags are skipped two bytes at a time", Rec({0, 2008}) + Rec({-1}) + Rec({4}) + Rec({1, 3}),
         "2008#2008{March#3}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        WriteTestFile("History\\index.dat", c.bytes);
        m_dlg.m_tree.DeleteAllItems();
        // The lower-case name with '/' still opens History\index.dat, since Windows file names
        // ignore case and accept either slash. An empty index still counts as loaded.
        EXPECT_TRUE(m_dlg.LoadIndex("history/index.dat"));
        EXPECT_EQ(Dump(m_dlg.m_tree), c.pszTree);
    }
    DeleteFileA("History\\index.dat");
    // With the file gone, LoadIndex must report failure.
    EXPECT_FALSE(m_dlg.LoadIndex("history/index.dat"));
}

// Selects every node of the tree: the first three levels ask for an order, the fourth shows one, and
// no node reaches the file beside the history folder. nOrders counts the order nodes selected.
void SelectEveryNode(CHistoryDlg& dlg, const std::function<std::string()>& caption, int& nOrders,
                     HTREEITEM hParent = TVI_ROOT, int nDepth = 0)
{
    // Walks the tree depth-first, selecting each node before visiting its children, so every node
    // gets selected once.
    HTREEITEM h = hParent == TVI_ROOT ? dlg.m_tree.GetRootItem() : dlg.m_tree.GetChildItem(hParent);
    for (; h; h = dlg.m_tree.GetNextSiblingItem(h)) {
        SCOPED_TRACE((LPCSTR)dlg.m_tree.GetItemText(h));
        // A fifth level would mean the tree grew deeper than year, month, day and order.
        ASSERT_LE(nDepth, 3);
        dlg.m_tree.SelectItem(h);
        if (nDepth < 3) {
            EXPECT_EQ(caption(), "Select Order");
        } else {
            EXPECT_EQ(caption().rfind("Order Number: ", 0), 0u) << caption();
            nOrders++;
        }
        // After every selection, no record may come from the "SECRET" line in the file beside
        // History.
        for (const CDatabaseItem* p = dlg.m_list.m_pHead; p; p = p->m_pNext)
            EXPECT_STRNE(p->m_pszCode, "SECRET");
        SelectEveryNode(dlg, caption, nOrders, h, nDepth + 1);
    }
}

TEST_F(HistoryTest, HostileNamesAndIndexRecords)
{
    WriteTestFile("outside).dat", HistoryLine("SECRET", 1, "Ok"));
    // None of the orders has its file: each says so.
    CMessageBoxWatcher watcher(IDOK, 10000, INT_MAX);
    int nOrders = 0;
    auto caption = [this] { return Caption(); };
    struct {
        const char* pszName;
        std::string name;
        // An empty expected tree means the name must add nothing at all.
        std::string tree; // empty: skipped
    } const names[] = {
        {"very long, one number", std::string(5000, '7') + ").dat", ""},
        {"missing parts", "2008-01-", ""},
        {"month past 32 bits", "2008-4294967297-02 10.00.00 (1).dat", ""},
        {"month of twenty digits", "2008-99999999999999999999-02 10.00.00 (1).dat", ""},
        {"month below 32 bits", "2008--4294967295-02 10.00.00 (1).dat", ""},
        {"no closing parenthesis", "2008-01-02 10.00.00 (12", "2008#2008{January#1{2nd#2{10:00:00 (12)}}}"},
        {"long order number without its end", "2008-01-02 10.00.00 (" + std::string(5000, '1'),
         "2008#2008{January#1{2nd#2{10:00:00 (" + std::string(259, '1') + ")}}}"},
        {"long climb out of the folder", "2008-01-02 10.00.00 (" + std::string(3000, '.') + "\\outside).dat",
         "2008#2008{January#1{2nd#2{10:00:00 (" + std::string(259, '.') + ")}}}"},
        {"negative numbers", "-2008-01--2 -1.-1.-1 (-1).dat", "-2008#-2008{January#1{-2th#-2{-1:-1:-1 (-1)}}}"},
    };
    for (const auto& c : names) {
        SCOPED_TRACE(c.pszName);
        m_dlg.m_tree.DeleteAllItems();
        m_dlg.AddFileToTree(c.name.c_str());
        EXPECT_EQ(Dump(m_dlg.m_tree), c.tree);
        SelectEveryNode(m_dlg, caption, nOrders);
        // Each order node selected raised exactly one message, since none of these orders has a
        // file.
        EXPECT_EQ(watcher.Count(), nOrders);
    }

    std::string unknownTags;
    for (int i = 0; i < 1000; i++)
        unknownTags += Rec({0x7FFF});
    struct {
        const char* pszName;
        std::string bytes;
        std::string tree;
        const char* pszOrder; // the order node to select, and its text
        const char* pszCaption;
    } const indexes[] = {
        {"the smallest numbers", Rec({0, -32768}) + Rec({1, 0}) + Rec({2, -32768}) + Order(-32768, -1, 0, INT_MIN),
         "-32768#-32768{December{-32768th#-32768{-32768:-1:00 (-2147483648)}}}", "-32768:-1:00 (-2147483648)",
         "Order Number: -2147483648\r\nPlaced On -32768 December -32768 at -32768:-1.00"},
        {"the largest numbers", Rec({0, 32767}) + Rec({1, 12}) + Rec({2, 32767}) + Order(32767, 32767, 32767, INT_MAX),
         "32767#32767{December#12{32767th#32767{32767:32767:32767 (2147483647)}}}", "32767:32767:32767 (2147483647)",
         "Order Number: 2147483647\r\nPlaced On 32767 December 32767 at 32767:32767.32767"},
        {"a month past the table and what follows it",
         Rec({0, 2008}) + Rec({1, 32767}) + Rec({2, 1}) + Order(1, 2, 3, 4) + Rec({1, -32768}) + Order(1, 2, 3, 5),
         "2008#2008", nullptr, nullptr},
        {"a thousand unknown tags", unknownTags + Rec({0, 2008}) + unknownTags, "2008#2008", nullptr, nullptr},
    };
    for (const auto& c : indexes) {
        SCOPED_TRACE(c.pszName);
        WriteTestFile("History\\index.dat", c.bytes);
        m_dlg.m_tree.DeleteAllItems();
        EXPECT_TRUE(m_dlg.LoadIndex("history/index.dat"));
        EXPECT_EQ(Dump(m_dlg.m_tree), c.tree);
        SelectEveryNode(m_dlg, caption, nOrders);
        EXPECT_EQ(watcher.Count(), nOrders);
        // Cases with no order node pass nullptr and skip the caption check.
        if (c.pszOrder) {
            m_dlg.m_tree.SelectItem(FindNode(c.pszOrder));
            EXPECT_EQ(Caption(), c.pszCaption);
        }
    }
}

TEST_F(HistoryTest, TheScanSelectsTodayOrTheNearestEarlierNode)
{
    struct {
        const char* pszName;
        time_t tNow;
        std::vector<const char*> files;
        const char* pszSelected;
        const char* pszExpanded;
        const char* pszCaption;
    } const cases[] = {
        {"today with orders",
         LocalTime(2009, 3, 20),
         {"2009-03-20 09.00.00 (501).dat", "2009-03-19 09.00.00 (500).dat", "2008-03-18 09.00.00 (400).dat"},
         "09:00:00 (501)",
         "20th",
         "Order Number: 501\r\nPlaced On 20 March 2009 at 09:00.00"},
        {"the 20th, orders last month on the 5th and the 25th",
         LocalTime(2009, 3, 20),
         {"2009-02-25 11.00.00 (3).dat", "2009-02-05 10.00.00 (2).dat"},
         "10:00:00 (2)",
         "5th",
         "Order Number: 2\r\nPlaced On 05 February 2009 at 10:00.00"},
        {"the 3rd, orders last month on the 25th only",
         LocalTime(2009, 3, 3),
         {"2009-02-25 11.00.00 (3).dat"},
         "25th",
         "Febuary",
         "Select Order"},
        {"no order this year",
         LocalTime(2009, 3, 3),
         {"2008-12-31 11.00.00 (3).dat"},
         "December",
         "2008",
         "Select Order"},
        {"only later orders", LocalTime(2009, 3, 3), {"2010-01-01 11.00.00 (3).dat"}, "<none>", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Each case starts from only its own files.
        EmptyFolder("History");
        for (const char* pszFile : c.files)
            WriteHistory(pszFile, HistoryLine("A1", 1, "Ok"));
        m_dlg.m_tree.DeleteAllItems();
        m_dlg.m_list.RemoveAll();
        CMessageBoxWatcher watcher(IDOK);
        m_dlg.LoadTree(c.tNow);
        // Waits up to 3000 ms for the message that each case expects, since loading shows one in
        // all five cases.
        PumpUntil([&] { return watcher.Found(); }, 3000);
        ASSERT_TRUE(watcher.Found());
        // The date 365 days back.
        time_t tBack = c.tNow - 31536000;
        char szDate[16];
        strftime(szDate, sizeof(szDate), "%Y-%m-%d", localtime(&tBack));
        // The message must name the date exactly 365 days before the given now, written as
        // YYYY-MM-DD.
        EXPECT_NE(watcher.Seen().find(szDate), std::string::npos) << watcher.Seen();

        EXPECT_EQ(Selected(), c.pszSelected);
        if (c.pszExpanded) {
            // The expected node must be expanded, which shows that the scan opened the path down
            // to its choice.
            EXPECT_TRUE(IsExpanded(m_dlg.m_tree, FindNode(c.pszExpanded)));
        }
        if (c.pszCaption) {
            EXPECT_EQ(Caption(), c.pszCaption);
        }
        // One record only when the caption names an order: it must be non-null and differ from
        // "Select Order", for which strcmp returns nonzero.
        EXPECT_EQ(Records(m_dlg.m_list), c.pszCaption && strcmp(c.pszCaption, "Select Order") ? 1 : 0);
    }
}

TEST_F(HistoryTest, NoHistoryNoMessage)
{
    // Removes the now-empty History folder, so loading sees no folder at all.
    RemoveDirectoryA("History");
    CMessageBoxWatcher watcher(IDOK, 1000);
    m_dlg.LoadTree(LocalTime(2009, 3, 3));
    PumpFor(300);
    EXPECT_FALSE(watcher.Found());
    EXPECT_EQ(m_dlg.m_tree.GetCount(), 0u);
    // With no order shown, the caption keeps the skin's own text.
    EXPECT_EQ(Caption(), "Select Order"); // as the skin gives it
}

// The history dialog as the History command runs it, on today's orders.
TEST_F(ProgramFolder, HistoryDialogOpensOnTodaysLatestOrder)
{
    time_t tNow = time(nullptr);
    char szToday[32], szYesterday[32];
    strftime(szToday, sizeof(szToday), "%Y-%m-%d", localtime(&tNow));
    // 86400 seconds is one day back.
    time_t tYesterday = tNow - 86400;
    strftime(szYesterday, sizeof(szYesterday), "%Y-%m-%d", localtime(&tYesterday));
    WriteHistory(std::string(szYesterday) + " 16.00.00 (1001).dat", HistoryLine("OLD", 1, "Ok"));
    WriteHistory(std::string(szToday) + " 08.15.00 (1002).dat", HistoryLine("EARLY", 1, "Ok"));
    WriteHistory(std::string(szToday) + " 16.40.00 (1003).dat",
                 HistoryLine("ASP100", 2, "Ok") + HistoryLine("PAR500", 12, "Out Of Stock") +
                     HistoryLine("IBU200", 3, "2 Ordered") + HistoryLine("ZNC050", 1, "Not Available"));
    // A name that does not match the date pattern must not disturb the choice of today's latest
    // order.
    WriteHistory("junk (x).dat", "");

    // The watcher is made before the dialog, since the message answered at 765 shows during the
    // dialog's start-up.
    CMessageBoxWatcher watcher(IDOK);
    CHistoryDlg dlg;
    size_t nRun = 0;
    INT_PTR nResult = RunModal(dlg,
                               {[&](HWND hWnd) {
                                    EXPECT_TRUE(watcher.Found());
                                    HTREEITEM h = dlg.m_tree.GetSelectedItem();
                                    ASSERT_NE(h, nullptr);
                                    EXPECT_EQ(dlg.m_tree.GetItemText(h), "16:40:00 (1003)");
                                    // The parent is the day node, which must be open so the
                                    // selected order is in view.
                                    EXPECT_TRUE(IsExpanded(dlg.m_tree, dlg.m_tree.GetParentItem(h)));
                                    EXPECT_EQ(Records(dlg.m_list), 4);
                                    // Records shown from history cannot be edited.
                                    EXPECT_TRUE(dlg.m_list.m_bReadOnly);
                                    EXPECT_EQ(ElementText(dlg.m_skin, 100).rfind("Order Number: 1003\r\n", 0), 0u);
                                    // Code 4 on button 1 and code 5 on element 2 must leave the
                                    // dialog open, as the three steps counted at 779 show.
                                    SendMessageA(hWnd, WM_APP, 1, 4);
                                    SendMessageA(hWnd, WM_APP, 2, 5);
                                },
                                [&](HWND hWnd) { EXPECT_TRUE(SaveShot(hWnd, "HistoryDialog.png")); },
                                [&](HWND hWnd) { SendMessageA(hWnd, WM_APP, 1, 5); }},
                               &nRun);
    EXPECT_EQ(nRun, 3u);
    EXPECT_EQ(nResult, IDCANCEL);
}

// ---- Search dialog ----

// The products: a few named ones, then 250 that the text "gen" finds.
std::string ProductFile()
{
    // Five named products, then GEN000 to GEN249 from the loop below, in file order.
    std::string s = "ASP100\t\t32\t1.250000\t0.000000\tAspirin 300mg dispersible tablets\n"
                    "PAR500\t\t16\t0.890000\t0.000000\tPARACETAMOL 500MG TABLETS\n"
                    "IBU200\t\t24\t1.990000\t0.000000\tIbuprofen 200mg tablets\n"
                    "XAS001\t\t28\t2.450000\t0.000000\tAspirin 75mg enteric coated tablets\n"
                    "CRM050\t\t50G\t3.100000\t0.000000\tCREAM\n";
    for (int i = 0; i < 250; i++) {
        char sz[128];
        // %03d pads the numbers, so the codes are GEN000 to GEN249.
        snprintf(sz, sizeof(sz), "GEN%03d\t\t1\t1.000000\t0.000000\tGeneric product %d\n", i, i);
        s += sz;
    }
    return s;
}

std::vector<std::string> Codes(const CDatabaseCtrl& list)
{
    std::vector<std::string> v;
    // Codes in list order, head first, so tests can check which records came first and last.
    for (const CDatabaseItem* p = list.m_pHead; p; p = p->m_pNext)
        v.push_back(p->m_pszCode);
    return v;
}

class SearchTest : public ProgramFolder
{
protected:
    void SetUp() override
    {
        ProgramFolder::SetUp();
        // The product file is written in the program folder and loaded as the database before each
        // test. The mode is set before Load.
        WriteTestFile("Database.dat", ProductFile());
        m_database.SetMode(MODE_DATABASE);
        ASSERT_TRUE(m_database.Load("Database.dat"));
    }

    // Runs the search dialog on the text; a step that finds a CMessageDlg records its text and
    // presses its button 1. bShown tells whether the search dialog itself ever showed.
    INT_PTR Search(const char* pszText, CSearchDlg& dlg, const std::vector<std::function<void(HWND)>>& steps,
                   std::string* pMessage = nullptr, bool* pbShown = nullptr)
    {
        // The dialog reads the database pointer and the search text during start-up, so both must
        // be set before DoModal.
        dlg.m_pDatabase = &m_database;
        dlg.m_strSearch = pszText;
        bool bShown = false;
        CTicker watch([&] {
            if (dlg.m_hWnd && IsWindowVisible(dlg.m_hWnd))
                bShown = true;
        });
        INT_PTR nResult;
        {
            // The notice, when one comes, shows inside the dialog's start-up.
            std::string message;
            // This ticker lives only through the modal run, in the same scope as the message it
            // fills.
            CTicker box([&] {
                if (dlg.m_hWnd && IsWindowVisible(dlg.m_hWnd))
                    bShown = true;
                // Walks the top-level windows in z-order looking for a visible CMessageDlg.
                // FromHandlePermanent yields no object for windows the framework does not own, so
                // those fail the cast and are passed over.
                for (HWND h = GetTopWindow(nullptr); h; h = GetWindow(h, GW_HWNDNEXT)) {
                    CMessageDlg* pBox = dynamic_cast<CMessageDlg*>(CWnd::FromHandlePermanent(h));
                    // Only the first notice is recorded and answered. The prefix records whether
                    // it offered OK alone or Yes and No.
                    if (pBox && IsWindowVisible(h) && message.empty()) {
                        message = (pBox->m_bOkOnly ? "OK only: " : "Yes/No: ") + std::string(pBox->m_strText);
                        SendMessageA(h, WM_APP, 1, SKIN_NOTIFY_CLICK);
                        break;
                    }
                }
            });
            // The steps run only once the search dialog shows. A notice during start-up can end
            // the dialog before any step runs.
            nResult = RunModal(dlg, steps);
            if (pMessage)
                *pMessage = message;
        }
        if (pbShown)
            *pbShown = bShown;
        return nResult;
    }

    CDatabaseCtrl m_database;
};

TEST_F(SearchTest, ListsTheFirst200MatchesWithRowZeroCurrent)
{
    struct {
        const char* pszText;
        std::vector<std::string> first;
        size_t nCount;
        const char* pszLast;
    } const cases[] = {
        {"asp", {"ASP100", "XAS001"}, 2, "XAS001"},
        {"para 500", {"PAR500"}, 1, "PAR500"},
        {"cream50", {"CRM050"}, 1, "CRM050"},
        {"gen", {"GEN000", "GEN001"}, 200, "GEN199"},
        {"", {"ASP100", "PAR500", "IBU200"}, 200, "GEN194"},
        {"   ", {"ASP100"}, 200, "GEN194"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("'") + c.pszText + "'");
        CSearchDlg dlg;
        std::vector<std::string> codes;
        INT_PTR nResult = Search(c.pszText, dlg, {[&](HWND hWnd) {
                                     codes = Codes(dlg.m_list);
                                     EXPECT_EQ(dlg.m_list.GetItemCount(), (int)c.nCount);
                                     EXPECT_EQ(dlg.m_list.m_nCurRow, 0);
                                     EXPECT_TRUE(dlg.m_list.GetItemState(0, LVIS_SELECTED | LVIS_FOCUSED) ==
                                                 (LVIS_SELECTED | LVIS_FOCUSED));
                                     // The editor stands on row 0 (the focus is the active window's, which a parallel
                                     // test may hold).
                                     EXPECT_EQ(dlg.m_list.m_pEditItem, dlg.m_list.m_pHead);
                                     EXPECT_TRUE(dlg.m_list.m_edit.IsWindowVisible());
                                     // Button 1 is the closing click here, ending the dialog with
                                     // IDCANCEL.
                                     SendMessageA(hWnd, WM_APP, 1, SKIN_NOTIFY_CLICK);
                                 }});
        EXPECT_EQ(nResult, IDCANCEL);
        ASSERT_EQ(codes.size(), c.nCount);
        for (size_t i = 0; i < c.first.size(); i++)
            EXPECT_EQ(codes[i], c.first[i]);
        EXPECT_EQ(codes.back(), c.pszLast);
    }
}

TEST_F(SearchTest, NothingFoundShowsTheNoticeAndNeverTheDialog)
{
    CSearchDlg dlg;
    std::string message;
    bool bShown = true;
    size_t nSteps = 0;
    // The step only counts calls, so a zero count shows the dialog never became visible.
    INT_PTR nResult = Search("zzz", dlg, {[&](HWND) { nSteps++; }}, &message, &bShown);
    EXPECT_EQ(nResult, IDCANCEL);
    EXPECT_EQ(message, "OK only: No Matching Records Found");
    EXPECT_FALSE(bShown);
    EXPECT_EQ(nSteps, 0u);
    // No records were added to the dialog's list.
    EXPECT_EQ(dlg.m_list.m_pHead, nullptr);
}

TEST_F(SearchTest, OkTakesTheQuantityStillInTheEditor)
{
    struct {
        const char* pszName;
        std::function<void(HWND, CSearchDlg&)> close;
        INT_PTR nResult;
        int nQty;
    } const cases[] = {
        {"Enter",
         [](HWND, CSearchDlg& dlg) { PostMessageA(dlg.m_list.m_edit.m_hWnd, WM_KEYDOWN, VK_RETURN, 0x1C0001); }, IDOK,
         7},
        {"skin OK", [](HWND hWnd, CSearchDlg&) { SendMessageA(hWnd, WM_APP, 2, SKIN_NOTIFY_CLICK); }, IDOK, 7},
        {"Esc", [](HWND, CSearchDlg& dlg) { PostMessageA(dlg.m_list.m_edit.m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0x10001); },
         IDCANCEL, 0},
        {"skin Cancel", [](HWND hWnd, CSearchDlg&) { SendMessageA(hWnd, WM_APP, 1, SKIN_NOTIFY_CLICK); }, IDCANCEL, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        CSearchDlg dlg;
        size_t nRun = 0;
        INT_PTR nResult = Search("asp", dlg,
                                 {[&](HWND hWnd) {
                                      // nRun, checked against 2, shows that the clicks in this
                                      // step left the dialog open.
                                      nRun++;
                                      // Typed, and not yet committed by a key release.
                                      dlg.m_list.m_edit.SetWindowText("7");
                                      // Codes other than a click, and other elements, do nothing.
                                      for (int nCode = 1; nCode <= 4; nCode++) {
                                          SendMessageA(hWnd, WM_APP, 1, nCode);
                                          SendMessageA(hWnd, WM_APP, 2, nCode);
                                      }
                                      // Element 3 clicked must not close the dialog either.
                                      SendMessageA(hWnd, WM_APP, 3, SKIN_NOTIFY_CLICK);
                                  },
                                  [&](HWND hWnd) {
                                      nRun++;
                                      if (strcmp(c.pszName, "Enter") == 0) {
                                          EXPECT_TRUE(SaveShot(hWnd, "SearchDialog.png"));
                                      }
                                      // The typed 7 is not yet in the head record before the
                                      // closing action.
                                      EXPECT_EQ(dlg.m_list.m_pHead->m_nQty, 0);
                                      c.close(hWnd, dlg);
                                  }});
        EXPECT_EQ(nRun, 2u);
        EXPECT_EQ(nResult, c.nResult);
        ASSERT_NE(dlg.m_list.m_pHead, nullptr);
        if (c.nResult == IDOK) {
            // OK must commit the editor's text to row 0, the head record. The tail, never edited,
            // keeps 0.
            EXPECT_EQ(dlg.m_list.m_pHead->m_nQty, c.nQty);
            EXPECT_EQ(dlg.m_list.m_pTail->m_nQty, 0);
        }
    }
}

} // namespace
