// The transmission dialog, the order message, the server's messages and reply,
// the response dialog and the history file.
//
// The Transmission cases run on their own. The OrderServer and Modem cases run
// only when test_e2e_transmission.py has started the order-server simulator
// (CARVELO_ORDER_SERVER_PORT) and, for the modem, a fake modem on
// CARVELO_MODEM_PORT; the script then checks what the simulator recorded.
#include "Carvelo/CarveloDlg.h"
#include "Carvelo/DialupSettings.h"
#include "Carvelo/HistoryDlg.h"
#include "Carvelo/OrderRecord.h"
#include "Carvelo/OrderResponseDlg.h"
#include "Carvelo/PlaceOrderDlg.h"
#include "Carvelo/resource.h"
#include "Server/TapiLineApp.h"
#include "tests/Carvelo/OrderTestHelpers.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <raserror.h>
#include <sddl.h>

#include <limits.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{

const char kPlaceholder[] = "<< enter order notes here, press TAB to select this window >>";
const char kUser[] = "12345";

// ---- Helpers ----

// Every registry key of the process (HKLM and HKCU) goes to a private key for
// the run, so the settings the dialogs store touch nothing outside it.
class RegistrySandbox : public ::testing::Environment
{
public:
    void SetUp() override
    {
        m_strPath = "Software\\CarveloTests\\transmission-" + std::to_string(GetCurrentProcessId());
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, m_strPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                                 nullptr, &m_hKey, nullptr));
        // The system's cryptography settings go along: the data protection of the dial-up password reads them.
        HKEY hCrypto;
        ASSERT_EQ(ERROR_SUCCESS,
                  RegCreateKeyExA(m_hKey, kCryptoKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hCrypto, nullptr));
        EXPECT_EQ(ERROR_SUCCESS, RegCopyTreeA(HKEY_LOCAL_MACHINE, kCryptoKey, hCrypto));
        RegCloseKey(hCrypto);
        ASSERT_EQ(ERROR_SUCCESS, RegOverridePredefKey(HKEY_CURRENT_USER, m_hKey));
        ASSERT_EQ(ERROR_SUCCESS, RegOverridePredefKey(HKEY_LOCAL_MACHINE, m_hKey));
    }
    // The key that stands for both roots.
    HKEY Key() const { return m_hKey; }
    void TearDown() override
    {
        RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        RegCloseKey(m_hKey);
        RegDeleteTreeA(HKEY_CURRENT_USER, m_strPath.c_str());
        RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\CarveloTests");
    }

private:
    static constexpr const char* kCryptoKey = "Software\\Microsoft\\Cryptography";
    std::string m_strPath;
    HKEY m_hKey = nullptr;
};
RegistrySandbox* const g_pSandbox =
    static_cast<RegistrySandbox*>(::testing::AddGlobalTestEnvironment(new RegistrySandbox));

// Calls a function on every tick of a thread timer, also inside modal loops.
class CTicker
{
public:
    explicit CTicker(std::function<void()> fn, UINT nPeriod = 20) : m_fn(std::move(fn))
    {
        s_pCurrent = this;
        m_nId = SetTimer(nullptr, 0, nPeriod, Proc);
    }
    ~CTicker()
    {
        KillTimer(nullptr, m_nId);
        s_pCurrent = nullptr;
    }

private:
    static void CALLBACK Proc(HWND, UINT, UINT_PTR, DWORD)
    {
        if (s_pCurrent)
            s_pCurrent->m_fn();
    }
    static CTicker* s_pCurrent;
    std::function<void()> m_fn;
    UINT_PTR m_nId;
};
CTicker* CTicker::s_pCurrent;

std::string WithoutCR(std::string s)
{
    s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
    return s;
}

// The text of the only trace log of the account.
std::string LogText()
{
    std::vector<std::string> logs = FilesMatching(std::string("Logs\\") + kUser + " *.log");
    if (logs.size() != 1)
        return "<" + std::to_string(logs.size()) + " logs>";
    return WithoutCR(ReadTestFile("Logs\\" + logs[0]));
}

// Every status line of the log, in order (line ends as "\n").
std::vector<std::string> Statuses(const std::string& log)
{
    const std::string key = "-- status - '";
    std::vector<std::string> v;
    for (size_t pos = log.find(key); pos != std::string::npos; pos = log.find(key, pos)) {
        pos += key.size();
        size_t end = log.find("'\n", pos);
        v.push_back(log.substr(pos, end - pos));
        pos = end;
    }
    return v;
}

// The same with repeats in a row shown once ("Receiving response." comes with every block).
std::vector<std::string> DistinctStatuses(const std::string& log)
{
    std::vector<std::string> v = Statuses(log);
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
        n++;
    return n;
}

// The only history file: its name and its lines.
// Once the skin has taken the caption, the client area starts as far below the
// window's top as it starts right of its left (the dialog frame alone), so the
// skin's buttons are hit where they are drawn.
bool NoCaptionAbove(HWND hWnd)
{
    RECT rcWindow;
    POINT pt = {0, 0};
    GetWindowRect(hWnd, &rcWindow);
    ClientToScreen(hWnd, &pt);
    return pt.y - rcWindow.top == pt.x - rcWindow.left;
}

struct History {
    std::string name;
    std::vector<std::string> lines;
};
History ReadHistory()
{
    History h;
    std::vector<std::string> names = FilesMatching("History\\*");
    if (names.size() != 1) {
        h.name = "<" + std::to_string(names.size()) + " files>";
        return h;
    }
    h.name = names[0];
    std::string text = ReadTestFile("History\\" + names[0]);
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find('\n', pos);
        h.lines.push_back(text.substr(pos, end - pos));
        pos = end == std::string::npos ? text.size() : end + 1;
    }
    return h;
}

// The dialog's status line.
std::string StatusOf(const CWnd& dlg)
{
    CString str;
    dlg.GetDlgItemText(IDC_STATIC_STATUS, str);
    return WithoutCR((const char*)str);
}

// Code, quantity, class and status of each order line.
std::string Lines(const CDatabaseCtrl& list)
{
    std::string s;
    for (const CDatabaseItem* p = list.m_pHead; p; p = p->m_pNext)
        s += std::string(p->m_pszCode) + "*" + std::to_string(p->m_nQty) + "*" + std::to_string(p->m_nClass) + " ";
    return s;
}

// ---- The world of a transmission: the main window's members it reads ----

class Transmission : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(AfxSocketInit());
        InitTestControls();
        // The dialogs load their skin sections; without the file the program ends.
        if (GetFileAttributesA("Skin\\skin.ini") == INVALID_FILE_ATTRIBUTES)
            CopyFolder(TestEnv("CARVELO_SOURCE_DIR") + "/sample/Skin", "Skin");
    }

    void SetUp() override
    {
        DeleteFileA("Current.dat");
        for (const CString& strRecord : FindOrderRecords())
            DeleteFileA(strRecord);
        DeleteFileA("one");
        DeleteFileA("order.txt");
        RemoveFolder("History");
        RemoveFolder("Logs");

        m_hHost = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 600, 400, nullptr, nullptr, nullptr, nullptr);
        HWND hList = CreateWindowExA(0, WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 600, 400, m_hHost,
                                     (HMENU)IDC_LIST_ORDER, nullptr, nullptr);
        ASSERT_TRUE(m_main.m_listOrder.SubclassWindow(hList));
        m_main.m_listOrder.Load("Current.dat"); // names the order file
        m_main.m_listOrder.SetMode(MODE_ORDER);

        m_main.m_fVersion = 1.616f;
        m_main.m_tDatabase = 1234567890;
        m_main.m_tStart = 1234567999;
        m_main.m_strClientInfo = "*Win 6.1";
        m_main.m_strNotes = kPlaceholder;
        Settings().m_strUserName = kUser;
        Settings().m_nCnxType = 0;
        Settings().m_bRasConnection = 0;
        Settings().m_strHost = "127.0.0.1";
        Settings().m_nPort = 7410;
        Settings().m_strNumber = "555-0100";
        Settings().m_nOrderNumber = 41;
    }

    void TearDown() override
    {
        if (m_hCombo)
            DestroyWindow(m_hCombo);
        DestroyWindow(m_hHost);
    }

    CSettingsDlg& Settings() { return m_main.m_dlgSettings; }

    void AddLine(const char* pszCode, int nQty, int nClass = 0)
    {
        CDatabaseItem* p = new CDatabaseItem;
        p->m_pszCode = _strdup(pszCode);
        p->m_pszSize = _strdup("30");
        p->m_dPrice = 2.5;
        p->m_nQty = nQty;
        p->m_pszDescription = _strdup((std::string("Product ") + pszCode).c_str());
        p->m_nClass = nClass;
        m_main.m_listOrder.AddItem(p);
    }

    // A modem line list of the settings with line nLine selected.
    void SelectModemLine(DWORD nLine)
    {
        m_hCombo = CreateWindowExA(0, "COMBOBOX", "", WS_CHILD | CBS_DROPDOWNLIST, 0, 0, 100, 100, m_hHost, nullptr,
                                   nullptr, nullptr);
        ASSERT_TRUE(Settings().m_comboDevice.SubclassWindow(m_hCombo));
        int n = Settings().m_comboDevice.AddString("Fake Modem T");
        Settings().m_comboDevice.SetItemData(n, nLine);
        Settings().m_comboDevice.SetCurSel(n);
    }

    // As the main window's Order command fills it in.
    void Prepare(CPlaceOrderDlg& dlg)
    {
        dlg.m_pOrderList = &m_main.m_listOrder;
        dlg.m_strHost = Settings().m_strHost;
        dlg.m_nPort = Settings().m_nPort;
        dlg.m_pMainDlg = &m_main;
    }

    // A dialog that does nothing by itself: made with the modem type and no
    // modem line, it stops at the configuration error; then TCP/IP is set.
    void CreateQuiet(CPlaceOrderDlg& dlg)
    {
        Prepare(dlg);
        Settings().m_nCnxType = 1;
        ASSERT_TRUE(dlg.Create(IDD_PLACEORDER_DIALOG));
        Settings().m_nCnxType = 0;
        EXPECT_EQ("Invalid modem device configuration in settings.\n\nAborted.", StatusOf(dlg));
    }

    // The modem call of the exchange drops (the connection type stays the modem's until the test sets it back);
    // posted, the news waits behind what the dialog has in its queue.
    void DropCall(CPlaceOrderDlg& dlg, bool bPost = false)
    {
        Settings().m_nCnxType = 1;
        if (bPost)
            dlg.PostMessage(WM_TAPI_CALLSTATE, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NORMAL);
        else
            dlg.SendMessage(WM_TAPI_CALLSTATE, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NORMAL);
    }
    // The dial-up connection of the exchange is lost.
    void LoseDialUp(CPlaceOrderDlg& dlg, bool bPost = false)
    {
        dlg.m_uRasDialEventMsg = RegisterWindowMessageA(RASDIALEVENT);
        dlg.m_hRasConn = (HRASCONN)(ULONG_PTR)0x7654; // one RAS does not know: its hang-up fails harmlessly
        if (bPost)
            dlg.PostMessage(dlg.m_uRasDialEventMsg, RASCS_Disconnected, ERROR_DISCONNECTION);
        else
            dlg.SendMessage(dlg.m_uRasDialEventMsg, RASCS_Disconnected, ERROR_DISCONNECTION);
    }

    // The order message of the current order list and settings.
    std::string ExpectedOrder(const char* pszTag, const char* pszNotesRecord)
    {
        std::string s = std::string("10~0~QP~1.616~QUELP  1.616*1234567890*1234567999*Win 6.1") + pszTag +
                        "~ORDER SET 666~ACC 12345~" + pszNotesRecord;
        for (const CDatabaseItem* p = m_main.m_listOrder.m_pHead; p; p = p->m_pNext)
            s += std::string(p->m_pszCode) + "*" + std::to_string(p->m_nQty) + "~";
        return s;
    }

    CCarveloDlg m_main;
    HWND m_hHost = nullptr;
    HWND m_hCombo = nullptr;
};

// ---- Unit tables ----

TEST(DecodeSixBit, GroupsOfFourGiveThreeBytes)
{
    struct Case {
        std::string in, out;
    } cases[] = {
        {"ABCD", "\x10\x30\x81"},
        {"ABCDAB", "\x10\x30\x81"},           // two characters left over give nothing
        {"ABC", ""},                          // fewer than four give nothing
        {"", ""},                             //
        {"????", "\xff\xff\xff"},             // only the low six bits count: '?' is 0x3F
        {"\x7f\xbf\xff\x3f", "\xff\xff\xff"}, // the high bits are dropped
        {"@@@@ABCD", std::string("\0\0\0\x10\x30\x81", 6)},
    };
    for (const Case& c : cases) {
        BYTE* p = DecodeSixBit(c.in.data(), (int)c.in.size());
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(c.out, std::string((const char*)p, c.in.size() / 4 * 3)) << c.in;
        free(p);
    }
}

