// MediaRemotePlugin.dll registered as the player finds it and run by media_player_host.exe, a
// process of its own, against recorder windows that stand for its receivers; the test process
// plays the main program and sends the plug-in's command window its requests.
#include "packet_tokens.h"

#include "main_window_records.h"
#include "whole_file.h"

#include "testing/artifacts.h"
#include "testing/com_registration.h"
#include "testing/process_start.h"
#include "testing/recorder_window.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using testing_support::RecordedMessage;
using testing_support::RecorderWindow;

namespace {

// The registration test expects this key to appear on registration and vanish on removal, while
// its parent, shared with other plug-ins, has to stay.
const wchar_t kPluginKey[] = L"SOFTWARE\\Microsoft\\MediaPlayer\\UIPlugins\\{DF090889-1C59-4839-93CC-821A0E161F65}";
const wchar_t kClassKey[] = L"CLSID\\{DF090889-1C59-4839-93CC-821A0E161F65}";

// The folder comes from the test program's own path, so the DLL, the host and the output files are
// found beside it whatever the current directory is.
std::filesystem::path BinFolder()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::filesystem::path(path).parent_path();
}

// The quotes keep a path with spaces one argument when it is joined to a command line, also after
// the "/u " that unregisters.
std::wstring Dll() { return L"\"" + (BinFolder() / L"MediaRemotePlugin.dll").wstring() + L"\""; }

