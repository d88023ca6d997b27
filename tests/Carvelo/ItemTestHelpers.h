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

// Makes this program's calls of ReadFile fail after a number of calls, or those that read from a file
// position at or past llFailFrom when that is given, for as long as it lives, by replacing the function in
// the program's import table.
class CFailingReads
{
public:
    explicit CFailingReads(int nGoodReads, LONGLONG llFailFrom = -1)
    {
        s_nGoodReads = nGoodReads;
        s_llFailFrom = llFailFrom;
        m_ppSlot = FindImport("ReadFile");
        if (!m_ppSlot)
            return;
        m_pOld = *m_ppSlot;
        Write((void*)&FailingReadFile);
    }
    ~CFailingReads()
    {
        if (m_ppSlot)
            Write(m_pOld);
    }
    bool Active() const { return m_ppSlot != nullptr; }
    static inline int s_nGoodReads;
    static inline LONGLONG s_llFailFrom;
    static inline void* s_pReal;

private:
    static BOOL WINAPI FailingReadFile(HANDLE h, LPVOID p, DWORD n, LPDWORD pn, LPOVERLAPPED pov)
    {
        if (s_llFailFrom >= 0 ? Position(h) >= s_llFailFrom : s_nGoodReads-- <= 0) {
            if (pn)
                *pn = 0;
            SetLastError(ERROR_IO_DEVICE);
            return FALSE;
        }
        return ((BOOL(WINAPI*)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED))s_pReal)(h, p, n, pn, pov);
    }
    static LONGLONG Position(HANDLE h)
    {
        LARGE_INTEGER zero = {}, pos = {};
        return SetFilePointerEx(h, zero, &pos, FILE_CURRENT) ? pos.QuadPart : -1;
    }
    void Write(void* p)
    {
        DWORD dwOld;
        VirtualProtect(m_ppSlot, sizeof(void*), PAGE_READWRITE, &dwOld);
        *m_ppSlot = p;
        VirtualProtect(m_ppSlot, sizeof(void*), dwOld, &dwOld);
    }
    static void** FindImport(const char* pszName)
    {
        BYTE* pBase = (BYTE*)GetModuleHandleA(nullptr);
        IMAGE_NT_HEADERS* pNt = (IMAGE_NT_HEADERS*)(pBase + ((IMAGE_DOS_HEADER*)pBase)->e_lfanew);
        const IMAGE_DATA_DIRECTORY& dir = pNt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        for (IMAGE_IMPORT_DESCRIPTOR* pImp = (IMAGE_IMPORT_DESCRIPTOR*)(pBase + dir.VirtualAddress); pImp->Name;
             pImp++) {
            if (_stricmp((const char*)pBase + pImp->Name, "kernel32.dll") != 0)
                continue;
            IMAGE_THUNK_DATA* pName = (IMAGE_THUNK_DATA*)(pBase + pImp->OriginalFirstThunk);
            IMAGE_THUNK_DATA* pSlot = (IMAGE_THUNK_DATA*)(pBase + pImp->FirstThunk);
            for (; pName->u1.AddressOfData; pName++, pSlot++) {
                if (IMAGE_SNAP_BY_ORDINAL(pName->u1.Ordinal))
                    continue;
                IMAGE_IMPORT_BY_NAME* pByName = (IMAGE_IMPORT_BY_NAME*)(pBase + pName->u1.AddressOfData);
                if (strcmp((const char*)pByName->Name, pszName) == 0) {
                    s_pReal = (void*)pSlot->u1.Function;
                    return (void**)&pSlot->u1.Function;
                }
            }
        }
        return nullptr;
    }
    void** m_ppSlot = nullptr;
    void* m_pOld = nullptr;
};
