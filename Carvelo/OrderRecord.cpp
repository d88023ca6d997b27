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

// Whether a time has a local date that the messages can show.
bool HasLocalDate(time_t t)
{
    return t > 0 && localtime(&t) != nullptr;
}

// The ends of this run whose order the order list took and the order file does not hold yet.
std::vector<const CRecordedOrder*> OrdersOnTopOfOrderFile(const std::vector<CRecordedOrder>& orders)
{
    std::vector<const CRecordedOrder*> onTop;
    for (const CRecordedOrder& order : orders) {
        if (!order.disk.bRemoved && order.bListHasEnd && !order.disk.bOrder)
            onTop.push_back(&order);
    }
    return onTop;
}

// The counts a history file's name may take after the number where another order's file has the name.
const int MAX_HISTORY_NAMES = 999;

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

std::vector<size_t> FinishingOrder(const std::vector<const COrderRecord*>& records)
{
    std::vector<size_t> left(records.size());
    for (size_t i = 0; i < left.size(); i++)
        left[i] = i;
    // Oldest first: by sequence, then by when made (records of earlier versions have no sequence).
    std::stable_sort(left.begin(), left.end(), [&](size_t a, size_t b) {
        const COrderRecord &x = *records[a], &y = *records[b];
        return x.nSequence != y.nSequence ? x.nSequence < y.nSequence : x.nMade < y.nMade;
    });
    auto planned = [&](size_t i) { return records[i]->nState >= RECORD_END_PLANNED; };
    // A plan waits for the end it was planned after while that is still to come.
    auto waits = [&](size_t i) {
        const COrderEnd& end = records[i]->end;
        return end.bFollowsKnown && !end.strFollows.empty() && std::any_of(left.begin(), left.end(), [&](size_t j) {
                   return j != i && planned(j) && records[j]->strIdentity == end.strFollows;
               });
    };
    std::vector<size_t> order;
    while (std::any_of(left.begin(), left.end(), planned)) {
        auto it = std::find_if(left.begin(), left.end(), [&](size_t i) { return planned(i) && !waits(i); });
        // Ends that each say they came after another: oldest first.
        if (it == left.end())
            it = std::find_if(left.begin(), left.end(), planned);
        order.push_back(*it);
        left.erase(it);
    }
    order.insert(order.end(), left.begin(), left.end());
    return order;
}

