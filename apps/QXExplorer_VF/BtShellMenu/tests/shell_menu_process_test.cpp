// BtShellMenu.dll registered as Explorer would find it and driven by shell_menu_host.exe, a
// process of its own, against a recorder "Quaxon Manager" that answers WM_EXP_QXE_QUERYDEVICE
// from a table and keeps what the menu sends.
#include "main_window_records.h"
#include "whole_file.h"

#include "testing/artifacts.h"
#include "testing/com_registration.h"
#include "testing/file_bytes.h"
#include "testing/process_start.h"
#include "testing/recorder_window.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

using testing_support::RecordedMessage;
using testing_support::RecorderWindow;

namespace {

// The class id stands here and in kClassId; the two must stay the same, since one names the key
// and the other is the value expected under the handler key.
const wchar_t kClassKey[] = L"CLSID\\{AFF81F7B-6942-40c4-AADA-7214EF7B6DD1}";
const wchar_t kHandlerKey[] = L"AllFilesystemObjects\\ShellEx\\ContextMenuHandlers\\FTShellContext";
const wchar_t kApprovedKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";
const wchar_t kClassId[] = L"{AFF81F7B-6942-40c4-AADA-7214EF7B6DD1}";

// The library and the host are looked for beside the running test program, so the three must be
// built into one folder.
std::filesystem::path BinFolder()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::filesystem::path(path).parent_path();
}

std::wstring DllPath() { return (BinFolder() / L"BtShellMenu.dll").wstring(); }

bool ApprovedValueExists()
{
    // With no buffer given, the call just tells whether a value of type REG_SZ exists under that
    // name.
    return RegGetValueW(HKEY_LOCAL_MACHINE, kApprovedKey, kClassId, RRF_RT_REG_SZ, nullptr, nullptr, nullptr) ==
           ERROR_SUCCESS;
}

// Runs the host and gives back what it printed; ended on every path.
std::string RunHost(const std::wstring& arguments)
{
    // Process id and counter together keep the output files of parallel test programs and of
    // successive runs apart.
    static unsigned counter = 0;
    const std::filesystem::path output =
        BinFolder() / (L"shellmenu_host_" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(counter++) + L".txt");
    // The handle is made inheritable because the host gets it as its standard output and error.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE write = CreateFileW(output.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write;
    startup.hStdError = write;
    const std::wstring exe = (BinFolder() / L"shell_menu_host.exe").wstring();
    PROCESS_INFORMATION process{};
    const bool started =
        testing_support::StartProcess(exe.c_str(), L"\"" + exe + L"\" " + arguments, true, startup, process);
    // The host writes through its own inherited handle, so this one can go as soon as the start
    // has been tried, whether or not it worked.
    CloseHandle(write);
    EXPECT_TRUE(started) << GetLastError();
    if (!started)
        return "";
    // a deadline only a fault reaches
    const DWORD waited = WaitForSingleObject(process.hProcess, 60000);
    EXPECT_EQ(waited, WAIT_OBJECT_0);
    // A host that hangs is ended with code 9. What it printed until then is still read, because it
    // flushes after each line.
    if (waited != WAIT_OBJECT_0)
        TerminateProcess(process.hProcess, 9);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    std::string text;
    files::ReadWholeFile(output, text);
    DeleteFileW(output.wstring().c_str());
    // Carriage returns are dropped so that expected texts can end their lines with "\n" alone.
    std::string plain;
    for (char c : text)
        if (c != '\r')
            plain += c;
    return plain;
}

// Ties the text to the end of a line but not to its start, so an indented item matches as well,
// and a longer number at the end does not.
bool Has(const std::string& output, const std::string& line) { return output.find(line + "\n") != std::string::npos; }

struct Device {
    std::wstring name;
    uint32_t classOfDevice;
    uint8_t address[6];
};

