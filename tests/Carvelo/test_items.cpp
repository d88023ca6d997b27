// Item records, item files and the record list of CDatabaseCtrl.
#include "Carvelo/DatabaseCtrl.h"
#include "tests/Carvelo/ItemTestHelpers.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <limits.h>

#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

// The import table's entry that this program's calls of WriteFile go through.
extern "C" BOOL(WINAPI* __imp_WriteFile)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);

namespace
{

// GetFileAttributesA answers attributes for folders as well as files, so a folder of that name
// also counts as existing.
bool FileExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Lists the names directly inside the folder, subfolders included, in the order FindFirstFileA and
// FindNextFileA give them. A folder that cannot be listed gives an empty vector. Tests that expect
// one name compare directly; tests that expect several sort first.
std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA fd;
    // The pattern folder\* matches every entry, and the loop below drops only the "." and ".."
    // entries.
    HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (strcmp(fd.cFileName, ".") != 0 && strcmp(fd.cFileName, "..") != 0)
            names.push_back(fd.cFileName);
    } while (FindNextFileA(h, &fd));
    // The handle is closed only on the path where FindFirstFileA succeeded; the early return has
    // nothing to close.
    FindClose(h);
    return names;
}

// A folder of the test's own, emptied of what an earlier run left in it.
void EmptyFolder(const std::string& folder)
{
    // CreateDirectoryA fails without effect when the folder is already there. DeleteFileA removes
    // files only, so any subfolder would stay.
    CreateDirectoryA(folder.c_str(), nullptr);
    for (const std::string& name : FilesIn(folder))
        DeleteFileA((folder + "\\" + name).c_str());
}

// Maps a null text to "<null>", so a record whose text was never set compares differently from one
// holding an empty string. The tests write N for that case.
std::string S(const char* psz)
{
    return psz ? psz : "<null>";
}

// A record as the tests compare it.
struct Rec {
    // The fields follow CDatabaseItem in the order ToRec fills them, so a brace list such as
    // {"A1", N, "", 1.5, 0, 3, "", N, 0} reads as code, field2, size, price, discount, qty,
    // description, status, class.
    std::string code, field2, size;
    double price, discount;
    int qty;
    std::string desc, status;
    int cls;
};

Rec ToRec(const CDatabaseItem* p)
{
    return Rec{S(p->m_pszCode), S(p->m_pszField2),      S(p->m_pszSize),   p->m_dPrice, p->m_dDiscount,
               p->m_nQty,       S(p->m_pszDescription), S(p->m_pszStatus), p->m_nClass};
}

// Besides collecting the records, this checks the links of the doubly linked list. Each node's
// m_pPrev must be the node visited before it, and m_pTail must be the last node. Every test that
// reads records this way therefore also checks the links.
std::vector<Rec> Records(const CDatabaseCtrl& list)
{
    std::vector<Rec> v;
    const CDatabaseItem* pPrev = nullptr;
    for (const CDatabaseItem* p = list.m_pHead; p; p = p->m_pNext) {
        EXPECT_EQ(p->m_pPrev, pPrev);
        pPrev = p;
        v.push_back(ToRec(p));
    }
    EXPECT_EQ(list.m_pTail, pPrev);
    return v;
}

// Prints one bracketed line per record, so a failed comparison shows a readable difference. %g
// keeps six significant digits, so 1.15 prints as "1.15", and two doubles that differ only beyond
// the sixth digit compare equal.
std::string Describe(const std::vector<Rec>& v)
{
    std::string s;
    for (const Rec& r : v) {
        char sz[128];
        snprintf(sz, sizeof(sz), "|%g|%g|%d|", r.price, r.discount, r.qty);
        s += "[" + r.code + "|" + r.field2 + "|" + r.size + sz + r.desc + "|" + r.status + "|" + std::to_string(r.cls) +
             "]\n";
    }
    return s;
}

// A list with a window, as the order, search, response and history lists have.
class WindowedList : public ::testing::Test
{
protected:
    // The list control is created as a child of a hidden popup STATIC window, because a
    // report-style list view needs a parent. An ASSERT failure here stops the test before its body
    // runs.
    void SetUp() override
    {
        InitTestControls();
        ASSERT_TRUE(m_parent.CreateEx(0, "STATIC", "items", WS_POPUP, CRect(0, 0, 600, 400), nullptr, 0));
        ASSERT_TRUE(
            m_list.Create(LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, CRect(0, 0, 580, 380), &m_parent, 1000));
    }
    // Rows must match the records one to one, then the blank row when the list keeps one.
    void ExpectRowsMatchRecords()
    {
        // Row n's item data must be the pointer of the n-th record from the head. A kept blank row
        // comes last and carries item data 0. The row count must equal the records plus that blank
        // row.
        int nRow = 0;
        for (CDatabaseItem* p = m_list.m_pHead; p; p = p->m_pNext, nRow++)
            EXPECT_EQ((CDatabaseItem*)m_list.GetItemData(nRow), p) << "row " << nRow;
        if (m_list.m_bBlankRow) {
            EXPECT_EQ(m_list.GetItemData(nRow), (DWORD_PTR)0);
            nRow++;
        }
        EXPECT_EQ(m_list.GetItemCount(), nRow);
    }
    CWnd m_parent;
    CDatabaseCtrl m_list;
};

// ---- GetToken and records ----

TEST(GetToken, KeepsEmptyFieldsAndAnswersEmptyOnceUsedUp)
{
    // Each case yields its tokens, and then every later call with nullptr must answer "", never
    // null.
    struct Case {
        const char* line;
        const char* delims;
        std::vector<std::string> tokens; // then "" for ever
    } cases[] = {
        {"a\tb\tc", "\t", {"a", "b", "c"}},
        {"a\t\tc", "\t", {"a", "", "c"}},
        {"\t\t", "\t", {"", "", ""}},
        {"abc", "\t", {"abc"}},
        {"", "\t", {""}},
        {"a\t", "\t", {"a", ""}},
        {"x,y z", ", ", {"x", "y", "z"}},
    };
    // The first call passes the line and the rest pass nullptr, tokens.size() + 3 calls in all.
    // Example: "a\t" with tokens {"a", ""} expects {"a", "", "", "", ""}: five calls, with three
    // "" after the fields run out.
    for (const Case& c : cases) {
        std::string line = c.line;
        std::vector<std::string> got;
        // A writable copy of the literal is passed, so the call works on the test's own buffer.
        // Each character of delims is a separator, as the case "x,y z" with ", " shows. Two
        // separators in a row give an empty field rather than being skipped.
        got.push_back(GetToken(&line[0], c.delims));
        for (size_t i = 1; i < c.tokens.size() + 3; i++)
            got.push_back(GetToken(nullptr, c.delims));
        std::vector<std::string> want = c.tokens;
        want.resize(c.tokens.size() + 3, "");
        EXPECT_EQ(got, want) << c.line;
    }
}

// Passing a new line discards what was left of the first one. After "1", the next nullptr calls
// continue with b's fields, not a's.
TEST(GetToken, NewLineStartsNewSplit)
{
    std::string a = "1\t2\t3", b = "x\ty";
    EXPECT_STREQ(GetToken(&a[0], "\t"), "1");
    EXPECT_STREQ(GetToken(&b[0], "\t"), "x");
    EXPECT_STREQ(GetToken(nullptr, "\t"), "y");
    EXPECT_STREQ(GetToken(nullptr, "\t"), "");
}

// A default record has null texts and CLASS_NONE. The copy constructor gives the copy its own
// strings, turns texts that were null in the source into "", and does not take over the list
// links.
TEST(DatabaseItem, DefaultHasNoTextsAndCopyIsDeep)
{
    CDatabaseItem empty;
    EXPECT_EQ(empty.m_pszCode, nullptr);
    EXPECT_EQ(empty.m_pszField2, nullptr);
    EXPECT_EQ(empty.m_pszSize, nullptr);
    EXPECT_EQ(empty.m_pszDescription, nullptr);
    EXPECT_EQ(empty.m_pszStatus, nullptr);
    EXPECT_EQ(empty.m_nClass, CLASS_NONE);

    CDatabaseItem src;
    src.m_pszCode = _strdup("A1");
    src.m_pszDescription = _strdup("PARACETAMOL 500MG TABLETS");
    src.m_dPrice = 1.25;
    src.m_dDiscount = 0.5;
    src.m_nQty = 4;
    src.m_nClass = CLASS_OUT_OF_STOCK;
    // The source is linked to another node only so the test can show that the copy comes out
    // unlinked.
    src.m_pNext = &empty;
    src.m_pPrev = &empty;
    CDatabaseItem copy(src);
    EXPECT_EQ(copy.m_pNext, nullptr);
    EXPECT_EQ(copy.m_pPrev, nullptr);
    EXPECT_NE(copy.m_pszCode, src.m_pszCode);
    EXPECT_STREQ(copy.m_pszCode, "A1");
    EXPECT_STREQ(copy.m_pszDescription, "PARACETAMOL 500MG TABLETS");
    EXPECT_STREQ(copy.m_pszField2, "");
    EXPECT_STREQ(copy.m_pszSize, "");
    EXPECT_STREQ(copy.m_pszStatus, "");
    EXPECT_EQ(copy.m_dPrice, 1.25);
    EXPECT_EQ(copy.m_dDiscount, 0.5);
    EXPECT_EQ(copy.m_nQty, 4);
    EXPECT_EQ(copy.m_nClass, CLASS_OUT_OF_STOCK);
    // Writing into the source's buffer leaves the copy's code as it was, which shows the copy has
    // its own string.
    src.m_pszCode[0] = 'Z';
    EXPECT_STREQ(copy.m_pszCode, "A1");
}

