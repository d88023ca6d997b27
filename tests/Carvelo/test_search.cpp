// Product search (MatchWords, Search) and the sort of the order (SortByStatus).
#include "Carvelo/DatabaseCtrl.h"
#include "tests/Carvelo/ItemTestHelpers.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Columns of the result rows read here: description in 2 and quantity in 7.
enum { COL_DESCRIPTION = 2, COL_QTY = 7 };

// ---- MatchWords ----

TEST(MatchWords, Table)
{
    // Description and size are joined with nothing between. A1021 with "XYZ" makes 1024
    // characters, and the cut at 1023 keeps "XY", so " xy" is found and " xyz" is not.
    const std::string A1021(1021, 'A');
    // The rules the cases pin: the first word must begin the joined description and size unless
    // the text starts with a blank, as "cream50" finding "CREAM" with "50G" shows. Later words may
    // sit anywhere and in any order. Each word needs its own occurrence, one that uses no
    // character an earlier word took. Letters a to z match either case.
    struct Case {
        std::string desc, text, size;
        bool want;
    } cases[] = {
        {"Aspirin 75MG", "asp", "", true},
        {"CHILDREN'S ASPIRIN", "asp", "", false},
        {"PARACETAMOL 500MG TABLETS", "para 500", "32", true},
        {"PARACETAMOL 500MG TABLETS", "tab 500", "32", false},
        {"PARACETAMOL 500MG TABLETS", " tab 500", "32", true},
        {"PARACETAMOL 500MG TABLETS", "para tablets 500", "32", true},
        {"PARACETAMOL 500MG TABLETS", "para  500   tablets", "32", true},
        {"PARACETAMOL 500MG TABLETS", " 500 500", "32", false},
        {"PARACETAMOL 500MG TABLETS", " 500 500", "500", true},
        {"PARACETAMOL 500MG TABLETS", "para 600", "32", false},
        {"CREAM", "cream50", "50G", true},
        {"CREAM", " 50g cream", "50G", true},
        {"CREAM", "cream 0g", "50G", true},
        // The first word's occurrence is used up; a later word needs one of its own.
        {"PARA", "para para", "", false},
        {"PARAPARA", "para para", "", true},
        // A used character ends an occurrence: AB cannot use the A that AA took.
        {"AAB", " aa ab", "", true},
        {"AAB", " ab aa", "", false},
        {"AB", "abcd", "CD", true},
        {"AB", "abc", "", false},
        // No first word: nothing matches; spaces alone match everything.
        {"X", "", "Y", false},
        {"", "", "", false},
        {"X", "   ", "Y", true},
        {"", " ", "", true},
        // Only a to z change case.
        {"\xC9"
         "CLAIR",
         "\xE9", "", false},
        {"\xE9"
         "clair",
         "\xE9"
         "CL",
         "", true},
        // Description and size together are cut at 1023 characters.
        {std::string(1000, 'A'), " xyz", "XYZ", true},
        {A1021, " xy", "XYZ", true},
        {A1021, " xyz", "XYZ", false},
        {std::string(1100, 'A') + "XYZ", " xyz", "", false},
        // So is the text: a word past the cut is not looked for, and a long word is cut.
        {"PLAIN", std::string(1030, ' ') + "zzz", "", true},
        {"A" + std::string(1022, 'B') + "CCC", "a" + std::string(2000, 'b'), "", true},
        {"A" + std::string(1021, 'B'), "a" + std::string(2000, 'b'), "", false},
    };
    for (const Case& c : cases) {
        // Description and text are cut to 40 characters in the message so the long cases stay
        // readable.
        EXPECT_EQ(CDatabaseCtrl::MatchWords(c.desc.c_str(), c.text.c_str(), c.size.c_str()), c.want)
            << "description '" << c.desc.substr(0, 40) << "' text '" << c.text.substr(0, 40) << "' size '" << c.size
            << "'";
    }
    // Null description and size act as empty: a word finds nothing, and blanks alone still match.
    EXPECT_FALSE(CDatabaseCtrl::MatchWords(nullptr, "x", nullptr));
    EXPECT_TRUE(CDatabaseCtrl::MatchWords(nullptr, " ", nullptr));
}

// ---- Search ----

