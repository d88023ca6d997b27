// The yellow in-place editor of the item lists, also the main window's notes box.
#pragma once

#include "Framework/Afx.h"

// Hands every key press but End, Home, Left and Right, and every key release, on to its parent.
class CItemEdit : public CEdit
{
public:
    CItemEdit();
    ~CItemEdit() override;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    CBrush m_brBack;
    int m_nLimit;

protected:
    HBRUSH CtlColor(CDC* pDC, UINT nCtlColor);
    void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    DECLARE_MESSAGE_MAP()
};
