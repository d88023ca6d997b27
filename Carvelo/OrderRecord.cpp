#include "OrderRecord.h"

#include "OrderReply.h"
#include "OrderResponseDlg.h"
#include "SettingsDlg.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

namespace
{

// The first line of a record of this version, and of the version before it.
const char RECORD_HEADER[] = "Carvelo order record 2";
const char RECORD_HEADER_1[] = "Carvelo order record";
// The last line of a record of this version: written last, it says that all of the record is there.
const char RECORD_END[] = "End of record";
// The first line of the plan of an end as an earlier version wrote it; any other text of an earlier
// version is the lines of an order on its way.
const char OLD_END_HEADER[] = "Carvelo order end";
// Records after the first: "InFlight <n>.dat".
const int MAX_RECORDS = 99;
// 100 ns steps from 1601 to 1970.
const unsigned long long EPOCH_1970 = 116444736000000000ULL;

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

// The first name no record has; empty when all are taken.
CString FreeRecordName()
{
    for (int n = 1; n <= MAX_RECORDS; n++) {
        if (!Exists(RecordName(n)))
            return RecordName(n);
    }
    return CString();
}

// Reads a whole file; false, with the system's error, when it cannot.
bool ReadWholeFile(const char* pszFile, std::string& strBytes)
{
    HANDLE hFile = ::CreateFileA(pszFile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    strBytes.clear();
    char buf[65536];
    DWORD dwRead = 0;
    bool bOK;
    while ((bOK = ::ReadFile(hFile, buf, sizeof(buf), &dwRead, nullptr) != 0) && dwRead > 0)
        strBytes.append(buf, dwRead);
    const DWORD dwError = ::GetLastError();
    ::CloseHandle(hFile);
    ::SetLastError(dwError);
    return bOK;
}

// A record's text read line by line, as the program writes it: every line ends with its LF.
class CRecordReader
{
public:
    explicit CRecordReader(const std::string& strText) : m_strText(strText) {}

    bool Line(std::string& strLine)
    {
        const size_t nEnd = m_strText.find('\n', m_nPos);
        if (nEnd == std::string::npos)
            return false;
        strLine.assign(m_strText, m_nPos, nEnd - m_nPos);
        m_nPos = nEnd + 1;
        return true;
    }
    bool Line(const char* pszExpected)
    {
        std::string strLine;
        return Line(strLine) && strLine == pszExpected;
    }
    // "<name>\t<value>"
    bool Text(const char* pszName, std::string& strValue)
    {
        std::string strLine;
        const size_t n = strlen(pszName);
        if (!Line(strLine) || strLine.compare(0, n, pszName) != 0 || strLine.size() < n + 1 || strLine[n] != '\t')
            return false;
        strValue = strLine.substr(n + 1);
        return true;
    }
    // "<name>\t<decimal number>", as "%lld" writes it.
    bool Number(const char* pszName, long long& n)
    {
        std::string strValue;
        if (!Text(pszName, strValue))
            return false;
        const size_t nSign = !strValue.empty() && strValue[0] == '-' ? 1 : 0;
        const size_t nDigits = strValue.size() - nSign;
        if (nDigits == 0 || nDigits > 18 || strValue.find_first_not_of("0123456789", nSign) != std::string::npos)
            return false;
        n = strtoll(strValue.c_str(), nullptr, 10);
        return true;
    }
    bool Number(const char* pszName, int& n)
    {
        long long v;
        if (!Number(pszName, v) || v < INT_MIN || v > INT_MAX)
            return false;
        n = (int)v;
        return true;
    }
    // "<name>\t<count>" and that many lines.
    bool Lines(const char* pszName, std::string& strLines)
    {
        int nLines;
        if (!Number(pszName, nLines) || nLines < 0)
            return false;
        const size_t nStart = m_nPos;
        std::string strLine;
        for (int i = 0; i < nLines; i++) {
            if (!Line(strLine))
                return false;
        }
        strLines.assign(m_strText, nStart, m_nPos - nStart);
        return true;
    }
    // "<name>\t<count>", that many bytes, and a LF.
    bool Bytes(const char* pszName, std::string& strBytes)
    {
        long long nBytes;
        if (!Number(pszName, nBytes) || nBytes < 0 || (unsigned long long)nBytes >= m_strText.size() - m_nPos)
            return false;
        strBytes.assign(m_strText, m_nPos, (size_t)nBytes);
        m_nPos += (size_t)nBytes;
        return m_strText[m_nPos++] == '\n';
    }
    bool AtEnd() const { return m_nPos == m_strText.size(); }

private:
    const std::string& m_strText;
    size_t m_nPos = 0;
};

int CountLines(const std::string& strLines)
{
    return (int)std::count(strLines.begin(), strLines.end(), '\n');
}

std::string Field(const char* pszName, long long n)
{
    char sz[64];
    snprintf(sz, sizeof(sz), "%s\t%lld\n", pszName, n);
    return sz;
}

std::string Section(const char* pszName, const std::string& strLines)
{
    return Field(pszName, CountLines(strLines)) + strLines;
}

// Lines as the program writes them in a layout: read and written again, they come out as they are.
bool IsOwnLines(const std::string& strLines, int nMode)
{
    CDatabaseCtrl lines;
    lines.m_nMode = nMode;
    lines.AddLines(strLines);
    return lines.FormatLines() == strLines;
}

// "History" and "Number": the history file of the plan and the order number it shows.
bool ReadHistoryName(CRecordReader& reader, COrderEnd& end)
{
    std::string strHistory, strNumber;
    if (!reader.Text("History", strHistory) || !reader.Text("Number", strNumber))
        return false;
    end.strHistoryFile = strHistory.c_str();
    end.strOrderNumber = strNumber.c_str();
    return true;
}

// What this version reads in a record of its own and of the version before it, from its state on.
bool ReadFromState(CRecordReader& reader, COrderRecord& rec, bool bCurrent)
{
    long long tSent, tReplied, tEnd, nMade = 0;
    int nWritten;
    std::string strValue;
    COrderEnd& end = rec.end;
    if (!reader.Number("State", rec.nState) ||
        (bCurrent && (!reader.Number("Made", nMade) || !reader.Number("Sequence", rec.nSequence))) ||
        !reader.Number("Sent", tSent) || !reader.Number("Counter", rec.nCounter) ||
        !reader.Lines("Lines", rec.strSent) || !reader.Number("Replied", tReplied) ||
        !reader.Bytes("Reply", rec.strReply) || !reader.Number("Outcome", end.nOutcome) ||
        !ReadHistoryName(reader, end) || !reader.Number("Order written", nWritten) || !reader.Number("Ended", tEnd))
        return false;
    if (bCurrent) {
        if (!reader.Text("File was", strValue))
            return false;
        end.bFileKnown = strValue != "-";
        end.nFileWas = end.bFileKnown ? strtoull(strValue.c_str(), nullptr, 16) : 0;
        if (end.bFileKnown &&
            (strValue.size() != 16 || strValue.find_first_not_of("0123456789abcdef") != std::string::npos))
            return false;
    }
    if (!reader.Lines("Response", end.strResponse) || !reader.Lines("Order", end.strOrder) ||
        (bCurrent && !reader.Line(RECORD_END)) || !reader.AtEnd())
        return false;
    // A record that an earlier version began has no sequence, and may have no time.
    if (bCurrent && (nMade < 0 || rec.nSequence < 0))
        return false;
    end.bOrderWritten = nWritten != 0;
    rec.tSent = (time_t)tSent;
    rec.tReplied = (time_t)tReplied;
    end.tEnd = (time_t)tEnd;
    rec.nMade =
        bCurrent ? (unsigned long long)nMade : (tSent > 0 ? (unsigned long long)tSent * 10000000ULL + EPOCH_1970 : 0);
    return true;
}

// The plan of an end as an earlier version wrote it, after its first line.
bool ReadOldPlan(CRecordReader& reader, COrderRecord& rec)
{
    int nWritten = 0;
    COrderEnd& end = rec.end;
    if (!reader.Number("Outcome", end.nOutcome) || end.nOutcome > ORDER_REPLIED || !ReadHistoryName(reader, end) ||
        !reader.Number("Counter", rec.nCounter) || !reader.Number("Order written", nWritten) ||
        !reader.Lines("Response", end.strResponse) || !reader.Lines("Order", end.strOrder) || !reader.AtEnd())
        return false;
    end.bOrderWritten = nWritten != 0;
    rec.nState = RECORD_END_PLANNED;
    return true;
}

// The lines of an order on its way as an earlier version wrote them, in the history's layout: the order
// may be with the supplier.
bool ReadOldLines(const std::string& strText, COrderRecord& rec)
{
    CDatabaseCtrl lines;
    lines.m_nMode = MODE_HISTORY; // the history's layout, read as the history dialog reads it
    lines.AddLines(strText);
    if (lines.FormatLines() != strText)
        return false;
    lines.m_nMode = MODE_ORDER;
    rec.strSent = lines.FormatLines();
    rec.nState = RECORD_LAST_BLOCK_GONE;
    return true;
}

// What a record says passes the checks the same thing passes from the line or from the program's own
// end: lines in the layouts the program writes, a reply the transmission takes, where the state has one,
// and a plan's history file one that an end makes.
bool IsAsWritten(const COrderRecord& rec)
{
    const COrderEnd& end = rec.end;
    if (rec.nState < RECORD_IN_FLIGHT || rec.nState > RECORD_END_DONE || end.nOutcome < ORDER_FAILED ||
        end.nOutcome > ORDER_ABORTED || !IsOwnLines(rec.strSent, MODE_ORDER) ||
        !IsOwnLines(end.strResponse, MODE_HISTORY) || !IsOwnLines(end.strOrder, MODE_ORDER))
        return false;
    // No reply before it is received; from then on one that the transmission takes, if any.
    const bool bReply = !rec.strReply.empty();
    if (rec.nState < RECORD_REPLY_RECEIVED && bReply)
        return false;
    if ((bReply || rec.nState == RECORD_REPLY_RECEIVED) && !IsReplyMessage(rec.strReply.data(), rec.strReply.size()))
        return false;
    if (rec.nState == RECORD_END_PLANNED)
        return end.nOutcome == ORDER_ABORTED || IsHistoryFileName(end.strHistoryFile);
    return true;
}

// When a file was last written, in 100 ns steps since 1601; 0 when that cannot be read.
unsigned long long GetWriteTime(const char* pszFile)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExA(pszFile, GetFileExInfoStandard, &data))
        return 0;
    ULARGE_INTEGER ft;
    ft.LowPart = data.ftLastWriteTime.dwLowDateTime;
    ft.HighPart = data.ftLastWriteTime.dwHighDateTime;
    return ft.QuadPart;
}

