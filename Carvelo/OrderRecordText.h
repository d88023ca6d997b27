// What the record of an order says, and its text: the layout the program writes, the layouts of
// earlier versions it still reads, and the checks a text passes before a start takes it as a record.
//
// A start reads a record only when all of it is there and it is as the program writes it: every
// section with the lines it announces, in the layout the program writes them, the closing mark
// last, a history name an end would make and a reply that the transmission would take from the
// line. Any other text is no record.
#pragma once

#include "DatabaseCtrl.h"

#include <time.h>

#include <string>
#include <vector>

// The layouts a record is read in: this version's, and those of earlier versions.
enum {
    RECORD_FORMAT_CURRENT,
    RECORD_FORMAT_3,    // "Carvelo order record 3": no identity of its own, nothing of the end a plan came after
    RECORD_FORMAT_2,    // "Carvelo order record 2": the order file's fingerprint alone
    RECORD_FORMAT_1,    // "Carvelo order record": no time made, no sequence, nothing of the order file, no closing mark
    RECORD_FORMAT_PLAN, // "Carvelo order end": the plan of an end
    RECORD_FORMAT_LINES, // the bare lines of an order on its way, in the history's layout
};

// How far an order got, each state written before what it announces can happen.
enum OrderRecordState {
    RECORD_IN_FLIGHT,       // being sent; its last block has not gone, so the supplier cannot have it
    RECORD_LAST_BLOCK_GONE, // its last block goes to the line: the supplier may have it
    RECORD_REPLY_RECEIVED,  // the supplier's complete reply as it came, before it is answered
    RECORD_END_PLANNED,     // what the end writes (history, counter, order file), before it writes any of it
    RECORD_END_DONE,        // the end's writes are made; only the record's removal is left
};

// What the supplier and the program both know at the end of an exchange.
enum OrderOutcome {
    ORDER_FAILED,      // the order never left whole
    ORDER_UNCONFIRMED, // its last block went to the line and no complete reply came: the supplier may have it
    ORDER_REPLIED,     // a complete reply arrived
    ORDER_ABORTED,     // the user stopped it before it left whole: nothing is kept of it
};

// The end of an order: what it writes, and what the response shows.
struct COrderEnd {
    int nOutcome = ORDER_FAILED;
    CString strHistoryFile;     // "History\<stamp> (<number>).dat"
    CString strOrderNumber;     // as the response shows it
    bool bOrderWritten = false; // the order file holds the end's order, or a later one
    bool bFileKnown = false;    // fileWas holds (a start that cannot tell leaves the order file as it is)
    CFileState fileWas;         // the order file as the end began
    // The end whose order the order list held on top of that file as this end began (its identity; empty:
    // none). A plan of an earlier layout does not say.
    bool bFollowsKnown = true;
    std::string strFollows;
    std::string strResponse; // the history file's lines
    std::string strOrder;    // the order after the end, in the order file's layout
    time_t tEnd = 0;
    // Shown, not recorded: the reply's memos and the price display it asks for (-1 none).
    std::vector<CString> memos;
    int nShowPrice = -1;
};

// 100 ns steps from 1601, the start of a record's times made, to 1970.
constexpr unsigned long long EPOCH_1970 = 116444736000000000ULL;

// What a record says.
struct COrderRecord {
    int nState = RECORD_IN_FLIGHT;
    unsigned long long nMade = 0; // when it was made, in 100 ns steps since 1601 (UTC); 0 unknown
    int nSequence = 0;            // its place among the records, 1 up; 0 in records an earlier version began
    time_t tSent = 0;
    int nCounter = 0;                    // the order counter with this order counted
    std::string strSent;                 // the lines the order message carries, in the order file's layout
    time_t tReplied = 0;                 // when the reply came, with strReply
    std::string strReply;                // the reply as it came
    COrderEnd end;                       // from RECORD_END_PLANNED on
    int nFormat = RECORD_FORMAT_CURRENT; // the layout it was read in
    // What every file of the record is known by, kept whatever layout it is written in again: 16 hexadecimal
    // digits; empty where nothing tells.
    std::string strIdentity;
};

// A record as it is written, and read back in any of the layouts; false when the text is not a whole
// record as the program writes it. Records of earlier layouts without a time of their own were made when
// their file was last written (nFileTime, in 100 ns steps since 1601; 0 unknown).
std::string FormatOrderRecord(const COrderRecord& rec);
bool ParseOrderRecord(const std::string& strText, COrderRecord& rec, unsigned long long nFileTime = 0);
// The identity a record's own fields give it in its layout, a new record's from when it was made and its
// sequence; empty where nothing tells.
std::string RecordIdentity(const COrderRecord& rec);
// Of two records of one order, whether the first got further.
bool IsFurther(const COrderRecord& rec, const COrderRecord& other);
