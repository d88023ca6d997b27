// The response dialog: shows the server's answer to an order line by line and
// writes it as the order's history file.
#pragma once

#include "DatabaseCtrl.h"
#include "Framework/Afx.h"
#include "Skin/Skin.h"

#include <time.h>

class CPlaceOrderDlg;

// The history file name "History\<stamp> (<number>).dat" of at most nMaxLength
// characters. The number keeps only what a file name can hold: no control
// characters, path separators, parentheses or <>:"|?*, no two full stops in a
// row, cut so the name fits; with nothing left it reads "failed".
CString MakeHistoryFileName(const char* pszStamp, const char* pszOrderNumber, int nMaxLength);

#define HISTORY_FOLDER "History"

// The history file name of an order shown at local time t (now, when t has no local date),
// cut so that the whole path under the current folder fits.
CString HistoryFileName(time_t t, const char* pszOrderNumber);

class COrderResponseDlg : public CDialog
{
    DECLARE_DYNAMIC(COrderResponseDlg)

public:
    COrderResponseDlg();
    ~COrderResponseDlg() override;

    BOOL OnInitDialog() override;
    // Writes the history file, then stores the settings with the order counter; once (m_bRecorded).
    // The dialog does it as it opens unless the caller did it before.
    void Record();
    // Writes the history file, named for now and the order's number unless a name is given. False,
    // with the system's error for GetLastError, when it was not written.
    bool WriteHistoryFile(const char* pszHistoryFile = nullptr);

    CDatabaseCtrl m_listResponse;
    CSkin m_skin;
    CPlaceOrderDlg* m_pPlaceOrderDlg;
    bool m_bRecorded;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    LRESULT OnSkinNotify(WPARAM wParam, LPARAM lParam);

    DECLARE_MESSAGE_MAP()
};
