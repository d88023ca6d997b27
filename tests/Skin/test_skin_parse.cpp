// The skin file language: tokenizer, variables and the value and image blocks.
#include "Skin/Skin.h"
#include "Skin/SkinImage.h"
#include "Skin/SkinTokenizer.h"
#include "Skin/SkinValues.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

namespace
{

class CTestSkin : public CSkin
{
public:
    // Lists the skin's variables as name=value in list order, so tests can see which spelling and
    // position an entry has.
    std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        for (CSkinVariable* p = m_variables.GetHead(); p; p = p->GetNext())
            names.push_back(std::string(p->GetName()) + "=" + p->GetValue());
        return names;
    }
};

// Writes the text (NUL bytes included) to a new file of the working folder.
std::string WriteFile(const std::string& text)
{
    static int s_nFile = 0;
    // Each call gets a new name (skin1.txt, skin2.txt, ...), so tokenizers never share a file.
    std::string name = "skin" + std::to_string(++s_nFile) + ".txt";
    WriteTestFile(name, text);
    return name;
}

std::unique_ptr<CSkinTokenizer> Open(const std::string& text, CSkin* pSkin = nullptr)
{
    // pSkin supplies the variables for $name words; with nullptr every $name reads as an unknown
    // variable.
    return std::make_unique<CSkinTokenizer>(pSkin, WriteFile(text).c_str());
}

// The results of n calls of NextToken; NULL shows as "(null)".
std::vector<std::string> Tokens(const std::string& text, int n, CSkin* pSkin = nullptr)
{
    auto tok = Open(text, pSkin);
    std::vector<std::string> words;
    for (int i = 0; i < n; i++) {
        // NULL stands both for the end and for an empty word; both print as "(null)".
        const char* psz = tok->NextToken();
        words.push_back(psz ? psz : "(null)");
    }
    return words;
}

using Words = std::vector<std::string>;
const std::string N = "(null)";

// ---- Tokenizer ----

TEST(Tokenizer, WordRules)
{
    struct Case {
        const char* pszWhat;
        std::string text;
        Words expected;
    } cases[] = {
        {"CR LF lines, tabs, spaces", "BITMAP\r\n{\tID  5\r\n\t}\r\n", {"BITMAP", "{", "ID", "5", "}", N, N}},
        {"equals and comma separate", "ID=5 ID,5\n", {"ID", "5", "ID", "5", N}},
        {"parentheses are words", "CONTROL(1)\n", {"CONTROL", "(", "1", ")", N}},
        {"closing parenthesis inside", "a)b (\n", {"a", ")", "b", "(", N}},
        {"quoted words hold separators", "\"two words\" x\n", {"two words", "x", N}},
        {"quotes hold parentheses and breaks", "\"a(b)=c\r\nd\" e\n", {"a(b)=c\r\nd", "e", N}},
        {"quoted text glues to its neighbours", "ab\"c d\"ef g\n", {"abc def", "g", N}},
        {"empty quotes read as the end", "\"\" x\n", {N, "x", N}},
        {"braces against text", "{5} { 5 }\n", {"{5}", "{", "5", "}", N}},
        {"comment is skipped", "a /* one\r\ntwo */ b\n", {"a", "b", N}},
        {"comment closed by glued text", "a /* x*/ b\n", {"a", "b", N}},
        {"comment close needs a star then slash", "/* * / **/ b\n", {"b", N}},
        {"unclosed comment runs to the end", "a /* b c\n", {"a", N, N}},
        {"/**/ is a word", "/**/ b\n", {"/**/", "b", N}},
        {"quoted /* opens a comment", "\"/*\" x */ b\n", {"b", N}},
        {"$cat joins", "$cat left right\n", {"leftright", N}},
        {"$cat result is not a variable", "$cat $ x\n", {"$x", N}},
        {"$cat result is not a comment", "$cat / * x\n", {"/*", "x", N}},
        {"$cat nests", "$cat $cat a b c\n", {"abc", N}},
        {"$cat at the end", "$cat a\n", {N, N}},
        {"$cat alone", "$cat\n", {N, N}},
        {"$cat reads two words when the first is empty", "$cat \"\" x y\n", {N, "y", N}},
        {"$cat reads two words after a NUL", std::string("$cat \0 x y\n", 11), {N, "y", N}},
        {"$CAT is a variable", "$CAT a\n", {" ", "a", N}},
        {"unknown variable is a space", "$nothing x\n", {" ", "x", N}},
        {"last word without separator is lost", "a last", {"a", N, N, N}},
        {"last word with a line break", "a last\n", {"a", "last", N, N}},
        {"NUL outside quotes", std::string("ab\0cd x\n", 8), {"ab", N, "cd", "x", N}},
        {"NUL after separators", std::string("a \0 b\n", 6), {"a", N, "b", N}},
        {"NUL inside quotes ends them", std::string("\"ab\0 x\n", 7), {"ab", "x", N}},
        {"unclosed quote runs to the end", "a \"b c\n", {"a", N, N}},
        {"empty file", "", {N, N}},
        {"only separators", " \r\n\t,=\n", {N}},
    };
    // Each case reads exactly as many tokens as listed, so trailing N entries check that the end
    // is reported instead of another word; where a NULL is followed by a word, the NULL was an
    // empty word, not the end.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        EXPECT_EQ(Tokens(c.text, (int)c.expected.size()), c.expected);
    }
}

