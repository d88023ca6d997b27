// The product search: the products matching a text, with quantities to take into the order.
#pragma once

#include "DatabaseCtrl.h"
#include "Framework/Afx.h"
#include "Skin/Skin.h"

class CSearchDlg : public CDialog
{
public:
    // Most products a search lists.
    enum { MAX_RESULTS = 200 };

    explicit CSearchDlg(CWnd* pParent = nullptr);

    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;

    CString m_strSearch;
    CDatabaseCtrl* m_pDatabase;
    CDatabaseCtrl m_list;
    CSkin m_skin;

protected:
    LRESULT OnSkinNotify(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()
};
