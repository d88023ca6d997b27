// CDatabaseCtrl: the item files (reading and writing them, temporary files, files not read whole).
#include "DatabaseCtrl.h"

#include "DatabaseCtrlImpl.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <memory>
#include <string>

namespace
{

// Bytes of a typical line of an item file, to size the index before a load.
const LONGLONG LINE_GUESS = 48;

// Reads a file line by line through a block buffer. An LF ends a line together with the CRs right
// before it (CR LF, and the CR CR LF of a file converted to CR LF twice); a CR that no LF follows
// ends a line by itself. So a file that another tool gave other line ends reads as the same lines.
class CLineReader
{
public:
    explicit CLineReader(HANDLE hFile) : m_hFile(hFile) {}

    // Copies the next line, its line end included, into pszLine and answers its length,
    // or -1 at the end of the file. A line longer than nSize - 1 bytes is cut there and
    // the rest of it up to its line end is skipped, so it still yields one line only. A
    // line that a failing read cuts short is no line: it answers -1 too.
    int ReadLine(char* pszLine, int nSize)
    {
        if (m_nLoneCRs > 0) {
            m_nLoneCRs--;
            strcpy(pszLine, "\r");
            return 1;
        }
        int n = 0;
        bool bAny = false;
        for (;;) {
            if (m_nPos == m_nLen && !Fill()) {
                if (m_bFailed)
                    return -1;
                break;
            }
            bAny = true;
            int nEnd = NextLineEnd();
            bool bEnded = nEnd < m_nLen;
            int nChunk = (bEnded ? nEnd + 1 : m_nLen) - m_nPos;
            Append(pszLine, nSize, n, m_buf + m_nPos, nChunk);
            m_nPos += nChunk;
            if (!bEnded)
                continue;
            if (m_buf[nEnd] == '\r')
                EndAtCR(pszLine, nSize, n);
            break;
        }
        if (!bAny)
            return -1;
        pszLine[n] = '\0';
        return n;
    }
    // A read failed: the lines given so far are not the whole file.
    bool Failed() const { return m_bFailed; }
    // Every byte read from now on goes into the fingerprint.
    void Fingerprint(unsigned long long* pFingerprint) { m_pFingerprint = pFingerprint; }

private:
    // The line ended in a CR. The CRs after it and an LF after those belong to its line end;
    // without that LF each of those CRs is a line of its own. They may come with the next blocks.
    // A read that fails here leaves the line whole; the next call answers the failure.
    void EndAtCR(char* pszLine, int nSize, int& n)
    {
        LONGLONG nMoreCRs = 0;
        while ((m_nPos < m_nLen || Fill()) && m_buf[m_nPos] == '\r') {
            nMoreCRs++;
            m_nPos++;
        }
        if (m_nPos < m_nLen && m_buf[m_nPos] == '\n') {
            for (; nMoreCRs > 0 && n < nSize - 1; nMoreCRs--)
                Append(pszLine, nSize, n, "\r", 1);
            Append(pszLine, nSize, n, "\n", 1);
            m_nPos++;
            nMoreCRs = 0;
        }
        m_nLoneCRs = m_bFailed ? 0 : nMoreCRs;
    }
    static void Append(char* pszLine, int nSize, int& n, const char* p, int nBytes)
    {
        int nCopy = std::min(nBytes, nSize - 1 - n);
        memcpy(pszLine + n, p, (size_t)nCopy);
        n += nCopy;
    }
    // Where the first CR or LF from m_nPos stands in the block, or m_nLen. The next LF is
    // remembered, so that a file of CR line ends is not searched to the block's end per line.
    int NextLineEnd()
    {
        if (m_nNextLF < m_nPos) {
            const char* pLF = (const char*)memchr(m_buf + m_nPos, '\n', (size_t)(m_nLen - m_nPos));
            m_nNextLF = pLF ? (int)(pLF - m_buf) : m_nLen;
        }
        const char* pCR = (const char*)memchr(m_buf + m_nPos, '\r', (size_t)(m_nNextLF - m_nPos));
        return pCR ? (int)(pCR - m_buf) : m_nNextLF;
    }
    bool Fill()
    {
        DWORD dwRead = 0;
        if (m_bFailed)
            return false;
        if (!ReadFile(m_hFile, m_buf, sizeof(m_buf), &dwRead, nullptr)) {
            m_bFailed = true;
            return false;
        }
        if (dwRead == 0)
            return false;
        m_nPos = 0;
        m_nLen = (int)dwRead;
        m_nNextLF = -1;
        if (m_pFingerprint)
            *m_pFingerprint = CDatabaseCtrl::Fingerprint(m_buf, (size_t)dwRead, *m_pFingerprint);
        return true;
    }

