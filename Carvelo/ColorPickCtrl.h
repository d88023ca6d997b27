// The colour swatch: a static control filled with one colour, changed with the colour dialog.
#pragma once

#include "Framework/Afx.h"

class CColorPickCtrl : public CStatic
{
    DECLARE_DYNAMIC(CColorPickCtrl)

public:
    CColorPickCtrl();
    ~CColorPickCtrl() override;

    COLORREF GetColor() const { return m_crColor; }
    // Does not repaint.
    void SetColor(COLORREF crColor) { m_crColor = crColor; }

protected:
    COLORREF m_crColor;

    void OnPaint();
    void OnLButtonUp(UINT nFlags, CPoint point);
    DECLARE_MESSAGE_MAP()
};
