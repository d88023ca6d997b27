// Item records, the tab-separated item files and the list control that owns them.
#pragma once

#include "Framework/Afx.h"
#include "ItemEdit.h"

#include <stddef.h>
#include <time.h>

#include <string>
#include <vector>

// Colour classes of a line.
enum {
    CLASS_NONE = 0,
    CLASS_PART_SUPPLIED = 1,
    CLASS_OUT_OF_STOCK = 2,
    CLASS_UNAVAILABLE = 3,
};

// Sent to the parent of a list when saving its remembered file starts to fail (wParam FALSE) and when
// it works again after failing (wParam TRUE).
#define WM_ITEMS_SAVE_STATE (WM_APP + 10)

// Modes of an item list; the mode also chooses the layout of its file.
enum {
    MODE_DATABASE = 0,
    MODE_ORDER = 1,
    MODE_SEARCH = 2,
    MODE_RESPONSE = 4,
    MODE_HISTORY = 5,
};

// One product or order line. Each text is a C heap copy owned by the record, except
// that a record made by Load keeps its texts in the same block as itself (one
// allocation per line instead of five); the destructor releases either kind. Replace
// a text only on a record made by copying, which always holds separate copies.
class CDatabaseItem
{
public:
    CDatabaseItem();
    CDatabaseItem(const CDatabaseItem& src);
    ~CDatabaseItem();
    CDatabaseItem& operator=(const CDatabaseItem&) = delete;

    // A default record followed by nTextBytes bytes of room for its texts (TextRoom);
    // texts placed there are released with the record.
    static CDatabaseItem* NewWithTextRoom(size_t nTextBytes);
    char* TextRoom() { return reinterpret_cast<char*>(this + 1); }
    static void* operator new(size_t nSize) { return ::operator new(nSize); }
    static void operator delete(void* p) { ::operator delete(p); }

    CDatabaseItem* m_pNext;
    CDatabaseItem* m_pPrev;
    char* m_pszCode;
    char* m_pszField2;
    char* m_pszSize;
    double m_dPrice;
    double m_dDiscount;
    int m_nQty;
    char* m_pszDescription;
    char* m_pszStatus;
    int m_nClass;

private:
    struct TextBytes {
        size_t n;
    };
    static void* operator new(size_t nSize, TextBytes extra);
    static void operator delete(void* p, TextBytes extra);
    bool IsInBlock(const char* psz) const;
    size_t m_nTextBytes; // room for texts after the record, 0 for a plain record
};

// The sum of two quantities, held at the limits of an int instead of wrapping.
int AddQuantities(int nQty, int nMore);
// Whether a line's quantity goes into an order as it stands: at least 1, and not held at the limit because the
// real number did not fit.
bool IsSendableQuantity(int nQty);

// Splits a line at any of the delimiters, keeping empty fields. A line starts a
// new split, NULL continues the last one; a used-up line gives "" from then on.
char* GetToken(char* pszLine, const char* pszDelims);

// What a file holds, as far as a program that read or wrote it can tell it from another: a fingerprint of its
// bytes, which file it is and when it was last written. A save makes a new file with a new time, so that a save
// that writes the same bytes again is told from no save at all. A missing file has no bytes, index or time.
struct CFileState {
    unsigned long long nFingerprint = 0;
    unsigned long long nWritten = 0; // last-write time, in 100 ns steps since 1601
    unsigned long long nIndex = 0;   // the file's index on its volume
    bool operator==(const CFileState& other) const
    {
        return nFingerprint == other.nFingerprint && nWritten == other.nWritten && nIndex == other.nIndex;
    }
    bool operator!=(const CFileState& other) const { return !(*this == other); }
};

// Which file an open handle reads and when it was last written, into a file state; false when the system
// cannot tell.
bool GetFileIdentity(HANDLE hFile, CFileState& state);

// Replaces a file with the bytes the way Save does: through a temporary file in the same folder,
// flushed, then moved over the old one. On failure the old file stays and the system's error is
// left for GetLastError.
bool WriteFileAtomically(const char* pszTarget, const std::string& strBytes);