// Any failure to open the key reads as absent, not only a missing key.
bool MachineKeyExists(const wchar_t* path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// An environment variable for the processes this test starts, removed at the end.
struct ScopedVariable {
    // A child process copies the environment when it starts, so the variable has to be set before
    // the host or regsvr32 is launched. Only the pointer to the name is kept; the string must
    // outlive the object, as the literals used here do.
    ScopedVariable(const wchar_t* name, const wchar_t* value) : name_(name) { SetEnvironmentVariableW(name, value); }
    // The variable is removed, not put back to an earlier value, so these objects must not be
    // nested for one name.
    ~ScopedVariable() { SetEnvironmentVariableW(name_, nullptr); }
    const wchar_t* name_;
};

// media_player_host.exe with its input on a pipe and its output in a file; ended on every path.
class PlayerHost {
public:
    // The process id and the counter give each host its own output file, so two hosts of one run,
    // or two test runs side by side, do not share one.
    explicit PlayerHost(const std::wstring& arguments = L"")
    {
        static unsigned counter = 0;
        output_ = BinFolder() / (L"mediaremote_host_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                                 std::to_wstring(counter++) + L".txt");
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        // Sharing for reading and writing lets Output() read the file while the host still has it
        // open as its stdout and stderr.
        HANDLE write = CreateFileW(output_.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inherit, CREATE_ALWAYS, 0, nullptr);
        HANDLE readInput = nullptr;
        CreatePipe(&readInput, &input_, &inherit, 0);
        // CreatePipe made both ends inheritable, and the host may only get the reading one. If it
        // held a copy of the writing end too, closing input_ would never bring its input to an end
        // and Finish() would run into its deadline.
        SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = readInput;
        startup.hStdOutput = write;
        startup.hStdError = write;
        const std::wstring exe = (BinFolder() / L"media_player_host.exe").wstring();
        EXPECT_TRUE(testing_support::StartProcess(exe.c_str(), L"\"" + exe + L"\" " + arguments, true, startup,
                                                  process_));
        // The host has its own inherited handles by now; the test keeps only the pipe's writing
        // end.
        CloseHandle(write);
        CloseHandle(readInput);
    }
    // Closing the input is the normal way to end the host; it is terminated only if it has not
    // gone after 60 seconds. After Finish() input_ is null and the wait returns at once. The file
    // goes last, because it was opened without delete sharing and cannot be removed while the host
    // holds it.
    ~PlayerHost()
    {
        if (input_)
            CloseHandle(input_);
        if (process_.hProcess) {
            if (WaitForSingleObject(process_.hProcess, 60000) != WAIT_OBJECT_0)
                TerminateProcess(process_.hProcess, 9);
            CloseHandle(process_.hProcess);
            CloseHandle(process_.hThread);
        }
        DeleteFileW(output_.wstring().c_str());
    }
    // The file is read from the start at every call. The host's stdout is in text mode and writes
    // "\r\n", so the carriage returns are dropped and the tests can compare with plain "\n".
    std::string Output() const
    {
        std::string text, plain;
        files::ReadWholeFile(output_, text);
        for (char c : text)
            if (c != '\r')
                plain += c;
        return plain;
    }
    // Waits (a deadline only a fault reaches) until the output holds `text`.
    bool WaitFor(const std::string& text) const
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The search covers the whole output so far, so a text printed earlier satisfies it at
        // once.
        while (Output().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            Sleep(5);
        }
        return true;
    }
    // Plays one line and waits until the host has played it.
    bool Play(const std::string& line)
    {
        // The newline completes the line for the host's fgets. The host prints "ok LINE" after
        // everything else the line makes it print, so those results are already in the output when
        // this returns true.
        const std::string text = line + "\n";
        DWORD written = 0;
        WriteFile(input_, text.data(), DWORD(text.size()), &written, nullptr);
        return WaitFor("ok " + line + "\n");
    }
    // Ends the input and waits for the end.
    std::string Finish()
    {
        // The end of the input makes the host release its plug-ins and exit, so the text returned
        // also holds the lines of the shutdown. Clearing input_ keeps the destructor from closing
        // the handle a second time.
        CloseHandle(input_);
        input_ = nullptr;
        EXPECT_EQ(WaitForSingleObject(process_.hProcess, 60000), WAIT_OBJECT_0);
        return Output();
    }

private:
    // Zeroed, so that the destructor finds no process handle to wait for if the start fails.
    PROCESS_INFORMATION process_{};
    HANDLE input_ = nullptr;
    std::filesystem::path output_;
};

// The packets a receiver kept, as tokens, from the `from`th on.
std::string Received(RecorderWindow& window, uintptr_t dwData, size_t from = 0, std::vector<std::vector<uint8_t>>* raw = nullptr)
{
    std::vector<MetadataPacket> packets;
    for (const RecordedMessage& m : window.Messages()) {
        if (m.name != L"WM_COPYDATA")
            continue;
        EXPECT_EQ(m.lParam, dwData);
        EXPECT_EQ(m.bytes.size(), sizeof(MetadataPacket));
        // EXPECT_EQ records a failure but goes on, so the size is tested again here: the copy
        // below would read past the end of a shorter record.
        if (m.bytes.size() != sizeof(MetadataPacket))
            continue;
        // `raw` gets every full packet, also those before `from`, which only cuts the tokens.
        if (raw)
            raw->push_back(m.bytes);
        MetadataPacket packet;
        // The packet is copied out because a byte vector gives no promise about the alignment or
        // type that MetadataPacket needs.
        std::memcpy(&packet, m.bytes.data(), sizeof packet);
        packets.push_back(packet);
    }
    return Tokens(packets, from);
}

// The count taken before a step serves as `from` in Received() afterwards, which then shows only
// the packets of that step.
size_t CopyDataCount(RecorderWindow& window)
{
    size_t n = 0;
    for (const RecordedMessage& m : window.Messages())
        n += m.name == L"WM_COPYDATA";
    return n;
}

// The main program's side: a request to the plug-in's command window, sent from this process.
void SendRequest(const std::vector<uint8_t>& payload)
{
    // The window's class and its title are the same string.
    HWND window = FindWindowW(kMediaPlayerWindowName, kMediaPlayerWindowName);
    // A fatal assertion returns from this function only, not from the test that called it; it also
    // requires the function to return void.
    ASSERT_NE(window, nullptr);
    // lpData is not const in the structure, though WM_COPYDATA data is for the receiver to read
    // only. An empty payload goes out as a null pointer with size 0.
    COPYDATASTRUCT copy = {0, DWORD(payload.size()), payload.empty() ? nullptr : const_cast<uint8_t*>(payload.data())};
    DWORD_PTR answer = 0;
    // The call returns once the window procedure has answered, so the caller can look at the
    // effects of the request straight afterwards. The buffer needs to live only that long.
    ASSERT_TRUE(SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy), SMTO_ABORTIFHUNG, 60000,
                                    &answer));
}

} // namespace

// The DLL is registered once for all tests of the suite. The clock variable is set around each
// test instead, and the host processes started inside the test inherit it.
class MediaPluginProcess : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(testing_support::Regsvr32(Dll()), 0u); }
    static void TearDownTestSuite() { testing_support::Regsvr32(L"/u " + Dll()); }
    // the plug-in's waits of 2 s take 20 ms
    void SetUp() override { SetEnvironmentVariableW(L"VLT_CLOCK_SCALE", L"0.01"); }
    void TearDown() override { SetEnvironmentVariableW(L"VLT_CLOCK_SCALE", nullptr); }
};