// The main window's side: the count, then the records written into "DataMap".
class MainWindowTable {
public:
    std::vector<Device> devices;
    LRESULT count = -1;          // -1: the number of devices; other values as they stand
    std::atomic<bool> stopAnswering{false};
    // A manual-reset event: once set it stays set, so a fill that is waiting and one that comes
    // later both go on.
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);

    ~MainWindowTable()
    {
        SetEvent(release);
        CloseHandle(release);
    }

    // Serves the menu's two steps, first the count and then the fill. False leaves a message to
    // the recorder; true means it was dealt with, even where *result stays as the caller set it.
    bool Answer(const RecordedMessage& m, intptr_t* result)
    {
        if (m.name != L"WM_EXP_QXE_QUERYDEVICE")
            return false;
        if (m.lParam == QUERYDEVICE_COUNT) {
            *result = count == -1 ? LRESULT(devices.size()) : count;
            return true;
        }
        if (stopAnswering) {
            // a deadline only a fault reaches
            WaitForSingleObject(release, 60000);
            return true;
        }
        // The section is opened, not created: the menu must have made it before it asks for the
        // fill.
        HANDLE section = OpenFileMappingW(FILE_MAP_WRITE, FALSE, L"DataMap");
        if (!section)
            return true;
        if (auto* view = static_cast<uint8_t*>(MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 0))) {
            MEMORY_BASIC_INFORMATION region{};
            VirtualQuery(view, &region, sizeof region);
            // RegionSize is counted in whole pages. For a section of 2 * 508 = 1016 bytes it is
            // 4096, which lets the loop write up to 8 records, so the device list also bounds it.
            for (size_t i = 0; i < devices.size() && (i + 1) * sizeof(QueryDeviceRecord) <= region.RegionSize; ++i) {
                uint8_t* r = view + i * sizeof(QueryDeviceRecord);
                std::memset(r, 0, sizeof(QueryDeviceRecord));
                // The field has 248 units; giving 247 leaves the last one at the zero set above.
                mainwnd::WriteTextField(r + QueryDeviceRecord::kName, 247, devices[i].name);
                bytes::WriteLE32(r + QueryDeviceRecord::kClassOfDevice, devices[i].classOfDevice);
                std::memcpy(r + QueryDeviceRecord::kAddress, devices[i].address, 6);
            }
            UnmapViewOfFile(view);
        }
        CloseHandle(section);
        *result = 0;
        return true;
    }
};

// A recorder main window answering from `table`.
struct MainWindow {
    // The answer keeps a reference to the table, so a test must declare the table first; it is
    // then destroyed after the window.
    explicit MainWindow(MainWindowTable& table)
    {
        // The data behind WM_COPYDATA is valid only while the message is handled, so the recorder
        // has to copy it for the checks made afterwards.
        window.KeepCopyData();
        window.SetAnswer([&table](const RecordedMessage& m, intptr_t* result) { return table.Answer(m, result); });
    }
    std::vector<RecordedMessage> CopyData()
    {
        std::vector<RecordedMessage> kept;
        for (RecordedMessage& m : window.Messages())
            if (m.name == L"WM_COPYDATA")
                kept.push_back(m);
        return kept;
    }
    RecorderWindow window;
};

// One device for each picture: phone, computer and other. Address bytes are stored lowest first,
// so this one reads 06:05:04:03:02:01 in the expected lines. The accent in the second name checks
// the way through UTF-8.
const Device kA = {L"Alpha phone", 0x5A020C, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06}};
const Device kB = {L"B\u00e9ta computer", 0x00010C, {0x11, 0x12, 0x13, 0x14, 0x15, 0x16}};
const Device kC = {L"Gamma", 0x240404, {0x21, 0x22, 0x23, 0x24, 0x25, 0x26}};

std::string Narrow(const std::wstring& text)
{
    std::string out;
    // The length is passed without the terminator, so the byte count is exactly the size of the
    // result; an empty text gives 0.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
    out.resize(size_t(bytes));
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), &out[0], bytes, nullptr, nullptr);
    return out;
}

