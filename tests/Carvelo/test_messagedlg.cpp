// The skinned message box: its results, the default skin's keys, and what it looks like.
#include "Carvelo/MessageDlg.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

namespace
{

const UINT WM_TEST_ACT = WM_APP + 50;

// Runs an action from inside the dialog's modal loop once it is up.
class CTestMessageDlg : public CMessageDlg
{
public:
    std::function<void(CTestMessageDlg&)> m_action;

    BOOL OnInitDialog() override
    {
        BOOL bResult = CMessageDlg::OnInitDialog();
        // The message is posted rather than handled here, so the action runs only once DoModal's
        // loop dispatches it, after OnInitDialog has returned; EndDialog and the keys posted by
        // actions then reach a dialog that is fully set up.
        PostMessage(WM_TEST_ACT);
        return bResult;
    }

    // Exposes the protected skin so actions can look elements up by id: 100 holds the text and 2
    // is the Yes button.
    CSkin& Skin() { return m_skin; }

protected:
    LRESULT OnAct(WPARAM, LPARAM)
    {
        // An empty action leaves the dialog waiting for input, so every test sets one that ends
        // it, posts a key or clicks.
        if (m_action)
            m_action(*this);
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTestMessageDlg, CMessageDlg)
ON_MESSAGE(WM_TEST_ACT, OnAct)
END_MESSAGE_MAP()

// The text of a BITMAP element, which the element keeps in its NORMAL image.
struct CElementText : CSkinBitmapElement {
    static const char* Of(CSkinElement* pElement)
    {
        // Naming m_imgNormal through the derived class is what lets this code read a protected
        // base member of another object; the pointer's type still names the base class.
        CSkinImage CSkinBitmapElement::*pNormal = &CElementText::m_imgNormal;
        CSkinBitmapElement* pBitmap = dynamic_cast<CSkinBitmapElement*>(pElement);
        // Returns nullptr when the element is missing or is not a bitmap element, so callers must
        // check before copying.
        return pBitmap ? (pBitmap->*pNormal).m_text.GetText() : nullptr;
    }
};

void PostKey(HWND hWnd, UINT nMsg, WPARAM nVk)
{
    // The lParam carries a repeat count of 1; for WM_KEYUP, bits 30 and 31 are also set (previous
    // state down, transition to up), as in a real release.
    PostMessageA(hWnd, nMsg, nVk, nMsg == WM_KEYUP ? 0xC0000001 : 1);
}

class MessageDlg : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitTestControls();
        std::string source = TestEnv("CARVELO_SOURCE_DIR");
        ASSERT_FALSE(source.empty());
        // The old directory is kept so TearDown can restore it and a test can build its own skin
        // folder beside it.
        GetCurrentDirectoryA(sizeof(m_szOldDir), m_szOldDir);
        // The dialog loads its skin by relative path, so the working directory picks the sample
        // skin.
        ASSERT_TRUE(SetCurrentDirectoryA((source + "/sample").c_str()));
    }
    void TearDown() override { SetCurrentDirectoryA(m_szOldDir); }

    INT_PTR Run(bool bOkOnly, std::function<void(CTestMessageDlg&)> action, const char* pszText = "Question?")
    {
        CTestMessageDlg dlg;
        dlg.m_bOkOnly = bOkOnly;
        dlg.m_strText = pszText;
        dlg.m_action = std::move(action);
        // Returns whatever code ended the modal loop, which the tests compare against the expected
        // result.
        return dlg.DoModal();
    }

    char m_szOldDir[MAX_PATH] = "";
};

TEST_F(MessageDlg, StartsAsTheYesNoFormWithoutText)
{
    CMessageDlg dlg;
    EXPECT_FALSE(dlg.m_bOkOnly);
    EXPECT_TRUE(dlg.m_strText.IsEmpty());
    EXPECT_STREQ(dlg.GetRuntimeClass()->m_lpszClassName, "CMessageDlg");
}

struct ResultCase {
    const char* pszName;
    bool bOkOnly;
    std::function<void(HWND)> answer;
    INT_PTR nResult;
};

