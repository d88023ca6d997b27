/*
 * Loads a dialog's skin from a text file and keeps it attached to the dialog's window. Attach
 * subclasses the window with SkinWndProc, records the skin in g_skinWindows and strips caption and
 * frame; Detach undoes this and empties the element and variable lists. LoadSection finds a
 * bracketed section, and LoadSectionEntries then reads its statements (SET, SECTION, element
 * keywords, HOTKEY) up to END. Included sections are loaded by recursion, while m_pszLoadFile and
 * m_pszLoadSection form a stack that refuses a section including itself. Faults in the file end
 * the process through ShowFatal instead of returning an error; a refused HOTKEY block is the
 * exception and is dropped silently.
 */
#include "Skin.h"
#include "SkinRegion.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// IsAttached tests membership in this list, not m_hWnd; Attach appends to it and Detach removes
// from it.
CLinkList<CSkin> g_skinWindows;

// Ascending by code; SHIFT and CTRL in a HOTKEY block are modifiers, so the key SHIFT cannot be named.
const SKINKEYNAME g_skinKeyNames[] = {
    {"BACK", VK_BACK},
    {"TAB", VK_TAB},
    {"CLEAR", VK_CLEAR},
    {"RETURN", VK_RETURN},
    {"SHIFT", VK_SHIFT},
    {"CONTROL", VK_CONTROL},
    {"MENU", VK_MENU},
    {"PAUSE", VK_PAUSE},
    {"CAPITAL", VK_CAPITAL},
    {"HANGUL", 0x15},
    {"JUNJA", 0x17},
    {"FINAL", 0x18},
    {"HANJA", 0x19},
    {"KANJI", 0x19},
    {"ESCAPE", VK_ESCAPE},
    {"CONVERT", 0x1C},
    {"NONCONVERT", 0x1D},
    {"ACCEPT", 0x1E},
    {"MODECHANGE", 0x1F},
    {"SPACE", VK_SPACE},
    {"PRIOR", VK_PRIOR},
    {"NEXT", VK_NEXT},
    {"END", VK_END},
    {"HOME", VK_HOME},
    {"LEFT", VK_LEFT},
    {"UP", VK_UP},
    {"RIGHT", VK_RIGHT},
    {"DOWN", VK_DOWN},
    {"SELECT", VK_SELECT},
    {"PRINT", VK_PRINT},
    {"EXECUTE", VK_EXECUTE},
    {"SNAPSHOT", VK_SNAPSHOT},
    {"INSERT", VK_INSERT},
    {"DELETE", VK_DELETE},
    {"HELP", VK_HELP},
    {"0", '0'},
    {"1", '1'},
    {"2", '2'},
    {"3", '3'},
    {"4", '4'},
    {"5", '5'},
    {"6", '6'},
    {"7", '7'},
    {"8", '8'},
    {"9", '9'},
    {"A", 'A'},
    {"B", 'B'},
    {"C", 'C'},
    {"D", 'D'},
    {"E", 'E'},
    {"F", 'F'},
    {"G", 'G'},
    {"H", 'H'},
    {"I", 'I'},
    {"J", 'J'},
    {"K", 'K'},
    {"L", 'L'},
    {"M", 'M'},
    {"N", 'N'},
    {"O", 'O'},
    {"P", 'P'},
    {"Q", 'Q'},
    {"R", 'R'},
    {"S", 'S'},
    {"T", 'T'},
    {"U", 'U'},
    {"V", 'V'},
    {"W", 'W'},
    {"X", 'X'},
    {"Y", 'Y'},
    {"Z", 'Z'},
    {"LWIN", VK_LWIN},
    {"RWIN", VK_RWIN},
    {"APPS", VK_APPS},
    {"SLEEP", 0x5F},
    {"NUMPAD0", VK_NUMPAD0},
    {"NUMPAD1", VK_NUMPAD1},
    {"NUMPAD2", VK_NUMPAD2},
    {"NUMPAD3", VK_NUMPAD3},
    {"NUMPAD4", VK_NUMPAD4},
    {"NUMPAD5", VK_NUMPAD5},
    {"NUMPAD6", VK_NUMPAD6},
    {"NUMPAD7", VK_NUMPAD7},
    {"NUMPAD8", VK_NUMPAD8},
    {"NUMPAD9", VK_NUMPAD9},
    {"MULTIPLY", VK_MULTIPLY},
    {"ADD", VK_ADD},
    {"SEPARATOR", VK_SEPARATOR},
    {"SUBTRACT", VK_SUBTRACT},
    {"DECIMAL", VK_DECIMAL},
    {"DIVIDE", VK_DIVIDE},
    {"F1", VK_F1},
    {"F2", VK_F2},
    {"F3", VK_F3},
    {"F4", VK_F4},
    {"F5", VK_F5},
    {"F6", VK_F6},
    {"F7", VK_F7},
    {"F8", VK_F8},
    {"F9", VK_F9},
    {"F10", VK_F10},
    {"F11", VK_F11},
    {"F12", VK_F12},
    {"F13", VK_F13},
    {"F14", VK_F14},
    {"F15", VK_F15},
    {"F16", VK_F16},
    {"F17", VK_F17},
    {"F18", VK_F18},
    {"F19", VK_F19},
    {"F20", VK_F20},
    {"F21", VK_F21},
    {"F22", VK_F22},
    {"F23", VK_F23},
    {"F24", VK_F24},
    {"NUMLOCK", VK_NUMLOCK},
    {"SCROLL", VK_SCROLL},
    {"LSHIFT", VK_LSHIFT},
    {"RSHIFT", VK_RSHIFT},
    {"LCONTROL", VK_LCONTROL},
    {"RCONTROL", VK_RCONTROL},
    {"LMENU", VK_LMENU},
    {"RMENU", VK_RMENU},
    {nullptr, 0},
};

