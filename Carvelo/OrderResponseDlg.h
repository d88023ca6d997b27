// The response dialog: shows the server's answer to an order line by line. The order's
// record has written it to the history by then.
#pragma once

#include "DatabaseCtrl.h"
#include "Framework/Afx.h"
#include "Skin/Skin.h"

#include <time.h>

class CPlaceOrderDlg;

// The history file name "History\<stamp> (<number>).dat" of at most nMaxLength
// characters. The number keeps only what a file name can hold: no control
// characters, path separators, parentheses or <>:"|?*, no two full stops in a
// row, cut so the name fits; with nothing left it reads "failed". A count above 1 follows the number
// ("(77 #2)"), for an order whose name another order's history file has.
CString MakeHistoryFileName(const char* pszStamp, const char* pszOrderNumber, int nMaxLength, int nCount = 1);

#define HISTORY_FOLDER "History"

// Whether a name is one that MakeHistoryFileName makes: the folder, a time stamp of the form
// "2009-03-15 10.42.07" and a number that it keeps as it is.
bool IsHistoryFileName(const char* pszName);

// The history file name of an order shown at local time t (now, when t has no local date),
// cut so that the whole path under the current folder fits.
CString HistoryFileName(time_t t, const char* pszOrderNumber, int nCount = 1);

class COrderResponseDlg : public CDialog
{
    DECLARE_DYNAMIC(COrderResponseDlg)

public:
    COrderResponseDlg();
    ~COrderResponseDlg() override;

    BOOL OnInitDialog() override;

    CDatabaseCtrl m_listResponse;
    CSkin m_skin;
    CPlaceOrderDlg* m_pPlaceOrderDlg;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    LRESULT OnSkinNotify(WPARAM wParam, LPARAM lParam);

    DECLARE_MESSAGE_MAP()
};
