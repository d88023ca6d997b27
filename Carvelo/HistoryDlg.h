// The order history: a tree of years, months, days and orders, and the items of the selected order.
#pragma once

#include "DatabaseCtrl.h"
#include "Framework/Afx.h"
#include "Skin/Skin.h"

#include <time.h>

class CHistoryDlg : public CDialog
{
public:
    explicit CHistoryDlg(CWnd* pParent = nullptr);

    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    void LoadTree();
    // As LoadTree, with tNow taken as the present moment.
    void LoadTree(time_t tNow);
    bool LoadIndex(const char* pszPath);
    void AddFileToTree(const char* pszName);
    HTREEITEM FindChild(int nNumber, HTREEITEM hParent);

    CDatabaseCtrl m_list;
    CTreeCtrl m_tree;
    CSkin m_skin;

protected:
    void OnSelChanged(NMHDR* pNMHDR, LRESULT* pResult);
    LRESULT OnSkinNotify(WPARAM wParam, LPARAM lParam);
    // The node of a year, month or day: the child of hParent that carries nNumber, made when missing.
    HTREEITEM FindOrInsert(int nNumber, const char* pszText, HTREEITEM hParent);
    HTREEITEM AppendNode(const char* pszText, int nNumber, HTREEITEM hParent);
    void ShowOrder(HTREEITEM hOrder);
    void SetCaption(const char* pszText);
    void TellNotShown(CDatabaseCtrl::LoadResult result, DWORD dwError, const char* pszOrder, const char* pszName);
    DECLARE_MESSAGE_MAP()
};