namespace
{

// Copies a name into a buffer of CSkin::MAX_NAME characters; false when it does not fit.
bool CopyName(char* pszDest, const char* pszSource)
{
    // snprintf returns the length the whole text would need: a 255-character name gives 255 and
    // fits beside the NUL, while a 256-character one gives 256, so the copy keeps 255 characters
    // and the call reports false.
    int n = snprintf(pszDest, CSkin::MAX_NAME, "%s", pszSource);
    return n >= 0 && n < CSkin::MAX_NAME;
}

// Maps an element keyword to a new, empty element of that kind, which the caller owns and must
// Parse. Any other word gives nullptr, which LoadSectionEntries takes as "not an element" before
// it goes on to check for HOTKEY.
CSkinElement* NewElement(const char* pszWord)
{
    if (SkinWordIs(pszWord, "BITMAP"))
        return new CSkinBitmapElement;
    if (SkinWordIs(pszWord, "RECTANGLE"))
        return new CSkinRectangleElement;
    if (SkinWordIs(pszWord, "ELLIPSE"))
        return new CSkinEllipseElement;
    if (SkinWordIs(pszWord, "POLYGON"))
        return new CSkinPolygonElement;
    if (SkinWordIs(pszWord, "CONTROL"))
        return new CSkinControlElement;
    if (SkinWordIs(pszWord, "REGION"))
        return new CSkinRegionElement;
    return nullptr;
}

} // namespace

// The hot-key arrays and the load-stack arrays are value-initialised here, to zeros and nulls, and
// m_nLoadDepth starts at 0, so the include stack starts empty.
CSkin::CSkin()
    : m_hWnd(nullptr), m_nNotifyMsg(0), m_pfnOldWndProc(nullptr), m_hBackBuffer(nullptr), m_hOldBitmap(nullptr),
      m_hMemDC(nullptr), m_rcClient(), m_pHot(nullptr), m_nHotKeyVk(), m_nHotKeyCmd(), m_nHotKeys(0), m_pszLoadFile(),
      m_pszLoadSection(), m_nLoadDepth(0), m_nDetaches(0)
{
}

CSkin::~CSkin()
{
    // Detach works whether or not the skin is attached, so destroying a skin that was never
    // attached only empties its lists.
    Detach();
}

// A linear walk over every attached skin, comparing pointers.
bool CSkin::IsAttached()
{
    for (CSkin* pSkin = g_skinWindows.GetHead(); pSkin; pSkin = pSkin->GetNext()) {
        if (pSkin == this)
            return true;
    }
    return false;
}

