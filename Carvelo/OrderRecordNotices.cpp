// What the records tell the user: what happened, what it means for the order, and what to do. What a
// later start will do is said from what the order's record holds on disk.
#include "OrderRecord.h"

#include "OrderReply.h"
#include "OrderResponseDlg.h"

#include <stdio.h>

#include <algorithm>

namespace
{

// Closing advice added to messages about a file in Carvelo's folder that could not be written,
// read or cleared. The caller puts it after the message, so it should stay a whole sentence.
const char CHECK_FOLDER[] = "Another program, such as a backup or virus-scanning program, may be holding the file, "
                            "or Carvelo's folder may not be writable: please check.";

// "05-Mar-2026 at 09:41"; false when the time has no local date.
bool FormatWhen(time_t t, CString& strWhen)
{
    char sz[64];
    // A time of zero or less counts as having no date. When localtime cannot convert the time, or
    // strftime's output does not fit the buffer (it then returns 0), strWhen is left exactly as
    // the caller passed it.
    const struct tm* pFields = t > 0 ? localtime(&t) : nullptr;
    if (!pFields || strftime(sz, sizeof(sz), "%d-%b-%Y at %H:%M", pFields) == 0)
        return false;
    strWhen = sz;
    return true;
}

CString ClockTime(time_t t)
{
    // The buffer starts empty, so a time that localtime cannot convert gives an empty string
    // rather than garbage.
    char sz[16] = "";
    if (const struct tm* pFields = localtime(&t))
        strftime(sz, sizeof(sz), "%H:%M", pFields);
    return sz;
}

// The record's file, or the name it takes when none is written yet.
const char* RecordFile(const COrderOnDisk& disk)
{
    // An empty strFile means no record file has been named yet. The name of the file an order on
    // its way takes is shown instead, so the message always has a file to point at.
    return disk.strFile.IsEmpty() ? ORDER_IN_FLIGHT_FILE : (const char*)disk.strFile;
}

// The file that keeps a record from going: a copy first, then the record.
const char* FileInTheWay(const COrderOnDisk& disk)
{
    // Only the first of several copies is named. Once that one is cleared, the next message names
    // the next.
    return disk.copies.empty() ? RecordFile(disk) : (const char*)disk.copies.front();
}

// A reply that came and is not on record: a later start knows nothing of it.
bool AnswerOnlyInMemory(const CRecordedOrder& order)
{
    // This relies on the RECORD_* states being ordered: a state below RECORD_REPLY_RECEIVED means
    // the reply has not reached the disk, although the order's outcome in memory is already
    // ORDER_REPLIED.
    return order.nOutcome == ORDER_REPLIED && order.disk.nState < RECORD_REPLY_RECEIVED;
}

// The lines of the order that the reply supplies, in whole or in part, one a line:
// "    4 x PARACETAMOL 500MG TABLETS (0412337)".
CString SuppliedLines(const COrderRecord& rec)
{
    // The sent order is rebuilt in order mode from the record's own text, so each reply line can
    // be matched by its code to the quantity and description that were actually sent.
    CDatabaseCtrl sent;
    sent.m_nMode = MODE_ORDER;
    sent.AddLines(rec.strSent);
    COrderReply reply;
    reply.Parse(rec.strReply.c_str());
    CString strLines;
    for (const COrderReplyLine& line : reply.m_lines) {
        const CDatabaseItem* pLine = sent.FindItem(line.strCode, nullptr);
        // Only statuses 0 (supplied in full) and 3 (supplied in part) are listed. Codes that are
        // not in the sent order, and every other status, are skipped.
        if (!pLine || (line.nStatus != 0 && line.nStatus != 3))
            continue;
        // A line supplied in part leaves what is still missing (as the reply is applied).
        const int nQty = line.nStatus == 0 || line.nQty >= pLine->m_nQty ? pLine->m_nQty : line.nQty;
        // A part-supply of zero or less supplied nothing, so it gets no line.
        if (nQty <= 0)
            continue;
        CString strLine;
        // Each line begins with CRLF, so the list follows the colon of AnswerLostText on fresh
        // lines. A missing description prints as empty, and the code is still shown.
        strLine.Format("\r\n    %d x %s (%s)", nQty, pLine->m_pszDescription ? pLine->m_pszDescription : "",
                       (const char*)line.strCode);
        strLines += strLine;
    }
    return strLines;
}

// What a later start does with a reply it will never see, and what the user is to do about it.
CString AnswerLostText(const CRecordedOrder& order)
{
    CString strText;
    // How the order is named depends on how far the record on disk got. At RECORD_LAST_BLOCK_GONE
    // or beyond, a start files the order as unconfirmed. Below that, a start files it as one that
    // never reached Quelp, even though Quelp did answer.
    strText.Format("its record \"%s\" says only that the order went to Quelp, so when Carvelo next starts it files "
                   "the order in the order history as %s, without Quelp's answer, and leaves the order list as it is. "
                   "The order list still holds what Quelp supplied; please take it out of the order, so that you do "
                   "not order it again:%s",
                   RecordFile(order.disk),
                   order.disk.nState >= RECORD_LAST_BLOCK_GONE ? "unconfirmed" : "one that did not reach Quelp",
                   (const char*)SuppliedLines(order.rec));
    return strText;
}

} // namespace