// Load and Save answer bool, not the Windows BOOL.
TEST(DatabaseCtrl, LoadAndSaveAnswerBool)
{
    // decltype and std::declval are unevaluated, so Load and Save are never called here. The check
    // is made entirely at compile time on their declared return types.
    struct Case {
        const char* name;
        bool bIsBool;
    } cases[] = {
        {"Load", std::is_same<decltype(std::declval<CDatabaseCtrl&>().Load(nullptr)), bool>::value},
        {"Save", std::is_same<decltype(std::declval<CDatabaseCtrl&>().Save(nullptr)), bool>::value},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(c.bIsBool) << c.name;
}

// ---- Load ----

TEST(Load, LinesAsTheLayoutsReadThem)
{
    // N marks a text the layout leaves null. Field2 is null in the order and history layouts, and
    // the status is null outside the history layout. The cases show the fields each layout reads:
    // product is code, field2, size, price, discount, description. Order is code, size, price,
    // quantity, discount, description, class. History is as order, but with the status in place of
    // the class.
    const char* N = "<null>";
    struct Case {
        const char* name;
        int mode;
        std::string file;
        std::vector<Rec> want;
    } cases[] = {
        {"product line of only a code", MODE_DATABASE, "PX100\n", {{"PX100", "", "", 0, 0, 0, "", N, 0}}},
        {"product layout",
         MODE_DATABASE,
         "0123456\tF2\t32\t1.150000\t0.100000\tPARACETAMOL 500MG TABLETS\n",
         {{"0123456", "F2", "32", 1.15, 0.1, 0, "PARACETAMOL 500MG TABLETS", N, 0}}},
        {"order line A1", MODE_ORDER, "A1\t\t1.5\t3\n", {{"A1", N, "", 1.5, 0, 3, "", N, 0}}},
        {"order layout",
         MODE_ORDER,
         "B2\t100ML\t4.350000\t2\t0.250000\tCOUGH SYRUP\t3\n",
         {{"B2", N, "100ML", 4.35, 0.25, 2, "COUGH SYRUP", N, 3}}},
        {"repeated codes merge, first line wins",
         MODE_ORDER,
         "A\tS1\t2.5\t2\t0\tFirst\t1\nB\tS\t1\t1\t0\tOther\t0\nA\tS2\t9\t5\t1\tSecond\t3\n",
         {{"A", N, "S1", 2.5, 0, 7, "First", N, 1}, {"B", N, "S", 1, 0, 1, "Other", N, 0}}},
        {"codes differing in case stay apart",
         MODE_ORDER,
         "abc\t\t1\t1\nABC\t\t1\t2\n",
         {{"abc", N, "", 1, 0, 1, "", N, 0}, {"ABC", N, "", 1, 0, 2, "", N, 0}}},
        {"blank CR LF line is a record, lone LF is not",
         MODE_DATABASE,
         "\r\n\nX\r\n",
         {{"", "", "", 0, 0, 0, "", N, 0}, {"X", "", "", 0, 0, 0, "", N, 0}}},
        // The order layout's quantity must be a whole number (OrderLinesThatAreNotOrderLinesAreLeftOut); the
        // history layout reads any.
        {"numbers read as the C library reads them",
         MODE_ORDER,
         "N1\t\t 12.5abc\t7\t-1e1x\nN2\t\tabc\t0\t.5\nN3\t\t+3\t -4\t1E2\n",
         {{"N1", N, "", 12.5, -10, 7, "", N, 0},
          {"N2", N, "", 0, 0.5, 0, "", N, 0},
          {"N3", N, "", 3, 100, -4, "", N, 0}}},
        {"history quantities read as the C library reads them",
         MODE_HISTORY,
         "N1\t\t1\t7.9\t0\tD\tOk\nN2\t\t1\tx\t0\tD\tOk\nN3\t\t1\t -4abc\t0\tD\tOk\n",
         {{"N1", N, "", 1, 0, 7, "D", "Ok", 0},
          {"N2", N, "", 1, 0, 0, "D", "Ok", 0},
          {"N3", N, "", 1, 0, -4, "D", "Ok", 0}}},
        {"extra fields ignored",
         MODE_DATABASE,
         "E1\tF\tS\t1\t2\tDESC\tEXTRA\tMORE\n",
         {{"E1", "F", "S", 1, 2, 0, "DESC", N, 0}}},
        {"history layout keeps the status",
         MODE_HISTORY,
         "H1\t20\t3.000000\t6\t0.000000\tASPIRIN 75MG\t3 Ordered\nH2\t\t1\t1\t0\tX\n",
         {{"H1", N, "20", 3, 0, 6, "ASPIRIN 75MG", "3 Ordered", 0}, {"H2", N, "", 1, 0, 1, "X", "", 0}}},
        {"lines shorter than two characters skipped",
         MODE_DATABASE,
         "\nQ\nAB\tf\nZ",
         {{"Q", "", "", 0, 0, 0, "", N, 0}, {"AB", "f", "", 0, 0, 0, "", N, 0}}},
        {"last line without line end", MODE_DATABASE, "LAST\tf", {{"LAST", "f", "", 0, 0, 0, "", N, 0}}},
        // Past the limits of 32 bits a number stops at the limit: it never wraps to 0.
        {"quantities stop at the limits",
         MODE_ORDER,
         "Q1\t\t1\t4294967296\nQ2\t\t1\t-4294967296\nQ3\t\t1\t2147483647\nQ4\t\t1\t2147483648\n"
         "Q5\t\t1\t-2147483648\nQ6\t\t1\t99999999999999999999\n",
         {{"Q1", N, "", 1, 0, INT_MAX, "", N, 0},
          {"Q2", N, "", 1, 0, INT_MIN, "", N, 0},
          {"Q3", N, "", 1, 0, INT_MAX, "", N, 0},
          {"Q4", N, "", 1, 0, INT_MAX, "", N, 0},
          {"Q5", N, "", 1, 0, INT_MIN, "", N, 0},
          {"Q6", N, "", 1, 0, INT_MAX, "", N, 0}}},
        {"classes stop at the limits",
         MODE_ORDER,
         "K1\t\t1\t1\t0\tD\t4294967299\nK2\t\t1\t1\t0\tD\t-4294967295\n",
         {{"K1", N, "", 1, 0, 1, "D", N, INT_MAX}, {"K2", N, "", 1, 0, 1, "D", N, INT_MIN}}},
        {"history quantity stops at the limit",
         MODE_HISTORY,
         "H1\t\t1\t4294967296\t0\tD\tOk\n",
         {{"H1", N, "", 1, 0, INT_MAX, "D", "Ok", 0}}},
    };
    // Each case uses a fresh list, so merging and appending from one case cannot affect the next.
    // m_bLoading must be back to false once Load returns.
    for (const Case& c : cases) {
        WriteTestFile("in.dat", c.file);
        CDatabaseCtrl list;
        list.SetMode(c.mode);
        EXPECT_TRUE(list.Load("in.dat")) << c.name;
        EXPECT_FALSE(list.m_bLoading);
        EXPECT_EQ(Describe(Records(list)), Describe(c.want)) << c.name;
    }
}

// A second Load appends rather than replacing. Its B line merges into the B already held, giving
// quantity 1 + 5 = 6, and only C is added. The list's file name becomes the last path loaded.
TEST(Load, AppendsToWhatTheListHolds)
{
    WriteTestFile("a.dat", "A\t\t1\t1\nB\t\t1\t1\n");
    WriteTestFile("b.dat", "B\t\t1\t5\nC\t\t1\t1\n");
    CDatabaseCtrl list;
    list.SetMode(MODE_ORDER);
    ASSERT_TRUE(list.Load("a.dat"));
    ASSERT_TRUE(list.Load("b.dat"));
    std::vector<Rec> v = Records(list);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[1].code, "B");
    EXPECT_EQ(v[1].qty, 6);
    EXPECT_EQ(v[2].code, "C");
    EXPECT_STREQ(list.m_pszFileName, "b.dat");
}

// With no mode set, Load merges nothing, so both A lines stay in file order. FindItem answers the
// first one, at position 0.
TEST(Load, BeforeSetModeNothingMerges)
{
    WriteTestFile("dup.dat", "A\tf\ts\t1\t0\tone\nA\tf\ts\t2\t0\ttwo\n");
    CDatabaseCtrl list;
    ASSERT_TRUE(list.Load("dup.dat"));
    std::vector<Rec> v = Records(list);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].desc, "one");
    EXPECT_EQ(v[1].desc, "two");
    int nPos = -1;
    EXPECT_EQ(list.FindItem("A", &nPos), list.m_pHead);
    EXPECT_EQ(nPos, 0);
}

// Load of an absent file answers false but still remembers the path. The earlier records stay, and
// nothing is created until Save(nullptr) writes them there in the order layout. Its six-decimal
// price shows the layout used, and the untouched have.dat shows Save wrote to the new name.
TEST(Load, MissingFileStillBecomesTheListsFile)
{
    WriteTestFile("have.dat", "K\t\t1\t1\n");
    CDatabaseCtrl list;
    list.SetMode(MODE_ORDER);
    ASSERT_TRUE(list.Load("have.dat"));
    DeleteFileA("none.dat");
    EXPECT_FALSE(list.Load("none.dat"));
    EXPECT_FALSE(list.m_bLoading);
    EXPECT_STREQ(list.m_pszFileName, "none.dat");
    ASSERT_EQ(Records(list).size(), 1u);
    EXPECT_FALSE(FileExists("none.dat"));
    EXPECT_TRUE(list.Save(nullptr));
    EXPECT_EQ(ReadTestFile("none.dat"), "K\t\t1.000000\t1\t0.000000\t\t0\n");
    EXPECT_EQ(ReadTestFile("have.dat"), "K\t\t1\t1\n");
}

// With no file remembered, Load(nullptr) answers false. Once p.dat is remembered, Load(nullptr)
// reads it again and appends, so the list ends as P1 from the first contents, then P2 from the
// second.
TEST(Load, NullPathReadsTheRememberedFile)
{
    CDatabaseCtrl list;
    list.SetMode(MODE_DATABASE);
    EXPECT_FALSE(list.Load(nullptr));
    WriteTestFile("p.dat", "P1\n");
    ASSERT_TRUE(list.Load("p.dat"));
    WriteTestFile("p.dat", "P2\n");
    ASSERT_TRUE(list.Load(nullptr));
    std::vector<Rec> v = Records(list);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[1].code, "P2");
}

// ---- Line ends ----

// The same three lines with each line end, and with all three mixed, read alike in every layout.
TEST(LineEnds, CrLfAndCrLfEachEndALine)
{
    // The three lines of each layout include a short one (only a code, or fields up to the
    // quantity) and one in the layout Save writes.
    struct Layout {
        int mode;
        std::vector<std::string> lines;
    } layouts[] = {
        {MODE_DATABASE,
         {"0412337\tR40217\t32\t1.250000\t0.000000\tPARACETAMOL 500MG TABLETS", "X1",
          "0500100\t\t28\t3.4\t0\tOMEPRAZOLE"}},
        {MODE_ORDER, {"A1\t\t1.5\t3", "B2\t100ML\t4.350000\t2\t0.250000\tCOUGH SYRUP\t3", "C3\t\t1\t1\t0\tD\t0"}},
        {MODE_HISTORY, {"H1\t20\t3.000000\t6\t0.000000\tASPIRIN 75MG\t3 Ordered", "H2\t\t1\t1\t0\tX", "H3"}},
    };
    // Five sets of line ends: all LF, all CR LF, all CR, one of each, and a last one where the
    // third line has no end at all.
    const std::vector<std::vector<std::string>> ends = {
        {"\n", "\n", "\n"}, {"\r\n", "\r\n", "\r\n"}, {"\r", "\r", "\r"}, {"\r", "\n", "\r\n"}, {"\r\n", "\r", ""}};
    // want is taken from the first set (all LF) of each layout, and every other set must describe
    // exactly the same records.
    for (const Layout& layout : layouts) {
        std::string want;
        for (const std::vector<std::string>& end : ends) {
            std::string file;
            for (size_t i = 0; i < layout.lines.size(); i++)
                file += layout.lines[i] + end[i];
            SCOPED_TRACE("mode " + std::to_string(layout.mode) + ", " + file);
            WriteTestFile("ends.dat", file);
            CDatabaseCtrl list;
            list.SetMode(layout.mode);
            EXPECT_TRUE(list.Load("ends.dat"));
            std::vector<Rec> v = Records(list);
            EXPECT_EQ(v.size(), 3u) << Describe(v);
            if (want.empty())
                want = Describe(v);
            EXPECT_EQ(Describe(v), want);
        }
    }
}

