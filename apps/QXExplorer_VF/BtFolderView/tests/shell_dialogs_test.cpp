// The About box and the file property dialog run modally in process: the prompt seam shows
// them, a second thread reads their controls once they are initialised and presses OK.
#include "btfolder/pane_resource_ids.h"
#include "folder_module.h"
#include "shell_dialogs.h"

#include "seams/prompt.h"
#include "seams/timezone.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace btfolder;

// Shared by the hook, which runs on the dialog's thread, and the reader thread. The window handle
// is written before the event is set, so the reader may use it once its wait succeeds.
HANDLE dialogReady = nullptr;
HWND shownDialog = nullptr;

// catches the dialog once its initialisation has run
LRESULT CALLBACK AfterInit(int code, WPARAM wParam, LPARAM lParam)
{
    const auto* call = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    // This hook type is called after the window procedure has returned, so the controls already
    // hold their texts when WM_INITDIALOG is seen here. The check on shownDialog keeps the first
    // dialog if another one initialises later.
    if (code == HC_ACTION && call->message == WM_INITDIALOG && !shownDialog) {
        shownDialog = call->hwnd;
        SetEvent(dialogReady);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Runs the dialog; returns the texts of the controls asked for, read while it is open.
std::map<int, std::wstring> RunAndRead(CDialog& dialog, unsigned templateId, const std::vector<int>& controls)
{
    // Only the expected template is answered with a real showing; for a different one the script
    // returns false and leaves the prompt unanswered.
    seams::SetPromptScript([templateId](const seams::PromptRequest& request, seams::PromptAnswer& answer) {
        if (request.templateId != templateId)
            return false;
        answer.show = true;
        return true;
    });
    // Manual reset and initially unset: once signalled it stays so, even if the dialog is ready
    // before the reader starts waiting.
    dialogReady = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    shownDialog = nullptr;
    // The hook covers this thread alone, so DoModal has to run here, and it must be in place
    // before the dialog is created or WM_INITDIALOG would be missed.
    HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROCRET, &AfterInit, nullptr, GetCurrentThreadId());
    std::map<int, std::wstring> texts;
    // DoModal blocks this thread, so the reading needs a second one. Until the join, texts belongs
    // to the reader.
    std::thread reader([&] {
        // only a dialog that never appears reaches this bound
        if (WaitForSingleObject(dialogReady, 30000) != WAIT_OBJECT_0)
            return;
        wchar_t caption[128] = {};
        GetWindowTextW(shownDialog, caption, 128);
        // Key 0 holds the caption, beside the control ids.
        texts[0] = caption;
        for (int id : controls) {
            std::vector<wchar_t> text(1024);
            // Reading from another thread sends a message to the control, which the modal loop
            // answers while the dialog is open.
            GetDlgItemTextW(shownDialog, id, text.data(), int(text.size()));
            texts[id] = text.data();
        }
        // OK is posted only after all the reads, since it closes the dialog and its controls.
        PostMessageW(shownDialog, WM_COMMAND, IDOK, 0);
    });
    const INT_PTR result = dialog.DoModal();
    // The join comes before the event is closed and texts is returned, as the reader uses both.
    reader.join();
    UnhookWindowsHookEx(hook);
    CloseHandle(dialogReady);
    seams::ClearPromptScript();
    EXPECT_EQ(result, IDOK);
    return texts;
}

class ShellDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The module state is shared by the whole process, so the old resource handle is kept for
        // TearDown to put back.
        ModuleState& s = State();
        savedResources_ = s.resourceLibrary;
        s.resourceLibrary = GetModuleHandleW(nullptr);
        AfxSetResourceHandle(GetModuleHandleW(nullptr));
        // The process id keeps test processes running side by side out of each other's keys.
        keyPath_ = L"Software\\VltTests\\shelldialogs_" + std::to_wstring(GetCurrentProcessId());
    }
    void TearDown() override
    {
        RegDeleteTreeW(HKEY_CURRENT_USER, keyPath_.c_str());
        State().resourceLibrary = savedResources_;
    }
    // Type and byte count go to the registry as given, so a test can store a value of the wrong
    // type or a string without its terminator.
    void SetValue(const wchar_t* name, DWORD type, const void* data, DWORD bytes)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, keyPath_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), bytes);
        RegCloseKey(key);
    }
    void SetText(const wchar_t* name, const std::wstring& text)
    {
        // The size is in bytes and includes the terminator: 259 units make (259 + 1) * 2 = 520.
        SetValue(name, REG_SZ, text.c_str(), DWORD((text.size() + 1) * 2));
    }

    std::wstring keyPath_;
    HINSTANCE savedResources_ = nullptr;
};