// When a file was last written, in calendar seconds; false when the time has no local date.
bool GetRecordTime(const char* pszFile, time_t& t)
{
    // A time before 1970 has no calendar seconds here.
    const unsigned long long nTime = GetWriteTime(pszFile);
    if (nTime < EPOCH_1970)
        return false;
    t = (time_t)((nTime - EPOCH_1970) / 10000000ULL);
    return localtime(&t) != nullptr;
}

// "05-Mar-2026 at 09:41"; false when the time has no local date.
bool FormatWhen(time_t t, CString& strWhen)
{
    char sz[64];
    const struct tm* pFields = t > 0 ? localtime(&t) : nullptr;
    if (!pFields || strftime(sz, sizeof(sz), "%d-%b-%Y at %H:%M", pFields) == 0)
        return false;
    strWhen = sz;
    return true;
}

CString ClockTime(time_t t)
{
    char sz[16] = "";
    if (const struct tm* pFields = localtime(&t))
        strftime(sz, sizeof(sz), "%H:%M", pFields);
    return sz;
}

// A list of the lines of a text in the order file's layout, without a window.
void FillOrderList(CDatabaseCtrl& list, const std::string& strLines)
{
    list.m_nMode = MODE_ORDER;
    list.AddLines(strLines);
}

// The write an end waits for, other than the order file's: -1 when it waits for none of them.
int PendingRecordWrite(const COrderRecord& rec)
{
    if (rec.bRemoved)
        return -1;
    if (rec.nOutcome != ORDER_ABORTED && rec.nState < RECORD_END_PLANNED)
        return WRITE_PLAN;
    if (rec.nOutcome != ORDER_ABORTED && rec.nState < RECORD_END_DONE) {
        if (!rec.bHistory)
            return WRITE_HISTORY;
        if (!rec.bCounter)
            return WRITE_COUNTER;
        if (!rec.bOrder)
            return -1;
    }
    return WRITE_REMOVAL;
}

