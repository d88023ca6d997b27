// The main order window in a test program folder: start-up with and without the
// footer, the order list and notes after start-up, the clock, cut-off and update
// reminder driven through the window's clock, and the free functions of the window
// and of start-up.
#include "Carvelo/Carvelo.h"
#include "Carvelo/CarveloDlg.h"
#include "Carvelo/HistoryDlg.h"
#include "Carvelo/OrderRecord.h"
#include "Carvelo/OrderReply.h"
#include "Carvelo/OrderResponseDlg.h"
#include "Carvelo/PlaceOrderDlg.h"
#include "Carvelo/SearchDlg.h"
#include "Carvelo/resource.h"
#include "Skin/SkinElement.h"
#include "tests/Carvelo/ItemTestHelpers.h"
#include "tests/Carvelo/OrderTestHelpers.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

const char NOTICE[] = "* PLEASE UPDATE (press F2) *";
const COLORREF RED = RGB(255, 0, 0);
const COLORREF BLACK = RGB(0, 0, 0);

time_t g_tNow;
time_t FakeNow()
{
    return g_tNow;
}

// Calendar seconds of a local date and time.
time_t LocalTime(int year, int month, int day, int hour = 12, int minute = 0)
{
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_isdst = -1;
    return mktime(&t);
}

// Gives a file the last-write time of a local date and time.
void SetWriteTime(const char* pszPath, int year, int month, int day)
{
    SYSTEMTIME st = {};
    st.wYear = (WORD)year;
    st.wMonth = (WORD)month;
    st.wDay = (WORD)day;
    st.wHour = 12;
    FILETIME ftLocal, ftUtc;
    ASSERT_TRUE(SystemTimeToFileTime(&st, &ftLocal));
    ASSERT_TRUE(LocalFileTimeToFileTime(&ftLocal, &ftUtc));
    HANDLE h = CreateFileA(pszPath, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << pszPath;
    EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &ftUtc));
    CloseHandle(h);
}

// The main window's skin section, with the four clock elements, each with a text of its own, and an
// empty section for the settings dialog that the window creates.
std::string SkinText(bool bCutOff, bool bNotice)
{
    auto element = [](int id, int y, const char* text) {
        char sz[256];
        snprintf(sz, sizeof(sz),
                 "BITMAP { ID %d NORMAL { FILE Skin/t.bmp DEST { X 0 Y %d XE 200 YE %d } "
                 "TEXT { %s LEFT FONT { FACE Arial HEIGHT -12 } COLOR { 0x808080 } } } }\n",
                 id, y, y + 16, text);
        return std::string(sz);
    };
    std::string s = "[CarveloDialog]\n";
    if (bCutOff)
        s += element(101, 0, "cut-off");
    s += element(102, 16, "date");
    s += element(103, 32, "time");
    if (bNotice)
        s += element(104, 48, "notice");
    return s + "END\n[SettingsDialog]\nEND\n";
}

const char PRODUCTS[] = "0412337\tR40217\t32\t1.250000\t0.000000\tPARACETAMOL 500MG TABLETS\n"
                        "0500100\tR11111\t28\t3.400000\t0.000000\tOMEPRAZOLE 20MG GASTRO-RESISTANT CAPSULES\n";
const char ORDER[] = "0412337\t32\t1.250000\t4\t0.000000\tPARACETAMOL 500MG TABLETS\t0\n"
                     "0500100\t28\t3.400000\t2\t0.000000\tOMEPRAZOLE 20MG GASTRO-RESISTANT CAPSULES\t0\n";
const char FOOTER[] = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs16 Supplier notice for the test\\par}";

// Each test runs in a program folder of its own, made the current directory, with the
// window's clock set by the test.
class MainWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitTestControls();
        GetCurrentDirectoryA(sizeof(m_szOldDir), m_szOldDir);
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string folder = std::string(m_szOldDir) + "\\" + info->test_suite_name() + "_" + info->name();
        for (char& c : folder)
            if (c == '/')
                c = '_';
        CreateDirectoryA(folder.c_str(), nullptr);
        ASSERT_TRUE(SetCurrentDirectoryA(folder.c_str()));
        CreateDirectoryA("Skin", nullptr);
        WriteTestBmp("Skin/t.bmp", 8, 8, [](int, int) { return RGB(255, 255, 255); });
        WriteTestFile("Skin/skin.ini", SkinText(true, true));
        WriteTestFile("Database.dat", PRODUCTS);
        WriteTestFile("Current.dat", ORDER);
        WriteTestFile("footer.rtf", FOOTER);
        DeleteFileA("Logs");

        m_pfnOldTime = g_pfnCarveloTime;
        g_tNow = time(nullptr);
        g_pfnCarveloTime = FakeNow;
        g_nClockMinute = -3;
        g_nClockCutOff = -3;
    }

    void TearDown() override
    {
        if (m_pDlg && m_pDlg->m_hWnd)
            m_pDlg->DestroyWindow();
        m_pDlg.reset();
        g_pfnCarveloTime = m_pfnOldTime;
        SetCurrentDirectoryA(m_szOldDir);
    }

    // Creates the window from its template; its start-up runs now.
    CCarveloDlg* Start()
    {
        m_pDlg = std::make_unique<CCarveloDlg>();
        EXPECT_TRUE(m_pDlg->Create(IDD_CARVELO_DIALOG, nullptr));
        return m_pDlg.get();
    }

    // Starts the window and stops its own timers: ticks come from the test only.
    CCarveloDlg* StartStill()
    {
        CCarveloDlg* pDlg = Start();
        KillTimer(pDlg->m_hWnd, IDT_CLOCK);
        KillTimer(pDlg->m_hWnd, IDT_FIRST_TICK);
        return pDlg;
    }

    // StartStill; without a product file start-up says so first, and that box is answered.
    CCarveloDlg* StartAnsweringTheProductFileBox(bool bNoProductFile)
    {
        if (!bNoProductFile)
            return StartStill();
        CMessageBoxWatcher watcher(IDOK, 10000);
        CCarveloDlg* pDlg = StartStill();
        EXPECT_EQ(watcher.Count(), 1);
        EXPECT_NE(watcher.Seen().find("\nThe product file \"Database.dat\" is not in the program's folder."),
                  std::string::npos)
            << watcher.Seen();
        return pDlg;
    }

    // StartStill, with the records' file layer given; writes that failed are tried again when the test says.
    CCarveloDlg* StartWithFiles(COrderFiles* pFiles)
    {
        CCarveloDlg* pDlg = StartStill();
        pDlg->m_nSaveRetryPeriod = 60000;
        pDlg->m_records.SetFiles(pFiles);
        return pDlg;
    }

    void Tick() { m_pDlg->SendMessage(WM_TIMER, IDT_CLOCK); }

    // What a start that finished every record leaves (seen: what it said): the order file, the history files, the
    // counter, and no record. Then the window goes.
    void ExpectRecordsFinished(const std::string& strOrder, size_t nHistory, int nCounter, const std::string& seen)
    {
        EXPECT_EQ(strOrder, ReadTestFile("Current.dat")) << seen;
        EXPECT_EQ(nHistory, FilesMatching("History\\*.dat").size());
        EXPECT_EQ(nCounter, m_pDlg->m_dlgSettings.m_nOrderNumber);
        EXPECT_TRUE(FindOrderRecords().empty());
        m_pDlg->DestroyWindow();
        m_pDlg.reset();
    }

    CSkinBitmapElement* Element(int nId) { return static_cast<CSkinBitmapElement*>(m_pDlg->m_skin.FindElement(nId)); }
    std::string Text(int nId)
    {
        CSkinBitmapElement* p = Element(nId);
        if (!p)
            return "<no element>";
        const char* psz = p->GetImage()->m_text.GetText();
        return psz ? psz : "";
    }
    COLORREF Color(int nId) { return Element(nId)->GetImage()->m_text.m_color.Get(); }
    void SetText(int nId, const char* psz) { Element(nId)->SetText(psz, 0); }

    // Height in pixels of the order list as the template gives it.
    int TemplateListHeight()
    {
        RECT rc = {7, 45, 7 + 395, 45 + 260};
        MapDialogRect(m_pDlg->m_hWnd, &rc);
        return rc.bottom - rc.top;
    }
    int ListHeight()
    {
        RECT rc;
        m_pDlg->m_listOrder.GetWindowRect(&rc);
        return rc.bottom - rc.top;
    }

    std::unique_ptr<CCarveloDlg> m_pDlg;
    char m_szOldDir[MAX_PATH];
    time_t (*m_pfnOldTime)();
};

// ---- The footer check ----

// Groups nested this deep crash the rich edit control; one word this long takes it many seconds to wrap.
std::string DeepFooter(int nDepth)
{
    return "{\\rtf1\\ansi " + std::string(nDepth - 1, '{') + "deep" + std::string(nDepth - 1, '}') + "}";
}

