// Value blocks of the skin file: coordinates, colours, pens, brushes,
// rectangles, polygons, fonts and texts.
#pragma once

#include "linklist.h"
#include "SkinTokenizer.h"

#include <windows.h>

#define COORD_FROM_END 1
#define COORD_FROM_CENTER 2
#define COORD_PERCENT 4

// A coordinate, resolved against an extent when drawn.
class CSkinCoord : public CLinkNode<CSkinCoord>
{
public:
    CSkinCoord() : m_nValue(0), m_nFlags(0) {}
    virtual ~CSkinCoord() {}

    void Parse(const char* pszWord);
    int Resolve(int nExtent) const;
    void Add(const CSkinCoord& other);

    int m_nValue;
    int m_nFlags;
};

// Reads the coordinate word after a keyword into coord and adds pNear's value when given; false at the end of
// the input or at "}".
bool SkinReadCoord(CSkinTokenizer& tok, CSkinCoord& coord, const CSkinCoord* pNear = nullptr);

class CSkinColor
{
public:
    enum : COLORREF { NONE = 0xFFFFFFFF };

    CSkinColor() : m_crValue(NONE) {}
    virtual ~CSkinColor() {}

    bool Parse(CSkinTokenizer& tok);
    COLORREF Get() const { return m_crValue; }
    void Set(COLORREF cr) { m_crValue = cr; }

    COLORREF m_crValue;
};

// BORDER
class CSkinPen
{
public:
    CSkinPen() : m_nStyle(PS_SOLID), m_nWidth(0) {}
    virtual ~CSkinPen() {}

    bool Parse(CSkinTokenizer& tok);
    HPEN Create() const;

    CSkinColor m_color;
    int m_nStyle;
    int m_nWidth;
};

// FILL
class CSkinBrush
{
public:
    CSkinBrush() : m_nStyle(BS_SOLID), m_nHatch(HS_HORIZONTAL) {}
    virtual ~CSkinBrush() {}

    bool Parse(CSkinTokenizer& tok);
    HBRUSH Create() const;

    CSkinColor m_color;
    int m_nStyle;
    int m_nHatch;
};

// A rectangle with its border and fill.
class CSkinShape
{
public:
    CSkinShape() {}
    virtual ~CSkinShape() {}

    bool Parse(CSkinTokenizer& tok);

    CSkinPen m_border;
    CSkinBrush m_fill;
    CSkinCoord m_x;
    CSkinCoord m_y;
    CSkinCoord m_xe;
    CSkinCoord m_ye;
};

// A polygon: x1 y1 x2 y2 ... in file order.
class CSkinPolyShape
{
public:
    CSkinPolyShape() {}
    virtual ~CSkinPolyShape();
    CSkinPolyShape(const CSkinPolyShape&) = delete;
    CSkinPolyShape& operator=(const CSkinPolyShape&) = delete;

    virtual bool Parse(CSkinTokenizer& tok);
    // A new array of GetCount()/2 points; the caller deletes it with delete[].
    POINT* BuildPoints(int nWidth, int nHeight) const;

    CSkinPen m_border;
    CSkinBrush m_fill;
    CLinkList<CSkinCoord> m_coords;
};

// FONT
class CSkinFont
{
public:
    CSkinFont();
    virtual ~CSkinFont();
    CSkinFont(const CSkinFont&) = delete;
    CSkinFont& operator=(const CSkinFont&) = delete;

    virtual bool Parse(CSkinTokenizer& tok);
    // NULL without a face; the caller deletes the font.
    HFONT Create() const;

    char* m_pszFace;
    int m_nWidth;
    int m_nHeight;
    int m_nWeight;
    bool m_bItalic;
    bool m_bUnderline;
    bool m_bStrikeOut;
    int m_nQuality;
};

// TEXT
class CSkinText
{
public:
    CSkinText();
    virtual ~CSkinText();
    CSkinText(const CSkinText&) = delete;
    CSkinText& operator=(const CSkinText&) = delete;

    virtual bool Parse(CSkinTokenizer& tok);
    void Draw(HDC hDC, int x, int y, int nWidth, int nHeight) const;

    // Replaces the text with a copy (NULL: no text).
    void SetText(const char* pszText);
    const char* GetText() const { return m_pszText; }

    char* m_pszText;
    CSkinShape m_rect;
    int m_nFormat;
    CSkinFont m_font;
    CSkinColor m_color;

private:
    void AppendText(const char* pszWord);
};