const char CHECK_FOLDER[] = "Another program, such as a backup or virus-scanning program, may be holding the file, "
                            "or Carvelo's folder may not be writable: please check.";

} // namespace

// ---- The file layer ----

bool COrderFiles::Write(OrderWrite what, const char* pszFile, const std::string& strBytes)
{
    if (what == WRITE_HISTORY)
        ::CreateDirectoryA(HISTORY_FOLDER, nullptr);
    return WriteFileAtomically(pszFile, strBytes);
}

bool COrderFiles::Remove(const char* pszFile)
{
    return ::DeleteFileA(pszFile) != 0;
}

bool COrderFiles::SaveCounter(CSettingsDlg& settings)
{
    return settings.SaveSettings();
}

bool COrderFiles::SaveOrder(CDatabaseCtrl& order)
{
    return order.Save(nullptr);
}

// ---- Records as text ----

std::string FormatOrderRecord(const COrderRecord& rec)
{
    // The number is only shown; a line end in it would end its line.
    CString strNumber = rec.end.strOrderNumber;
    strNumber.Replace('\r', ' ');
    strNumber.Replace('\n', ' ');
    char szFileWas[32] = "-";
    if (rec.end.bFileKnown)
        snprintf(szFileWas, sizeof(szFileWas), "%016llx", rec.end.nFileWas);
    std::string s = std::string(RECORD_HEADER) + "\n";
    s += Field("State", rec.nState);
    s += Field("Made", (long long)rec.nMade);
    s += Field("Sequence", rec.nSequence);
    s += Field("Sent", (long long)rec.tSent);
    s += Field("Counter", rec.nCounter);
    s += Section("Lines", rec.strSent);
    s += Field("Replied", (long long)rec.tReplied);
    s += Field("Reply", (long long)rec.strReply.size()) + rec.strReply + "\n";
    s += Field("Outcome", rec.end.nOutcome);
    s += "History\t" + std::string(rec.end.strHistoryFile) + "\n";
    s += "Number\t" + std::string(strNumber) + "\n";
    s += Field("Order written", rec.end.bOrderWritten ? 1 : 0);
    s += Field("Ended", (long long)rec.end.tEnd);
    s += "File was\t" + std::string(szFileWas) + "\n";
    s += Section("Response", rec.end.strResponse);
    s += Section("Order", rec.end.strOrder);
    s += std::string(RECORD_END) + "\n";
    return s;
}

bool ParseOrderRecord(const std::string& strText, COrderRecord& rec)
{
    rec = COrderRecord();
    CRecordReader reader(strText);
    std::string strFirst;
    const bool bLine = reader.Line(strFirst);
    bool bRead;
    if (bLine && strFirst == RECORD_HEADER) {
        rec.nFormat = RECORD_FORMAT_CURRENT;
        bRead = ReadFromState(reader, rec, true);
    } else if (bLine && strFirst == RECORD_HEADER_1) {
        rec.nFormat = RECORD_FORMAT_1;
        bRead = ReadFromState(reader, rec, false);
    } else if (bLine && strFirst == OLD_END_HEADER) {
        rec.nFormat = RECORD_FORMAT_PLAN;
        bRead = ReadOldPlan(reader, rec);
    } else if (strText.compare(0, strlen(RECORD_HEADER_1), RECORD_HEADER_1) == 0 ||
               strText.compare(0, strlen(OLD_END_HEADER), OLD_END_HEADER) == 0) {
        // The head of a record whose first line is not whole.
        bRead = false;
    } else {
        // An empty file is a record cut short, not an order.
        rec.nFormat = RECORD_FORMAT_LINES;
        bRead = !strText.empty() && ReadOldLines(strText, rec);
    }
    return bRead && IsAsWritten(rec);
}

std::string RecordIdentity(const COrderRecord& rec)
{
    char sz[128];
    switch (rec.nFormat) {
    case RECORD_FORMAT_CURRENT:
        if (rec.nMade == 0)
            return std::string();
        snprintf(sz, sizeof(sz), "made %llu, %d", rec.nMade, rec.nSequence);
        return sz;
    case RECORD_FORMAT_1:
        snprintf(sz, sizeof(sz), "sent %lld, %d\n", (long long)rec.tSent, rec.nCounter);
        return sz + rec.strSent;
    case RECORD_FORMAT_PLAN:
        snprintf(sz, sizeof(sz), "plan %d\n", rec.nCounter);
        return sz + std::string(rec.end.strHistoryFile);
    default:
        return std::string();
    }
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

CString SystemErrorText(DWORD dwError)
{
    char sz[512] = "";
    DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, dwError, 0, sz,
                               sizeof(sz), nullptr);
    while (n > 0 && strchr(" .\r\n", sz[n - 1]))
        sz[--n] = '\0';
    CString strText;
    if (n == 0)
        strText.Format("error %lu", (unsigned long)dwError);
    else
        strText.Format("%s (error %lu)", sz, (unsigned long)dwError);
    return strText;
}