TEST(HistoryFileName, NumberMadeSafeAndCut)
{
    const char* stamp = "2009-03-15 10.42.07";
    struct Case {
        const char* number;
        int max;
        std::string name;
    } cases[] = {
        {"12345", 255, "History\\2009-03-15 10.42.07 (12345).dat"},
        {"<failed>", 255, "History\\2009-03-15 10.42.07 (failed).dat"},
        {"", 255, "History\\2009-03-15 10.42.07 (failed).dat"},
        {"..\\..\\x", 255, "History\\2009-03-15 10.42.07 (.x).dat"},
        {"7..8...", 255, "History\\2009-03-15 10.42.07 (7.8.).dat"},
        {"a/b:c*d?e\"f<g>h|i(j)k", 255, "History\\2009-03-15 10.42.07 (abcdefghijk).dat"},
        {"7\r\n7\t7", 255, "History\\2009-03-15 10.42.07 (777).dat"},
        {"()", 255, "History\\2009-03-15 10.42.07 (failed).dat"},
        {"\xa3 99", 255, "History\\2009-03-15 10.42.07 (\xa3 99).dat"},
        {"1234567890", 40, "History\\2009-03-15 10.42.07 (123456).dat"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.name, (const char*)MakeHistoryFileName(stamp, c.number, c.max)) << c.number;

    // A long number is cut so the whole name stays within the bound.
    std::string strLong(600, '9');
    CString strName = MakeHistoryFileName(stamp, strLong.c_str(), 255);
    EXPECT_EQ(255, strName.GetLength());
    EXPECT_EQ(0, strncmp("History\\2009-03-15 10.42.07 (999", strName, 32));
    EXPECT_EQ(").dat", std::string(strName).substr(250));
}

// ---- The order message ----

TEST_F(Transmission, OrderMessageByteForByte)
{
    struct Case {
        const char* name;
        int cnxType;
        int ras;
        const char* notes;
        bool lines;
        const char* tag;
        const char* notesRecord;
    } cases[] = {
        {"placeholder notes, TCP/IP", 0, 0, kPlaceholder, true, "*INET", ""},
        {"notes cut at the first tilde", 0, 0, "a~b", true, "*INET", "ORDER NOTES a~"},
        {"empty notes", 0, 0, "", true, "*INET", "ORDER NOTES ~"},
        {"modem", 1, 0, kPlaceholder, true, "*MODEM", ""},
        {"dial-up", 0, 1, kPlaceholder, true, "*RAS", ""},
        {"dial-up and modem", 1, 1, "Deliver before 10", true, "*RAS", "ORDER NOTES Deliver before 10~"},
        {"no lines", 0, 0, "x", false, "*INET", "ORDER NOTES x~"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_main.m_listOrder.RemoveAll();
        if (c.lines) {
            AddLine("A1", 2);
            AddLine("B22", 10);
            AddLine("0123456789012", 1);
        }
        m_main.m_strNotes = c.notes;
        CPlaceOrderDlg dlg;
        CreateQuiet(dlg);
        Settings().m_nCnxType = c.cnxType;
        Settings().m_bRasConnection = c.ras;
        dlg.m_bOrderQueued = false;
        dlg.SendOrder();
        EXPECT_EQ(ExpectedOrder(c.tag, c.notesRecord), (const char*)dlg.m_wndBiSync.m_strSendQueue);
        EXPECT_EQ(BS_ENQUIRING, dlg.m_wndBiSync.m_nState); // bidding for the line
        EXPECT_EQ("Transmitting Order. Please Wait!\n** NOTE: This could take a few minutes at busy times. **",
                  StatusOf(dlg));
        Settings().m_nCnxType = 0;
        dlg.DestroyWindow();
    }
}

// Lines whose quantity cannot go as it stands stay out of the message: below 1, or held at the limit because
// the real number did not fit.
TEST_F(Transmission, OrderMessageCarriesNoQuantityBelowOne)
{
    m_main.m_listOrder.RemoveAll();
    AddLine("5433012", INT_MAX);
    AddLine("5433012", INT_MAX);
    AddLine("A1", 2);
    AddLine("6666666", -5);
    AddLine("7777777", INT_MIN);
    AddLine("B22", 10);
    m_main.m_strNotes = kPlaceholder;
    CPlaceOrderDlg dlg;
    CreateQuiet(dlg);
    dlg.m_bOrderQueued = false;
    dlg.SendOrder();
    std::string sent = (const char*)dlg.m_wndBiSync.m_strSendQueue;
    std::string lines = sent.substr(sent.find("ACC 12345~") + 10);
    EXPECT_EQ(lines, "A1*2~B22*10~");
    dlg.DestroyWindow();
}

// A second ready-to-send event of the same connection queues nothing more.
TEST_F(Transmission, OrderGoesOutOncePerConnection)
{
    AddLine("A1", 2);
    CPlaceOrderDlg dlg;
    CreateQuiet(dlg);
    ASSERT_TRUE(dlg.m_socket.Create(0, &dlg, WM_APP));
    dlg.SendMessage(WM_APP, (WPARAM)&dlg.m_socket, SOCKET_EVENT_SEND);
    const std::string strOrder = ExpectedOrder("*INET", "");
    EXPECT_EQ(strOrder, (const char*)dlg.m_wndBiSync.m_strSendQueue);
    dlg.SendMessage(WM_APP, (WPARAM)&dlg.m_socket, SOCKET_EVENT_SEND);
    EXPECT_EQ(strOrder, (const char*)dlg.m_wndBiSync.m_strSendQueue);
    EXPECT_EQ(1u, Count(LogText(), "* Sending Order (TCP/IP)"));

    // Events a closed socket left behind are dropped.
    dlg.m_socket.Close();
    dlg.m_bOrderQueued = false;
    dlg.SendMessage(WM_APP, (WPARAM)&dlg.m_socket, SOCKET_EVENT_SEND);
    EXPECT_EQ(1u, Count(LogText(), "* Sending Order (TCP/IP)"));
    dlg.DestroyWindow();
}

// ---- The server's messages ----

TEST_F(Transmission, ServerMessagesAndAnswers)
{
    struct Case {
        std::string message, answer, reply;
        bool update;
        std::string file;
    } cases[] = {
        {"REPLY", "BAD", "", false, ""},
        {"REPLY~", "OK", "REPLY~", false, ""},
        {"REPLY~X1*5*3~ORDER NUMBER 77~", "OK", "REPLY~X1*5*3~ORDER NUMBER 77~", false, ""},
        {"REPLYX", "OK", "REPLYX", false, ""},
        {"reply~X1*5*0~", "BAD", "", false, ""},
        {"EXEUPDATE~ABCD~ABCDAB~", "OK", "", true, "\x10\x30\x81\x10\x30\x81"},
        {"EXEUPDATE~~~ABCD", "OK", "", true, "\x10\x30\x81"},
        {"EXEUPDATE~", "OK", "", true, ""},
        {"EXEUPDATE", "BAD", "", false, ""},
        {"EXEUPDATEABCD~ABCD", "OK", "", true, "\x10\x30\x81"},
        {"HELLO", "BAD", "", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        DeleteFileA("one");
        CPlaceOrderDlg dlg;
        CreateQuiet(dlg);
        dlg.m_wndBiSync.m_strMessage = c.message.c_str();
        std::vector<char> text(c.message.begin(), c.message.end());
        text.push_back('\0');
        dlg.OnServerData(text.data(), (int)c.message.size());
        EXPECT_EQ(c.answer, (const char*)dlg.m_wndBiSync.m_strSendQueue);
        EXPECT_EQ(c.reply, (const char*)dlg.m_strReply);
        EXPECT_TRUE(dlg.m_wndBiSync.m_strMessage.IsEmpty()); // the request is finished
        EXPECT_EQ(c.update ? c.file : "<missing>", ReadTestFile("one"));
        dlg.DestroyWindow();
    }
}

// A later reply replaces an earlier one.
TEST_F(Transmission, LaterReplyReplacesEarlier)
{
    CPlaceOrderDlg dlg;
    CreateQuiet(dlg);
    char first[] = "REPLY~A*1*0~";
    char second[] = "REPLY~B*1*0~";
    dlg.OnServerData(first, (int)strlen(first));
    dlg.OnServerData(second, (int)strlen(second));
    EXPECT_STREQ("REPLY~B*1*0~", dlg.m_strReply);
    dlg.DestroyWindow();
}

// ---- The reply applied at the end of the exchange ----

class ReplyTable : public Transmission
{
protected:
    // Ends the exchange of a quiet dialog with the given reply; the response
    // dialog is closed as soon as it shows. Answers its title.
    std::string Complete(CPlaceOrderDlg& dlg, const char* pszReply, bool bOrderly = true)
    {
        if (*pszReply)
            HandOver(dlg, pszReply);
        dlg.m_wndBiSync.m_bOrderlyClose = bOrderly;
        CWindowPresser response("Response to Order", {IDCANCEL});
        dlg.OnTransactionComplete();
        std::vector<std::string> seen = response.Seen();
        return seen.empty() ? "<no response>" : seen[0].substr(0, seen[0].find('\n'));
    }
};

TEST_F(ReplyTable, PartSuppliedLineWithNumberAndFlags)
{
    AddLine("X1", 8);
    CPlaceOrderDlg dlg;
    CreateQuiet(dlg);
    EXPECT_EQ("Response to Order 77", Complete(dlg, "REPLY~X1*5*3~ORDER NUMBER 77~FLAGS +P~"));
    EXPECT_EQ("X1*3*1 ", Lines(m_main.m_listOrder));
    EXPECT_STREQ("77", dlg.m_strOrderNumber);
    EXPECT_TRUE(m_main.m_listOrder.m_bShowPrice);
    EXPECT_EQ(42, Settings().m_nOrderNumber);
    History h = ReadHistory();
    EXPECT_NE(std::string::npos, h.name.find(" (77).dat")) << h.name;
    ASSERT_EQ(1u, h.lines.size());
    EXPECT_EQ("X1\t30\t2.500000\t8\t0.000000\tProduct X1\t5 Ordered", h.lines[0]);
    EXPECT_EQ("X1\t30\t2.500000\t3\t0.000000\tProduct X1\t1\n", ReadTestFile("Current.dat"));
    // The dialog has ended.
    EXPECT_FALSE(dlg.IsWindowVisible());
    dlg.DestroyWindow();
}

TEST_F(ReplyTable, EveryStatusAndTheTokensIgnored)
{
    const std::string strLongCode(300, 'L');
    const char* codes[] = {"S0", "S1", "S2", "S3", "S4", "S5", "S6", "S7", "S8", "SN", "Z3", "KEEP"};
    for (const char* code : codes)
        AddLine(code, 4);
    AddLine(strLongCode.c_str(), 4);
    std::string reply = "REPLY~~S0*4*0~S1*4*1~S2*4*2~S3*1*3~S4*4*4~S5*4*5~S6*4*6~S7*4*7~S8*4*8~SN*4*-1~"
                        "Z3*4*3~KEEP*5~*5*0~NOPE*1*0~S0*1*7~" +
                        strLongCode + "*4*0~ORDER NUMBER~FLAGS +P-p~";
    CPlaceOrderDlg dlg;
    CreateQuiet(dlg);
    EXPECT_EQ("Response to Order ", Complete(dlg, reply.c_str()));
    // S0 removed; Z3 down to 0 and dropped; the rest coloured; KEEP and the long code untouched.
    EXPECT_EQ("S1*4*3 S2*4*3 S3*3*1 S4*4*3 S5*4*3 S6*4*3 S7*4*2 S8*4*3 SN*4*3 KEEP*4*0 " + strLongCode + "*4*0 ",
              Lines(m_main.m_listOrder));
    EXPECT_STREQ("", dlg.m_strOrderNumber);
    EXPECT_FALSE(m_main.m_listOrder.m_bShowPrice); // +P then -p: the last one counts

    History h = ReadHistory();
    EXPECT_NE(std::string::npos, h.name.find(" (failed).dat")) << h.name;
    std::vector<std::string> statuses;
    for (const std::string& line : h.lines)
        statuses.push_back(line.substr(line.rfind('\t') + 1));
    std::vector<std::string> expected = {"Ok", // S0: its first result counts, the repeat is ignored
                                         "Item Not Found",
                                         "Not Available",
                                         "1 Ordered",
                                         "SERVER ERROR 1",
                                         "SERVER ERROR 2",
                                         "Unknown Account",
                                         "Out Of Stock",
                                         "SERVER ERROR",
                                         "SERVER ERROR",
                                         "4 Ordered",
                                         "Failed",
                                         "Failed"};
    EXPECT_EQ(expected, statuses);
    dlg.DestroyWindow();
}

// A part-supplied line keeps what is still missing: a reply that supplies more
// than the line holds drops it, one that supplies less than nothing leaves it.
TEST_F(ReplyTable, PartSuppliedQuantityStaysWithinTheLine)
{
    for (const char* code : {"OVER", "HUGE", "EVEN", "NEG", "MIN", "ZERO"})
        AddLine(code, 8);
    CPlaceOrderDlg dlg;
    CreateQuiet(dlg);
    Complete(dlg, "REPLY~OVER*9*3~HUGE*2147483647*3~EVEN*8*3~NEG*-5*3~MIN*-2147483648*3~ZERO*0*3~");
    EXPECT_EQ("NEG*8*1 MIN*8*1 ZERO*8*1 ", Lines(m_main.m_listOrder));
    EXPECT_EQ("NEG\t30\t2.500000\t8\t0.000000\tProduct NEG\t1\n"
              "MIN\t30\t2.500000\t8\t0.000000\tProduct MIN\t1\n"
              "ZERO\t30\t2.500000\t8\t0.000000\tProduct ZERO\t1\n",
              ReadTestFile("Current.dat"));
    std::vector<std::string> statuses;
    for (const std::string& line : ReadHistory().lines)
        statuses.push_back(line.substr(line.rfind('\t') + 1));
    const std::vector<std::string> expected = {"9 Ordered",  "2147483647 Ordered",  "8 Ordered",
                                               "-5 Ordered", "-2147483648 Ordered", "0 Ordered"};
    EXPECT_EQ(expected, statuses);
    dlg.DestroyWindow();
}

TEST_F(ReplyTable, MemoIsShownToTheUser)
{
    AddLine("X1", 1);
    CWindowPresser memo("test_transmission", {IDOK});
    CPlaceOrderDlg dlg;
    CreateQuiet(dlg);
    Complete(dlg, "REPLY~MEMO Closed on Monday~X1*1*0~");
    std::vector<std::string> seen = memo.Seen();
    ASSERT_EQ(1u, seen.size());
    EXPECT_NE(std::string::npos, seen[0].find("\nClosed on Monday")) << seen[0];
    EXPECT_EQ("", Lines(m_main.m_listOrder));
    dlg.DestroyWindow();
}

// The outcome is what both sides know, whatever ended the link: a complete reply,
// answered, is applied; an order the server took without a complete reply is
// unconfirmed; one that never left whole failed. The order is counted either way.
TEST_F(ReplyTable, OutcomeOfTheExchange)
{
    struct Case {
        const char* pszReply;
        bool bDelivered, bOrderly;
        const char* pszTitle;
        const char* pszLines;
        const char* pszHistory;
        const char* pszStatus;
    } cases[] = {
        // A complete reply after which the link dropped, with and without the orderly end.
        {"REPLY~X1*8*0~ORDER NUMBER 9~", true, false, "Response to Order 9", "X2*1*2 ", " (9).dat", "Ok"},
        {"REPLY~X1*8*0~ORDER NUMBER 9~", true, true, "Response to Order 9", "X2*1*2 ", " (9).dat", "Ok"},
        // The order's last block was taken, then the link was lost (or closed in order) without a reply.
        {"", true, false, "Response to Order <unconfirmed>", "X1*8*0 X2*1*2 ", " (unconfirmed).dat", "Not Confirmed"},
        {"", true, true, "Response to Order <unconfirmed>", "X1*8*0 X2*1*2 ", " (unconfirmed).dat", "Not Confirmed"},
        // The order never left whole.
        {"", false, false, "Response to Order <failed>", "X1*8*0 X2*1*2 ", " (failed).dat", "Failed"},
        {"", false, true, "Response to Order <failed>", "X1*8*0 X2*1*2 ", " (failed).dat", "Failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pszReply) + (c.bDelivered ? " delivered" : "") + (c.bOrderly ? " orderly" : ""));
        m_main.m_listOrder.RemoveAll();
        AddLine("X1", 8);
        AddLine("X2", 1, 2);
        RemoveFolder("History");
        Settings().m_nOrderNumber = 41;
        CPlaceOrderDlg dlg;
        CreateQuiet(dlg);
        if (c.bDelivered) {
            ASSERT_TRUE(m_main.m_records.LastBlockGone());
        }
        EXPECT_EQ(c.pszTitle, Complete(dlg, c.pszReply, c.bOrderly));
        EXPECT_EQ(c.pszLines, Lines(m_main.m_listOrder));
        EXPECT_EQ(42, Settings().m_nOrderNumber);
        History h = ReadHistory();
        EXPECT_NE(std::string::npos, h.name.find(c.pszHistory)) << h.name;
        ASSERT_EQ(2u, h.lines.size());
        EXPECT_EQ(std::string("X1\t30\t2.500000\t8\t0.000000\tProduct X1\t") + c.pszStatus, h.lines[0]);
        EXPECT_EQ(std::string(c.pszLines) == "X2*1*2 " ? "X2\t30\t2.500000\t1\t0.000000\tProduct X2\t2\n"
                                                       : "X1\t30\t2.500000\t8\t0.000000\tProduct X1\t0\n"
                                                         "X2\t30\t2.500000\t1\t0.000000\tProduct X2\t2\n",
                  ReadTestFile("Current.dat"));
        dlg.DestroyWindow();
    }
}

// The end of the exchange stops a retry countdown that is running.
TEST_F(ReplyTable, EndStopsTheRetryCountdown)
{
    AddLine("X1", 1);
    CPlaceOrderDlg dlg;
    CreateQuiet(dlg);
    dlg.m_nRetryPeriod = 10;
    dlg.ConnectFailed("Busy");
    Complete(dlg, "REPLY~X1*1*0~");
    PumpFor(500);
    EXPECT_EQ(1u, Count(LogText(), "* Connecting"));
    EXPECT_EQ(2, dlg.m_nAttempt);
    dlg.DestroyWindow();
}

// Every transmitted order has a history entry that the history dialog lists,
// also one the server gave no number.
TEST_F(ReplyTable, HistoryDialogListsEveryTransmittedOrder)
{
    AddLine("X1", 8);
    AddLine("X2", 2);
    for (const char* pszReply : {"REPLY~X1*5*3~ORDER NUMBER 77~", ""}) {
        CPlaceOrderDlg dlg;
        CreateQuiet(dlg);
        Complete(dlg, pszReply);
        dlg.DestroyWindow();
    }
    ASSERT_EQ(2u, FilesMatching("History\\*").size());

    CHistoryDlg history;
    std::vector<std::string> orders;
    int nShownRows = -1;
    bool bSeen = false;
    std::function<void(HTREEITEM)> walk = [&](HTREEITEM hParent) {
        for (HTREEITEM h = history.m_tree.GetChildItem(hParent); h; h = history.m_tree.GetNextSiblingItem(h)) {
            if (history.m_tree.ItemHasChildren(h))
                walk(h);
            else
                orders.push_back((const char*)history.m_tree.GetItemText(h));
        }
    };
    CTicker ticker([&] {
        if (bSeen || !history.m_hWnd || !history.IsWindowVisible())
            return;
        bSeen = true;
        walk(TVI_ROOT);
        nShownRows = history.m_list.GetItemCount();
        history.PostMessage(WM_COMMAND, IDCANCEL);
    });
    CWindowPresser date("test_transmission", {IDOK}); // the date a year back, shown before a scan
    history.DoModal();
    ASSERT_EQ(2u, orders.size());
    std::vector<std::string> numbers;
    for (const std::string& order : orders)
        numbers.push_back(order.substr(order.find(' ') + 1));
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ((std::vector<std::string>{"(77)", "(failed)"}), numbers);
    EXPECT_EQ(2, nShownRows); // the latest order, shown with its lines
}

// ---- The order's outcome when the line or the program fails ----

// Watches the test's folder from a thread of its own and keeps, in order, the
// names that files take (made, or renamed into place); onName, when given, runs
// on the watcher's thread as each name is seen.
class CFolderWatcher
{
public:
    explicit CFolderWatcher(std::function<void(const std::string&)> onName = nullptr) : m_onName(std::move(onName))
    {
        m_hDir = CreateFileA(".", FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
        m_hStop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        m_hReady = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        InitializeCriticalSection(&m_lock);
        m_thread = std::thread([this] { Run(); });
        WaitForSingleObject(m_hReady, 5000);
    }
    ~CFolderWatcher()
    {
        SetEvent(m_hStop);
        m_thread.join();
        CloseHandle(m_hDir);
        CloseHandle(m_hStop);
        CloseHandle(m_hReady);
        DeleteCriticalSection(&m_lock);
    }
    std::vector<std::string> Names() const
    {
        EnterCriticalSection(&m_lock);
        std::vector<std::string> v = m_names;
        LeaveCriticalSection(&m_lock);
        return v;
    }

private:
    void Run()
    {
        alignas(DWORD) BYTE buffer[16384];
        OVERLAPPED ov = {};
        ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        for (bool bFirst = true;; bFirst = false) {
            ResetEvent(ov.hEvent);
            if (!ReadDirectoryChangesW(m_hDir, buffer, sizeof(buffer), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME, nullptr,
                                       &ov, nullptr))
                break;
            if (bFirst)
                SetEvent(m_hReady);
            HANDLE handles[] = {ov.hEvent, m_hStop};
            if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0) {
                CancelIo(m_hDir);
                break;
            }
            DWORD dwBytes = 0;
            if (!GetOverlappedResult(m_hDir, &ov, &dwBytes, FALSE) || dwBytes == 0)
                continue;
            for (const BYTE* p = buffer;;) {
                const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(p);
                if (info->Action == FILE_ACTION_ADDED || info->Action == FILE_ACTION_RENAMED_NEW_NAME) {
                    char sz[MAX_PATH * 2];
                    int n = WideCharToMultiByte(CP_ACP, 0, info->FileName, (int)(info->FileNameLength / 2), sz,
                                                sizeof(sz), nullptr, nullptr);
                    const std::string strName(sz, n > 0 ? n : 0);
                    if (m_onName)
                        m_onName(strName);
                    EnterCriticalSection(&m_lock);
                    m_names.push_back(strName);
                    LeaveCriticalSection(&m_lock);
                }
                if (!info->NextEntryOffset)
                    break;
                p += info->NextEntryOffset;
            }
        }
        SetEvent(m_hReady);
        CloseHandle(ov.hEvent);
    }

    std::function<void(const std::string&)> m_onName;
    HANDLE m_hDir, m_hStop, m_hReady;
    mutable CRITICAL_SECTION m_lock;
    std::vector<std::string> m_names;
    std::thread m_thread;
};

const char kX1Line[] = "X1\t30\t2.500000\t3\t0.000000\tProduct X1\t0\n";

// The order is on record from the start, as an order in flight; its last block going to the line
// makes it unconfirmed, and the end removes the record.
TEST_F(Transmission, LinkLostBeforeOrAfterTheLastBlockWent)
{
    for (bool bTaken : {false, true}) {
        SCOPED_TRACE(bTaken ? "taken" : "not taken");
        m_main.m_listOrder.RemoveAll();
        AddLine("X1", 3);
        RemoveFolder("History");
        Settings().m_nOrderNumber = 41;
        CPlaceOrderDlg dlg;
        CreateQuiet(dlg);
        COrderRecord rec = ReadRecord();
        EXPECT_EQ(RECORD_IN_FLIGHT, rec.nState);
        EXPECT_EQ(kX1Line, rec.strSent);
        EXPECT_EQ(42, rec.nCounter);
        ServerSide server(dlg);
        dlg.SendOrder();
        if (bTaken) {
            // The bid won, the one block goes.
            server.Feed("\x10"
                        "0");
            EXPECT_EQ(BS_SENDING, dlg.m_wndBiSync.m_nState);
        }
        EXPECT_EQ(bTaken ? RECORD_LAST_BLOCK_GONE : RECORD_IN_FLIGHT, ReadRecord().nState);
        EXPECT_EQ(bTaken, dlg.IsOrderTaken());

        CWindowPresser response("Response to Order", {IDCANCEL});
        const time_t tBefore = time(nullptr);
        dlg.Disconnect(); // as the socket's close does
        ASSERT_TRUE(PumpUntil([&] { return !response.Seen().empty(); }, 10000));
        EXPECT_EQ(bTaken ? "Response to Order <unconfirmed>" : "Response to Order <failed>",
                  response.Seen()[0].substr(0, response.Seen()[0].find('\n')));
        History h = ReadHistory();
        EXPECT_NE(std::string::npos, h.name.find(bTaken ? " (unconfirmed).dat" : " (failed).dat")) << h.name;
        ASSERT_EQ(1u, h.lines.size());
        EXPECT_EQ(bTaken ? "Not Confirmed" : "Failed", h.lines[0].substr(h.lines[0].rfind('\t') + 1));
        // The name holds the local time of the end.
        int y = 0, mo = 0, d = 0, hh = 0, mi = 0, ss = 0;
        ASSERT_EQ(6, sscanf(h.name.c_str(), "%d-%d-%d %d.%d.%d", &y, &mo, &d, &hh, &mi, &ss)) << h.name;
        struct tm tmName = {};
        tmName.tm_year = y - 1900;
        tmName.tm_mon = mo - 1;
        tmName.tm_mday = d;
        tmName.tm_hour = hh;
        tmName.tm_min = mi;
        tmName.tm_sec = ss;
        tmName.tm_isdst = -1;
        EXPECT_GE(mktime(&tmName), tBefore);
        EXPECT_LE(mktime(&tmName), time(nullptr));
        EXPECT_EQ(kX1Line, ReadTestFile("Current.dat"));
        EXPECT_EQ(42, Settings().m_nOrderNumber);
        EXPECT_EQ("<missing>", ReadTestFile(ORDER_IN_FLIGHT_FILE));
        dlg.DestroyWindow();
    }
}

// Once the whole reply has arrived and been answered, it is the outcome however the
// link ends: no redial, no failure, and the abort is no longer offered.
TEST_F(Transmission, CompleteReplyIsTheOutcomeWhateverEndsTheLink)
{
    enum { SOCKET_CLOSED, ENGINE_GIVES_UP, CALL_DROPPED, DIAL_UP_LOST, NO_CLOSE };
    for (int nEnd : {SOCKET_CLOSED, ENGINE_GIVES_UP, CALL_DROPPED, DIAL_UP_LOST, NO_CLOSE}) {
        SCOPED_TRACE(nEnd);
        m_main.m_listOrder.RemoveAll();
        AddLine("X1", 3);
        AddLine("X2", 5);
        RemoveFolder("History");
        RemoveFolder("Logs");
        Settings().m_nOrderNumber = 41;
        CPlaceOrderDlg dlg;
        CreateQuiet(dlg);
        dlg.m_nRetryPeriod = 10;
        dlg.m_nCloseWait = nEnd == NO_CLOSE ? 200 : 100000;
        ServerSide server(dlg);
        dlg.SendOrder();
        server.TakeMessage();
        server.Send("REPLY~X1*3*0~X2*2*3~ORDER NUMBER 5~");
        ASSERT_STREQ("REPLY~X1*3*0~X2*2*3~ORDER NUMBER 5~", dlg.m_strReply);
        {
            CWindowPresser abort("Abort Quelp Order", {IDYES});
            dlg.SendMessage(WM_COMMAND, IDCANCEL);
            PumpFor(100);
            EXPECT_TRUE(abort.Seen().empty());
        }

        CWindowPresser response("Response to Order", {IDCANCEL});
        if (nEnd == SOCKET_CLOSED) {
            dlg.Disconnect();
        } else if (nEnd == ENGINE_GIVES_UP) {
            dlg.m_wndBiSync.SetState(BS_DISCONNECTED);
        } else if (nEnd == CALL_DROPPED) {
            DropCall(dlg);
        } else if (nEnd == DIAL_UP_LOST) {
            LoseDialUp(dlg);
        }
        ASSERT_TRUE(PumpUntil([&] { return !response.Seen().empty(); }, 10000));
        PumpFor(100);
        Settings().m_nCnxType = 0;
        EXPECT_EQ("Response to Order 5", response.Seen()[0].substr(0, response.Seen()[0].find('\n')));
        EXPECT_EQ("X2*3*1 ", Lines(m_main.m_listOrder));
        EXPECT_EQ(42, Settings().m_nOrderNumber);
        History h = ReadHistory();
        EXPECT_NE(std::string::npos, h.name.find(" (5).dat")) << h.name;
        EXPECT_EQ(1u, Count(LogText(), "* Connecting"));
        for (const std::string& status : Statuses(LogText()))
            EXPECT_EQ(std::string::npos, status.find("Attempt 2")) << status;
        EXPECT_EQ(nEnd == NO_CLOSE ? 1u : 0u, Count(LogText(), "* The server did not end the exchange: ending it"));
        EXPECT_EQ("<missing>", ReadTestFile(ORDER_IN_FLIGHT_FILE));
        dlg.DestroyWindow();
    }
}

// Over the modem the end runs as soon as the server's close has been answered: it
// does not wait for the block window's closing timer.
TEST_F(Transmission, ModemEndRunsAtOnceAfterTheClose)
{
    AddLine("X1", 3);
    CPlaceOrderDlg dlg;
    CreateQuiet(dlg);
    Settings().m_nCnxType = 1;
    dlg.Connect(); // no modem line: the attempt waits as if dialling
    dlg.SendMessage(WM_TAPI_CALLSTATE, LINECALLSTATE_CONNECTED, 0);
    ServerSide server(dlg);
    server.TakeMessage();
    server.Send("REPLY~X1*3*0~ORDER NUMBER 6~");
    // The server's EOT: the client bids and sends its answer, then the close.
    server.Feed("\x04");
    server.TakeMessage();
    CWindowPresser response("Response to Order", {IDCANCEL});
    server.Feed("\x04");
    ASSERT_TRUE(PumpUntil([&] { return !response.Seen().empty(); }, 10000));
    PumpFor(100);
    Settings().m_nCnxType = 0;
    EXPECT_EQ("Response to Order 6", response.Seen()[0].substr(0, response.Seen()[0].find('\n')));
    const std::string strLog = LogText();
    EXPECT_EQ(1u, Count(strLog, "-- status - 'Disconnected from the server.'"));
    EXPECT_EQ(0u, Count(strLog, "{9}")) << "the closing timer ran";
    EXPECT_EQ("", Lines(m_main.m_listOrder));
    dlg.DestroyWindow();
}

// The end puts what the supplier has on record first: the history file, then the
// order, saved once for the whole reply.
TEST_F(Transmission, EndWritesTheHistoryBeforeTheOrderOnce)
{
    for (int i = 0; i < 20; i++)
        AddLine(("L" + std::to_string(i)).c_str(), 4);
    CreateDirectoryA("History", nullptr);
    CPlaceOrderDlg dlg;
    CreateQuiet(dlg);
    std::string strReply = "REPLY~";
    for (int i = 0; i < 20; i++)
        strReply += "L" + std::to_string(i) + (i % 2 ? "*4*0~" : "*1*3~");
    strReply += "ORDER NUMBER 31~";
    std::vector<std::string> names;
    std::atomic<int> nHistoryFiles{-1};
    {
        // The history file is there by the time the order file is replaced.
        CFolderWatcher watcher([&](const std::string& strName) {
            if (strName == "Current.dat" && nHistoryFiles < 0)
                nHistoryFiles = (int)FilesMatching("History\\*").size();
        });
        CWindowPresser response("Response to Order", {IDCANCEL});
        HandOver(dlg, strReply);
        dlg.OnTransactionComplete();
        PumpFor(200);
        names = watcher.Names();
    }
    EXPECT_EQ(1, nHistoryFiles.load());
    EXPECT_EQ(1, std::count(names.begin(), names.end(), "Current.dat"));
    const std::string strOrder = ReadTestFile("Current.dat");
    EXPECT_EQ(10, std::count(strOrder.begin(), strOrder.end(), '\n'));
    dlg.DestroyWindow();
}

// An abort after the order's last block went keeps it in the history, unconfirmed, and counts it;
// one before keeps nothing and counts nothing. Neither changes the order.
TEST_F(Transmission, AbortKeepsAnOrderTheServerMayHaveAsUnconfirmed)
{
    for (bool bTaken : {false, true}) {
        SCOPED_TRACE(bTaken ? "taken" : "not taken");
        m_main.m_listOrder.RemoveAll();
        AddLine("X1", 3);
        RemoveFolder("History");
        Settings().m_nOrderNumber = 41;
        CPlaceOrderDlg dlg;
        CreateQuiet(dlg);
        ServerSide server(dlg);
        dlg.SendOrder();
        if (bTaken)
            server.TakeMessage();
        CWindowPresser abort("Abort Quelp Order", {IDYES});
        dlg.SendMessage(WM_COMMAND, IDCANCEL);
        EXPECT_EQ(1u, abort.Seen().size());
        EXPECT_FALSE(dlg.IsWindowVisible());
        History h = ReadHistory();
        if (bTaken) {
            EXPECT_NE(std::string::npos, h.name.find(" (unconfirmed).dat")) << h.name;
            EXPECT_EQ(std::vector<std::string>{"X1\t30\t2.500000\t3\t0.000000\tProduct X1\tNot Confirmed"}, h.lines);
        } else {
            EXPECT_EQ("<0 files>", h.name);
        }
        EXPECT_EQ(kX1Line, ReadTestFile("Current.dat"));
        EXPECT_EQ(bTaken ? 42 : 41, Settings().m_nOrderNumber);
        EXPECT_EQ("<missing>", ReadTestFile(ORDER_IN_FLIGHT_FILE));
        dlg.DestroyWindow();
    }
}

// The abort question is modal, and the exchange runs on behind it: when the reply came and the
// exchange ended while the question was open, a "Yes" changes nothing.
TEST_F(Transmission, AbortAnsweredAfterTheEndDoesNothing)
{
    AddLine("X1", 3);
    AddLine("X2", 5);
    CPlaceOrderDlg dlg;
    CreateQuiet(dlg);
    ServerSide server(dlg);
    dlg.SendOrder();
    server.TakeMessage();
    ASSERT_TRUE(dlg.IsOrderTaken());
    std::atomic<bool> bEnded{false};
    {
        CWindowPresser response("Response to Order", {IDCANCEL});
        CTicker ticker([&] {
            if (bEnded || !FindWindowA(nullptr, "Abort Quelp Order"))
                return;
            HandOver(dlg, "REPLY~X1*3*0~ORDER NUMBER 8~");
            dlg.OnTransactionComplete();
            bEnded = true;
        });
        CMessageBoxWatcher abort(IDYES, 20000, 1, [&](const std::string&) {
            for (int i = 0; i < 1000 && !bEnded; i++)
                Sleep(10);
        });
        dlg.SendMessage(WM_COMMAND, IDCANCEL);
        EXPECT_EQ(1, abort.Count());
        EXPECT_EQ(1u, response.Seen().size());
    }
    ASSERT_TRUE(bEnded);
    History h = ReadHistory();
    EXPECT_NE(std::string::npos, h.name.find(" (8).dat")) << h.name;
    EXPECT_EQ("X2*5*0 ", Lines(m_main.m_listOrder));
    EXPECT_EQ(0u, Count(LogText(), "* Aborting"));
    dlg.DestroyWindow();
}

// The record of an order and its unconfirmed history hold what the order message carried: a line
// whose quantity cannot be sent stays in the order and out of the record.
TEST_F(Transmission, RecordHoldsOnlyTheLinesThatWereSent)
{
    const char kSent[] = "X1\t30\t2.500000\t3\t0.000000\tProduct X1\tNot Confirmed\n";
    for (bool bAbort : {false, true}) {
        SCOPED_TRACE(bAbort ? "aborted" : "link lost");
        m_main.m_listOrder.RemoveAll();
        AddLine("X1", 3);
        AddLine("NEG", -2);
        RemoveFolder("History");
        CPlaceOrderDlg dlg;
        CreateQuiet(dlg);
        ServerSide server(dlg);
        dlg.SendOrder();
        EXPECT_EQ(kX1Line, ReadRecord().strSent);
        server.TakeMessage();
        if (bAbort) {
            CWindowPresser abort("Abort Quelp Order", {IDYES});
            dlg.SendMessage(WM_COMMAND, IDCANCEL);
        } else {
            CWindowPresser response("Response to Order", {IDCANCEL});
            dlg.Disconnect();
            ASSERT_TRUE(PumpUntil([&] { return !response.Seen().empty(); }, 10000));
        }
        History h = ReadHistory();
        EXPECT_NE(std::string::npos, h.name.find(" (unconfirmed).dat")) << h.name;
        EXPECT_EQ(std::vector<std::string>{std::string(kSent, strlen(kSent) - 1)}, h.lines);
        EXPECT_EQ("X1*3*0 NEG*-2*0 ", Lines(m_main.m_listOrder));
        EXPECT_EQ("<missing>", ReadTestFile(ORDER_IN_FLIGHT_FILE));
        dlg.DestroyWindow();
    }
}

// The supplier may have the order from the moment its last block goes to the line: from then on a
// dropped call or a lost dial-up connection ends the exchange as unconfirmed, whether the block's
// acknowledgement came before the drop, after it or not at all, and no attempt sends the order again.
// Before the last block went, also while the block waits to be written, a dropped call is a failed
// attempt, tried again, and a lost dial-up connection ends the exchange as failed.
TEST_F(Transmission, TheOrderIsTakenWhenItsLastBlockGoesToTheLine)
{
    enum Link { MODEM, DIAL_UP };
    enum When { ACK_THEN_DROP, DROP_THEN_ACK, DROP_WITHOUT_ACK, DROP_WHILE_THE_LAST_BLOCK_WAITS, DROP_BEFORE };
    const char* const kWhen[] = {"ack, then drop", "drop, then ack", "drop without ack",
                                 "drop while the last block waits", "drop before the last block"};
    for (Link link : {MODEM, DIAL_UP}) {
        for (When when :
             {ACK_THEN_DROP, DROP_THEN_ACK, DROP_WITHOUT_ACK, DROP_WHILE_THE_LAST_BLOCK_WAITS, DROP_BEFORE}) {
            SCOPED_TRACE(std::string(link == MODEM ? "modem, " : "dial-up, ") + kWhen[when]);
            m_main.m_listOrder.RemoveAll();
            // Two blocks: the last goes once the first is acknowledged.
            for (int i = 0; i < 30; i++)
                AddLine(("L" + std::to_string(i)).c_str(), 1);
            RemoveFolder("History");
            RemoveFolder("Logs");
            Settings().m_nOrderNumber = 41;
            CPlaceOrderDlg dlg;
            CreateQuiet(dlg);
            dlg.m_nRetryPeriod = 10;
            ServerSide server(dlg);
            dlg.SendOrder();
            auto postAck = [&] {
                char* p = (char*)malloc(2);
                p[0] = BISYNC_DLE;
                p[1] = '0';
                dlg.PostMessage(WM_TAPI_DATA, (WPARAM)p, 2);
            };
            auto postDrop = [&] {
                if (link == MODEM)
                    DropCall(dlg, true);
                else
                    LoseDialUp(dlg, true);
            };
            // The bid is won: the first block goes.
            server.Feed("\x10"
                        "0");
            ASSERT_EQ(BS_SENDING, dlg.m_wndBiSync.m_nState);
            ASSERT_FALSE(dlg.m_wndBiSync.HasHandedOverLastBlock());
            if (when == DROP_WHILE_THE_LAST_BLOCK_WAITS) {
                // The drop is handled before the last block, handed over by the block window, reaches the line.
                postDrop();
                const char ack1[] = {BISYNC_DLE, '1'};
                dlg.ReceiveFromLink(ack1, 2);
                ASSERT_TRUE(dlg.m_wndBiSync.HasHandedOverLastBlock());
            } else if (when != DROP_BEFORE) {
                server.Feed("\x10"
                            "1");
                ASSERT_TRUE(dlg.m_wndBiSync.HasHandedOverLastBlock());
                EXPECT_EQ(RECORD_LAST_BLOCK_GONE, ReadRecord().nState);
            }
            CWindowPresser response("Response to Order", {IDCANCEL});
            if (when == ACK_THEN_DROP) {
                postAck();
                postDrop();
            } else if (when == DROP_THEN_ACK) {
                postDrop();
                postAck();
            } else if (when != DROP_WHILE_THE_LAST_BLOCK_WAITS) {
                postDrop();
            }
            if (when >= DROP_WHILE_THE_LAST_BLOCK_WAITS && link == MODEM) {
                // The call is made again for the whole order.
                ASSERT_TRUE(
                    PumpUntil([&] { return StatusOf(dlg).find("Attempt 2, Retrying in") != std::string::npos; }, 10000))
                    << StatusOf(dlg);
                EXPECT_FALSE(dlg.IsOrderTaken());
                EXPECT_EQ(RECORD_IN_FLIGHT, ReadRecord().nState);
                EXPECT_TRUE(response.Seen().empty());
                EXPECT_EQ("<0 files>", ReadHistory().name);
            } else {
                // A lost dial-up connection ends the exchange over TCP/IP; what it knows of the order decides.
                const bool bTaken = when < DROP_WHILE_THE_LAST_BLOCK_WAITS;
                ASSERT_TRUE(PumpUntil([&] { return !response.Seen().empty(); }, 10000));
                PumpFor(200);
                EXPECT_EQ(bTaken ? "Response to Order <unconfirmed>" : "Response to Order <failed>",
                          response.Seen()[0].substr(0, response.Seen()[0].find('\n')));
                EXPECT_EQ(1u, Count(LogText(), "* Connecting"));
                if (bTaken) {
                    for (const std::string& status : Statuses(LogText()))
                        EXPECT_EQ(std::string::npos, status.find("Attempt 2")) << status;
                }
                EXPECT_NE(std::string::npos, ReadHistory().name.find(bTaken ? " (unconfirmed).dat" : " (failed).dat"));
                EXPECT_EQ("<missing>", ReadTestFile(ORDER_IN_FLIGHT_FILE));
            }
            Settings().m_nCnxType = 1; // a retry finds no modem line and stops there
            dlg.DestroyWindow();
            Settings().m_nCnxType = 0;
            for (const CString& strRecord : FindOrderRecords())
                DeleteFileA(strRecord);
        }
    }
}

// The reply is on record before its "OK" is queued, so that a program stopped once the supplier has
// its answer finds the reply at the next start. A reply that cannot be recorded is answered and
// applied all the same.
TEST_F(Transmission, ReplyIsOnRecordBeforeItIsAnswered)
{
    for (bool bFails : {false, true}) {
        SCOPED_TRACE(bFails ? "the record cannot be written" : "recorded");
        m_main.m_listOrder.RemoveAll();
        AddLine("X1", 3);
        AddLine("X2", 5);
        RemoveFolder("History");
        CPlaceOrderDlg dlg;
        CTestOrderFiles files(WRITE_REPLY_RECEIVED, bFails ? CTestOrderFiles::FAILS : CTestOrderFiles::NONE);
        std::string strQueued = "<not written>";
        files.m_onWrite = [&](OrderWrite what) {
            if (what == WRITE_REPLY_RECEIVED)
                strQueued = (const char*)dlg.m_wndBiSync.m_strSendQueue;
        };
        m_main.m_records.SetFiles(&files);
        CreateQuiet(dlg);
        ServerSide server(dlg);
        dlg.SendOrder();
        server.TakeMessage();
        const char kReply[] = "REPLY~X1*3*0~ORDER NUMBER 8~";
        server.Send(kReply);
        EXPECT_EQ("", strQueued);
        EXPECT_STREQ("OK", dlg.m_wndBiSync.m_strSendQueue);
        const COrderRecord rec = ReadRecord();
        EXPECT_EQ(bFails ? RECORD_LAST_BLOCK_GONE : RECORD_REPLY_RECEIVED, rec.nState);
        EXPECT_EQ(bFails ? "" : kReply, rec.strReply);

        CWindowPresser response("Response to Order", {IDCANCEL});
        dlg.Disconnect();
        ASSERT_TRUE(PumpUntil([&] { return !response.Seen().empty(); }, 10000));
        EXPECT_EQ("Response to Order 8", response.Seen()[0].substr(0, response.Seen()[0].find('\n')));
        EXPECT_EQ("X2*5*0 ", Lines(m_main.m_listOrder));
        EXPECT_NE(std::string::npos, ReadHistory().name.find(" (8).dat"));
        EXPECT_EQ("<missing>", ReadTestFile(ORDER_IN_FLIGHT_FILE));
        m_main.m_records.SetFiles(nullptr);
        dlg.DestroyWindow();
    }
}

// A server that closes before the order was queued is a failed attempt, retried.
TEST_F(Transmission, ServerClosingBeforeTheOrderIsAFailedAttempt)
{
    CPlaceOrderDlg dlg;
    CreateQuiet(dlg);
    dlg.m_nRetryPeriod = 100000;
    dlg.m_bBusy = true;
    ASSERT_TRUE(dlg.m_socket.Create(0, &dlg, WM_APP));
    dlg.SendMessage(WM_APP, (WPARAM)dlg.m_socket.m_hSocket, SOCKET_EVENT_CLOSE);
    EXPECT_EQ("Failed - The server closed the connection\nAttempt 2, Retrying in 10 seconds", StatusOf(dlg));
    EXPECT_EQ(2, dlg.m_nAttempt);
    EXPECT_FALSE(dlg.m_bEnded);
    dlg.DestroyWindow();
}

// A message cut at a zero byte, and an empty one, are answered "BAD" at once and change nothing.
TEST_F(Transmission, MessagesNotWholeOrEmptyAreAnsweredBad)
{
    AddLine("X1", 3);
    AddLine("X2", 1);
    const std::string messages[] = {std::string("REPLY~X1*3*0~\0~X2*1*0~ORDER NUMBER 8~", 37), ""};
    for (const std::string& message : messages) {
        CPlaceOrderDlg dlg;
        CreateQuiet(dlg);
        ServerSide server(dlg);
        dlg.SendOrder();
        server.TakeMessage();
        server.Send(message);
        EXPECT_STREQ("BAD", dlg.m_wndBiSync.m_strSendQueue);
        EXPECT_TRUE(dlg.m_strReply.IsEmpty());
        dlg.Disconnect();
        dlg.DestroyWindow();
    }
}

// Whatever number the server gives, the history dialog opens the order's file.
TEST_F(ReplyTable, HistoryOfANumberWithFullStopsOpens)
{
    AddLine("X1", 8);
    AddLine("X2", 2);
    CPlaceOrderDlg dlg;
    CreateQuiet(dlg);
    EXPECT_EQ("Response to Order ..\\7..8", Complete(dlg, "REPLY~ORDER NUMBER ..\\7..8~"));
    dlg.DestroyWindow();
    History h = ReadHistory();
    EXPECT_NE(std::string::npos, h.name.find(" (.7.8).dat")) << h.name;

    CHistoryDlg history;
    int nShownRows = -1;
    CTicker ticker([&] {
        if (nShownRows >= 0 || !history.m_hWnd || !history.IsWindowVisible())
            return;
        nShownRows = history.m_list.GetItemCount();
        history.PostMessage(WM_COMMAND, IDCANCEL);
    });
    CWindowPresser date("test_transmission", {IDOK});
    history.DoModal();
    EXPECT_EQ(2, nShownRows);
}

// ---- The response dialog ----

TEST_F(Transmission, ResponseDialogShowsTheLines)
{
    CPlaceOrderDlg dlgPlace;
    Prepare(dlgPlace);
    dlgPlace.m_strOrderNumber = "12345";
    COrderResponseDlg dlg;
    dlg.m_pPlaceOrderDlg = &dlgPlace;
    const char* codes[] = {"R1", "R2"};
    for (const char* code : codes) {
        CDatabaseItem* p = new CDatabaseItem;
        p->m_pszCode = _strdup(code);
        p->m_nQty = 2;
        p->m_pszStatus = _strdup("Ok");
        dlg.m_listResponse.AddItem(p);
    }
    std::string strTitle, strStatus;
    int nRows = -1, nMode = -1;
    bool bReadOnly = false, bEditorShown = true, bCounted = false, bNoCaptionAbove = false;
    CTicker ticker([&] {
        if (!dlg.m_hWnd || bCounted)
            return;
        bCounted = true;
        CString str;
        dlg.GetWindowText(str);
        strTitle = (const char*)str;
        nRows = dlg.m_listResponse.GetItemCount();
        nMode = dlg.m_listResponse.m_nMode;
        bReadOnly = dlg.m_listResponse.m_bReadOnly;
        bEditorShown = dlg.m_listResponse.m_edit.IsWindowVisible();
        bNoCaptionAbove = NoCaptionAbove(dlg.m_hWnd);
        strStatus = (const char*)dlg.m_listResponse.GetItemText(1, 9);
        dlg.PostMessage(WM_APP, 1, 2); // a press on the close button is no click
        dlg.PostMessage(WM_APP, 1, SKIN_NOTIFY_CLICK);
    });
    EXPECT_EQ(IDCANCEL, dlg.DoModal());
    EXPECT_EQ("Response to Order 12345", strTitle);
    EXPECT_EQ(2, nRows);
    EXPECT_EQ(MODE_RESPONSE, nMode);
    EXPECT_TRUE(bReadOnly);
    EXPECT_FALSE(bEditorShown);
    EXPECT_TRUE(bNoCaptionAbove);
    EXPECT_EQ("Ok", strStatus);
    // The order's end has written the history: the dialog writes nothing.
    EXPECT_EQ("<0 files>", ReadHistory().name);
}

// ---- Status line, abort and the modem call states ----

TEST_F(Transmission, SkinTakesTheCaptionFrameAndAll)
{
    CPlaceOrderDlg dlg;
    CreateQuiet(dlg);
    EXPECT_TRUE(NoCaptionAbove(dlg.m_hWnd));
    dlg.DestroyWindow();
}

TEST_F(Transmission, LongStatusTextIsCut)
{
    CPlaceOrderDlg dlg;
    CreateQuiet(dlg);
    std::string strHost(400, 'h');
    dlg.SetStatus("Connecting to server '%s' port %d", strHost.c_str(), 7410);
    EXPECT_EQ("Connecting to server '" + strHost.substr(0, 255 - 22), StatusOf(dlg));
    dlg.DestroyWindow();
}

TEST_F(Transmission, EnterAndEscAskTheAbortQuestion)
{
    AddLine("X1", 3);
    const std::string strCurrent = ReadTestFile("Current.dat");
    CPlaceOrderDlg dlg;
    CreateQuiet(dlg);
    dlg.ShowWindow(SW_SHOWNA);
    {
        CWindowPresser abort("Abort Quelp Order", {IDNO});
        dlg.SendMessage(WM_COMMAND, IDOK); // Enter
        dlg.SendMessage(WM_APP, 1, 2);     // a press on the abort button is no click
        dlg.SendMessage(WM_APP, 1, SKIN_NOTIFY_CLICK);
        std::vector<std::string> seen = abort.Seen();
        ASSERT_EQ(2u, seen.size());
        const std::string strQuestion =
            "*** WARNING: aborting is not advisable ***\r\n\r\nARE YOU SURE you want to abort placing your "
            "order?\r\n\r\nAt busy times Quelp orders can take a few minutes to place.\r\n\r\nAborting and "
            "transmitting again will place you to the back of the queue. This WILL increasing your order "
            "time.\r\n\r\nWaiting is advised.  You will get a message if there is a communication "
            "issues.\r\n\r\nHowever, if you continue to have problems ordering please contact Quelp on 0808 1570123";
        EXPECT_EQ(0u, seen[0].find("Abort Quelp Order\n")) << seen[0];
        EXPECT_NE(std::string::npos, seen[0].find("\n" + strQuestion)) << seen[0];
    }
    EXPECT_TRUE(dlg.IsWindowVisible());
    EXPECT_EQ(0u, Count(LogText(), "* Aborting"));
    {
        CWindowPresser abort("Abort Quelp Order", {IDYES});
        dlg.SendMessage(WM_COMMAND, IDCANCEL); // Esc
        EXPECT_EQ(1u, abort.Seen().size());
    }
    EXPECT_FALSE(dlg.IsWindowVisible());
    EXPECT_EQ(1u, Count(LogText(), "* Aborting... "));
    EXPECT_EQ("X1*3*0 ", Lines(m_main.m_listOrder));
    EXPECT_EQ(strCurrent, ReadTestFile("Current.dat"));
    EXPECT_EQ(41, Settings().m_nOrderNumber);
    EXPECT_TRUE(FilesMatching("History\\*").empty());
    dlg.DestroyWindow();
}

TEST_F(Transmission, DroppedCallIsAFailedAttemptOnlyWhileBusy)
{
    CPlaceOrderDlg dlg;
    CreateQuiet(dlg);
    Settings().m_nCnxType = 1;
    dlg.m_nRetryPeriod = 100000;
    ASSERT_TRUE(dlg.m_bBusy);
    dlg.SendMessage(WM_TAPI_CALLSTATE, LINECALLSTATE_PROCEEDING, 0);
    dlg.SendMessage(WM_TAPI_CALLSTATE, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_BUSY);
    EXPECT_EQ("Failed - Busy\nAttempt 2, Retrying in 10 seconds", StatusOf(dlg));
    EXPECT_FALSE(dlg.m_bBusy);
    // The same call reported again after the tear-down changes nothing.
    dlg.SendMessage(WM_TAPI_CALLSTATE, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NORMAL);
    EXPECT_EQ("Failed - Busy\nAttempt 2, Retrying in 10 seconds", StatusOf(dlg));
    EXPECT_EQ(2, dlg.m_nAttempt);
    Settings().m_nCnxType = 0;
    dlg.DestroyWindow();
}

// A connected call sends the order once; one reported after the tear-down
// (the exchange already ended) sends nothing.
TEST_F(Transmission, ConnectedCallSendsTheOrderOnceWhileBusy)
{
    AddLine("X1", 3);
    CPlaceOrderDlg dlg;
    CreateQuiet(dlg);
    Settings().m_nCnxType = 1;
    dlg.Disconnect();
    dlg.SendMessage(WM_TAPI_CALLSTATE, LINECALLSTATE_CONNECTED, 0);
    EXPECT_EQ(0u, Count(LogText(), "* Sending Order"));
    EXPECT_EQ(BS_DISCONNECTED, dlg.m_wndBiSync.m_nState);
    EXPECT_TRUE(dlg.m_wndBiSync.m_strSendQueue.IsEmpty());
    EXPECT_FALSE(dlg.m_bBusy);

    dlg.Connect(); // no modem line: the attempt waits as if dialling
    ASSERT_TRUE(dlg.m_bBusy);
    dlg.SendMessage(WM_TAPI_CALLSTATE, LINECALLSTATE_CONNECTED, 0);
    dlg.SendMessage(WM_TAPI_CALLSTATE, LINECALLSTATE_CONNECTED, 0);
    EXPECT_EQ(1u, Count(LogText(), "* Sending Order"));
    EXPECT_EQ(ExpectedOrder("*MODEM", ""), (const char*)dlg.m_wndBiSync.m_strSendQueue);
    dlg.Disconnect();
    Settings().m_nCnxType = 0;
    dlg.DestroyWindow();
}

// A call dropped while the engine bids for the line, holds the server off or
// waits for an acknowledgement leaves none of those timers running: they would
// end the whole exchange during the retry, or put a stray byte on the next
// call. The closing timer runs on: it ends an exchange whose server hung up.
TEST_F(Transmission, DroppedCallStopsTheEnginesTimers)
{
    AddLine("X1", 3);
    CPlaceOrderDlg dlg;
    CreateQuiet(dlg);
    Settings().m_nCnxType = 1;
    dlg.m_nRetryPeriod = 100000;
    dlg.Disconnect();
    dlg.Connect();
    dlg.SendMessage(WM_TAPI_CALLSTATE, LINECALLSTATE_CONNECTED, 0);
    ASSERT_EQ(BS_ENQUIRING, dlg.m_wndBiSync.m_nState);
    for (UINT_PTR id : {BISYNC_TIMER_WACK, BISYNC_TIMER_EOT, BISYNC_TIMER_ACK})
        dlg.m_wndBiSync.SetTimer(id, 100000);
    dlg.SendMessage(WM_TAPI_CALLSTATE, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NORMAL);
    EXPECT_EQ(2, dlg.m_nAttempt);
    for (UINT_PTR id : {BISYNC_TIMER_ENQ, BISYNC_TIMER_WACK, BISYNC_TIMER_ACK})
        EXPECT_FALSE(::KillTimer(dlg.m_wndBiSync.m_hWnd, id)) << "timer " << id;
    EXPECT_TRUE(::KillTimer(dlg.m_wndBiSync.m_hWnd, BISYNC_TIMER_EOT));
    // The retry countdown is the dialog's own and goes on.
    EXPECT_TRUE(::KillTimer(dlg.m_hWnd, IDT_RETRY));
    Settings().m_nCnxType = 0;
    dlg.DestroyWindow();
}

// ---- Connection failures over TCP/IP ----

// A port where nothing listens.
int ClosedPort()
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, (sockaddr*)&sa, sizeof(sa));
    int n = sizeof(sa);
    getsockname(s, (sockaddr*)&sa, &n);
    closesocket(s);
    return ntohs(sa.sin_port);
}

// Runs the dialog. Once abortNow() holds (it is asked every 20 ms), or the
// time is up, it is aborted: a test that waits for the end of an exchange
// fails rather than hangs when the end never comes.
INT_PTR RunAbortingWhen(CPlaceOrderDlg& dlg, const std::function<bool()>& abortNow, DWORD dwLimit = 60000)
{
    const DWORD dwStart = GetTickCount();
    bool bAborting = false;
    CTicker ticker([&] {
        if (!bAborting && dlg.m_hWnd && (abortNow() || GetTickCount() - dwStart > dwLimit)) {
            bAborting = true;
            dlg.PostMessage(WM_COMMAND, IDCANCEL);
        }
    });
    CWindowPresser abort("Abort Quelp Order", {IDYES});
    return dlg.DoModal();
}

// The same, aborting once a status holds the text.
INT_PTR RunAbortingOn(CPlaceOrderDlg& dlg, const char* pszStatus, DWORD dwLimit = 60000)
{
    return RunAbortingWhen(
        dlg, [&] { return StatusOf(dlg).find(pszStatus) != std::string::npos; }, dwLimit);
}

TEST_F(Transmission, RefusedConnectionRetriesFiveTimes)
{
    AddLine("X1", 3);
    CPlaceOrderDlg dlg;
    Prepare(dlg);
    dlg.m_nPort = ClosedPort();
    dlg.m_nRetryPeriod = 5;
    EXPECT_EQ(IDCANCEL, RunAbortingOn(dlg, "Given up"));

    const std::string strConnecting = "Connecting to server '127.0.0.1' port " + std::to_string(dlg.m_nPort);
    const std::string strFailed = "Failed - Connection refused\n";
    std::vector<std::string> expected;
    for (int nAttempt = 1; nAttempt <= 5; nAttempt++) {
        expected.push_back(strConnecting);
        if (nAttempt == 5)
            break;
        for (int n = 10; n >= 0; n--)
            expected.push_back(strFailed + "Attempt " + std::to_string(nAttempt + 1) + ", Retrying in " +
                               std::to_string(n) + " seconds");
    }
    expected.push_back(strFailed + "Given up after 5 attempts\nCheck Settings, or contact Quelp on 0808 1570123");
    const std::string strLog = LogText();
    EXPECT_EQ(expected, Statuses(strLog));
    EXPECT_EQ(5u, Count(strLog, "* Connecting"));
    EXPECT_EQ(5, dlg.m_nAttempt);
    EXPECT_EQ("X1*3*0 ", Lines(m_main.m_listOrder));
    EXPECT_TRUE(FilesMatching("History\\*").empty());
}

// A connect that fails at once waits for the connect time-out, then retries.
TEST_F(Transmission, ImmediateConnectFailureWaitsForTheTimeOut)
{
    CPlaceOrderDlg dlg;
    Prepare(dlg);
    dlg.m_strHost = "";
    dlg.m_nConnectTimeout = 200;
    dlg.m_nRetryPeriod = 100000;
    const DWORD dwStart = GetTickCount();
    EXPECT_EQ(IDCANCEL, RunAbortingOn(dlg, "Attempt 2"));
    EXPECT_GE(GetTickCount() - dwStart, 150u);
    std::vector<std::string> expected = {
        "Connecting to server '' port 7410",
        "Aborted: unable to connect to server\n'Invalid argument' (10022)\n",
        "Failed - Connection Timed out...\nAttempt 2, Retrying in 10 seconds",
    };
    EXPECT_EQ(expected, Statuses(LogText()));
}

// A server message beyond the limit is not collected further: the exchange
// ends as a failed one.
TEST_F(Transmission, OversizedServerMessageEndsTheExchange)
{
    AddLine("X1", 3);
    CPlaceOrderDlg dlg;
    CreateQuiet(dlg);
    CWindowPresser response("Response to Order", {IDCANCEL});
    dlg.m_wndBiSync.SetState(BS_IDLE);
    dlg.ReceiveFromLink("\x05", 1); // the server bids
    ASSERT_EQ(BS_ENQUIRY, dlg.m_wndBiSync.m_nState);
    // Blocks of 266 bytes, each differing from the one before (else it would be taken for a repeat).
    int nBlocks = 0;
    while (dlg.m_wndBiSync.m_nState != BS_DISCONNECTED && nBlocks < 5000) {
        std::string block(266, (char)('A' + nBlocks % 2));
        BYTE bcc = BISYNC_ETB;
        for (char c : block)
            bcc ^= (BYTE)c;
        std::string frame = "\x02" + block + "\x17" + std::string(1, (char)bcc);
        dlg.ReceiveFromLink(frame.data(), (int)frame.size());
        nBlocks++;
        if (nBlocks % 64 == 0)
            PumpFor(0);
    }
    EXPECT_EQ(MAX_SERVER_MESSAGE / 266 + 1, nBlocks);
    EXPECT_LE(dlg.m_wndBiSync.m_strMessage.GetLength(), MAX_SERVER_MESSAGE + 266);
    ASSERT_TRUE(PumpUntil([&] { return !response.Seen().empty(); }, 10000));
    PumpFor(100);
    EXPECT_EQ(1u, Count(LogText(), "* Server message larger than 1048576 bytes: exchange ended"));
    History h = ReadHistory();
    EXPECT_NE(std::string::npos, h.name.find(" (failed).dat")) << h.name;
    ASSERT_EQ(1u, h.lines.size());
    EXPECT_EQ("Failed", h.lines[0].substr(h.lines[0].rfind('\t') + 1));
    EXPECT_EQ("X1*3*0 ", Lines(m_main.m_listOrder));
    dlg.DestroyWindow();
}

// Bytes that complete no block count against the limit too, and the trace lines that wait for
// the hidden trace control stay bounded while they come.
TEST_F(Transmission, BytesWithoutAMessageEndTheExchangeAndTheWaitingTraceIsBounded)
{
    AddLine("X1", 3);
    CPlaceOrderDlg dlg;
    CreateQuiet(dlg);
    CWindowPresser response("Response to Order", {IDCANCEL});
    dlg.m_wndBiSync.SetState(BS_IDLE);
    dlg.ReceiveFromLink("\x05", 1); // the server bids, then sends a block that never ends
    dlg.ReceiveFromLink("\x02", 1);
    ASSERT_EQ(BS_DATA_START, dlg.m_wndBiSync.m_nState);
    const std::string chunk(256, 'J');
    long long nFed = 2;
    int nMostWaiting = 0;
    while (dlg.m_wndBiSync.m_nState != BS_DISCONNECTED && nFed < 4LL * MAX_SERVER_BYTES) {
        dlg.ReceiveFromLink(chunk.data(), (int)chunk.size());
        nFed += (long long)chunk.size();
        nMostWaiting = std::max(nMostWaiting, dlg.m_wndBiSync.m_strPending.GetLength());
    }
    EXPECT_GT(nFed, (long long)MAX_SERVER_BYTES);
    EXPECT_LE(nFed, (long long)MAX_SERVER_BYTES + (long long)chunk.size());
    EXPECT_LE(nMostWaiting, TRACE_PENDING_LIMIT + 4096);
    ASSERT_TRUE(PumpUntil([&] { return !response.Seen().empty(); }, 10000));
    PumpFor(100);
    EXPECT_EQ(1u, Count(LogText(), "* More than 2097152 bytes received without a server message: exchange ended"));
    EXPECT_EQ("X1*3*0 ", Lines(m_main.m_listOrder));
    dlg.DestroyWindow();
}

// ---- A whole exchange with a server of the test's own ----

// Past the check byte of the frame whose STX is at nStart (it ends at ETB or ETX); npos while it is not all there.
size_t FrameEnd(const std::string& bytes, size_t nStart)
{
    const size_t nEnd = bytes.find_first_of("\x17\x03", nStart + 1);
    return nEnd == std::string::npos || nEnd + 1 >= bytes.size() ? std::string::npos : nEnd + 2;
}

// The supplier's end of the block protocol on a loopback port of its own, served from the test's thread
// over non-blocking sockets: it takes the bid, acknowledges each whole frame (ACK1 first, then in turn)
// and closes the connection at the client's EOT, without a reply.
class CLoopbackSupplier
{
public:
    CLoopbackSupplier()
    {
        sockaddr_in sa = {};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int nSize = sizeof(sa);
        u_long nNonBlocking = 1;
        if (bind(m_listener, (sockaddr*)&sa, sizeof(sa)) == 0 && listen(m_listener, 1) == 0 &&
            ioctlsocket(m_listener, FIONBIO, &nNonBlocking) == 0 &&
            getsockname(m_listener, (sockaddr*)&sa, &nSize) == 0)
            m_nPort = ntohs(sa.sin_port);
    }
    ~CLoopbackSupplier()
    {
        if (m_peer != INVALID_SOCKET)
            closesocket(m_peer);
        closesocket(m_listener);
    }
    CLoopbackSupplier(const CLoopbackSupplier&) = delete;
    CLoopbackSupplier& operator=(const CLoopbackSupplier&) = delete;

    // 0 when it could not listen.
    int Port() const { return m_nPort; }
    // Every byte taken from the client so far.
    const std::string& Received() const { return m_received; }

    // Takes what has arrived, answering nothing.
    void Drain()
    {
        char buffer[1024];
        int n;
        while (m_peer != INVALID_SOCKET && (n = recv(m_peer, buffer, sizeof(buffer), 0)) > 0)
            m_received.append(buffer, n);
    }
    // Takes the client's connection and what has arrived, and answers it.
    void Serve()
    {
        u_long nNonBlocking = 1;
        if (m_peer == INVALID_SOCKET && !m_bClosed) {
            m_peer = accept(m_listener, nullptr, nullptr);
            if (m_peer != INVALID_SOCKET)
                ioctlsocket(m_peer, FIONBIO, &nNonBlocking);
        }
        Drain();
        while (m_peer != INVALID_SOCKET && m_nAnswered < m_received.size()) {
            const BYTE ch = (BYTE)m_received[m_nAnswered];
            size_t nNext = m_nAnswered + 1;
            if (ch == BISYNC_ENQ) {
                SendAck('0');
            } else if (ch == BISYNC_STX) {
                nNext = FrameEnd(m_received, m_nAnswered);
                if (nNext == std::string::npos)
                    return;
                SendAck(m_nFrames++ % 2 ? '0' : '1');
            } else if (ch == BISYNC_EOT) {
                closesocket(m_peer);
                m_peer = INVALID_SOCKET;
                m_bClosed = true;
            }
            m_nAnswered = nNext;
        }
    }

private:
    void SendAck(char chNumber)
    {
        const char ack[2] = {BISYNC_DLE, chNumber};
        send(m_peer, ack, sizeof(ack), 0);
    }

    SOCKET m_listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    SOCKET m_peer = INVALID_SOCKET;
    int m_nPort = 0;
    bool m_bClosed = false;
    std::string m_received;
    size_t m_nAnswered = 0; // bytes of m_received answered
    int m_nFrames = 0;
};

// The record says that the order's last block went before any byte of that block reaches the server: as
// it is written, the server has the bid and each frame before the last, whole, and nothing more. Over a
// real loopback connection, for orders of one block and more.
TEST_F(Transmission, TheLastBlockIsOnRecordBeforeAnyOfItReachesTheServer)
{
    for (int nBlocks : {1, 2, 3}) {
        SCOPED_TRACE(std::to_string(nBlocks) + " block(s)");
        m_main.m_listOrder.RemoveAll();
        AddLine("L0", 1);
        for (int i = 1; ExpectedOrder("*INET", "").size() <= (size_t)(nBlocks - 1) * BISYNC_MAX_SEND_DATA; i++)
            AddLine(("L" + std::to_string(i)).c_str(), 1);
        CLoopbackSupplier supplier;
        ASSERT_NE(0, supplier.Port());
        CTestOrderFiles files;
        int nRecorded = 0;
        std::string strAtRecord;
        files.m_onWrite = [&](OrderWrite what) {
            if (what != WRITE_LAST_BLOCK_GONE)
                return;
            nRecorded++;
            supplier.Drain();
            strAtRecord = supplier.Received();
        };
        m_main.m_records.SetFiles(&files);
        CPlaceOrderDlg dlg;
        Prepare(dlg);
        dlg.m_nPort = supplier.Port();
        CWindowPresser response("Response to Order", {IDCANCEL});
        // The supplier is served at every tick; it never asks for the abort itself.
        auto serve = [&] {
            supplier.Serve();
            return false;
        };
        EXPECT_EQ(IDCANCEL, RunAbortingWhen(dlg, serve, 30000));
        m_main.m_records.SetFiles(nullptr);
        ASSERT_EQ(1u, response.Seen().size()) << StatusOf(dlg);
        EXPECT_EQ("Response to Order <unconfirmed>", response.Seen()[0].substr(0, response.Seen()[0].find('\n')));

        // The line carried the bid, the frames in order, each with its check byte, and the end of the text.
        const std::string& strLine = supplier.Received();
        ASSERT_FALSE(strLine.empty());
        EXPECT_EQ(BISYNC_ENQ, strLine[0]);
        std::string strText;
        size_t nLastFrame = std::string::npos;
        size_t nPos = 1;
        int nFrames = 0;
        while (nPos < strLine.size() && strLine[nPos] == BISYNC_STX) {
            const size_t nEnd = FrameEnd(strLine, nPos);
            ASSERT_NE(std::string::npos, nEnd) << "frame " << nFrames + 1 << " is not whole";
            nFrames++;
            BYTE bcc = 0;
            for (size_t i = nPos + 1; i < nEnd - 1; i++)
                bcc ^= (BYTE)strLine[i];
            EXPECT_EQ(bcc, (BYTE)strLine[nEnd - 1]) << "check byte of frame " << nFrames;
            EXPECT_EQ(nFrames < nBlocks ? BISYNC_ETB : BISYNC_ETX, (int)strLine[nEnd - 2])
                << "end of frame " << nFrames;
            strText += strLine.substr(nPos + 1, nEnd - nPos - 3);
            nLastFrame = nPos;
            nPos = nEnd;
        }
        EXPECT_EQ("\x04", strLine.substr(nPos)) << "after frame " << nFrames;
        EXPECT_EQ(nBlocks, nFrames);
        EXPECT_EQ(ExpectedOrder("*INET", ""), strText);

        EXPECT_EQ(1, nRecorded);
        EXPECT_EQ(strLine.substr(0, nLastFrame), strAtRecord)
            << "what the server had as the record said that the last block was going";
    }
}

// ---- Dial-up ----

const char kDialupKey[] = "SOFTWARE\\Quelp Pharmaceutical Suppliers\\Carvelo\\Dialup";
const char kRasEntryKey[] = "Software\\Carvelo\\Dialup\\Phonebook\\Vorl Dialup";
// Letters that never appear in the hex of the protected form.
const char kSecret[] = "wxyz";

std::string RegText(HKEY hRoot, const std::string& strKey, const char* pszValue)
{
    char buffer[4096];
    DWORD cb = sizeof(buffer);
    if (RegGetValueA(hRoot, strKey.c_str(), pszValue, RRF_RT_REG_SZ, nullptr, buffer, &cb) != ERROR_SUCCESS)
        return "<missing>";
    return buffer;
}

DWORD RegNumber(const std::string& strKey, const char* pszValue)
{
    DWORD dw = 0xDEADBEEF, cb = sizeof(dw);
    RegGetValueA(HKEY_CURRENT_USER, strKey.c_str(), pszValue, RRF_RT_REG_DWORD, nullptr, &dw, &cb);
    return dw;
}

// Every text value under a key and its subkeys, as "name=value".
void CollectTexts(HKEY hParent, const std::string& strKey, std::vector<std::string>& texts)
{
    HKEY hKey = nullptr;
    if (RegOpenKeyExA(hParent, strKey.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return;
    for (DWORD i = 0; i < 1000; i++) {
        char szName[256];
        BYTE data[4096];
        DWORD cchName = sizeof(szName), cbData = sizeof(data) - 1, dwType = 0;
        if (RegEnumValueA(hKey, i, szName, &cchName, nullptr, &dwType, data, &cbData) != ERROR_SUCCESS)
            break;
        data[cbData] = 0;
        texts.push_back(std::string(szName) + "=" + std::string((const char*)data, cbData));
    }
    for (DWORD i = 0; i < 1000; i++) {
        char szName[256];
        DWORD cchName = sizeof(szName);
        if (RegEnumKeyExA(hKey, i, szName, &cchName, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        CollectTexts(hKey, szName, texts);
    }
    RegCloseKey(hKey);
}

// Every value of this run's registry that holds the text.
std::vector<std::string> RegistryValuesWith(const char* pszText)
{
    std::vector<std::string> texts, found;
    CollectTexts(HKEY_CURRENT_USER, "", texts);
    for (const std::string& text : texts)
        if (text.find(pszText) != std::string::npos)
            found.push_back(text);
    return found;
}

// The values of the Dialup subkey (of the machine's settings key by default), made afresh.
void WriteDialup(const std::vector<std::pair<const char*, std::string>>& values, HKEY hRoot = HKEY_LOCAL_MACHINE)
{
    RegDeleteTreeA(hRoot, kDialupKey);
    HKEY hKey;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(hRoot, kDialupKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hKey, nullptr));
    for (const auto& value : values)
        RegSetValueExA(hKey, value.first, 0, REG_SZ, (const BYTE*)value.second.c_str(), (DWORD)value.second.size() + 1);
    RegCloseKey(hKey);
}

const std::vector<std::pair<const char*, std::string>> kDialupValues = {
    {DIALUP_NUMBER, "5550199"},
    {DIALUP_LOCAL_NUMBER, "555-0100"},
    {DIALUP_USER_NAME, "abcd"},
    {DIALUP_PASSWORD, kSecret},
};

// The same with one value changed.
std::vector<std::pair<const char*, std::string>> DialupValuesWith(const char* pszName, const std::string& strText)
{
    std::vector<std::pair<const char*, std::string>> values = kDialupValues;
    for (auto& value : values)
        if (strcmp(value.first, pszName) == 0)
            value.second = strText;
    return values;
}

// While it lives, the machine's keys (HKEY_LOCAL_MACHINE) are a key of their own, apart from the
// user's, with the system's cryptography settings that the data protection reads.
class CMachineKeyApart
{
public:
    CMachineKeyApart()
    {
        RegDeleteTreeA(HKEY_CURRENT_USER, kMachine);
        EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, kMachine, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                                 &m_hMachine, nullptr));
        HKEY hCrypto;
        EXPECT_EQ(ERROR_SUCCESS,
                  RegCreateKeyExA(m_hMachine, kCryptoKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hCrypto, nullptr));
        EXPECT_EQ(ERROR_SUCCESS, RegCopyTreeA(HKEY_LOCAL_MACHINE, kCryptoKey, hCrypto));
        RegCloseKey(hCrypto);
        EXPECT_EQ(ERROR_SUCCESS, RegOverridePredefKey(HKEY_LOCAL_MACHINE, m_hMachine));
    }
    ~CMachineKeyApart()
    {
        // Back to the run's one key, which the user's keys still are.
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, g_pSandbox->Key());
        RegCloseKey(m_hMachine);
        RegDeleteTreeA(HKEY_CURRENT_USER, kMachine);
    }

private:
    static constexpr const char* kMachine = "Machine";
    static constexpr const char* kCryptoKey = "Software\\Microsoft\\Cryptography";
    HKEY m_hMachine = nullptr;
};

// While it lives, a key may be read and not written by anyone.
class CReadOnlyKey
{
public:
    CReadOnlyKey(HKEY hRoot, const char* pszKey) : m_hRoot(hRoot), m_strKey(pszKey)
    {
        EXPECT_TRUE(Set("D:P(A;;KR;;;WD)"));
    }
    ~CReadOnlyKey() { Set("D:P(A;;KA;;;WD)"); }

private:
    bool Set(const char* pszSddl)
    {
        PSECURITY_DESCRIPTOR pSD = nullptr;
        HKEY hKey = nullptr;
        bool bOK = ConvertStringSecurityDescriptorToSecurityDescriptorA(pszSddl, SDDL_REVISION_1, &pSD, nullptr) &&
                   RegOpenKeyExA(m_hRoot, m_strKey.c_str(), 0, WRITE_DAC, &hKey) == ERROR_SUCCESS &&
                   RegSetKeySecurity(hKey, DACL_SECURITY_INFORMATION, pSD) == ERROR_SUCCESS;
        if (hKey)
            RegCloseKey(hKey);
        LocalFree(pSD);
        return bOK;
    }
    HKEY m_hRoot;
    std::string m_strKey;
};

TEST(RasText, StateTexts)
{
    const std::pair<DWORD, const char*> cases[] = {
        {0, "Opening Port"},
        {1, "Port Opened"},
        {2, "Dialing Connection"},
        {3, "DeviceConnected"},
        {4, "All Devices Connected"},
        {5, "Authenticating"},
        {6, "Authenticate Notify"},
        {7, "Authenticate Retry"},
        {8, "Authenticate Callback"},
        {9, "Authenticate Change Password"},
        {10, "Authenticate Project"},
        {11, "Authenticating Link Speed"},
        {12, "Authenticate Acknolledge"},
        {13, "Retrying Authentication"},
        {14, "Authenticated"},
        {15, "Preparing for Callback"},
        {16, "Wating for Modem Reset"},
        {17, "Wating for Callback"},
        {18, "Projected"},
        {0x1000, "Interactive"},
        {0x1001, "Retry Authentication"},
        {0x1002, "Callback Set By Caller"},
        {0x1003, "Password Expired"},
        {0x2000, "Connected"},
        {0x2001, "Disconnected"},
        {19, "<unknown state>"},
        {0xFFF, "<unknown state>"},
        {0x1004, "<unknown state>"},
        {0x2002, "<unknown state>"},
        {0xFFFFFFFF, "<unknown state>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, GetRasStateText((RASCONNSTATE)c.first)) << std::hex << c.first;
}

TEST(RasText, ErrorTextFromRasThenTheSystem)
{
    // RAS's own texts.
    EXPECT_EQ("The phone line is busy.", GetRasErrorText(ERROR_LINE_BUSY));
    EXPECT_EQ("The system could not detect the carrier.", GetRasErrorText(ERROR_NO_CARRIER));

    // A code RAS has no text for: the system's message.
    char szRas[512] = "";
    EXPECT_NE(0u, RasGetErrorStringA(ERROR_FILE_NOT_FOUND, szRas, sizeof(szRas)));
    char szSystem[512] = "";
    ASSERT_NE(0u,
              FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_FILE_NOT_FOUND,
                             MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), szSystem, sizeof(szSystem), nullptr));
    EXPECT_EQ(szSystem, GetRasErrorText(ERROR_FILE_NOT_FOUND));

    // Neither knows it.
    EXPECT_EQ("Unknown error 536875572", GetRasErrorText(0x20001234));
}

// The world of a dial-up attempt: no Dialup settings, no phone book, a modem no line has.
class DialUpDialog : public Transmission
{
protected:
    void SetUp() override
    {
        Transmission::SetUp();
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, kDialupKey);
        RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Carvelo\\Dialup");
        Settings().m_bRasConnection = 1;
        Settings().m_strDevice = "No Such Modem";
        Settings().m_strRasDialPrefix = "9,";
    }

    static bool EntryWritten()
    {
        HKEY hKey;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, kRasEntryKey, 0, KEY_READ, &hKey) != ERROR_SUCCESS)
            return false;
        RegCloseKey(hKey);
        return true;
    }
};

