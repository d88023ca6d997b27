// The skinned message box: a text with Yes and No, or with one OK button.
#pragma once

#include "Framework/Afx.h"
#include "Skin/Skin.h"

class CMessageDlg : public CDialog
{
    DECLARE_DYNAMIC(CMessageDlg)

public:
    explicit CMessageDlg(CWnd* pParent = nullptr);
    ~CMessageDlg() override;

    BOOL OnInitDialog() override;

    bool m_bOkOnly;
    CSkin m_skin;
    CString m_strText;

protected:
    // Skin button 2 answers IDYES, button 1 IDCANCEL; Enter gives the dialog manager's IDOK.
    LRESULT OnSkinNotify(WPARAM nId, LPARAM nCode);
    DECLARE_MESSAGE_MAP()
};
