#include "ColorPickCtrl.h"

#include "CarveloDlg.h"

IMPLEMENT_DYNAMIC(CColorPickCtrl, CStatic)

BEGIN_MESSAGE_MAP(CColorPickCtrl, CStatic)
ON_WM_PAINT()
ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

CColorPickCtrl::CColorPickCtrl() : m_crColor(0)
{
}

CColorPickCtrl::~CColorPickCtrl() = default;

void CColorPickCtrl::OnPaint()
{
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    CBrush brush(m_crColor);
    dc.FillRect(&rc, brush);
}

void CColorPickCtrl::OnLButtonUp(UINT nFlags, CPoint point)
{
    CColorDialog dlg(m_crColor, CC_RGBINIT | CC_FULLOPEN);
    if (dlg.DoModal() == IDOK)
        m_crColor = dlg.GetColor();
    // The lists read the colour when they paint. Without a window there is nothing to redraw: a null
    // window would redraw the whole desktop.
    if (theMainDlg.m_hWnd)
        theMainDlg.InvalidateRect(nullptr, TRUE);
    InvalidateRect(nullptr, TRUE);
    CStatic::OnLButtonUp(nFlags, point);
}