TEST_F(DialUpDialog, EntryAndParametersAsWrittenThenTheDialFails)
{
    WriteDialup(kDialupValues);
    CPlaceOrderDlg dlg;
    Prepare(dlg);
    dlg.m_nRetryPeriod = 100000;
    ASSERT_TRUE(dlg.Create(IDD_PLACEORDER_DIALOG));
    ASSERT_TRUE(PumpUntil([&] { return StatusOf(dlg).find("Failed") != std::string::npos; }, 20000));

    const std::string strError = "A device was specified that does not exist.";
    const std::vector<std::string> expected = {
        "Creating RAS connection",
        "Dialing RAS Connection",
        "Opening Port",
        "Failed - " + strError + "\nAttempt 2, Retrying in 10 seconds",
    };
    const std::string strLog = LogText();
    EXPECT_EQ(expected, Statuses(strLog));
    EXPECT_EQ(1u, Count(strLog, "  ----- ras dial failed - '" + strError + "'\n"));
    EXPECT_EQ(1u, Count(strLog, "* closing Ras connection\n"));
    EXPECT_EQ(0u, Count(strLog, "failed to close ras connection"));
    EXPECT_EQ(nullptr, dlg.m_hRasConn);
    EXPECT_EQ(RegisterWindowMessageA("RasDialEvent"), dlg.m_uRasDialEventMsg);

    // The entry and the dial as the dial-up stand-in keeps them.
    EXPECT_EQ(1768u, dlg.m_rasEntry.dwSize);
    EXPECT_EQ(0x318u, RegNumber(kRasEntryKey, "Options"));
    EXPECT_EQ("555-0100", RegText(HKEY_CURRENT_USER, kRasEntryKey, "LocalPhoneNumber"));
    EXPECT_EQ(4u, RegNumber(kRasEntryKey, "NetProtocols"));
    EXPECT_EQ(1u, RegNumber(kRasEntryKey, "FramingProtocol"));
    EXPECT_EQ("modem", RegText(HKEY_CURRENT_USER, kRasEntryKey, "DeviceType"));
    EXPECT_EQ("No Such Modem", RegText(HKEY_CURRENT_USER, kRasEntryKey, "DeviceName"));
    const std::string strLastDial = std::string(kRasEntryKey) + "\\LastDial";
    EXPECT_EQ("9,5550199", RegText(HKEY_CURRENT_USER, strLastDial, "PhoneNumber"));
    EXPECT_EQ("", RegText(HKEY_CURRENT_USER, strLastDial, "CallbackNumber"));
    EXPECT_EQ("abcd", RegText(HKEY_CURRENT_USER, strLastDial, "UserName"));
    EXPECT_EQ("", RegText(HKEY_CURRENT_USER, strLastDial, "Domain"));

    // The password written in the clear is kept protected from its first use on.
    const std::string strStored = RegText(HKEY_LOCAL_MACHINE, kDialupKey, DIALUP_PASSWORD);
    EXPECT_EQ(0u, strStored.find(DIALUP_PROTECTED_PREFIX)) << strStored;
    char szSecret[PWLEN + 1] = "";
    EXPECT_TRUE(UnprotectSecret(strStored.c_str(), szSecret, sizeof(szSecret)));
    EXPECT_STREQ(kSecret, szSecret);
    EXPECT_EQ(std::vector<std::string>(), RegistryValuesWith(kSecret));
    EXPECT_EQ(0u, Count(strLog, kSecret));
    dlg.DestroyWindow();
}

