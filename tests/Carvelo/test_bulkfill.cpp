// A shown item list that gets or loses rows in bulk paints once, when the change is
// complete, and never row by row on the way; a hidden one stays hidden.
#include "Carvelo/DatabaseCtrl.h"
#include "tests/Carvelo/ItemTestHelpers.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{

// Each data file the fixture writes has this many lines. A loaded order shows LINES + 1 rows
// because its blank row is added, so 60 lines give 61 rows.
const int LINES = 60; // several pages of the list below

// Counts the paints of the list itself, and the messages that draw any part of it.
class CCountingList : public CDatabaseCtrl
{
public:
    // Counts WM_PAINT on its own in m_nPaints. m_nDrawn also counts WM_NCPAINT and WM_ERASEBKGND,
    // so any drawing done at once during a change shows up, even drawing that is not a client
    // paint.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_PAINT)
            m_nPaints++;
        if (message == WM_PAINT || message == WM_NCPAINT || message == WM_ERASEBKGND)
            m_nDrawn++;
        return CDatabaseCtrl::WindowProc(message, wParam, lParam);
    }
    int m_nPaints = 0;
    int m_nDrawn = 0;
};

// Codes run from 1000000 to 1000059. Descriptions take (i * 37) % 60, which gives each number once
// in a shuffled order: i = 1 gives PRODUCT 37 and i = 2 gives PRODUCT 14. Quantities cycle 1 to 5
// and the last field cycles 0 to 3, so the lines differ in what a sort looks at.
std::string OrderFile()
{
    std::string s;
    for (int i = 0; i < LINES; i++) {
        char szCode[16], szDesc[32];
        snprintf(szCode, sizeof(szCode), "%07d", 1000000 + i);
        snprintf(szDesc, sizeof(szDesc), "PRODUCT %d", (i * 37) % LINES);
        s += OrderLine(szCode, 1 + i % 5, szDesc, i % 4);
    }
    return s;
}

// History lines C0 to C59. Loaded read-only, the test expects exactly LINES rows with no blank
// row.
std::string HistoryFile()
{
    std::string s;
    for (int i = 0; i < LINES; i++)
        s += "C" + std::to_string(i) + "\t30\t1.00\t2\t0.00\tPRODUCT\tSupplied\n";
    return s;
}

// Products P0 to P59, each with "PRODUCT" in its description. The search test expects all 60 to
// match the lower-case "product".
std::string ProductFile()
{
    std::string s;
    for (int i = 0; i < LINES; i++)
        s += "P" + std::to_string(i) + "\tX\t30\t1.00\t0.00\tPRODUCT " + std::to_string(i) + "\n";
    return s;
}

// A list in a shown window of its own.
struct CListWindow {
    // The parent popup is always shown. dwVisible (WS_VISIBLE or 0) decides whether the list
    // itself is visible.
    bool Create(DWORD dwVisible)
    {
        return parent.CreateEx(0, nullptr, "bulk", WS_POPUP | WS_VISIBLE, CRect(0, 0, 420, 300), nullptr, 0) &&
               list.Create(dwVisible | LVS_REPORT, CRect(7, 7, 402, 267), &parent, 1000);
    }
    // Paints what waits to be painted, and forgets the paints so far.
    void PaintNow()
    {
        // Dispatches what prepare posted, then forces the pending paints right away. The counters
        // are then reset, so only drawing caused by the change is counted.
        Drain();
        parent.UpdateWindow();
        list.UpdateWindow();
        list.m_nPaints = list.m_nDrawn = 0;
    }
    CWnd parent;
    CCountingList list;
};

class BulkFill : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitTestControls();
        WriteTestFile("Current.dat", OrderFile());
        WriteTestFile("History.dat", HistoryFile());
        WriteTestFile("Products.dat", ProductFile());
    }
    // Only the order file is removed. The history and product files are written again by each
    // SetUp.
    void TearDown() override { DeleteFileA("Current.dat"); }
};

struct Case {
    const char* pszName;
    std::function<void(CCountingList&)> prepare; // before the paints are counted
    std::function<void(CCountingList&)> change;
    int nRows; // rows after the change, a blank row included
};