const std::vector<int> kAboutControls = {IDOK, IDC_ABOUT_VERSION, IDC_ABOUT_RIGHTS, IDC_ABOUT_VENDOR,
                                          IDC_ABOUT_WEB1, IDC_ABOUT_WEB2, IDC_ABOUT_PHONE};

TEST_F(ShellDialogs, AboutWithoutKeyShowsTheTemplate)
{
    // The key is never created in this test, so the texts expected below are those of the dialog
    // template.
    CDlgAbout about(nullptr, HKEY_CURRENT_USER, keyPath_.c_str());
    auto texts = RunAndRead(about, IDD_ABOUT, kAboutControls);
    EXPECT_EQ(texts[0], L"About Lumeway");
    EXPECT_EQ(texts[IDOK], L"OK");
    EXPECT_EQ(texts[IDC_ABOUT_VERSION], L"Quillfold 1.0");
    EXPECT_EQ(texts[IDC_ABOUT_VENDOR], L"Vendor Name with Enhanced Data software");
    EXPECT_EQ(texts[IDC_ABOUT_WEB1], L"web address 1");
}

TEST_F(ShellDialogs, AboutShowsTheMakersValuesThatFit)
{
    SetText(L"versionInfo", L"Quillfold 2.5");
    SetText(L"copyrightInfo", L"Copyright (C) 2009 Veltora");
    // The longest text that is still shown: 259 units and a terminator fill 260 units.
    SetText(L"vendorInfo", std::wstring(259, L'v'));
    const std::wstring full(260, L'w'); // no room for its terminator
    SetValue(L"web1", REG_SZ, full.c_str(), 520);
    // The size would fit, but the type is not a string, so the template's text stays.
    std::vector<uint8_t> binary(520, 0x41);
    SetValue(L"web2", REG_BINARY, binary.data(), 520);
    SetText(L"phone", L"Phone: +46 8 000 00 00");
    CDlgAbout about(nullptr, HKEY_CURRENT_USER, keyPath_.c_str());
    auto texts = RunAndRead(about, IDD_ABOUT, kAboutControls);
    EXPECT_EQ(texts[IDC_ABOUT_VERSION], L"Quillfold 2.5");
    EXPECT_EQ(texts[IDC_ABOUT_RIGHTS], L"Copyright (C) 2009 Veltora");
    EXPECT_EQ(texts[IDC_ABOUT_VENDOR], std::wstring(259, L'v'));
    EXPECT_EQ(texts[IDC_ABOUT_WEB1], L"web address 1");
    EXPECT_EQ(texts[IDC_ABOUT_WEB2], L"web address 2");
    EXPECT_EQ(texts[IDC_ABOUT_PHONE], L"Phone: +46 8 000 00 00");
}

