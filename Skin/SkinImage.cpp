#include "SkinImage.h"
#include "SkinElement.h"

#include <string.h>

CLinkList<CSkinBitmap> g_skinBitmapCache;

// ---- CSkinBitmap ----

CSkinBitmap::CSkinBitmap(const char* pszFile) : m_pszFile(nullptr), m_hBitmap(nullptr), m_nWidth(0), m_nHeight(0)
{
    if (!pszFile)
        pszFile = "";
    size_t n = strlen(pszFile) + 1;
    m_pszFile = new char[n];
    memcpy(m_pszFile, pszFile, n);

    m_hBitmap = (HBITMAP)LoadImageA(nullptr, m_pszFile, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
    if (!m_hBitmap)
        return;
    BITMAPINFOHEADER bih;
    memset(&bih, 0, sizeof(bih));
    bih.biSize = sizeof(bih);
    HWND hDesktop = GetDesktopWindow();
    HDC hScreen = GetDC(hDesktop);
    if (GetDIBits(hScreen, m_hBitmap, 0, 0, nullptr, (BITMAPINFO*)&bih, DIB_RGB_COLORS)) {
        m_nWidth = bih.biWidth;
        m_nHeight = bih.biHeight;
    }
    ReleaseDC(hDesktop, hScreen);
}

CSkinBitmap::~CSkinBitmap()
{
    delete[] m_pszFile;
    if (m_hBitmap)
        DeleteObject(m_hBitmap);
}

void CSkinBitmap::Blit(HDC hDC, int xd, int yd, int wd, int hd, int xs, int ys, int ws, int hs, COLORREF) const
{
    // A file that failed to load has nothing to copy.
    if (!m_hBitmap)
        return;
    HDC hMemDC = CreateCompatibleDC(hDC);
    if (!hMemDC)
        return;
    HGDIOBJ hOld = SelectObject(hMemDC, m_hBitmap);
    StretchBlt(hDC, xd, yd, wd, hd, hMemDC, xs, ys, ws, hs, SRCCOPY);
    SelectObject(hMemDC, hOld);
    DeleteDC(hMemDC);
}

CSkinBitmap* SkinBitmapFromCache(const char* pszFile)
{
    for (CSkinBitmap* pBitmap = g_skinBitmapCache.GetHead(); pBitmap; pBitmap = pBitmap->GetNext()) {
        if (strcmp(pBitmap->GetFile(), pszFile) == 0)
            return pBitmap;
    }
    CSkinBitmap* pBitmap = new CSkinBitmap(pszFile);
    g_skinBitmapCache.AddTail(pBitmap);
    return pBitmap;
}

// ---- CSkinImage ----

CSkinImage::CSkinImage() : m_pBitmap(nullptr), m_bVertTile(false), m_bHorzTile(false)
{
    // The whole bitmap by default.
    m_rect.m_xe.Parse("R");
    m_rect.m_ye.Parse("B");
}

bool CSkinImage::Parse(CSkinTokenizer& tok)
{
    bool bFile = false;
    for (;;) {
        const char* pszWord = tok.NextToken();
        if (!pszWord)
            return false;
        if (strcmp(pszWord, "}") == 0)
            return bFile;
        if (SkinWordIs(pszWord, "FILE")) {
            const char* pszFile = tok.NextToken();
            if (!pszFile)
                return false;
            m_pBitmap = SkinBitmapFromCache(pszFile);
            bFile = true;
        } else if (SkinWordIs(pszWord, "RECT")) {
            if (!m_rect.Parse(tok))
                return false;
        } else if (SkinWordIs(pszWord, "DEST")) {
            if (!m_dest.Parse(tok))
                return false;
        } else if (SkinWordIs(pszWord, "HX") || SkinWordIs(pszWord, "HY")) {
            CSkinCoord& coord = SkinWordIs(pszWord, "HX") ? m_hx : m_hy;
            const char* pszValue = tok.NextToken();
            if (!pszValue)
                return false;
            coord.Parse(pszValue);
        } else if (SkinWordIs(pszWord, "TEXT")) {
            if (!m_text.Parse(tok))
                return false;
        } else if (SkinWordIs(pszWord, "TRANS")) {
            if (!m_trans.Parse(tok))
                return false;
        } else if (SkinWordIs(pszWord, "VERTTILE")) {
            m_bVertTile = true;
        } else if (SkinWordIs(pszWord, "HORZTILE")) {
            m_bHorzTile = true;
        }
    }
}

void CSkinImage::Draw(HDC hDC, CSkinElement* pElement, int w, int h)
{
    int bw = m_pBitmap ? m_pBitmap->GetWidth() : 0;
    int bh = m_pBitmap ? m_pBitmap->GetHeight() : 0;
    int sx = m_rect.m_x.Resolve(bw);
    int sy = m_rect.m_y.Resolve(bh);
    int sw = m_rect.m_xe.Resolve(bw) - sx;
    int sh = m_rect.m_ye.Resolve(bh) - sy;

    int hx = m_hx.Resolve(sw);
    int hy = m_hy.Resolve(sh);

    // The destination edges are inclusive.
    int left = m_dest.m_x.Resolve(w) - hx;
    int top = m_dest.m_y.Resolve(h) - hy;
    int right = m_dest.m_xe.Resolve(w) - hx;
    int bottom = m_dest.m_ye.Resolve(h) - hy;
    int width = right - left + 1;
    int height = bottom - top + 1;
    // A far edge at 0 means the source's own size.
    if (right == 0) {
        width = sw;
        right = left + sw;
    }
    if (bottom == 0) {
        height = sh;
        bottom = top + sh;
    }

    if (pElement) {
        RECT rcHit = {left, top, right, bottom};
        pElement->SetHitRect(rcHit);
    }
    if (width < 0 || height < 0)
        return;

    DrawPicture(hDC, sx, sy, sw, sh, left, top, width, height);
    m_text.Draw(hDC, left, top, width, height);
}

void CSkinImage::DrawPicture(HDC hDC, int sx, int sy, int sw, int sh, int left, int top, int width, int height) const
{
    if (!m_pBitmap)
        return;
    COLORREF crTrans = m_trans.Get();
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
            int cw = sw < rest ? sw : rest;
            m_pBitmap->Blit(hDC, x, top, cw, height, sx, sy, cw, sh, crTrans);
            x += cw;
            rest -= cw;
        }
        return;
    }
    for (int y = top, restH = height; restH > 0;) {
        int rh = sh < restH ? sh : restH;
        if (!m_bHorzTile) {
            // Rows, each stretched across the full width.
            m_pBitmap->Blit(hDC, left, y, width, rh, sx, sy, sw, rh, crTrans);
        } else {
            int x = left, restW = width;
            for (; restW > sw; x += sw, restW -= sw)
                m_pBitmap->Blit(hDC, x, y, sw, rh, sx, sy, sw, rh, crTrans);
            if (restW > 0)
                m_pBitmap->Blit(hDC, x, y, restW, rh, sx, sy, restW, rh, crTrans);
        }
        y += rh;
        restH -= rh;
    }
}
