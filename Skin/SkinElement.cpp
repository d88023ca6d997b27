/*
 * Reads the element blocks of a skin file and draws and updates the elements on the skin's window.
 * Each element shown here keeps four values, indexed in the order of the state keywords NORMAL,
 * OVER, DOWN and RIGHT; ParseStates fills them from sub-blocks and requires NORMAL. A bitmap
 * element switches its shown image on mouse events, falling back from DOWN or RIGHT to OVER and
 * from OVER to NORMAL. It then redraws into the skin's memory DC when one exists and invalidates
 * its box. A control element moves the dialog child with its id to its resolved rectangle.
 */
#include "SkinElement.h"
#include "Skin.h"

#include <stdlib.h>

namespace
{

// The enum order must match s_states in StateOf, because the index found there selects the value
// in ParseStates. STATE_NONE is -1, so NORMAL is 0.
enum { STATE_NONE = -1, STATE_NORMAL, STATE_OVER, STATE_DOWN, STATE_RIGHT };

int StateOf(const char* pszWord)
{
    static const char* const s_states[] = {"NORMAL", "OVER", "DOWN", "RIGHT"};
    for (int i = 0; i < 4; i++) {
        if (SkinWordIs(pszWord, s_states[i]))
            return i;
    }
    return STATE_NONE;
}

// An element block whose state keywords each read a sub-block into the value of that state; every other
// word goes to fnOther. True at "}" when NORMAL was read.
template <class T, class F> bool ParseStates(CSkinTokenizer& tok, T* const (&values)[4], F fnOther)
{
    bool bNormal = false;
    // A state keyword given twice parses into the same value again. The block fails as soon as a
    // sub-block or fnOther returns false.
    bool bRead = SkinParseBlock(tok, [&](const char* pszWord) {
        int nState = StateOf(pszWord);
        if (nState == STATE_NONE)
            return fnOther(pszWord);
        bNormal |= nState == STATE_NORMAL;
        return values[nState]->Parse(tok);
    });
    return bRead && bNormal;
}

// Each extra word is accepted on its own. In a RECTANGLE block, "ID 5" is therefore two ignored
// words, not an id.
bool SkipWord(const char*)
{
    return true;
}

// Draws with the pen and the brush selected, and deletes them after.
template <class F> void DrawWith(HDC hDC, const CSkinPen& pen, const CSkinBrush& brush, F fnDraw)
{
    // Create may give no object; then nothing is selected and the DC's current pen or brush draws.
    // The old objects go back before DeleteObject, because a GDI object still selected into a DC
    // must not be deleted.
    HPEN hPen = pen.Create();
    HBRUSH hBrush = brush.Create();
    HGDIOBJ hOldPen = hPen ? SelectObject(hDC, hPen) : nullptr;
    HGDIOBJ hOldBrush = hBrush ? SelectObject(hDC, hBrush) : nullptr;
    fnDraw();
    if (hOldPen)
        SelectObject(hDC, hOldPen);
    if (hOldBrush)
        SelectObject(hDC, hOldBrush);
    if (hPen)
        DeleteObject(hPen);
    if (hBrush)
        DeleteObject(hBrush);
}

} // namespace

bool CSkinElement::ParseId(CSkinTokenizer& tok)
{
    const char* pszWord = tok.NextToken();
    if (!pszWord)
        return false;
    // Base 0 reads C-style numbers: "12" is 12, "0x10" is 16 and "010" is 8. A word that is not a
    // number gives 0.
    m_nId = (int)strtol(pszWord, nullptr, 0);
    return true;
}

// ---- BITMAP ----

CSkinBitmapElement::CSkinBitmapElement() : m_pImage(&m_imgNormal), m_bWinMove(false), m_pszTip(nullptr)
{
}

CSkinBitmapElement::~CSkinBitmapElement()
{
    delete[] m_pszTip;
}

bool CSkinBitmapElement::Parse(CSkinTokenizer& tok)
{
    CSkinImage* const images[] = {&m_imgNormal, &m_imgOver, &m_imgDown, &m_imgRight};
    // ID, WINMOVE and TIP are recognised. A repeated TIP frees the earlier text and keeps the
    // last, and any other word is ignored.
    return ParseStates(tok, images, [&](const char* pszWord) {
        if (SkinWordIs(pszWord, "ID"))
            return ParseId(tok);
        if (SkinWordIs(pszWord, "WINMOVE")) {
            m_bWinMove = true;
        } else if (SkinWordIs(pszWord, "TIP")) {
            const char* pszTip = tok.NextToken();
            if (!pszTip)
                return false;
            delete[] m_pszTip;
            m_pszTip = SkinCopyText(pszTip);
        }
        return true;
    });
}

