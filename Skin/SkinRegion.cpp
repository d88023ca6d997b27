/*
 * Reads a REGION block into one outline shape (a polygon, a rounded rectangle or an ellipse) plus
 * a combine word. On Draw it builds a GDI region from that shape for the client size. Depending on
 * the combine word, it may merge the region with the window's current region before installing it
 * as the window's outline. Parse fails unless at least one outline block has parsed.
 */
#include "SkinRegion.h"
#include "Skin.h"

#include <string.h>

namespace
{

// Combine words, by their value in m_nCombine, and the mode each gives CombineRgn.
struct COMBINEWORD {
    const char* pszWord;
    int nMode;
};
// Parse stores the row index in m_nCombine and Draw looks up the mode by that index, so the row
// order must stay fixed; a mode of 0 means the shape replaces the outline.
const COMBINEWORD s_combine[] = {
    {"OR", 0}, {"AND", RGN_AND}, {"COPY", RGN_OR}, {"DIFF", RGN_XOR}, {"XOR", RGN_DIFF},
};

} // namespace

bool CSkinRegionElement::Parse(CSkinTokenizer& tok)
{
    bool bRead = SkinParseBlock(tok, [&](const char* pszWord) {
        if (SkinWordIs(pszWord, "ID"))
            return ParseId(tok);
        // The combine words are tested before the shapes, so they never reach the outline tests.
        for (int i = 0; i < (int)(sizeof(s_combine) / sizeof(s_combine[0])); i++) {
            if (SkinWordIs(pszWord, s_combine[i].pszWord)) {
                m_nCombine = i;
                return true;
            }
        }
        // Only the first outline that parses is kept; once m_nShape is set, these tests are
        // skipped.
        if (m_nShape == SHAPE_NONE) {
            // A failed outline block stores nothing and the block reads on.
            if (SkinWordIs(pszWord, "POLY")) {
                if (m_poly.Parse(tok))
                    m_nShape = SHAPE_POLY;
                return true;
            }
            if (SkinWordIs(pszWord, "RECT")) {
                if (m_rect.Parse(tok))
                    m_nShape = SHAPE_RECT;
                return true;
            }
            if (SkinWordIs(pszWord, "ELLIPTIC")) {
                if (m_ellipse.Parse(tok))
                    m_nShape = SHAPE_ELLIPTIC;
                return true;
            }
        }
        // W and H are the corner width and height for RECT, each resolved against the client size;
        // 0 gives square corners.
        if (SkinWordIs(pszWord, "W"))
            return SkinReadCoord(tok, m_cornerW);
        if (SkinWordIs(pszWord, "H"))
            return SkinReadCoord(tok, m_cornerH);
        return true;
    });
    return bRead && m_nShape != SHAPE_NONE;
}

HRGN CSkinRegionElement::CreateShapeRegion(int w, int h) const
{
    switch (m_nShape) {
    case SHAPE_POLY: {
        // Coordinates come in x, y pairs, so the point count is half the coordinate count. The
        // point array is freed right after the region is created.
        POINT* pPoints = m_poly.BuildPoints(w, h);
        HRGN hRgn = CreatePolygonRgn(pPoints, m_poly.m_coords.GetCount() / 2, ALTERNATE);
        delete[] pPoints;
        return hRgn;
    }
    case SHAPE_RECT:
        return CreateRoundRectRgn(m_rect.m_x.Resolve(w), m_rect.m_y.Resolve(h), m_rect.m_xe.Resolve(w),
                                  m_rect.m_ye.Resolve(h), m_cornerW.Resolve(w), m_cornerH.Resolve(h));
    case SHAPE_ELLIPTIC:
        return CreateEllipticRgn(m_ellipse.m_x.Resolve(w), m_ellipse.m_y.Resolve(h), m_ellipse.m_xe.Resolve(w),
                                 m_ellipse.m_ye.Resolve(h));
    default:
        return nullptr;
    }
}

void CSkinRegionElement::Draw(HDC, int nWidth, int nHeight)
{
    OSVERSIONINFOA vi;
    memset(&vi, 0, sizeof(vi));
    vi.dwOSVersionInfoSize = sizeof(vi);
    // Windows 95 and NT 4.0 keep the rectangular outline.
    if (GetVersionExA(&vi) && vi.dwMajorVersion == 4 && vi.dwMinorVersion == 0)
        return;
    if (!m_pSkin)
        return;
    HWND hWnd = m_pSkin->GetHwnd();

    HRGN hRgn = CreateShapeRegion(nWidth, nHeight);
    if (!hRgn)
        return;
    HRGN hWindowRgn = CreateRectRgn(0, 0, 0, 0);
    // GetWindowRgn returns ERROR when the window has no region of its own; in that case the new
    // shape is installed alone.
    if (hWindowRgn && GetWindowRgn(hWnd, hWindowRgn) != ERROR) {
        int nMode = s_combine[m_nCombine].nMode;
        // Without a mode the new shape stands alone.
        if (nMode)
            CombineRgn(hRgn, hWindowRgn, hRgn, nMode);
    }
    // Only the temporary copy of the old outline is freed here, never hRgn.
    if (hWindowRgn)
        DeleteObject(hWindowRgn);
    // The window owns the region from here on.
    SetWindowRgn(hWnd, hRgn, TRUE);
}