TEST(Tokenizer, Variables)
{
    CTestSkin skin;
    skin.SetVariable("Colour", "Blue");
    skin.SetVariable("Spaced", "a b,c");
    skin.SetVariable("Empty", "");
    skin.SetVariable("Ref", "$Colour");
    skin.SetVariable("CAT", "feline");
    // Variable names are compared ignoring case.
    EXPECT_EQ(Tokens("$Colour $COLOUR $colour\n", 4, &skin), (Words{"Blue", "Blue", "Blue", N}));
    EXPECT_EQ(Tokens("$Spaced x\n", 3, &skin), (Words{"a b,c", "x", N}));
    EXPECT_EQ(Tokens("$Empty x\n", 3, &skin), (Words{N, "x", N}));
    // A value is not expanded again: $Ref gives the literal "$Colour".
    EXPECT_EQ(Tokens("$Ref\n", 2, &skin), (Words{"$Colour", N}));
    // Lowercase $cat stays the join even when a variable CAT exists, while $CAT reads that
    // variable; the join takes "a" and the expanded $Colour.
    EXPECT_EQ(Tokens("$CAT $cat a $Colour\n", 3, &skin), (Words{"feline", "aBlue", N}));
    // $Colour inside quotes is still expanded; a lone $ stays a word, and $$ is an unknown
    // variable, read as a space.
    EXPECT_EQ(Tokens("\"$Colour\" $ $$\n", 4, &skin), (Words{"Blue", "$", " ", N}));
    // $cat joins "$" and "Colour" into "$Colour" without expanding the result.
    EXPECT_EQ(Tokens("$cat $ Colour\n", 2, &skin), (Words{"$Colour", N}));
}

TEST(Tokenizer, LongWordsAreCutAt1023)
{
    std::string a(1500, 'a');
    // 1500 letters: the first 1023 form one word and the remaining 477 the next.
    auto words = Tokens(a + "\n", 3);
    EXPECT_EQ(words, (Words{std::string(1023, 'a'), std::string(477, 'a'), N}));

    // Quoted text of the word size is one word.
    words = Tokens("\"" + std::string(1023, 'q') + "\" t\n", 3);
    // 1023 quoted characters fit, so the closing quote ends the word normally.
    EXPECT_EQ(words, (Words{std::string(1023, 'q'), "t", N}));

    // A joined word is cut to the word size.
    std::string x(1000, 'x'), y(1000, 'y');
    words = Tokens("$cat " + x + " " + y + " z\n", 3);
    // Joining 1000 x's and 1000 y's is cut at 1023: all the x's and 23 y's.
    EXPECT_EQ(words, (Words{x + std::string(23, 'y'), "z", N}));

    CTestSkin skin;
    skin.SetVariable("Long", std::string(2000, 'v').c_str());
    // A variable's value is cut to the word size as well.
    EXPECT_EQ(Tokens("$Long\n", 1, &skin), (Words{std::string(1023, 'v')}));
}

