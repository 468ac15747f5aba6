// FtFrontHost.exe against the default phone's folder served by BtStackService.exe: the front
// end browses, gets, puts, deletes and makes folders through the real FtpObject.

#include "ft_fixture.h"
#include "live_host.h"

#include "registered_messages.h"
#include "testing/file_bytes.h"
#include "testing/held_open.h"
#include "testing/stack_service.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <sstream>

namespace fttest {
namespace {

// Each test that uses this gets its own writable phone and stack process. The constructor puts the
// pipe name in the test process's environment, which child processes inherit by default, so a
// PhoneWorld has to exist before the front host is started.
struct PhoneWorld {
    PhoneWorld()
    {
        // a copy, so that a put changes only the copy
        testing_support::CopyDefaultWorld(world.Path());
        // The folder has to be filled first, because the service is given the scenario file inside
        // it. The path is quoted so that a temp path with spaces stays one argument.
        service = std::make_unique<testing_support::StackServiceProcess>(
            L"ftfront", L"--scenario \"" + world.Path().wstring() + L"\\default.scenario\"");
        SetEnvironmentVariableW(L"VLT_STACK_PIPE", service->Pipe().c_str());
    }
    // This body runs before the members are destroyed, so the variable is cleared while the
    // service object still exists, and a later test does not inherit the name of a pipe that is
    // gone.
    ~PhoneWorld() { SetEnvironmentVariableW(L"VLT_STACK_PIPE", nullptr); }
    // Maps a path on the phone to the local file behind it, so tests can check the phone's side
    // without going through the client. An empty path gives the served root with a trailing
    // backslash.
    std::wstring Phone(const wchar_t* path) const { return world.Path().wstring() + L"\\phone-files\\" + path; }