std::string Quoted(const std::wstring& path) { return "\"" + Narrow(path) + "\""; }

// A payload for the python reader, with the line it must print for it.
void KeepPayload(const std::string& name, const RecordedMessage& m, const std::string& expected)
{
    // The two files share a name and differ in the suffix, which is how a payload and its expected
    // line are matched.
    testing_support::WriteArtifact("shellmenu_" + name + ".bin", m.bytes.data(), m.bytes.size());
    testing_support::WriteArtifact("shellmenu_" + name + ".expected", expected + "\n");
}

} // namespace

// Registers the library once for the whole suite and removes it at the end. Registration is
// machine-wide, so the tests need the rights for it and change what other programs see meanwhile.
class ShellMenuProcess : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(testing_support::Regsvr32(L"\"" + DllPath() + L"\""), 0u); }
    static void TearDownTestSuite() { testing_support::Regsvr32(L"/u \"" + DllPath() + L"\""); }

    testing_support::TempFolder folder{"shellmenu"};
    // Builds a path and creates nothing. The shell cannot parse a missing file, so the host falls
    // back to its own data object for such names.
    std::wstring File(const std::wstring& name) const { return (folder / name).wstring(); }
};

// Stands outside the fixture because it registers and removes the library itself, and it leaves
// the library unregistered.
TEST(ShellMenuRegistration, WritesAndRemovesExactlyItsKeys)
{
    const std::wstring dll = L"\"" + DllPath() + L"\"";
    // Clears what an earlier run may have left, so that the values below come from the
    // registration that follows. The result is ignored, since there may be nothing to remove.
    testing_support::Regsvr32(L"/u " + dll);
    ASSERT_EQ(testing_support::Regsvr32(dll), 0u);
    EXPECT_EQ(testing_support::ClassesRootValue(kClassKey, nullptr), L"FTShellContext Class");
    EXPECT_EQ(testing_support::ClassesRootValue(std::wstring(kClassKey) + L"\\InprocServer32", nullptr), DllPath());
    EXPECT_EQ(testing_support::ClassesRootValue(std::wstring(kClassKey) + L"\\InprocServer32", L"ThreadingModel"),
              L"Apartment");
    EXPECT_EQ(testing_support::ClassesRootValue(kHandlerKey, nullptr), kClassId);
    wchar_t approved[64] = {};
    DWORD bytes = sizeof approved;
    EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, kApprovedKey, kClassId, RRF_RT_REG_SZ, nullptr, approved, &bytes), 0);
    EXPECT_STREQ(approved, L"FTShellContext extension");

    ASSERT_EQ(testing_support::Regsvr32(L"/u " + dll), 0u);
    EXPECT_FALSE(testing_support::ClassesRootKeyExists(kClassKey));
    EXPECT_FALSE(testing_support::ClassesRootKeyExists(kHandlerKey));
    EXPECT_FALSE(ApprovedValueExists());
    // the shared keys stay
    EXPECT_TRUE(testing_support::ClassesRootKeyExists(L"AllFilesystemObjects\\ShellEx\\ContextMenuHandlers"));
    EXPECT_TRUE(testing_support::ClassesRootKeyExists(L"CLSID"));
}

