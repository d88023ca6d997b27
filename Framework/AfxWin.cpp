/*
 * A small window framework over Win32. Each CWnd is found from its HWND through per-thread maps,
 * and AfxWndProc routes every message of a subclassed or framework-created window to the object's
 * WindowProc. OnWndMsg splits out WM_COMMAND, WM_NOTIFY and control-colour messages and offers
 * them first to the child control by reflection. It then searches the class's message-map chain,
 * where CallHandler casts each stored member pointer back to its signature. CDialog runs modeless
 * dialogs and its own modal loop with the same routing, and CWinApp holds program-wide state and
 * the main message loop that AfxWinMain starts.
 */
#include "AfxWin.h"

#include <memory>
#include <unordered_map>

// ---- Debug helpers ----

namespace
{

void OutputDebugFormatV(const char* pszFormat, va_list args)
{
    char buf[1024];
    // Messages longer than 1023 characters are cut; vsnprintf always terminates the buffer.
    vsnprintf(buf, sizeof(buf), pszFormat, args);
    OutputDebugStringA(buf);
}

void OutputDebugFormat(const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    OutputDebugFormatV(pszFormat, args);
    va_end(args);
}

} // namespace

// Only a debugger reads the trace: without one it is not even formatted, for under
// Wine each OutputDebugString costs about a tenth of a millisecond, listened to or
// not, and a transmission traces hundreds of lines. Failed assertions always go out.
void AfxTrace(const char* pszFormat, ...)
{
    if (!IsDebuggerPresent())
        return;
    va_list args;
    va_start(args, pszFormat);
    OutputDebugFormatV(pszFormat, args);
    va_end(args);
}

void AfxAssertFailed(const char* pszFile, int nLine, const char* pszExpr)
{
    // Breaks into an attached debugger; without one, execution simply continues.
    OutputDebugFormat("Assertion failed: %s, %s(%d)\n", pszExpr, pszFile, nLine);
    if (IsDebuggerPresent())
        DebugBreak();
}

// ---- Per-thread window state ----

namespace
{

// The message being handled on this thread, so Default can pass it on without the handler
// repeating the arguments.
struct CurrentMsg {
    HWND hWnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Maps each HWND to the object that owns it; Attach fills it and Detach empties it. It is per
// thread, so a window is found only on the thread that attached it.
thread_local std::unordered_map<HWND, CWnd*>* t_pPermanentMap;
// Holds objects that FromHandle makes for windows without an owner; the map owns them, and they
// are freed when the message queue runs empty.
thread_local std::unordered_map<HWND, std::unique_ptr<CWnd>>* t_pTempMap;
thread_local CurrentMsg t_currentMsg;
// Set for the length of CreateWindowEx, so the first message reaching AfxWndProc before
// CreateWindowEx returns can attach the new HWND.
thread_local CWnd* t_pWndInit; // window being created by CWnd::CreateEx

std::unordered_map<HWND, CWnd*>& PermanentMap()
{
    if (!t_pPermanentMap)
        t_pPermanentMap = new std::unordered_map<HWND, CWnd*>;
    return *t_pPermanentMap;
}

std::unordered_map<HWND, std::unique_ptr<CWnd>>& TempMap()
{
    if (!t_pTempMap)
        t_pTempMap = new std::unordered_map<HWND, std::unique_ptr<CWnd>>;
    return *t_pTempMap;
}

// Set by the CWinApp constructor; all of the application accessors below read it.
CWinApp* g_pApp;

const char kAfxWndClass[] = "AfxWnd";

} // namespace

// ---- Run-time classes ----

const CRuntimeClass CObject::classCObject = {"CObject", (int)sizeof(CObject), nullptr, nullptr};

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* pBaseClass) const
{
    // Walks m_pBaseClass to the root; a class counts as derived from itself.
    for (const CRuntimeClass* p = this; p; p = p->m_pBaseClass)
        if (p == pBaseClass)
            return TRUE;
    return FALSE;
}

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)
IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)
IMPLEMENT_DYNAMIC(CDialog, CWnd)

// ---- CCmdTarget ----

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap()
{
    // Only the end marker: CCmdTarget handles nothing, and its map has no base.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, AfxSig_end, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const
{
    return GetThisMessageMap();
}

const AFX_MSGMAP_ENTRY* CCmdTarget::FindEntry(const AFX_MSGMAP* pMap, UINT nMessage, UINT nCode, UINT nID)
{
    // Searches the class's own entries before each base map in turn, so a derived entry wins. An
    // entry covers IDs nID..nLastID; e.g. an entry for 100..105 takes ID 103.
    for (; pMap; pMap = pMap->pfnGetBaseMap ? pMap->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = pMap->lpEntries; e->nSig != AfxSig_end; e++) {
            if (e->nMessage == nMessage && e->nCode == nCode && nID >= e->nID && nID <= e->nLastID)
                return e;
        }
    }
    return nullptr;
}