// Line ends and blank lines of each kind, and a last line without its end, in each layout that is read; the records
// Load makes and the bytes a save of them writes. An LF ends a line together with every CR right before it (CR LF,
// CR CR LF); a CR that no LF follows ends a line by itself. A line of fewer than two characters, its line end
// included, is skipped: a lone LF or a lone CR. Any longer blank line, CR LF or CR CR LF, is a record with empty texts
// and zero numbers; the blank records after the first merge into it, as records of one code do.
TEST(LineEnds, BlankLinesAndLineEndsOfEachKind)
{
    // In each layout, the fourth line is the blank record. Its saved form shows how Save writes
    // empty texts and zero numbers in that layout.
    const char* N = "<null>";
    struct Line {
        std::string read, saved; // as the file holds it, and as Save writes it back without its LF
        Rec rec;
    };
    struct Layout {
        int mode;
        Line lines[4]; // the lines 1, 2 and 3, and a blank line
    } layouts[] = {
        {MODE_DATABASE,
         {{"0412337\tR40217\t32\t1.250000\t0.000000\tPARACETAMOL 500MG TABLETS",
           "0412337\tR40217\t32\t1.250000\t0.000000\tPARACETAMOL 500MG TABLETS",
           {"0412337", "R40217", "32", 1.25, 0, 0, "PARACETAMOL 500MG TABLETS", N, 0}},
          {"X1", "X1\t\t\t0.000000\t0.000000\t", {"X1", "", "", 0, 0, 0, "", N, 0}},
          {"0500100\t\t28\t3.4\t0\tOMEPRAZOLE",
           "0500100\t\t28\t3.400000\t0.000000\tOMEPRAZOLE",
           {"0500100", "", "28", 3.4, 0, 0, "OMEPRAZOLE", N, 0}},
          {"", "\t\t\t0.000000\t0.000000\t", {"", "", "", 0, 0, 0, "", N, 0}}}},
        {MODE_ORDER,
         {{"A1\t\t1.5\t3", "A1\t\t1.500000\t3\t0.000000\t\t0", {"A1", N, "", 1.5, 0, 3, "", N, 0}},
          {"B2\t100ML\t4.350000\t2\t0.250000\tCOUGH SYRUP\t3",
           "B2\t100ML\t4.350000\t2\t0.250000\tCOUGH SYRUP\t3",
           {"B2", N, "100ML", 4.35, 0.25, 2, "COUGH SYRUP", N, 3}},
          {"C3\t\t1\t1\t0\tD\t0", "C3\t\t1.000000\t1\t0.000000\tD\t0", {"C3", N, "", 1, 0, 1, "D", N, 0}},
          {"", "\t\t0.000000\t0\t0.000000\t\t0", {"", N, "", 0, 0, 0, "", N, 0}}}},
        {MODE_HISTORY,
         {{"H1\t20\t3.000000\t6\t0.000000\tASPIRIN 75MG\t3 Ordered",
           "H1\t20\t3.000000\t6\t0.000000\tASPIRIN 75MG\t3 Ordered",
           {"H1", N, "20", 3, 0, 6, "ASPIRIN 75MG", "3 Ordered", 0}},
          {"H2\t\t1\t1\t0\tX", "H2\t\t1.000000\t1\t0.000000\tX\t", {"H2", N, "", 1, 0, 1, "X", "", 0}},
          {"H3", "H3\t\t0.000000\t0\t0.000000\t\t", {"H3", N, "", 0, 0, 0, "", "", 0}},
          {"", "\t\t0.000000\t0\t0.000000\t\t", {"", N, "", 0, 0, 0, "", "", 0}}}},
    };
    // Each case is written with placeholder digits that the loops below expand per layout. This
    // gives every case in all three layouts without repeating the line texts.
    const struct {
        const char* name;
        const char* file; // 1, 2 and 3 stand for the lines of the layout, the rest is as it stands
        const char* want; // the records: 1, 2, 3, and _ for the blank record
    } cases[] = {
        {"LF", "1\n2\n3\n", "123"},
        {"CR LF", "1\r\n2\r\n3\r\n", "123"},
        {"CR", "1\r2\r3\r", "123"},
        {"CR CR LF", "1\r\r\n2\r\r\n3\r\r\n", "123"},
        {"more CRs before the LF", "1\r\r\r\n2\r\r\r\r\n3\r\r\n", "123"},
        {"each line its own end", "1\r\r\n2\r3\n", "123"},
        {"CR LF after a CR line's CR ends that line", "1\r2\r\r\n3\r", "123"},
        {"lone LF lines", "\n1\n\n\n2\n3\n\n", "123"},
        {"lone CR lines", "\r1\r\r\r2\r3\r\r", "123"},
        {"CRs that no LF follows each end a line", "\r\r1\r\r\r2\r3\r\r\r", "123"},
        {"blank CR LF line", "1\n\r\n2\n3\n", "1_23"},
        {"blank CR LF line first", "\r\n1\n2\n3\n", "_123"},
        {"blank CR LF lines", "\r\n1\r\n\r\n\r\n2\r\n3\r\n\r\n", "_123"},
        {"blank CR CR LF line", "1\n\r\r\n2\n3\n", "1_23"},
        {"blank CR CR LF lines", "\r\r\n1\r\r\n\r\r\n\r\r\n2\r\r\n3\r\r\n\r\r\n", "_123"},
        {"blank lines of every kind", "\n\r\n\r\r\n\r1\n\r\r\n\r\n\r\n\r2\r\r\n3\r\n\n\r\r\r\n", "_123"},
        {"last line without its end", "1\n2\n3", "123"},
        {"last line without its end after CR CR LF", "1\r\r\n2\r\r\n3", "123"},
        {"last line without its end after blank lines", "1\r\n\r\n2\r\r\n\r\r\n\n3", "1_23"},
        {"CRs at the end of the file", "1\n2\n3\r\r\r", "123"},
        {"one line among blank lines", "\n\r\r\n2\r\r\n\r\n\n", "_2"},
        {"only blank lines", "\r\r\n\n\r\n\r\r\r\n", "_"},
        {"only lone line ends", "\n\n\r\r", ""},
    };
    // Each case checks GetLoadResult as well as the records: a blank or skipped line never counts
    // as a line left out.
    for (const Layout& layout : layouts) {
        for (const auto& c : cases) {
            SCOPED_TRACE("mode " + std::to_string(layout.mode) + ", " + c.name);
            std::string file, saved;
            std::vector<Rec> want;
            // Example: for "1\n\r\n2\n3\n", the digits become the layout's read lines and the
            // bytes between them are copied as they are.
            for (const char* p = c.file; *p; p++) {
                if (*p >= '1' && *p <= '3')
                    file += layout.lines[*p - '1'].read;
                else
                    file += *p;
            }
            // Example: the want string "1_23" gives records 1, blank, 2, 3. saved collects each
            // one's saved form plus "\n", since Save ends every line with LF alone.
            for (const char* p = c.want; *p; p++) {
                const Line& line = layout.lines[*p == '_' ? 3 : *p - '1'];
                want.push_back(line.rec);
                saved += line.saved + "\n";
            }
            WriteTestFile("ends.dat", file);
            CDatabaseCtrl list;
            list.SetMode(layout.mode);
            EXPECT_TRUE(list.Load("ends.dat"));
            EXPECT_EQ(list.GetLoadResult(), CDatabaseCtrl::LOAD_WHOLE);
            EXPECT_EQ(Describe(Records(list)), Describe(want));
            ASSERT_TRUE(list.Save("back.dat"));
            EXPECT_EQ(ReadTestFile("back.dat"), saved);
        }
    }
}