// Cut, the rest of a quoted text would be read unquoted and its closing quote would open a quote to the end.
TEST(Tokenizer, QuotedTextLongerThanAWordEndsTheInput)
{
    const struct {
        const char* pszWhat;
        std::string text;
        int nLine;
    } cases[] = {
        {"1024 characters", "a\r\nb \"" + std::string(1024, 'q') + "\" t\r\nu\r\n", 2},
        {"2,500 characters glued to a word", "a\r\nb x\"" + std::string(2500, 'q') + "\" t\r\nu\r\n", 2},
        {"over several lines", "a\nb\n\"" + std::string(600, 'q') + "\n" + std::string(600, 'q') + "\" t\nu\n", 3},
        {"never closed", "a\r\nb\r\n\"x\r\n" + std::string(1100, ' ') + "\r\nt\r\n", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        auto tok = Open(c.text);
        EXPECT_STREQ(tok->NextToken(), "a");
        EXPECT_STREQ(tok->NextToken(), "b");
        // The overlong word is only met by the third call, so the flag is still clear here.
        EXPECT_FALSE(tok->IsWordTooLong());
        // Every later call too, so no statement is read out of the rest of the text.
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(tok->NextToken(), nullptr);
        EXPECT_TRUE(tok->IsWordTooLong());
        EXPECT_FALSE(tok->IsWordEmpty());
        EXPECT_EQ(tok->GetWordLine(), c.nLine);
    }
}

TEST(Tokenizer, EmptyWordIsToldFromTheEnd)
{
    CTestSkin skin;
    skin.SetVariable("Empty", "");
    const struct {
        const char* pszWhat;
        std::string text;
        bool bEmpty;
    } cases[] = {
        {"empty quotes", "a \"\" x\n", true},
        {"a variable without a value", "a $Empty x\n", true},
        {"a NUL byte", std::string("a \0 x\n", 7), true},
        {"$cat of an empty word", "a $cat \"\" y x\n", true},
        {"the end of the file", "a\n", false},
        {"a quote open to the end", "a \"x\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        auto tok = Open(c.text, &skin);
        EXPECT_STREQ(tok->NextToken(), "a");
        EXPECT_FALSE(tok->IsWordEmpty());
        EXPECT_EQ(tok->NextToken(), nullptr);
        // IsWordEmpty tells a NULL for an empty word from a NULL for the end of the text.
        EXPECT_EQ(tok->IsWordEmpty(), c.bEmpty);
        if (c.bEmpty) {
            // The next word clears it.
            EXPECT_STREQ(tok->NextToken(), "x");
            EXPECT_FALSE(tok->IsWordEmpty());
        }
    }
}

TEST(Tokenizer, WordLineIsTheLineTheWordBeginsOn)
{
    const struct {
        const char* pszWhat;
        std::string text;
    } cases[] = {
        {"CR LF", "a b\r\n\r\nc /* x\r\n */ d\r\n\"e\r\nf\" g\r\n"},
        {"LF", "a b\n\nc /* x\n */ d\n\"e\nf\" g\n"},
        {"CR", "a b\r\rc /* x\r */ d\r\"e\rf\" g\r"},
    };
    // Lines of a, b, c, d, the quoted e-f word and g: CR LF, LF and CR each end one line, a
    // comment's line breaks count, and a word spanning lines reports the line it starts on.
    const int lines[] = {1, 1, 3, 4, 5, 6};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        auto tok = Open(c.text);
        for (int nLine : lines) {
            ASSERT_NE(tok->NextToken(), nullptr);
            EXPECT_EQ(tok->GetWordLine(), nLine) << tok->GetWord();
        }
        EXPECT_EQ(tok->NextToken(), nullptr);
    }
}

TEST(Tokenizer, DeeplyNestedCatEndsTheInput)
{
    std::string text;
    for (int i = 0; i < 5000; i++)
        text += "$cat ";
    // With 5000 nested $cat the first token is NULL instead of a joined word.
    EXPECT_EQ(Tokens(text + "a b\n", 1)[0], N);
    // A modest nesting still works.
    text.clear();
    for (int i = 0; i < 20; i++)
        text += "$cat ";
    for (int i = 0; i < 21; i++)
        text += "w ";
    // Each $cat joins two words and each nested one adds a word, so 20 of them join 21 words into
    // one.
    EXPECT_EQ(Tokens(text + "\n", 1)[0], std::string(21, 'w'));
}

TEST(Tokenizer, LineCountCountsCarriageReturns)
{
    auto tok = Open("a b\r\nc /* x\r\n\r\n */ d\r\n\"e\r\nf\" g\r\n");
    const struct {
        const char* pszWord;
        int nLine;
    } steps[] = {{"a", 0}, {"b", 1}, {"c", 1}, {"d", 4}, {"e\r\nf", 5}, {"g", 6}};
    for (const auto& s : steps) {
        const char* psz = tok->NextToken();
        ASSERT_NE(psz, nullptr);
        EXPECT_STREQ(psz, s.pszWord);
        EXPECT_EQ(tok->GetLine(), s.nLine) << s.pszWord;
        EXPECT_STREQ(tok->GetWord(), s.pszWord);
    }
    EXPECT_EQ(tok->NextToken(), nullptr);
    EXPECT_TRUE(tok->IsEof());

    auto lf = Open("a\nb\nc\n");
    while (lf->NextToken()) {
    }
    // A file with LF only never raises the count.
    EXPECT_EQ(lf->GetLine(), 0);
}

TEST(Tokenizer, GetCharAndEnd)
{
    auto tok = Open("A\r");
    EXPECT_TRUE(tok->IsOpen());
    EXPECT_FALSE(tok->IsEof());
    // GetChar returns bytes one by one and -1 at the end; reading the CR counts a line.
    EXPECT_EQ(tok->GetChar(), 'A');
    EXPECT_EQ(tok->GetChar(), '\r');
    EXPECT_EQ(tok->GetLine(), 1);
    EXPECT_EQ(tok->GetChar(), -1);
    EXPECT_TRUE(tok->IsEof());
    EXPECT_EQ(tok->NextToken(), nullptr);

    // A path that cannot be opened leaves the tokenizer closed, and every read reports the end.
    CSkinTokenizer missing(nullptr, "no such folder\\skin.ini");
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_EQ(missing.NextToken(), nullptr);
    EXPECT_EQ(missing.GetChar(), -1);
}

TEST(Tokenizer, ReadsBytesAboveAscii)
{
    // Bytes above 127 are word characters; \xff is not mistaken for GetChar's -1.
    EXPECT_EQ(Tokens("caf\xe9 \xff\n", 3), (Words{"caf\xe9", "\xff", N}));
}

// ---- Variables ----

TEST(SkinVariables, SetGetDeleteIgnoreCase)
{
    CTestSkin skin;
    EXPECT_EQ(skin.GetVariable("x"), nullptr);
    skin.SetVariable("COLOR", "2");
    skin.SetVariable("Font", "Tahoma");
    // Setting Color replaces COLOR: the old entry goes and a new one with the new spelling is
    // appended, so the list reads Font, Color.
    skin.SetVariable("Color", "1");
    EXPECT_EQ(skin.Names(), (Words{"Font=Tahoma", "Color=1"}));
    EXPECT_STREQ(skin.GetVariable("color"), "1");
    EXPECT_STREQ(skin.GetVariable("FONT"), "Tahoma");

    // Deleting an unknown name does nothing; the delete below ignores case.
    skin.DeleteVariable("nothing");
    EXPECT_EQ(skin.Names().size(), 2u);
    skin.DeleteVariable("fOnT");
    EXPECT_EQ(skin.GetVariable("Font"), nullptr);
    EXPECT_EQ(skin.Names(), (Words{"Color=1"}));

    // Setting a variable from its own texts.
    skin.SetVariable("Self", "value");
    // Name and value point into the Self entry's own strings, and a new variable "value" is made
    // from them.
    skin.SetVariable(skin.GetVariable("Self"), skin.GetVariable("Self"));
    EXPECT_STREQ(skin.GetVariable("value"), "value");
    // Re-setting Self to its own value keeps "value", though the entry moves to the end.
    skin.SetVariable("Self", skin.GetVariable("Self"));
    EXPECT_STREQ(skin.GetVariable("SELF"), "value");
    EXPECT_EQ(skin.Names(), (Words{"Color=1", "value=value", "Self=value"}));
}

// ---- Values ----

TEST(SkinCoord, ParseAndResolve)
{
    struct Case {
        const char* pszWord;
        int nExtent;
        int nExpected;
    } cases[] = {
        {"50%", 200, 100}, {"-10R", 200, 190}, {"C", 200, 100},    {"10%C", 200, 120},  {"50%R", 200, 300},
        {"R", 200, 200},   {"10RC", 200, 10},  {"10%RC", 200, 10}, {"C", 201, 100},     {"10px", 200, 10},
        {"10L", 200, 10},  {"-10r", 200, 190}, {"5T", 200, 5},     {"b", 50, 50},       {"abc", 200, 0},
        {"", 200, 0},      {" +7", 200, 7},    {"-5C", 201, 95},   {"-50%", 201, -100}, {"33%", 100, 33},
        {"0x10", 200, 0},  {"010", 200, 10},   {"%", 200, 0},      {"-1%C", 7, 3},
    };
    // "10%C" against 200 is half (100) plus 10% (20), 120; "50%R" is 200 + 100; "10RC" and "10%RC"
    // give the bare 10; half of 201 or 7 rounds down (100, 95 for -5C, 3); "-50%" of 201 truncates
    // to -100; "0x10" gives 0 and "010" 10, decimal only; letters such as px, L and T are ignored;
    // lowercase r and b act as R and B.
    for (const auto& c : cases) {
        CSkinCoord coord;
        coord.Parse(c.pszWord);
        EXPECT_EQ(coord.Resolve(c.nExtent), c.nExpected) << c.pszWord << " against " << c.nExtent;
    }

    CSkinCoord coord;
    coord.Parse("10%R");
    // Parse keeps the number and the suffix flags apart.
    EXPECT_EQ(coord.m_nValue, 10);
    EXPECT_EQ(coord.m_nFlags, COORD_PERCENT | COORD_FROM_END);
    CSkinCoord other;
    other.Parse("5C");
    // Add sums the values, 10 + 5, and keeps the receiver's flags, dropping the other's C.
    coord.Add(other);
    EXPECT_EQ(coord.m_nValue, 15);
    EXPECT_EQ(coord.m_nFlags, COORD_PERCENT | COORD_FROM_END);
}

TEST(SkinColor, Blocks)
{
    struct Case {
        const char* pszText;
        bool bOk;
        COLORREF crExpected;
    } cases[] = {
        {"{ 255 }", true, RGB(255, 0, 0)},
        {"{ 16711680 }", true, RGB(0, 0, 255)},
        {"{ 255 0 0 }", true, RGB(255, 0, 0)},
        {"{ 0 128 255 }", true, RGB(0, 128, 255)},
        {"{ 010 }", true, 8},
        {"{ 0x00FF00 }", true, RGB(0, 255, 0)},
        {"{ 256 257 -1 }", true, RGB(0, 1, 255)},
        {"{ red }", true, 0},
        {"{ 1 2 }", false, 0},
        {"{ 1 2 3 4 }", false, 0},
        {"{ }", false, 0},
        {"255 }", false, 0},
        {"{ 255", false, 0},
        {"", false, 0},
    };
    // One number is a raw COLORREF, so 16711680 (0xFF0000) is blue since red is the low byte;
    // three numbers are red, green, blue; "010" reads as octal 8 here, unlike coordinates; 256 257
    // -1 keeps each low byte; a non-number gives 0; two or four numbers, or a missing brace, fail.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszText);
        auto tok = Open(std::string(c.pszText) + "\n");
        CSkinColor color;
        // Before Parse the colour is 0xFFFFFFFF, which the tests read as "no colour given".
        EXPECT_EQ(color.Get(), 0xFFFFFFFFu);
        EXPECT_EQ(color.Parse(*tok), c.bOk);
        if (c.bOk) {
            EXPECT_EQ(color.Get(), c.crExpected);
        }
    }
}