BOOL CCmdTarget::DispatchMsg(UINT nMessage, UINT nCode, UINT nID, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    const AFX_MSGMAP_ENTRY* e = FindEntry(GetMessageMap(), nMessage, nCode, nID);
    if (!e)
        return FALSE;
    LRESULT result = 0;
    // pResult keeps its value when the handler declines the message.
    BOOL handled = CallHandler(e, nMessage, wParam, lParam, &result);
    if (handled && pResult)
        *pResult = result;
    return handled;
}

BOOL CCmdTarget::CallHandler(const AFX_MSGMAP_ENTRY* e, UINT nMessage, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    // Window-message handlers were stored as members of CWnd, the others as
    // members of CCmdTarget; each is cast back to the type it was stored as.
    CWnd* pWnd = static_cast<CWnd*>(this);
    LRESULT& r = *pResult;
    switch (e->nSig) {
    case AfxSig_v_v:
        (pWnd->*reinterpret_cast<void (CWnd::*)()>(e->pfn))();
        break;
    case AfxSig_cmd:
        (this->*reinterpret_cast<void (CCmdTarget::*)()>(e->pfn))();
        break;
    case AfxSig_cmd_range:
        (this->*reinterpret_cast<void (CCmdTarget::*)(UINT)>(e->pfn))(LOWORD(wParam));
        break;
    case AfxSig_b_v:
        r = (pWnd->*reinterpret_cast<BOOL (CWnd::*)()>(e->pfn))();
        break;
    case AfxSig_l_wl:
        r = (this->*reinterpret_cast<LRESULT (CCmdTarget::*)(WPARAM, LPARAM)>(e->pfn))(wParam, lParam);
        break;
    case AfxSig_v_up:
        (pWnd->*reinterpret_cast<void (CWnd::*)(UINT_PTR)>(e->pfn))(wParam);
        break;
    case AfxSig_v_u_l:
        (pWnd->*reinterpret_cast<void (CWnd::*)(UINT, LPARAM)>(e->pfn))((UINT)wParam, lParam);
        break;
    case AfxSig_v_u_u_u:
        (pWnd->*reinterpret_cast<void (CWnd::*)(UINT, UINT, UINT)>(e->pfn))((UINT)wParam, LOWORD(lParam),
                                                                            HIWORD(lParam));
        break;
    case AfxSig_v_u_p:
        (pWnd->*reinterpret_cast<void (CWnd::*)(UINT, CPoint)>(e->pfn))((UINT)wParam, CPoint(lParam));
        break;
    case AfxSig_v_u_i_i:
        (pWnd->*reinterpret_cast<void (CWnd::*)(UINT, int, int)>(e->pfn))((UINT)wParam, (short)LOWORD(lParam),
                                                                          (short)HIWORD(lParam));
        break;
    case AfxSig_v_u_u_W:
        (pWnd->*reinterpret_cast<void (CWnd::*)(UINT, UINT, CWnd*)>(e->pfn))(LOWORD(wParam), (short)HIWORD(wParam),
                                                                             CWnd::FromHandle((HWND)lParam));
        break;
    case AfxSig_b_u_s_p:
        r = (pWnd->*reinterpret_cast<BOOL (CWnd::*)(UINT, short, CPoint)>(e->pfn))(
            LOWORD(wParam), (short)HIWORD(wParam), CPoint(lParam));
        break;
    case AfxSig_v_W:
        (pWnd->*reinterpret_cast<void (CWnd::*)(CWnd*)>(e->pfn))(CWnd::FromHandle((HWND)wParam));
        break;
    case AfxSig_b_D: {
        // The CDC wraps the HDC from wParam only while the handler runs.
        CDC dc((HDC)wParam);
        r = (pWnd->*reinterpret_cast<BOOL (CWnd::*)(CDC*)>(e->pfn))(&dc);
        break;
    }
    case AfxSig_hbr_D_W_u: {
        CDC dc((HDC)wParam);
        r = (LRESULT)(pWnd->*reinterpret_cast<HBRUSH (CWnd::*)(CDC*, CWnd*, UINT)>(e->pfn))(
            &dc, CWnd::FromHandle((HWND)lParam), nMessage - WM_CTLCOLORMSGBOX);
        break;
    }
    case AfxSig_hbr_D_u: {
        // Reflected colour: handled only when the control gives a brush.
        CDC dc((HDC)wParam);
        HBRUSH hbr =
            (this->*reinterpret_cast<HBRUSH (CCmdTarget::*)(CDC*, UINT)>(e->pfn))(&dc, nMessage - WM_CTLCOLORMSGBOX);
        r = (LRESULT)hbr;
        return hbr != nullptr;
    }
    case AfxSig_u_v:
        r = (pWnd->*reinterpret_cast<UINT (CWnd::*)()>(e->pfn))();
        break;
    case AfxSig_b_HELPINFO:
        r = (pWnd->*reinterpret_cast<BOOL (CWnd::*)(HELPINFO*)>(e->pfn))((HELPINFO*)lParam);
        break;
    case AfxSig_h_v:
        r = (LRESULT)(pWnd->*reinterpret_cast<HCURSOR (CWnd::*)()>(e->pfn))();
        break;
    case AfxSig_v_b_u:
        (pWnd->*reinterpret_cast<void (CWnd::*)(BOOL, UINT)>(e->pfn))((BOOL)wParam, (UINT)lParam);
        break;
    case AfxSig_i_CREATE:
        r = (pWnd->*reinterpret_cast<int (CWnd::*)(LPCREATESTRUCT)>(e->pfn))((LPCREATESTRUCT)lParam);
        break;
    case AfxSig_v_NMHDR_pl:
        (this->*reinterpret_cast<void (CCmdTarget::*)(NMHDR*, LRESULT*)>(e->pfn))((NMHDR*)lParam, &r);
        break;
    case AfxSig_b_NMHDR_pl:
        // The handler's own return value decides whether the message counts as handled.
        return (this->*reinterpret_cast<BOOL (CCmdTarget::*)(NMHDR*, LRESULT*)>(e->pfn))((NMHDR*)lParam, &r);
    default:
        // An unknown signature counts as not handled.
        return FALSE;
    }
    return TRUE;
}

