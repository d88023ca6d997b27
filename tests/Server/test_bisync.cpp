// The block protocol engine, the trace control with its stopwatch and log
// file, and the order-line status texts, driven through real windows.
#include "Server/BiSyncWnd.h"
#include "Server/CommCommon.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace
{

// The standard binary synchronous control bytes the engine reads and writes. ACK0, ACK1 and WACK
// below are two-byte DLE sequences built from them.
const char STX = 0x02, ETX = 0x03, EOT = 0x04, ENQ = 0x05, DLE = 0x10, NAK = 0x15, ETB = 0x17;
// The literal is split in two because "\x10" "0" written as one literal would be read as the
// single hex escape \x100, not DLE followed by '0'.
const std::string ACK0 = "\x10"
                         "0";
const std::string ACK1 = "\x10"
                         "1";
const std::string WACK = "\x10;";

// One message the engine posted to its parent, as Drain copies it. The raw wParam and lParam are
// kept so tests can check flags and lengths.
struct Posted {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    std::string data; // bytes of WM_BISYNC_SEND, text of WM_BISYNC_MESSAGE
};

// Builds a block as the peer would send it: STX, text, then ETX for the last block or ETB
// otherwise, then a check byte. The check byte XORs every byte after STX, terminator included. For
// "OK" it is 0x4F ^ 0x4B ^ 0x03 = 0x07, and for "AB" it is 0x41 ^ 0x42 ^ 0x03 = 0, matching the
// "OK" and "check byte 0" cases below.
std::string Frame(const std::string& data, bool last)
{
    std::string f = STX + data + (last ? ETX : ETB);
    char bcc = 0;
    // Starting at 1 leaves STX out of the check byte.
    for (size_t i = 1; i < f.size(); i++)
        bcc ^= f[i];
    return f + bcc;
}

// Log files in "Logs" whose name starts with the given stem.
std::vector<std::string> LogFiles(const std::string& stem)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA fd;
    // The space before '*' keeps a stem from matching longer stems, so "x" does not pick up "xy
    // ...log". A missing Logs folder and no matching file both give an empty list.
    HANDLE h = FindFirstFileA(("Logs\\" + stem + " *.log").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return names;
    do
        names.push_back(std::string("Logs\\") + fd.cFileName);
    while (FindNextFileA(h, &fd));
    FindClose(h);
    return names;
}

// Removes the log files of earlier runs.
void RemoveLogFiles(const std::string& stem)
{
    for (const std::string& name : LogFiles(stem))
        DeleteFileA(name.c_str());
}

// Builds suite-test so each test writes its own log files. Any '/' is replaced because it would
// act as a path separator inside the log stem.
std::string CurrentTestName()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    for (char& c : name)
        if (c == '/')
            c = '-';
    return name;
}

// An engine in a parent window; what it posts to the parent is collected.
class BiSync : public ::testing::Test
{
protected:
    CWnd m_parent;
    CBiSyncWnd m_bs;
    std::string m_strLog;

    // Each test removes its own earlier log files before tracing starts, so Log() sees only this
    // run. Numbering also restarts at 1, which the log texts checked below rely on.
    void SetUp() override
    {
        ASSERT_TRUE(m_parent.CreateEx(0, nullptr, "parent", WS_POPUP, CRect(0, 0, 300, 200), nullptr, 0));
        ASSERT_TRUE(m_bs.Create(WS_CHILD | ES_MULTILINE | ES_AUTOVSCROLL, CRect(0, 0, 300, 200), &m_parent, 100));
        m_strLog = CurrentTestName();
        RemoveLogFiles(m_strLog);
        m_bs.SetLogName(m_strLog.c_str());
        m_bs.m_nLine = 1;
    }
    // Draining first frees the heap buffers of any WM_BISYNC_SEND still in the queue before both
    // windows go.
    void TearDown() override
    {
        Drain();
        m_bs.DestroyWindow();
        m_parent.DestroyWindow();
    }

    // Everything the engine posted to its parent since the last call.
    std::vector<Posted> Drain()
    {
        std::vector<Posted> out;
        MSG msg;
        // Only messages posted to the parent and numbered from WM_BISYNC_DISCONNECT through
        // WM_BISYNC_STATE are taken. Anything else stays queued.
        while (PeekMessageA(&msg, m_parent.m_hWnd, WM_BISYNC_DISCONNECT, WM_BISYNC_STATE, PM_REMOVE)) {
            Posted p{msg.message, msg.wParam, msg.lParam, {}};
            if (msg.message == WM_BISYNC_SEND) {
                // A WM_BISYNC_SEND carries a malloc'd buffer in wParam and its length in lParam.
                // The receiver owns it, so it is copied here and then freed.
                p.data.assign((const char*)msg.wParam, (size_t)msg.lParam);
                free((void*)msg.wParam);
            } else if (msg.message == WM_BISYNC_MESSAGE) {
                // A WM_BISYNC_MESSAGE buffer is copied but not freed. It points at text the engine
                // keeps until FinishedRequest.
                p.data.assign((const char*)msg.wParam, (size_t)msg.lParam);
            }
            out.push_back(p);
        }
        return out;
    }
    // The bytes sent since the last drain, each WM_BISYNC_SEND separated by '|'.
    std::string Sent()
    {
        // The engine posts a block's check byte as a separate send. The frame "OK" therefore reads
        // here as STX "OK" ETX, then '|', then the check byte.
        std::string s;
        for (const Posted& p : Drain()) {
            if (p.message == WM_BISYNC_SEND)
                s += (s.empty() ? "" : "|") + p.data;
        }
        return s;
    }
    // The wParam of WM_BISYNC_STATE is the state the engine was asked to enter.
    static std::vector<int> States(const std::vector<Posted>& posted)
    {
        std::vector<int> states;
        for (const Posted& p : posted)
            if (p.message == WM_BISYNC_STATE)
                states.push_back((int)p.wParam);
        return states;
    }
    // The last message posted (a zero message when there is none).
    static Posted Back(const std::vector<Posted>& posted) { return posted.empty() ? Posted{} : posted.back(); }
    static int Count(const std::vector<Posted>& posted, UINT message)
    {
        int n = 0;
        for (const Posted& p : posted)
            n += p.message == message;
        return n;
    }
    // Calls OnReceive directly instead of posting WM_BISYNC_RECEIVE, so no heap buffer has to be
    // handed over.
    void Feed(const std::string& bytes) { m_bs.OnReceive(bytes.data(), (int)bytes.size()); }
    // Stops the timer and tells whether it was running.
    bool TimerWasRunning(UINT_PTR id) { return ::KillTimer(m_bs.m_hWnd, id) != 0; }
    // Reads the last matching file that FindFirstFile/FindNextFile list. The result is an empty
    // string when no file was written.
    std::string Log() const
    {
        std::vector<std::string> files = LogFiles(m_strLog);
        return files.empty() ? std::string() : ReadTestFile(files.back());
    }

