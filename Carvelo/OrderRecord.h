// The record of an order: from the moment the user sends an order until the end of its
// exchange is on disk, a file in the program's folder says how far the order got. A start
// after the program stopped anywhere on the way does what the end would have done, once.
//
// A record is "InFlight.dat", or "InFlight <n>.dat" while an older record stays in place: a
// record is never overwritten by another order's. Names are used again, so each record says
// when it was made and its place among the records (its sequence), and a start finishes them
// oldest first; two files of one record (a copy left in the folder) are one order, finished
// once. Its states, each written before what it announces can happen:
//
//   RECORD_IN_FLIGHT        the order is being sent; its last block has not gone to the line,
//                           so the supplier cannot have it. Written before anything goes.
//   RECORD_LAST_BLOCK_GONE  the order's last block goes to the line: the supplier may have it.
//   RECORD_REPLY_RECEIVED   the supplier's complete reply as it came, before it is answered.
//   RECORD_END_PLANNED      what the end writes (the history file, the order counter, the order
//                           file), before it writes any of it.
//   RECORD_END_DONE         the end's writes are made; only the record's removal is left. A
//                           start removes such a record and touches nothing else.
//
// One function carries out an end (COrderRecords::CarryOut): the exchange's end, the abort,
// the start that finds a record and the tries after a write failed all go through it. The end
// changes nothing that a record in an earlier state would lead a start to do again: the order
// list takes the end's order only once the plan is on record. The plan keeps a fingerprint of
// what the order file held when the end began; a start puts the end's order into the order file
// only while the file still holds that, never over a change saved after the end.
//
// A start reads a record only when all of it is there and it is as the program writes it: every
// section with the lines it announces, in the layout the program writes them, the closing mark
// last, a history name an end would make and a reply that the transmission would take from the
// line. Any other record is told and left as it is.
#pragma once

#include "DatabaseCtrl.h"

#include <time.h>

#include <string>
#include <vector>

class CSettingsDlg;

// The name of the first record.
#define ORDER_IN_FLIGHT_FILE "InFlight.dat"

// The layouts a record is read in: this version's, and those of earlier versions.
enum {
    RECORD_FORMAT_CURRENT,
    RECORD_FORMAT_1,     // "Carvelo order record": no time made, no sequence, no fingerprint, no closing mark
    RECORD_FORMAT_PLAN,  // "Carvelo order end": the plan of an end
    RECORD_FORMAT_LINES, // the bare lines of an order on its way, in the history's layout
};

enum OrderRecordState {
    RECORD_IN_FLIGHT,
    RECORD_LAST_BLOCK_GONE,
    RECORD_REPLY_RECEIVED,
    RECORD_END_PLANNED,
    RECORD_END_DONE,
};

// What the supplier and the program both know at the end of an exchange.
enum OrderOutcome {
    ORDER_FAILED,      // the order never left whole
    ORDER_UNCONFIRMED, // its last block went to the line and no complete reply came: the supplier may have it
    ORDER_REPLIED,     // a complete reply arrived
    ORDER_ABORTED,     // the user stopped it before it left whole: nothing is kept of it
};

// The writes of a record and its end, in the order an exchange makes them.
enum OrderWrite {
    WRITE_IN_FLIGHT,
    WRITE_LAST_BLOCK_GONE,
    WRITE_REPLY_RECEIVED,
    WRITE_PLAN,
    WRITE_HISTORY,
    WRITE_COUNTER,
    WRITE_ORDER_FILE,
    WRITE_DONE,
    WRITE_REMOVAL,
};

// The end of an order: what it writes, and what the response shows.
struct COrderEnd {
    int nOutcome = ORDER_FAILED;
    CString strHistoryFile;          // "History\<stamp> (<number>).dat"
    CString strOrderNumber;          // as the response shows it
    bool bOrderWritten = false;      // the order file holds the end's order, or a later one
    bool bFileKnown = false;         // nFileWas holds (not in records of earlier versions)
    unsigned long long nFileWas = 0; // fingerprint of the order file's bytes as the end began
    std::string strResponse;         // the history file's lines
    std::string strOrder;            // the order after the end, in the order file's layout
    time_t tEnd = 0;
    // Shown, not recorded: the reply's memos and the price display it asks for (-1 none).
    std::vector<CString> memos;
    int nShowPrice = -1;
};

// One order's record as the program holds it.
struct COrderRecord {
    CString strFile; // empty until written
    int nState = RECORD_IN_FLIGHT;
    unsigned long long nMade = 0; // when it was made, in 100 ns steps since 1601 (UTC); 0 unknown
    int nSequence = 0;            // its place among the records, 1 up; 0 in records an earlier version began
    time_t tSent = 0;
    int nCounter = 0;     // the order counter with this order counted
    std::string strSent;  // the lines the order message carries, in the order file's layout
    time_t tReplied = 0;  // when the reply came, with strReply
    std::string strReply; // the reply as it came
    COrderEnd end;        // from RECORD_END_PLANNED on

