// Skin values and images drawn with GDI into a memory device context and read
// back pixel by pixel.
#include "Skin/SkinElement.h"
#include "Skin/SkinImage.h"
#include "Skin/SkinTokenizer.h"
#include "Skin/SkinValues.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdio.h>
#include <string>
#include <vector>

namespace
{

// Background colour every canvas starts with; Ink and ExpectPicture count any other colour as
// drawn. The test pictures never produce it, since Grad and Tile start their red channel at 10 and
// 100 and SOLID has red 10.
const COLORREF BG = RGB(1, 2, 3);

// A top-down 32-bit DIB section selected into a memory device context, filled
// with the background colour, with a transparent background mode as the
// skin's back buffer has.
class CCanvas
{
public:
    // Each canvas owns its own memory DC and DIB, so two canvases can be drawn separately and then
    // compared byte for byte with SameAs.
    CCanvas(int nWidth, int nHeight) : m_nWidth(nWidth), m_nHeight(nHeight)
    {
        BITMAPINFO bi = {};
        bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
        bi.bmiHeader.biWidth = nWidth;
        // A negative height makes the DIB top-down, so pixel (x, y) sits at m_pBits[y * width +
        // x], which Fill, At and SameAs rely on; at 32 bits per pixel rows carry no padding.
        bi.bmiHeader.biHeight = -nHeight;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        m_hDC = CreateCompatibleDC(nullptr);
        // CreateDIBSection hands back the pixel memory in m_pBits, which the helpers below read
        // and write directly instead of calling GetPixel.
        m_hBitmap = CreateDIBSection(m_hDC, &bi, DIB_RGB_COLORS, (void**)&m_pBits, nullptr, 0);
        // The DC's original bitmap is kept so the destructor can select it back before deleting
        // the DIB, since GDI does not delete a bitmap that is still selected into a DC.
        m_hOld = SelectObject(m_hDC, m_hBitmap);
        // With a transparent background mode, text and hatch brushes leave the gaps between their
        // strokes untouched, so only glyph or hatch pixels differ from BG.
        SetBkMode(m_hDC, TRANSPARENT);
        Fill(BG);
    }
    ~CCanvas()
    {
        // The order matters: deselect the DIB, then delete it, then the DC.
        SelectObject(m_hDC, m_hOld);
        DeleteObject(m_hBitmap);
        DeleteDC(m_hDC);
    }
    CCanvas(const CCanvas&) = delete;
    CCanvas& operator=(const CCanvas&) = delete;

    HDC DC() const { return m_hDC; }
    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }
    void Fill(COLORREF cr)
    {
        // GDI may batch drawing calls; flushing first makes pending drawing reach the bits before
        // they are overwritten or read.
        GdiFlush();
        for (int i = 0; i < m_nWidth * m_nHeight; i++)
            m_pBits[i] = (GetRValue(cr) << 16) | (GetGValue(cr) << 8) | GetBValue(cr);
    }
    COLORREF At(int x, int y) const
    {
        GdiFlush();
        DWORD v = m_pBits[y * m_nWidth + x];
        // Repacks the DIB's 0x00RRGGBB layout into a COLORREF, the reverse of Fill.
        return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    }
    // Pixels that differ from the background, as a bounding box (empty when none).
    RECT Ink(int* pnCount = nullptr) const
    {
        // The box starts inverted (left at the width, right at 0), so the first non-background
        // pixel sets all four edges through min and max.
        RECT rc = {m_nWidth, m_nHeight, 0, 0};
        int n = 0;
        for (int y = 0; y < m_nHeight; y++) {
            for (int x = 0; x < m_nWidth; x++) {
                if (At(x, y) == BG)
                    continue;
                n++;
                rc.left = std::min<LONG>(rc.left, x);
                rc.top = std::min<LONG>(rc.top, y);
                // Right and bottom are exclusive: a single drawn pixel at (5, 7) gives (5, 7, 6,
                // 8).
                rc.right = std::max<LONG>(rc.right, x + 1);
                rc.bottom = std::max<LONG>(rc.bottom, y + 1);
            }
        }
        if (pnCount)
            *pnCount = n;
        // With nothing drawn the inverted start box is replaced by all zeros, which is what
        // EXPECT_RECT(..., 0, 0, 0, 0) checks for.
        return n ? rc : RECT{0, 0, 0, 0};
    }
    bool SameAs(const CCanvas& other) const
    {
        GdiFlush();
        // Compares width x height x 4 bytes of both DIBs; each caller pairs canvases of the same
        // size.
        return memcmp(m_pBits, other.m_pBits, (size_t)m_nWidth * m_nHeight * 4) == 0;
    }

private:
    int m_nWidth, m_nHeight;
    HDC m_hDC;
    HBITMAP m_hBitmap;
    HGDIOBJ m_hOld;
    DWORD* m_pBits = nullptr;
};

// Failures compare these strings, so gtest prints both colours as readable triples instead of raw
// numbers.
std::string Rgb(COLORREF cr)
{
    char sz[32];
    snprintf(sz, sizeof(sz), "(%d,%d,%d)", GetRValue(cr), GetGValue(cr), GetBValue(cr));
    return sz;
}

std::string Rect(const RECT& rc)
{
    char sz[64];
    snprintf(sz, sizeof(sz), "(%ld,%ld,%ld,%ld)", rc.left, rc.top, rc.right, rc.bottom);
    return sz;
}