    // Queues text, wins the line and returns every frame sent until EOT.
    std::vector<std::string> SendAll(const std::string& text)
    {
        m_bs.AddSendData(text.c_str());
        m_bs.SetState(BS_IDLE);
        EXPECT_EQ(Sent(), std::string(1, ENQ));
        Feed(ACK0);
        std::vector<std::string> frames;
        for (int i = 0; i < 50; i++) {
            std::vector<Posted> posted = Drain();
            std::string frame;
            for (const Posted& p : posted)
                if (p.message == WM_BISYNC_SEND)
                    frame += p.data;
            if (frame == std::string(1, EOT))
                return frames;
            // The frame goes out as two messages: STX..ETB/ETX, then the check byte alone.
            EXPECT_EQ(Count(posted, WM_BISYNC_SEND), 2);
            frames.push_back(frame);
            Feed(i % 2 == 0 ? ACK1 : ACK0);
        }
        ADD_FAILURE() << "no EOT";
        return frames;
    }
    // Receiving side: the peer's bid answered, ready for blocks.
    void ToReceiving()
    {
        m_bs.SetState(BS_IDLE);
        Feed(std::string(1, ENQ));
        EXPECT_EQ(Sent(), ACK0);
        EXPECT_EQ(m_bs.m_nState, BS_ENQUIRY);
    }
};

// ---- Cutting the send queue into blocks ----

TEST_F(BiSync, CutsTheQueueIntoBlocks)
{
    // Per the cases below, a block carries at most 243 text bytes, and a longer text is cut. With
    // '~' at 100 and 200, the first block ends just after the '~' at 200 (201 bytes), and the
    // other 99 bytes follow. 244 bytes with no '~' go out as 1 byte, then 243.
    const std::string a243(243, 'a'), b300 = [] {
        std::string s(300, 'b');
        s[100] = s[200] = '~';
        return s;
    }();
    const std::string tilde0 = "~" + std::string(243, 'c');
    const std::string force0 = "\xAC"
                               "abc";
    // A 0xAC byte ends the block it is in and is not sent itself. At position 0 it gives an empty
    // first block, and after 243 'd's it splits them from "rest".
    const std::string force243 = std::string(243, 'd') + "\xAC" + "rest";
    // Here the '~' at 10 cuts the first 11 bytes off. The 233 'e's up to the 0xAC form the second
    // block, and "rest" the third.
    const std::string force244 = std::string(10, 'e') + "~" + std::string(233, 'e') + "\xAC" + "rest";
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> frames;
    } cases[] = {
        {"243 bytes", a243, {Frame(a243, true)}},
        {"244 bytes without ~", a243 + "a", {Frame("a", false), Frame(a243, true)}},
        {"~ at 100 and 200", b300, {Frame(b300.substr(0, 201), false), Frame(b300.substr(201), true)}},
        {"only ~ at 0", tilde0, {Frame("~", false), Frame(std::string(243, 'c'), true)}},
        {"0xAC at 0", force0, {Frame("", false), Frame("abc", true)}},
        {"0xAC at 243", force243, {Frame(std::string(243, 'd'), false), Frame("rest", true)}},
        {"0xAC at 244",
         force244,
         {Frame(force244.substr(0, 11), false), Frame(std::string(233, 'e'), false), Frame("rest", true)}},
        {"OK", "OK", {std::string("\x02OK\x03\x07")}},
        {"check byte 0",
         "AB",
         {std::string("\x02"
                      "AB\x03",
                      4) +
          '\0'}},
    };
    // Each case starts from Disconnected with ACK0 expected next, because SendAll answers the bid
    // with ACK0 and the first frame with ACK1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_bs.SetState(BS_DISCONNECTED);
        m_bs.m_bExpectAck0 = true;
        Drain();
        EXPECT_EQ(SendAll(c.text), c.frames);
        EXPECT_TRUE(m_bs.m_strSendQueue.IsEmpty());
        EXPECT_EQ(m_bs.m_nState, BS_IDLE);
    }
    // Both texts must have been traced at least once over all the cases.
    EXPECT_NE(Log().find("--- Forcing '\x02'"), std::string::npos);
    EXPECT_NE(Log().find("A.5. End of Transmission \r"), std::string::npos);
}

// Text queued while a block waits for its acknowledgement is not lost. After ACK1 it goes out as
// the next block, and EOT follows only after that block's ACK0.
TEST_F(BiSync, TextQueuedWhileABlockIsInFlightFollowsIt)
{
    m_bs.AddSendData("first~");
    m_bs.SetState(BS_IDLE);
    Feed(ACK0);
    // The 8 bytes are STX, "first~" and ETX. The ninth byte is the check byte, sent on its own.
    EXPECT_EQ(Sent(), "\x05|" + Frame("first~", true).substr(0, 8) + "|" + Frame("first~", true).substr(8));
    m_bs.AddSendData("second");
    EXPECT_EQ(m_bs.m_nState, BS_SENDING);
    Feed(ACK1);
    std::vector<Posted> posted = Drain();
    ASSERT_EQ(Count(posted, WM_BISYNC_SEND), 2);
    EXPECT_EQ(posted[0].data + posted[1].data, Frame("second", true));
    Feed(ACK0);
    EXPECT_EQ(Sent(), "\x04");
}