bool CSkin::Attach(HWND hWnd, UINT nNotifyMsg)
{
    // A skin serves one window at a time.
    if (!hWnd || IsAttached())
        return false;
    g_skinWindows.AddTail(this);
    m_hWnd = hWnd;
    m_nNotifyMsg = nNotifyMsg;
    m_pHot = nullptr;
    // The procedure that SetWindowLongPtrA returns is kept in m_pfnOldWndProc so that Detach can
    // put it back.
    m_pfnOldWndProc = (WNDPROC)SetWindowLongPtrA(hWnd, GWLP_WNDPROC, (LONG_PTR)SkinWndProc);
    // The skin draws the caption and the frame.
    LONG_PTR nStyle = GetWindowLongPtrA(hWnd, GWL_STYLE);
    SetWindowLongPtrA(hWnd, GWL_STYLE, nStyle & ~(LONG_PTR)(WS_CAPTION | WS_THICKFRAME));
    InvalidateRect(hWnd, nullptr, FALSE);
    // m_rcClient takes the window rectangle in screen coordinates. Only its width and height are
    // read (GetClientWidth, GetClientHeight), so its position does not matter.
    GetWindowRect(hWnd, &m_rcClient);
    return true;
}

void CSkin::Detach()
{
    // The count rises before anything is freed, and it rises on every call, including the one from
    // the destructor.
    m_nDetaches++;
    bool bAttached = IsAttached();
    // The window is touched only while it exists and this skin is still listed. A second Detach
    // finds the skin gone from the list and skips this, although m_hWnd keeps its old value. The
    // old procedure goes back only if SkinWndProc is still installed, so a procedure put over it
    // later stays in place.
    if (m_hWnd && bAttached && IsWindow(m_hWnd)) {
        // A null region lets the window take its full rectangle again, and TRUE redraws it.
        SetWindowRgn(m_hWnd, nullptr, TRUE);
        // Give the window its own procedure back, so it keeps working without its skin.
        if ((WNDPROC)GetWindowLongPtrA(m_hWnd, GWLP_WNDPROC) == SkinWndProc)
            SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, (LONG_PTR)m_pfnOldWndProc);
    }
    // The back buffer, the hot element and both lists are cleared even when the skin was never
    // attached, so Detach also resets a skin that only loaded a section.
    FreeBackBuffer();
    m_pHot = nullptr;
    m_elements.RemoveAll(true);
    m_variables.RemoveAll(true);
    if (bAttached)
        g_skinWindows.Remove(this);
}

// Returns the first element with that id. Elements are added at the head as they load, so when two
// share an id, the one loaded last is found.
CSkinElement* CSkin::FindElement(int nId)
{
    for (CSkinElement* pElement = m_elements.GetHead(); pElement; pElement = pElement->GetNext()) {
        if (pElement->GetId() == nId)
            return pElement;
    }
    return nullptr;
}

// ---- Variables ----

CSkinVariable* CSkin::FindVariable(const char* pszName)
{
    for (CSkinVariable* pVar = m_variables.GetHead(); pVar; pVar = pVar->GetNext()) {
        if (SkinWordIs(pVar->GetName(), pszName))
            return pVar;
    }
    return nullptr;
}

void CSkin::SetVariable(const char* pszName, const char* pszValue)
{
    // Copy first: the texts given may belong to the variable that is replaced.
    CSkinVariable* pNew = new CSkinVariable(pszName, pszValue);
    // Deleting a null pointer does nothing, so a name not yet set is simply added. The new
    // variable always goes to the tail.
    delete FindVariable(pszName);
    m_variables.AddTail(pNew);
}

const char* CSkin::GetVariable(const char* pszName)
{
    CSkinVariable* pVar = FindVariable(pszName);
    // The returned text belongs to the variable. A later SetVariable or DeleteVariable of the same
    // name deletes it, so a caller that keeps the text must copy it.
    return pVar ? pVar->GetValue() : nullptr;
}

void CSkin::DeleteVariable(const char* pszName)
{
    // An unknown name finds nullptr, and the delete does nothing.
    delete FindVariable(pszName);
}

// ---- Loader ----

namespace
{

[[noreturn]] void ShowFatal(const char* pszText)
{
    // The box has no owner window. ExitProcess follows at once, so a call to any function that
    // ends here never returns to its caller.
    MessageBoxA(nullptr, pszText, "Skin", MB_OK);
    ExitProcess(1);
}

} // namespace

void CSkin::FatalError(const char* pszWord, int nLine)
{
    char szText[MAX_NAME];
    // The buffer holds MAX_NAME characters, so a long word is cut. FatalNoWord passes nullptr,
    // which shows as (null).
    snprintf(szText, sizeof(szText), "Failed at word '%s' on line %d\n", pszWord ? pszWord : "(null)", nLine);
    ShowFatal(szText);
}

