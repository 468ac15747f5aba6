// The plug-ins against QXExplorer.exe on BtStackService.exe, each from a process of its own as
// its host runs it: the shell menu lists the paired devices and its pick is pushed to the
// phone; the media player's title goes through the AV remote control role to the headset's
// transcript; the Outlook add-in's business card reaches the phone's inbox and its sync asks
// for the device once. The plug-ins find the main window by its title, so these run alone
// (QX_PLUGINS_PROCESS_TEST, one ctest entry each).
#include "program_processes.h"
#include "testing/artifacts.h"
#include "testing/com_registration.h"
#include "testing/stack_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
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

namespace {

const char kAdaQuist[] = "00000000A7C3E81F5B2D4A6C9E0F1B3D00000000000000A1";

// Outlook's contacts as the stand-in reads them.
const char kAddinStore[] = "folder 10\n"
                           "item contact\n"
                           "EntryID=00000000A7C3E81F5B2D4A6C9E0F1B3D00000000000000A1\n"
                           "FirstName=Ada\n"
                           "LastName=Quist\n"
                           "Email1Address=ada.quist@example.com\n"
                           "CreationTime=2024-01-02 09:00:00\n"
                           "LastModificationTime=2024-01-05 10:30:00\n"
                           "end\n"
                           "item contact\n"
                           "EntryID=00000000A7C3E81F5B2D4A6C9E0F1B3D00000000000000A2\n"
                           "FirstName=Bo\n"
                           "LastName=Lind\n"
                           "CreationTime=2024-01-03 09:00:00\n"
                           "LastModificationTime=2024-01-03 09:00:00\n"
                           "end\n";

// The first file of the folder with that extension whose text holds `part`.
fs::path FileHolding(const fs::path& folder, const std::string& extension, const std::string& part)
{
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.path().extension() == extension && ReadText(entry.path()).find(part) != std::string::npos)
            return entry.path();
    return {};
}

// A vCard 2.1 read strictly, as a reader of the format would: CRLF-ended lines, BEGIN first,
// VERSION 2.1 second, END last, every line between a property "NAME[;PARAM...]:VALUE" with a
// name of letters, digits and '-' and no unfolded continuation. Gives the values by name
// (parameters dropped), or nothing when any rule fails.
std::map<std::string, std::string> ReadCard(const std::string& text)
{
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find("\r\n", at);
        if (end == std::string::npos)
            return {};
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    if (lines.size() < 3 || lines.front() != "BEGIN:VCARD" || lines[1] != "VERSION:2.1" || lines.back() != "END:VCARD")
        return {};
    std::map<std::string, std::string> properties;
    for (size_t i = 2; i + 1 < lines.size(); ++i) {
        const std::string& line = lines[i];
        const size_t colon = line.find(':');
        const std::string head = line.substr(0, colon);
        const std::string name = head.substr(0, head.find(';'));
        if (colon == std::string::npos || name.empty() ||
            !std::all_of(name.begin(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; }))
            return {};
        properties[name] = line.substr(colon + 1);
    }
    return properties;
}

} // namespace

TEST(PluginsOnTheMainProgram, AddinPushesTheBusinessCardAndItsSyncAsksForTheDeviceOnce)
{
    if (!Enabled())
        GTEST_SKIP() << "runs as pimaddin_main_program";
    testing_support::TempFolder folder("qxplugins-addin");
    const fs::path world = MakeWorld(folder, {"default.scenario"},
                                     {"phone-files", "phone-inbox", "phone-images", "printer-jobs"});
    // the phone's own cards, which the sync brings to Outlook
    fs::copy(SourceFolder() / "platform" / "stack" / "scenarios" / "phone-irmc", world / "phone-irmc",
             fs::copy_options::recursive);
    Registered push(L"PushObject"), outlook(L"OutlookStandIn"), addin(L"PimAddin");
    ASSERT_TRUE(push.Ok() && outlook.Ok() && addin.Ok());
    // one copy of the store for each process: the stand-in writes its file back at its end
    const fs::path programStore = folder / "program.store", hostStore = folder / "host.store";
    std::ofstream(programStore, std::ios::binary) << "log " << (folder / "program-calls.log").string() << "\n" << kAddinStore;
    std::ofstream(hostStore, std::ios::binary) << kAddinStore;
    auto store = std::make_unique<EnvironmentValue>(L"VLT_OUTLOOK_STORE", programStore.wstring());
    // the device chooser is answered by choosing the phone in it
    ProgramOnStack program(folder, world / "default.scenario", L"#380=drive:Phone|#278=path:0000|*=IDOK");
    ASSERT_TRUE(program.Ready());
    program.DiscoverAndPair({kPhone});
    if (HasFatalFailure())
        return;

    store.reset();
    store = std::make_unique<EnvironmentValue>(L"VLT_OUTLOOK_STORE", hostStore.wstring());
    HostInput input;
    Child host(L"outlook_addin_host.exe\"", folder / "addin.txt", input.ReadEnd());
    input.Write(std::string("folder 10\nselect ") + kAdaQuist + "\nupdate\nclick Push Business Card\n");
    ASSERT_TRUE(host.WaitFor("ok click Push Business Card")) << host.Output();
    const fs::path inbox = world / "phone-inbox";
    fs::path card;
    EXPECT_TRUE(WaitForFile(inbox, [&](const std::string&) {
        card = FileHolding(inbox, ".vcf", "END:VCARD");
        return !card.empty();
    })) << host.Output();
    const size_t asked = Lines(ReadText(program.PromptLog()), "|380|");
    EXPECT_EQ(asked, 1u) << ReadText(program.PromptLog());
    const std::map<std::string, std::string> read = ReadCard(ReadText(card));
    EXPECT_EQ(read.count("N") ? read.at("N") : "", "Quist;Ada;;;") << ReadText(card);
    EXPECT_EQ(read.count("EMAIL") ? read.at("EMAIL") : "", "ada.quist@example.com") << ReadText(card);
    if (!card.empty())
        testing_support::WriteArtifact("pimaddin_main_program_card.vcf", ReadText(card));

    // the contacts folder synchronised with the phone: the phone's cards reach Outlook's contacts
    input.Write("click Sync This Folder\n");
    ASSERT_TRUE(host.WaitFor("ok click Sync This Folder")) << host.Output();
    EXPECT_TRUE(WaitForFile(programStore, [](const std::string& text) { return text.find("Oskar") != std::string::npos; }))
        << ReadText(folder / "program-calls.log");
    EXPECT_EQ(Lines(ReadText(program.PromptLog()), "|380|"), asked + 1) << ReadText(program.PromptLog());
    input.Close();
    EXPECT_TRUE(host.Ended()) << host.Output();
    EXPECT_EQ(host.Output().find("failed"), std::string::npos) << host.Output();
}
