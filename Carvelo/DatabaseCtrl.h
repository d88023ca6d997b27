// Item records, the tab-separated item files and the list control that owns them.
#pragma once

#include "Framework/Afx.h"

#include <string>
#include <unordered_map>

// Colour classes of a line.
enum {
    CLASS_NONE = 0,
    CLASS_PART_SUPPLIED = 1,
    CLASS_OUT_OF_STOCK = 2,
    CLASS_UNAVAILABLE = 3,
};

// Modes of an item list; the mode also chooses the layout of its file.
enum {
    MODE_DATABASE = 0,
    MODE_ORDER = 1,
    MODE_SEARCH = 2,
    MODE_RESPONSE = 4,
    MODE_HISTORY = 5,
};

// One product or order line. Each text is a separate C heap copy owned by the record.
class CDatabaseItem
{
public:
    CDatabaseItem();
    CDatabaseItem(const CDatabaseItem& src);
    ~CDatabaseItem();
    CDatabaseItem& operator=(const CDatabaseItem&) = delete;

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
};

// Splits a line at any of the delimiters, keeping empty fields. A line starts a
// new split, NULL continues the last one; a used-up line gives "" from then on.
char* GetToken(char* pszLine, const char* pszDelims);

class CDatabaseCtrl : public CListCtrl
{
public:
    // Bytes of the reader's line buffer: a line holds at most one less, its line end included.
    enum { LINE_BUFFER = 2560 };

    CDatabaseCtrl();
    ~CDatabaseCtrl() override;

    void SetMode(int nMode);
    BOOL Load(const char* pszFileName);
    BOOL Save(const char* pszFileName);
    CDatabaseItem* FindItem(const char* pszCode, int* pnPos);
    void AddItem(CDatabaseItem* pItem);
    void RemoveItem(int nPos);
    void UpdateRow(int nRow);
    void SelectRow(int nRow);
    void RemoveAll();

    CDatabaseItem* m_pHead;
    CDatabaseItem* m_pTail;
    bool m_bLoading;
    bool m_bBlankRow;
    CDatabaseItem* m_pEditItem;
    int m_nCurRow;
    bool m_bShowPrice;
    int m_nQtyCol;
    int m_nEditCol;
    int m_nMode;
    bool m_bReadOnly;
    char* m_pszFileName;
    bool m_bReady;

private:
    // Where the first record of a code stands in the list.
    struct CodeEntry {
        CDatabaseItem* pFirst;
        int nPos;
    };

    CDatabaseItem* ParseLine(char* pszLine) const;
    // Formats a record in the layout of the list's mode; the line always fits the reader's buffer.
    int FormatLine(const CDatabaseItem* pItem, char* pszLine) const;
    void SetRowText(int nRow, const CDatabaseItem* pItem);
    void LinkTail(CDatabaseItem* pItem);
    // Every member that relinks records other than through LinkTail and RemoveItem calls this.
    void RebuildIndex();

    std::unordered_map<std::string, CodeEntry> m_index; // code -> first record of that code
    int m_nCount;                                       // records in the list
};
