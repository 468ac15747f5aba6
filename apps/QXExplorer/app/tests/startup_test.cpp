#include "qx_startup.h"

#include "frontends_resource_ids.h"
#include "qx_device.h"
#include "qx_texts.h"
#include "registered_messages.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Reads a value of HKLM in the native view or, with KEY_WOW64_32KEY, the 32-bit one.
bool Read(const wchar_t* path, const wchar_t* name, REGSAM view, void* data, DWORD size)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS)
        return false;
    const bool read = RegQueryValueExW(key, name, nullptr, nullptr, static_cast<BYTE*>(data), &size) == ERROR_SUCCESS;
    RegCloseKey(key);
    return read;
}

std::wstring ReadText(const wchar_t* path, const wchar_t* name, REGSAM view = 0)
{
    wchar_t buffer[512] = {};
    return Read(path, name, view, buffer, sizeof buffer - sizeof(wchar_t)) ? buffer : L"<none>";
}

DWORD ReadNumber(const wchar_t* path, const wchar_t* name, REGSAM view = 0)
{
    DWORD value = 0xDEAD;
    Read(path, name, view, &value, sizeof value);
    return value;
}

void SetText(const wchar_t* name, const std::wstring& value)
{
    RegSetKeyValueW(HKEY_LOCAL_MACHINE, kProductKey, name, REG_SZ, value.c_str(), DWORD((value.size() + 1) * 2));
}

std::wstring ProgramFolder()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    return folder.substr(0, folder.find_last_of(L'\\'));
}

LANGID g_language = 1031;

class Startup : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kProductKey);
        SetUiLanguageQuery([] { return g_language; });
    }
    void TearDown() override
    {
        SetUiLanguageQuery(nullptr);
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kProductKey);
    }
};

TEST_F(Startup, LanguageRowsFollowTheUserLanguage)
{
    const struct {
        LANGID id;
        const wchar_t* library;
        const wchar_t* help;
    } rows[] = {
        {1031, L"QXExplorerDEU.dll", L"lumeway user guide_GER.chm"},
        {3082, L"QXExplorerESN.dll", L"lumeway user guide_SPA.chm"},
        {2070, L"QXExplorerPU.dll", L"lumeway user guide_EPO.chm"},
        {1027, L"", L"lumeway user guide.chm"},
    };
    for (const auto& row : rows) {
        g_language = row.id;
        EXPECT_EQ(WriteLangInfoToRegByLocal(), 1);
        EXPECT_EQ(ReadText(kProductKey, L"Language"), row.library) << row.id;
        EXPECT_EQ(ReadText(kProductKey, L"HelpFile"), row.help) << row.id;
        EXPECT_EQ(ChooseLanguageLibraryName(), row.library);
    }
    // the key is not volatile: a lasting sub-key can be made under it
    HKEY sub = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kProductKey) + L"\\probe").c_str(), 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(sub);
}

TEST_F(Startup, StoredLanguageKeptAndAMissingLibraryMeansEnglish)
{
    g_language = 1031;
    DWORD one = 1;
    RegSetKeyValueW(HKEY_LOCAL_MACHINE, kProductKey, L"DisableLangFromLocal", REG_DWORD, &one, sizeof one);
    SetText(L"Language", L"QXExplorerXYZ.dll");
    SetText(L"HelpFile", L"mine.chm");
    const std::wstring name = ChooseLanguageLibraryName();
    EXPECT_EQ(name, L"QXExplorerXYZ.dll");
    EXPECT_EQ(LoadLanguageLibrary(ProgramFolder(), name), nullptr);
    EXPECT_EQ(IsRightToLeftLanguage(), 0);
    EXPECT_EQ(ReadText(kProductKey, L"Language"), L"QXExplorerXYZ.dll");
    EXPECT_EQ(ReadText(kProductKey, L"HelpFile"), L"mine.chm");
}

TEST_F(Startup, LanguageLibrariesByPlainNameFromTheProgramFolder)
{
    for (const wchar_t* name : {L"..\\QXExplorerDEU.dll", L"C:\\QXExplorerDEU.dll", L"sub\\QXExplorerDEU.dll", L""})
        EXPECT_EQ(LoadLanguageLibrary(ProgramFolder(), name), nullptr) << name;
    HMODULE german = LoadLanguageLibrary(ProgramFolder(), L"QXExplorerDEU.dll");
    ASSERT_NE(german, nullptr);
    wchar_t text[64] = {};
    EXPECT_GT(LoadStringW(german, 50082, text, 64), 0);
    EXPECT_EQ(std::wstring(text), L"Verbunden");
    EXPECT_EQ(IsRightToLeftLanguage(), 0);

    // the model's texts then come from the library; a text it lacks from the built-in English
    UseResourceTexts(german);
    CDevice device(_BD_ADDR{{1, 2, 3, 4, 5, 6}}, L"");
    device.m_dwFlags = DEVFLAG_CONNECTED;
    EXPECT_EQ(device.GetStatusText(), L"Verbunden");
    EXPECT_EQ(QXLoadString(IDS_SVC_HID), L"Human Interface Device");
    UseResourceTexts(nullptr);
    EXPECT_EQ(device.GetStatusText(), L"Connected");
    FreeLibrary(german);

    // a name longer than the stored 50 bytes is not taken cut short
    SetText(L"Language", L"QXExplorerDEU.dll.with.a.much.longer.name.dll");
    DWORD one = 1;
    RegSetKeyValueW(HKEY_LOCAL_MACHINE, kProductKey, L"DisableLangFromLocal", REG_DWORD, &one, sizeof one);
    EXPECT_EQ(ChooseLanguageLibraryName(), L"");
}

