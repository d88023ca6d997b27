/*
 * Keeps the record file of an order that went out, under one of 99 names in the program's folder.
 * COrderRecord takes a free name at its first write and keeps it, so later writes replace its own
 * file. WriteOrderEnd turns the file into a plan of fixed fields and two counted line sections,
 * which ReadOrderEnd parses back in the same order. SettleOrderEnd deletes or rewrites the plan
 * after the end's writes.
 */
#include "OrderInFlight.h"

#include "OrderReply.h"
#include "OrderResponseDlg.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

namespace
{

// The first line of a record that holds the plan of an order's end.
const char END_HEADER[] = "Carvelo order end";
// Records after the first: "InFlight <n>.dat".
const int MAX_RECORDS = 99;

bool Exists(const char* pszPath)
{
    return ::GetFileAttributesA(pszPath) != INVALID_FILE_ATTRIBUTES;
}

CString RecordName(int n)
{
    CString strName;
    if (n == 1)
        strName = ORDER_IN_FLIGHT_FILE;
    else
        strName.Format("InFlight %d.dat", n);
    return strName;
}

// The lines of an order that went out, all "Not Confirmed", in the history's layout.
std::string UnconfirmedLines(const CDatabaseCtrl& order)
{
    CDatabaseCtrl list;
    // The lines are copied into a fresh list with every status set to STATUS_NOT_CONFIRMED, then
    // formatted in response layout; the order itself is const and stays as it was.
    CopyLinesWithStatus(order, list, STATUS_NOT_CONFIRMED, true);
    list.SetMode(MODE_RESPONSE);
    return list.FormatLines();
}

// A history file name as the end makes them: in "History", nothing that leads elsewhere.
bool IsHistoryFileName(const CString& strName)
{
    // The +1 takes the backslash after the folder name. With a 7-letter folder, nPrefix is 8 and a
    // name needs more than 12 characters, so "History\.dat", with nothing before ".dat", is
    // refused.
    const int nPrefix = (int)strlen(HISTORY_FOLDER) + 1;
    if (strName.GetLength() <= nPrefix + 4 || strName.Left(nPrefix) != HISTORY_FOLDER "\\" ||
        strName.Right(4).CompareNoCase(".dat") != 0)
        return false;
    const CString strFile = strName.Mid(nPrefix);
    return strFile.FindOneOf("\\/:") < 0 && strFile.Find("..") < 0;
}

// Reads a whole file; false when it cannot.
bool ReadWholeFile(const char* pszFile, std::string& strBytes)
{
    HANDLE hFile = ::CreateFileA(pszFile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    strBytes.clear();
    char buf[65536];
    DWORD dwRead = 0;
    bool bOK;
    // The loop stops on a read error or on a zero-byte read at the end of the file; bOK tells the
    // two apart.
    while ((bOK = ::ReadFile(hFile, buf, sizeof(buf), &dwRead, nullptr) != 0) && dwRead > 0)
        strBytes.append(buf, dwRead);
    ::CloseHandle(hFile);
    return bOK;
}

// Takes the next line (without its line end) from a text; false at its end.
bool NextLine(const std::string& strText, size_t& nPos, std::string& strLine)
{
    if (nPos >= strText.size())
        return false;
    size_t nEnd = strText.find('\n', nPos);
    if (nEnd == std::string::npos)
        nEnd = strText.size();
    strLine = strText.substr(nPos, nEnd - nPos);
    // A CRLF line end loses its '\r' as well.
    if (!strLine.empty() && strLine.back() == '\r')
        strLine.pop_back();
    // Stepping past the '\n' can put nPos one beyond the text's size, which the check at the top
    // treats as the end.
    nPos = nEnd + 1;
    return true;
}

// "<name>\t<value>" of the given name; false when the line is another.
bool ReadField(const std::string& strLine, const char* pszName, std::string& strValue)
{
    const size_t n = strlen(pszName);
    // The name must match from the first character and be followed by a tab, so "Order" does not
    // match the line "Order written\t1".
    if (strLine.compare(0, n, pszName) != 0 || strLine.size() <= n || strLine[n] != '\t')
        return false;
    strValue = strLine.substr(n + 1);
    return true;
}

bool ReadNumber(const std::string& strValue, int& n)
{
    char* pEnd = nullptr;
    long v = strtol(strValue.c_str(), &pEnd, 10);
    // Empty text, trailing characters such as "12x", and values outside the int range are all
    // refused.
    if (strValue.empty() || *pEnd || v < INT_MIN || v > INT_MAX)
        return false;
    n = (int)v;
    return true;
}

// A section of lines: "<name>\t<count>" and that many lines, each with its line end.
bool ReadSection(const std::string& strText, size_t& nPos, const char* pszName, std::string& strLines)
{
    std::string strLine, strValue;
    int nLines;
    if (!NextLine(strText, nPos, strLine) || !ReadField(strLine, pszName, strValue) || !ReadNumber(strValue, nLines) ||
        nLines < 0)
        return false;
    strLines.clear();
    for (int i = 0; i < nLines; i++) {
        if (!NextLine(strText, nPos, strLine))
            return false;
        // Lines come back ending in '\n' alone, whatever line end the file had; a file with fewer
        // lines than its count fails the section.
        strLines += strLine + "\n";
    }
    return true;
}

int CountLines(const std::string& strLines)
{
    return (int)std::count(strLines.begin(), strLines.end(), '\n');
}

} // namespace

bool COrderRecord::WriteInFlight(const CDatabaseCtrl& order)
{
    if (m_strFile.IsEmpty()) {
        // The first call takes the lowest free number, starting with n = 1.
        for (int n = 1; n <= MAX_RECORDS && m_strFile.IsEmpty(); n++) {
            if (!Exists(RecordName(n)))
                m_strFile = RecordName(n);
        }
        if (m_strFile.IsEmpty()) {
            ::SetLastError(ERROR_FILE_EXISTS);
            return false;
        }
    }
    if (WriteFileAtomically(m_strFile, UnconfirmedLines(order)))
        return true;
    // Nothing was written: the name stays free.
    if (!Exists(m_strFile)) {
        DWORD dwError = ::GetLastError();
        // With no file left behind, the name is forgotten, so the next call searches for a free
        // one again.
        m_strFile.Empty();
        ::SetLastError(dwError);
    }
    return false;
}

bool COrderRecord::WriteEnd(const COrderEnd& end)
{
    // Only a record that has already been written can become a plan.
    return !m_strFile.IsEmpty() && WriteOrderEnd(m_strFile, end);
}

void COrderRecord::Settle(const COrderEnd& end, bool bHistoryWritten, bool bOrderWritten)
{
    if (!m_strFile.IsEmpty())
        SettleOrderEnd(m_strFile, end, bHistoryWritten, bOrderWritten);
}

bool COrderRecord::Remove()
{
    return !m_strFile.IsEmpty() && ::DeleteFileA(m_strFile);
}

std::vector<CString> FindOrderRecords()
{
    std::vector<CString> records;
    for (int n = 1; n <= MAX_RECORDS; n++) {
        const CString strName = RecordName(n);
        const DWORD dwAttributes = ::GetFileAttributesA(strName);
        if (dwAttributes != INVALID_FILE_ATTRIBUTES && !(dwAttributes & FILE_ATTRIBUTE_DIRECTORY))
            records.push_back(strName);
    }
    return records;
}

bool WriteOrderEnd(const char* pszFile, const COrderEnd& end)
{
    // The number is only shown; a line end in it would end its line.
    CString strNumber = end.strOrderNumber;
    strNumber.Replace('\r', ' ');
    strNumber.Replace('\n', ' ');
    char szHead[64];
    std::string strText = std::string(END_HEADER) + "\n";
    // Fields come in the order ReadOrderEnd expects. Each section's count is the number of '\n'
    // characters in its text, and the text follows directly after the count.
    snprintf(szHead, sizeof(szHead), "Outcome\t%d\n", end.nOutcome);
    strText += szHead;
    strText += "History\t" + std::string(end.strHistoryFile) + "\n";
    strText += "Number\t" + std::string(strNumber) + "\n";
    snprintf(szHead, sizeof(szHead), "Counter\t%d\nOrder written\t%d\nResponse\t%d\n", end.nCounter,
             end.bOrderWritten ? 1 : 0, CountLines(end.strResponse));
    strText += szHead;
    strText += end.strResponse;
    snprintf(szHead, sizeof(szHead), "Order\t%d\n", CountLines(end.strOrder));
    strText += szHead;
    strText += end.strOrder;
    return WriteFileAtomically(pszFile, strText);
}

void SettleOrderEnd(const char* pszFile, const COrderEnd& end, bool bHistoryWritten, bool bOrderWritten)
{
    // Order file not written: the plan stays as it is. Both written: the record is deleted. Order
    // file alone written: the plan is rewritten once with bOrderWritten set, and left alone if it
    // already says so.
    if (!bOrderWritten)
        return;
    if (bHistoryWritten) {
        ::DeleteFileA(pszFile);
        return;
    }
    if (end.bOrderWritten)
        return;
    COrderEnd rest = end;
    rest.bOrderWritten = true;
    WriteOrderEnd(pszFile, rest);
}

bool ReadOrderEnd(const char* pszFile, COrderEnd& end, bool& bReadable)
{
    // bReadable starts false, so every early return on a bad field reports an unreadable plan.
    bReadable = false;
    std::string strText;
    if (!ReadWholeFile(pszFile, strText))
        return false;
    size_t nPos = 0;
    std::string strLine, strValue;
    if (!NextLine(strText, nPos, strLine) || strLine != END_HEADER) {
        // An order in flight.
        bReadable = true;
        return false;
    }
    int nWritten = 0;
    // Outcome must lie between ORDER_FAILED and ORDER_REPLIED, so a stored 3 fails the read.
    if (!NextLine(strText, nPos, strLine) || !ReadField(strLine, "Outcome", strValue) ||
        !ReadNumber(strValue, end.nOutcome) || end.nOutcome < ORDER_FAILED || end.nOutcome > ORDER_REPLIED)
        return false;
    if (!NextLine(strText, nPos, strLine) || !ReadField(strLine, "History", strValue))
        return false;
    end.strHistoryFile = strValue.c_str();
    if (!IsHistoryFileName(end.strHistoryFile))
        return false;
    if (!NextLine(strText, nPos, strLine) || !ReadField(strLine, "Number", strValue))
        return false;
    end.strOrderNumber = strValue.c_str();
    if (!NextLine(strText, nPos, strLine) || !ReadField(strLine, "Counter", strValue) ||
        !ReadNumber(strValue, end.nCounter))
        return false;
    if (!NextLine(strText, nPos, strLine) || !ReadField(strLine, "Order written", strValue) ||
        !ReadNumber(strValue, nWritten))
        return false;
    end.bOrderWritten = nWritten != 0;
    // Response must come before Order, as WriteOrderEnd writes them.
    if (!ReadSection(strText, nPos, "Response", end.strResponse) || !ReadSection(strText, nPos, "Order", end.strOrder))
        return false;
    bReadable = true;
    return true;
}

bool GetRecordTime(const char* pszFile, time_t& t)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExA(pszFile, GetFileExInfoStandard, &data))
        return false;
    ULARGE_INTEGER ft;
    ft.LowPart = data.ftLastWriteTime.dwLowDateTime;
    ft.HighPart = data.ftLastWriteTime.dwHighDateTime;
    // 100 ns steps since 1601 -> seconds since 1970; a time before 1970 has no calendar seconds here.
    const ULONGLONG EPOCH = 116444736000000000ULL;
    if (ft.QuadPart < EPOCH)
        return false;
    // For example, a write time of EPOCH + 25,000,000 steps gives t = 2; the fraction of a second
    // is dropped.
    t = (time_t)((ft.QuadPart - EPOCH) / 10000000ULL);
    // localtime returns null for a time it cannot convert, and that is the case reported here as
    // false.
    return localtime(&t) != nullptr;
}

