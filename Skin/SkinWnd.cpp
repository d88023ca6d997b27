// The window half of the skin object: painting from the back buffer, mouse
// tracking with notifications to the dialog, and hot keys.
#include "Skin.h"

// Routes each subclassed window's messages to its skin object, which paints from a back buffer
// built on a paint, turns mouse messages into leave, button, click and hover notifications sent to
// the window as m_nNotifyMsg, and fires hot-key commands on key release. Notifications go through
// SendMessageA, so a handler may detach the skin; each caller snapshots m_nDetaches first and
// stops touching elements once it has changed. Every message except WM_ERASEBKGND still reaches
// the old window procedure afterwards. The button flags kept here are global, shared by all skins.
WPARAM g_skinLastMouseFlags = 0;

LRESULT CALLBACK SkinWndProc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam)
{
    // Linear search over every registered skin; a window with none gets default handling.
    for (CSkin* pSkin = g_skinWindows.GetHead(); pSkin; pSkin = pSkin->GetNext()) {
        if (pSkin->GetHwnd() == hWnd)
            return pSkin->WindowProc(nMsg, wParam, lParam);
    }
    return DefWindowProcA(hWnd, nMsg, wParam, lParam);
}

void CSkin::Notify(CSkinElement* pElement, int nCode)
{
    if (pElement->GetId() != 0)
        SendMessageA(m_hWnd, m_nNotifyMsg, (WPARAM)pElement->GetId(), nCode);
}

LRESULT CSkin::WindowProc(UINT nMsg, WPARAM wParam, LPARAM lParam)
{
    HWND hWnd = m_hWnd;
    // Read into locals before any handler runs, so the final call does not rely on members a
    // notification may change.
    WNDPROC pfnOld = m_pfnOldWndProc;
    switch (nMsg) {
    case WM_ERASEBKGND:
        return 1;

    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC hDC = BeginPaint(hWnd, &ps);
        ::GetClientRect(hWnd, &m_rcClient);
        // Render runs only while no back buffer exists; later paints just copy it.
        if (!m_hBackBuffer)
            Render(hDC);
        if (m_hMemDC)
            BitBlt(hDC, 0, 0, m_rcClient.right, m_rcClient.bottom, m_hMemDC, 0, 0, SRCCOPY);
        EndPaint(hWnd, &ps);
        break;
    }

    case WM_SYSCOMMAND:
        InvalidateRect(hWnd, nullptr, FALSE);
        break;

    case WM_KEYUP: {
        // The loop stops after a notification that detached the skin.
        unsigned nDetaches = m_nDetaches;
        // Both notifications fire when two hot keys share a key.
        for (int i = 0; i < m_nHotKeys && nDetaches == m_nDetaches; i++) {
            if ((WPARAM)m_nHotKeyVk[i] == wParam)
                SendMessageA(hWnd, m_nNotifyMsg, (WPARAM)m_nHotKeyCmd[i], SKIN_NOTIFY_CLICK);
        }
        break;
    }

    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
        TrackMouse(nMsg, wParam, lParam);
        break;

    case WM_CAPTURECHANGED:
        // Another window took the capture: the hot element is told it was left and stops being
        // hot, unless the notification detached the skin.
        if ((HWND)lParam != hWnd && m_pHot) {
            CSkinElement* pHot = m_pHot;
            unsigned nDetaches = m_nDetaches;
            Notify(pHot, SKIN_NOTIFY_LEAVE);
            if (nDetaches == m_nDetaches) {
                pHot->OnMouseLeave(nMsg, 0, 0);
                ReleaseCapture();
                m_pHot = nullptr;
            }
        }
        break;

    default:
        break;
    }
    return CallWindowProcA(pfnOld, hWnd, nMsg, wParam, lParam);
}

void CSkin::TrackMouse(UINT nMsg, WPARAM wParam, LPARAM lParam)
{
    // Unsigned words: a captured position left of the client area, x = -1, reads as 65535.
    int x = LOWORD(lParam);
    int y = HIWORD(lParam);
    CSkinElement* pHit = ElementAt(x, y);
    // A dialog may detach the skin while it handles a notification; the elements are gone then.
    unsigned nDetaches = m_nDetaches;

    if (m_pHot && pHit != m_pHot) {
        CSkinElement* pOld = m_pHot;
        Notify(pOld, SKIN_NOTIFY_LEAVE);
        if (nDetaches != m_nDetaches)
            return;
        pOld->OnMouseLeave(nMsg, x, y);
        // Capture is released only when the pointer is over no element; moving onto another keeps
        // it.
        if (!pHit)
            ReleaseCapture();
        m_pHot = nullptr;
    }

    // The same element is notified again when the button flags change, e.g. pressing the left
    // button over a hovered element sends LBUTTON.
    if (pHit && (pHit != m_pHot || wParam != g_skinLastMouseFlags)) {
        g_skinLastMouseFlags = wParam;
        m_pHot = pHit;
        if (wParam & MK_LBUTTON) {
            Notify(pHit, SKIN_NOTIFY_LBUTTON);
            if (nDetaches == m_nDetaches)
                pHit->OnLButton(nMsg, x, y);
        } else if (wParam & MK_RBUTTON) {
            Notify(pHit, SKIN_NOTIFY_RBUTTON);
            if (nDetaches == m_nDetaches)
                pHit->OnRButton(nMsg, x, y);
        } else {
            // A button-up message carries no button flag, so over a pressed element it reports a
            // click.
            Notify(pHit, pHit->IsPressed() ? SKIN_NOTIFY_CLICK : SKIN_NOTIFY_HOVER);
            if (nDetaches == m_nDetaches)
                pHit->OnMouseOver(nMsg, x, y);
        }
    }
}

CSkinElement* CSkin::ElementAt(int x, int y)
{
    // The head wins; Render draws from the tail, so the head is painted last and on top, matching
    // the hit test.
    for (CSkinElement* pElement = m_elements.GetHead(); pElement; pElement = pElement->GetNext()) {
        if (pElement->HitTest(x, y))
            return pElement;
    }
    return nullptr;
}

void CSkin::Render(HDC hPaintDC)
{
    FreeBackBuffer();
    m_hMemDC = CreateCompatibleDC(hPaintDC);
    if (!m_hMemDC)
        return;
    m_hBackBuffer = CreateCompatibleBitmap(hPaintDC, m_rcClient.right, m_rcClient.bottom);
    if (!m_hBackBuffer) {
        // The next paint tries again.
        DeleteDC(m_hMemDC);
        m_hMemDC = nullptr;
        return;
    }
    m_hOldBitmap = (HBITMAP)SelectObject(m_hMemDC, m_hBackBuffer);
    // Transparent mode keeps element text from painting a background box.
    SetBkMode(m_hMemDC, TRANSPARENT);
    // In loading order: later elements cover earlier ones.
    for (CSkinElement* pElement = m_elements.GetTail(); pElement; pElement = pElement->GetPrev())
        pElement->Draw(m_hMemDC, m_rcClient.right, m_rcClient.bottom);
}

void CSkin::FreeBackBuffer()
{
    if (!m_hMemDC)
        return;
    if (m_hBackBuffer) {
        // The old bitmap goes back first, because a bitmap selected into a DC cannot be deleted.
        SelectObject(m_hMemDC, m_hOldBitmap);
        DeleteObject(m_hBackBuffer);
    }
    DeleteDC(m_hMemDC);
    m_hMemDC = nullptr;
    m_hBackBuffer = nullptr;
    m_hOldBitmap = nullptr;
}