// A file of CR line ends larger than the reader's block, and line ends and blank lines split between two blocks: each
// reads as it does within a block.
TEST(LineEnds, LineEndsAcrossTheReadersBlocks)
{
    // Each product line here is 70 bytes and ends with a lone CR. 3000 of them make 210,000 bytes,
    // more than two blocks of 65536, so lines ending in CR reach every block boundary.
    std::string cr;
    for (int i = 0; i < 3000; i++)
        cr += "P" + std::to_string(10000 + i) + "\tF\t32\t1.000000\t0.000000\tSOME PRODUCT DESCRIPTION\r";
    ASSERT_GT(cr.size(), 65536u * 2);
    WriteTestFile("cr.dat", cr);
    CDatabaseCtrl list;
    list.SetMode(MODE_DATABASE);
    ASSERT_TRUE(list.Load("cr.dat"));
    std::vector<std::string> codes = Codes(list);
    ASSERT_EQ(codes.size(), 3000u);
    for (size_t i = 0; i < codes.size(); i++)
        ASSERT_EQ(codes[i], "P" + std::to_string(10000 + i)) << i;

    // nBlock is taken to be the reader's block size. The cases place the line end so that its
    // first nFirst bytes fall at the end of one block and the rest start the next.
    const size_t nBlock = 65536;
    const struct {
        const char* name;
        const char* end; // what follows the line PAD
        size_t nFirst;   // how many of its bytes are in the first block
        std::vector<std::string> want;
    } cases[] = {
        {"CR | LF", "\r\nLAST\r\n", 1, {"PAD", "LAST"}},
        {"CR | CR LF", "\r\r\nLAST\r\n", 1, {"PAD", "LAST"}},
        {"CR CR | LF", "\r\r\nLAST\r\n", 2, {"PAD", "LAST"}},
        {"CR | CR, no LF", "\r\rLAST\r", 1, {"PAD", "LAST"}},
        {"CR | CRs at the end of the file", "\r\r\r", 1, {"PAD"}},
        {"blank CR LF line, CR | LF", "\r\n\r\nLAST\r\n", 3, {"PAD", "", "LAST"}},
        {"blank CR CR LF line, CR | CR LF", "\n\r\r\nLAST\n", 2, {"PAD", "", "LAST"}},
        {"blank CR CR LF line, CR CR | LF", "\n\r\r\nLAST\n", 3, {"PAD", "", "LAST"}},
        {"lone CR line | text", "\r\rLAST\n", 2, {"PAD", "LAST"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file;
        std::vector<std::string> want;
        // Filler lines are named after their byte offset, which keeps every code distinct. They
        // stop within 200 bytes of the block end, leaving room for PAD.
        while (file.size() < nBlock - 200) {
            want.push_back("L" + std::to_string(file.size()));
            file += want.back() + "\tF\n";
        }
        file += "PAD\t";
        // The x's pad PAD's line so that the file plus the first nFirst bytes of the end comes to
        // exactly nBlock. Example: a 65400-byte file with nFirst 1 gets 65536 - 1 - 65400 = 135
        // x's.
        file += std::string(nBlock - c.nFirst - file.size(), 'x');
        ASSERT_EQ(file.size() + c.nFirst, nBlock);
        file += c.end;
        want.insert(want.end(), c.want.begin(), c.want.end());
        WriteTestFile("split.dat", file);
        CDatabaseCtrl split;
        split.SetMode(MODE_DATABASE);
        ASSERT_TRUE(split.Load("split.dat"));
        EXPECT_EQ(Codes(split), want);
    }
}

// ---- Order lines that cannot be read ----

// In the order layout a line must have the fields up to the quantity, and a whole number there; any other line
// is left out and counted, and the file counts as not read whole. Blank lines are no such line.
TEST(Load, OrderLinesThatAreNotOrderLinesAreLeftOut)
{
    // bRead tells whether the line counts as an order line. Left-out lines make Load answer false
    // with LOAD_LINES_LEFT_OUT and a count of 1.
    struct Case {
        const char* name;
        const char* line;
        bool bRead;
    } cases[] = {
        {"as Save writes it", "B2\t100ML\t4.350000\t2\t0.250000\tCOUGH SYRUP\t3", true},
        {"fields up to the quantity only", "A1\t\t1.5\t3", true},
        {"quantity with a sign and blanks", "A1\t\t1\t -7 \t0\tD\t0", true},
        {"quantity with a plus sign", "A1\t\t1\t+7", true},
        {"quantity of 0", "A1\t\t1\t0\t0\tD\t0", true},
        {"quantity past the limit", "A1\t\t1\t99999999999999999999\t0\tD\t0", true},
        {"price, discount and class not numbers", "A1\t\tabc\t2\tx\tD\tz", true},
        {"extra fields", "A1\t\t1\t2\t0\tD\t0\tmore", true},
        {"tabs turned into spaces", "0412337  32  1.250000  4  0.000000  PARACETAMOL 500MG TABLETS  0", false},
        {"one tab left", "0412337\t32 1.250000 4 0.000000 PARACETAMOL 0", false},
        {"no quantity field", "A1\t\t1.5", false},
        {"empty quantity", "A1\t\t1\t\t0\tD\t0", false},
        {"quantity not a whole number", "A1\t\t1\t2.5\t0\tD\t0", false},
        {"quantity a word", "A1\t\t1\ttwo\t0\tD\t0", false},
        {"quantity with letters after it", "A1\t\t1\t2x\t0\tD\t0", false},
        {"quantity in hex", "A1\t\t1\t0x10", false},
        {"quantity with an exponent", "A1\t\t1\t1e3", false},
        {"quantity only a sign", "A1\t\t1\t-", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // After the case line, the file holds a lone LF (skipped), a line of two spaces, and a
        // line of three tabs. Both of those are read as records without being counted as left out,
        // even though neither has a quantity.
        WriteTestFile("lines.dat", "OK\t\t1\t1\n" + std::string(c.line) + "\n\n  \r\n\t\t\t\n");
        CDatabaseCtrl list;
        list.SetMode(MODE_ORDER);
        EXPECT_EQ(list.Load("lines.dat"), c.bRead);
        EXPECT_EQ(list.GetLoadResult(), c.bRead ? CDatabaseCtrl::LOAD_WHOLE : CDatabaseCtrl::LOAD_LINES_LEFT_OUT);
        EXPECT_EQ(list.GetLinesLeftOut(), c.bRead ? 0 : 1);
        EXPECT_FALSE(list.m_bLoading);
        std::vector<std::string> codes = Codes(list);
        // The blank lines read as before: records without a quantity, which an order with a window drops.
        std::vector<std::string> want = {"OK"};
        // All the case codes are two characters, so substr(0, 2) gives the code of a line that was
        // read.
        if (c.bRead)
            want.push_back(std::string(c.line).substr(0, 2));
        want.insert(want.end(), {"  ", ""});
        EXPECT_EQ(codes, want);
    }

    // The rule is the order layout's: the product file and history files read such lines as before.
    for (int nMode : {MODE_DATABASE, MODE_HISTORY}) {
        // The same two lines that the order layout leaves out, one with spaces for tabs and one
        // with a fractional quantity, are both read in the product and history layouts, and the
        // load counts as whole.
        WriteTestFile("lines.dat", "0412337  32  1.250000  4  0.000000  PARACETAMOL\nA1\t\t1\t2.5\n");
        CDatabaseCtrl list;
        list.SetMode(nMode);
        EXPECT_TRUE(list.Load("lines.dat")) << nMode;
        EXPECT_EQ(list.GetLoadResult(), CDatabaseCtrl::LOAD_WHOLE) << nMode;
        EXPECT_EQ(Codes(list).size(), 2u) << nMode;
    }
}

// ---- Long lines ----

TEST(LongLines, LoadCutsALongLineIntoOneRecord)
{
    // LINE_BUFFER - 1 is the most a line can hold, its line end included. A longer line is cut to
    // that length and the rest of it is dropped, not read as another record.
    const int nLimit = CDatabaseCtrl::LINE_BUFFER - 1; // characters of a line, its line end included
    std::string head = "LONG1\tf\tS\t1\t2\t";
    std::string desc(6000, 'D');
    // "EX\tf\tS\t1\t2\t" is 11 characters, so this line plus its LF is exactly nLimit. The CR line
    // has the same length, so its CR LF reaches one byte past.
    std::string exact = "EX\tf\tS\t1\t2\t" + std::string(nLimit - 11 - 1, 'E'); // fills the buffer with its LF
    std::string crlf = "CR\tf\tS\t1\t2\t" + std::string(nLimit - 11 - 1, 'C');  // CR LF one byte past
    ASSERT_EQ(exact.size() + 1, (size_t)nLimit);
    // The order of lines checks three things: the cut tail of LONG1 does not become a record
    // before NEXT, the exact-size line is kept whole, and the CR LF one byte past makes no extra
    // blank record.
    WriteTestFile("long.dat", head + desc + "\nNEXT\tf\n" + exact + "\n" + crlf + "\r\nEND\n");

    CDatabaseCtrl list;
    list.SetMode(MODE_DATABASE);
    ASSERT_TRUE(list.Load("long.dat"));
    std::vector<Rec> v = Records(list);
    ASSERT_EQ(v.size(), 5u) << Describe(v).substr(0, 300);
    EXPECT_EQ(v[0].code, "LONG1");
    // The description keeps only the characters left in the buffer after the 15-character head.
    EXPECT_EQ(v[0].desc, std::string(nLimit - head.size(), 'D'));
    EXPECT_EQ(v[1].code, "NEXT");
    EXPECT_EQ(v[2].code, "EX");
    EXPECT_EQ(v[2].desc.size(), (size_t)(nLimit - 11 - 1));
    EXPECT_EQ(v[3].code, "CR");
    EXPECT_EQ(v[3].desc, std::string(nLimit - 11 - 1, 'C'));
    EXPECT_EQ(v[4].code, "END");
}

TEST(LongLines, SaveWritesNoLineLoadWouldSplit)
{
    // Each saved line must fit nLimit with its LF. If it did not, Load would cut it and read the
    // remainder as part of nothing.
    const size_t nLimit = CDatabaseCtrl::LINE_BUFFER - 1;
    CDatabaseCtrl list;
    list.SetMode(MODE_ORDER);
    // Judging by their use here, NewItem's arguments are code, quantity, description and class.
    list.AddItem(NewItem("LONGDESC", 2, std::string(4000, 'x').c_str(), CLASS_UNAVAILABLE));
    list.AddItem(NewItem(std::string(3000, 'C').c_str(), 1, "short", CLASS_PART_SUPPLIED));
    list.AddItem(NewItem("LF", 3, "two\nlines", CLASS_OUT_OF_STOCK));
    list.AddItem(NewItem("CR", 5, "two\rlines\r\nmore", CLASS_OUT_OF_STOCK));
    list.AddItem(NewItem("OK", 4, "fine", 0));
    ASSERT_TRUE(list.Save("long.dat"));

    std::string file = ReadTestFile("long.dat");
    size_t nLines = 0, nStart = 0;
    // Save writes no CR at all. The CRs inside descriptions are replaced, as the descriptions read
    // back below show.
    EXPECT_EQ(file.find('\r'), std::string::npos);
    for (size_t i = 0; i < file.size(); i++) {
        if (file[i] == '\n') {
            // i + 1 - nStart is the length of the line just ended, its LF included.
            EXPECT_LE(i + 1 - nStart, nLimit) << "line " << nLines;
            nStart = i + 1;
            nLines++;
        }
    }
    EXPECT_EQ(nLines, 5u);
    // nStart equal to the file size means the file ends with an LF, with nothing after the last
    // line.
    EXPECT_EQ(nStart, file.size());
    // Too long even without a description: cut where the reader cuts, which leaves no order line of it.
    size_t nSecond = file.find('\n') + 1;
    // The 3000-character code alone passes the limit, so its line is nLimit - 1 C's and an LF.
    // Read back, that has no quantity and is the one line left out below.
    EXPECT_EQ(file.substr(nSecond, nLimit), std::string(nLimit - 1, 'C') + "\n");

    CDatabaseCtrl back;
    back.SetMode(MODE_ORDER);
    // Load answers false because one line was left out, yet the other four records are still read.
    EXPECT_FALSE(back.Load("long.dat"));
    EXPECT_EQ(back.GetLinesLeftOut(), 1);
    std::vector<Rec> v = Records(back);
    ASSERT_EQ(v.size(), 4u);
    // The description gives way, so the fields after it survive.
    EXPECT_EQ(v[0].code, "LONGDESC");
    EXPECT_EQ(v[0].qty, 2);
    EXPECT_EQ(v[0].cls, CLASS_UNAVAILABLE);
    EXPECT_EQ(v[0].desc, std::string(v[0].desc.size(), 'x'));
    EXPECT_GT(v[0].desc.size(), 2000u);
    // Each CR and each LF in a description becomes one space: "two\rlines\r\nmore" reads back as
    // "two lines  more".
    EXPECT_EQ(v[1].desc, "two lines");
    EXPECT_EQ(v[1].cls, CLASS_OUT_OF_STOCK);
    EXPECT_EQ(v[2].desc, "two lines  more");
    EXPECT_EQ(v[2].qty, 5);
    EXPECT_EQ(v[2].cls, CLASS_OUT_OF_STOCK);
    EXPECT_EQ(v[3].code, "OK");
    EXPECT_EQ(v[3].qty, 4);
}

// ---- Save ----

TEST(Save, LayoutsOfEachMode)
{
    struct Case {
        int mode;
        std::string want;
    } cases[] = {
        {MODE_DATABASE, "C1\tF2\t50G\t4.350000\t0.500000\tZINC CREAM\n"},
        {MODE_ORDER, "C1\t50G\t4.350000\t2\t0.500000\tZINC CREAM\t2\n"},
        {MODE_RESPONSE, "C1\t50G\t4.350000\t2\t0.500000\tZINC CREAM\tOut Of Stock\n"},
        {MODE_HISTORY, "C1\t50G\t4.350000\t2\t0.500000\tZINC CREAM\tOut Of Stock\n"},
    };
    // The item is added before SetMode, so nothing merges. The expected lines show each layout:
    // product has no quantity or class; order writes the class number (2 here); response and
    // history write the status text instead.
    for (const Case& c : cases) {
        CDatabaseCtrl list;
        CDatabaseItem* p = new CDatabaseItem;
        p->m_pszCode = _strdup("C1");
        p->m_pszField2 = _strdup("F2");
        p->m_pszSize = _strdup("50G");
        p->m_dPrice = 4.35;
        p->m_dDiscount = 0.5;
        p->m_nQty = 2;
        p->m_pszDescription = _strdup("ZINC CREAM");
        p->m_pszStatus = _strdup("Out Of Stock");
        p->m_nClass = CLASS_OUT_OF_STOCK;
        list.AddItem(p);
        list.SetMode(c.mode);
        EXPECT_TRUE(list.Save("out.dat")) << c.mode;
        EXPECT_EQ(ReadTestFile("out.dat"), c.want) << c.mode;
        // Save with an explicit path writes there without making it the list's remembered file.
        EXPECT_EQ(list.m_pszFileName, nullptr);
    }
}

TEST(Save, AbsentTextsAreWrittenEmpty)
{
    CDatabaseCtrl list;
    CDatabaseItem* p = new CDatabaseItem;
    p->m_pszCode = _strdup("Q");
    list.AddItem(p);
    list.SetMode(MODE_RESPONSE);
    ASSERT_TRUE(list.Save("absent.dat"));
    // The null texts are written as empty fields, and the numbers as zero in the response layout's
    // formats.
    EXPECT_EQ(ReadTestFile("absent.dat"), "Q\t\t0.000000\t0\t0.000000\t\t\n");
}

TEST(Save, SearchResultsAndNoFileAreNotSaved)
{
    CDatabaseCtrl list;
    list.AddItem(NewItem("S", 1));
    list.SetMode(MODE_SEARCH);
    DeleteFileA("search.dat");
    // A search list is never saved, and the file is not even created. Save(nullptr) on a list that
    // has no remembered file also answers false.
    EXPECT_FALSE(list.Save("search.dat"));
    EXPECT_FALSE(FileExists("search.dat"));
    EXPECT_FALSE(list.Save(nullptr));
}

TEST(Save, StatusTextIsNotKeptInTheOrderFile)
{
    CDatabaseCtrl list;
    list.SetMode(MODE_ORDER);
    CDatabaseItem* p = NewItem("ST", 3, "ASPIRIN", CLASS_PART_SUPPLIED);
    // The status text is replaced with a different one, to show that the order file keeps the
    // class and drops the status.
    free(p->m_pszStatus);
    p->m_pszStatus = _strdup("2 Ordered");
    list.AddItem(p);
    ASSERT_TRUE(list.Save("Current.dat"));

    CDatabaseCtrl back;
    back.SetMode(MODE_ORDER);
    ASSERT_TRUE(back.Load("Current.dat"));
    ASSERT_NE(back.m_pHead, nullptr);
    EXPECT_EQ(back.m_pHead->m_nClass, CLASS_PART_SUPPLIED);
    EXPECT_EQ(back.m_pHead->m_nQty, 3);
    // Read back in the order layout, the status stays null.
    EXPECT_EQ(S(back.m_pHead->m_pszStatus), "<null>");
}

TEST(Save, ResponseFileReadsBackAsHistory)
{
    CDatabaseCtrl resp;
    CDatabaseItem* a = NewItem("R1", 5, "PARACETAMOL 500MG TABLETS");
    // The comma expression frees the old text first, then assigns the new copy.
    a->m_pszSize = (free(a->m_pszSize), _strdup("32"));
    a->m_dPrice = 0.99;
    a->m_pszStatus = (free(a->m_pszStatus), _strdup("3 Ordered"));
    resp.AddItem(a);
    resp.AddItem(NewItem("R2", 1, "IBUPROFEN 200MG"));
    resp.SetMode(MODE_RESPONSE);
    ASSERT_TRUE(resp.Save("hist.dat"));

    CDatabaseCtrl hist;
    hist.SetMode(MODE_HISTORY);
    ASSERT_TRUE(hist.Load("hist.dat"));
    // A response file read in the history layout gives back the status text. Field2 stays null,
    // and R2 keeps NewItem's zero price.
    EXPECT_EQ(Describe(Records(hist)),
              Describe({{"R1", "<null>", "32", 0.99, 0, 5, "PARACETAMOL 500MG TABLETS", "3 Ordered", 0},
                        {"R2", "<null>", "", 0, 0, 1, "IBUPROFEN 200MG", "", 0}}));
}

TEST(Save, ReplacesTheFileAndLeavesNoTemporaryFile)
{
    EmptyFolder("replace");
    // The old file is 10000 bytes, far longer than the new contents. Any leftover 'o' after the
    // new line would show an in-place overwrite instead of a replacement.
    WriteTestFile("replace\\Current.dat", std::string(10000, 'o'));
    CDatabaseCtrl list;
    list.SetMode(MODE_ORDER);
    list.AddItem(NewItem("N", 1));
    ASSERT_TRUE(list.Save("replace\\Current.dat"));
    EXPECT_EQ(ReadTestFile("replace\\Current.dat"), "N\t\t0.000000\t1\t0.000000\tD\t0\n");
    // Exactly one file remains after each save, so any temporary file used for it is gone. The
    // second save shows a path with a forward slash is handled the same way.
    EXPECT_EQ(FilesIn("replace"), std::vector<std::string>{"Current.dat"});
    ASSERT_TRUE(list.Save("replace/Current.dat"));
    EXPECT_EQ(FilesIn("replace"), std::vector<std::string>{"Current.dat"});
}

// A crash during a save leaves its temporary file ("cvl" and up to four hex digits, ".tmp"); the next start
// removes those, and nothing else.
TEST(Save, LeftoversOfSavesCutShortAreRemoved)
{
    CreateDirectoryA("leftovers", nullptr);
    // A folder with a matching name stays: only files are removed.
    CreateDirectoryA("leftovers\\cvl9.tmp", nullptr);
    // The program's own files that look alike stay: another extension, a name that is not hex, too many digits.
    for (const char* pszName :
         {"cvl1A2B.tmp", "cvlffff.tmp", "CVL7.TMP", "cvl-notes.tmp", "cvl12345.tmp", "cvlzz.tmp", "cvl.tmp",
          "cvl1.tmp.bak", "Current.dat", "xcvl1.tmp", "cvl1.dat", "cvlorder.dat", "cvl1F.dat", "cvl1F"})
        WriteTestFile(std::string("leftovers\\") + pszName, "x");
    // Judging by the names removed and kept, the match ignores case ("CVL7.TMP" goes), and the
    // digits run from one to four hex digits ("cvl12345.tmp" and "cvl.tmp" stay).
    CDatabaseCtrl::RemoveSaveLeftovers("leftovers");
    std::vector<std::string> left = FilesIn("leftovers");
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"Current.dat", "cvl-notes.tmp", "cvl.tmp", "cvl1.dat", "cvl1.tmp.bak",
                                              "cvl12345.tmp", "cvl1F", "cvl1F.dat", "cvl9.tmp", "cvlorder.dat",
                                              "cvlzz.tmp", "xcvl1.tmp"}));
    // A folder that does not exist is passed only to show the call returns without failing the
    // test.
    CDatabaseCtrl::RemoveSaveLeftovers("no-such-folder");
}