CString COrderRecords::BeginFailedText() const
{
    // m_bBeginUnread picks between two failures before sending: reading an earlier order's record,
    // or writing this order's own record. The file, the error and the reason all follow from that
    // choice.
    const char* pszWhat = m_bBeginUnread ? "read the record of an earlier order" : "write its record of the order";
    const char* pszWhy = m_bBeginUnread ? "Carvelo reads the records of all earlier orders before it sends another, so "
                                          "that it knows which came first."
                                        : "Carvelo keeps this record while an order is on its way, so that it knows "
                                          "what became of the order even if it is stopped.";
    CString strText;
    // In both cases nothing was sent, so the message can promise that the order list is untouched
    // and ask the user to send again.
    strText.Format("This order was not sent: Carvelo cannot %s, \"%s\" in its folder. The system says: %s.\r\n\r\n%s "
                   "Nothing has gone to Quelp, and the order list is unchanged.\r\n\r\n%s Then send the order again.",
                   pszWhat, (const char*)m_strBeginFile, (const char*)SystemErrorText(m_dwBeginError), pszWhy,
                   CHECK_FOLDER);
    return strText;
}

CString COrderRecords::LastBlockNotRecordedText(const CRecordedOrder& order, DWORD dwError) const
{
    CString strText;
    // This failure comes before the last block, so Quelp cannot have the whole order. The text can
    // therefore say plainly that the order list still holds it.
    strText.Format("Carvelo stopped sending this order before its last part went out: it could not record that the "
                   "order was going to Quelp, in \"%s\". The system says: %s.\r\n\r\nQuelp did not receive this "
                   "order, and the order list still holds it.\r\n\r\n%s Then send the order again.",
                   RecordFile(order.disk), (const char*)SystemErrorText(dwError), CHECK_FOLDER);
    return strText;
}

