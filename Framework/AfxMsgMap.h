// Message maps: one static table of entries per class, chained to the table of
// its base class. A handler is stored as a pointer to a member function of
// CCmdTarget together with its signature, and called back with the arguments
// unpacked from the message.
#pragma once

#include "AfxCore.h"

class CCmdTarget;
class CWnd;
class CDC;
struct AFX_MSGMAP;
// The one stored handler type. Every entry's handler is reinterpret-cast to this no-argument form
// and must be cast back to the type matching its nSig before it is called.
typedef void (CCmdTarget::*AFX_PMSG)();

// Reflected messages are looked up in the control's own map as this base plus
// the original message.
#define WM_REFLECT_BASE 0xBC00

// Tells the caller how to unpack the message for the handler. AfxSig_end is zero and marks the
// entry that ends each table.
enum AfxSig {
    AfxSig_end = 0,
    AfxSig_v_v,        // void ()
    AfxSig_b_v,        // BOOL ()
    AfxSig_l_wl,       // LRESULT (WPARAM, LPARAM)
    AfxSig_v_up,       // void (UINT_PTR)          WM_TIMER
    AfxSig_v_u_l,      // void (UINT, LPARAM)      WM_SYSCOMMAND
    AfxSig_v_u_u_u,    // void (UINT, UINT, UINT)  key messages
    AfxSig_v_u_p,      // void (UINT, CPoint)      mouse messages
    AfxSig_v_u_i_i,    // void (UINT, int, int)    WM_SIZE
    AfxSig_v_u_u_W,    // void (UINT, UINT, CWnd*) scroll messages
    AfxSig_b_u_s_p,    // BOOL (UINT, short, CPoint) WM_MOUSEWHEEL
    AfxSig_v_W,        // void (CWnd*)             focus messages
    AfxSig_b_D,        // BOOL (CDC*)              WM_ERASEBKGND
    AfxSig_hbr_D_W_u,  // HBRUSH (CDC*, CWnd*, UINT) WM_CTLCOLOR
    AfxSig_hbr_D_u,    // HBRUSH (CDC*, UINT)      reflected WM_CTLCOLOR
    AfxSig_u_v,        // UINT ()                  WM_GETDLGCODE
    AfxSig_b_HELPINFO, // BOOL (HELPINFO*)         WM_HELPINFO
    AfxSig_h_v,        // HCURSOR ()               WM_QUERYDRAGICON
    AfxSig_v_b_u,      // void (BOOL, UINT)        WM_SHOWWINDOW
    AfxSig_i_CREATE,   // int (LPCREATESTRUCT)     WM_CREATE
    AfxSig_v_NMHDR_pl, // void (NMHDR*, LRESULT*)  WM_NOTIFY
    AfxSig_b_NMHDR_pl, // BOOL (NMHDR*, LRESULT*)  reflected WM_NOTIFY that may pass on
    AfxSig_cmd,        // void ()                  WM_COMMAND
    AfxSig_cmd_range,  // void (UINT)              WM_COMMAND over a range of ids
};

// An entry is matched by its message, then its code, and then the id falling between nID and
// nLastID.
struct AFX_MSGMAP_ENTRY {
    UINT nMessage; // window message
    UINT nCode;    // control code or WM_NOTIFY code
    UINT nID;      // control id (0 for window messages)
    // ON_COMMAND and ON_CONTROL set this equal to nID, a range of one. Window-message and
    // reflected entries leave both ids 0.
    UINT nLastID;  // last id of a range
    // Holds an AfxSig value, widened to UINT_PTR.
    UINT_PTR nSig; // AfxSig
    AFX_PMSG pfn;
};

// A lookup that finds nothing in lpEntries continues with the table returned by pfnGetBaseMap,
// walking up class by class.
struct AFX_MSGMAP {
    // Points to the base class's GetThisMessageMap. The base table is a function-local static, so
    // it is built on its first call and then reached on demand.
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    // The first entry of a list that ends with an entry whose nSig is AfxSig_end.
    const AFX_MSGMAP_ENTRY* lpEntries;
};