// The shell adds no items for a missing file, so command ids start at 1 and the devices get 1, 2
// and 3 in table order, while the menu lists them last first. "Gamma" has id 3, which is offset 2
// and the third address.
TEST_F(ShellMenuProcess, ThreeDevicesInReverseOrderAndThePickSendsTheThird)
{
    MainWindowTable table;
    table.devices = {kA, kB, kC};
    MainWindow main(table);
    const std::wstring path = File(L"report.txt");
    const std::string out = RunHost(L"--pick Gamma \"" + path + L"\"");
    EXPECT_TRUE(Has(out, "initialize 0x00000000")) << out;
    EXPECT_TRUE(Has(out, "query 0x00000003")) << out;
    EXPECT_NE(out.find("separator\n"
                       "item 0 \"Send by Bluetooth to\" picture=1\n"
                       "  item 3 \"Gamma\" picture=1\n"
                       "  item 2 \"B\xC3\xA9ta computer\" picture=1\n"
                       "  item 1 \"Alpha phone\" picture=1\n"
                       "separator\n"),
              std::string::npos)
        << out;
    // The handler answers a successful pick with 1, S_FALSE, and not with 0.
    EXPECT_TRUE(Has(out, "invoke 2 0x00000001")) << out;
    // the host menu does not own the pictures: they are gone with the handler
    EXPECT_TRUE(Has(out, "pictures 4 freed 4")) << out;

    const std::vector<RecordedMessage> sent = main.CopyData();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].lParam, uintptr_t(MWCMD_SEND_TO_DEVICE));
    // The exact size matters as well as the content: the receiver reads the address and the path
    // at fixed places in the payload.
    ASSERT_EQ(sent[0].bytes.size(), sizeof(SendToDeviceRequest));
    EXPECT_EQ(std::vector<uint8_t>(sent[0].bytes.begin(), sent[0].bytes.begin() + 6),
              std::vector<uint8_t>(kC.address, kC.address + 6));
    EXPECT_EQ(mainwnd::ReadTextField(sent[0].bytes.data() + SendToDeviceRequest::kPath, 260), path);
    KeepPayload("third_device", sent[0], "SendToDeviceRequest address=26:25:24:23:22:21 path=" + Quoted(path));
}

