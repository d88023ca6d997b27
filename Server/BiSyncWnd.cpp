/*
 * Runs one end of a block protocol over a byte stream and reports to the parent window only
 * through posted messages. Received bytes arrive as WM_BISYNC_RECEIVE and drive a state machine:
 * bidding with ENQ, sending STX blocks that end in ETB or ETX plus an XOR check byte, alternating
 * DLE '0'/'1' acknowledgements, resending on NAK or timeout, and closing with EOT. Outgoing bytes
 * go to the parent as malloc'd buffers in WM_BISYNC_SEND. A complete received message is posted as
 * WM_BISYNC_MESSAGE and kept in m_lstPosted. While it is there, its acknowledgement is held back
 * and WACKs are sent until the parent calls FinishedRequest, once per posted message and in order.
 */
#include "BiSyncWnd.h"

#include <stdlib.h>
#include <string.h>

// WM_TIMER is the only message routed through the map; the protocol's own messages are handled in
// the WindowProc override below.
BEGIN_MESSAGE_MAP(CBiSyncWnd, CEditCtrl)
ON_WM_TIMER()
END_MESSAGE_MAP()

CBiSyncWnd::CBiSyncWnd()
    : m_nBlockBcc(0), m_nRxBcc(0), m_nEnqRetries(0), m_chLast(0), m_bExpectAck0(false), m_bSentAck1(false), m_nRxLen(0),
      m_nState(BS_DISCONNECTED), m_nResends(BISYNC_MAX_RESENDS), m_bWackActive(false), m_bIgnoreEnq(false),
      m_nWackCount(0), m_bOrderlyClose(false), m_nEotRetries(0), m_bFinishedInWack(false), m_bMessageCut(false),
      m_bLastBlockHandedOver(false)
{
    // The receive buffer starts zeroed; each checked block is terminated at m_nRxLen before it is
    // read as text.
    memset(m_rxBuf, 0, sizeof(m_rxBuf));
}

CBiSyncWnd::~CBiSyncWnd() = default;

// ---- Operations for the parent ----

void CBiSyncWnd::AddSendData(const char* pszData)
{
    // A null pointer is treated as an empty string. New data starts a bid only from idle; in any
    // other state it waits in the queue until a later SetState(BS_IDLE) finds the queue non-empty.
    if (!pszData)
        pszData = "";
    Trace(0x10, "Adding Send Data '%s'\r\n", pszData);
    m_strSendQueue += pszData;
    m_bLastBlockHandedOver = false;
    if (m_nState == BS_IDLE)
        SetState(BS_ENQUIRING);
    // New data means the next disconnect is reported as not orderly unless StartClose runs again.
    m_bOrderlyClose = false;
}

// Pops the entry at the front of m_lstPosted, which is the message the parent was handling, then
// acknowledges it. If a WACK cycle is running, the acknowledgement is left to the WACK timer
// through m_bFinishedInWack.
void CBiSyncWnd::FinishedRequest()
{
    m_strMessage.Empty();
    m_bMessageCut = false;
    if (!m_lstPosted.empty())
        m_lstPosted.pop_front();
    Trace(0x10, "9.4. Finished request\r\n");
    if (m_bWackActive) {
        m_bFinishedInWack = true;
        return;
    }
    // Clearing the last byte stops the next received byte from being paired with an older DLE, ENQ
    // or EOT.
    m_chLast = 0;
    SendAck();
    KillTimer(BISYNC_TIMER_WACK);
}

// Refers to the message at the front of m_lstPosted, the one FinishedRequest will remove next.
bool CBiSyncWnd::IsMessageCut() const
{
    return !m_lstPosted.empty() && m_lstPosted.front().bCut;
}

void CBiSyncWnd::Trace(int nLevel, const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    LogV(nLevel, pszFormat, args);
    va_end(args);
}