// Every pixel of the pictures below tells where it came from.
COLORREF Grad(int x, int y)
{
    // Red and green carry the source x and y plus 10, so a pixel's colour names the bitmap pixel
    // it came from: Grad(39, 29) is (49, 39, 200), the bottom-right pixel of the 40 x 30 grad.bmp.
    return RGB(x + 10, y + 10, 200);
}
COLORREF Tile(int x, int y)
{
    // Within the 30 x 20 tile red runs 100..129 and green 100..119, so a pixel tells its position
    // inside a tile, not which tile it belongs to.
    return RGB(x + 100, y + 100, 50);
}
// One colour everywhere, for tests that care only where pixels land.
const COLORREF SOLID = RGB(10, 200, 30);

class SkinDraw : public testing::Test
{
protected:
    // Runs once before the first SkinDraw test; the FILE entries in the blocks below name these
    // files without a folder. Tests declared with TEST rather than TEST_F need none of them.
    static void SetUpTestSuite()
    {
        WriteTestBmp("grad.bmp", 40, 30, Grad); // 40 x 30
        WriteTestBmp("tile.bmp", 30, 20, Tile); // 30 x 20
        WriteTestBmp("solid.bmp", 40, 30, [](int, int) { return SOLID; });
    }
};

std::string WriteText(const std::string& text)
{
    // A counter gives each call a new name (block1.txt, block2.txt, ...), so no block is read from
    // a file another call wrote.
    static int s_nFile = 0;
    std::string name = "block" + std::to_string(++s_nFile) + ".txt";
    WriteTestFile(name, text);
    return name;
}

// Parses one block (the text after its keyword) into a value.
template <class V> bool ParseBlock(V& value, const std::string& text)
{
    // The tokenizer drops a last word with no separator after it (see Tokenizer WordRules), so the
    // trailing line break keeps the closing brace. No skin is passed, so the block has no
    // variables.
    CSkinTokenizer tok(nullptr, WriteText(text + "\n").c_str());
    return value.Parse(tok);
}

// Parse and Draw do nothing; the element only receives the box CSkinImage::Draw records, which
// DrawImage reads back with GetHitRect.
class CTestElement : public CSkinElement
{
public:
    bool Parse(CSkinTokenizer&) override { return true; }
    void Draw(HDC, int, int) override {}
};

// Parses an image block and draws it into the canvas with the canvas's size.
RECT DrawImage(CCanvas& canvas, const std::string& block)
{
    CSkinImage image;
    // EXPECT rather than ASSERT lets the test go on and draw even when parsing fails, with the
    // block printed in the message.
    EXPECT_TRUE(ParseBlock(image, block)) << block;
    CTestElement element;
    // Percent and from-end coordinates resolve against the size passed here, e.g. X 50% on the
    // 200-wide canvas is 100.
    image.Draw(canvas.DC(), &element, canvas.Width(), canvas.Height());
    return element.GetHitRect();
}

bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// RECT has no ==, so SameRect serves as the predicate, and the streamed Rect shows the actual box
// on failure.
#define EXPECT_RECT(actual, l, t, r, b) EXPECT_PRED2(SameRect, actual, (RECT{l, t, r, b})) << Rect(actual)

// The canvas holds `pixel` inside the box and the background everywhere else.
void ExpectPicture(const CCanvas& canvas, const RECT& box, const std::function<COLORREF(int, int)>& pixel)
{
    int nBad = 0;
    // nBad stops the scan after five wrong pixels so a broken picture does not flood the output.
    for (int y = 0; y < canvas.Height() && nBad < 5; y++) {
        for (int x = 0; x < canvas.Width() && nBad < 5; x++) {
            // The box's right and bottom are exclusive, as in Ink.
            bool bIn = x >= box.left && x < box.right && y >= box.top && y < box.bottom;
            COLORREF expected = bIn ? pixel(x, y) : BG;
            if (canvas.At(x, y) != expected) {
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << Rgb(canvas.At(x, y)) << ", expected "
                              << Rgb(expected);
                nBad++;
            }
        }
    }
}

// ---- Images ----

TEST_F(SkinDraw, OnlyFileDrawsTheWholeBitmapAtTheOrigin)
{
    CCanvas canvas(200, 100);
    // No RECT and no DEST: the whole 40 x 30 bitmap is drawn unscaled at 0,0, and the hit rect has
    // the bitmap's size with exclusive right and bottom.
    RECT rcHit = DrawImage(canvas, "{ FILE grad.bmp }");
    EXPECT_RECT(rcHit, 0, 0, 40, 30);
    ExpectPicture(canvas, {0, 0, 40, 30}, Grad);
}

TEST_F(SkinDraw, DestinationEdgesAreInclusiveAndStretch)
{
    CCanvas canvas(200, 100);
    // DEST edges count as pixels: 10..109 is 100 columns and 20..69 is 50 rows, so the 40 x 30
    // bitmap is stretched 2.5 times across and 5/3 down. The hit rect keeps the inclusive 109 and
    // 69 while Ink reports exclusive 110 and 70.
    RECT rcHit = DrawImage(canvas, "{ FILE grad.bmp DEST { X 10 Y 20 XE 109 YE 69 } }");
    EXPECT_RECT(rcHit, 10, 20, 109, 69);
    EXPECT_RECT(canvas.Ink(), 10, 20, 110, 70); // 100 x 50 pixels
    // The four corners of the stretched picture show the four corner pixels of the source.
    EXPECT_EQ(Rgb(canvas.At(10, 20)), Rgb(Grad(0, 0)));
    EXPECT_EQ(Rgb(canvas.At(109, 69)), Rgb(Grad(39, 29)));
    EXPECT_EQ(Rgb(canvas.At(109, 20)), Rgb(Grad(39, 0)));
    EXPECT_EQ(Rgb(canvas.At(10, 69)), Rgb(Grad(0, 29)));
}

