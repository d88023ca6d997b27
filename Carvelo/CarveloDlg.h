// The main order window.
#pragma once

#include "DatabaseCtrl.h"
#include "Framework/Afx.h"
#include "ItemEdit.h"
#include "SettingsDlg.h"
#include "Skin/Skin.h"

#include <time.h>

// The skin's notification to the window (element id, action code).
#define WM_SKIN_NOTIFY WM_APP

// Timers of the main window.
#define IDT_CLOCK 1
#define IDT_FIRST_TICK 3

class CCarveloDlg : public CDialog
{
public:
    CCarveloDlg();
    ~CCarveloDlg() override;

    float m_fVersion;
    time_t m_tDatabase;
    time_t m_tStart;
    bool m_bUpdateNagShown;
    CDatabaseCtrl m_listDatabase;
    CDatabaseCtrl m_listOrder;
    HICON m_hIcon;
    CSettingsDlg m_dlgSettings;
    CSkin m_skin;
    CString m_strNotes;
    CItemEdit m_editNotes;
    CRichEditCtrl* m_pFooter;
    CString m_strClientInfo;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    void OnTimer(UINT_PTR nIDEvent);

    DECLARE_MESSAGE_MAP()

private:
    // Start-up step 10; false when the footer could not be shown.
    bool ShowFooter();
    void UpdateClock();
    void UpdateReminder();
    void UpdateCutOff();
};

extern CCarveloDlg theMainDlg;

// The text put into the notes box until the user writes notes.
extern const char NOTES_PLACEHOLDER[];

// The clock of the main window's start time and timers: time(NULL) unless a test sets another.
extern time_t (*g_pfnCarveloTime)();

// What the clock tick wrote last, process-wide: the minute of the date and time texts and the
// cut-off value. Both start at -3, a value neither takes, so the first tick writes.
extern int g_nClockMinute;
extern int g_nClockCutOff;

// "name (platform.major.minor.build)" of the running Windows version, or of a given version record.
CString GetWindowsVersionString();
CString GetWindowsVersionString(const OSVERSIONINFOA& vi);

// The file's last-write time as local calendar seconds; 0 when it cannot be found.
time_t GetFileModifiedTime(const char* pszPath);

// Stream callback of the footer: the cookie is the open CFile. A read failure answers nonzero.
DWORD CALLBACK FooterStreamCallback(DWORD_PTR dwCookie, LPBYTE pbBuff, LONG cb, LONG* pcb);
