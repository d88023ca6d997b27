// The record of an order as text: what the program writes is read back as it was; a record is
// read only when all of it is there and all of it is as the program writes it; files of one
// record share its identity, whatever layout they are written in; the history names a plan may
// hold; and the rules by which a start finishes the records it finds.
#include "Carvelo/OrderRecord.h"
#include "Carvelo/OrderResponseDlg.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

namespace
{

const char ORDER_LINE_1[] = "0412337\t32\t1.250000\t4\t0.000000\tPARACETAMOL 500MG TABLETS\t0\n";
const char ORDER_LINE_2[] = "0500100\t28\t3.400000\t2\t0.000000\tOMEPRAZOLE 20MG GASTRO-RESISTANT CAPSULES\t1\n";
const char RESPONSE_LINE[] = "0412337\t32\t1.250000\t4\t0.000000\tPARACETAMOL 500MG TABLETS\tOk\n";
const char REPLY[] = "REPLY~0412337*4*0~ORDER NUMBER 77~";
const char HISTORY_NAME[] = "History\\2026-12-14 10.00.00 (77).dat";
const char EARLIER_END[] = "00000000deadbeef";

// A record as the program writes it in a state: each state with what the program has on record by then.
COrderRecord RecordIn(int nState)
{
    COrderRecord rec;
    rec.nState = nState;
    rec.nMade = 134100000000000000ULL;
    rec.nSequence = 3;
    rec.tSent = 1765700000;
    rec.nCounter = 42;
    rec.strSent = std::string(ORDER_LINE_1) + ORDER_LINE_2;
    rec.strIdentity = RecordIdentity(rec);
    if (nState >= RECORD_REPLY_RECEIVED) {
        rec.tReplied = 1765700060;
        rec.strReply = REPLY;
    }
    if (nState >= RECORD_END_PLANNED) {
        COrderEnd& end = rec.end;
        end.nOutcome = ORDER_REPLIED;
        end.strHistoryFile = HISTORY_NAME;
        end.strOrderNumber = "77";
        end.tEnd = 1765700061;
        end.bFileKnown = true;
        end.fileWas.nFingerprint = 0x0123456789abcdefULL;
        end.fileWas.nWritten = 134099999990000000ULL;
        end.fileWas.nIndex = 0x1f2eULL;
        end.strFollows = EARLIER_END;
        end.strResponse = RESPONSE_LINE;
        end.strOrder = ORDER_LINE_2;
    }
    return rec;
}

// The layout the version before this one wrote.
std::string FirstLayout(int nState)
{
    std::string s = "Carvelo order record\nState\t" + std::to_string(nState) + "\nSent\t1765700000\nCounter\t42\n";
    s += std::string("Lines\t2\n") + ORDER_LINE_1 + ORDER_LINE_2 + "Replied\t1765700060\n";
    s += "Reply\t" + std::to_string(strlen(REPLY)) + "\n" + REPLY + "\n";
    s += std::string("Outcome\t2\nHistory\t") + HISTORY_NAME + "\nNumber\t77\nOrder written\t0\nEnded\t1765700061\n";
    s += std::string("Response\t1\n") + RESPONSE_LINE + "Order\t1\n" + ORDER_LINE_2;
    return s;
}

// The layout before this one: no identity of its own, nothing of the end a plan came after.
std::string ThirdLayout(int nState)
{
    std::string s = FormatOrderRecord(RecordIn(nState));
    s.replace(0, s.find('\n'), "Carvelo order record 3");
    for (const char* pszName : {"\nIdentity\t", "\nFollows\t"}) {
        const size_t nAt = s.find(pszName);
        s.erase(nAt, s.find('\n', nAt + 1) - nAt);
    }
    return s;
}

// The layout before that: the order file as the end began is the fingerprint of its bytes alone.
std::string SecondLayout(int nState)
{
    std::string s = ThirdLayout(nState);
    s.replace(0, s.find('\n'), "Carvelo order record 2");
    const size_t nAt = s.find("\nFile was\t") + 10;
    return s.replace(nAt, s.find('\n', nAt) - nAt, nState >= RECORD_END_PLANNED ? "0123456789abcdef" : "-");
}

// The plan of an end as an earlier version wrote it, and the bare lines of an order on its way.
std::string OldPlan()
{
    return std::string("Carvelo order end\nOutcome\t2\nHistory\t") + HISTORY_NAME +
           "\nNumber\t77\nCounter\t42\nOrder written\t0\nResponse\t1\n" + RESPONSE_LINE + "Order\t1\n" + ORDER_LINE_2;
}
const char OLD_LINES[] = "0412337\t32\t1.250000\t4\t0.000000\tPARACETAMOL 500MG TABLETS\tNot Confirmed\n"
                         "0500100\t28\t3.400000\t2\t0.000000\tOMEPRAZOLE 20MG GASTRO-RESISTANT CAPSULES\tNot "
                         "Confirmed\n";

// Replaces the first "<name>\t..." line of a record's text.
std::string WithLine(std::string s, const std::string& strName, const std::string& strLine)
{
    const size_t nAt = s.find("\n" + strName + "\t") + 1;
    return s.replace(nAt, s.find('\n', nAt) - nAt, strLine);
}

} // namespace

