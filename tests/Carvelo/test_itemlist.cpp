// The item list control as a window: columns, rows, row colours, the in-place
// quantity editor and the list's keys, driven with messages.
#include "Carvelo/CarveloDlg.h"
#include "Carvelo/DatabaseCtrl.h"
#include "Carvelo/ItemEdit.h"
#include "tests/Carvelo/ItemTestHelpers.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{

enum { COL_NUMBER = 1, COL_DESCRIPTION, COL_SIZE, COL_ITEM, COL_PRICE, COL_DISCOUNT, COL_QTY, COL_TOTAL, COL_STATUS };

// The default line colours of the settings.
const COLORREF PART_SUPPLIED = RGB(169, 239, 172);
const COLORREF OUT_OF_STOCK = RGB(234, 176, 234);
const COLORREF UNAVAILABLE = RGB(200, 200, 200);

void SetLineColours(COLORREF crPart, COLORREF crOut, COLORREF crUnavailable)
{
    theMainDlg.m_dlgSettings.m_colorPartSupplied.SetColor(crPart);
    theMainDlg.m_dlgSettings.m_colorOutOfStock.SetColor(crOut);
    theMainDlg.m_dlgSettings.m_colorUnavailable.SetColor(crUnavailable);
}

std::vector<LONG> Box(const RECT& rc)
{
    return {rc.left, rc.top, rc.right, rc.bottom};
}

// The main window stand-in: records the key releases that reach it.
class CParentWnd : public CWnd
{
public:
    std::vector<std::pair<UINT, LPARAM>> m_keyUps;

protected:
    void OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags) { m_keyUps.push_back({nChar, MAKELPARAM(nRepCnt, nFlags)}); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CParentWnd, CWnd)
ON_WM_KEYUP()
END_MESSAGE_MAP()

// A list in a window of its own, placed and sized as the main window's order list.
struct CListWindow {
    bool Create(DWORD dwListStyle = LVS_REPORT)
    {
        return parent.CreateEx(0, nullptr, "Quelp Carvelo test", WS_POPUP | WS_VISIBLE, CRect(0, 0, 420, 300), nullptr,
                               0) &&
               list.Create(WS_VISIBLE | WS_TABSTOP | WS_BORDER | dwListStyle, CRect(7, 7, 402, 267), &parent, 1000);
    }
    CParentWnd parent;
    CDatabaseCtrl list;
};

class ItemList : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitTestControls();
        SetLineColours(PART_SUPPLIED, OUT_OF_STOCK, UNAVAILABLE);
        ASSERT_TRUE(m_window.Create());
        DeleteFileA("Current.dat");
    }

    // An order list loaded from "Current.dat" holding the lines given.
    void MakeOrder(const std::string& lines)
    {
        WriteTestFile("Current.dat", lines);
        m_list.SetMode(MODE_ORDER);
        ASSERT_TRUE(m_list.Load("Current.dat"));
    }

    HWND Edit() const { return m_list.m_edit.m_hWnd; }
    std::string EditText() const
    {
        CString s;
        m_list.m_edit.GetWindowText(s);
        return (const char*)s;
    }
    std::string Cell(int nRow, int nCol) const { return (const char*)m_list.GetItemText(nRow, nCol); }
    bool EditVisible() const { return IsWindowVisible(Edit()) != FALSE; }

    // A key as the keyboard gives it to the focused editor: press, character, release.
    void Key(UINT vk, char ch = 0)
    {
        LPARAM lDown = 1 | ((LPARAM)MapVirtualKeyA(vk, 0) << 16);
        SendMessageA(Edit(), WM_KEYDOWN, vk, lDown);
        if (ch)
            SendMessageA(Edit(), WM_CHAR, (BYTE)ch, lDown);
        SendMessageA(Edit(), WM_KEYUP, vk, lDown | 0xC0000000);
        Drain();
    }
    void Type(const char* psz)
    {
        for (; *psz; psz++)
            Key(VkKeyScanA(*psz) & 0xFF, *psz);
    }

    CListWindow m_window;
    CParentWnd& m_parent = m_window.parent;
    CDatabaseCtrl& m_list = m_window.list;
};

// ---- Set-up of the window ----

