// QXExplorer.exe on BtStackService driven by qx_window_client.exe, a process of its own that
// builds every record byte by byte: commands, the shell view's and the voice agent's windows
// with what they are sent, "DataMap", malformed payloads, and a voice agent that stops
// answering. The shell view's raw snapshots are left for the independent reader.
#include "btcoreapi/bt_core.h"
#include "btcoreapi/bt_sec.h"
#include "model_test_support.h"
#include "program_processes.h"
#include "qx_program.h"
#include "qx_pref_pages.h"
#include "qx_settings.h"
#include "testing/artifacts.h"
#include "testing/com_registration.h"
#include "testing/stack_service.h"
#include "testing/temp_folder.h"
#include "whole_file.h"

#include <gtest/gtest.h>

#include <tlhelp32.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <utility>
#include <string>
#include <vector>

using namespace qxtest;
using namespace qxprocess;

namespace {

// The program's archive in the profile: the pages the installation's offered services give, so
// that the program keeps them, changed and filled by `fill` with the settings in force.
void StoreArchive(const std::wstring& profile, const std::function<void(RecordingModel&)>& fill)
{
    LoadServerServiceTable();
    LoadClientServiceTable();
    AssignSettingsPageIndices();
    RecordingModel model;
    model.CreateDefaultSettingsPages();
    QXSettings().SetPages(&model.GetPages());
    fill(model);
    const std::vector<BYTE> bytes = Store(model);
    QXSettings().SetPages(nullptr);
    std::ofstream(std::filesystem::path(profile) / "qxarchive.qxs", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void AddKnownDevices(RecordingModel& model)
{
    // the filter shows every known device (the stack knows none of them as paired)
    ASSERT_TRUE(QXSettings().SetDeviceFilter(2));
    const _BD_ADDR phoneAddress = {{0x55, 0x44, 0x33, 0x22, 0x11, 0x00}};
    auto* phone = new CDevice(phoneAddress, L"Phone");
    phone->m_dwClassOfDevice = 0x5A020C;
    phone->m_dwFlags = DEVFLAG_TRUST_VALID | DEVFLAG_TRUSTED;
    phone->AddService(new CService(0x110C, L"AV Target", L"Player", phoneAddress));
    phone->AddService(new CService(0x1105, L"Object Push", L"OPP", phoneAddress));
    phone->AddService(new CService(0x1130, L"Phonebook", L"PB", phoneAddress));
    model.AddDevice(phone);
    const _BD_ADDR laptopAddress = {{0x56, 0x44, 0x33, 0x22, 0x11, 0x00}};
    auto* laptop = new CDevice(laptopAddress, CString(std::wstring(300, L'L').c_str()));
    laptop->m_dwClassOfDevice = 0x10010C;
    laptop->m_dwFlags = DEVFLAG_TRUST_VALID | DEVFLAG_TRUSTED;
    model.AddDevice(laptop);
    const _BD_ADDR headsetAddress = {{0x57, 0x44, 0x33, 0x22, 0x11, 0x00}};
    auto* headset = new CDevice(headsetAddress, L"Headset");
    headset->m_dwClassOfDevice = 0x240404;
    headset->m_dwFlags = DEVFLAG_TRUST_VALID | DEVFLAG_TRUSTED;
    headset->AddService(new CService(0x1108, L"Headset", L"HS", headsetAddress));
    model.AddDevice(headset);
}

void WriteArchive(const std::wstring& profile) { StoreArchive(profile, AddKnownDevices); }

TEST(QXWindowClient, DrivesTheMainWindowFromAnotherProcess)
{
    wchar_t profile[MAX_PATH] = {};
    ASSERT_NE(GetEnvironmentVariableW(L"VLT_PROFILE", profile, MAX_PATH), 0u);
    testing_support::TempFolder folder("qxwindow");
    const std::filesystem::path raw = folder / "raw";
    std::filesystem::create_directories(raw);
    // every service of the installation's tables offered and usable
    ASSERT_TRUE(Child(L"qx_run_helper.exe\" offer", folder / "offer.txt").Ended());
    WriteArchive(profile);
    if (HasFatalFailure())
        return;

    auto service = std::make_unique<testing_support::StackServiceProcess>(L"qxwindow");
    ASSERT_TRUE(service->Serving());
    EnvironmentValue pipe(L"VLT_STACK_PIPE", service->Pipe());
    EnvironmentValue devices(L"VLT_DEVENV", L"stack-service");
    EnvironmentValue prompts(L"VLT_PROMPTS", L"*=IDOK");
    // the stack holds the phone and the laptop as trusted devices, the headset not at all
    ASSERT_EQ(BT_Startup(), BT_STATUS_SUCCESS);
    for (uint8_t last : {0x55, 0x56}) {
        BtDeviceRecord record;
        record.clear();
        const uint8_t address[6] = {last, 0x44, 0x33, 0x22, 0x11, 0x00};
        std::memcpy(record.at(BtDeviceRecord::kAddress), address, 6);
        record.setU32(BtDeviceRecord::kTrusted, 1);
        EXPECT_EQ(BTSEC_AddDeviceRecord(&record), BT_STATUS_SUCCESS);
    }
    BT_Cleanup();
    Program program;
    ASSERT_TRUE(program.Started());
    g_programPid = program.Pid();
    const HWND main = WaitForMainWindowOf(program.Pid());
    ASSERT_NE(main, nullptr);
    for (DWORD start = GetTickCount(); ReadReady() != 1 && GetTickCount() - start < 60000;)
        Sleep(100);
    ASSERT_EQ(ReadReady(), 1u);

    Child shell(Client(L"listen 240 shell --raw \"" + raw.wstring() + L"\""), folder / "shell.txt");
    Child voice(Client(L"listen 240 voice"), folder / "voice.txt");
    Child audio(Client(L"listen 240 audio"), folder / "audio.txt");
    for (const Child* c : {&shell, &voice, &audio})
        ASSERT_TRUE(c->WaitFor("registered 1")) << c->Output();

    // the view's registration: its snapshot (the long name cut to 248, the AV target named as
    // the controller, 0x1130 left out, the headset and the local adapter last)
    ASSERT_TRUE(shell.WaitFor("end of snapshot"));
    const std::string snapshot = shell.Output();
    EXPECT_NE(snapshot.find("device 00:11:22:33:44:55 \"Phone\" \"Phone\" state=1 connected=0 trusted=1 services=2\n"
                            "service 0x110E \"AV Remote Control\" inuse=0\nservice 0x1105 \"OPP\" inuse=0\n"),
              std::string::npos)
        << snapshot;
    EXPECT_NE(snapshot.find("\"" + std::string(248, 'L') + "\" \"" + std::string(248, 'L') + "\""), std::string::npos);
    EXPECT_NE(snapshot.find("device 00:11:22:33:44:57 \"Headset\""), std::string::npos);
    EXPECT_EQ(snapshot.find("PB"), std::string::npos);

    // the stack's state: once to the view, twice to the voice agent
    EXPECT_NE(RunClient(folder, L"command 19").find("reply 1"), std::string::npos);
    EXPECT_TRUE(shell.WaitFor("status 12"));
    EXPECT_TRUE(voice.WaitFor("voice 12 1 0", 2));

    // commands for a device the document does not know
    EXPECT_NE(RunClient(folder, L"command 2 00:11:22:33:44:99").find("reply 1"), std::string::npos);
    EXPECT_TRUE(shell.WaitFor("status 18"));
    EXPECT_NE(RunClient(folder, L"command 4 00:11:22:33:44:99 0xFFFF Phone").find("reply 1"), std::string::npos);
    EXPECT_TRUE(voice.WaitFor("voice 5 0 0"));
    EXPECT_NE(RunClient(folder, L"command 5 00:11:22:33:44:99 0xFFFF").find("reply 1"), std::string::npos);
    EXPECT_TRUE(audio.WaitFor("audio 13 0 0 00:11:22:33:44:99"));

    // "DataMap": the devices the stack trusts, the headset (audio) left out; the records written
    // and the room after them left alone
    const std::string query = RunClient(folder, L"query");
    EXPECT_NE(query.find("count 2\n"), std::string::npos) << query;
    EXPECT_NE(query.find("device 00:11:22:33:44:55 0x5A020C \"Phone\"\n"), std::string::npos) << query;
    EXPECT_NE(query.find("device 00:11:22:33:44:56 0x10010C \"" + std::string(248, 'L') + "\"\n"), std::string::npos)
        << query;
    EXPECT_NE(query.find("spare untouched"), std::string::npos) << query;

    // malformed payloads are answered TRUE and change nothing: after them the view hears one
    // status, the answer to code 19, which the window posts to itself and sends after its reply.
    // The program says it is ready before its start-up ends, and the end of the start-up tells a
    // view registered by then that the stack is up: the view may have heard "status 12" once more
    // than the test asked for, so the wait is for one more than it heard here. (The voice agent's
    // second "voice 12 1 0" above came after the view's answer to the first code 19.)
    const std::string before = shell.Output();
    const size_t statuses = Child::Count(before, "status ");
    const size_t stackUp = Child::Count(before, "status 12");
    for (const wchar_t* bad : {L"raw 4 0011", L"raw 12 00", L"raw 101 0102", L"raw 636 01000000", L"raw 0", L"raw 999 00"})
        EXPECT_NE(RunClient(folder, bad).find("reply 1"), std::string::npos) << CStringA(bad).GetString();
    EXPECT_NE(RunClient(folder, L"command 19").find("reply 1"), std::string::npos);
    EXPECT_TRUE(shell.WaitFor("status 12", stackUp + 1)) << shell.Output();
    EXPECT_EQ(Child::Count(shell.Output(), "status "), statuses + 1) << shell.Output();

    // a voice agent that stops answering holds the window for the send's time-out only
    Child hung(Client(L"listen 240 voice --stall 120000"), folder / "hung.txt");
    ASSERT_TRUE(hung.WaitFor("registered 1"));
    EXPECT_NE(RunClient(folder, L"command 19").find("reply 1"), std::string::npos);
    ASSERT_TRUE(hung.WaitFor("stalling"));
    const DWORD start = GetTickCount();
    EXPECT_NE(RunClient(folder, L"query").find("count 2"), std::string::npos);
    EXPECT_LT(GetTickCount() - start, 60000u);

    // the snapshots the view received, for the independent reader
    int saved = 0;
    for (const auto& entry : std::filesystem::directory_iterator(raw)) {
        const std::string name = entry.path().filename().string();
        if (name.size() < 6 || name.substr(name.size() - 6) != "_1.bin")
            continue;
        std::string bytes;
        ASSERT_TRUE(files::ReadWholeFile(entry.path(), bytes));
        testing_support::WriteArtifact("qxwindow_raw_" + name, bytes.data(), bytes.size());
        ++saved;
    }
    EXPECT_GE(saved, 1);

    PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_TRUE(program.Ended());
}

// Whether a snapshot line of the service class (text as "0x111F") says it is in use.
bool ServiceInUse(const std::string& shellOutput, const std::string& serviceClass)
{
    const std::string head = "service " + serviceClass + " ";
    for (size_t at = shellOutput.find(head); at != std::string::npos; at = shellOutput.find(head, at + 1)) {
        const size_t end = shellOutput.find('\n', at);
        if (end != std::string::npos && shellOutput.compare(end - 8, 8, " inuse=1") == 0)
            return true;
    }
    return false;
}

// QXExplorer.exe on BtStackService.exe's default world (or the service's `arguments`) as a fresh
// installation starts it: every service offered, no archive (or the one `archive` writes), the
// PIN prompt answered "0000" and any other question OK (or as `prompts` say), each logged in
// `folder`/prompts.txt. Start() leaves the program ready (qxe_ready 1).
class FreshProgram {
public:
    FreshProgram(const wchar_t* tag, const testing_support::TempFolder& folder, std::wstring arguments = L"",
                 std::wstring prompts = L"#278=path:0000|*=IDOK")
        : tag_(tag), folder_(folder), arguments_(std::move(arguments)), prompts_(std::move(prompts))
    {
    }

    void Start(const std::function<void(const std::wstring& profile)>& archive = {})
    {
        wchar_t profile[MAX_PATH] = {};
        ASSERT_NE(GetEnvironmentVariableW(L"VLT_PROFILE", profile, MAX_PATH), 0u);
        ASSERT_TRUE(Child(L"qx_run_helper.exe\" offer", folder_ / "offer.txt").Ended());
        std::filesystem::remove(std::filesystem::path(profile) / "qxarchive.qxs");
        if (archive)
            archive(profile);
        service_ = std::make_unique<testing_support::StackServiceProcess>(tag_, arguments_);
        ASSERT_TRUE(service_->Serving());
        environment_.push_back(std::make_unique<EnvironmentValue>(L"VLT_STACK_PIPE", service_->Pipe()));
        environment_.push_back(std::make_unique<EnvironmentValue>(L"VLT_DEVENV", L"stack-service"));
        environment_.push_back(std::make_unique<EnvironmentValue>(L"VLT_PROMPTS", prompts_));
        environment_.push_back(std::make_unique<EnvironmentValue>(L"VLT_PROMPT_LOG", PromptLog().wstring()));
        program_ = std::make_unique<Program>();
        ASSERT_TRUE(program_->Started());
        g_programPid = program_->Pid();
        main_ = WaitForMainWindowOf(program_->Pid());
        ASSERT_NE(main_, nullptr);
        for (DWORD start = GetTickCount(); ReadReady() != 1 && GetTickCount() - start < 60000;)
            Sleep(100);
        ASSERT_EQ(ReadReady(), 1u);
    }
    HWND Main() const { return main_; }
    DWORD Pid() const { return program_->Pid(); }
    std::filesystem::path PromptLog() const { return folder_ / "prompts.txt"; }
    // WM_CLOSE; true once the program has ended.
    bool Close() const
    {
        PostMessageW(main_, WM_CLOSE, 0, 0);
        return program_->Ended();
    }

private:
    const wchar_t* tag_;
    const testing_support::TempFolder& folder_;
    std::wstring arguments_;
    std::wstring prompts_;
    std::unique_ptr<testing_support::StackServiceProcess> service_;
    std::vector<std::unique_ptr<EnvironmentValue>> environment_;
    std::unique_ptr<Program> program_;
    HWND main_ = nullptr;
};

// The phone found, paired, its services listed and the service of that class (text as "0x111F")
// connected, as the shell view asks; true once a snapshot line says it is in use. The deadlines
// are reached only by a fault.
bool ConnectPhoneService(const testing_support::TempFolder& folder, Child& shell, const FreshProgram& program,
                         const std::string& serviceClass)
{
    const std::wstring wideClass(serviceClass.begin(), serviceClass.end());
    EXPECT_NE(RunClient(folder, L"command 0 00:00:00:00:00:00 0x0000").find("reply 1"), std::string::npos);
    EXPECT_TRUE(shell.WaitFor("status 3")) << shell.Output();
    EXPECT_TRUE(shell.WaitFor("device 00:1A:7D:DA:71:01 \"Phone\"")) << shell.Output();
    EXPECT_NE(RunClient(folder, L"command 4 00:1A:7D:DA:71:01").find("reply 1"), std::string::npos);
    EXPECT_TRUE(shell.WaitFor("status 5")) << shell.Output();
    EXPECT_NE(RunClient(folder, L"command 2 00:1A:7D:DA:71:01").find("reply 1"), std::string::npos);
    EXPECT_TRUE(shell.WaitFor("status 4")) << shell.Output();
    if (!shell.WaitFor("service " + serviceClass)) {
        ADD_FAILURE() << shell.Output();
        return false;
    }
    EXPECT_NE(RunClient(folder, L"command 5 00:1A:7D:DA:71:01 " + wideClass).find("reply 1"), std::string::npos);
    bool connected = false;
    for (DWORD start = GetTickCount(); !(connected = ServiceInUse(shell.Output(), serviceClass)) && GetTickCount() - start < 60000;)
        Sleep(100);
    std::string prompted;
    (void)files::ReadWholeFile(program.PromptLog(), prompted);
    EXPECT_TRUE(connected) << shell.Output() << "\nprompts:\n" << prompted;
    return connected;
}

// As the shell view drives it: a discovery of the simulator's four devices, the headset paired
// (its reminder and the pairing dialog answered, the PIN typed) and its services listed.
TEST(QXWindowClient, DiscoversPairsAndListsServicesAsTheShellViewAsks)
{
    testing_support::TempFolder folder("qxdiscovery");
    FreshProgram program(L"qxdiscovery", folder);
    program.Start();
    if (HasFatalFailure())
        return;
    const HWND main = program.Main();
    const std::filesystem::path promptLog = program.PromptLog();
    Child shell(Client(L"listen 240 shell"), folder / "shell.txt");
    ASSERT_TRUE(shell.WaitFor("registered 1")) << shell.Output();

    // made-up lParams from another process read and free nothing: no device, no prompt
    wchar_t window[32];
    std::swprintf(window, 32, L"%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(main)));
    for (const wchar_t* message : {L"WM_SEC_PIN_REQUEST", L"WM_SEC_PAIRING_COMPLETE", L"WM_SEC_TRUST_OPERATION_COMPLETE_MSG",
                                   L"WM_SEC_CONFIRM_NUMERIC_MSG", L"WM_LINK_ACLCONNECTION_COMPLETE",
                                   L"WM_LINK_ACLDISCONNECTED", L"WM_GAP_INQUIRY_RESULT", L"WM_GAP_NAME_DISCOVERY_RESULT",
                                   L"WM_SDP_QUERY_RESPONSE", L"QXWM_POPUPNOTIFIER_NOTIFY",
                                   L"QXWM_APP_OPPPROGRESS_POPUP"})
        for (const wchar_t* lParam : {L"12345678", L"1"})
            EXPECT_TRUE(Child(L"qxroles_poster.exe\" " + std::wstring(window) + L" " + message + L" " + lParam,
                              folder / "poster.txt")
                            .Ended());
    EXPECT_NE(RunClient(folder, L"command 19").find("reply 1"), std::string::npos);
    EXPECT_TRUE(shell.WaitFor("status 12"));
    EXPECT_EQ(shell.Output().find("device 00:1A"), std::string::npos) << shell.Output();
    EXPECT_FALSE(std::filesystem::exists(promptLog));

    EXPECT_NE(RunClient(folder, L"command 0 00:00:00:00:00:00 0x0000").find("reply 1"), std::string::npos);
    ASSERT_TRUE(shell.WaitFor("status 3")) << shell.Output();
    ASSERT_TRUE(shell.WaitFor("device 00:1A:7D:DA:71:04 \"Laptop\"")) << shell.Output();
    for (const char* device : {"device 00:1A:7D:DA:71:01 \"Phone\"", "device 00:1A:7D:DA:71:02 \"Headset\"",
                               "device 00:1A:7D:DA:71:03 \"Printer\""})
        EXPECT_NE(shell.Output().find(device), std::string::npos) << device;

    EXPECT_NE(RunClient(folder, L"command 4 00:1A:7D:DA:71:02").find("reply 1"), std::string::npos);
    EXPECT_TRUE(shell.WaitFor("status 5")) << shell.Output();

    EXPECT_NE(RunClient(folder, L"command 2 00:1A:7D:DA:71:02").find("reply 1"), std::string::npos);
    ASSERT_TRUE(shell.WaitFor("status 4")) << shell.Output();
    EXPECT_TRUE(shell.WaitFor("service 0x1108")) << shell.Output();
    // the remote 0x110E is kept as 0x110C and reported back crosswise
    EXPECT_NE(shell.Output().find("service 0x110E \"AV Remote Control\""), std::string::npos) << shell.Output();

    EXPECT_TRUE(program.Close());
}

// The phone's audio gateway (0x111F) connected as the shell view asks for it (code 5) once the
// phone is found, paired and its services listed: the hands-free unit keeps the link, so the
// next snapshot says the service is in use and the phone connected. The snapshot is left as
// artifacts/qxwindow_gateway_connected.bin, whose status (610) and connection (1076) texts the
// independent reader checks (gateway_snapshot_test.sh). The unit keeps a link only where the PC
// has its audio endpoint, so the script runs this case with a PulseAudio server of its own.
TEST(QXWindowClient, ThePhonesGatewayConnectedAsTheShellViewAsks)
{
    const char* run = std::getenv("QX_GATEWAY_SNAPSHOT");
    if (!run || std::string(run) != "1")
        GTEST_SKIP() << "taken by qxwindow_gateway_snapshot, with its audio server";
    testing_support::TempFolder folder("qxgateway");
    const std::filesystem::path raw = folder / "raw";
    std::filesystem::create_directories(raw);
    FreshProgram program(L"qxgateway", folder);
    program.Start();
    if (HasFatalFailure())
        return;
    Child shell(Client(L"listen 240 shell --raw \"" + raw.wstring() + L"\""), folder / "shell.txt");
    ASSERT_TRUE(shell.WaitFor("registered 1")) << shell.Output();

    // a snapshot line of the gateway in use
    ConnectPhoneService(folder, shell, program, "0x111F");

    // the last snapshot the view received, for the reader
    std::filesystem::path last;
    for (const auto& entry : std::filesystem::directory_iterator(raw)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 6 && name.substr(name.size() - 6) == "_1.bin" && entry.path() > last)
            last = entry.path();
    }
    ASSERT_FALSE(last.empty());
    std::string bytes;
    ASSERT_TRUE(files::ReadWholeFile(last, bytes));
    EXPECT_TRUE(testing_support::WriteArtifact("qxwindow_gateway_connected.bin", bytes.data(), bytes.size()));

    EXPECT_TRUE(program.Close());
}

// A module of a process: where its image lies and the file it was loaded from.
struct Module {
    uintptr_t base = 0;
    size_t size = 0;
    std::wstring path;
};

std::vector<Module> ModulesOf(DWORD pid)
{
    std::vector<Module> modules;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid);
    if (snapshot == INVALID_HANDLE_VALUE)
        return modules;
    MODULEENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Module32FirstW(snapshot, &entry); more; more = Module32NextW(snapshot, &entry))
        modules.push_back({uintptr_t(entry.modBaseAddr), size_t(entry.modBaseSize), entry.szExePath});
    CloseHandle(snapshot);
    return modules;
}

// The address each thread of the process was started at (0 where it cannot be read).
std::vector<uintptr_t> ThreadStartsOf(DWORD pid)
{
    using Query = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    const int kWin32StartAddress = 9;
    const auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
    std::vector<uintptr_t> starts;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return starts;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != pid)
            continue;
        uintptr_t start = 0;
        if (const HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, entry.th32ThreadID)) {
            if (query)
                query(thread, kWin32StartAddress, &start, sizeof start, nullptr);
            CloseHandle(thread);
        }
        starts.push_back(start);
    }
    CloseHandle(snapshot);
    return starts;
}