// This test does not use the fixture, because it registers and unregisters the DLL itself and must
// see the state in between. It leaves the DLL unregistered.
TEST(MediaPluginRegistration, RefusedBeforeWindowsMeAndUndone)
{
    // A registration left by an earlier run would spoil the checks for missing keys below. The
    // result is not checked, since there may be nothing to remove.
    testing_support::Regsvr32(L"/u " + Dll());
    {
        ScopedVariable version(L"VLT_WINVER", L"4.10");
        EXPECT_NE(testing_support::Regsvr32(Dll()), 0u);
        EXPECT_FALSE(MachineKeyExists(kPluginKey));
        EXPECT_FALSE(testing_support::ClassesRootKeyExists(kClassKey));
    }
    {
        ScopedVariable version(L"VLT_WINVER", L"4.90");
        ASSERT_EQ(testing_support::Regsvr32(Dll()), 0u);
    }
    EXPECT_EQ(testing_support::ClassesRootValue(kClassKey, nullptr), L"BkPlugin Class");
    EXPECT_EQ(testing_support::ClassesRootValue(std::wstring(kClassKey) + L"\\InprocServer32", L"ThreadingModel"),
              L"Apartment");
    DWORD capabilities = 0, bytes = sizeof capabilities;
    EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, kPluginKey, L"Capabilities", RRF_RT_REG_DWORD, nullptr, &capabilities,
                           &bytes),
              0);
    EXPECT_EQ(capabilities, 0xC2000001u);
    wchar_t name[MAX_PATH * 2] = {};
    // `bytes` is both input and output: the call before left the size of a DWORD in it, so it has
    // to be set to the size of this buffer again.
    bytes = sizeof name;
    EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, kPluginKey, L"FriendlyName", RRF_RT_REG_SZ, nullptr, name, &bytes), 0);
    const std::wstring friendly = name;
    EXPECT_EQ(friendly.substr(0, 6), L"res://");
    // The suffix is 15 characters long. Only the two ends of the name are compared, not the part
    // between them.
    EXPECT_EQ(friendly.substr(friendly.size() - 15), L"/RT_STRING/#104");

    ASSERT_EQ(testing_support::Regsvr32(L"/u " + Dll()), 0u);
    EXPECT_FALSE(MachineKeyExists(kPluginKey));
    EXPECT_FALSE(testing_support::ClassesRootKeyExists(kClassKey));
    EXPECT_TRUE(MachineKeyExists(L"SOFTWARE\\Microsoft\\MediaPlayer\\UIPlugins"));
}

TEST_F(MediaPluginProcess, PlayerEventsReachTheMainWindowOnWindowsXp)
{
    ScopedVariable version(L"VLT_WINVER", L"5.1");
    RecorderWindow main;
    main.KeepCopyData();
    {
        // The inner scope ends the host before the packets are read, so the sequence below
        // includes those of the shutdown.
        PlayerHost host;
        // The host prints this line after SetCore has returned, so the handover is over before the
        // first event is played.
        ASSERT_TRUE(host.WaitFor("setcore 0x00000000\n")) << host.Output();
        ASSERT_TRUE(host.Play("window"));
        EXPECT_NE(host.Output().find("window 1\n"), std::string::npos);
        // The two escapes are one accented letter in UTF-8. A hex escape takes in every hex digit
        // that follows it, so the next character must not be one; here it is a bar.
        ASSERT_TRUE(host.Play("track Title=Plug-in Title \xC3\xA9|Artist=Ada|duration=245.37"));
        ASSERT_TRUE(host.Play("position 1.5"));
        ASSERT_TRUE(host.Play("state 3"));
        ASSERT_TRUE(host.Play("state 6"));
        ASSERT_TRUE(host.Play("state 2"));
        ASSERT_TRUE(host.Play("state 10"));
        ASSERT_TRUE(host.Play("mode shuffle 1"));
        ASSERT_TRUE(host.Play("error"));
        host.Finish();
    }
    std::vector<std::vector<uint8_t>> raw;
    // The whole sequence is compared, so one packet too many fails as well as one missing. The
    // length 245.37 s arrives as 245000 ms, without its fraction, while position 1.5 s arrives as
    // 1500. SET holds attribute and value pairs as AVRCP numbers them: attribute 3 is shuffle, and
    // its value goes from 1 to 2 when shuffle is turned on.
    EXPECT_EQ(Received(main, kMetadataPacketCommand, 0, &raw),
              "EVM PLM ATM POS(0,0) SET(3 1 2 1) "
              "MI(Plug-in Title \xC3\xA9) POS(1500,245000) "
              // the first play, long after the core was handed over
              "MI(Plug-in Title \xC3\xA9) TRK(1) POS(0,245000) PS(1) POS(1500,245000) "
              "PS(2) POS(1500,245000) "
              "PS(0) "
              "SET(3 2 2 1) PS(255) "
              "MI0 PS(0) POS(0,0) TRK(2)");
    // Index 5 is the first MI packet: EVM, PLM, ATM, POS and SET take 0 to 4. A packet added at
    // the start moves it.
    ASSERT_GT(raw.size(), 5u);
    testing_support::WriteArtifact("mediaremote_xp_media_info.bin", raw[5].data(), raw[5].size());
    testing_support::WriteArtifact("mediaremote_xp_media_info.expected",
                                   "MetadataPacket SET_MDA_MEDIA_INFO 7 1=\"Plug-in Title \xC3\xA9\" 2=\"Ada\" 3=\"\" "
                                   "4=\"\" 5=\"\" 6=\"\" 7=\"245000\"\n");
}