// Named control bytes become brace tags. '{' is written as "{{}" so that a literal brace cannot be
// mistaken for a tag. Any other non-printable byte becomes hex, for example 0x7F as "{x7f}" and
// 0x80 as "{x80}".
CString CBiSyncWnd::MakePrintable(const char* pData, int nCount)
{
    CString str;
    for (int i = 0; i < nCount; i++) {
        const BYTE ch = (BYTE)pData[i];
        switch (ch) {
        case 0x01:
            str += "{SOH}";
            break;
        case BISYNC_STX:
            str += "{STX}";
            break;
        case BISYNC_ETX:
            str += "{ETX}";
            break;
        case BISYNC_EOT:
            str += "{EOT}";
            break;
        case BISYNC_ENQ:
            str += "{ENQ}";
            break;
        case BISYNC_DLE:
            str += "{DLE}";
            break;
        case BISYNC_NAK:
            str += "{NAK}";
            break;
        case BISYNC_ETB:
            str += "{ETB}";
            break;
        case 0x1E:
            str += "{ITB}";
            break;
        case '{':
            str += "{{}";
            break;
        default:
            if (ch < 0x20 || ch >= 0x7F) {
                char sz[8];
                // "{x", two hex digits, "}" and the terminator take 6 bytes, which fits in 8.
                snprintf(sz, sizeof(sz), "{x%2x}", ch);
                str += sz;
            } else {
                str += (char)ch;
            }
            break;
        }
    }
    return str;
}

// ---- Sending ----

void CBiSyncWnd::PostToParent(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Does nothing while no window exists.
    if (m_hWnd)
        ::PostMessageA(::GetParent(m_hWnd), message, wParam, lParam);
}

// Nothing is sent while disconnected. The copy becomes the parent's to free once the post
// succeeds; it is freed here only if there is no parent or the post fails.
void CBiSyncWnd::SendData(const char* pData, int nCount)
{
    if (m_nState == BS_DISCONNECTED || nCount <= 0)
        return;
    char* pBuffer = (char*)malloc(nCount);
    if (!pBuffer)
        return;
    memcpy(pBuffer, pData, nCount);
    Trace(8, "Client: %s\r\n", (const char*)MakePrintable(pBuffer, nCount));
    HWND hParent = m_hWnd ? ::GetParent(m_hWnd) : nullptr;
    if (!hParent || !::PostMessageA(hParent, WM_BISYNC_SEND, (WPARAM)pBuffer, nCount))
        free(pBuffer);
}

void CBiSyncWnd::SendByte(BYTE ch)
{
    SendData((const char*)&ch, 1);
}

void CBiSyncWnd::SendString(const char* psz)
{
    SendData(psz, (int)strlen(psz));
}

// The flag is toggled before the pair is built, so with m_bSentAck1 true the next acknowledgement
// is DLE '0', and the one after it is DLE '1'.
void CBiSyncWnd::SendAck()
{
    m_bSentAck1 = !m_bSentAck1;
    const char ack[2] = {BISYNC_DLE, m_bSentAck1 ? '1' : '0'};
    SendData(ack, 2);
}

// Accepts ch only directly after a DLE and only with the expected digit, then flips the
// expectation. Example: ENQUIRING sets m_bExpectAck0, so DLE '0' is accepted and the next block
// then needs DLE '1'.
bool CBiSyncWnd::IsExpectedAck(BYTE ch)
{
    if (Last() != BISYNC_DLE || ch != (m_bExpectAck0 ? '0' : '1'))
        return false;
    m_bExpectAck0 = !m_bExpectAck0;
    return true;
}

// A WACK is the two-byte sequence DLE ';', checked here through the previous byte.
bool CBiSyncWnd::IsWack(BYTE ch) const
{
    return Last() == BISYNC_DLE && ch == ';';
}