// ---- GDI helpers ----

BOOL CDC::FillSolidRect(const RECT* prc, COLORREF cr)
{
    COLORREF old = ::SetBkColor(m_hDC, cr);
    // ExtTextOut with ETO_OPAQUE and no text fills the rectangle with the background colour; the
    // old colour is restored afterwards.
    BOOL ok = ::ExtTextOutA(m_hDC, 0, 0, ETO_OPAQUE, prc, nullptr, 0, nullptr);
    ::SetBkColor(m_hDC, old);
    return ok;
}

// BeginPaint here and EndPaint in the destructor, so the object must live exactly as long as the
// painting of one WM_PAINT.
CPaintDC::CPaintDC(CWnd* pWnd) : m_hWnd(pWnd->m_hWnd)
{
    m_hDC = ::BeginPaint(m_hWnd, &m_ps);
}

CPaintDC::~CPaintDC()
{
    ::EndPaint(m_hWnd, &m_ps);
}

BOOL CGdiObject::DeleteObject()
{
    // An empty object answers FALSE. The handle is cleared even when deletion fails, so it is
    // never deleted twice.
    if (!m_hObject)
        return FALSE;
    BOOL ok = ::DeleteObject(m_hObject);
    m_hObject = nullptr;
    return ok;
}

BOOL CBrush::CreateSolidBrush(COLORREF cr)
{
    // Any previous brush is freed first.
    DeleteObject();
    m_hObject = ::CreateSolidBrush(cr);
    return m_hObject != nullptr;
}

// ---- CWnd ----

CWnd::~CWnd()
{
    // Temporary objects own nothing. A permanent owner destroys its window, which detaches the
    // object through WM_NCDESTROY. The Detach below then covers a window of another thread, one
    // already gone, or one now mapped to another object.
    if (m_hWnd && !m_bTemporary) {
        if (::IsWindow(m_hWnd) && FromHandlePermanent(m_hWnd) == this)
            DestroyWindow();
        if (m_hWnd)
            Detach();
    }
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd)
{
    // Never creates the map; answers null on a thread that never made one.
    if (!hWnd || !t_pPermanentMap)
        return nullptr;
    auto it = t_pPermanentMap->find(hWnd);
    return it == t_pPermanentMap->end() ? nullptr : it->second;
}

CWnd* CWnd::FromHandle(HWND hWnd)
{
    // For a non-null handle this never answers null. A window without an owner gets a temporary
    // object that lasts only until the queue next runs empty.
    if (!hWnd)
        return nullptr;
    if (CWnd* p = FromHandlePermanent(hWnd))
        return p;
    auto& temps = TempMap();
    auto it = temps.find(hWnd);
    if (it != temps.end())
        return it->second.get();
    auto p = std::make_unique<CWnd>();
    p->m_hWnd = hWnd;
    p->m_bTemporary = true;
    CWnd* raw = p.get();
    temps.emplace(hWnd, std::move(p));
    return raw;
}