TEST(SkinPenAndBrush, Blocks)
{
    struct PenCase {
        const char* pszText;
        bool bOk;
        int nStyle, nWidth;
        COLORREF cr;
    } pens[] = {
        {"{ COLOR { 1 2 3 } DASH WIDTH 3 }", true, PS_DASH, 3, RGB(1, 2, 3)},
        {"{ dot width 0x10 }", true, PS_DOT, 16, 0xFFFFFFFF},
        {"{ DASHDOT SOLID junk 7 }", true, PS_SOLID, 0, 0xFFFFFFFF},
        {"DashDot }", true, PS_DASHDOT, 0, 0xFFFFFFFF},
        {"{ WIDTH }", false, 0, 0, 0},
        {"{ WIDTH", false, 0, 0, 0},
        {"{ COLOR 5 }", false, 0, 0, 0},
        {"{ SOLID", false, 0, 0, 0},
    };
    // A later style word wins (DASHDOT then SOLID gives SOLID), unknown words such as junk and 7
    // are skipped, keywords ignore case, WIDTH reads 0x10 as 16 and a missing opening brace is
    // accepted; WIDTH or COLOR without a value, or no closing brace, fails.
    for (const auto& c : pens) {
        SCOPED_TRACE(c.pszText);
        auto tok = Open(std::string(c.pszText) + "\n");
        CSkinPen pen;
        EXPECT_EQ(pen.Parse(*tok), c.bOk);
        if (!c.bOk)
            continue;
        EXPECT_EQ(pen.m_nStyle, c.nStyle);
        EXPECT_EQ(pen.m_nWidth, c.nWidth);
        EXPECT_EQ(pen.m_color.Get(), c.cr);
    }

    struct BrushCase {
        const char* pszText;
        bool bOk;
        int nStyle, nHatch;
    } brushes[] = {
        {"{ DIAGCROSS COLOR { 0 0 255 } }", true, BS_HATCHED, HS_DIAGCROSS},
        {"{ HOLLOW }", true, BS_HOLLOW, HS_HORIZONTAL},
        {"{ cross solid }", true, BS_SOLID, HS_CROSS},
        {"{ VERTICAL HOLLOW }", true, BS_HOLLOW, HS_VERTICAL},
        {"{ HORIZONTAL FDIAGONAL }", true, BS_HATCHED, HS_FDIAGONAL},
        {"{ BDIAGONAL }", true, BS_HATCHED, HS_BDIAGONAL},
        {"{ }", true, BS_SOLID, HS_HORIZONTAL},
        {"{ COLOR { 1 2 } }", false, 0, 0},
        {"{ SOLID", false, 0, 0},
    };
    // A hatch word sets BS_HATCHED and its hatch; a later HOLLOW or SOLID changes the style but
    // keeps the hatch, and a later hatch word replaces the earlier one; an empty block gives
    // BS_SOLID with HS_HORIZONTAL.
    for (const auto& c : brushes) {
        SCOPED_TRACE(c.pszText);
        auto tok = Open(std::string(c.pszText) + "\n");
        CSkinBrush brush;
        EXPECT_EQ(brush.Parse(*tok), c.bOk);
        if (!c.bOk)
            continue;
        EXPECT_EQ(brush.m_nStyle, c.nStyle);
        EXPECT_EQ(brush.m_nHatch, c.nHatch);
        if (!strstr(c.pszText, "COLOR")) {
            EXPECT_EQ(brush.m_color.Get(), 0xFFFFFFFFu); // no colour given
        }
    }
}