    HANDLE m_hFile;
    unsigned long long* m_pFingerprint = nullptr;
    bool m_bFailed = false;
    int m_nPos = 0;
    int m_nLen = 0;
    int m_nNextLF = -1;
    LONGLONG m_nLoneCRs = 0; // lines of a lone CR read ahead and still to give
    char m_buf[65536];
};

// Writes a file through a block buffer; remembers the first failure.
class CBlockWriter
{
public:
    explicit CBlockWriter(HANDLE hFile) : m_hFile(hFile) {}

    void Write(const char* p, int n)
    {
        if (m_nLen + n > (int)sizeof(m_buf))
            Flush();
        memcpy(m_buf + m_nLen, p, (size_t)n);
        m_nLen += n;
    }
    bool Flush()
    {
        DWORD dwWritten = 0;
        if (m_nLen > 0 && !m_bFailed &&
            (!WriteFile(m_hFile, m_buf, (DWORD)m_nLen, &dwWritten, nullptr) || (int)dwWritten != m_nLen)) {
            m_bFailed = true;
            m_dwError = dwWritten != 0 && (int)dwWritten < m_nLen ? ERROR_DISK_FULL : GetLastError();
        }
        m_nLen = 0;
        return !m_bFailed;
    }
    // The system's error of the first write that failed.
    DWORD Error() const { return m_dwError; }

private:
    HANDLE m_hFile;
    bool m_bFailed = false;
    DWORD m_dwError = 0;
    int m_nLen = 0;
    char m_buf[65536];
};

// The prefix of the temporary files of Save.
const char TEMP_PREFIX[] = "cvl";

// Where the file name of a path starts.
const char* FileNamePart(const char* pszPath)
{
    const char* pszSlash = strrchr(pszPath, '\\');
    const char* pszOther = strrchr(pszPath, '/');
    if (!pszSlash || (pszOther && pszOther > pszSlash))
        pszSlash = pszOther;
    return pszSlash ? pszSlash + 1 : pszPath;
}

// A file name in the target's folder for the new contents; the file is created empty.
bool MakeTempFileName(const char* pszTarget, char (&szTemp)[MAX_PATH])
{
    const char* pszName = FileNamePart(pszTarget);
    std::string strFolder = pszName > pszTarget ? std::string(pszTarget, (size_t)(pszName - pszTarget)) : ".";
    return GetTempFileNameA(strFolder.c_str(), TEMP_PREFIX, 0, szTemp) != 0;
}

// A name as GetTempFileName makes them with our prefix: "cvl", one to four hex digits, ".tmp".
bool IsTempFileName(const char* pszName)
{
    if (_strnicmp(pszName, TEMP_PREFIX, 3) != 0)
        return false;
    size_t nDigits = strspn(pszName + 3, "0123456789abcdefABCDEF");
    return nDigits >= 1 && nDigits <= 4 && _stricmp(pszName + 3 + nDigits, ".tmp") == 0;
}

// Which file a path names now and when it was last written.
bool GetPathIdentity(const char* pszPath, CFileState& state)
{
    HANDLE hFile = CreateFileA(pszPath, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    const bool bOK = GetFileIdentity(hFile, state);
    CloseHandle(hFile);
    return bOK;
}

// Flushes and closes a temporary file written so far (bWritten), then moves it over the target;
// on any failure the temporary file goes and the target stays as it was. The system's error of a
// failure is left for GetLastError.
bool CommitTempFile(HANDLE hFile, const char* pszTemp, const char* pszTarget, bool bWritten)
{
    DWORD dwError = bWritten ? 0 : GetLastError();
    bool bOK = bWritten;
    if (bOK && !FlushFileBuffers(hFile)) {
        dwError = GetLastError();
        bOK = false;
    }
    if (!CloseHandle(hFile) && bOK) {
        dwError = GetLastError();
        bOK = false;
    }
    if (bOK && !MoveFileExA(pszTemp, pszTarget, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        dwError = GetLastError();
        bOK = false;
    }
    if (!bOK) {
        DeleteFileA(pszTemp);
        SetLastError(dwError);
    }
    return bOK;
}

// Nothing but blanks: such a line reads as before, an empty record (which an order drops), and is no sign of a
// file in another layout.
bool IsBlankLine(const char* pszLine)
{
    return pszLine[strspn(pszLine, " \t")] == '\0';
}

// A line of the current order's layout as far as it matters for the order: code, size and price, then a
// quantity that is a whole number (blanks around it aside). Fields after the quantity may be missing or odd.
// Anything else is not an order line: tabs an editor turned into spaces, a quantity of "2.5" or "two", an
// empty one. Read as it stands it would become a line of no quantity that the order silently drops.
bool IsOrderLine(const char* pszLine)
{
    const char* p = pszLine;
    for (int nField = 0; nField < 3; nField++) {
        p = strchr(p, '\t');
        if (!p)
            return false;
        p++;
    }
    p += strspn(p, " ");
    if (*p == '+' || *p == '-')
        p++;
    size_t nDigits = strspn(p, "0123456789");
    if (nDigits == 0)
        return false;
    p += nDigits;
    p += strspn(p, " ");
    return *p == '\0' || *p == '\t';
}

} // namespace

char* GetToken(char* pszLine, const char* pszDelims)
{
    static char s_szEmpty[1];
    static char* s_pszNext = s_szEmpty;
    if (pszLine)
        s_pszNext = pszLine;
    char* pszToken = s_pszNext;
    char* p = pszToken + strcspn(pszToken, pszDelims);
    if (*p) {
        *p = '\0';
        s_pszNext = p + 1;
    } else {
        s_pszNext = p;
    }
    return pszToken;
}

// Lines longer than the 2560-byte line buffer are cut: the first 2559 bytes make the
// record and the rest of the line is skipped (CLineReader), so a long line never
// becomes two records. Save in turn never writes a line longer than that (FormatLine).
// A blank line ending in CR LF (or CR CR LF) is a record with empty texts and zero
// numbers; a lone LF or CR is too short to be one.
//
// A file that exists but cannot be opened, or whose reading fails part way, answers
// false like a missing file; the records read before the failure stay in the list, and
// until the file is read whole or saved on purpose no automatic save replaces it. The
// same holds for a current order with lines that are not order lines (IsOrderLine):
// those are left out, the others are read.
bool CDatabaseCtrl::Load(const char* pszFileName)
{
    if (pszFileName) {
        char* pszCopy = _strdup(pszFileName);
        free(m_pszFileName);
        m_pszFileName = pszCopy;
        m_bFileUnread = false;
    }
    m_bLoading = true;
    m_dwLoadError = 0;
    m_nLinesLeftOut = 0;
    m_bFileKnown = false;
    HANDLE hFile = m_pszFileName ? CreateFileA(m_pszFileName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                               OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr)
                                 : INVALID_HANDLE_VALUE;
    if (hFile == INVALID_HANDLE_VALUE) {
        DWORD dwError = GetLastError();
        m_loadResult = LOAD_MISSING;
        if (m_pszFileName && dwError != ERROR_FILE_NOT_FOUND && dwError != ERROR_PATH_NOT_FOUND) {
            m_bFileUnread = true;
            m_dwLoadError = dwError;
            DWORD dwAttributes = GetFileAttributesA(m_pszFileName);
            bool bFolder = dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY);
            m_loadResult = bFolder ? LOAD_FOLDER : LOAD_UNOPENED;
        }
        // A missing order file holds nothing.
        m_bFileKnown = m_loadResult == LOAD_MISSING && m_nMode == MODE_ORDER;
        m_fileState = CFileState();
        m_fileState.nFingerprint = FINGERPRINT_START;
        m_bLoading = false;
        return false;
    }

    // Room in the index for a line of every LINE_GUESS bytes: large files add without rehashing.
    LARGE_INTEGER size;
    if (GetFileSizeEx(hFile, &size) && size.QuadPart > 0)
        m_index.Reserve((size_t)m_nCount + (size_t)std::min<LONGLONG>(size.QuadPart / LINE_GUESS, 1 << 22));

    auto pReader = std::make_unique<CLineReader>(hFile);
    CFileState state;
    state.nFingerprint = FINGERPRINT_START;
    const bool bIdentity = m_nMode == MODE_ORDER && GetFileIdentity(hFile, state);
    if (m_nMode == MODE_ORDER)
        pReader->Fingerprint(&state.nFingerprint);
    char szLine[LINE_BUFFER];
    int n;
    CRedrawHold hold(*this);
    while ((n = pReader->ReadLine(szLine, sizeof(szLine))) >= 0) {
        if (n < 2)
            continue;
        while (n > 0 && (szLine[n - 1] == '\r' || szLine[n - 1] == '\n'))
            szLine[--n] = '\0';
        if (m_nMode == MODE_ORDER && !IsBlankLine(szLine) && !IsOrderLine(szLine)) {
            m_nLinesLeftOut++;
            continue;
        }
        AddItem(ParseLine(szLine));
    }
    bool bWhole = !pReader->Failed();
    CloseHandle(hFile);
    m_bFileUnread = !bWhole || m_nLinesLeftOut > 0;
    m_loadResult = !bWhole ? LOAD_PART : m_nLinesLeftOut > 0 ? LOAD_LINES_LEFT_OUT : LOAD_WHOLE;
    m_bFileKnown = bWhole && bIdentity;
    m_fileState = state;
    m_bLoading = false;
    return m_loadResult == LOAD_WHOLE;
}

bool CDatabaseCtrl::KeepUnreadFile(CString& strKeptAs)
{
    if (!m_pszFileName || (m_loadResult != LOAD_PART && m_loadResult != LOAD_LINES_LEFT_OUT))
        return false;
    const char* pszDot = strrchr(FileNamePart(m_pszFileName), '.');
    CString strStem = pszDot ? CString(m_pszFileName, (int)(pszDot - m_pszFileName)) : CString(m_pszFileName);
    CString strExtension = pszDot ? pszDot : "";
    char szTime[32];
    time_t tNow = time(nullptr);
    const struct tm* pNow = localtime(&tNow);
    if (!pNow || !strftime(szTime, sizeof(szTime), "%Y-%m-%d %H.%M.%S", pNow))
        snprintf(szTime, sizeof(szTime), "%lld", (long long)tNow);
    // Renamed, not copied: a file that fails to read may fail again.
    for (int n = 1; n <= 99; n++) {
        CString strName;
        if (n == 1)
            strName.Format("%s (kept %s)%s", (const char*)strStem, szTime, (const char*)strExtension);
        else
            strName.Format("%s (kept %s %d)%s", (const char*)strStem, szTime, n, (const char*)strExtension);
        if (MoveFileExA(m_pszFileName, strName, MOVEFILE_WRITE_THROUGH)) {
            strKeptAs = strName;
            m_bFileUnread = false;
            m_loadResult = LOAD_WHOLE;
            Save(nullptr);
            return true;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS)
            return false;
    }
    return false;
}

void CDatabaseCtrl::RemoveSaveLeftovers(const char* pszFolder)
{
    std::string strFolder = std::string(pszFolder) + "\\";
    WIN32_FIND_DATAA fd;
    HANDLE hFind = FindFirstFileA((strFolder + TEMP_PREFIX + "*.tmp").c_str(), &fd);
    if (hFind == INVALID_HANDLE_VALUE)
        return;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && IsTempFileName(fd.cFileName))
            DeleteFileA((strFolder + fd.cFileName).c_str());
    } while (FindNextFileA(hFind, &fd));
    FindClose(hFind);
}