bool CWnd::HasTempObjects()
{
    return t_pTempMap && !t_pTempMap->empty();
}

void CWnd::DeleteTempMap()
{
    if (!t_pTempMap)
        return;
    // Each handle is cleared and then all objects are freed at once; pointers that FromHandle
    // answered earlier dangle afterwards.
    for (auto& it : *t_pTempMap)
        it.second->m_hWnd = nullptr;
    t_pTempMap->clear();
}

BOOL CWnd::Attach(HWND hWnd)
{
    // Refuses a null handle and an object that already holds a window. A handle already mapped to
    // another object is taken over by this one.
    if (!hWnd || m_hWnd)
        return FALSE;
    m_hWnd = hWnd;
    PermanentMap()[hWnd] = this;
    return TRUE;
}

HWND CWnd::Detach()
{
    HWND hWnd = m_hWnd;
    if (hWnd) {
        auto& map = PermanentMap();
        auto it = map.find(hWnd);
        // The entry is removed only while it still names this object, but m_hWnd is cleared in
        // every case.
        if (it != map.end() && it->second == this)
            map.erase(it);
    }
    m_hWnd = nullptr;
    return hWnd;
}

BOOL CWnd::SubclassWindow(HWND hWnd)
{
    if (!Attach(hWnd))
        return FALSE;
    // Every message now enters AfxWndProc. The previous procedure is kept so DefWindowProc can
    // pass messages on; if it was already AfxWndProc, nothing is kept and the default procedure is
    // used.
    WNDPROC old = (WNDPROC)::SetWindowLongPtrA(hWnd, GWLP_WNDPROC, (LONG_PTR)AfxWndProc);
    if (old != AfxWndProc)
        m_pfnSuper = old;
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent)
{
    HWND hWnd = ::GetDlgItem(pParent->m_hWnd, nID);
    return hWnd ? SubclassWindow(hWnd) : FALSE;
}

HWND CWnd::UnsubclassWindow()
{
    // The saved procedure is put back before detaching, so later messages no longer enter the
    // framework.
    if (m_pfnSuper) {
        ::SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, (LONG_PTR)m_pfnSuper);
        m_pfnSuper = nullptr;
    }
    return Detach();
}

static void RegisterAfxWndClass()
{
    // Registered once per process on first use; a failed registration is tried again on the next
    // call.
    static bool registered;
    if (registered)
        return;
    WNDCLASSA wc = {};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = AfxWndProc;
    wc.hInstance = AfxGetInstanceHandle();
    wc.hCursor = ::LoadCursor(nullptr, IDC_ARROW);
    // A system colour index plus one is the Win32 form for a class background brush.
    wc.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
    wc.lpszClassName = kAfxWndClass;
    registered = ::RegisterClassA(&wc) != 0;
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                    CWnd* pParentWnd, UINT nID, LPVOID lpParam)
{
    // A null class name means the framework's own class, whose procedure is AfxWndProc.
    if (!lpszClassName) {
        RegisterAfxWndClass();
        lpszClassName = kAfxWndClass;
    }
    HWND hParent = pParentWnd ? pParentWnd->m_hWnd : nullptr;
    // For a child window the menu argument carries the control ID.
    HMENU hMenu = (dwStyle & WS_CHILD) ? (HMENU)(UINT_PTR)nID : nullptr;
    // Saved and restored, so creating a window during another window's creation does not lose the
    // outer pending object.
    CWnd* pOldInit = t_pWndInit;
    t_pWndInit = this;
    HWND hWnd = ::CreateWindowExA(dwExStyle, lpszClassName, lpszWindowName, dwStyle, rect.left, rect.top,
                                  rect.right - rect.left, rect.bottom - rect.top, hParent, hMenu,
                                  AfxGetInstanceHandle(), lpParam);
    t_pWndInit = pOldInit;
    if (!hWnd)
        return FALSE;
    // A window of a system class did not pass through AfxWndProc: subclass it now.
    if (!m_hWnd)
        SubclassWindow(hWnd);
    return TRUE;
}

BOOL CWnd::Create(LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                  UINT nID)
{
    return CreateEx(0, lpszClassName, lpszWindowName, dwStyle | WS_CHILD, rect, pParentWnd, nID);
}

BOOL CWnd::DestroyWindow()
{
    if (!m_hWnd)
        return FALSE;
    HWND hWnd = m_hWnd;
    BOOL ok = ::DestroyWindow(hWnd);
    // A window of another thread or one already gone: forget it anyway.
    if (m_hWnd == hWnd && !::IsWindow(hWnd))
        Detach();
    return ok;
}

LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWnd* pWnd = CWnd::FromHandlePermanent(hWnd);
    // The first message of a window made by CreateEx attaches the pending object here, so even the
    // creation messages go through its handlers.
    if (!pWnd && t_pWndInit && !t_pWndInit->m_hWnd) {
        pWnd = t_pWndInit;
        pWnd->Attach(hWnd);
        t_pWndInit = nullptr;
    }
    if (!pWnd)
        return ::DefWindowProcA(hWnd, message, wParam, lParam);

    // Saved and restored because handlers may send messages that enter this procedure again.
    CurrentMsg saved = t_currentMsg;
    t_currentMsg = {hWnd, message, wParam, lParam};
    LRESULT result = pWnd->WindowProc(message, wParam, lParam);
    t_currentMsg = saved;

    // WM_NCDESTROY is a window's last message, so the object is unhooked and detached and then
    // PostNcDestroy runs. This is skipped when a handler already detached the object or another
    // object took the handle.
    if (message == WM_NCDESTROY && CWnd::FromHandlePermanent(hWnd) == pWnd) {
        pWnd->UnsubclassWindow();
        pWnd->PostNcDestroy();
    }
    return result;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    // Messages the map does not handle go to the saved procedure or the default one.
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    return result;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (m_pfnSuper)
        return ::CallWindowProcA(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return ::DefWindowProcA(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default()
{
    // Meaningful only inside a handler: it replays the message that AfxWndProc or DialogProc
    // recorded for this thread.
    return DefWindowProc(t_currentMsg.message, t_currentMsg.wParam, t_currentMsg.lParam);
}

BOOL CWnd::PreTranslateMessage(MSG*)
{
    return FALSE;
}

static bool IsCtlColor(UINT message)
{
    return message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    if (message == WM_COMMAND)
        return OnCommand(wParam, lParam, pResult);
    if (message == WM_NOTIFY)
        return OnNotify(wParam, lParam, pResult);
    if (IsCtlColor(message)) {
        // The window's own handler decides whether the control is asked (see OnCtlColor).
        const AFX_MSGMAP_ENTRY* e = FindEntry(GetMessageMap(), WM_CTLCOLORMSGBOX, 0, 0);
        if (e)
            return CallHandler(e, message, wParam, lParam, pResult);
        // Without such an entry only the control is offered the message; if it declines, the
        // default procedure answers.
        return ReflectToChild((HWND)lParam, message, wParam, lParam, pResult);
    }
    return DispatchMsg(message, 0, 0, wParam, lParam, pResult);
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    HWND hWndCtrl = (HWND)lParam;
    UINT nCode = HIWORD(wParam);
    // Control notifications go to the control first, and the parent's map sees them only when the
    // control declines.
    if (hWndCtrl) {
        if (ReflectToChild(hWndCtrl, WM_COMMAND, wParam, lParam, pResult))
            return TRUE;
    } else {
        nCode = 0; // menus and accelerators
    }
    return DispatchMsg(WM_COMMAND, nCode, LOWORD(wParam), wParam, lParam, pResult);
}

BOOL CWnd::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    NMHDR* pNMHDR = (NMHDR*)lParam;
    if (!pNMHDR)
        return FALSE;
    if (ReflectToChild(pNMHDR->hwndFrom, WM_NOTIFY, wParam, lParam, pResult))
        return TRUE;
    // The parent's entries match on notification code and control ID.
    return DispatchMsg(WM_NOTIFY, pNMHDR->code, (UINT)pNMHDR->idFrom, wParam, lParam, pResult);
}

HBRUSH CWnd::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    LRESULT result = 0;
    // The control is asked first; otherwise Default answers with the standard brush.
    if (pWnd && pDC &&
        ReflectToChild(pWnd->m_hWnd, WM_CTLCOLORMSGBOX + nCtlColor, (WPARAM)pDC->m_hDC, (LPARAM)pWnd->m_hWnd, &result))
        return (HBRUSH)result;
    return (HBRUSH)Default();
}

BOOL CWnd::ReflectToChild(HWND hWndChild, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    CWnd* pChild = FromHandlePermanent(hWndChild);
    // Only controls with a permanent object can take reflected messages.
    return pChild ? pChild->OnChildNotify(message, wParam, lParam, pResult) : FALSE;
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    return ReflectChildNotify(message, wParam, lParam, pResult);
}

BOOL CWnd::ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    if (message == WM_COMMAND)
        return DispatchMsg(WM_REFLECT_BASE + WM_COMMAND, HIWORD(wParam), 0, wParam, lParam, pResult);
    if (message == WM_NOTIFY)
        return DispatchMsg(WM_REFLECT_BASE + WM_NOTIFY, ((NMHDR*)lParam)->code, 0, wParam, lParam, pResult);
    if (IsCtlColor(message)) {
        const AFX_MSGMAP_ENTRY* e = FindEntry(GetMessageMap(), WM_REFLECT_BASE + WM_CTLCOLORMSGBOX, 0, 0);
        return e ? CallHandler(e, message, wParam, lParam, pResult) : FALSE;
    }
    return FALSE;
}