TEST(OrderRecordText, ReadsBackWhatItWrites)
{
    for (int nState = RECORD_IN_FLIGHT; nState <= RECORD_END_DONE; nState++) {
        SCOPED_TRACE(nState);
        const COrderRecord rec = RecordIn(nState);
        COrderRecord back;
        ASSERT_TRUE(ParseOrderRecord(FormatOrderRecord(rec), back));
        EXPECT_EQ(RECORD_FORMAT_CURRENT, back.nFormat);
        EXPECT_EQ(rec.nState, back.nState);
        EXPECT_EQ(rec.nMade, back.nMade);
        EXPECT_EQ(rec.nSequence, back.nSequence);
        EXPECT_EQ(rec.tSent, back.tSent);
        EXPECT_EQ(rec.nCounter, back.nCounter);
        EXPECT_EQ(rec.strSent, back.strSent);
        EXPECT_EQ(rec.tReplied, back.tReplied);
        EXPECT_EQ(rec.strReply, back.strReply);
        EXPECT_EQ(rec.end.nOutcome, back.end.nOutcome);
        EXPECT_EQ(std::string(rec.end.strHistoryFile), std::string(back.end.strHistoryFile));
        EXPECT_EQ(std::string(rec.end.strOrderNumber), std::string(back.end.strOrderNumber));
        EXPECT_EQ(rec.end.tEnd, back.end.tEnd);
        EXPECT_EQ(rec.end.bFileKnown, back.end.bFileKnown);
        EXPECT_EQ(rec.end.fileWas, back.end.fileWas);
        EXPECT_EQ(rec.end.bFollowsKnown, back.end.bFollowsKnown);
        EXPECT_EQ(rec.end.strFollows, back.end.strFollows);
        EXPECT_EQ(rec.strIdentity, back.strIdentity);
        EXPECT_EQ(rec.end.strResponse, back.end.strResponse);
        EXPECT_EQ(rec.end.strOrder, back.end.strOrder);
        EXPECT_EQ(FormatOrderRecord(rec), FormatOrderRecord(back));
    }
    // The layouts of earlier versions. Their plans do not say which end they came after; a plan whose fingerprint
    // cannot tell a later save of the same bytes says nothing of the order file.
    COrderRecord back;
    ASSERT_TRUE(ParseOrderRecord(ThirdLayout(RECORD_END_PLANNED), back));
    EXPECT_EQ(RECORD_FORMAT_3, back.nFormat);
    EXPECT_TRUE(back.end.bFileKnown);
    EXPECT_FALSE(back.end.bFollowsKnown);
    EXPECT_EQ(RecordIn(RECORD_END_PLANNED).strIdentity, back.strIdentity);
    ASSERT_TRUE(ParseOrderRecord(SecondLayout(RECORD_END_PLANNED), back));
    EXPECT_EQ(RECORD_FORMAT_2, back.nFormat);
    EXPECT_EQ(RECORD_END_PLANNED, back.nState);
    EXPECT_EQ(3, back.nSequence);
    EXPECT_FALSE(back.end.bFileKnown);
    EXPECT_EQ(std::string(ORDER_LINE_2), back.end.strOrder);
    EXPECT_EQ(RecordIn(RECORD_END_PLANNED).strIdentity, back.strIdentity);
    ASSERT_TRUE(ParseOrderRecord(FirstLayout(RECORD_END_PLANNED), back));
    EXPECT_EQ(RECORD_FORMAT_1, back.nFormat);
    EXPECT_EQ(RECORD_END_PLANNED, back.nState);
    EXPECT_EQ(0, back.nSequence);
    EXPECT_FALSE(back.end.bFileKnown);
    EXPECT_EQ(std::string(ORDER_LINE_2), back.end.strOrder);
    ASSERT_TRUE(ParseOrderRecord(OldPlan(), back));
    EXPECT_EQ(RECORD_FORMAT_PLAN, back.nFormat);
    EXPECT_EQ(std::string(RESPONSE_LINE), back.end.strResponse);
    ASSERT_TRUE(ParseOrderRecord(OLD_LINES, back));
    EXPECT_EQ(RECORD_FORMAT_LINES, back.nFormat);
    EXPECT_EQ(RECORD_LAST_BLOCK_GONE, back.nState);
}

