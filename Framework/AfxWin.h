// Windows, dialogs and the application object of the framework.
#pragma once

#include "AfxCore.h"
#include "AfxMsgMap.h"
#include "AfxString.h"

// Declares the Win32 wrapper layer: run-time class records, message-map command targets, window
// and dialog objects, the application object, and dialog data exchange. Each class built with
// DECLARE_DYNAMIC and IMPLEMENT_DYNAMIC gets a static CRuntimeClass that points to its base's
// record, so IsKindOf can go by the object's dynamic type. CWnd keeps an HWND in m_hWnd and
// forwards most calls to the matching ANSI Win32 function. Messages enter through AfxWndProc and
// reach handlers through CCmdTarget's maps. CDialog adds template creation and a modal loop, and
// CDataExchange carries the copy direction between controls and members for the DDX_ and DDV_
// functions.
class CDataExchange;
class CWinApp;

class CObject;

// Run-time class information: the class's name, its base and, for classes
// made by dynamic creation, a function that makes a new object.
struct CRuntimeClass {
    // Filled with the stringized class name (#theClass) by AFX_IMPLEMENT_RUNTIMECLASS.
    LPCSTR m_lpszClassName;
    int m_nObjectSize;
    // Null for IMPLEMENT_DYNAMIC classes; theClass::CreateObject for IMPLEMENT_DYNCREATE ones.
    CObject* (*m_pfnCreateObject)();
    // Set through RUNTIME_CLASS(baseClass), so the records form a chain from each class up to its
    // base; this chain is what IsDerivedFrom has to work with.
    const CRuntimeClass* m_pBaseClass;

    // Answers nullptr instead of calling through a null pointer, so asking a class made with
    // IMPLEMENT_DYNAMIC for an object gives no object.
    CObject* CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }
    BOOL IsDerivedFrom(const CRuntimeClass* pBaseClass) const;
};

// Token pasting: RUNTIME_CLASS(CWnd) becomes &CWnd::classCWnd, the static record declared by
// DECLARE_DYNAMIC.
#define RUNTIME_CLASS(theClass) (&theClass::class##theClass)

// Ends in a public: section, so members written after it in a class body are public until the next
// access specifier; the override keyword means the class must derive from CObject.
#define DECLARE_DYNAMIC(theClass)                                                                                      \
public:                                                                                                                \
    static const CRuntimeClass class##theClass;                                                                        \
    const CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(theClass)                                                                                    \
    DECLARE_DYNAMIC(theClass)                                                                                          \
    static CObject* CreateObject();

// Defines both the static record and the GetRuntimeClass override, so it must appear exactly once
// per class, in one source file.
#define AFX_IMPLEMENT_RUNTIMECLASS(theClass, baseClass, pfnNew)                                                        \
    const CRuntimeClass theClass::class##theClass = {#theClass, (int)sizeof(theClass), pfnNew,                         \
                                                     RUNTIME_CLASS(baseClass)};                                        \
    const CRuntimeClass* theClass::GetRuntimeClass() const                                                             \
    {                                                                                                                  \
        return RUNTIME_CLASS(theClass);                                                                                \
    }

#define IMPLEMENT_DYNAMIC(theClass, baseClass) AFX_IMPLEMENT_RUNTIMECLASS(theClass, baseClass, nullptr)

// The factory is defined before the record that takes its address. The class needs a default
// constructor, and the caller of CreateObject owns the object returned by new.
#define IMPLEMENT_DYNCREATE(theClass, baseClass)                                                                       \
    CObject* theClass::CreateObject()                                                                                  \
    {                                                                                                                  \
        return new theClass;                                                                                           \
    }                                                                                                                  \
    AFX_IMPLEMENT_RUNTIMECLASS(theClass, baseClass, theClass::CreateObject)

class CObject
{
public:
    virtual ~CObject() = default;
    static const CRuntimeClass classCObject;
    virtual const CRuntimeClass* GetRuntimeClass() const { return &classCObject; }
    // Uses the record returned by the virtual GetRuntimeClass, so the answer follows the object's
    // most-derived class and not the static type of the pointer.
    BOOL IsKindOf(const CRuntimeClass* pClass) const { return GetRuntimeClass()->IsDerivedFrom(pClass); }
};