// Pairs the virtual GetMessageMap with the static GetThisMessageMap. The override keyword requires
// a base class declaring a virtual GetMessageMap. The macro ends by switching to private, so class
// members written after it are private.
#define DECLARE_MESSAGE_MAP()                                                                                          \
protected:                                                                                                             \
    static const AFX_MSGMAP* GetThisMessageMap();                                                                      \
    const AFX_MSGMAP* GetMessageMap() const override;                                                                  \
                                                                                                                       \
private:

// Defines both functions and opens the entry array; the entry macros go between this and
// END_MESSAGE_MAP. ThisClass is the class AFX_HANDLER takes handlers from. TheBaseClass is the
// class whose table END_MESSAGE_MAP links to.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                                         \
    const AFX_MSGMAP* theClass::GetMessageMap() const                                                                  \
    {                                                                                                                  \
        return GetThisMessageMap();                                                                                    \
    }                                                                                                                  \
    const AFX_MSGMAP* theClass::GetThisMessageMap()                                                                    \
    {                                                                                                                  \
        using ThisClass [[maybe_unused]] = theClass;                                                                   \
        using TheBaseClass [[maybe_unused]] = baseClass;                                                               \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {

// Appends the terminating entry with AfxSig_end and a null handler, then closes the array. It
// builds the static map linked to the base's GetThisMessageMap and closes the function. The base's
// protected GetThisMessageMap is reachable here because theClass derives from it.
#define END_MESSAGE_MAP()                                                                                              \
    {                                                                                                                  \
        0, 0, 0, 0, AfxSig_end, (AFX_PMSG)0                                                                            \
    }                                                                                                                  \
    }                                                                                                                  \
    ;                                                                                                                  \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]};                      \
    return &messageMap;                                                                                                \
    }

// A handler of ThisClass cast to the stored form through the signature type.
#define AFX_HANDLER(type, fn) reinterpret_cast<AFX_PMSG>(static_cast<type>(&ThisClass::fn))

// A plain window-message entry: code, id and last id are all 0.
#define AFX_WM(msg, sig, type, fn) {msg, 0, 0, 0, sig, AFX_HANDLER(type, fn)},