TEST_F(SkinDraw, HalfwayEdgesDrawOneColumn)
{
    CCanvas canvas(200, 100);
    // X 50% and XE 50% both resolve to 100 on the 200-wide canvas; inclusive edges make that one
    // column, the height stays the bitmap's 30 rows, and the hit rect's right equals its left.
    RECT rcHit = DrawImage(canvas, "{ FILE solid.bmp DEST { X 50% XE 50% } }");
    EXPECT_RECT(rcHit, 100, 0, 100, 30);
    ExpectPicture(canvas, {100, 0, 101, 30}, [](int, int) { return SOLID; });
}

TEST_F(SkinDraw, HotSpot)
{
    {
        SCOPED_TRACE("with XE and YE: the box moves by the hot spot");
        CCanvas canvas(200, 100);
        // The DEST box 50..89 x 40..69 moves left 10 and up 5 to 40..79 x 35..64; that is 40 x 30,
        // the bitmap's own size, so the picture is unscaled.
        RECT rcHit = DrawImage(canvas, "{ FILE grad.bmp DEST { X 50 Y 40 XE 89 YE 69 } HX 10 HY 5 }");
        EXPECT_RECT(rcHit, 40, 35, 79, 64);
        ExpectPicture(canvas, {40, 35, 80, 65}, [](int x, int y) { return Grad(x - 40, y - 35); });
    }
    {
        SCOPED_TRACE("percent of the source size");
        CCanvas canvas(200, 100);
        // Percent hot spots resolve against the bitmap, not the canvas: HX 50% of 40 is 20 and HY
        // 50% of 30 is 15, so 100..139 x 50..79 becomes 80..119 x 35..64.
        RECT rcHit = DrawImage(canvas, "{ FILE grad.bmp DEST { X 100 Y 50 XE 139 YE 79 } HX 50% HY 50% }");
        EXPECT_RECT(rcHit, 80, 35, 119, 64);
        ExpectPicture(canvas, {80, 35, 120, 65}, [](int x, int y) { return Grad(x - 80, y - 35); });
    }
    // XE left at 0: the right edge is -hx, so the natural width does not apply.
    {
        SCOPED_TRACE("X 0 gives a one-pixel column at -hx");
        CCanvas canvas(100, 50);
        // Moving the viewport origin to 20 puts logical x -5 at device column 15, so a box left of
        // the logical origin still shows on the canvas.
        SetViewportOrgEx(canvas.DC(), 20, 0, nullptr);
        RECT rcHit = DrawImage(canvas, "{ FILE solid.bmp DEST { X 0 } HX 5 }");
        EXPECT_RECT(rcHit, -5, 0, -5, 30);
        ExpectPicture(canvas, {15, 0, 16, 30}, [](int, int) { return SOLID; });
    }
    {
        SCOPED_TRACE("further right nothing at all");
        CCanvas canvas(100, 50);
        SetViewportOrgEx(canvas.DC(), 20, 0, nullptr);
        // X 10 less HX 3 gives left 7 while the unset XE gives right -3; the inverted box draws
        // neither the bitmap nor the text, so the canvas stays empty.
        RECT rcHit = DrawImage(canvas, "{ FILE solid.bmp DEST { X 10 } HX 3 TEXT { FONT { FACE Tahoma HEIGHT 12 } "
                                       "COLOR { 0 0 0 } xx } }");
        EXPECT_RECT(rcHit, 7, 0, -3, 30);
        EXPECT_RECT(canvas.Ink(), 0, 0, 0, 0);
    }
}

TEST_F(SkinDraw, SourceRectangle)
{
    CCanvas canvas(200, 100);
    // Source XE 16 takes 16 columns and 16 rows from the bitmap's top-left corner and draws them
    // unscaled at the origin; the hit rect has that 16 x 16 size.
    RECT rcHit = DrawImage(canvas, "{ FILE grad.bmp RECT { X 0 Y 0 XE 16 YE 16 } }");
    EXPECT_RECT(rcHit, 0, 0, 16, 16);
    ExpectPicture(canvas, {0, 0, 16, 16}, Grad);

    // Clears the first picture so the second is checked alone.
    canvas.Fill(BG);
    // W 10 takes source columns 8..17; YE -2B resolves against the 30-pixel height to 28, so rows
    // 4..27. The 10 x 24 piece lands unscaled at 5,6, giving the hit rect 5,6,15,30.
    rcHit = DrawImage(canvas, "{ FILE grad.bmp RECT { X 8 Y 4 W 10 YE -2B } DEST { X 5 Y 6 } }");
    EXPECT_RECT(rcHit, 5, 6, 15, 30);
    ExpectPicture(canvas, {5, 6, 15, 30}, [](int x, int y) { return Grad(x - 5 + 8, y - 6 + 4); });
}

