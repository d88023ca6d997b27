// The yellow in-place editor of the item lists, also the main window's notes box.
#pragma once

#include "Framework/Afx.h"

class CItemEdit : public CEdit
{
public:
    CItemEdit();
    ~CItemEdit() override;

    CBrush m_brBack;
    int m_nLimit;
};