// Named control bytes print as {SOH}, {STX} and so on, and 0x1E prints as {ITB}. Other bytes below
// space, 0x7F and bytes from 0x80 up print as {x..} in hex, with a space before a single digit.
// Braces are doubled, so the output can be told apart from these codes.
TEST(MakePrintable, Table)
{
    struct Case {
        std::string bytes;
        const char* text;
    } cases[] = {
        {"\x06\x7f\xac{}", "{x 6}{x7f}{xac}{{}}"},
        {std::string("\x01\x02\x03\x04\x05\x10\x15\x17\x1e", 9), "{SOH}{STX}{ETX}{EOT}{ENQ}{DLE}{NAK}{ETB}{ITB}"},
        {std::string("a\0b", 3), "a{x 0}b"},
        {"\x1f\x20~\xff", "{x1f} ~{xff}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::string(CBiSyncWnd::MakePrintable(c.bytes.data(), (int)c.bytes.size())), c.text);
}

// ---- States and their entry actions ----

TEST_F(BiSync, StateEntryActions)
{
    // The engine starts out Disconnected. Entering that state again still reports
    // WM_BISYNC_DISCONNECTED, with wParam 0 because no orderly close was flagged.
    m_bs.SetState(BS_DISCONNECTED);
    std::vector<Posted> posted = Drain();
    ASSERT_EQ(posted.size(), 1u); // no WM_BISYNC_STATE for the same state
    EXPECT_EQ(posted[0].message, (UINT)WM_BISYNC_DISCONNECTED);
    EXPECT_EQ(posted[0].wParam, 0u);

    // Connecting passes straight through Connected into Ignoring Junk. It resets both parity flags
    // and starts the junk timer.
    m_bs.SendMessage(WM_BISYNC_CONNECTED);
    posted = Drain();
    EXPECT_EQ(States(posted), (std::vector<int>{BS_CONNECTED, BS_IGNORING_JUNK}));
    EXPECT_TRUE(m_bs.m_bExpectAck0 && m_bs.m_bSentAck1);
    EXPECT_TRUE(TimerWasRunning(BISYNC_TIMER_JUNK));

    // Entering Enquiry answers the peer's bid at once with ACK0.
    m_bs.SetState(BS_ENQUIRY);
    EXPECT_EQ(Sent(), ACK0);

    m_bs.SetState(BS_IDLE);
    posted = Drain();
    EXPECT_EQ(States(posted), std::vector<int>{BS_IDLE});
    EXPECT_EQ(Count(posted, WM_BISYNC_SEND), 0);

    // Queuing text while idle starts a bid: the state becomes Enquiring, with 5 retries and the
    // ENQ timer running.
    m_bs.AddSendData("x");
    posted = Drain();
    EXPECT_EQ(States(posted), std::vector<int>{BS_ENQUIRING});
    EXPECT_EQ(m_bs.m_nEnqRetries, 5);
    EXPECT_TRUE(TimerWasRunning(BISYNC_TIMER_ENQ));

    // Entering the same state again re-runs its entry action without a message.
    m_bs.SetState(BS_ENQUIRING);
    posted = Drain();
    EXPECT_TRUE(States(posted).empty());
    EXPECT_EQ(Count(posted, WM_BISYNC_SEND), 1);

    // Disconnecting flags an orderly close. The later Disconnected then reports wParam 1, empties
    // the send queue and leaves the ENQ timer stopped.
    m_bs.SetState(BS_DISCONNECTING);
    EXPECT_TRUE(m_bs.m_bOrderlyClose);
    m_bs.SetState(BS_DISCONNECTED);
    posted = Drain();
    EXPECT_EQ(States(posted), (std::vector<int>{BS_DISCONNECTING, BS_DISCONNECTED}));
    ASSERT_EQ(Back(posted).message, (UINT)WM_BISYNC_DISCONNECTED);
    EXPECT_EQ(Back(posted).wParam, 1u);
    EXPECT_TRUE(m_bs.m_strSendQueue.IsEmpty());
    EXPECT_FALSE(TimerWasRunning(BISYNC_TIMER_ENQ));

    // Each state change is traced as a numbered line ending in a carriage return, and queued text
    // is traced as well.
    std::string log = Log();
    for (const char* text : {"1. Disconnected\r", "4. Connected\r", "5. Ignoring Junk\r", "6. Idle\r", "7. Enquiring\r",
                             "8. Enquiry\r", "B. Disconnecting (Ignoring EOF Junk)\r", "Adding Send Data 'x'\r"})
        EXPECT_NE(log.find(text), std::string::npos) << text;
}

TEST_F(BiSync, SetStateOutOfRangeChangesNothing)
{
    for (int n : {12, -1, 255}) {
        m_bs.SetState(BS_IDLE);
        Drain();
        m_bs.SetState(n);
        std::vector<Posted> posted = Drain();
        EXPECT_EQ(States(posted), std::vector<int>{n});
        EXPECT_EQ(m_bs.m_nState, BS_IDLE);
    }
    EXPECT_NE(Log().find("X. Unknown??\r"), std::string::npos);
}

// ---- Received bytes by state ----

TEST_F(BiSync, BiddingTransitions)
{
    // Each case bids for the line to send "Q", then feeds the peer's answer in the given chunks.
    // It checks the state reached and what was sent after the bid.
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        int state;
        std::string sent; // after the first ENQ
    } cases[] = {
        {"ACK0 in one chunk", {ACK0}, BS_SENDING, Frame("Q", true).substr(0, 3) + "|" + Frame("Q", true).substr(3)},
        {"DLE and 0 split",
         {"\x10", "0"},
         BS_SENDING,
         Frame("Q", true).substr(0, 3) + "|" + Frame("Q", true).substr(3)},
        {"ACK1 ignored", {ACK1}, BS_ENQUIRING, ""},
        {"0 without DLE", {"x0"}, BS_ENQUIRING, ""},
        {"simultaneous bid", {"\x05"}, BS_ENQUIRING, "\x05"},
        {"two ENQs yield", {"\x05\x05"}, BS_ENQUIRY, "\x05|" + ACK0},
        {"two ENQs in two chunks", {"\x05", "\x05"}, BS_ENQUIRY, "\x05|" + ACK0},
    };
    // A DLE at the end of one chunk still pairs with a '0' at the start of the next, because the
    // engine remembers the last byte it received. ACK1, or a '0' with no DLE before it, leaves the
    // bid waiting.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_bs.SetState(BS_DISCONNECTED);
        m_bs.AddSendData("Q");
        m_bs.SetState(BS_IDLE);
        ASSERT_EQ(Sent(), "\x05");
        for (const std::string& chunk : c.chunks)
            Feed(chunk);
        EXPECT_EQ(m_bs.m_nState, c.state);
        EXPECT_EQ(Sent(), c.sent);
    }
}

// After connecting, bytes are dropped until a chunk ends with ENQ. An ENQ in the middle of a
// chunk, as in the first feed, does not count.
TEST_F(BiSync, JunkUntilAChunkEndsInEnq)
{
    m_bs.SendMessage(WM_BISYNC_CONNECTED);
    Feed("RING\r\nCONNECT\x05 9600\r\n");
    EXPECT_EQ(m_bs.m_nState, BS_IGNORING_JUNK);
    EXPECT_EQ(Sent(), "");
    Feed("more\x05");
    EXPECT_EQ(m_bs.m_nState, BS_ENQUIRY);
    EXPECT_EQ(Sent(), ACK0);
    EXPECT_NE(Log().find(".RING{x d}{x a}CONNECT{ENQ} 9600{x d}{x a}"), std::string::npos);

    // The junk timer ends the junk state when the last byte was ENQ.
    m_bs.SendMessage(WM_BISYNC_CONNECTED);
    Drain();
    m_bs.OnTimer(BISYNC_TIMER_JUNK);
    EXPECT_EQ(m_bs.m_nState, BS_IGNORING_JUNK);
    // Setting the remembered last byte to ENQ is what lets the junk timer move on to Enquiry. The
    // tick just before, with another last byte, left the state unchanged.
    m_bs.m_chLast = ENQ;
    m_bs.OnTimer(BISYNC_TIMER_JUNK);
    EXPECT_EQ(m_bs.m_nState, BS_ENQUIRY);
}