std::wstring Lower(std::wstring text)
{
    for (wchar_t& c : text)
        c = wchar_t(towlower(c));
    return text;
}

// Whether the module's file holds BtCoreApi's core: its callback thread's trace text.
bool CarriesBtCoreApi(const std::wstring& path)
{
    std::string bytes;
    return files::ReadWholeFile(std::filesystem::path(path), bytes) &&
           bytes.find("BtCoreApi: CallbackThread") != std::string::npos;
}

// One BtCoreApi in the program's process. FtpObject binds BTDDB_AddDevice from BtCoreApi.dll by
// name, so its client reaches the library the program started only when the program imports
// that DLL rather than carrying a copy of its own. With the PC's OBEX servers switched off, no
// stand-in starts the DLL on its own: the phone's file transfer connects, exactly one module of
// the program's folder holds the library's core (BtCoreApi.dll), and one thread of the process
// was started inside it (its callback thread).
TEST(QXWindowClient, FileTransferConnectsThroughTheProgramsOneBtCoreApi)
{
    const char* run = std::getenv("QX_ONE_BTCOREAPI");
    if (!run || std::string(run) != "1")
        GTEST_SKIP() << "taken by qxexplorer_one_btcoreapi, with FtpObject registered";
    // the program's file-transfer side makes FtpObject's client when it starts
    ASSERT_EQ(testing_support::Regsvr32(L"\"" + ProgramFolder() + L"\\FtpObject.dll\""), 0u);
    testing_support::TempFolder folder("qxonecore");
    FreshProgram program(L"qxonecore", folder);
    program.Start([](const std::wstring& profile) {
        StoreArchive(profile, [](RecordingModel&) {
            ASSERT_NE(QXSettings().GetObjectPushPage(), nullptr);
            ASSERT_NE(QXSettings().GetFoldersPage(), nullptr);
            ASSERT_NE(QXSettings().GetBasicImagingPage(), nullptr);
            QXSettings().GetObjectPushPage()->m_bAllowObjects = FALSE;
            QXSettings().GetFoldersPage()->m_bAllowSend = FALSE;
            QXSettings().GetBasicImagingPage()->m_bAllowImages = FALSE;
        });
    });
    if (HasFatalFailure())
        return;
    Child shell(Client(L"listen 300 shell"), folder / "shell.txt");
    ASSERT_TRUE(shell.WaitFor("registered 1")) << shell.Output();

    // the phone's file transfer connected, as the shell view asks
    ConnectPhoneService(folder, shell, program, "0x1106");

    const std::wstring here = Lower(ProgramFolder() + L"\\");
    std::vector<std::wstring> named, cores;
    const Module* library = nullptr;
    std::vector<Module> modules = ModulesOf(program.Pid());
    for (const Module& module : modules) {
        const std::wstring path = Lower(module.path);
        const std::wstring name = path.substr(path.find_last_of(L"\\/") + 1);
        if (name == L"btcoreapi.dll") {
            named.push_back(path);
            library = &module;
        }
        if (path.compare(0, here.size(), here) == 0 && CarriesBtCoreApi(module.path))
            cores.push_back(name);
    }
    EXPECT_EQ(named.size(), 1u);
    EXPECT_EQ(cores, std::vector<std::wstring>{L"btcoreapi.dll"});
    size_t begunInside = 0;
    for (uintptr_t start : ThreadStartsOf(program.Pid()))
        if (library && start >= library->base && start - library->base < library->size)
            ++begunInside;
    EXPECT_EQ(begunInside, 1u);

    EXPECT_TRUE(program.Close());
}