TEST_F(MessageDlg, Results)
{
    // Ids 2 and 1 are Yes and No (or the OK-only button); 3 matches no button. Cases whose first
    // step should not end the dialog then post Enter or Esc, so an answer that is wrongly taken
    // shows up as a different result instead of a hang.
    const ResultCase cases[] = {
        {"Yes button", false, [](HWND h) { SendMessageA(h, WM_APP, 2, SKIN_NOTIFY_CLICK); }, IDYES},
        {"No button", false, [](HWND h) { SendMessageA(h, WM_APP, 1, SKIN_NOTIFY_CLICK); }, IDCANCEL},
        {"Enter", false, [](HWND h) { PostKey(h, WM_KEYDOWN, VK_RETURN); }, IDOK},
        {"Esc", false, [](HWND h) { PostKey(h, WM_KEYDOWN, VK_ESCAPE); }, IDCANCEL},
        {"key Y", false, [](HWND h) { PostKey(h, WM_KEYUP, 'Y'); }, IDYES},
        {"key N", false, [](HWND h) { PostKey(h, WM_KEYUP, 'N'); }, IDCANCEL},
        {"a press on Yes is no click", false,
         [](HWND h) {
             // A press followed by a hover is not a click: only the later Esc ends the dialog, so
             // IDYES here would mean the press had counted.
             SendMessageA(h, WM_APP, 2, SKIN_NOTIFY_LBUTTON);
             SendMessageA(h, WM_APP, 2, SKIN_NOTIFY_HOVER);
             PostKey(h, WM_KEYDOWN, VK_ESCAPE);
         },
         IDCANCEL},
        {"an unknown button", false,
         [](HWND h) {
             SendMessageA(h, WM_APP, 3, SKIN_NOTIFY_CLICK);
             PostKey(h, WM_KEYDOWN, VK_RETURN);
         },
         IDOK},
        {"OK-only: its button", true, [](HWND h) { SendMessageA(h, WM_APP, 1, SKIN_NOTIFY_CLICK); }, IDCANCEL},
        {"OK-only: key O", true, [](HWND h) { PostKey(h, WM_KEYUP, 'O'); }, IDCANCEL},
        {"OK-only: Enter", true, [](HWND h) { PostKey(h, WM_KEYDOWN, VK_RETURN); }, IDOK},
        {"OK-only: Y is no key of its", true,
         [](HWND h) {
             PostKey(h, WM_KEYUP, 'Y');
             PostKey(h, WM_KEYDOWN, VK_RETURN);
         },
         IDOK},
    };
    for (const ResultCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(Run(c.bOkOnly, [&](CTestMessageDlg& dlg) { c.answer(dlg.m_hWnd); }), c.nResult);
    }
}

TEST_F(MessageDlg, ShowsItsTextInElement100OfItsSection)
{
    for (bool bOkOnly : {false, true}) {
        SCOPED_TRACE(bOkOnly ? "OK-only" : "Yes/No");
        std::string text, yes;
        Run(
            bOkOnly,
            [&](CTestMessageDlg& dlg) {
                if (const char* psz = CElementText::Of(dlg.Skin().FindElement(100)))
                    text = psz;
                // The OK-only form's section has no element 2, which is how the test tells the two
                // forms apart.
                yes = dlg.Skin().FindElement(2) ? "has Yes" : "no Yes";
                dlg.EndDialog(IDCANCEL);
            },
            "Do you want to send this order?");
        EXPECT_EQ(text, "Do you want to send this order?");
        EXPECT_EQ(yes, bOkOnly ? "no Yes" : "has Yes");
    }
}

TEST_F(MessageDlg, SectionWithoutElement100ShowsNoText)
{
    // Returns to the starting directory so that "notext" is created there, away from the sample
    // tree.
    ASSERT_TRUE(SetCurrentDirectoryA(m_szOldDir));
    CreateDirectoryA("notext", nullptr);
    CreateDirectoryA("notext/Skin", nullptr);
    // Only a full-size white rectangle and a hotkey mapping Y to id 2: there is no element 100,
    // yet pressing Y must still give IDYES.
    WriteTestFile("notext/Skin/skin.ini", "[YesNoDialog]\r\nRECTANGLE { NORMAL { X 0 Y 0 XE 0R YE 0B "
                                          "FILL { COLOR { 0xFFFFFF } } } }\r\nHOTKEY { 2 Y }\r\nEND\r\n");
    ASSERT_TRUE(SetCurrentDirectoryA("notext"));
    bool bElement = true;
    INT_PTR nResult = Run(false, [&](CTestMessageDlg& dlg) {
        bElement = dlg.Skin().FindElement(100) != nullptr;
        PostKey(dlg.m_hWnd, WM_KEYUP, 'Y');
    });
    EXPECT_FALSE(bElement);
    EXPECT_EQ(nResult, IDYES);
}

// Both forms, painted by the default skin, saved as PNGs in the build folder.
TEST_F(MessageDlg, BothFormsAreSavedAsPictures)
{
    std::string folder = TestEnv("CARVELO_BINARY_DIR") + "/screenshots";
    CreateDirectoryA(folder.c_str(), nullptr);
    struct Form {
        bool bOkOnly;
        const char* pszText;
        const char* pszFile;
    };
    for (const Form& form : {Form{false, "Do you want to send this order?", "MessageDialogYesNo.png"},
                             Form{true, "No Matching Records Found", "MessageDialogOk.png"}}) {
        SCOPED_TRACE(form.pszFile);
        std::string path = folder + "/" + form.pszFile;
        // Removing any earlier picture means the existence check below proves this run wrote it.
        DeleteFileA(path.c_str());
        std::set<DWORD> colours;
        int w = 0, h = 0;
        Run(
            form.bOkOnly,
            [&](CTestMessageDlg& dlg) {
                // Puts the dialog on screen without resizing it, then pumps messages for 300 ms so
                // the skin has painted before the capture.
                dlg.SetWindowPos(nullptr, 700, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
                dlg.UpdateWindow();
                PumpFor(300);
                std::vector<DWORD> pixels = CaptureWindow(dlg.m_hWnd, w, h);
                colours.insert(pixels.begin(), pixels.end());
                EXPECT_TRUE(WriteTestPng(path, w, h, pixels));
                dlg.EndDialog(IDCANCEL);
            },
            form.pszText);
        EXPECT_NE(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
        // The template's size in the dialog font, and a face drawn by the skin rather than one plain colour.
        EXPECT_GT(w, 186);
        EXPECT_GT(h, 66);
        EXPECT_GT(colours.size(), 20u);
    }
}

} // namespace
