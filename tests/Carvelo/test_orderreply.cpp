// The server's reply read into its tokens, and its line results applied to the
// response's copies and to the order, without any window.
#include "Carvelo/OrderReply.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <stdlib.h>

#include <string>
#include <vector>

namespace
{

// Builds a heap line whose texts are each duplicated with _strdup: size "30" and description
// "Product " plus the code. Line("S3", 4) gives code S3, quantity 4 and class CLASS_NONE. The
// callers hand it straight to AddItem and never free it here.
CDatabaseItem* Line(const char* pszCode, int nQty, int nClass = CLASS_NONE)
{
    CDatabaseItem* p = new CDatabaseItem;
    p->m_pszCode = _strdup(pszCode);
    p->m_pszSize = _strdup("30");
    p->m_pszDescription = _strdup((std::string("Product ") + pszCode).c_str());
    p->m_nQty = nQty;
    p->m_nClass = nClass;
    return p;
}

// Code, quantity and class of each line.
std::string Lines(const CDatabaseCtrl& list)
{
    std::string s;
    // Walks m_pNext from m_pHead, adding "code*quantity*class " with a trailing blank for each
    // line. An empty list gives "", and one line S3 with 3 left and class 1 gives "S3*3*1 ".
    for (const CDatabaseItem* p = list.m_pHead; p; p = p->m_pNext)
        s += std::string(p->m_pszCode) + "*" + std::to_string(p->m_nQty) + "*" + std::to_string(p->m_nClass) + " ";
    return s;
}

// Status text of each line from head to tail. "(none)" stands for a null m_pszStatus, so a line
// never given a status differs from one given an empty text.
std::vector<std::string> Statuses(const CDatabaseCtrl& list)
{
    std::vector<std::string> statuses;
    for (const CDatabaseItem* p = list.m_pHead; p; p = p->m_pNext)
        statuses.push_back(p->m_pszStatus ? p->m_pszStatus : "(none)");
    return statuses;
}

// The parsed line results in m_lines order, written like Lines as "code*quantity*status ", so the
// expectations for the reply and for the lists read alike.
std::string Results(const COrderReply& reply)
{
    std::string s;
    for (const COrderReplyLine& line : reply.m_lines)
        s += std::string(line.strCode) + "*" + std::to_string(line.nQty) + "*" + std::to_string(line.nStatus) + " ";
    return s;
}

} // namespace

TEST(OrderReply, TokensOfTheReply)
{
    // One character over MAX_REPLY_CODE and exactly MAX_REPLY_CODE: the longer code is dropped and
    // the one at the limit is kept.
    const std::string strLongCode(MAX_REPLY_CODE + 1, 'L');
    const std::string strLongest(MAX_REPLY_CODE, 'K');
    COrderReply reply;
    // Tokens are split at '~'. The expectation drops X1*5 (two fields), *5*0 (empty code), C*1*x
    // (a status that is no number) and the over-long code. It keeps B with its negative quantity
    // -2, and REPLY, the empty token and Other add nothing.
    reply.Parse(("REPLY~~A*4*0~B*-2*3~X1*5~*5*0~C*1*x~" + strLongCode + "*1*0~" + strLongest +
                 "*1*7~ORDER NUMBER 77~FLAGS +P-p+P~MEMO Closed on Monday~MEMO ~Other~")
                    .c_str());
    EXPECT_EQ("A*4*0 B*-2*3 " + strLongest + "*1*7 ", Results(reply));
    EXPECT_TRUE(reply.m_bOrderNumber);
    EXPECT_STREQ("77", reply.m_strOrderNumber);
    EXPECT_EQ(1, reply.m_nShowPrice); // +P, -p, +P: the last one counts
    ASSERT_EQ(2u, reply.m_memos.size());
    EXPECT_STREQ("Closed on Monday", reply.m_memos[0]);
    // "MEMO " with nothing after the blank still adds a memo, an empty one.
    EXPECT_STREQ("", reply.m_memos[1]);

    // Each reply goes to a fresh COrderReply. With no ORDER NUMBER token the flag stays false and
    // the text "", a later number replaces an earlier one, and ':' separates like a blank (A-7).
    // m_nShowPrice stays -1 unless a signed P sets it, so "FLAGS P" and an empty FLAGS change
    // nothing.
    struct Case {
        const char* pszReply;
        bool bOrderNumber;
        const char* pszOrderNumber;
        int nShowPrice;
    } cases[] = {
        {"REPLY~", false, "", -1},
        {"REPLY~ORDER NUMBER~", true, "", -1},
        {"REPLY~ORDER NUMBER 1~ORDER NUMBER 2~", true, "2", -1},
        {"REPLY~ORDER NUMBER:A-7~", true, "A-7", -1},
        {"REPLY~FLAGS -P~", false, "", 0},
        {"REPLY~FLAGS P~FLAGS ~", false, "", -1},
    };
    for (const Case& c : cases) {
        COrderReply r;
        r.Parse(c.pszReply);
        EXPECT_EQ(c.bOrderNumber, r.m_bOrderNumber) << c.pszReply;
        EXPECT_STREQ(c.pszOrderNumber, r.m_strOrderNumber) << c.pszReply;
        EXPECT_EQ(c.nShowPrice, r.m_nShowPrice) << c.pszReply;
    }
}