CString COrderRecords::PlanNotWrittenText(const CRecordedOrder& order, DWORD dwError) const
{
    CString strText;
    // The opening sentence follows the outcome in memory. Outcomes other than replied or
    // unconfirmed, such as failed or aborted, all read as not having reached Quelp.
    if (order.nOutcome == ORDER_REPLIED)
        strText = "Quelp has answered this order, and the response shows its answer, but Carvelo cannot record the "
                  "answer yet";
    else if (order.nOutcome == ORDER_UNCONFIRMED)
        strText = "No answer came from Quelp, and Quelp may have this order, but Carvelo cannot record the order yet";
    else
        strText = "This order did not reach Quelp, and Carvelo cannot record it yet";
    CString strWhy;
    strWhy.Format(": it cannot write its record \"%s\". The system says: %s.\r\n\r\nUntil it can, the order history "
                  "does not hold this order",
                  RecordFile(order.disk), (const char*)SystemErrorText(dwError));
    strText += strWhy;
    // When the reply exists only in memory, the message stops here. It does not promise that the
    // next start fixes things, because that start would file the order without Quelp's answer. The
    // lost-answer text and the list of supplied lines are given instead.
    if (AnswerOnlyInMemory(order)) {
        strText += ". Carvelo tries again every few seconds while it runs.\r\n\r\nIf Carvelo stops before then, "
                   "Quelp's answer is lost to it: ";
        return strText + AnswerLostText(order) + "\r\n\r\n" + CHECK_FOLDER;
    }
    if (order.nOutcome == ORDER_REPLIED)
        strText += ", and the order list still holds the lines Quelp supplied: please do not send them again";
    else if (order.nOutcome == ORDER_UNCONFIRMED)
        strText += ": please check with Quelp before you send the order again";
    // Otherwise the record on disk already holds enough for a later start to finish the order, so
    // retrying at the next start is promised as well.
    strText += ". Carvelo tries again every few seconds, and when it next starts.\r\n\r\n";
    return strText + CHECK_FOLDER;
}

CString COrderRecords::HistoryNotWrittenText(const CRecordedOrder& order) const
{
    CString strText;
    strText.Format("This order could not be written to the order history. The system says: %s.\r\n\r\n",
                   (const char*)SystemErrorText(order.dwHistoryError));
    // The outcome comes from the plan in the record (rec.end), not from order.nOutcome: it is the
    // plan that is being written to the history.
    const int nOutcome = order.rec.end.nOutcome;
    if (nOutcome == ORDER_REPLIED)
        strText += "Quelp has answered this order: the response shows its answer.";
    else if (nOutcome == ORDER_UNCONFIRMED)
        strText += "Quelp may have this order: please check with Quelp before you send it again.";
    else
        strText += "This order did not reach Quelp.";
    CString strStays;
    // HISTORY_FOLDER is joined to the format string at compile time, so it must be a string
    // literal.
    strStays.Format(" Carvelo keeps its record as \"%s\" in its folder and puts it into the order history as soon as "
                    "it can: it tries again every few seconds, and when it next starts.\r\n\r\nPlease check that the "
                    "folder \"" HISTORY_FOLDER "\" in Carvelo's folder can be written.",
                    RecordFile(order.disk));
    return strText + strStays;
}

CString COrderRecords::CounterNotStoredText(const CRecordedOrder& order) const
{
    CString strText;
    // Only the counter failed: the record and history already hold the order, so the text
    // reassures rather than warns.
    strText.Format("Carvelo could not store its order counter in the settings. The system says: %s.\r\n\r\nThe order "
                   "itself is recorded. Carvelo tries again every few seconds, and when it next starts.",
                   (const char*)SystemErrorText(order.dwCounterError));
    return strText;
}

CString COrderRecords::RemovalFailedText(const CRecordedOrder& order) const
{
    // An aborted order's record that says no more than that it was on its way leads a start to file it as failed.
    const char* pszMeans = order.nOutcome == ORDER_ABORTED && order.disk.nState < RECORD_END_DONE
                               ? "This order was stopped before it reached Quelp. Carvelo tries again every few "
                                 "seconds; if it stops before it can, its next start files the order in the order "
                                 "history as failed."
                               : "The order is recorded; Carvelo tries again every few seconds.";
    CString strText;
    strText.Format("Carvelo could not clear its record of the last order, \"%s\" in its folder. The system says: "
                   "%s.\r\n\r\n%s\r\n\r\n%s",
                   FileInTheWay(order.disk), (const char*)SystemErrorText(order.dwError), pszMeans, CHECK_FOLDER);
    return strText;
}