// A disk that filled or a copy cut short leaves the head of a record: no cut of any layout reads as a
// record, wherever it falls. (The bare lines of the oldest layout say nothing of their count: a cut there is
// known only inside a line.)
TEST(OrderRecordText, ARecordIsReadOnlyWhenAllOfItIsThere)
{
    struct Layout {
        const char* pszName;
        std::string strText;
        bool bCutAtLineEndsKnown;
    };
    const std::vector<Layout> layouts = {
        {"in flight", FormatOrderRecord(RecordIn(RECORD_IN_FLIGHT)), true},
        {"reply received", FormatOrderRecord(RecordIn(RECORD_REPLY_RECEIVED)), true},
        {"end planned", FormatOrderRecord(RecordIn(RECORD_END_PLANNED)), true},
        {"third layout, end planned", ThirdLayout(RECORD_END_PLANNED), true},
        {"second layout, end planned", SecondLayout(RECORD_END_PLANNED), true},
        {"earlier layout, reply received", FirstLayout(RECORD_REPLY_RECEIVED), true},
        {"earlier layout, end planned", FirstLayout(RECORD_END_PLANNED), true},
        {"earlier plan", OldPlan(), true},
        {"bare lines", OLD_LINES, false},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.pszName);
        COrderRecord rec;
        EXPECT_TRUE(ParseOrderRecord(layout.strText, rec));
        for (size_t n = 0; n < layout.strText.size(); n++) {
            if (!layout.bCutAtLineEndsKnown && n > 0 && layout.strText[n - 1] == '\n')
                continue;
            EXPECT_FALSE(ParseOrderRecord(layout.strText.substr(0, n), rec)) << "cut after " << n << " bytes";
        }
    }
}

