/*
 * Turns a server reply into line results, an order number, a price-display flag and memos, and
 * applies those results to two lists. Parse splits the reply at '~' with SplitReplyFields and
 * sorts each token by its form. ApplyReplyLines then looks each result's code up first in the
 * response list, for its status text, and then in the order, whose lines it changes or removes.
 * CopyLinesWithStatus fills a list with copies of the order's lines that all share one status
 * text.
 */
#include "OrderReply.h"

#include "Server/CommCommon.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <unordered_set>

namespace
{

bool StartsWith(const char* psz, const char* pszPrefix)
{
    return strncmp(psz, pszPrefix, strlen(pszPrefix)) == 0;
}

void SetStatusText(CDatabaseItem* pItem, const char* pszText)
{
    // The text is copied before the old status is freed, so a pszText that points into the old
    // status stays readable.
    char* pszCopy = _strdup(pszText);
    free(pItem->m_pszStatus);
    pItem->m_pszStatus = pszCopy;
}

// A line result: code "*" quantity "*" status, the numbers signed decimals.
bool ScanLineResult(const char* pszToken, COrderReplyLine& line)
{
    const size_t nCode = strcspn(pszToken, "*");
    // For "AB12*3*0", nCode is 4 and sscanf reads quantity 3 and status 0. An empty code or a
    // missing '*' fails, and anything after the second number is ignored.
    if (nCode == 0 || pszToken[nCode] != '*' || sscanf(pszToken + nCode, "*%d*%d", &line.nQty, &line.nStatus) != 2)
        return false;
    line.strCode = CString(pszToken, (int)nCode);
    return true;
}

} // namespace

std::vector<CString> SplitReplyFields(const char* pszText)
{
    std::vector<CString> fields;
    const char* p = pszText;
    while (*p) {
        // Leading separators are skipped, so "~~a~~b~" gives the fields "a" and "b".
        while (*p == '~')
            p++;
        const char* pEnd = p + strcspn(p, "~");
        // A trailing run of '~' leaves an empty span, and no field is added for it.
        if (pEnd > p)
            fields.emplace_back(p, (int)(pEnd - p));
        p = pEnd;
    }
    return fields;
}

void COrderReply::Parse(const char* pszReply)
{
    std::unordered_set<std::string> seen;
    for (const CString& strToken : SplitReplyFields(pszReply)) {
        const char* pszToken = strToken;
        COrderReplyLine line;
        if (ScanLineResult(pszToken, line)) {
            // A code longer than MAX_REPLY_CODE, or one already seen, is dropped.
            if (line.strCode.GetLength() <= MAX_REPLY_CODE && seen.insert((const char*)line.strCode).second)
                m_lines.push_back(line);
        } else if (StartsWith(pszToken, "ORDER NUMBER")) {
            m_bOrderNumber = true;
            // The offset 13 also skips the character after "ORDER NUMBER", so "ORDER NUMBER 77"
            // gives "77".
            m_strOrderNumber = strToken.GetLength() > 13 ? pszToken + 13 : "";
        } else if (StartsWith(pszToken, "FLAGS ")) {
            // Each character before a 'P' or 'p' sets the flag: "+P" gives 1 and any other
            // character gives 0. With "FLAGS +P-P" the result is 0.
            for (const char* p = pszToken + 6; p[0] && p[1]; p++) {
                if (p[1] == 'P' || p[1] == 'p')
                    m_nShowPrice = p[0] == '+';
            }
        } else if (StartsWith(pszToken, "MEMO ")) {
            m_memos.emplace_back(pszToken + 5);
        }
    }
}

bool IsReplyMessage(const char* pText, size_t nLength)
{
    // At least 6 bytes means something follows "REPLY".
    return nLength >= 6 && nLength <= MAX_SERVER_MESSAGE && strncmp(pText, "REPLY", 5) == 0 &&
           !memchr(pText, '\0', nLength);
}

void ApplyReplyLines(const COrderReply& reply, CDatabaseCtrl& response, CDatabaseCtrl& order)
{
    std::vector<CDatabaseItem*> supplied;
    for (const COrderReplyLine& line : reply.m_lines) {
        CDatabaseItem* pResponse = response.FindItem(line.strCode, nullptr);
        if (!pResponse)
            continue;
        SetStatusText(pResponse, GetResponseText(line.nStatus, line.nQty));
        CDatabaseItem* pLine = order.FindItem(line.strCode, nullptr);
        if (!pLine)
            continue;
        switch (line.nStatus) {
        case 0:
            supplied.push_back(pLine);
            break;
        // Ordered 5 with 2 missing leaves 3. With 5 or more missing the line drops to 0 and is
        // removed. A quantity of 0 or less changes nothing.
        case 3:
            // What is still missing: never below nothing, never above what was ordered.
            if (line.nQty >= pLine->m_nQty)
                pLine->m_nQty = 0;
            else if (line.nQty > 0)
                pLine->m_nQty -= line.nQty;
            pLine->m_nClass = CLASS_PART_SUPPLIED;
            if (pLine->m_nQty == 0)
                supplied.push_back(pLine);
            break;
        case 7:
            pLine->m_nClass = CLASS_OUT_OF_STOCK;
            break;
        default:
            pLine->m_nClass = CLASS_UNAVAILABLE;
            break;
        }
    }
    // Supplied lines leave the order in one call, after every result has been applied.
    order.RemoveItems(supplied);
}

void CopyLinesWithStatus(const CDatabaseCtrl& order, CDatabaseCtrl& list, const char* pszStatus, bool bSentOnly)
{
    for (const CDatabaseItem* p = order.m_pHead; p; p = p->m_pNext) {
        if (bSentOnly && !IsSendableQuantity(p->m_nQty))
            continue;
        CDatabaseItem* pCopy = new CDatabaseItem(*p);
        pCopy->m_nClass = CLASS_NONE;
        SetStatusText(pCopy, pszStatus);
        list.AddItem(pCopy);
    }
}