CString COrderRecords::RecordUnreadText(const CString& strFile, DWORD dwError, bool bOthers)
{
    // The file may be a further state of any record in the folder: none of them is finished until it reads.
    const char* pszLeft =
        bOthers ? "It may be a part of the other records of orders in Carvelo's folder, so Carvelo has done nothing "
                  "with any of them and leaves them all as they are: the order history and the order list are as "
                  "they were. It finishes those orders when it next starts and can read this file."
                : "The record is left as it is: Carvelo finishes that order when it next starts and can read it.";
    CString strText;
    strText.Format("Carvelo found the record of an order it was sending or ending when it stopped, \"%s\" in its "
                   "folder, but it cannot read it. The system says: %s.\r\n\r\n%s Please check the order history, "
                   "and with Quelp, before you send that order again.\r\n\r\n%s",
                   (const char*)strFile, (const char*)SystemErrorText(dwError), pszLeft, CHECK_FOLDER);
    return strText;
}

CString COrderRecords::RecordNotAsWrittenText(const CString& strFile)
{
    CString strText;
    // Nothing is named from the record's contents: a record that does not read as written gives no
    // trustworthy date or outcome.
    strText.Format("Carvelo found the record of an order it was sending or ending when it stopped, \"%s\" in its "
                   "folder, but the record is not whole, or not as Carvelo writes it: it may have been cut short, or "
                   "changed by another program.\r\n\r\nCarvelo has done nothing with it and left it as it is: the "
                   "order history and the order list are as they were. Please check the order history, and with "
                   "Quelp, before you send that order again.",
                   (const char*)strFile);
    return strText;
}

// What a start did with a record it found, in one message: what the record says, what is recorded now, and
// what stays where something could not be written.
void COrderRecords::TellFound(CRecordedOrder& order, int nFoundState, time_t tStart, bool bTimeKnown)
{
    // An aborted order never reached Quelp and needs no word at start-up, so no notice is queued.
    if (order.nOutcome == ORDER_ABORTED)
        return;
    const COrderRecord& rec = order.rec;
    const COrderOnDisk& disk = order.disk;
    // An answer is filed under when it came, and told by when its order was sent.
    CString strWhen, strSent;
    // Without a readable end time, the date shown is explained as unknown, with the start time it
    // was filed under. If formatting fails, strWhen stays empty.
    if (bTimeKnown) {
        FormatWhen(rec.end.tEnd, strWhen);
    } else {
        CString strNow;
        FormatWhen(tStart, strNow);
        strWhen.Format("an unknown date (its record has no time that can be read; it is filed under the time of "
                       "this start, %s)",
                       (const char*)strNow);
    }
    // A reply found on disk is introduced by its order's sent date. If tSent has no local date,
    // the end time chosen above is kept.
    if (nFoundState == RECORD_REPLY_RECEIVED && FormatWhen(rec.tSent, strSent))
        strWhen = strSent;
    CString strText;
    if (order.nOutcome == ORDER_REPLIED) {
        if (nFoundState == RECORD_REPLY_RECEIVED)
            strText.Format("Quelp answered the order sent on %s, but Carvelo stopped before it had recorded the "
                           "answer.",
                           (const char*)strWhen);
        else
            strText = "Carvelo had not finished recording Quelp's answer to the last order.";
        // These branches are tried from most to least specific. bCannotTell adds doubt on top of
        // bOrderLeft. When the history was not written, nothing is added here and the reason comes
        // from strStays below.
        if (disk.bHistory && order.bOrderLeft && order.bCannotTell)
            strText += " The answer is now recorded in the order history. Carvelo cannot tell whether the order file "
                       "has changed since the answer came, so it leaves the order list as it is: please check it "
                       "against the answer before you send it.";
        else if (disk.bHistory && order.bOrderLeft)
            strText += " The answer is now recorded in the order history. The order file has changed since the "
                       "answer came, so Carvelo leaves the order list as it is: please check it against the answer "
                       "before you send it.";
        else if (disk.bHistory)
            strText += " The answer is now recorded: the order history holds it, and the order list shows what is "
                       "left to order.";
    } else if (order.nOutcome == ORDER_UNCONFIRMED) {
        if (nFoundState == RECORD_LAST_BLOCK_GONE)
            strText.Format("An order was sent on %s, but the program ended before it had recorded an answer from "
                           "Quelp.\r\n\r\nQuelp may already have this order: please check with Quelp before you send "
                           "it again.",
                           (const char*)strWhen);
        else
            strText = "Carvelo had not finished recording the last order, which may have reached Quelp without an "
                      "answer coming back: please check with Quelp before you send it again.";
        if (disk.bHistory)
            strText += " The order is kept in the order history as unconfirmed.";
    } else {
        if (nFoundState == RECORD_IN_FLIGHT)
            strText.Format("Carvelo stopped while it was sending the order of %s, before the whole order had gone "
                           "to Quelp: Quelp did not receive it.",
                           (const char*)strWhen);
        else
            strText = "Carvelo had not finished recording the last order, which did not reach Quelp.";
        // With bOrderLeft set, the list is not promised to still hold the order, so the hint to
        // send it again is left out.
        if (disk.bHistory && order.bOrderLeft)
            strText += " It is recorded in the order history as failed.";
        else if (disk.bHistory)
            strText += " It is recorded in the order history as failed, and the order list still holds it: you can "
                       "send it again.";
    }
    CString strStays;
    // A state below RECORD_END_PLANNED means the plan itself could not be written. That is
    // reported before any history failure, and only one of the two bits is set in nTold per call.
    if (disk.nState < RECORD_END_PLANNED) {
        strStays.Format("\r\n\r\nCarvelo cannot record it now: it cannot write its record \"%s\". Carvelo tries "
                        "again every few seconds, and when it next starts.\r\n\r\n%s",
                        RecordFile(disk), CHECK_FOLDER);
        order.nTold |= 1u << WRITE_PLAN;
    } else if (!disk.bHistory) {
        strStays.Format("\r\n\r\nIt could not be written to the order history. The system says: %s.\r\n\r\nIts "
                        "record stays in Carvelo's folder as \"%s\", and Carvelo tries again every few seconds, and "
                        "when it next starts. Please check that the folder \"" HISTORY_FOLDER
                        "\" in Carvelo's folder can be written.",
                        (const char*)SystemErrorText(order.dwHistoryError), RecordFile(disk));
        order.nTold |= 1u << WRITE_HISTORY;
    }
    // Each found record adds one notice, queued in m_notices rather than shown at once.
    m_notices.push_back(strText + strStays);
}

