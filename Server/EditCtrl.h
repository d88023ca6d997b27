// The trace control: an edit control that keeps a numbered, timed trace of the
// line communications and writes it to a log file in "Logs".
#pragma once

#include "Framework/Afx.h"

#include <stdio.h>

// Trace level bits: which go into the control, which into the log file, and
// the flag for a line without a header.
#define LOG_SCREEN_MASK 0x6F
#define LOG_FILE_MASK 0xFF
#define LOG_NO_HEADER 0x8000
// The most characters of trace lines that wait for the control; older waiting lines give way.
#define TRACE_PENDING_LIMIT (64 * 1024)

// A stopwatch on the high-resolution performance counter.
class CStopwatch
{
public:
    CStopwatch();
    void Reset();
    LONGLONG GetElapsedTicks() const;
    // Writes the elapsed time by pattern ("%M:%S.%2f"); answers the characters written.
    int Format(char* pszBuffer, int nSize, const char* pszPattern) const;
    // The same for a given tick count and counter frequency.
    static int FormatTicks(char* pszBuffer, int nSize, const char* pszPattern, LONGLONG liTicks, LONGLONG liFrequency);

    LONGLONG m_liStart;
    LONGLONG m_liFrequency;
};

class CEditCtrl : public CEdit
{
public:
    CEditCtrl();
    ~CEditCtrl() override;

    void Log(int nLevel, const char* pszFormat, ...) __attribute__((format(__MINGW_PRINTF_FORMAT, 3, 4)));
    template <class... Args, AfxEnableIfNonTrivialArg<Args...> = 0>
    void Log(int nLevel, const char* pszFormat, const Args&... args) = delete;
    void LogV(int nLevel, const char* pszFormat, va_list args);
    void SetLogName(const char* pszName);
    // The file a log name leads to: always inside "Logs".
    static CString MakeLogFileName(const char* pszName, const SYSTEMTIME& st);

    void SetFocusColours(COLORREF crBack, COLORREF crText);
    void SetNormalColours(COLORREF crBack, COLORREF crText);
    void SetColours(COLORREF crBack, COLORREF crText);
    void SetPromptColour(COLORREF cr);
    void SetEntryColour(COLORREF cr);
    void SetPrompt(const char* pszPrompt = nullptr);

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    CBrush m_brush;
    CStopwatch m_swStart;
    CStopwatch m_swLine;
    bool m_bCustomColours;
    bool m_bPromptMode;
    COLORREF m_crBack;
    COLORREF m_crText;
    COLORREF m_crFocusBack;
    COLORREF m_crFocusText;
    COLORREF m_crNormalBack;
    COLORREF m_crNormalText;
    CWnd* m_pNotifyWnd;
    UINT m_nNotifyMsg;
    CString m_strPrompt;
    COLORREF m_crPrompt;
    COLORREF m_crEntry;
    CString m_strLogName;
    FILE* m_pLogFile;
    int m_nLine;
    // Lines logged to the screen that are not in the control yet (see WindowProc).
    CString m_strPending;
    // Bursts under way (CLogBurst): the log file takes their lines without a flush each.
    int m_nBursts;

protected:
    void OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags);
    void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    HBRUSH CtlColor(CDC* pDC, UINT nCtlColor);
    void OnKillFocus(CWnd* pNewWnd);
    void OnSetFocus(CWnd* pOldWnd);
    void OnChange();
    void UseColours(COLORREF crBack, COLORREF crText);
    void WriteToFile(const CString& strLine);
    void ShowPendingLines();
    DECLARE_MESSAGE_MAP()
};

// Lines logged in a burst (the lines of an order) go to the log file flushed once, when the burst ends,
// instead of one flush each.
class CLogBurst
{
public:
    explicit CLogBurst(CEditCtrl& log);
    ~CLogBurst();
    CLogBurst(const CLogBurst&) = delete;
    CLogBurst& operator=(const CLogBurst&) = delete;

private:
    CEditCtrl& m_log;
};