TEST(SkinShape, Blocks)
{
    const int E = 200;
    struct Case {
        const char* pszText;
        bool bOk;
        int x, y, xe, ye; // resolved against 200
    } cases[] = {
        {"{ X 10 W 50 }", true, 10, 0, 60, 0},
        {"{ W 50 X 10 }", true, 10, 0, 50, 0},
        {"{ X 10 W 50% }", true, 10, 0, 120, 0},
        {"{ Y 5 H 20 YE 40 }", false, 0, 0, 0, 0},
        {"{ YE 40 H 20 }", false, 0, 0, 0, 0},
        {"{ W 50 XE 40 }", false, 0, 0, 0, 0},
        {"{ XE 40 W 50 }", false, 0, 0, 0, 0},
        {"{ W 50 YE 40 }", true, 0, 0, 50, 40},
        {"{ H 50 XE 40 }", true, 0, 0, 40, 50},
        {"{ x 1 y 2 xe -1R ye 50% }", true, 1, 2, 199, 100},
        {"{ X 10 Y 20 W 30 H 40 }", true, 10, 20, 40, 60},
        {"{ BORDER { WIDTH 2 } FILL { HOLLOW } X C }", true, 100, 0, 0, 0},
        {"{ X }", false, 0, 0, 0, 0},
        {"{ W }", false, 0, 0, 0, 0},
        {"{ X 10", false, 0, 0, 0, 0},
        {"{ BORDER { WIDTH } }", false, 0, 0, 0, 0},
        {"{ FILL { COLOR { } } }", false, 0, 0, 0, 0},
        {"X 7 }", true, 7, 0, 0, 0},
    };
    // W and H add to the X or Y set before them: X 10 W 50 gives 60, W 50 X 10 gives 50, X 10 W
    // 50% gives 10 + 100. W or H with XE or YE on the same axis fails in either order, across axes
    // it is fine, unset edges resolve to 0 and a missing opening brace is accepted.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszText);
        auto tok = Open(std::string(c.pszText) + "\n");
        CSkinShape shape;
        EXPECT_EQ(shape.Parse(*tok), c.bOk);
        if (!c.bOk)
            continue;
        EXPECT_EQ(shape.m_x.Resolve(E), c.x);
        EXPECT_EQ(shape.m_y.Resolve(E), c.y);
        EXPECT_EQ(shape.m_xe.Resolve(E), c.xe);
        EXPECT_EQ(shape.m_ye.Resolve(E), c.ye);
    }

    auto tok = Open("{ BORDER { COLOR { 9 } WIDTH 4 } FILL { CROSS } }\n");
    CSkinShape shape;
    ASSERT_TRUE(shape.Parse(*tok));
    EXPECT_EQ(shape.m_border.m_nWidth, 4);
    EXPECT_EQ(shape.m_border.m_color.Get(), 9u);
    EXPECT_EQ(shape.m_fill.m_nStyle, BS_HATCHED);
    // The parser stopped at the block's closing brace, so nothing else remains to read.
    EXPECT_EQ(tok->NextToken(), nullptr); // exactly the block was read
}