// Response, history and order agree for any reply: only the first result for a code counts.
TEST(OrderReply, FirstResultForACodeCounts)
{
    COrderReply reply;
    // S0, S1 and S3 each come twice and only the first survives in m_lines, so S0 keeps status 0
    // and not 7, and S1 status 1 and not 0.
    reply.Parse("REPLY~S0*4*0~S0*1*7~S1*4*1~S1*4*0~S3*1*3~S3*1*3~");
    EXPECT_EQ("S0*4*0 S1*4*1 S3*1*3 ", Results(reply));

    CDatabaseCtrl order, response;
    for (const char* code : {"S0", "S1", "S3"})
        order.AddItem(Line(code, 4));
    // The response takes a copy of each order line stamped STATUS_FAILED. ApplyReplyLines then
    // replaces each copy's status with the text of its reply result.
    CopyLinesWithStatus(order, response, STATUS_FAILED);
    ApplyReplyLines(reply, response, order);
    // S0 with status 0 leaves the order, and S1 with status 1 keeps quantity 4 and gets class 3.
    // S3 with status 3 had 1 of 4 supplied, so 4 - 1 = 3 stay, with class 1.
    EXPECT_EQ("S1*4*3 S3*3*1 ", Lines(order));
    // Every response copy stays, in order: 0 reads "Ok", 1 "Item Not Found", and 3 "N Ordered"
    // with N the reply's quantity.
    EXPECT_EQ((std::vector<std::string>{"Ok", "Item Not Found", "1 Ordered"}), Statuses(response));
}