void CSkinBitmapElement::Draw(HDC hDC, int nWidth, int nHeight)
{
    m_pImage->Draw(hDC, this, nWidth, nHeight);
}

RECT CSkinBitmapElement::CalcHitRect() const
{
    // Without an owner, the image box is resolved against a 0 by 0 area.
    int w = m_pSkin ? m_pSkin->GetClientWidth() : 0;
    int h = m_pSkin ? m_pSkin->GetClientHeight() : 0;
    return m_pImage->CalcDest(w, h);
}

void CSkinBitmapElement::ShowImage(CSkinImage& image)
{
    // The pointer changes first, so Draw or CalcHitRect below works on the new image.
    m_pImage = &image;
    if (!m_pSkin)
        return;
    // Before the first paint there is no back buffer; the first paint draws the element.
    HDC hMemDC = m_pSkin->GetMemDC();
    if (hMemDC)
        Draw(hMemDC, m_pSkin->GetClientWidth(), m_pSkin->GetClientHeight());
    else
        m_rcHit = CalcHitRect();
    // The drawn box reaches one pixel past the hit rectangle's far edges.
    RECT rc = {m_rcHit.left, m_rcHit.top, m_rcHit.right + 1, m_rcHit.bottom + 1};
    // FALSE asks Windows not to erase the background before repainting the area.
    InvalidateRect(m_pSkin->GetHwnd(), &rc, FALSE);
}

void CSkinBitmapElement::ShowNormalImage()
{
    // NORMAL is shown only if it is present and not already shown, so a bitmap without a NORMAL
    // image keeps whatever image it has.
    if (IsPresent(m_imgNormal) && m_pImage != &m_imgNormal)
        ShowImage(m_imgNormal);
}

void CSkinBitmapElement::ShowOverImage()
{
    if (m_pImage == &m_imgOver)
        return;
    // Without an OVER image, hovering shows NORMAL.
    if (IsPresent(m_imgOver))
        ShowImage(m_imgOver);
    else
        ShowNormalImage();
}

void CSkinBitmapElement::OnMouseOver(UINT nMsg, int x, int y)
{
    ShowOverImage();
    CSkinElement::OnMouseOver(nMsg, x, y);
}

void CSkinBitmapElement::OnLButton(UINT nMsg, int x, int y)
{
    // m_bOver is read before the base handler runs, so WINMOVE drags the window only when m_bOver
    // was already set before this press.
    bool bWasOver = m_bOver;
    if (m_pImage != &m_imgDown) {
        if (IsPresent(m_imgDown))
            ShowImage(m_imgDown);
        else
            ShowOverImage();
    }
    if (m_bWinMove && bWasOver && m_pSkin) {
        // The system moves the window until the button is released.
        ReleaseCapture();
        SendMessageA(m_pSkin->GetHwnd(), WM_NCLBUTTONDOWN, HTCAPTION, 0);
    }
    CSkinElement::OnLButton(nMsg, x, y);
}

void CSkinBitmapElement::OnMouseLeave(UINT nMsg, int x, int y)
{
    ShowNormalImage();
    CSkinElement::OnMouseLeave(nMsg, x, y);
}

void CSkinBitmapElement::OnRButton(UINT nMsg, int x, int y)
{
    // RIGHT falls back to OVER and then to NORMAL, as DOWN does.
    if (m_pImage != &m_imgRight) {
        if (IsPresent(m_imgRight))
            ShowImage(m_imgRight);
        else
            ShowOverImage();
    }
    CSkinElement::OnRButton(nMsg, x, y);
}

// The second parameter is ignored.
void CSkinBitmapElement::SetText(const char* pszText, int)
{
    m_imgNormal.m_text.SetText(pszText);
    if (!m_pSkin)
        return;
    // NORMAL carries the text, whichever image shows now.
    HDC hMemDC = m_pSkin->GetMemDC();
    if (hMemDC) {
        m_imgNormal.Draw(hMemDC, this, m_pSkin->GetClientWidth(), m_pSkin->GetClientHeight());
    } else {
        // No back buffer yet: the hit rectangle still follows the NORMAL image's box.
        CSkinImage* pCurrent = m_pImage;
        m_pImage = &m_imgNormal;
        m_rcHit = CalcHitRect();
        // m_pImage is put back, so the image on show does not change.
        m_pImage = pCurrent;
    }
    InvalidateRect(m_pSkin->GetHwnd(), nullptr, FALSE);
}