CString COrderRecords::QuitLossText(time_t tFailingSince) const
{
    CString strText;
    // What the next start puts back into the order file, as it finishes the ends whose order it does not hold.
    const CRecordedOrder* pOrder = EndTheNextStartPutsBack();
    // When no end is on top of the order file, only edits since the failures began are at risk.
    if (!EndOnTopOfOrderFile()) {
        strText.Format("If you quit now, the changes made to the order since %s are lost: the order file keeps the "
                       "order as it was then.",
                       (const char*)ClockTime(tFailingSince));
    } else if (m_bRecordsLeft) {
        strText.Format("If you quit now, the changes made to the order since %s are lost, and so may be what the last "
                       "sending did to the order: the order file keeps the order as it was before it. What Carvelo "
                       "puts back when it next starts depends on the records of earlier orders that it could not "
                       "finish when it started. Please check the order against the last response before you send it.",
                       (const char*)ClockTime(tFailingSince));
    } else if (!pOrder) {
        strText.Format("If you quit now, the changes made to the order since %s are lost, and so is what the last "
                       "sending did to the order: the order file keeps the order as it was before it, and when Carvelo "
                       "next starts it leaves the order so. Please check it against the last response before you "
                       "send it.",
                       (const char*)ClockTime(tFailingSince));
    } else if (m_order.FormatLines() == pOrder->rec.end.strOrder) {
        strText = "If you quit now, no change to the order is lost: when Carvelo next starts, it puts the order back "
                  "as the last sending left it, from its record of that order.";
    } else {
        strText.Format("If you quit now, the changes made to the order since %s are lost: when Carvelo next starts, "
                       "it puts the order back as the last sending left it then, from its record of that order.",
                       (const char*)ClockTime(pOrder->rec.end.tEnd));
    }
    return strText;
}