// The first four cases are turned away by Initialize with E_INVALIDARG. The last one passes it;
// flag 1 is CMF_DEFAULTONLY, for which the handler adds nothing, so its expected line is the
// query's.
TEST_F(ShellMenuProcess, SelectionsThatShowNoSubmenu)
{
    MainWindowTable table;
    table.devices = {kA};
    MainWindow main(table);
    const struct {
        const char* name;
        std::wstring arguments;
        const char* initialize;
    } kCases[] = {
        {"two files", L"\"" + File(L"a.txt") + L"\" \"" + File(L"b.txt") + L"\"", "initialize 0x80070057"},
        {"a shortcut", L"\"" + File(L"x.lnk") + L"\"", "initialize 0x80070057"},
        {"a path of 260 units", L"\"C:\\" + std::wstring(257, L'p') + L"\"", "initialize 0x80070057"},
        {"a path of 300 units", L"\"C:\\" + std::wstring(297, L'p') + L"\"", "initialize 0x80070057"},
        {"the default item only", L"--flags 1 \"" + File(L"a.txt") + L"\"", "query 0x00000000"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string out = RunHost(c.arguments);
        EXPECT_TRUE(Has(out, c.initialize)) << out;
        // files that do not exist: the shell's own menu is absent, so nothing at all is listed
        EXPECT_TRUE(Has(out, "data own")) << out;
        EXPECT_EQ(out.find("item "), std::string::npos) << out;
        // A refused selection must not leave a lone separator either.
        EXPECT_EQ(out.find("separator"), std::string::npos) << out;
    }
    EXPECT_TRUE(main.CopyData().empty());
}

// The paths at the edge of what is accepted, each picked and sent. Each run sends one message, so
// sent[i] belongs to kCases[i].
TEST_F(ShellMenuProcess, UpperCaseSuffixLongestPathAndTheShellsOwnMenu)
{
    MainWindowTable table;
    table.devices = {kA};
    MainWindow main(table);
    // 3 + 256 = 259 units, one below the length that the previous test sees refused.
    const std::wstring longest = L"C:\\" + std::wstring(256, L'q');
    const std::wstring real = File(L"real file.txt");
    testing_support::WriteFile(real, "content");
    const struct {
        const char* name;
        std::wstring path;
        const char* data;
    } kCases[] = {
        {"upper_case_suffix", File(L"X.LNK"), "data own"},
        {"path_of_259", longest, "data own"},
        // the shell's data object, after the shell's own item menu
        {"shell_data_object", real, "data shell"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string out = RunHost(L"--pick \"Alpha phone\" \"" + c.path + L"\"");
        EXPECT_TRUE(Has(out, c.data)) << out;
        EXPECT_TRUE(Has(out, "initialize 0x00000000")) << out;
        // No id is expected here: with the shell's own items in front, the device's id depends on
        // how many ids those took.
        EXPECT_NE(out.find("\"Alpha phone\" picture=1\n"), std::string::npos) << out;
        // The offset counts from the handler's first id, so it is 0 even after the shell's items.
        EXPECT_TRUE(Has(out, "invoke 0 0x00000001")) << out;
    }
    const std::vector<RecordedMessage> sent = main.CopyData();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(mainwnd::ReadTextField(sent[2].bytes.data() + SendToDeviceRequest::kPath, 260), real);
    ASSERT_EQ(sent[1].bytes.size(), sizeof(SendToDeviceRequest));
    EXPECT_EQ(mainwnd::ReadTextField(sent[1].bytes.data() + SendToDeviceRequest::kPath, 260), longest);
    KeepPayload("upper_case_suffix", sent[0],
                "SendToDeviceRequest address=06:05:04:03:02:01 path=" + Quoted(kCases[0].path));
    KeepPayload("path_of_259", sent[1], "SendToDeviceRequest address=06:05:04:03:02:01 path=" + Quoted(longest));
}

// Whatever goes wrong on the main window's side, the query must succeed with 0 items and leave the
// menu as it was. The first block runs with no main window at all.
TEST_F(ShellMenuProcess, MainWindowAnswersThatAddNothing)
{
    const std::wstring path = L"\"" + File(L"a.txt") + L"\"";
    {
        SCOPED_TRACE("no main window");
        const std::string out = RunHost(path);
        EXPECT_TRUE(Has(out, "query 0x00000000")) << out;
        EXPECT_EQ(out.find("item "), std::string::npos) << out;
    }
    const struct {
        const char* name;
        LRESULT count;
        bool stopAnswering;
        bool premadeSection;
    } kCases[] = {
        {"no paired device", 0, false, false},
        {"a negative count", -5, false, false},
        {"a count no section can hold", LRESULT(0x7FFFFFFFFFFFLL), false, false},
        {"the fill is never answered", -1, true, false},
        {"another party's DataMap", -1, false, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        MainWindowTable table;
        table.devices = {kA, kB};
        // In the last two cases -1 makes the table report its 2 devices, so the menu gets as far
        // as the section.
        table.count = c.count;
        table.stopAnswering = c.stopAnswering;
        // The section must exist before the host runs and stay open during the run, or the menu
        // would create its own under that name.
        HANDLE premade = c.premadeSection ? CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 100,
                                                               L"DataMap")
                                          : nullptr;
        MainWindow main(table);
        const std::string out = RunHost(path);
        EXPECT_TRUE(Has(out, "query 0x00000000")) << out;
        EXPECT_EQ(out.find("item "), std::string::npos) << out;
        EXPECT_EQ(out.find("separator"), std::string::npos) << out;
        if (premade) {
            // the other party's section is left as it was: nobody wrote into it
            auto* view = static_cast<const uint8_t*>(MapViewOfFile(premade, FILE_MAP_READ, 0, 0, 100));
            ASSERT_NE(view, nullptr);
            // A new section is all zero, and a fill would have put the name "Alpha phone" at its
            // start, so 100 zeros show that no fill reached it.
            EXPECT_EQ(std::count(view, view + 100, 0), 100);
            UnmapViewOfFile(view);
            CloseHandle(premade);
        }
        // The window is destroyed before the table, so the event set in the table's destructor
        // would come too late for an answer still waiting. Setting it here lets that answer return
        // first.
        SetEvent(table.release);
    }
}

// Three devices have the offsets 0 to 2, so 3 is the first one beyond. 0xFFFF is the largest a
// numeric verb can carry.
TEST_F(ShellMenuProcess, OffsetsBeyondTheListSendNothing)
{
    MainWindowTable table;
    table.devices = {kA, kB, kC};
    MainWindow main(table);
    for (const wchar_t* offset : {L"3", L"0xFFFF"}) {
        SCOPED_TRACE(Narrow(offset));
        const std::string out = RunHost(std::wstring(L"--invoke ") + offset + L" \"" + File(L"a.txt") + L"\"");
        EXPECT_TRUE(Has(out, "query 0x00000003")) << out;
        // The host prints the offset in decimal, 65535 for 0xFFFF, so the check looks for the
        // result, E_INVALIDARG, and the line's end.
        EXPECT_NE(out.find(" 0x80070057\n"), std::string::npos) << out;
    }
    EXPECT_TRUE(main.CopyData().empty());
}

TEST_F(ShellMenuProcess, HelpTexts)
{
    MainWindowTable table;
    // Four devices are needed to show that offset 3, though it belongs to an item, has no help
    // text.
    table.devices = {kA, kB, kC, {L"Delta", 0x200, {1, 1, 1, 1, 1, 1}}};
    MainWindow main(table);
    const std::wstring path = L" \"" + File(L"a.txt") + L"\"";
    std::string out = RunHost(L"--help 0" + path);
    // the narrow buffer holds 16 characters with the terminator
    EXPECT_TRUE(Has(out, "help 0 0x00000000 \"This is the simple shell extension's help\" 0x00000000 \"This is the sim\""))
        << out;
    out = RunHost(L"--help 3" + path);
    EXPECT_TRUE(Has(out, "help 3 0x80070057 \"\" 0x80070057 \"\"")) << out;
}

TEST_F(ShellMenuProcess, TextFromTheLanguageLibrary)
{
    MainWindowTable table;
    table.devices = {kA};
    MainWindow main(table);
    const std::wstring machine = L"Software\\VltTests\\shellmenu_" + std::to_wstring(GetCurrentProcessId());
    const std::wstring product = machine + L"\\SOFTWARE\\Veltora\\QXE";
    const std::wstring path = L" \"" + File(L"a.txt") + L"\"";
    // 25 units with no zero among them: "SMX" and then 22 times "A". Read in full, the tag names
    // no library here and the built-in text is used; cut after three units it would wrongly give
    // the test language.
    std::vector<uint8_t> unterminated(50, 0);
    for (size_t i = 0; i < 25; ++i)
        unterminated[2 * i] = i < 3 ? uint8_t("SMX"[i]) : uint8_t('A');
    const struct {
        const char* name;
        DWORD type;
        std::vector<uint8_t> value; // empty: no value
        const char* text;
    } kCases[] = {
        {"no value", REG_SZ, {}, "Send by Bluetooth to"},
        {"the test language", REG_SZ, {'S', 0, 'M', 0, 'X', 0, 0, 0}, "Per Bluetooth senden an"},
        {"a name that leaves the folder", REG_SZ, {'.', 0, '.', 0, '\\', 0, 'x', 0, 0, 0}, "Send by Bluetooth to"},
        {"50 bytes without a terminator", REG_BINARY, unterminated, "Send by Bluetooth to"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Removes the value of the case before, which would otherwise still be there for a case
        // that sets none.
        RegDeleteTreeW(HKEY_CURRENT_USER, machine.c_str());
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, product.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  0);
        // The key exists even without the value, so the first case tests a missing value and not a
        // missing key.
        if (!c.value.empty())
            RegSetValueExW(key, L"ShellLanguage", 0, c.type, c.value.data(), DWORD(c.value.size()));
        RegCloseKey(key);
        const std::string out = RunHost(L"--machine " + machine + path);
        // The host prints 0 as the id of an item that opens a submenu.
        EXPECT_TRUE(Has(out, std::string("item 0 \"") + c.text + "\" picture=1")) << out;
    }
    RegDeleteTreeW(HKEY_CURRENT_USER, machine.c_str());
}