// A class that handles messages through a message map.
class CCmdTarget : public CObject
{
    // Also declares GetRuntimeClass as an override of CObject's.
    DECLARE_DYNAMIC(CCmdTarget)

public:
    // Calls the handler for the message from this object's map (and its bases'),
    // or returns FALSE when there is none. nCode is the control or notify code
    // and nID the control id for WM_COMMAND and WM_NOTIFY.
    BOOL DispatchMsg(UINT nMessage, UINT nCode, UINT nID, WPARAM wParam, LPARAM lParam, LRESULT* pResult);

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    // Virtual, unlike GetThisMessageMap, so it gives the map of the object's actual class.
    virtual const AFX_MSGMAP* GetMessageMap() const;
    static const AFX_MSGMAP_ENTRY* FindEntry(const AFX_MSGMAP* pMap, UINT nMessage, UINT nCode, UINT nID);
    BOOL CallHandler(const AFX_MSGMAP_ENTRY* pEntry, UINT nMessage, WPARAM wParam, LPARAM lParam, LRESULT* pResult);

    // Protected members can only be reached in a derived class through objects of that class. The
    // friendship lets CWnd call these on any CCmdTarget, for example a child window's.
    friend class CWnd;
};

// Device context wrapper handed to paint and colour handlers.
class CDC
{
public:
    // Not released by the destructor, which is defaulted; the wrapper only borrows the handle.
    HDC m_hDC = nullptr;
    CDC() = default;
    explicit CDC(HDC hDC) : m_hDC(hDC) {}
    virtual ~CDC() = default;
    HDC GetSafeHdc() const { return m_hDC; }
    // Lets a CDC be passed straight to Win32 calls that take an HDC.
    operator HDC() const { return m_hDC; }
    // Like SetBkColor, returns the previous colour, so a handler can restore it.
    COLORREF SetTextColor(COLORREF cr) { return ::SetTextColor(m_hDC, cr); }
    COLORREF SetBkColor(COLORREF cr) { return ::SetBkColor(m_hDC, cr); }
    int SetBkMode(int nMode) { return ::SetBkMode(m_hDC, nMode); }
    HGDIOBJ SelectObject(HGDIOBJ h) { return ::SelectObject(m_hDC, h); }
    BOOL FillSolidRect(const RECT* prc, COLORREF cr);
    int FillRect(const RECT* prc, HBRUSH hbr) { return ::FillRect(m_hDC, prc, hbr); }
    BOOL DrawIcon(int x, int y, HICON hIcon) { return ::DrawIcon(m_hDC, x, y, hIcon); }
};

class CPaintDC : public CDC
{
public:
    explicit CPaintDC(CWnd* pWnd);
    ~CPaintDC() override;
    PAINTSTRUCT m_ps;

private:
    HWND m_hWnd;
};

class CGdiObject : public CObject
{
public:
    HGDIOBJ m_hObject = nullptr;
    // A CGdiObject owns m_hObject: destroying it releases the handle through DeleteObject.
    ~CGdiObject() override { DeleteObject(); }
    BOOL DeleteObject();
    HGDIOBJ GetSafeHandle() const { return m_hObject; }
};

class CBrush : public CGdiObject
{
public:
    CBrush() = default;
    // The result of CreateSolidBrush cannot come out of a constructor.
    explicit CBrush(COLORREF cr) { CreateSolidBrush(cr); }
    BOOL CreateSolidBrush(COLORREF cr);
    // Lets a CBrush be returned from an OnCtlColor handler or passed to FillRect.
    operator HBRUSH() const { return (HBRUSH)m_hObject; }
};

class CWnd : public CCmdTarget
{
    DECLARE_DYNAMIC(CWnd)

public:
    // Null while no window is attached. The inline wrappers below pass it to Win32 without a
    // check, so they need an attached window.
    HWND m_hWnd = nullptr;