void CSkinBitmapElement::SetTextColor(int r, int g, int b)
{
    // Each component is masked to its low 8 bits, so 300 becomes 44 and -1 becomes 255. Only the
    // window is invalidated; nothing is drawn into the back buffer here.
    m_imgNormal.m_text.m_color.Set(RGB(r & 0xFF, g & 0xFF, b & 0xFF));
    if (m_pSkin)
        InvalidateRect(m_pSkin->GetHwnd(), nullptr, FALSE);
}

// ---- RECTANGLE ----

bool CSkinRectangleElement::Parse(CSkinTokenizer& tok)
{
    CSkinShape* const shapes[] = {&m_shNormal, &m_shOver, &m_shDown, &m_shRight};
    return ParseStates(tok, shapes, SkipWord);
}

RECT CSkinRectangleElement::ResolveShape(int nWidth, int nHeight) const
{
    RECT rc;
    // All four states share the NORMAL coordinates, and the state changes only the pen and brush,
    // through m_pShape.
    rc.left = m_shNormal.m_x.Resolve(nWidth);
    rc.top = m_shNormal.m_y.Resolve(nHeight);
    rc.right = m_shNormal.m_xe.Resolve(nWidth);
    rc.bottom = m_shNormal.m_ye.Resolve(nHeight);
    return rc;
}

void CSkinRectangleElement::Draw(HDC hDC, int nWidth, int nHeight)
{
    m_rcHit = ResolveShape(nWidth, nHeight);
    // An inverted rectangle is not drawn, but m_rcHit still takes it.
    if (m_rcHit.right < m_rcHit.left || m_rcHit.bottom < m_rcHit.top)
        return;
    DrawWith(hDC, m_pShape->m_border, m_pShape->m_fill,
             [&] { Rectangle(hDC, m_rcHit.left, m_rcHit.top, m_rcHit.right, m_rcHit.bottom); });
}

// ---- ELLIPSE ----

bool CSkinEllipseElement::Parse(CSkinTokenizer& tok)
{
    CSkinColor* const colors[] = {&m_crNormal, &m_crOver, &m_crDown, &m_crRight};
    return ParseStates(tok, colors, SkipWord);
}

// ---- POLYGON ----

bool CSkinPolygonElement::Parse(CSkinTokenizer& tok)
{
    CSkinPolyShape* const polys[] = {&m_polyNormal, &m_polyOver, &m_polyDown, &m_polyRight};
    return ParseStates(tok, polys, SkipWord);
}

void CSkinPolygonElement::Draw(HDC hDC, int nWidth, int nHeight)
{
    // Coordinates come in x, y pairs, so 7 numbers give 3 points and the seventh is unused. The
    // caller owns the array that BuildPoints returns and frees it with delete[] after drawing.
    int nPoints = m_pPoly->m_coords.GetCount() / 2;
    POINT* pPoints = m_pPoly->BuildPoints(nWidth, nHeight);
    DrawWith(hDC, m_pPoly->m_border, m_pPoly->m_fill, [&] { Polygon(hDC, pPoints, nPoints); });
    delete[] pPoints;
}

// ---- CONTROL ----

bool CSkinControlElement::Parse(CSkinTokenizer& tok)
{
    CSkinShape* const shapes[] = {&m_shNormal, &m_shOver, &m_shDown, &m_shRight};
    bool bId = false;
    bool bRead = ParseStates(tok, shapes, [&](const char* pszWord) {
        // Only ID is recognised, and the block fails without it, because Draw finds the control by
        // that id.
        if (!SkinWordIs(pszWord, "ID"))
            return true;
        bId = true;
        return ParseId(tok);
    });
    return bRead && bId;
}

void CSkinControlElement::Draw(HDC, int nWidth, int nHeight)
{
    // The hDC is not used, since the control is a child window that paints itself.
    if (!m_pSkin)
        return;
    HWND hWnd = m_pSkin->GetHwnd();
    HWND hControl = GetDlgItem(hWnd, m_nId);
    // A missing or hidden control is left where it is.
    if (!hControl || !(GetWindowLongPtrA(hControl, GWL_STYLE) & WS_VISIBLE))
        return;
    RECT rc = ResolveShape(nWidth, nHeight);
    // m_rcHit keeps the last placement, so an unchanged rectangle skips MoveWindow and the full
    // invalidation, which would otherwise repeat on every Draw.
    if (EqualRect(&rc, &m_rcHit))
        return;
    m_rcHit = rc;
    MoveWindow(hControl, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, TRUE);
    InvalidateRect(hWnd, nullptr, TRUE);
}