// Removing every other line works like this. p starts at the head and steps two at a time while a
// next item exists, so items 0, 2, ..., 58 are collected. That leaves 30 lines plus the blank row,
// which is LINES / 2 + 1.
const Case CASES[] = {
    {"order file loaded", [](CCountingList& l) { l.SetMode(MODE_ORDER); },
     [](CCountingList& l) { l.Load("Current.dat"); }, LINES + 1},
    {"history file loaded",
     [](CCountingList& l) {
         l.SetMode(MODE_HISTORY);
         l.m_bReadOnly = true;
     },
     [](CCountingList& l) { l.Load("History.dat"); }, LINES},
    {"order sorted by status",
     [](CCountingList& l) {
         l.SetMode(MODE_ORDER);
         l.Load("Current.dat");
         // Selecting the blank row places the editor on it before the change.
         l.SelectRow(l.GetItemCount() - 1);
     },
     [](CCountingList& l) { l.SortByStatus(); }, LINES + 1},
    {"every other line of the order removed at once",
     [](CCountingList& l) {
         l.SetMode(MODE_ORDER);
         l.Load("Current.dat");
         l.SelectRow(l.GetItemCount() - 1);
     },
     [](CCountingList& l) {
         std::vector<CDatabaseItem*> gone;
         for (CDatabaseItem* p = l.m_pHead; p && p->m_pNext; p = p->m_pNext->m_pNext)
             gone.push_back(p);
         l.RemoveItems(gone);
     },
     LINES / 2 + 1},
    {"reply lines given before the mode",
     [](CCountingList& l) {
         // The items are added before any mode is set. The rows only appear with
         // SetMode(MODE_RESPONSE), which the test expects to give LINES rows and no blank row.
         for (int i = 0; i < LINES; i++)
             l.AddItem(NewItem(("R" + std::to_string(i)).c_str(), 1, "PRODUCT"));
     },
     [](CCountingList& l) { l.SetMode(MODE_RESPONSE); }, LINES},
};

TEST_F(BulkFill, ShownListPaintsOnceWhenTheChangeIsComplete)
{
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.pszName);
        // Each case gets a fresh window, so paints left over from one case cannot reach the next.
        CListWindow window;
        CCountingList& list = window.list;
        ASSERT_TRUE(window.Create(WS_VISIBLE));
        c.prepare(list);
        window.PaintNow();

        c.change(list);
        // No drawing message reached the list during the change: all painting was left until
        // later.
        EXPECT_EQ(list.m_nDrawn, 0);
        EXPECT_TRUE(list.GetStyle() & WS_VISIBLE);
        // All of the list waits to be painted, the editor on it too.
        CRect rcClient, rcUpdate;
        list.GetClientRect(&rcClient);
        // The bounding box of the pending update region must equal the whole client area, meaning
        // the full list is invalid.
        ASSERT_TRUE(GetUpdateRect(list.m_hWnd, &rcUpdate, FALSE));
        EXPECT_TRUE(EqualRect(&rcUpdate, &rcClient));
        if (list.m_edit.m_hWnd && IsWindowVisible(list.m_edit.m_hWnd)) {
            EXPECT_TRUE(GetUpdateRect(list.m_edit.m_hWnd, nullptr, FALSE));
        }
        // A single forced update must turn into exactly one WM_PAINT.
        list.UpdateWindow();
        EXPECT_EQ(list.m_nPaints, 1);
        EXPECT_EQ(list.GetItemCount(), c.nRows);
    }
}

TEST_F(BulkFill, SearchResultsPaintOnceWhenAllAreIn)
{
    // The product list being searched is never created as a window. Only the shown search list's
    // paints are counted.
    CDatabaseCtrl database;
    database.SetMode(MODE_DATABASE);
    ASSERT_TRUE(database.Load("Products.dat"));
    CListWindow window;
    ASSERT_TRUE(window.Create(WS_VISIBLE));
    window.list.SetMode(MODE_SEARCH);
    window.PaintNow();
    window.list.Search(&database, "product", 200);
    EXPECT_EQ(window.list.m_nDrawn, 0);
    window.list.UpdateWindow();
    EXPECT_EQ(window.list.m_nPaints, 1);
    EXPECT_EQ(window.list.GetItemCount(), LINES);
}

// The list is created without WS_VISIBLE. Neither loading nor sorting may show it, while the rows
// are still filled in (61).
TEST_F(BulkFill, HiddenListStaysHidden)
{
    CListWindow window;
    ASSERT_TRUE(window.Create(0));
    window.list.SetMode(MODE_ORDER);
    ASSERT_TRUE(window.list.Load("Current.dat"));
    window.list.SortByStatus();
    EXPECT_FALSE(window.list.GetStyle() & WS_VISIBLE);
    EXPECT_EQ(window.list.GetItemCount(), LINES + 1);
}

} // namespace