TEST_F(SkinDraw, TilingBothWaysDrawsUnscaledTiles)
{
    CCanvas canvas(200, 100);
    // Tiles start at the destination's top-left corner and are clipped at its inclusive far edges,
    // so device pixel (x, y) shows source ((x - 10) mod 30, (y - 5) mod 20).
    RECT rcHit = DrawImage(canvas, "{ FILE tile.bmp DEST { X 10 Y 5 XE 109 YE 54 } HORZTILE VERTTILE }");
    EXPECT_RECT(rcHit, 10, 5, 109, 54);
    // Three rows (20, 20, 10) of four tiles (30, 30, 30, 10).
    ExpectPicture(canvas, {10, 5, 110, 55}, [](int x, int y) { return Tile((x - 10) % 30, (y - 5) % 20); });
}

TEST_F(SkinDraw, TilingAcrossStretchesColumnsDown)
{
    CCanvas canvas(200, 100);
    // Horizontal tiling only: columns repeat every 30 pixels across while the 20 source rows are
    // stretched to 50, so row 0 shows source row 0 and row 49 source row 19.
    DrawImage(canvas, "{ FILE tile.bmp DEST { X 0 Y 0 XE 99 YE 49 } HORZTILE }");
    EXPECT_RECT(canvas.Ink(), 0, 0, 100, 50);
    for (int x = 0; x < 100; x++) {
        ASSERT_EQ(Rgb(canvas.At(x, 0)), Rgb(Tile(x % 30, 0))) << x;
        ASSERT_EQ(Rgb(canvas.At(x, 49)), Rgb(Tile(x % 30, 19))) << x;
    }
}

TEST_F(SkinDraw, TilingDownStretchesRowsAcross)
{
    CCanvas canvas(200, 100);
    // Vertical tiling only: rows repeat every 20 pixels while the 30 source columns are stretched
    // to 100, so column 99 shows source column 29.
    DrawImage(canvas, "{ FILE tile.bmp DEST { X 0 Y 0 XE 99 YE 49 } VERTTILE }");
    EXPECT_RECT(canvas.Ink(), 0, 0, 100, 50);
    for (int y = 0; y < 50; y++) {
        ASSERT_EQ(Rgb(canvas.At(0, y)), Rgb(Tile(0, y % 20))) << y;
        ASSERT_EQ(Rgb(canvas.At(99, y)), Rgb(Tile(29, y % 20))) << y;
    }
}

TEST_F(SkinDraw, MissingBitmapDrawsNothingAndIsNotRetried)
{
    // Deleting late.bmp first keeps a file left by an earlier run from being loaded.
    remove("late.bmp");
    CCanvas canvas(100, 50);
    // With no bitmap and no DEST the natural size is zero, so the hit rect is empty and the TEXT
    // is not drawn either.
    RECT rcHit = DrawImage(canvas, "{ FILE late.bmp TEXT { FONT { FACE Tahoma HEIGHT 12 } COLOR { 0 0 0 } Hi } }");
    EXPECT_RECT(rcHit, 0, 0, 0, 0);
    // DEST still sets the hit rect when the bitmap is missing; only the picture is absent.
    rcHit = DrawImage(canvas, "{ FILE late.bmp DEST { X 10 Y 10 XE 49 YE 29 } }");
    EXPECT_RECT(rcHit, 10, 10, 49, 29);
    EXPECT_RECT(canvas.Ink(), 0, 0, 0, 0);

    // The failed load leaves a cache entry with no bitmap and zero size, not a missing entry.
    CSkinBitmap* pEntry = SkinBitmapFromCache("late.bmp");
    EXPECT_EQ(pEntry->GetBitmap(), nullptr);
    EXPECT_EQ(pEntry->GetWidth(), 0);
    EXPECT_EQ(pEntry->GetHeight(), 0);

    // Creating the file afterwards changes nothing: the cache returns the same entry, still
    // without a bitmap, and drawing it paints nothing.
    WriteTestBmp("late.bmp", 8, 8, [](int, int) { return SOLID; });
    EXPECT_EQ(SkinBitmapFromCache("late.bmp"), pEntry);
    EXPECT_EQ(pEntry->GetBitmap(), nullptr);
    DrawImage(canvas, "{ FILE late.bmp }");
    EXPECT_RECT(canvas.Ink(), 0, 0, 0, 0);

    // A file that is not a bitmap fails the same way.
    FILE* f = fopen("text.bmp", "wb");
    fputs("not a bitmap\n", f);
    fclose(f);
    EXPECT_EQ(SkinBitmapFromCache("text.bmp")->GetBitmap(), nullptr);
}

TEST_F(SkinDraw, ImagesShareOneCacheEntryPerFile)
{
    WriteTestBmp("shared.bmp", 40, 30, [](int, int) { return SOLID; });
    // The cache is global and outlives each test, so the count is checked relative to its size on
    // entry.
    int nBefore = g_skinBitmapCache.GetCount();
    CSkinImage first, second;
    // A quoted name and a FILE placed after DEST still map to one entry, which the cache adds once
    // and sizes from the file.
    ASSERT_TRUE(ParseBlock(first, "{ FILE \"shared.bmp\" }"));
    ASSERT_TRUE(ParseBlock(second, "{ DEST { X 5 } FILE shared.bmp }"));
    EXPECT_EQ(first.m_pBitmap, second.m_pBitmap);
    EXPECT_EQ(g_skinBitmapCache.GetCount(), nBefore + 1);
    EXPECT_EQ(first.m_pBitmap->GetWidth(), 40);
    EXPECT_EQ(first.m_pBitmap->GetHeight(), 30);
    EXPECT_NE(first.m_pBitmap->GetBitmap(), nullptr);
}