// The record and its texts are one allocation (CDatabaseItem::NewWithTextRoom).
CDatabaseItem* CDatabaseCtrl::ParseLine(char* pszLine) const
{
    static const char szTab[] = "\t";
    enum { CODE, FIELD2, SIZE, DESCRIPTION, STATUS, TEXTS };
    const char* apszText[TEXTS] = {};
    apszText[CODE] = GetToken(pszLine, szTab);
    if (m_nMode == MODE_DATABASE)
        apszText[FIELD2] = GetToken(nullptr, szTab);
    apszText[SIZE] = GetToken(nullptr, szTab);
    double dPrice = atof(GetToken(nullptr, szTab));
    int nQty = 0;
    if (m_nMode == MODE_ORDER || m_nMode == MODE_HISTORY)
        nQty = ReadInt(GetToken(nullptr, szTab));
    double dDiscount = atof(GetToken(nullptr, szTab));
    apszText[DESCRIPTION] = GetToken(nullptr, szTab);
    if (m_nMode == MODE_HISTORY)
        apszText[STATUS] = GetToken(nullptr, szTab);
    int nClass = m_nMode == MODE_ORDER ? ReadInt(GetToken(nullptr, szTab)) : CLASS_NONE;

    size_t anBytes[TEXTS];
    size_t nTotal = 0;
    for (int i = 0; i < TEXTS; i++) {
        anBytes[i] = apszText[i] ? strlen(apszText[i]) + 1 : 0;
        nTotal += anBytes[i];
    }
    CDatabaseItem* pItem = CDatabaseItem::NewWithTextRoom(nTotal);
    char** appszField[TEXTS] = {&pItem->m_pszCode, &pItem->m_pszField2, &pItem->m_pszSize, &pItem->m_pszDescription,
                                &pItem->m_pszStatus};
    char* pRoom = pItem->TextRoom();
    for (int i = 0; i < TEXTS; i++) {
        if (!apszText[i])
            continue;
        memcpy(pRoom, apszText[i], anBytes[i]);
        *appszField[i] = pRoom;
        pRoom += anBytes[i];
    }
    pItem->m_dPrice = dPrice;
    pItem->m_nQty = nQty;
    pItem->m_dDiscount = dDiscount;
    pItem->m_nClass = nClass;
    return pItem;
}