// Holds a folder unwritable for as long as it lives. Under Wine, folder permissions
// are the host's, and these tests may run as root: the folder is made immutable.
class CUnwritableFolder
{
public:
    // The host path comes from Wine's wine_get_unix_file_name, found through GetProcAddress. Where
    // that export is absent, m_unix stays empty, the constructor and destructor do nothing, and
    // the test sees the folder still writable and skips.
    explicit CUnwritableFolder(const std::string& folder) : m_folder(folder)
    {
        char szFull[MAX_PATH];
        GetFullPathNameA(folder.c_str(), MAX_PATH, szFull, nullptr);
        typedef char* (*PFN_UNIX)(LPCWSTR);
        auto pfn = (PFN_UNIX)(void*)GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name");
        if (!pfn)
            return;
        WCHAR wsz[MAX_PATH];
        MultiByteToWideChar(CP_ACP, 0, szFull, -1, wsz, MAX_PATH);
        char* pszUnix = pfn(wsz);
        if (!pszUnix)
            return;
        m_unix = pszUnix;
        HeapFree(GetProcessHeap(), 0, pszUnix);
        // chattr +i is tried first and chmod 555 after it. The loop stops as soon as the probe
        // file can no longer be created.
        for (const char* cmd : {"/usr/bin/chattr +i ", "/bin/chmod 555 "}) {
            Run(cmd + Quoted(m_unix));
            if (!Writable())
                return;
        }
    }
    // Both changes are undone whichever one took effect, so the folder is writable again for the
    // saves that follow and for later runs.
    ~CUnwritableFolder()
    {
        if (m_unix.empty())
            return;
        Run("/usr/bin/chattr -i " + Quoted(m_unix) + "; /bin/chmod 755 " + Quoted(m_unix));
    }
    // A file can be created in the folder.
    bool Writable() const
    {
        // CREATE_NEW with no sharing creates a fresh probe file. It is deleted at once, so a
        // successful probe leaves the folder as it was.
        std::string probe = m_folder + "\\probe.tmp";
        HANDLE h = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return false;
        CloseHandle(h);
        DeleteFileA(probe.c_str());
        return true;
    }

private:
    static std::string Quoted(const std::string& path) { return "'" + path + "'"; }
    // Runs a host shell command and waits until it has finished: Wine starts a
    // host program on its own, so the command leaves a marker file when done.
    void Run(const std::string& command) const
    {
        // The marker sits beside the folder, not in it, so it can be created while the folder is
        // unwritable. markerDos is the same file seen through its Windows path.
        std::string marker = m_unix + ".done";
        std::string markerDos = m_folder + ".done";
        DeleteFileA(markerDos.c_str());
        // The appended ": > marker" creates the marker after the command, whether or not the
        // command succeeded.
        std::string cmd = "/bin/sh -c \"" + command + "; : > " + Quoted(marker) + "\"";
        STARTUPINFOA si = {};
        si.cb = sizeof(si);
        PROCESS_INFORMATION pi;
        if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
            return;
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        // Polls every 25 ms for up to 200 tries, about five seconds, and then goes on even if the
        // marker never appeared.
        for (int i = 0; i < 200 && GetFileAttributesA(markerDos.c_str()) == INVALID_FILE_ATTRIBUTES; i++)
            Sleep(25);
        DeleteFileA(markerDos.c_str());
    }
    std::string m_folder;
    std::string m_unix;
};