TEST_F(ItemList, SetModeMakesTheColumnsStylesAndEditor)
{
    struct Case {
        int nMode;
        int nColumns;
        bool bBlankRow;
    } cases[] = {{MODE_ORDER, 9, true}, {MODE_SEARCH, 9, false}, {MODE_RESPONSE, 10, false}, {MODE_HISTORY, 10, false}};
    const char* titles[] = {"X",          "#",        "Description", "Size",       "Item",
                            "Price \xA3", "Discount", "Qty",         "Total \xA3", "Status"};
    const int formats[] = {LVCFMT_LEFT,  LVCFMT_RIGHT, LVCFMT_LEFT,  LVCFMT_LEFT,  LVCFMT_LEFT,
                           LVCFMT_RIGHT, LVCFMT_LEFT,  LVCFMT_RIGHT, LVCFMT_RIGHT, LVCFMT_LEFT};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nMode);
        CListWindow window;
        ASSERT_TRUE(window.Create(LVS_ICON));
        CDatabaseCtrl& list = window.list;
        list.SetMode(c.nMode);

        LONG_PTR style = list.GetStyle();
        EXPECT_EQ(style & LVS_TYPEMASK, LVS_REPORT);
        EXPECT_EQ(style & (LVS_SINGLESEL | LVS_SHOWSELALWAYS), LVS_SINGLESEL | LVS_SHOWSELALWAYS);
        EXPECT_EQ(style & LVS_ALIGNMASK, LVS_ALIGNLEFT);
        EXPECT_EQ(list.GetExtendedStyle() & (LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT),
                  (DWORD)(LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT));
        HWND hHeader = list.GetHeaderCtrl();
        ASSERT_NE(hHeader, nullptr);
        EXPECT_FALSE(IsWindowEnabled(hHeader));
        EXPECT_EQ((int)SendMessageA(hHeader, HDM_GETITEMCOUNT, 0, 0), c.nColumns);
        for (int i = 0; i < c.nColumns; i++) {
            char sz[64] = "";
            LVCOLUMNA col = {};
            col.mask = LVCF_TEXT | LVCF_FMT;
            col.pszText = sz;
            col.cchTextMax = sizeof(sz);
            ASSERT_TRUE(list.SendMessage(LVM_GETCOLUMNA, i, (LPARAM)&col));
            EXPECT_STREQ(sz, titles[i]) << "column " << i;
            EXPECT_EQ(col.fmt & LVCFMT_JUSTIFYMASK, formats[i]) << "column " << i;
        }
        EXPECT_EQ(list.m_nQtyCol, COL_QTY);
        EXPECT_EQ(list.m_nEditCol, COL_QTY);

        // The editor: a visible child of the list, id 0.
        ASSERT_NE(list.m_edit.m_hWnd, nullptr);
        EXPECT_EQ(::GetParent(list.m_edit.m_hWnd), list.m_hWnd);
        EXPECT_EQ(list.m_edit.GetDlgCtrlID(), 0);
        EXPECT_TRUE(list.m_edit.GetStyle() & WS_VISIBLE);
        EXPECT_TRUE(list.m_edit.GetStyle() & ES_AUTOHSCROLL);

        EXPECT_EQ(list.m_bBlankRow, c.bBlankRow);
        EXPECT_EQ(list.GetItemCount(), c.bBlankRow ? 1 : 0);
        if (c.bBlankRow) {
            EXPECT_EQ(list.GetItemData(0), (DWORD_PTR)0);
        }
    }
}

TEST_F(ItemList, ColumnWidthsFollowThePriceFlagAndNotTheSize)
{
    m_list.SetMode(MODE_RESPONSE);
    CRect rc;
    m_list.GetClientRect(&rc);
    // X, #, Description, Size, Item, Price, Discount, Qty, Total, Status
    const int nDescription = rc.Width() - 85 - 43 - 100 - 20;
    std::vector<int> hidden = {0, 0, nDescription, 85, 0, 0, 0, 43, 0, 100};
    std::vector<int> shown = {0, 0, nDescription - 60, 85, 0, 60, 0, 43, 0, 100};
    auto widths = [&] {
        std::vector<int> v;
        for (int i = 0; i < 10; i++)
            v.push_back(m_list.GetColumnWidth(i));
        return v;
    };
    EXPECT_FALSE(m_list.m_bShowPrice);
    EXPECT_EQ(widths(), hidden);
    m_list.ShowPrice(true);
    EXPECT_TRUE(m_list.m_bShowPrice);
    EXPECT_EQ(widths(), shown);
    int nPage = m_list.GetCountPerPage();
    m_list.MoveWindow(7, 7, 300, 200);
    EXPECT_EQ(widths(), shown);
    // The control itself still learns its new size (from the change of its position).
    EXPECT_LT(m_list.GetCountPerPage(), nPage);
    m_list.MoveWindow(7, 7, 395, 260);
    m_list.ShowPrice(false);
    EXPECT_EQ(widths(), hidden);

    // Without the status column the description takes its 100 pixels too.
    CListWindow window;
    ASSERT_TRUE(window.Create());
    CDatabaseCtrl& order = window.list;
    order.SetMode(MODE_ORDER);
    order.GetClientRect(&rc);
    EXPECT_EQ(order.GetColumnWidth(COL_DESCRIPTION), rc.Width() - 85 - 43 - 20);
}