TEST_F(SkinDraw, BlitStretchesAndShrinks)
{
    CSkinBitmap bitmap("grad.bmp");
    ASSERT_EQ(bitmap.GetWidth(), 40);
    CCanvas canvas(100, 100);
    // With equal source and destination sizes the copy is unscaled: the 4 x 2 piece at source
    // 10,20 lands at 5,5.
    bitmap.Blit(canvas.DC(), 5, 5, 4, 2, 10, 20, 4, 2, 0);
    ExpectPicture(canvas, {5, 5, 9, 7}, [](int x, int y) { return Grad(x - 5 + 10, y - 5 + 20); });
    canvas.Fill(BG);
    // Doubling 40 x 30 to 80 x 60 maps device (2, 2) to source (1, 1) and (79, 59) to (39, 29).
    bitmap.Blit(canvas.DC(), 0, 0, 80, 60, 0, 0, 40, 30, 0);
    EXPECT_EQ(Rgb(canvas.At(79, 59)), Rgb(Grad(39, 29)));
    EXPECT_EQ(Rgb(canvas.At(2, 2)), Rgb(Grad(1, 1)));
    EXPECT_RECT(canvas.Ink(), 0, 0, 80, 60);
}

// ---- Texts ----

const char* const FONT_BLOCK = "FONT { FACE Tahoma HEIGHT 16 NONANTIALIASED } COLOR { 0 0 0 }";

// The same text drawn by DrawText itself into the box the text should use.
void DrawReference(CCanvas& canvas, const char* pszText, RECT rc, UINT nFormat)
{
    // The font matches FONT_BLOCK field by field (Tahoma, height 16, normal weight,
    // non-antialiased), so a correct CSkinText draw is pixel-identical; non-antialiased quality
    // leaves each glyph pixel black or untouched.
    HFONT hFont = CreateFontA(16, 0, 0, 0, 0, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                              CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, DEFAULT_PITCH, "Tahoma");
    HGDIOBJ hOld = SelectObject(canvas.DC(), hFont);
    SetTextColor(canvas.DC(), RGB(0, 0, 0));
    DrawTextA(canvas.DC(), pszText, -1, &rc, nFormat);
    SelectObject(canvas.DC(), hOld);
    DeleteObject(hFont);
}

TEST(SkinTextDraw, TextLandsInItsBox)
{
    // Each rcBox is where the skin text should land inside the area 30,40 of size 100 x 20: RECT X
    // 10 Y C gives 40 and 40 + 10 = 50 with right 130 and bottom 60; X -5R XE 20 gives 125 and 50,
    // an inverted box; W 50% is 50 of 100, so 35..85.
    struct Case {
        const char* pszBlock;
        const char* pszText;
        RECT rcBox; // for Draw(dc, 30, 40, 100, 20)
        UINT nFormat;
    } cases[] = {
        {"{ Ag }", "Ag", {30, 40, 130, 60}, DT_LEFT},
        {"{ RECT { X 10 Y C } Ag }", "Ag", {40, 50, 130, 60}, DT_LEFT},
        {"{ CENTER Ag }", "Ag", {30, 40, 130, 60}, DT_CENTER},
        {"{ Ag right }", "Ag", {30, 40, 130, 60}, DT_RIGHT},
        {"{ \"Two\r\nlines\" RECT { X -5R XE 20 Y 2 YE -1B } }", "Two\r\nlines", {125, 42, 50, 59}, DT_LEFT},
        {"{ RECT { X 5 Y 3 W 50% H 10 } \"Wide wide wide\" }", "Wide wide wide", {35, 43, 85, 53}, DT_LEFT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszBlock);
        CSkinText text;
        // c.pszBlock + 1 drops the case's own opening brace, so FONT_BLOCK comes first inside the
        // block.
        ASSERT_TRUE(ParseBlock(text, std::string("{ ") + FONT_BLOCK + " " + (c.pszBlock + 1)));
        EXPECT_STREQ(text.GetText(), c.pszText);
        CCanvas drawn(200, 100), expected(200, 100);
        text.Draw(drawn.DC(), 30, 40, 100, 20);
        DrawReference(expected, c.pszText, c.rcBox, c.nFormat);
        // An exact match with DrawText's output checks font, colour, box and format at once.
        EXPECT_TRUE(drawn.SameAs(expected));
        int nInk = 0;
        RECT rcInk = drawn.Ink(&nInk);
        // When the box is not inverted, all ink must also stay inside it.
        if (c.rcBox.right > c.rcBox.left) {
            EXPECT_GT(nInk, 0);
            EXPECT_GE(rcInk.left, c.rcBox.left);
            EXPECT_GE(rcInk.top, c.rcBox.top);
            EXPECT_LE(rcInk.right, c.rcBox.right);
            EXPECT_LE(rcInk.bottom, c.rcBox.bottom);
        } else {
            EXPECT_EQ(nInk, 0); // an inverted box clips everything
        }
    }
}

