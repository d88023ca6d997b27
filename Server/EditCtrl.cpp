#include "EditCtrl.h"

#include <string.h>
#include <time.h>

#include <algorithm>

// ---- CStopwatch ----

CStopwatch::CStopwatch()
{
    LARGE_INTEGER li;
    QueryPerformanceFrequency(&li);
    m_liFrequency = li.QuadPart > 0 ? li.QuadPart : 1;
    Reset();
}

void CStopwatch::Reset()
{
    LARGE_INTEGER li;
    QueryPerformanceCounter(&li);
    m_liStart = li.QuadPart;
}

LONGLONG CStopwatch::GetElapsedTicks() const
{
    LARGE_INTEGER li;
    QueryPerformanceCounter(&li);
    return li.QuadPart - m_liStart;
}

int CStopwatch::Format(char* pszBuffer, int nSize, const char* pszPattern) const
{
    return FormatTicks(pszBuffer, nSize, pszPattern, GetElapsedTicks(), m_liFrequency);
}

int CStopwatch::FormatTicks(char* pszBuffer, int nSize, const char* pszPattern, LONGLONG liTicks, LONGLONG liFrequency)
{
    if (!pszBuffer || nSize <= 0)
        return 0;
    if (liTicks < 0)
        liTicks = 0;
    if (liFrequency <= 0)
        liFrequency = 1;
    const LONGLONG s = liTicks / liFrequency;
    int n = 0;
    const char* p = pszPattern ? pszPattern : "";
    while (*p && n < nSize - 1) {
        if (*p != '%') {
            pszBuffer[n++] = *p++;
            continue;
        }
        p++;
        int nDigits = 1;
        while (*p >= '0' && *p <= '9')
            nDigits = *p++ - '0';
        if (!*p)
            break;
        char szValue[32];
        switch (*p++) {
        case 'M':
            snprintf(szValue, sizeof(szValue), "%02d", (int)((s / 60) % 60));
            break;
        case 'S':
            snprintf(szValue, sizeof(szValue), "%02d", (int)(s % 60));
            break;
        case 'm':
            snprintf(szValue, sizeof(szValue), "%02lld", (long long)(s / 60));
            break;
        case 's':
            snprintf(szValue, sizeof(szValue), "%02lld", (long long)s);
            break;
        case 'f': {
            // (ticks * 10^n / frequency) mod 10^n, without overflowing on long runs.
            LONGLONG scale = 1;
            for (int i = 0; i < nDigits; i++)
                scale *= 10;
            LONGLONG fraction = (liTicks % liFrequency) * scale / liFrequency;
            snprintf(szValue, sizeof(szValue), "%0*lld", nDigits, (long long)fraction);
            break;
        }
        default:
            // An unknown letter stands for itself.
            szValue[0] = p[-1];
            szValue[1] = '\0';
            break;
        }
        // A value that does not fit whole is left out; the pattern goes on.
        int nLen = (int)strlen(szValue);
        if (n + nLen > nSize - 1)
            continue;
        memcpy(pszBuffer + n, szValue, nLen);
        n += nLen;
    }
    pszBuffer[n] = '\0';
    return n;
}

// ---- CEditCtrl ----

BEGIN_MESSAGE_MAP(CEditCtrl, CEdit)
ON_WM_KEYUP()
ON_WM_KEYDOWN()
ON_WM_CTLCOLOR_REFLECT()
ON_WM_KILLFOCUS()
ON_WM_SETFOCUS()
ON_EN_CHANGE_REFLECT(OnChange)
END_MESSAGE_MAP()

CEditCtrl::CEditCtrl()
    : m_bCustomColours(false), m_bPromptMode(false), m_crBack(RGB(255, 255, 255)), m_crText(RGB(0, 0, 0)),
      m_crFocusBack(RGB(255, 255, 255)), m_crFocusText(RGB(0, 0, 0)), m_crNormalBack(RGB(255, 255, 255)),
      m_crNormalText(RGB(0, 0, 0)), m_pNotifyWnd(nullptr), m_nNotifyMsg(0), m_crPrompt(RGB(255, 255, 255)),
      m_crEntry(RGB(255, 255, 255)), m_pLogFile(nullptr), m_nLine(0), m_nBursts(0)
{
}

CEditCtrl::~CEditCtrl()
{
    if (m_pLogFile)
        fclose(m_pLogFile);
}

void CEditCtrl::Log(int nLevel, const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    LogV(nLevel, pszFormat, args);
    va_end(args);
}