// What a record says passes the checks the same thing passes when it comes from the line or from the
// program's own end; any other text, or anything after the record, makes it no record.
TEST(OrderRecordText, WhatARecordSaysPassesTheChecksItPassesElsewhere)
{
    const std::string strReceived = FormatOrderRecord(RecordIn(RECORD_REPLY_RECEIVED));
    const char kCut[] = "REPLY~0412337*4*0~\0~ORDER NUMBER 77~";
    const std::string strPlanned = FormatOrderRecord(RecordIn(RECORD_END_PLANNED));
    auto withReply = [](const std::string& strReply) {
        COrderRecord rec = RecordIn(RECORD_REPLY_RECEIVED);
        rec.strReply = strReply;
        return FormatOrderRecord(rec);
    };
    auto withHistory = [](const char* pszName) {
        COrderRecord rec = RecordIn(RECORD_END_PLANNED);
        rec.end.strHistoryFile = pszName;
        return FormatOrderRecord(rec);
    };
    std::string strConverted = strReceived;
    for (size_t n = 0; (n = strConverted.find('\n', n)) != std::string::npos; n += 2)
        strConverted.insert(n, "\r");
    COrderRecord early = RecordIn(RECORD_LAST_BLOCK_GONE);
    early.strReply = REPLY;
    COrderRecord aborted = RecordIn(RECORD_END_DONE);
    aborted.end = COrderEnd();
    aborted.end.nOutcome = ORDER_ABORTED;

    struct Case {
        const char* pszWhat;
        std::string strText;
        bool bRead;
    } cases[] = {
        {"a reply as the line gives it", strReceived, true},
        {"a reply with a zero byte", withReply(std::string(kCut, sizeof(kCut) - 1)), false},
        {"a reply that is no reply", withReply("EXEUPDATE~ABCD~"), false},
        {"a reply of nothing but its head", withReply("REPLY"), false},
        {"no reply in the state of a reply", withReply(""), false},
        {"a reply before it can have come", FormatOrderRecord(early), false},
        {"a plan's history name as an end makes it", strPlanned, true},
        {"a plan's history file a device", withHistory("History\\CON.dat"), false},
        {"a plan's history file outside the history", withHistory("History\\..\\Current.dat"), false},
        {"a plan's history file elsewhere", withHistory("C:\\Windows\\win.ini"), false},
        {"a plan's history name with a number an end keeps no such way",
         withHistory("History\\2026-12-14 10.00.00 (7:7).dat"), false},
        {"an aborted order's end, done", FormatOrderRecord(aborted), true},
        {"an order line written otherwise", WithLine(strReceived, "0412337", "0412337\t32\t1.25\t4\t0\tPARACETAMOL"),
         false},
        {"a line end converted", strConverted, false},
        {"something after the record", strReceived + "x", false},
        {"a state no version writes", WithLine(strReceived, "State", "State\t7"), false},
        {"a sequence written otherwise", WithLine(strReceived, "Sequence", "Sequence\t+3"), false},
        {"the order file written otherwise",
         WithLine(strPlanned, "File was", "File was\t0123456789ABCDEF 0000000000001f2e 01dc6ff3b5b4d780"), false},
        {"the order file without its index",
         WithLine(strPlanned, "File was", "File was\t0123456789abcdef 01dc6ff3b5b4d780"), false},
        {"the order file as the layout before this one kept it",
         WithLine(strPlanned, "File was", "File was\t0123456789abcdef"), false},
        {"a fingerprint written otherwise in the second layout",
         WithLine(SecondLayout(RECORD_END_PLANNED), "File was", "File was\t0123456789ABCDEF"), false},
        {"no identity", WithLine(strPlanned, "Identity", "Identity\t-"), true},
        {"an identity written otherwise", WithLine(strPlanned, "Identity", "Identity\t0123"), false},
        {"not knowing what its identity is", WithLine(strPlanned, "Identity", "Identity\t?"), false},
        {"a plan after no end", WithLine(strPlanned, "Follows", "Follows\t-"), true},
        {"a plan of an earlier layout written again", WithLine(strPlanned, "Follows", "Follows\t?"), true},
        {"the end a plan came after written otherwise", WithLine(strPlanned, "Follows", "Follows\tdeadbeef"), false},
        {"a count past the lines", WithLine(strPlanned, "Order", "Order\t2"), false},
    };
    for (const Case& c : cases) {
        COrderRecord rec;
        EXPECT_EQ(c.bRead, ParseOrderRecord(c.strText, rec)) << c.pszWhat;
    }
}

// Files of one record (a copy left in the folder, or the file a record moved on from) are one order;
// records of two orders, even with the same lines and times, are two.
TEST(OrderRecordText, FilesOfOneRecordShareItsIdentity)
{
    COrderRecord a, b, other;
    ASSERT_TRUE(ParseOrderRecord(FormatOrderRecord(RecordIn(RECORD_REPLY_RECEIVED)), a));
    ASSERT_TRUE(ParseOrderRecord(FormatOrderRecord(RecordIn(RECORD_END_PLANNED)), b));
    COrderRecord next = RecordIn(RECORD_REPLY_RECEIVED);
    next.nMade += 1;
    next.nSequence += 1;
    next.strIdentity = RecordIdentity(next);
    ASSERT_TRUE(ParseOrderRecord(FormatOrderRecord(next), other));
    EXPECT_FALSE(a.strIdentity.empty());
    EXPECT_EQ(a.strIdentity, b.strIdentity); // the same order, further on
    EXPECT_NE(a.strIdentity, other.strIdentity);
    // Of two files of one record, the one further on stands for both: a later state, or the same plan that says
    // the order file has its order.
    COrderRecord written = b;
    written.end.bOrderWritten = true;
    EXPECT_TRUE(IsFurther(b, a));
    EXPECT_FALSE(IsFurther(a, b));
    EXPECT_TRUE(IsFurther(written, b));
    EXPECT_FALSE(IsFurther(b, written));
    EXPECT_FALSE(IsFurther(b, b));

    ASSERT_TRUE(ParseOrderRecord(FirstLayout(RECORD_REPLY_RECEIVED), a));
    ASSERT_TRUE(ParseOrderRecord(FirstLayout(RECORD_END_PLANNED), b));
    EXPECT_EQ(a.strIdentity, b.strIdentity);
    // The bare lines of the oldest layout are known by when their file was written; without that they tell nothing.
    ASSERT_TRUE(ParseOrderRecord(OLD_LINES, a));
    EXPECT_TRUE(a.strIdentity.empty());
    ASSERT_TRUE(ParseOrderRecord(OLD_LINES, a, 134100000000000000ULL));
    ASSERT_TRUE(ParseOrderRecord(OLD_LINES, b, 134100000000000001ULL));
    EXPECT_FALSE(a.strIdentity.empty());
    EXPECT_NE(a.strIdentity, b.strIdentity);
}

