// REGION: shapes the skinned window's outline.
#pragma once

#include "SkinElement.h"
#include "SkinValues.h"

// The ELLIPTIC outline: a shape of its own class.
class CSkinEllipseShape : public CSkinShape
{
public:
    ~CSkinEllipseShape() override {}
};

class CSkinRegionElement : public CSkinElement
{
public:
    enum { SHAPE_NONE, SHAPE_POLY, SHAPE_RECT, SHAPE_ELLIPTIC };

    CSkinRegionElement() : m_nCombine(0), m_nShape(SHAPE_NONE) {}

    bool Parse(CSkinTokenizer& tok) override;
    void Draw(HDC hDC, int nWidth, int nHeight) override;

protected:
    // The new outline for the client size, or NULL.
    HRGN CreateShapeRegion(int nWidth, int nHeight) const;

    int m_nCombine;
    CSkinPolyShape m_poly;
    CSkinShape m_rect;
    CSkinEllipseShape m_ellipse;
    int m_nShape;
    CSkinCoord m_cornerW;
    CSkinCoord m_cornerH;
};