// ---- The records ----

COrderRecords::COrderRecords(CDatabaseCtrl& order, CSettingsDlg& settings)
    : m_order(order), m_settings(settings), m_pFiles(&m_realFiles), m_dwBeginError(0), m_nCarrying(0),
      m_bStartFileKnown(false), m_nStartFile(0), m_nLastSequence(0)
{
}

void COrderRecords::SetFiles(COrderFiles* pFiles)
{
    m_pFiles = pFiles ? pFiles : &m_realFiles;
}

bool COrderRecords::WriteState(COrderRecord& rec, int nState, OrderWrite what)
{
    const bool bNewName = rec.strFile.IsEmpty();
    if (bNewName) {
        rec.strFile = FreeRecordName();
        if (rec.strFile.IsEmpty()) {
            ::SetLastError(ERROR_FILE_EXISTS);
            return false;
        }
    }
    COrderRecord next = rec;
    next.nState = nState;
    if (m_pFiles->Write(what, rec.strFile, FormatOrderRecord(next))) {
        rec.nState = nState;
        return true;
    }
    // Nothing was written: the name stays free.
    const DWORD dwError = ::GetLastError();
    rec.dwError = dwError;
    if (bNewName && !Exists(rec.strFile))
        rec.strFile.Empty();
    ::SetLastError(dwError);
    return false;
}

// The copies of a record go first: while one is left, the record itself, marked done, stays to say
// that the order is finished.
bool COrderRecords::RemoveRecord(COrderRecord& rec)
{
    rec.copies.erase(
        std::remove_if(rec.copies.begin(), rec.copies.end(),
                       [&](const CString& strCopy) { return m_pFiles->Remove(strCopy) || !Exists(strCopy); }),
        rec.copies.end());
    if (rec.copies.empty() && (rec.strFile.IsEmpty() || m_pFiles->Remove(rec.strFile) || !Exists(rec.strFile))) {
        rec.bRemoved = true;
        return true;
    }
    rec.dwError = ::GetLastError();
    return false;
}

// One past the highest sequence of the records in the folder and of those this run holds.
int COrderRecords::NextSequence() const
{
    int nLast = std::max(m_nLastSequence, m_current.nSequence);
    for (const COrderRecord& rec : m_waiting)
        nLast = std::max(nLast, rec.nSequence);
    for (const CString& strFile : FindOrderRecords()) {
        std::string strText;
        COrderRecord rec;
        if (ReadWholeFile(strFile, strText) && ParseOrderRecord(strText, rec))
            nLast = std::max(nLast, rec.nSequence);
    }
    return nLast < INT_MAX ? nLast + 1 : INT_MAX;
}

bool COrderRecords::Begin(time_t tNow)
{
    m_current = COrderRecord();
    FILETIME ftNow;
    ::GetSystemTimeAsFileTime(&ftNow);
    m_current.nMade = (unsigned long long)ftNow.dwHighDateTime << 32 | ftNow.dwLowDateTime;
    m_current.nSequence = NextSequence();
    m_current.tSent = tNow;
    m_current.nCounter = m_settings.m_nOrderNumber < INT_MAX ? m_settings.m_nOrderNumber + 1 : INT_MAX;
    CDatabaseCtrl sent;
    sent.m_nMode = MODE_ORDER;
    for (const CDatabaseItem* p = m_order.m_pHead; p; p = p->m_pNext) {
        // A quantity that cannot go as it stands stays out of the order message.
        if (IsSendableQuantity(p->m_nQty))
            sent.AddItem(new CDatabaseItem(*p));
    }
    m_current.strSent = sent.FormatLines();
    if (WriteState(m_current, RECORD_IN_FLIGHT, WRITE_IN_FLIGHT)) {
        m_nLastSequence = std::max(m_nLastSequence, m_current.nSequence);
        return true;
    }
    m_dwBeginError = ::GetLastError();
    m_strBeginFile = m_current.strFile.IsEmpty() ? FreeRecordName() : m_current.strFile;
    if (m_strBeginFile.IsEmpty())
        m_strBeginFile = ORDER_IN_FLIGHT_FILE;
    m_current = COrderRecord();
    return false;
}

CString COrderRecords::BeginFailedText() const
{
    CString strText;
    strText.Format("This order was not sent: Carvelo cannot write its record of the order, \"%s\" in its folder. The "
                   "system says: %s.\r\n\r\nCarvelo keeps this record while an order is on its way, so that it knows "
                   "what became of the order even if it is stopped. Nothing has gone to Quelp, and the order list is "
                   "unchanged.\r\n\r\n%s Then send the order again.",
                   (const char*)m_strBeginFile, (const char*)SystemErrorText(m_dwBeginError), CHECK_FOLDER);
    return strText;
}

bool COrderRecords::LastBlockGone()
{
    if (m_current.nState >= RECORD_LAST_BLOCK_GONE)
        return true;
    if (WriteState(m_current, RECORD_LAST_BLOCK_GONE, WRITE_LAST_BLOCK_GONE))
        return true;
    CString strText;
    strText.Format("Carvelo stopped sending this order before its last part went out: it could not record that the "
                   "order was going to Quelp, in \"%s\". The system says: %s.\r\n\r\nQuelp did not receive this "
                   "order, and the order list still holds it.\r\n\r\n%s Then send the order again.",
                   (const char*)m_current.strFile, (const char*)SystemErrorText(::GetLastError()), CHECK_FOLDER);
    Tell(m_current, WRITE_LAST_BLOCK_GONE, strText);
    ::SetLastError(ERROR_WRITE_FAULT);
    return false;
}

bool COrderRecords::ReplyReceived(const CString& strReply, time_t tNow)
{
    m_current.strReply.assign(strReply, strReply.GetLength());
    m_current.tReplied = tNow;
    return WriteState(m_current, RECORD_REPLY_RECEIVED, WRITE_REPLY_RECEIVED);
}