ShellFileEntry Entry(const std::wstring& name, bool folder, uint32_t size, uint32_t date, uint32_t time)
{
    ShellFileEntry e{};
    // A name of the full field length leaves no terminator, and anything longer is cut here
    // instead of running into the next field.
    for (size_t i = 0; i < name.size() && i < ShellFileEntry::kNameUnits; ++i)
        bytes::WriteLE16(e.at(ShellFileEntry::kName + 2 * i), uint16_t(name[i]));
    e.setU32(ShellFileEntry::kAttributes, folder ? 0x10 : 0);
    e.setU32(ShellFileEntry::kIsFolder, folder ? 1 : 0);
    e.setU32(ShellFileEntry::kSize, size);
    e.setU32(ShellFileEntry::kDate, date);
    e.setU32(ShellFileEntry::kTime, time);
    return e;
}

const std::vector<int> kPropertyControls = {IDCANCEL, IDC_PROPERTY_NAME, IDC_PROPERTY_TYPE, IDC_PROPERTY_SIZE,
                                             IDC_PROPERTY_DATE, IDC_PROPERTY_TIME, IDC_PROPERTY_TYPE_LABEL,
                                             IDC_PROPERTY_DATE_LABEL};

// The cases cover rounding, date folding and the local shift. 1025 bytes round up to 2 KB;
// 23:59:59 on 31 December plus 60 minutes becomes 00:59:59 on 1 January; 29 February 2009 folds to
// 29 - 28 = 1. The year 10000 cannot be shown, so both date and time read as invalid. The
// ampersand is expected doubled, since a single one in a static control's text normally marks an
// access key.
TEST_F(ShellDialogs, FilePropertiesOfEntries)
{
    seams::FixedTimeZone zone(60);
    seams::SetTimeZone(&zone);
    struct Case {
        ShellFileEntry entry;
        std::wstring name, type, size, date, time;
    } cases[] = {
        {Entry(L"Report & Notes.txt", false, 1025, 20091231, 235959), L"Report && Notes.txt", L"", L"2 KB  (1,025 bytes)",
         L"2010/01/01", L"00:59:59"},
        {Entry(L"Pictures", true, 0, 20090229, 120000), L"Pictures", L"Folder", L"", L"2009/02/01", L"13:00:00"},
        {Entry(L"big.bin", false, 4294967295u, 100000101, 0), L"big.bin", L"", L"4194304 KB  (4,294,967,295 bytes)",
         L"Invalid DateTime", L"Invalid DateTime"},
        {Entry(std::wstring(260, L'n'), false, 1, 20091301, 0), std::wstring(260, L'n'), L"", L"1 KB  (1 bytes)",
         L"2009/01/01", L"01:00:00"},
    };
    // the full name's field runs straight into the folder flag: nothing of it may show
    cases[3].entry.setU32(ShellFileEntry::kIsFolder, 0x58);
    for (const Case& c : cases) {
        CFilePropertyDlg dialog;
        // The entry is set before RunAndRead opens the dialog, because the controls are read as
        // soon as initialisation ends.
        dialog.SetEntry(c.entry);
        auto texts = RunAndRead(dialog, IDD_FILE_PROPERTY, kPropertyControls);
        EXPECT_EQ(texts[0], L"FTP file property");
        EXPECT_EQ(texts[IDCANCEL], L"Cancel");
        EXPECT_EQ(texts[IDC_PROPERTY_TYPE_LABEL], L"File Type");
        EXPECT_EQ(texts[IDC_PROPERTY_DATE_LABEL], L"Create date");
        EXPECT_EQ(texts[IDC_PROPERTY_NAME], c.name);
        // An empty type in the table means that the exact text is not fixed, only that there must
        // be some.
        if (c.type.empty())
            EXPECT_FALSE(texts[IDC_PROPERTY_TYPE].empty());
        else
            EXPECT_EQ(texts[IDC_PROPERTY_TYPE], c.type);
        EXPECT_EQ(texts[IDC_PROPERTY_SIZE], c.size);
        EXPECT_EQ(texts[IDC_PROPERTY_DATE], c.date);
        EXPECT_EQ(texts[IDC_PROPERTY_TIME], c.time);
    }
    // Withdrawn before the local zone is destroyed, so later tests do not reach it.
    seams::SetTimeZone(nullptr);
}

} // namespace
