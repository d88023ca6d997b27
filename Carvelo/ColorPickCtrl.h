// The colour swatch: a static control filled with one colour, changed with the colour dialog.
#pragma once

#include "Framework/Afx.h"

class CColorPickCtrl : public CStatic
{
public:
    CColorPickCtrl();
    ~CColorPickCtrl() override;

    COLORREF GetColor() const { return m_crColor; }
    void SetColor(COLORREF crColor) { m_crColor = crColor; }

protected:
    COLORREF m_crColor;
};
