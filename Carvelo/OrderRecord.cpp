#include "OrderRecord.h"

#include "OrderReply.h"
#include "OrderResponseDlg.h"
#include "SettingsDlg.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

namespace
{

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

// Whether a time has a local date that the messages can show.
bool HasLocalDate(time_t t)
{
    return t > 0 && localtime(&t) != nullptr;
}

// A list of the lines of a text in the order file's layout, without a window.
void FillOrderList(CDatabaseCtrl& list, const std::string& strLines)
{
    list.m_nMode = MODE_ORDER;
    list.AddLines(strLines);
}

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
      m_bStartFileKnown(false), m_nLastSequence(0)
{
}

void COrderRecords::SetFiles(COrderFiles* pFiles)
{
    m_pFiles = pFiles ? pFiles : &m_realFiles;
}

// The record's own file first. Where that cannot take it (another program may hold it), a free name does: the
// file left behind is a copy, which goes before the record. The disk changes only with a write that worked.
bool COrderRecords::WriteState(CRecordedOrder& order, int nState, OrderWrite what)
{
    COrderRecord next = order.rec;
    next.nState = nState;
    const std::string strText = FormatOrderRecord(next);
    COrderOnDisk& disk = order.disk;
    bool bWritten = false;
    DWORD dwError = 0;
    if (!disk.strFile.IsEmpty()) {
        bWritten = m_pFiles->Write(what, disk.strFile, strText);
        dwError = ::GetLastError();
    }
    if (!bWritten) {
        const CString strFree = FreeRecordName();
        if (strFree.IsEmpty() || !m_pFiles->Write(what, strFree, strText)) {
            // The record's own file says why; a first record has only the free name's answer.
            if (disk.strFile.IsEmpty())
                dwError = strFree.IsEmpty() ? ERROR_FILE_EXISTS : ::GetLastError();
            order.dwError = dwError;
            ::SetLastError(dwError);
            return false;
        }
        if (!disk.strFile.IsEmpty())
            disk.copies.push_back(disk.strFile);
        disk.strFile = strFree;
    }
    order.rec.nState = nState;
    disk.nState = nState;
    disk.bOrderWritten = next.end.bOrderWritten;
    return true;
}

// Whether the record itself may go: not while a record file that a start could not read is there, which may
// be a copy of it. One that reads now as the same record is a copy; one that reads as another is not its own.
bool COrderRecords::MayRemove(CRecordedOrder& order)
{
    const std::string strIdentity = RecordIdentity(order.rec);
    std::vector<CString>& unread = order.disk.unread;
    for (auto it = unread.begin(); it != unread.end();) {
        std::string strText;
        COrderRecord other;
        if (!Exists(*it)) {
            it = unread.erase(it);
        } else if (!ReadWholeFile(*it, strText)) {
            order.dwError = ::GetLastError();
            return false;
        } else {
            if (ParseOrderRecord(strText, other) && !strIdentity.empty() && RecordIdentity(other) == strIdentity)
                order.disk.copies.push_back(*it);
            it = unread.erase(it);
        }
    }
    return true;
}

// The copies of a record go first: while one is left, the record itself, marked done, stays to say
// that the order is finished.
bool COrderRecords::RemoveRecord(CRecordedOrder& order)
{
    COrderOnDisk& disk = order.disk;
    if (!MayRemove(order))
        return false;
    disk.copies.erase(
        std::remove_if(disk.copies.begin(), disk.copies.end(),
                       [&](const CString& strCopy) { return m_pFiles->Remove(strCopy) || !Exists(strCopy); }),
        disk.copies.end());
    if (disk.copies.empty() && (disk.strFile.IsEmpty() || m_pFiles->Remove(disk.strFile) || !Exists(disk.strFile))) {
        disk.bRemoved = true;
        return true;
    }
    order.dwError = ::GetLastError();
    return false;
}

// One past the highest sequence of the records in the folder and of those this run holds.
int COrderRecords::NextSequence() const
{
    int nLast = std::max(m_nLastSequence, m_current.rec.nSequence);
    for (const CRecordedOrder& order : m_waiting)
        nLast = std::max(nLast, order.rec.nSequence);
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
    m_current = CRecordedOrder();
    COrderRecord& rec = m_current.rec;
    FILETIME ftNow;
    ::GetSystemTimeAsFileTime(&ftNow);
    rec.nMade = (unsigned long long)ftNow.dwHighDateTime << 32 | ftNow.dwLowDateTime;
    rec.nSequence = NextSequence();
    rec.tSent = tNow;
    rec.nCounter = m_settings.m_nOrderNumber < INT_MAX ? m_settings.m_nOrderNumber + 1 : INT_MAX;
    CDatabaseCtrl sent;
    sent.m_nMode = MODE_ORDER;
    for (const CDatabaseItem* p = m_order.m_pHead; p; p = p->m_pNext) {
        // A quantity that cannot go as it stands stays out of the order message.
        if (IsSendableQuantity(p->m_nQty))
            sent.AddItem(new CDatabaseItem(*p));
    }
    rec.strSent = sent.FormatLines();
    if (WriteState(m_current, RECORD_IN_FLIGHT, WRITE_IN_FLIGHT)) {
        m_nLastSequence = std::max(m_nLastSequence, rec.nSequence);
        return true;
    }
    m_dwBeginError = ::GetLastError();
    m_strBeginFile = FreeRecordName();
    if (m_strBeginFile.IsEmpty())
        m_strBeginFile = ORDER_IN_FLIGHT_FILE;
    m_current = CRecordedOrder();
    return false;
}

bool COrderRecords::LastBlockGone()
{
    if (m_current.disk.nState >= RECORD_LAST_BLOCK_GONE)
        return true;
    if (WriteState(m_current, RECORD_LAST_BLOCK_GONE, WRITE_LAST_BLOCK_GONE))
        return true;
    Tell(m_current, WRITE_LAST_BLOCK_GONE, LastBlockNotRecordedText(m_current, ::GetLastError()));
    ::SetLastError(ERROR_WRITE_FAULT);
    return false;
}

bool COrderRecords::ReplyReceived(const CString& strReply, time_t tNow)
{
    m_current.rec.strReply.assign(strReply, strReply.GetLength());
    m_current.rec.tReplied = tNow;
    return WriteState(m_current, RECORD_REPLY_RECEIVED, WRITE_REPLY_RECEIVED);
}

COrderEnd COrderRecords::End(int nOutcome, time_t tNow)
{
    CRecordedOrder order = m_current;
    m_current = CRecordedOrder();
    order.nOutcome = nOutcome;
    order.rec.end.tEnd = tNow;
    CarryOut(order);
    if (!order.disk.bRemoved)
        m_waiting.push_back(order);
    return order.rec.end;
}

// What the end writes: the history holds the order as it was sent, each line with what became of it;
// the reply is applied to the order list as it is now, which may have changed since the order went.
void COrderRecords::PlanEnd(CRecordedOrder& order)
{
    COrderRecord& rec = order.rec;
    COrderEnd end;
    end.nOutcome = order.nOutcome;
    end.tEnd = rec.end.tEnd;
    end.bFileKnown = m_order.GetFileState(end.fileWas);
    CDatabaseCtrl sent, after, response;
    FillOrderList(sent, rec.strSent);
    FillOrderList(after, m_order.FormatLines());
    response.m_nMode = MODE_RESPONSE;
    CString strNumber = ORDER_NUMBER_FAILED;
    if (order.nOutcome == ORDER_REPLIED) {
        CopyLinesWithStatus(sent, response, STATUS_FAILED);
        COrderReply reply;
        reply.Parse(rec.strReply.c_str());
        ApplyReplyLines(reply, response, after);
        if (reply.m_bOrderNumber)
            strNumber = reply.m_strOrderNumber;
        end.memos = reply.m_memos;
        end.nShowPrice = reply.m_nShowPrice;
    } else if (order.nOutcome == ORDER_UNCONFIRMED) {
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
// only while the order file is the one the end began from, unsaved since: a save after the end makes a new
// file, even when it writes the same bytes. Where the plan or the start cannot tell, the file stays.
bool COrderRecords::StartMayPutEndIn(const CRecordedOrder& order, bool& bCannotTell) const
{
    bCannotTell = false;
    if (!order.bFoundPlanned)
        return true;
    const COrderEnd& plan = order.rec.end;
    if (!plan.bFileKnown || !m_bStartFileKnown) {
        bCannotTell = true;
        return false;
    }
    return m_startFile == plan.fileWas;
}

// The order list becomes the end's order; one the end leaves as it is keeps its rows.
void COrderRecords::PutEndIntoList(const CRecordedOrder& order)
{
    const COrderEnd& end = order.rec.end;
    if (end.nShowPrice >= 0)
        m_order.ShowPrice(end.nShowPrice != 0);
    if (m_order.FormatLines() == end.strOrder)
        return;
    m_order.EndEdit();
    m_order.RemoveAll();
    m_order.AddLines(end.strOrder);
    const int nRows = m_order.GetItemCount();
    m_order.SelectRow(nRows > 0 ? nRows - 1 : 0);
    m_order.BeginEdit();
}

// The one end: the plan, then the history file, the counter and the order file, then the record
// marked done and removed. A write that fails stops what depends on it and no more; Retry goes on.
void COrderRecords::CarryOut(CRecordedOrder& order)
{
    m_nCarrying++;
    const COrderOnDisk& disk = order.disk;
    if (disk.nState == RECORD_END_DONE || order.nOutcome == ORDER_ABORTED || WriteEnd(order)) {
        // Marked done first: a record that cannot be removed then leads a start to nothing.
        const bool bDone =
            disk.nState == RECORD_END_DONE || disk.strFile.IsEmpty() || WriteState(order, RECORD_END_DONE, WRITE_DONE);
        if (!RemoveRecord(order) && !bDone)
            Tell(order, WRITE_REMOVAL, RemovalFailedText(order));
    }
    m_nCarrying--;
}

// The end's own writes; true once all are made.
bool COrderRecords::WriteEnd(CRecordedOrder& order)
{
    COrderOnDisk& disk = order.disk;
    COrderEnd& end = order.rec.end;
    if (disk.nState < RECORD_END_PLANNED) {
        PlanEnd(order);
        if (!WriteState(order, RECORD_END_PLANNED, WRITE_PLAN)) {
            // Nothing of the end is written, the order list included: the record as it stands leads a later
            // start to what its state says.
            Tell(order, WRITE_PLAN, PlanNotWrittenText(order, ::GetLastError()));
            return false;
        }
    }
    if (!disk.bHistory) {
        // A start cannot know whether the end it finishes wrote the history file: one that is there stays.
        disk.bHistory = (order.bFound && Exists(end.strHistoryFile)) ||
                        m_pFiles->Write(WRITE_HISTORY, end.strHistoryFile, end.strResponse);
        if (!disk.bHistory) {
            order.dwHistoryError = ::GetLastError();
            Tell(order, WRITE_HISTORY, HistoryNotWrittenText(order));
        }
    }
    if (!disk.bCounter) {
        if (m_settings.m_nOrderNumber < order.rec.nCounter)
            m_settings.m_nOrderNumber = order.rec.nCounter;
        disk.bCounter = m_pFiles->SaveCounter(m_settings);
        if (!disk.bCounter) {
            order.dwCounterError = ::GetLastError();
            Tell(order, WRITE_COUNTER, CounterNotStoredText(order));
        }
    }
    if (!disk.bOrder) {
        bool bCannotTell = false;
        if (disk.bOrderWritten) {
            disk.bOrder = true;
        } else if (!order.bListHasEnd && !StartMayPutEndIn(order, bCannotTell)) {
            // Changed since the end began, or no telling: the order file keeps what it holds.
            order.bOrderLeft = m_order.FormatLines() != end.strOrder;
            order.bCannotTell = bCannotTell;
            disk.bOrder = true;
        } else {
            if (!order.bListHasEnd) {
                PutEndIntoList(order);
                order.bListHasEnd = true;
            }
            // A failed save is the main window's to tell and to try again.
            disk.bOrder = m_pFiles->SaveOrder(m_order);
        }
    }
    if (disk.bHistory && disk.bCounter && disk.bOrder)
        return true;
    // The order file has the end's order: a later start must not put it back over later changes.
    if (disk.bOrder && !disk.bOrderWritten) {
        end.bOrderWritten = true;
        if (!WriteState(order, RECORD_END_PLANNED, WRITE_PLAN))
            end.bOrderWritten = false;
    }
    return false;
}

void COrderRecords::Tell(CRecordedOrder& order, OrderWrite what, const CString& strText)
{
    // A record a start finishes is told in one message of the start's own.
    if (order.bQuiet)
        return;
    const unsigned nBit = 1u << what;
    if (order.nTold & nBit)
        return;
    order.nTold |= nBit;
    m_notices.push_back(strText);
}

// Whether a file is one of the records this run holds.
bool COrderRecords::IsOwnRecord(const CString& strFile) const
{
    auto holds = [&](const CRecordedOrder& order) {
        const COrderOnDisk& disk = order.disk;
        return strFile == disk.strFile ||
               std::find(disk.copies.begin(), disk.copies.end(), strFile) != disk.copies.end();
    };
    return holds(m_current) || std::any_of(m_waiting.begin(), m_waiting.end(), holds);
}

// Every record is read first. One that cannot be read whole, or is not as the program writes it, is told and
// left as it is. Files of one record are one order, finished once from the one that got furthest. The orders
// are finished oldest first, each from the order file as the ones before it left it.
void COrderRecords::FinishRecordsFound(time_t tStart)
{
    std::vector<CRecordedOrder> found;
    std::vector<CString> unread;
    for (const CString& strFile : FindOrderRecords()) {
        // The records of this run are its own to end.
        if (IsOwnRecord(strFile))
            continue;
        std::string strText;
        CRecordedOrder order;
        COrderRecord& rec = order.rec;
        if (!ReadWholeFile(strFile, strText)) {
            m_notices.push_back(RecordUnreadText(strFile, ::GetLastError()));
            unread.push_back(strFile);
            continue;
        }
        if (!ParseOrderRecord(strText, rec)) {
            m_notices.push_back(RecordNotAsWrittenText(strFile));
            continue;
        }
        if (rec.nFormat == RECORD_FORMAT_LINES || rec.nFormat == RECORD_FORMAT_PLAN) {
            rec.nMade = GetWriteTime(strFile);
            if (rec.nFormat == RECORD_FORMAT_LINES && !GetRecordTime(strFile, rec.tSent))
                rec.tSent = 0;
        }
        order.disk.strFile = strFile;
        order.disk.nState = rec.nState;
        order.disk.bOrderWritten = rec.end.bOrderWritten;
        m_nLastSequence = std::max(m_nLastSequence, rec.nSequence);
        // A second file of a record already found: the one that got further stands for both.
        const std::string strIdentity = RecordIdentity(rec);
        auto same = std::find_if(found.begin(), found.end(), [&](const CRecordedOrder& other) {
            return !strIdentity.empty() && RecordIdentity(other.rec) == strIdentity;
        });
        if (same == found.end()) {
            found.push_back(order);
        } else if (IsFurther(rec, same->rec)) {
            order.disk.copies = same->disk.copies;
            order.disk.copies.push_back(same->disk.strFile);
            *same = order;
        } else {
            same->disk.copies.push_back(strFile);
        }
    }
    // Oldest first: by sequence, then by when made (records of earlier versions have no sequence).
    std::stable_sort(found.begin(), found.end(), [](const CRecordedOrder& a, const CRecordedOrder& b) {
        return a.rec.nSequence != b.rec.nSequence ? a.rec.nSequence < b.rec.nSequence : a.rec.nMade < b.rec.nMade;
    });
    m_bStartFileKnown = m_order.GetFileState(m_startFile);
    for (CRecordedOrder& order : found) {
        COrderRecord& rec = order.rec;
        order.bFound = true;
        order.bFoundPlanned = order.disk.nState == RECORD_END_PLANNED;
        order.disk.unread = unread;
        const int nFoundState = order.disk.nState;
        switch (nFoundState) {
        case RECORD_IN_FLIGHT:
            order.nOutcome = ORDER_FAILED;
            rec.end.tEnd = rec.tSent;
            break;
        case RECORD_LAST_BLOCK_GONE:
            order.nOutcome = ORDER_UNCONFIRMED;
            rec.end.tEnd = rec.tSent;
            break;
        case RECORD_REPLY_RECEIVED:
            order.nOutcome = ORDER_REPLIED;
            rec.end.tEnd = rec.tReplied;
            break;
        default:
            order.nOutcome = rec.end.nOutcome;
            break;
        }
        // No time that can be shown: the end is filed under the time of this start.
        const bool bTimeKnown = nFoundState >= RECORD_END_PLANNED || HasLocalDate(rec.end.tEnd);
        if (!bTimeKnown)
            rec.end.tEnd = tStart;
        order.bQuiet = true;
        CarryOut(order);
        order.bQuiet = false;
        if (nFoundState != RECORD_END_DONE)
            TellFound(order, nFoundState, tStart, bTimeKnown);
        if (!order.disk.bRemoved)
            m_waiting.push_back(order);
    }
}

void COrderRecords::Retry()
{
    if (m_nCarrying > 0)
        return;
    for (CRecordedOrder& order : m_waiting) {
        if (!order.disk.bRemoved)
            CarryOut(order);
    }
    m_waiting.erase(std::remove_if(m_waiting.begin(), m_waiting.end(),
                                   [](const CRecordedOrder& order) { return order.disk.bRemoved; }),
                    m_waiting.end());
}

void COrderRecords::OrderSaved()
{
    bool bAny = false;
    for (CRecordedOrder& order : m_waiting) {
        if (!order.disk.bRemoved && order.bListHasEnd && !order.disk.bOrder) {
            order.disk.bOrder = true;
            bAny = true;
        }
    }
    if (bAny)
        Retry();
}

bool COrderRecords::IsWaiting() const
{
    return std::any_of(m_waiting.begin(), m_waiting.end(),
                       [](const CRecordedOrder& order) { return !order.disk.bRemoved; });
}

std::vector<CString> COrderRecords::TakeNotices()
{
    std::vector<CString> notices;
    notices.swap(m_notices);
    return notices;
}

// The write an end waits for on disk, other than the order file's: -1 when it waits for none of them.
int COrderRecords::PendingRecordWrite(const CRecordedOrder& order)
{
    const COrderOnDisk& disk = order.disk;
    if (disk.bRemoved)
        return -1;
    if (order.nOutcome != ORDER_ABORTED && disk.nState < RECORD_END_PLANNED)
        return WRITE_PLAN;
    if (order.nOutcome != ORDER_ABORTED && disk.nState < RECORD_END_DONE) {
        if (!disk.bHistory)
            return WRITE_HISTORY;
        if (!disk.bCounter)
            return WRITE_COUNTER;
        if (!disk.bOrder)
            return -1;
    }
    return WRITE_REMOVAL;
}

// An end on record whose order the order file does not hold yet.
const CRecordedOrder* COrderRecords::WaitingForOrderFile() const
{
    for (const CRecordedOrder& order : m_waiting) {
        const COrderOnDisk& disk = order.disk;
        if (!disk.bRemoved && disk.nState == RECORD_END_PLANNED && order.bListHasEnd && !disk.bOrder)
            return &order;
    }
    return nullptr;
}

bool COrderRecords::IsWaitingForRecord() const
{
    return std::any_of(m_waiting.begin(), m_waiting.end(),
                       [](const CRecordedOrder& order) { return PendingRecordWrite(order) >= 0; });
}