// The front ends' German texts keep the English texts' format fields in their order, and
// their two progress dialogs keep the controls the frame writes to.
TEST_F(Startup, GermanFrontEndTextsAndDialogs)
{
    HMODULE german = LoadLanguageLibrary(ProgramFolder(), L"QXExplorerDEU.dll");
    ASSERT_NE(german, nullptr);
    const struct {
        UINT id;
        const wchar_t* fields;
    } kTexts[] = {
        {IDS_BPP_JOB_ON_GOING, L""}, {IDS_SELECT_PRINT_FILE, L""}, {IDS_IMAGE_BEING_SENT, L""},
        {IDS_PERMISSION_DENY, L""}, {IDS_BPP_SENDING_TITLE, L"%s%s"}, {IDS_BPP_COMPLETE, L"%d%%%s%s"},
        {IDS_BIP_CONNECT_FAILED, L""}, {IDS_BIP_CONNECTING, L""}, {IDS_FILE_OPEN_ERROR, L""},
    };
    for (const auto& t : kTexts) {
        SCOPED_TRACE(t.id);
        wchar_t text[256] = {};
        ASSERT_GT(LoadStringW(german, t.id, text, 256), 0);
        std::wstring fields;
        for (const wchar_t* c = text; *c; ++c)
            if (*c == L'%' && c[1]) {
                fields += c[0];
                fields += c[1];
                ++c;
            }
        EXPECT_EQ(fields, t.fields);
    }
    const struct {
        UINT dialog;
        std::vector<int> controls;
    } kDialogs[] = {
        {IDD_BIP_PROGRESS, {IDC_BIP_PROGRESS, IDC_BIP_SENT, IDC_BIP_SIZE, IDC_BIP_CANCEL}},
        {IDD_BPP_SENDING_PROGRESS, {IDC_BPP_TITLE, IDC_BPP_PROGRESS, IDC_BPP_PROGRESS_TEXT, IDCANCEL}},
    };
    InitCommonControls();
    for (const auto& d : kDialogs) {
        SCOPED_TRACE(d.dialog);
        HWND dialog = CreateDialogParamW(german, MAKEINTRESOURCEW(d.dialog), nullptr,
                                         [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
        ASSERT_NE(dialog, nullptr);
        for (int control : d.controls)
            EXPECT_NE(GetDlgItem(dialog, control), nullptr) << control;
        DestroyWindow(dialog);
    }
    FreeLibrary(german);
}

TEST_F(Startup, MarksInBothRegistryViews)
{
    WriteQxePath(L"C:\\Program Files\\Veltora\\QXExplorer.exe");
    WriteQxeReady(1);
    WriteQxeReady(0);
    for (REGSAM view : {REGSAM(0), REGSAM(KEY_WOW64_32KEY)}) {
        EXPECT_EQ(ReadText(kMakerKey, L"qxe_path", view), L"C:\\Program Files\\Veltora\\QXExplorer.exe") << view;
        EXPECT_EQ(ReadNumber(kMakerKey, L"qxe_ready", view), 0u) << view;
    }
    EXPECT_EQ(ReadNumber(L"Software\\Wow6432Node\\veltora", L"qxe_ready"), 0u);
}

LRESULT CALLBACK Answer(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == QXWM_APP_IS_APP_STARTED)
        return LRESULT(GetWindowLongPtrW(window, GWLP_USERDATA));
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST(StartupInstance, SecondInstanceFindsTheRunningWindow)
{
    CInstanceMutex first, second;
    EXPECT_TRUE(first.Acquire());
    EXPECT_FALSE(second.Acquire());
    first.Close();
    EXPECT_TRUE(second.Acquire());

    EXPECT_EQ(FindRunningInstance(), nullptr);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = &Answer;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QXStartupProbe";
    RegisterClassW(&wc);
    HWND running = CreateWindowW(L"QXStartupProbe", L"running", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                 wc.hInstance, nullptr);
    SetWindowLongPtrW(running, GWLP_USERDATA, LONG_PTR(QXWM_APP_IS_APP_STARTED));
    // a decoy made later (so met first) answers another value
    HWND decoy = CreateWindowW(L"QXStartupProbe", L"decoy", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                               wc.hInstance, nullptr);
    SetWindowLongPtrW(decoy, GWLP_USERDATA, LONG_PTR(QXWM_APP_IS_APP_STARTED + 1));
    EXPECT_EQ(FindRunningInstance(), running);
    EXPECT_TRUE(ActivateRunningInstance());
    DestroyWindow(decoy);
    DestroyWindow(running);
}

} // namespace