TEST_F(DialUpDialog, PasswordKeptProtectedAndUsed)
{
    {
        SCOPED_TRACE("no Dialup key");
        CDialupSettings dialup;
        EXPECT_EQ(CDialupSettings::DIALUP_OK, dialup.Load());
        EXPECT_STREQ("", dialup.m_strNumber);
        EXPECT_STREQ("", dialup.m_strLocalNumber);
        EXPECT_STREQ("", dialup.m_strUserName);
        EXPECT_STREQ("", dialup.m_szPassword);
    }

    WriteDialup(kDialupValues);
    std::string strStored;
    {
        SCOPED_TRACE("written in the clear");
        CDialupSettings dialup;
        EXPECT_EQ(CDialupSettings::DIALUP_OK, dialup.Load());
        EXPECT_STREQ("5550199", dialup.m_strNumber);
        EXPECT_STREQ("555-0100", dialup.m_strLocalNumber);
        EXPECT_STREQ("abcd", dialup.m_strUserName);
        EXPECT_STREQ(kSecret, dialup.m_szPassword);
        EXPECT_FALSE(dialup.m_bLeftInClear);
        strStored = RegText(HKEY_LOCAL_MACHINE, kDialupKey, DIALUP_PASSWORD);
        EXPECT_EQ(0u, strStored.find(DIALUP_PROTECTED_PREFIX)) << strStored;
        EXPECT_EQ(std::vector<std::string>(), RegistryValuesWith(kSecret));
    }
    {
        SCOPED_TRACE("kept protected");
        CDialupSettings dialup;
        EXPECT_EQ(CDialupSettings::DIALUP_OK, dialup.Load());
        EXPECT_STREQ(kSecret, dialup.m_szPassword);
        EXPECT_EQ(strStored, RegText(HKEY_LOCAL_MACHINE, kDialupKey, DIALUP_PASSWORD));

        // The dial parameters carry it.
        CPlaceOrderDlg dlg;
        CreateQuiet(dlg);
        RASDIALPARAMSA params;
        memset(&params, 0x55, sizeof(params));
        ASSERT_TRUE(dlg.FillRasDialParams(dialup, params));
        EXPECT_EQ(sizeof(RASDIALPARAMSA), params.dwSize);
        EXPECT_STREQ("Vorl Dialup", params.szEntryName);
        EXPECT_STREQ("9,5550199", params.szPhoneNumber);
        EXPECT_STREQ("", params.szCallbackNumber);
        EXPECT_STREQ("abcd", params.szUserName);
        EXPECT_STREQ(kSecret, params.szPassword);
        EXPECT_STREQ("", params.szDomain);
        // A prefix and number that together outgrow the field.
        Settings().m_strRasDialPrefix = std::string(RAS_MaxPhoneNumber - 6, '9').c_str();
        EXPECT_FALSE(dlg.FillRasDialParams(dialup, params));
        dlg.DestroyWindow();
    }

    const std::string strLong(300, '5');
    struct Case {
        const char* name;
        const char* value;
        std::string text;
        CDialupSettings::Result result;
        const char* password;
    } cases[] = {
        {"protected elsewhere", DIALUP_PASSWORD, std::string((const char*)ProtectSecret("qrst")),
         CDialupSettings::DIALUP_OK, "qrst"},
        {"not protected here", DIALUP_PASSWORD, DIALUP_PROTECTED_PREFIX "0123456789abcdef",
         CDialupSettings::DIALUP_SECRET_UNREADABLE, ""},
        {"not hex", DIALUP_PASSWORD, DIALUP_PROTECTED_PREFIX "xyz1", CDialupSettings::DIALUP_SECRET_UNREADABLE, ""},
        {"empty protected", DIALUP_PASSWORD, DIALUP_PROTECTED_PREFIX, CDialupSettings::DIALUP_SECRET_UNREADABLE, ""},
        {"password too long", DIALUP_PASSWORD, strLong, CDialupSettings::DIALUP_TOO_LONG, ""},
        {"number too long", DIALUP_NUMBER, strLong.substr(0, RAS_MaxPhoneNumber + 1), CDialupSettings::DIALUP_TOO_LONG,
         ""},
        {"number that fits", DIALUP_NUMBER, strLong.substr(0, RAS_MaxPhoneNumber), CDialupSettings::DIALUP_OK, kSecret},
        {"own number too long", DIALUP_LOCAL_NUMBER, strLong, CDialupSettings::DIALUP_TOO_LONG, ""},
        {"user name too long", DIALUP_USER_NAME, strLong, CDialupSettings::DIALUP_TOO_LONG, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteDialup(DialupValuesWith(c.value, c.text));
        CDialupSettings dialup;
        EXPECT_EQ(c.result, dialup.Load());
        EXPECT_STREQ(c.password, dialup.m_szPassword);
        if (strcmp(c.value, DIALUP_PASSWORD) == 0) {
            EXPECT_EQ(c.text, RegText(HKEY_LOCAL_MACHINE, kDialupKey, DIALUP_PASSWORD));
        }
    }
}

// Expandable texts are read expanded; one that expands beyond its field does not fit it. An expandable password
// is kept protected as any in the clear.
TEST_F(DialUpDialog, ExpandableTextsAreReadExpanded)
{
    SetEnvironmentVariableA("CARVELO_TEST_DIALUP", "5550177");
    SetEnvironmentVariableA("CARVELO_TEST_LONG", std::string(RAS_MaxPhoneNumber + 1, '5').c_str());
    struct Case {
        const char* pszName;
        const char* pszStored;
        CDialupSettings::Result result;
        const char* pszNumber;
        const char* pszPassword;
    };
    const Case cases[] = {
        {DIALUP_NUMBER, "0,%CARVELO_TEST_DIALUP%", CDialupSettings::DIALUP_OK, "0,5550177", kSecret},
        {DIALUP_NUMBER, "%CARVELO_TEST_LONG%", CDialupSettings::DIALUP_TOO_LONG, "", ""},
        {DIALUP_PASSWORD, "%CARVELO_TEST_DIALUP%", CDialupSettings::DIALUP_OK, "5550199", "5550177"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pszName) + " " + c.pszStored);
        WriteDialup(kDialupValues);
        HKEY hKey;
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDialupKey, 0, KEY_SET_VALUE, &hKey));
        RegSetValueExA(hKey, c.pszName, 0, REG_EXPAND_SZ, (const BYTE*)c.pszStored, (DWORD)strlen(c.pszStored) + 1);
        RegCloseKey(hKey);
        CDialupSettings dialup;
        EXPECT_EQ(c.result, dialup.Load());
        EXPECT_STREQ(c.pszNumber, dialup.m_strNumber);
        EXPECT_STREQ(c.pszPassword, dialup.m_szPassword);
    }
    const std::string strStored = RegText(HKEY_LOCAL_MACHINE, kDialupKey, DIALUP_PASSWORD);
    char szSecret[PWLEN + 1] = "";
    EXPECT_TRUE(UnprotectSecret(strStored.c_str(), szSecret, sizeof(szSecret))) << strStored;
    EXPECT_STREQ("5550177", szSecret);
    SetEnvironmentVariableA("CARVELO_TEST_DIALUP", nullptr);
    SetEnvironmentVariableA("CARVELO_TEST_LONG", nullptr);
}