// Every block sent sets the acknowledgement timer again (SetTimer restarts a running one); only the
// end of the text stops it.
void CBiSyncWnd::SendBlock(bool bResend)
{
    // m_nResends counts the resends left, so a block goes out once plus at most BISYNC_MAX_RESENDS
    // more times before the link is dropped.
    if (bResend) {
        if (m_nResends <= 0) {
            SetState(BS_DISCONNECTED);
            return;
        }
        m_nResends--;
    } else {
        // Once the last block is acknowledged and the queue is empty, EOT ends this side's turn
        // and the window goes idle.
        if (m_strSendQueue.IsEmpty()) {
            KillTimer(BISYNC_TIMER_ACK);
            SendByte(BISYNC_EOT);
            Trace(0x10, "A.5. End of Transmission \r\n");
            SetState(BS_IDLE);
            return;
        }
        m_nResends = BISYNC_MAX_RESENDS;
        m_strBlock = (char)BISYNC_STX;
        const int nQueue = m_strSendQueue.GetLength();
        // A BISYNC_FORCE byte within the first BISYNC_MAX_SEND_DATA positions cuts the block
        // there. The force byte itself is taken from the queue (nTake = nForce + 1) but is not
        // sent.
        const int nForce = m_strSendQueue.Find((char)BISYNC_FORCE);
        int nTake;
        if (nForce >= 0 && nForce <= BISYNC_MAX_SEND_DATA) {
            m_strBlock += m_strSendQueue.Left(nForce);
            nTake = nForce + 1;
            Trace(0x10, "--- Forcing '%s'\r\n", (const char*)m_strBlock);
        } else if (nQueue <= BISYNC_MAX_SEND_DATA) {
            m_strBlock += m_strSendQueue;
            nTake = nQueue;
        } else {
            // An oversized queue is cut after the last '~' found at indexes 1 to max-1. Example: a
            // '~' at index 2 gives nTake 3, so the block carries the text up to and including the
            // '~'. With no '~', only one character is taken.
            nTake = 1;
            for (int i = BISYNC_MAX_SEND_DATA - 1; i >= 1; i--) {
                if (m_strSendQueue[i] == '~') {
                    nTake = i + 1;
                    break;
                }
            }
            m_strBlock += m_strSendQueue.Left(nTake);
        }
        m_strSendQueue.Delete(0, nTake);
        m_bLastBlockHandedOver = m_strSendQueue.IsEmpty();
        // ETX marks the block that empties the queue; ETB marks a block with more to follow.
        m_strBlock += (char)(m_bLastBlockHandedOver ? BISYNC_ETX : BISYNC_ETB);
        // The check byte is the XOR of every byte after STX, including the closing ETB or ETX.
        // This is the same span the receiver accumulates in BS_DATA_START.
        BYTE bcc = 0;
        for (int i = 1; i < m_strBlock.GetLength(); i++)
            bcc ^= (BYTE)m_strBlock[i];
        m_nBlockBcc = bcc;
    }
    // A resend sends the stored m_strBlock and m_nBlockBcc unchanged.
    SendData(m_strBlock, m_strBlock.GetLength());
    SendByte(m_nBlockBcc);
    Trace(0x10, "A.6. Waiting for Reply\r\n");
    SetTimer(BISYNC_TIMER_ACK, BISYNC_ACK_TIMEOUT);
}

void CBiSyncWnd::RejectBlock()
{
    Trace(0x10, "9.5. Rejected block...\r\n");
    SendByte(BISYNC_NAK);
}

// ---- States ----

void CBiSyncWnd::SetState(int nState)
{
    // The parent hears only of real state changes, but the entry actions below run even when the
    // same state is entered again, as BS_RECEIVING is after every block.
    const int nOldState = m_nState;
    if (nState != m_nState)
        PostToParent(WM_BISYNC_STATE, (WPARAM)nState, 0);
    // m_nState still holds the old state here, so the ignore flag is cleared whenever the machine
    // leaves idle or enters idle again.
    if (m_nState == BS_IDLE)
        m_bIgnoreEnq = false;

    static const char* const s_apszStates[] = {
        "1. Disconnected\r\n", "4. Connected\r\n",   "5. Ignoring Junk\r\n", "6. Idle\r\n",
        "7. Enquiring\r\n",    "8. Enquiry\r\n",     "A. Sending\r\n",       "9. Receiving\r\n",
        "9.1. Data start\r\n", "9.2. Block end\r\n", "9.3. Data end\r\n",    "B. Disconnecting (Ignoring EOF Junk)\r\n",
    };
    // The table is indexed directly by nState, so its order must follow the BS_ state values. An
    // out-of-range value leaves m_nState unchanged.
    if (nState < BS_DISCONNECTED || nState > BS_DISCONNECTING) {
        Trace(0x10, "X. Unknown??\r\n");
        return;
    }
    m_nState = nState;
    Trace(0x10, "%s", s_apszStates[nState]);

    switch (nState) {
    case BS_DISCONNECTED:
        m_strBlock.Empty();
        m_strSendQueue.Empty();
        // Kills timer IDs 1 through 10 regardless of which are running.
        for (UINT_PTR id = 1; id <= 10; id++)
            KillTimer(id);
        m_chLast = 0;
        // wParam is 1 when StartClose marked the close as orderly, and 0 otherwise.
        PostToParent(WM_BISYNC_DISCONNECTED, m_bOrderlyClose ? 1 : 0, 0);
        break;
    case BS_CONNECTED:
        m_strBlock.Empty();
        m_strSendQueue.Empty();
        m_bWackActive = m_bFinishedInWack = m_bIgnoreEnq = false;
        // Both flags start true, so the first acknowledgement expected and the first one sent are
        // both DLE '0'.
        m_bExpectAck0 = m_bSentAck1 = true;
        SetState(BS_IGNORING_JUNK);
        break;
    case BS_IGNORING_JUNK:
        // Received bytes are discarded until the peer's chunk ends in ENQ; the junk timer and
        // OnReceive watch for that.
        SetTimer(BISYNC_TIMER_JUNK, 1000);
        break;
    case BS_IDLE:
        KillTimer(BISYNC_TIMER_JUNK);
        // An ENQ that was the last byte received before reaching idle counts as the peer's bid,
        // unless it is taken as the answer to an earlier WACK.
        if (Last() == BISYNC_ENQ) {
            m_chLast = 0;
            if (m_bIgnoreEnq) {
                Trace(0x10, "Aiya - ignoring ENQ, think it was for previous WACK!!!\r\n");
                m_bIgnoreEnq = false;
            } else {
                SetState(BS_ENQUIRY);
            }
        } else if (!m_strSendQueue.IsEmpty()) {
            SetState(BS_ENQUIRING);
        }
        break;
    case BS_ENQUIRING:
        m_nEnqRetries = 5;
        // Five retries, with 0 to 99 ms of random spread added to the 3 s interval so that two
        // sides bidding together are unlikely to keep colliding.
        SetTimer(BISYNC_TIMER_ENQ, 3000 + rand() % 100);
        SendByte(BISYNC_ENQ);
        break;
    case BS_ENQUIRY:
        // A bid is answered with DLE '0' every time, because the flag is forced before SendAck
        // toggles it.
        m_bSentAck1 = true;
        SendAck();
        break;
    case BS_SENDING:
        KillTimer(BISYNC_TIMER_ENQ);
        SendBlock(false);
        break;
    case BS_RECEIVING:
        // A bid of ours may still be timing when the peer's message starts, never between its blocks.
        if (nOldState != BS_DATA_START && nOldState != BS_BLOCK_END && nOldState != BS_DATA_END)
            KillTimer(BISYNC_TIMER_ENQ);
        break;
    case BS_DISCONNECTING:
        // Marks the close as orderly so that BS_DISCONNECTED reports 1 to the parent.
        m_bOrderlyClose = true;
        break;
    default:
        break;
    }
}