TEST_F(BiSync, EotRules)
{
    // Idle with nothing queued: EOT answered, then the peer's second EOT ends the link in order.
    m_bs.SetState(BS_IDLE);
    Drain();
    Feed("\x04");
    EXPECT_EQ(Sent(), "\x04");
    EXPECT_EQ(m_bs.m_nState, BS_DISCONNECTING);
    EXPECT_TRUE(TimerWasRunning(BISYNC_TIMER_EOT));
    Feed("\x04");
    std::vector<Posted> posted = Drain();
    EXPECT_EQ(m_bs.m_nState, BS_DISCONNECTED);
    ASSERT_EQ(Back(posted).message, (UINT)WM_BISYNC_DISCONNECTED);
    EXPECT_EQ(Back(posted).wParam, 1u);

    // Idle with text queued: the first EOT is ignored, the second ends the link without the flag.
    m_bs.m_bOrderlyClose = false;
    m_bs.SetState(BS_IDLE);
    Drain();
    // The remembered last byte is cleared so an EOT left from the part before does not count as
    // the first of this pair.
    m_bs.m_chLast = 0;
    m_bs.m_strSendQueue = "queued";
    Feed("\x04");
    EXPECT_EQ(m_bs.m_nState, BS_IDLE);
    EXPECT_EQ(Sent(), "");
    Feed("\x04");
    posted = Drain();
    EXPECT_EQ(m_bs.m_nState, BS_DISCONNECTED);
    EXPECT_EQ(Back(posted).wParam, 0u);

    // No answer to the closing EOT: once more after the first tick, then the end, in order.
    m_bs.SetState(BS_IDLE);
    m_bs.m_chLast = 0;
    Feed("\x04");
    Drain();
    m_bs.OnTimer(BISYNC_TIMER_EOT);
    EXPECT_EQ(Sent(), "\x04");
    m_bs.OnTimer(BISYNC_TIMER_EOT);
    posted = Drain();
    EXPECT_EQ(m_bs.m_nState, BS_DISCONNECTED);
    EXPECT_EQ(Back(posted).wParam, 1u);

    // Bytes while disconnected are traced and only kept as the last byte.
    Feed("\x05\x02");
    EXPECT_EQ(m_bs.m_nState, BS_DISCONNECTED);
    EXPECT_EQ(m_bs.m_chLast, STX);
    EXPECT_EQ(Sent(), "");
}

// A message whose blocks lost bytes at a zero byte is told apart from a whole one,
// for as long as it is being handled; the next message starts whole again.
TEST_F(BiSync, MessageCutAtAZeroByteIsNotWhole)
{
    ToReceiving();
    EXPECT_FALSE(m_bs.IsMessageCut()); // nothing posted yet
    struct Case {
        std::vector<std::string> blocks; // the last one ends the message
        std::string text;
        bool bWhole;
    } cases[] = {
        {{"REPLY~A*1*0~"}, "REPLY~A*1*0~", true},
        {{std::string("REPLY~C*1*0~\0B*1*0~", 20)}, "REPLY~C*1*0~", false},
        {{std::string("REPLY~\0x", 8), "A*1*0~"}, "REPLY~A*1*0~", false},
        {{std::string("\0", 1)}, "", false},
        {{"REPLY~", "B*2*0~"}, "REPLY~B*2*0~", true},
    };
    // After each message, FinishedRequest acknowledges it and clears the cut mark, so the next
    // message is judged on its own blocks.
    for (const Case& c : cases) {
        for (size_t i = 0; i < c.blocks.size(); i++)
            Feed(Frame(c.blocks[i], i + 1 == c.blocks.size()));
        std::vector<Posted> posted = Drain();
        ASSERT_EQ(Count(posted, WM_BISYNC_MESSAGE), 1) << c.text;
        for (const Posted& p : posted) {
            if (p.message == WM_BISYNC_MESSAGE) {
                EXPECT_EQ(p.data, c.text);
            }
        }
        EXPECT_EQ(!c.bWhole, m_bs.IsMessageCut()) << c.text;
        m_bs.FinishedRequest();
        Drain();
    }
}

// An empty message repeats nothing, whatever came before: it is posted like any other.
TEST_F(BiSync, EmptyMessageIsPosted)
{
    ToReceiving();
    Feed(Frame("", true));
    std::vector<Posted> posted = Drain();
    ASSERT_EQ(Count(posted, WM_BISYNC_MESSAGE), 1);
    for (const Posted& p : posted) {
        if (p.message == WM_BISYNC_MESSAGE) {
            EXPECT_EQ(p.data, "");
        }
    }
    EXPECT_FALSE(m_bs.IsMessageCut());
    m_bs.FinishedRequest();
    // FinishedRequest sends the parity due after the ACK0 that answered the bid, and a second
    // empty message is posted again.
    EXPECT_EQ(Sent(), ACK1);
    Feed(Frame("", true));
    EXPECT_EQ(Count(Drain(), WM_BISYNC_MESSAGE), 1);
}

TEST_F(BiSync, ReceivesAMessageOfSeveralBlocks)
{
    // The acknowledgements alternate from the bid's ACK0: each new block gets the other parity.
    ToReceiving();
    Feed(Frame("REPLY~", false));
    EXPECT_EQ(Sent(), ACK1);
    // The same block again is acknowledged with the next parity but not added.
    Feed(Frame("REPLY~", false));
    EXPECT_EQ(Sent(), ACK0);
    // A zero byte ends the block's text early.
    Feed(Frame(std::string("A*1*0~\0junk", 11), false));
    EXPECT_EQ(Sent(), ACK1);
    // Split anywhere.
    std::string last = Frame("ORDER NUMBER 7~", true);
    // The final block arrives in two pieces. Unlike the earlier blocks, it is posted but not
    // acknowledged until FinishedRequest.
    Feed(last.substr(0, 5));
    Feed(last.substr(5));
    std::vector<Posted> posted = Drain();
    ASSERT_EQ(Count(posted, WM_BISYNC_MESSAGE), 1);
    EXPECT_EQ(Count(posted, WM_BISYNC_SEND), 0); // no acknowledgement yet
    for (const Posted& p : posted) {
        if (p.message == WM_BISYNC_MESSAGE) {
            EXPECT_EQ(p.data, "REPLY~A*1*0~ORDER NUMBER 7~");
        }
    }
    EXPECT_EQ(m_bs.m_nState, BS_RECEIVING);
    EXPECT_NE(Log().find("---- Duplicate block detected...\r"), std::string::npos);

    // Finished within 200 ms: acknowledged at once, no WACK.
    m_bs.FinishedRequest();
    EXPECT_EQ(Sent(), ACK0);
    EXPECT_FALSE(TimerWasRunning(BISYNC_TIMER_WACK));
    EXPECT_TRUE(m_bs.m_strMessage.IsEmpty());

    // A final block repeating the last accepted one: traced, nothing posted or sent.
    Feed(Frame("ORDER NUMBER 7~", true));
    posted = Drain();
    EXPECT_EQ(Count(posted, WM_BISYNC_MESSAGE) + Count(posted, WM_BISYNC_SEND), 0);
}

TEST_F(BiSync, PostedMessageTextStaysUntilFinished)
{
    ToReceiving();
    // FinishedRequest is never called here, so the second message is built onto "FIRST". The first
    // posted text must still read "FIRST" when Drain copies it after all the feeds.
    Feed(Frame("FIRST", true));
    // The peer does not wait for the acknowledgement: more blocks arrive first.
    Feed(Frame(std::string(200, 'a'), false) + Frame(std::string(200, 'b'), false) + Frame("END", true));
    std::vector<std::string> texts;
    for (const Posted& p : Drain()) {
        if (p.message == WM_BISYNC_MESSAGE)
            texts.push_back(p.data);
    }
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "FIRST");
    EXPECT_EQ(texts[1], "FIRST" + std::string(200, 'a') + std::string(200, 'b') + "END");
}