bool KeepOrderInFlightInHistory(const char* pszFile, time_t t)
{
    ::CreateDirectoryA(HISTORY_FOLDER, nullptr);
    // The folder's creation is not checked: an existing folder is fine, and a missing one makes
    // the move fail. Without MOVEFILE_REPLACE_EXISTING, the move also fails when a history file of
    // that name is already there.
    return ::MoveFileExA(pszFile, HistoryFileName(t, ORDER_NUMBER_UNCONFIRMED), MOVEFILE_WRITE_THROUGH) != 0;
}

bool WriteUnconfirmedHistory(const CDatabaseCtrl& order, time_t t)
{
    return WriteHistoryLines(HistoryFileName(t, ORDER_NUMBER_UNCONFIRMED), UnconfirmedLines(order));
}

bool WriteHistoryLines(const char* pszHistoryFile, const std::string& strLines)
{
    ::CreateDirectoryA(HISTORY_FOLDER, nullptr);
    // As with the move, the folder's creation is not checked; the write's result is what reports
    // the outcome.
    return WriteFileAtomically(pszHistoryFile, strLines);
}

CString SystemErrorText(DWORD dwError)
{
    char sz[512] = "";
    // Language 0 lets the system choose the language; for a code it has no text for,
    // FormatMessageA returns 0.
    DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, dwError, 0, sz,
                               sizeof(sz), nullptr);
    // Trailing spaces, full stops and line ends are removed, so text ending in ".\r\n" loses all
    // three characters.
    while (n > 0 && strchr(" .\r\n", sz[n - 1]))
        sz[--n] = '\0';
    CString strText;
    if (n == 0)
        strText.Format("error %lu", (unsigned long)dwError);
    else
        strText.Format("%s (error %lu)", sz, (unsigned long)dwError);
    return strText;
}
