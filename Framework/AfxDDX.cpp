// Dialog data exchange between dialog members and their controls.
#include "AfxWin.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>

// Looks up control nIDC in the dialog. A missing id goes to Fail, which throws, so callers never
// get a null handle back.
HWND CDataExchange::PrepareCtrl(int nIDC)
{
    HWND hWnd = ::GetDlgItem(m_pDlgWnd->m_hWnd, nIDC);
    if (!hWnd) {
        TRACE("DDX: no control with id %d\n", nIDC);
        Fail();
    }
    // This is set only after the lookup succeeds, so a Fail on a missing id refocuses the control
    // that was prepared before it.
    m_hWndLastControl = hWnd;
    return hWnd;
}

// Always throws CUserException, whether saving or loading. Focus and selection change only while
// saving, and only once some control has been prepared.
void CDataExchange::Fail()
{
    // Put the user back on the control that failed; an edit box gets its text selected.
    if (m_bSaveAndValidate && m_hWndLastControl) {
        ::SetFocus(m_hWndLastControl);
        // A class name longer than the buffer is truncated by GetClassNameA and then fails the
        // comparison with "Edit", so only a real edit class gets its text selected.
        char cls[16];
        if (::GetClassNameA(m_hWndLastControl, cls, sizeof(cls)) && lstrcmpiA(cls, "Edit") == 0)
            ::SendMessageA(m_hWndLastControl, EM_SETSEL, 0, -1);
    }
    throw CUserException();
}

// Subclasses the dialog control only once. If rControl already holds a window it is left as is, so
// repeated exchanges in either direction do not subclass it again. A failed subclass aborts the
// exchange through Fail.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl)
{
    if (rControl.m_hWnd)
        return;
    HWND hWnd = pDX->PrepareCtrl(nIDC);
    if (!rControl.SubclassWindow(hWnd))
        pDX->Fail();
}

// Reads the whole window text. The buffer is sized to the length n, and GetWindowTextA is given n
// + 1 so the terminator fits. ReleaseBuffer then takes the length from the terminator, so an empty
// control yields an empty string.
static CString GetText(HWND hWnd)
{
    CString s;
    int n = ::GetWindowTextLengthA(hWnd);
    ::GetWindowTextA(hWnd, s.GetBufferSetLength(n), n + 1);
    s.ReleaseBuffer();
    return s;
}

// There is no validation here; a length limit comes from a later DDV_MaxChars on the same value.
void DDX_Text(CDataExchange* pDX, int nIDC, CString& value)
{
    HWND hWnd = pDX->PrepareEditCtrl(nIDC);
    if (pDX->m_bSaveAndValidate)
        value = GetText(hWnd);
    else
        ::SetWindowTextA(hWnd, value);
}

// A whole number with optional blanks around it and an optional sign.
static bool ParseLong(const char* psz, long long& value)
{
    // Example: "  -42 " passes. The blanks are skipped, a digit must follow the sign directly,
    // strtoll reads from start with the sign included, and the trailing blanks are skipped before
    // the end test. "- 4", "4x" and an empty string all fail.
    while (*psz == ' ' || *psz == '\t')
        psz++;
    const char* start = psz;
    if (*psz == '-' || *psz == '+')
        psz++;
    if (*psz < '0' || *psz > '9')
        return false;
    char* end;
    // errno is cleared so that ERANGE can only come from this strtoll call. Text beyond the long
    // long range is rejected rather than clamped.
    errno = 0;
    value = strtoll(start, &end, 10);
    if (errno == ERANGE)
        return false;
    while (*end == ' ' || *end == '\t')
        end++;
    return *end == 0;
}

// Runs only while saving. An out-of-range number gets the same message as text that is not a
// number. value is not touched on failure, because Fail throws before the assignment.
static void TextToInt(CDataExchange* pDX, int nIDC, long long& value, long long lo, long long hi)
{
    HWND hWnd = pDX->PrepareEditCtrl(nIDC);
    long long v;
    if (!ParseLong(GetText(hWnd), v) || v < lo || v > hi) {
        AfxMessageBox("Please enter an integer.", MB_ICONEXCLAMATION);
        pDX->Fail();
    }
    value = v;
}

// While saving, the text must fit in int range. For example, "3000000000" is above INT_MAX and
// fails validation.
void DDX_Text(CDataExchange* pDX, int nIDC, int& value)
{
    if (pDX->m_bSaveAndValidate) {
        long long v;
        TextToInt(pDX, nIDC, v, INT_MIN, INT_MAX);
        value = (int)v;
    } else {
        HWND hWnd = pDX->PrepareEditCtrl(nIDC);
        char buf[32];
        snprintf(buf, sizeof(buf), "%d", value);
        ::SetWindowTextA(hWnd, buf);
    }
}

// Exchanges through an int copy, so the saved value is limited to int range.
void DDX_Text(CDataExchange* pDX, int nIDC, long& value)
{
    int v = (int)value;
    DDX_Text(pDX, nIDC, v);
    value = v;
}