TEST(SkinTextDraw, ColourFontAndPlacement)
{
    CSkinText text;
    ASSERT_TRUE(ParseBlock(text, "{ FONT { FACE Tahoma HEIGHT 20 NONANTIALIASED } COLOR { 200 0 100 } HH }"));
    CCanvas canvas(200, 100);
    // Draws in the area 50,30 of size 100 x 40 with a 20-pixel font.
    text.Draw(canvas.DC(), 50, 30, 100, 40);
    int nInk = 0;
    RECT rcInk = canvas.Ink(&nInk);
    // More than 20 pixels shows that glyphs were actually drawn.
    ASSERT_GT(nInk, 20);
    // Top-left aligned: the glyphs start within a few pixels of the box corner.
    EXPECT_GE(rcInk.left, 50);
    EXPECT_LT(rcInk.left, 55);
    EXPECT_GE(rcInk.top, 30);
    EXPECT_LT(rcInk.top, 38);
    // Every drawn pixel must be exactly (200, 0, 100); the non-antialiased font blends no edge
    // pixel with the background.
    for (int y = rcInk.top; y < rcInk.bottom; y++) {
        for (int x = rcInk.left; x < rcInk.right; x++) {
            if (canvas.At(x, y) != BG) {
                ASSERT_EQ(Rgb(canvas.At(x, y)), Rgb(RGB(200, 0, 100)));
            }
        }
    }
}

TEST(SkinTextDraw, BottomDrawsLikeTop)
{
    CSkinText top, bottom;
    ASSERT_TRUE(ParseBlock(top, std::string("{ ") + FONT_BLOCK + " TOP Ag }"));
    ASSERT_TRUE(ParseBlock(bottom, std::string("{ ") + FONT_BLOCK + " BOTTOM Ag }"));
    CCanvas a(200, 100), b(200, 100);
    top.Draw(a.DC(), 10, 10, 100, 60);
    bottom.Draw(b.DC(), 10, 10, 100, 60);
    // BOTTOM gives the same pixels as TOP, and the ink ends above y 40 in the box that runs from
    // 10 to 70.
    EXPECT_TRUE(a.SameAs(b));
    EXPECT_LT(a.Ink().bottom, 40);
}

TEST(SkinTextDraw, WithoutTextOrFont)
{
    CSkinText empty;
    // A block with only FONT and COLOR has no text and draws nothing.
    ASSERT_TRUE(ParseBlock(empty, std::string("{ ") + FONT_BLOCK + " }"));
    CCanvas canvas(100, 50);
    empty.Draw(canvas.DC(), 0, 0, 100, 50);
    EXPECT_RECT(canvas.Ink(), 0, 0, 0, 0);

    // No FONT: the device context's own font is used and stays selected.
    CSkinText plain;
    ASSERT_TRUE(ParseBlock(plain, "{ COLOR { 0 0 0 } Ag }"));
    HFONT hFont = CreateFontA(16, 0, 0, 0, 0, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                              CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, DEFAULT_PITCH, "Tahoma");
    CCanvas drawn(100, 50), expected(100, 50);
    // The test's own font goes into the DC; after Draw it is still selected, and the picture
    // equals DrawText with that same font.
    HGDIOBJ hOld = SelectObject(drawn.DC(), hFont);
    plain.Draw(drawn.DC(), 0, 0, 100, 50);
    EXPECT_EQ(GetCurrentObject(drawn.DC(), OBJ_FONT), hFont);
    SelectObject(drawn.DC(), hOld);
    DrawReference(expected, "Ag", {0, 0, 100, 50}, DT_LEFT);
    EXPECT_TRUE(drawn.SameAs(expected));
    DeleteObject(hFont);

    // With a FONT the previous font is selected again afterwards.
    CSkinText styled;
    ASSERT_TRUE(ParseBlock(styled, std::string("{ ") + FONT_BLOCK + " Ag }"));
    // Records the DC's font before a draw with FONT and checks the same font is current
    // afterwards.
    HGDIOBJ hBefore = GetCurrentObject(canvas.DC(), OBJ_FONT);
    styled.Draw(canvas.DC(), 0, 0, 100, 50);
    EXPECT_EQ(GetCurrentObject(canvas.DC(), OBJ_FONT), hBefore);
}

TEST_F(SkinDraw, TilingAnEmptySourceDrawsNoPicture)
{
    // Each block gives an empty source: zero width (X 5 XE 5), zero height (Y 5 YE 5), X 20 past
    // XE 5, YE -10 against Y 10, or a bitmap that does not exist.
    const char* apszBlocks[] = {
        "{ FILE tile.bmp RECT { X 5 XE 5 } DEST { X 0 Y 0 XE 99 YE 49 } HORZTILE }",
        "{ FILE tile.bmp RECT { Y 5 YE 5 } DEST { X 0 Y 0 XE 99 YE 49 } VERTTILE }",
        "{ FILE tile.bmp RECT { X 20 XE 5 } DEST { X 0 Y 0 XE 99 YE 49 } HORZTILE VERTTILE }",
        "{ FILE tile.bmp RECT { Y 10 YE -10 } DEST { X 0 Y 0 XE 99 YE 49 } HORZTILE }",
        "{ FILE no-such-tile.bmp DEST { X 0 Y 0 XE 99 YE 49 } HORZTILE VERTTILE }",
    };
    for (const char* psz : apszBlocks) {
        CCanvas canvas(200, 100);
        DrawImage(canvas, psz);
        EXPECT_RECT(canvas.Ink(), 0, 0, 0, 0) << psz;
    }

    // The text is still laid out in the destination box, as on any image.
    CCanvas drawn(200, 100), expected(200, 100);
    // The text box is DEST with its inclusive edges made exclusive: 0..99 x 0..49 becomes
    // 0,0,100,50.
    DrawImage(drawn, "{ FILE no-such-tile.bmp DEST { X 0 Y 0 XE 99 YE 49 } HORZTILE TEXT { FONT { FACE Tahoma "
                     "HEIGHT 16 NONANTIALIASED } COLOR { 0 0 0 } CENTER Total } }");
    DrawReference(expected, "Total", {0, 0, 100, 50}, DT_CENTER);
    EXPECT_TRUE(drawn.SameAs(expected));
}