// First in the file: a limit set too high fails here at once, not by a crash of the control in a window test.
TEST(FooterCheck, DepthAndSizeLimits)
{
    struct Case {
        const char* pszName;
        std::string rtf;
        bool bSafe;
    };
    const std::string head = "{\\rtf1\\ansi ";
    const Case cases[] = {
        {"the test footer", FOOTER, true},
        {"16 levels", DeepFooter(16), true},
        {"17 levels", DeepFooter(17), false},
        {"32 levels", DeepFooter(32), false},
        {"escaped braces",
         head +
             [] {
                 std::string s;
                 for (int i = 0; i < 40; i++)
                     s += "\\{";
                 return s;
             }() +
             "}",
         true},
        {"an escaped backslash before a brace", head + "\\\\" + std::string(20, '{') + std::string(20, '}') + "}",
         false},
        {"braces inside binary data", head + "{\\pict\\bin40 " + std::string(40, '{') + "}}", true},
        {"binary data without a blank", head + "\\bin3{{{" + std::string(15, '{') + std::string(15, '}') + "}", true},
        {"stray closing braces first", "}}}}}}}}}}}}}}}}}}}}" + DeepFooter(17), false},
        {"32 KB", head + std::string(32 * 1024 - head.size() - 1, 'w') + "}", true},
        {"32 KB and one byte", head + std::string(32 * 1024 - head.size(), 'w') + "}", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsFooterSafe(c.rtf.data(), c.rtf.size()), c.bSafe) << c.pszName;
}

// ---- Start-up ----

TEST_F(MainWindow, FooterShownUnderAShorterOrderList)
{
    CCarveloDlg* pDlg = Start();
    ASSERT_NE(pDlg->m_pFooter, nullptr);
    CRichEditCtrl* pFooter = pDlg->m_pFooter;
    ASSERT_NE(pFooter->m_hWnd, nullptr);
    EXPECT_EQ(GetParent(pFooter->m_hWnd), pDlg->m_hWnd);
    EXPECT_TRUE(pFooter->IsWindowVisible());
    EXPECT_TRUE(pFooter->GetStyle() & ES_READONLY);
    char szClass[32] = "";
    GetClassNameA(pFooter->m_hWnd, szClass, sizeof(szClass));
    EXPECT_STREQ(szClass, "RICHEDIT"); // rich edit 1.0
    CString text;
    pFooter->GetWindowText(text);
    EXPECT_NE(std::string(text).find("Supplier notice for the test"), std::string::npos) << (const char*)text;

    EXPECT_EQ(ListHeight(), TemplateListHeight() - 98);
    // As wide as the list and 88 pixels high (from 118 to 30 above the list's old bottom).
    RECT rcFooter, rcList;
    pFooter->GetWindowRect(&rcFooter);
    pDlg->m_listOrder.GetWindowRect(&rcList);
    EXPECT_EQ(rcFooter.right - rcFooter.left, rcList.right - rcList.left);
    EXPECT_EQ(rcFooter.bottom - rcFooter.top, 88);

    EXPECT_EQ(std::string(pDlg->m_strClientInfo), "*Win" + std::string(GetWindowsVersionString()));
}

TEST_F(MainWindow, NoFooterFileKeepsTheListAndMarksTheClient)
{
    DeleteFileA("footer.rtf");
    CCarveloDlg* pDlg = StartStill();
    EXPECT_EQ(pDlg->m_pFooter, nullptr);
    EXPECT_EQ(FindWindowExA(pDlg->m_hWnd, nullptr, "RICHEDIT", nullptr), nullptr);
    EXPECT_EQ(ListHeight(), TemplateListHeight());
    std::string info = "*Win" + std::string(GetWindowsVersionString()) + "*NF";
    EXPECT_EQ(std::string(pDlg->m_strClientInfo), info);

    // Built once: a footer that turns up later changes nothing.
    WriteTestFile("footer.rtf", FOOTER);
    Tick();
    EXPECT_EQ(std::string(pDlg->m_strClientInfo), info);
}

// A footer that is not shown takes no room: the list keeps its full height.
TEST_F(MainWindow, FooterLeftOutKeepsTheListWholeAndMarksTheClient)
{
    struct Case {
        const char* pszName;
        std::string footer;
        bool bSafe;
        bool bHeld; // open in another program that shares it with no one
    };
    const Case cases[] = {
        {"too deep", DeepFooter(40), false, false},
        {"too large", "{\\rtf1\\ansi " + std::string(100 * 1024, 'w') + "}", false, false},
        {"held by another program", FOOTER, true, true},
    };
    const std::string info = "*Win" + std::string(GetWindowsVersionString()) + "*NF";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // A footer the check lets through would reach the control, which a bad one crashes.
        ASSERT_EQ(IsFooterSafe(c.footer.data(), c.footer.size()), c.bSafe);
        WriteTestFile("footer.rtf", c.footer);
        HANDLE hHeld = INVALID_HANDLE_VALUE;
        if (c.bHeld) {
            hHeld = CreateFileA("footer.rtf", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(hHeld, INVALID_HANDLE_VALUE);
        }

        CCarveloDlg* pDlg = StartStill();
        if (hHeld != INVALID_HANDLE_VALUE)
            CloseHandle(hHeld);
        EXPECT_EQ(std::string(pDlg->m_strClientInfo), info);
        EXPECT_EQ(ListHeight(), TemplateListHeight());
        // A file that opens gets its control, which stays hidden.
        if (c.bHeld) {
            EXPECT_EQ(pDlg->m_pFooter, nullptr);
        } else {
            ASSERT_NE(pDlg->m_pFooter, nullptr);
            EXPECT_FALSE(pDlg->m_pFooter->IsWindowVisible());
        }
        m_pDlg->DestroyWindow();
        m_pDlg.reset();
    }
}

TEST_F(MainWindow, OrderListStartsOnItsBlankRowWithTheNotesPlaceholder)
{
    CCarveloDlg* pDlg = StartStill();
    CDatabaseCtrl& list = pDlg->m_listOrder;
    EXPECT_EQ(GetDlgCtrlID(list.m_hWnd), IDC_LIST_ORDER);
    ASSERT_EQ(list.GetItemCount(), 3); // two lines of Current.dat and the blank row
    EXPECT_EQ(list.m_nCurRow, 2);
    EXPECT_EQ(list.GetItemData(2), 0u);
    EXPECT_EQ(list.m_nMode, MODE_ORDER);
    EXPECT_EQ(pDlg->m_listDatabase.m_nMode, MODE_DATABASE);
    EXPECT_EQ(pDlg->m_listDatabase.m_hWnd, nullptr);
    ASSERT_NE(pDlg->m_listDatabase.m_pHead, nullptr);
    EXPECT_STREQ(pDlg->m_listDatabase.m_pHead->m_pszCode, "0412337");

    EXPECT_STREQ(pDlg->m_strNotes, NOTES_PLACEHOLDER);
    CString notes;
    pDlg->GetDlgItemText(IDC_EDIT_NOTES, notes);
    EXPECT_STREQ(notes, NOTES_PLACEHOLDER);
    EXPECT_EQ(pDlg->m_editNotes.m_hWnd, pDlg->GetDlgItem(IDC_EDIT_NOTES)->m_hWnd);
}

TEST_F(MainWindow, NoOrderFileStartsAnEmptyOrder)
{
    DeleteFileA("Current.dat");
    CCarveloDlg* pDlg = StartStill();
    EXPECT_EQ(pDlg->m_listOrder.m_pHead, nullptr);
    EXPECT_EQ(pDlg->m_listOrder.GetItemCount(), 1);
    EXPECT_EQ(pDlg->m_listOrder.m_nCurRow, 0);
}

bool FileExists(const char* pszPath)
{
    return GetFileAttributesA(pszPath) != INVALID_FILE_ATTRIBUTES;
}

// Run in a child process by the test below: another program holds the order file while the window starts.
TEST_F(MainWindow, DISABLED_StartWithTheOrderFileHeld)
{
    HANDLE hHeld = CreateFileA("Current.dat", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (hHeld == INVALID_HANDLE_VALUE)
        ExitProcess(20);
    Start();
    ExitProcess(21); // not reached: start-up ends the program
}

TEST_F(MainWindow, OrderFileHeldByAnotherProgramEndsTheProgramBeforeAnythingWritesIt)
{
    CTestChildResult result = RunTestChild("MainWindow.DISABLED_StartWithTheOrderFileHeld");
    EXPECT_EQ(result.dwExit, 1u);
    EXPECT_EQ(result.caption, AfxGetAppName());
    EXPECT_EQ(result.text, "The order file \"Current.dat\" cannot be opened: another program may be using it.\r\n\r\n"
                           "Carvelo closes now so that the order in it is not lost. Close the other program, then "
                           "start Carvelo again.");
    EXPECT_EQ(ReadTestFile("MainWindow_DISABLED_StartWithTheOrderFileHeld\\Current.dat"), ORDER);
}

// Run in a child process by the test below: "Current.dat" is a folder.
TEST_F(MainWindow, DISABLED_StartWithTheOrderFileAFolder)
{
    DeleteFileA("Current.dat");
    if (!CreateDirectoryA("Current.dat", nullptr))
        ExitProcess(20);
    Start();
    ExitProcess(21); // not reached: start-up ends the program
}

TEST_F(MainWindow, OrderFileThatIsAFolderEndsTheProgramSayingSo)
{
    // The child's program folder is made again at every run: a folder left by an earlier run would stop it.
    const char szFolder[] = "MainWindow_DISABLED_StartWithTheOrderFileAFolder\\Current.dat";
    RemoveDirectoryA(szFolder);
    CTestChildResult result = RunTestChild("MainWindow.DISABLED_StartWithTheOrderFileAFolder");
    EXPECT_EQ(result.dwExit, 1u);
    EXPECT_EQ(result.caption, AfxGetAppName());
    EXPECT_EQ(result.text, "The order file \"Current.dat\" cannot be opened: there is a folder of that name in the "
                           "program's folder.\r\n\r\nCarvelo keeps the order in that file, so it closes now. Move or "
                           "rename the folder, then start Carvelo again.");
    EXPECT_EQ(GetFileAttributesA(szFolder) & FILE_ATTRIBUTE_DIRECTORY, (DWORD)FILE_ATTRIBUTE_DIRECTORY);
    RemoveDirectoryA(szFolder);
}

// Each reason the order file cannot be opened has its own words: what happened, and what to do.
TEST(OrderFileMessage, EachReasonItsOwn)
{
    const std::string head = "The order file \"Current.dat\" cannot be opened: ";
    const std::string kept = "\r\n\r\nCarvelo closes now so that the order in it is not lost. ";
    struct Case {
        const char* name;
        CDatabaseCtrl::LoadResult result;
        DWORD dwError;
        std::string text;
    } cases[] = {
        {"held", CDatabaseCtrl::LOAD_UNOPENED, ERROR_SHARING_VIOLATION,
         head + "another program may be using it." + kept + "Close the other program, then start Carvelo again."},
        {"locked", CDatabaseCtrl::LOAD_UNOPENED, ERROR_LOCK_VIOLATION,
         head + "another program may be using it." + kept + "Close the other program, then start Carvelo again."},
        {"folder", CDatabaseCtrl::LOAD_FOLDER, ERROR_ACCESS_DENIED,
         head + "there is a folder of that name in the program's folder.\r\n\r\nCarvelo keeps the order in that "
                "file, so it closes now. Move or rename the folder, then start Carvelo again."},
        {"denied", CDatabaseCtrl::LOAD_UNOPENED, ERROR_ACCESS_DENIED,
         head + "this Windows account is not allowed to read it." + kept +
             "Ask whoever looks after this computer to let your account read and change the file, then start Carvelo "
             "again."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::string(OrderFileUnopenedText(c.result, c.dwError)), c.text) << c.name;

    // Any other error in the system's own words, with its number.
    for (DWORD dwError : {(DWORD)ERROR_NOT_READY, (DWORD)ERROR_CRC, (DWORD)0xE0001234}) {
        std::string text = (const char*)OrderFileUnopenedText(CDatabaseCtrl::LOAD_UNOPENED, dwError);
        char szSystem[512] = "";
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, dwError, 0, szSystem,
                       sizeof(szSystem), nullptr);
        std::string words(szSystem, strcspn(szSystem, ".\r\n"));
        std::string number = "error " + std::to_string(dwError) + (words.empty() ? "." : ").");
        EXPECT_EQ(text.rfind(head + words, 0), 0u) << text;
        EXPECT_NE(text.find(number + kept +
                            "Start Carvelo again; if this message comes back, ask whoever looks after "
                            "this computer for help."),
                  std::string::npos)
            << text;
        for (const Case& c : cases)
            EXPECT_NE(text, c.text);
    }
}

// More than the reader's first block, so that a read failing past it leaves the lines before.
std::string LongOrder()
{
    std::string s;
    for (int i = 0; i < 2000; i++)
        s += "C" + std::to_string(10000 + i) + "\t\t1.000000\t1\t0.000000\tSOME PRODUCT DESCRIPTION\t0\n";
    return s;
}

// What the screen shows of this program's message box, as <build>/screenshots/<name>.png.
void SaveMessageBoxPicture(const char* pszName)
{
    Sleep(300); // the box paints itself meanwhile
    HWND hBox = FindProcessWindow(GetCurrentProcessId(), IsMessageBox);
    if (!hBox)
        return;
    int w = 0, h = 0;
    std::vector<DWORD> pixels = CaptureWindow(hBox, w, h);
    std::string folder = TestEnv("CARVELO_BINARY_DIR") + "/screenshots";
    CreateDirectoryA(folder.c_str(), nullptr);
    WriteTestPng(folder + "/" + pszName + ".png", w, h, pixels);
}

TEST_F(MainWindow, OrderFileReadInPartIsKeptAndItsNewNameToldOnce)
{
    const std::string file = LongOrder();
    WriteTestFile("Current.dat", file);
    std::string seen;
    CCarveloDlg* pDlg = nullptr;
    {
        CFailingReads failing(0, 65536);
        ASSERT_TRUE(failing.Active());
        CMessageBoxWatcher watcher(IDOK, 10000, 1, [](const std::string&) { SaveMessageBoxPicture("OrderFileKept"); });
        pDlg = StartStill();
        PumpFor(200);
        EXPECT_EQ(watcher.Count(), 1);
        seen = watcher.Seen();
    }
    size_t nRead = 0;
    for (const CDatabaseItem* p = pDlg->m_listOrder.m_pHead; p; p = p->m_pNext)
        nRead++;
    ASSERT_GT(nRead, 0u);
    ASSERT_LT(nRead, 2000u);
    EXPECT_EQ(pDlg->m_listOrder.GetItemCount(), (int)nRead + 1);

    const std::string head = "The order file \"Current.dat\" could not be read to its end: only the lines read are "
                             "shown.\r\n\r\nThe whole file is kept as \"";
    size_t at = seen.find(head);
    ASSERT_NE(at, std::string::npos) << seen;
    size_t from = at + head.size(), to = seen.find('"', from);
    std::string kept = seen.substr(from, to - from);
    EXPECT_EQ(kept.compare(0, 15, "Current (kept 2"), 0) << kept;
    EXPECT_EQ(seen.substr(to), "\" in the program's folder.") << seen;
    EXPECT_EQ(ReadTestFile(kept), file);
    std::string now = ReadTestFile("Current.dat");
    EXPECT_EQ(now, file.substr(0, now.size()));
    EXPECT_EQ((size_t)std::count(now.begin(), now.end(), '\n'), nRead);

    // Saving works as before.
    pDlg->m_listOrder.AddItem(NewItem("LATER", 2));
    EXPECT_NE(ReadTestFile("Current.dat").find("LATER\t"), std::string::npos);
    EXPECT_EQ(ReadTestFile(kept), file);
}

// The order file of another tool, its tabs turned into spaces by an editor: the lines that are order lines are
// shown, the whole file is kept under a new name, and the user is told once. The order then saves as usual.
TEST_F(MainWindow, OrderFileWithLinesThatAreNotOrderLinesIsKeptAndToldOnce)
{
    std::string file = ORDER;
    for (char& c : file)
        if (c == '\t')
            c = ' ';
    file = "0600200\t14\t2.100000\t3\t0.000000\tIBUPROFEN 200MG TABLETS\t0\r\n" + file;
    WriteTestFile("Current.dat", file);
    std::string seen;
    CCarveloDlg* pDlg = nullptr;
    {
        CMessageBoxWatcher watcher(IDOK, 10000, 1,
                                   [](const std::string&) { SaveMessageBoxPicture("OrderFileLinesLeftOut"); });
        pDlg = StartStill();
        PumpFor(200);
        EXPECT_EQ(watcher.Count(), 1);
        seen = watcher.Seen();
    }
    EXPECT_EQ(Codes(pDlg->m_listOrder), std::vector<std::string>{"0600200"});
    EXPECT_EQ(pDlg->m_listOrder.GetItemCount(), 2);

    const std::string head = "2 lines of the order file \"Current.dat\" are not order lines Carvelo can read (another "
                             "program may have changed the file): those lines are not in the order shown.\r\n\r\n"
                             "The whole file is kept as \"";
    size_t at = seen.find(head);
    ASSERT_NE(at, std::string::npos) << seen;
    size_t from = at + head.size(), to = seen.find('"', from);
    std::string kept = seen.substr(from, to - from);
    EXPECT_EQ(kept.compare(0, 15, "Current (kept 2"), 0) << kept;
    EXPECT_EQ(seen.substr(to), "\" in the program's folder. Please check the order, and add what is missing, before "
                               "you send it.")
        << seen;
    EXPECT_EQ(ReadTestFile(kept), file);

    pDlg->m_listOrder.AddItem(NewItem("LATER", 2));
    std::string now = ReadTestFile("Current.dat");
    EXPECT_EQ(now.rfind("0600200\t14\t2.100000\t3\t", 0), 0u) << now;
    EXPECT_NE(now.find("LATER\t"), std::string::npos);
    EXPECT_EQ(ReadTestFile(kept), file);
}

// One line left out is told in the singular.
TEST_F(MainWindow, OneOrderLineLeftOutIsToldAsOne)
{
    WriteTestFile("Current.dat", std::string(ORDER) + "0700300\t\t1.000000\ttwo\t0.000000\tD\t0\n");
    CMessageBoxWatcher watcher(IDOK, 10000);
    CCarveloDlg* pDlg = StartStill();
    PumpFor(200);
    EXPECT_EQ(watcher.Count(), 1);
    EXPECT_NE(watcher.Seen().find("1 line of the order file \"Current.dat\" is not an order line Carvelo can read "
                                  "(another program may have changed the file): that line is not in the order shown."),
              std::string::npos)
        << watcher.Seen();
    EXPECT_EQ(Codes(pDlg->m_listOrder), (std::vector<std::string>{"0412337", "0500100"}));
}

// A product file the user cannot order from is told at start-up, and the program goes on: the order is shown.
TEST_F(MainWindow, ProductFileThatCannotBeUsedIsToldAtStartUp)
{
    const std::string means = "\r\n\r\nNo product can be found or added to the order; the order and the order "
                              "history can still be seen. ";
    const std::string update = "To get the product file again, go into Settings (F2) and click \"Web Update\". Please "
                               "contact Quelp on 0808 1570123 if you have update problems.";
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string text;
    } cases[] = {
        {"missing", [] { DeleteFileA("Database.dat"); },
         "The product file \"Database.dat\" is not in the program's folder." + means + update},
        {"empty", [] { WriteTestFile("Database.dat", ""); },
         "The product file \"Database.dat\" is empty." + means + update},
        {"only line ends", [] { WriteTestFile("Database.dat", "\n\r\r\n"); },
         "The product file \"Database.dat\" is empty." + means + update},
        {"folder",
         [] {
             DeleteFileA("Database.dat");
             CreateDirectoryA("Database.dat", nullptr);
         },
         "The product file \"Database.dat\" cannot be opened: there is a folder of that name in the program's folder." +
             means +
             "Move or rename the folder, then get the product file again: go into Settings (F2) and click \"Web "
             "Update\"."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveDirectoryA("Database.dat");
        c.make();
        {
            CMessageBoxWatcher watcher(IDOK, 10000, 1, [&](const std::string&) {
                if (strcmp(c.name, "empty") == 0)
                    SaveMessageBoxPicture("ProductFileEmpty");
            });
            CCarveloDlg* pDlg = StartStill();
            PumpFor(200);
            EXPECT_EQ(watcher.Count(), 1);
            std::string seen = watcher.Seen();
            EXPECT_EQ(seen.rfind(AfxGetAppName(), 0), 0u) << seen; // the caption
            ASSERT_GE(seen.size(), c.text.size() + 1) << seen;
            EXPECT_EQ(seen.substr(seen.size() - c.text.size() - 1), "\n" + c.text);
            EXPECT_EQ(Codes(pDlg->m_listOrder), (std::vector<std::string>{"0412337", "0500100"}));
            EXPECT_TRUE(pDlg->IsWindowVisible());
        }
        m_pDlg->DestroyWindow();
        m_pDlg.reset();
    }
    RemoveDirectoryA("Database.dat");
}

// Line ends of another system are no problem: a product file of CR line ends is read whole and not told.
TEST_F(MainWindow, ProductFileWithCrLineEndsIsReadWithoutAWord)
{
    std::string products = PRODUCTS;
    std::replace(products.begin(), products.end(), '\n', '\r');
    WriteTestFile("Database.dat", products);
    CMessageBoxWatcher watcher(IDOK, 1000);
    CCarveloDlg* pDlg = StartStill();
    PumpFor(1200);
    EXPECT_FALSE(watcher.Found()) << watcher.Seen();
    EXPECT_EQ(Codes(pDlg->m_listDatabase), (std::vector<std::string>{"0412337", "0500100"}));
}

// The other reasons a product file cannot be used, each with what to do.
TEST(ProductFileMessage, EachReasonItsOwn)
{
    const std::string update = "To get the product file again, go into Settings (F2) and click \"Web Update\". Please "
                               "contact Quelp on 0808 1570123 if you have update problems.";
    const std::string none = "\r\n\r\nNo product can be found or added to the order; the order and the order "
                             "history can still be seen. ";
    struct Case {
        const char* name;
        CDatabaseCtrl::LoadResult result;
        DWORD dwError;
        int nProducts;
        std::string text;
    } cases[] = {
        {"read whole", CDatabaseCtrl::LOAD_WHOLE, 0, 3000, ""},
        {"held", CDatabaseCtrl::LOAD_UNOPENED, ERROR_SHARING_VIOLATION, 0,
         "The product file \"Database.dat\" cannot be opened: another program may be using it." + none +
             "Close the other program, then start Carvelo again."},
        {"denied", CDatabaseCtrl::LOAD_UNOPENED, ERROR_ACCESS_DENIED, 0,
         "The product file \"Database.dat\" cannot be opened: this Windows account is not allowed to read it." + none +
             "Ask whoever looks after this computer to let your account read the file, then start Carvelo again."},
        {"read in part", CDatabaseCtrl::LOAD_PART, 0, 1234,
         "The product file \"Database.dat\" could not be read to its end: only the first 1234 products were read."
         "\r\n\r\nOther products cannot be found or added to the order; the order and the order history can still "
         "be seen. " +
             update},
        {"nothing read", CDatabaseCtrl::LOAD_PART, 0, 0,
         "The product file \"Database.dat\" could not be read." + none + update},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::string(ProductFileText(c.result, c.dwError, c.nProducts)), c.text) << c.name;

    std::string other = (const char*)ProductFileText(CDatabaseCtrl::LOAD_UNOPENED, ERROR_NOT_READY, 0);
    EXPECT_EQ(other.rfind("The product file \"Database.dat\" cannot be opened: ", 0), 0u) << other;
    EXPECT_NE(other.find("(error " + std::to_string(ERROR_NOT_READY) + ")." + none + update), std::string::npos)
        << other;
}

// Save's temporary files are removed; files of the program's own that look alike stay.
TEST_F(MainWindow, LeftoversOfSavesCutShortAreRemovedAtStartUp)
{
    CreateDirectoryA("History", nullptr);
    WriteTestFile("cvl1F.tmp", ORDER);
    WriteTestFile("History\\cvlA2.tmp", "a history file");
    const char* ownFiles[] = {"cvl-mine.tmp", "cvl1.dat",          "cvlorder.dat",         "cvl12345.tmp",
                              "cvlzz.tmp",    "History\\cvl1.dat", "History\\cvlorder.dat"};
    for (const char* pszName : ownFiles)
        WriteTestFile(pszName, "not one of ours");
    StartStill();
    EXPECT_FALSE(FileExists("cvl1F.tmp"));
    EXPECT_FALSE(FileExists("History\\cvlA2.tmp"));
    for (const char* pszName : ownFiles)
        EXPECT_EQ(ReadTestFile(pszName), "not one of ours") << pszName;
    EXPECT_EQ(ReadTestFile("Current.dat"), ORDER);
}

const char SETTINGS_KEY_PATH[] = "SOFTWARE\\Quelp Pharmaceutical Suppliers\\Carvelo";

// The settings name a modem line that no longer exists. When the connection needs a line the user is told at
// start-up; TCP/IP without dial-up needs none.
TEST_F(MainWindow, MissingModemLineIsToldAtStartUp)
{
    struct Case {
        const char* pszCnxType;
        const char* pszRas;
        bool bTold;
    };
    for (const Case& c : {Case{"1", "0", true}, Case{"0", "1", true}, Case{"0", "0", false}}) {
        SCOPED_TRACE(std::string("type ") + c.pszCnxType + ", dial-up " + c.pszRas);
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, SETTINGS_KEY_PATH);
        HKEY hKey;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, SETTINGS_KEY_PATH, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &hKey,
                                  nullptr),
                  ERROR_SUCCESS);
        for (auto& v : {std::make_pair("UserName", "ACC1"), std::make_pair("HotKey", "0, 0"),
                        std::make_pair("CnxType", c.pszCnxType), std::make_pair("RasConnection", c.pszRas),
                        std::make_pair("Device", "0"), std::make_pair("DeviceName", "Gone Modem")})
            RegSetValueExA(hKey, v.first, 0, REG_SZ, (const BYTE*)v.second, (DWORD)strlen(v.second) + 1);
        RegCloseKey(hKey);

        {
            CMessageBoxWatcher watcher(IDOK, c.bTold ? 10000 : 1000);
            CCarveloDlg* pDlg = StartStill();
            EXPECT_STREQ(pDlg->m_dlgSettings.m_strDevice, "");
            EXPECT_EQ(pDlg->m_dlgSettings.m_comboDevice.GetCurSel(), -1);
            PumpFor(c.bTold ? 0 : 1200);
            EXPECT_EQ(watcher.Count(), c.bTold ? 1 : 0);
            if (c.bTold) {
                EXPECT_NE(watcher.Seen().find("The modem line \"Gone Modem\" can no longer be found.\r\n\r\n"
                                              "Please choose the modem line again in Settings (F2)."),
                          std::string::npos)
                    << watcher.Seen();
            }
        }
        m_pDlg->DestroyWindow();
        m_pDlg.reset();
    }
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, SETTINGS_KEY_PATH);
}

// How a message box of the program stood while it was open.
struct BoxScene {
    std::string text;
    bool bDispatched; // the tick and the hot key
    CBoxScene scene;
};

// While a box is open the clock ticks (its loop delivers the main window's timers) and the user presses the hot
// key that raises the main window: the box in front is noted once the box's loop has dispatched these, when it
// stands as it should or, failing that, as it stood when the wait ran out.
BoxScene SceneWithATickAndTheHotKey(HWND hMain, CPostedMessages& posted, const std::string& text)
{
    PostMessageA(hMain, WM_TIMER, IDT_CLOCK, 0);
    PostMessageA(hMain, WM_HOTKEY, ID_HOTKEY_SHOW, MAKELPARAM(MOD_CONTROL, 'L'));
    bool bDispatched = posted.WaitUntilDispatched();
    return {text, bDispatched, WaitForBoxScene(hMain)};
}