TEST(SaveFailure, UnwritableFolderLeavesTheOldFileWhole)
{
    // The old file is in the order layout, so the list loads it as one record and remembers its
    // path.
    const std::string old = "OLD\t\t1.000000\t1\t0.000000\tKEPT\t0\n";
    EmptyFolder("locked");
    WriteTestFile("locked\\Current.dat", old);
    CDatabaseCtrl list;
    list.SetMode(MODE_ORDER);
    ASSERT_TRUE(list.Load("locked\\Current.dat"));
    // This list has no window, so AddItem does not save on its own; the file changes only through
    // the Save calls below.
    list.AddItem(NewItem("NEW", 2));
    {
        CUnwritableFolder guard("locked");
        // GTEST_SKIP returns from the test body; the guard's destructor still runs as the block is
        // left.
        if (guard.Writable())
            GTEST_SKIP() << "no way to make a folder unwritable here";
        EXPECT_FALSE(list.Save(nullptr));
        EXPECT_FALSE(list.Save("locked\\Current.dat"));
        EXPECT_EQ(ReadTestFile("locked\\Current.dat"), old);
        // A failed save leaves no temporary file behind in the folder.
        EXPECT_EQ(FilesIn("locked"), std::vector<std::string>{"Current.dat"});
    }
    ASSERT_TRUE(list.Save(nullptr));
    // Once the folder is writable again, Save(nullptr) uses the remembered path and writes OLD
    // followed by NEW.
    EXPECT_EQ(ReadTestFile("locked\\Current.dat"), old + "NEW\t\t0.000000\t2\t0.000000\tD\t0\n");
}

// Makes this program's writes to files fail as a full disk does, for as long as it lives: once
// a number of bytes has gone, the write that crosses the limit writes what fits and fails, and
// every write after it fails. It takes the place of WriteFile in the program's import table.
class CDiskFullAfter
{
public:
    // The limit and the hit flag live in statics because Hook is a plain function pointer put in
    // the import table and cannot reach an instance. Only one object should be alive at a time.
    explicit CDiskFullAfter(DWORD nBytes)
    {
        s_nLeft = nBytes;
        s_bHit = false;
        s_pfnReal = Swap(Hook);
    }
    // Puts back the pointer saved at construction, so writes after the object's scope reach the
    // real WriteFile.
    ~CDiskFullAfter() { Swap(s_pfnReal); }
    // Whether a write met the limit.
    static bool Hit() { return s_bHit; }

private:
    typedef BOOL(WINAPI* PFN_WRITEFILE)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);

    // The import table's page is made writable only for the swap, then given back its old
    // protection. The entry held before the swap is returned so it can be restored.
    static PFN_WRITEFILE Swap(PFN_WRITEFILE pfn)
    {
        PFN_WRITEFILE* pSlot = &__imp_WriteFile;
        DWORD dwOld;
        VirtualProtect(pSlot, sizeof(*pSlot), PAGE_READWRITE, &dwOld);
        PFN_WRITEFILE pfnOld = *pSlot;
        *pSlot = pfn;
        VirtualProtect(pSlot, sizeof(*pSlot), dwOld, &dwOld);
        return pfnOld;
    }
    // A write that fits passes through and uses up what it wrote. Example: with 1000 bytes left, a
    // 600-byte write succeeds and leaves 400. A following 600-byte write writes 400 bytes, reports
    // 400 written, and fails with ERROR_DISK_FULL, leaving 0.
    static BOOL WINAPI Hook(HANDLE hFile, LPCVOID pData, DWORD cb, LPDWORD pcbWritten, LPOVERLAPPED pOverlapped)
    {
        if (cb <= s_nLeft) {
            BOOL bOK = s_pfnReal(hFile, pData, cb, pcbWritten, pOverlapped);
            if (bOK && pcbWritten)
                s_nLeft -= *pcbWritten;
            return bOK;
        }
        s_bHit = true;
        DWORD cbDone = 0;
        if (s_nLeft > 0)
            s_pfnReal(hFile, pData, s_nLeft, &cbDone, pOverlapped);
        s_nLeft = 0;
        if (pcbWritten)
            *pcbWritten = cbDone;
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }

    static DWORD s_nLeft;
    static bool s_bHit;
    static PFN_WRITEFILE s_pfnReal;
};
DWORD CDiskFullAfter::s_nLeft;
bool CDiskFullAfter::s_bHit;
CDiskFullAfter::PFN_WRITEFILE CDiskFullAfter::s_pfnReal;

// However far the new contents got, a save that fails leaves the old file as it was.
TEST(SaveFailure, DiskFullHalfWayLeavesTheOldFileWhole)
{
    const std::string old = "OLD\t\t1.000000\t1\t0.000000\tKEPT\t0\n";
    CDatabaseCtrl list;
    list.SetMode(MODE_ORDER);
    // 4000 lines of about 60 bytes each make a file far larger than any of the three limits below,
    // so every save attempt meets the limit.
    for (int i = 0; i < 4000; i++)
        list.AddItem(NewItem(("NEW" + std::to_string(i)).c_str(), 2, "A DESCRIPTION LONG ENOUGH TO FILL THE FILE"));
    // Room for nothing, for part of the first block written, for more than a block.
    for (DWORD nRoom : {0u, 1000u, 100000u}) {
        SCOPED_TRACE(nRoom);
        EmptyFolder("full");
        WriteTestFile("full\\Current.dat", old);
        {
            CDiskFullAfter full(nRoom);
            EXPECT_FALSE(list.Save("full\\Current.dat"));
            EXPECT_TRUE(CDiskFullAfter::Hit());
        }
        // Whatever part of the new contents was written, the old file is unchanged and no
        // temporary file remains.
        EXPECT_EQ(ReadTestFile("full\\Current.dat"), old);
        EXPECT_EQ(FilesIn("full"), std::vector<std::string>{"Current.dat"});
    }
    // With room again the same list is saved whole.
    ASSERT_TRUE(list.Save("full\\Current.dat"));
    CDatabaseCtrl back;
    back.SetMode(MODE_ORDER);
    ASSERT_TRUE(back.Load("full\\Current.dat"));
    // The same list saves and reads back whole once writes succeed again, so a failed save leaves
    // the records in memory as they were.
    EXPECT_EQ(Records(back).size(), 4000u);
}

TEST(SaveFailure, FileInUseLeavesTheOldFileWhole)
{
    const std::string old = std::string(5000, 'k') + "\n";
    EmptyFolder("inuse");
    WriteTestFile("inuse\\Current.dat", old);
    // Share mode 0 keeps the file open with no sharing allowed, so the save cannot open or replace
    // it until the handle is closed.
    HANDLE h = CreateFileA("inuse\\Current.dat", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CDatabaseCtrl list;
    list.SetMode(MODE_ORDER);
    list.AddItem(NewItem("NEW", 2));
    EXPECT_FALSE(list.Save("inuse\\Current.dat"));
    CloseHandle(h);
    EXPECT_EQ(ReadTestFile("inuse\\Current.dat"), old);
    EXPECT_EQ(FilesIn("inuse"), std::vector<std::string>{"Current.dat"});
}

TEST(SaveFailure, MissingFolder)
{
    CDatabaseCtrl list;
    list.SetMode(MODE_ORDER);
    list.AddItem(NewItem("NEW", 2));
    EXPECT_FALSE(list.Save("nosuchfolder\\Current.dat"));
    // A failed save does not create the folder named in its path.
    EXPECT_FALSE(FileExists("nosuchfolder"));
}

// ---- FindItem ----

// The first record of the code in list order, as a scan from the head finds it.
CDatabaseItem* ScanFor(const CDatabaseCtrl& list, const char* pszCode, int* pnPos)
{
    // strcmp matches case exactly. When no code matches, *pnPos is left untouched.
    int n = 0;
    for (CDatabaseItem* p = list.m_pHead; p; p = p->m_pNext, n++) {
        if (strcmp(p->m_pszCode, pszCode) == 0) {
            *pnPos = n;
            return p;
        }
    }
    return nullptr;
}

void ExpectIndexAgreesWithScan(CDatabaseCtrl& list, const std::vector<std::string>& codes, const char* when)
{
    for (const std::string& code : codes) {
        // Both positions start at -7, so for a code that is not there, FindItem must also leave
        // its position unchanged to agree with the scan.
        int nWant = -7, nGot = -7;
        CDatabaseItem* pWant = ScanFor(list, code.c_str(), &nWant);
        CDatabaseItem* pGot = list.FindItem(code.c_str(), &nGot);
        EXPECT_EQ(pGot, pWant) << when << " code " << code;
        EXPECT_EQ(nGot, nWant) << when << " code " << code;
    }
}

TEST(FindItem, AgreesWithScanOnDuplicatesAndRemovals)
{
    std::vector<std::string> codes = {"A", "B", "C", "D", "a", "E", "missing", ""};
    CDatabaseCtrl list;
    // Filled before SetMode: duplicates stay.
    unsigned seed = 12345;
    // A fixed linear congruential sequence, so every run builds and removes records in the same
    // order. Only the upper bits, after the shift, are used.
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int i = 0; i < 60; i++)
        list.AddItem(NewItem(codes[next() % 6].c_str(), 1, std::to_string(i).c_str()));
    ExpectIndexAgreesWithScan(list, codes, "filled");
    // SetMode after filling must give the same answers as the scan, with the duplicates still
    // present.
    list.SetMode(MODE_SEARCH);
    ExpectIndexAgreesWithScan(list, codes, "after SetMode");

    int nCount = 60;
    for (int step = 0; nCount > 0; step++) {
        // Every third step removes the head; the others remove a pseudo-random position among the
        // nCount records left.
        int nPos = step % 3 == 0 ? 0 : (int)(next() % (unsigned)nCount);
        list.RemoveItem(nPos);
        nCount--;
        ExpectIndexAgreesWithScan(list, codes, ("removal " + std::to_string(step)).c_str());
        // At step 20, the tail's code may also appear earlier. Adding it again must raise the
        // quantity of the first record of that code in list order, not the tail's.
        if (step == 20) {
            // Merging adds to the first record of the code.
            int nPosBefore = -1;
            CDatabaseItem* pFirst = ScanFor(list, list.m_pTail->m_pszCode, &nPosBefore);
            int nQty = pFirst->m_nQty;
            list.AddItem(NewItem(list.m_pTail->m_pszCode, 5));
            EXPECT_EQ(pFirst->m_nQty, nQty + 5);
            list.AddItem(NewItem("F", 1));
            nCount++;
            codes.push_back("F");
            ExpectIndexAgreesWithScan(list, codes, "after merge and append");
        }
    }
    EXPECT_EQ(list.m_pHead, nullptr);
    EXPECT_EQ(list.m_pTail, nullptr);
    // RemoveItem at 0 or -1 on an empty list must leave it empty without failing.
    list.RemoveItem(0);
    list.RemoveItem(-1);
    ExpectIndexAgreesWithScan(list, codes, "empty");
}