class SearchTest : public ::testing::Test
{
protected:
    // Products live in a list set to MODE_DATABASE before any test adds to it.
    void SetUp() override { m_products.SetMode(MODE_DATABASE); }
    // Each call searches into a new MODE_SEARCH list, so no result carries over. It requires every
    // result to show quantity 0, then returns their codes in list order.
    std::vector<std::string> Find(const char* pszText, int nMax = 200)
    {
        CDatabaseCtrl results;
        results.SetMode(MODE_SEARCH);
        results.Search(&m_products, pszText, nMax);
        for (const CDatabaseItem* p = results.m_pHead; p; p = p->m_pNext)
            EXPECT_EQ(p->m_nQty, 0);
        return Codes(results);
    }
    CDatabaseCtrl m_products;
};

TEST_F(SearchTest, CodePrefixOrWordsInProductFileOrder)
{
    m_products.AddItem(NewItem("X1", 0, "Aspirin 300MG", 0, "32"));
    m_products.AddItem(NewItem("ASP100", 0, "DISPERSIBLE TABLETS", 0, "100"));
    m_products.AddItem(NewItem("X2", 0, "CHILDREN'S ASPIRIN", 0, "16"));
    m_products.AddItem(NewItem("asp200", 0, "GEL", 0, "30G"));
    m_products.AddItem(NewItem("A 1", 0, "ZZZ", 0, ""));
    m_products.AddItem(NewItem("P5", 0, "PARACETAMOL 500MG TABLETS", 0, "32"));
    m_products.AddItem(NewItem("P6", 0, "PARACETAMOL 500MG CAPLETS", 0, "16"));
    struct Case {
        const char* text;
        std::vector<std::string> want;
    } cases[] = {
        {"asp", {"X1", "ASP100", "asp200"}}, {"ASP1", {"ASP100"}},     {"a 1", {"A 1"}},
        {"para 500", {"P5", "P6"}},          {"para tablets", {"P5"}}, {" tab 500", {"P5"}},
        {" tab", {"ASP100", "P5"}},          {"gel", {"asp200"}},      {"nothing", {}},
    };
    // A product is found when its code begins with the whole text in either case, or when
    // MatchWords accepts its description and size. "asp" finds ASP100 and asp200 by code and X1 by
    // description, but not X2, whose ASPIRIN comes second; "a 1" finds the code "A 1".
    for (const Case& c : cases)
        EXPECT_EQ(Find(c.text), c.want) << "'" << c.text << "'";
    // nMax keeps the first matches in product order: 2 keeps X1 and ASP100 of the three, and 0
    // keeps none.
    EXPECT_EQ(Find("asp", 2), (std::vector<std::string>{"X1", "ASP100"}));
    EXPECT_EQ(Find("asp", 0), std::vector<std::string>{});
}

TEST_F(SearchTest, AtMostTheFirstMaximumInOrder)
{
    std::vector<std::string> all;
    // 250 products, C1000 to C1249; odd i gets IBUPROFEN, so 125 match "ibu".
    for (int i = 0; i < 250; i++) {
        std::string code = "C" + std::to_string(1000 + i);
        all.push_back(code);
        m_products.AddItem(NewItem(code.c_str(), 0, i % 2 ? "IBUPROFEN 200MG" : "ZINC CREAM", 0, "50G"));
    }
    std::vector<std::string> first200(all.begin(), all.begin() + 200);
    // An empty or blank text matches every product and "c1" begins every code, so all three
    // searches stop at the first 200 of 250.
    EXPECT_EQ(Find(""), first200);
    EXPECT_EQ(Find("   "), first200);
    EXPECT_EQ(Find("c1"), first200);
    // 125 match: all of them.
    std::vector<std::string> odd;
    for (size_t i = 1; i < all.size(); i += 2)
        odd.push_back(all[i]);
    EXPECT_EQ(Find("ibu"), odd);
}

TEST_F(SearchTest, ResultsAreCopiesShownAsRows)
{
    m_products.AddItem(NewItem("P1", 0, "PARACETAMOL", 0, "32"));
    m_products.AddItem(NewItem("P2", 0, "PARACETAMOL SOLUBLE", 0, "24"));
    // The price is set on the stored product, to see it carried into the result.
    m_products.m_pHead->m_dPrice = 1.25;
    InitTestControls();
    CWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, nullptr, "search", WS_POPUP | WS_VISIBLE, CRect(0, 0, 420, 300), nullptr, 0));
    CDatabaseCtrl results;
    // The results are a real report-style child window so their rows can be read back.
    ASSERT_TRUE(results.Create(WS_VISIBLE | LVS_REPORT, CRect(0, 0, 395, 260), &parent, 1006));
    results.SetMode(MODE_SEARCH);
    results.Search(&m_products, "para", 200);
    ASSERT_EQ(Codes(results), (std::vector<std::string>{"P1", "P2"}));
    EXPECT_EQ(results.GetItemCount(), 2);
    // A distinct record and a distinct description pointer: the results hold copies, not the
    // product records or their strings.
    EXPECT_NE(results.m_pHead, m_products.m_pHead);
    EXPECT_NE(results.m_pHead->m_pszDescription, m_products.m_pHead->m_pszDescription);
    EXPECT_EQ(results.m_pHead->m_dPrice, 1.25);
    EXPECT_EQ(std::string(results.GetItemText(1, COL_DESCRIPTION)), "PARACETAMOL SOLUBLE");
    // The quantity column shows "0" whatever the product held.
    EXPECT_EQ(std::string(results.GetItemText(0, COL_QTY)), "0");
    // The products are untouched.
    EXPECT_EQ(Codes(m_products), (std::vector<std::string>{"P1", "P2"}));
}