// The messages of the start, and the update reminder of an old product file, come one at a time, each owned by
// the main window and in front of it until answered, whenever the clock ticks or the hot key raises the window.
// A product file told missing is not told again by the reminder.
TEST_F(MainWindow, StartUpMessagesComeOneAtATimeInFrontOfTheWindow)
{
    struct Case {
        const char* pszName;
        bool bProductFile; // an old one; else none
        std::vector<std::string> told;
    } const cases[] = {
        {"no product file", false, {"1 line of the order file", "is not in the program's folder"}},
        {"old product file", true, {"1 line of the order file", "Please Update Quelp Offline Carvelo."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        WriteTestFile("Current.dat", std::string(ORDER) + "0700300\t\t1.000000\ttwo\t0.000000\tD\t0\n");
        g_tNow = LocalTime(2008, 5, 20);
        if (c.bProductFile) {
            WriteTestFile("Database.dat", PRODUCTS);
            SetWriteTime("Database.dat", 2008, 2, 20);
        } else {
            DeleteFileA("Database.dat");
        }
        std::vector<BoxScene> scenes;
        {
            CPostedMessages posted;
            CMessageBoxWatcher watcher(IDOK, 10000, 3, [&](const std::string& text) {
                scenes.push_back(SceneWithATickAndTheHotKey(m_pDlg->m_hWnd, posted, text));
            });
            CCarveloDlg* pDlg = StartStill();
            // The clock goes on after the start.
            for (int i = 0; i < 3; i++) {
                Tick();
                PumpFor(300);
            }
            EXPECT_EQ(Text(104), NOTICE);
            EXPECT_TRUE(pDlg->IsWindowEnabled());
        }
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
        m_pDlg->DestroyWindow();
        m_pDlg.reset();
    }
}

TEST_F(MainWindow, StartValuesIconsMenuAndPosition)
{
    g_tNow = LocalTime(2008, 2, 1, 9, 30);
    SetWriteTime("Database.dat", 2008, 1, 15);
    CCarveloDlg* pDlg = Start();

    EXPECT_FLOAT_EQ(pDlg->m_fVersion, 1.616f);
    EXPECT_EQ(pDlg->m_tStart, g_tNow);
    EXPECT_EQ(pDlg->m_tDatabase, LocalTime(2008, 1, 15));
    EXPECT_FALSE(pDlg->m_bUpdateNagShown);

    ASSERT_NE(pDlg->m_hIcon, nullptr);
    EXPECT_EQ((HICON)pDlg->SendMessage(WM_GETICON, ICON_BIG), pDlg->m_hIcon);
    EXPECT_EQ((HICON)pDlg->SendMessage(WM_GETICON, ICON_SMALL), pDlg->m_hIcon);
    EXPECT_EQ((HICON)pDlg->SendMessage(WM_QUERYDRAGICON), pDlg->m_hIcon);

    HMENU hMenu = GetSystemMenu(pDlg->m_hWnd, FALSE);
    ASSERT_NE(hMenu, nullptr);
    int n = GetMenuItemCount(hMenu);
    ASSERT_GE(n, 2);
    char sz[64] = "";
    GetMenuStringA(hMenu, n - 1, sz, sizeof(sz), MF_BYPOSITION);
    EXPECT_STREQ(sz, "&About Carvelo...");
    EXPECT_EQ(GetMenuItemID(hMenu, n - 1), (UINT)IDM_ABOUTBOX);
    EXPECT_TRUE(GetMenuState(hMenu, n - 2, MF_BYPOSITION) & MF_SEPARATOR);

    RECT rc;
    pDlg->GetWindowRect(&rc);
    EXPECT_EQ(rc.left, pDlg->m_dlgSettings.m_nPadX);
    EXPECT_EQ(rc.top, pDlg->m_dlgSettings.m_nPadY);
    EXPECT_TRUE(pDlg->IsWindowVisible());
    EXPECT_FALSE(pDlg->IsIconic());
    // The skin has taken the caption away; the title stays for the single-instance check.
    EXPECT_FALSE(pDlg->GetStyle() & WS_CAPTION);
    CString title;
    pDlg->GetWindowText(title);
    EXPECT_STREQ(title, "Quelp Carvelo");

    // Both timers run.
    EXPECT_TRUE(KillTimer(pDlg->m_hWnd, IDT_CLOCK));
    EXPECT_TRUE(KillTimer(pDlg->m_hWnd, IDT_FIRST_TICK));
}

TEST_F(MainWindow, HiddenCommandButtons)
{
    struct {
        int nId;
        const char* pszCaption;
    } buttons[] = {{IDC_BUTTON_SETTINGS, "Settings (F2)"}, {IDC_BUTTON_SEARCH, "Search (F4)"},
                   {IDC_BUTTON_HISTORY, "History (F5)"},   {IDC_BUTTON_SPECIALS, "Specials (F6)"},
                   {IDC_BUTTON_ORDER, "Order (F8)"},       {IDC_BUTTON_PRINT, "Print (F12)"},
                   {IDC_BUTTON_CLEAR, "Clear (F10)"},      {IDC_BUTTON_SORT, "Sort (F6)"}};
    CCarveloDlg* pDlg = StartStill();
    for (const auto& b : buttons) {
        HWND h = GetDlgItem(pDlg->m_hWnd, b.nId);
        ASSERT_NE(h, nullptr) << b.nId;
        char sz[64] = "";
        GetWindowTextA(h, sz, sizeof(sz));
        EXPECT_STREQ(sz, b.pszCaption);
        EXPECT_FALSE(IsWindowVisible(h)) << b.nId;
    }
}

// ---- An order left on its way ----

// A record of an order on its way, left by a program that ended before the answer: the
// first tick says so once, with the time it was sent, and the history keeps the order.
TEST_F(MainWindow, OrderLeftOnItsWayIsAnnouncedOnceAndKept)
{
    const std::string strLines = "0412337\t32\t1.250000\t4\t0.000000\tPARACETAMOL 500MG TABLETS\tNot Confirmed\n";
    WriteTestFile(ORDER_IN_FLIGHT_FILE, strLines);
    const time_t tSent = LocalTime(2026, 3, 5, 9, 41);
    HANDLE hFile = CreateFileA(ORDER_IN_FLIGHT_FILE, FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, hFile);
    ULARGE_INTEGER t;
    t.QuadPart = (ULONGLONG)tSent * 10000000ULL + 116444736000000000ULL;
    FILETIME ft = {t.LowPart, t.HighPart};
    ASSERT_TRUE(SetFileTime(hFile, nullptr, nullptr, &ft));
    CloseHandle(hFile);
    DeleteFileA("History\\2026-03-05 09.41.00 (unconfirmed).dat");

    CCarveloDlg* pDlg = StartStill();
    EXPECT_EQ(strLines, ReadTestFile(ORDER_IN_FLIGHT_FILE)); // nothing before the window is up
    {
        CMessageBoxWatcher watcher(IDOK, 5000);
        pDlg->SendMessage(WM_TIMER, IDT_FIRST_TICK);
        ASSERT_TRUE(watcher.Found());
        const std::string seen = watcher.Seen();
        EXPECT_NE(std::string::npos, seen.find("An order was sent on 05-Mar-2026 at 09:41, but the program ended "
                                               "before it had recorded an answer from Quelp."))
            << seen;
        EXPECT_NE(std::string::npos, seen.find("Quelp may already have this order: please check with Quelp before you "
                                               "send it again."))
            << seen;
    }
    EXPECT_EQ("<missing>", ReadTestFile(ORDER_IN_FLIGHT_FILE));
    EXPECT_EQ(strLines, ReadTestFile("History\\2026-03-05 09.41.00 (unconfirmed).dat"));
    EXPECT_EQ(ORDER, ReadTestFile("Current.dat"));

    // Said once: the next start finds no record.
    pDlg->DestroyWindow();
    m_pDlg.reset();
    pDlg = StartStill();
    CMessageBoxWatcher watcher(IDOK, 1000);
    pDlg->SendMessage(WM_TIMER, IDT_FIRST_TICK);
    PumpFor(300);
    EXPECT_FALSE(watcher.Found());
    DeleteFileA("History\\2026-03-05 09.41.00 (unconfirmed).dat");
}

// ---- Saves of the order that fail ----

// Writes settings values (REG_SZ) under the machine's key, the others removed.
void WriteSettings(std::initializer_list<std::pair<const char*, const char*>> values)
{
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, SETTINGS_KEY_PATH);
    HKEY hKey;
    ASSERT_EQ(
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, SETTINGS_KEY_PATH, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &hKey, nullptr),
        ERROR_SUCCESS);
    for (const auto& v : values)
        RegSetValueExA(hKey, v.first, 0, REG_SZ, (const BYTE*)v.second, (DWORD)strlen(v.second) + 1);
    RegCloseKey(hKey);
}

// ORDER with other quantities.
std::string OrderOf(int nFirst, int nSecond)
{
    return "0412337\t32\t1.250000\t" + std::to_string(nFirst) + "\t0.000000\tPARACETAMOL 500MG TABLETS\t0\n" +
           "0500100\t28\t3.400000\t" + std::to_string(nSecond) +
           "\t0.000000\tOMEPRAZOLE 20MG GASTRO-RESISTANT CAPSULES\t0\n";
}

// Another program opens the order file with no sharing, as a backup tool or a virus scanner may.
HANDLE HoldFile(const char* pszPath)
{
    return CreateFileA(pszPath, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

// Another program holds the order file after start-up: the first save that fails is told once,
// the user works on, and the order is saved once the file is free.
TEST_F(MainWindow, FailedSaveIsToldOnceAndTriedAgainUntilItWorks)
{
    WriteSettings({{"UserName", "12345"}});
    CCarveloDlg* pDlg = StartStill();
    pDlg->m_nSaveRetryPeriod = 100;
    CDatabaseCtrl& list = pDlg->m_listOrder;
    HANDLE hHeld = HoldFile("Current.dat");
    ASSERT_NE(INVALID_HANDLE_VALUE, hHeld);
    {
        CMessageBoxWatcher watcher(IDOK, 10000, 2,
                                   [](const std::string&) { SaveMessageBoxPicture("OrderSaveFailed"); });
        list.m_pHead->m_nQty = 9;
        list.UpdateRow(0);
        EXPECT_TRUE(list.IsSaveFailing());
        ASSERT_TRUE(PumpUntil([&] { return watcher.Found(); }, 10000));
        const std::string seen = watcher.Seen();
        EXPECT_NE(std::string::npos,
                  seen.find("The order could not be saved: Carvelo cannot write the order file \"Current.dat\"."))
            << seen;
        EXPECT_NE(std::string::npos, seen.find("Carvelo keeps trying to save them")) << seen;
        // Another change and the timer's tries fail too: said once.
        list.m_pHead->m_pNext->m_nQty = 7;
        list.UpdateRow(1);
        PumpFor(600);
        EXPECT_EQ(1, watcher.Count());
        EXPECT_TRUE(list.IsSaveFailing());
    }
    CloseHandle(hHeld);
    EXPECT_EQ(ORDER, ReadTestFile("Current.dat"));
    ASSERT_TRUE(PumpUntil([&] { return !list.IsSaveFailing(); }, 5000));
    EXPECT_EQ(OrderOf(9, 7), ReadTestFile("Current.dat"));

    // Saves work again; a later failure is a new one, told again.
    hHeld = HoldFile("Current.dat");
    CMessageBoxWatcher watcher(IDOK, 10000);
    list.m_pHead->m_nQty = 5;
    list.UpdateRow(0);
    EXPECT_TRUE(PumpUntil([&] { return watcher.Found(); }, 10000));
    CloseHandle(hHeld);
}

// At quit a save that still fails is told again with what is lost: Retry saves the order once the
// file is free, Cancel quits and leaves the order file as it was.
TEST_F(MainWindow, QuitWithAFailedSaveOffersToTryAgainOrToLeave)
{
    WriteSettings({{"UserName", "12345"}});
    for (int nButton : {IDRETRY, IDCANCEL}) {
        SCOPED_TRACE(nButton == IDRETRY ? "retry" : "cancel");
        WriteTestFile("Current.dat", ORDER);
        CCarveloDlg* pDlg = StartStill();
        pDlg->m_nSaveRetryPeriod = 60000;
        HANDLE hHeld = HoldFile("Current.dat");
        ASSERT_NE(INVALID_HANDLE_VALUE, hHeld);
        {
            CMessageBoxWatcher told(IDOK, 10000);
            pDlg->m_listOrder.m_pHead->m_nQty = 9;
            pDlg->m_listOrder.UpdateRow(0);
            ASSERT_TRUE(PumpUntil([&] { return told.Found(); }, 10000));
        }
        std::string seen;
        {
            CMessageBoxWatcher quit(nButton, 10000, 1, [&](const std::string&) {
                if (nButton == IDRETRY)
                    CloseHandle(hHeld);
            });
            pDlg->QuitApp(true);
            EXPECT_EQ(1, quit.Count());
            seen = quit.Seen();
        }
        if (nButton == IDCANCEL)
            CloseHandle(hHeld);
        EXPECT_NE(std::string::npos, seen.find("If you quit now, the changes made to the order since ")) << seen;
        EXPECT_NE(std::string::npos, seen.find("Retry")) << seen;
        EXPECT_EQ(nButton == IDRETRY ? OrderOf(9, 2) : std::string(ORDER), ReadTestFile("Current.dat"));
        m_pDlg->DestroyWindow();
        m_pDlg.reset();
    }
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, SETTINGS_KEY_PATH);
}

// ---- The end of an order, cut short ----

// No history: neither the folder nor a plain file in its place.
void RemoveHistory()
{
    RemoveFolder("History");
    DeleteFileA("History");
}

// A transmission of the window's order that has sent it and does nothing by itself: the modem type
// with no line chosen dials nothing.
void SendOrderQuietly(CCarveloDlg& main, CPlaceOrderDlg& dlg)
{
    // The skin of the test's folder gets the sections of the transmission and of the response.
    std::string strSkin = ReadTestFile("Skin/skin.ini");
    if (strSkin.find("[PlaceOrderDialog]") == std::string::npos)
        WriteTestFile("Skin/skin.ini", strSkin + "[PlaceOrderDialog]\nEND\n[OrderResponseDialog]\nEND\n");
    dlg.m_pOrderList = &main.m_listOrder;
    dlg.m_pMainDlg = &main;
    dlg.m_strHost = "127.0.0.1";
    dlg.m_nPort = 1;
    CSettingsDlg& settings = main.m_dlgSettings;
    settings.m_comboDevice.SetCurSel(-1);
    const int nType = settings.m_nCnxType;
    settings.m_nCnxType = 1;
    ASSERT_TRUE(dlg.Create(IDD_PLACEORDER_DIALOG, &main));
    settings.m_nCnxType = nType;
    // Refused when its record could not be written: nothing goes.
    if (!dlg.m_bRefused)
        dlg.SendOrder();
}

// What the start-up message says of a record it finishes, by what the record held.
const char DID_NOT_REACH[] = "before the whole order had gone to Quelp: Quelp did not receive it.";
const char SENT_ON[] = "An order was sent on ";
const char ANSWERED[] = "Quelp answered the order sent on ";
const char NOT_FINISHED[] = "Carvelo had not finished recording";

enum SentOutcome { REPLIED, UNCONFIRMED, FAILED, ABORTED };

// The history of ORDER as it was sent: the first line with the status given ("Ok" when the reply supplied it,
// else the outcome's "failed" or "unconfirmed"), the second as the outcome leaves it.
std::string SentHistory(const std::string& strFirst)
{
    const std::string strOther = strFirst == "unconfirmed" ? "Not Confirmed" : "Failed";
    const std::string strStatus = strFirst == "Ok" ? "Ok" : strOther;
    return "0412337\t32\t1.250000\t4\t0.000000\tPARACETAMOL 500MG TABLETS\t" + strStatus +
           "\n0500100\t28\t3.400000\t2\t0.000000\tOMEPRAZOLE 20MG GASTRO-RESISTANT CAPSULES\t" + strOther + "\n";
}

const char SUPPLIES_FIRST[] = "REPLY~0412337*4*0~ORDER NUMBER 77~";

// The window's order sent through a quiet transmission dialog and taken as far as the outcome asks
// (the reply supplies the first line unless another is given); the end runs. Every box and dialog on
// the way is answered; what the boxes said.
std::string SendAndEnd(CCarveloDlg& main, SentOutcome outcome, const char* pszReply = SUPPLIES_FIRST)
{
    CMessageBoxWatcher boxes(IDOK, 20000, 50);
    CWindowPresser response("Response to Order", {IDCANCEL});
    CWindowPresser abort("Abort Quelp Order", {IDYES});
    CPlaceOrderDlg dlg;
    SendOrderQuietly(main, dlg);
    if (!dlg.m_bRefused) {
        ServerSide server(dlg);
        if (outcome == REPLIED || outcome == UNCONFIRMED)
            server.TakeMessage();
        if (outcome == REPLIED && !dlg.m_bEnded)
            server.Send(pszReply);
        if (outcome == ABORTED)
            dlg.SendMessage(WM_COMMAND, IDCANCEL);
        else if (!dlg.m_bEnded)
            dlg.Disconnect(); // as the socket's close does
        EXPECT_TRUE(PumpUntil([&] { return dlg.m_bEnded; }, 10000));
    }
    PumpFor(100);
    dlg.DestroyWindow();
    return boxes.Seen();
}

// Each write of an order's record fails in turn (the program goes on, the user changes the order,
// then the program is killed), or the program is killed just before it; for each outcome; then the
// program starts again. One history file at most, and only a true one; the order as the outcome
// gives it, with the user's later change kept where it could be saved; the counter counts the order
// once; the start-up message only where the start finished something, saying what was true; the send
// refused where the first record could not be written; no record left.
TEST_F(MainWindow, EveryWriteOfTheRecordFailingOrCutShortLeavesWhatHappened)
{
    struct Expect {
        const char* pszHistory; // the number in the history file's name; nullptr: no history file
        bool bReplyApplied;
        bool bChangeKept;
        const char* pszSaid; // nullptr: no start-up message
    };
    const Expect NOTHING = {nullptr, false, true, nullptr};
    const Expect NOTHING_KILLED = {nullptr, false, false, nullptr};
    const Expect AS_REPLIED = {"77", true, true, nullptr};
    const Expect AS_UNCONFIRMED = {"unconfirmed", false, true, nullptr};
    const Expect AS_FAILED = {"failed", false, true, nullptr};
    const Expect KILLED_REPLIED = {"77", true, false, nullptr};
    const Expect KILLED_UNCONFIRMED = {"unconfirmed", false, false, nullptr};
    const Expect KILLED_FAILED = {"failed", false, false, nullptr};
    const CTestOrderFiles::Mode FAILS = CTestOrderFiles::FAILS, KILLED = CTestOrderFiles::KILLED_BEFORE;
    struct Row {
        OrderWrite write;
        CTestOrderFiles::Mode mode;
        Expect expect[4]; // replied, unconfirmed, failed, aborted
    } rows[] = {
        {WRITE_IN_FLIGHT, FAILS, {NOTHING, NOTHING, NOTHING, NOTHING}},
        // The last block does not go: the order fails.
        {WRITE_LAST_BLOCK_GONE, FAILS, {AS_FAILED, AS_FAILED, AS_FAILED, NOTHING}},
        {WRITE_LAST_BLOCK_GONE,
         KILLED,
         {{"failed", false, false, DID_NOT_REACH},
          {"failed", false, false, DID_NOT_REACH},
          KILLED_FAILED,
          NOTHING_KILLED}},
        {WRITE_REPLY_RECEIVED, FAILS, {AS_REPLIED, AS_UNCONFIRMED, AS_FAILED, NOTHING}},
        {WRITE_REPLY_RECEIVED,
         KILLED,
         {{"unconfirmed", false, false, SENT_ON}, KILLED_UNCONFIRMED, KILLED_FAILED, NOTHING_KILLED}},
        // Nothing of the end is written: the start does it from the record as it stood.
        {WRITE_PLAN,
         FAILS,
         {{"77", true, true, ANSWERED},
          {"unconfirmed", false, true, SENT_ON},
          {"failed", false, true, DID_NOT_REACH},
          NOTHING}},
        {WRITE_PLAN,
         KILLED,
         {{"77", true, false, ANSWERED},
          {"unconfirmed", false, false, SENT_ON},
          {"failed", false, false, DID_NOT_REACH},
          NOTHING_KILLED}},
        {WRITE_HISTORY,
         FAILS,
         {{"77", true, true, NOT_FINISHED},
          {"unconfirmed", false, true, NOT_FINISHED},
          {"failed", false, true, NOT_FINISHED},
          NOTHING}},
        {WRITE_HISTORY,
         KILLED,
         {{"77", true, false, NOT_FINISHED},
          {"unconfirmed", false, false, NOT_FINISHED},
          {"failed", false, false, NOT_FINISHED},
          NOTHING_KILLED}},
        {WRITE_COUNTER,
         FAILS,
         {{"77", true, true, NOT_FINISHED},
          {"unconfirmed", false, true, NOT_FINISHED},
          {"failed", false, true, NOT_FINISHED},
          NOTHING}},
        {WRITE_COUNTER,
         KILLED,
         {{"77", true, false, NOT_FINISHED},
          {"unconfirmed", false, false, NOT_FINISHED},
          {"failed", false, false, NOT_FINISHED},
          NOTHING_KILLED}},
        // The order file held by another program: the user's later change cannot be saved either.
        {WRITE_ORDER_FILE,
         FAILS,
         {{"77", true, false, NOT_FINISHED},
          {"unconfirmed", false, false, NOT_FINISHED},
          {"failed", false, false, NOT_FINISHED},
          NOTHING}},
        {WRITE_ORDER_FILE,
         KILLED,
         {{"77", true, false, NOT_FINISHED},
          {"unconfirmed", false, false, NOT_FINISHED},
          {"failed", false, false, NOT_FINISHED},
          NOTHING_KILLED}},
        // Not marked done, the record is removed all the same.
        {WRITE_DONE, FAILS, {AS_REPLIED, AS_UNCONFIRMED, AS_FAILED, NOTHING}},
        {WRITE_DONE,
         KILLED,
         {{"77", true, false, NOT_FINISHED},
          {"unconfirmed", false, false, NOT_FINISHED},
          {"failed", false, false, NOT_FINISHED},
          {"failed", false, false, DID_NOT_REACH}}},
        // Marked done, the record leads the start to nothing but its removal.
        {WRITE_REMOVAL, FAILS, {AS_REPLIED, AS_UNCONFIRMED, AS_FAILED, NOTHING}},
        {WRITE_REMOVAL, KILLED, {KILLED_REPLIED, KILLED_UNCONFIRMED, KILLED_FAILED, NOTHING_KILLED}},
    };
    const char* const kWrites[] = {"record in flight", "last block gone", "reply received", "plan",   "history file",
                                   "counter",          "order file",      "done",           "removal"};
    const char* const kOutcomes[] = {"replied", "unconfirmed", "failed", "aborted"};
    for (const Row& row : rows) {
        for (SentOutcome outcome : {REPLIED, UNCONFIRMED, FAILED, ABORTED}) {
            SCOPED_TRACE(std::string(kOutcomes[outcome]) + ", " + kWrites[row.write] +
                         (row.mode == FAILS ? " fails" : ": killed before it"));
            const Expect& expect = row.expect[outcome];
            WriteSettings({{"UserName", "12345"}, {"OrderNumber", "41"}});
            WriteTestFile("Current.dat", ORDER);
            RemoveHistory();
            for (const CString& strRecord : FindOrderRecords())
                DeleteFileA(strRecord);
            CTestOrderFiles files(row.write, row.mode);
            CCarveloDlg* pDlg = StartWithFiles(&files);
            SendAndEnd(*pDlg, outcome);
            if (row.mode == FAILS) {
                // The user changes the order; the writes that failed are tried again, and fail again.
                CMessageBoxWatcher boxes(IDOK, 10000, 50);
                int nRow = -1;
                CDatabaseItem* pLine = pDlg->m_listOrder.FindItem("0500100", &nRow);
                EXPECT_NE(nullptr, pLine);
                if (pLine) {
                    pLine->m_nQty = 7;
                    pDlg->m_listOrder.UpdateRow(nRow);
                }
                pDlg->SendMessage(WM_TIMER, IDT_SAVE_RETRY);
                PumpFor(100);
            }
            // Killed: nothing more is written, and the other program lets go of what it held.
            m_pDlg->DestroyWindow();
            m_pDlg.reset();
            files.Release();

            pDlg = StartStill();
            std::string seen;
            int nSaid;
            {
                CMessageBoxWatcher watcher(IDOK, 10000, 5);
                pDlg->SendMessage(WM_TIMER, IDT_FIRST_TICK);
                PumpFor(200);
                nSaid = watcher.Count();
                seen = watcher.Seen();
            }
            const std::vector<std::string> names = FilesMatching("History\\*.dat");
            if (expect.pszHistory) {
                EXPECT_EQ(1u, names.size());
                for (const std::string& name : names) {
                    EXPECT_NE(std::string::npos, name.find(std::string(" (") + expect.pszHistory + ").dat")) << name;
                    // The lines as they were sent, whenever the end was planned.
                    EXPECT_EQ(SentHistory(expect.bReplyApplied ? "Ok" : expect.pszHistory),
                              ReadTestFile("History\\" + name));
                }
            } else {
                EXPECT_EQ(0u, names.size());
            }
            const int nLast = expect.bChangeKept ? 7 : 2;
            EXPECT_EQ(expect.bReplyApplied ? OrderOf(0, nLast).substr(OrderOf(0, nLast).find('\n') + 1)
                                           : OrderOf(4, nLast),
                      ReadTestFile("Current.dat"));
            EXPECT_EQ(expect.pszHistory ? 42 : 41, pDlg->m_dlgSettings.m_nOrderNumber);
            if (expect.pszSaid) {
                EXPECT_EQ(1, nSaid);
                EXPECT_NE(std::string::npos, seen.find(expect.pszSaid)) << seen;
            } else {
                EXPECT_EQ(0, nSaid) << seen;
            }
            if (expect.pszSaid != SENT_ON) {
                EXPECT_EQ(std::string::npos, seen.find("ended before it had recorded an answer")) << seen;
            }
            EXPECT_TRUE(FindOrderRecords().empty());
            m_pDlg->DestroyWindow();
            m_pDlg.reset();
        }
    }
    RemoveHistory();
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, SETTINGS_KEY_PATH);
}