TEST(OrderReply, LineResultsAppliedToTheResponseAndTheOrder)
{
    CDatabaseCtrl order, response;
    const char* codes[] = {"S0", "S1", "S2", "S3", "S4", "S5", "S6", "S7", "S8", "SN", "Z3", "KEEP"};
    for (const char* code : codes)
        order.AddItem(Line(code, 4, CLASS_OUT_OF_STOCK));
    CopyLinesWithStatus(order, response, STATUS_NOT_CONFIRMED);
    EXPECT_EQ(std::vector<std::string>(12, STATUS_NOT_CONFIRMED), Statuses(response));
    // The copies come out with class 0 although every order line has CLASS_OUT_OF_STOCK.
    EXPECT_EQ("S0*4*0 S1*4*0 S2*4*0 S3*4*0 S4*4*0 S5*4*0 S6*4*0 S7*4*0 S8*4*0 SN*4*0 Z3*4*0 KEEP*4*0 ",
              Lines(response));

    COrderReply reply;
    reply.Parse("REPLY~S0*4*0~S1*4*1~S2*4*2~S3*1*3~S4*4*4~S5*4*5~S6*4*6~S7*4*7~S8*4*8~SN*4*-1~Z3*4*3~NOPE*1*0~");
    // In the order, status 0 removes the line. Status 3 lowers the quantity by the supplied amount
    // and sets class 1, or removes the line when all was supplied (Z3, 4 of 4). Status 7 sets
    // class 2, the same as KEEP's starting class, and every other status sets class 3; NOPE
    // matches no line.
    ApplyReplyLines(reply, response, order);
    // S0 supplied; Z3 supplied in full as a part supply; the rest coloured; KEEP untouched.
    EXPECT_EQ("S1*4*3 S2*4*3 S3*3*1 S4*4*3 S5*4*3 S6*4*3 S7*4*2 S8*4*3 SN*4*3 KEEP*4*2 ", Lines(order));
    // Statuses 4 and 5 read "SERVER ERROR 1" and "SERVER ERROR 2", while 8 and -1 share the plain
    // "SERVER ERROR". The full supply of Z3 shows "4 Ordered", and KEEP, absent from the reply,
    // keeps STATUS_NOT_CONFIRMED.
    const std::vector<std::string> expected = {"Ok",
                                               "Item Not Found",
                                               "Not Available",
                                               "1 Ordered",
                                               "SERVER ERROR 1",
                                               "SERVER ERROR 2",
                                               "Unknown Account",
                                               "Out Of Stock",
                                               "SERVER ERROR",
                                               "SERVER ERROR",
                                               "4 Ordered",
                                               STATUS_NOT_CONFIRMED};
    EXPECT_EQ(expected, Statuses(response));
    // What is left can still be found by its code, first to last.
    int nPos = -1;
    ASSERT_NE(nullptr, order.FindItem("KEEP", &nPos));
    // KEEP is the tenth of the ten lines left, position 9 counted from 0. S0, removed, is no
    // longer found, and a null position pointer is accepted.
    EXPECT_EQ(9, nPos);
    EXPECT_EQ(nullptr, order.FindItem("S0", nullptr));
}

// The order file is saved by the end of the exchange, once: applying the reply to the
// order list of a window saves nothing, and its rows show what is left.
TEST(OrderReply, ApplyingSavesNothing)
{
    InitTestControls();
    // Three tab-separated records; after Load the list shows 4 rows, the three lines and the blank
    // row after them.
    const std::string strFile = "A\t30\t1.000000\t2\t0.000000\tProduct A\t0\n"
                                "B\t30\t1.000000\t2\t0.000000\tProduct B\t0\n"
                                "C\t30\t1.000000\t2\t0.000000\tProduct C\t0\n";
    WriteTestFile("reply-order.dat", strFile);
    // A hidden popup hosts a report-style list view that the order control subclasses, so the
    // reply is applied to real rows.
    HWND hHost = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 600, 400, nullptr, nullptr, nullptr, nullptr);
    HWND hList = CreateWindowExA(0, WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 600, 400, hHost,
                                 nullptr, nullptr, nullptr);
    {
        CDatabaseCtrl order, response;
        ASSERT_TRUE(order.SubclassWindow(hList));
        order.SetMode(MODE_ORDER);
        ASSERT_TRUE(order.Load("reply-order.dat"));
        ASSERT_EQ(4, order.GetItemCount());
        CopyLinesWithStatus(order, response, STATUS_FAILED);
        COrderReply reply;
        // A is supplied in full, and B has 1 of 2 supplied and keeps 1 with class 1. C, status 3
        // with quantity 2, is supplied in full.
        reply.Parse("REPLY~A*2*0~B*1*3~C*2*3~");
        ApplyReplyLines(reply, response, order);
        EXPECT_EQ("B*1*1 ", Lines(order));
        // The file still holds A and C byte for byte after the list dropped them.
        EXPECT_EQ(strFile, ReadTestFile("reply-order.dat"));
        ASSERT_EQ(2, order.GetItemCount()); // B and the blank row
        // Column 4 shows the code and column 7 the quantity.
        EXPECT_STREQ("B", order.GetItemText(0, 4));
        EXPECT_STREQ("1", order.GetItemText(0, 7));
        // Row data points at the remaining record; the blank row's data is 0.
        EXPECT_EQ((LPARAM)order.m_pHead, (LPARAM)order.GetItemData(0));
        EXPECT_EQ(0, (LPARAM)order.GetItemData(1));
        // The host, and with it the subclassed list window, is destroyed while order still exists,
        // before the block ends.
        DestroyWindow(hHost);
    }
    DeleteFileA("reply-order.dat");
}