    CWnd() = default;
    ~CWnd() override;
    // Copying is forbidden because two objects would both hold the same m_hWnd.
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // The permanent object attached to hWnd, or a temporary wrapper that lives
    // until the thread's next idle time.
    static CWnd* FromHandle(HWND hWnd);
    static CWnd* FromHandlePermanent(HWND hWnd);
    // Temporary objects handed out by FromHandle must not be used after this runs.
    static void DeleteTempMap();
    // Temporary objects of this thread are waiting for DeleteTempMap.
    static bool HasTempObjects();

    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return GetSafeHwnd(); }

    BOOL Attach(HWND hWnd);
    HWND Detach();
    // Routes the window's messages through this object's WindowProc.
    BOOL SubclassWindow(HWND hWnd);
    BOOL SubclassDlgItem(UINT nID, CWnd* pParent);
    HWND UnsubclassWindow();

    BOOL CreateEx(DWORD dwExStyle, LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                  CWnd* pParentWnd, UINT nID, LPVOID lpParam = nullptr);
    BOOL Create(LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                UINT nID);
    virtual BOOL DestroyWindow();

    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    // Default handling of the message being handled now.
    LRESULT Default();

    // Called by the parent for messages it reflects back; TRUE when handled.
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);

    CWnd* GetDlgItem(int nID) const;
    HWND GetDlgItem(int nID, HWND* phWnd) const;
    int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
    // Like GetOwner, SetFocus, GetFocus and SetCapture, goes through FromHandle, so the result may
    // be a temporary object that must not be stored.
    CWnd* GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
    CWnd* GetOwner() const { return FromHandle(::GetWindow(m_hWnd, GW_OWNER)); }
    BOOL ShowWindow(int nCmdShow) { return ::ShowWindow(m_hWnd, nCmdShow); }
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
    BOOL EnableWindow(BOOL bEnable = TRUE) { return ::EnableWindow(m_hWnd, bEnable); }
    BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
    void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE)
    {
        ::MoveWindow(m_hWnd, x, y, nWidth, nHeight, bRepaint);
    }
    void MoveWindow(const RECT* prc, BOOL bRepaint = TRUE)
    {
        // Turns edges into a size: {10,20,110,70} moves to x=10, y=20 with width 100 and height
        // 50.
        MoveWindow(prc->left, prc->top, prc->right - prc->left, prc->bottom - prc->top, bRepaint);
    }
    BOOL SetWindowPos(const CWnd* pInsertAfter, int x, int y, int cx, int cy, UINT nFlags)
    {
        // A null pInsertAfter passes a null HWND, which is HWND_TOP, unless nFlags has
        // SWP_NOZORDER.
        return ::SetWindowPos(m_hWnd, pInsertAfter ? pInsertAfter->m_hWnd : nullptr, x, y, cx, cy, nFlags);
    }
    void GetWindowRect(LPRECT prc) const { ::GetWindowRect(m_hWnd, prc); }
    void GetClientRect(LPRECT prc) const { ::GetClientRect(m_hWnd, prc); }
    void ScreenToClient(LPPOINT ppt) const { ::ScreenToClient(m_hWnd, ppt); }
    void ClientToScreen(LPPOINT ppt) const { ::ClientToScreen(m_hWnd, ppt); }
    void Invalidate(BOOL bErase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, bErase); }
    void InvalidateRect(const RECT* prc, BOOL bErase = TRUE) { ::InvalidateRect(m_hWnd, prc, bErase); }
    void UpdateWindow() { ::UpdateWindow(m_hWnd); }
    // Calls with FALSE and TRUE come in pairs; after TRUE, the window usually still has to be
    // invalidated to show the changes.
    void SetRedraw(BOOL bRedraw = TRUE) { ::SendMessageA(m_hWnd, WM_SETREDRAW, bRedraw, 0); }
    BOOL RedrawWindow(const RECT* prc = nullptr, HRGN hrgn = nullptr,
                      UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE)
    {
        return ::RedrawWindow(m_hWnd, prc, hrgn, flags);
    }
    void SetWindowText(LPCSTR psz) { ::SetWindowTextA(m_hWnd, psz); }
    void GetWindowText(CString& str) const;
    int GetWindowTextLength() const { return ::GetWindowTextLengthA(m_hWnd); }
    void SetDlgItemText(int nID, LPCSTR psz) { ::SetDlgItemTextA(m_hWnd, nID, psz); }
    int GetDlgItemText(int nID, CString& str) const;
    void SetDlgItemInt(int nID, UINT nValue, BOOL bSigned = TRUE) { ::SetDlgItemInt(m_hWnd, nID, nValue, bSigned); }
    UINT GetDlgItemInt(int nID, BOOL* pTrans = nullptr, BOOL bSigned = TRUE) const
    {
        // pTrans receives whether the text was a valid number. Win32 answers 0 when it was not, so
        // a 0 result is only reliable when pTrans is checked.
        return ::GetDlgItemInt(m_hWnd, nID, pTrans, bSigned);
    }
    void CheckRadioButton(int nFirst, int nLast, int nCheck) { ::CheckRadioButton(m_hWnd, nFirst, nLast, nCheck); }
    UINT IsDlgButtonChecked(int nID) const { return ::IsDlgButtonChecked(m_hWnd, nID); }
    void CheckDlgButton(int nID, UINT nCheck) { ::CheckDlgButton(m_hWnd, nID, nCheck); }
    // Styles fit in a DWORD but come back as LONG_PTR from GetWindowLongPtrA.
    LONG_PTR GetStyle() const { return ::GetWindowLongPtrA(m_hWnd, GWL_STYLE); }
    LONG_PTR GetExStyle() const { return ::GetWindowLongPtrA(m_hWnd, GWL_EXSTYLE); }
    BOOL ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);
    CWnd* SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
    static CWnd* GetFocus() { return FromHandle(::GetFocus()); }
    CWnd* SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }
    BOOL SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }
    void BringWindowToTop() { ::BringWindowToTop(m_hWnd); }
    // Win32 answers null when the window uses the system font.
    HFONT GetFont() const { return (HFONT)::SendMessageA(m_hWnd, WM_GETFONT, 0, 0); }
    void SetFont(HFONT hFont, BOOL bRedraw = TRUE) { ::SendMessageA(m_hWnd, WM_SETFONT, (WPARAM)hFont, bRedraw); }
    HMENU GetSystemMenu(BOOL bRevert) const { return ::GetSystemMenu(m_hWnd, bRevert); }
    HICON SetIcon(HICON hIcon, BOOL bBigIcon)
    {
        // TRUE passes wParam 1 (ICON_BIG) and FALSE passes 0 (ICON_SMALL); the result is the icon
        // that was there before.
        return (HICON)::SendMessageA(m_hWnd, WM_SETICON, bBigIcon, (LPARAM)hIcon);
    }
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC pfn = nullptr)
    {
        // With pfn null, the timer posts WM_TIMER to this window, where OnTimer receives it. Win32
        // answers 0 on failure.
        return ::SetTimer(m_hWnd, nIDEvent, nElapse, pfn);
    }
    BOOL KillTimer(UINT_PTR nIDEvent) { return ::KillTimer(m_hWnd, nIDEvent); }
    LRESULT SendMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const
    {
        // Synchronous: the result comes back once the window has handled the message. PostMessage
        // only queues it and reports whether queuing worked.
        return ::SendMessageA(m_hWnd, msg, wParam, lParam);
    }
    BOOL PostMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const
    {
        return ::PostMessageA(m_hWnd, msg, wParam, lParam);
    }
    int MessageBox(LPCSTR lpszText, LPCSTR lpszCaption = nullptr, UINT nType = MB_OK);
    // Because CUserException is caught here, a failed validation shows as the BOOL result and not
    // as an exception reaching the caller.
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
    // Empty by default; a dialog overrides it with its DDX_ and DDV_ calls, which check
    // pDX->m_bSaveAndValidate for the direction.
    virtual void DoDataExchange(CDataExchange* pDX) {}

    // Default handlers: each hands the current message to the default window procedure.
    void OnPaint() { Default(); }
    // These handlers are not virtual: one with the same name in a derived class hides the base
    // handler and is reached only through a message map entry.
    void OnDestroy() { Default(); }
    void OnClose() { Default(); }
    // Under WM_CREATE rules, -1 cancels the window's creation and 0 lets it go on.
    int OnCreate(LPCREATESTRUCT) { return (int)Default(); }
    void OnTimer(UINT_PTR) { Default(); }
    void OnSysCommand(UINT, LPARAM) { Default(); }
    void OnKeyDown(UINT, UINT, UINT) { Default(); }
    void OnKeyUp(UINT, UINT, UINT) { Default(); }
    void OnChar(UINT, UINT, UINT) { Default(); }
    void OnSysKeyDown(UINT, UINT, UINT) { Default(); }
    void OnMouseMove(UINT, CPoint) { Default(); }
    void OnLButtonDown(UINT, CPoint) { Default(); }
    void OnLButtonUp(UINT, CPoint) { Default(); }
    void OnLButtonDblClk(UINT, CPoint) { Default(); }
    void OnRButtonDown(UINT, CPoint) { Default(); }
    void OnRButtonUp(UINT, CPoint) { Default(); }
    void OnSize(UINT, int, int) { Default(); }
    void OnVScroll(UINT, UINT, CWnd*) { Default(); }
    void OnHScroll(UINT, UINT, CWnd*) { Default(); }
    BOOL OnMouseWheel(UINT, short, CPoint) { return (BOOL)Default(); }
    void OnSetFocus(CWnd*) { Default(); }
    void OnKillFocus(CWnd*) { Default(); }
    // Nonzero tells Windows the background has been erased.
    BOOL OnEraseBkgnd(CDC*) { return (BOOL)Default(); }
    UINT OnGetDlgCode() { return (UINT)Default(); }
    BOOL OnHelpInfo(HELPINFO*) { return (BOOL)Default(); }
    HCURSOR OnQueryDragIcon() { return (HCURSOR)Default(); }
    void OnShowWindow(BOOL, UINT) { Default(); }
    // Offers the colour request to the control's own CtlColor first (reflection),
    // then to the default procedure; a window's own OnCtlColor that does not
    // call this one leaves the control's handler out.
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);

