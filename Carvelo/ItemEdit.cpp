/*
 * A yellow edit control that passes keys to its parent: key releases are posted before the edit
 * sees them, and key presses are sent after the edit has handled them.
 */
#include "ItemEdit.h"

namespace
{
const COLORREF YELLOW = RGB(255, 255, 0);
}

BEGIN_MESSAGE_MAP(CItemEdit, CEdit)
ON_WM_CTLCOLOR_REFLECT()
ON_WM_KEYDOWN()
END_MESSAGE_MAP()

CItemEdit::CItemEdit() : m_nLimit(255)
{
}

CItemEdit::~CItemEdit() = default;

LRESULT CItemEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Posted, not sent, so the parent takes the release later, from its queue.
    if (message == WM_KEYUP)
        ::PostMessageA(::GetParent(m_hWnd), WM_KEYUP, wParam, lParam);
    return CEdit::WindowProc(message, wParam, lParam);
}

HBRUSH CItemEdit::CtlColor(CDC* pDC, UINT nCtlColor)
{
    m_brBack.CreateSolidBrush(YELLOW);
    pDC->SetBkColor(YELLOW);
    return m_brBack;
}

void CItemEdit::OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags)
{
    // This is set on each press, so a changed m_nLimit takes effect with the next key.
    SetLimitText((UINT)m_nLimit);
    Default();
    if (nChar != VK_END && nChar != VK_HOME && nChar != VK_LEFT && nChar != VK_RIGHT)
        ::SendMessageA(::GetParent(m_hWnd), WM_KEYDOWN, nChar, MAKELPARAM(nRepCnt, nFlags));
}