// A record whose line would not fit the reader's buffer has its description shortened
// until it does; if the other fields alone are too long, the line is cut where the
// reader would cut it. A CR or LF inside a text would end the line early and is written
// as a space. Answers the length, LF included, or -1 when the mode has no layout.
int CDatabaseCtrl::FormatLine(const CDatabaseItem* pItem, char* pszLine) const
{
    const char* pszDesc = Text(pItem->m_pszDescription);
    int nDesc = (int)strlen(pszDesc);
    for (int nPass = 0; nPass < 2; nPass++) {
        int n;
        switch (m_nMode) {
        case MODE_DATABASE:
            n = snprintf(pszLine, LINE_BUFFER, "%s\t%s\t%s\t%f\t%f\t%.*s\n", Text(pItem->m_pszCode),
                         Text(pItem->m_pszField2), Text(pItem->m_pszSize), pItem->m_dPrice, pItem->m_dDiscount, nDesc,
                         pszDesc);
            break;
        case MODE_ORDER:
            n = snprintf(pszLine, LINE_BUFFER, "%s\t%s\t%f\t%d\t%f\t%.*s\t%d\n", Text(pItem->m_pszCode),
                         Text(pItem->m_pszSize), pItem->m_dPrice, pItem->m_nQty, pItem->m_dDiscount, nDesc, pszDesc,
                         pItem->m_nClass);
            break;
        case MODE_RESPONSE:
        case MODE_HISTORY:
            n = snprintf(pszLine, LINE_BUFFER, "%s\t%s\t%f\t%d\t%f\t%.*s\t%s\n", Text(pItem->m_pszCode),
                         Text(pItem->m_pszSize), pItem->m_dPrice, pItem->m_nQty, pItem->m_dDiscount, nDesc, pszDesc,
                         Text(pItem->m_pszStatus));
            break;
        default:
            return -1;
        }
        if (n < 0)
            return -1;
        if (n > LINE_BUFFER - 1) {
            int nExcess = n - (LINE_BUFFER - 1);
            if (nPass == 0 && nExcess <= nDesc) {
                nDesc -= nExcess;
                continue;
            }
            n = LINE_BUFFER - 1;
            pszLine[n - 1] = '\n';
        }
        for (int i = 0; i < n - 1; i++) {
            if (pszLine[i] == '\n' || pszLine[i] == '\r')
                pszLine[i] = ' ';
        }
        return n;
    }
    return -1;
}