COrderEnd COrderRecords::End(int nOutcome, time_t tNow)
{
    COrderRecord rec = m_current;
    m_current = COrderRecord();
    rec.nOutcome = nOutcome;
    rec.end.tEnd = tNow;
    CarryOut(rec);
    if (!rec.bRemoved)
        m_waiting.push_back(rec);
    return rec.end;
}

// What the end writes: the history holds the order as it was sent, each line with what became of it;
// the reply is applied to the order list as it is now, which may have changed since the order went.
void COrderRecords::PlanEnd(COrderRecord& rec)
{
    COrderEnd end;
    end.nOutcome = rec.nOutcome;
    end.tEnd = rec.end.tEnd;
    end.bFileKnown = m_order.GetFileFingerprint(end.nFileWas);
    CDatabaseCtrl sent, after, response;
    FillOrderList(sent, rec.strSent);
    FillOrderList(after, m_order.FormatLines());
    response.m_nMode = MODE_RESPONSE;
    CString strNumber = ORDER_NUMBER_FAILED;
    if (rec.nOutcome == ORDER_REPLIED) {
        CopyLinesWithStatus(sent, response, STATUS_FAILED);
        COrderReply reply;
        reply.Parse(rec.strReply.c_str());
        ApplyReplyLines(reply, response, after);
        if (reply.m_bOrderNumber)
            strNumber = reply.m_strOrderNumber;
        end.memos = reply.m_memos;
        end.nShowPrice = reply.m_nShowPrice;
    } else if (rec.nOutcome == ORDER_UNCONFIRMED) {
        // What the supplier may have: the lines the order message carried.
        CopyLinesWithStatus(sent, response, STATUS_NOT_CONFIRMED);
        strNumber = ORDER_NUMBER_UNCONFIRMED;
    } else {
        CopyLinesWithStatus(sent, response, STATUS_FAILED);
    }
    end.strOrderNumber = strNumber;
    end.strHistoryFile = HistoryFileName(end.tEnd, strNumber);
    end.strResponse = response.FormatLines();
    end.strOrder = after.FormatLines();
    rec.end = end;
}

// Whether the order file may take the end's order: for an end this run planned, always (the order list
// took the end's order with the plan, and holds it and what came after). For a plan found at start-up,
// only while the order file holds what it held when the end began; a plan of an earlier version, which
// does not say, as that version did.
bool COrderRecords::OrderFileHoldsItsStart(const COrderRecord& rec) const
{
    if (!rec.bFoundPlanned || !rec.end.bFileKnown || !m_bStartFileKnown)
        return true;
    return m_nStartFile == rec.end.nFileWas;
}

// The order list becomes the end's order; one the end leaves as it is keeps its rows.
void COrderRecords::PutEndIntoList(const COrderRecord& rec)
{
    if (rec.end.nShowPrice >= 0)
        m_order.ShowPrice(rec.end.nShowPrice != 0);
    if (m_order.FormatLines() == rec.end.strOrder)
        return;
    m_order.EndEdit();
    m_order.RemoveAll();
    m_order.AddLines(rec.end.strOrder);
    const int nRows = m_order.GetItemCount();
    m_order.SelectRow(nRows > 0 ? nRows - 1 : 0);
    m_order.BeginEdit();
}

// The one end: the plan, then the history file, the counter and the order file, then the record
// marked done and removed. A write that fails stops what depends on it and no more; Retry goes on.
void COrderRecords::CarryOut(COrderRecord& rec)
{
    m_nCarrying++;
    if (rec.nState == RECORD_END_DONE || rec.nOutcome == ORDER_ABORTED || WriteEnd(rec)) {
        // Marked done first: a record that cannot be removed then leads a start to nothing.
        const bool bDone =
            rec.nState == RECORD_END_DONE || rec.strFile.IsEmpty() || WriteState(rec, RECORD_END_DONE, WRITE_DONE);
        if (!RemoveRecord(rec) && !bDone) {
            CString strText;
            strText.Format("Carvelo could not clear its record of the last order, \"%s\" in its folder. The system "
                           "says: %s.\r\n\r\nThe order is recorded; Carvelo tries again every few seconds.\r\n\r\n%s",
                           (const char*)rec.strFile, (const char*)SystemErrorText(::GetLastError()), CHECK_FOLDER);
            Tell(rec, WRITE_REMOVAL, strText);
        }
    }
    m_nCarrying--;
}

// The end's own writes; true once all are made.
bool COrderRecords::WriteEnd(COrderRecord& rec)
{
    if (rec.nState < RECORD_END_PLANNED) {
        PlanEnd(rec);
        if (!WriteState(rec, RECORD_END_PLANNED, WRITE_PLAN)) {
            // Nothing of the end is written, the order list included: the record as it stands leads a later
            // start to this same end.
            Tell(rec, WRITE_PLAN, PlanNotWrittenText(rec, ::GetLastError()));
            return false;
        }
    }
    if (!rec.bHistory) {
        // A start cannot know whether the end it finishes wrote the history file: one that is there stays.
        rec.bHistory = (rec.bFound && Exists(rec.end.strHistoryFile)) ||
                       m_pFiles->Write(WRITE_HISTORY, rec.end.strHistoryFile, rec.end.strResponse);
        if (!rec.bHistory) {
            rec.dwHistoryError = ::GetLastError();
            Tell(rec, WRITE_HISTORY, HistoryNotWrittenText(rec));
        }
    }
    if (!rec.bCounter) {
        if (m_settings.m_nOrderNumber < rec.nCounter)
            m_settings.m_nOrderNumber = rec.nCounter;
        rec.bCounter = m_pFiles->SaveCounter(m_settings);
        if (!rec.bCounter) {
            rec.dwCounterError = ::GetLastError();
            CString strText;
            strText.Format("Carvelo could not store its order counter in the settings. The system says: %s.\r\n\r\n"
                           "The order itself is recorded. Carvelo tries again every few seconds, and when it next "
                           "starts.",
                           (const char*)SystemErrorText(rec.dwCounterError));
            Tell(rec, WRITE_COUNTER, strText);
        }
    }
    if (!rec.bOrder) {
        if (rec.end.bOrderWritten) {
            rec.bOrder = true;
        } else if (!rec.bListHasEnd && !OrderFileHoldsItsStart(rec)) {
            // Changed since the end began: the order file keeps what it holds.
            rec.bOrderLeft = m_order.FormatLines() != rec.end.strOrder;
            rec.bOrder = true;
        } else {
            if (!rec.bListHasEnd) {
                PutEndIntoList(rec);
                rec.bListHasEnd = true;
            }
            // A failed save is the main window's to tell and to try again.
            rec.bOrder = m_pFiles->SaveOrder(m_order);
        }
    }
    if (rec.bHistory && rec.bCounter && rec.bOrder)
        return true;
    // The order file has the end's order: a later start must not put it back over later changes.
    if (rec.bOrder && !rec.end.bOrderWritten) {
        rec.end.bOrderWritten = true;
        if (!WriteState(rec, RECORD_END_PLANNED, WRITE_PLAN))
            rec.end.bOrderWritten = false;
    }
    return false;
}