// Where the first record of each code stands in a list: open addressing over flat
// arrays, so that filling a large list allocates nothing per record.
class CCodeIndex
{
public:
    CDatabaseItem* Find(const char* pszCode, int* pnPos) const;
    // Adds the code of a record unless the code is indexed already.
    void AddFirst(CDatabaseItem* pItem, int nPos);
    // Updates the entry of the code; a NULL record removes it.
    void Set(const char* pszCode, CDatabaseItem* pItem, int nPos);
    // The position of a record if it is the indexed first one of its code.
    void MoveIfFirst(CDatabaseItem* pItem, int nPos);
    void Clear();
    // Makes room for this many codes in all, so that adding them moves no entry.
    void Reserve(size_t nCodes);

private:
    struct Entry {
        CDatabaseItem* pFirst; // NULL: free slot
        int nPos;
        unsigned nHash;
    };
    size_t Slot(const char* pszCode, unsigned nHash) const;
    void Grow();
    void Rehash(size_t nSlots);
    std::vector<Entry> m_slots; // size is zero or a power of two
    size_t m_nUsed = 0;
};

class CDatabaseCtrl : public CListCtrl
{
public:
    // Bytes of the reader's line buffer: a line holds at most one less, its line end included.
    enum { LINE_BUFFER = 2560 };
    // Characters of the search words, and of a description and size together, that take part in a search.
    enum { MATCH_CHARS = 1023 };

    // What the last Load found of its file.
    enum LoadResult {
        LOAD_WHOLE,          // read to its end
        LOAD_MISSING,        // there is no such file
        LOAD_UNOPENED,       // it exists but could not be opened (GetLoadError tells why)
        LOAD_FOLDER,         // the name is a folder's
        LOAD_PART,           // reading failed part way; the records read before stay in the list
        LOAD_LINES_LEFT_OUT, // read to its end, but some lines are not of the layout and were left out
    };

    CDatabaseCtrl();
    ~CDatabaseCtrl() override;

    void SetMode(int nMode);
    void ResizeColumns();
    void ShowPrice(bool bShow);
    bool Load(const char* pszFileName);
    bool Save(const char* pszFileName);
    LoadResult GetLoadResult() const { return m_loadResult; }
    // The last save of the remembered file failed: what the list holds is not in the file. The
    // system's error of that save, and when the saves began to fail.
    bool IsSaveFailing() const { return m_bSaveFailing; }
    DWORD GetSaveError() const { return m_dwSaveError; }
    time_t GetSaveFailingSince() const { return m_tSaveFailingSince; }
    // What the remembered file of an order list holds as far as the list knows: its state after a load that read
    // it whole (a missing file holds none) or a save that wrote it. False when the list does not know (a load that
    // failed, a file the system could not tell, another mode).
    bool GetFileState(CFileState& state) const;
    // A fingerprint of bytes (64-bit FNV-1a), continued from an earlier one.
    static unsigned long long Fingerprint(const char* p, size_t n, unsigned long long nFrom = FINGERPRINT_START);
    static constexpr unsigned long long FINGERPRINT_START = 0xcbf29ce484222325ULL;
    // The records as the lines of the list's file layout.
    std::string FormatLines() const;
    // Adds the records of lines in the list's file layout, as Load reads them.
    void AddLines(const std::string& strLines);
    // The system's error code of a file that could not be opened (LOAD_UNOPENED, LOAD_FOLDER).
    DWORD GetLoadError() const { return m_dwLoadError; }
    // Lines that the last Load left out because they are not of the layout (LOAD_LINES_LEFT_OUT).
    int GetLinesLeftOut() const { return m_nLinesLeftOut; }
    // The remembered file, read only in part or with lines left out, is kept beside itself under a new name
    // (strKeptAs) and the list saved in its place, so that saves work as before. False, with nothing changed, when it
    // cannot be renamed.
    bool KeepUnreadFile(CString& strKeptAs);
    // Removes the temporary files ("cvl*.tmp") of saves that a crash cut short from a folder.
    static void RemoveSaveLeftovers(const char* pszFolder);
    CDatabaseItem* FindItem(const char* pszCode, int* pnPos);
    void AddItem(CDatabaseItem* pItem);
    void RemoveItem(int nPos);
    // Takes the records out of the list in one pass and frees them, then makes the rows
    // again from what is left (also when nothing was taken). Saves nothing.
    void RemoveItems(const std::vector<CDatabaseItem*>& items);
    void UpdateRow(int nRow);
    void SelectRow(int nRow);
    void RemoveAll();

