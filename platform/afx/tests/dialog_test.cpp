// Dialogs with data exchange, modeless and scripted modal; property sheets modeless and
// scripted; message boxes through the prompt seam; a framework application inside a DLL.
#include "win_test_support.h"

#include "afx_test_ids.h"

#include <gtest/gtest.h>

namespace {

class CTestDialog : public CDialog {
public:
    CTestDialog() : CDialog(IDD_TEST) {}
    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Text(pDX, IDC_NAME, m_name);
        DDX_Text(pDX, IDC_NUMBER, m_number);
        DDV_MinMaxInt(pDX, m_number, 1, 10);
        DDX_Check(pDX, IDC_CHECK, m_check);
    }
    BOOL OnInitDialog() override
    {
        ++m_inits;
        return CDialog::OnInitDialog();
    }
    CString m_name = L"Phone";
    int m_number = 5;
    int m_check = 1;
    int m_inits = 0;
};

TEST(Dialog, ModelessDialogExchangesDataAndValidates)
{
    CTestDialog dlg;
    ASSERT_TRUE(dlg.Create(IDD_TEST));
    EXPECT_EQ(dlg.m_inits, 1);
    CString text;
    dlg.GetDlgItemText(IDC_NAME, text);
    EXPECT_EQ(text, L"Phone");
    EXPECT_EQ(dlg.GetDlgItemInt(IDC_NUMBER), 5u);
    EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_CHECK), 1u);

    dlg.SetDlgItemText(IDC_NAME, L"Headset");
    dlg.SetDlgItemText(IDC_NUMBER, L"42");
    {
        ScopedPrompts prompts(IDOK);
        EXPECT_FALSE(dlg.UpdateData(TRUE));  // 42 is outside 1 to 10
        ASSERT_EQ(prompts.asked.size(), 1u);
        EXPECT_NE(prompts.asked[0].text.find(L"from 1 to 10"), std::wstring::npos);
        dlg.SetDlgItemText(IDC_NUMBER, L"seven");
        EXPECT_FALSE(dlg.UpdateData(TRUE));
        EXPECT_EQ(prompts.asked.size(), 2u);
    }
    dlg.SetDlgItemText(IDC_NUMBER, L"7");
    dlg.CheckDlgButton(IDC_CHECK, 0);
    EXPECT_TRUE(dlg.UpdateData(TRUE));
    EXPECT_EQ(dlg.m_name, L"Headset");
    EXPECT_EQ(dlg.m_number, 7);
    EXPECT_EQ(dlg.m_check, 0);

    HWND hWnd = dlg.m_hWnd;
    EXPECT_EQ(CWnd::FromHandlePermanent(hWnd), &dlg);
    EXPECT_TRUE(dlg.DestroyWindow());
    EXPECT_EQ(dlg.m_hWnd, nullptr);
    EXPECT_EQ(CWnd::FromHandlePermanent(hWnd), nullptr);
}

// Centred on an owner that reaches past the screen's corner, a window stays wholly inside the
// work area.
TEST(Dialog, CentredOnAnOwnerPastTheScreenItStaysInsideTheWorkArea)
{
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    HWND owner = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, work.right - 150, work.bottom - 100, 900, 700,
                                 nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    CTestDialog dlg;
    ASSERT_TRUE(dlg.Create(IDD_TEST, CWnd::FromHandle(owner)));
    dlg.CenterWindow();
    CRect mine;
    dlg.GetWindowRect(&mine);
    EXPECT_GE(mine.left, work.left);
    EXPECT_GE(mine.top, work.top);
    EXPECT_LE(mine.right, work.right);
    EXPECT_LE(mine.bottom, work.bottom);
    dlg.DestroyWindow();
    DestroyWindow(owner);
}

TEST(Dialog, ModalDialogIsAnsweredByThePromptSeam)
{
    CTestDialog dlg;
    ScopedPrompts prompts(IDCANCEL);
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].kind, seams::PromptKind::Dialog);
    EXPECT_EQ(prompts.asked[0].templateId, unsigned(IDD_TEST));
    EXPECT_EQ(dlg.m_inits, 0);  // a scripted dialog is never built

    EXPECT_EQ(AfxMessageBox(L"Delete the device?", MB_YESNO), IDCANCEL);
    EXPECT_EQ(prompts.asked.back().kind, seams::PromptKind::Message);
    EXPECT_EQ(prompts.asked.back().text, L"Delete the device?");
}

// A dialog that adds a caption to the script's question and keeps what else the answer
// carries: a scripted end's path, or the row to drive when the real window is shown. The
// script is asked once either way, so a prompt log counts the dialog once.
class CAskingDialog : public CTestDialog {
public:
    void DescribePrompt(seams::PromptRequest& request) const override { request.caption = L"Asking"; }
    void OnScriptedEnd(const seams::PromptAnswer& answer) override { m_typed = answer.path; }
    void OnShowModal(const seams::PromptAnswer& answer) override { m_drive = answer.drive; }
    BOOL OnInitDialog() override
    {
        CTestDialog::OnInitDialog();
        PostMessage(WM_COMMAND, IDOK);
        return TRUE;
    }
    std::wstring m_typed, m_drive;
};