// The old file is never rewritten in place: the new contents go to a temporary file in
// the same folder, which replaces the old file only once it is complete and flushed.
// On any failure the old file stays as it was and Save answers false.
bool CDatabaseCtrl::Save(const char* pszFileName)
{
    const char* pszTarget = pszFileName ? pszFileName : m_pszFileName;
    if (!pszTarget || m_nMode == MODE_SEARCH)
        return false;
    const bool bRemembered = !pszFileName || (m_pszFileName && strcmp(pszFileName, m_pszFileName) == 0);

    char szTemp[MAX_PATH];
    HANDLE hFile = INVALID_HANDLE_VALUE;
    if (MakeTempFileName(pszTarget, szTemp)) {
        hFile = CreateFileA(szTemp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (hFile == INVALID_HANDLE_VALUE) {
            DWORD dwError = GetLastError();
            DeleteFileA(szTemp);
            SetLastError(dwError);
        }
    }
    if (hFile == INVALID_HANDLE_VALUE) {
        const DWORD dwError = GetLastError();
        if (bRemembered)
            NoteSaveResult(false, dwError);
        SetLastError(dwError);
        return false;
    }

    auto pWriter = std::make_unique<CBlockWriter>(hFile);
    bool bOK = true;
    unsigned long long nFingerprint = FINGERPRINT_START;
    char szLine[LINE_BUFFER];
    for (const CDatabaseItem* p = m_pHead; p && bOK; p = p->m_pNext) {
        int n = FormatLine(p, szLine);
        if (n < 0) {
            bOK = false;
            SetLastError(ERROR_INVALID_DATA);
        } else {
            pWriter->Write(szLine, n);
            nFingerprint = Fingerprint(szLine, (size_t)n, nFingerprint);
        }
    }
    if (bOK && !pWriter->Flush()) {
        bOK = false;
        SetLastError(pWriter->Error());
    }
    bOK = CommitTempFile(hFile, szTemp, pszTarget, bOK);
    const DWORD dwError = bOK ? 0 : GetLastError();
    // The remembered file now holds the list: automatic saves may replace it again.
    if (bOK && bRemembered) {
        m_bFileUnread = false;
        m_fileState = CFileState();
        m_fileState.nFingerprint = nFingerprint;
        m_bFileKnown = m_nMode == MODE_ORDER && GetPathIdentity(pszTarget, m_fileState);
    }
    if (bRemembered)
        NoteSaveResult(bOK, dwError);
    SetLastError(dwError);
    return bOK;
}

void CDatabaseCtrl::NoteSaveResult(bool bSaved, DWORD dwError)
{
    const bool bWasFailing = m_bSaveFailing;
    m_bSaveFailing = !bSaved;
    if (!bSaved) {
        m_dwSaveError = dwError;
        if (!bWasFailing)
            m_tSaveFailingSince = time(nullptr);
    }
    if (bWasFailing != m_bSaveFailing && m_hWnd) {
        if (HWND hParent = ::GetParent(m_hWnd))
            ::SendMessageA(hParent, WM_ITEMS_SAVE_STATE, bSaved, 0);
    }
}

bool WriteFileAtomically(const char* pszTarget, const std::string& strBytes)
{
    char szTemp[MAX_PATH];
    if (!MakeTempFileName(pszTarget, szTemp))
        return false;
    HANDLE hFile = CreateFileA(szTemp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        DWORD dwError = GetLastError();
        DeleteFileA(szTemp);
        SetLastError(dwError);
        return false;
    }
    DWORD dwWritten = 0;
    bool bOK = strBytes.empty() || (WriteFile(hFile, strBytes.data(), (DWORD)strBytes.size(), &dwWritten, nullptr) &&
                                    dwWritten == strBytes.size());
    return CommitTempFile(hFile, szTemp, pszTarget, bOK);
}

bool CDatabaseCtrl::GetFileState(CFileState& state) const
{
    state = m_fileState;
    return m_bFileKnown;
}

bool GetFileIdentity(HANDLE hFile, CFileState& state)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(hFile, &info))
        return false;
    state.nWritten = (unsigned long long)info.ftLastWriteTime.dwHighDateTime << 32 | info.ftLastWriteTime.dwLowDateTime;
    state.nIndex = (unsigned long long)info.nFileIndexHigh << 32 | info.nFileIndexLow;
    return true;
}

