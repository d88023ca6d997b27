/*
 * Parses the value blocks of a skin (coordinates, colours, pens, brushes, rectangle and polygon
 * shapes, fonts and texts) and turns them into pixel positions or GDI objects. A coordinate keeps
 * its number and its letters and is resolved only once the extent it measures is known. Each Parse
 * reads words through the tokenizer until its block ends; the blocks ignore unknown words, except
 * CSkinColor, which fails on a fourth number. Each Create call makes a new GDI object;
 * CSkinText::Draw creates its font and deletes it within one call.
 */
#include "SkinValues.h"

#include <stdlib.h>
#include <string.h>

namespace
{

// 32-bit signed arithmetic that wraps instead of overflowing.
int Add32(int a, int b)
{
    return (int)((unsigned)a + (unsigned)b);
}

int Percent32(int v, int e)
{
    // The product wraps as unsigned, is then taken as signed and divided: v -50 and e 200 give
    // -10000, then -100.
    return (int)((unsigned)v * (unsigned)e) / 100;
}

int ToNumber(const char* pszWord, int nBase)
{
    // Base 0 follows C literal rules: "0x1F" is 31, "010" is 8, and a word with no digits is 0.
    return (int)strtol(pszWord, nullptr, nBase);
}

// The number after a keyword (decimal, 0x hexadecimal or 0 octal); false at the end or at "}".
bool ReadNumber(CSkinTokenizer& tok, int& nValue)
{
    // A "}" counts as a missing value, so "WIDTH }" fails instead of reading 0.
    const char* pszWord = SkinNextValue(tok);
    if (!pszWord)
        return false;
    nValue = ToNumber(pszWord, 0);
    return true;
}

struct WORDVALUE {
    const char* pszWord;
    int nValue;
};

// Sets nValue from the row of the word; false when no row has it.
template <size_t N> bool FindWord(const WORDVALUE (&table)[N], const char* pszWord, int& nValue)
{
    // The comparison ignores letter case and the first matching row wins; nValue is left unchanged
    // when no row matches.
    for (const WORDVALUE& row : table) {
        if (SkinWordIs(pszWord, row.pszWord)) {
            nValue = row.nValue;
            return true;
        }
    }
    return false;
}

} // namespace

// ---- CSkinCoord ----

void CSkinCoord::Parse(const char* pszWord)
{
    if (!pszWord)
        pszWord = "";
    char* pszEnd = nullptr;
    // Only decimal digits form the number; any letters after it are scanned below, and other
    // characters such as "px" are ignored.
    m_nValue = (int)strtol(pszWord, &pszEnd, 10);
    m_nFlags = 0;
    for (const char* p = pszEnd; *p; p++) {
        switch (*p) {
        case '%':
            m_nFlags |= COORD_PERCENT;
            break;
        case 'R':
        case 'r':
        case 'B':
        case 'b':
            m_nFlags |= COORD_FROM_END;
            break;
        case 'C':
        case 'c':
            m_nFlags |= COORD_FROM_CENTER;
            break;
        default:
            break;
        }
    }
}

int CSkinCoord::Resolve(int e) const
{
    // For example, with e 200: "-10R" gives 190, "50%" gives 100, "50%C" gives 200, and "30" gives
    // 30.
    int v = m_nValue;
    switch (m_nFlags & (COORD_FROM_END | COORD_FROM_CENTER | COORD_PERCENT)) {
    case COORD_FROM_END:
        return Add32(e, v);
    case COORD_FROM_CENTER:
        return Add32(e / 2, v);
    case COORD_PERCENT:
        return Percent32(v, e);
    case COORD_PERCENT | COORD_FROM_END:
        return Add32(e, Percent32(v, e));
    case COORD_PERCENT | COORD_FROM_CENTER:
        return Add32(e / 2, Percent32(v, e));
    default:
        // No letter, or both an edge and the centre.
        return v;
    }
}

void CSkinCoord::Add(const CSkinCoord& other)
{
    // Only the numbers are added; this coordinate keeps its own letters.
    m_nValue = Add32(m_nValue, other.m_nValue);
}

bool SkinReadCoord(CSkinTokenizer& tok, CSkinCoord& coord, const CSkinCoord* pNear)
{
    const char* pszValue = SkinNextValue(tok);
    if (!pszValue)
        return false;
    coord.Parse(pszValue);
    // This is how W and H turn a width into a far edge: X 10 then W 30 gives a far edge of 40.
    if (pNear)
        coord.Add(*pNear);
    return true;
}