TEST_F(MediaPluginProcess, ReceiverByWindowsVersion)
{
    // Each case opens only the window it names, so a `want` of 0 says that on this version the
    // plug-in sends that window nothing. `dwData` is the number each packet must carry for that
    // receiver.
    const struct {
        const wchar_t* version; // nullptr: Wine's own (Windows 7)
        const wchar_t* receiver;
        uintptr_t dwData;
        size_t want;
    } kCases[] = {
        {nullptr, L"BtHostStack", 2, 5},
        {L"6.0", L"BtHostStack", 2, 5},
        {L"5.2", L"Quaxon Manager", 25, 5},
        {L"10.0", L"Quaxon Manager", 25, 0},
        {L"10.0", L"BtHostStack", 2, 0},
        {L"5.0", L"Quaxon Manager", 25, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.receiver, c.receiver + wcslen(c.receiver)) + " on " +
                     (c.version ? std::string(c.version, c.version + wcslen(c.version)) : "Wine's version"));
        if (c.version)
            SetEnvironmentVariableW(L"VLT_WINVER", c.version);
        // The receiver exists before the host starts, since the first packets are sent during the
        // handover.
        RecorderWindow receiver(nullptr, c.receiver);
        receiver.KeepCopyData();
        {
            PlayerHost host;
            ASSERT_TRUE(host.WaitFor("setcore 0x00000000\n")) << host.Output();
            host.Finish();
        }
        SetEnvironmentVariableW(L"VLT_WINVER", nullptr);
        // the four at the start and the settings at SetCore; the four at the end come after
        EXPECT_EQ(CopyDataCount(receiver), c.want ? 9u : 0u);
        if (c.want) {
            // The text is cut to its first 8 characters, but Received() has checked the command
            // number and size of every packet on the way.
            EXPECT_EQ(Received(receiver, c.dwData).substr(0, 8), "EVM PLM ");
        }
    }
}