// ---- Receiving ----

void CBiSyncWnd::OnReceive(const char* pData, int nCount)
{
    if (!pData || nCount <= 0)
        return;
    Trace(8, "Server: %s\r\n", (const char*)MakePrintable(pData, nCount));
    // While ignoring junk, only the last byte of each chunk matters. An ENQ moves to idle, where
    // the entry action treats that ENQ as a bid; any other byte restarts the 1 s wait.
    if (m_nState == BS_IGNORING_JUNK) {
        KillTimer(BISYNC_TIMER_JUNK);
        m_chLast = pData[nCount - 1];
        if (Last() == BISYNC_ENQ)
            SetState(BS_IDLE);
        else
            SetTimer(BISYNC_TIMER_JUNK, 1000);
        Trace(0x8010, ".%s", (const char*)MakePrintable(pData, nCount));
        return;
    }
    // m_chLast is updated after each byte, so HandleByte sees the previous byte through Last()
    // when it checks two-byte sequences such as DLE x and EOT EOT.
    for (int i = 0; i < nCount; i++) {
        HandleByte((BYTE)pData[i]);
        m_chLast = pData[i];
    }
}

// Sends EOT, repeats it once after 2 s, and disconnects on the next tick. Unless the peer's EOT
// EOT arrives first, the link ends about 4 s after this call.
void CBiSyncWnd::StartClose()
{
    m_nEotRetries = 1;
    SetTimer(BISYNC_TIMER_EOT, 2000);
    SendByte(BISYNC_EOT);
    SetState(BS_DISCONNECTING);
}