void CEditCtrl::LogV(int nLevel, const char* pszFormat, va_list args)
{
    const bool bScreen = (nLevel & LOG_SCREEN_MASK) != 0;
    const bool bFile = (nLevel & LOG_FILE_MASK) != 0;
    if (!bScreen && !bFile)
        return;

    // The header and the text are formatted once, into one buffer; a text too long for it goes through a CString.
    char szLine[1024];
    int nHeader = 0;
    if (!(nLevel & LOG_NO_HEADER)) {
        // "<MM:SS.ff : SS.fff>": since the start, and since the line before ("%M:%S.%2f", "%S.%3f").
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        const LONGLONG liFrequency = m_swStart.m_liFrequency;
        const LONGLONG liStart = std::max<LONGLONG>(now.QuadPart - m_swStart.m_liStart, 0);
        const LONGLONG liSince = std::max<LONGLONG>(now.QuadPart - m_swLine.m_liStart, 0);
        m_swLine.m_liStart = now.QuadPart;
        nHeader =
            snprintf(szLine, sizeof(szLine), "%3d <%02d:%02d.%02lld : %02d.%03lld> ", m_nLine,
                     (int)((liStart / liFrequency / 60) % 60), (int)((liStart / liFrequency) % 60),
                     (long long)((liStart % liFrequency) * 100 / liFrequency), (int)((liSince / liFrequency) % 60),
                     (long long)((liSince % liFrequency) * 1000 / liFrequency));
        m_nLine++;
        if (nHeader < 0 || nHeader >= (int)sizeof(szLine))
            nHeader = 0;
    }
    va_list argsAgain;
    va_copy(argsAgain, args);
    const int nText = vsnprintf(szLine + nHeader, sizeof(szLine) - nHeader, pszFormat, args);
    CString strLine;
    if (nText >= 0 && nText < (int)sizeof(szLine) - nHeader) {
        strLine = CString(szLine, nHeader + nText);
    } else {
        CString strText;
        strText.FormatV(pszFormat, argsAgain);
        strLine = CString(szLine, nHeader) + strText;
    }
    va_end(argsAgain);

    if (bScreen && m_hWnd) {
        m_strPending += strLine;
        // Nothing may take the lines for a long time (a hidden control): the newest half stay,
        // from the start of a line, and the log file keeps them all.
        if (m_strPending.GetLength() > TRACE_PENDING_LIMIT) {
            int nCut = m_strPending.Find('\n', m_strPending.GetLength() - TRACE_PENDING_LIMIT / 2);
            nCut = nCut < 0 ? m_strPending.GetLength() - TRACE_PENDING_LIMIT / 2 : nCut + 1;
            m_strPending = "... (earlier lines are in the log file)\r\n" + m_strPending.Mid(nCut);
        }
    }
    if (bFile && !m_strLogName.IsEmpty())
        WriteToFile(strLine);
}

// Putting a line into an edit control costs far more than writing it to the log file,
// and a trace is written while the line is busy. So the lines wait here and go into
// the control in one piece as soon as anything is asked of the control: whatever reads,
// shows or changes it finds every line logged so far. Only the messages that never look
// at the text leave them waiting: timers, the owner's own messages and the end of the
// window.
LRESULT CEditCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    bool bLooksAtText = message != WM_TIMER && message != WM_DESTROY && message != WM_NCDESTROY && message < WM_APP;
    if (bLooksAtText && !m_strPending.IsEmpty())
        ShowPendingLines();
    return CEdit::WindowProc(message, wParam, lParam);
}

void CEditCtrl::ShowPendingLines()
{
    // The calls below come back through WindowProc.
    CString strLines = m_strPending;
    m_strPending.Empty();
    SetSel(65535, 65535);
    ReplaceSel(strLines, FALSE);
}

CString CEditCtrl::MakeLogFileName(const char* pszName, const SYSTEMTIME& st)
{
    // The name comes from the settings: anything that a file name cannot hold,
    // or that would lead out of "Logs", is replaced.
    CString strStem(pszName);
    for (int i = 0; i < strStem.GetLength(); i++) {
        unsigned char ch = (unsigned char)strStem[i];
        if (ch < 0x20 || strchr("<>:\"/\\|?*", ch))
            strStem.SetAt(i, '_');
    }
    CString strName;
    strName.Format("Logs\\%s %02d-%02d-%04d %02d.%02d.%02d.log", (const char*)strStem, st.wDay, st.wMonth, st.wYear,
                   st.wHour, st.wMinute, st.wSecond);
    return strName;
}