// Each ON_WM_ macro expects a handler with exactly the given name and signature in ThisClass or a
// base. The static_cast in AFX_HANDLER rejects a mismatch at compile time. Because the type is a
// CWnd member pointer, ThisClass must derive from CWnd.
#define ON_WM_PAINT() AFX_WM(WM_PAINT, AfxSig_v_v, void (CWnd::*)(), OnPaint)
#define ON_WM_DESTROY() AFX_WM(WM_DESTROY, AfxSig_v_v, void (CWnd::*)(), OnDestroy)
#define ON_WM_CLOSE() AFX_WM(WM_CLOSE, AfxSig_v_v, void (CWnd::*)(), OnClose)
// The handler gets the creation structure and returns an int.
#define ON_WM_CREATE() AFX_WM(WM_CREATE, AfxSig_i_CREATE, int (CWnd::*)(LPCREATESTRUCT), OnCreate)
#define ON_WM_TIMER() AFX_WM(WM_TIMER, AfxSig_v_up, void (CWnd::*)(UINT_PTR), OnTimer)
#define ON_WM_SYSCOMMAND() AFX_WM(WM_SYSCOMMAND, AfxSig_v_u_l, void (CWnd::*)(UINT, LPARAM), OnSysCommand)
// The key-message macros share one handler signature.
#define ON_WM_KEYDOWN() AFX_WM(WM_KEYDOWN, AfxSig_v_u_u_u, void (CWnd::*)(UINT, UINT, UINT), OnKeyDown)
#define ON_WM_KEYUP() AFX_WM(WM_KEYUP, AfxSig_v_u_u_u, void (CWnd::*)(UINT, UINT, UINT), OnKeyUp)
#define ON_WM_CHAR() AFX_WM(WM_CHAR, AfxSig_v_u_u_u, void (CWnd::*)(UINT, UINT, UINT), OnChar)
#define ON_WM_SYSKEYDOWN() AFX_WM(WM_SYSKEYDOWN, AfxSig_v_u_u_u, void (CWnd::*)(UINT, UINT, UINT), OnSysKeyDown)
// The mouse-button and mouse-move macros share one handler signature: flags plus a CPoint.
#define ON_WM_MOUSEMOVE() AFX_WM(WM_MOUSEMOVE, AfxSig_v_u_p, void (CWnd::*)(UINT, CPoint), OnMouseMove)
#define ON_WM_LBUTTONDOWN() AFX_WM(WM_LBUTTONDOWN, AfxSig_v_u_p, void (CWnd::*)(UINT, CPoint), OnLButtonDown)
#define ON_WM_LBUTTONUP() AFX_WM(WM_LBUTTONUP, AfxSig_v_u_p, void (CWnd::*)(UINT, CPoint), OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() AFX_WM(WM_LBUTTONDBLCLK, AfxSig_v_u_p, void (CWnd::*)(UINT, CPoint), OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() AFX_WM(WM_RBUTTONDOWN, AfxSig_v_u_p, void (CWnd::*)(UINT, CPoint), OnRButtonDown)
#define ON_WM_RBUTTONUP() AFX_WM(WM_RBUTTONUP, AfxSig_v_u_p, void (CWnd::*)(UINT, CPoint), OnRButtonUp)
// The handler takes a UINT and two ints.
#define ON_WM_SIZE() AFX_WM(WM_SIZE, AfxSig_v_u_i_i, void (CWnd::*)(UINT, int, int), OnSize)
// Both scroll macros take a UINT, a UINT and a CWnd*.
#define ON_WM_VSCROLL() AFX_WM(WM_VSCROLL, AfxSig_v_u_u_W, void (CWnd::*)(UINT, UINT, CWnd*), OnVScroll)
#define ON_WM_HSCROLL() AFX_WM(WM_HSCROLL, AfxSig_v_u_u_W, void (CWnd::*)(UINT, UINT, CWnd*), OnHScroll)
// The handler returns BOOL, with a short as its middle argument.
#define ON_WM_MOUSEWHEEL() AFX_WM(WM_MOUSEWHEEL, AfxSig_b_u_s_p, BOOL (CWnd::*)(UINT, short, CPoint), OnMouseWheel)
#define ON_WM_SETFOCUS() AFX_WM(WM_SETFOCUS, AfxSig_v_W, void (CWnd::*)(CWnd*), OnSetFocus)
#define ON_WM_KILLFOCUS() AFX_WM(WM_KILLFOCUS, AfxSig_v_W, void (CWnd::*)(CWnd*), OnKillFocus)
// The handler gets a CDC* and answers BOOL.
#define ON_WM_ERASEBKGND() AFX_WM(WM_ERASEBKGND, AfxSig_b_D, BOOL (CWnd::*)(CDC*), OnEraseBkgnd)
#define ON_WM_GETDLGCODE() AFX_WM(WM_GETDLGCODE, AfxSig_u_v, UINT (CWnd::*)(), OnGetDlgCode)
// Named for the HELPINFO argument, the entry is keyed on WM_HELP.
#define ON_WM_HELPINFO() AFX_WM(WM_HELP, AfxSig_b_HELPINFO, BOOL (CWnd::*)(HELPINFO*), OnHelpInfo)
#define ON_WM_QUERYDRAGICON() AFX_WM(WM_QUERYDRAGICON, AfxSig_h_v, HCURSOR (CWnd::*)(), OnQueryDragIcon)
#define ON_WM_SHOWWINDOW() AFX_WM(WM_SHOWWINDOW, AfxSig_v_b_u, void (CWnd::*)(BOOL, UINT), OnShowWindow)
// All WM_CTLCOLOR* messages, as the one WM_CTLCOLOR of 16-bit Windows.
#define ON_WM_CTLCOLOR() AFX_WM(WM_CTLCOLORMSGBOX, AfxSig_hbr_D_W_u, HBRUSH (CWnd::*)(CDC*, CWnd*, UINT), OnCtlColor)
// Keyed on the reflected base plus WM_CTLCOLORMSGBOX and looked up in the control's own map. The
// handler must be named CtlColor, and its CCmdTarget member type needs no CWnd base.
#define ON_WM_CTLCOLOR_REFLECT()                                                                                       \
    AFX_WM(WM_REFLECT_BASE + WM_CTLCOLORMSGBOX, AfxSig_hbr_D_u, HBRUSH(CCmdTarget::*)(CDC*, UINT), CtlColor)