TEST_F(ItemList, RowsShowTheRecordFields)
{
    CDatabaseItem tmp;
    tmp.m_pszCode = _strdup("0412337");
    tmp.m_pszSize = _strdup("32");
    tmp.m_pszDescription = _strdup("PARACETAMOL 500MG TABLETS");
    tmp.m_pszStatus = _strdup("3 Ordered");
    tmp.m_dPrice = 4.35;
    tmp.m_dDiscount = 0.5;
    tmp.m_nQty = 3;
    m_list.AddItem(new CDatabaseItem(tmp));
    m_list.AddItem(new CDatabaseItem(tmp)); // before SetMode nothing merges: two rows
    m_list.SetMode(MODE_HISTORY);
    ASSERT_EQ(m_list.GetItemCount(), 2);
    std::vector<std::string> want = {
        "", "2", "PARACETAMOL 500MG TABLETS", "32", "0412337", "    4.35", "0.50", "3", "   13.05", "3 Ordered"};
    for (int i = 1; i < 10; i++)
        EXPECT_EQ(Cell(1, i), want[i]) << "column " << i;
    EXPECT_EQ(Cell(0, COL_NUMBER), "1");
}

// ---- The blank row and the automatic save ----

TEST_F(ItemList, EmptyOrderHasOnlyTheBlankRowWithTheEditorOnIt)
{
    m_list.SetMode(MODE_ORDER);
    EXPECT_FALSE(m_list.Load("Current.dat"));
    ASSERT_EQ(m_list.GetItemCount(), 1);
    m_list.SelectRow(0);
    Drain();
    EXPECT_EQ(m_list.m_nCurRow, 0);
    EXPECT_EQ(m_list.m_pEditItem, nullptr);
    EXPECT_TRUE(EditVisible());
    EXPECT_EQ(GiveListFocus(m_list), Edit());
    EXPECT_EQ(EditText(), "");
    m_list.RemoveAll();
    EXPECT_EQ(m_list.GetItemCount(), 1);
    EXPECT_EQ(m_list.GetItemData(0), (DWORD_PTR)0);
}

// ---- Typing quantities ----

TEST_F(ItemList, EachKeyReleaseCommitsTheQuantityAndSavesTheOrder)
{
    MakeOrder(OrderLine("A", 3, "D", 0, 1) + OrderLine("B", 4, "D", 0, 1));
    m_list.SelectRow(0);
    Drain();
    ASSERT_EQ(m_list.m_pEditItem, m_list.m_pHead);
    EXPECT_EQ(EditText(), "3");
    // With the focus the whole quantity is selected: typing replaces it.
    ASSERT_EQ(GiveListFocus(m_list), Edit());
    int nStart = -1, nEnd = -1;
    m_list.m_edit.GetSel(nStart, nEnd);
    EXPECT_EQ(nStart, 0);
    EXPECT_EQ(nEnd, 1);
    EXPECT_EQ(m_list.m_edit.m_nLimit, 5);
    EXPECT_TRUE(m_list.m_edit.GetStyle() & ES_NUMBER);
    EXPECT_TRUE(m_list.m_edit.GetStyle() & ES_RIGHT);
    // The editor covers the quantity cell.
    CRect rcCell, rcEdit;
    m_list.GetSubItemRect(0, COL_QTY, LVIR_BOUNDS, rcCell);
    m_list.m_edit.GetWindowRect(&rcEdit);
    MapWindowPoints(nullptr, m_list.m_hWnd, (POINT*)&rcEdit, 2);
    EXPECT_EQ(Box(rcEdit), Box(rcCell));

    Type("1");
    EXPECT_EQ(m_list.m_pHead->m_nQty, 1);
    EXPECT_EQ(Cell(0, COL_QTY), "1");
    EXPECT_EQ(ReadTestFile("Current.dat"), OrderLine("A", 1, "D", 0, 1) + OrderLine("B", 4, "D", 0, 1));
    Type("2");
    EXPECT_EQ(m_list.m_pHead->m_nQty, 12);
    EXPECT_EQ(ReadTestFile("Current.dat"), OrderLine("A", 12, "D", 0, 1) + OrderLine("B", 4, "D", 0, 1));
    EXPECT_EQ(Cell(0, COL_TOTAL), "   12.00");
}

TEST_F(ItemList, SixthDigitIsRefused)
{
    MakeOrder(OrderLine("A", 3));
    m_list.SelectRow(0);
    Drain();
    ASSERT_EQ(GiveListFocus(m_list), Edit());
    Type("123456");
    EXPECT_EQ(EditText(), "12345");
    EXPECT_EQ(m_list.m_pHead->m_nQty, 12345);
    // Letters are refused on a quantity.
    Key(VK_END);
    Type("x");
    EXPECT_EQ(EditText(), "12345");
}