    void BeginEdit();
    void EndEdit();
    CString CommitEdit();

    void Search(CDatabaseCtrl* pDatabase, const char* pszText, int nMax);
    static bool MatchWords(const char* pszDescription, const char* pszText, const char* pszSize);
    void SortByStatus();

    CDatabaseItem* m_pHead;
    CDatabaseItem* m_pTail;
    bool m_bLoading;
    bool m_bBlankRow;
    CItemEdit m_edit;
    CDatabaseItem* m_pEditItem;
    int m_nCurRow;
    bool m_bShowPrice;
    int m_nQtyCol;
    int m_nEditCol;
    int m_nMode;
    bool m_bReadOnly;
    char* m_pszFileName;
    bool m_bReady;

protected:
    void OnSize(UINT nType, int cx, int cy);
    void OnCustomDraw(NMHDR* pNMHDR, LRESULT* pResult);
    void OnSetFocus(CWnd* pOldWnd);
    void OnItemChanged(NMHDR* pNMHDR, LRESULT* pResult);
    void OnDeleteAllItems(NMHDR* pNMHDR, LRESULT* pResult);
    void OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags);
    void OnVScroll(UINT nSBCode, UINT nPos, CWnd* pScrollBar);
    BOOL OnMouseWheel(UINT nFlags, short zDelta, CPoint pt);
    DECLARE_MESSAGE_MAP()

private:
    struct CWords;

    // Holds the painting of a shown list while rows go in by the hundred: the rows are
    // painted once, when the outermost hold ends, instead of one by one as they change.
    class CRedrawHold
    {
    public:
        explicit CRedrawHold(CDatabaseCtrl& list);
        ~CRedrawHold();
        CRedrawHold(const CRedrawHold&) = delete;
        CRedrawHold& operator=(const CRedrawHold&) = delete;

    private:
        CDatabaseCtrl& m_list;
        bool m_bHeld;
    };

    CDatabaseItem* ParseLine(char* pszLine) const;
    // Formats a record in the layout of the list's mode; the line always fits the reader's buffer.
    int FormatLine(const CDatabaseItem* pItem, char* pszLine) const;
    void SetRowText(int nRow, const CDatabaseItem* pItem);
    // UpdateRow for a row known to show pItem. Answers whether the row stays: an order
    // line without a quantity leaves the list instead.
    bool ShowRow(int nRow, CDatabaseItem* pItem);
    void LinkTail(CDatabaseItem* pItem);
    // Every member that relinks records other than through LinkTail and RemoveItem calls this.
    void RebuildIndex();
    void SortRecords();
    // Saves the records and reads them back as the rows; false, with the records kept, when that fails.
    bool ReloadThroughFile();
    // Makes the rows again from the records in list order, without saving.
    void RebuildRows();
    // Keeps the current row on the visible page, selects it and places the editor there.
    void HoldCurrentRowOnPage();
    static bool MatchPrepared(const CWords& words, const char* pszDescription, const char* pszSize);

    CCodeIndex m_index; // code -> first record of that code
    int m_nCount;       // records in the list
    // The remembered file exists but could not be read whole: no automatic save may replace it.
    bool m_bFileUnread;
    LoadResult m_loadResult;
    bool m_bFileKnown; // m_fileState is that of the remembered file
    CFileState m_fileState;
    bool m_bSaveFailing;
    DWORD m_dwSaveError;
    time_t m_tSaveFailingSince;
    // Remembers how a save of the remembered file went and tells the parent when that changes.
    void NoteSaveResult(bool bSaved, DWORD dwError);
    DWORD m_dwLoadError;
    int m_nLinesLeftOut;
    int m_nRedrawHolds;       // CRedrawHold objects alive
    bool m_bSelectingQuietly; // a selection that leaves the editor alone
};