// A received block may hold 266 text bytes; one more is refused with NAK (0x15). A check byte of
// 0x06 where the frame needs 0x07 is refused in the same way. Either way the engine stays in
// Receiving.
TEST_F(BiSync, BlockLengthAndCheckByte)
{
    struct Case {
        const char* name;
        std::string frame;
        std::string sent;
        int messages;
    } cases[] = {
        {"266 data bytes", Frame(std::string(266, 'x'), true), "", 1},
        {"267 data bytes", Frame(std::string(267, 'y'), true), "\x15", 0},
        {"wrong check byte", Frame("OK", true).substr(0, 4) + "\x06", "\x15", 0},
        {"right check byte", Frame("OK", true), "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_bs.SendMessage(WM_BISYNC_CONNECTED);
        // The last byte left over from the previous case is cleared before the new bid.
        m_bs.m_chLast = 0;
        m_bs.SetState(BS_IDLE);
        Drain();
        Feed("\x05");
        Drain();
        Feed(c.frame);
        std::vector<Posted> posted = Drain();
        EXPECT_EQ(Count(posted, WM_BISYNC_MESSAGE), c.messages);
        std::string sent;
        for (const Posted& p : posted)
            if (p.message == WM_BISYNC_SEND)
                sent += p.data;
        EXPECT_EQ(sent, c.sent);
        EXPECT_EQ(m_bs.m_nState, BS_RECEIVING);
        // Accepted cases are finished so the next case does not start with a message pending.
        if (c.messages)
            m_bs.FinishedRequest();
    }
    EXPECT_NE(Log().find("9.5. Rejected block...\r"), std::string::npos);
}

TEST_F(BiSync, WackCycle)
{
    // The final block is posted but left unfinished, so only the WACK timer answers the peer.
    ToReceiving();
    Feed(Frame("REPLY~", true));
    Drain();
    EXPECT_TRUE(m_bs.m_nState == BS_RECEIVING);
    // First tick: WACK; four more ticks: four more WACKs; the sixth gives up.
    for (int i = 0; i < 5; i++) {
        m_bs.OnTimer(BISYNC_TIMER_WACK);
        EXPECT_EQ(Sent(), WACK) << i;
        EXPECT_TRUE(m_bs.m_bWackActive);
        EXPECT_TRUE(m_bs.m_bIgnoreEnq);
    }
    // The sixth tick sends nothing more and ends the link, telling the parent once.
    m_bs.OnTimer(BISYNC_TIMER_WACK);
    std::vector<Posted> posted = Drain();
    EXPECT_EQ(m_bs.m_nState, BS_DISCONNECTED);
    EXPECT_EQ(Count(posted, WM_BISYNC_SEND), 0);
    EXPECT_EQ(Count(posted, WM_BISYNC_DISCONNECTED), 1);
    EXPECT_NE(Log().find("{8}"), std::string::npos);
}

TEST_F(BiSync, FinishedDuringWackAcknowledgesAtTheNextTick)
{
    // ENQ is answered ACK0 and block A ACK1, so the final block B is due ACK0.
    ToReceiving();
    Feed(Frame("A~", false));
    EXPECT_EQ(Sent(), ACK1);
    Feed(Frame("B~", true));
    m_bs.OnTimer(BISYNC_TIMER_WACK);
    EXPECT_EQ(Sent(), WACK);
    m_bs.AddSendData("OK");
    // Finishing while WACKs are going out sends nothing at once. The acknowledgement waits for the
    // next tick, which sends it and stops the timer.
    m_bs.FinishedRequest();
    EXPECT_EQ(Sent(), "");
    EXPECT_TRUE(m_bs.m_bFinishedInWack);
    m_bs.OnTimer(BISYNC_TIMER_WACK);
    EXPECT_EQ(Sent(), ACK0);
    EXPECT_FALSE(m_bs.m_bWackActive);
    EXPECT_FALSE(TimerWasRunning(BISYNC_TIMER_WACK));
    EXPECT_NE(Log().find("A.2. Finished Wack Timer\r"), std::string::npos);

    // The peer's EOT then finds the answer queued: the engine bids for it.
    Feed("\x04");
    EXPECT_EQ(m_bs.m_nState, BS_ENQUIRING);
    EXPECT_EQ(Sent(), "\x05");
}

TEST_F(BiSync, EnqWhileReceivingRestartsTheWackCycle)
{
    ToReceiving();
    Feed(Frame("M", true));
    m_bs.OnTimer(BISYNC_TIMER_WACK);
    m_bs.OnTimer(BISYNC_TIMER_WACK);
    EXPECT_EQ(Sent(), WACK + "|" + WACK);
    // The count after two ticks is 3, and it reads 4 after the peer's ENQ and one more tick. An
    // ENQ clears the WACK flags but not the count.
    EXPECT_EQ(m_bs.m_nWackCount, 3);
    Feed("\x05");
    EXPECT_FALSE(m_bs.m_bWackActive);
    EXPECT_FALSE(m_bs.m_bIgnoreEnq);
    // Not finished: a new cycle with a fresh count.
    m_bs.OnTimer(BISYNC_TIMER_WACK);
    EXPECT_EQ(Sent(), WACK);
    EXPECT_EQ(m_bs.m_nWackCount, 4);
    // Finished in it, the peer asks again: the next tick acknowledges.
    m_bs.FinishedRequest();
    Feed("\x05");
    m_bs.OnTimer(BISYNC_TIMER_WACK);
    EXPECT_EQ(Sent(), ACK1);
}

TEST_F(BiSync, SendingSideTimersAndAnswers)
{
    // With no answer to the bid, each ENQ tick sends ENQ again, five times, and the sixth
    // disconnects without sending.
    m_bs.AddSendData("ORDER~");
    m_bs.SetState(BS_IDLE);
    Drain();
    // Five repeats of the bid, then the sixth tick gives up.
    for (int i = 0; i < 5; i++) {
        m_bs.OnTimer(BISYNC_TIMER_ENQ);
        EXPECT_EQ(Sent(), "\x05") << i;
    }
    m_bs.OnTimer(BISYNC_TIMER_ENQ);
    EXPECT_EQ(m_bs.m_nState, BS_DISCONNECTED);
    EXPECT_EQ(Sent(), "");

    const std::string frame = Frame("ORDER~", true);
    // The expected send is the frame without its check byte, then the check byte as a second send.
    const std::string sentFrame = frame.substr(0, frame.size() - 1) + "|" + frame.back();
    m_bs.AddSendData("ORDER~");
    m_bs.SetState(BS_IDLE);
    Feed(ACK0);
    EXPECT_EQ(Sent(), "\x05|" + sentFrame);
    // A WACK is answered with ENQ at once; the wait starts again.
    Feed(WACK);
    EXPECT_EQ(Sent(), "\x05");
    EXPECT_EQ(m_bs.m_nState, BS_SENDING);
    // NAK: the same frame again at once; no acknowledgement: again at the tick.
    Feed("\x15");
    EXPECT_EQ(Sent(), sentFrame);
    for (int i = 1; i < BISYNC_MAX_RESENDS; i++) {
        m_bs.OnTimer(BISYNC_TIMER_ACK);
        EXPECT_EQ(Sent(), sentFrame);
    }
    // The allowance is used up: the next resend ends the link.
    m_bs.OnTimer(BISYNC_TIMER_ACK);
    EXPECT_EQ(m_bs.m_nState, BS_DISCONNECTED);
    EXPECT_EQ(Sent(), "");
    EXPECT_NE(Log().find("A.1. (no ack for block, resending)\r"), std::string::npos);
    EXPECT_NE(Log().find("A.3. Resending\r"), std::string::npos);
}

TEST_F(BiSync, ResendAllowanceIsFilledForEachFrame)
{
    // The 244 bytes are cut after the '~' into "A~" and 242 'x's. Each of the two blocks takes
    // BISYNC_MAX_RESENDS NAKs without ending the link.
    m_bs.AddSendData(("A~" + std::string(242, 'x')).c_str());
    m_bs.SetState(BS_IDLE);
    Feed(ACK0);
    for (int i = 0; i < BISYNC_MAX_RESENDS; i++)
        Feed("\x15");
    Feed(ACK1); // next frame, fresh allowance
    Drain();
    for (int i = 0; i < BISYNC_MAX_RESENDS; i++)
        Feed("\x15");
    EXPECT_EQ(m_bs.m_nState, BS_SENDING);
    Drain();
    Feed(ACK0);
    EXPECT_EQ(m_bs.m_nState, BS_IDLE);
    EXPECT_EQ(Sent(), "\x04");
}

TEST_F(BiSync, OrderlyFlagAndParentMessages)
{
    // Queuing text clears the orderly flag. Connecting clears it as well, with any half-received
    // message and the last block kept for duplicate checks.
    m_bs.SetState(BS_DISCONNECTING);
    ASSERT_TRUE(m_bs.m_bOrderlyClose);
    m_bs.AddSendData("x");
    EXPECT_FALSE(m_bs.m_bOrderlyClose);
    m_bs.m_bOrderlyClose = true;
    m_bs.m_strMessage = "old";
    m_bs.m_strLastBlock = "old";
    m_bs.SendMessage(WM_BISYNC_CONNECTED);
    EXPECT_FALSE(m_bs.m_bOrderlyClose);
    EXPECT_TRUE(m_bs.m_strMessage.IsEmpty() && m_bs.m_strLastBlock.IsEmpty());

    // Received bytes handed over in a heap buffer are handled and freed by the engine.
    char* buf = (char*)malloc(3);
    memcpy(buf, "ab\x05", 3);
    // The engine has just connected and is ignoring junk. This chunk ends with ENQ, so it moves to
    // Enquiry and answers ACK0.
    EXPECT_EQ(m_bs.SendMessage(WM_BISYNC_RECEIVE, (WPARAM)buf, 3), 0);
    EXPECT_EQ(m_bs.m_nState, BS_ENQUIRY);
    EXPECT_EQ(m_bs.SendMessage(WM_BISYNC_RESERVED), 0);
    m_bs.SendMessage(WM_BISYNC_DISCONNECT);
    EXPECT_EQ(m_bs.m_nState, BS_DISCONNECTED);
    // The message numbers are pinned so peers using the raw values keep matching.
    EXPECT_EQ(WM_BISYNC_SEND, 0x83EB);
    EXPECT_EQ(WM_BISYNC_STATE, 0x83F0);
}

TEST_F(BiSync, ARandomByteStreamInEveryStateNeverBreaksTheEngine)
{
    // The fixed seed makes every run feed the same stream, so a failure repeats.
    std::mt19937 rng(12345);
    const char alphabet[] = {STX, ETX, EOT, ENQ, DLE, NAK, ETB, '0', '1', ';', '~', 'a', (char)0xAC, 0};
    const UINT_PTR timers[] = {BISYNC_TIMER_JUNK, BISYNC_TIMER_ENQ, BISYNC_TIMER_WACK, BISYNC_TIMER_EOT,
                               BISYNC_TIMER_ACK};
    // The states 0 to 11 are tried, all below the 12 that SetState refused above. Each round
    // starts from Disconnected.
    for (int state = 0; state < 12; state++) {
        for (int round = 0; round < 40; round++) {
            m_bs.SetState(BS_DISCONNECTED);
            m_bs.SetState(state);
            for (int step = 0; step < 30; step++) {
                int action = (int)(rng() % 10);
                if (action < 7) {
                    std::string chunk(1 + rng() % 300, '\0');
                    for (char& c : chunk)
                        c = rng() % 4 ? alphabet[rng() % sizeof(alphabet)] : (char)rng();
                    Feed(chunk);
                } else if (action == 7) {
                    m_bs.OnTimer(timers[rng() % 5]);
                } else if (action == 8) {
                    m_bs.FinishedRequest();
                } else {
                    m_bs.AddSendData(std::string(rng() % 400, '~').c_str());
                }
                // The checks after each step: the state stays within range, m_nRxLen never passes
                // BISYNC_MAX_RX_DATA + 1, and each posted message's text length matches its
                // lParam.
                ASSERT_GE(m_bs.m_nState, BS_DISCONNECTED);
                ASSERT_LE(m_bs.m_nState, BS_DISCONNECTING);
                ASSERT_LE(m_bs.m_nRxLen, BISYNC_MAX_RX_DATA + 1);
                for (const Posted& p : Drain()) {
                    if (p.message == WM_BISYNC_MESSAGE) {
                        ASSERT_EQ(p.data.size(), (size_t)p.lParam);
                    }
                }
            }
        }
    }
}

// ---- Trace control and stopwatch ----

TEST(Stopwatch, FormatTable)
{
    // There are 10,000,000 ticks per second. In 3725 s, %M and %S give the minute and second
    // within the hour (62 min 5 s gives 02 and 05), while %m and %s give the totals 62 and 3725.
    // %nf gives n fraction digits, so 0.5 s with %3f is 500 and with %2f is 50. The return value
    // is the length written.
    const LONGLONG f = 10000000;
    struct Case {
        const char* pattern;
        double seconds;
        int size;
        const char* text;
    } cases[] = {
        {"%M:%S", 3725, 32, "02:05"},
        {"%S.%3f", 61.5, 32, "01.500"},
        {"%M:%S.%2f", 61.5, 32, "01:01.50"},
        {"%m %s", 3725, 32, "62 3725"},
        {"%f", 0.25, 32, "2"},
        {"%13f", 0.25, 32, "250"}, // a later digit replaces an earlier one
        {"%S.%3f", 7.0004, 32, "07.000"},
        {"<%M>", 0, 32, "<00>"},
        {"%M:%S", 3725, 4, "02:"},   // a value that does not fit is left out
        {"%M:%S!", 3725, 5, "02:!"}, // ... and what follows it still goes in while there is room
        {"%S%3f.", 61.5, 5, "01."},
        {"abc", 0, 3, "ab"},
        {"%q", 0, 32, "q"},
    };
    for (const Case& c : cases) {
        char buf[32];
        // The size counts the terminating zero. A size of 4 holds "02:" and a zero, so the two
        // digits of %S no longer fit.
        int n = CStopwatch::FormatTicks(buf, c.size, c.pattern, (LONGLONG)(c.seconds * f), f);
        EXPECT_STREQ(buf, c.text) << c.pattern;
        EXPECT_EQ(n, (int)strlen(c.text)) << c.pattern;
    }
    // Long runs do not overflow the fraction.
    char buf[32];
    // The 36000 s run here is 1.08e14 ticks plus half a second, at 3e9 ticks per second. Nine
    // digits of fraction must still read 500000000.
    CStopwatch::FormatTicks(buf, sizeof(buf), "%9f", 3000000000LL * 36000 + 1500000000LL, 3000000000LL);
    EXPECT_STREQ(buf, "500000000");
}

TEST(Stopwatch, MeasuresFromItsStart)
{
    CStopwatch sw;
    // Moving the start back 3725 seconds' worth of ticks makes the elapsed time 62 min 5 s. The
    // return of 5 is the length of "02:05".
    sw.m_liStart -= 3725 * sw.m_liFrequency;
    char buf[16];
    EXPECT_EQ(sw.Format(buf, sizeof(buf), "%M:%S"), 5);
    EXPECT_STREQ(buf, "02:05");
    sw.Reset();
    EXPECT_LT(sw.GetElapsedTicks(), sw.m_liFrequency);
}

class Trace : public ::testing::Test
{
protected:
    CWnd m_parent;
    CEditCtrl m_edit;
    void SetUp() override
    {
        ASSERT_TRUE(m_parent.CreateEx(0, nullptr, "parent", WS_POPUP, CRect(0, 0, 300, 200), nullptr, 0));
        ASSERT_TRUE(m_edit.Create(WS_CHILD | ES_MULTILINE, CRect(0, 0, 300, 200), &m_parent, 100));
    }
    std::string Text()
    {
        CString s;
        m_edit.GetWindowText(s);
        return (const char*)s;
    }
};

// Per these cases, levels 0x01, 0x04, 0x08, 0x20 and 0x40 go to the control and the file, and 0x10
// and 0x80 go only to the file. Adding 0x8000 drops the numbered header. 0x100, and 0x8000 alone,
// write nothing. Only headed lines advance m_nLine.
TEST_F(Trace, LevelsChooseControlAndFile)
{
    const std::string name = CurrentTestName();
    RemoveLogFiles(name);
    m_edit.SetLogName(name.c_str());
    m_edit.m_nLine = 1;
    struct Case {
        int level;
        bool screen, file, header;
    } cases[] = {
        {0x01, true, true, true},     {0x04, true, true, true},      {0x08, true, true, true},
        {0x20, true, true, true},     {0x40, true, true, true},      {0x10, false, true, true},
        {0x80, false, true, true},    {0x8008, true, true, false},   {0x8010, false, true, false},
        {0x100, false, false, false}, {0x8000, false, false, false},
    };
    int line = 1;
    for (const Case& c : cases) {
        std::string before = Text();
        // Taking the file and control text from before each call lets the test see exactly what
        // that call added.
        std::string logBefore = LogFiles(name).empty() ? std::string() : ReadTestFile(LogFiles(name).front());
        char text[32];
        snprintf(text, sizeof(text), "level %x", c.level);
        m_edit.Log(c.level, "%s\r\n", text);
        std::string added = Text().substr(before.size());
        std::vector<std::string> files = LogFiles(name);
        std::string logAdded = files.empty() ? "" : ReadTestFile(files.front()).substr(logBefore.size());
        EXPECT_EQ(added.find(text) != std::string::npos, c.screen) << text;
        EXPECT_EQ(logAdded.find(text) != std::string::npos, c.file) << text;
        if (c.header) {
            char header[8];
            snprintf(header, sizeof(header), "%3d <", line++);
            EXPECT_EQ((c.file ? logAdded : added).rfind(header, 0), 0u) << text << ": " << logAdded;
        }
        EXPECT_EQ(m_edit.m_nLine, line) << text;
    }
    // The header: "%3d <%M:%S.%2f : %S.%3f> ".
    std::string log = ReadTestFile(LogFiles(name).front());
    int n = 0, a = 0, b = 0, c = 0, d = 0, e = 0;
    EXPECT_EQ(sscanf(log.c_str(), "%3d <%2d:%2d.%2d : %2d.%3d> level 1", &n, &a, &b, &c, &d, &e), 6) << log;
    EXPECT_EQ(n, 1);
    ASSERT_GT(log.size(), 24u);
    EXPECT_EQ(log.substr(0, 5), "  1 <");
    EXPECT_EQ(log[7], ':');
    EXPECT_EQ(log.substr(13, 3), " : ");
    EXPECT_EQ(log.substr(22, 2), "> ");
}

TEST_F(Trace, NoLogNameNoFileButLineNumbers)
{
    // The test works inside its own folder. Without a log name, no Logs folder may appear there.
    CreateDirectoryA("elsewhere", nullptr);
    SetCurrentDirectoryA("elsewhere");
    m_edit.Log(0x10, "file only\r\n");
    m_edit.Log(0x08, "both\r\n");
    SetCurrentDirectoryA("..");
    EXPECT_EQ(GetFileAttributesA("elsewhere\\Logs"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(m_edit.m_nLine, 2);
    EXPECT_EQ(Text().rfind("  1 <", 0), 0u); // the file-only line took number 0
}

TEST_F(Trace, SetLogNameStartsANewFile)
{
    const std::string name = CurrentTestName();
    RemoveLogFiles(name);
    // Giving a name again closes the open file. The next line opens a new one.
    m_edit.SetLogName(name.c_str());
    m_edit.Log(0x10, "one\r\n");
    ASSERT_NE(m_edit.m_pLogFile, nullptr);
    m_edit.SetLogName(name.c_str());
    EXPECT_EQ(m_edit.m_pLogFile, nullptr);
    // The file name holds the time only to the second, so waiting over a second gives the second
    // file a different name.
    Sleep(1100);
    m_edit.Log(0x10, "two\r\n");
    ASSERT_NE(m_edit.m_pLogFile, nullptr);
    std::vector<std::string> files = LogFiles(name);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_NE(ReadTestFile(files[0]).find("one"), std::string::npos);
    EXPECT_NE(ReadTestFile(files[1]).find("two"), std::string::npos);
}

TEST_F(Trace, CustomColoursComeBackThroughReflection)
{
    // Before any custom colour is set, the parent's answer is just the default one.
    HDC hdc = GetDC(m_edit.m_hWnd);
    EXPECT_EQ(m_parent.SendMessage(WM_CTLCOLOREDIT, (WPARAM)hdc, (LPARAM)m_edit.m_hWnd),
              ::DefWindowProcA(m_parent.m_hWnd, WM_CTLCOLOREDIT, (WPARAM)hdc, (LPARAM)m_edit.m_hWnd));
    m_edit.SetNormalColours(RGB(10, 20, 30), RGB(200, 100, 0));
    m_edit.SetFocusColours(RGB(1, 2, 3), (COLORREF)-1); // text colour kept
    EXPECT_EQ(m_edit.m_crFocusText, RGB(0, 0, 0));
    m_edit.m_crBack = RGB(10, 20, 30);
    m_edit.m_crText = RGB(200, 100, 0);
    // With colours set, the parent's WM_CTLCOLOREDIT comes back from the control. The control
    // returns its own brush and sets the background and text colours on the device context.
    HBRUSH hbr = (HBRUSH)m_parent.SendMessage(WM_CTLCOLOREDIT, (WPARAM)hdc, (LPARAM)m_edit.m_hWnd);
    EXPECT_EQ(hbr, (HBRUSH)m_edit.m_brush.GetSafeHandle());
    EXPECT_EQ(GetBkColor(hdc), RGB(10, 20, 30));
    EXPECT_EQ(GetTextColor(hdc), RGB(200, 100, 0));
    ReleaseDC(m_edit.m_hWnd, hdc);
}

// Records the notifications of a trace control.
class CRecorderWnd : public CWnd
{
public:
    std::vector<int> m_notes;

protected:
    LRESULT OnNote(WPARAM wParam, LPARAM)
    {
        m_notes.push_back((int)wParam);
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

// Sends the notify message WM_APP + 50 to OnNote, which records its wParam.
BEGIN_MESSAGE_MAP(CRecorderWnd, CWnd)
ON_MESSAGE(WM_APP + 50, OnNote)
END_MESSAGE_MAP()

TEST_F(Trace, PromptColoursAndNotifications)
{
    CRecorderWnd notify;
    ASSERT_TRUE(notify.CreateEx(0, nullptr, "notify", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0));
    m_edit.m_pNotifyWnd = &notify;
    m_edit.m_nNotifyMsg = WM_APP + 50;
    m_edit.SetPromptColour(RGB(255, 255, 200));
    m_edit.SetEntryColour(RGB(200, 255, 255));
    // Showing a prompt puts its text in the control. It uses the prompt colour as both the normal
    // and the focus background, and sends a 0 notification.
    m_edit.SetPrompt("<< type here >>");
    EXPECT_EQ(Text(), "<< type here >>");
    EXPECT_EQ(m_edit.m_crNormalBack, RGB(255, 255, 200));
    EXPECT_EQ(m_edit.m_crFocusBack, RGB(255, 255, 200));
    ASSERT_FALSE(notify.m_notes.empty());
    EXPECT_EQ(notify.m_notes.back(), 0);

    // A change of text comes back reflected as EN_CHANGE.
    notify.m_notes.clear();
    m_edit.SetSel(0, -1);
    // Replacing the prompt text sends one 0 notification and switches the background to the entry
    // colour.
    m_edit.ReplaceSel("typed");
    EXPECT_EQ(notify.m_notes, std::vector<int>{0});
    EXPECT_EQ(m_edit.m_crNormalBack, RGB(200, 255, 255));

    // Enter is told to the notify window with 1.
    notify.m_notes.clear();
    // This lParam is a key-up with a repeat count of 1 and the previous-state and transition bits
    // set.
    m_edit.SendMessage(WM_KEYUP, VK_RETURN, 0xC0000001);
    EXPECT_EQ(notify.m_notes, std::vector<int>{1});
    // The notify window is local, so the control's pointer to it is cleared before it is destroyed
    // at the end of the test.
    m_edit.m_pNotifyWnd = nullptr;
}

TEST(LogFileName, AlwaysInsideLogs)
{
    SYSTEMTIME st = {};
    st.wYear = 2026;
    st.wMonth = 3;
    st.wDay = 7;
    st.wHour = 9;
    st.wMinute = 5;
    st.wSecond = 1;
    struct Case {
        const char* name;
        const char* file;
    } cases[] = {
        {"12345", "Logs\\12345 07-03-2026 09.05.01.log"},
        {"..\\..\\evil", "Logs\\.._.._evil 07-03-2026 09.05.01.log"},
        {"a/b:c*d?e\"f<g>h|i", "Logs\\a_b_c_d_e_f_g_h_i 07-03-2026 09.05.01.log"},
        {"C:\\x", "Logs\\C__x 07-03-2026 09.05.01.log"},
        {"tab\there", "Logs\\tab_here 07-03-2026 09.05.01.log"},
        {"..", "Logs\\.. 07-03-2026 09.05.01.log"},
    };
    // The name is put under Logs, followed by the time as day-month-year hour.minute.second.
    // Slashes, backslashes, the characters :*?"<>| and tab become '_', so no name can reach
    // outside Logs. Dots are kept, and ".." stays a plain file name.
    for (const Case& c : cases)
        EXPECT_STREQ(CEditCtrl::MakeLogFileName(c.name, st), c.file) << c.name;
}

TEST_F(Trace, UnopenableFileStopsFileLogging)
{
    // A file "Logs" where the folder should be: nothing can be opened inside it.
    CreateDirectoryA("blocked", nullptr);
    SetCurrentDirectoryA("blocked");
    FILE* f = fopen("Logs", "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    // Because Logs is a file, the log file cannot be opened. The log name is then cleared, and the
    // line still reaches the control.
    m_edit.SetLogName("acc");
    m_edit.Log(0x08, "still shown\r\n");
    SetCurrentDirectoryA("..");
    EXPECT_TRUE(m_edit.m_strLogName.IsEmpty());
    EXPECT_NE(Text().find("still shown"), std::string::npos);
}

// ---- Order-line status texts ----

TEST(ResponseText, Table)
{
    struct Case {
        int code, qty;
        const char* text;
    } cases[] = {
        {0, 9, "Ok"},
        {1, 9, "Item Not Found"},
        {2, 9, "Not Available"},
        {3, 5, "5 Ordered"},
        {3, 0, "0 Ordered"},
        {3, -2, "-2 Ordered"},
        {4, 9, "SERVER ERROR 1"},
        {5, 9, "SERVER ERROR 2"},
        {6, 9, "Unknown Account"},
        {7, 9, "Out Of Stock"},
        {8, 9, "SERVER ERROR"},
        {-1, 9, "SERVER ERROR"},
    };
    // Per these cases, only code 3 uses the quantity, and any code outside 0 to 7 reads "SERVER
    // ERROR".
    for (const Case& c : cases)
        EXPECT_STREQ(GetResponseText(c.code, c.qty), c.text) << c.code;
    // The text for code 3 lives in a buffer that the next code-3 call overwrites. An earlier
    // pointer then reads the later quantity.
    const char* first = GetResponseText(3, 1);
    GetResponseText(3, 2);
    EXPECT_STREQ(first, "2 Ordered"); // one shared buffer
}

} // namespace