// Wine's explorer.exe moved into the Bluetooth folder, whose view registers with the main
// window, driven by btfolder_driver.exe; BtFolderView.dll registered meanwhile. Closed and
// unregistered on every path.
class FolderInExplorer {
public:
    explicit FolderInExplorer(const testing_support::TempFolder& folder) : folder_(folder)
    {
        registered_ = testing_support::Regsvr32(L"\"" + ProgramFolder() + L"\\BtFolderView.dll\"") == 0;
        STARTUPINFOW si{};
        si.cb = sizeof si;
        if (!registered_ || !testing_support::StartProcess(nullptr, L"explorer.exe", false, si, explorer_))
            return;
        CloseHandle(explorer_.hThread);
        for (DWORD start = GetTickCount(); !Drive(L"rect") && GetTickCount() - start < 60000;)
            Sleep(400);
        // the folder opens from the Location box; the view shows once explorer has moved into it
        for (int attempt = 0; attempt < 5 && !open_; ++attempt) {
            Drive(L"open");
            for (DWORD start = GetTickCount(); !(open_ = Drive(L"rows")) && GetTickCount() - start < 10000;)
                Sleep(250);
        }
    }
    ~FolderInExplorer()
    {
        if (explorer_.hProcess) {
            Drive(L"close");
            if (WaitForSingleObject(explorer_.hProcess, 30000) != WAIT_OBJECT_0)
                TerminateProcess(explorer_.hProcess, 1);
            CloseHandle(explorer_.hProcess);
        }
        if (registered_)
            testing_support::Regsvr32(L"/u \"" + ProgramFolder() + L"\\BtFolderView.dll\"");
    }
    bool Open() const { return open_; }