TEST_F(ItemList, ZeroKeepsTheLineUntilTheRowChanges)
{
    struct Case {
        const char* name;
        bool bClick;  // a click on line C instead of Down
        int nWantRow; // the current row after the move
        const char* pszWantCode;
    } cases[] = {{"Down", false, 0, "B"}, {"click further down", true, 1, "C"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CListWindow window;
        ASSERT_TRUE(window.Create());
        CDatabaseCtrl& list = window.list;
        WriteTestFile("Current.dat", OrderLine("A", 2) + OrderLine("B", 3) + OrderLine("C", 4));
        list.SetMode(MODE_ORDER);
        ASSERT_TRUE(list.Load("Current.dat"));
        list.SelectRow(0);
        Drain();
        HWND hEdit = list.m_edit.m_hWnd;
        ASSERT_EQ(GiveListFocus(list), hEdit);
        auto send = [&](UINT msg, UINT vk, char ch) {
            SendMessageA(hEdit, msg, msg == WM_CHAR ? (WPARAM)(BYTE)ch : vk, 1);
            Drain();
        };
        send(WM_KEYDOWN, '0', 0);
        send(WM_CHAR, 0, '0');
        send(WM_KEYUP, '0', 0);
        // Still there, with quantity 0, and saved so.
        ASSERT_EQ(list.GetItemCount(), 4);
        EXPECT_EQ(list.m_pHead->m_nQty, 0);
        EXPECT_EQ(std::string(list.GetItemText(0, COL_QTY)), "0");
        EXPECT_EQ(ReadTestFile("Current.dat"), OrderLine("A", 0) + OrderLine("B", 3) + OrderLine("C", 4));

        if (c.bClick) {
            list.SetItemState(2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        } else {
            send(WM_KEYDOWN, VK_DOWN, 0);
            send(WM_KEYUP, VK_DOWN, 0);
        }
        Drain();
        EXPECT_EQ(list.GetItemCount(), 3);
        EXPECT_EQ(ReadTestFile("Current.dat"), OrderLine("B", 3) + OrderLine("C", 4));
        EXPECT_EQ(list.m_nCurRow, c.nWantRow);
        ASSERT_NE(list.m_pEditItem, nullptr);
        EXPECT_STREQ(list.m_pEditItem->m_pszCode, c.pszWantCode);
        EXPECT_EQ(list.GetItemState(c.nWantRow, LVIS_SELECTED | LVIS_FOCUSED), (UINT)(LVIS_SELECTED | LVIS_FOCUSED));
        CString s;
        list.m_edit.GetWindowText(s);
        EXPECT_EQ(std::string(s), std::string(list.GetItemText(c.nWantRow, COL_QTY)));
    }
}

TEST_F(ItemList, SearchResultsKeepAQuantityOfZero)
{
    m_list.SetMode(MODE_SEARCH);
    m_list.AddItem(NewItem("P1", 0));
    m_list.AddItem(NewItem("P2", 0));
    m_list.SelectRow(0);
    Drain();
    ASSERT_EQ(GiveListFocus(m_list), Edit());
    Type("5");
    EXPECT_EQ(m_list.m_pHead->m_nQty, 5);
    Key(VK_BACK, '\b');
    Type("0");
    Key(VK_DOWN);
    EXPECT_EQ(m_list.GetItemCount(), 2);
    EXPECT_EQ(m_list.m_pHead->m_nQty, 0);
    EXPECT_EQ(m_list.m_nCurRow, 1);
    EXPECT_EQ(GetFileAttributesA("Current.dat"), INVALID_FILE_ATTRIBUTES);
}

// ---- Space, the blank row and the keys handed on ----

TEST_F(ItemList, SpaceGoesToTheBlankRowAndUpComesBack)
{
    MakeOrder(OrderLine("A", 3) + OrderLine("B", 4));
    m_list.SelectRow(0);
    Drain();
    m_parent.m_keyUps.clear();
    Key(VK_SPACE, ' ');
    EXPECT_EQ(m_list.m_nCurRow, 2);
    EXPECT_EQ(m_list.m_pEditItem, nullptr);
    EXPECT_EQ(EditText(), "");
    EXPECT_EQ(m_list.m_edit.m_nLimit, 256);
    EXPECT_FALSE(m_list.m_edit.GetStyle() & (ES_NUMBER | ES_RIGHT));
    // The release reaches the dialog once, after the move.
    ASSERT_EQ(m_parent.m_keyUps.size(), 1u);
    EXPECT_EQ(m_parent.m_keyUps[0].first, (UINT)VK_SPACE);
    // The editor covers the whole blank row.
    CRect rcRow, rcEdit;
    m_list.GetItemRect(2, &rcRow, LVIR_BOUNDS);
    m_list.m_edit.GetWindowRect(&rcEdit);
    EXPECT_EQ(rcEdit.Width(), rcRow.Width());

    // Letters and spaces make the search text there.
    Type("para 500");
    EXPECT_EQ(EditText(), "para 500");
    EXPECT_EQ(m_list.m_nCurRow, 2);
    EXPECT_EQ(std::string((const char*)m_list.CommitEdit()), "para 500");
    // At most 256 characters.
    Type(std::string(260, 'x').c_str());
    EXPECT_EQ(EditText(), "para 500" + std::string(248, 'x'));
    EXPECT_EQ(m_list.GetItemCount(), 3);

    Key(VK_UP);
    EXPECT_EQ(m_list.m_nCurRow, 1);
    EXPECT_EQ(m_list.m_pEditItem, m_list.m_pTail);
    EXPECT_EQ(EditText(), "4");
    EXPECT_TRUE(m_list.m_edit.GetStyle() & ES_NUMBER);
}

TEST_F(ItemList, KeyReleasesReachTheParentWithTheirParameters)
{
    MakeOrder(OrderLine("A", 3));
    m_list.SelectRow(0);
    Drain();
    m_parent.m_keyUps.clear();
    const LPARAM lParam = 1 | (0x3B << 16) | 0xC0000000;
    SendMessageA(Edit(), WM_KEYUP, VK_F1, lParam);
    Drain();
    ASSERT_EQ(m_parent.m_keyUps.size(), 1u);
    EXPECT_EQ(m_parent.m_keyUps[0].first, (UINT)VK_F1);
    EXPECT_EQ((DWORD)m_parent.m_keyUps[0].second, (DWORD)lParam);
    // The release committed the quantity and saved.
    EXPECT_EQ(ReadTestFile("Current.dat"), OrderLine("A", 3));
}

TEST_F(ItemList, ReadOnlyListNeverShowsTheEditorAndArrowsStillMove)
{
    m_list.AddItem(NewItem("R1", 1));
    m_list.AddItem(NewItem("R2", 2));
    m_list.AddItem(NewItem("R3", 3));
    m_list.SetMode(MODE_HISTORY);
    m_list.m_bReadOnly = true;
    m_list.SelectRow(0);
    Drain();
    EXPECT_FALSE(EditVisible());
    // The dialog gives the list the focus; the list hands it to its editor.
    EXPECT_EQ(GiveListFocus(m_list), Edit());
    Key(VK_DOWN);
    Key(VK_DOWN);
    EXPECT_EQ(m_list.m_nCurRow, 2);
    EXPECT_EQ(m_list.GetItemState(2, LVIS_SELECTED), (UINT)LVIS_SELECTED);
    EXPECT_FALSE(EditVisible());
    // Typing changes nothing.
    Type("9");
    EXPECT_EQ(m_list.m_pTail->m_nQty, 3);
}

// ---- Scrolling ----

class ScrolledOrder : public ItemList
{
protected:
    void SetUp() override
    {
        ItemList::SetUp();
        std::string lines;
        for (int i = 0; i < 60; i++)
            lines += OrderLine(("C" + std::to_string(i)).c_str(), i + 1);
        MakeOrder(lines);
    }
    void ExpectCurrentRowOnPage()
    {
        int nTop = m_list.GetTopIndex(), nPage = m_list.GetCountPerPage();
        EXPECT_GE(m_list.m_nCurRow, nTop);
        EXPECT_LT(m_list.m_nCurRow, nTop + nPage);
        EXPECT_TRUE(EditVisible());
        EXPECT_EQ(EditText(), std::to_string(m_list.m_nCurRow + 1));
        EXPECT_EQ(m_list.GetItemState(m_list.m_nCurRow, LVIS_SELECTED), (UINT)LVIS_SELECTED);
    }
};

TEST_F(ScrolledOrder, ScrollBarHidesTheEditorAndKeepsTheCurrentRowOnThePage)
{
    m_list.SelectRow(2);
    Drain();
    ASSERT_GT(m_list.GetCountPerPage(), 3);
    for (int i = 0; i < 20; i++)
        m_list.SendMessage(WM_VSCROLL, SB_LINEDOWN);
    EXPECT_FALSE(EditVisible());
    EXPECT_EQ(m_list.GetTopIndex(), 20);
    m_list.SendMessage(WM_VSCROLL, SB_ENDSCROLL);
    Drain();
    EXPECT_EQ(m_list.m_nCurRow, 20);
    ExpectCurrentRowOnPage();

    // Back up: the row now below the page becomes its last row.
    for (int i = 0; i < 20; i++)
        m_list.SendMessage(WM_VSCROLL, SB_LINEUP);
    m_list.SendMessage(WM_VSCROLL, SB_ENDSCROLL);
    Drain();
    EXPECT_EQ(m_list.GetTopIndex(), 0);
    EXPECT_EQ(m_list.m_nCurRow, m_list.GetTopIndex() + m_list.GetCountPerPage() - 1);
    ExpectCurrentRowOnPage();
}

TEST_F(ScrolledOrder, WheelKeepsTheCurrentRowOnThePage)
{
    m_list.SelectRow(1);
    Drain();
    CRect rc;
    m_list.GetWindowRect(&rc);
    m_list.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)(short)(-WHEEL_DELTA * 5)),
                       MAKELPARAM(rc.left + 20, rc.top + 40));
    Drain();
    EXPECT_GT(m_list.GetTopIndex(), 1);
    EXPECT_EQ(m_list.m_nCurRow, m_list.GetTopIndex());
    ExpectCurrentRowOnPage();
    m_list.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)(short)(WHEEL_DELTA * 10)),
                       MAKELPARAM(rc.left + 20, rc.top + 40));
    Drain();
    EXPECT_EQ(m_list.GetTopIndex(), 0);
    ExpectCurrentRowOnPage();
}