TEST_F(SkinDraw, TextCoversTheWholeDestinationOfATiledImage)
{
    const std::string text = "TEXT { FONT { FACE Tahoma HEIGHT 16 NONANTIALIASED } COLOR { 0 0 0 } CENTER Total }";
    CCanvas drawn(200, 100), expected(200, 100);
    // The text is drawn on top of the tiles; the reference draws the tiles and then DrawText into
    // 10,5,110,55, the whole destination.
    DrawImage(drawn, "{ FILE tile.bmp DEST { X 10 Y 5 XE 109 YE 54 } HORZTILE VERTTILE " + text + " }");
    DrawImage(expected, "{ FILE tile.bmp DEST { X 10 Y 5 XE 109 YE 54 } HORZTILE VERTTILE }");
    DrawReference(expected, "Total", {10, 5, 110, 55}, DT_CENTER);
    EXPECT_TRUE(drawn.SameAs(expected));
    // Comparing against a fresh blank canvas shows that something was drawn at all.
    EXPECT_FALSE(drawn.SameAs(CCanvas(200, 100)));
}

// ---- Fonts, pens, brushes, polygons ----

TEST(SkinFontCreate, MakesTheFontDescribed)
{
    // BOLD followed by WEIGHT 400 shows the later word wins; unset width and weight stay 0, and
    // without a quality word the font gets DEFAULT_QUALITY.
    struct Case {
        const char* pszBlock;
        const char* pszFace;
        LONG nHeight, nWidth, nWeight;
        BYTE bItalic, bUnderline, bStrikeOut, nQuality;
    } cases[] = {
        {"{ FACE Tahoma HEIGHT 16 }", "Tahoma", 16, 0, 0, 0, 0, 0, DEFAULT_QUALITY},
        {"{ FACE \"MS Sans Serif\" HEIGHT -11 WIDTH 5 BOLD ITALIC UNDERLINE STRIKEOUT DRAFT }", "MS Sans Serif", -11, 5,
         FW_BOLD, 1, 1, 1, DRAFT_QUALITY},
        {"{ FACE Tahoma HEIGHT 12 BOLD WEIGHT 400 PROOF }", "Tahoma", 12, 0, 400, 0, 0, 0, PROOF_QUALITY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszBlock);
        CSkinFont font;
        ASSERT_TRUE(ParseBlock(font, c.pszBlock));
        HFONT hFont = font.Create();
        ASSERT_NE(hFont, nullptr);
        LOGFONTA lf = {};
        // GetObjectA returns the LOGFONT the font was created with, so each field can be checked.
        ASSERT_EQ(GetObjectA(hFont, sizeof(lf), &lf), (int)sizeof(lf));
        EXPECT_STREQ(lf.lfFaceName, c.pszFace);
        EXPECT_EQ(lf.lfHeight, c.nHeight);
        EXPECT_EQ(lf.lfWidth, c.nWidth);
        EXPECT_EQ(lf.lfWeight, c.nWeight);
        EXPECT_EQ(lf.lfItalic, c.bItalic);
        EXPECT_EQ(lf.lfUnderline, c.bUnderline);
        EXPECT_EQ(lf.lfStrikeOut, c.bStrikeOut);
        EXPECT_EQ(lf.lfQuality, c.nQuality);
        EXPECT_EQ(lf.lfCharSet, ANSI_CHARSET);
        EXPECT_EQ(lf.lfEscapement, 0);

        // The face exists here: selecting the font gives it.
        CCanvas canvas(10, 10);
        HGDIOBJ hOld = SelectObject(canvas.DC(), hFont);
        char szFace[LF_FACESIZE] = "";
        // Selecting the font and asking the DC for its face shows the named face was used and not
        // a substitute.
        GetTextFaceA(canvas.DC(), sizeof(szFace), szFace);
        EXPECT_STREQ(szFace, c.pszFace);
        TEXTMETRICA tm;
        GetTextMetricsA(canvas.DC(), &tm);
        // Only whether the realised weight reaches FW_BOLD is compared.
        EXPECT_EQ(tm.tmWeight >= FW_BOLD, c.nWeight >= FW_BOLD);
        SelectObject(canvas.DC(), hOld);
        DeleteObject(hFont);
    }
}

