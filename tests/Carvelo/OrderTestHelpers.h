// Helpers shared by the tests of an order's exchange and record: the server's end of the block
// protocol fed to a transmission dialog, the records' file layer as a test has it, and a record read
// back from its file.
#pragma once

#include "Carvelo/OrderRecord.h"
#include "Carvelo/PlaceOrderDlg.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

// The server's end of the block protocol, fed to the dialog's block window.
class ServerSide
{
public:
    explicit ServerSide(CPlaceOrderDlg& dlg) : m_dlg(dlg) {}

    void Feed(const std::string& bytes)
    {
        m_dlg.ReceiveFromLink(bytes.data(), (int)bytes.size());
        PumpFor(20);
    }
    // Takes the client's bid and acknowledges its blocks until it gives the line back.
    void TakeMessage(int nBlocks = 100)
    {
        ASSERT_EQ(BS_ENQUIRING, m_dlg.m_wndBiSync.m_nState);
        Feed("\x10"
             "0");
        for (int i = 0; i < nBlocks && m_dlg.m_wndBiSync.m_nState == BS_SENDING; i++)
            Feed(i % 2 ? "\x10"
                         "0"
                       : "\x10"
                         "1");
    }
    // Bids, sends a one-block message and waits for the client to handle it.
    void Send(const std::string& text)
    {
        Feed("\x05");
        BYTE bcc = BISYNC_ETX;
        for (char c : text)
            bcc ^= (BYTE)c;
        Feed("\x02" + text + "\x03" + std::string(1, (char)bcc));
        PumpUntil([&] { return m_dlg.m_wndBiSync.m_strSendQueue.GetLength() > 0; }, 5000);
    }

private:
    CPlaceOrderDlg& m_dlg;
};

// A server message as the block window hands it to the dialog.
inline void HandOver(CPlaceOrderDlg& dlg, const std::string& strMessage)
{
    std::string strText = strMessage;
    dlg.OnServerData(&strText[0], (int)strText.size());
}

// The records' file layer as a test has it: one of the writes fails from its first try until the
// program starts again, or the program is killed before it (nothing from that write on is written).
// A failing order file is the file held by another program, so that the list's own saves fail too.
class CTestOrderFiles : public COrderFiles
{
public:
    enum Mode { NONE, FAILS, KILLED_BEFORE };

    CTestOrderFiles(int nWrite = -1, Mode mode = NONE) : m_nWrite(nWrite), m_mode(mode) {}
    ~CTestOrderFiles() override { Release(); }

    bool Write(OrderWrite what, const char* pszFile, const std::string& strBytes) override
    {
        if (Stops(what))
            return false;
        // A record that its own file cannot take goes to a new file, which the folder refuses.
        if (m_bNoNewRecordFiles && what != WRITE_IN_FLIGHT && what != WRITE_HISTORY &&
            GetFileAttributesA(pszFile) == INVALID_FILE_ATTRIBUTES) {
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        return COrderFiles::Write(what, pszFile, strBytes);
    }
    bool Remove(const char* pszFile) override { return !Stops(WRITE_REMOVAL) && COrderFiles::Remove(pszFile); }
    bool SaveCounter(CSettingsDlg& settings) override
    {
        return !Stops(WRITE_COUNTER) && COrderFiles::SaveCounter(settings);
    }
    bool SaveOrder(CDatabaseCtrl& order) override
    {
        if (m_bKilled)
            return false;
        if (m_nWrite == WRITE_ORDER_FILE && m_hHeld == INVALID_HANDLE_VALUE) {
            if (m_mode == KILLED_BEFORE) {
                m_bKilled = true;
                return false;
            }
            m_hHeld = CreateFileA("Current.dat", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        }
        return COrderFiles::SaveOrder(order);
    }
    // The other program lets go of the order file.
    void Release()
    {
        if (m_hHeld != INVALID_HANDLE_VALUE)
            CloseHandle(m_hHeld);
        m_hHeld = INVALID_HANDLE_VALUE;
    }

    // A check run as a write is made.
    std::function<void(OrderWrite)> m_onWrite;
    // The folder takes no record file but an order's first: a record goes on in its own file or not at all.
    bool m_bNoNewRecordFiles = false;

private:
    bool Stops(OrderWrite what)
    {
        if (m_onWrite)
            m_onWrite(what);
        if (what == m_nWrite && m_mode == KILLED_BEFORE)
            m_bKilled = true;
        if (m_bKilled || (what == m_nWrite && m_mode == FAILS)) {
            SetLastError(ERROR_SHARING_VIOLATION);
            return true;
        }
        return false;
    }

    int m_nWrite;
    Mode m_mode;
    bool m_bKilled = false;
    HANDLE m_hHeld = INVALID_HANDLE_VALUE;
};

// A record as its file holds it; nState -1 when there is none, -2 when it cannot be read.
inline COrderRecord ReadRecord(const char* pszFile = ORDER_IN_FLIGHT_FILE)
{
    COrderRecord rec;
    const std::string strText = ReadTestFile(pszFile);
    if (strText == "<missing>")
        rec.nState = -1;
    else if (!ParseOrderRecord(strText, rec))
        rec.nState = -2;
    return rec;
}
