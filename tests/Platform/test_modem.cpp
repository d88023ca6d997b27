// The shared modem code's pieces that need no port: the carrier watch of a
// port without a carrier-detect line, the modem's final results and the
// numbers it is given to dial.
#include "HayesModem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

TEST(NoCarrierWatch, HoldsOnlyAFramedResultAtTheEnd)
{
    struct Case {
        std::vector<std::string> chunks;
        std::vector<std::string> out; // handed on after each chunk
        bool bHolding;                // at the end
    } cases[] = {
        {{"abc"}, {"abc"}, false},
        {{"MEMO CALL US, NO CARRIER FEES~"}, {"MEMO CALL US, NO CARRIER FEES~"}, false},
        {{"NO CARRIER\r\n"}, {"NO CARRIER\r\n"}, false},
        {{"\r\nNO CARRIER"}, {"\r\nNO CARRIER"}, false},
        {{"\r\nNO CARRIER\r\nx"}, {"\r\nNO CARRIER\r\nx"}, false},
        {{"\r\nNO CARRIER\r\n"}, {""}, true},
        {{"data\r\nNO CARRIER\r\n"}, {"data"}, true},
        // Split over reads.
        {{"x\r\nNO CAR", "RIER\r\n"}, {"x\r\nNO CAR", ""}, true},
        {{"x\r", "\n", "NO CARRIER\r", "\n"}, {"x\r", "\n", "NO CARRIER\r", ""}, true},
        // More data shows it was data: everything held comes out, in order.
        {{"a\r\nNO CARRIER\r\n", "b"}, {"a", "\r\nNO CARRIER\r\nb"}, false},
        {{"a\r\nNO CAR", "RIER\r\n", "b"}, {"a\r\nNO CAR", "", "RIER\r\nb"}, false},
        {{"\r\nNO CARRIER\r\n", "", "z"}, {"", "", "\r\nNO CARRIER\r\nz"}, false},
        // The data itself ends as the result twice over.
        {{"\r\nNO CARRIER\r\n", "\r\nNO CARRIER\r\n"}, {"", "\r\nNO CARRIER\r\n"}, true},
    };
    for (const Case& c : cases) {
        NoCarrierWatch watch;
        std::string all, input;
        ASSERT_EQ(c.chunks.size(), c.out.size());
        for (size_t i = 0; i < c.chunks.size(); i++) {
            input += c.chunks[i];
            std::string out = watch.Feed(c.chunks[i]);
            EXPECT_EQ(c.out[i], out) << i << " of " << testing::PrintToString(c.chunks);
            all += out;
        }
        EXPECT_EQ(c.bHolding, watch.Holding()) << testing::PrintToString(c.chunks);
        // Nothing is lost: what is held is the rest of the input.
        EXPECT_EQ(input, all + (c.bHolding ? input.substr(all.size()) : ""));
        EXPECT_EQ(0u, input.find(all));
    }
}

TEST(NoCarrierWatch, ResetForgetsHeldAndRecentBytes)
{
    NoCarrierWatch watch;
    EXPECT_EQ("x\r\nNO CAR", watch.Feed("x\r\nNO CAR"));
    watch.Reset();
    EXPECT_EQ("RIER\r\n", watch.Feed("RIER\r\n"));
    EXPECT_FALSE(watch.Holding());
    EXPECT_EQ("", watch.Feed("\r\nNO CARRIER\r\n"));
    EXPECT_TRUE(watch.Holding());
    watch.Reset();
    EXPECT_FALSE(watch.Holding());
    EXPECT_EQ("y", watch.Feed("y"));
}

TEST(HayesModem, FinalResults)
{
    struct Case {
        const char* pszLine;
        bool bFinal;
        HayesModem::Result result;
    } cases[] = {
        {"OK", true, HayesModem::Ok},
        {"CONNECT", true, HayesModem::Connect},
        {"CONNECT 57600/V.42", true, HayesModem::Connect},
        {"BUSY", true, HayesModem::Busy},
        {"NO DIALTONE", true, HayesModem::NoDialtone},
        {"NO DIAL TONE", true, HayesModem::NoDialtone},
        {"NO ANSWER", true, HayesModem::NoAnswer},
        {"NO CARRIER", true, HayesModem::NoCarrier},
        {"ERROR", true, HayesModem::Error},
        {"ATDT5550199", false, HayesModem::Ok},
        {"RING", false, HayesModem::Ok},
        {"NO CARRIER FEES", false, HayesModem::Ok},
    };
    for (const Case& c : cases) {
        HayesModem::Result result = HayesModem::Ok;
        EXPECT_EQ(c.bFinal, HayesModem::FinalResult(c.pszLine, result)) << c.pszLine;
        if (c.bFinal) {
            EXPECT_EQ(c.result, result) << c.pszLine;
        }
    }
}

// Only dialling characters are kept; a number too long for the modem's
// command line is refused rather than dialled cut short.
TEST(ModemLines, DialableNumber)
{
    const std::string strLongest(64, '5');
    struct Case {
        std::string strIn;
        std::string strOut;
    } cases[] = {
        {"9,555-0199", "9,5550199"},
        {"(0) 555 0199 W*31#", "05550199W*31#"},
        {"P555", "P555"},
        {"call me", ""},
        {"-- --", ""},
        {"", ""},
        {strLongest, strLongest},
        {strLongest + "-", strLongest},
        {strLongest + "6", ""},
        {"9," + strLongest, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.strOut, DialableNumber(c.strIn.c_str())) << c.strIn;
    EXPECT_EQ("", DialableNumber(nullptr));
}

} // namespace