TEST(SkinPolyShape, Blocks)
{
    struct Case {
        const char* pszText;
        bool bOk;
        int nCoords;
    } cases[] = {
        {"{ 0 0 10 0 10 10 0 10 }", true, 8},
        {"{ 0 0 10 0 10 10 }", false, 6},
        {"{ 0 0 10 0 10 10 0 10 5 }", false, 9},
        {"{ 0 0 R 0 R B 0 B 50% C }", true, 10},
        {"{ BORDER { WIDTH 1 } 1 2 3 4 FILL { SOLID } 5 6 7 8 }", true, 8},
        {"0 0 10 0 10 10 0 10 }", false, 0},
        {"{ 0 0 10 0 10 10 0 10", false, 8},
        {"{ BORDER { WIDTH } 1 2 3 4 5 6 7 8 }", false, 0},
        {"{ }", false, 0},
    };
    // The count must be even and at least eight; coordinates read before a failure stay in
    // m_coords (six, nine, or eight with no closing brace), and BORDER and FILL may sit between
    // them.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszText);
        auto tok = Open(std::string(c.pszText) + "\n");
        CSkinPolyShape poly;
        EXPECT_EQ(poly.Parse(*tok), c.bOk);
        EXPECT_EQ(poly.m_coords.GetCount(), c.nCoords);
    }

    auto tok = Open("{ 0 0 R 0 -1R 50%B word xRCz }\n");
    CSkinPolyShape poly;
    ASSERT_TRUE(poly.Parse(*tok));
    // X coordinates resolve against 200 and Y against 100.
    POINT* pts = poly.BuildPoints(200, 100);
    // (0, 0); R gives (200, 0); -1R is 199 and 50%B is 100 + 50 = 150; "word" carries R and
    // resolves to 200, and "xRCz" carries R and C and resolves to 0.
    const POINT expected[] = {{0, 0}, {200, 0}, {199, 150}, {200, 0}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(pts[i].x, expected[i].x) << i;
        EXPECT_EQ(pts[i].y, expected[i].y) << i;
    }
    delete[] pts;
    // "word" and "xRCz" are coordinates of value 0 with their suffix flags.
    const CSkinCoord* p = poly.m_coords.GetHead();
    for (int i = 0; i < 6; i++)
        p = p->GetNext();
    EXPECT_EQ(p->m_nValue, 0);
    EXPECT_EQ(p->m_nFlags, COORD_FROM_END);
    p = p->GetNext();
    EXPECT_EQ(p->m_nValue, 0);
    EXPECT_EQ(p->m_nFlags, COORD_FROM_END | COORD_FROM_CENTER);
}

TEST(SkinFont, Blocks)
{
    struct Case {
        const char* pszText;
        bool bOk;
    } cases[] = {
        {"{ FACE Tahoma HEIGHT 12 }", true},
        {"{ HEIGHT 12 }", false},
        {"{ FACE Tahoma }", false},
        {"{ FACE }", false},
        {"{ FACE Tahoma HEIGHT }", false},
        {"{ FACE Tahoma HEIGHT 12 WIDTH }", false},
        {"{ FACE Tahoma HEIGHT 12 WEIGHT", false},
        {"{ FACE Tahoma HEIGHT 12", false},
        {"face Arial height 0x0C }", true},
    };
    // FACE and HEIGHT are both required, each with a value, and the block must be closed; a
    // missing opening brace is accepted and the height reads hex.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszText);
        auto tok = Open(std::string(c.pszText) + "\n");
        CSkinFont font;
        EXPECT_EQ(font.Parse(*tok), c.bOk);
    }

    CSkinFont font;
    // An unparsed font has height 10 and no face, so Create returns nullptr.
    EXPECT_EQ(font.m_nHeight, 10);
    EXPECT_EQ(font.Create(), nullptr); // no face
    // A later FACE replaces the earlier one, and WEIGHT after BOLD sets 400.
    auto tok = Open("{ FACE Arial FACE \"MS Sans Serif\" HEIGHT -14 WIDTH 6 BOLD WEIGHT 400 ITALIC UNDERLINE "
                    "STRIKEOUT ANTIALIASED }\n");
    ASSERT_TRUE(font.Parse(*tok));
    EXPECT_STREQ(font.m_pszFace, "MS Sans Serif");
    EXPECT_EQ(font.m_nHeight, -14);
    EXPECT_EQ(font.m_nWidth, 6);
    EXPECT_EQ(font.m_nWeight, 400);
    EXPECT_TRUE(font.m_bItalic && font.m_bUnderline && font.m_bStrikeOut);
    EXPECT_EQ(font.m_nQuality, ANTIALIASED_QUALITY);

    const struct {
        const char* pszWord;
        int nQuality;
    } qualities[] = {{"DRAFT", DRAFT_QUALITY},
                     {"PROOF", PROOF_QUALITY},
                     {"NONANTIALIASED", NONANTIALIASED_QUALITY},
                     {"antialiased", ANTIALIASED_QUALITY}};
    for (const auto& q : qualities) {
        CSkinFont f;
        // A quality word after BOLD leaves the weight at FW_BOLD.
        auto t = Open(std::string("{ FACE Tahoma HEIGHT 9 BOLD ") + q.pszWord + " }\n");
        ASSERT_TRUE(f.Parse(*t));
        EXPECT_EQ(f.m_nQuality, q.nQuality) << q.pszWord;
        EXPECT_EQ(f.m_nWeight, FW_BOLD);
    }
}