CString COrderRecords::PlanNotWrittenText(const COrderRecord& rec, DWORD dwError) const
{
    CString strText;
    if (rec.nOutcome == ORDER_REPLIED)
        strText = "Quelp has answered this order, and the response shows its answer, but Carvelo cannot record the "
                  "answer yet";
    else if (rec.nOutcome == ORDER_UNCONFIRMED)
        strText = "No answer came from Quelp, and Quelp may have this order, but Carvelo cannot record the order yet";
    else
        strText = "This order did not reach Quelp, and Carvelo cannot record it yet";
    CString strWhy;
    strWhy.Format(": it cannot write its record \"%s\". The system says: %s.\r\n\r\nUntil it can, the order history "
                  "does not hold this order",
                  (const char*)(rec.strFile.IsEmpty() ? CString(ORDER_IN_FLIGHT_FILE) : rec.strFile),
                  (const char*)SystemErrorText(dwError));
    strText += strWhy;
    if (rec.nOutcome == ORDER_REPLIED)
        strText += ", and the order list still holds the lines Quelp supplied: please do not send them again";
    else if (rec.nOutcome == ORDER_UNCONFIRMED)
        strText += ": please check with Quelp before you send the order again";
    strText += ". Carvelo tries again every few seconds, and when it next starts.\r\n\r\n";
    return strText + CHECK_FOLDER;
}

CString COrderRecords::HistoryNotWrittenText(const COrderRecord& rec) const
{
    CString strText;
    strText.Format("This order could not be written to the order history. The system says: %s.\r\n\r\n",
                   (const char*)SystemErrorText(rec.dwHistoryError));
    if (rec.end.nOutcome == ORDER_REPLIED)
        strText += "Quelp has answered this order: the response shows its answer.";
    else if (rec.end.nOutcome == ORDER_UNCONFIRMED)
        strText += "Quelp may have this order: please check with Quelp before you send it again.";
    else
        strText += "This order did not reach Quelp.";
    CString strStays;
    strStays.Format(" Carvelo keeps its record as \"%s\" in its folder and puts it into the order history as soon as "
                    "it can: it tries again every few seconds, and when it next starts.\r\n\r\nPlease check that the "
                    "folder \"" HISTORY_FOLDER "\" in Carvelo's folder can be written.",
                    (const char*)rec.strFile);
    return strText + strStays;
}

void COrderRecords::Tell(COrderRecord& rec, OrderWrite what, const CString& strText)
{
    // A record a start finishes is told in one message of the start's own.
    if (rec.bQuiet)
        return;
    const unsigned nBit = 1u << what;
    if (rec.nTold & nBit)
        return;
    rec.nTold |= nBit;
    m_notices.push_back(strText);
}

// Whether a file is one of the records this run holds.
bool COrderRecords::IsOwnRecord(const CString& strFile) const
{
    auto holds = [&](const COrderRecord& rec) {
        return strFile == rec.strFile || std::find(rec.copies.begin(), rec.copies.end(), strFile) != rec.copies.end();
    };
    return holds(m_current) || std::any_of(m_waiting.begin(), m_waiting.end(), holds);
}