// ---- Row colours ----

// The client area of a window as it is painted now, top-down, as COLORREFs.
struct CPicture {
    int w = 0, h = 0;
    std::vector<COLORREF> px;
    COLORREF At(int x, int y) const { return px[(size_t)y * w + x]; }
    // Whether any pixel inside the rectangle (less a margin of 2) has the colour.
    bool Has(const RECT& rc, COLORREF cr) const
    {
        for (int y = rc.top + 2; y < rc.bottom - 2; y++)
            for (int x = rc.left + 2; x < rc.right - 2; x++)
                if (At(x, y) == cr)
                    return true;
        return false;
    }
    // The 0x00RRGGBB pixels of a PNG.
    std::vector<DWORD> Rgb() const
    {
        std::vector<DWORD> v;
        for (COLORREF cr : px)
            v.push_back((GetRValue(cr) << 16) | (GetGValue(cr) << 8) | GetBValue(cr));
        return v;
    }
};

// Prints a window and the visible windows inside it into the DC, the window's client
// origin at (x, y). Printing does not depend on what other windows cover on the display.
void PrintTree(HWND hWnd, HDC hdc, int x, int y)
{
    // The controls all paint into a device context given with WM_PAINT; the clip keeps
    // each one's erasing inside its own client area.
    RECT rcClient;
    GetClientRect(hWnd, &rcClient);
    int nSaved = SaveDC(hdc);
    SetViewportOrgEx(hdc, x, y, nullptr);
    IntersectClipRect(hdc, 0, 0, rcClient.right, rcClient.bottom);
    SendMessageA(hWnd, WM_ERASEBKGND, (WPARAM)hdc, 0);
    SendMessageA(hWnd, WM_PAINT, (WPARAM)hdc, 0);
    RestoreDC(hdc, nSaved);
    std::vector<HWND> children; // top of the z order first
    for (HWND h = GetWindow(hWnd, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT))
        children.push_back(h);
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (!IsWindowVisible(*it))
            continue;
        RECT rcWindow;
        GetWindowRect(*it, &rcWindow);
        MapWindowPoints(nullptr, hWnd, (POINT*)&rcWindow, 2);
        OffsetRect(&rcWindow, x, y);
        if (GetWindowLongA(*it, GWL_EXSTYLE) & WS_EX_CLIENTEDGE)
            DrawEdge(hdc, &rcWindow, EDGE_SUNKEN, BF_RECT);
        else if (GetWindowLongA(*it, GWL_STYLE) & WS_BORDER)
            FrameRect(hdc, &rcWindow, (HBRUSH)GetStockObject(BLACK_BRUSH));
        POINT pt = {0, 0};
        MapWindowPoints(*it, hWnd, &pt, 1);
        PrintTree(*it, hdc, x + pt.x, y + pt.y);
    }
}