// A record read in any layout and written again in this one, a state further on, as a start or an end writes it
// when its own file cannot take it: the new file is known by the identity the old one was read with, so that a
// start takes the two for one order. Another order, with the same lines, is not.
TEST(OrderRecordText, ARecordWrittenAgainKeepsTheIdentityItWasReadWith)
{
    const unsigned long long nFileTime = 134100000000000000ULL;
    COrderRecord otherOrder = RecordIn(RECORD_REPLY_RECEIVED);
    otherOrder.nMade += 10000000;
    otherOrder.strIdentity = RecordIdentity(otherOrder);
    struct Case {
        const char* pszLayout;
        std::string strText;
    } cases[] = {
        {"this layout", FormatOrderRecord(RecordIn(RECORD_REPLY_RECEIVED))},
        {"third layout", ThirdLayout(RECORD_REPLY_RECEIVED)},
        {"second layout", SecondLayout(RECORD_REPLY_RECEIVED)},
        {"first layout", FirstLayout(RECORD_REPLY_RECEIVED)},
        {"earlier plan", OldPlan()},
        {"bare lines", OLD_LINES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszLayout);
        COrderRecord read, again;
        ASSERT_TRUE(ParseOrderRecord(c.strText, read, nFileTime));
        ASSERT_FALSE(read.strIdentity.empty());
        COrderRecord next = read;
        next.nState = RECORD_END_DONE;
        const std::string strAgain = FormatOrderRecord(next);
        ASSERT_EQ(0u, strAgain.find("Carvelo order record 4\n")) << strAgain;
        ASSERT_TRUE(ParseOrderRecord(strAgain, again, nFileTime + 10000000));
        EXPECT_EQ(read.strIdentity, again.strIdentity);
        EXPECT_NE(otherOrder.strIdentity, again.strIdentity);
        EXPECT_TRUE(IsFurther(again, read));
        // A plan of an earlier layout written again still does not say which end it came after.
        if (read.nState == RECORD_END_PLANNED) {
            EXPECT_FALSE(read.end.bFollowsKnown);
            EXPECT_FALSE(again.end.bFollowsKnown);
        }
    }
}

// A start finishes the ends with a plan first, each after the end it was planned after, otherwise oldest first;
// then the others, oldest first, planned from the order the plans left.
TEST(FinishingOrder, PlansFirstEachAfterTheEndItCameAfter)
{
    auto record = [](int nSequence, int nState, const char* pszFollows) {
        COrderRecord rec;
        rec.nState = nState;
        rec.nMade = 134100000000000000ULL + (unsigned long long)nSequence;
        rec.nSequence = nSequence;
        rec.strIdentity = RecordIdentity(rec);
        if (pszFollows) {
            rec.end.strFollows = pszFollows;
        } else {
            rec.end.bFollowsKnown = nState < RECORD_END_PLANNED;
        }
        return rec;
    };
    const COrderRecord base = record(9, RECORD_END_PLANNED, "");
    const std::string strBase = base.strIdentity;
    struct Case {
        const char* pszWhat;
        std::vector<COrderRecord> records;
        std::vector<size_t> expected;
    } cases[] = {
        {"oldest first", {record(3, RECORD_LAST_BLOCK_GONE, ""), record(1, RECORD_IN_FLIGHT, "")}, {1, 0}},
        {"an older reply after a newer plan",
         {record(1, RECORD_REPLY_RECEIVED, ""), record(2, RECORD_END_PLANNED, "")},
         {1, 0}},
        {"a plan after the end it was planned after, though that one is newer",
         {record(1, RECORD_END_PLANNED, strBase.c_str()), base, record(2, RECORD_LAST_BLOCK_GONE, "")},
         {1, 0, 2}},
        {"an end it came after that is not among them", {record(1, RECORD_END_PLANNED, "00000000deadbeef")}, {0}},
        {"plans of an earlier layout, which do not say",
         {record(2, RECORD_END_PLANNED, nullptr), record(1, RECORD_END_PLANNED, nullptr)},
         {1, 0}},
    };
    for (const Case& c : cases) {
        std::vector<const COrderRecord*> records;
        for (const COrderRecord& rec : c.records)
            records.push_back(&rec);
        EXPECT_EQ(c.expected, FinishingOrder(records)) << c.pszWhat;
    }
    // Two ends that each say they came after the other: oldest first, each once.
    COrderRecord x = record(1, RECORD_END_PLANNED, ""), y = record(2, RECORD_END_PLANNED, "");
    x.end.strFollows = y.strIdentity;
    y.end.strFollows = x.strIdentity;
    EXPECT_EQ((std::vector<size_t>{0, 1}), FinishingOrder({&x, &y}));
}

