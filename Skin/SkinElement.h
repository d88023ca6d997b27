// Base of the drawable elements of a skin section.
#pragma once

#include "linklist.h"
#include "SkinImage.h"
#include "SkinTokenizer.h"
#include "SkinValues.h"

#include <windows.h>

class CSkin;

class CSkinElement : public CLinkNode<CSkinElement>
{
public:
    CSkinElement() : m_pSkin(nullptr), m_nId(0), m_rcHit(), m_bOver(true), m_bPressed(false), m_bRightPressed(false) {}
    virtual ~CSkinElement() {}

    virtual bool HitTest(int x, int y)
    {
        return x >= m_rcHit.left && x < m_rcHit.right && y >= m_rcHit.top && y < m_rcHit.bottom;
    }
    virtual bool IsPressed() { return m_bPressed; }
    virtual bool SetOwner(CSkin* pSkin)
    {
        m_pSkin = pSkin;
        return true;
    }
    virtual bool Parse(CSkinTokenizer& tok) = 0;
    // Width and height are the client size.
    virtual void Draw(HDC hDC, int nWidth, int nHeight) = 0;
    virtual void OnMouseOver(UINT nMsg, int x, int y) { SetStates(true, false, false); }
    virtual void OnLButton(UINT nMsg, int x, int y) { SetStates(false, true, false); }
    virtual void OnMouseLeave(UINT nMsg, int x, int y) { SetStates(false, false, false); }
    virtual void OnRButton(UINT nMsg, int x, int y) { SetStates(false, false, true); }
    virtual void SetText(const char* pszText, int nReserved) {}
    virtual void SetTextColor(int r, int g, int b) {}

    int GetId() const { return m_nId; }
    bool IsOver() const { return m_bOver; }
    bool IsRightPressed() const { return m_bRightPressed; }
    const RECT& GetHitRect() const { return m_rcHit; }
    void SetHitRect(const RECT& rc) { m_rcHit = rc; }

protected:
    // ID: the next word, whatever it is, as a C integer literal; false at the end of the file.
    bool ParseId(CSkinTokenizer& tok);
    void SetStates(bool bOver, bool bPressed, bool bRightPressed)
    {
        m_bOver = bOver;
        m_bPressed = bPressed;
        m_bRightPressed = bRightPressed;
    }

    CSkin* m_pSkin;
    int m_nId;
    RECT m_rcHit;
    bool m_bOver;
    bool m_bPressed;
    bool m_bRightPressed;
};

// BITMAP: a picture per state; carries the texts of a dialog.
class CSkinBitmapElement : public CSkinElement
{
public:
    CSkinBitmapElement();
    ~CSkinBitmapElement() override;

    bool Parse(CSkinTokenizer& tok) override;
    void Draw(HDC hDC, int nWidth, int nHeight) override;
    void OnMouseOver(UINT nMsg, int x, int y) override;
    void OnLButton(UINT nMsg, int x, int y) override;
    void OnMouseLeave(UINT nMsg, int x, int y) override;
    void OnRButton(UINT nMsg, int x, int y) override;
    void SetText(const char* pszText, int nReserved) override;
    void SetTextColor(int r, int g, int b) override;

    // The hit rectangle of the current image's destination box, without drawing.
    RECT CalcHitRect() const;
    const CSkinImage* GetImage() const { return m_pImage; }
    const char* GetTip() const { return m_pszTip; }

protected:
    static bool IsPresent(const CSkinImage& image) { return image.m_pBitmap != nullptr; }
    void ShowImage(CSkinImage& image);
    void ShowOverImage();
    void ShowNormalImage();

    CSkinImage* m_pImage;
    CSkinImage m_imgNormal;
    CSkinImage m_imgOver;
    CSkinImage m_imgDown;
    CSkinImage m_imgRight;
    bool m_bWinMove;
    char* m_pszTip;
};

// RECTANGLE: a shape drawn the same in every state.
class CSkinRectangleElement : public CSkinElement
{
public:
    CSkinRectangleElement() : m_pShape(&m_shNormal) {}

    bool Parse(CSkinTokenizer& tok) override;
    void Draw(HDC hDC, int nWidth, int nHeight) override;

protected:
    // The NORMAL shape's edges for the client size.
    RECT ResolveShape(int nWidth, int nHeight) const;

    CSkinShape* m_pShape;
    CSkinShape m_shNormal;
    CSkinShape m_shOver;
    CSkinShape m_shDown;
    CSkinShape m_shRight;
};

// ELLIPSE: four colours, drawn nowhere and never hit.
class CSkinEllipseElement : public CSkinRectangleElement
{
public:
    bool HitTest(int, int) override { return false; }
    bool Parse(CSkinTokenizer& tok) override;
    void Draw(HDC, int, int) override {}

protected:
    CSkinColor m_crNormal;
    CSkinColor m_crOver;
    CSkinColor m_crDown;
    CSkinColor m_crRight;
};

// POLYGON: drawn from its NORMAL polygon, never hit.
class CSkinPolygonElement : public CSkinRectangleElement
{
public:
    CSkinPolygonElement() : m_pPoly(&m_polyNormal) {}

    bool HitTest(int, int) override { return false; }
    bool Parse(CSkinTokenizer& tok) override;
    void Draw(HDC hDC, int nWidth, int nHeight) override;

protected:
    CSkinPolyShape* m_pPoly;
    CSkinPolyShape m_polyNormal;
    CSkinPolyShape m_polyOver;
    CSkinPolyShape m_polyDown;
    CSkinPolyShape m_polyRight;
};

// CONTROL: places the dialog's child control of its id at the first paint.
class CSkinControlElement : public CSkinRectangleElement
{
public:
    bool Parse(CSkinTokenizer& tok) override;
    void Draw(HDC hDC, int nWidth, int nHeight) override;
};