// The machine's Dialup key is read when there is one, the user's only when there is not; a password in
// the clear is kept protected in the key it was read from.
TEST_F(DialUpDialog, MachineDialupKeyComesBeforeTheUsers)
{
    CMachineKeyApart apart;
    WriteDialup({{DIALUP_NUMBER, "5550111"},
                 {DIALUP_LOCAL_NUMBER, "555-0111"},
                 {DIALUP_USER_NAME, "machine"},
                 {DIALUP_PASSWORD, "mmmm"}},
                HKEY_LOCAL_MACHINE);
    WriteDialup({{DIALUP_NUMBER, "5550222"},
                 {DIALUP_LOCAL_NUMBER, "555-0222"},
                 {DIALUP_USER_NAME, "user"},
                 {DIALUP_PASSWORD, "uuuu"}},
                HKEY_CURRENT_USER);
    // After "both keys" the machine's key goes, and the user's is read.
    const struct {
        const char* pszName;
        const char* pszNumber;
        const char* pszLocalNumber;
        const char* pszUserName;
        const char* pszPassword;
        HKEY hRead;  // its password is protected now
        HKEY hOther; // its password is as it was
        const char* pszOther;
    } cases[] = {
        {"both keys", "5550111", "555-0111", "machine", "mmmm", HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, "uuuu"},
        {"the user's key only", "5550222", "555-0222", "user", "uuuu", HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE,
         "<missing>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        CDialupSettings dialup;
        EXPECT_EQ(CDialupSettings::DIALUP_OK, dialup.Load());
        EXPECT_STREQ(c.pszNumber, dialup.m_strNumber);
        EXPECT_STREQ(c.pszLocalNumber, dialup.m_strLocalNumber);
        EXPECT_STREQ(c.pszUserName, dialup.m_strUserName);
        EXPECT_STREQ(c.pszPassword, dialup.m_szPassword);
        EXPECT_EQ(0u, RegText(c.hRead, kDialupKey, DIALUP_PASSWORD).find(DIALUP_PROTECTED_PREFIX));
        EXPECT_EQ(c.pszOther, RegText(c.hOther, kDialupKey, DIALUP_PASSWORD));
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, kDialupKey);
    }
    RegDeleteTreeA(HKEY_CURRENT_USER, kDialupKey);
}