void CBiSyncWnd::HandleByte(BYTE ch)
{
    switch (m_nState) {
    case BS_IDLE:
        if (ch == BISYNC_ENQ) {
            if (m_bIgnoreEnq) {
                Trace(0x10, "Aiya - ignoring ENQ, think it was for previous WACK!!!\r\n");
                m_bIgnoreEnq = false;
            } else {
                SetState(BS_ENQUIRY);
            }
        } else if (ch == BISYNC_EOT && Last() == BISYNC_EOT) {
            SetState(BS_DISCONNECTED);
        } else if (ch == BISYNC_EOT && m_strSendQueue.IsEmpty()) {
            StartClose();
        }
        break;
    case BS_ENQUIRING:
        // The acknowledgement to a bid is always DLE '0'.
        m_bExpectAck0 = true;
        if (ch == BISYNC_ENQ)
            SetState(BS_IDLE);
        else if (IsExpectedAck(ch))
            SetState(BS_SENDING);
        break;
    case BS_ENQUIRY:
        // A repeated ENQ is answered again. An STX switches to receiving and is handled a second
        // time there, so it starts the block.
        if (ch == BISYNC_ENQ) {
            m_bSentAck1 = true;
            SendAck();
        } else if (ch == BISYNC_STX) {
            SetState(BS_RECEIVING);
            HandleByte(ch);
        }
        break;
    case BS_SENDING:
        if (ch == BISYNC_NAK) {
            Trace(0x10, "A.3. Resending\r\n");
            SendBlock(true);
        } else if (IsWack(ch)) {
            SetTimer(BISYNC_TIMER_ACK, BISYNC_ACK_TIMEOUT);
            SendByte(BISYNC_ENQ);
        } else if (IsExpectedAck(ch)) {
            Trace(0x10, "A.4. Next Block!!\r\n");
            SendBlock(false);
        }
        break;
    case BS_RECEIVING:
        if (ch == BISYNC_STX) {
            m_nRxLen = 0;
            m_nRxBcc = 0;
            SetState(BS_DATA_START);
        } else if (ch == BISYNC_ENQ) {
            // The peer asks again for the acknowledgement of the last message. The WACK timer
            // restarts at 200 ms with no cycle active, so its next tick sends the held
            // acknowledgement if FinishedRequest ran during a WACK cycle, and a WACK otherwise.
            m_bWackActive = false;
            SetTimer(BISYNC_TIMER_WACK, 200);
            m_bIgnoreEnq = false;
        } else if (ch == BISYNC_EOT) {
            KillTimer(BISYNC_TIMER_WACK);
            if (m_strSendQueue.IsEmpty()) {
                StartClose();
            } else {
                m_chLast = 0;
                SetState(BS_IDLE);
            }
        }
        break;
    case BS_DATA_START:
        // The check includes the ETB or ETX byte, matching the sender's XOR.
        m_nRxBcc ^= ch;
        if (ch == BISYNC_ETB) {
            SetState(BS_BLOCK_END);
        } else if (ch == BISYNC_ETX) {
            SetState(BS_DATA_END);
        } else if (m_nRxLen < BISYNC_MAX_RX_DATA) {
            m_rxBuf[m_nRxLen++] = (char)ch;
        } else {
            // The length is pinned above the maximum, so OnBlockCheck rejects the block; later
            // bytes keep landing in this branch.
            m_nRxLen = BISYNC_MAX_RX_DATA + 1; // too long: fails its check
        }
        break;
    case BS_BLOCK_END:
    case BS_DATA_END:
        OnBlockCheck(ch);
        break;
    case BS_DISCONNECTING:
        if (ch == BISYNC_EOT && Last() == BISYNC_EOT)
            SetState(BS_DISCONNECTED);
        break;
    default: // BS_DISCONNECTED, BS_CONNECTED, BS_IGNORING_JUNK
        break;
    }
}

// A bad length or check byte gets a NAK and nothing is stored. The text is cut at the first zero
// byte, and bCut records that. A block equal to the last one is treated as a retransmission after
// a lost acknowledgement: it is not stored again.
void CBiSyncWnd::OnBlockCheck(BYTE chBcc)
{
    if (m_nRxLen > BISYNC_MAX_RX_DATA || (BYTE)m_nRxBcc != chBcc) {
        RejectBlock();
        SetState(BS_RECEIVING);
        return;
    }
    m_rxBuf[m_nRxLen] = '\0';
    const CString strText(m_rxBuf); // ends early at a zero byte
    const bool bCut = strText.GetLength() < m_nRxLen;
    // An empty block repeats nothing: an empty message is a message of its own.
    const bool bDuplicate = !strText.IsEmpty() && strText == m_strLastBlock;

    // ETB blocks are middle parts of a message: they are appended and acknowledged at once.
    if (m_nState == BS_BLOCK_END) {
        if (bDuplicate) {
            Trace(4, "---- Duplicate block detected...\r\n");
        } else {
            m_strLastBlock = strText;
            m_strMessage += strText;
            m_bMessageCut = m_bMessageCut || bCut;
        }
        SendAck();
        SetState(BS_RECEIVING);
        return;
    }

    // An ETX block completes the message. It is posted, and instead of an acknowledgement a 200 ms
    // WACK timer starts, which holds the peer until FinishedRequest.
    m_bWackActive = m_bFinishedInWack = false;
    if (bDuplicate) {
        Trace(4, "---- Duplicate block detected...\r\n");
    } else {
        m_strMessage += strText;
        m_strLastBlock = strText;
        // The posted wParam points into this stored entry, so the text stays available until
        // FinishedRequest pops it.
        m_lstPosted.push_back({m_strMessage, m_bMessageCut || bCut});
        m_bMessageCut = false;
        const CString& strPosted = m_lstPosted.back().strText;
        PostToParent(WM_BISYNC_MESSAGE, (WPARAM)strPosted.GetString(), strPosted.GetLength());
        SetTimer(BISYNC_TIMER_WACK, 200);
    }
    SetState(BS_RECEIVING);
}