// ---- SortByStatus ----

class SortTest : public ::testing::Test
{
protected:
    // Each test starts with a shown order list in MODE_ORDER and no Current.dat left over from an
    // earlier test.
    void SetUp() override
    {
        InitTestControls();
        ASSERT_TRUE(m_parent.CreateEx(0, nullptr, "order", WS_POPUP | WS_VISIBLE, CRect(0, 0, 420, 300), nullptr, 0));
        ASSERT_TRUE(m_list.Create(WS_VISIBLE | LVS_REPORT, CRect(7, 7, 402, 267), &m_parent, 1000));
        DeleteFileA("Current.dat");
        m_list.SetMode(MODE_ORDER);
    }
    // Writes and loads the records, selects the last row (the blank one after them), and calls
    // Drain before the test acts.
    void Load(const std::string& lines)
    {
        WriteTestFile("Current.dat", lines);
        ASSERT_TRUE(m_list.Load("Current.dat"));
        m_list.SelectRow(m_list.GetItemCount() - 1);
        Drain();
    }
    // Rows follow the records, the blank row is last and current with the editor on it,
    // and FindItem answers every code at its place.
    void ExpectRowsAndIndex()
    {
        int nRow = 0;
        for (CDatabaseItem* p = m_list.m_pHead; p; p = p->m_pNext, nRow++) {
            // Row data must point at the record in the same place of the list, so the rows follow
            // any reordering.
            EXPECT_EQ((CDatabaseItem*)m_list.GetItemData(nRow), p) << "row " << nRow;
            int nPos = -1;
            EXPECT_EQ(m_list.FindItem(p->m_pszCode, &nPos), p);
            EXPECT_EQ(nPos, nRow);
        }
        ASSERT_EQ(m_list.GetItemCount(), nRow + 1);
        EXPECT_EQ(m_list.GetItemData(nRow), (DWORD_PTR)0);
        EXPECT_EQ(m_list.m_nCurRow, nRow);
        EXPECT_EQ(m_list.m_pEditItem, nullptr);
        EXPECT_TRUE(IsWindowVisible(m_list.m_edit.m_hWnd));
    }
    CWnd m_parent;
    CDatabaseCtrl m_list;
};

std::string UnsortedOrder()
{
    return OrderLine("b1", 1, "aspirin", 0) + OrderLine("c1", 1, "Zinc", 3) + OrderLine("c2", 1, "ASPIRIN", 3) +
           OrderLine("c3", 1, "X", 2) + OrderLine("c4", 1, "Y", 1) + OrderLine("c5", 1, "Aspirin", 0) +
           OrderLine("s2", 1, "SAME", 0) + OrderLine("c6", 1, "ASPIRIN", 0) + OrderLine("c7", 1, "Aspirin", 3) +
           OrderLine("s1", 1, "SAME", 0) + OrderLine("c8", 1, "Zinc", 0);
}

// Classes descend, then descriptions compare byte by byte. Class 3 gives ASPIRIN (c2), Aspirin
// (c7), Zinc (c1), since 'S' is below 's'. In class 0 the lowercase aspirin (b1) comes after Zinc,
// and the two SAME lines keep their file order, s2 before s1.
const std::vector<std::string> SORTED = {"c2", "c7", "c1", "c3", "c4", "c6", "c5", "s2", "s1", "c8", "b1"};

// The records of UnsortedOrder in SORTED order, as a successful save writes them.
std::string SortedFile()
{
    return OrderLine("c2", 1, "ASPIRIN", 3) + OrderLine("c7", 1, "Aspirin", 3) + OrderLine("c1", 1, "Zinc", 3) +
           OrderLine("c3", 1, "X", 2) + OrderLine("c4", 1, "Y", 1) + OrderLine("c6", 1, "ASPIRIN", 0) +
           OrderLine("c5", 1, "Aspirin", 0) + OrderLine("s2", 1, "SAME", 0) + OrderLine("s1", 1, "SAME", 0) +
           OrderLine("c8", 1, "Zinc", 0) + OrderLine("b1", 1, "aspirin", 0);
}