// A password in the clear that the account may not write back protected is used as it is, and the
// trace says so without it.
TEST_F(DialUpDialog, PasswordThatCannotBeStoredProtectedIsUsedAndTraced)
{
    WriteDialup(kDialupValues);
    CReadOnlyKey readOnly(HKEY_LOCAL_MACHINE, kDialupKey);
    {
        CDialupSettings dialup;
        EXPECT_EQ(CDialupSettings::DIALUP_OK, dialup.Load());
        EXPECT_TRUE(dialup.m_bLeftInClear);
        EXPECT_STREQ(kSecret, dialup.m_szPassword);
        EXPECT_EQ(kSecret, RegText(HKEY_LOCAL_MACHINE, kDialupKey, DIALUP_PASSWORD));
        CPlaceOrderDlg dlg;
        CreateQuiet(dlg);
        RASDIALPARAMSA params;
        ASSERT_TRUE(dlg.FillRasDialParams(dialup, params));
        EXPECT_STREQ(kSecret, params.szPassword);
        dlg.DestroyWindow();
    }

    RemoveFolder("Logs"); // the attempt's log is the only one
    CPlaceOrderDlg dlg;
    Prepare(dlg);
    dlg.m_nRetryPeriod = 100000;
    ASSERT_TRUE(dlg.Create(IDD_PLACEORDER_DIALOG));
    ASSERT_TRUE(PumpUntil([&] { return StatusOf(dlg).find("Failed") != std::string::npos; }, 20000));
    const std::string strLog = LogText();
    // The dial went ahead with the settings as they are.
    const std::vector<std::string> statuses = Statuses(strLog);
    ASSERT_GE(statuses.size(), 2u);
    EXPECT_EQ("Dialing RAS Connection", statuses[1]);
    EXPECT_EQ("9,5550199", RegText(HKEY_CURRENT_USER, std::string(kRasEntryKey) + "\\LastDial", "PhoneNumber"));
    EXPECT_EQ(1u, Count(strLog, "* The dial-up password could not be stored protected\n"));
    EXPECT_EQ(0u, Count(strLog, kSecret));
    EXPECT_EQ(kSecret, RegText(HKEY_LOCAL_MACHINE, kDialupKey, DIALUP_PASSWORD));
    dlg.DestroyWindow();
}