void CSkin::FatalCannotOpen(const char* pszFile, const char* pszNamedIn, int nNamedLine)
{
    char szText[4 * MAX_NAME];
    int n = pszNamedIn ? snprintf(szText, sizeof(szText), "The skin file %s, named on line %d of %s,", pszFile,
                                  nNamedLine, pszNamedIn)
                       : snprintf(szText, sizeof(szText), "The skin file %s", pszFile);
    // If the prefix failed or was cut (n at or past the buffer size), the rest is written from the
    // start instead, so the advice still reaches the reader without the file name.
    if (n < 0 || n >= (int)sizeof(szText))
        n = 0;
    snprintf(szText + n, sizeof(szText) - n,
             " is missing or cannot be read, so the program cannot draw its windows.\n"
             "Put the program's Skin folder back, or install the program again.\n");
    ShowFatal(szText);
}

void CSkin::FatalEnd(const CSkinTokenizer& tok, const char* pszFile, const char* pszSection, FileEnd where)
{
    char szText[3 * MAX_NAME];
    // An unclosed comment is reported before where is looked at. Further down, a null pszSection
    // means the whole file was being read, so that message names no section.
    if (tok.IsCommentOpen())
        snprintf(szText, sizeof(szText), "The skin file %s has a comment that is never closed.\n", pszFile);
    else if (where == END_EMPTY)
        snprintf(szText, sizeof(szText), "The skin file %s is empty.\n", pszFile);
    else if (where == END_NO_SECTION)
        snprintf(szText, sizeof(szText), "The skin file %s has no section %s.\n", pszFile, pszSection);
    else if (!pszSection)
        snprintf(szText, sizeof(szText), "The skin file %s ends before its END.\n", pszFile);
    else
        snprintf(szText, sizeof(szText), "The skin file %s ends before the END of section %s.\n", pszFile, pszSection);
    ShowFatal(szText);
}

void CSkin::FatalBadWord(const CSkinTokenizer& tok, const char* pszFile)
{
    char szText[3 * MAX_NAME];
    // This returns normally when the word was neither too long nor empty before the end of the
    // file, and each caller then makes its own fatal call. An empty word at the end of the file is
    // left to FatalEnd.
    if (tok.IsWordTooLong())
        snprintf(szText, sizeof(szText),
                 "The skin file %s has a quoted text on line %d that is longer than %d characters, "
                 "or whose closing quote is missing.\n",
                 pszFile, tok.GetWordLine(), (int)CSkinTokenizer::MAX_WORD);
    else if (tok.IsWordEmpty() && !tok.IsEof())
        snprintf(szText, sizeof(szText),
                 "The skin file %s has an empty word on line %d (quotes with nothing between them, a variable "
                 "with no value, or a NUL byte), which reads as the end of the file.\n",
                 pszFile, tok.GetWordLine());
    else
        return;
    ShowFatal(szText);
}

void CSkin::FatalNoWord(const CSkinTokenizer& tok, const char* pszFile, const char* pszSection)
{
    // FatalBadWord goes first so that an overlong or empty word is named as such, not as a missing
    // word. Otherwise the end of the file gives FatalEnd inside the section, and anything else
    // gives FatalError with (null) and the current line.
    FatalBadWord(tok, pszFile);
    if (tok.IsEof())
        FatalEnd(tok, pszFile, pszSection, END_IN_SECTION);
    FatalError(nullptr, tok.GetLine());
}

bool CSkin::IsBeingLoaded(const char* pszFile, const char* pszSection) const
{
    // Only frames that loaded a named section are compared, because a frame with a NULL section
    // never matches. If [A] of main.skn includes [B], which includes [A] of main.skn again, the
    // inner check finds the outer frame and loading stops with a fatal error.
    for (int i = 0; i < m_nLoadDepth; i++) {
        if (SkinWordIs(m_pszLoadFile[i], pszFile) && m_pszLoadSection[i] && SkinWordIs(m_pszLoadSection[i], pszSection))
            return true;
    }
    return false;
}

bool CSkin::LoadSection(const char* pszFile, const char* pszSection)
{
    return LoadSectionOf(pszFile, pszSection, nullptr, 0);
}

