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

// The first line of a record.
const char RECORD_HEADER[] = "Carvelo order record";
// The first line of the plan of an end as an earlier version wrote it; any other text of an earlier
// version is the lines of an order on its way.
const char OLD_END_HEADER[] = "Carvelo order end";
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

// The first name no record has; empty when all are taken.
CString FreeRecordName()
{
    for (int n = 1; n <= MAX_RECORDS; n++) {
        if (!Exists(RecordName(n)))
            return RecordName(n);
    }
    return CString();
}

// A history file name as the end makes them: in "History", nothing that leads elsewhere.
bool IsHistoryFileName(const CString& strName)
{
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
    if (!strLine.empty() && strLine.back() == '\r')
        strLine.pop_back();
    nPos = nEnd + 1;
    return true;
}

bool ReadNumber(const std::string& strValue, long long& n)
{
    char* pEnd = nullptr;
    n = strtoll(strValue.c_str(), &pEnd, 10);
    return !strValue.empty() && !*pEnd;
}

bool ReadNumber(const std::string& strValue, int& n)
{
    long long v;
    if (!ReadNumber(strValue, v) || v < INT_MIN || v > INT_MAX)
        return false;
    n = (int)v;
    return true;
}

// "<name>\t<value>" of the given name, the value read into v.
template <class T> bool ReadField(const std::string& strText, size_t& nPos, const char* pszName, T& v)
{
    std::string strLine;
    const size_t n = strlen(pszName);
    if (!NextLine(strText, nPos, strLine) || strLine.compare(0, n, pszName) != 0 || strLine.size() < n + 1 ||
        strLine[n] != '\t')
        return false;
    return ReadNumber(strLine.substr(n + 1), v);
}

bool ReadText(const std::string& strText, size_t& nPos, const char* pszName, std::string& strValue)
{
    std::string strLine;
    const size_t n = strlen(pszName);
    if (!NextLine(strText, nPos, strLine) || strLine.compare(0, n, pszName) != 0 || strLine.size() < n + 1 ||
        strLine[n] != '\t')
        return false;
    strValue = strLine.substr(n + 1);
    return true;
}

// A section of lines: "<name>\t<count>" and that many lines, each with its line end.
bool ReadSection(const std::string& strText, size_t& nPos, const char* pszName, std::string& strLines)
{
    int nLines;
    if (!ReadField(strText, nPos, pszName, nLines) || nLines < 0)
        return false;
    strLines.clear();
    std::string strLine;
    for (int i = 0; i < nLines; i++) {
        if (!NextLine(strText, nPos, strLine))
            return false;
        strLines += strLine + "\n";
    }
    return true;
}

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

// The plan of an end as an earlier version wrote it.
bool ParseOldPlan(const std::string& strText, COrderRecord& rec)
{
    size_t nPos = 0;
    std::string strLine, strValue;
    int nWritten = 0;
    COrderEnd& end = rec.end;
    if (!NextLine(strText, nPos, strLine) || strLine != OLD_END_HEADER ||
        !ReadField(strText, nPos, "Outcome", end.nOutcome) || end.nOutcome < ORDER_FAILED ||
        end.nOutcome > ORDER_REPLIED || !ReadText(strText, nPos, "History", strValue))
        return false;
    end.strHistoryFile = strValue.c_str();
    if (!ReadText(strText, nPos, "Number", strValue))
        return false;
    end.strOrderNumber = strValue.c_str();
    if (!ReadField(strText, nPos, "Counter", rec.nCounter) || !ReadField(strText, nPos, "Order written", nWritten) ||
        !ReadSection(strText, nPos, "Response", end.strResponse) || !ReadSection(strText, nPos, "Order", end.strOrder))
        return false;
    end.bOrderWritten = nWritten != 0;
    rec.nState = RECORD_END_PLANNED;
    return IsHistoryFileName(end.strHistoryFile);
}

// The lines of an order on its way as an earlier version wrote them, in the history's layout: the order
// may be with the supplier.
void ParseOldLines(const std::string& strText, COrderRecord& rec)
{
    CDatabaseCtrl lines;
    lines.m_nMode = MODE_HISTORY; // the history's layout, read as the history dialog reads it
    lines.AddLines(strText);
    lines.m_nMode = MODE_ORDER;
    rec.strSent = lines.FormatLines();
    rec.nState = RECORD_LAST_BLOCK_GONE;
}

// When a file was last written, in calendar seconds; false when the time has no local date.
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
    t = (time_t)((ft.QuadPart - EPOCH) / 10000000ULL);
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
    std::string s = std::string(RECORD_HEADER) + "\n";
    s += Field("State", rec.nState);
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
    s += Section("Response", rec.end.strResponse);
    s += Section("Order", rec.end.strOrder);
    return s;
}