// A file another program holds for real, as a backup or virus-scanning program may, until it lets go.
class CHeldFile
{
public:
    void Hold(const char* pszPath)
    {
        if (m_h == INVALID_HANDLE_VALUE)
            m_h = HoldFile(pszPath);
        EXPECT_NE(INVALID_HANDLE_VALUE, m_h) << pszPath;
    }
    void Release()
    {
        if (m_h != INVALID_HANDLE_VALUE)
            CloseHandle(m_h);
        m_h = INVALID_HANDLE_VALUE;
    }
    ~CHeldFile() { Release(); }

private:
    HANDLE m_h = INVALID_HANDLE_VALUE;
};

// Another program takes the order's record as the named write of it is about to be made, once, and holds it
// until the test lets go.
void HoldRecordAt(CTestOrderFiles& files, CHeldFile& record, OrderWrite at)
{
    files.m_onWrite = [&record, at, bHeld = false](OrderWrite what) mutable {
        if (what == at && !bHeld) {
            bHeld = true;
            record.Hold(ORDER_IN_FLIGHT_FILE);
        }
    };
}

// Starts with ORDER as the order, the counter at 41, no history and no records.
void FreshFolder()
{
    WriteSettings({{"UserName", "12345"}, {"OrderNumber", "41"}});
    WriteTestFile("Current.dat", ORDER);
    RemoveHistory();
    for (const CString& strRecord : FindOrderRecords())
        DeleteFileA(strRecord);
}

// The user sets the quantity of a line of the window's order; the list saves.
void ChangeQuantity(CCarveloDlg& main, const char* pszCode, int nQty)
{
    int nRow = -1;
    CDatabaseItem* pLine = main.m_listOrder.FindItem(pszCode, &nRow);
    ASSERT_NE(nullptr, pLine) << pszCode;
    pLine->m_nQty = nQty;
    main.m_listOrder.UpdateRow(nRow);
}

// A quit with every box answered Cancel: how many there were and what they said.
int QuitAnswered(CCarveloDlg& main, std::string& seen)
{
    CMessageBoxWatcher quit(IDCANCEL, 10000, 3);
    main.QuitApp(true);
    seen = quit.Seen();
    return quit.Count();
}

// The start's first tick with every box answered: how many there were and what they said.
int FirstTick(CCarveloDlg& main, std::string& seen)
{
    CMessageBoxWatcher watcher(IDOK, 10000, 5);
    main.SendMessage(WM_TIMER, IDT_FIRST_TICK);
    PumpFor(200);
    seen = watcher.Seen();
    return watcher.Count();
}

// An end waits while another program holds its record, and the folder takes no other record file,
// while the user works on meanwhile. Held from just after the end's writes until the program ends,
// the record can be neither marked done nor removed: the quit says what leaving means, and the next
// start leaves the order file with the change the user saved after the end. Held from before the
// plan until the user has changed the order, the plan comes late: the history holds the order as it
// was sent, and the reply applies to the order list as it is by then.
TEST_F(MainWindow, AnEndThatWaitsNeverUndoesLaterWork)
{
    enum Case { HELD_AFTER_THE_WRITES, PLAN_LATE };
    const char* const kOutcomes[] = {"replied", "unconfirmed", "failed", "aborted"};
    const char* const kHistory[] = {"77", "unconfirmed", "failed", "failed"};
    for (Case c : {HELD_AFTER_THE_WRITES, PLAN_LATE}) {
        for (SentOutcome outcome : {REPLIED, UNCONFIRMED, FAILED, ABORTED}) {
            SCOPED_TRACE(std::string(kOutcomes[outcome]) +
                         (c == HELD_AFTER_THE_WRITES ? ", record held after the end's writes" : ", plan late"));
            FreshFolder();
            CTestOrderFiles files;
            files.m_bNoNewRecordFiles = true;
            CHeldFile record;
            HoldRecordAt(files, record, c == HELD_AFTER_THE_WRITES ? WRITE_DONE : WRITE_PLAN);
            CCarveloDlg* pDlg = StartWithFiles(&files);
            const std::string strTold = SendAndEnd(*pDlg, outcome);
            if (c == HELD_AFTER_THE_WRITES) {
                // What the record on disk leads the next start to: an aborted order is filed as failed.
                EXPECT_NE(std::string::npos, strTold.find("Carvelo could not clear its record of the last order, "
                                                          "\"InFlight.dat\" in its folder."))
                    << strTold;
                EXPECT_NE(std::string::npos,
                          strTold.find(outcome == ABORTED ? "This order was stopped before it reached Quelp. Carvelo "
                                                            "tries again every few seconds; if it stops before it can, "
                                                            "its next start files the order in the order history as "
                                                            "failed."
                                                          : "The order is recorded; Carvelo tries again"))
                    << strTold;
            }
            // Supplied by the reply, the first line has gone where the end's order reached the list.
            const bool bApplied = outcome == REPLIED && c == HELD_AFTER_THE_WRITES;
            ChangeQuantity(*pDlg, "0500100", 9);
            const std::string strChanged =
                bApplied ? OrderOf(0, 9).substr(OrderOf(0, 9).find('\n') + 1) : OrderOf(4, 9);
            EXPECT_EQ(strChanged, ReadTestFile("Current.dat"));

            std::string strAfter = strChanged; // what the order file holds once the end is through
            bool bHistory = outcome != ABORTED;
            if (c == PLAN_LATE) {
                // The other program lets go; the next try plans the end.
                record.Release();
                pDlg->SendMessage(WM_TIMER, IDT_SAVE_RETRY);
                PumpFor(100);
                if (outcome == REPLIED)
                    strAfter = OrderOf(0, 9).substr(OrderOf(0, 9).find('\n') + 1);
                EXPECT_EQ(strAfter, ReadTestFile("Current.dat"));
                EXPECT_TRUE(FindOrderRecords().empty());
            }
            std::string seen;
            const int nBoxes = QuitAnswered(*pDlg, seen);
            if (c == HELD_AFTER_THE_WRITES) {
                EXPECT_EQ(1, nBoxes);
                EXPECT_NE(std::string::npos,
                          seen.find("Carvelo has not finished recording the last order: it cannot clear its record "
                                    "\"InFlight.dat\" in its folder."))
                    << seen;
                EXPECT_NE(std::string::npos,
                          seen.find(outcome == ABORTED ? "If you quit now, nothing is lost: this order was "
                                                         "stopped before it reached Quelp."
                                                       : "If you quit now, nothing is lost: the order is recorded"))
                    << seen;
                EXPECT_NE(std::string::npos, seen.find("choose Retry")) << seen;
                // An aborted order's record never got further than in flight: the next start files it as failed.
                bHistory = true;
            } else {
                EXPECT_EQ(0, nBoxes) << seen;
            }
            m_pDlg->DestroyWindow();
            m_pDlg.reset();
            record.Release();

            pDlg = StartStill();
            const int nSaid = FirstTick(*pDlg, seen);
            EXPECT_EQ(strAfter, ReadTestFile("Current.dat"));
            const std::vector<std::string> names = FilesMatching("History\\*.dat");
            ASSERT_EQ(bHistory ? 1u : 0u, names.size());
            if (bHistory) {
                EXPECT_NE(std::string::npos, names[0].find(std::string(" (") + kHistory[outcome] + ").dat"))
                    << names[0];
                EXPECT_EQ(SentHistory(outcome == REPLIED ? "Ok" : kHistory[outcome]),
                          ReadTestFile("History\\" + names[0]));
            }
            EXPECT_EQ(bHistory ? 42 : 41, pDlg->m_dlgSettings.m_nOrderNumber);
            EXPECT_TRUE(FindOrderRecords().empty());
            if (c == PLAN_LATE) {
                EXPECT_EQ(0, nSaid) << seen;
            } else {
                EXPECT_EQ(1, nSaid) << seen;
                // Nothing said of the order list that is not so: it holds what the user saved after the end.
                if (outcome != ABORTED) {
                    EXPECT_EQ(std::string::npos, seen.find("the order list shows what is left to order")) << seen;
                    EXPECT_EQ(std::string::npos, seen.find("the order list still holds it")) << seen;
                }
                if (outcome == REPLIED) {
                    EXPECT_NE(std::string::npos, seen.find("The order file has changed since the answer came, so "
                                                           "Carvelo leaves the order list as it is"))
                        << seen;
                } else if (outcome == ABORTED) {
                    EXPECT_NE(std::string::npos, seen.find(DID_NOT_REACH)) << seen;
                }
            }
            m_pDlg->DestroyWindow();
            m_pDlg.reset();
        }
    }
    RemoveHistory();
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, SETTINGS_KEY_PATH);
}

