// The trace control of the transmission dialog, as its template makes it: every
// line logged to the screen is in the control whenever the control is read, and a
// long line stays one line.
#include "Carvelo/resource.h"
#include "Server/BiSyncWnd.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

class TraceControl : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitTestControls();
        ASSERT_TRUE(m_dlg.Create(IDD_PLACEORDER_DIALOG));
        ASSERT_TRUE(m_trace.SubclassDlgItem(IDC_EDIT_BISYNC, &m_dlg));
    }
    void TearDown() override { m_dlg.DestroyWindow(); }

    std::string Text() const
    {
        CString s;
        m_trace.GetWindowText(s);
        return (const char*)s;
    }
    int Lines() const { return (int)m_trace.SendMessage(EM_GETLINECOUNT); }
    // The text of a line as the control gives it, without its header.
    std::string LineText(int nLine) const
    {
        char sz[1024];
        *(WORD*)sz = (WORD)(sizeof(sz) - 1);
        int n = (int)m_trace.SendMessage(EM_GETLINE, nLine, (LPARAM)sz);
        std::string s(sz, n);
        size_t nEnd = s.find("> ");
        return nEnd == std::string::npos ? s : s.substr(nEnd + 2);
    }

    CDialog m_dlg{IDD_PLACEORDER_DIALOG};
    CBiSyncWnd m_trace;
};

TEST_F(TraceControl, LongLineStaysOneLine)
{
    const std::string strLong(600, 'B');
    m_trace.Log(8, "Client: %s\r\n", strLong.c_str());
    m_trace.Log(8, "next\r\n");
    EXPECT_EQ(Lines(), 3); // the two lines and the empty one after them
    EXPECT_EQ(LineText(0), "Client: " + strLong);
    EXPECT_EQ(LineText(1), "next");
}

TEST_F(TraceControl, EveryLineLoggedIsThereWhenTheControlIsRead)
{
    m_trace.Log(8, "one\r\n");
    m_trace.Log(0x10, "file only\r\n");
    m_trace.Log(0x8008, "{STX}data");
    m_trace.Log(0x8008, "{ETX}\r\n");
    std::string strFirst = Text();
    EXPECT_NE(strFirst.find("> one\r\n"), std::string::npos);
    EXPECT_EQ(strFirst.find("file only"), std::string::npos);
    EXPECT_EQ(strFirst.substr(strFirst.size() - 16), "{STX}data{ETX}\r\n");

    // Lines logged since the control was last read come after the others.
    m_trace.Log(8, "two\r\n");
    EXPECT_EQ(Lines(), 4);
    EXPECT_EQ(LineText(2), "two");
    std::string strSecond = Text();
    ASSERT_EQ(strSecond.rfind(strFirst, 0), 0u);
    std::string strAdded = strSecond.substr(strFirst.size());
    EXPECT_EQ(strAdded.rfind("  2 <", 0), 0u) << strAdded;
    EXPECT_EQ(strAdded.substr(strAdded.size() - 7), "> two\r\n");
}

} // namespace