// The client area of a window with everything in it, as painted now.
CPicture Paint(HWND hWnd)
{
    Drain();
    CPicture pic;
    RECT rc;
    GetClientRect(hWnd, &rc);
    pic.w = rc.right;
    pic.h = rc.bottom;
    HDC hScreen = GetDC(nullptr);
    HDC hMem = CreateCompatibleDC(hScreen);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = pic.w;
    bi.bmiHeader.biHeight = -pic.h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    DWORD* pBits = nullptr;
    HBITMAP hBmp = CreateDIBSection(hMem, &bi, DIB_RGB_COLORS, (void**)&pBits, nullptr, 0);
    HGDIOBJ hOld = SelectObject(hMem, hBmp);
    FillRect(hMem, &rc, GetSysColorBrush(COLOR_BTNFACE));
    PrintTree(hWnd, hMem, 0, 0);
    GdiFlush();
    for (int i = 0; i < pic.w * pic.h; i++)
        pic.px.push_back(RGB((pBits[i] >> 16) & 0xFF, (pBits[i] >> 8) & 0xFF, pBits[i] & 0xFF));
    SelectObject(hMem, hOld);
    DeleteObject(hBmp);
    DeleteDC(hMem);
    ReleaseDC(nullptr, hScreen);
    return pic;
}