    // btfolder_driver.exe with the arguments; true when it ended with 0, its output in `output`.
    bool Drive(const std::wstring& arguments, std::string* output = nullptr)
    {
        Child driver(L"btfolder_driver.exe\" " + arguments, folder_ / ("driver" + std::to_string(runs_++) + ".txt"));
        const bool ended = driver.Ended();
        if (output)
            *output = driver.Output();
        return ended && driver.ExitCode() == 0;
    }
    // The view's rows once one holds "TEXT"; empty when none does before a deadline that only a
    // fault reaches.
    std::string WaitForRow(const std::string& text)
    {
        std::string rows;
        for (DWORD start = GetTickCount(); GetTickCount() - start < 120000; Sleep(500))
            if (Drive(L"rows", &rows) && rows.find("\"" + text + "\"") != std::string::npos)
                return rows;
        return {};
    }

private:
    const testing_support::TempFolder& folder_;
    PROCESS_INFORMATION explorer_{};
    bool registered_ = false;
    bool open_ = false;
    int runs_ = 0;
};

// The word after `key` in a line such as "owner 1a2b main 3c4d"; empty when it is not there.
std::string WordAfter(const std::string& text, const std::string& key)
{
    const size_t at = text.find(key + " ");
    if (at == std::string::npos)
        return {};
    const size_t from = at + key.size() + 1;
    return text.substr(from, text.find_first_of(" \n", from) - from);
}