    // Declared before the service on purpose: members are destroyed in reverse order, so the
    // service object goes before the folder it was started on.
    testing_support::TempFolder world{"world"};
    std::unique_ptr<testing_support::StackServiceProcess> service;
};

// One run chains every basic command over the same connection, then the results are checked twice:
// in the lines the host printed and in the files on both sides.
TEST(FtEndToEnd, BrowseGetPutDeleteAndNewFolderOnThePhone)
{
    ASSERT_TRUE(RegisterFtpObject());
    PhoneWorld phone;
    ASSERT_TRUE(phone.service->Serving());
    testing_support::TempFolder local("local");
    const std::wstring folder = local.Path().wstring();
    testing_support::WriteFile(folder + L"\\photo.jpg", std::string(9000, 'v'));
    // The commands depend on their order. "cd Pictures" makes "get album.txt" fetch from that
    // folder, and "up" returns to the root, so the put, rm and mkdir act there; that is why the
    // checks below look for photo.jpg, notes.txt and Fresh directly under the root.
    LiveHost run(BesideTests(L"FtFrontHost.exe"), L"00:1A:7D:DA:71:01 --folder \"" + folder + L"\" ls cd Pictures get album.txt up put \"" + folder +
                 L"\\photo.jpg\" rm notes.txt mkdir Fresh");
    EXPECT_EQ(run.Wait(), 0u) << run.Text();
    // "folder Fresh" is expected although no ls follows the mkdir on the command line, so the new
    // folder has to show up without being asked for.
    for (const char* line : {"WM_FTP_CONNECTING 0 0", "folder Pictures", "file readme.txt 22", "file notes.txt 25",
                             "command get album.txt started", "command mkdir Fresh started", "folder Fresh"})
        EXPECT_TRUE(run.Has(line)) << line << "\n" << run.Text();
    EXPECT_EQ(testing_support::ReadFile(folder + L"\\album.txt"),
              testing_support::ReadFile(phone.Phone(L"Pictures\\album.txt")));
    EXPECT_EQ(testing_support::ReadFile(phone.Phone(L"photo.jpg")), std::string(9000, 'v'));
    // INVALID_FILE_ATTRIBUTES is what the call returns for a path that does not exist, so this
    // line proves the delete and the next one proves the new folder.
    EXPECT_EQ(GetFileAttributesW(phone.Phone(L"notes.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributesW(phone.Phone(L"Fresh").c_str()), INVALID_FILE_ATTRIBUTES);
}

// A phone whose root folder is empty (its listing has no parent entry either): the listing is
// empty, not failed; the connection stays and the next command runs.
TEST(FtEndToEnd, EmptyRootListsAsEmpty)
{
    ASSERT_TRUE(RegisterFtpObject());
    PhoneWorld phone;
    ASSERT_TRUE(phone.service->Serving());
    // Only the entries under the root are removed. The root folder itself has to stay, or the test
    // would exercise a missing folder instead of an empty one.
    for (const auto& entry : std::filesystem::directory_iterator(phone.Phone(L"")))
        std::filesystem::remove_all(entry.path());
    testing_support::TempFolder local("local");
    LiveHost run(BesideTests(L"FtFrontHost.exe"),
                 L"00:1A:7D:DA:71:01 --folder \"" + local.Path().wstring() + L"\" ls mkdir Fresh");
    EXPECT_EQ(run.Wait(), 0u) << run.Text();
    EXPECT_EQ(run.Text().find("WM_FTP_COMPLETE_FAILED"), std::string::npos) << run.Text();
    // The mkdir comes after the ls, so its start shows that the empty listing did not end the run.
    EXPECT_TRUE(run.Has("command mkdir Fresh started")) << run.Text();
}

// Covers the commands that take several names at once, joined by '*'. Two phone files are fetched
// with one name already taken locally, the same two are copied to the clipboard, and three local
// files are pasted to the phone.
TEST(FtEndToEnd, MarkedGetClipboardCopyAndPasteOnThePhone)
{
    ASSERT_TRUE(RegisterFtpObject());
    PhoneWorld phone;
    ASSERT_TRUE(phone.service->Serving());
    testing_support::TempFolder local("local");
    const std::wstring folder = local.Path().wstring();
    std::wstring files;
    for (const wchar_t* name : {L"p1.txt", L"p2.txt", L"p3.txt"}) {
        // name[1] is the digit in the name, so p1.txt holds "pasted 1" and p2.txt "pasted 2". The
        // differing contents would reveal files swapped during the paste.
        testing_support::WriteFile(folder + L"\\" + name, std::string("pasted ") + char(name[1]));
        // The first path is added bare and later ones with a leading '*', giving
        // "...\p1.txt*...\p2.txt*...\p3.txt". Windows does not allow '*' in file names, so the
        // separator cannot be mistaken for part of a path.
        files += (files.empty() ? L"" : L"*") + folder + L"\\" + name;
    }
    // Only notes.txt exists beforehand, so of the two fetched names it is the one that can raise
    // the replace prompt.
    testing_support::WriteFile(folder + L"\\notes.txt", "old");
    // the replace prompt answered No: notes.txt stays as it was, readme.txt is fetched
    LiveHost run(BesideTests(L"FtFrontHost.exe"), L"00:1A:7D:DA:71:01 --folder \"" + folder + L"\" ls fget readme.txt*notes.txt copy readme.txt*notes.txt"
                 L" paste \"" + files + L"\" ls",
                 L"VLT_TESTING=1\nVLT_PROMPTS=#289=IDNO");
    EXPECT_EQ(run.Wait(), 0u) << run.Text();
    EXPECT_EQ(testing_support::ReadFile(folder + L"\\readme.txt"), testing_support::ReadFile(phone.Phone(L"readme.txt")));
    EXPECT_EQ(testing_support::ReadFile(folder + L"\\notes.txt"), "old");
    // The copy reports a local path per file on a "clip " line; dropping those five characters
    // leaves the path. Two names were copied, so two paths must come back, and the count is
    // asserted before they are used.
    std::vector<std::string> clips;
    for (const std::string& line : run.Lines())
        if (line.rfind("clip ", 0) == 0)
            clips.push_back(line.substr(5));
    ASSERT_EQ(clips.size(), 2u) << run.Text();
    std::string record;
    for (const std::string& clip : clips) {
        // Widens the path one char at a time, which is correct for ASCII paths.
        const std::wstring path(clip.begin(), clip.end());
        // Takes what follows the last backslash, so a path ending in "\readme.txt" gives
        // "readme.txt", the name under which the original is found on the phone.
        const std::wstring name = path.substr(path.find_last_of(L'\\') + 1);
        EXPECT_EQ(testing_support::ReadFile(path), testing_support::ReadFile(phone.Phone(name.c_str()))) << clip;
        record += clip + "\n";
    }
    // The record of clipboard paths is written only when the variable is set; without it the test
    // checks just as much. The result of CreateDirectoryA is ignored because the folder may remain
    // from an earlier run.
    const char* binary = std::getenv("VLT_BINARY_DIR");
    if (binary) {
        const std::string artifacts = std::string(binary) + "/artifacts";
        CreateDirectoryA(artifacts.c_str(), nullptr);
        testing_support::WriteFile(std::wstring(artifacts.begin(), artifacts.end()) + L"/ftp_clipboard.txt", record);
    }
    for (const wchar_t* name : {L"p1.txt", L"p2.txt", L"p3.txt"})
        EXPECT_EQ(testing_support::ReadFile(phone.Phone(name)), std::string("pasted ") + char(name[1]));
}

// A paste one of whose local files cannot be opened (another program holds it, sharing
// nothing): every other file is sent, and the paste ends once, as failed, naming that file;
// nothing is told while it runs. The file's refusal ended the paste there with a box while the
// client went on sending the rest.
TEST(FtEndToEnd, APasteGoesOnPastAFileThatCannotBeOpenedAndNamesItAtItsEnd)
{
    ASSERT_TRUE(RegisterFtpObject());
    // Both forms of paste need to skip the held file: a folder, whose contents the client has to
    // walk itself, and an explicit list of files.
    const struct {
        const char* name;
        bool folder; // the folder pasted, else its three files
    } kCases[] = {{"a folder", true}, {"the files", false}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so files sent in the first case cannot satisfy the checks of
        // the second.
        PhoneWorld phone;
        ASSERT_TRUE(phone.service->Serving());
        testing_support::TempFolder local("local");
        const std::wstring album = local.Path().wstring() + L"\\album";
        ASSERT_TRUE(CreateDirectoryW(album.c_str(), nullptr));
        std::wstring files;
        // The held file is in the middle of the list, so the arrival of p3.txt shows that sending
        // went on past it.
        for (const wchar_t* name : {L"p1.txt", L"held.txt", L"p3.txt"}) {
            testing_support::WriteFile(album + L"\\" + name, "sent");
            files += (files.empty() ? L"" : L"*") + album + L"\\" + name;
        }
        // Taken after the file is written, since the hold would block that too, and kept until the
        // end of this pass so that it covers the whole run of the host.
        const testing_support::HeldOpen held(album + L"\\held.txt");
        ASSERT_TRUE(held.IsHeld());
        LiveHost run(BesideTests(L"FtFrontHost.exe"), L"00:1A:7D:DA:71:01 --folder \"" + local.Path().wstring() +
                                                          L"\" ls paste \"" + (c.folder ? album : files) + L"\"");
        EXPECT_EQ(run.Wait(), 1u) << run.Text();
        const auto lines = run.Lines();
        // The count goes by prefix, so a second failure with other numbers would be caught as
        // well; the exact numbers are checked separately below.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.rfind("WM_FTP_COMPLETE_FAILED", 0) == 0; }),
                  1)
            << run.Text();
        EXPECT_TRUE(run.Has("WM_FTP_COMPLETE_FAILED 0 1")) << run.Text();
        EXPECT_TRUE(run.Has("last held.txt")) << run.Text();
        EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("info ", 0) == 0; }))
            << run.Text();
        // A pasted folder arrives under its own name, so its files are looked for in album on the
        // phone; pasted files land straight in the root.
        const std::wstring into = c.folder ? phone.Phone(L"album\\") : phone.Phone(L"");
        EXPECT_EQ(testing_support::ReadFile(into + L"p1.txt"), "sent");
        EXPECT_EQ(testing_support::ReadFile(into + L"p3.txt"), "sent");
        EXPECT_EQ(GetFileAttributesW((into + L"held.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    }
}

// "Yes to All" at the first replace prompt: every marked file is replaced, nothing more is asked.
TEST(FtEndToEnd, YesToAllAsksOnceAndReplacesEveryMarkedFile)
{
    ASSERT_TRUE(RegisterFtpObject());
    PhoneWorld phone;
    ASSERT_TRUE(phone.service->Serving());
    // The prompt log has a folder of its own, which keeps it out of the folder that receives the
    // fetched files.
    testing_support::TempFolder local("local"), prompts("prompts");
    const std::wstring folder = local.Path().wstring(), log = prompts.Path().wstring() + L"\\prompts.log";
    // Both names are taken in advance, so without the "all" answer there would be a prompt for
    // each file.
    for (const wchar_t* name : {L"readme.txt", L"notes.txt"})
        testing_support::WriteFile(folder + L"\\" + name, "old");
    LiveHost run(BesideTests(L"FtFrontHost.exe"), L"00:1A:7D:DA:71:01 --folder \"" + folder + L"\" ls fget readme.txt*notes.txt",
                 L"VLT_TESTING=1\nVLT_PROMPTS=#289=1121\nVLT_PROMPT_LOG=" + log);
    EXPECT_EQ(run.Wait(), 0u) << run.Text();
    for (const wchar_t* name : {L"readme.txt", L"notes.txt"})
        EXPECT_EQ(testing_support::ReadFile(folder + L"\\" + name), testing_support::ReadFile(phone.Phone(name)));
    const std::string asked = testing_support::ReadFile(log);
    size_t asks = 0;
    // Counts the prompts by their "|289|" mark in the log. Each search resumes one character past
    // the last hit, so the loop moves on and ends when no mark is left.
    for (size_t at = asked.find("|289|"); at != std::string::npos; at = asked.find("|289|", at + 1))
        ++asks;
    EXPECT_EQ(asks, 1u) << asked;
}

// Progress of a 5 MB get and of a 5 MB clipboard copy, at most once per percent each; the copy
// ends with the fetched file on the clipboard.
TEST(FtEndToEnd, ProgressOfALargeGetAndCopyComesAtMostOncePerPercent)
{
    ASSERT_TRUE(RegisterFtpObject());
    PhoneWorld phone;
    ASSERT_TRUE(phone.service->Serving());
    const std::string big(5 * 1024 * 1024, 'b');
    testing_support::WriteFile(phone.Phone(L"big.bin"), big);
    testing_support::TempFolder local("local");
    LiveHost run(BesideTests(L"FtFrontHost.exe"), L"00:1A:7D:DA:71:01 --folder \"" + local.Path().wstring() + L"\" get big.bin ls copy big.bin");
    EXPECT_EQ(run.Wait(), 0u) << run.Text();
    // The comparison is done first and only its bool is handed to the macro; otherwise a mismatch
    // would print both 5 MB strings.
    EXPECT_EQ(testing_support::ReadFile(local.Path().wstring() + L"\\big.bin") == big, true);
    // Slot 0 counts the progress lines before the copy starts and slot 1 those after it, so
    // neither transfer can hide too many or too few lines of the other.
    size_t progress[2] = {0, 0};
    int part = 0;
    std::string clip;
    for (const auto& line : run.Lines()) {
        if (line.rfind("command copy", 0) == 0)
            part = 1;
        // rfind with position 0 matches only at the start of the line; the resulting bool adds 1
        // or 0.
        progress[part] += line.rfind("progress ", 0) == 0;
        if (line.rfind("clip ", 0) == 0)
            clip = line.substr(5);
    }
    for (size_t n : progress) {
        // The percentages 0 to 100 are 101 values, which gives the upper limit. The lower limit
        // shows that progress is reported along the way and not just at the end.
        EXPECT_GE(n, 10u) << run.Text();
        EXPECT_LE(n, 101u);
    }
    ASSERT_FALSE(clip.empty()) << run.Text();
    EXPECT_EQ(testing_support::ReadFile(std::wstring(clip.begin(), clip.end())) == big, true) << clip;
}

// Ends the stack process while a get is under way, then checks that the host finishes by itself
// with a failure and that the local folder is empty.
TEST(FtEndToEnd, AStackThatGoesMidTransferFailsTheGetAndLeavesNoHalfFile)
{
    ASSERT_TRUE(RegisterFtpObject());
    PhoneWorld phone;
    ASSERT_TRUE(phone.service->Serving());
    // Large enough that the transfer should still be running when the first progress line has been
    // seen and the service is killed.
    testing_support::WriteFile(phone.Phone(L"big.bin"), std::string(48 * 1024 * 1024, 'k'));
    testing_support::TempFolder local("local");
    LiveHost run(BesideTests(L"FtFrontHost.exe"), L"00:1A:7D:DA:71:01 --folder \"" + local.Path().wstring() + L"\" get big.bin");
    // Waiting for progress places the kill inside the transfer; killing earlier would test a
    // failed connection instead.
    ASSERT_TRUE(run.WaitForLine("progress ")) << run.Text();
    ASSERT_TRUE(phone.service->Kill());
    EXPECT_EQ(run.Wait(), 1u) << run.Text();
    // the lost link (3); when a send to the gone stack failed first, FtpObject's failure for an
    // abort with reason 0x80 (5)
    EXPECT_TRUE(run.Has("WM_FTP_COMPLETE_FAILED 0 3") || run.Has("WM_FTP_COMPLETE_FAILED 0 5")) << run.Text();
    EXPECT_FALSE(run.Has("WM_FTP_COMPLETE_SUCCESS 1")) << run.Text();
    // nothing of the file is left, under its name or beside it
    for (const auto& entry : std::filesystem::directory_iterator(local.Path()))
        ADD_FAILURE() << "left behind: " << entry.path().filename().string();
}

// A fetched copy that cannot take its place (a folder holds its name) is told failed, never
// done: what was there stays as it was and nothing of the copy is left beside it.
TEST(FtEndToEnd, AGetThatCannotBeStoredFailsAndLeavesWhatWasThere)
{
    ASSERT_TRUE(RegisterFtpObject());
    PhoneWorld phone;
    ASSERT_TRUE(phone.service->Serving());
    testing_support::TempFolder local("local");
    const std::wstring folder = local.Path().wstring();
    std::filesystem::create_directories(local.Path() / "readme.txt");
    // A file inside the folder makes it possible to see afterwards that the folder was neither
    // emptied nor replaced.
    testing_support::WriteFile(folder + L"\\readme.txt\\inside.txt", "inside");
    LiveHost run(BesideTests(L"FtFrontHost.exe"), L"00:1A:7D:DA:71:01 --folder \"" + folder + L"\" get readme.txt");
    run.Wait();
    // Shows that the get was really begun, so the failure below is not one from before the
    // transfer.
    EXPECT_TRUE(run.Has("command get readme.txt started")) << run.Text();
    EXPECT_TRUE(run.Has("WM_FTP_COMPLETE_FAILED 0 5")) << run.Text();
    EXPECT_EQ(testing_support::ReadFile(folder + L"\\readme.txt\\inside.txt"), "inside");
    for (const auto& entry : std::filesystem::directory_iterator(local.Path()))
        EXPECT_EQ(entry.path().filename().string(), "readme.txt");
}

// Uses the address ending in 02 where the other phone tests use 01. The run has to end on its own
// with exit code 1 and say why.
TEST(FtEndToEnd, ADeviceWithoutTheServiceFailsWithoutHanging)
{
    ASSERT_TRUE(RegisterFtpObject());
    PhoneWorld phone;
    ASSERT_TRUE(phone.service->Serving());
    testing_support::TempFolder local("local");
    LiveHost run(BesideTests(L"FtFrontHost.exe"), L"00:1A:7D:DA:71:02 --folder \"" + local.Path().wstring() + L"\" ls");
    EXPECT_EQ(run.Wait(), 1u) << run.Text();
    const auto lines = run.Lines();
    // The failure may be told at different stages, so any one of the three messages is accepted.
    const bool failed = std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind("WM_FTP_NO_SERVICE", 0) == 0 || l.rfind("WM_FTP_COMPLETE_FAILED", 0) == 0 ||
               l.rfind("WM_FTP_CONNECT_FAILED", 0) == 0;
    });
    EXPECT_TRUE(failed) << run.Text();
}

// A laptop whose File Transfer channel leads back to the PC's own server.
const char kRelayWorld[] = "[device]\naddress = 00:1A:7D:DA:71:05\nname = Laptop\nclass = 0x3E010C\n"
                           "services = 0x1106\npairing = accept\nservice = 0x1106 relay-to-pc\n";

// Two front hosts run at once. The client connects to the laptop's address, and the relay leads
// that connection back to the host that serves the shares, so both ends are exercised through one
// stack service.
TEST(FtEndToEnd, TheServerSideAsksOnceForADeviceAllowedForAllAndRefusesAReadOnlyShare)
{
    ASSERT_TRUE(RegisterFtpObject());
    testing_support::TempFolder world("relay-world"), docs("docs"), readOnly("ro"), local("local"), prompts("prompts");
    testing_support::WriteFile(world.Path().wstring() + L"\\relay.scenario", kRelayWorld);
    testing_support::StackServiceProcess service(L"ftrelay", L"--scenario \"" + world.Path().wstring() +
                                                                  L"\\relay.scenario\"");
    ASSERT_TRUE(service.Serving());
    SetEnvironmentVariableW(L"VLT_STACK_PIPE", service.Pipe().c_str());
    // Does here what PhoneWorld's destructor does in the other tests: the variable is cleared on
    // every way out, including the early return of a failed ASSERT.
    struct PipeReset {
        ~PipeReset() { SetEnvironmentVariableW(L"VLT_STACK_PIPE", nullptr); }
    } pipeReset;
    const std::wstring from = local.Path().wstring(), log = prompts.Path().wstring() + L"\\prompts.log";
    testing_support::WriteFile(from + L"\\a.txt", "first");
    testing_support::WriteFile(from + L"\\b.txt", "second");

    // Each share is given as name=path:flags. Docs, with 0x77, takes the puts, while Ro, with
    // 0x01, has to refuse one.
    LiveHost server(BesideTests(L"FtFrontHost.exe"), L"--serve \"Docs=" + docs.Path().wstring() + L":0x77\" \"Ro=" + readOnly.Path().wstring() +
                        L":0x01\" --device 00:1A:7D:DA:71:05",
                    L"VLT_TESTING=1\nVLT_PROMPTS=#369=1121\nVLT_PROMPT_LOG=" + log);
    // The client must not start before this line appears, or there might be no server yet for the
    // relay to reach.
    ASSERT_TRUE(server.WaitForLine("serving")) << server.Text();

    // Two puts in one run: the first may raise the prompt, the second has to go through on the
    // answer already given.
    LiveHost client(BesideTests(L"FtFrontHost.exe"), L"00:1A:7D:DA:71:05 --folder \"" + from + L"\" cd Docs put \"" + from + L"\\a.txt\" put \"" + from +
                    L"\\b.txt\"");
    EXPECT_EQ(client.Wait(), 0u) << client.Text() << server.Text();
    EXPECT_EQ(testing_support::ReadFile(docs.Path().wstring() + L"\\a.txt"), "first");
    EXPECT_EQ(testing_support::ReadFile(docs.Path().wstring() + L"\\b.txt"), "second");
    // the serving document knows the laptop: "Yes to all" once, the next put needs no prompt
    const std::string asked = testing_support::ReadFile(log);
    size_t asks = 0;
    for (size_t at = asked.find("|369|"); at != std::string::npos; at = asked.find("|369|", at + 1))
        ++asks;
    EXPECT_EQ(asks, 1u) << asked;
    EXPECT_TRUE(server.WaitForLine("WM_FTP_SVC_CONNECTED 00:1A:7D:DA:71:05")) << server.Text();

    LiveHost refused(BesideTests(L"FtFrontHost.exe"), L"00:1A:7D:DA:71:05 --folder \"" + from + L"\" cd Ro put \"" + from + L"\\a.txt\"");
    EXPECT_EQ(refused.Wait(), 1u) << refused.Text();
    // Looks at the shared folder itself, so a refusal that is only reported to the client while
    // the file is stored anyway would still fail.
    EXPECT_EQ(GetFileAttributesW((readOnly.Path().wstring() + L"\\a.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    // Closing the input is how the test tells the serving host to end, so it has to come before
    // the wait.
    server.CloseInput();
    EXPECT_EQ(server.Wait(), 0u) << server.Text();
}

// Posts messages with invented LPARAM values to the host's frame. The host has to survive them and
// print nothing that would have to come from reading memory at those values.
TEST(FtEndToEnd, MadeUpMessagesFromAnotherProcessAreNotRead)
{
    ASSERT_TRUE(RegisterFtpObject());
    LiveHost host(BesideTests(L"FtFrontHost.exe"), L"--serve");
    // No share is given, so the host reports that it is not serving. Waiting for that line also
    // ensures the host is up before its window is looked for.
    ASSERT_TRUE(host.WaitForLine("not serving")) << host.Text();
    const HWND frame = FindWindowW(L"FtFrontHostFrame", L"FtFrontHost");
    ASSERT_NE(frame, nullptr);
    // values a frame must not take for addresses: a small number, a heap-like one, and this
    // process's own pointers
    const LPARAM madeUp[] = {1, LPARAM(0x12345678), LPARAM(&host), LPARAM(frame)};
    const regmsg::Id ftp[] = {regmsg::Id::WM_FTP_CONNECTING,       regmsg::Id::WM_FTP_PROGRESS_UPDATE,
                              regmsg::Id::WM_FTP_COMPLETE_SUCCESS, regmsg::Id::WM_FTP_COMPLETE_FAILED,
                              regmsg::Id::WM_FTP_CONNECT_FAILED,   regmsg::Id::WM_FTP_DISCONNECT,
                              regmsg::Id::WM_FTP_NO_SERVICE,       regmsg::Id::WM_FTP_SVC_CONNECTED,
                              regmsg::Id::WM_FTP_SVC_DISCONNECTED};
    // Every message is paired with every value: 9 times 4 makes 36 posts.
    for (regmsg::Id id : ftp)
        for (LPARAM value : madeUp)
            ASSERT_TRUE(PostMessageW(frame, regmsg::Number(id), 0, value));
    // Posted last as a marker. Messages posted by one thread to one window are retrieved in order,
    // so once this line appears the 36 before it have been taken. Its numbers are plain values to
    // be echoed: 0xABC prints as 2748.
    ASSERT_TRUE(PostMessageW(frame, regmsg::Number(regmsg::Id::WM_FTP_NO_SERVICE), 7, 0xABC));
    ASSERT_TRUE(host.WaitForLine("WM_FTP_NO_SERVICE 7 2748")) << host.Text();
    const auto lines = host.Lines();
    for (const auto& line : lines) {
        EXPECT_EQ(line.rfind("progress", 0), std::string::npos) << line;   // no progress record
        EXPECT_EQ(line.rfind("file ", 0), std::string::npos) << line;      // no folder
        EXPECT_EQ(line.rfind("folder ", 0), std::string::npos) << line;
    }
    // WM_FTP_SVC_CONNECTED was posted once with each of the four values, and each must be reported
    // with "none" in place of a device address.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "WM_FTP_SVC_CONNECTED none"), 4);
    host.CloseInput();
    // A clean exit code shows that the host was still running normally after all the posts.
    EXPECT_EQ(host.Wait(), 0u) << host.Text();
}

} // namespace
} // namespace fttest