CWnd* CWnd::GetDlgItem(int nID) const
{
    // May answer a temporary object, which must not be kept past the current message.
    return FromHandle(::GetDlgItem(m_hWnd, nID));
}

HWND CWnd::GetDlgItem(int nID, HWND* phWnd) const
{
    HWND h = ::GetDlgItem(m_hWnd, nID);
    if (phWnd)
        *phWnd = h;
    return h;
}

void CWnd::GetWindowText(CString& str) const
{
    int n = ::GetWindowTextLengthA(m_hWnd);
    ::GetWindowTextA(m_hWnd, str.GetBufferSetLength(n), n + 1);
    str.ReleaseBuffer();
}

int CWnd::GetDlgItemText(int nID, CString& str) const
{
    str.Empty();
    HWND h = ::GetDlgItem(m_hWnd, nID);
    if (h) {
        int n = ::GetWindowTextLengthA(h);
        ::GetWindowTextA(h, str.GetBufferSetLength(n), n + 1);
        str.ReleaseBuffer();
    }
    return str.GetLength();
}

BOOL CWnd::ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags)
{
    LONG_PTR style = ::GetWindowLongPtrA(m_hWnd, GWL_STYLE);
    LONG_PTR newStyle = (style & ~(LONG_PTR)dwRemove) | dwAdd;
    // Answers FALSE and leaves the window alone when the style would not change.
    if (style == newStyle)
        return FALSE;
    ::SetWindowLongPtrA(m_hWnd, GWL_STYLE, newStyle);
    if (nFlags)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | nFlags);
    return TRUE;
}

int CWnd::MessageBox(LPCSTR lpszText, LPCSTR lpszCaption, UINT nType)
{
    // A null caption is replaced by the application name.
    return ::MessageBoxA(m_hWnd, lpszText, lpszCaption ? lpszCaption : AfxGetAppName(), nType);
}

BOOL CWnd::UpdateData(BOOL bSaveAndValidate)
{
    CDataExchange dx(this, bSaveAndValidate);
    try {
        // A CUserException from DoDataExchange ends the exchange and answers FALSE; other
        // exceptions propagate.
        DoDataExchange(&dx);
    } catch (const CUserException&) {
        return FALSE;
    }
    return TRUE;
}

// ---- CDialog ----

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_lpszTemplateName(MAKEINTRESOURCEA(nIDTemplate)), m_pParentWnd(pParentWnd)
{
}

CDialog::CDialog(LPCSTR lpszTemplateName, CWnd* pParentWnd)
    : m_lpszTemplateName(lpszTemplateName), m_pParentWnd(pParentWnd)
{
}

INT_PTR CALLBACK CDialog::DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Answering FALSE lets the dialog manager handle the message. After WM_INITDIALOG the window
    // is subclassed, so the object gets its messages through AfxWndProc.
    if (message != WM_INITDIALOG)
        return FALSE;
    // From here on every message of the dialog passes through its map first.
    CDialog* pDlg = reinterpret_cast<CDialog*>(lParam);
    // Subclassed before OnInitDialog, so messages sent during initialisation are already routed to
    // the object.
    if (!pDlg->m_hWnd)
        pDlg->SubclassWindow(hWnd);
    CurrentMsg saved = t_currentMsg;
    t_currentMsg = {hWnd, message, wParam, lParam};
    BOOL result = pDlg->OnInitDialog();
    t_currentMsg = saved;
    // TRUE lets the dialog manager give the focus to the first control.
    return result;
}

BOOL CDialog::CreateFromTemplate(LPCSTR lpszTemplateName, CWnd* pParentWnd)
{
    m_pParentWnd = pParentWnd;
    HWND hParent = pParentWnd ? pParentWnd->m_hWnd : nullptr;
    HWND hWnd = ::CreateDialogParamA(AfxGetResourceHandle(), lpszTemplateName, hParent, DialogProc, (LPARAM)this);
    if (!hWnd) {
        // A failure after WM_INITDIALOG leaves the object attached, so it is detached here and can
        // be used again.
        if (m_hWnd)
            Detach();
        return FALSE;
    }
    return TRUE;
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd)
{
    return Create(MAKEINTRESOURCEA(nIDTemplate), pParentWnd);
}