unsigned long long CDatabaseCtrl::Fingerprint(const char* p, size_t n, unsigned long long nFrom)
{
    for (size_t i = 0; i < n; i++)
        nFrom = (nFrom ^ (unsigned char)p[i]) * 0x100000001b3ULL;
    return nFrom;
}

std::string CDatabaseCtrl::FormatLines() const
{
    std::string strLines;
    char szLine[LINE_BUFFER];
    for (const CDatabaseItem* p = m_pHead; p; p = p->m_pNext) {
        int n = FormatLine(p, szLine);
        if (n > 0)
            strLines.append(szLine, (size_t)n);
    }
    return strLines;
}

void CDatabaseCtrl::AddLines(const std::string& strLines)
{
    // As Load: the rows are shown at once, and nothing is saved line by line.
    CRedrawHold hold(*this);
    const bool bLoading = m_bLoading;
    m_bLoading = true;
    char szLine[LINE_BUFFER];
    for (size_t nPos = 0; nPos < strLines.size();) {
        size_t nEnd = strLines.find('\n', nPos);
        if (nEnd == std::string::npos)
            nEnd = strLines.size();
        size_t n = std::min(nEnd - nPos, (size_t)LINE_BUFFER - 1);
        memcpy(szLine, strLines.data() + nPos, n);
        szLine[n] = '\0';
        while (n > 0 && szLine[n - 1] == '\r')
            szLine[--n] = '\0';
        if (n > 0)
            AddItem(ParseLine(szLine));
        nPos = nEnd + 1;
    }
    m_bLoading = bLoading;
}