bool PlanFitsOrderFile(const COrderEnd& plan, bool bFileKnown, const CFileState& file, const std::string& strLastPut,
                       bool& bCannotTell)
{
    bCannotTell = !plan.bFileKnown || !bFileKnown;
    if (bCannotTell)
        return false;
    // A plan of an earlier layout does not say which end it came after. The ends of a run that began from one
    // order file, unsaved, were each planned after the one before, so that it follows whichever came before it.
    return plan.fileWas == file && (!plan.bFollowsKnown || plan.strFollows == strLastPut);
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
    : m_order(order), m_settings(settings), m_pFiles(&m_realFiles), m_dwBeginError(0), m_bBeginUnread(false),
      m_nCarrying(0), m_bStartFileKnown(false), m_bRecordsLeft(false), m_nLastSequence(0)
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

// The copies of a record go first: while one is left, the record itself, marked done, stays to say
// that the order is finished.
bool COrderRecords::RemoveRecord(CRecordedOrder& order)
{
    COrderOnDisk& disk = order.disk;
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

// Every record file in the folder but this run's own, read as a start reads it: files of one record are one order,
// which the file that got furthest stands for. The one place that says what a file that cannot be read holds back.
CRecordsInFolder COrderRecords::ReadFolder() const
{
    CRecordsInFolder folder;
    for (const CString& strFile : FindOrderRecords()) {
        if (IsOwnRecord(strFile))
            continue;
        std::string strText;
        CRecordedOrder order;
        COrderRecord& rec = order.rec;
        if (!ReadWholeFile(strFile, strText)) {
            folder.unread.push_back({strFile, ::GetLastError()});
            continue;
        }
        if (!ParseOrderRecord(strText, rec, GetWriteTime(strFile))) {
            folder.notAsWritten.push_back(strFile);
            continue;
        }
        order.disk.strFile = strFile;
        order.disk.nState = rec.nState;
        order.disk.bOrderWritten = rec.end.bOrderWritten;
        auto same = std::find_if(folder.orders.begin(), folder.orders.end(), [&](const CRecordedOrder& other) {
            return !rec.strIdentity.empty() && other.rec.strIdentity == rec.strIdentity;
        });
        if (same == folder.orders.end()) {
            folder.orders.push_back(order);
        } else if (IsFurther(rec, same->rec)) {
            order.disk.copies = same->disk.copies;
            order.disk.copies.push_back(same->disk.strFile);
            *same = order;
        } else {
            same->disk.copies.push_back(strFile);
        }
    }
    return folder;
}

// One past the highest sequence of the records in the folder and of those this run holds.
int COrderRecords::NextSequence(const CRecordsInFolder& folder) const
{
    int nLast = std::max(m_nLastSequence, m_current.rec.nSequence);
    for (const CRecordedOrder& order : m_waiting)
        nLast = std::max(nLast, order.rec.nSequence);
    for (const CRecordedOrder& order : folder.orders)
        nLast = std::max(nLast, order.rec.nSequence);
    return nLast < INT_MAX ? nLast + 1 : INT_MAX;
}

bool COrderRecords::Begin(time_t tNow)
{
    m_current = CRecordedOrder();
    // The new order comes after every record in the folder: one that cannot be read holds its place back.
    const CRecordsInFolder folder = ReadFolder();
    m_bBeginUnread = !folder.unread.empty();
    if (m_bBeginUnread) {
        m_strBeginFile = folder.unread.front().strFile;
        m_dwBeginError = folder.unread.front().dwError;
        ::SetLastError(m_dwBeginError);
        return false;
    }
    COrderRecord& rec = m_current.rec;
    FILETIME ftNow;
    ::GetSystemTimeAsFileTime(&ftNow);
    rec.nMade = (unsigned long long)ftNow.dwHighDateTime << 32 | ftNow.dwLowDateTime;
    rec.nSequence = NextSequence(folder);
    rec.strIdentity = RecordIdentity(rec);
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
    if (const CRecordedOrder* pOnTop = EndOnTopOfOrderFile())
        end.strFollows = pOnTop->rec.strIdentity;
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
    // A name another order's history file has, or another end of this run holds, is not this end's.
    auto taken = [&](const CString& strName) {
        auto holds = [&](const CRecordedOrder& other) {
            return &other != &order && other.disk.nState >= RECORD_END_PLANNED &&
                   other.rec.end.strHistoryFile == strName;
        };
        return Exists(strName) || holds(m_current) || std::any_of(m_waiting.begin(), m_waiting.end(), holds);
    };
    end.strHistoryFile = HistoryFileName(end.tEnd, strNumber);
    for (int n = 2; n <= MAX_HISTORY_NAMES && taken(end.strHistoryFile); n++)
        end.strHistoryFile = HistoryFileName(end.tEnd, strNumber, n);
    end.strResponse = response.FormatLines();
    end.strOrder = after.FormatLines();
    rec.end = end;
}

// Whether the order file may take the end's order: for an end this run planned, always (the order list
// took the end's order with the plan, and holds it and what came after). For a plan found at start-up,
// only while the order file is the one the end began from, unsaved since (a save after the end makes a new
// file, even when it writes the same bytes), as the ends before it at this start left it. Where the plan or
// the start cannot tell, the file stays.
bool COrderRecords::StartMayPutEndIn(const CRecordedOrder& order, bool& bCannotTell) const
{
    bCannotTell = false;
    if (!order.bFoundPlanned)
        return true;
    return PlanFitsOrderFile(order.rec.end, m_bStartFileKnown, m_startFile, m_strStartPut, bCannotTell);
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
                if (order.bFound)
                    m_strStartPut = order.rec.strIdentity;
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

// Every record is read first. One that is not as the program writes it is told and left as it is. While one
// cannot be read, which may be a further state of any of them, none is finished: that is told, once for each
// file, and a later start finishes them. Files of one record are one order, finished once from the one that got
// furthest, in the order FinishingOrder gives, each from the order file as the ones before it left it.
void COrderRecords::FinishRecordsFound(time_t tStart)
{
    CRecordsInFolder folder = ReadFolder();
    for (const CString& strFile : folder.notAsWritten)
        m_notices.push_back(RecordNotAsWrittenText(strFile));
    for (const CRecordedOrder& order : folder.orders)
        m_nLastSequence = std::max(m_nLastSequence, order.rec.nSequence);
    if (!folder.unread.empty()) {
        const bool bOthers = folder.unread.size() > 1 || !folder.orders.empty();
        for (const CRecordsInFolder::CUnread& unread : folder.unread)
            m_notices.push_back(RecordUnreadText(unread.strFile, unread.dwError, bOthers));
        m_bRecordsLeft = true;
        return;
    }
    std::vector<const COrderRecord*> records;
    for (const CRecordedOrder& order : folder.orders)
        records.push_back(&order.rec);
    const std::vector<size_t> sequence = FinishingOrder(records);
    m_bStartFileKnown = m_order.GetFileState(m_startFile);
    m_strStartPut.clear();
    for (size_t i : sequence) {
        CRecordedOrder& order = folder.orders[i];
        COrderRecord& rec = order.rec;
        order.bFound = true;
        order.bFoundPlanned = order.disk.nState == RECORD_END_PLANNED;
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

// The end whose order the order list holds on top of the order file: of the ends whose order the list took and
// the file does not hold yet, the last the list took, which none of the others came after.
const CRecordedOrder* COrderRecords::EndOnTopOfOrderFile() const
{
    const std::vector<const CRecordedOrder*> onTop = OrdersOnTopOfOrderFile(m_waiting);
    for (auto it = onTop.rbegin(); it != onTop.rend(); ++it) {
        const std::string& strIdentity = (*it)->rec.strIdentity;
        const bool bFollowed =
            !strIdentity.empty() && std::any_of(onTop.begin(), onTop.end(), [&](const CRecordedOrder* p) {
                return p->rec.end.bFollowsKnown && p->rec.end.strFollows == strIdentity;
            });
        if (!bFollowed)
            return *it;
    }
    return nullptr;
}

// Of the ends whose order the list holds on top of the order file, the one whose order the next start puts back
// into it, as it finishes what it finds: none where the first it finishes cannot be placed on the file.
const CRecordedOrder* COrderRecords::EndTheNextStartPutsBack() const
{
    const std::vector<const CRecordedOrder*> onTop = OrdersOnTopOfOrderFile(m_waiting);
    std::vector<const COrderRecord*> records;
    for (const CRecordedOrder* p : onTop)
        records.push_back(&p->rec);
    CFileState file;
    const bool bFileKnown = m_order.GetFileState(file);
    std::string strLastPut;
    const CRecordedOrder* pPut = nullptr;
    for (size_t i : FinishingOrder(records)) {
        bool bCannotTell;
        if (PlanFitsOrderFile(onTop[i]->rec.end, bFileKnown, file, strLastPut, bCannotTell)) {
            pPut = onTop[i];
            strLastPut = pPut->rec.strIdentity;
        }
    }
    return pPut;
}

bool COrderRecords::IsWaitingForRecord() const
{
    return std::any_of(m_waiting.begin(), m_waiting.end(),
                       [](const CRecordedOrder& order) { return PendingRecordWrite(order) >= 0; });
}