    // Not recorded: how it was read, and the end's progress in this run.
    int nFormat = 0;             // RECORD_FORMAT_*
    std::vector<CString> copies; // other files of the same record, found at start-up
    int nOutcome = ORDER_FAILED;
    bool bFound = false;        // found at start-up: its end may have run part way
    bool bFoundPlanned = false; // found as a plan: the order file may have moved on since
    bool bOrderLeft = false;    // the order file had moved on, and keeps what it holds
    bool bQuiet = false;        // problems are told by the start's own message
    bool bHistory = false;      // the history file is written
    bool bCounter = false;      // the counter is stored
    bool bListHasEnd = false;   // the order list holds the end's order
    bool bOrder = false;        // the order file holds it
    bool bRemoved = false;
    DWORD dwHistoryError = 0;
    DWORD dwCounterError = 0;
    DWORD dwError = 0;  // of the last write of the record itself that failed
    unsigned nTold = 0; // problems told already, 1 << OrderWrite
};

// The file layer of the records: every write an order's record and its end make goes through
// it. Tests put a layer of their own in its place to fail any of them.
class COrderFiles
{
public:
    virtual ~COrderFiles() = default;
    // Writes a file whole through a temporary file, or leaves it as it was; false with the system's error.
    virtual bool Write(OrderWrite what, const char* pszFile, const std::string& strBytes);
    virtual bool Remove(const char* pszFile);
    // Stores the settings, the order counter with them.
    virtual bool SaveCounter(CSettingsDlg& settings);
    // Saves the order list to its file.
    virtual bool SaveOrder(CDatabaseCtrl& order);
};

class COrderRecords
{
public:
    COrderRecords(CDatabaseCtrl& order, CSettingsDlg& settings);
    // NULL puts the real files back.
    void SetFiles(COrderFiles* pFiles);

    // ---- The order being sent ----

    // Its record in flight, before anything goes: the lines of the order message and the counter it
    // takes. False, with nothing on record, when it cannot be written: the order must not be sent.
    bool Begin(time_t tNow);
    // What to tell when Begin failed.
    CString BeginFailedText() const;
    // The order's last block goes to the line now. False when that cannot be put on record: then the
    // block must not go.
    bool LastBlockGone();
    // The supplier's complete reply as it came, put on record before it is answered. The end uses the
    // reply whether or not it could be recorded.
    bool ReplyReceived(const CString& strReply, time_t tNow);
    // The state on record of the order being sent.
    int State() const { return m_current.nState; }
    const CString& FileName() const { return m_current.strFile; }
    // The end of the order being sent, carried out as far as its writes go; what the response shows.
    COrderEnd End(int nOutcome, time_t tNow);

    // ---- Records left by an earlier run ----

    // Finishes every record found, as its state gives it, and leaves what to tell.
    void FinishRecordsFound(time_t tStart);

    // ---- Writes that failed ----

    // Tries again what ends still have to write.
    void Retry();
    // A save of the order list worked: an end whose order the list holds has its order file.
    void OrderSaved();
    // Ends with writes still to make.
    bool IsWaiting() const;
    // What the user is to be told, each once; taken by the caller.
    bool HasNotices() const { return !m_notices.empty(); }
    std::vector<CString> TakeNotices();
    // What leaving now loses of an order list that cannot be saved since tFailingSince, in a sentence.
    CString QuitLossText(time_t tFailingSince) const;
    // An end with a write still to make other than the order file's, which a quit is to tell; and what
    // leaving now means for it, with what to do.
    bool IsWaitingForRecord() const;
    CString QuitRecordText() const;

private:
    void CarryOut(COrderRecord& rec);
    bool WriteEnd(COrderRecord& rec);
    bool WriteState(COrderRecord& rec, int nState, OrderWrite what);
    bool RemoveRecord(COrderRecord& rec);
    bool OrderFileHoldsItsStart(const COrderRecord& rec) const;
    bool IsOwnRecord(const CString& strFile) const;
    int NextSequence() const;
    void PlanEnd(COrderRecord& rec);
    void PutEndIntoList(const COrderRecord& rec);
    void Tell(COrderRecord& rec, OrderWrite what, const CString& strText);
    void TellFound(COrderRecord& rec, int nFoundState, const CString& strWhen);
    CString PlanNotWrittenText(const COrderRecord& rec, DWORD dwError) const;
    CString HistoryNotWrittenText(const COrderRecord& rec) const;
    const COrderRecord* WaitingForOrderFile() const;

    CDatabaseCtrl& m_order;
    CSettingsDlg& m_settings;
    COrderFiles m_realFiles;
    COrderFiles* m_pFiles;
    COrderRecord m_current;
    std::vector<COrderRecord> m_waiting;
    std::vector<CString> m_notices;
    // Why the last Begin failed, and the record it could not write.
    DWORD m_dwBeginError;
    CString m_strBeginFile;
    // CarryOut is under way (a save it makes reports back through OrderSaved).
    int m_nCarrying;
    // What the order file held when the start began to finish the records it found.
    bool m_bStartFileKnown;
    unsigned long long m_nStartFile;
    // The highest sequence of a record seen.
    int m_nLastSequence;
};

// The records in the program's folder, oldest name first.
std::vector<CString> FindOrderRecords();
// A record as it is written, and read back in any of the layouts; false when the text is not a whole
// record as the program writes it.
std::string FormatOrderRecord(const COrderRecord& rec);
bool ParseOrderRecord(const std::string& strText, COrderRecord& rec);
// Records of one order carry the same identity; empty where nothing tells (the bare lines of an earlier version).
std::string RecordIdentity(const COrderRecord& rec);

// The system's own words for an error, without their closing full stop, and its number.
CString SystemErrorText(DWORD dwError);