// A key as the keyboard gives it to the window that has the focus, handled as the program's message loop
// handles it: offered to the dialog manager of the window's dialog, else translated (which makes its
// character) and dispatched; then what that posted.
void Key(HWND hFocus, UINT nVk)
{
    const LPARAM lParam = 1 | (LPARAM)MapVirtualKeyA(nVk, MAPVK_VK_TO_VSC) << 16;
    for (UINT nMessage : {WM_KEYDOWN, WM_KEYUP}) {
        MSG msg = {hFocus, nMessage, nVk, nMessage == WM_KEYUP ? lParam | 0xC0000000 : lParam, 0, {}};
        CWnd* pDialog = CWnd::FromHandlePermanent(GetAncestor(hFocus, GA_ROOT));
        if (!pDialog || !pDialog->PreTranslateMessage(&msg)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        Drain();
    }
}

// Keys typed into the order list's editor.
void TypeInOrder(CCarveloDlg& main, std::initializer_list<UINT> keys)
{
    for (UINT nVk : keys)
        Key(main.m_listOrder.m_edit.m_hWnd, nVk);
}

// What "Current.dat" holds as the disk has it now: its bytes, and its state worked out from the file itself (the
// 64-bit FNV-1a of the bytes, the last-write time and the index the system gives).
bool OrderFileOnDisk(std::string& strBytes, CFileState& state)
{
    HANDLE hFile = CreateFileA("Current.dat", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    bool bOK = GetFileInformationByHandle(hFile, &info) != FALSE;
    strBytes.clear();
    char buf[4096];
    DWORD dwRead = 0;
    while (bOK && (bOK = ReadFile(hFile, buf, sizeof(buf), &dwRead, nullptr) != FALSE) && dwRead > 0)
        strBytes.append(buf, dwRead);
    CloseHandle(hFile);
    state.nFingerprint = 0xcbf29ce484222325ULL;
    for (unsigned char c : strBytes)
        state.nFingerprint = (state.nFingerprint ^ c) * 0x100000001b3ULL;
    state.nWritten = (unsigned long long)info.ftLastWriteTime.dwHighDateTime << 32 | info.ftLastWriteTime.dwLowDateTime;
    state.nIndex = (unsigned long long)info.nFileIndexHigh << 32 | info.nFileIndexLow;
    return bOK;
}

// A file state as a failure shows it.
std::string StateText(const CFileState& state)
{
    char sz[128];
    snprintf(sz, sizeof(sz), "fingerprint %016llx, written %llu, index %llu", state.nFingerprint, state.nWritten,
             state.nIndex);
    return sz;
}

// Each way the program saves the order file leaves the order list knowing what the file holds now, as the disk
// has it. The next order's end plans from that: killed right after its plan, the program starts again and
// applies the reply, so that the line the reply supplied leaves the order file.
TEST_F(MainWindow, EverySaveOfTheOrderFileIsTheStateTheNextEndPlansFrom)
{
    const std::string strIbuprofen = "0700300\t16\t2.150000\t3\t0.000000\tIBUPROFEN 200MG TABLETS\t0\n";
    const std::string strFirst = OrderOf(4, 2).substr(0, OrderOf(4, 2).find('\n') + 1);
    const std::string strSecond = OrderOf(4, 2).substr(strFirst.size());
    struct Path {
        const char* pszName;
        std::function<void(CCarveloDlg&)> save;
        std::string strFile; // what the order file holds after it
    } const paths[] = {
        // Up to the second line, 7 over its quantity, Enter (the dialog manager's OK) to the next row.
        {"a quantity typed",
         [](CCarveloDlg& main) {
             TypeInOrder(main, {VK_UP, '7', VK_RETURN});
         },
         OrderOf(4, 7)},
        {"a product added through the search",
         [](CCarveloDlg& main) {
             // The search typed on the blank row; in the search, 3 for the product found, and Enter.
             bool bChosen = false;
             CTicker user([&] {
                 HWND hSearch = FindProcessWindow(GetCurrentProcessId(), [](HWND hWnd) {
                     return dynamic_cast<CSearchDlg*>(CWnd::FromHandlePermanent(hWnd)) != nullptr;
                 });
                 auto* pSearch = static_cast<CSearchDlg*>(CWnd::FromHandlePermanent(hSearch));
                 if (!pSearch || bChosen)
                     return;
                 bChosen = true;
                 for (UINT nVk : {(UINT)'3', (UINT)VK_RETURN})
                     Key(pSearch->m_list.m_edit.m_hWnd, nVk);
             });
             TypeInOrder(main, {'I', 'B', 'U', VK_RETURN});
             EXPECT_TRUE(bChosen);
         },
         std::string(ORDER) + strIbuprofen},
        // The program has no key that deletes a line: 0 over its quantity deletes it as the row is left.
        {"a line deleted",
         [](CCarveloDlg& main) {
             TypeInOrder(main, {VK_UP, '0', VK_DOWN});
         },
         strFirst},
        {"the sort",
         [](CCarveloDlg& main) {
             main.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_BUTTON_SORT, BN_CLICKED),
                              (LPARAM)GetDlgItem(main.m_hWnd, IDC_BUTTON_SORT));
         },
         strSecond + strFirst},
        {"a save tried again after it failed",
         [](CCarveloDlg& main) {
             CHeldFile held;
             held.Hold("Current.dat");
             main.m_nSaveRetryPeriod = 100;
             {
                 CMessageBoxWatcher told(IDOK, 10000);
                 ChangeQuantity(main, "0500100", 7);
                 EXPECT_TRUE(PumpUntil([&] { return told.Found(); }, 10000));
             }
             EXPECT_TRUE(main.m_listOrder.IsSaveFailing());
             held.Release();
             EXPECT_TRUE(PumpUntil([&] { return !main.m_listOrder.IsSaveFailing(); }, 10000));
             main.m_nSaveRetryPeriod = 60000;
         },
         OrderOf(4, 7)},
        {"a line of quantity 0 dropped as its row is shown again",
         [](CCarveloDlg& main) { ChangeQuantity(main, "0500100", 0); }, strFirst},
        {"a reply applied", [](CCarveloDlg& main) { SendAndEnd(main, REPLIED); }, strSecond},
    };
    WriteTestFile("Skin/skin.ini", SkinText(true, true) + "[SearchDialog]\nEND\n");
    for (const Path& path : paths) {
        SCOPED_TRACE(path.pszName);
        FreshFolder();
        WriteTestFile("Database.dat",
                      std::string(PRODUCTS) + "0700300\tR33333\t16\t2.150000\t0.000000\tIBUPROFEN 200MG TABLETS\n");
        CCarveloDlg* pDlg = StartStill();
        pDlg->m_nSaveRetryPeriod = 60000;
        path.save(*pDlg);

        std::string strFile;
        CFileState disk, known;
        EXPECT_TRUE(OrderFileOnDisk(strFile, disk));
        EXPECT_EQ(path.strFile, strFile);
        EXPECT_TRUE(pDlg->m_listOrder.GetFileState(known));
        EXPECT_EQ(StateText(disk), StateText(known));

        // The next order: the reply supplies its first line.
        const CDatabaseItem* pFirst = pDlg->m_listOrder.m_pHead;
        ASSERT_NE(nullptr, pFirst);
        const std::string strReply =
            "REPLY~" + std::string(pFirst->m_pszCode) + "*" + std::to_string(pFirst->m_nQty) + "*0~ORDER NUMBER 78~";
        {
            CTestOrderFiles files(WRITE_HISTORY, CTestOrderFiles::KILLED_BEFORE);
            pDlg->m_records.SetFiles(&files);
            SendAndEnd(*pDlg, REPLIED, strReply.c_str());
            m_pDlg->DestroyWindow();
            m_pDlg.reset();
        }
        EXPECT_EQ(RECORD_END_PLANNED, ReadRecord().nState);
        EXPECT_EQ(strFile, ReadTestFile("Current.dat"));

        pDlg = StartStill();
        std::string seen;
        EXPECT_EQ(1, FirstTick(*pDlg, seen)) << seen;
        EXPECT_EQ(strFile.substr(strFile.find('\n') + 1), ReadTestFile("Current.dat")) << seen;
        EXPECT_TRUE(FindOrderRecords().empty());
        m_pDlg->DestroyWindow();
        m_pDlg.reset();
    }
    RemoveHistory();
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, SETTINGS_KEY_PATH);
}

// Names of records are used again: a record made later may have the lower number. Two ends wait for
// the order file (another program holds it), the newer in "InFlight.dat", the older in "InFlight 2.dat"
// (the folder takes no record of an order but in its first file); a start finishes them oldest first,
// so that no line the supplier supplied comes back.
TEST_F(MainWindow, EndsThatWaitAreFinishedOldestFirst)
{
    FreshFolder();
    CTestOrderFiles files;
    files.m_bNoNewRecordFiles = true;
    CHeldFile record, order;
    bool bHoldRecord = true;
    files.m_onWrite = [&](OrderWrite what) {
        if (what == WRITE_DONE && bHoldRecord)
            record.Hold(ORDER_IN_FLIGHT_FILE);
    };
    CCarveloDlg* pDlg = StartWithFiles(&files);
    // A first order fails; its record stays in "InFlight.dat" while another program holds it.
    SendAndEnd(*pDlg, FAILED);
    bHoldRecord = false;
    ASSERT_EQ(std::vector<CString>{ORDER_IN_FLIGHT_FILE}, FindOrderRecords());
    // The next order, recorded in "InFlight 2.dat", is answered while the order file is held: the reply
    // supplies the first line.
    order.Hold("Current.dat");
    SendAndEnd(*pDlg, REPLIED);
    // The first record is let go and cleared; "InFlight.dat" is free again.
    record.Release();
    pDlg->SendMessage(WM_TIMER, IDT_SAVE_RETRY);
    PumpFor(100);
    ASSERT_EQ(std::vector<CString>{"InFlight 2.dat"}, FindOrderRecords());
    // A third order, recorded in "InFlight.dat", supplies the other line; the order file is still held.
    SendAndEnd(*pDlg, REPLIED, "REPLY~0500100*2*0~ORDER NUMBER 78~");
    EXPECT_EQ(2u, FindOrderRecords().size());
    EXPECT_EQ(0, pDlg->m_listOrder.GetItemCount() - (pDlg->m_listOrder.m_bBlankRow ? 1 : 0));
    // The program is killed; then the other program lets go.
    m_pDlg->DestroyWindow();
    m_pDlg.reset();
    order.Release();
    EXPECT_EQ(ORDER, ReadTestFile("Current.dat"));

    pDlg = StartStill();
    std::string seen;
    EXPECT_EQ(2, FirstTick(*pDlg, seen)) << seen;
    EXPECT_EQ("", ReadTestFile("Current.dat"));
    EXPECT_EQ(3u, FilesMatching("History\\*.dat").size());
    EXPECT_EQ(44, pDlg->m_dlgSettings.m_nOrderNumber);
    EXPECT_TRUE(FindOrderRecords().empty());
    RemoveHistory();
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, SETTINGS_KEY_PATH);
}

// A copy of a record left in the folder is the same order: its reply, which part-supplies a line,
// is applied once, with one message, and both files go.
TEST_F(MainWindow, TheSameRecordUnderTwoNamesIsOneOrder)
{
    FreshFolder();
    {
        // Killed with the reply on record, before its end.
        CTestOrderFiles files(WRITE_PLAN, CTestOrderFiles::KILLED_BEFORE);
        CCarveloDlg* pDlg = StartStill();
        pDlg->m_records.SetFiles(&files);
        SendAndEnd(*pDlg, REPLIED, "REPLY~0500100*1*3~ORDER NUMBER 77~");
        m_pDlg->DestroyWindow();
        m_pDlg.reset();
    }
    ASSERT_EQ(RECORD_REPLY_RECEIVED, ReadRecord().nState);
    ASSERT_TRUE(CopyFileA(ORDER_IN_FLIGHT_FILE, "InFlight 3.dat", FALSE));

    CCarveloDlg* pDlg = StartStill();
    std::string seen;
    EXPECT_EQ(1, FirstTick(*pDlg, seen)) << seen;
    EXPECT_NE(std::string::npos, seen.find(ANSWERED)) << seen;
    // 2 ordered, 1 supplied: 1 is left to order.
    EXPECT_EQ(OrderOf(4, 1).substr(0, OrderOf(4, 1).size() - 2) + "1\n", ReadTestFile("Current.dat"));
    EXPECT_EQ(1u, FilesMatching("History\\*.dat").size());
    EXPECT_EQ(42, pDlg->m_dlgSettings.m_nOrderNumber);
    EXPECT_TRUE(FindOrderRecords().empty());
    RemoveHistory();
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, SETTINGS_KEY_PATH);
}

// Another program holds the order's record from the moment the supplier's reply comes until the program
// has quit. The reply was answered "OK": where another record file can be written, the reply and the end
// go on record there, and the next start, with the file let go, finishes the order once, from both files.
// Where none can, the end and the quit say what the next start really does (it files the order as
// unconfirmed) and name what the supplier supplied, which stays in the order.
TEST_F(MainWindow, AnAnswerIsNotLostToAHeldRecord)
{
    const std::string strSupplied = OrderOf(0, 2).substr(OrderOf(0, 2).find('\n') + 1);
    const char kNamed[] = "4 x PARACETAMOL 500MG TABLETS (0412337)";
    const char kLost[] = "its record \"InFlight.dat\" says only that the order went to Quelp, so when Carvelo next "
                         "starts it files the order in the order history as unconfirmed, without Quelp's answer, and "
                         "leaves the order list as it is.";
    for (bool bElsewhere : {true, false}) {
        SCOPED_TRACE(bElsewhere ? "another record file can be written" : "no other record file can be written");
        FreshFolder();
        CTestOrderFiles files;
        files.m_bNoNewRecordFiles = !bElsewhere;
        CHeldFile record;
        HoldRecordAt(files, record, WRITE_REPLY_RECEIVED);
        CCarveloDlg* pDlg = StartWithFiles(&files);
        const std::string strTold = SendAndEnd(*pDlg, REPLIED);
        if (bElsewhere) {
            EXPECT_EQ("", strTold);
            EXPECT_EQ(strSupplied, ReadTestFile("Current.dat"));
            EXPECT_EQ(RECORD_END_DONE, ReadRecord("InFlight 2.dat").nState);
        } else {
            EXPECT_NE(std::string::npos, strTold.find("Quelp has answered this order, and the response shows its "
                                                      "answer, but Carvelo cannot record the answer yet: it cannot "
                                                      "write its record \"InFlight.dat\"."))
                << strTold;
            EXPECT_NE(std::string::npos,
                      strTold.find(std::string("If Carvelo stops before then, Quelp's answer is lost to it: ") + kLost))
                << strTold;
            EXPECT_NE(std::string::npos, strTold.find(kNamed)) << strTold;
            EXPECT_EQ(ORDER, ReadTestFile("Current.dat"));
        }

        std::string seen;
        const int nBoxes = QuitAnswered(*pDlg, seen);
        EXPECT_EQ(1, nBoxes) << seen;
        if (bElsewhere) {
            EXPECT_NE(std::string::npos, seen.find("it cannot clear its record \"InFlight.dat\" in its folder."))
                << seen;
            EXPECT_NE(std::string::npos, seen.find("If you quit now, nothing is lost: the order is recorded, and when "
                                                   "Carvelo next starts it clears the record and leaves the order list "
                                                   "as it is."))
                << seen;
        } else {
            EXPECT_NE(std::string::npos, seen.find("it cannot write its record \"InFlight.dat\" in its folder."))
                << seen;
            EXPECT_NE(std::string::npos,
                      seen.find(std::string("If you quit now, Quelp's answer is lost to Carvelo: ") + kLost))
                << seen;
            EXPECT_NE(std::string::npos, seen.find(kNamed)) << seen;
        }
        m_pDlg->DestroyWindow();
        m_pDlg.reset();
        record.Release();

        // The next start does what the quit said.
        pDlg = StartStill();
        const int nSaid = FirstTick(*pDlg, seen);
        const std::vector<std::string> names = FilesMatching("History\\*.dat");
        ASSERT_EQ(1u, names.size());
        EXPECT_EQ(42, pDlg->m_dlgSettings.m_nOrderNumber);
        EXPECT_TRUE(FindOrderRecords().empty());
        if (bElsewhere) {
            EXPECT_EQ(0, nSaid) << seen;
            EXPECT_NE(std::string::npos, names[0].find(" (77).dat")) << names[0];
            EXPECT_EQ(SentHistory("Ok"), ReadTestFile("History\\" + names[0]));
            EXPECT_EQ(strSupplied, ReadTestFile("Current.dat"));
        } else {
            EXPECT_EQ(1, nSaid) << seen;
            EXPECT_NE(std::string::npos, seen.find(SENT_ON)) << seen;
            EXPECT_NE(std::string::npos, names[0].find(" (unconfirmed).dat")) << names[0];
            EXPECT_EQ(ORDER, ReadTestFile("Current.dat"));
        }
        m_pDlg->DestroyWindow();
        m_pDlg.reset();
    }
    RemoveHistory();
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, SETTINGS_KEY_PATH);
}

// The user orders again, as it was, the product the reply supplied: the order file holds it after the other line.
std::string OrderedAgain(CCarveloDlg& main)
{
    main.m_listOrder.AddItem(NewItem("0412337", 4, "PARACETAMOL 500MG TABLETS", 0, "32", 1.25));
    const std::string strOrder = ReadTestFile("Current.dat");
    EXPECT_EQ(OrderOf(4, 2).substr(OrderOf(4, 2).find('\n') + 1) +
                  OrderOf(4, 2).substr(0, OrderOf(4, 2).find('\n') + 1),
              strOrder);
    return strOrder;
}

// Another program held the order's record from the reply on, so that the end went on under "InFlight 2.dat",
// marked done, and "InFlight.dat" stayed as it was: the last block gone, or the reply received. The user then
// ordered the supplied product again. At the next start another program holds "InFlight 2.dat": the start cannot
// tell that the order is finished, so it finishes nothing and says so once; an order sent meanwhile waits for
// that file too. Once it is let go, one more start clears both files without a word and applies nothing again.
TEST_F(MainWindow, AStartActsOnNoRecordWhileAFileThatMayBePartOfOneCannotBeRead)
{
    const char kUnread[] = "\"InFlight 2.dat\" in its folder, but it cannot read it.";
    const char kAllLeft[] = "It may be a part of the other records of orders in Carvelo's folder, so Carvelo has done "
                            "nothing with any of them and leaves them all as they are";
    for (OrderWrite held : {WRITE_REPLY_RECEIVED, WRITE_PLAN}) {
        SCOPED_TRACE(held == WRITE_REPLY_RECEIVED ? "the first file says the last block went"
                                                  : "the first file holds the reply");
        FreshFolder();
        CTestOrderFiles files;
        CHeldFile record;
        HoldRecordAt(files, record, held);
        CCarveloDlg* pDlg = StartWithFiles(&files);
        SendAndEnd(*pDlg, REPLIED);
        ASSERT_EQ(RECORD_END_DONE, ReadRecord("InFlight 2.dat").nState);
        const std::string strUser = OrderedAgain(*pDlg);
        // Killed; the other program lets go of "InFlight.dat" and takes "InFlight 2.dat".
        m_pDlg->DestroyWindow();
        m_pDlg.reset();
        record.Release();
        ASSERT_EQ(held == WRITE_REPLY_RECEIVED ? RECORD_LAST_BLOCK_GONE : RECORD_REPLY_RECEIVED, ReadRecord().nState);
        CHeldFile done;
        done.Hold("InFlight 2.dat");

        pDlg = StartStill();
        pDlg->m_nSaveRetryPeriod = 60000;
        std::string seen;
        EXPECT_EQ(1, FirstTick(*pDlg, seen)) << seen;
        EXPECT_NE(std::string::npos, seen.find(kUnread)) << seen;
        EXPECT_NE(std::string::npos, seen.find(kAllLeft)) << seen;
        EXPECT_EQ(1u, FilesMatching("History\\*.dat").size());
        EXPECT_EQ(strUser, ReadTestFile("Current.dat"));
        EXPECT_EQ(42, pDlg->m_dlgSettings.m_nOrderNumber);
        EXPECT_EQ(2u, FindOrderRecords().size());
        // A new order cannot know its place among the records while one cannot be read: it is not sent.
        const std::string strTold = SendAndEnd(*pDlg, REPLIED);
        EXPECT_NE(std::string::npos, strTold.find("This order was not sent: Carvelo cannot read the record of an "
                                                  "earlier order, \"InFlight 2.dat\" in its folder."))
            << strTold;
        EXPECT_EQ(2u, FindOrderRecords().size());
        EXPECT_EQ(strUser, ReadTestFile("Current.dat"));
        EXPECT_EQ(0, QuitAnswered(*pDlg, seen)) << seen;
        m_pDlg->DestroyWindow();
        m_pDlg.reset();
        done.Release();

        pDlg = StartStill();
        EXPECT_EQ(0, FirstTick(*pDlg, seen)) << seen;
        ExpectRecordsFinished(strUser, 1, 42, seen);
    }
    RemoveHistory();
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, SETTINGS_KEY_PATH);
}