// ---- Timers and messages ----

void CBiSyncWnd::OnTimer(UINT_PTR nIDEvent)
{
    // Only the protocol timers are traced and handled here; any other timer ID goes to default
    // handling.
    switch (nIDEvent) {
    case BISYNC_TIMER_JUNK:
    case BISYNC_TIMER_ENQ:
    case BISYNC_TIMER_WACK:
    case BISYNC_TIMER_EOT:
    case BISYNC_TIMER_ACK:
        Trace(0x8040, "{%d}", (int)nIDEvent);
        break;
    default:
        Default();
        return;
    }

    switch (nIDEvent) {
    case BISYNC_TIMER_JUNK:
        if (Last() == BISYNC_ENQ)
            SetState(BS_IDLE);
        break;
    case BISYNC_TIMER_ENQ:
        // Each tick sends another ENQ. Starting from 5, five retries follow the first bid, and the
        // sixth tick disconnects; SendData discards the ENQ sent after that.
        if (m_nEnqRetries <= 0)
            SetState(BS_DISCONNECTED);
        else
            m_nEnqRetries--;
        SendByte(BISYNC_ENQ);
        break;
    // The first tick starts a cycle of WACKs every 5 s. Example: WACKs go out at 0.2, 5.2, 10.2,
    // 15.2 and 20.2 s as the count falls from 4 to 0, and the tick at 25.2 s disconnects.
    case BISYNC_TIMER_WACK: {
        static const char wack[2] = {BISYNC_DLE, ';'};
        if (m_bFinishedInWack) {
            KillTimer(BISYNC_TIMER_WACK);
            m_chLast = 0;
            Trace(0x10, "A.2. Finished Wack Timer\r\n");
            SendAck();
            m_bWackActive = false;
        } else if (!m_bWackActive) {
            m_bWackActive = true;
            m_nWackCount = 4;
            SetTimer(BISYNC_TIMER_WACK, 5000);
            // Set so that an ENQ answering this WACK, if it arrives after going idle, is not taken
            // as a new bid.
            m_bIgnoreEnq = true;
            SendData(wack, 2);
        } else if (m_nWackCount <= 0) {
            SetState(BS_DISCONNECTED);
        } else {
            m_nWackCount--;
            SetTimer(BISYNC_TIMER_WACK, 5000);
            m_bIgnoreEnq = true;
            SendData(wack, 2);
        }
        break;
    }
    case BISYNC_TIMER_EOT:
        if (m_nEotRetries > 0) {
            m_nEotRetries--;
            SendByte(BISYNC_EOT);
        } else {
            SetState(BS_DISCONNECTED);
        }
        break;
    case BISYNC_TIMER_ACK:
        Trace(0x10, "A.1. (no ack for block, resending)\r\n");
        // A missing acknowledgement counts against m_nResends just as a NAK does.
        SendBlock(true);
        break;
    }
}

LRESULT CBiSyncWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_BISYNC_DISCONNECT:
        SetState(BS_DISCONNECTED);
        return 0;
    case WM_BISYNC_CONNECTED:
        m_bOrderlyClose = false;
        // Entering BS_CONNECTED clears the send side; the receive side's partial message and
        // duplicate memory are cleared right after it.
        SetState(BS_CONNECTED);
        m_strMessage.Empty();
        m_strLastBlock.Empty();
        m_bMessageCut = false;
        return 0;
    case WM_BISYNC_RECEIVE:
        // wParam is a malloc'd buffer handed over with the message; it is freed here after every
        // byte has been processed.
        OnReceive((const char*)wParam, (int)lParam);
        free((void*)wParam);
        return 0;
    case WM_BISYNC_RESERVED:
        return 0;
    default:
        return CEditCtrl::WindowProc(message, wParam, lParam);
    }
}