bool CSkin::LoadSectionOf(const char* pszFile, const char* pszSection, const char* pszNamedIn, int nNamedLine)
{
    // Each call builds its own tokenizer, so a nested SECTION reads its file afresh even when it
    // is the file already open.
    CSkinTokenizer tok(this, pszFile);
    // Without its file a dialog would show without frame or buttons.
    if (!tok.IsOpen())
        FatalCannotOpen(pszFile, pszNamedIn, nNamedLine);

    if (pszSection) {
        const char* pszWord = nullptr;
        bool bAnyWord = false;
        // The scan stops at the first word anywhere in the file that matches the section name,
        // such as "[Main]". bAnyWord records whether any other word came first, which tells an
        // empty file from one that lacks the section.
        while ((pszWord = tok.NextToken()) && !SkinWordIs(pszWord, pszSection))
            bAnyWord = true;
        if (!pszWord) {
            FatalBadWord(tok, pszFile);
            if (tok.IsEof())
                FatalEnd(tok, pszFile, pszSection, bAnyWord ? END_NO_SECTION : END_EMPTY);
        }
    }

    // At most MAX_NESTING (32) loads may be open at once, and the 33rd is fatal, naming its
    // section.
    if (m_nLoadDepth >= MAX_NESTING)
        FatalError(pszSection, tok.GetLine());
    // Only pointers are stored. They point at LoadSection's arguments or at szFile and szSection
    // in the calling LoadSectionEntries, and both outlive this frame.
    m_pszLoadFile[m_nLoadDepth] = pszFile;
    m_pszLoadSection[m_nLoadDepth] = pszSection;
    m_nLoadDepth++;
    bool bResult = LoadSectionEntries(tok, pszFile, pszSection);
    // The frame is popped once its entries are read, so a section may be included twice in a row;
    // only a section nested inside itself is refused.
    m_nLoadDepth--;
    return bResult;
}

// The statements of a section, up to its END; the input ending anywhere before END is fatal.
bool CSkin::LoadSectionEntries(CSkinTokenizer& tok, const char* pszFile, const char* pszSection)
{
    for (;;) {
        const char* pszWord = tok.NextToken();
        if (!pszWord)
            FatalNoWord(tok, pszFile, pszSection);

        // END closes only the innermost section, and the caller's own tokenizer then carries on
        // after its SECTION entry.
        if (SkinWordIs(pszWord, "END"))
            return true;

        if (SkinWordIs(pszWord, "SET")) {
            char szName[MAX_NAME];
            // The name is copied into szName before the value's NextToken, which may replace the
            // word that pszName points at.
            const char* pszName = tok.NextToken();
            if (!pszName)
                FatalNoWord(tok, pszFile, pszSection);
            CopyName(szName, pszName); // a longer name is cut
            const char* pszValue = tok.NextToken();
            if (!pszValue)
                FatalNoWord(tok, pszFile, pszSection);
            SetVariable(szName, pszValue);
            continue;
        }

        // A SECTION block loads sections in place. For example, SECTION { Frame ( 10 20 ) IN
        // common.skn Buttons } loads [Frame] from common.skn with p1 = 10 and p2 = 20, then loads
        // [Buttons] from this file, and stops at the closing brace.
        if (SkinWordIs(pszWord, "SECTION")) {
            // Without an opening brace, the word after SECTION is used up and the statement is
            // dropped without an error.
            if (!SkinWordEquals(tok.NextToken(), "{"))
                continue;
            // The word after an entry, read before the entry's section loads, is the next entry's name:
            // its copy outlives the pass that reads it.
            char szNext[CSkinTokenizer::MAX_WORD + 1];
            const char* pszEntry = tok.NextToken();
            for (;;) {
                if (!pszEntry)
                    FatalNoWord(tok, pszFile, pszSection);
                if (SkinWordEquals(pszEntry, "}"))
                    break;
                char szSection[MAX_NAME];
                // The entry is wrapped in brackets to match the section names in the file. A name
                // too long for MAX_NAME with its brackets is fatal.
                int n = snprintf(szSection, sizeof(szSection), "[%s]", pszEntry);
                if (n < 0 || n >= (int)sizeof(szSection))
                    FatalError(pszEntry, tok.GetLine());

                pszWord = tok.NextToken();
                if (SkinWordEquals(pszWord, "(")) {
                    // Arguments become this skin's variables p1, p2 and so on, numbered from 1 in
                    // order, and they stay set after the section has loaded. A later entry with
                    // fewer arguments leaves the higher-numbered ones as they were.
                    for (int nArg = 1;; nArg++) {
                        pszWord = tok.NextToken();
                        if (!pszWord)
                            FatalNoWord(tok, pszFile, pszSection);
                        if (SkinWordEquals(pszWord, ")"))
                            break;
                        char szArg[32];
                        snprintf(szArg, sizeof(szArg), "p%d", nArg);
                        SetVariable(szArg, pszWord);
                    }
                    pszWord = tok.NextToken();
                }
                // A section is looked for in the current file unless IN names another, and that
                // file name must fit MAX_NAME.
                char szFile[MAX_NAME];
                if (!CopyName(szFile, pszFile))
                    FatalError(pszFile, tok.GetLine());
                bool bIn = SkinWordEquals(pszWord, "IN");
                int nInLine = 0;
                if (bIn) {
                    pszWord = tok.NextToken();
                    if (!pszWord)
                        FatalNoWord(tok, pszFile, pszSection);
                    if (!CopyName(szFile, pszWord))
                        FatalError(pszWord, tok.GetLine());
                    // The line of the IN file name is kept so FatalCannotOpen can say where a
                    // missing file was named.
                    nInLine = tok.GetWordLine();
                    pszWord = tok.NextToken();
                }
                // Each entry must be followed by a word, either the next entry or the closing
                // brace, so the block cannot end at the end of the file.
                if (!pszWord)
                    FatalNoWord(tok, pszFile, pszSection);

                snprintf(szNext, sizeof(szNext), "%s", pszWord);
                if (IsBeingLoaded(szFile, szSection))
                    FatalError(szSection, tok.GetLine());
                // pszNamedIn is passed only with IN; without it the file is the one already being
                // read.
                if (!LoadSectionOf(szFile, szSection, bIn ? pszFile : nullptr, nInLine))
                    return false;
                pszEntry = szNext;
            }
            continue;
        }

        // SetOwner comes before Parse, so the element already has its skin while it reads its own
        // block.
        if (CSkinElement* pElement = NewElement(pszWord)) {
            pElement->SetOwner(this);
            // When Parse fails, the element is freed and the failure explained: a bad word first,
            // then the end of the file, and otherwise the word the tokenizer stopped on.
            if (!pElement->Parse(tok)) {
                delete pElement;
                FatalBadWord(tok, pszFile);
                if (tok.IsEof())
                    FatalEnd(tok, pszFile, pszSection, END_IN_SECTION);
                FatalError(tok.GetWord(), tok.GetLine());
            }
            // AddHead puts each new element first, so the list runs from the last loaded element
            // to the first.
            m_elements.AddHead(pElement);
            continue;
        }

        if (SkinWordIs(pszWord, "HOTKEY")) {
            // The result is ignored. A HOTKEY block that ParseHotKey refuses is dropped without a
            // message, and reading carries on after the last word it took.
            ParseHotKey(tok);
            continue;
        }

        // Any other word is fatal, so a misspelt keyword stops the program and reports its line.
        FatalError(pszWord, tok.GetLine());
    }
}