CString COrderRecords::QuitRecordText() const
{
    // Only the first waiting order with an outstanding write is reported. An empty CString means
    // there is nothing to warn about before quitting.
    auto pOrder = std::find_if(m_waiting.begin(), m_waiting.end(),
                               [](const CRecordedOrder& order) { return PendingRecordWrite(order) >= 0; });
    if (pOrder == m_waiting.end())
        return CString();
    const CRecordedOrder& order = *pOrder;
    const COrderOnDisk& disk = order.disk;
    CString strWhat, strMeans;
    // The record-write error is the default. The history and counter cases swap in their own error
    // codes.
    DWORD dwError = order.dwError;
    switch (PendingRecordWrite(order)) {
    case WRITE_PLAN:
        strWhat.Format("it cannot write its record \"%s\" in its folder", RecordFile(disk));
        // The same split as PlanNotWrittenText: an answer held only in memory is lost outright,
        // while one already on disk is recovered at the next start.
        if (AnswerOnlyInMemory(order))
            strMeans = "Quelp's answer is lost to Carvelo: " + AnswerLostText(order);
        else if (order.nOutcome == ORDER_REPLIED)
            strMeans = "the order history does not hold Quelp's answer, and the order list still holds the lines "
                       "Quelp supplied: please do not send them again. When Carvelo next starts, it records the "
                       "answer from this record and applies it to the order list.";
        else if (disk.nState >= RECORD_LAST_BLOCK_GONE)
            strMeans = "the order history does not hold this order, which Quelp may have: please check with Quelp "
                       "before you send it again. When Carvelo next starts, it records the order from this record.";
        else
            strMeans = "the order history does not hold this order, which did not reach Quelp. When Carvelo next "
                       "starts, it records the order from this record.";
        break;
    case WRITE_HISTORY:
        strWhat = "it cannot write the order to the order history";
        dwError = order.dwHistoryError;
        strMeans.Format("the order history does not hold this order until Carvelo next starts, which writes it from "
                        "its record \"%s\".",
                        RecordFile(disk));
        break;
    case WRITE_COUNTER:
        strWhat = "it cannot store its order counter in the settings";
        dwError = order.dwCounterError;
        strMeans.Format("the order itself is recorded; Carvelo stores the counter when it next starts, from its "
                        "record \"%s\".",
                        RecordFile(disk));
        break;
    // Any other pending write is treated as clearing the record. The wording depends on whether an
    // aborted order's end reached RECORD_END_DONE.
    default:
        strWhat.Format("it cannot clear its record \"%s\" in its folder", FileInTheWay(disk));
        if (order.nOutcome == ORDER_ABORTED && disk.nState < RECORD_END_DONE)
            strMeans = "nothing is lost: this order was stopped before it reached Quelp. When Carvelo next starts, "
                       "it finds the record and files the order in the order history as failed.";
        else if (order.nOutcome == ORDER_ABORTED)
            strMeans = "nothing is lost: this order was stopped before it reached Quelp. When Carvelo next starts, "
                       "it clears the record.";
        else
            strMeans = "nothing is lost: the order is recorded, and when Carvelo next starts it clears the record "
                       "and leaves the order list as it is.";
        break;
    }
    CString strText;
    // Retry and Cancel are named here, so the dialog showing this text is expected to offer those
    // two choices.
    strText.Format("Carvelo has not finished recording the last order: %s. The system says: %s.\r\n\r\nIf you quit "
                   "now, %s\r\n\r\nClose the program that may be holding the file and choose Retry, or choose "
                   "Cancel to quit now.",
                   (const char*)strWhat, (const char*)SystemErrorText(dwError), (const char*)strMeans);
    return strText;
}
