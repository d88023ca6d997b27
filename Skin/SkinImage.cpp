/*
 * Loads each bitmap file once into a process-wide list and draws skin images from it.
 * CSkinImage::Parse reads an image block: the file, the source rectangle, the destination box, a
 * hot spot, tiling words, a transparent colour and a text. Draw first resolves the source
 * rectangle against the bitmap's size. It then resolves the destination box against the given
 * extent, shifted back by the hot spot, and stores that box as the element's hit rectangle.
 * Finally it blits, either stretched or tiled, and draws the text inside the same box. Nothing in
 * this file removes entries from the list.
 */
#include "SkinImage.h"
#include "SkinElement.h"

#include <string.h>

CLinkList<CSkinBitmap> g_skinBitmapCache;

// ---- CSkinBitmap ----

CSkinBitmap::CSkinBitmap(const char* pszFile)
    : m_pszFile(nullptr), m_hBitmap(nullptr), m_nWidth(0), m_nHeight(0), m_hMemDC(nullptr), m_hOldBitmap(nullptr)
{
    // The name is copied before loading so that GetFile works even when loading fails; the cache
    // compares against it, so a failed file stays cached with no bitmap and a size of 0 and is not
    // loaded again.
    m_pszFile = SkinCopyText(pszFile);
    m_hBitmap = (HBITMAP)LoadImageA(nullptr, m_pszFile, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
    if (!m_hBitmap)
        return;
    BITMAPINFOHEADER bih;
    memset(&bih, 0, sizeof(bih));
    bih.biSize = sizeof(bih);
    HWND hDesktop = GetDesktopWindow();
    HDC hScreen = GetDC(hDesktop);
    // With no bits buffer and a bit count of 0, GetDIBits only fills in the header, which gives
    // the bitmap's width and height.
    if (GetDIBits(hScreen, m_hBitmap, 0, 0, nullptr, (BITMAPINFO*)&bih, DIB_RGB_COLORS)) {
        m_nWidth = bih.biWidth;
        m_nHeight = bih.biHeight;
    }
    ReleaseDC(hDesktop, hScreen);
}

CSkinBitmap::~CSkinBitmap()
{
    delete[] m_pszFile;
    // The old bitmap is selected back before the DC is deleted, so the bitmap is no longer held by
    // any DC when DeleteObject frees it.
    if (m_hMemDC) {
        SelectObject(m_hMemDC, m_hOldBitmap);
        DeleteDC(m_hMemDC);
    }
    if (m_hBitmap)
        DeleteObject(m_hBitmap);
}

void CSkinBitmap::Blit(HDC hDC, int xd, int yd, int wd, int hd, int xs, int ys, int ws, int hs, COLORREF) const
{
    // A file that failed to load has nothing to copy.
    if (!m_hBitmap)
        return;
    // A DC made and dropped for every blit costs more than the copy: one holds the bitmap for all of them.
    if (!m_hMemDC) {
        // The memory DC is made compatible with the first DC passed in, and then it is reused for
        // every later blit of this bitmap.
        m_hMemDC = CreateCompatibleDC(hDC);
        if (!m_hMemDC)
            return;
        m_hOldBitmap = SelectObject(m_hMemDC, m_hBitmap);
    }
    StretchBlt(hDC, xd, yd, wd, hd, m_hMemDC, xs, ys, ws, hs, SRCCOPY);
}

CSkinBitmap* SkinBitmapFromCache(const char* pszFile)
{
    // A linear search with a case-sensitive comparison, so "a.bmp" and "A.BMP" become two entries.
    for (CSkinBitmap* pBitmap = g_skinBitmapCache.GetHead(); pBitmap; pBitmap = pBitmap->GetNext()) {
        if (strcmp(pBitmap->GetFile(), pszFile) == 0)
            return pBitmap;
    }
    // The entry is added even when the file failed to load, so each name is tried only once.
    CSkinBitmap* pBitmap = new CSkinBitmap(pszFile);
    g_skinBitmapCache.AddTail(pBitmap);
    return pBitmap;
}

// ---- CSkinImage ----

CSkinImage::CSkinImage() : m_pBitmap(nullptr), m_bVertTile(false), m_bHorzTile(false)
{
    // The whole bitmap by default.
    m_rect.m_xe.Parse("R");
    // A bare "R" or "B" is 0 measured from the end, so the far edges resolve to the bitmap's width
    // and height.
    m_rect.m_ye.Parse("B");
}

bool CSkinImage::Parse(CSkinTokenizer& tok)
{
    // A block without FILE fails even when all its other words parse.
    bool bFile = false;
    bool bRead = SkinParseBlock(tok, [&](const char* pszWord) {
        // FILE, HX and HY take the next word whatever it is.
        if (SkinWordIs(pszWord, "FILE")) {
            const char* pszFile = tok.NextToken();
            if (!pszFile)
                return false;
            m_pBitmap = SkinBitmapFromCache(pszFile);
            bFile = true;
            return true;
        }
        if (SkinWordIs(pszWord, "HX") || SkinWordIs(pszWord, "HY")) {
            // Chosen before the next word replaces this one.
            CSkinCoord& coord = SkinWordIs(pszWord, "HX") ? m_hx : m_hy;
            const char* pszValue = tok.NextToken();
            if (!pszValue)
                return false;
            coord.Parse(pszValue);
            return true;
        }
        if (SkinWordIs(pszWord, "RECT"))
            return m_rect.Parse(tok);
        if (SkinWordIs(pszWord, "DEST"))
            return m_dest.Parse(tok);
        if (SkinWordIs(pszWord, "TEXT"))
            return m_text.Parse(tok);
        if (SkinWordIs(pszWord, "TRANS"))
            return m_trans.Parse(tok);
        if (SkinWordIs(pszWord, "VERTTILE"))
            m_bVertTile = true;
        else if (SkinWordIs(pszWord, "HORZTILE"))
            m_bHorzTile = true;
        // Any other word, including an unknown one, is skipped.
        return true;
    });
    return bRead && bFile;
}

void CSkinImage::CalcSource(int& sx, int& sy, int& sw, int& sh) const
{
    int bw = m_pBitmap ? m_pBitmap->GetWidth() : 0;
    int bh = m_pBitmap ? m_pBitmap->GetHeight() : 0;
    // For example, with a 100 by 40 bitmap and RECT X 10 W 20, sx is 10 and sw is 20; with the
    // defaults, the source is the whole 100 by 40.
    sx = m_rect.m_x.Resolve(bw);
    sy = m_rect.m_y.Resolve(bh);
    sw = m_rect.m_xe.Resolve(bw) - sx;
    sh = m_rect.m_ye.Resolve(bh) - sy;
}

RECT CSkinImage::CalcDest(int w, int h, SIZE* pDrawn) const
{
    int sx, sy, sw, sh;
    CalcSource(sx, sy, sw, sh);
    // The hot spot is resolved against the source size, so HX 50% with sw 20 gives 10, and DEST X
    // 100 then puts the left edge at 90.
    int hx = m_hx.Resolve(sw);
    int hy = m_hy.Resolve(sh);

    // The destination edges are inclusive.
    RECT rc;
    rc.left = m_dest.m_x.Resolve(w) - hx;
    rc.top = m_dest.m_y.Resolve(h) - hy;
    rc.right = m_dest.m_xe.Resolve(w) - hx;
    rc.bottom = m_dest.m_ye.Resolve(h) - hy;
    SIZE size = {rc.right - rc.left + 1, rc.bottom - rc.top + 1};
    // A far edge at 0 means the source's own size.
    if (rc.right == 0) {
        size.cx = sw;
        rc.right = rc.left + sw;
    }
    if (rc.bottom == 0) {
        size.cy = sh;
        rc.bottom = rc.top + sh;
    }
    if (pDrawn)
        *pDrawn = size;
    return rc;
}

void CSkinImage::Draw(HDC hDC, CSkinElement* pElement, int w, int h)
{
    SIZE size;
    RECT rc = CalcDest(w, h, &size);
    // The hit rectangle is stored even when the size check below draws nothing.
    if (pElement)
        pElement->SetHitRect(rc);
    // A size of 0 still goes on to draw; a negative size means the far edge lies before the near
    // edge.
    if (size.cx < 0 || size.cy < 0)
        return;

    int sx, sy, sw, sh;
    CalcSource(sx, sy, sw, sh);
    DrawPicture(hDC, sx, sy, sw, sh, rc.left, rc.top, size.cx, size.cy);
    m_text.Draw(hDC, rc.left, rc.top, size.cx, size.cy);
}

void CSkinImage::DrawPicture(HDC hDC, int sx, int sy, int sw, int sh, int left, int top, int width, int height) const
{
    if (!m_pBitmap)
        return;
    COLORREF crTrans = m_trans.Get();
    // Without tiling, the source is stretched over the whole box in a single blit.
    if (!m_bHorzTile && !m_bVertTile) {
        m_pBitmap->Blit(hDC, left, top, width, height, sx, sy, sw, sh, crTrans);
        return;
    }
    // Tiles of no size would never fill the box.
    if (sw <= 0 || sh <= 0)
        return;

    if (!m_bVertTile) {
        // Columns, each stretched to the full height.
        for (int x = left, rest = width; rest > 0;) {
            // For example, a width of 50 with sw 20 gives columns of 20, 20 and 10. The source
            // width equals the column width, so the columns are not stretched sideways.
            int cw = sw < rest ? sw : rest;
            m_pBitmap->Blit(hDC, x, top, cw, height, sx, sy, cw, sh, crTrans);
            x += cw;
            rest -= cw;
        }
        return;
    }
    for (int y = top, restH = height; restH > 0;) {
        // The last row is cut to the height that is left, with the source cut to the same height,
        // so no row is stretched vertically.
        int rh = sh < restH ? sh : restH;
        if (!m_bHorzTile) {
            // Rows, each stretched across the full width.
            m_pBitmap->Blit(hDC, left, y, width, rh, sx, sy, sw, rh, crTrans);
        } else {
            int x = left, restW = width;
            // The test is strict, so the final tile is always drawn by the remainder blit. With a
            // width of 40 and sw 20, this loop draws one tile and the remainder blit draws the
            // other 20.
            for (; restW > sw; x += sw, restW -= sw)
                m_pBitmap->Blit(hDC, x, y, sw, rh, sx, sy, sw, rh, crTrans);
            if (restW > 0)
                m_pBitmap->Blit(hDC, x, y, restW, rh, sx, sy, restW, rh, crTrans);
        }
        y += rh;
        restH -= rh;
    }
}
