// Helpers shared by the tests of the item records and the item list control.
#pragma once

#include "Carvelo/DatabaseCtrl.h"

#include <stdio.h>

#include <string>
#include <vector>

// A record made as a copy makes it; an absent size stays absent.
inline CDatabaseItem* NewItem(const char* pszCode, int nQty, const char* pszDesc = "D", int nClass = 0,
                              const char* pszSize = nullptr, double dPrice = 0)
{
    CDatabaseItem tmp;
    tmp.m_pszCode = _strdup(pszCode);
    tmp.m_pszDescription = _strdup(pszDesc);
    if (pszSize)
        tmp.m_pszSize = _strdup(pszSize);
    tmp.m_dPrice = dPrice;
    tmp.m_nQty = nQty;
    tmp.m_nClass = nClass;
    return new CDatabaseItem(tmp);
}

// The line of the order file for a record without a size or discount.
inline std::string OrderLine(const char* pszCode, int nQty, const char* pszDesc = "D", int nClass = 0,
                             double dPrice = 0)
{
    char sz[512];
    snprintf(sz, sizeof(sz), "%s\t\t%f\t%d\t0.000000\t%s\t%d\n", pszCode, dPrice, nQty, pszDesc, nClass);
    return sz;
}

inline std::vector<std::string> Codes(const CDatabaseCtrl& list)
{
    std::vector<std::string> v;
    for (const CDatabaseItem* p = list.m_pHead; p; p = p->m_pNext)
        v.push_back(p->m_pszCode ? p->m_pszCode : "<null>");
    return v;
}

// Dispatches what the list and its editor posted to each other.
inline void Drain()
{
    MSG msg;
    for (int i = 0; i < 1000 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); i++) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// Gives the list the focus as a dialog does; the list hands it to its editor with all
// the text selected. The tests share one display with other programs, whose windows
// may take the activation away meanwhile, so this tries again, a bounded number of
// times. Answers the window that has the focus in the end.
inline HWND GiveListFocus(CDatabaseCtrl& list)
{
    HWND hTop = GetAncestor(list.m_hWnd, GA_ROOT);
    for (int i = 0; i < 100; i++) {
        SetForegroundWindow(hTop);
        SetActiveWindow(hTop);
        list.SetFocus();
        if (GetFocus() == list.m_edit.m_hWnd)
            break;
        Drain();
        Sleep(10);
    }
    return GetFocus();
}