class RowColours : public ItemList
{
protected:
    void SetUp() override
    {
        ItemList::SetUp();
        MakeOrder(OrderLine("N", 1, "NORMAL", 0) + OrderLine("P", 1, "PART SUPPLIED", 1) +
                  OrderLine("O", 1, "OUT OF STOCK", 2) + OrderLine("U", 1, "UNAVAILABLE", 3));
    }
    // The description cell of a row: free of the editor, with text at its left.
    RECT Cell(int nRow)
    {
        RECT rc;
        m_list.GetSubItemRect(nRow, COL_DESCRIPTION, LVIR_BOUNDS, rc);
        return rc;
    }
    // The background: right of the text, away from the grid lines.
    COLORREF Back(const CPicture& pic, int nRow)
    {
        RECT rc = Cell(nRow);
        return pic.At(rc.right - 6, (rc.top + rc.bottom) / 2);
    }
};

TEST_F(RowColours, ClassColoursCurrentRowTintAndTextByBrightness)
{
    const COLORREF BLUE = RGB(0, 0, 255), GREEN = RGB(0, 255, 0);
    SetLineColours(BLUE, GREEN, UNAVAILABLE);
    m_list.SelectRow(0);
    Drain();
    CPicture pic = Paint(m_list.m_hWnd);
    struct Case {
        int nRow;
        COLORREF crBack;
        COLORREF crText; // brightness above 128: black
    } cases[] = {
        {0, RGB(255, 255, 182), RGB(0, 0, 0)}, // current white row
        {1, BLUE, RGB(0, 0, 0)},               // brightness 170
        {2, GREEN, RGB(255, 255, 255)},        // brightness 28
        {3, UNAVAILABLE, RGB(0, 0, 0)},        // brightness 200
        {4, RGB(255, 255, 255), RGB(0, 0, 0)}, // blank row
    };
    COLORREF crHighlight = GetSysColor(COLOR_HIGHLIGHT);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nRow);
        EXPECT_EQ(Back(pic, c.nRow), c.crBack);
        RECT rc = Cell(c.nRow);
        if (c.nRow < 4) {
            EXPECT_TRUE(pic.Has(rc, c.crText));
            EXPECT_FALSE(pic.Has(rc, c.crText == RGB(0, 0, 0) ? RGB(255, 255, 255) : RGB(0, 0, 0)));
        }
        // No selection highlight of the control's own (the editor, over the quantity, shows its own).
        RECT rcSize;
        m_list.GetSubItemRect(c.nRow, COL_SIZE, LVIR_BOUNDS, rcSize);
        EXPECT_FALSE(pic.Has(rc, crHighlight));
        EXPECT_FALSE(pic.Has(rcSize, crHighlight));
        EXPECT_EQ(pic.At(rcSize.right - 4, (rcSize.top + rcSize.bottom) / 2), c.crBack);
    }

    // The colours are read at every paint, and the tint follows the current row.
    SetLineColours(RGB(255, 0, 0), GREEN, UNAVAILABLE);
    m_list.SelectRow(3);
    Drain();
    pic = Paint(m_list.m_hWnd);
    EXPECT_EQ(Back(pic, 0), RGB(255, 255, 255));
    EXPECT_EQ(Back(pic, 1), RGB(255, 0, 0));
    EXPECT_EQ(Back(pic, 3), RGB(200, 200, 142));
}

// A picture of the order list in the default colours, for people to look at.
TEST_F(RowColours, OrderListPicture)
{
    m_list.AddItem(NewItem("0412337", 2, "PARACETAMOL 500MG TABLETS"));
    m_list.AddItem(NewItem("1187310", 12, "IBUPROFEN 200MG TABLETS", CLASS_PART_SUPPLIED));
    m_list.SelectRow(1);
    Drain();
    CPicture pic = Paint(m_parent.m_hWnd);
    std::string binary;
    char sz[MAX_PATH] = "";
    if (GetEnvironmentVariableA("CARVELO_BINARY_DIR", sz, sizeof(sz)))
        binary = sz;
    std::string path = (binary.empty() ? std::string(".") : binary) + "/order-list.png";
    DeleteFileA(path.c_str());
    ASSERT_TRUE(WriteTestPng(path, pic.w, pic.h, pic.Rgb()));
    // The current row shows its class colour tinted, the editor yellow over its quantity.
    POINT pt = {0, 0};
    MapWindowPoints(m_list.m_hWnd, m_parent.m_hWnd, &pt, 1);
    RECT rc = Cell(1);
    EXPECT_EQ(pic.At(pt.x + rc.right - 6, pt.y + (rc.top + rc.bottom) / 2), RGB(169, 239, 172 * 5 / 7));
    EXPECT_EQ(pic.At(pt.x + Cell(2).right - 6, pt.y + (Cell(2).top + Cell(2).bottom) / 2), OUT_OF_STOCK);
    RECT rcEdit;
    m_list.m_edit.GetClientRect(&rcEdit);
    MapWindowPoints(m_list.m_edit.m_hWnd, m_parent.m_hWnd, (POINT*)&rcEdit, 2);
    EXPECT_EQ(pic.At(rcEdit.left + 2, rcEdit.top + 2), RGB(255, 255, 0));
}