TEST_F(MediaPluginProcess, RequestsFromAnotherProcess)
{
    ScopedVariable version(L"VLT_WINVER", L"5.1");
    RecorderWindow main;
    main.KeepCopyData();
    PlayerHost host;
    ASSERT_TRUE(host.WaitFor("setcore 0x00000000\n")) << host.Output();
    ASSERT_TRUE(host.Play("track Title=Song|duration=10"));
    // Leaves the packets of the handover and of the track out of the first case.
    size_t from = CopyDataCount(main);
    // `sent` holds the tokens the main window gets for the request, `modes` the lines the host
    // prints for it. Event 17 is ignored with 4 bytes and obeyed with 5. Its setMode calls bring
    // no SET packet, because the host's core raises no ModeChange for them.
    const struct {
        const char* name;
        std::vector<uint8_t> payload;
        const char* sent;
        const char* modes;
    } kCases[] = {
        {"no payload", {}, "", ""},
        {"one byte of an unknown event", {7}, "", ""},
        {"event 1: everything, stopped", {1}, "MI(Song) SET(3 1 2 1) POS(0,0) PS(0)", ""},
        {"event 3: clear", {3, 0, 0, 0, 0}, "MI0 POS(0,0) PS(0)", ""},
        {"event 17 in 4 bytes", {17, 0, 0, 2}, "", ""},
        // shuffle on, loop off, loop first
        {"event 17", {17, 0, 0, 2, 1}, "", "setMode loop 0\nsetMode shuffle 1\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string before = host.Output();
        SendRequest(c.payload);
        EXPECT_EQ(Received(main, kMetadataPacketCommand, from), c.sent);
        // Moved on even after a failed comparison, so one bad case does not spill into the next.
        from = CopyDataCount(main);
        const std::string after = host.Output().substr(before.size());
        EXPECT_EQ(after, c.modes);
    }
}

TEST_F(MediaPluginProcess, CoreTakenAndGivenAgain)
{
    ScopedVariable version(L"VLT_WINVER", L"5.1");
    RecorderWindow main;
    main.KeepCopyData();
    // The option puts the core in the playing state before the plug-in first sees it.
    PlayerHost host(L"--playing");
    ASSERT_TRUE(host.WaitFor("setcore 0x00000000\n")) << host.Output();
    // a player already playing when the core is handed over reports a play start
    EXPECT_NE(Received(main, kMetadataPacketCommand).find("TRK(1) POS(0,0) PS(1)"), std::string::npos)
        << Received(main, kMetadataPacketCommand);
    ASSERT_TRUE(host.Play("take"));
    ASSERT_TRUE(host.Play("window"));
    ASSERT_TRUE(host.Play("give"));
    ASSERT_TRUE(host.Play("window"));
    const std::string out = host.Finish();
    // One unbroken run of lines, so the order counts: the plug-in unadvises inside SetCore, its
    // command window is gone afterwards, and it advises again when the core comes back.
    EXPECT_NE(out.find("unadvise\nsetcore 0x00000000\nok take\nwindow 0\nok window\nadvise\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("ok give\nwindow 1\nok window\n"), std::string::npos) << out;
    // the plug-in holds no reference on the core once released
    EXPECT_NE(out.find("core references 1\n"), std::string::npos) << out;
}

TEST_F(MediaPluginProcess, PropertyPageIsTheAboutMessage)
{
    PlayerHost host;
    ASSERT_TRUE(host.WaitFor("setcore 0x00000000\n")) << host.Output();
    ASSERT_TRUE(host.Play("window"));
    // The host does not answer "about" until the message box is closed, so the wait runs on a
    // thread of its own while this one finds the box and closes it.
    std::thread about([&] { host.Play("about"); });
    // the message box of the player's process, found by its caption (the test runs alone)
    HWND box = nullptr;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // "#32770" is the window class Windows gives its dialog boxes, message boxes among them.
    while (!(box = FindWindowW(L"#32770", L"Avrcp MetaData plug-in")) && std::chrono::steady_clock::now() < until)
        Sleep(10);
    ASSERT_NE(box, nullptr);
    wchar_t text[128] = {};
    // The message is the Static child that has text; one without text, such as an icon, is
    // skipped. The lambda captures nothing, as a Windows callback must, and gets the buffer
    // through the LPARAM.
    EnumChildWindows(
        box,
        [](HWND child, LPARAM out) {
            wchar_t name[16] = {};
            GetClassNameW(child, name, 16);
            if (_wcsicmp(name, L"Static") == 0 && GetWindowTextLengthW(child) > 0)
                GetWindowTextW(child, reinterpret_cast<wchar_t*>(out), 128);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(text));
    EXPECT_STREQ(text, L"Veltora Bluetooth, 2026");
    // Stands for a click on OK.
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    about.join();
    EXPECT_NE(host.Output().find("about 0x00000000\nok about\n"), std::string::npos) << host.Output();
}

TEST_F(MediaPluginProcess, HungReceiverDoesNotHoldThePlayer)
{
    ScopedVariable version(L"VLT_WINVER", L"5.1");
    RecorderWindow main;
    main.KeepCopyData();
    // A manual-reset event: once set it stays set, so every later wait in the callback passes too.
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // the receiver stops answering at the first packet
    main.SetAnswer([release](const RecordedMessage&, intptr_t*) {
        // The wait is twice the 60 seconds allowed below, so the receiver cannot come back to life
        // in time and hide a plug-in that waits for it.
        WaitForSingleObject(release, 120000);
        return false;
    });
    const DWORD start = GetTickCount();
    {
        PlayerHost host;
        // EXPECT and not ASSERT from here on: a fatal failure would leave the test before the
        // event is set, with the receiver still stuck.
        EXPECT_TRUE(host.WaitFor("setcore 0x00000000\n")) << host.Output();
        EXPECT_TRUE(host.Play("state 3"));
        host.Finish();
    }
    // each send gives up after its time-out; a hung receiver is given up at once after that
    EXPECT_LT(GetTickCount() - start, 60000u);
    SetEvent(release);
    CloseHandle(release);
}
