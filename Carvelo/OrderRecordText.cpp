#include "OrderRecordText.h"

#include "OrderReply.h"
#include "OrderResponseDlg.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

namespace
{

// The first line of a record of this version, and of the versions before it.
const char RECORD_HEADER[] = "Carvelo order record 4";
const char RECORD_HEADER_3[] = "Carvelo order record 3";
const char RECORD_HEADER_2[] = "Carvelo order record 2";
const char RECORD_HEADER_1[] = "Carvelo order record";
// The last line of a record of this version: written last, it says that all of the record is there.
const char RECORD_END[] = "End of record";
// The first line of the plan of an end as an earlier version wrote it; any other text of an earlier
// version is the lines of an order on its way.
const char OLD_END_HEADER[] = "Carvelo order end";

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

// A hexadecimal number of 16 digits, as "%016llx" writes it.
bool ReadHex(const std::string& strText, unsigned long long& n)
{
    if (strText.size() != 16 || strText.find_first_not_of("0123456789abcdef") != std::string::npos)
        return false;
    n = strtoull(strText.c_str(), nullptr, 16);
    return true;
}

// "File was": "-", or what the order file held as the end began. The layout before this one kept only the
// fingerprint of its bytes, which cannot tell a later save of the same bytes from no save: read, not known.
bool ReadFileWas(const std::string& strValue, int nFormat, COrderEnd& end)
{
    end.bFileKnown = false;
    end.fileWas = CFileState();
    if (strValue == "-")
        return true;
    if (nFormat == RECORD_FORMAT_2)
        return ReadHex(strValue, end.fileWas.nFingerprint);
    if (strValue.size() != 3 * 16 + 2 || strValue[16] != ' ' || strValue[33] != ' ' ||
        !ReadHex(strValue.substr(0, 16), end.fileWas.nFingerprint) ||
        !ReadHex(strValue.substr(17, 16), end.fileWas.nWritten) || !ReadHex(strValue.substr(34), end.fileWas.nIndex))
        return false;
    end.bFileKnown = true;
    return true;
}

// "Identity" and "Follows": "-" for none, or an identity; a plan of an earlier layout rewritten in this one does
// not say what it followed: "?".
bool ReadIdentity(const std::string& strValue, std::string& strIdentity, bool bUnknownAllowed, bool& bKnown)
{
    unsigned long long n;
    bKnown = true;
    strIdentity.clear();
    if (strValue == "-")
        return true;
    if (strValue == "?" && bUnknownAllowed) {
        bKnown = false;
        return true;
    }
    if (!ReadHex(strValue, n))
        return false;
    strIdentity = strValue;
    return true;
}

// What this version reads in a record of its own and of the versions before it, from its state on.
bool ReadFromState(CRecordReader& reader, COrderRecord& rec)
{
    const bool bOwn = rec.nFormat == RECORD_FORMAT_CURRENT;
    const bool bMade = bOwn || rec.nFormat == RECORD_FORMAT_3 || rec.nFormat == RECORD_FORMAT_2;
    long long tSent, tReplied, tEnd, nMade = 0;
    int nWritten;
    std::string strValue, strIdentity, strFollows;
    bool bKnown;
    COrderEnd& end = rec.end;
    if (!reader.Number("State", rec.nState) ||
        (bMade && (!reader.Number("Made", nMade) || !reader.Number("Sequence", rec.nSequence))) ||
        (bOwn &&
         (!reader.Text("Identity", strIdentity) || !ReadIdentity(strIdentity, rec.strIdentity, false, bKnown))) ||
        !reader.Number("Sent", tSent) || !reader.Number("Counter", rec.nCounter) ||
        !reader.Lines("Lines", rec.strSent) || !reader.Number("Replied", tReplied) ||
        !reader.Bytes("Reply", rec.strReply) || !reader.Number("Outcome", end.nOutcome) ||
        !ReadHistoryName(reader, end) || !reader.Number("Order written", nWritten) || !reader.Number("Ended", tEnd))
        return false;
    if (bMade && (!reader.Text("File was", strValue) || !ReadFileWas(strValue, rec.nFormat, end)))
        return false;
    if (bOwn &&
        (!reader.Text("Follows", strFollows) || !ReadIdentity(strFollows, end.strFollows, true, end.bFollowsKnown)))
        return false;
    // Plans of earlier layouts do not say which end they came after.
    if (!bOwn)
        end.bFollowsKnown = false;
    if (!reader.Lines("Response", end.strResponse) || !reader.Lines("Order", end.strOrder) ||
        (bMade && !reader.Line(RECORD_END)) || !reader.AtEnd())
        return false;
    // A record that an earlier version began has no sequence, and may have no time.
    if (bMade && (nMade < 0 || rec.nSequence < 0))
        return false;
    end.bOrderWritten = nWritten != 0;
    rec.tSent = (time_t)tSent;
    rec.tReplied = (time_t)tReplied;
    end.tEnd = (time_t)tEnd;
    rec.nMade =
        bMade ? (unsigned long long)nMade : (tSent > 0 ? (unsigned long long)tSent * 10000000ULL + EPOCH_1970 : 0);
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
    end.bFollowsKnown = false;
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

} // namespace

std::string FormatOrderRecord(const COrderRecord& rec)
{
    // The number is only shown; a line end in it would end its line.
    CString strNumber = rec.end.strOrderNumber;
    strNumber.Replace('\r', ' ');
    strNumber.Replace('\n', ' ');
    char szFileWas[64] = "-";
    const CFileState& was = rec.end.fileWas;
    if (rec.end.bFileKnown)
        snprintf(szFileWas, sizeof(szFileWas), "%016llx %016llx %016llx", was.nFingerprint, was.nWritten, was.nIndex);
    std::string s = std::string(RECORD_HEADER) + "\n";
    s += Field("State", rec.nState);
    s += Field("Made", (long long)rec.nMade);
    s += Field("Sequence", rec.nSequence);
    s += "Identity\t" + (rec.strIdentity.empty() ? std::string("-") : rec.strIdentity) + "\n";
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
    s += "Follows\t" + (!rec.end.bFollowsKnown ? "?" : rec.end.strFollows.empty() ? "-" : rec.end.strFollows) + "\n";
    s += Section("Response", rec.end.strResponse);
    s += Section("Order", rec.end.strOrder);
    s += std::string(RECORD_END) + "\n";
    return s;
}

bool ParseOrderRecord(const std::string& strText, COrderRecord& rec, unsigned long long nFileTime)
{
    rec = COrderRecord();
    CRecordReader reader(strText);
    std::string strFirst;
    const bool bLine = reader.Line(strFirst);
    bool bRead;
    if (bLine && (strFirst == RECORD_HEADER || strFirst == RECORD_HEADER_3 || strFirst == RECORD_HEADER_2 ||
                  strFirst == RECORD_HEADER_1)) {
        rec.nFormat = strFirst == RECORD_HEADER     ? RECORD_FORMAT_CURRENT
                      : strFirst == RECORD_HEADER_3 ? RECORD_FORMAT_3
                      : strFirst == RECORD_HEADER_2 ? RECORD_FORMAT_2
                                                    : RECORD_FORMAT_1;
        bRead = ReadFromState(reader, rec);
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
    if (!bRead || !IsAsWritten(rec))
        return false;
    // The earliest layouts have no time of their own: the file's, and the bare lines were sent then.
    if (rec.nFormat == RECORD_FORMAT_PLAN || rec.nFormat == RECORD_FORMAT_LINES) {
        rec.nMade = nFileTime;
        if (rec.nFormat == RECORD_FORMAT_LINES && nFileTime >= EPOCH_1970) {
            const time_t t = (time_t)((nFileTime - EPOCH_1970) / 10000000ULL);
            if (localtime(&t))
                rec.tSent = t;
        }
    }
    if (rec.nFormat != RECORD_FORMAT_CURRENT)
        rec.strIdentity = RecordIdentity(rec);
    return true;
}

std::string RecordIdentity(const COrderRecord& rec)
{
    char sz[128];
    std::string strText;
    switch (rec.nFormat) {
    case RECORD_FORMAT_CURRENT:
    case RECORD_FORMAT_3:
    case RECORD_FORMAT_2:
        if (rec.nMade == 0)
            return std::string();
        snprintf(sz, sizeof(sz), "made %llu, %d", rec.nMade, rec.nSequence);
        strText = sz;
        break;
    case RECORD_FORMAT_1:
        snprintf(sz, sizeof(sz), "sent %lld, %d\n", (long long)rec.tSent, rec.nCounter);
        strText = sz + rec.strSent;
        break;
    case RECORD_FORMAT_PLAN:
        snprintf(sz, sizeof(sz), "plan %d\n", rec.nCounter);
        strText = sz + std::string(rec.end.strHistoryFile);
        break;
    default:
        // The bare lines of an order on its way, by when their file was written.
        if (rec.nMade == 0)
            return std::string();
        snprintf(sz, sizeof(sz), "lines %llu\n", rec.nMade);
        strText = sz + rec.strSent;
        break;
    }
    snprintf(sz, sizeof(sz), "%016llx", CDatabaseCtrl::Fingerprint(strText.data(), strText.size()));
    return sz;
}

// The file that got further stands for both; a plan that says the order file has its order got further than
// one that does not.
bool IsFurther(const COrderRecord& rec, const COrderRecord& other)
{
    if (rec.nState != other.nState)
        return rec.nState > other.nState;
    return rec.nState == RECORD_END_PLANNED && rec.end.bOrderWritten && !other.end.bOrderWritten;
}
