// The main order window and the about box.
#pragma once

#include "DatabaseCtrl.h"
#include "Framework/Afx.h"
#include "ItemEdit.h"
#include "OrderRecord.h"
#include "SettingsDlg.h"
#include "Skin/Skin.h"

#include <time.h>

#include <vector>

// The skin's notification to the window (element id, action code).
#define WM_SKIN_NOTIFY WM_APP
// Another program asks the running copy to quit; wParam 10 asks no question.
#define WM_QUIT_REQUEST (WM_APP + 1)

// Timers of the main window.
#define IDT_CLOCK 1
#define IDT_FIRST_TICK 3
// While saves of the order fail: the next try.
#define IDT_SAVE_RETRY 4

// Posted to the main window when a failed save of the order is to be told.
#define WM_TELL_SAVE_FAILURE (WM_APP + 11)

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
    // The records of the orders sent, and of the ends still to write.
    COrderRecords m_records;
    // How often a failed save of the order, or a write of an order's record, is tried again, in ms (tests shorten
    // it).
    UINT m_nSaveRetryPeriod;

    void OnOrder();
    void OnClear();
    void OnSort();
    void OnSearch();
    void OnHistory();
    void OnSettings();
    void OnSpecials();
    void OnPrint();
    // True when the window ends; false when the user stays, or the quit waits for an open message.
    bool QuitApp(bool bNoConfirm);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    void OnTimer(UINT_PTR nIDEvent);
    LRESULT OnSkinNotify(WPARAM wParam, LPARAM lParam);
    void OnSysCommand(UINT nID, LPARAM lParam);
    LRESULT OnHotKey(WPARAM wParam, LPARAM lParam);
    BOOL OnHelpInfo(HELPINFO* pHelpInfo);

    DECLARE_MESSAGE_MAP()

private:
    enum PendingQuit { QUIT_NONE, QUIT_CONFIRM, QUIT_NO_CONFIRM };

    // Asks a question with the skinned message box; true only for Yes.
    bool Ask(const char* pszQuestion);
    // Tells the user something in a message box owned by the window, one box at a time; the caption is the
    // program's name unless given.
    void Tell(const CString& strText, UINT nType, const char* pszCaption = nullptr);
    // A quit asked for while it cannot run now; the stronger request wins.
    void QuitLater(bool bNoConfirm);
    // Runs the quit that waited, if any; true when the window ends.
    bool QuitPending();
    // Whether a timer may open a message now.
    bool MayTellNow() const;
    HWND HoldingPopup() const;
    void ShowAbout();

    // The name the order file was kept under when it was read only in part, or with lines left out, at start-up,
    // and which of the two.
    CString m_strOrderFileKept;
    CDatabaseCtrl::LoadResult m_orderFileKeptFor;
    // Calls of WindowProc under way, and a quit request that waits for the outermost one to end.
    int m_nNesting;
    PendingQuit m_pendingQuit;
    // A box of Tell is open, and the messages asked for meanwhile, told after it.
    struct Message {
        CString strText;
        CString strCaption;
        UINT nType;
    };
    bool m_bTelling;
    std::vector<Message> m_toTell;
    // Start-up told that the product file is missing or empty: the update reminder's box adds nothing to that.
    bool m_bNoProductFileTold;
    // A failed save of the order waits to be told (when no command of the window is under way), and
    // it has been told since saves began to fail.
    bool m_bTellSaveFailure;
    bool m_bSaveFailureTold;

    // Start-up step 10; false when the footer could not be shown.
    bool ShowFooter();
    void TellMissingModemLine();
    void CheckOrderFile();
    void TellOrderFileKept();
    void TellProductFile();
    void TellUnsendableLines();
    void OnSaveState(bool bSaved);
    void TellSaveFailure();
    // Tries again what saves and order records could not write; the timer runs while something waits.
    void RetryWrites();
    void TellRecordNotices();
    // At quit, a failed save is tried again until it works or the user leaves without it.
    void SaveOrderBeforeQuit();
    void UpdateClock();
    void UpdateReminder();
    void UpdateCutOff();
};

extern CCarveloDlg theMainDlg;

// The name and version shown in the about box, followed by the supplier's rights notice.
extern const char g_szAboutText[];

class CAboutDlg : public CDialog
{
public:
    CAboutDlg();

    BOOL OnInitDialog() override;

    CSkin m_skin;

protected:
    LRESULT OnSkinNotify(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()
};

// The current order's file.
#define ORDER_FILE "Current.dat"

// The text put into the notes box until the user writes notes.
extern const char NOTES_PLACEHOLDER[];

// The clock of the main window's start time and timers, and of the orders it sends: time(NULL) unless a test sets
// another.
extern time_t (*g_pfnCarveloTime)();

// What the clock tick wrote last, process-wide: the minute of the date and time texts and the
// cut-off value. Both start at -3, a value neither takes, so the first tick writes.
extern int g_nClockMinute;
extern int g_nClockCutOff;

// "name (platform.major.minor.build)" of the running Windows version, or of a given version record.
CString GetWindowsVersionString();
CString GetWindowsVersionString(const OSVERSIONINFOA& vi);

// What start-up tells when the order file exists but cannot be opened (result LOAD_UNOPENED or LOAD_FOLDER, with
// the system's error code); the program closes after it.
CString OrderFileUnopenedText(CDatabaseCtrl::LoadResult result, DWORD dwError);
// What start-up tells of a product file the user cannot order from, by what its load found and the products read;
// empty when the file can be used.
CString ProductFileText(CDatabaseCtrl::LoadResult result, DWORD dwError, int nProducts);

// The file's last-write time as local calendar seconds; 0 when it cannot be found.
time_t GetFileModifiedTime(const char* pszPath);

// Whether the rich edit control can show this footer safely: not too large, its groups not nested too deep.
bool IsFooterSafe(const char* pRtf, size_t cb);

// Stream callback of the footer: the cookie is the open CFile. A read failure answers nonzero.
DWORD CALLBACK FooterStreamCallback(DWORD_PTR dwCookie, LPBYTE pbBuff, LONG cb, LONG* pcb);