TEST(SkinText, Blocks)
{
    struct Case {
        const char* pszText;
        bool bOk;
        const char* pszResult;
        int nFormat;
    } cases[] = {
        {"{ Order Total }", true, "OrderTotal", DT_LEFT},
        {"{ \"Order total\" CENTER }", true, "Order total", DT_CENTER},
        {"{ left A \"Right\" B }", true, "AB", DT_RIGHT},
        {"{ RIGHT bottom }", true, nullptr, DT_BOTTOM},
        {"{ CENTER Top x }", true, "x", DT_LEFT},
        {"{ \"center\" }", true, nullptr, DT_CENTER},
        {"{ a RECT { X 10 Y C } b FONT { FACE Tahoma HEIGHT 12 } COLOR { 255 } c }", true, "abc", DT_LEFT},
        {"Order }", false, nullptr, 0},
        {"{ Order", false, nullptr, 0},
        {"{ FONT { FACE Tahoma } }", false, nullptr, 0},
        {"{ COLOR { 1 2 } }", false, nullptr, 0},
        {"{ RECT { X } }", false, nullptr, 0},
    };
    // Unquoted words join without spaces; alignment words are keywords even quoted, and each
    // replaces m_nFormat: RIGHT bottom leaves only DT_BOTTOM, CENTER Top leaves DT_LEFT since
    // DT_TOP and DT_LEFT are both 0. RECT, FONT and COLOR blocks may sit between words, and
    // without text GetText is null.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszText);
        auto tok = Open(std::string(c.pszText) + "\n");
        CSkinText text;
        EXPECT_EQ(text.Parse(*tok), c.bOk);
        if (!c.bOk)
            continue;
        if (c.pszResult)
            EXPECT_STREQ(text.GetText(), c.pszResult);
        else
            EXPECT_EQ(text.GetText(), nullptr);
        EXPECT_EQ(text.m_nFormat, c.nFormat);
    }
}

// ---- Images ----

TEST(SkinImage, Blocks)
{
    struct Case {
        const char* pszText;
        bool bOk;
    } cases[] = {
        {"{ FILE a.bmp }", true},
        {"{ }", false},
        {"{ DEST { X 1 } }", false},
        {"{ FILE }", false},
        {"{ FILE } }", true},
        {"{ FILE", false},
        {"{ FILE a.bmp HX", false},
        {"{ FILE a.bmp HX } }", true},
        {"{ FILE a.bmp RECT { X } }", false},
        {"{ FILE a.bmp DEST { W 1 XE 2 } }", false},
        {"{ FILE a.bmp TEXT { x", false},
        {"{ FILE a.bmp TRANS { 1 2 } }", false},
        {"{ FILE a.bmp TRANS { 1 2 3 } VERTTILE horztile }", true},
        {"{ FILE a.bmp", false},
    };
    // FILE is required and takes the next word, even "}", as the file name; HX likewise takes "}"
    // as its coordinate, so a second brace must close the block.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszText);
        auto tok = Open(std::string(c.pszText) + "\n");
        CSkinImage image;
        EXPECT_EQ(image.Parse(*tok), c.bOk);
    }

    auto tok = Open("{ file b.bmp RECT { X 1 Y 2 XE 3 YE 4 } DEST { X 5 } HX 50% HY 2C TEXT { Hi } TRANS { 7 } "
                    "VERTTILE HORZTILE }\n");
    CSkinImage image;
    // Before Parse the source rectangle's XE and YE resolve to the full extent, so an image
    // without RECT covers the whole bitmap.
    EXPECT_EQ(image.m_rect.m_xe.Resolve(40), 40);
    EXPECT_EQ(image.m_rect.m_ye.Resolve(30), 30);
    ASSERT_TRUE(image.Parse(*tok));
    ASSERT_NE(image.m_pBitmap, nullptr);
    EXPECT_STREQ(image.m_pBitmap->GetFile(), "b.bmp");
    EXPECT_EQ(image.m_rect.m_ye.Resolve(30), 4);
    EXPECT_EQ(image.m_dest.m_x.Resolve(30), 5);
    // HX 50% of 40 is 20 and HY 2C of 40 is 20 + 2 = 22.
    EXPECT_EQ(image.m_hx.Resolve(40), 20);
    EXPECT_EQ(image.m_hy.Resolve(40), 22);
    EXPECT_STREQ(image.m_text.GetText(), "Hi");
    EXPECT_EQ(image.m_trans.Get(), 7u);
    EXPECT_TRUE(image.m_bVertTile && image.m_bHorzTile);
}

TEST(SkinImage, FileBraceIsTheName)
{
    auto tok = Open("{ FILE } VERTTILE } after\n");
    CSkinImage image;
    ASSERT_TRUE(image.Parse(*tok));
    EXPECT_STREQ(image.m_pBitmap->GetFile(), "}");
    EXPECT_TRUE(image.m_bVertTile);
    // The parser stopped after the real closing brace, so the next word is still there.
    EXPECT_STREQ(tok->NextToken(), "after");
}

