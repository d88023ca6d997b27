// Base of the drawable elements of a skin section.
#pragma once

#include "linklist.h"
#include "SkinTokenizer.h"

#include <windows.h>

class CSkin;

class CSkinElement : public CLinkNode<CSkinElement>
{
public:
    // A new element has an empty hit rectangle, so HitTest answers false until SetHitRect is
    // called. It also counts as hovered (m_bOver true) before any mouse message reaches it.
    CSkinElement() : m_pSkin(nullptr), m_nId(0), m_rcHit(), m_bOver(true), m_bPressed(false), m_bRightPressed(false) {}
    virtual ~CSkinElement() {}

    virtual bool HitTest(int x, int y)
    {
        // The rectangle is half-open: the left and top edges hit, the right and bottom ones do
        // not. With (0,0,10,10), x runs from 0 to 9.
        return x >= m_rcHit.left && x < m_rcHit.right && y >= m_rcHit.top && y < m_rcHit.bottom;
    }
    virtual bool IsPressed() { return m_bPressed; }
    // The base accepts any owner, null included, and always answers true.
    virtual bool SetOwner(CSkin* pSkin)
    {
        m_pSkin = pSkin;
        return true;
    }
    virtual bool Parse(CSkinTokenizer& tok) = 0;
    // Width and height are the client size.
    virtual void Draw(HDC hDC, int nWidth, int nHeight) = 0;
    // Each mouse handler sets all three states together, so after any of them at most one of over,
    // pressed and right-pressed is true.
    virtual void OnMouseOver(UINT nMsg, int x, int y) { SetStates(true, false, false); }
    virtual void OnLButton(UINT nMsg, int x, int y) { SetStates(false, true, false); }
    virtual void OnMouseLeave(UINT nMsg, int x, int y) { SetStates(false, false, false); }
    virtual void OnRButton(UINT nMsg, int x, int y) { SetStates(false, false, true); }
    virtual void SetText(const char* pszText, int nReserved) {}
    virtual void SetTextColor(int r, int g, int b) {}

    int GetId() const { return m_nId; }
    const RECT& GetHitRect() const { return m_rcHit; }
    void SetHitRect(const RECT& rc) { m_rcHit = rc; }

protected:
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