// The script gives a path and a row to drive each time: the dialog keeps the one of the way it went.
TEST(Dialog, ModalDialogAsksTheScriptOnceAndKeepsWhatItsWayTakes)
{
    const struct {
        const char* name;
        bool show;
        int inits;
        const wchar_t* typed;
        const wchar_t* drive;
    } kCases[] = {
        {"the real window, driven", true, 1, L"", L"Phone"},
        {"ended by the script", false, 0, L"typed", L""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<seams::PromptRequest> asked;
        seams::SetPromptScript([&](const seams::PromptRequest& request, seams::PromptAnswer& answer) {
            asked.push_back(request);
            answer.show = c.show;
            answer.result = IDOK;
            answer.path = L"typed";
            answer.drive = L"Phone";
            return true;
        });
        CAskingDialog dlg;
        EXPECT_EQ(dlg.DoModal(), IDOK);
        seams::ClearPromptScript();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].templateId, unsigned(IDD_TEST));
        EXPECT_EQ(asked[0].caption, L"Asking");
        EXPECT_EQ(dlg.m_inits, c.inits);
        EXPECT_EQ(dlg.m_typed, c.typed);
        EXPECT_EQ(dlg.m_drive, c.drive);
    }
}

TEST(Dialog, ModalDialogFollowsEnvironmentRules)
{
    ::SetEnvironmentVariableA("VLT_PROMPTS", "#100=IDOK");
    _putenv("VLT_PROMPTS=#100=IDOK");
    CTestDialog dlg;
    EXPECT_EQ(dlg.DoModal(), IDOK);
    _putenv("VLT_PROMPTS=");
}

class CNumberPage : public CPropertyPage {
public:
    CNumberPage() : CPropertyPage(IDD_PAGE1) {}
    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Text(pDX, IDC_NUMBER, m_number);
        DDV_MinMaxInt(pDX, m_number, 1, 10);
    }
    BOOL OnKillActive() override
    {
        ++m_kills;
        return CPropertyPage::OnKillActive();
    }
    int m_number = 3;
    int m_kills = 0;
};

class CCheckPage : public CPropertyPage {
public:
    CCheckPage() : CPropertyPage(IDD_PAGE2, IDS_PAGE2_CAPTION) {}
    void DoDataExchange(CDataExchange* pDX) override { DDX_Check(pDX, IDC_CHECK, m_check); }
    BOOL OnSetActive() override
    {
        ++m_activations;
        return CPropertyPage::OnSetActive();
    }
    int m_check = 1;
    int m_activations = 0;
};

TEST(Sheet, ModelessSheetSwitchesPagesThroughTheirExchange)
{
    CNumberPage first;
    CCheckPage second;
    EXPECT_EQ(second.m_strCaption, L"Second page");
    CPropertySheet sheet(L"Settings");
    sheet.AddPage(&first);
    sheet.AddPage(&second);
    ASSERT_TRUE(sheet.Create());
    PumpPending();
    EXPECT_EQ(sheet.GetPageCount(), 2);
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    ASSERT_NE(first.m_hWnd, nullptr);
    EXPECT_EQ(first.GetSheet(), &sheet);
    EXPECT_EQ(first.GetDlgItemInt(IDC_NUMBER), 3u);

    // a value the page refuses keeps the sheet on that page
    first.SetDlgItemText(IDC_NUMBER, L"11");
    {
        ScopedPrompts prompts(IDOK);
        sheet.SetActivePage(1);
        EXPECT_EQ(prompts.asked.size(), 1u);
    }
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    EXPECT_EQ(second.m_activations, 0);

    first.SetDlgItemText(IDC_NUMBER, L"9");
    EXPECT_TRUE(sheet.SetActivePage(1));
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    EXPECT_EQ(sheet.GetActivePage(), &second);
    EXPECT_EQ(first.m_number, 9);
    EXPECT_EQ(second.m_activations, 1);
    ASSERT_NE(second.m_hWnd, nullptr);
    EXPECT_EQ(second.IsDlgButtonChecked(IDC_CHECK), 1u);

    sheet.DestroyWindow();
    PumpPending();
    EXPECT_EQ(sheet.m_hWnd, nullptr);
    EXPECT_EQ(first.m_hWnd, nullptr);
    EXPECT_EQ(second.m_hWnd, nullptr);
    EXPECT_EQ(first.m_number, 9);  // the pages keep their values for the next sheet
}

TEST(Sheet, ModalSheetIsAnsweredByItsCaption)
{
    CNumberPage page;
    CPropertySheet sheet(L"Bluetooth Settings");
    sheet.AddPage(&page);
    ScopedPrompts prompts(IDOK);
    EXPECT_EQ(sheet.DoModal(), IDOK);
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].caption, L"Bluetooth Settings");
}

TEST(ResourceHandle, StringsComeFromTheCurrentResourceModule)
{
    HMODULE library = ::LoadLibraryW(L"afx_test_dll.dll");
    ASSERT_NE(library, nullptr);
    auto state = reinterpret_cast<int (*)()>(::GetProcAddress(library, "AfxTestDllState"));
    auto greeting = reinterpret_cast<int (*)(wchar_t*, int)>(::GetProcAddress(library, "AfxTestDllGreeting"));
    ASSERT_NE(state, nullptr);
    ASSERT_NE(greeting, nullptr);
    EXPECT_EQ(state(), 1);  // the library's application ran InitInstance
    wchar_t text[64] = {};
    greeting(text, 64);
    EXPECT_STREQ(text, L"Hello from the library");

    CString s;
    s.LoadString(IDS_GREETING);
    EXPECT_EQ(s, L"Hello from the program");
    HINSTANCE saved = AfxGetResourceHandle();
    AfxSetResourceHandle(library);
    s.LoadString(IDS_GREETING);
    EXPECT_EQ(s, L"Hello from the library");
    s.LoadString(IDS_PANE_MODE);  // only the program has it
    EXPECT_EQ(s, L"MODE");
    AfxSetResourceHandle(saved);
    ::FreeLibrary(library);
}

} // namespace