TEST(SkinImage, CacheKeyIsTheExactName)
{
    auto Entry = [](const char* pszBlock) {
        auto tok = Open(std::string(pszBlock) + "\n");
        CSkinImage image;
        EXPECT_TRUE(image.Parse(*tok));
        return image.m_pBitmap;
    };
    int nBefore = g_skinBitmapCache.GetCount();
    CSkinBitmap* p1 = Entry("{ FILE shared.bmp }");
    CSkinBitmap* p2 = Entry("{ FILE shared.bmp DEST { X 5 } }");
    CSkinBitmap* p3 = Entry("{ FILE Shared.bmp }");
    CSkinBitmap* p4 = Entry("{ FILE ./shared.bmp }");
    EXPECT_EQ(p1, p2);
    EXPECT_NE(p1, p3);
    EXPECT_NE(p1, p4);
    EXPECT_NE(p3, p4);
    // Name case and "./" give separate entries, so three blocks add three entries, the newest at
    // the tail, and a lookup by the first name returns its existing entry.
    EXPECT_EQ(g_skinBitmapCache.GetCount(), nBefore + 3);
    EXPECT_EQ(g_skinBitmapCache.GetTail(), p4);
    EXPECT_EQ(SkinBitmapFromCache("shared.bmp"), p1);
}

// ---- Robustness ----

// Random and truncated skin text: every parser returns, true or false.
TEST(SkinParsers, RandomAndTruncatedInputEnds)
{
    const char* apszPieces[] = {"{",         "}",      "(",      ")",
                                "\"",        " ",      "\r\n",   "\t",
                                "=",         ",",      "/*",     "*/",
                                "$cat",      "$v",     "$w",     "$",
                                "COLOR",     "FILE",   "RECT",   "DEST",
                                "X",         "Y",      "XE",     "YE",
                                "W",         "H",      "HX",     "HY",
                                "TEXT",      "FONT",   "FACE",   "HEIGHT",
                                "WIDTH",     "WEIGHT", "BORDER", "FILL",
                                "BOLD",      "TRANS",  "CENTER", "VERTTILE",
                                "HORZTILE",  "10",     "-5R",    "50%",
                                "0x1F",      "C",      "word",   "\xff",
                                "DIAGCROSS", "1 2 3",  "{ 1 }",  "{ FACE Tahoma HEIGHT 9 }"};
    const int nPieces = (int)(sizeof(apszPieces) / sizeof(apszPieces[0]));

    CTestSkin skin;
    // $v expands to an opening brace and $w to an empty word, so random text can open blocks and
    // produce empty words through variables.
    skin.SetVariable("v", "{");
    skin.SetVariable("w", "");

    auto RunAll = [&](const std::string& text) {
        std::string name = WriteFile(text);
        // Nine passes, each with a fresh tokenizer on the same file: pass 0 reads raw tokens,
        // passes 1 to 8 run one parser each.
        for (int nParser = 0; nParser < 9; nParser++) {
            CSkinTokenizer tok(&skin, name.c_str());
            switch (nParser) {
            case 0:
                // Bounded: every call reads at least one byte or meets the end.
                for (size_t i = 0; i <= text.size() + 2; i++)
                    tok.NextToken();
                // After text.size() + 3 calls the end must have been reached.
                EXPECT_EQ(tok.NextToken(), nullptr);
                break;
            case 1: {
                CSkinColor v;
                v.Parse(tok);
                break;
            }
            case 2: {
                CSkinPen v;
                v.Parse(tok);
                break;
            }
            case 3: {
                CSkinBrush v;
                v.Parse(tok);
                break;
            }
            case 4: {
                CSkinShape v;
                v.Parse(tok);
                break;
            }
            case 5: {
                CSkinPolyShape v;
                v.Parse(tok);
                break;
            }
            case 6: {
                CSkinFont v;
                v.Parse(tok);
                break;
            }
            case 7: {
                CSkinText v;
                v.Parse(tok);
                break;
            }
            case 8: {
                CSkinImage v;
                v.Parse(tok);
                break;
            }
            }
        }
    };

    // A fixed seed makes the 150 random texts the same on every run.
    srand(12345);
    for (int nCase = 0; nCase < 150; nCase++) {
        std::string text;
        int nLen = rand() % 40;
        for (int i = 0; i < nLen; i++) {
            if (rand() % 10 == 0)
                text += (char)(rand() % 256); // any byte, NUL included
            else
                text += apszPieces[rand() % nPieces];
            // Two pieces in three get a space after them; the rest glue to the next piece.
            if (rand() % 3)
                text += ' ';
        }
        RunAll(text);
    }

    // A complete image block using every kind of value, with a comment and $cat HORZ TILE, which
    // joins into HORZTILE.
    const std::string valid = "{ FILE \"tile.bmp\" RECT { X 0 Y 0 XE 16 YE 16 BORDER { COLOR { 1 2 3 } DASH WIDTH 2 } "
                              "FILL { DIAGCROSS } } DEST { X 10 W 50% Y C H 20 } HX 5 HY 5C TEXT { RECT { X 10 Y C } "
                              "FONT { FACE \"MS Sans Serif\" HEIGHT 12 BOLD } COLOR { 0 0 0 } CENTER Hello \"World\" } "
                              "TRANS { 0xFF00FF } /* note */ $cat HORZ TILE VERTTILE }\r\n";
    // Every prefix is parsed, from the empty text to the whole block, so each parser meets the end
    // at every possible point.
    for (size_t n = 0; n <= valid.size(); n++)
        RunAll(valid.substr(0, n));
}

} // namespace