// The front end's dialogs are owned by the registered shell view: with the Bluetooth folder open
// in Wine's explorer.exe beside the program, Put File's chooser (for the phone's object push, as
// the view's menu asks for it) and the file-transfer access prompt (a laptop's client getting a
// file of the PC's share) both open with explorer's window, the view's top-level window, as
// their owner, not the program's hidden frame.
TEST(QXWindowClient, TransferDialogsAreOwnedByTheShellViewInExplorer)
{
    const char* run = std::getenv("QX_DIALOG_OWNER");
    if (!run || std::string(run) != "1")
        GTEST_SKIP() << "taken by qxexplorer_dialog_owner, alone on the display";
    // the program's file-transfer side makes FtpObject's client and server when it starts
    ASSERT_EQ(testing_support::Regsvr32(L"\"" + ProgramFolder() + L"\\FtpObject.dll\""), 0u);
    testing_support::TempFolder folder("qxowner");
    const std::filesystem::path share = folder / "share";
    std::filesystem::create_directories(share);
    std::ofstream(share / "note.txt") << "a note\n";
    // a laptop whose File Transfer channel leads back to the PC's own server
    const std::filesystem::path scenario = testing_support::CopyDefaultWorld(folder / "world");
    ASSERT_FALSE(scenario.empty());
    std::ofstream(scenario, std::ios::app) << "\n[device]\naddress = 00:1A:7D:DA:71:06\nname = Relay Laptop\n"
                                              "class = 0x3E010C\nservices = 0x1106\npairing = accept\n"
                                              "discoverable = no\nservice = 0x1106 relay-to-pc\n";
    // the chooser and the access prompt appear for real
    FreshProgram program(L"qxowner", folder, L"--scenario \"" + scenario.wstring() + L"\"",
                         L"#369=show|*.*=show|#278=path:0000|*=IDOK");
    program.Start([&share](const std::wstring& profile) {
        StoreArchive(profile, [&share](RecordingModel&) {
            CPrefFolders* folders = QXSettings().GetFoldersPage();
            ASSERT_NE(folders, nullptr);
            folders->m_bAllowSend = TRUE;
            _SHARE* shared = CPrefFolders::NewShare(folders->m_shares);
            ASSERT_NE(shared, nullptr);
            shared->bRead = shared->bFolderRead = TRUE;
            shared->strName = L"Shared";
            shared->strPath = share.wstring().c_str();
        });
    });
    if (HasFatalFailure())
        return;
    FolderInExplorer explorer(folder);
    ASSERT_TRUE(explorer.Open());
    std::string view;
    ASSERT_TRUE(explorer.Drive(L"view", &view)) << view;
    const std::string viewTop = WordAfter(view, "top");
    ASSERT_FALSE(viewTop.empty()) << view;

    // the phone found from the view and its services listed
    ASSERT_TRUE(explorer.Drive(L"send 32778"));
    const std::string devices = explorer.WaitForRow("Phone");
    ASSERT_FALSE(devices.empty());
    const size_t phoneRow = devices.rfind("row ", devices.find("\"Phone\""));
    ASSERT_NE(phoneRow, std::string::npos) << devices;
    explorer.Drive(L"activate " + std::to_wstring(std::atoi(devices.c_str() + phoneRow + 4)));
    ASSERT_FALSE(explorer.WaitForRow("File Transfer").empty());

    // Put File on the phone's object push: the chooser, cancelled
    EXPECT_NE(RunClient(folder, L"command 9 00:1A:7D:DA:71:01 0x1105").find("reply 1"), std::string::npos);
    Child chooser(Client(L"owner Open cancel"), folder / "chooser.txt");
    ASSERT_TRUE(chooser.Ended());
    EXPECT_EQ(WordAfter(chooser.Output(), "owner"), viewTop) << chooser.Output();
    EXPECT_NE(WordAfter(chooser.Output(), "owner"), WordAfter(chooser.Output(), "main")) << chooser.Output();

    // the laptop's client asks for a file of the share: the access prompt, answered No
    const std::filesystem::path local = folder / "local";
    std::filesystem::create_directories(local);
    Child client(L"FtFrontHost.exe\" 00:1A:7D:DA:71:06 --folder \"" + local.wstring() + L"\" cd Shared get note.txt",
                 folder / "client.txt");
    Child prompt(Client(L"owner \"File Transfer Permission\" cancel"), folder / "prompt.txt");
    ASSERT_TRUE(prompt.Ended());
    EXPECT_EQ(WordAfter(prompt.Output(), "owner"), viewTop) << prompt.Output();
    EXPECT_TRUE(client.Ended()) << client.Output();
    EXPECT_FALSE(std::filesystem::exists(local / "note.txt"));

    EXPECT_TRUE(program.Close());
}

} // namespace