// A plan a start found puts its order into the order file only while the file is the one its end began from,
// unsaved since, and the end it came after is the last the start put there.
TEST(FinishingOrder, APlanFitsTheOrderFileAsTheEndsBeforeItLeftIt)
{
    CFileState file;
    file.nFingerprint = 0x0123456789abcdefULL;
    file.nWritten = 134099999990000000ULL;
    file.nIndex = 0x1f2e;
    CFileState saved = file;
    saved.nWritten += 1;
    COrderEnd plan;
    plan.bFileKnown = true;
    plan.fileWas = file;
    COrderEnd after = plan;
    after.strFollows = EARLIER_END;
    COrderEnd earlier = plan;
    earlier.bFollowsKnown = false;
    COrderEnd unknown = plan;
    unknown.bFileKnown = false;
    struct Case {
        const char* pszWhat;
        const COrderEnd& plan;
        bool bFileKnown;
        const CFileState& file;
        const char* pszLastPut;
        bool bFits, bCannotTell;
    } cases[] = {
        {"the file it began from, nothing put before it", plan, true, file, "", true, false},
        {"saved since", plan, true, saved, "", false, false},
        {"after an end it did not come after", plan, true, file, EARLIER_END, false, false},
        {"after the end it came after", after, true, file, EARLIER_END, true, false},
        {"the end it came after not put", after, true, file, "", false, false},
        {"a plan of an earlier layout, after any end", earlier, true, file, EARLIER_END, true, false},
        {"a plan that does not know the file", unknown, true, file, "", false, true},
        {"a start that does not know the file", plan, false, file, "", false, true},
    };
    for (const Case& c : cases) {
        bool bCannotTell = !c.bCannotTell;
        EXPECT_EQ(c.bFits, PlanFitsOrderFile(c.plan, c.bFileKnown, c.file, c.pszLastPut, bCannotTell)) << c.pszWhat;
        EXPECT_EQ(c.bCannotTell, bCannotTell) << c.pszWhat;
    }
}

TEST(HistoryFileName, OnlyNamesAnEndMakes)
{
    struct Case {
        const char* pszName;
        bool bEnds;
    } cases[] = {
        {"History\\2026-12-14 10.00.00 (77).dat", true},
        {"History\\2026-12-14 10.00.00 (failed).dat", true},
        {"History\\2026-12-14 10.00.00 (A-77.1).dat", true},
        {"History\\CON.dat", false},
        {"History\\2026-12-14 10.00.00 ().dat", false},
        {"History\\2026-12-14 10.00.00 (<failed>).dat", false},
        {"History\\2026-12-14 10.00.00 (a..b).dat", false},
        {"History\\2026-12-14 10.00.00 (7\\7).dat", false},
        {"History\\2026-12-14 10.00.0x (77).dat", false},
        {"History\\2026-12-14 10.00.00 (77).txt", false},
        {"History/2026-12-14 10.00.00 (77).dat", false},
        {"..\\History\\2026-12-14 10.00.00 (77).dat", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.bEnds, IsHistoryFileName(c.pszName)) << c.pszName;
    // What the end makes passes, a count after the number too; the count stays where the number is cut to fit.
    EXPECT_TRUE(IsHistoryFileName(MakeHistoryFileName("2026-12-14 10.00.00", "12 345/A", 255)));
    EXPECT_EQ("History\\2026-12-14 10.00.00 (77 #2).dat",
              std::string(MakeHistoryFileName("2026-12-14 10.00.00", "77", 255, 2)));
    EXPECT_TRUE(IsHistoryFileName(MakeHistoryFileName("2026-12-14 10.00.00", "77", 255, 2)));
    EXPECT_EQ("History\\2026-12-14 10.00.00 (123 #12).dat",
              std::string(MakeHistoryFileName("2026-12-14 10.00.00", "1234567", 41, 12)));
}
