// The block protocol engine: a BiSync-style, half-duplex block protocol over
// any byte transport. Bytes to transmit go to the parent window as posted
// WM_BISYNC_SEND; received bytes come in through OnReceive.
#pragma once

#include "EditCtrl.h"

#include <list>

// Control bytes.
#define BISYNC_STX 0x02
#define BISYNC_ETX 0x03
#define BISYNC_EOT 0x04
#define BISYNC_ENQ 0x05
#define BISYNC_DLE 0x10
#define BISYNC_NAK 0x15
#define BISYNC_ETB 0x17
#define BISYNC_FORCE 0xAC // in queued text: end the block here

// Messages between the engine and its parent.
#define WM_BISYNC_DISCONNECT (WM_APP + 1000)
#define WM_BISYNC_CONNECTED (WM_APP + 1001)
#define WM_BISYNC_RECEIVE (WM_APP + 1002)
#define WM_BISYNC_SEND (WM_APP + 1003)
#define WM_BISYNC_DISCONNECTED (WM_APP + 1004)
#define WM_BISYNC_MESSAGE (WM_APP + 1005)
#define WM_BISYNC_RESERVED (WM_APP + 1006)
#define WM_BISYNC_STATE (WM_APP + 1008)

// Protocol states.
#define BS_DISCONNECTED 0
#define BS_CONNECTED 1
#define BS_IGNORING_JUNK 2
#define BS_IDLE 3
#define BS_ENQUIRING 4
#define BS_ENQUIRY 5
#define BS_SENDING 6
#define BS_RECEIVING 7
#define BS_DATA_START 8
#define BS_BLOCK_END 9
#define BS_DATA_END 10
#define BS_DISCONNECTING 11

// Timers of the engine's window.
#define BISYNC_TIMER_JUNK 1
#define BISYNC_TIMER_ENQ 6
#define BISYNC_TIMER_WACK 8
#define BISYNC_TIMER_EOT 9
#define BISYNC_TIMER_ACK 10

#define BISYNC_ACK_TIMEOUT 15000
#define BISYNC_MAX_SEND_DATA 243 // data bytes this side puts into one block
#define BISYNC_MAX_RX_DATA 266   // data bytes accepted in one block
// Times one frame may be sent again (NAK or no acknowledgement); the allowance
// is filled for every new frame. When it is used up the link ends.
#define BISYNC_MAX_RESENDS 3

class CBiSyncWnd : public CEditCtrl
{
public:
    CBiSyncWnd();
    ~CBiSyncWnd() override;

    void AddSendData(const char* pszData);
    void SetState(int nState);
    void OnReceive(const char* pData, int nCount);
    void FinishedRequest();
    // Whether the message being handled (the oldest posted and not yet finished) lost
    // bytes: one of its blocks ended early at a zero byte.
    bool IsMessageCut() const;
    // Whether the last block of the queued text has been handed to the parent for the line:
    // from the moment it is, the text may be with the peer. Queuing more text clears it.
    bool HasHandedOverLastBlock() const { return m_bLastBlockHandedOver; }
    void Trace(int nLevel, const char* pszFormat, ...) __attribute__((format(__MINGW_PRINTF_FORMAT, 3, 4)));
    template <class... Args, AfxEnableIfNonTrivialArg<Args...> = 0>
    void Trace(int nLevel, const char* pszFormat, const Args&... args) = delete;
    static CString MakePrintable(const char* pData, int nCount);

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnTimer(UINT_PTR nIDEvent);

    CString m_strBlock;
    BYTE m_nBlockBcc;
    int m_nRxBcc;
    CString m_strSendQueue;
    CString m_strMessage;
    CString m_strLastBlock;
    int m_nEnqRetries;
    char m_chLast;
    bool m_bExpectAck0;
    bool m_bSentAck1;
    char m_rxBuf[BISYNC_MAX_RX_DATA + 1];
    int m_nRxLen; // above BISYNC_MAX_RX_DATA: the block is too long
    int m_nState;
    int m_nResends;
    bool m_bWackActive;
    bool m_bIgnoreEnq;
    int m_nWackCount;
    bool m_bOrderlyClose;
    int m_nEotRetries;
    bool m_bFinishedInWack;
    // A block of the message being received ended early at a zero byte.
    bool m_bMessageCut;
    bool m_bLastBlockHandedOver;

protected:
    void SendData(const char* pData, int nCount);
    void SendByte(BYTE ch);
    void SendString(const char* psz);
    void SendAck();
    bool IsExpectedAck(BYTE ch);
    bool IsWack(BYTE ch) const;
    void SendBlock(bool bResend);
    void RejectBlock();

    void HandleByte(BYTE ch);
    void OnBlockCheck(BYTE chBcc);
    void StartClose();
    void PostToParent(UINT message, WPARAM wParam, LPARAM lParam);
    BYTE Last() const { return (BYTE)m_chLast; }

    // Posted WM_BISYNC_MESSAGEs, oldest first; each text stays put until the
    // parent's FinishedRequest for it, whatever arrives meanwhile.
    struct CPosted {
        CString strText;
        bool bCut;
    };
    std::list<CPosted> m_lstPosted;

    DECLARE_MESSAGE_MAP()
};