// Every record is read first. One that cannot be read whole, or is not as the program writes it, is told and
// left as it is. Files of one record are one order, finished once from the one that got furthest. The orders
// are finished oldest first, each from the order file as the ones before it left it.
void COrderRecords::FinishRecordsFound(time_t tStart)
{
    std::vector<COrderRecord> found;
    for (const CString& strFile : FindOrderRecords()) {
        // The records of this run are its own to end.
        if (IsOwnRecord(strFile))
            continue;
        std::string strText;
        COrderRecord rec;
        if (!ReadWholeFile(strFile, strText)) {
            CString strNotice;
            strNotice.Format("Carvelo found the record of an order it was sending or ending when it stopped, \"%s\" in "
                             "its folder, but it cannot read it. The system says: %s.\r\n\r\nThe record is left as it "
                             "is. Please check the order history, and with Quelp, before you send that order again.",
                             (const char*)strFile, (const char*)SystemErrorText(::GetLastError()));
            m_notices.push_back(strNotice);
            continue;
        }
        if (!ParseOrderRecord(strText, rec)) {
            CString strNotice;
            strNotice.Format("Carvelo found the record of an order it was sending or ending when it stopped, \"%s\" in "
                             "its folder, but the record is not whole, or not as Carvelo writes it: it may have been "
                             "cut short, or changed by another program.\r\n\r\nCarvelo has done nothing with it and "
                             "left it as it is: the order history and the order list are as they were. Please check "
                             "the order history, and with Quelp, before you send that order again.",
                             (const char*)strFile);
            m_notices.push_back(strNotice);
            continue;
        }
        if (rec.nFormat == RECORD_FORMAT_LINES || rec.nFormat == RECORD_FORMAT_PLAN) {
            rec.nMade = GetWriteTime(strFile);
            if (rec.nFormat == RECORD_FORMAT_LINES && !GetRecordTime(strFile, rec.tSent))
                rec.tSent = 0;
        }
        rec.strFile = strFile;
        m_nLastSequence = std::max(m_nLastSequence, rec.nSequence);
        // A second file of a record already found: the one that got further stands for both.
        const std::string strIdentity = RecordIdentity(rec);
        auto same = std::find_if(found.begin(), found.end(), [&](const COrderRecord& other) {
            return !strIdentity.empty() && RecordIdentity(other) == strIdentity;
        });
        if (same == found.end()) {
            found.push_back(rec);
        } else if (rec.nState > same->nState) {
            rec.copies = same->copies;
            rec.copies.push_back(same->strFile);
            *same = rec;
        } else {
            same->copies.push_back(strFile);
        }
    }
    // Oldest first: by sequence, then by when made (records of earlier versions have no sequence).
    std::stable_sort(found.begin(), found.end(), [](const COrderRecord& a, const COrderRecord& b) {
        return a.nSequence != b.nSequence ? a.nSequence < b.nSequence : a.nMade < b.nMade;
    });
    m_bStartFileKnown = m_order.GetFileFingerprint(m_nStartFile);
    for (COrderRecord& rec : found) {
        rec.bFound = true;
        rec.bFoundPlanned = rec.nState == RECORD_END_PLANNED;
        const int nFoundState = rec.nState;
        switch (nFoundState) {
        case RECORD_IN_FLIGHT:
            rec.nOutcome = ORDER_FAILED;
            rec.end.tEnd = rec.tSent;
            break;
        case RECORD_LAST_BLOCK_GONE:
            rec.nOutcome = ORDER_UNCONFIRMED;
            rec.end.tEnd = rec.tSent;
            break;
        case RECORD_REPLY_RECEIVED:
            rec.nOutcome = ORDER_REPLIED;
            rec.end.tEnd = rec.tReplied;
            break;
        default:
            rec.nOutcome = rec.end.nOutcome;
            break;
        }
        CString strWhen;
        if (nFoundState < RECORD_END_PLANNED && !FormatWhen(rec.end.tEnd, strWhen)) {
            // No time that can be shown: the time of this start stands in for it, said as such.
            rec.end.tEnd = tStart;
            CString strNow;
            FormatWhen(tStart, strNow);
            strWhen.Format("an unknown date (its record has no time that can be read; it is filed under the time of "
                           "this start, %s)",
                           (const char*)strNow);
        }
        // An answer is filed under when it came, and told by when its order was sent.
        CString strSent;
        if (nFoundState == RECORD_REPLY_RECEIVED && FormatWhen(rec.tSent, strSent))
            strWhen = strSent;
        rec.bQuiet = true;
        CarryOut(rec);
        rec.bQuiet = false;
        if (nFoundState != RECORD_END_DONE)
            TellFound(rec, nFoundState, strWhen);
        if (!rec.bRemoved)
            m_waiting.push_back(rec);
    }
}

// What a start did with a record it found, in one message: what the record says, what is recorded now, and
// what stays where something could not be written.
void COrderRecords::TellFound(COrderRecord& rec, int nFoundState, const CString& strWhen)
{
    if (rec.nOutcome == ORDER_ABORTED)
        return;
    CString strText;
    if (rec.nOutcome == ORDER_REPLIED) {
        if (nFoundState == RECORD_REPLY_RECEIVED)
            strText.Format("Quelp answered the order sent on %s, but Carvelo stopped before it had recorded the "
                           "answer.",
                           (const char*)strWhen);
        else
            strText = "Carvelo had not finished recording Quelp's answer to the last order.";
        if (rec.bHistory && rec.bOrderLeft)
            strText += " The answer is now recorded in the order history. The order file has changed since the "
                       "answer came, so Carvelo leaves the order list as it is: please check it against the answer "
                       "before you send it.";
        else if (rec.bHistory)
            strText += " The answer is now recorded: the order history holds it, and the order list shows what is "
                       "left to order.";
    } else if (rec.nOutcome == ORDER_UNCONFIRMED) {
        if (nFoundState == RECORD_LAST_BLOCK_GONE)
            strText.Format("An order was sent on %s, but the program ended before the supplier's answer arrived."
                           "\r\n\r\nQuelp may already have this order: please check with Quelp before you send it "
                           "again.",
                           (const char*)strWhen);
        else
            strText = "Carvelo had not finished recording the last order, which may have reached Quelp without an "
                      "answer coming back: please check with Quelp before you send it again.";
        if (rec.bHistory)
            strText += " The order is kept in the order history as unconfirmed.";
    } else {
        if (nFoundState == RECORD_IN_FLIGHT)
            strText.Format("Carvelo stopped while it was sending the order of %s, before the whole order had gone "
                           "to Quelp: Quelp did not receive it.",
                           (const char*)strWhen);
        else
            strText = "Carvelo had not finished recording the last order, which did not reach Quelp.";
        if (rec.bHistory && rec.bOrderLeft)
            strText += " It is recorded in the order history as failed.";
        else if (rec.bHistory)
            strText += " It is recorded in the order history as failed, and the order list still holds it: you can "
                       "send it again.";
    }
    CString strStays;
    if (rec.nState < RECORD_END_PLANNED) {
        strStays.Format("\r\n\r\nCarvelo cannot record it now: it cannot write its record \"%s\". Carvelo tries "
                        "again every few seconds, and when it next starts.\r\n\r\n%s",
                        (const char*)rec.strFile, CHECK_FOLDER);
        rec.nTold |= 1u << WRITE_PLAN;
    } else if (!rec.bHistory) {
        strStays.Format("\r\n\r\nIt could not be written to the order history. The system says: %s.\r\n\r\nIts "
                        "record stays in Carvelo's folder as \"%s\", and Carvelo tries again every few seconds, and "
                        "when it next starts. Please check that the folder \"" HISTORY_FOLDER
                        "\" in Carvelo's folder can be written.",
                        (const char*)SystemErrorText(rec.dwHistoryError), (const char*)rec.strFile);
        rec.nTold |= 1u << WRITE_HISTORY;
    }
    m_notices.push_back(strText + strStays);
}