// A record of an earlier layout, found by a start that finishes it while another program holds it from the
// start's first write of it on: the end goes on under "InFlight 2.dat", in this version's layout, known by the
// identity the old file was read with. The user orders the product the reply supplied again. The start after,
// with every file readable, takes the two files for one order, finished: it says nothing, applies nothing again
// and writes no second history file.
TEST_F(MainWindow, ARecordOfAnEarlierLayoutKeepsItsIdentityWhenWrittenAgain)
{
    const time_t tSent = LocalTime(2026, 12, 14, 10, 0), tReplied = tSent + 60;
    const std::string strSupplied = OrderOf(0, 2).substr(OrderOf(0, 2).find('\n') + 1);
    const std::string strFirstLayout =
        "Carvelo order record\nState\t2\nSent\t" + std::to_string((long long)tSent) + "\nCounter\t42\nLines\t2\n" +
        ORDER + "Replied\t" + std::to_string((long long)tReplied) + "\nReply\t" +
        std::to_string(strlen(SUPPLIES_FIRST)) + "\n" + SUPPLIES_FIRST +
        "\nOutcome\t0\nHistory\t\nNumber\t\nOrder written\t0\nEnded\t0\nResponse\t0\nOrder\t0\n";
    const std::string strOldPlan = "Carvelo order end\nOutcome\t2\nHistory\tHistory\\2026-12-14 10.01.00 (77).dat\n"
                                   "Number\t77\nCounter\t42\nOrder written\t0\nResponse\t2\n" +
                                   SentHistory("Ok") + "Order\t1\n" + strSupplied;
    struct Case {
        const char* pszLayout;
        std::string strRecord;
        const char* pszHistory; // what the history file's name ends with
        int nCounter;           // the bare lines of an order say nothing of the counter
    } cases[] = {
        {"first layout, the reply received", strFirstLayout, " (77).dat", 42},
        {"an earlier version's plan", strOldPlan, " (77).dat", 42},
        {"bare lines", SentHistory("unconfirmed"), " (unconfirmed).dat", 41},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszLayout);
        FreshFolder();
        if (c.strRecord == strOldPlan)
            WriteTestFile("Current.dat", strSupplied);
        WriteTestFile(ORDER_IN_FLIGHT_FILE, c.strRecord);
        CTestOrderFiles files;
        CHeldFile record;
        files.m_onWrite = [&](OrderWrite what) {
            if (what == WRITE_PLAN || what == WRITE_DONE)
                record.Hold(ORDER_IN_FLIGHT_FILE);
        };
        CCarveloDlg* pDlg = StartWithFiles(&files);
        std::string seen;
        EXPECT_EQ(1, FirstTick(*pDlg, seen)) << seen;
        ASSERT_EQ(RECORD_END_DONE, ReadRecord("InFlight 2.dat").nState);
        // The user orders again what the order list does not hold.
        std::string strUser;
        if (pDlg->m_listOrder.FindItem("0412337", nullptr))
            pDlg->m_listOrder.AddItem(NewItem("LATER", 2));
        else
            pDlg->m_listOrder.AddItem(NewItem("0412337", 4, "PARACETAMOL 500MG TABLETS", 0, "32", 1.25));
        strUser = ReadTestFile("Current.dat");
        EXPECT_EQ(1, QuitAnswered(*pDlg, seen)) << seen;
        EXPECT_NE(std::string::npos, seen.find("If you quit now, nothing is lost")) << seen;
        m_pDlg->DestroyWindow();
        m_pDlg.reset();
        record.Release();
        EXPECT_EQ(c.strRecord, ReadTestFile(ORDER_IN_FLIGHT_FILE));

        pDlg = StartStill();
        EXPECT_EQ(0, FirstTick(*pDlg, seen)) << seen;
        EXPECT_EQ(strUser, ReadTestFile("Current.dat"));
        const std::vector<std::string> names = FilesMatching("History\\*.dat");
        ASSERT_EQ(1u, names.size());
        EXPECT_NE(std::string::npos, names[0].find(c.pszHistory)) << names[0];
        EXPECT_EQ(c.nCounter, pDlg->m_dlgSettings.m_nOrderNumber);
        EXPECT_TRUE(FindOrderRecords().empty());
        m_pDlg->DestroyWindow();
        m_pDlg.reset();
    }
    RemoveHistory();
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, SETTINGS_KEY_PATH);
}

// Records left by an earlier run, found by one start: the ends with a plan are finished first, each put into the
// order file only on the file as the ones before it left it, then the others are planned from the order that
// leaves. No line a reply supplied comes back; a plan that cannot be placed after what an earlier one wrote leaves
// the order file, and the start says so.
TEST_F(MainWindow, EndsFoundAtOneStartMeetTheOrderFileAsTheOnesBeforeLeftIt)
{
    const std::string strFirst = OrderOf(4, 2).substr(0, OrderOf(4, 2).find('\n') + 1);
    const std::string strSecond = OrderOf(4, 2).substr(strFirst.size());
    const time_t tSent = LocalTime(2026, 12, 14, 10, 0);
    const char SUPPLIES_SECOND[] = "REPLY~0500100*2*0~ORDER NUMBER 78~";
    // An order of the lines given, sent at a minute given: its record in the state given, with its reply (and
    // for a plan, the order the reply leaves, from the order given, and the end it came after).
    auto record = [&](int nSequence, int nState, const std::string& strSent, const char* pszReply,
                      const std::string& strLeaves, const std::string& strFollows, const CFileState& file) {
        COrderRecord rec;
        rec.nState = nState;
        rec.nMade = 134100000000000000ULL + (unsigned long long)nSequence * 600000000ULL;
        rec.nSequence = nSequence;
        rec.strIdentity = RecordIdentity(rec);
        rec.tSent = tSent + nSequence * 60;
        rec.nCounter = 41 + nSequence;
        rec.strSent = strSent;
        rec.tReplied = rec.tSent + 30;
        rec.strReply = pszReply;
        if (nState >= RECORD_END_PLANNED) {
            COrderEnd& end = rec.end;
            end.nOutcome = ORDER_REPLIED;
            end.tEnd = rec.tReplied;
            end.strOrderNumber = std::to_string(76 + nSequence).c_str();
            end.strHistoryFile = HistoryFileName(end.tEnd, end.strOrderNumber);
            end.bFileKnown = true;
            end.fileWas = file;
            end.strFollows = strFollows;
            end.strOrder = strLeaves;
            // The lines as sent, each supplied.
            CDatabaseCtrl sent, response;
            sent.m_nMode = MODE_ORDER;
            sent.AddLines(strSent);
            response.m_nMode = MODE_RESPONSE;
            CopyLinesWithStatus(sent, response, "Ok");
            end.strResponse = response.FormatLines();
        }
        return FormatOrderRecord(rec);
    };
    struct Case {
        const char* pszWhat;
        int nStates[2];      // the older order's record and the newer's
        bool bNewerFollows;  // the newer plan came after the older
        std::string strLeft; // what the order file holds after the start
        const char* pszSaid; // in the start's words
    } cases[] = {
        // The older answer never reached the order list; the newer plan began from the order file as it is.
        {"an older reply and a newer plan",
         {RECORD_REPLY_RECEIVED, RECORD_END_PLANNED},
         false,
         "",
         "the order history holds it, and the order list shows what is left to order"},
        // Both plans from one run, the order file held all along: the newer on top of the older.
        {"two plans, the newer after the older",
         {RECORD_END_PLANNED, RECORD_END_PLANNED},
         true,
         "",
         "the order list shows what is left to order"},
        // Two plans that each began from the order file as it is, neither after the other: the older is put,
        // and the newer cannot be placed after it.
        {"two plans, neither after the other",
         {RECORD_END_PLANNED, RECORD_END_PLANNED},
         false,
         strSecond,
         "The order file has changed since the answer came, so Carvelo leaves the order list as it is"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        FreshFolder();
        std::string strFile;
        CFileState file;
        ASSERT_TRUE(OrderFileOnDisk(strFile, file));
        const std::string strOlder = record(1, c.nStates[0], ORDER, SUPPLIES_FIRST, strSecond, "", file);
        COrderRecord older;
        ASSERT_TRUE(ParseOrderRecord(strOlder, older));
        // The newer order went after the older's end, or, without its plan on record, as the order file had it.
        const std::string strNewerSent = c.nStates[0] == RECORD_END_PLANNED && c.bNewerFollows ? strSecond : ORDER;
        const std::string strNewer =
            record(2, c.nStates[1], strNewerSent, SUPPLIES_SECOND, c.bNewerFollows ? std::string() : strFirst,
                   c.bNewerFollows ? older.strIdentity : std::string(), file);
        WriteTestFile(ORDER_IN_FLIGHT_FILE, strNewer);
        WriteTestFile("InFlight 2.dat", strOlder);

        CCarveloDlg* pDlg = StartStill();
        std::string seen;
        EXPECT_EQ(2, FirstTick(*pDlg, seen)) << seen;
        EXPECT_NE(std::string::npos, seen.find(c.pszSaid)) << seen;
        ExpectRecordsFinished(c.strLeft, 2, 43, seen);
    }
    RemoveHistory();
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, SETTINGS_KEY_PATH);
}

// Another program holds "Current.dat" while two orders are sent and answered, an hour apart: the first reply
// supplies one line, the second the other, and both ends wait for the order file. At quit the box says what the
// next start puts back: the second end's order, on top of the first's. Nothing is lost where the user changed
// nothing after the second answer; else the changes since the second answer are. The next start does as it said.
TEST_F(MainWindow, TheQuitSpeaksOfTheEndTheNextStartPutsBack)
{
    for (bool bChanged : {false, true}) {
        SCOPED_TRACE(bChanged ? "changed after the second answer" : "unchanged after the second answer");
        FreshFolder();
        const time_t tFirst = g_tNow;
        CCarveloDlg* pDlg = StartStill();
        pDlg->m_nSaveRetryPeriod = 60000;
        CHeldFile order;
        order.Hold("Current.dat");
        SendAndEnd(*pDlg, REPLIED);
        g_tNow = tFirst + 3600;
        SendAndEnd(*pDlg, REPLIED, "REPLY~0500100*2*0~ORDER NUMBER 78~");
        EXPECT_EQ(0, pDlg->m_listOrder.GetItemCount() - (pDlg->m_listOrder.m_bBlankRow ? 1 : 0));
        if (bChanged)
            pDlg->m_listOrder.AddItem(NewItem("LATER", 2));
        g_tNow = tFirst + 7200;
        std::string seen;
        EXPECT_EQ(1, QuitAnswered(*pDlg, seen)) << seen;
        const time_t tSecond = tFirst + 3600;
        char szSecond[16];
        strftime(szSecond, sizeof(szSecond), "%H:%M", localtime(&tSecond));
        if (bChanged) {
            EXPECT_NE(std::string::npos,
                      seen.find(std::string("If you quit now, the changes made to the order since ") + szSecond +
                                " are lost: when Carvelo next starts, it puts the order "
                                "back as the last sending left it then"))
                << seen;
        } else {
            EXPECT_NE(std::string::npos, seen.find("If you quit now, no change to the order is lost: when Carvelo next "
                                                   "starts, it puts the order back as the last sending left it"))
                << seen;
        }
        m_pDlg->DestroyWindow();
        m_pDlg.reset();
        order.Release();
        g_tNow = tFirst;

        pDlg = StartStill();
        EXPECT_EQ(2, FirstTick(*pDlg, seen)) << seen;
        ExpectRecordsFinished("", 2, 43, seen);
    }
    RemoveHistory();
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, SETTINGS_KEY_PATH);
}

// The order nodes of the history dialog, each with the codes of the file it opens: "10:42:07 (77) 0412337".
std::vector<std::string> HistoryShown()
{
    std::string strSkin = ReadTestFile("Skin/skin.ini");
    if (strSkin.find("[HistoryDialog]") == std::string::npos)
        WriteTestFile("Skin/skin.ini", strSkin + "[HistoryDialog]\nEND\n");
    CMessageBoxWatcher date(IDOK, 10000);
    CHistoryDlg dlg;
    EXPECT_TRUE(dlg.Create(IDD_HISTORY_DIALOG));
    std::vector<std::string> shown;
    std::function<void(HTREEITEM, int)> walk = [&](HTREEITEM hParent, int nDepth) {
        HTREEITEM h = hParent == TVI_ROOT ? dlg.m_tree.GetRootItem() : dlg.m_tree.GetChildItem(hParent);
        for (; h; h = dlg.m_tree.GetNextSiblingItem(h)) {
            if (nDepth < 3) {
                walk(h, nDepth + 1);
                continue;
            }
            dlg.m_tree.SelectItem(h);
            std::string strNode = (LPCSTR)dlg.m_tree.GetItemText(h);
            for (const CDatabaseItem* p = dlg.m_list.m_pHead; p; p = p->m_pNext)
                strNode += std::string(" ") + p->m_pszCode;
            shown.push_back(strNode);
        }
    };
    walk(TVI_ROOT, 0);
    dlg.DestroyWindow();
    return shown;
}

// Orders that end in the same second with the same order number, or both unconfirmed, each keep a history file of
// their own: the second takes the name with a count after the number, chosen with its plan and kept in its record,
// and the history dialog lists and opens both. Killed before it wrote its history file, the second end writes it
// once at the next start, and the first's stays as it was.
TEST_F(MainWindow, EveryOrderKeepsAHistoryFileOfItsOwn)
{
    char szTime[16];
    strftime(szTime, sizeof(szTime), "%H:%M:%S", localtime(&g_tNow));
    struct Case {
        const char* pszWhat;
        SentOutcome outcome;
        const char* pszNumber;
        bool bKilled;
    } cases[] = {
        {"answered, one number", REPLIED, "77", false},
        {"unconfirmed", UNCONFIRMED, "unconfirmed", false},
        {"answered, the second killed before its history file", REPLIED, "77", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        FreshFolder();
        CCarveloDlg* pDlg = StartStill();
        pDlg->m_nSaveRetryPeriod = 60000;
        // The first supplies the first line; the second, sent as the order then was, the other.
        SendAndEnd(*pDlg, c.outcome);
        const std::vector<std::string> first = FilesMatching("History\\*.dat");
        ASSERT_EQ(1u, first.size());
        const std::string strFirst = ReadTestFile("History\\" + first[0]);
        {
            CTestOrderFiles files(WRITE_HISTORY, CTestOrderFiles::KILLED_BEFORE);
            if (c.bKilled)
                pDlg->m_records.SetFiles(&files);
            SendAndEnd(*pDlg, c.outcome, "REPLY~0500100*2*0~ORDER NUMBER 77~");
            pDlg->m_records.SetFiles(nullptr);
        }
        if (c.bKilled) {
            m_pDlg->DestroyWindow();
            m_pDlg.reset();
            EXPECT_EQ(1u, FilesMatching("History\\*.dat").size());
            pDlg = StartStill();
            std::string seen;
            EXPECT_EQ(1, FirstTick(*pDlg, seen)) << seen;
            EXPECT_TRUE(FindOrderRecords().empty());
        }
        std::vector<std::string> names = FilesMatching("History\\*.dat");
        std::sort(names.begin(), names.end());
        const std::string strStamp = first[0].substr(0, first[0].find(" ("));
        EXPECT_EQ((std::vector<std::string>{strStamp + " (" + c.pszNumber + " #2).dat",
                                            strStamp + " (" + c.pszNumber + ").dat"}),
                  names);
        EXPECT_EQ(strFirst, ReadTestFile("History\\" + strStamp + " (" + c.pszNumber + ").dat"));
        std::vector<std::string> shown = HistoryShown();
        std::sort(shown.begin(), shown.end());
        const std::string strNode = std::string(szTime) + " (" + c.pszNumber;
        EXPECT_EQ((std::vector<std::string>{strNode + " #2)" + (c.outcome == REPLIED ? " 0500100" : " 0412337 0500100"),
                                            strNode + ")" + " 0412337 0500100"}),
                  shown);
        EXPECT_EQ(43, pDlg->m_dlgSettings.m_nOrderNumber);
        m_pDlg->DestroyWindow();
        m_pDlg.reset();
    }
    RemoveHistory();
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, SETTINGS_KEY_PATH);
}

