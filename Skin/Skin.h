// The skin object of a dialog: attaches to the dialog's window, loads a
// section of the skin file and paints the window from its elements.
#pragma once

#include "linklist.h"
#include "SkinElement.h"
#include "SkinTokenizer.h"

#include <windows.h>

// Action codes of the skin's notification message (lParam).
#define SKIN_NOTIFY_HOVER 1
#define SKIN_NOTIFY_LBUTTON 2
#define SKIN_NOTIFY_RBUTTON 3
#define SKIN_NOTIFY_LEAVE 4
#define SKIN_NOTIFY_CLICK 5

class CSkin : public CLinkNode<CSkin>
{
public:
    enum { MAX_HOTKEYS = 256, MAX_NAME = 256, MAX_NESTING = 32 };

    CSkin();
    virtual ~CSkin();
    CSkin(const CSkin&) = delete;
    CSkin& operator=(const CSkin&) = delete;

    virtual LRESULT WindowProc(UINT nMsg, WPARAM wParam, LPARAM lParam);
    virtual bool Attach(HWND hWnd, UINT nNotifyMsg);
    // Section names are given with their brackets ("[AboutDialog]"); NULL reads from the start of the file.
    // A file that cannot be opened ends the program with a message, as every other fault of the skin file does.
    virtual bool LoadSection(const char* pszFile, const char* pszSection);
    virtual void Detach();

    CSkinElement* FindElement(int nId);

    // Variables; names are compared without regard to case.
    void SetVariable(const char* pszName, const char* pszValue);
    const char* GetVariable(const char* pszName);
    void DeleteVariable(const char* pszName);

    bool ParseHotKey(CSkinTokenizer& tok);

    CSkinElement* ElementAt(int x, int y);
    void Render(HDC hPaintDC);
    void FreeBackBuffer();

    // For the elements.
    HWND GetHwnd() const { return m_hWnd; }
    HDC GetMemDC() const { return m_hMemDC; }
    int GetClientWidth() const { return m_rcClient.right - m_rcClient.left; }
    int GetClientHeight() const { return m_rcClient.bottom - m_rcClient.top; }

    // Shows "Failed at word '%s' on line %d" in a box captioned "Skin" and ends the program with exit code 1.
    [[noreturn]] static void FatalError(const char* pszWord, int nLine);

protected:
    CSkinVariable* FindVariable(const char* pszName);
    bool IsAttached();
    bool IsBeingLoaded(const char* pszFile, const char* pszSection) const;
    // LoadSection of a file that a SECTION statement named after IN on a line of another file (NULL: none).
    bool LoadSectionOf(const char* pszFile, const char* pszSection, const char* pszNamedIn, int nNamedLine);
    bool LoadSectionEntries(CSkinTokenizer& tok, const char* pszFile, const char* pszSection);
    // Where the file ended before the loader had what it needed.
    enum FileEnd { END_EMPTY, END_NO_SECTION, END_IN_SECTION };
    // The fatal errors below name the file and say what is wrong with it, and where.
    [[noreturn]] static void FatalCannotOpen(const char* pszFile, const char* pszNamedIn, int nNamedLine);
    [[noreturn]] static void FatalEnd(const CSkinTokenizer& tok, const char* pszFile, const char* pszSection,
                                      FileEnd where);
    // A word that the tokenizer refused (too long) or that read as the end of the input (empty); nothing else.
    static void FatalBadWord(const CSkinTokenizer& tok, const char* pszFile);
    // The input gave no word where one was due: FatalBadWord, FatalEnd at the end of the file, else FatalError.
    [[noreturn]] static void FatalNoWord(const CSkinTokenizer& tok, const char* pszFile, const char* pszSection);
    void Notify(CSkinElement* pElement, int nCode);
    void TrackMouse(UINT nMsg, WPARAM wParam, LPARAM lParam);

    HWND m_hWnd;
    UINT m_nNotifyMsg;
    WNDPROC m_pfnOldWndProc;
    CLinkList<CSkinElement> m_elements;
    HBITMAP m_hBackBuffer;
    HBITMAP m_hOldBitmap;
    HDC m_hMemDC;
    RECT m_rcClient;
    CSkinElement* m_pHot;
    CLinkList<CSkinVariable> m_variables;
    int m_nHotKeyVk[MAX_HOTKEYS];
    int m_nHotKeyCmd[MAX_HOTKEYS];
    int m_nHotKeys;

    // The sections being loaded, outermost first, to refuse a section that includes itself.
    const char* m_pszLoadFile[MAX_NESTING];
    const char* m_pszLoadSection[MAX_NESTING];
    int m_nLoadDepth;
    // Counts detaches, so the mouse tracking notices a dialog that detached while handling a notification.
    unsigned m_nDetaches;
};

// The attached skins, in order of attaching.
extern CLinkList<CSkin> g_skinWindows;
// Key-state flags of the mouse message that last made an element hot or changed its buttons.
extern WPARAM g_skinLastMouseFlags;

struct SKINKEYNAME {
    const char* pszName;
    int nVk;
};
// Key names of HOTKEY blocks, closed by a row with no name.
extern const SKINKEYNAME g_skinKeyNames[];

// The window procedure of every skinned window.
LRESULT CALLBACK SkinWndProc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam);