void CEditCtrl::WriteToFile(const CString& strLine)
{
    if (!m_pLogFile) {
        SYSTEMTIME st;
        GetLocalTime(&st);
        CString strName = MakeLogFileName(m_strLogName, st);
        CreateDirectoryA("Logs", nullptr);
        m_pLogFile = fopen(strName, "wt");
        if (!m_pLogFile) {
            m_strLogName.Empty();
            return;
        }
    }
    fputs(strLine, m_pLogFile);
    if (m_nBursts == 0)
        fflush(m_pLogFile);
}

CLogBurst::CLogBurst(CEditCtrl& log) : m_log(log)
{
    m_log.m_nBursts++;
}

CLogBurst::~CLogBurst()
{
    if (--m_log.m_nBursts == 0 && m_log.m_pLogFile)
        fflush(m_log.m_pLogFile);
}

void CEditCtrl::SetLogName(const char* pszName)
{
    m_strLogName = pszName;
    if (m_pLogFile) {
        fclose(m_pLogFile);
        m_pLogFile = nullptr;
    }
}

void CEditCtrl::SetFocusColours(COLORREF crBack, COLORREF crText)
{
    m_bCustomColours = true;
    m_crFocusBack = crBack;
    if (crText != (COLORREF)-1)
        m_crFocusText = crText;
    if (m_hWnd)
        SetFocus();
}

void CEditCtrl::SetNormalColours(COLORREF crBack, COLORREF crText)
{
    m_bCustomColours = true;
    m_crNormalBack = crBack;
    if (crText != (COLORREF)-1)
        m_crNormalText = crText;
    if (m_hWnd)
        SetFocus();
}

void CEditCtrl::SetColours(COLORREF crBack, COLORREF crText)
{
    SetFocusColours(crBack, crText);
    SetNormalColours(crBack, crText);
}

void CEditCtrl::SetPromptColour(COLORREF cr)
{
    m_bPromptMode = true;
    m_crPrompt = cr;
}

void CEditCtrl::SetEntryColour(COLORREF cr)
{
    m_bPromptMode = true;
    m_crEntry = cr;
}

void CEditCtrl::SetPrompt(const char* pszPrompt)
{
    if (pszPrompt)
        m_strPrompt = pszPrompt;
    if (m_hWnd) {
        SetWindowText(m_strPrompt);
        SetSel(0, 0);
    }
    OnChange();
}

void CEditCtrl::OnChange()
{
    if (m_pNotifyWnd)
        m_pNotifyWnd->SendMessage(m_nNotifyMsg, 0, 0);
    if (!m_bPromptMode || !m_hWnd)
        return;
    ShowWindow(SW_HIDE);
    char szFirst[256] = "";
    int nLen = GetLine(0, szFirst, sizeof(szFirst) - 1);
    szFirst[nLen >= 0 && nLen < (int)sizeof(szFirst) ? nLen : 0] = '\0';
    SetColours(m_strPrompt == szFirst ? m_crPrompt : m_crEntry, (COLORREF)-1);
    ShowWindow(SW_SHOW);
}

void CEditCtrl::OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags)
{
    if (nChar == VK_RETURN && m_pNotifyWnd)
        m_pNotifyWnd->SendMessage(m_nNotifyMsg, 1, 0);
    Default();
}

void CEditCtrl::OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags)
{
    if (m_nNotifyMsg) {
        if (CWnd* pParent = GetParent())
            pParent->SendMessage(m_nNotifyMsg, 0, 0);
    }
    Default();
}

HBRUSH CEditCtrl::CtlColor(CDC* pDC, UINT nCtlColor)
{
    if (!m_bCustomColours)
        return nullptr;
    m_brush.CreateSolidBrush(m_crBack);
    pDC->SetBkColor(m_crBack);
    pDC->SetTextColor(m_crText);
    return m_brush;
}

void CEditCtrl::UseColours(COLORREF crBack, COLORREF crText)
{
    if (crBack == m_crBack && crText == m_crText)
        return;
    m_crBack = crBack;
    m_crText = crText;
    Invalidate();
}

void CEditCtrl::OnSetFocus(CWnd* pOldWnd)
{
    Default();
    UseColours(m_crFocusBack, m_crFocusText);
}

void CEditCtrl::OnKillFocus(CWnd* pNewWnd)
{
    Default();
    UseColours(m_crNormalBack, m_crNormalText);
}