bool CSkin::ParseHotKey(CSkinTokenizer& tok)
{
    // The syntax is HOTKEY { command key-words }. HOTKEY { 1001 CTRL S } stores key 'S' with
    // command 1001, and atol gives 0 for a command that is not a number.
    if (!SkinWordEquals(tok.NextToken(), "{"))
        return false;
    const char* pszWord = tok.NextToken();
    if (!pszWord)
        return false;
    int nCmd = (int)atol(pszWord);

    // Modifier words are accepted anywhere and change nothing; one key is required.
    int nVk = -1;
    bool bRead = SkinParseBlock(tok, [&](const char* pszKey) {
        if (SkinWordIs(pszKey, "ALT") || SkinWordIs(pszKey, "CTRL") || SkinWordIs(pszKey, "SHIFT") ||
            SkinWordIs(pszKey, "EXT"))
            return true;
        // A second key name makes the block fail, even if it names the same key.
        if (nVk >= 0)
            return false;
        // Names are looked up in table order until the {nullptr, 0} row. HANJA and KANJI hold the
        // same code, so either name gives that key.
        for (const SKINKEYNAME* pKey = g_skinKeyNames; pKey->pszName; pKey++) {
            if (SkinWordIs(pszKey, pKey->pszName)) {
                nVk = pKey->nVk;
                return true;
            }
        }
        return false;
    });
    // The arrays hold MAX_HOTKEYS keys and further ones are refused.
    if (!bRead || nVk < 0 || m_nHotKeys >= MAX_HOTKEYS)
        return false;
    // A key and its command share one index. A later HOTKEY for the same key adds a second entry
    // rather than replacing the first.
    m_nHotKeyVk[m_nHotKeys] = nVk;
    m_nHotKeyCmd[m_nHotKeys] = nCmd;
    m_nHotKeys++;
    return true;
}
