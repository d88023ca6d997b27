// The record of an order: from the moment the user sends an order until the end of its
// exchange is on disk, a file in the program's folder says how far the order got. A start
// after the program stopped anywhere on the way does what the end would have done, once.
//
// A record is "InFlight.dat", or "InFlight <n>.dat" while an older record stays in place: a
// record is never overwritten by another order's. Names are used again, so each record says
// when it was made and its place among the records (its sequence), and a start finishes them
// oldest first. Each state is written before what it announces can happen (OrderRecordText.h).
//
// A record whose file cannot be written (another program holds it) is written under a free name
// instead: files of one record are one order, finished once from the one that got furthest, and
// the others go before it, so that a record marked done stays while a copy is left.
//
// One function carries out an end (COrderRecords::CarryOut): the exchange's end, the abort,
// the start that finds a record and the tries after a write failed all go through it. The end
// changes nothing that a record in an earlier state would lead a start to do again: the order
// list takes the end's order only once the plan is on record. The plan keeps what the order file
// held when the end began; a start puts the end's order into the order file only while the file
// still holds that, never over a change saved after the end, and not where it cannot tell.
//
// What a later start will do is what the folder holds, not what this run holds: every decision
// and every message about it reads the order's COrderOnDisk.
//
// A start acts only on what it can read whole: a record file it cannot read may be a further state of
// any record, so while one is in the folder the start finishes none of them, and a new order, whose
// place among the records it cannot know, is not begun (COrderRecords::ReadFolder).
//
// The ends a start finishes meet the order file as the ends before them left it: those with a plan
// first, each after the end it was planned after, then the others, planned from the order they left.
#pragma once

#include "DatabaseCtrl.h"
#include "OrderRecordText.h"

#include <time.h>

#include <string>
#include <vector>

class CSettingsDlg;

// The name of the first record.
#define ORDER_IN_FLIGHT_FILE "InFlight.dat"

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

// What the folder holds of one order, as far as this run wrote or read it.
struct COrderOnDisk {
    CString strFile;             // the record's file that got furthest; empty when none is written
    int nState = -1;             // the state that file says, with its plan from RECORD_END_PLANNED on; -1 none
    bool bOrderWritten = false;  // that file's plan says the order file has the end's order
    std::vector<CString> copies; // other files of the record, which go before it
    bool bHistory = false;       // the history file is written
    bool bCounter = false;       // the settings hold the counter
    bool bOrder = false;         // the order file needs nothing more of the end
    bool bRemoved = false;       // no file of the record is left
};

// An order this run holds the record of.
struct CRecordedOrder {
    COrderRecord rec;  // what its record says, as this run writes it next
    COrderOnDisk disk; // what is on disk of it
    // This run's own.
    int nOutcome = ORDER_FAILED;
    bool bFound = false;        // found at start-up: its end may have run part way
    bool bFoundPlanned = false; // found as a plan: the order file may have moved on since the end began
    bool bListHasEnd = false;   // the order list holds the end's order
    bool bOrderLeft = false;    // a start left the order file as it was, which differs from the end's order
    bool bCannotTell = false;   // ... because it could not tell whether the file had changed since the end began
    bool bQuiet = false;        // problems are told by the start's own message
    DWORD dwHistoryError = 0;
    DWORD dwCounterError = 0;
    DWORD dwError = 0;  // of the last write of the record itself that failed
    unsigned nTold = 0; // problems told already, 1 << OrderWrite
};

// The records in the program's folder, as this run reads them now, this run's own left out.
struct CRecordsInFolder {
    std::vector<CRecordedOrder> orders; // each order once, with the files of it
    struct CUnread {
        CString strFile;
        DWORD dwError;
    };
    std::vector<CUnread> unread;       // files that cannot be read: any record may have a further state in one
    std::vector<CString> notAsWritten; // files that are not whole, or not as the program writes them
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
    int State() const { return m_current.disk.nState; }
    const CString& FileName() const { return m_current.disk.strFile; }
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
    void CarryOut(CRecordedOrder& order);
    bool WriteEnd(CRecordedOrder& order);
    bool WriteState(CRecordedOrder& order, int nState, OrderWrite what);
    bool RemoveRecord(CRecordedOrder& order);
    bool StartMayPutEndIn(const CRecordedOrder& order, bool& bCannotTell) const;
    bool IsOwnRecord(const CString& strFile) const;
    CRecordsInFolder ReadFolder() const;
    int NextSequence(const CRecordsInFolder& folder) const;
    const CRecordedOrder* EndOnTopOfOrderFile() const;
    const CRecordedOrder* EndTheNextStartPutsBack() const;
    static int PendingRecordWrite(const CRecordedOrder& order);
    void PlanEnd(CRecordedOrder& order);
    void PutEndIntoList(const CRecordedOrder& order);
    void Tell(CRecordedOrder& order, OrderWrite what, const CString& strText);
    void TellFound(CRecordedOrder& order, int nFoundState, time_t tStart, bool bTimeKnown);
    // What is told, each from what the order's record holds on disk.
    CString LastBlockNotRecordedText(const CRecordedOrder& order, DWORD dwError) const;
    CString PlanNotWrittenText(const CRecordedOrder& order, DWORD dwError) const;
    CString HistoryNotWrittenText(const CRecordedOrder& order) const;
    CString CounterNotStoredText(const CRecordedOrder& order) const;
    CString RemovalFailedText(const CRecordedOrder& order) const;
    static CString RecordUnreadText(const CString& strFile, DWORD dwError, bool bOthers);
    static CString RecordNotAsWrittenText(const CString& strFile);

    CDatabaseCtrl& m_order;
    CSettingsDlg& m_settings;
    COrderFiles m_realFiles;
    COrderFiles* m_pFiles;
    CRecordedOrder m_current;
    std::vector<CRecordedOrder> m_waiting;
    std::vector<CString> m_notices;
    // Why the last Begin failed: the record it could not write, or one in the folder it could not read.
    DWORD m_dwBeginError;
    CString m_strBeginFile;
    bool m_bBeginUnread;
    // CarryOut is under way (a save it makes reports back through OrderSaved).
    int m_nCarrying;
    // What the order file held when the start began to finish the records it found, and the last end the
    // start put into it since (its identity; empty: none).
    bool m_bStartFileKnown;
    CFileState m_startFile;
    std::string m_strStartPut;
    // The start left records in the folder that it could not finish, which a later start finishes.
    bool m_bRecordsLeft;
    // The highest sequence of a record seen.
    int m_nLastSequence;
};

// The records in the program's folder, oldest name first.
std::vector<CString> FindOrderRecords();

// The order in which a start finishes the records it found: the ends with a plan first, each after the end
// it was planned after and else oldest first; then the others, oldest first. Indexes into the records given.
std::vector<size_t> FinishingOrder(const std::vector<const COrderRecord*>& records);
// Whether a plan a start found may put its order into the order file: only while the file is the one the end
// began from, unsaved since, and the end it was planned after is the last the start put into it (strLastPut;
// empty: none). bCannotTell where the plan or the start cannot say what the file was.
bool PlanFitsOrderFile(const COrderEnd& plan, bool bFileKnown, const CFileState& file, const std::string& strLastPut,
                       bool& bCannotTell);

// The system's own words for an error, without their closing full stop, and its number.
CString SystemErrorText(DWORD dwError);
