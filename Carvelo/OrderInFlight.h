// The record of an order from the moment it is sent until the end of its exchange
// has put on record what the supplier and the program know. A record found at
// start-up is an order the supplier may have, or an end that a kill cut short.
//
// A record is a file in the program's folder, "InFlight.dat", or "InFlight <n>.dat"
// while an older record stays in place: a record is never overwritten by another
// order's. It holds either
//   - the order in flight: its lines as sent, as the history keeps them, all
//     "Not Confirmed", written before the order message is queued; or
//   - the order's end: what the end of the exchange is about to write (COrderEnd),
//     written before it writes anything, so that a start can finish it.
#pragma once

#include "DatabaseCtrl.h"

#include <time.h>

#include <string>
#include <vector>

// The name of the first record.
#define ORDER_IN_FLIGHT_FILE "InFlight.dat"

// What the supplier and the program both know at the end of an exchange.
enum {
    ORDER_FAILED,      // the order never left whole
    ORDER_UNCONFIRMED, // the server took the order's last block, and no complete reply came
    ORDER_REPLIED,     // a complete reply arrived and was answered "OK"
};

// What the end of an exchange writes: the history file, the order counter and the order file.
struct COrderEnd {
    int nOutcome = ORDER_FAILED;
    CString strHistoryFile;     // "History\<stamp> (<number>).dat"
    CString strOrderNumber;     // as the response shows it
    int nCounter = 0;           // the order counter with this order counted
    bool bOrderWritten = false; // the order file holds the order after the exchange
    std::string strResponse;    // the history file's lines
    std::string strOrder;       // the order after the exchange, in the order file's layout
};

class COrderRecord
{
public:
    // Records the lines of the order that go out, as the history keeps them. The first write
    // chooses the record's file; later ones replace it. False when it could not be written.
    bool WriteInFlight(const CDatabaseCtrl& order);
    // Turns the record into the plan of the order's end.
    bool WriteEnd(const COrderEnd& end);
    // After the end's writes, see SettleOrderEnd.
    void Settle(const COrderEnd& end, bool bHistoryWritten, bool bOrderWritten);
    bool Remove();
    // Empty until the record has been written.
    const CString& FileName() const { return m_strFile; }

private:
    CString m_strFile;
};

// The records in the program's folder, oldest name first.
std::vector<CString> FindOrderRecords();
// Reads the plan of an order's end from a record. False when the record holds an order in flight,
// or a plan that cannot be read (bReadable false then).
bool ReadOrderEnd(const char* pszFile, COrderEnd& end, bool& bReadable);
bool WriteOrderEnd(const char* pszFile, const COrderEnd& end);
// What is left of a plan once its history file and order file were written, or not: the record goes when both
// are; with the order file alone written, it keeps the history still to write.
void SettleOrderEnd(const char* pszFile, const COrderEnd& end, bool bHistoryWritten, bool bOrderWritten);
// When the record was last written: the send time of an order in flight. False when the time
// cannot be shown as a local date.
bool GetRecordTime(const char* pszFile, time_t& t);
// Moves a record of an order in flight into the history as an unconfirmed order of time t.
bool KeepOrderInFlightInHistory(const char* pszFile, time_t t);
// Writes the lines of an order that went out to the history as an unconfirmed order of time t.
bool WriteUnconfirmedHistory(const CDatabaseCtrl& order, time_t t);
// Writes a history file with the given lines, its folder made when missing.
bool WriteHistoryLines(const char* pszHistoryFile, const std::string& strLines);

// The system's own words for an error, without their closing full stop, and its number.
CString SystemErrorText(DWORD dwError);