// Another program holds the order's record from the end's done mark until the program has quit. The user
// orders the product the supplier just supplied again, as it was: the order file holds the very bytes it
// held as the end began. The next start tells that save from no save, and the user's line stays; with
// another record file marked done, or, where none can be written, from the order file itself.
TEST_F(MainWindow, ASaveAfterTheEndIsKnownWhenItWritesTheSameBytes)
{
    const std::string strFirst = OrderOf(4, 0).substr(0, OrderOf(4, 0).find('\n') + 1);
    for (bool bElsewhere : {true, false}) {
        SCOPED_TRACE(bElsewhere ? "another record file can be written" : "no other record file can be written");
        FreshFolder();
        CTestOrderFiles files;
        files.m_bNoNewRecordFiles = !bElsewhere;
        CHeldFile record;
        HoldRecordAt(files, record, WRITE_DONE);
        CCarveloDlg* pDlg = StartWithFiles(&files);
        SendAndEnd(*pDlg, REPLIED, "REPLY~0500100*2*0~ORDER NUMBER 77~");
        EXPECT_EQ(strFirst, ReadTestFile("Current.dat"));
        pDlg->m_listOrder.AddItem(NewItem("0500100", 2, "OMEPRAZOLE 20MG GASTRO-RESISTANT CAPSULES", 0, "28", 3.4));
        ASSERT_EQ(ORDER, ReadTestFile("Current.dat"));

        std::string seen;
        const int nBoxes = QuitAnswered(*pDlg, seen);
        EXPECT_EQ(1, nBoxes) << seen;
        EXPECT_NE(std::string::npos, seen.find("If you quit now, nothing is lost: the order is recorded, and when "
                                               "Carvelo next starts it clears the record and leaves the order list as "
                                               "it is."))
            << seen;
        m_pDlg->DestroyWindow();
        m_pDlg.reset();
        record.Release();

        pDlg = StartStill();
        const int nSaid = FirstTick(*pDlg, seen);
        EXPECT_EQ(ORDER, ReadTestFile("Current.dat"));
        EXPECT_EQ(2, pDlg->m_listOrder.GetItemCount() - (pDlg->m_listOrder.m_bBlankRow ? 1 : 0));
        EXPECT_EQ(1u, FilesMatching("History\\*.dat").size());
        EXPECT_TRUE(FindOrderRecords().empty());
        if (bElsewhere) {
            EXPECT_EQ(0, nSaid) << seen;
        } else {
            EXPECT_EQ(1, nSaid) << seen;
            EXPECT_NE(std::string::npos, seen.find("The order file has changed since the answer came, so Carvelo "
                                                   "leaves the order list as it is"))
                << seen;
        }
        m_pDlg->DestroyWindow();
        m_pDlg.reset();
    }
    RemoveHistory();
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, SETTINGS_KEY_PATH);
}

// A record that the start could not read (another program held it) still counts among the records in the
// folder: an order sent after it is let go takes a later sequence, and the next start finishes the older
// order first.
TEST_F(MainWindow, AnOrderSentLaterComesAfterEveryRecordInTheFolder)
{
    FreshFolder();
    COrderRecord older;
    older.nState = RECORD_LAST_BLOCK_GONE;
    older.nMade = 134100000000000000ULL;
    older.nSequence = 5;
    older.tSent = LocalTime(2026, 12, 14, 10, 0);
    older.nCounter = 42;
    older.strSent = ORDER;
    WriteTestFile(ORDER_IN_FLIGHT_FILE, FormatOrderRecord(older));
    CHeldFile held;
    held.Hold(ORDER_IN_FLIGHT_FILE);
    CCarveloDlg* pDlg = StartStill();
    std::string seen;
    EXPECT_EQ(1, FirstTick(*pDlg, seen)) << seen;
    EXPECT_NE(std::string::npos, seen.find("but it cannot read it")) << seen;
    held.Release();

    // The next order is killed with its reply on record.
    CTestOrderFiles files(WRITE_PLAN, CTestOrderFiles::KILLED_BEFORE);
    pDlg->m_records.SetFiles(&files);
    SendAndEnd(*pDlg, REPLIED);
    const COrderRecord later = ReadRecord("InFlight 2.dat");
    EXPECT_EQ(RECORD_REPLY_RECEIVED, later.nState);
    EXPECT_EQ(6, later.nSequence);
    m_pDlg->DestroyWindow();
    m_pDlg.reset();

    pDlg = StartStill();
    EXPECT_EQ(2, FirstTick(*pDlg, seen)) << seen;
    const size_t nOlder = seen.find(SENT_ON), nLater = seen.find(ANSWERED);
    ASSERT_NE(std::string::npos, nOlder) << seen;
    ASSERT_NE(std::string::npos, nLater) << seen;
    EXPECT_LT(nOlder, nLater) << seen;
    EXPECT_EQ(2u, FilesMatching("History\\*.dat").size());
    EXPECT_TRUE(FindOrderRecords().empty());
    RemoveHistory();
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, SETTINGS_KEY_PATH);
}

// A record that is not whole, or not as the program writes it, is told and left as it is: nothing of it
// reaches the order, the history or the counter. The same record whole is finished.
TEST_F(MainWindow, ARecordThatIsNotAsWrittenIsToldAndLeft)
{
    COrderRecord received;
    received.nState = RECORD_REPLY_RECEIVED;
    received.nMade = 134100000000000000ULL;
    received.nSequence = 1;
    received.tSent = LocalTime(2026, 12, 14, 10, 0);
    received.tReplied = received.tSent + 60;
    received.nCounter = 42;
    received.strSent = ORDER;
    received.strReply = SUPPLIES_FIRST;
    COrderRecord withNul = received;
    const char kNul[] = "REPLY~0412337*4*0~\0~ORDER NUMBER 77~";
    withNul.strReply.assign(kNul, sizeof(kNul) - 1);
    COrderRecord device = received;
    device.nState = RECORD_END_PLANNED;
    device.end.nOutcome = ORDER_REPLIED;
    device.end.strHistoryFile = "History\\CON.dat";
    device.end.strOrderNumber = "77";
    device.end.strResponse = SentHistory("Ok");
    device.end.strOrder = OrderOf(0, 2).substr(OrderOf(0, 2).find('\n') + 1);
    const std::string strWhole = FormatOrderRecord(received);
    // The plan of the same end as the version before this one wrote it, its order the second line with 5.
    const std::string strPlan1 =
        "Carvelo order record\nState\t3\nSent\t" + std::to_string((long long)received.tSent) +
        "\nCounter\t42\nLines\t2\n" + ORDER + "Replied\t" + std::to_string((long long)received.tReplied) + "\nReply\t" +
        std::to_string(strlen(SUPPLIES_FIRST)) + "\n" + SUPPLIES_FIRST +
        "\nOutcome\t2\nHistory\tHistory\\2026-12-14 10.01.00 (77).dat\nNumber\t77\nOrder written\t0\nEnded\t" +
        std::to_string((long long)received.tReplied) + "\nResponse\t2\n" + SentHistory("Ok") + "Order\t1\n" +
        OrderOf(0, 5).substr(OrderOf(0, 5).find('\n') + 1);

    const std::string strSupplied = OrderOf(0, 2).substr(OrderOf(0, 2).find('\n') + 1);
    struct Case {
        const char* pszWhat;
        std::string strRecord;
        bool bHistoryFolder;
        bool bLeft;
        const char* pszSaid;  // when finished
        std::string strOrder; // when finished
    } cases[] = {
        {"cut inside its last line", strWhole.substr(0, strWhole.size() - 3), false, true, nullptr, ""},
        {"of the earlier layout, cut inside its last line", strPlan1.substr(0, strPlan1.size() - 3), false, true,
         nullptr, ""},
        {"a device as its history file", FormatOrderRecord(device), false, true, nullptr, ""},
        {"a device as its history file, with a history folder", FormatOrderRecord(device), true, true, nullptr, ""},
        {"a reply with a zero byte", FormatOrderRecord(withNul), false, true, nullptr, ""},
        {"whole", strWhole, false, false, ANSWERED, strSupplied},
        // Its plan does not say what the order file held as the end began: the order file stays as it is.
        {"of the earlier layout, whole", strPlan1, false, false,
         "Carvelo cannot tell whether the order file has changed since the answer came, so it leaves the order "
         "list as it is",
         ORDER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        FreshFolder();
        if (c.bHistoryFolder)
            CreateDirectoryA(HISTORY_FOLDER, nullptr);
        WriteTestFile(ORDER_IN_FLIGHT_FILE, c.strRecord);
        CCarveloDlg* pDlg = StartStill();
        std::string seen;
        EXPECT_EQ(1, FirstTick(*pDlg, seen)) << seen;
        if (c.bLeft) {
            EXPECT_NE(std::string::npos,
                      seen.find("Carvelo found the record of an order it was sending or ending when it stopped, "
                                "\"InFlight.dat\" in its folder, but the record is not whole, or not as Carvelo "
                                "writes it"))
                << seen;
            EXPECT_NE(std::string::npos, seen.find("the order history and the order list are as they were")) << seen;
            EXPECT_EQ(c.strRecord, ReadTestFile(ORDER_IN_FLIGHT_FILE));
            EXPECT_EQ(ORDER, ReadTestFile("Current.dat"));
            EXPECT_EQ(c.bHistoryFolder, GetFileAttributesA(HISTORY_FOLDER) != INVALID_FILE_ATTRIBUTES);
            EXPECT_TRUE(FilesMatching("History\\*").empty());
            EXPECT_EQ(41, pDlg->m_dlgSettings.m_nOrderNumber);
        } else {
            EXPECT_NE(std::string::npos, seen.find(c.pszSaid)) << seen;
            EXPECT_EQ(c.strOrder, ReadTestFile("Current.dat"));
            EXPECT_EQ(1u, FilesMatching("History\\*.dat").size());
            EXPECT_TRUE(FindOrderRecords().empty());
        }
        m_pDlg->DestroyWindow();
        m_pDlg.reset();
        DeleteFileA(ORDER_IN_FLIGHT_FILE);
    }
    RemoveHistory();
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, SETTINGS_KEY_PATH);
}

// An order answered while another program holds "Current.dat": the end's plan holds the order as the
// reply left it. At quit, while the file is still held, the box says what leaving truly loses: nothing
// when the order is as the end left it, the changes made since the end when there are some. The next
// start puts the order back as the end left it.
TEST_F(MainWindow, QuitAfterAnEndWhoseOrderFileIsHeldSaysWhatIsLost)
{
    const std::string strReplied = OrderOf(0, 2).substr(OrderOf(0, 2).find('\n') + 1);
    for (bool bChanged : {false, true}) {
        SCOPED_TRACE(bChanged ? "changed after the end" : "unchanged");
        WriteSettings({{"UserName", "12345"}, {"OrderNumber", "41"}});
        WriteTestFile("Current.dat", ORDER);
        RemoveHistory();
        CCarveloDlg* pDlg = StartStill();
        pDlg->m_nSaveRetryPeriod = 60000;
        HANDLE hHeld = HoldFile("Current.dat");
        ASSERT_NE(INVALID_HANDLE_VALUE, hHeld);
        SendAndEnd(*pDlg, REPLIED);
        EXPECT_EQ(1u, FilesMatching("History\\*.dat").size());
        if (bChanged) {
            CMessageBoxWatcher told(IDOK, 5000);
            int nRow = -1;
            CDatabaseItem* pLine = pDlg->m_listOrder.FindItem("0500100", &nRow);
            ASSERT_NE(nullptr, pLine);
            pLine->m_nQty = 7;
            pDlg->m_listOrder.UpdateRow(nRow);
            PumpFor(100);
        }
        std::string seen;
        {
            CMessageBoxWatcher quit(IDCANCEL, 10000);
            pDlg->QuitApp(true);
            EXPECT_EQ(1, quit.Count());
            seen = quit.Seen();
        }
        CloseHandle(hHeld);
        m_pDlg->DestroyWindow();
        m_pDlg.reset();
        if (bChanged) {
            EXPECT_NE(std::string::npos, seen.find("If you quit now, the changes made to the order since ")) << seen;
            EXPECT_NE(std::string::npos, seen.find("it puts the order back as the last sending left it then")) << seen;
        } else {
            EXPECT_NE(std::string::npos, seen.find("If you quit now, no change to the order is lost")) << seen;
            EXPECT_EQ(std::string::npos, seen.find("are lost")) << seen;
        }
        EXPECT_EQ(ORDER, ReadTestFile("Current.dat"));

        pDlg = StartStill();
        {
            CMessageBoxWatcher watcher(IDOK, 10000);
            pDlg->SendMessage(WM_TIMER, IDT_FIRST_TICK);
            EXPECT_EQ(1, watcher.Count());
            EXPECT_NE(std::string::npos, watcher.Seen().find("The answer is now recorded")) << watcher.Seen();
        }
        EXPECT_EQ(strReplied, ReadTestFile("Current.dat"));
        EXPECT_EQ(1u, FilesMatching("History\\*.dat").size());
        EXPECT_TRUE(FindOrderRecords().empty());
        m_pDlg->DestroyWindow();
        m_pDlg.reset();
    }
    RemoveHistory();
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, SETTINGS_KEY_PATH);
}

// A record the start could not read (another program held it) is left to the next start: a save of
// the order that works again later does not take it for an end of its own.
TEST_F(MainWindow, SaveThatWorksAgainLeavesARecordItDidNotWrite)
{
    const std::string strReplied = OrderOf(0, 2).substr(OrderOf(0, 2).find('\n') + 1);
    WriteSettings({{"UserName", "12345"}, {"OrderNumber", "42"}});
    RemoveHistory();
    COrderRecord rec;
    rec.nState = RECORD_END_PLANNED;
    rec.nCounter = 42;
    rec.end.nOutcome = ORDER_REPLIED;
    rec.end.strHistoryFile = "History\\2026-12-14 10.00.00 (77).dat";
    rec.end.strOrderNumber = "77";
    rec.end.strResponse = "0412337\t32\t1.250000\t4\t0.000000\tPARACETAMOL 500MG TABLETS\tOk\n";
    rec.end.strOrder = strReplied;
    const std::string strRecord = FormatOrderRecord(rec);
    WriteTestFile(ORDER_IN_FLIGHT_FILE, strRecord);

    CCarveloDlg* pDlg = StartStill();
    pDlg->m_nSaveRetryPeriod = 100;
    HANDLE hRecord = HoldFile(ORDER_IN_FLIGHT_FILE);
    ASSERT_NE(INVALID_HANDLE_VALUE, hRecord);
    {
        CMessageBoxWatcher watcher(IDOK, 10000);
        pDlg->SendMessage(WM_TIMER, IDT_FIRST_TICK);
        EXPECT_EQ(1, watcher.Count());
        EXPECT_NE(std::string::npos, watcher.Seen().find("but it cannot read it")) << watcher.Seen();
    }
    CloseHandle(hRecord);
    // A save fails, then works again.
    HANDLE hOrder = HoldFile("Current.dat");
    ASSERT_NE(INVALID_HANDLE_VALUE, hOrder);
    {
        CMessageBoxWatcher told(IDOK, 10000);
        pDlg->m_listOrder.m_pHead->m_nQty = 9;
        pDlg->m_listOrder.UpdateRow(0);
        ASSERT_TRUE(PumpUntil([&] { return told.Found(); }, 10000));
    }
    CloseHandle(hOrder);
    ASSERT_TRUE(PumpUntil([&] { return !pDlg->m_listOrder.IsSaveFailing(); }, 5000));
    PumpFor(200);
    EXPECT_EQ(OrderOf(9, 2), ReadTestFile("Current.dat"));
    EXPECT_EQ(strRecord, ReadTestFile(ORDER_IN_FLIGHT_FILE));
    m_pDlg->DestroyWindow();
    m_pDlg.reset();

    // The next start finishes it. Its plan does not say what the order file held as its end began, so the
    // order file keeps the change saved since.
    pDlg = StartStill();
    {
        CMessageBoxWatcher watcher(IDOK, 10000);
        pDlg->SendMessage(WM_TIMER, IDT_FIRST_TICK);
        EXPECT_EQ(1, watcher.Count());
        EXPECT_NE(std::string::npos, watcher.Seen().find("The answer is now recorded in the order history. Carvelo "
                                                         "cannot tell whether the order file has changed"))
            << watcher.Seen();
    }
    EXPECT_EQ(OrderOf(9, 2), ReadTestFile("Current.dat"));
    EXPECT_EQ(rec.end.strResponse, ReadTestFile(std::string(rec.end.strHistoryFile)));
    EXPECT_TRUE(FindOrderRecords().empty());
    RemoveHistory();
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, SETTINGS_KEY_PATH);
}

// The plan of an end whose history file cannot be written ("History" is a plain file): every start
// tries again and says where the record is, and the start after the history can be written puts the
// order into it and lets the record go.
TEST_F(MainWindow, EndWhoseHistoryCannotBeWrittenKeepsItsRecordUntilItIs)
{
    WriteSettings({{"UserName", "12345"}, {"OrderNumber", "42"}});
    RemoveHistory();
    WriteTestFile("History", "not a folder");
    COrderRecord rec;
    rec.nState = RECORD_END_PLANNED;
    rec.nCounter = 42;
    COrderEnd& end = rec.end;
    end.nOutcome = ORDER_REPLIED;
    end.strHistoryFile = "History\\2026-12-14 10.00.00 (77).dat";
    end.strOrderNumber = "77";
    end.bOrderWritten = true;
    end.strResponse = "0412337\t32\t1.250000\t4\t0.000000\tPARACETAMOL 500MG TABLETS\tOk\n";
    WriteTestFile(ORDER_IN_FLIGHT_FILE, FormatOrderRecord(rec));
    const std::string strRecord = ReadTestFile(ORDER_IN_FLIGHT_FILE);

    for (bool bHistoryFolder : {false, true}) {
        SCOPED_TRACE(bHistoryFolder ? "history folder" : "history a plain file");
        if (bHistoryFolder)
            DeleteFileA("History");
        CCarveloDlg* pDlg = StartStill();
        CMessageBoxWatcher watcher(IDOK, 10000);
        pDlg->SendMessage(WM_TIMER, IDT_FIRST_TICK);
        EXPECT_EQ(1, watcher.Count());
        const std::string seen = watcher.Seen();
        if (bHistoryFolder) {
            EXPECT_NE(std::string::npos, seen.find("The answer is now recorded")) << seen;
            EXPECT_EQ(end.strResponse, ReadTestFile(std::string(end.strHistoryFile)));
            EXPECT_EQ("<missing>", ReadTestFile(ORDER_IN_FLIGHT_FILE));
        } else {
            EXPECT_NE(std::string::npos, seen.find("It could not be written to the order history.")) << seen;
            EXPECT_NE(std::string::npos, seen.find("Its record stays in Carvelo's folder as \"InFlight.dat\"")) << seen;
            EXPECT_EQ(strRecord, ReadTestFile(ORDER_IN_FLIGHT_FILE));
        }
        EXPECT_EQ(ORDER, ReadTestFile("Current.dat"));
        m_pDlg->DestroyWindow();
        m_pDlg.reset();
    }
    RemoveHistory();
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, SETTINGS_KEY_PATH);
}