TEST_F(SortTest, ClassesDescendingThenDescriptionsByByte)
{
    Load(UnsortedOrder());
    // A status is set on the head record, b1, before the sort.
    m_list.m_pHead->m_pszStatus = _strdup("Failed");
    m_list.SortByStatus();
    EXPECT_EQ(Codes(m_list), SORTED);
    ExpectRowsAndIndex();
    // A successful sort saves the sorted records to Current.dat.
    EXPECT_EQ(ReadTestFile("Current.dat"), SortedFile());
    // The lines came back from the file, which keeps no status texts.
    for (CDatabaseItem* p = m_list.m_pHead; p; p = p->m_pNext)
        EXPECT_EQ(p->m_pszStatus, nullptr) << p->m_pszCode;
    // Sorting again changes nothing.
    m_list.SortByStatus();
    EXPECT_EQ(Codes(m_list), SORTED);
    ExpectRowsAndIndex();
}

TEST_F(SortTest, EmptyOrderWritesNothing)
{
    // With no file, Load fails and only the blank row stays.
    EXPECT_FALSE(m_list.Load("Current.dat"));
    m_list.SelectRow(0);
    Drain();
    m_list.SortByStatus();
    // The sort creates no Current.dat for an empty order.
    EXPECT_EQ(GetFileAttributesA("Current.dat"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(m_list.GetItemCount(), 1);
    EXPECT_EQ(m_list.m_nCurRow, 0);
}

TEST_F(SortTest, FailingSaveKeepsEveryLine)
{
    Load(UnsortedOrder());
    m_list.m_pHead->m_pszStatus = _strdup("Failed");
    // Opened with share mode 0, the file cannot be opened again while hBusy is held, so the sort's
    // save fails.
    HANDLE hBusy = CreateFileA("Current.dat", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(hBusy, INVALID_HANDLE_VALUE);
    m_list.SortByStatus();
    CloseHandle(hBusy);
    EXPECT_EQ(Codes(m_list), SORTED);
    ExpectRowsAndIndex();
    // Current.dat still holds the unsorted records.
    EXPECT_EQ(ReadTestFile("Current.dat"), UnsortedOrder());
    // The records stayed in memory, status texts included.
    int nPos = -1;
    CDatabaseItem* pB1 = m_list.FindItem("b1", &nPos);
    ASSERT_NE(pB1, nullptr);
    EXPECT_STREQ(pB1->m_pszStatus, "Failed");
    // The next change saves the sorted order.
    m_list.AddItem(NewItem("new", 2, "NEW"));
    // The next save writes the sorted records, then the new one after them.
    EXPECT_EQ(ReadTestFile("Current.dat"), SortedFile() + "new\t\t0.000000\t2\t0.000000\tNEW\t0\n");
}

TEST_F(SortTest, ZeroQuantityBeingTypedIsDroppedWithoutTouchingOtherLines)
{
    Load(OrderLine("A", 2, "ALPHA", 0) + OrderLine("B", 3, "BETA", 3) + OrderLine("C", 4, "GAMMA", 0));
    m_list.SelectRow(0);
    Drain();
    HWND hEdit = m_list.m_edit.m_hWnd;
    // GiveListFocus must land on the editor over row 0, the line A.
    ASSERT_EQ(GiveListFocus(m_list), hEdit);
    // Keydown, character and keyup of '0', as typed. 0xC0000001 marks a key release: repeat count
    // 1 with the previous-state and transition bits set.
    SendMessageA(hEdit, WM_KEYDOWN, '0', 1);
    SendMessageA(hEdit, WM_CHAR, '0', 1);
    SendMessageA(hEdit, WM_KEYUP, '0', 0xC0000001);
    Drain();
    // The typed 0 already sits in A's record.
    ASSERT_EQ(m_list.m_pHead->m_nQty, 0);
    m_list.SortByStatus();
    // A, with quantity 0, is dropped; B, class 3, comes before C, class 0.
    EXPECT_EQ(Codes(m_list), (std::vector<std::string>{"B", "C"}));
    ExpectRowsAndIndex();
    EXPECT_EQ(ReadTestFile("Current.dat"), OrderLine("B", 3, "BETA", 3) + OrderLine("C", 4, "GAMMA", 0));
    // Every row still paints: none points to a deleted line.
    m_list.RedrawWindow();
}

} // namespace