TEST(FindItem, MissingCodeLeavesPositionAndRemoveAllEmptiesIndex)
{
    CDatabaseCtrl list;
    list.SetMode(MODE_DATABASE);
    list.AddItem(NewItem("X1", 0));
    list.AddItem(NewItem("X2", 0));
    int nPos = 99;
    // FindItem matches case, so "x1" finds nothing and the position stays 99.
    EXPECT_EQ(list.FindItem("x1", &nPos), nullptr);
    EXPECT_EQ(nPos, 99);
    EXPECT_NE(list.FindItem("X2", &nPos), nullptr);
    EXPECT_EQ(nPos, 1);
    // Position 5 lies past the two records, and the call removes nothing.
    list.RemoveItem(5);
    EXPECT_EQ(Records(list).size(), 2u);
    list.RemoveAll();
    // After RemoveAll the lookup no longer finds the old X2. A re-added X2 is found at the head,
    // position 0.
    EXPECT_EQ(list.FindItem("X2", &nPos), nullptr);
    list.AddItem(NewItem("X2", 0));
    EXPECT_EQ(list.FindItem("X2", &nPos), list.m_pHead);
    EXPECT_EQ(nPos, 0);
}

// ---- Lists with a window ----

// A blank CR LF line is such a line too, a record of quantity 0. (A quantity that is empty or not a number makes a
// line that is not an order line: OrderLinesThatAreNotOrderLinesAreLeftOut.)
TEST_F(WindowedList, ZeroQuantityOrderLinesDropOnRefreshAndVanishFromTheFile)
{
    // The file holds Z0 with quantity 0, a blank CR LF line (a record of quantity 0), OK, and two
    // A lines whose quantities 2 and -2 merge to 0. Only OK keeps a quantity other than 0, so it
    // is the one record left.
    WriteTestFile("Current.dat", "Z0\t\t1\t0\n\r\nOK\t\t2\t3\tx\tKEEP\t0\nA\t\t1\t2\nA\t\t1\t-2\n");
    m_list.SetMode(MODE_ORDER);
    ASSERT_TRUE(m_list.Load("Current.dat"));
    std::vector<Rec> v = Records(m_list);
    ASSERT_EQ(v.size(), 1u) << Describe(v);
    EXPECT_EQ(v[0].code, "OK");
    ExpectRowsMatchRecords();
    // Loading does not save.
    EXPECT_NE(ReadTestFile("Current.dat").find("Z0"), std::string::npos);
    // In a windowed order list, AddItem saves the whole list on its own. OK's discount "x" is
    // written back as 0.000000, and the zero-quantity lines are no longer in the file.
    m_list.AddItem(NewItem("NEW", 1));
    EXPECT_EQ(ReadTestFile("Current.dat"),
              "OK\t\t2.000000\t3\t0.000000\tKEEP\t0\nNEW\t\t0.000000\t1\t0.000000\tD\t0\n");
}

TEST_F(WindowedList, OrderListMergesSavesAndKeepsItsBlankRow)
{
    DeleteFileA("order.dat");
    m_list.SetMode(MODE_ORDER);
    // An absent file gives false, yet the list still shows its blank row and later saves to that
    // file on their own.
    EXPECT_FALSE(m_list.Load("order.dat"));
    ExpectRowsMatchRecords();
    EXPECT_EQ(m_list.GetItemCount(), 1);

    m_list.AddItem(NewItem("P1", 2, "PARACETAMOL 500MG TABLETS"));
    m_list.AddItem(NewItem("P2", 1, "ASPIRIN 75MG"));
    // The automatic save has already written the file after the second AddItem.
    EXPECT_NE(ReadTestFile("order.dat").find("P2\t"), std::string::npos);
    // Merging keeps the first record's description and adds to its quantity: 2 + 3 = 5, which
    // column 7 shows.
    m_list.AddItem(NewItem("P1", 3, "ignored"));
    ExpectRowsMatchRecords();
    EXPECT_EQ(m_list.GetItemCount(), 3);
    EXPECT_EQ(std::string(m_list.GetItemText(0, 7)), "5");
    EXPECT_EQ(ReadTestFile("order.dat"), "P1\t\t0.000000\t5\t0.000000\tPARACETAMOL 500MG TABLETS\t0\n"
                                         "P2\t\t0.000000\t1\t0.000000\tASPIRIN 75MG\t0\n");

    // A line whose quantity becomes 0 goes; the selected line stays selected.
    m_list.AddItem(NewItem("P3", 1, "IBUPROFEN"));
    // Row 2 is P3. Once the head's quantity is 0, UpdateRow drops P1's row, and the selection
    // moves to row 1, where P3 now is.
    m_list.SelectRow(2);
    m_list.m_pHead->m_nQty = 0;
    m_list.UpdateRow(0);
    ExpectRowsMatchRecords();
    EXPECT_EQ(m_list.m_nCurRow, 1);
    EXPECT_EQ((CDatabaseItem*)m_list.GetItemData(1), m_list.m_pTail);
    EXPECT_EQ(ReadTestFile("order.dat"), "P2\t\t0.000000\t1\t0.000000\tASPIRIN 75MG\t0\n"
                                         "P3\t\t0.000000\t1\t0.000000\tIBUPROFEN\t0\n");

    // After RemoveAll, only the blank row is left.
    m_list.RemoveAll();
    ExpectRowsMatchRecords();
    EXPECT_EQ(m_list.GetItemCount(), 1);
    EXPECT_EQ(m_list.m_pHead, nullptr);
    // RemoveAll does not save.
    EXPECT_NE(ReadTestFile("order.dat"), "");
}

// ---- Quantities ----

TEST(Quantities, NeverWrap)
{
    // Each case is {a, b, expected sum}. Sums past either limit stop there, and mixed signs such
    // as INT_MAX + INT_MIN = -1 add normally.
    const int cases[][3] = {{INT_MAX, INT_MAX, INT_MAX}, {INT_MAX, 1, INT_MAX},
                            {INT_MAX - 1, 1, INT_MAX},   {INT_MIN, -5, INT_MIN},
                            {INT_MIN, INT_MIN, INT_MIN}, {-5, 7, 2},
                            {INT_MAX, INT_MIN, -1},      {2, 3, 5}};
    for (const auto& c : cases)
        EXPECT_EQ(AddQuantities(c[0], c[1]), c[2]) << c[0] << " + " << c[1];
}

TEST(Quantities, OnlyWhatFitsAndIsAtLeastOneIsSentAsItStands)
{
    // INT_MAX is not sendable, since it is also the value that an overflowing sum or a too-long
    // number stops at.
    for (int nQty : {1, 2, 99999, INT_MAX - 1})
        EXPECT_TRUE(IsSendableQuantity(nQty)) << nQty;
    for (int nQty : {0, -1, -5, INT_MIN, INT_MAX})
        EXPECT_FALSE(IsSendableQuantity(nQty)) << nQty;
}

// Two lines of one code are merged by their sum, held at the limit; a number too long for an int reads as the
// limit, so it is never sent as it stands.
TEST(Quantities, OrderFileLinesMergeWithoutWrapping)
{
    // 5433012 gives INT_MAX + INT_MAX, held at INT_MAX. 6666666 gives -5 + INT_MIN, held at
    // INT_MIN. The twenty-digit numbers read as INT_MAX and INT_MIN.
    WriteTestFile("wrap.dat", OrderLine("5433012", INT_MAX) + OrderLine("5433012", INT_MAX) + OrderLine("6666666", -5) +
                                  OrderLine("6666666", INT_MIN) +
                                  "7777777\t\t1.000000\t99999999999999999999\t0.000000\tD\t0\n" +
                                  "8888888\t\t1.000000\t-99999999999999999999\t0.000000\tD\t0\n");
    CDatabaseCtrl list;
    list.SetMode(MODE_ORDER);
    ASSERT_TRUE(list.Load("wrap.dat"));
    std::vector<int> quantities;
    for (const CDatabaseItem* p = list.m_pHead; p; p = p->m_pNext)
        quantities.push_back(p->m_nQty);
    EXPECT_EQ(quantities, (std::vector<int>{INT_MAX, INT_MIN, INT_MAX, INT_MIN}));
}

// ---- A file that cannot be read whole ----

// More than one block of the reader, so that the failing read comes after lines were read.
std::string LongOrderFile()
{
    // Each line is 55 bytes, so 2000 lines make 110,000 bytes, more than a block of 65536.
    std::string s;
    for (int i = 0; i < 2000; i++)
        s += "C" + std::to_string(10000 + i) + "\t\t1.000000\t1\t0.000000\tSOME PRODUCT DESCRIPTION\t0\n";
    return s;
}

TEST_F(WindowedList, ReadErrorAnswersFalseAndNoAutomaticSaveReplacesTheFile)
{
    const std::string file = LongOrderFile();
    WriteTestFile("Current.dat", file);
    m_list.SetMode(MODE_ORDER);
    {
        // Load runs while CFailingReads is alive, and reads go back to normal once the block
        // closes.
        CFailingReads failing(1);
        ASSERT_TRUE(failing.Active());
        EXPECT_FALSE(m_list.Load("Current.dat"));
    }
    EXPECT_FALSE(m_list.m_bLoading);
    // What was read before the failure stays.
    size_t nRead = Records(m_list).size();
    // Part of the file was read, but not all 2000 lines.
    EXPECT_GT(nRead, 0u);
    EXPECT_LT(nRead, 2000u);
    ExpectRowsMatchRecords();

    // Neither AddItem nor UpdateRow saves after a load that was cut short. The file stays exactly
    // as it was, so the unread lines are not lost.
    m_list.AddItem(NewItem("NEW", 1));
    m_list.m_pHead->m_nQty = 7;
    m_list.UpdateRow(0);
    EXPECT_EQ(ReadTestFile("Current.dat"), file);

    // A save asked for replaces it; from then on the order saves itself again.
    ASSERT_TRUE(m_list.Save(nullptr));
    m_list.AddItem(NewItem("LATER", 2));
    std::string saved = ReadTestFile("Current.dat");
    EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), (long)nRead + 2);
    EXPECT_NE(saved.find("LATER\t"), std::string::npos);
}