// ---- The editor on its own ----

// Records what an editor hands on to its parent.
class CEditParent : public CWnd
{
public:
    std::vector<UINT> m_keyDowns;
    std::vector<UINT> m_keyUps;

protected:
    void OnKeyDown(UINT nChar, UINT, UINT) { m_keyDowns.push_back(nChar); }
    void OnKeyUp(UINT nChar, UINT, UINT) { m_keyUps.push_back(nChar); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CEditParent, CWnd)
ON_WM_KEYDOWN()
ON_WM_KEYUP()
END_MESSAGE_MAP()

TEST(ItemEdit, HandsKeysOnAndLimitsItsTextAtEachPress)
{
    CEditParent parent;
    ASSERT_TRUE(parent.CreateEx(0, nullptr, "notes", WS_POPUP | WS_VISIBLE, CRect(0, 0, 300, 100), nullptr, 0));
    CItemEdit edit;
    EXPECT_EQ(edit.m_nLimit, 255);
    ASSERT_TRUE(edit.Create(WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, CRect(0, 0, 200, 24), &parent, 1054));
    edit.m_nLimit = 3;
    const UINT keys[] = {'A', VK_END, VK_HOME, VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN, VK_NEXT, VK_PRIOR, VK_RETURN};
    for (UINT vk : keys) {
        SendMessageA(edit.m_hWnd, WM_KEYDOWN, vk, 1);
        SendMessageA(edit.m_hWnd, WM_KEYUP, vk, 0xC0000001);
    }
    EXPECT_EQ(parent.m_keyDowns, (std::vector<UINT>{'A', VK_UP, VK_DOWN, VK_NEXT, VK_PRIOR, VK_RETURN}));
    // Releases are posted.
    EXPECT_TRUE(parent.m_keyUps.empty());
    Drain();
    EXPECT_EQ(parent.m_keyUps, std::vector<UINT>(std::begin(keys), std::end(keys)));
    EXPECT_EQ(edit.GetLimitText(), 3u);

    for (char ch : std::string("abcdef")) {
        SendMessageA(edit.m_hWnd, WM_KEYDOWN, VkKeyScanA(ch) & 0xFF, 1);
        SendMessageA(edit.m_hWnd, WM_CHAR, (BYTE)ch, 1);
    }
    CString s;
    edit.GetWindowText(s);
    EXPECT_EQ(std::string(s), "abc");
}

TEST(ItemEdit, IsYellowAtEveryColourRequest)
{
    CWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, nullptr, "notes", WS_POPUP | WS_VISIBLE, CRect(0, 0, 300, 100), nullptr, 0));
    CItemEdit edit;
    ASSERT_TRUE(edit.Create(WS_VISIBLE | WS_BORDER, CRect(0, 0, 200, 24), &parent, 1054));
    HDC hdc = GetDC(edit.m_hWnd);
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        // Whatever brush the request finds (a red one here) is deleted and a yellow one made.
        ASSERT_TRUE(edit.m_brBack.CreateSolidBrush(RGB(255, 0, 0)));
        HBRUSH hFound = (HBRUSH)edit.m_brBack.GetSafeHandle();
        SetBkColor(hdc, RGB(1, 2, 3));
        HBRUSH hbr = (HBRUSH)SendMessageA(parent.m_hWnd, WM_CTLCOLOREDIT, (WPARAM)hdc, (LPARAM)edit.m_hWnd);
        ASSERT_NE(hbr, nullptr);
        EXPECT_EQ(hbr, (HBRUSH)edit.m_brBack.GetSafeHandle());
        LOGBRUSH lb = {};
        ASSERT_EQ(GetObjectA(hbr, sizeof(lb), &lb), (int)sizeof(lb));
        EXPECT_EQ(lb.lbStyle, (UINT)BS_SOLID);
        EXPECT_EQ(lb.lbColor, RGB(255, 255, 0));
        EXPECT_EQ(GetBkColor(hdc), RGB(255, 255, 0));
        // The brush found is gone; the system may have given its handle to the new one.
        EXPECT_TRUE(hFound == hbr || GetObjectA(hFound, sizeof(lb), &lb) == 0);
    }
    ReleaseDC(edit.m_hWnd, hdc);
}

} // namespace