void COrderRecords::Retry()
{
    if (m_nCarrying > 0)
        return;
    for (COrderRecord& rec : m_waiting) {
        if (!rec.bRemoved)
            CarryOut(rec);
    }
    m_waiting.erase(
        std::remove_if(m_waiting.begin(), m_waiting.end(), [](const COrderRecord& rec) { return rec.bRemoved; }),
        m_waiting.end());
}

void COrderRecords::OrderSaved()
{
    bool bAny = false;
    for (COrderRecord& rec : m_waiting) {
        if (!rec.bRemoved && rec.bListHasEnd && !rec.bOrder) {
            rec.bOrder = true;
            bAny = true;
        }
    }
    if (bAny)
        Retry();
}

bool COrderRecords::IsWaiting() const
{
    for (const COrderRecord& rec : m_waiting) {
        if (!rec.bRemoved)
            return true;
    }
    return false;
}

std::vector<CString> COrderRecords::TakeNotices()
{
    std::vector<CString> notices;
    notices.swap(m_notices);
    return notices;
}

// An end on record whose order the order file does not hold yet.
const COrderRecord* COrderRecords::WaitingForOrderFile() const
{
    for (const COrderRecord& rec : m_waiting) {
        if (!rec.bRemoved && rec.nState == RECORD_END_PLANNED && rec.bListHasEnd && !rec.bOrder)
            return &rec;
    }
    return nullptr;
}

CString COrderRecords::QuitLossText(time_t tFailingSince) const
{
    CString strText;
    const COrderRecord* pRec = WaitingForOrderFile();
    if (!pRec) {
        strText.Format("If you quit now, the changes made to the order since %s are lost: the order file keeps the "
                       "order as it was then.",
                       (const char*)ClockTime(tFailingSince));
    } else if (m_order.FormatLines() == pRec->end.strOrder) {
        strText = "If you quit now, no change to the order is lost: when Carvelo next starts, it puts the order back "
                  "as the last sending left it, from its record of that order.";
    } else {
        strText.Format("If you quit now, the changes made to the order since %s are lost: when Carvelo next starts, "
                       "it puts the order back as the last sending left it then, from its record of that order.",
                       (const char*)ClockTime(pRec->end.tEnd));
    }
    return strText;
}

bool COrderRecords::IsWaitingForRecord() const
{
    return std::any_of(m_waiting.begin(), m_waiting.end(),
                       [](const COrderRecord& rec) { return PendingRecordWrite(rec) >= 0; });
}

CString COrderRecords::QuitRecordText() const
{
    auto pRec = std::find_if(m_waiting.begin(), m_waiting.end(),
                             [](const COrderRecord& rec) { return PendingRecordWrite(rec) >= 0; });
    if (pRec == m_waiting.end())
        return CString();
    const COrderRecord& rec = *pRec;
    // A copy of the record goes before the record itself.
    const char* pszFile = !rec.copies.empty()     ? (const char*)rec.copies.front()
                          : rec.strFile.IsEmpty() ? ORDER_IN_FLIGHT_FILE
                                                  : (const char*)rec.strFile;
    CString strWhat, strMeans;
    DWORD dwError = rec.dwError;
    switch (PendingRecordWrite(rec)) {
    case WRITE_PLAN:
        strWhat.Format("it cannot write its record \"%s\" in its folder", pszFile);
        if (rec.nOutcome == ORDER_REPLIED)
            strMeans = "the order history does not hold Quelp's answer, and the order list still holds the lines "
                       "Quelp supplied: please do not send them again. When Carvelo next starts, it records the "
                       "answer from this record and applies it to the order list.";
        else if (rec.nOutcome == ORDER_UNCONFIRMED)
            strMeans = "the order history does not hold this order, which Quelp may have: please check with Quelp "
                       "before you send it again. When Carvelo next starts, it records the order from this record.";
        else
            strMeans = "the order history does not hold this order, which did not reach Quelp. When Carvelo next "
                       "starts, it records the order from this record.";
        break;
    case WRITE_HISTORY:
        strWhat = "it cannot write the order to the order history";
        dwError = rec.dwHistoryError;
        strMeans.Format("the order history does not hold this order until Carvelo next starts, which writes it from "
                        "its record \"%s\".",
                        pszFile);
        break;
    case WRITE_COUNTER:
        strWhat = "it cannot store its order counter in the settings";
        dwError = rec.dwCounterError;
        strMeans.Format("the order itself is recorded; Carvelo stores the counter when it next starts, from its "
                        "record \"%s\".",
                        pszFile);
        break;
    default:
        strWhat.Format("it cannot clear its record \"%s\" in its folder", pszFile);
        if (rec.nOutcome == ORDER_ABORTED && rec.nState < RECORD_END_DONE)
            strMeans = "nothing is lost: this order was stopped before it reached Quelp. When Carvelo next starts, "
                       "it finds the record and files the order in the order history as failed.";
        else
            strMeans = "nothing is lost: the order is recorded, and when Carvelo next starts it clears the record "
                       "and leaves the order list as it is.";
        break;
    }
    CString strText;
    strText.Format("Carvelo has not finished recording the last order: %s. The system says: %s.\r\n\r\nIf you quit "
                   "now, %s\r\n\r\nClose the program that may be holding the file and choose Retry, or choose "
                   "Cancel to quit now.",
                   (const char*)strWhat, (const char*)SystemErrorText(dwError), (const char*)strMeans);
    return strText;
}