// ---- CSkinColor ----

// "{" n "}" or "{" r g b "}"
bool CSkinColor::Parse(CSkinTokenizer& tok)
{
    int anNumbers[3];
    int nNumbers = 0;
    bool bRead = SkinParseBracedBlock(tok, [&](const char* pszWord) {
        // A fourth number fails.
        if (nNumbers == 3)
            return false;
        // Each word is read as a C number whatever it is, so a non-numeric word counts as 0.
        anNumbers[nNumbers++] = ToNumber(pszWord, 0);
        return true;
    });
    if (bRead && nNumbers == 1) {
        m_crValue = (COLORREF)anNumbers[0];
        return true;
    }
    if (bRead && nNumbers == 3) {
        // Each part is cut to its low byte, so {300 0 0} gives a red of 44; a single number is
        // used as a COLORREF as it stands.
        m_crValue = RGB(anNumbers[0] & 0xFF, anNumbers[1] & 0xFF, anNumbers[2] & 0xFF);
        return true;
    }
    return false;
}

// ---- CSkinPen ----

bool CSkinPen::Parse(CSkinTokenizer& tok)
{
    static const WORDVALUE s_styles[] = {
        {"SOLID", PS_SOLID}, {"DASH", PS_DASH}, {"DOT", PS_DOT}, {"DASHDOT", PS_DASHDOT}};
    return SkinParseBlock(tok, [&](const char* pszWord) {
        if (SkinWordIs(pszWord, "COLOR"))
            return m_color.Parse(tok);
        if (SkinWordIs(pszWord, "WIDTH"))
            return ReadNumber(tok, m_nWidth);
        // A word that is no style leaves the style unchanged and the block reads on.
        FindWord(s_styles, pszWord, m_nStyle);
        return true;
    });
}

HPEN CSkinPen::Create() const
{
    return CreatePen(m_nStyle, m_nWidth, m_color.Get());
}

// ---- CSkinBrush ----

bool CSkinBrush::Parse(CSkinTokenizer& tok)
{
    static const WORDVALUE s_styles[] = {{"SOLID", BS_SOLID}, {"HOLLOW", BS_HOLLOW}};
    static const WORDVALUE s_hatches[] = {
        {"HORIZONTAL", HS_HORIZONTAL}, {"VERTICAL", HS_VERTICAL}, {"FDIAGONAL", HS_FDIAGONAL},
        {"BDIAGONAL", HS_BDIAGONAL},   {"CROSS", HS_CROSS},       {"DIAGCROSS", HS_DIAGCROSS},
    };
    return SkinParseBlock(tok, [&](const char* pszWord) {
        if (SkinWordIs(pszWord, "COLOR"))
            return m_color.Parse(tok);
        // A hatch word also sets the hatched style; a later SOLID or HOLLOW replaces the style but
        // keeps the hatch.
        if (FindWord(s_hatches, pszWord, m_nHatch))
            m_nStyle = BS_HATCHED;
        else
            FindWord(s_styles, pszWord, m_nStyle);
        return true;
    });
}

HBRUSH CSkinBrush::Create() const
{
    LOGBRUSH lb;
    lb.lbStyle = (UINT)m_nStyle;
    lb.lbColor = m_color.Get();
    lb.lbHatch = (ULONG_PTR)m_nHatch;
    return CreateBrushIndirect(&lb);
}

// ---- CSkinShape ----

