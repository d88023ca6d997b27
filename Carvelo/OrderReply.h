// The server's reply to an order: its tokens, and what its line results do to
// the response's copies of the order lines and to the order itself.
#pragma once

#include "DatabaseCtrl.h"
#include "Framework/Afx.h"

#include <stddef.h>

#include <vector>

// Status texts of the lines of an order the server did not answer: the order never
// left, or it left and no complete reply came back, so the supplier may have it.
#define STATUS_FAILED "Failed"
#define STATUS_NOT_CONFIRMED "Not Confirmed"

// Order number texts of an order without a number from the server.
#define ORDER_NUMBER_FAILED "<failed>"
#define ORDER_NUMBER_UNCONFIRMED "<unconfirmed>"

// Codes longer than this are not taken as line results.
#define MAX_REPLY_CODE 255

// The largest server message the transmission collects; a longer one ends the exchange as failed.
#define MAX_SERVER_MESSAGE (1024 * 1024)

// A server message the order takes as its reply: "REPLY" and something after it, whole (a zero byte
// cuts a message short), and no larger than the transmission collects. Anything else is answered "BAD".
bool IsReplyMessage(const char* pText, size_t nLength);

// The text split at '~'; runs of '~' count as one separator.
std::vector<CString> SplitReplyFields(const char* pszText);

struct COrderReplyLine {
    CString strCode;
    int nQty;
    int nStatus;
};

class COrderReply
{
public:
    // Reads "REPLY" and the '~'-separated tokens after it (runs of '~' count as one).
    void Parse(const char* pszReply);

    // The line results in reply order; only the first result for a code counts.
    std::vector<COrderReplyLine> m_lines;
    bool m_bOrderNumber = false;
    CString m_strOrderNumber;
    // The price display the flags ask for: -1 none, 0 hidden, 1 shown (the last one counts).
    int m_nShowPrice = -1;
    std::vector<CString> m_memos;
};

// Gives the response copies their status texts and applies the results to the order:
// supplied lines leave it, part-supplied lines keep what is still missing, the others
// take their colour class. The order's rows are made again once; nothing is saved.
void ApplyReplyLines(const COrderReply& reply, CDatabaseCtrl& response, CDatabaseCtrl& order);

// Adds a copy of every order line to a list (of the lines the order message carries, with bSentOnly),
// with colour class 0 and the status text.
void CopyLinesWithStatus(const CDatabaseCtrl& order, CDatabaseCtrl& list, const char* pszStatus,
                         bool bSentOnly = false);