protected:
    // Finds and calls the handler of a message; FALSE sends it to DefWindowProc.
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    // Offers a message from a child control back to that control's own map.
    static BOOL ReflectToChild(HWND hWndChild, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    BOOL ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    // Empty hook that runs once the window has received its last message; CDialog overrides it.
    virtual void PostNcDestroy() {}

    WNDPROC m_pfnSuper = nullptr; // window procedure we replaced, if any
    bool m_bTemporary = false;

    // Lets the window procedure reach OnWndMsg, m_pfnSuper and the other protected state.
    friend LRESULT CALLBACK AfxWndProc(HWND, UINT, WPARAM, LPARAM);
    friend class CDialog;
};

LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

class CDialog : public CWnd
{
    DECLARE_DYNAMIC(CDialog)

public:
    CDialog() = default;
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    explicit CDialog(LPCSTR lpszTemplateName, CWnd* pParentWnd = nullptr);

    // Runs the dialog with its own message loop until EndDialog; answers the
    // EndDialog result, or -1 when the dialog cannot be created.
    virtual INT_PTR DoModal();
    // Modeless creation; the dialog stays until DestroyWindow.
    BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    BOOL Create(LPCSTR lpszTemplateName, CWnd* pParentWnd = nullptr);
    void EndDialog(int nResult);
    BOOL PreTranslateMessage(MSG* pMsg) override;

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();