bool CSkinShape::Parse(CSkinTokenizer& tok)
{
    // XE and W both give the right edge, YE and H the bottom edge: each only one way within a block.
    bool bXE = false, bYE = false, bW = false, bH = false;
    // Records that this form was used and fails if the other form was seen earlier in the same
    // block; XE twice is allowed.
    auto OneWay = [](bool& bThisWay, bool bOtherWay) {
        bThisWay = true;
        return !bOtherWay;
    };
    return SkinParseBlock(tok, [&](const char* pszWord) {
        if (SkinWordIs(pszWord, "BORDER"))
            return m_border.Parse(tok);
        if (SkinWordIs(pszWord, "FILL"))
            return m_fill.Parse(tok);
        if (SkinWordIs(pszWord, "X"))
            return SkinReadCoord(tok, m_x);
        if (SkinWordIs(pszWord, "Y"))
            return SkinReadCoord(tok, m_y);
        if (SkinWordIs(pszWord, "XE"))
            return OneWay(bXE, bW) && SkinReadCoord(tok, m_xe);
        if (SkinWordIs(pszWord, "YE"))
            return OneWay(bYE, bH) && SkinReadCoord(tok, m_ye);
        // W and H add the near edge's value as set so far.
        if (SkinWordIs(pszWord, "W"))
            return OneWay(bW, bXE) && SkinReadCoord(tok, m_xe, &m_x);
        if (SkinWordIs(pszWord, "H"))
            return OneWay(bH, bYE) && SkinReadCoord(tok, m_ye, &m_y);
        return true;
    });
}

// ---- CSkinPolyShape ----

CSkinPolyShape::~CSkinPolyShape()
{
    m_coords.RemoveAll(true);
}

bool CSkinPolyShape::Parse(CSkinTokenizer& tok)
{
    bool bRead = SkinParseBracedBlock(tok, [&](const char* pszWord) {
        if (SkinWordIs(pszWord, "BORDER"))
            return m_border.Parse(tok);
        if (SkinWordIs(pszWord, "FILL"))
            return m_fill.Parse(tok);
        // Any word other than BORDER or FILL is a coordinate, so "{ 0 0 100% 0 100% 100% 0 100% }"
        // gives eight coordinates, which make four points.
        CSkinCoord* pCoord = new CSkinCoord;
        pCoord->Parse(pszWord);
        m_coords.AddTail(pCoord);
        return true;
    });
    // At least four points.
    int nCount = m_coords.GetCount();
    // Even and more than six means x, y pairs for at least four points; an odd count fails, so
    // BuildPoints never runs out of pairs after a successful Parse.
    return bRead && nCount % 2 == 0 && nCount > 6;
}

POINT* CSkinPolyShape::BuildPoints(int nWidth, int nHeight) const
{
    int nPoints = m_coords.GetCount() / 2;
    // At least one POINT is allocated, so new[] never gets a count of 0; the caller frees the
    // array with delete[].
    POINT* pPoints = new POINT[nPoints > 0 ? nPoints : 1];
    const CSkinCoord* pCoord = m_coords.GetHead();
    for (int i = 0; i < nPoints; i++) {
        pPoints[i].x = pCoord->Resolve(nWidth);
        pCoord = pCoord->GetNext();
        pPoints[i].y = pCoord->Resolve(nHeight);
        pCoord = pCoord->GetNext();
    }
    return pPoints;
}

// ---- CSkinFont ----

CSkinFont::CSkinFont()
    : m_pszFace(nullptr), m_nWidth(0), m_nHeight(10), m_nWeight(0), m_bItalic(false), m_bUnderline(false),
      m_bStrikeOut(false), m_nQuality(DEFAULT_QUALITY)
{
}

CSkinFont::~CSkinFont()
{
    delete[] m_pszFace;
}

bool CSkinFont::Parse(CSkinTokenizer& tok)
{
    static const WORDVALUE s_qualities[] = {{"ANTIALIASED", ANTIALIASED_QUALITY},
                                            {"DRAFT", DRAFT_QUALITY},
                                            {"NONANTIALIASED", NONANTIALIASED_QUALITY},
                                            {"PROOF", PROOF_QUALITY}};
    // Both FACE and HEIGHT must appear, or Parse fails even though the defaults are set.
    bool bFace = false, bHeight = false;
    bool bRead = SkinParseBlock(tok, [&](const char* pszWord) {
        if (SkinWordIs(pszWord, "FACE")) {
            const char* pszFace = SkinNextValue(tok);
            if (!pszFace)
                return false;
            delete[] m_pszFace;
            m_pszFace = SkinCopyText(pszFace);
            bFace = true;
            return true;
        }
        if (SkinWordIs(pszWord, "HEIGHT")) {
            bHeight = true;
            return ReadNumber(tok, m_nHeight);
        }
        if (SkinWordIs(pszWord, "WIDTH"))
            return ReadNumber(tok, m_nWidth);
        if (SkinWordIs(pszWord, "WEIGHT"))
            return ReadNumber(tok, m_nWeight);
        // BOLD and WEIGHT both set the weight, so whichever comes later wins.
        if (SkinWordIs(pszWord, "BOLD"))
            m_nWeight = FW_BOLD;
        else if (SkinWordIs(pszWord, "ITALIC"))
            m_bItalic = true;
        else if (SkinWordIs(pszWord, "UNDERLINE"))
            m_bUnderline = true;
        else if (SkinWordIs(pszWord, "STRIKEOUT"))
            m_bStrikeOut = true;
        else
            FindWord(s_qualities, pszWord, m_nQuality);
        return true;
    });
    return bRead && bFace && bHeight;
}

