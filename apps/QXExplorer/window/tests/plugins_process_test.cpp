// The plug-ins against QXExplorer.exe on BtStackService.exe, each from a process of its own as
// its host runs it: the shell menu lists the paired devices and its pick is pushed to the
// phone; the media player's title goes through the AV remote control role to the headset's
// transcript. The plug-ins find the main window by its title, so these run alone
// (QX_PLUGINS_PROCESS_TEST, one ctest entry each).
#include "program_processes.h"
#include "testing/artifacts.h"
#include "testing/com_registration.h"
#include "testing/stack_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace qxprocess;

namespace {

namespace fs = std::filesystem;

bool Enabled()
{
    const char* value = std::getenv("QX_PLUGINS_PROCESS_TEST");
    return value && *value == '1';
}

fs::path SourceFolder()
{
    const char* source = std::getenv("VLT_SOURCE_DIR");
    return fs::path("Z:" + std::string(source ? source : "."));
}

std::string ReadText(const fs::path& file)
{
    std::string text;
    (void)files::ReadWholeFile(file, text);
    return text;
}

// A text file of the simulated world, its lines ending in "\n".
std::string ReadLines(const fs::path& file)
{
    std::string text = ReadText(file);
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

std::wstring Dll(const wchar_t* name) { return L"\"" + testing_support::TestFolder() + name + L".dll\""; }

// A registered in-process server for the object's life.
class Registered {
public:
    explicit Registered(const wchar_t* name) : dll_(Dll(name)) { ok_ = testing_support::Regsvr32(dll_) == 0; }
    ~Registered() { testing_support::Regsvr32(L"/u " + dll_); }
    bool Ok() const { return ok_; }

private:
    std::wstring dll_;
    bool ok_ = false;
};

// A copy of a scenario of the stack stand-in with the folders its devices serve, so that
// nothing is written beside the sources.
fs::path MakeWorld(const testing_support::TempFolder& folder, const std::vector<std::string>& files,
                   const std::vector<std::string>& folders)
{
    const fs::path world = folder / "world";
    fs::create_directories(world);
    for (const std::string& name : files)
        fs::copy_file(SourceFolder() / "platform" / "stack" / "scenarios" / name, world / name);
    for (const std::string& name : folders)
        fs::create_directories(world / name);
    return world;
}

// QXExplorer.exe with the stack up on a BtStackService.exe of its own over the scenario, and a
// registered shell view listening to it; everything ended on every path.
class ProgramOnStack {
public:
    ProgramOnStack(const testing_support::TempFolder& folder, const fs::path& scenario, const std::wstring& prompts)
        : folder_(folder)
    {
        wchar_t profile[MAX_PATH] = {};
        if (!GetEnvironmentVariableW(L"VLT_PROFILE", profile, MAX_PATH))
            return;
        // every service of the installation's tables offered and usable, no devices kept
        if (!Child(L"qx_run_helper.exe\" offer", folder / "offer.txt").Ended())
            return;
        fs::remove(fs::path(profile) / "qxarchive.qxs");
        service_ = std::make_unique<testing_support::StackServiceProcess>(
            L"qxplugins", L"--scenario \"" + scenario.wstring() + L"\"");
        if (!service_->Serving())
            return;
        settings_.emplace_back(std::make_unique<EnvironmentValue>(L"VLT_STACK_PIPE", service_->Pipe()));
        settings_.emplace_back(std::make_unique<EnvironmentValue>(L"VLT_DEVENV", L"stack-service"));
        settings_.emplace_back(std::make_unique<EnvironmentValue>(L"VLT_PROMPTS", prompts));
        settings_.emplace_back(std::make_unique<EnvironmentValue>(L"VLT_PROMPT_LOG", PromptLog().wstring()));
        program_ = std::make_unique<Program>();
        if (!program_->Started())
            return;
        g_programPid = program_->Pid();
        main_ = WaitForMainWindowOf(program_->Pid());
        for (DWORD start = GetTickCount(); main_ && ReadReady() != 1 && GetTickCount() - start < 60000;)
            Sleep(100);
        if (!main_ || ReadReady() != 1)
            return;
        shell_ = std::make_unique<Child>(Client(L"listen 400 shell"), folder / "shell.txt");
        ready_ = shell_->WaitFor("registered 1");
    }
    ~ProgramOnStack()
    {
        if (main_)
            PostMessageW(main_, WM_CLOSE, 0, 0);
        if (program_ && !program_->Ended())
            ADD_FAILURE() << "the main program did not end";
        shell_.reset();
        program_.reset();
        settings_.clear();
        service_.reset();
    }
    bool Ready() const { return ready_; }
    const Child& Shell() const { return *shell_; }
    fs::path PromptLog() const { return folder_ / "prompts.txt"; }

    // A device search, then each device paired as the shell view asks (the PIN from the prompts).
    void DiscoverAndPair(const std::vector<std::string>& addresses)
    {
        EXPECT_NE(RunClient(folder_, L"command 0 00:00:00:00:00:00 0x0000").find("reply 1"), std::string::npos);
        ASSERT_TRUE(shell_->WaitFor("status 3", 1, 120000)) << shell_->Output();
        for (const std::string& address : addresses)
            ASSERT_TRUE(shell_->WaitFor("device " + address)) << address;
        size_t paired = 0;
        for (const std::string& address : addresses) {
            const std::wstring wide(address.begin(), address.end());
            EXPECT_NE(RunClient(folder_, L"command 4 " + wide).find("reply 1"), std::string::npos);
            ASSERT_TRUE(shell_->WaitFor("status 5", ++paired, 120000)) << address << "\n" << shell_->Output();
        }
    }

private:
    const testing_support::TempFolder& folder_;
    std::unique_ptr<testing_support::StackServiceProcess> service_;
    std::vector<std::unique_ptr<EnvironmentValue>> settings_;
    std::unique_ptr<Program> program_;
    std::unique_ptr<Child> shell_;
    HWND main_ = nullptr;
    bool ready_ = false;
};

const char kPhone[] = "00:1A:7D:DA:71:01";
const char kHeadset[] = "00:1A:7D:DA:71:02";
const char kPrinter[] = "00:1A:7D:DA:71:03";

// Polls until the file holds what `done` wants; the deadline is reached only by a fault.
bool WaitForFile(const fs::path& file, const std::function<bool(const std::string&)>& done, DWORD ms = 120000)
{
    for (DWORD start = GetTickCount(); GetTickCount() - start < ms; Sleep(200)) {
        std::error_code error;
        if (fs::exists(file, error) && done(ReadText(file)))
            return true;
    }
    return false;
}

// An input pipe for a host that plays its lines and waits for more until it is closed.
class HostInput {
public:
    HostInput()
    {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        CreatePipe(&read_, &write_, &inherit, 0);
        SetHandleInformation(write_, HANDLE_FLAG_INHERIT, 0);
    }
    ~HostInput()
    {
        Close();
        if (read_)
            CloseHandle(read_);
    }
    HANDLE ReadEnd() const { return read_; }
    void Write(const std::string& lines)
    {
        DWORD written = 0;
        WriteFile(write_, lines.data(), DWORD(lines.size()), &written, nullptr);
    }
    void Close()
    {
        if (write_)
            CloseHandle(write_);
        write_ = nullptr;
    }

private:
    HANDLE read_ = nullptr, write_ = nullptr;
};

size_t Lines(const std::string& text, const std::string& part)
{
    std::istringstream in(text);
    size_t n = 0;
    for (std::string line; std::getline(in, line);)
        n += line.find(part) != std::string::npos;
    return n;
}

} // namespace

TEST(PluginsOnTheMainProgram, ShellMenuListsThePairedDevicesAndItsPickReachesThePhone)
{
    if (!Enabled())
        GTEST_SKIP() << "runs as shellmenu_main_program";
    testing_support::TempFolder folder("qxplugins-menu");
    const fs::path world = MakeWorld(folder, {"default.scenario"},
                                     {"phone-files", "phone-irmc", "phone-inbox", "phone-images", "printer-jobs"});
    Registered push(L"PushObject");
    ASSERT_TRUE(push.Ok());
    ProgramOnStack program(folder, world / "default.scenario", L"#278=path:0000|*=IDOK");
    ASSERT_TRUE(program.Ready());
    program.DiscoverAndPair({kPhone, kPrinter, kHeadset});
    if (HasFatalFailure())
        return;

    // a name with a space and bytes of every value
    std::string content = "sent from the shell menu\r\n";
    for (int i = 0; i < 256; ++i)
        content += char(i);
    const fs::path file = folder / "menu push.bin";
    std::ofstream(file, std::ios::binary) << content;

    Registered menu(L"BtShellMenu");
    ASSERT_TRUE(menu.Ok());
    Child host(L"shell_menu_host.exe\" --pick Phone \"" + file.wstring() + L"\"", folder / "host.txt");
    ASSERT_TRUE(host.Ended());
    const std::string out = host.Output();
    testing_support::WriteArtifact("shellmenu_main_program.txt", out);
    // the paired devices that are neither audio nor peripherals: the headset is left out
    EXPECT_NE(out.find("query 0x00000002"), std::string::npos) << out;
    EXPECT_EQ(Lines(out, "  item "), 2u) << out;
    EXPECT_EQ(Lines(out, "\"Phone\" picture=1"), 1u) << out;
    EXPECT_EQ(Lines(out, "\"Printer\" picture=1"), 1u) << out;
    EXPECT_NE(out.find(" 0x00000001\n"), std::string::npos) << out;

    // the main program pushes the file over the phone's object push, byte for byte
    EXPECT_TRUE(WaitForFile(world / "phone-inbox" / "menu push.bin", [&](const std::string& got) { return got == content; }))
        << program.Shell().Output();
}

TEST(PluginsOnTheMainProgram, MediaTitleReachesTheHeadsetThroughTheRemoteControlRole)
{
    if (!Enabled())
        GTEST_SKIP() << "runs as mediaremote_main_program";
    testing_support::TempFolder folder("qxplugins-media");
    const fs::path world = MakeWorld(folder, {"music-phone.scenario", "music-phone.player"}, {});
    ProgramOnStack program(folder, world / "music-phone.scenario", L"#278=path:0000|*=IDOK");
    ASSERT_TRUE(program.Ready());

    Registered plugin(L"MediaRemotePlugin");
    ASSERT_TRUE(plugin.Ok());
    {
        // Windows XP, where the plug-in sends to "Quaxon Manager"; its waits shortened
        EnvironmentValue winver(L"VLT_WINVER", L"5.1");
        EnvironmentValue clock(L"VLT_CLOCK_SCALE", L"0.01");
        HostInput input;
        Child player(L"media_player_host.exe\"", folder / "player.txt", input.ReadEnd());
        input.Write("track Title=Plug-in Title \xC3\xA9|Artist=Ada|duration=245.37\nposition 12\nstate 3\n");
        input.Close();
        ASSERT_TRUE(player.Ended()) << player.Output();
    }
    const fs::path transcript = world / "headset" / "transcript";
    EXPECT_TRUE(WaitForFile(transcript, [&](const std::string&) {
        return ReadLines(transcript).find("attribute 1 Plug-in Title \xC3\xA9\n") != std::string::npos;
    }, 60000)) << ReadLines(transcript);
    const std::string headset = ReadLines(transcript);
    EXPECT_NE(headset.find("attribute 7 245000\n"), std::string::npos) << headset;
    testing_support::WriteArtifact("mediaremote_main_program_transcript.txt", headset);
}
