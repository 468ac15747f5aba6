// The user's operations and a phone's beside them: each end of one side (success, failure,
// cancel, link lost) leaves the other side's mode, wait, progress, clipboard and link as they
// were, and the user's Cancel never falls to the phone's transfer.

#include "ft_fixture.h"

#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

namespace fttest {
namespace {

using Lines = std::vector<std::string>;

enum class User { Copy, Get, Put, Browse };
enum class Phone { Download, Upload };
enum class End { Success, Failure, Cancel, LinkLost };

const char* Name(User u)
{
    switch (u) {
    case User::Copy: return "copy";
    case User::Get: return "get";
    case User::Put: return "put";
    default: return "browse";
    }
}
const char* Name(Phone p) { return p == Phone::Download ? "download" : "upload"; }
const char* Name(End e)
{
    switch (e) {
    case End::Success: return "success";
    case End::Failure: return "failure";
    case End::Cancel: return "cancel";
    default: return "link lost";
    }
}

// The user's local folder: a file to put, and where a get's files go.
struct Folder {
    Folder() : path(folder.Path().wstring()) { std::ofstream(folder / L"mine.txt") << "mine"; }
    testing_support::TempFolder folder{"ftsides"};
    std::wstring path;
};

// What one side keeps, as the other side's end must leave it.
struct SideState {
    uint32_t mode;
    UINT_PTR timer;
    int64_t waitStart;
    std::wstring file;
    uint32_t done;
    int32_t abort;
    bool operator==(const SideState& o) const
    {
        return mode == o.mode && timer == o.timer && waitStart == o.waitStart && file == o.file && done == o.done &&
               abort == o.abort;
    }
};

SideState Client(CQXFTProfile& p)
{
    return {p.m_client.mode, p.m_client.waitTimer, p.m_client.waitStart, p.m_Progress.GetFileName(),
            p.m_Progress.GetTransferred(), p.m_bAbortTrans};
}
SideState Server(CQXFTProfile& p)
{
    return {p.m_server.mode, p.m_server.waitTimer, p.m_server.waitStart, p.m_ServerProgress.GetFileName(),
            p.m_ServerProgress.GetTransferred(), p.m_bAbortServerTrans};
}

// The number the window gives the user's operations: an Explorer request's.
constexpr uint32_t kUserRequest = 7;
std::string UserWParam() { return std::to_string(FtFailedWParam(false, kUserRequest)); }

// The user's operation, started through the front end as the window starts it; its client
// progress reported when it moves files.
void StartUser(FrontEnd& fe, User user, CQXFTFileFolder* root, const Folder& local)
{
    fe.clock.Advance(1000000);
    switch (user) {
    case User::Copy:
    case User::Get:
        root->AddObj(new CQXFTFile(0x20, L"a.txt", 20240101, 0, 100));
        root->GetAt(root->GetCount() - 1)->m_bMarked = 1;
        ASSERT_EQ(user == User::Copy ? fe.profile->CopySelectedToClipboard(root, kUserRequest)
                                     : fe.profile->FT_GetSelectedFiles(root, local.path.c_str(), kUserRequest),
                  S_OK);
        break;
    case User::Put: {
        CQXFTFileFolder files(FILE_ATTRIBUTE_DIRECTORY, L"local", 0, 0, 0, &fe.Manager());
        files.m_strPath = local.path;
        files.AddObj(new CQXFTFile(0x20, local.path + L"\\mine.txt", 20240101, 0, 4));
        ASSERT_EQ(fe.profile->FT_PutSelectedFiles(&files, kUserRequest), S_OK);
        break;
    }
    case User::Browse:
        ASSERT_EQ(fe.profile->BrowseCurrentFolder(kUserRequest), S_OK);
        ASSERT_EQ(fe.profile->m_bBrowsePending, 1);
        break;
    }
    if (user != User::Browse)
        fe.Manager().ClientSink()->OnFtpObjectProgressUpdate(atl::Bstr(L"a.txt").Get(), user == User::Put ? 0 : 1,
                                                             10, 100);
}

// A phone's request to the PC's server, allowed, and its first progress.
void StartPhone(FrontEnd& fe, Phone phone)
{
    fe.clock.Advance(1000000);
    long type = phone == Phone::Download ? 1 : 0;
    ASSERT_EQ(fe.Manager().ServerSink()->OnFtpObjectRequest(atl::Bstr(L"phone.jpg").Get(), &type), S_OK);
    fe.Manager().ServerSink()->OnFtpObjectProgressUpdate(atl::Bstr(L"phone.jpg").Get(), type, 20, 200);
}

void EndPhone(FrontEnd& fe, Phone phone, End end)
{
    CQXFTServerEventSink& sink = *fe.Manager().ServerSink();
    const long type = phone == Phone::Download ? 1 : 0;
    switch (end) {
    case End::Success: sink.OnFtpObjectComplete(atl::Bstr(L"phone.jpg").Get(), type); break;
    case End::Failure: sink.OnFtpObjectComplete(atl::Bstr(L"phone.jpg").Get(), type | long(BTFX_SERVER_COMPLETE_FAILED)); break;
    case End::Cancel:
        fe.profile->AbortServerTransfer();
        sink.OnFtpObjectComplete(atl::Bstr(L"phone.jpg").Get(), type | long(BTFX_SERVER_COMPLETE_FAILED));
        break;
    case End::LinkLost: sink.OnConnectionStatus(BTFX_STATUS_CONNECTIONLOST); break;
    }
}

void EndUser(FrontEnd& fe, User user, End end)
{
    CQXFTClientEventSink& sink = *fe.Manager().ClientSink();
    const long type = user == User::Browse ? 4 : user == User::Put ? 0 : 1;
    // the client's step ended failed (the device's refusal, a cancel's end)
    constexpr long kStepFailed = 5;
    switch (end) {
    case End::Success: sink.OnFtpObjectComplete(atl::Bstr(L"a.txt").Get(), type, BTFX_STATUS_SUCCESS); break;
    case End::Failure: sink.OnFtpObjectComplete(atl::Bstr(L"a.txt").Get(), type, kStepFailed); break;
    case End::Cancel:
        // a listing is cancelled once its wait runs long; a transfer at once
        fe.clock.Advance(35000);
        fe.profile->OnCancelOperation();
        if (user != User::Browse)
            sink.OnFtpObjectComplete(atl::Bstr(L"a.txt").Get(), type, kStepFailed);
        break;
    case End::LinkLost: sink.OnConnectionStatus(BTFX_STATUS_CONNECTIONLOST); break;
    }
}

bool Mentions(const Lines& lines, const std::string& part)
{
    for (const std::string& line : lines)
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

const User kUsers[] = {User::Copy, User::Get, User::Put, User::Browse};
const Phone kPhones[] = {Phone::Download, Phone::Upload};
const End kEnds[] = {End::Success, End::Failure, End::Cancel, End::LinkLost};

// Every user operation beside every phone operation, with each end.
template <class Case> void ForEachCase(const Case& run)
{
    for (const User user : kUsers)
        for (const Phone phone : kPhones)
            for (const End end : kEnds)
                run(user, phone, end);
}

// Every end of a phone's transfer while the user's operation runs: the user's side is as it
// was, nothing of the user's is posted, the clipboard is not written, the link is kept; then
// the user's own operation still ends as its own (a Copy writes the clipboard, a stalled
// listing is cancelled by the user's Cancel).
TEST(FtSides, APhonesEndLeavesTheUsersOperation)
{
    ForEachCase([](User user, Phone phone, End end) {
        SCOPED_TRACE(std::string(Name(user)) + " beside a " + Name(phone) + " ending in " + Name(end));
        FrontEnd fe;
        Folder local;
        CQXFTFileFolder* root = fe.ConnectedRoot();
        ASSERT_NO_FATAL_FAILURE(StartUser(fe, user, root, local));
        ASSERT_NO_FATAL_FAILURE(StartPhone(fe, phone));
        fe.Posted();
        World().calls.clear();
        const SideState before = Client(*fe.profile);
        const int32_t pending = fe.profile->m_bBrowsePending, state = fe.profile->m_nFtpState;
        const DWORD clipboard = GetClipboardSequenceNumber();

        EndPhone(fe, phone, end);
        const Lines posted = fe.Posted();
        EXPECT_EQ(Client(*fe.profile), before);
        EXPECT_EQ(fe.profile->m_bBrowsePending, pending);
        EXPECT_EQ(fe.profile->m_nFtpState, state);
        EXPECT_EQ(GetClipboardSequenceNumber(), clipboard) << "the user's clipboard step ran";
        EXPECT_EQ(fe.profile->m_server.mode, 0u);
        EXPECT_EQ(fe.profile->m_server.waitTimer, 0u);
        for (const std::string& line : posted)
            EXPECT_TRUE(line.rfind("COMPLETE_", 0) != 0 || line.find("(3,") != std::string::npos)
                << line << ": a phone's end names the server, and no request of the user's";
        EXPECT_FALSE(Mentions(posted, "DISCONNECT(")) << ::testing::PrintToString(posted);
        EXPECT_FALSE(Mentions(posted, "PROGRESS_UPDATE(0,"));
        EXPECT_EQ(World().Calls().find(L"AbortTransfer"), std::wstring::npos) << World().Calls();
        CQXFTDevice* device = nullptr;
        fe.Manager().GetActiveDevice(&device);
        EXPECT_EQ(device->m_bConnected, 1);

        // the user's own end, after the phone's
        std::wstring tmp;
        if (user == User::Copy) {
            ASSERT_EQ(fe.profile->GetTmpDirName(tmp), S_OK);
            std::ofstream((tmp + L"\\a.txt").c_str()) << "fetched";
        }
        EndUser(fe, user, user == User::Browse ? End::Cancel : End::Success);
        const Lines ended = fe.Posted();
        if (user == User::Browse) {
            EXPECT_EQ(ended, Lines{"COMPLETE_FAILED(" + UserWParam() + ",0)"}) << "the user's Cancel of the stalled listing";
            EXPECT_EQ(fe.profile->m_bBrowsePending, 0);
        } else {
            ASSERT_EQ(ended.size(), 1u) << ::testing::PrintToString(ended);
            EXPECT_EQ(ended[0].rfind("COMPLETE_SUCCESS(" + UserWParam() + ",", 0), 0u) << ended[0];
        }
        EXPECT_EQ(fe.profile->m_client.mode, 0u);
        if (user == User::Copy) {
            EXPECT_NE(GetClipboardSequenceNumber(), clipboard) << "the Copy's clipboard is written";
            DeleteFileW((tmp + L"\\a.txt").c_str());
        }
    });
}

// Every end of the user's operation while a phone's transfer runs: the phone's side is as it
// was, nothing of the server's is posted or aborted.
TEST(FtSides, TheUsersEndLeavesAPhonesTransfer)
{
    ForEachCase([](User user, Phone phone, End end) {
        SCOPED_TRACE(std::string(Name(user)) + " ending in " + Name(end) + " beside a " + Name(phone));
        FrontEnd fe;
        Folder local;
        CQXFTFileFolder* root = fe.ConnectedRoot();
        ASSERT_NO_FATAL_FAILURE(StartPhone(fe, phone));
        ASSERT_NO_FATAL_FAILURE(StartUser(fe, user, root, local));
        fe.Posted();
        World().calls.clear();
        const SideState before = Server(*fe.profile);
        const DWORD clipboard = GetClipboardSequenceNumber();

        EndUser(fe, user, end);
        const Lines posted = fe.Posted();
        EXPECT_EQ(Server(*fe.profile), before);
        // nothing of the server's side (its completions and connection reports carry 3)
        for (const std::string& line : posted)
            EXPECT_TRUE(line.rfind("DISCONNECT(", 0) == 0 || line.find("(3,") == std::string::npos) << line;
        EXPECT_EQ(World().Calls().find(L"ServerAbort"), std::wstring::npos) << World().Calls();
        EXPECT_EQ(GetClipboardSequenceNumber(), clipboard);
        EXPECT_EQ(fe.profile->m_client.mode, 0u);
        EXPECT_EQ(fe.profile->m_bBrowsePending, 0);
    });
}

// The user's Cancels with their own side idle do nothing, whatever a phone's transfer does.
TEST(FtSides, ACancelWithItsOwnSideIdleDoesNothing)
{
    for (const Phone phone : kPhones) {
        SCOPED_TRACE(Name(phone));
        FrontEnd fe;
        fe.ConnectedRoot();
        ASSERT_NO_FATAL_FAILURE(StartPhone(fe, phone));
        fe.Posted();
        World().calls.clear();
        const SideState before = Server(*fe.profile);
        // long past the phone's wait start: no "stalled" wait of the user's to end
        fe.clock.Advance(45000);
        fe.profile->OnCancelOperation();
        fe.profile->AbortClientTransfer();
        EXPECT_EQ(Server(*fe.profile), before);
        EXPECT_EQ(fe.Posted(), Lines{});
        EXPECT_EQ(World().Calls(), L"");
    }
    FrontEnd fe;
    fe.ConnectedRoot();
    fe.profile->AbortServerTransfer();
    EXPECT_EQ(World().Calls(), L"") << "the phone's abort with no phone's transfer";
    EXPECT_EQ(fe.profile->m_bAbortServerTrans, 0);
}

// A Cancel the library refused (E_ACCESSDENIED: the fetch was already committed, the phone's
// transfer already over) ends nothing: the transfer's end is told as it is told without a
// Cancel. A Copy's files go to the clipboard, a get's files take their listed times, a failure
// names its own status, a phone's failure is no success. Against it, a Cancel the library kept
// for the next file (S_OK, under way): that file's failed step and the lost link are told as
// cancelled.
TEST(FtSides, ACancelTheLibraryRefusedLeavesTheEndAsItCame)
{
    struct Outcome {
        Lines posted;  // the root's key as "ROOT"
        bool clipboardWritten;
        bool listedTime;  // the fetched file carries the time its listing gave (2024)
    };
    const auto run = [](std::function<void(FrontEnd&, CQXFTFileFolder*, const Folder&)> start,
                        std::function<void(FrontEnd&)> cancel, std::function<void(FrontEnd&)> end) {
        FrontEnd fe;
        Folder local;
        CQXFTFileFolder* root = fe.ConnectedRoot();
        start(fe, root, local);
        // what the library stored before the end is told
        std::ofstream((local.path + L"\\a.txt").c_str()) << "fetched";
        std::wstring tmp;
        if (SUCCEEDED(fe.profile->GetTmpDirName(tmp)))
            std::ofstream((tmp + L"\\a.txt").c_str()) << "fetched";
        fe.Posted();
        World().calls.clear();
        const DWORD clipboard = GetClipboardSequenceNumber();
        if (cancel) {
            cancel(fe);
            EXPECT_NE(World().Calls().find(L"Abort"), std::wstring::npos) << "the library was asked";
        }
        end(fe);
        Outcome out{fe.Posted(), GetClipboardSequenceNumber() != clipboard, false};
        for (std::string& line : out.posted)
            if (const size_t at = line.find(Key(root)); at != std::string::npos && Key(root) != "0")
                line.replace(at, Key(root).size(), "ROOT");
        WIN32_FILE_ATTRIBUTE_DATA data{};
        SYSTEMTIME written{};
        if (GetFileAttributesExW((local.path + L"\\a.txt").c_str(), GetFileExInfoStandard, &data) &&
            FileTimeToSystemTime(&data.ftLastWriteTime, &written))
            out.listedTime = written.wYear == 2024;
        if (!tmp.empty())
            DeleteFileW((tmp + L"\\a.txt").c_str());
        return out;
    };
    const auto refuse = [](const wchar_t* method, std::function<void(FrontEnd&)> cancel) {
        return [method, cancel](FrontEnd& fe) {
            World().results[method] = E_ACCESSDENIED;
            cancel(fe);
            World().results.erase(method);
        };
    };
    const auto userCancel = refuse(L"AbortTransfer", [](FrontEnd& fe) { fe.profile->OnCancelOperation(); });
    const auto phoneCancel = refuse(L"ServerAbort", [](FrontEnd& fe) { fe.profile->AbortServerTransfer(); });
    const User kUserRows[] = {User::Copy, User::Get, User::Put};
    for (const User user : kUserRows)
        for (const End end : {End::Success, End::Failure}) {
            SCOPED_TRACE(std::string(Name(user)) + " ending in " + Name(end));
            const auto start = [user](FrontEnd& fe, CQXFTFileFolder* root, const Folder& local) {
                StartUser(fe, user, root, local);
            };
            const auto finish = [user, end](FrontEnd& fe) { EndUser(fe, user, end); };
            const Outcome plain = run(start, nullptr, finish);
            const Outcome cancelled = run(start, userCancel, finish);
            EXPECT_EQ(cancelled.posted, plain.posted);
            EXPECT_EQ(cancelled.clipboardWritten, plain.clipboardWritten) << "the Copy's clipboard step";
            if (end == End::Success && user == User::Copy) {
                EXPECT_TRUE(plain.clipboardWritten);
            }
            EXPECT_EQ(cancelled.listedTime, plain.listedTime) << "the get's file times";
            EXPECT_EQ(plain.listedTime, user == User::Get && end == End::Success);
        }
    // a Copy or get of several files cancelled between two: the library keeps the cancel, fails
    // the next file at its first event (status 5, as an abort's end) and drops the link
    const auto keptEnd = [](FrontEnd& fe) {
        CQXFTClientEventSink& sink = *fe.Manager().ClientSink();
        sink.OnFtpObjectComplete(atl::Bstr(L"b.txt").Get(), 1, 5);
        sink.OnConnectionStatus(BTFX_STATUS_CONNECTIONLOST);
    };
    const auto keptCancel = [](FrontEnd& fe) { fe.profile->OnCancelOperation(); };
    for (const User user : {User::Copy, User::Get}) {
        SCOPED_TRACE(std::string(Name(user)) + " cancelled between two files");
        const auto start = [user](FrontEnd& fe, CQXFTFileFolder* root, const Folder& local) {
            StartUser(fe, user, root, local);
        };
        const Outcome kept = run(start, keptCancel, keptEnd);
        EXPECT_EQ(kept.posted, (Lines{"COMPLETE_FAILED(" + UserWParam() + ",0)", "DISCONNECT(3,0)"}));
        EXPECT_FALSE(kept.clipboardWritten);
        EXPECT_FALSE(kept.listedTime);
        // the same end after a refused cancel is the library's failure
        EXPECT_EQ(run(start, userCancel, keptEnd).posted,
                  (Lines{"COMPLETE_FAILED(" + UserWParam() + ",5)", "DISCONNECT(3,0)"}));
    }
    for (const Phone phone : kPhones)
        for (const End end : {End::Success, End::Failure}) {
            SCOPED_TRACE(std::string(Name(phone)) + " ending in " + Name(end));
            const auto start = [phone](FrontEnd& fe, CQXFTFileFolder*, const Folder&) { StartPhone(fe, phone); };
            const auto finish = [phone, end](FrontEnd& fe) { EndPhone(fe, phone, end); };
            EXPECT_EQ(run(start, phoneCancel, finish).posted, run(start, nullptr, finish).posted);
        }
}

// A phone's folder creation is the server's: the user's wait (its timer and start, which the
// user's Cancel of a stalled listing reads) is left as it was.
TEST(FtSides, APhonesFolderCreationLeavesTheUsersWait)
{
    FrontEnd fe;
    Folder local;
    CQXFTFileFolder* root = fe.ConnectedRoot();
    ASSERT_NO_FATAL_FAILURE(StartUser(fe, User::Browse, root, local));
    const SideState before = Client(*fe.profile);
    ASSERT_NE(before.timer, 0u);
    fe.clock.Advance(20000);
    long type = FT_TYPE_CREATE_FOLDER;
    EXPECT_EQ(fe.Manager().ServerSink()->OnFtpObjectRequest(atl::Bstr(L"New").Get(), &type), S_OK);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(Client(*fe.profile), before);
}

// A client request that cannot start ends the client's wait, never a phone's transfer, also
// with no device of the user's active.
TEST(FtSides, AClientRequestThatCannotStartEndsNoPhonesTransfer)
{
    FrontEnd fe;
    ASSERT_NO_FATAL_FAILURE(StartPhone(fe, Phone::Upload));
    fe.Posted();
    const SideState before = Server(*fe.profile);
    fe.Manager().CancelWait();
    EXPECT_EQ(Server(*fe.profile), before);
    for (const std::string& line : fe.Posted())
        EXPECT_EQ(line.find("(3,"), std::string::npos) << line;
}

} // namespace
} // namespace fttest