HFONT CSkinFont::Create() const
{
    // Without a face, no font is made, and Draw uses the font already selected in the DC.
    if (!m_pszFace)
        return nullptr;
    return CreateFontA(m_nHeight, m_nWidth, 0, 0, m_nWeight, m_bItalic, m_bUnderline, m_bStrikeOut, ANSI_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, (DWORD)m_nQuality, DEFAULT_PITCH | FF_DONTCARE,
                       m_pszFace);
}

// ---- CSkinText ----

CSkinText::CSkinText() : m_pszText(nullptr), m_nFormat(DT_LEFT | DT_TOP)
{
    // The whole box by default.
    m_rect.m_xe.Parse("R");
    m_rect.m_ye.Parse("B");
}

CSkinText::~CSkinText()
{
    delete[] m_pszText;
}

void CSkinText::SetText(const char* pszText)
{
    // The copy is made before the old text is freed, so passing the current text back in still
    // works.
    char* pszCopy = pszText ? SkinCopyText(pszText) : nullptr;
    delete[] m_pszText;
    m_pszText = pszCopy;
}

void CSkinText::AppendText(const char* pszWord)
{
    size_t nOld = m_pszText ? strlen(m_pszText) : 0;
    size_t nWord = strlen(pszWord);
    char* pszNew = new char[nOld + nWord + 1];
    if (nOld)
        memcpy(pszNew, m_pszText, nOld);
    memcpy(pszNew + nOld, pszWord, nWord + 1);
    delete[] m_pszText;
    m_pszText = pszNew;
}

bool CSkinText::Parse(CSkinTokenizer& tok)
{
    // Each format word replaces the one before it.
    static const WORDVALUE s_formats[] = {
        {"LEFT", DT_LEFT | DT_TOP}, {"TOP", DT_LEFT | DT_TOP}, {"RIGHT", DT_RIGHT},
        {"BOTTOM", DT_BOTTOM},      {"CENTER", DT_CENTER},
    };
    return SkinParseBracedBlock(tok, [&](const char* pszWord) {
        if (SkinWordIs(pszWord, "RECT"))
            return m_rect.Parse(tok);
        if (SkinWordIs(pszWord, "FONT"))
            return m_font.Parse(tok);
        if (SkinWordIs(pszWord, "COLOR"))
            return m_color.Parse(tok);
        // Words are joined with no separator, so Hello World gives "HelloWorld"; a quoted word
        // keeps its spaces.
        if (!FindWord(s_formats, pszWord, m_nFormat))
            AppendText(pszWord);
        return true;
    });
}

void CSkinText::Draw(HDC hDC, int x, int y, int nWidth, int nHeight) const
{
    if (!m_pszText)
        return;
    RECT rc;
    // The text rectangle is relative to the box at x, y; by default it fills the whole box.
    rc.left = Add32(x, m_rect.m_x.Resolve(nWidth));
    rc.top = Add32(y, m_rect.m_y.Resolve(nHeight));
    rc.right = Add32(x, m_rect.m_xe.Resolve(nWidth));
    rc.bottom = Add32(y, m_rect.m_ye.Resolve(nHeight));

    // The font is created and deleted on every draw.
    HFONT hFont = m_font.Create();
    HGDIOBJ hOldFont = hFont ? SelectObject(hDC, hFont) : nullptr;
    SetTextColor(hDC, m_color.Get());
    DrawTextA(hDC, m_pszText, -1, &rc, (UINT)m_nFormat);
    if (hFont) {
        // The old font is selected back first, so the font is no longer selected in the DC when it
        // is deleted.
        SelectObject(hDC, hOldFont);
        DeleteObject(hFont);
    }
}