// The handler gets the raw wParam and lParam and returns the LRESULT itself.
#define ON_MESSAGE(msg, fn) AFX_WM(msg, AfxSig_l_wl, LRESULT (CCmdTarget::*)(WPARAM, LPARAM), fn)

// The id goes in both nID and nLastID with code 0, and the handler takes no arguments.
#define ON_COMMAND(id, fn) {WM_COMMAND, 0, (UINT)(id), (UINT)(id), AfxSig_cmd, AFX_HANDLER(void(CCmdTarget::*)(), fn)},
// Covers the ids from id through idLast inclusive; the handler takes one UINT.
#define ON_COMMAND_RANGE(id, idLast, fn)                                                                               \
    {WM_COMMAND, 0, (UINT)(id), (UINT)(idLast), AfxSig_cmd_range, AFX_HANDLER(void(CCmdTarget::*)(UINT), fn)},
// Matches a notification code from one control id, with a handler taking no arguments.
#define ON_CONTROL(code, id, fn)                                                                                       \
    {WM_COMMAND, (UINT)(code), (UINT)(id), (UINT)(id), AfxSig_cmd, AFX_HANDLER(void(CCmdTarget::*)(), fn)},
// Each named notification is ON_CONTROL with its code filled in.
#define ON_BN_CLICKED(id, fn) ON_CONTROL(BN_CLICKED, id, fn)
#define ON_BN_DOUBLECLICKED(id, fn) ON_CONTROL(BN_DOUBLECLICKED, id, fn)
#define ON_EN_CHANGE(id, fn) ON_CONTROL(EN_CHANGE, id, fn)
#define ON_EN_SETFOCUS(id, fn) ON_CONTROL(EN_SETFOCUS, id, fn)
#define ON_EN_KILLFOCUS(id, fn) ON_CONTROL(EN_KILLFOCUS, id, fn)
#define ON_CBN_SELCHANGE(id, fn) ON_CONTROL(CBN_SELCHANGE, id, fn)
#define ON_LBN_SELCHANGE(id, fn) ON_CONTROL(LBN_SELCHANGE, id, fn)
#define ON_LBN_DBLCLK(id, fn) ON_CONTROL(LBN_DBLCLK, id, fn)
// Reflected entries are found in the control's own map, so they carry no id and match on the code
// alone.
#define ON_CONTROL_REFLECT(code, fn)                                                                                   \
    {WM_REFLECT_BASE + WM_COMMAND, (UINT)(code), 0, 0, AfxSig_cmd, AFX_HANDLER(void(CCmdTarget::*)(), fn)},
#define ON_EN_CHANGE_REFLECT(fn) ON_CONTROL_REFLECT(EN_CHANGE, fn)

// Matches a WM_NOTIFY code from one control id. The handler gets the NMHDR and a pointer to the
// result.
#define ON_NOTIFY(code, id, fn)                                                                                        \
    {WM_NOTIFY,  (UINT)(code),      (UINT)(id),                                                                        \
     (UINT)(id), AfxSig_v_NMHDR_pl, AFX_HANDLER(void(CCmdTarget::*)(NMHDR*, LRESULT*), fn)},
// The reflected form of ON_NOTIFY, matched by code alone in the control's own map.
#define ON_NOTIFY_REFLECT(code, fn)                                                                                    \
    {WM_REFLECT_BASE + WM_NOTIFY,                                                                                      \
     (UINT)(code),                                                                                                     \
     0,                                                                                                                \
     0,                                                                                                                \
     AfxSig_v_NMHDR_pl,                                                                                                \
     AFX_HANDLER(void(CCmdTarget::*)(NMHDR*, LRESULT*), fn)},
// As ON_NOTIFY_REFLECT, but the handler answers FALSE to let the parent see it too.
#define ON_NOTIFY_REFLECT_EX(code, fn)                                                                                 \
    {WM_REFLECT_BASE + WM_NOTIFY,                                                                                      \
     (UINT)(code),                                                                                                     \
     0,                                                                                                                \
     0,                                                                                                                \
     AfxSig_b_NMHDR_pl,                                                                                                \
     AFX_HANDLER(BOOL(CCmdTarget::*)(NMHDR*, LRESULT*), fn)},