TEST_F(WindowedList, FileThatCannotBeOpenedIsNotReplacedByAnAutomaticSave)
{
    const std::string file = OrderLine("OLD", 3);
    WriteTestFile("Current.dat", file);
    m_list.SetMode(MODE_ORDER);
    // Share mode 0 makes the Load below fail to open the file.
    HANDLE hBusy = CreateFileA("Current.dat", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(hBusy, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(m_list.Load("Current.dat"));
    CloseHandle(hBusy);
    m_list.AddItem(NewItem("NEW", 1));
    EXPECT_EQ(ReadTestFile("Current.dat"), file);

    // Read whole at last: the order saves itself again.
    ASSERT_TRUE(m_list.Load(nullptr));
    EXPECT_EQ(Codes(m_list), (std::vector<std::string>{"NEW", "OLD"}));
    m_list.AddItem(NewItem("NEXT", 1));
    EXPECT_EQ(ReadTestFile("Current.dat"), OrderLine("NEW", 1) + OrderLine("OLD", 3) + OrderLine("NEXT", 1));
}

TEST_F(WindowedList, LoadTellsWhatItFoundOfTheFile)
{
    m_list.SetMode(MODE_ORDER);
    DeleteFileA("found.dat");
    // Each Load below reports through GetLoadResult and GetLoadError why it answered false. Absent
    // is reported apart from unopened, a folder and part read.
    EXPECT_FALSE(m_list.Load("found.dat"));
    EXPECT_EQ(m_list.GetLoadResult(), CDatabaseCtrl::LOAD_MISSING);

    WriteTestFile("found.dat", LongOrderFile());
    HANDLE hBusy = CreateFileA("found.dat", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(hBusy, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(m_list.Load("found.dat"));
    EXPECT_EQ(m_list.GetLoadResult(), CDatabaseCtrl::LOAD_UNOPENED);
    EXPECT_EQ(m_list.GetLoadError(), (DWORD)ERROR_SHARING_VIOLATION);
    CloseHandle(hBusy);
    CreateDirectoryA("found-folder.dat", nullptr);
    EXPECT_FALSE(m_list.Load("found-folder.dat"));
    EXPECT_EQ(m_list.GetLoadResult(), CDatabaseCtrl::LOAD_FOLDER);
    EXPECT_NE(m_list.GetLoadError(), 0u);
    // This whole load appends 2000 records; RemoveAll clears them, so the later counts start from
    // empty.
    m_list.Load("found.dat"); // a file read whole has no error
    EXPECT_EQ(m_list.GetLoadError(), 0u);
    m_list.RemoveAll();
    {
        CFailingReads failing(1);
        ASSERT_TRUE(failing.Active());
        EXPECT_FALSE(m_list.Load("found.dat"));
    }
    EXPECT_EQ(m_list.GetLoadResult(), CDatabaseCtrl::LOAD_PART);
    m_list.RemoveAll();
    // Read without failures, the list holds exactly the 2000 lines once more.
    EXPECT_TRUE(m_list.Load("found.dat"));
    EXPECT_EQ(m_list.GetLoadResult(), CDatabaseCtrl::LOAD_WHOLE);
    EXPECT_EQ(Records(m_list).size(), 2000u);
}

// Read only in part: the file is kept whole under a new name beside it and the lines read take its place, so
// the order saves itself again.
TEST_F(WindowedList, FileReadInPartIsKeptUnderANewNameAndSavesWorkAgain)
{
    EmptyFolder("part");
    const std::string file = LongOrderFile();
    WriteTestFile("part\\Current.dat", file);
    m_list.SetMode(MODE_ORDER);
    CString strKept;
    // Before any load there is no unread file to keep, so the call answers false.
    EXPECT_FALSE(m_list.KeepUnreadFile(strKept)); // nothing loaded yet
    {
        CFailingReads failing(1);
        ASSERT_TRUE(failing.Active());
        EXPECT_FALSE(m_list.Load("part\\Current.dat"));
    }
    size_t nRead = Records(m_list).size();
    ASSERT_GT(nRead, 0u);
    ASSERT_LT(nRead, 2000u);

    // The old file is moved under a name of the form "part\Current (kept ...).dat", and the nRead
    // lines are written in its place. Those lines match the start of the old file byte for byte.
    ASSERT_TRUE(m_list.KeepUnreadFile(strKept));
    std::string kept = (const char*)strKept;
    EXPECT_EQ(kept.compare(0, 19, "part\\Current (kept "), 0) << kept;
    EXPECT_EQ(kept.substr(kept.size() - 5), ").dat") << kept;
    EXPECT_EQ(ReadTestFile(kept), file);
    std::string now = ReadTestFile("part\\Current.dat");
    EXPECT_EQ(std::count(now.begin(), now.end(), '\n'), (long)nRead);
    EXPECT_EQ(file.compare(0, now.size(), now), 0);
    // After the file is kept, the load counts as whole, which lets automatic saves resume.
    EXPECT_EQ(m_list.GetLoadResult(), CDatabaseCtrl::LOAD_WHOLE);

    m_list.AddItem(NewItem("LATER", 2));
    now = ReadTestFile("part\\Current.dat");
    EXPECT_EQ(std::count(now.begin(), now.end(), '\n'), (long)nRead + 1);
    EXPECT_NE(now.find("LATER\t"), std::string::npos);
    // Only Current.dat and the kept copy are in the folder.
    EXPECT_EQ(FilesIn("part").size(), 2u);
    EXPECT_FALSE(m_list.KeepUnreadFile(strKept)); // only once
}

// An order file that another tool changed (its tabs turned into spaces) is not taken as an empty order: the lines
// that are order lines are read, no automatic save replaces the file, and it can be kept whole under a new name.
TEST_F(WindowedList, OrderFileWithLinesLeftOutIsNotReplacedAndCanBeKept)
{
    EmptyFolder("spaces");
    // The two lines with spaces for tabs are left out. The blank CR LF at the end is read as a
    // record of quantity 0, which the windowed order then drops, leaving only GOOD.
    const std::string file = "0412337  32  1.250000  4  0.000000  PARACETAMOL 500MG TABLETS  0\r\n" +
                             OrderLine("GOOD", 2) + "0500100  28  3.400000  2  0.000000  OMEPRAZOLE 20MG  0\r\n\r\n";
    WriteTestFile("spaces\\Current.dat", file);
    m_list.SetMode(MODE_ORDER);
    EXPECT_FALSE(m_list.Load("spaces\\Current.dat"));
    EXPECT_EQ(m_list.GetLoadResult(), CDatabaseCtrl::LOAD_LINES_LEFT_OUT);
    EXPECT_EQ(m_list.GetLinesLeftOut(), 2);
    EXPECT_EQ(Codes(m_list), std::vector<std::string>{"GOOD"});
    ExpectRowsMatchRecords();

    m_list.AddItem(NewItem("NEW", 1));
    // With lines left out, AddItem does not save, and the file keeps its original bytes.
    EXPECT_EQ(ReadTestFile("spaces\\Current.dat"), file);

    CString strKept;
    // The file is kept unchanged under the new name. The records read, GOOD and NEW, replace it,
    // and later additions save automatically without touching the kept copy.
    ASSERT_TRUE(m_list.KeepUnreadFile(strKept));
    EXPECT_EQ(ReadTestFile((const char*)strKept), file);
    EXPECT_EQ(ReadTestFile("spaces\\Current.dat"), OrderLine("GOOD", 2) + OrderLine("NEW", 1));
    m_list.AddItem(NewItem("LATER", 3));
    EXPECT_EQ(ReadTestFile("spaces\\Current.dat"), OrderLine("GOOD", 2) + OrderLine("NEW", 1) + OrderLine("LATER", 3));
    EXPECT_EQ(ReadTestFile((const char*)strKept), file);
}

// The sort saves the order and reads it back; when only the reading fails, the file
// still holds the sorted lines, which stay in memory, so later changes save as before.
TEST_F(WindowedList, SortWhoseReadBackFailsKeepsSavingTheOrder)
{
    WriteTestFile("Current.dat", OrderLine("B", 1, "BETA") + OrderLine("A", 2, "ALPHA", CLASS_UNAVAILABLE));
    m_list.SetMode(MODE_ORDER);
    ASSERT_TRUE(m_list.Load("Current.dat"));
    {
        // Only the read that SortByStatus does after saving fails. The save goes through and the
        // sorted records stay in memory.
        CFailingReads failing(0);
        ASSERT_TRUE(failing.Active());
        m_list.SortByStatus();
    }
    // After the sort, A (class CLASS_UNAVAILABLE) comes before B.
    const std::string sorted = OrderLine("A", 2, "ALPHA", CLASS_UNAVAILABLE) + OrderLine("B", 1, "BETA");
    EXPECT_EQ(Codes(m_list), (std::vector<std::string>{"A", "B"}));
    ExpectRowsMatchRecords();
    EXPECT_EQ(ReadTestFile("Current.dat"), sorted);

    m_list.AddItem(NewItem("C", 5, "GAMMA"));
    EXPECT_EQ(ReadTestFile("Current.dat"), sorted + OrderLine("C", 5, "GAMMA"));
}

TEST_F(WindowedList, SetModeShowsRecordsLinkedBeforeWithoutMerging)
{
    // Before SetMode the windowed list shows no rows and does not merge: both D records and the
    // zero-quantity E stay linked.
    m_list.AddItem(NewItem("D", 1, "first"));
    m_list.AddItem(NewItem("D", 2, "second"));
    m_list.AddItem(NewItem("E", 0, "zero"));
    EXPECT_EQ(m_list.GetItemCount(), 0);
    // SetMode puts up a row for every linked record, including E with quantity 0, in list order.
    // Row 1 holds the second D.
    m_list.SetMode(MODE_RESPONSE);
    ExpectRowsMatchRecords();
    EXPECT_EQ(m_list.GetItemCount(), 3);
    EXPECT_EQ(std::string(m_list.GetItemText(1, 2)), "second");
    m_list.RemoveItem(0);
    ExpectRowsMatchRecords();
    int nPos = -1;
    // Once the first D is removed, the second D is at the head and keeps its own quantity 2.
    EXPECT_EQ(m_list.FindItem("D", &nPos), m_list.m_pHead);
    EXPECT_EQ(nPos, 0);
    EXPECT_EQ(m_list.m_pHead->m_nQty, 2);
}

} // namespace