TEST(SkinPenBrushDraw, BorderAndFill)
{
    CSkinPen pen;
    ASSERT_TRUE(ParseBlock(pen, "{ COLOR { 255 0 0 } WIDTH 3 }"));
    HPEN hPen = pen.Create();
    LOGPEN lp;
    ASSERT_EQ(GetObjectA(hPen, sizeof(lp), &lp), (int)sizeof(lp));
    EXPECT_EQ(lp.lopnStyle, (UINT)PS_SOLID);
    // WIDTH 3 and COLOR arrive in the LOGPEN, with the solid style when no style word is given.
    EXPECT_EQ(lp.lopnWidth.x, 3);
    EXPECT_EQ(lp.lopnColor, RGB(255, 0, 0));

    CSkinBrush hollow;
    ASSERT_TRUE(ParseBlock(hollow, "{ HOLLOW COLOR { 0 255 0 } }"));
    // HOLLOW with a COLOR still fills nothing.
    HBRUSH hHollow = hollow.Create();

    // A hollow rectangle: the border only.
    CCanvas canvas(60, 60);
    HGDIOBJ hOldPen = SelectObject(canvas.DC(), hPen);
    HGDIOBJ hOldBrush = SelectObject(canvas.DC(), hHollow);
    // The width-3 pen is centred on the edge at x 10, so (10, 30) is red while the inside (30, 30)
    // and the outside (5, 30) keep the background.
    Rectangle(canvas.DC(), 10, 10, 50, 50);
    EXPECT_EQ(Rgb(canvas.At(10, 30)), Rgb(RGB(255, 0, 0)));
    EXPECT_EQ(Rgb(canvas.At(30, 30)), Rgb(BG));
    EXPECT_EQ(Rgb(canvas.At(5, 30)), Rgb(BG));

    CSkinBrush hatch;
    ASSERT_TRUE(ParseBlock(hatch, "{ DIAGCROSS COLOR { 0 0 255 } }"));
    HBRUSH hHatch = hatch.Create();
    LOGBRUSH lb;
    ASSERT_EQ(GetObjectA(hHatch, sizeof(lb), &lb), (int)sizeof(lb));
    EXPECT_EQ(lb.lbStyle, (UINT)BS_HATCHED);
    EXPECT_EQ(lb.lbHatch, (ULONG_PTR)HS_DIAGCROSS);
    EXPECT_EQ(lb.lbColor, RGB(0, 0, 255));

    canvas.Fill(BG);
    // NULL_PEN leaves only the brush to paint; the rectangle ends at 61 so the fill covers the
    // last row and column of the 60 x 60 canvas.
    SelectObject(canvas.DC(), GetStockObject(NULL_PEN));
    SelectObject(canvas.DC(), hHatch);
    Rectangle(canvas.DC(), 0, 0, 61, 61);
    // Diagonal lines both ways in the brush colour over the untouched background.
    int nBlue = 0, nDownRight = 0, nDownLeft = 0;
    // Sampling 8..49 keeps the neighbours at x - 1, x + 1 and y + 1 inside the canvas.
    for (int y = 8; y < 50; y++) {
        int nRow = 0;
        for (int x = 8; x < 50; x++) {
            if (canvas.At(x, y) == BG)
                continue;
            ASSERT_EQ(Rgb(canvas.At(x, y)), Rgb(RGB(0, 0, 255)));
            nBlue++;
            nRow++;
            // Counts drawn pixels whose lower-right and lower-left neighbours are drawn too, one
            // count per diagonal direction.
            nDownRight += canvas.At(x + 1, y + 1) != BG;
            nDownLeft += canvas.At(x - 1, y + 1) != BG;
        }
        // A horizontal hatch line would fill all 42 sampled pixels of a row; fewer than 20 rules
        // that out.
        EXPECT_LT(nRow, 20) << "row " << y; // no horizontal lines
    }
    // Between an eighth and a half of the 1764 sampled pixels are blue, as a sparse hatch gives.
    EXPECT_GT(nBlue, 42 * 42 / 8);
    EXPECT_LT(nBlue, 42 * 42 / 2);
    // Each diagonal direction continues from more than a third of the blue pixels, so the hatch
    // runs both ways.
    EXPECT_GT(nDownRight, nBlue / 3);
    EXPECT_GT(nDownLeft, nBlue / 3);

    SelectObject(canvas.DC(), hOldPen);
    SelectObject(canvas.DC(), hOldBrush);
    DeleteObject(hPen);
    DeleteObject(hHollow);
    DeleteObject(hHatch);
}

TEST(SkinPolyDraw, PointsResolveAgainstTheSize)
{
    CSkinPolyShape poly;
    // X coordinates resolve against 200 and Y against 100: (10, 10), (100, 10), (100, 100 - 50 =
    // 50) and (10, 50), a rectangle.
    ASSERT_TRUE(ParseBlock(poly, "{ FILL { COLOR { 0 255 0 } } BORDER { COLOR { 0 255 0 } } 10 10 50% 10 50% -50B "
                                 "10 50% }"));
    CCanvas canvas(200, 100);
    // BuildPoints returns an array made with new[], which the test frees with delete[] below; it
    // holds one point per coordinate pair.
    POINT* pts = poly.BuildPoints(canvas.Width(), canvas.Height());
    HPEN hPen = poly.m_border.Create();
    HBRUSH hBrush = poly.m_fill.Create();
    HGDIOBJ hOldPen = SelectObject(canvas.DC(), hPen);
    HGDIOBJ hOldBrush = SelectObject(canvas.DC(), hBrush);
    Polygon(canvas.DC(), pts, poly.m_coords.GetCount() / 2);
    SelectObject(canvas.DC(), hOldPen);
    SelectObject(canvas.DC(), hOldBrush);
    DeleteObject(hPen);
    DeleteObject(hBrush);
    delete[] pts;
    // The pen outlines the far edges too, so ink runs through x 100 and y 50, giving exclusive 101
    // and 51.
    EXPECT_RECT(canvas.Ink(), 10, 10, 101, 51);
    EXPECT_EQ(Rgb(canvas.At(50, 30)), Rgb(RGB(0, 255, 0)));
}

} // namespace
