// Bitmap files of the skin, shared by all skins, and the image block.
#pragma once

#include "linklist.h"
#include "SkinValues.h"

#include <windows.h>

class CSkinElement;

// One loaded bitmap file.
class CSkinBitmap : public CLinkNode<CSkinBitmap>
{
public:
    explicit CSkinBitmap(const char* pszFile);
    virtual ~CSkinBitmap();
    CSkinBitmap(const CSkinBitmap&) = delete;
    CSkinBitmap& operator=(const CSkinBitmap&) = delete;

    const char* GetFile() const { return m_pszFile; }
    HBITMAP GetBitmap() const { return m_hBitmap; }
    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }

    // Copies the source rectangle into the destination rectangle, stretched to fit.
    void Blit(HDC hDC, int xd, int yd, int wd, int hd, int xs, int ys, int ws, int hs, COLORREF crTrans) const;

private:
    char* m_pszFile;
    HBITMAP m_hBitmap;
    int m_nWidth;
    int m_nHeight;
    // The memory DC that holds the bitmap for every blit, made at the first.
    mutable HDC m_hMemDC;
    mutable HGDIOBJ m_hOldBitmap;
};

// Every bitmap file loaded in this process, keyed by the exact file name.
extern CLinkList<CSkinBitmap> g_skinBitmapCache;

// The cache entry of a file, loaded at its first use.
CSkinBitmap* SkinBitmapFromCache(const char* pszFile);

class CSkinImage
{
public:
    CSkinImage();
    virtual ~CSkinImage() {}
    CSkinImage(const CSkinImage&) = delete;
    CSkinImage& operator=(const CSkinImage&) = delete;

    virtual bool Parse(CSkinTokenizer& tok);
    // Draws the picture and its text and sets the element's hit rectangle.
    virtual void Draw(HDC hDC, CSkinElement* pElement, int nWidth, int nHeight);

    // The source rectangle within the bitmap: x, y, width and height.
    void CalcSource(int& sx, int& sy, int& sw, int& sh) const;
    // The destination box for the extent given to Draw, which is the element's hit rectangle, and the size
    // drawn into it.
    RECT CalcDest(int nWidth, int nHeight, SIZE* pDrawn = nullptr) const;

    CSkinBitmap* m_pBitmap;
    CSkinShape m_rect;
    CSkinCoord m_hx;
    CSkinCoord m_hy;
    bool m_bVertTile;
    bool m_bHorzTile;
    CSkinText m_text;
    CSkinColor m_trans;
    CSkinShape m_dest;

private:
    void DrawPicture(HDC hDC, int sx, int sy, int sw, int sh, int left, int top, int nWidth, int nHeight) const;
};