BOOL CDialog::Create(LPCSTR lpszTemplateName, CWnd* pParentWnd)
{
    m_bModal = false;
    m_lpszTemplateName = lpszTemplateName;
    return CreateFromTemplate(lpszTemplateName, pParentWnd);
}

// The next message of the thread, as GetMessage answers it. Temporary window objects go when the
// queue is empty, before the wait; while there are none, GetMessage alone looks at the queue.
static BOOL NextMessage(MSG& msg)
{
    // While temporary objects exist the queue is polled, and they are freed only once it is empty;
    // GetMessage then waits. A WM_QUIT taken by PeekMessage answers FALSE, as GetMessage would.
    if (CWnd::HasTempObjects()) {
        if (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            return msg.message != WM_QUIT;
        CWnd::DeleteTempMap();
    }
    return ::GetMessageA(&msg, nullptr, 0, 0);
}

// Walks from the message's window up through its parents, offering the
// message to each object's PreTranslateMessage.
static BOOL WalkPreTranslateTree(MSG* pMsg)
{
    // Stops at the first object that takes the message; e.g. a key in a dialog's edit control is
    // offered to the edit's object, then to the dialog's.
    for (HWND hWnd = pMsg->hwnd; hWnd; hWnd = ::GetParent(hWnd)) {
        CWnd* pWnd = CWnd::FromHandlePermanent(hWnd);
        if (pWnd && pWnd->PreTranslateMessage(pMsg))
            return TRUE;
    }
    return FALSE;
}

// Runs a modal dialog on a modeless window: the owner is disabled, the dialog is made with
// CreateDialogParam, and this loop runs until EndDialog clears m_bContinueModal.
INT_PTR CDialog::DoModal()
{
    HWND hParent = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
    // Without a parent, the visible main window becomes the owner.
    if (!hParent) {
        CWnd* pMain = AfxGetMainWnd();
        if (pMain && pMain != this && pMain->m_hWnd && ::IsWindowVisible(pMain->m_hWnd))
            hParent = pMain->m_hWnd;
    }
    bool parentDisabled = false;
    // Only an owner that was enabled is disabled, and so only such an owner is enabled again
    // afterwards.
    if (hParent && ::IsWindowEnabled(hParent)) {
        ::EnableWindow(hParent, FALSE);
        parentDisabled = true;
    }

    m_bModal = true;
    m_bContinueModal = true;
    m_nModalResult = -1;
    HWND hWnd = ::CreateDialogParamA(AfxGetResourceHandle(), m_lpszTemplateName, hParent, DialogProc, (LPARAM)this);
    if (!hWnd) {
        if (m_hWnd)
            Detach();
        m_bModal = false;
        if (parentDisabled)
            ::EnableWindow(hParent, TRUE);
        return -1;
    }

    // EndDialog may already have run during OnInitDialog, in which case the dialog is never shown.
    if (m_bContinueModal && !::IsWindowVisible(hWnd))
        ::ShowWindow(hWnd, SW_SHOWNORMAL);

    MSG msg;
    while (m_bContinueModal) {
        const BOOL got = NextMessage(msg);
        if (got == 0) {
            ::PostQuitMessage((int)msg.wParam); // leave the quit for the outer loop
            break;
        }
        // GetMessage answers -1 on an error, which also ends the loop.
        if (got < 0)
            break;
        if (!WalkPreTranslateTree(&msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        }
    }

    // The dialog is hidden before the owner is enabled and activated again.
    if (m_hWnd)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                       SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
    if (parentDisabled) {
        ::EnableWindow(hParent, TRUE);
        ::SetActiveWindow(hParent);
    }
    if (m_hWnd)
        DestroyWindow();
    m_bModal = false;
    return m_nModalResult;
}

void CDialog::EndDialog(int nResult)
{
    // Modal dialogs only record the result and let the loop end; DoModal destroys the window.
    if (m_bModal) {
        m_nModalResult = nResult;
        m_bContinueModal = false;
        if (m_hWnd)
            ::PostMessageA(m_hWnd, WM_NULL, 0, 0); // wake the modal loop
    } else if (m_hWnd) {
        ::EndDialog(m_hWnd, nResult);
    }
}

BOOL CDialog::PreTranslateMessage(MSG* pMsg)
{
    // Only keyboard and mouse messages go to IsDialogMessage, which handles Tab, arrow keys and
    // the default button.
    bool keyboard = pMsg->message >= WM_KEYFIRST && pMsg->message <= WM_KEYLAST;
    bool mouse = pMsg->message >= WM_MOUSEFIRST && pMsg->message <= WM_MOUSELAST;
    if (!keyboard && !mouse)
        return FALSE;
    return ::IsDialogMessageA(m_hWnd, pMsg);
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    // A failed data exchange keeps the dialog open.
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

// ---- CWinApp ----

const AFX_MSGMAP* CWinApp::GetThisMessageMap()
{
    typedef CWinApp ThisClass;
    // ID_HELP from a menu or accelerator (code 0) goes to OnHelp.
    static const AFX_MSGMAP_ENTRY entries[] = {
        {WM_COMMAND, 0, ID_HELP, ID_HELP, AfxSig_cmd, AFX_HANDLER(void(CCmdTarget::*)(), OnHelp)},
        {0, 0, 0, 0, AfxSig_end, nullptr}};
    // Chains to CCmdTarget's map, so lookups fall through to the base.
    static const AFX_MSGMAP map = {&CCmdTarget::GetThisMessageMap, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CWinApp::GetMessageMap() const
{
    return GetThisMessageMap();
}

CWinApp::CWinApp(LPCSTR lpszAppName) : m_pszAppName(lpszAppName)
{
    // Constructing the application object makes it the one that every accessor below answers.
    g_pApp = this;
    m_hInstance = ::GetModuleHandleA(nullptr);
}

CWinApp::~CWinApp()
{
    if (g_pApp == this)
        g_pApp = nullptr;
}

int CWinApp::Run()
{
    MSG msg;
    for (;;) {
        const BOOL got = NextMessage(msg);
        if (got <= 0)
            break;
        if (!WalkPreTranslateTree(&msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        }
    }
    // WM_QUIT's wParam becomes m_nExitCode before ExitInstance runs.
    m_nExitCode = (int)msg.wParam;
    return ExitInstance();
}

CWinApp* AfxGetApp()
{
    return g_pApp;
}

HINSTANCE AfxGetInstanceHandle()
{
    // Before any application object exists, the executable's own module handle is answered.
    return g_pApp ? g_pApp->m_hInstance : ::GetModuleHandleA(nullptr);
}

HINSTANCE AfxGetResourceHandle()
{
    return AfxGetInstanceHandle();
}

CWnd* AfxGetMainWnd()
{
    return g_pApp ? g_pApp->m_pMainWnd : nullptr;
}

LPCSTR AfxGetAppName()
{
    if (g_pApp && g_pApp->m_pszAppName)
        return g_pApp->m_pszAppName;
    // Without a name of its own the application is named after its file.
    static char name[MAX_PATH];
    if (!name[0]) {
        char path[MAX_PATH];
        DWORD n = ::GetModuleFileNameA(nullptr, path, sizeof(path));
        // A failed or cut-off path falls back to a fixed name.
        if (n == 0 || n >= sizeof(path))
            lstrcpynA(name, "Application", sizeof(name));
        else {
            const char* base = path;
            // Keeps the part after the last slash or backslash and drops the last extension; e.g.
            // dir\app.exe gives app.
            for (const char* p = path; *p; p++)
                if (*p == '\\' || *p == '/')
                    base = p + 1;
            lstrcpynA(name, base, sizeof(name));
            char* dot = strrchr(name, '.');
            if (dot)
                *dot = 0;
        }
    }
    return name;
}

void AfxEnableControlContainer()
{
}

HWND AfxGetSafeOwner()
{
    CWnd* pMain = AfxGetMainWnd();
    HWND hMain = pMain ? pMain->m_hWnd : nullptr;
    // The last active popup of the main window, so a message box sits above an open dialog; null
    // without a main window.
    return hMain ? ::GetLastActivePopup(hMain) : nullptr;
}

int AfxMessageBox(LPCSTR lpszText, UINT nType, UINT)
{
    return ::MessageBoxA(AfxGetSafeOwner(), lpszText, AfxGetAppName(), nType);
}

int AfxMessageBox(UINT nIDPrompt, UINT nType, UINT)
{
    CString text;
    // A missing string resource shows an empty text.
    text.LoadString(nIDPrompt);
    return AfxMessageBox(text, nType);
}

int AfxWinMain(HINSTANCE hInstance, LPSTR, int nCmdShow)
{
    CWinApp* pApp = AfxGetApp();
    if (!pApp)
        return -1;
    pApp->m_hInstance = hInstance;
    pApp->m_nCmdShow = nCmdShow;
    // Common controls are set up before InitInstance, so dialogs made there can use them.
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES | ICC_DATE_CLASSES};
    ::InitCommonControlsEx(&icc);
    // On failure a main window already made is destroyed, and ExitInstance's result becomes the
    // exit code.
    if (!pApp->InitInstance()) {
        if (pApp->m_pMainWnd && pApp->m_pMainWnd->m_hWnd)
            pApp->m_pMainWnd->DestroyWindow();
        return pApp->ExitInstance();
    }
    return pApp->Run();
}