// An order left on its way that cannot be kept in the history: the message says where its record
// stays, not that it is kept, and the next order's record never takes its place.
TEST_F(MainWindow, OrderLeftOnItsWayThatCannotBeKeptStaysAndIsNeverOverwritten)
{
    WriteSettings({{"UserName", "12345"}});
    RemoveHistory();
    WriteTestFile("History", "not a folder");
    const std::string strLines = "0412337\t32\t1.250000\t4\t0.000000\tPARACETAMOL 500MG TABLETS\tNot Confirmed\n";
    WriteTestFile(ORDER_IN_FLIGHT_FILE, strLines);
    CCarveloDlg* pDlg = StartStill();
    {
        CMessageBoxWatcher watcher(IDOK, 10000);
        pDlg->SendMessage(WM_TIMER, IDT_FIRST_TICK);
        EXPECT_EQ(1, watcher.Count());
        const std::string seen = watcher.Seen();
        EXPECT_NE(std::string::npos, seen.find("but the program ended before it had recorded an answer from Quelp"))
            << seen;
        EXPECT_EQ(std::string::npos, seen.find("is kept in the order history")) << seen;
        EXPECT_NE(std::string::npos, seen.find("Its record stays in Carvelo's folder as \"InFlight.dat\"")) << seen;
    }
    // It stays as the plan of its end, which the next start finishes.
    const COrderRecord kept = ReadRecord();
    EXPECT_EQ(RECORD_END_PLANNED, kept.nState);
    EXPECT_EQ(strLines, kept.end.strResponse);

    // The next order is recorded beside it.
    const std::string strRecord = ReadTestFile(ORDER_IN_FLIGHT_FILE);
    CPlaceOrderDlg dlg;
    SendOrderQuietly(*pDlg, dlg);
    EXPECT_EQ("InFlight 2.dat", std::string(pDlg->m_records.FileName()));
    EXPECT_EQ(strRecord, ReadTestFile(ORDER_IN_FLIGHT_FILE));
    const COrderRecord next = ReadRecord("InFlight 2.dat");
    EXPECT_EQ(RECORD_IN_FLIGHT, next.nState);
    EXPECT_EQ(ORDER, next.strSent);
    dlg.DestroyWindow();
    DeleteFileA(ORDER_IN_FLIGHT_FILE);
    DeleteFileA("InFlight 2.dat");
    RemoveHistory();
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, SETTINGS_KEY_PATH);
}

// A record whose time has no local date (here before 1970; the file system holds no time past what the
// calendar functions can show) is filed under the time of this start, and the message says so.
TEST_F(MainWindow, OrderLeftOnItsWayWithoutADateTakesTheTimeOfTheStart)
{
    WriteSettings({{"UserName", "12345"}});
    g_tNow = LocalTime(2026, 12, 15, 8, 30);
    RemoveHistory();
    WriteTestFile(ORDER_IN_FLIGHT_FILE,
                  "0412337\t32\t1.250000\t4\t0.000000\tPARACETAMOL 500MG TABLETS\tNot Confirmed\n");
    SYSTEMTIME st = {};
    st.wYear = 1960;
    st.wMonth = 6;
    st.wDay = 1;
    FILETIME ft;
    ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
    HANDLE hFile = CreateFileA(ORDER_IN_FLIGHT_FILE, FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, hFile);
    ASSERT_TRUE(SetFileTime(hFile, nullptr, nullptr, &ft));
    CloseHandle(hFile);

    CCarveloDlg* pDlg = StartStill();
    CMessageBoxWatcher watcher(IDOK, 10000);
    pDlg->SendMessage(WM_TIMER, IDT_FIRST_TICK);
    EXPECT_EQ(1, watcher.Count());
    EXPECT_NE(std::string::npos,
              watcher.Seen().find("An order was sent on an unknown date (its record has no time that can be read; it "
                                  "is filed under the time of this start, 15-Dec-2026 at 08:30), but"))
        << watcher.Seen();
    EXPECT_EQ(std::vector<std::string>{"2026-12-15 08.30.00 (unconfirmed).dat"}, FilesMatching("History\\*.dat"));
    RemoveHistory();
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, SETTINGS_KEY_PATH);
}

// ---- Clock ----

TEST_F(MainWindow, FirstTickComesRightAfterStartUp)
{
    g_tNow = LocalTime(2007, 3, 5, 14, 7);
    CCarveloDlg* pDlg = Start();
    KillTimer(pDlg->m_hWnd, IDT_CLOCK);
    EXPECT_EQ(Text(102), "date");

    // The 100 ms timer posts one clock tick and stops itself.
    pDlg->SendMessage(WM_TIMER, IDT_FIRST_TICK);
    EXPECT_FALSE(KillTimer(pDlg->m_hWnd, IDT_FIRST_TICK));
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, pDlg->m_hWnd, WM_TIMER, WM_TIMER, PM_REMOVE));
    EXPECT_EQ(msg.wParam, (WPARAM)IDT_CLOCK);
    DispatchMessageA(&msg);
    EXPECT_EQ(Text(102), "05-Mar-2007");
    EXPECT_EQ(Text(103), "14:07");
}

TEST_F(MainWindow, DateAndTimeWrittenOnlyWhenTheMinuteChanges)
{
    g_tNow = LocalTime(2007, 12, 31, 23, 58);
    StartStill();
    Tick();
    EXPECT_EQ(Text(102), "31-Dec-2007");
    EXPECT_EQ(Text(103), "23:58");

    SetText(102, "x");
    SetText(103, "y");
    g_tNow += 30; // same minute
    Tick();
    EXPECT_EQ(Text(102), "x");
    EXPECT_EQ(Text(103), "y");

    g_tNow = LocalTime(2008, 1, 1, 0, 0);
    Tick();
    EXPECT_EQ(Text(102), "01-Jan-2008");
    EXPECT_EQ(Text(103), "00:00");
}

struct ReminderCase {
    const char* pszName;
    int nFileYear, nFileMonth, nFileDay; // 0: no product file
    int nYear, nMonth, nDay;
    bool bReminder;
    bool bBox; // the reminder's box; start-up's message of a missing product file already says to update
};

TEST_F(MainWindow, UpdateReminderDates)
{
    const ReminderCase cases[] = {
        {"same month", 2008, 1, 15, 2008, 1, 31, false, false},
        {"15 January, 2 February", 2008, 1, 15, 2008, 2, 2, false, false},
        {"15 January, 3 February", 2008, 1, 15, 2008, 2, 3, true, true},
        {"31 January, 3 February", 2008, 1, 31, 2008, 2, 3, true, true},
        {"December, 2 January", 2007, 12, 20, 2008, 1, 2, false, false},
        {"December, 1 February", 2007, 12, 20, 2008, 2, 1, true, true},
        {"no product file", 0, 0, 0, 2008, 2, 1, true, false},
    };
    for (const ReminderCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        if (c.nFileYear) {
            WriteTestFile("Database.dat", PRODUCTS);
            SetWriteTime("Database.dat", c.nFileYear, c.nFileMonth, c.nFileDay);
        } else {
            DeleteFileA("Database.dat");
        }
        g_tNow = LocalTime(c.nYear, c.nMonth, c.nDay);
        CCarveloDlg* pDlg = StartAnsweringTheProductFileBox(!c.nFileYear);
        if (!c.nFileYear) {
            EXPECT_EQ(pDlg->m_tDatabase, 0);
        }
        {
            CMessageBoxWatcher watcher(IDOK, 5000);
            Tick();
            if (c.bBox) {
                EXPECT_TRUE(PumpUntil([&] { return watcher.Found(); }));
            } else {
                Tick();
                PumpFor(300);
            }
            EXPECT_EQ(watcher.Found(), c.bBox) << watcher.Seen();
        }
        EXPECT_EQ(Text(104), c.bReminder ? NOTICE : "notice");
        EXPECT_EQ(pDlg->m_bUpdateNagShown, c.bBox);
        pDlg->DestroyWindow();
        m_pDlg.reset();
    }
}

TEST_F(MainWindow, ReminderBoxOncePerRunNoticeAtEveryTick)
{
    SetWriteTime("Database.dat", 2007, 12, 20);
    g_tNow = LocalTime(2008, 2, 1);
    StartStill();
    {
        CMessageBoxWatcher watcher(IDOK, 5000);
        Tick();
        ASSERT_TRUE(watcher.Found());
        std::string seen = watcher.Seen();
        EXPECT_EQ(seen.rfind("**** Quelp Offline Carvelo needs Updating ****", 0), 0u) << seen;
        const char* lines[] = {
            "Please Update Quelp Offline Carvelo.\r\n\r\nThe update will make sure you have the latest product file "
            "from Quelp\r\n\r\nTo update your software go into Settings (F2) and click \"Web Update\".\r\n",
            "\"VorlUpdate.exe\" from updates.quelp.example.\r\n\r\nFollow the instructions on \"VorlUpdate.exe\" to "
            "finialise the update.\r\n\r\nPlease contact Quelp on 0808 1570123 if you have update problems.\r\n\r\n",
            "                                                                     Please close this dialog now."};
        for (const char* line : lines)
            EXPECT_NE(seen.find(line), std::string::npos) << line;
    }
    EXPECT_TRUE(m_pDlg->m_bUpdateNagShown);

    SetText(104, "x");
    CMessageBoxWatcher watcher(IDOK, 1000);
    Tick();
    EXPECT_EQ(Text(104), NOTICE);
    PumpFor(300);
    EXPECT_FALSE(watcher.Found());
}

TEST_F(MainWindow, SkinWithoutTheNoticeElementNeverShowsTheBox)
{
    SetWriteTime("Database.dat", 2007, 12, 20);
    g_tNow = LocalTime(2008, 2, 1);
    WriteTestFile("Skin/skin.ini", SkinText(true, false));
    CCarveloDlg* pDlg = StartStill();
    CMessageBoxWatcher watcher(IDOK, 1000);
    Tick();
    Tick();
    PumpFor(300);
    EXPECT_FALSE(watcher.Found());
    EXPECT_FALSE(pDlg->m_bUpdateNagShown);
    EXPECT_EQ(Text(102).size(), 11u); // the clock still runs
}

// ---- Cut-off ----

// Puts cut-off times into the settings' list as its Add button does: "hh:mm", the minutes as item data.
void SetCutOffs(CCarveloDlg* pDlg, const std::vector<int>& minutes)
{
    CListBox& list = pDlg->m_dlgSettings.m_listCutOff;
    ASSERT_NE(list.m_hWnd, nullptr) << "the settings dialog has no cut-off list";
    list.ResetContent();
    for (int m : minutes) {
        char sz[16];
        snprintf(sz, sizeof(sz), "%.02d:%.02d", m / 60, m % 60);
        list.SetItemData(list.AddString(sz), (DWORD_PTR)m);
    }
}

TEST_F(MainWindow, CutOffTextByTheTimeOfDay)
{
    struct {
        std::vector<int> cutOffs;
        int nHour, nMinute;
        const char* pszText;
        COLORREF cr;
    } cases[] = {
        {{600, 1140}, 0, 0, "Today: 10:00", BLACK},
        {{600, 1140}, 9, 59, "Today: 10:00", BLACK},
        {{600, 1140}, 10, 0, "Today: 19:00", BLACK},
        {{600, 1140}, 18, 59, "Today: 19:00", BLACK},
        {{600, 1140}, 19, 0, "Tomorrow 10:00", RED},
        {{600, 1140}, 23, 59, "Tomorrow 10:00", RED},
        {{}, 12, 0, "Not Configured", RED},
        // 00:00 alone: no cut-off is later than midnight either.
        {{0}, 12, 0, "Tomorrow 00:00", RED},
        {{0}, 0, 0, "Tomorrow 00:00", RED},
        // With 00:00 among others, midnight is the next cut-off once the last of the day has passed.
        {{0, 600}, 0, 0, "Today: 10:00", BLACK},
        {{0, 600}, 10, 0, "Tomorrow 00:00", RED},
        {{605}, 8, 0, "Today: 10:05", BLACK},
    };
    StartStill();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszText);
        SetCutOffs(m_pDlg.get(), c.cutOffs);
        g_nClockCutOff = -3;
        SetText(101, "x");
        g_tNow = LocalTime(2008, 1, 15, c.nHour, c.nMinute);
        Tick();
        EXPECT_EQ(Text(101), c.pszText);
        EXPECT_EQ(Color(101), c.cr);
    }
}

TEST_F(MainWindow, CutOffTextWrittenOnlyWhenItsValueChanges)
{
    StartStill();
    SetCutOffs(m_pDlg.get(), {600, 1140});
    g_tNow = LocalTime(2008, 1, 15, 8, 0);
    Tick();
    EXPECT_EQ(Text(101), "Today: 10:00");

    SetText(101, "x");
    g_tNow = LocalTime(2008, 1, 15, 9, 59); // still 10:00 next
    Tick();
    EXPECT_EQ(Text(101), "x");

    g_tNow = LocalTime(2008, 1, 15, 10, 0);
    Tick();
    EXPECT_EQ(Text(101), "Today: 19:00");
}

TEST_F(MainWindow, CutOffRememberedWithoutItsElement)
{
    WriteTestFile("Skin/skin.ini", SkinText(false, true));
    CCarveloDlg* pDlg = StartStill();
    SetCutOffs(pDlg, {600, 1140});
    g_tNow = LocalTime(2008, 1, 15, 10, 0);
    Tick();
    EXPECT_EQ(g_nClockCutOff, 1140);
    EXPECT_EQ(Text(101), "<no element>");
    EXPECT_EQ(Text(103), "10:00");
}

// ---- Free functions ----

TEST(StartUp, ProgramFolderIsCutAtTheLastSeparator)
{
    struct {
        const char* pszPath;
        bool bCut;
        const char* pszFolder;
    } cases[] = {
        {"C:\\Program Files\\Carvelo\\Carvelo.exe", true, "C:\\Program Files\\Carvelo"},
        {"C:/Program Files/Carvelo/Carvelo.exe", true, "C:/Program Files/Carvelo"},
        // The last '/' wins; a '\' after it is not looked at.
        {"C:\\Quelp/Carvelo\\Carvelo.exe", true, "C:\\Quelp"},
        {"C:/Quelp\\Carvelo.exe", true, "C:"},
        {"Carvelo.exe", false, "Carvelo.exe"},
    };
    for (const auto& c : cases) {
        char sz[1024];
        lstrcpynA(sz, c.pszPath, sizeof(sz));
        EXPECT_EQ(CutToProgramFolder(sz), c.bCut) << c.pszPath;
        EXPECT_STREQ(sz, c.pszFolder) << c.pszPath;
    }
}

TEST(WindowsVersion, NameByTheFirstMatchingRow)
{
    struct {
        DWORD platform, major, minor, build;
        const char* pszExpected;
    } cases[] = {
        {1, 4, 0, 950, "95 (1.4.0.950)"},
        // Windows 95 to ME: only the low word of the build field counts, the whole field is shown.
        {1, 4, 0, 0x040003B6, "95 (1.4.0.67109814)"},
        {1, 4, 0, 951, "95SP1 (1.4.0.951)"},
        {1, 4, 0, 1080, "95SP1 (1.4.0.1080)"},
        {1, 4, 0, 1081, "95OSR2 (1.4.0.1081)"},
        {1, 4, 3, 1111, "95OSR2 (1.4.3.1111)"},
        {1, 4, 0, 949, " (1.4.0.949)"},
        {1, 4, 10, 1998, "98 (1.4.10.1998)"},
        {1, 4, 10, 1999, "98SP1 (1.4.10.1999)"},
        {1, 4, 10, 2182, "98SP1 (1.4.10.2182)"},
        {1, 4, 10, 2183, "98SE (1.4.10.2183)"},
        {1, 4, 10, 0x0A0A0888, "98SE (1.4.10.168429704)"},
        {1, 4, 10, 1997, " (1.4.10.1997)"},
        {1, 4, 90, 3000, "ME (1.4.90.3000)"},
        {1, 4, 50, 0, " (1.4.50.0)"},
        {1, 5, 0, 0, "?? (1.5.0.0)"},
        {2, 3, 51, 1057, "NT351 (2.3.51.1057)"},
        {2, 3, 50, 807, " (2.3.50.807)"},
        {2, 4, 0, 1381, "NT4 (2.4.0.1381)"},
        {2, 5, 0, 2195, "2K (2.5.0.2195)"},
        {2, 5, 1, 2600, "XP (2.5.1.2600)"},
        {2, 5, 2, 3790, "2K3 (2.5.2.3790)"},
        {2, 6, 0, 6002, "Vista (2.6.0.6002)"},
        {2, 6, 1, 7601, " (2.6.1.7601)"},
        {2, 10, 0, 19045, " (2.10.0.19045)"},
        {3, 5, 0, 0, "CE (3.5.0.0)"},
        {0, 3, 10, 0, "?? (0.3.10.0)"},
        {4, 6, 0, 0, "?? (4.6.0.0)"},
    };
    for (const auto& c : cases) {
        OSVERSIONINFOA vi = {};
        vi.dwOSVersionInfoSize = sizeof(vi);
        vi.dwPlatformId = c.platform;
        vi.dwMajorVersion = c.major;
        vi.dwMinorVersion = c.minor;
        vi.dwBuildNumber = c.build;
        EXPECT_STREQ(GetWindowsVersionString(vi), c.pszExpected);
    }
}

class FreeFunctions : public MainWindow
{
};

TEST_F(FreeFunctions, FileModifiedTimeIsLocalCalendarSeconds)
{
    SetWriteTime("Database.dat", 2008, 1, 15);
    EXPECT_EQ(GetFileModifiedTime("Database.dat"), LocalTime(2008, 1, 15));
    // Names are looked up as the file system does: without regard to case.
    EXPECT_EQ(GetFileModifiedTime("database.dat"), LocalTime(2008, 1, 15));
    EXPECT_EQ(GetFileModifiedTime("missing.dat"), 0);
}

TEST_F(FreeFunctions, FooterStreamCallbackReadsTheFileInPieces)
{
    CFile file("footer.rtf", CFile::modeRead);
    std::string read;
    for (int i = 0; i < 1000; i++) {
        BYTE buf[7];
        LONG n = -1;
        ASSERT_EQ(FooterStreamCallback((DWORD_PTR)&file, buf, sizeof(buf), &n), 0u);
        if (n == 0)
            break;
        read.append((const char*)buf, (size_t)n);
    }
    EXPECT_EQ(read, FOOTER);
}

TEST_F(FreeFunctions, FooterStreamCallbackAnswersAReadFailure)
{
    // A file opened for writing only cannot be read: the callback answers an error itself.
    CFile file("footer.rtf", CFile::modeWrite | CFile::shareDenyNone);
    BYTE buf[16];
    LONG n = -1;
    EXPECT_NE(FooterStreamCallback((DWORD_PTR)&file, buf, sizeof(buf), &n), 0u);
    EXPECT_EQ(n, 0);
}

} // namespace