    void NextDlgCtrl() const { ::SendMessageA(m_hWnd, WM_NEXTDLGCTL, 0, 0); }
    // Dereferences pWndCtrl, so it must not be null. lParam TRUE tells the dialog that wParam is a
    // control handle; NextDlgCtrl's 0, 0 moves the focus to the next control instead.
    void GotoDlgCtrl(CWnd* pWndCtrl) { ::SendMessageA(m_hWnd, WM_NEXTDLGCTL, (WPARAM)pWndCtrl->m_hWnd, TRUE); }
    // DM_SETDEFID makes nID the button that Enter presses.
    void SetDefID(UINT nID) { ::SendMessageA(m_hWnd, DM_SETDEFID, nID, 0); }

    // The dialog runs in DoModal's loop (from its WM_INITDIALOG on).
    bool IsModal() const { return m_bModal; }

protected:
    DECLARE_MESSAGE_MAP()

protected:
    LPCSTR m_lpszTemplateName = nullptr;
    CWnd* m_pParentWnd = nullptr;
    BOOL CreateFromTemplate(LPCSTR lpszTemplateName, CWnd* pParentWnd);
    // A dialog procedure returns INT_PTR, where TRUE means handled, unlike WindowProc's LRESULT.
    static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    // Clears m_bContinueModal once the window is gone, where CWnd's hook does nothing.
    void PostNcDestroy() override { m_bContinueModal = false; }

private:
    bool m_bModal = false;
    bool m_bContinueModal = false;
    // Starts at -1, the same value DoModal answers when the dialog cannot be created.
    int m_nModalResult = -1;
};