bool ParseOrderRecord(const std::string& strText, COrderRecord& rec)
{
    size_t nPos = 0;
    std::string strLine, strValue;
    long long tSent, tReplied, tEnd, nReply;
    int nWritten;
    COrderEnd& end = rec.end;
    if (!NextLine(strText, nPos, strLine) || strLine != RECORD_HEADER ||
        !ReadField(strText, nPos, "State", rec.nState) || rec.nState < RECORD_IN_FLIGHT ||
        rec.nState > RECORD_END_DONE || !ReadField(strText, nPos, "Sent", tSent) ||
        !ReadField(strText, nPos, "Counter", rec.nCounter) || !ReadSection(strText, nPos, "Lines", rec.strSent) ||
        !ReadField(strText, nPos, "Replied", tReplied) || !ReadField(strText, nPos, "Reply", nReply) || nReply < 0 ||
        (size_t)nReply > strText.size() - std::min(nPos, strText.size()))
        return false;
    rec.strReply = strText.substr(nPos, (size_t)nReply);
    nPos += (size_t)nReply;
    if (nPos >= strText.size() || strText[nPos] != '\n')
        return false;
    nPos++;
    if (!ReadField(strText, nPos, "Outcome", end.nOutcome) || end.nOutcome < ORDER_FAILED ||
        end.nOutcome > ORDER_ABORTED || !ReadText(strText, nPos, "History", strValue))
        return false;
    end.strHistoryFile = strValue.c_str();
    if (!ReadText(strText, nPos, "Number", strValue))
        return false;
    end.strOrderNumber = strValue.c_str();
    if (!ReadField(strText, nPos, "Order written", nWritten) || !ReadField(strText, nPos, "Ended", tEnd) ||
        !ReadSection(strText, nPos, "Response", end.strResponse) || !ReadSection(strText, nPos, "Order", end.strOrder))
        return false;
    end.bOrderWritten = nWritten != 0;
    rec.tSent = (time_t)tSent;
    rec.tReplied = (time_t)tReplied;
    end.tEnd = (time_t)tEnd;
    // A plan's history file is written where it says: only in the history folder.
    return rec.nState != RECORD_END_PLANNED || end.nOutcome == ORDER_ABORTED || IsHistoryFileName(end.strHistoryFile);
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
    : m_order(order), m_settings(settings), m_pFiles(&m_realFiles), m_dwBeginError(0), m_nCarrying(0)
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
    if (bNewName && !Exists(rec.strFile))
        rec.strFile.Empty();
    ::SetLastError(dwError);
    return false;
}

bool COrderRecords::RemoveRecord(COrderRecord& rec)
{
    if (rec.strFile.IsEmpty() || m_pFiles->Remove(rec.strFile) || !Exists(rec.strFile)) {
        rec.bRemoved = true;
        return true;
    }
    return false;
}

bool COrderRecords::Begin(time_t tNow)
{
    m_current = COrderRecord();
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
    if (WriteState(m_current, RECORD_IN_FLIGHT, WRITE_IN_FLIGHT))
        return true;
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

// What the end writes, from the record and the order list as they are now.
void COrderRecords::PlanEnd(COrderRecord& rec)
{
    COrderEnd end;
    end.nOutcome = rec.nOutcome;
    end.tEnd = rec.end.tEnd;
    CDatabaseCtrl after, response;
    FillOrderList(after, m_order.FormatLines());
    response.m_nMode = MODE_RESPONSE;
    CString strNumber = ORDER_NUMBER_FAILED;
    if (rec.nOutcome == ORDER_REPLIED) {
        CopyLinesWithStatus(after, response, STATUS_FAILED);
        COrderReply reply;
        reply.Parse(rec.strReply.c_str());
        ApplyReplyLines(reply, response, after);
        if (reply.m_bOrderNumber)
            strNumber = reply.m_strOrderNumber;
        end.memos = reply.m_memos;
        end.nShowPrice = reply.m_nShowPrice;
    } else if (rec.nOutcome == ORDER_UNCONFIRMED) {
        // What the supplier may have: the lines the order message carried.
        CDatabaseCtrl sent;
        FillOrderList(sent, rec.strSent);
        CopyLinesWithStatus(sent, response, STATUS_NOT_CONFIRMED);
        strNumber = ORDER_NUMBER_UNCONFIRMED;
    } else {
        CopyLinesWithStatus(after, response, STATUS_FAILED);
    }
    end.strOrderNumber = strNumber;
    end.strHistoryFile = HistoryFileName(end.tEnd, strNumber);
    end.strResponse = response.FormatLines();
    end.strOrder = after.FormatLines();
    rec.end = end;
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
            CString strText;
            strText.Format("Carvelo could not store its order counter in the settings. The system says: %s.\r\n\r\n"
                           "The order itself is recorded. Carvelo tries again every few seconds, and when it next "
                           "starts.",
                           (const char*)SystemErrorText(::GetLastError()));
            Tell(rec, WRITE_COUNTER, strText);
        }
    }
    if (!rec.bOrder) {
        if (rec.end.bOrderWritten) {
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

void COrderRecords::FinishRecordsFound(time_t tStart)
{
    for (const CString& strFile : FindOrderRecords()) {
        // The records of this run are its own to end.
        if (strFile == m_current.strFile ||
            std::any_of(m_waiting.begin(), m_waiting.end(),
                        [&](const COrderRecord& rec) { return strFile == rec.strFile; }))
            continue;
        std::string strText;
        COrderRecord rec;
        bool bRead = ReadWholeFile(strFile, strText);
        if (bRead && !ParseOrderRecord(strText, rec)) {
            rec = COrderRecord();
            if (strText.compare(0, strlen(OLD_END_HEADER), OLD_END_HEADER) == 0) {
                bRead = ParseOldPlan(strText, rec);
            } else if (strText.compare(0, strlen(RECORD_HEADER), RECORD_HEADER) == 0) {
                bRead = false;
            } else {
                ParseOldLines(strText, rec);
                if (!GetRecordTime(strFile, rec.tSent))
                    rec.tSent = 0;
            }
        }
        if (!bRead) {
            CString strNotice;
            strNotice.Format("Carvelo found the record of an order it was sending or ending when it stopped, \"%s\" in "
                             "its folder, but it cannot read it.\r\n\r\nThe record is left as it is. Please check the "
                             "order history, and with Quelp, before you send that order again.",
                             (const char*)strFile);
            m_notices.push_back(strNotice);
            continue;
        }
        rec.strFile = strFile;
        rec.bFound = true;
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
        if (rec.bHistory)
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
        if (rec.bHistory)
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