// The range is 0 to UINT_MAX, so "-1" is rejected instead of wrapping to a large unsigned value.
void DDX_Text(CDataExchange* pDX, int nIDC, UINT& value)
{
    if (pDX->m_bSaveAndValidate) {
        long long v;
        TextToInt(pDX, nIDC, v, 0, UINT_MAX);
        value = (UINT)v;
    } else {
        char buf[32];
        snprintf(buf, sizeof(buf), "%u", value);
        ::SetWindowTextA(pDX->PrepareEditCtrl(nIDC), buf);
    }
}

// value is the raw BM_GETCHECK state: 0 unchecked, 1 checked, 2 indeterminate for three-state
// buttons. Loading sends it back unchanged.
void DDX_Check(CDataExchange* pDX, int nIDC, int& value)
{
    HWND hWnd = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate)
        value = (int)::SendMessageA(hWnd, BM_GETCHECK, 0, 0);
    else
        ::SendMessageA(hWnd, BM_SETCHECK, (WPARAM)value, 0);
}

// Asks the control for its dialog code, so any control answering DLGC_RADIOBUTTON counts, whatever
// its class.
static bool IsRadioButton(HWND hWnd)
{
    return (::SendMessageA(hWnd, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) != 0;
}

// The group runs from nIDC (the first button, with WS_GROUP) to the next
// control that starts a group.
void DDX_Radio(CDataExchange* pDX, int nIDC, int& value)
{
    // While saving, value stays -1 if no button is checked. index counts radio buttons only, so
    // other controls inside the group are skipped. Example: with A, a static, B and C, a checked C
    // gives 2. Loading -1 unchecks every button.
    HWND hWnd = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate)
        value = -1;
    int index = 0;
    do {
        if (IsRadioButton(hWnd)) {
            if (pDX->m_bSaveAndValidate) {
                if (::SendMessageA(hWnd, BM_GETCHECK, 0, 0) == BST_CHECKED)
                    value = index;
            } else {
                ::SendMessageA(hWnd, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
            }
            index++;
        }
        // The first button's own WS_GROUP is never tested, because the test runs after the move.
        // The walk ends at the last sibling or at the next control carrying WS_GROUP.
        hWnd = ::GetWindow(hWnd, GW_HWNDNEXT);
    } while (hWnd && !(::GetWindowLongPtrA(hWnd, GWL_STYLE) & WS_GROUP));
}

void DDX_CBString(CDataExchange* pDX, int nIDC, CString& value)
{
    HWND hWnd = pDX->PrepareCtrl(nIDC);
    // The low two style bits give the combo type, and only a drop-down list has no edit part.
    // Saving from the other types returns the typed text as is.
    bool dropList = (::GetWindowLongPtrA(hWnd, GWL_STYLE) & 3) == CBS_DROPDOWNLIST;
    if (pDX->m_bSaveAndValidate) {
        if (!dropList) {
            value = GetText(hWnd);
            return;
        }
        // A drop-down list with no selection saves an empty string.
        value.Empty();
        LRESULT sel = ::SendMessageA(hWnd, CB_GETCURSEL, 0, 0);
        if (sel != CB_ERR) {
            // n excludes the terminator; GetBufferSetLength(n) leaves room for it, and
            // ReleaseBuffer fixes the final length.
            LRESULT n = ::SendMessageA(hWnd, CB_GETLBTEXTLEN, sel, 0);
            if (n != CB_ERR) {
                ::SendMessageA(hWnd, CB_GETLBTEXT, sel, (LPARAM)value.GetBufferSetLength((int)n));
                value.ReleaseBuffer();
            }
        }
    } else {
        // Selects the first entry that begins with the text; a combo box with
        // an edit part shows the text itself when nothing matches.
        if (::SendMessageA(hWnd, CB_SELECTSTRING, (WPARAM)-1, (LPARAM)value.GetString()) == CB_ERR && !dropList)
            ::SetWindowTextA(hWnd, value);
    }
}

// Saving gives CB_ERR (-1) when nothing is selected. Loading -1 clears the selection.
void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index)
{
    HWND hWnd = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate)
        index = (int)::SendMessageA(hWnd, CB_GETCURSEL, 0, 0);
    else
        ::SendMessageA(hWnd, CB_SETCURSEL, (WPARAM)index, 0);
}

// Saving gives LB_ERR (-1) when nothing is selected. The index is sent to the list box unchecked
// when loading.
void DDX_LBIndex(CDataExchange* pDX, int nIDC, int& index)
{
    HWND hWnd = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate)
        index = (int)::SendMessageA(hWnd, LB_GETCURSEL, 0, 0);
    else
        ::SendMessageA(hWnd, LB_SETCURSEL, (WPARAM)index, 0);
}

// Checks a value that an earlier DDX_Text already saved, so it must follow that call. The control
// refocused on failure is the last one prepared.
void DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars)
{
    if (pDX->m_bSaveAndValidate && value.GetLength() > nChars) {
        CString msg;
        msg.Format("Enter no more than %d characters.", nChars);
        AfxMessageBox(msg, MB_ICONEXCLAMATION);
        pDX->Fail();
    }
}