class CWinApp : public CCmdTarget
{
public:
    explicit CWinApp(LPCSTR lpszAppName = nullptr);
    ~CWinApp() override;

    HINSTANCE m_hInstance = nullptr;
    LPCSTR m_pszAppName = nullptr;
    CWnd* m_pMainWnd = nullptr;
    // The show state defaults to SW_SHOWNORMAL.
    int m_nCmdShow = SW_SHOWNORMAL;

    // The default answers TRUE.
    virtual BOOL InitInstance() { return TRUE; }
    // Answers m_nExitCode, which starts at 0.
    virtual int ExitInstance() { return m_nExitCode; }
    // Message loop for applications whose InitInstance answers TRUE.
    virtual int Run();
    // Both are no-ops, kept so existing calls and map entries still compile.
    void OnHelp() {}
    void Enable3dControlsStatic() {}

protected:
    int m_nExitCode = 0;
    DECLARE_MESSAGE_MAP()
};

CWinApp* AfxGetApp();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
CWnd* AfxGetMainWnd();
LPCSTR AfxGetAppName();
void AfxEnableControlContainer();
// Plain message box owned by the main window, captioned with the application name.
// The owner of a box opened without one: the main window's last active pop-up.
HWND AfxGetSafeOwner();
// The overload taking text defaults nIDHelp to 0, and the one taking a string id defaults it to
// (UINT)-1.
int AfxMessageBox(LPCSTR lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);
int AfxMessageBox(UINT nIDPrompt, UINT nType = MB_OK, UINT nIDHelp = (UINT)-1);
// The program's entry: InitInstance, then Run when it answers TRUE.
int AfxWinMain(HINSTANCE hInstance, LPSTR lpCmdLine, int nCmdShow);

// ---- Dialog data exchange ----

// Thrown by CDataExchange::Fail and caught in UpdateData: it ends the exchange
// so the members after the failing one keep their values.
class CUserException
{
};

class CDataExchange
{
public:
    // The members are set in declaration order, which matches this initializer list.
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate) : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}
    // TRUE copies from the controls into the members; FALSE fills the controls from the members.
    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
    HWND PrepareCtrl(int nIDC);
    // Does the same as PrepareCtrl here; edit controls get no extra step.
    HWND PrepareEditCtrl(int nIDC) { return PrepareCtrl(nIDC); }
    // Declared noreturn because it ends by throwing CUserException, so code after a Fail call
    // never runs.
    [[noreturn]] void Fail();

private:
    HWND m_hWndLastControl = nullptr;
};

// Attaches rControl to the control nIDC, so the member object then stands for that dialog control.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);
void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);
void DDX_Text(CDataExchange* pDX, int nIDC, int& value);
void DDX_Text(CDataExchange* pDX, int nIDC, UINT& value);
void DDX_Text(CDataExchange* pDX, int nIDC, long& value);
void DDX_Check(CDataExchange* pDX, int nIDC, int& value);
void DDX_Radio(CDataExchange* pDX, int nIDC, int& value);
void DDX_CBString(CDataExchange* pDX, int nIDC, CString& value);
// Exchanges the selected position in a combo box, where DDX_CBString exchanges its text.
void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index);
void DDX_LBIndex(CDataExchange* pDX, int nIDC, int& index);
// Takes the member value and not the control, so it checks what the DDX call before it has just
// read.
void DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars);