// Settings that do not fit the dial-up fields end the attempt before anything is dialled.
TEST_F(DialUpDialog, InvalidConfigurationEndsTheAttempt)
{
    struct Case {
        const char* name;
        const char* value;
        std::string text;
        std::string device;
        const char* trace;
    } cases[] = {
        {"number too long", DIALUP_NUMBER, std::string(200, '5'), "No Such Modem", nullptr},
        {"password unreadable", DIALUP_PASSWORD, DIALUP_PROTECTED_PREFIX "00ff", "No Such Modem",
         "* The dial-up password cannot be read on this machine\n"},
        {"device name too long", "", "", std::string(RAS_MaxDeviceName + 1, 'M'), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveFolder("Logs");
        RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Carvelo\\Dialup");
        WriteDialup(DialupValuesWith(c.value, c.text));
        Settings().m_strDevice = c.device.c_str();
        CPlaceOrderDlg dlg;
        Prepare(dlg);
        dlg.m_nRetryPeriod = 10;
        ASSERT_TRUE(dlg.Create(IDD_PLACEORDER_DIALOG));
        PumpFor(300);
        const std::string strLog = LogText();
        const std::vector<std::string> expected = {"Creating RAS connection",
                                                   "Invalid dial-up configuration in settings.\n\nAborted."};
        EXPECT_EQ(expected, Statuses(strLog));
        if (c.trace) {
            EXPECT_EQ(1u, Count(strLog, c.trace));
        }
        EXPECT_EQ(0u, Count(strLog, "could not be stored protected"));
        EXPECT_FALSE(EntryWritten());
        EXPECT_EQ(1, dlg.m_nAttempt);
        EXPECT_EQ(nullptr, dlg.m_hRasConn);
        dlg.DestroyWindow();
    }
}

// A dial that RAS refuses at once is not retried: the user aborts.
TEST_F(DialUpDialog, RefusedDialIsNotRetried)
{
    // No dial-up number, no prefix and no number of the entry: nothing to dial.
    Settings().m_strRasDialPrefix = "";
    CPlaceOrderDlg dlg;
    Prepare(dlg);
    dlg.m_nRetryPeriod = 10;
    ASSERT_TRUE(dlg.Create(IDD_PLACEORDER_DIALOG));
    PumpFor(300);
    const std::string strError = WithoutCR(GetRasErrorText(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(strError.empty());
    const std::vector<std::string> expected = {"Creating RAS connection", "Dialing RAS Connection", strError};
    EXPECT_EQ(expected, Statuses(LogText()));
    EXPECT_TRUE(EntryWritten());
    EXPECT_EQ(1, dlg.m_nAttempt);
    EXPECT_EQ(nullptr, dlg.m_hRasConn);
    dlg.DestroyWindow();
}

// The router takes the notification message to OnRasDialEvent, which acts only while there is a connection.
TEST_F(DialUpDialog, NotificationsOfTheConnection)
{
    CPlaceOrderDlg dlg;
    CreateQuiet(dlg);
    dlg.m_nRetryPeriod = 100000;
    dlg.m_nPort = ClosedPort();
    const UINT uMsg = RegisterWindowMessageA(RASDIALEVENT);
    // Until an attempt has registered it, the message is not taken.
    EXPECT_EQ(0, dlg.SendMessage(uMsg, RASCS_PortOpened, 0));
    dlg.m_uRasDialEventMsg = uMsg;

    // None from a connection already hung up.
    EXPECT_EQ(1, dlg.SendMessage(uMsg, RASCS_PortOpened, 0));
    EXPECT_EQ(1, dlg.SendMessage(uMsg, RASCS_ConnectDevice, ERROR_LINE_BUSY));
    EXPECT_EQ("Invalid modem device configuration in settings.\n\nAborted.", StatusOf(dlg));
    EXPECT_EQ(1, dlg.m_nAttempt);

    // A handle RAS does not know: its hang-up fails, and it is forgotten all the same.
    const HRASCONN hUnknown = (HRASCONN)(ULONG_PTR)0x7654;
    dlg.m_hRasConn = hUnknown;
    EXPECT_EQ(1, dlg.SendMessage(uMsg, RASCS_PortOpened, 0));
    EXPECT_EQ("Port Opened", StatusOf(dlg));
    EXPECT_EQ(1, dlg.SendMessage(uMsg, 0x77, 0));
    EXPECT_EQ("<unknown state>", StatusOf(dlg));
    EXPECT_EQ(1, dlg.SendMessage(uMsg, RASCS_ConnectDevice, ERROR_LINE_BUSY));
    EXPECT_EQ("Failed - The phone line is busy.\nAttempt 2, Retrying in 10 seconds", StatusOf(dlg));
    EXPECT_EQ(nullptr, dlg.m_hRasConn);
    std::string strLog = LogText();
    EXPECT_EQ(1u, Count(strLog, "  ----- ras dial failed - 'The phone line is busy.'\n"));
    EXPECT_EQ(1u, Count(strLog, "* closing Ras connection\n"));
    EXPECT_EQ(1u, Count(strLog, " ---- failed to close ras connection, error - " +
                                    WithoutCR(GetRasErrorText(ERROR_INVALID_HANDLE)) + "\n"));

    // Connected: the socket connects to the server.
    dlg.m_hRasConn = hUnknown;
    EXPECT_EQ(1, dlg.SendMessage(uMsg, RASCS_Connected, 0));
    EXPECT_EQ("Connecting to server '127.0.0.1' port " + std::to_string(dlg.m_nPort), StatusOf(dlg));
    EXPECT_EQ(hUnknown, dlg.m_hRasConn);
    dlg.DestroyWindow();
}

// With the modem connection type the dial-up flag changes nothing: the modem is used.
TEST_F(DialUpDialog, ModemTypeMakesNoDialUp)
{
    WriteDialup(kDialupValues);
    CPlaceOrderDlg dlg;
    CreateQuiet(dlg);
    const std::vector<std::string> expected = {"Invalid modem device configuration in settings.\n\nAborted."};
    EXPECT_EQ(expected, Statuses(LogText()));
    EXPECT_FALSE(EntryWritten());
    EXPECT_EQ(0u, dlg.m_uRasDialEventMsg);
    EXPECT_EQ(kSecret, RegText(HKEY_LOCAL_MACHINE, kDialupKey, DIALUP_PASSWORD));
    dlg.DestroyWindow();
}

// ---- Whole exchanges with the order-server simulator (test_e2e_transmission.py) ----

class OrderServer : public Transmission
{
protected:
    void SetUp() override
    {
        const char* pszPort = getenv("CARVELO_ORDER_SERVER_PORT");
        if (!pszPort)
            GTEST_SKIP() << "run by test_e2e_transmission.py with the order-server simulator";
        m_nServerPort = atoi(pszPort);
        Transmission::SetUp();
    }

    // The simulator answers with
    // REPLY~X1*5*3~X2*0*7~X3*2*0~X4*1*1~ORDER NUMBER 77~FLAGS +P~MEMO Thank you~.
    void AddReplyLines()
    {
        AddLine("X1", 8);
        AddLine("X2", 3);
        AddLine("X3", 2);
        AddLine("X4", 1);
    }

    int m_nServerPort = 0;
};

TEST_F(OrderServer, WholeExchange)
{
    AddReplyLines();
    m_main.m_strNotes = "Please deliver before 10";
    WriteTestFile("order.txt", ExpectedOrder("*INET", "ORDER NOTES Please deliver before 10~"));
    CPlaceOrderDlg dlg;
    Prepare(dlg);
    dlg.m_nPort = m_nServerPort;
    CWindowPresser memo("test_transmission", {IDOK});
    CWindowPresser response("Response to Order", {IDCANCEL});
    EXPECT_EQ(IDCANCEL, RunAbortingOn(dlg, "Given up"));

    ASSERT_EQ(1u, memo.Seen().size());
    EXPECT_NE(std::string::npos, memo.Seen()[0].find("\nThank you"));
    ASSERT_EQ(1u, response.Seen().size());
    EXPECT_EQ("Response to Order 77", response.Seen()[0].substr(0, response.Seen()[0].find('\n')));
    EXPECT_EQ("X1*3*1 X2*3*2 X4*1*3 ", Lines(m_main.m_listOrder));
    EXPECT_TRUE(m_main.m_listOrder.m_bShowPrice);
    EXPECT_EQ("X1\t30\t2.500000\t3\t0.000000\tProduct X1\t1\n"
              "X2\t30\t2.500000\t3\t0.000000\tProduct X2\t2\n"
              "X4\t30\t2.500000\t1\t0.000000\tProduct X4\t3\n",
              ReadTestFile("Current.dat"));
    History h = ReadHistory();
    EXPECT_NE(std::string::npos, h.name.find(" (77).dat")) << h.name;
    std::vector<std::string> expected = {
        "X1\t30\t2.500000\t8\t0.000000\tProduct X1\t5 Ordered",
        "X2\t30\t2.500000\t3\t0.000000\tProduct X2\tOut Of Stock",
        "X3\t30\t2.500000\t2\t0.000000\tProduct X3\tOk",
        "X4\t30\t2.500000\t1\t0.000000\tProduct X4\tItem Not Found",
    };
    EXPECT_EQ(expected, h.lines);
    EXPECT_EQ(42, Settings().m_nOrderNumber);

    const std::string strLog = LogText();
    std::vector<std::string> statuses = DistinctStatuses(strLog);
    std::vector<std::string> expectedStatuses = {
        "Connecting to server '127.0.0.1' port " + std::to_string(m_nServerPort),
        "Connected",
        "Transmitting Order. Please Wait!\n** NOTE: This could take a few minutes at busy times. **",
        "Receiving response.",
        "Disconnected from the server.",
    };
    EXPECT_EQ(expectedStatuses, statuses);
    EXPECT_EQ(1u, Count(strLog, "* Sending Order (TCP/IP)"));
    EXPECT_EQ(1u, Count(strLog, "B. Disconnecting"));
}

TEST_F(OrderServer, AbortWhileTheServerIsSilent)
{
    AddReplyLines();
    const std::string strCurrent = ReadTestFile("Current.dat");
    CPlaceOrderDlg dlg;
    Prepare(dlg);
    dlg.m_nPort = m_nServerPort;
    int nStage = 0;
    const DWORD dwStart = GetTickCount();
    DWORD dwAsked = 0;
    bool bStillBidding = false;
    CTicker ticker([&] {
        if (nStage == 0 && dlg.m_hWnd &&
            (StatusOf(dlg).find("Transmitting Order") != std::string::npos || GetTickCount() - dwStart > 60000)) {
            nStage = 1; // asked, answered No
            dwAsked = GetTickCount();
            dlg.PostMessage(WM_COMMAND, IDCANCEL);
        } else if (nStage == 1 && GetTickCount() - dwAsked > 500) {
            nStage = 2; // asked again, answered Yes
            bStillBidding = dlg.m_wndBiSync.m_nState == BS_ENQUIRING;
            dlg.PostMessage(WM_COMMAND, IDCANCEL);
        }
    });
    CWindowPresser abort("Abort Quelp Order", {IDNO, IDYES});
    EXPECT_EQ(IDCANCEL, dlg.DoModal());
    EXPECT_EQ(2u, abort.Seen().size());
    EXPECT_TRUE(bStillBidding);
    EXPECT_EQ(1u, Count(LogText(), "* Aborting... "));
    EXPECT_EQ("X1*8*0 X2*3*0 X3*2*0 X4*1*0 ", Lines(m_main.m_listOrder));
    EXPECT_EQ(strCurrent, ReadTestFile("Current.dat"));
    EXPECT_EQ(41, Settings().m_nOrderNumber);
    EXPECT_TRUE(FilesMatching("History\\*").empty());
}

// The server takes the order and closes the connection without a reply: it may have
// the order, so the order is kept and shown as unconfirmed.
TEST_F(OrderServer, ServerClosesAfterTakingTheOrder)
{
    AddReplyLines();
    WriteTestFile("order.txt", ExpectedOrder("*INET", ""));
    const std::string strCurrent = ReadTestFile("Current.dat");
    CPlaceOrderDlg dlg;
    Prepare(dlg);
    dlg.m_nPort = m_nServerPort;
    CWindowPresser response("Response to Order", {IDCANCEL});
    EXPECT_EQ(IDCANCEL, RunAbortingOn(dlg, "Given up"));
    ASSERT_EQ(1u, response.Seen().size());
    EXPECT_EQ("Response to Order <unconfirmed>", response.Seen()[0].substr(0, response.Seen()[0].find('\n')));
    EXPECT_EQ("X1*8*0 X2*3*0 X3*2*0 X4*1*0 ", Lines(m_main.m_listOrder));
    EXPECT_EQ(strCurrent, ReadTestFile("Current.dat"));
    EXPECT_EQ(42, Settings().m_nOrderNumber);
    History h = ReadHistory();
    EXPECT_NE(std::string::npos, h.name.find(" (unconfirmed).dat")) << h.name;
    ASSERT_EQ(4u, h.lines.size());
    for (const std::string& line : h.lines)
        EXPECT_EQ("Not Confirmed", line.substr(line.rfind('\t') + 1));
}

// ---- Over the fake modem and our telephony provider (test_e2e_transmission.py) ----

class Modem : public Transmission
{
protected:
    void SetUp() override
    {
        const char* pszPort = getenv("CARVELO_MODEM_PORT");
        if (!pszPort)
            GTEST_SKIP() << "run by test_e2e_transmission.py with a fake modem";
        Transmission::SetUp();
        // The provider's one line, in this run's registry.
        HKEY hKey;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Carvelo\\Telephony\\Lines\\0", 0,
                                                 nullptr, 0, KEY_ALL_ACCESS, nullptr, &hKey, nullptr));
        auto setString = [&](const char* pszName, const char* pszValue) {
            RegSetValueExA(hKey, pszName, 0, REG_SZ, (const BYTE*)pszValue, (DWORD)strlen(pszValue) + 1);
        };
        auto setDword = [&](const char* pszName, DWORD dw) {
            RegSetValueExA(hKey, pszName, 0, REG_DWORD, (const BYTE*)&dw, sizeof(dw));
        };
        setString("Name", "Fake Modem T");
        setString("Port", pszPort);
        // No echo: what the program still writes after the carrier is lost must not hide the modem's NO CARRIER.
        setString("Init", "ATE0");
        setDword("DialTimeout", 10);
        setDword("GuardTime", 200);
        RegCloseKey(hKey);
        ASSERT_TRUE(theTapiLineApp.Initialize(GetModuleHandleA(nullptr)))
            << (LPCSTR)theTapiLineApp.GetErrorText(theTapiLineApp.m_lResult);
        ASSERT_EQ(1u, theTapiLineApp.m_dwNumDevs);
        SelectModemLine(0);
        Settings().m_nCnxType = 1;
    }
};

// The call drops while the reply comes in, after the server took the order: no call sends
// the order again, and the exchange ends as unconfirmed.
TEST_F(Modem, CallDroppedWhileTheReplyComesInEndsUnconfirmed)
{
    AddLine("X1", 8);
    AddLine("X2", 3);
    WriteTestFile("order.txt", ExpectedOrder("*MODEM", ""));
    CPlaceOrderDlg dlg;
    Prepare(dlg);
    dlg.m_nRetryPeriod = 20;
    CWindowPresser response("Response to Order", {IDCANCEL});
    EXPECT_EQ(IDCANCEL, RunAbortingOn(dlg, "Given up"));

    ASSERT_EQ(1u, response.Seen().size());
    EXPECT_EQ("Response to Order <unconfirmed>", response.Seen()[0].substr(0, response.Seen()[0].find('\n')));
    EXPECT_EQ("X1*8*0 X2*3*0 ", Lines(m_main.m_listOrder));
    EXPECT_EQ(1, dlg.m_nAttempt);
    const std::string strLog = LogText();
    EXPECT_EQ(1u, Count(strLog, "* Sending Order\n"));
    EXPECT_EQ(1u, Count(strLog, "* Connecting\n"));
    EXPECT_EQ(0u, Count(strLog, "Attempt 2"));
    History h = ReadHistory();
    EXPECT_NE(std::string::npos, h.name.find(" (unconfirmed).dat")) << h.name;
    EXPECT_EQ(2u, h.lines.size());
    EXPECT_FALSE(dlg.m_modem.m_hComm.load());
    EXPECT_EQ(0u, dlg.m_modem.m_hLine);
}

// ---- Dial-up over the fake modem, then TCP/IP to the simulator (test_e2e_transmission.py) ----

class DialUp : public Modem
{
protected:
    void SetUp() override
    {
        Modem::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const std::string strPort = TestEnv("CARVELO_ORDER_SERVER_PORT");
        ASSERT_FALSE(strPort.empty());
        m_nServerPort = atoi(strPort.c_str());
        Settings().m_nCnxType = 0;
        Settings().m_bRasConnection = 1;
        Settings().m_strDevice = "Fake Modem T";
        Settings().m_strRasDialPrefix = "9,";
        WriteDialup(kDialupValues);
        // The simulator answers with REPLY~X1*8*0~X2*3*0~ORDER NUMBER 88~.
        AddLine("X1", 8);
        AddLine("X2", 3);
    }

    // The fake modem's log (its path comes from the script) holds the text.
    static bool ModemLogHas(const char* pszText)
    {
        return ReadTestFile(TestEnv("CARVELO_MODEM_LOG")).find(pszText) != std::string::npos;
    }

    // The order arrived, the response showed, the lines are gone and the log holds no password.
    void CheckDelivered(CPlaceOrderDlg& dlg, const CWindowPresser& response)
    {
        ASSERT_EQ(1u, response.Seen().size());
        EXPECT_EQ("Response to Order 88", response.Seen()[0].substr(0, response.Seen()[0].find('\n')));
        EXPECT_EQ("", Lines(m_main.m_listOrder));
        EXPECT_EQ(nullptr, dlg.m_hRasConn);
        EXPECT_EQ(0u, Count(LogText(), kSecret));
    }

    // The statuses of a dial that connects, and of the exchange after it.
    std::vector<std::string> ConnectedStatuses() const
    {
        return {"Creating RAS connection",
                "Dialing RAS Connection",
                "Opening Port",
                "Port Opened",
                "Dialing Connection",
                "DeviceConnected",
                "All Devices Connected",
                "Authenticating",
                "Authenticated",
                "Connected",
                "Connecting to server '127.0.0.1' port " + std::to_string(m_nServerPort),
                "Connected",
                "Transmitting Order. Please Wait!\n** NOTE: This could take a few minutes at busy times. **",
                "Receiving response.",
                "Disconnected from the server."};
    }

    int m_nServerPort = 0;
};

TEST_F(DialUp, OrderOverDialUp)
{
    WriteTestFile("order.txt", ExpectedOrder("*RAS", ""));
    CPlaceOrderDlg dlg;
    Prepare(dlg);
    dlg.m_nPort = m_nServerPort;
    CWindowPresser response("Response to Order", {IDCANCEL});
    EXPECT_EQ(IDCANCEL, RunAbortingOn(dlg, "Given up"));
    CheckDelivered(dlg, response);
    EXPECT_EQ(std::vector<std::string>(), RegistryValuesWith(kSecret));
    const std::string strLog = LogText();
    EXPECT_EQ(ConnectedStatuses(), DistinctStatuses(strLog));
    EXPECT_EQ(1u, Count(strLog, "* closing Ras connection\n"));
    EXPECT_EQ(1u, Count(strLog, "* Sending Order (TCP/IP)\n"));
    EXPECT_TRUE(PumpUntil([] { return ModemLogHas("\"text\": \"ATH\""); }, 20000));
}

// A busy line fails the attempt; the retry writes the entry again (a change
// made to it meanwhile does not last) and dials again.
TEST_F(DialUp, BusyDialIsRetried)
{
    WriteTestFile("order.txt", ExpectedOrder("*RAS", ""));
    CPlaceOrderDlg dlg;
    Prepare(dlg);
    dlg.m_nPort = m_nServerPort;
    dlg.m_nRetryPeriod = 20;
    bool bEntryChanged = false;
    CWindowPresser response("Response to Order", {IDCANCEL});
    EXPECT_EQ(IDCANCEL, RunAbortingWhen(dlg, [&] {
                  const std::string strStatus = StatusOf(dlg);
                  if (!bEntryChanged && strStatus.find("Retrying in") != std::string::npos) {
                      bEntryChanged = true;
                      EXPECT_EQ(ERROR_SUCCESS, RegSetKeyValueA(HKEY_CURRENT_USER, kRasEntryKey, "DeviceName", REG_SZ,
                                                               "Changed Elsewhere", 18));
                  }
                  return strStatus.find("Given up") != std::string::npos;
              }));
    EXPECT_TRUE(bEntryChanged);
    CheckDelivered(dlg, response);
    EXPECT_EQ(std::vector<std::string>(), RegistryValuesWith(kSecret));
    EXPECT_EQ(2, dlg.m_nAttempt);
    EXPECT_EQ("Fake Modem T", RegText(HKEY_CURRENT_USER, kRasEntryKey, "DeviceName"));

    const std::string strLog = LogText();
    std::vector<std::string> expected = ConnectedStatuses();
    const std::vector<std::string> dialling(expected.begin(), expected.begin() + 5);
    for (int n = 10; n >= 0; n--)
        expected.insert(expected.begin() + (10 - n),
                        "Failed - The phone line is busy.\nAttempt 2, Retrying in " + std::to_string(n) + " seconds");
    expected.insert(expected.begin(), dialling.begin(), dialling.end());
    EXPECT_EQ(expected, DistinctStatuses(strLog));
    EXPECT_EQ(1u, Count(strLog, "  ----- ras dial failed - 'The phone line is busy.'\n"));
    EXPECT_EQ(2u, Count(strLog, "* closing Ras connection\n"));
}

// An abort while the modem dials hangs the dial-up connection up.
TEST_F(DialUp, AbortWhileDiallingHangsUp)
{
    CPlaceOrderDlg dlg;
    Prepare(dlg);
    dlg.m_nPort = m_nServerPort;
    EXPECT_EQ(IDCANCEL, RunAbortingWhen(dlg, [] { return ModemLogHas("\"event\": \"dial\""); }));
    const std::string strLog = LogText();
    EXPECT_EQ(1u, Count(strLog, "* Aborting... \n"));
    EXPECT_EQ(1u, Count(strLog, "* closing Ras connection\n"));
    EXPECT_EQ("Dialing Connection", Statuses(strLog).back());
    EXPECT_EQ(nullptr, dlg.m_hRasConn);
    EXPECT_EQ("X1*8*0 X2*3*0 ", Lines(m_main.m_listOrder));
    EXPECT_TRUE(FilesMatching("History\\*").empty());
    EXPECT_TRUE(PumpUntil([] { return ModemLogHas("\"text\": \"ATH\""); }, 20000));
}

// The dial-up flag with the modem connection type: a modem call, no dial-up.
TEST_F(DialUp, ModemTypeMakesAModemCall)
{
    Settings().m_nCnxType = 1;
    WriteTestFile("order.txt", ExpectedOrder("*RAS", ""));
    CPlaceOrderDlg dlg;
    Prepare(dlg);
    CWindowPresser response("Response to Order", {IDCANCEL});
    EXPECT_EQ(IDCANCEL, RunAbortingOn(dlg, "Given up"));
    CheckDelivered(dlg, response);
    const std::string strLog = LogText();
    const std::vector<std::string> expected = {
        "Dialing '555-0100'", "Connected...",
        "Transmitting Order. Please Wait!\n** NOTE: This could take a few minutes at busy times. **",
        "Receiving response.", "Disconnected from the server."};
    EXPECT_EQ(expected, DistinctStatuses(strLog));
    EXPECT_EQ(0u, Count(strLog, "Ras connection"));
    EXPECT_EQ("<missing>", RegText(HKEY_CURRENT_USER, kRasEntryKey, "DeviceName"));
    EXPECT_EQ(0u, dlg.m_uRasDialEventMsg);
    // Nothing read the dial-up settings.
    EXPECT_EQ(kSecret, RegText(HKEY_LOCAL_MACHINE, kDialupKey, DIALUP_PASSWORD));
}

} // namespace
