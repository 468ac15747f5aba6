#include "client_fixture.h"
#include "server_fixture.h"
#include "store_folder.h"
#include "text_convert.h"

#include "obex_file_lib.h"
#include "obex/folder_server.h"
#include "obex/obex_server.h"
#include "obex/tcp_link.h"
#include "transfer_temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <chrono>
#include <mutex>
#include <filesystem>
#include <thread>

namespace ftp::testing {
namespace {

using Events = std::vector<std::string>;

class ClientEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        CreateDirectoryW((f.device + L"\\music").c_str(), nullptr);
        WriteFile(f.device + L"\\music\\song.mp3", std::string(3000, 's'));
        WriteFile(f.device + L"\\b.txt", "remote b");
        ASSERT_EQ(f.Connect(L"folder:" + f.device), S_OK);
        ASSERT_TRUE(f.log.WaitFor("Complete(Index_c.xml,4,0)"));
        // connecting sets the root and lists it unasked
        EXPECT_EQ(f.log.Take(), (Events{"Status(0)", "Complete(<empty>,3,6)", "Complete(Index_c.xml,4,0)"}));
    }
    HRESULT Call(HRESULT (IBtFxClient::*method)(BSTR), const wchar_t* argument)
    {
        atl::Bstr text(argument);
        return (f.client->*method)(text.Get());
    }

    ClientFixture f;
};

TEST_F(ClientEngine, BrowseListsAndMovesThroughFolders)
{
    EXPECT_EQ(f.Names(), (std::vector<std::wstring>{L"b.txt", L"music"}));
    ASSERT_EQ(Call(&IBtFxClient::SetCurrentFolder, L"\\music"), S_OK);
    ASSERT_TRUE(f.log.WaitFor("Complete(Index_c.xml,4,0)"));
    EXPECT_EQ(f.log.Take(), (Events{"Complete(music,3,6)", "Complete(Index_c.xml,4,0)"}));
    EXPECT_EQ(f.Names(), (std::vector<std::wstring>{L"..", L"song.mp3"}));
    FTFileInfo info{};
    EXPECT_EQ(f.client->GetFirstFileInfo(&info), S_OK);
    SysFreeString(info.displayName);
    EXPECT_EQ(f.client->GetNextFileInfo(&info), S_OK);
    EXPECT_EQ(info.size, 3000);
    SysFreeString(info.displayName);
    EXPECT_EQ(f.client->GetNextFileInfo(&info), E_HANDLE);
    EXPECT_EQ(f.client->GetNextFileInfo(&info), E_HANDLE);

    ASSERT_EQ(Call(&IBtFxClient::SetCurrentFolder, L"\\"), S_OK);
    ASSERT_TRUE(f.log.WaitFor("Complete(Index_c.xml,4,0)"));
    EXPECT_EQ(f.log.Take(), (Events{"Complete(<empty>,3,6)", "Complete(<empty>,3,6)", "Complete(Index_c.xml,4,0)"}));
}

// A remote path of 260 units or more is refused whole, nothing asked of the device: cut at
// 259 it named another folder (a parent, when the cut ended on a separator, or the root).
TEST_F(ClientEngine, ABrowsePastTheRemotePathLimitIsRefused)
{
    const std::wstring deep = L"\\music\\" + std::wstring(260 - 7, L'x');
    EXPECT_EQ(Call(&IBtFxClient::SetCurrentFolder, deep.c_str()), E_INVALIDARG);
    ASSERT_EQ(Call(&IBtFxClient::SetCurrentFolder, L"\\music"), S_OK);
    ASSERT_TRUE(f.log.WaitFor("Complete(Index_c.xml,4,0)"));
    EXPECT_EQ(f.log.Take(), (Events{"Complete(music,3,6)", "Complete(Index_c.xml,4,0)"}));
}

// The browse's end is told with the engine idle: a caller may start the next one from it.
TEST_F(ClientEngine, AListingWithNowhereToGoEndsTheBrowse)
{
    const CBtFxClient* engine = static_cast<CBtFxClient*>(f.client);
    static std::atomic<int> stateWhenTold{-1};
    stateWhenTold = -1;
    f.log.onEvent = [engine](const std::string& line) {
        if (line == "Complete(Index_c.xml,4,1)")
            stateWhenTold = engine->State();
    };
    // the listing's store cannot be made: its folder is gone
    std::wstring temp;
    ASSERT_EQ(GetTransferTempFolder(temp), S_OK);
    const std::wstring away = temp + L".away";
    ASSERT_TRUE(MoveFileW(temp.c_str(), away.c_str()));
    HRESULT hr = Call(&IBtFxClient::SetCurrentFolder, L"\\music");
    const bool ended = f.log.WaitFor("Complete(Index_c.xml,4,1)");
    MoveFileW(away.c_str(), temp.c_str());
    EXPECT_EQ(hr, S_OK);
    EXPECT_TRUE(ended);
    EXPECT_EQ(stateWhenTold.load(), BTFX_STATE_IDLE);
    // and the next request is served
    ASSERT_EQ(Call(&IBtFxClient::GetFile, L"song.mp3"), S_OK);
    ASSERT_TRUE(f.log.WaitFor("Complete(song.mp3,1,0)"));
}

TEST_F(ClientEngine, ADownloadLandsInTheTransferFolderAfterADeviceBrowsedThePC)
{
    // this PC's server, one share, which a device reads a file of
    ServerFixture pc;
    const std::filesystem::path shared = pc.top.Path() / "shared";
    ASSERT_EQ(pc.Share(shared, L"S", 0x77), 1);
    WriteFile((shared / "b.txt").wstring(), "the PC's own b");
    pc.Start();
    auto device = pc.Peer();
    ASSERT_EQ(pc.Get(*device, u"b.txt"), obex::RSP_SUCCESS);

    // the client's download goes to its transfer folder, not the share
    ASSERT_EQ(Call(&IBtFxClient::GetFile, L"b.txt"), S_OK);
    ASSERT_TRUE(f.log.WaitFor("Complete(b.txt,1,0)"));
    EXPECT_EQ(ReadFile(f.transfer + L"\\b.txt"), "remote b");
    EXPECT_EQ(ReadFile((shared / "b.txt").wstring()), "the PC's own b");
}

// The library's thread holds, once, at a seam of the engine (where a completed step looks
// whether another waits, or commits what it received).
struct LibraryThreadHold {
    static inline HANDLE reached = nullptr, release = nullptr;
    static inline DWORD caller = 0;
    // Holds the next call from a thread other than this one; `reached` is set there.
    static void Arm(HANDLE reachedEvent)
    {
        release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        caller = GetCurrentThreadId();
        reached = reachedEvent;
    }
    static void Hook()
    {
        if (GetCurrentThreadId() == caller)
            return;
        HANDLE was = InterlockedExchangePointer(&reached, nullptr);
        if (!was)
            return;
        SetEvent(was);
        WaitForSingleObject(release, 60000);
    }
};

// Files asked for while the library completes the first: none is left waiting in the queue.
TEST_F(ClientEngine, StepsAddedWhileTheFirstCompletesAllRun)
{
    WriteFile(f.device + L"\\c.txt", "remote c");
    WriteFile(f.transfer + L"\\up.txt", "up");
    f.log.Take();
    HANDLE reached = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    LibraryThreadHold::Arm(reached);
    SetIdleCheckHookForTests(LibraryThreadHold::Hook);

    ASSERT_EQ(Call(&IBtFxClient::GetFile, L"b.txt"), S_OK);
    ASSERT_EQ(WaitForSingleObject(reached, 60000), WAIT_OBJECT_0);
    // the first download is complete; the library's thread is about to look for more
    EXPECT_EQ(Call(&IBtFxClient::GetFile, L"c.txt"), S_OK);
    SetEvent(LibraryThreadHold::release);
    const bool second = f.log.WaitFor("Complete(c.txt,1,0)");
    SetIdleCheckHookForTests(nullptr);
    EXPECT_TRUE(second);
    EXPECT_EQ(ReadFile(f.transfer + L"\\c.txt"), "remote c");
    // and the engine is idle again: a send runs too
    ASSERT_EQ(Call(&IBtFxClient::SendFile, L"up.txt"), S_OK);
    ASSERT_TRUE(f.log.WaitFor("Complete(Index_c.xml,4,0)"));
    EXPECT_EQ(ReadFile(f.device + L"\\up.txt"), "up");
    CloseHandle(reached);
    CloseHandle(LibraryThreadHold::release);
}

// Another client object, made and let go while one is connected, takes nothing from it.
TEST_F(ClientEngine, AnotherClientObjectLeavesTheConnectedOneWorking)
{
    IBtFxClient* other = nullptr;
    ASSERT_EQ(BtFxClientObject::Create(nullptr, IID_IBtFxClient, reinterpret_cast<void**>(&other)), S_OK);
    other->Release();
    ASSERT_EQ(Call(&IBtFxClient::GetFile, L"b.txt"), S_OK);
    ASSERT_TRUE(f.log.WaitFor("Complete(b.txt,1,0)"));
    EXPECT_EQ(ReadFile(f.transfer + L"\\b.txt"), "remote b");
}

TEST_F(ClientEngine, GetPutDeleteAndCreateFolder)
{
    ASSERT_EQ(Call(&IBtFxClient::GetFile, L"b.txt"), S_OK);
    ASSERT_TRUE(f.log.WaitFor("Complete(b.txt,1,0)"));
    EXPECT_EQ(f.log.Take(), (Events{"Complete(b.txt,1,0)"}));
    EXPECT_EQ(ReadFile(f.transfer + L"\\b.txt"), "remote b");

    WriteFile(f.transfer + L"\\up.bin", std::string(70000, 'u'));
    ASSERT_EQ(Call(&IBtFxClient::SendFile, L"up.bin"), S_OK);
    ASSERT_TRUE(f.log.WaitFor("Complete(Index_c.xml,4,0)"));
    EXPECT_EQ(f.log.Take(), (Events{"Complete(up.bin,0,6)", "Complete(Index_c.xml,4,0)"}));
    EXPECT_EQ(ReadFile(f.device + L"\\up.bin"), std::string(70000, 'u'));
    EXPECT_GT(f.log.progressCount, 1);

    ASSERT_EQ(Call(&IBtFxClient::DeleteFile, L"b.txt"), S_OK);
    ASSERT_TRUE(f.log.WaitFor("Complete(Index_c.xml,4,0)"));
    EXPECT_EQ(f.log.Take(), (Events{"Complete(b.txt,2,6)", "Complete(Index_c.xml,4,0)"}));
    EXPECT_EQ(ReadFile(f.device + L"\\b.txt"), "<missing>");

    ASSERT_EQ(Call(&IBtFxClient::CreateFolder, L"new"), S_OK);
    ASSERT_TRUE(f.log.WaitFor("Complete(Index_c.xml,4,0)"));
    EXPECT_EQ(f.log.Take(), (Events{"Complete(new,3,6)", "Complete(Index_c.xml,4,0)"}));
    EXPECT_NE(GetFileAttributesW((f.device + L"\\new").c_str()), INVALID_FILE_ATTRIBUTES);
    // the created folder is the current one
    EXPECT_EQ(f.Names(), (std::vector<std::wstring>{L".."}));
}

// A file the device no longer has (deleted on the phone since it was listed) is deleted: the
// step is done and the folder is listed again.
TEST_F(ClientEngine, ADeleteOfAFileAlreadyGoneIsDone)
{
    ASSERT_TRUE(DeleteFileW((f.device + L"\\b.txt").c_str()));
    ASSERT_EQ(Call(&IBtFxClient::DeleteFile, L"b.txt"), S_OK);
    ASSERT_TRUE(f.log.WaitFor("Complete(Index_c.xml,4,0)")) << ::testing::PrintToString(f.log.Take());
    EXPECT_EQ(f.log.Take(), (Events{"Complete(b.txt,2,6)", "Complete(Index_c.xml,4,0)"}));
    EXPECT_EQ(f.Names(), (std::vector<std::wstring>{L"music"}));
}

// A fetched copy that cannot take its place (a folder holds its name) ends the get failed,
// never done (the front end sets file times only after a done one): what was there stays, and
// no part of the copy is left beside it. The engine is idle after it, and the next get is stored.
TEST_F(ClientEngine, AGetThatCannotBeStoredFailsAndLeavesWhatWasThere)
{
    namespace fs = std::filesystem;
    const fs::path transfer(f.transfer);
    fs::create_directories(transfer / "b.txt");
    WriteFile(f.transfer + L"\\b.txt\\inside.txt", "inside");
    ASSERT_EQ(Call(&IBtFxClient::GetFile, L"b.txt"), S_OK);
    ASSERT_TRUE(f.log.WaitFor("Complete(b.txt,1,5)")) << ::testing::PrintToString(f.log.Take());
    EXPECT_EQ(f.log.Take(), Events{"Complete(b.txt,1,5)"});
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(transfer))
        entries.push_back(entry.path().filename().u8string());
    EXPECT_EQ(entries, std::vector<std::string>{"b.txt"});
    EXPECT_EQ(ReadFile(f.transfer + L"\\b.txt\\inside.txt"), "inside");

    fs::remove_all(transfer / "b.txt");
    ASSERT_EQ(Call(&IBtFxClient::GetFile, L"b.txt"), S_OK);
    ASSERT_TRUE(f.log.WaitFor("Complete(b.txt,1,0)"));
    EXPECT_EQ(ReadFile(f.transfer + L"\\b.txt"), "remote b");
}

// A full path sends the file or folder it names, not the transfer directory's namesake.
TEST_F(ClientEngine, FullPathSendsWhatItNames)
{
    testing_support::TempFolder elsewhere{"elsewhere"};
    const std::wstring outside = elsewhere.Path().wstring();
    WriteFile(f.transfer + L"\\same.txt", "transfer copy");
    WriteFile(outside + L"\\same.txt", "outside copy");
    ASSERT_EQ(Call(&IBtFxClient::SendFile, (outside + L"\\same.txt").c_str()), S_OK);
    ASSERT_TRUE(f.log.WaitFor("Complete(Index_c.xml,4,0)")) << ::testing::PrintToString(f.log.Take());
    EXPECT_EQ(f.log.Take(), (Events{"Complete(same.txt,0,6)", "Complete(Index_c.xml,4,0)"}));
    EXPECT_EQ(ReadFile(f.device + L"\\same.txt"), "outside copy");

    CreateDirectoryW((f.transfer + L"\\album").c_str(), nullptr);
    WriteFile(f.transfer + L"\\album\\a.jpg", "transfer picture");
    CreateDirectoryW((outside + L"\\album").c_str(), nullptr);
    WriteFile(outside + L"\\album\\a.jpg", "outside picture");
    ASSERT_EQ(Call(&IBtFxClient::SendFile, (outside + L"\\album").c_str()), S_OK);
    ASSERT_TRUE(f.log.WaitFor("Complete(a.jpg,0,6)"));
    EXPECT_EQ(ReadFile(f.device + L"\\album\\a.jpg"), "outside picture");
}

std::vector<std::wstring> NamesIn(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().wstring());
    std::sort(names.begin(), names.end());
    return names;
}

// A remote folder in front of a full local path makes a name past 259 units: it is split
// whole. Cut at 259, it ended on the file's folder, so that folder (or its contents under an
// empty name) went up with the file's neighbours.
TEST_F(ClientEngine, AFullPathBehindARemoteFolderIsSplitNeverCut)
{
    const std::wstring remote = L"Camera roll1"; // 12 units
    const struct {
        const char* name;
        size_t folderUnits; // of the file's local folder; the name is 12 + 1 + this + 9 units
    } kCases[] = {
        {"259 units end behind the folder's separator", 259 - 12 - 1 - 1},
        {"259 units end on the folder", 259 - 12 - 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(f.device + L"\\" + remote);
        CreateDirectoryW((f.device + L"\\" + remote).c_str(), nullptr);
        testing_support::TempFolder elsewhere{"long"};
        std::wstring folder = elsewhere.Path().wstring() + L"\\";
        ASSERT_LT(folder.size(), c.folderUnits);
        folder += std::wstring(c.folderUnits - folder.size(), L'd');
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
        WriteFile(folder + L"\\file.txt", "the file");
        WriteFile(folder + L"\\other.txt", "its neighbour");
        const std::wstring name = remote + L"\\" + folder + L"\\file.txt";
        ASSERT_GT(name.size(), 259u);
        ASSERT_EQ(Call(&IBtFxClient::SendFile, name.c_str()), S_OK);
        ASSERT_TRUE(f.log.WaitFor("Complete(Index_c.xml,4,0)")) << ::testing::PrintToString(f.log.Take());
        f.log.Take();
        EXPECT_EQ(NamesIn(f.device + L"\\" + remote), std::vector<std::wstring>{L"file.txt"});
        EXPECT_EQ(ReadFile(f.device + L"\\" + remote + L"\\file.txt"), "the file");
    }
}

// A local path of 260 units is refused with nothing sent, not cut to the 259-unit file it
// begins with.
TEST_F(ClientEngine, ALocalPathOf260UnitsIsRefused)
{
    testing_support::TempFolder elsewhere{"long"};
    std::wstring folder = elsewhere.Path().wstring() + L"\\";
    const size_t folderUnits = 259 - 1 - 8; // a 259-unit "...\file.txt"
    ASSERT_LT(folder.size(), folderUnits);
    folder += std::wstring(folderUnits - folder.size(), L'd');
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    const std::wstring file = folder + L"\\file.txt";
    ASSERT_EQ(file.size(), 259u);
    WriteFile(file, "the 259-unit file");
    EXPECT_EQ(Call(&IBtFxClient::SendFile, (file + L"x").c_str()), E_INVALIDARG);
    EXPECT_EQ(Call(&IBtFxClient::SendFile, file.c_str()), S_OK) << "the 259-unit path itself goes";
    ASSERT_TRUE(f.log.WaitFor("Complete(Index_c.xml,4,0)"));
    EXPECT_EQ(f.log.Take(), (Events{"Complete(file.txt,0,6)", "Complete(Index_c.xml,4,0)"}));
    EXPECT_EQ(ReadFile(f.device + L"\\file.txt"), "the 259-unit file");
}

TEST_F(ClientEngine, FolderGetAndFolderDeleteRecurse)
{
    ASSERT_EQ(Call(&IBtFxClient::GetFile, L"music"), S_OK);
    ASSERT_TRUE(f.log.WaitFor("Complete(Index_c.xml,4,0)"));
    EXPECT_EQ(ReadFile(f.transfer + L"\\music\\song.mp3"), std::string(3000, 's'));
    f.log.Take();
    // the device is back where the operation began
    EXPECT_EQ(f.Names(), (std::vector<std::wstring>{L"b.txt", L"music"}));

    ASSERT_EQ(Call(&IBtFxClient::DeleteFile, L"music"), S_OK);
    // depth first; the last step lists the folder that held it
    ASSERT_TRUE(f.log.WaitFor("Complete(Index_c.xml,4,0)"));
    Events events = f.log.Take();
    EXPECT_EQ(events.back(), "Complete(Index_c.xml,4,0)");
    EXPECT_EQ(GetFileAttributesW((f.device + L"\\music").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(f.Names(), (std::vector<std::wstring>{L"b.txt"}));
}

TEST_F(ClientEngine, RefusalsAndRefusedNames)
{
    // the device holds a folder where the file would go: Forbidden
    CreateDirectoryW((f.device + L"\\clash").c_str(), nullptr);
    WriteFile(f.transfer + L"\\clash", "x");
    ASSERT_EQ(Call(&IBtFxClient::SendFile, L"clash"), S_OK);
    ASSERT_TRUE(f.log.WaitFor("Complete(clash,0,9)"));
    EXPECT_EQ(f.client->AbortTransfer(), E_ACCESSDENIED);

    const wchar_t* hostile[] = {L"..\\evil.txt", L"..", L"C:\\evil.txt", L"a/b", L"\\evil"};
    for (const wchar_t* name : hostile) {
        SCOPED_TRACE(text::WideToUtf8(name));
        EXPECT_EQ(Call(&IBtFxClient::GetFile, name), E_INVALIDARG);
    }
    EXPECT_EQ(Call(&IBtFxClient::SendFile, L"missing.txt"), E_INVALIDARG);
}

// ObexFileLib's hold of the next body part (ObexStandIn_HoldBody), from the library loaded.
decltype(&ObexStandIn_HoldBody) HoldBodyOfObexFileLib()
{
    return reinterpret_cast<decltype(&ObexStandIn_HoldBody)>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"ObexFileLib.dll"), MAKEINTRESOURCEA(ORD_ObexStandIn_HoldBody))));
}

bool TransferFolderEmpty(const std::wstring& folder)
{
    return std::filesystem::is_empty(std::filesystem::path(folder));
}

// An abort while the library's thread is about to write a received part into the store: the
// store goes on the aborting thread at once, the part on its way is dropped, and nothing is
// left in the transfer folder.
TEST_F(ClientEngine, AbortWhileAReceivedPartIsOnItsWay)
{
    WriteFile(f.device + L"\\big.bin", std::string(200000, 'g'));
    // listed first, so that only the file's own GET moves a body
    f.log.Take();
    ASSERT_EQ(Call(&IBtFxClient::SetCurrentFolder, L"\\"), S_OK);
    ASSERT_TRUE(f.log.WaitFor("Complete(Index_c.xml,4,0)"));
    auto holdBody = HoldBodyOfObexFileLib();
    ASSERT_NE(holdBody, nullptr);
    HANDLE reached = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    holdBody(reached, release);
    ASSERT_EQ(Call(&IBtFxClient::GetFile, L"big.bin"), S_OK);
    ASSERT_EQ(WaitForSingleObject(reached, 60000), WAIT_OBJECT_0);
    EXPECT_FALSE(TransferFolderEmpty(f.transfer)); // the new file, beside its place

    // the abort waits for the library's lock once the store is gone, so it runs on a thread
    // of its own
    HRESULT aborted = E_FAIL;
    std::thread aborting([&] { aborted = f.client->AbortTransfer(); });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!TransferFolderEmpty(f.transfer) && std::chrono::steady_clock::now() < deadline)
        Sleep(10);
    EXPECT_TRUE(TransferFolderEmpty(f.transfer));
    SetEvent(release);
    aborting.join();
    EXPECT_EQ(aborted, S_OK);
    ASSERT_TRUE(f.log.WaitFor("Status(3)"));
    EXPECT_TRUE(TransferFolderEmpty(f.transfer));
    CloseHandle(reached);
    CloseHandle(release);
}

// A Cancel meets a fetch the library has just completed: the cancel takes the store first and
// throws the copy away, so the fetch is never told done; the user's file of that name stays.
TEST_F(ClientEngine, AFetchMeetingACancelIsNeverToldDone)
{
    WriteFile(f.transfer + L"\\b.txt", "mine");
    f.log.Take();
    HANDLE reached = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    LibraryThreadHold::Arm(reached);
    SetCommitHookForTests(LibraryThreadHold::Hook);
    ASSERT_EQ(Call(&IBtFxClient::GetFile, L"b.txt"), S_OK);
    const bool held = WaitForSingleObject(reached, 60000) == WAIT_OBJECT_0;
    // the abort waits for the library, which is held, once the store is gone
    HRESULT aborted = E_FAIL;
    std::thread aborting([&] { aborted = f.client->AbortTransfer(); });
    const auto onlyMine = [&] {
        const auto entries = std::filesystem::directory_iterator(std::filesystem::path(f.transfer));
        return std::distance(std::filesystem::begin(entries), std::filesystem::end(entries)) == 1;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (held && !onlyMine() && std::chrono::steady_clock::now() < deadline)
        Sleep(10);
    SetEvent(LibraryThreadHold::release);
    aborting.join();
    SetCommitHookForTests(nullptr);
    ASSERT_TRUE(held);
    EXPECT_EQ(aborted, S_OK);
    ASSERT_TRUE(f.log.WaitFor("Status(3)"));
    const Events events = f.log.Take();
    EXPECT_EQ(std::count(events.begin(), events.end(), "Complete(b.txt,1,0)"), 0) << ::testing::PrintToString(events);
    EXPECT_EQ(ReadFile(f.transfer + L"\\b.txt"), "mine");
    EXPECT_TRUE(onlyMine());
    CloseHandle(reached);
    CloseHandle(LibraryThreadHold::release);
}

// The library's thread held once at a seam of a completed fetch: just after its commit, or as
// the engine looks whether another step waits.
const struct CommittedFetchSeam {
    const char* what;
    void (*setHook)(void (*)());
} kCommittedFetchSeams[] = {
    {"just after the commit", SetCommittedHookForTests},
    {"as the engine looks for another step", SetIdleCheckHookForTests},
};

// Runs `start`, holds the library's thread at `seam` and cancels meanwhile. A cancel that
// aborts waits for the library, which is held: the library goes on once the cancel has
// returned or has begun to abort. Gives the cancel's answer; `held` says the seam was reached.
HRESULT CancelAtSeam(ClientFixture& f, const CommittedFetchSeam& seam, const std::function<void()>& start, bool& held)
{
    const CBtFxClient* engine = static_cast<CBtFxClient*>(f.client);
    HANDLE reached = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    LibraryThreadHold::Arm(reached);
    seam.setHook(LibraryThreadHold::Hook);
    start();
    held = WaitForSingleObject(reached, 60000) == WAIT_OBJECT_0;
    std::atomic<bool> returned{false};
    HRESULT cancelled = E_UNEXPECTED;
    std::thread cancelling([&] {
        cancelled = f.client->AbortTransfer();
        returned = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const auto cancelHasRun = [&] { return returned || engine->State() == BTFX_STATE_ABORTING; };
    while (held && !cancelHasRun() && std::chrono::steady_clock::now() < deadline)
        Sleep(10);
    SetEvent(LibraryThreadHold::release);
    cancelling.join();
    seam.setHook(nullptr);
    CloseHandle(reached);
    CloseHandle(LibraryThreadHold::release);
    return cancelled;
}

// A Cancel meets a fetch the library has already committed, held just after the commit or as
// it looks whether another step waits: the fetch is kept and told done, once; the cancel ends
// nothing more, neither the link nor the next fetch, which runs and is told done.
TEST_F(ClientEngine, ACancelMeetingACommittedFetchEndsNothingMore)
{
    WriteFile(f.device + L"\\c.txt", "remote c");
    // listed, so that each fetch is its GET alone
    ASSERT_EQ(Call(&IBtFxClient::SetCurrentFolder, L"\\"), S_OK);
    ASSERT_TRUE(f.log.WaitFor("Complete(Index_c.xml,4,0)"));
    for (const auto& seam : kCommittedFetchSeams) {
        SCOPED_TRACE(seam.what);
        WriteFile(f.transfer + L"\\b.txt", "mine");
        WriteFile(f.transfer + L"\\c.txt", "mine");
        f.log.Take();
        bool held = false;
        const HRESULT cancelled =
            CancelAtSeam(f, seam, [&] { ASSERT_EQ(Call(&IBtFxClient::GetFile, L"b.txt"), S_OK); }, held);
        ASSERT_TRUE(held);
        EXPECT_EQ(cancelled, E_ACCESSDENIED);
        ASSERT_TRUE(f.log.WaitFor("Complete(b.txt,1,0)"));
        EXPECT_EQ(ReadFile(f.transfer + L"\\b.txt"), "remote b");
        // the library's events come in order: the next fetch's end comes after any the cancel made
        EXPECT_EQ(Call(&IBtFxClient::GetFile, L"c.txt"), S_OK);
        EXPECT_TRUE(f.log.WaitForAny({"Complete(c.txt,1,0)", "Status(3)"}));
        ASSERT_EQ(f.log.Take(), (Events{"Complete(b.txt,1,0)", "Complete(c.txt,1,0)"}));
        EXPECT_EQ(ReadFile(f.transfer + L"\\c.txt"), "remote c");
    }
}

// The same Cancel while a second fetch of the operation waits: the cancel is under way (S_OK,
// so the caller tells the operation's end as cancelled), the first file is kept and told done
// as a step, the second fails at its first event and the link goes; the user's second file of
// that name stays as it was.
TEST(ClientEngineCancel, ACancelBetweenTwoFetchesEndsTheSecondAndTheLink)
{
    for (const auto& seam : kCommittedFetchSeams) {
        SCOPED_TRACE(seam.what);
        ClientFixture f;
        WriteFile(f.device + L"\\b.txt", "remote b");
        WriteFile(f.device + L"\\c.txt", "remote c");
        ASSERT_EQ(f.Connect(L"folder:" + f.device), S_OK);
        ASSERT_TRUE(f.log.WaitFor("Complete(Index_c.xml,4,0)"));
        WriteFile(f.transfer + L"\\c.txt", "mine");
        f.log.Take();
        bool held = false;
        const HRESULT cancelled = CancelAtSeam(
            f, seam,
            [&] {
                // the second is queued while the first runs: the seam is reached only by the first
                atl::Bstr b(L"b.txt"), c(L"c.txt");
                ASSERT_EQ(f.client->GetFile(b.Get()), S_OK);
                ASSERT_EQ(f.client->GetFile(c.Get()), S_OK);
            },
            held);
        ASSERT_TRUE(held);
        EXPECT_EQ(cancelled, S_OK);
        ASSERT_TRUE(f.log.WaitFor("Status(3)"));
        const Events events = f.log.Take();
        ASSERT_GE(events.size(), 3u) << ::testing::PrintToString(events);
        EXPECT_EQ(Events(events.begin(), events.begin() + 3),
                  (Events{"Complete(b.txt,1,6)", "Complete(c.txt,1,5)", "Status(3)"}));
        EXPECT_EQ(ReadFile(f.transfer + L"\\b.txt"), "remote b");
        EXPECT_EQ(ReadFile(f.transfer + L"\\c.txt"), "mine");
    }
}

// A Cancel with nothing under way leaves all as it was: the next fetch runs, is stored and
// told done, and the link stays.
TEST_F(ClientEngine, ACancelWhileIdleLeavesTheNextFetchAlone)
{
    WriteFile(f.transfer + L"\\b.txt", "mine");
    f.log.Take();
    EXPECT_EQ(f.client->AbortTransfer(), E_ACCESSDENIED);
    ASSERT_EQ(Call(&IBtFxClient::GetFile, L"b.txt"), S_OK);
    ASSERT_TRUE(f.log.WaitFor("Complete(b.txt,1,0)")) << ::testing::PrintToString(f.log.Take());
    EXPECT_EQ(ReadFile(f.transfer + L"\\b.txt"), "remote b");
    EXPECT_EQ(f.log.Take(), Events{"Complete(b.txt,1,0)"});
}

// A received object takes its place only through a commit: a store closed without one leaves
// the file of its name as it was, and nothing beside it.
TEST(ObexStore, OnlyACommitKeepsAReceivedObject)
{
    const ObexFileApi* lib = BindObexFile();
    ASSERT_NE(lib, nullptr);
    const struct { const char* what; bool isNamedFirst; bool isCommitted; const char* want; } rows[] = {
        {"named, closed", true, false, "mine"},
        {"named later, closed", false, false, "mine"},
        {"named, committed", true, true, ""},
        {"named later, committed", false, true, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        testing_support::TempFolder folder{"store"};
        const std::wstring path = folder.Path().wstring();
        WriteFile(path + L"\\b.txt", "mine");
        ObStore store = lib->StoreNew();
        ASSERT_NE(store, nullptr);
        if (row.isNamedFirst)
            lib->AppendName(store, L"b.txt");
        {
            StoreFolderStep step(lib, path);
            ASSERT_EQ(lib->StoreCreate(store, 1), OBSTORE_OK);
        }
        if (!row.isNamedFirst)
            lib->AppendName(store, L"b.txt");
        if (row.isCommitted) {
            EXPECT_EQ(lib->StoreCommit(store), OBSTORE_OK);
        }
        lib->StoreClose(&store);
        EXPECT_EQ(store, nullptr);
        EXPECT_EQ(ReadFile(path + L"\\b.txt"), row.want);
        const auto entries = std::filesystem::directory_iterator(folder.Path());
        EXPECT_EQ(std::distance(std::filesystem::begin(entries), std::filesystem::end(entries)), 1);
    }
}

// A device on the loopback interface that serves a folder and drops the link when a request
// names `dropAt`, before answering it; `writer`, when given, writes its listings.
class DroppingDevice : public obex::ServerSession::Handler {
public:
    DroppingDevice(const std::wstring& root, std::u16string dropAt, obex::FolderServer::ListingWriter writer = {})
        : folder_(root, std::move(writer)), dropAt_(std::move(dropAt))
    {
        listener_ = obex::ListenTcpLoopback(0, [this](std::unique_ptr<obex::Link> link) {
            std::lock_guard<std::mutex> guard(lock_);
            session_.reset();
            link_ = std::move(link);
            session_ = std::make_unique<obex::ServerSession>(*link_, *this);
        });
    }
    ~DroppingDevice()
    {
        listener_.reset();
        std::lock_guard<std::mutex> guard(lock_);
        if (link_)
            link_->stop();
        session_.reset();
    }
    std::wstring Route() const { return L"tcp:" + std::to_wstring(listener_->port()); }
    // Drops the link now.
    void Drop()
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (link_)
            link_->close();
    }

    // Refuses (Forbidden) each request that names `name` from now on.
    void RefuseAt(std::u16string name)
    {
        std::lock_guard<std::mutex> guard(lock_);
        refuseAt_ = std::move(name);
    }

    // A request that names `name` from now on is held unanswered until `release` is set (at
    // most 60 s); `reached` is set as it is held.
    void HoldAt(std::u16string name, HANDLE reached, HANDLE release)
    {
        std::lock_guard<std::mutex> guard(lock_);
        holdAt_ = std::move(name);
        holdReached_ = reached;
        holdRelease_ = release;
    }

    obex::ServerSession::Reply onRequest(const obex::ServerSession::Request& request) override
    {
        HANDLE reached = nullptr, release = nullptr;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (!holdAt_.empty() && Names(request, holdAt_)) {
                reached = holdReached_;
                release = holdRelease_;
            }
        }
        if (reached) {
            SetEvent(reached);
            WaitForSingleObject(release, 60000);
        }
        if (Names(request, dropAt_)) {
            link_->close();
            return {obex::RSP_UNAVAILABLE, {}, {}, {}, 0};
        }
        std::u16string refused;
        {
            std::lock_guard<std::mutex> guard(lock_);
            refused = refuseAt_;
        }
        if (!refused.empty() && Names(request, refused))
            return {obex::RSP_FORBIDDEN, {}, {}, {}, 0};
        return folder_.onRequest(request);
    }
    std::shared_ptr<obex::ServerSession::BodySink> openBodySink(const obex::ServerSession::Request& request) override
    {
        if (Names(request, dropAt_)) {
            link_->close();
            return nullptr;
        }
        return folder_.openBodySink(request);
    }

private:
    static bool Names(const obex::ServerSession::Request& request, const std::u16string& name)
    {
        for (const obex::Header& h : request.headers)
            if (h.id == obex::HI_NAME && h.unicodeText() == name)
                return true;
        return false;
    }

    obex::FolderServer folder_;
    std::u16string dropAt_;
    std::u16string refuseAt_;
    std::u16string holdAt_;
    HANDLE holdReached_ = nullptr, holdRelease_ = nullptr;
    std::mutex lock_;
    std::unique_ptr<obex::Link> link_;
    std::unique_ptr<obex::ServerSession> session_;
    std::unique_ptr<obex::TcpListener> listener_;
};

// The link drops in the middle of a transfer of several files: nothing of it is left in the
// transfer folder, and none of its queued steps runs at the next device's root.
TEST(ClientEngineLinkLost, NothingQueuedRunsOnTheNextDevice)
{
    struct Row {
        const char* what;
        bool isSend;
        std::u16string dropAt;
    };
    const Row rows[] = {
        {"a folder sent, cut at its second file", true, u"b.txt"},
        {"a folder fetched, cut at its second file", false, u"b.txt"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ClientFixture f;
        testing_support::TempFolder firstFolder{"first"}, nextFolder{"next"};
        const std::wstring first = firstFolder.Path().wstring(), next = nextFolder.Path().wstring();
        const std::wstring source = row.isSend ? f.transfer : first;
        CreateDirectoryW((source + L"\\album").c_str(), nullptr);
        for (const wchar_t* name : {L"a.txt", L"b.txt", L"c.txt"})
            WriteFile(source + L"\\album\\" + name, std::string(5000, char(name[0])));
        DroppingDevice device(first, row.dropAt);
        ASSERT_EQ(f.Connect(device.Route()), S_OK);
        ASSERT_TRUE(f.log.WaitFor("Complete(Index_c.xml,4,0)"));
        atl::Bstr album(L"album");
        ASSERT_EQ(row.isSend ? f.client->SendFile(album.Get()) : f.client->GetFile(album.Get()), S_OK);
        ASSERT_TRUE(f.log.WaitFor("Status(3)"));
        f.log.Take();

        // nothing of the cut file in the transfer folder, only what came whole
        if (!row.isSend) {
            for (const auto& e : std::filesystem::recursive_directory_iterator(f.transfer)) {
                const std::wstring name = e.path().filename().wstring();
                EXPECT_TRUE(name == L"album" || ReadFile(e.path().wstring()) == std::string(5000, char(name[0])))
                    << e.path().u8string();
                EXPECT_NE(name, L"b.txt");
            }
        }

        // the next device, reached through the same client object, gets nothing unasked
        ASSERT_EQ(f.Connect(L"folder:" + next), S_OK);
        ASSERT_TRUE(f.log.WaitFor("Complete(Index_c.xml,4,0)"));
        EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::path(next)));
        EXPECT_EQ(f.Names(), (std::vector<std::wstring>{}));
        EXPECT_EQ(f.client->Disconnect(), S_OK);
        f.log.WaitFor("Status(3)");
    }
}

// A Cancel of a fetch the device never answers, not even its abort: the link ends within the
// abort's wait, the fetch fails, the link's loss is told once, and the next connect reaches its
// device; so when the user disconnects while the abort waits.
TEST(ClientEngineLinkLost, ACancelTheDeviceNeverAnswersEndsTheLink)
{
    const struct { const char* what; bool disconnects; } rows[] = {
        {"the user waits", false},
        {"the user disconnects meanwhile", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ClientFixture f;
        testing_support::TempFolder phone{"phone"};
        const std::wstring root = phone.Path().wstring();
        WriteFile(root + L"\\slow.txt", "slow");
        WriteFile(f.device + L"\\n.txt", "next");
        DroppingDevice device(root, u"never named");
        ASSERT_EQ(f.Connect(device.Route()), S_OK);
        ASSERT_TRUE(f.log.WaitFor("Complete(Index_c.xml,4,0)"));
        f.log.Take();
        HANDLE reached = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        device.HoldAt(u"slow.txt", reached, release);
        atl::Bstr slow(L"slow.txt");
        ASSERT_EQ(f.client->GetFile(slow.Get()), S_OK);
        ASSERT_EQ(WaitForSingleObject(reached, 60000), WAIT_OBJECT_0);
        EXPECT_EQ(f.client->AbortTransfer(), S_OK);
        if (row.disconnects) {
            EXPECT_EQ(f.client->Disconnect(), S_OK);
        }
        const bool lost = f.log.WaitFor("Status(3)");
        SetEvent(release);
        ASSERT_TRUE(lost) << ::testing::PrintToString(f.log.Take());
        ASSERT_TRUE(f.log.WaitFor("Complete(slow.txt,1,5)")) << ::testing::PrintToString(f.log.Take());
        EXPECT_EQ(ReadFile(f.transfer + L"\\slow.txt"), "<missing>");

        ASSERT_EQ(f.Connect(L"folder:" + f.device), S_OK);
        ASSERT_TRUE(f.log.WaitFor("Complete(Index_c.xml,4,0)")) << ::testing::PrintToString(f.log.Take());
        const Events events = f.log.Take();
        EXPECT_EQ(std::count(events.begin(), events.end(), "Status(3)"), 1) << ::testing::PrintToString(events);
        EXPECT_EQ(f.Names(), (std::vector<std::wstring>{L"n.txt"}));
        EXPECT_EQ(f.client->Disconnect(), S_OK);
        f.log.WaitFor("Status(3)");
        CloseHandle(reached);
        CloseHandle(release);
    }
}

// A listing the device sends cut short or with a zero byte in it is refused: the step fails and
// the listing read before stays whole. Zeros after its end (a device that counts a C string's
// terminating zero in the body) are no part of it: that listing is read.
TEST(ClientEngineListing, ARefusedListingLeavesTheOneBefore)
{
    const struct { const char* what; std::function<std::string(std::string)> spoil; bool isRead; } rows[] = {
        {"closing tag missing", [](std::string l) { return l.substr(0, l.find("<file", l.find("<file") + 1)); }, false},
        {"a zero byte inside", [](std::string l) { return l.insert(l.find("<file", l.find("<file") + 1), 1, '\0'); },
         false},
        {"a zero byte after its end", [](std::string l) { return l + std::string(1, '\0'); }, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ClientFixture f;
        testing_support::TempFolder deviceFolder{"listing"};
        const std::wstring root = deviceFolder.Path().wstring();
        WriteFile(root + L"\\a.txt", "a");
        WriteFile(root + L"\\b.txt", "b");
        std::mutex lock;
        bool broken = false;
        DroppingDevice device(root, u"never named", [&](const std::filesystem::path& folder, bool isRoot) {
            std::string listing = obex::FolderServer::DefaultListing(folder, isRoot);
            std::lock_guard<std::mutex> guard(lock);
            return broken ? row.spoil(listing) : listing;
        });
        ASSERT_EQ(f.Connect(device.Route()), S_OK);
        ASSERT_TRUE(f.log.WaitFor("Complete(Index_c.xml,4,0)"));
        ASSERT_EQ(f.Names(), (std::vector<std::wstring>{L"a.txt", L"b.txt"}));
        f.log.Take();

        {
            std::lock_guard<std::mutex> guard(lock);
            broken = true;
        }
        WriteFile(root + L"\\c.txt", "c");
        atl::Bstr top(L"\\");
        ASSERT_EQ(f.client->SetCurrentFolder(top.Get()), S_OK);
        if (row.isRead) {
            EXPECT_TRUE(f.log.WaitFor("Complete(Index_c.xml,4,0)"));
            EXPECT_EQ(f.Names(), (std::vector<std::wstring>{L"a.txt", L"b.txt", L"c.txt"}));
        } else {
            EXPECT_TRUE(f.log.WaitFor("Complete(<empty>,4,5)"));
            EXPECT_EQ(f.Names(), (std::vector<std::wstring>{L"a.txt", L"b.txt"}));
        }
        EXPECT_EQ(f.client->Disconnect(), S_OK);
        f.log.WaitFor("Status(3)");
    }
}

// Holds the test's own thread at a seam of the engine while `act` runs there.
struct ThreadSeam {
    static inline std::atomic<DWORD> thread{0};
    static inline std::function<void()> act;
    static void Run()
    {
        if (GetCurrentThreadId() != thread.load() || !act)
            return;
        auto once = std::exchange(act, nullptr);
        once();
    }
};

// A plan asked just as the link ends finds the door shut: the call fails, and nothing of it runs
// at the next connection's root, where a namesake waits.
TEST(ClientEngineLinkLost, APlanAskedAsTheLinkEndsRunsNothingAtTheNextConnection)
{
    struct Row {
        const char* what;
        HRESULT (IBtFxClient::*method)(BSTR);
    };
    const Row rows[] = {
        {"a delete", &IBtFxClient::DeleteFile},
        {"a fetch", &IBtFxClient::GetFile},
        {"a send", &IBtFxClient::SendFile},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ClientFixture f;
        testing_support::TempFolder firstFolder{"first"}, nextFolder{"next"};
        const std::wstring first = firstFolder.Path().wstring(), next = nextFolder.Path().wstring();
        WriteFile(first + L"\\x.txt", "first");
        WriteFile(next + L"\\x.txt", "next");
        if (row.method == &IBtFxClient::SendFile)
            WriteFile(f.transfer + L"\\x.txt", "mine");
        DroppingDevice device(first, u"never named");
        ASSERT_EQ(f.Connect(device.Route()), S_OK);
        ASSERT_TRUE(f.log.WaitFor("Complete(Index_c.xml,4,0)"));
        f.log.Take();

        // the link ends while the plan is on its way to the queue
        bool ended = false;
        ThreadSeam::thread = GetCurrentThreadId();
        ThreadSeam::act = [&] {
            device.Drop();
            ended = f.log.WaitFor("Status(3)");
        };
        SetEnqueueHookForTests(ThreadSeam::Run);
        atl::Bstr name(L"x.txt");
        const HRESULT asked = (f.client->*row.method)(name.Get());
        SetEnqueueHookForTests(nullptr);
        ThreadSeam::thread = 0;
        ASSERT_TRUE(ended);
        EXPECT_EQ(asked, E_FAIL);

        ASSERT_EQ(f.Connect(L"folder:" + next), S_OK);
        ASSERT_TRUE(f.log.WaitFor("Complete(Index_c.xml,4,0)"));
        EXPECT_EQ(ReadFile(next + L"\\x.txt"), "next");
        EXPECT_EQ(f.Names(), (std::vector<std::wstring>{L"x.txt"}));
        if (row.method == &IBtFxClient::GetFile) {
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(f.transfer) / "x.txt"));
        }
        EXPECT_EQ(f.client->Disconnect(), S_OK);
        f.log.WaitFor("Status(3)");
    }
}

// The PC sends a file to one device that cannot be opened (it went after it was chosen) while
// another device's upload to the PC's server waits at its "accept?" question. The failure is
// the client's alone: the other device's request still waits and the user's "Yes" stores it.
// In the second row the other device aborts its upload just as the client's store fails, with
// the client holding the store folder, which the server needs to end that upload: both go on.
TEST(ClientStoreFailure, NeverEndsAnotherDevicesWaitingRequest)
{
    struct Row {
        const char* what;
        bool otherAborts;
    };
    const Row rows[] = {{"the other device waits", false}, {"the other device aborts meanwhile", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ServerFixture server;
        const std::filesystem::path share = server.top.Path() / "share";
        ASSERT_EQ(server.Share(share, L"S", 0x77), 1);
        server.Start();
        auto other = server.Peer(); // at the one share, its root
        server.log.approve = -1;
        obex::Headers put = ServerFixture::Named(u"upload.bin");
        put.push_back(obex::Header::ByteSeq(obex::HI_BODY, "part", 4));
        other->Post(obex::OP_PUT, std::move(put));
        ASSERT_TRUE(server.log.WaitFor("Request(upload.bin,0)"));

        ClientFixture client;
        ASSERT_EQ(client.Connect(L"folder:" + client.device), S_OK);
        ASSERT_TRUE(client.log.WaitFor("Complete(Index_c.xml,4,0)"));
        const std::wstring local = client.transfer + L"\\gone.txt";
        WriteFile(local, "gone");

        static HANDLE serverWaits = nullptr;
        static std::atomic<DWORD> clientThread{0};
        serverWaits = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        bool met = !row.otherAborts;
        ThreadSeam::act = [&] {
            // the client holds the store folder here, just before it opens the file
            DeleteFileW(local.c_str());
            if (!row.otherAborts)
                return;
            other->Post(obex::OP_ABORT, {});
            met = WaitForSingleObject(serverWaits, 30000) == WAIT_OBJECT_0;
        };
        SetFolderWaitHookForTests([] {
            if (GetCurrentThreadId() != clientThread.load())
                SetEvent(serverWaits);
        });
        SetStoreOpenHookForTests(ThreadSeam::Run);
        const HANDLE sent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        HRESULT asked = E_FAIL;
        std::thread sending([&] {
            clientThread = ThreadSeam::thread = GetCurrentThreadId();
            atl::Bstr name(L"gone.txt");
            asked = client.client->SendFile(name.Get());
            SetEvent(sent);
        });
        AwaitOrExit(sent, "the client's failing store and the server's abort wait for each other");
        sending.join();
        SetStoreOpenHookForTests(nullptr);
        SetFolderWaitHookForTests(nullptr);
        ThreadSeam::thread = 0;
        clientThread = 0;
        CloseHandle(sent);
        CloseHandle(serverWaits);
        EXPECT_TRUE(met);
        EXPECT_EQ(asked, S_OK);
        EXPECT_TRUE(client.log.WaitFor("Complete(gone.txt,0," + std::to_string(BTFX_COMPLETE_NO_LOCAL_FILE) + ")"));

        if (row.otherAborts) {
            // the upload's packet is answered first, then the abort
            EXPECT_EQ(other->Wait(), obex::RSP_INTERNAL_ERROR);
            EXPECT_EQ(other->Wait(), obex::RSP_SUCCESS);
            EXPECT_FALSE(std::filesystem::exists(share / "upload.bin"));
            continue;
        }
        // the other device's question still waits, and its "Yes" stores the upload
        IBtFxServerRequests* requests = nullptr;
        ASSERT_EQ(server.server->QueryInterface(IID_IBtFxServerRequests, reinterpret_cast<void**>(&requests)), S_OK);
        long waiting = 0;
        requests->PendingRequest(&waiting);
        requests->Release();
        EXPECT_NE(waiting, 0);
        EXPECT_EQ(server.server->ApproveTransfer(1), S_OK);
        EXPECT_EQ(other->Wait(), obex::RSP_CONTINUE);
        EXPECT_EQ(other->Send(obex::OP_PUT | obex::OP_FINAL, {obex::Header::ByteSeq(obex::HI_END_OF_BODY, "rest", 4)}),
                  obex::RSP_SUCCESS);
        EXPECT_EQ(ReadFile((share / "upload.bin").wstring()), "partrest");
    }
}

// A Cancel as the engine takes the operation's last fetch from its queue, on the caller's thread
// or on the library's: the fetch is under way from the moment it is taken, so the cancel is
// kept (S_OK), the fetch fails and is never told done, and the user's file of that name stays.
TEST(ClientEngineCancel, ACancelAsTheLastFetchIsTakenIsKept)
{
    const struct { const char* what; bool isSecond; } rows[] = {
        {"the only fetch, taken on the caller's thread", false},
        {"the second of two, taken on the library's thread", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::atomic<int> stateWhenLost{-1};
        ClientFixture f;
        WriteFile(f.device + L"\\b.txt", "remote b");
        WriteFile(f.device + L"\\c.txt", "remote c");
        ASSERT_EQ(f.Connect(L"folder:" + f.device), S_OK);
        ASSERT_TRUE(f.log.WaitFor("Complete(Index_c.xml,4,0)"));
        const char* last = row.isSecond ? "c.txt" : "b.txt";
        const std::wstring lastFile = f.transfer + (row.isSecond ? L"\\c.txt" : L"\\b.txt");
        WriteFile(lastFile, "mine");
        // the link is down when its loss is told: no connection is taken for up, and a connect
        // made then is the next one's
        const CBtFxClient* engine = static_cast<CBtFxClient*>(f.client);
        f.log.onEvent = [&stateWhenLost, engine](const std::string& line) {
            int unseen = -1;
            if (line == "Status(3)")
                stateWhenLost.compare_exchange_strong(unseen, engine->State());
        };
        f.log.Take();
        HRESULT cancelled = E_UNEXPECTED;
        if (!row.isSecond) {
            ThreadSeam::thread = GetCurrentThreadId();
            ThreadSeam::act = [&] { cancelled = f.client->AbortTransfer(); };
            SetStepTakenHookForTests(ThreadSeam::Run);
            atl::Bstr b(L"b.txt");
            EXPECT_EQ(f.client->GetFile(b.Get()), S_OK);
            SetStepTakenHookForTests(nullptr);
            ThreadSeam::thread = 0;
        } else {
            auto holdBody = HoldBodyOfObexFileLib();
            ASSERT_NE(holdBody, nullptr);
            bool held = false;
            cancelled = CancelAtSeam(f, {"as the next step is taken", SetStepTakenHookForTests}, [&] {
                // the first fetch is held in its body while the second is queued behind it
                HANDLE reached = CreateEventW(nullptr, TRUE, FALSE, nullptr);
                HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
                holdBody(reached, release);
                atl::Bstr b(L"b.txt"), c(L"c.txt");
                EXPECT_EQ(f.client->GetFile(b.Get()), S_OK);
                EXPECT_EQ(WaitForSingleObject(reached, 60000), WAIT_OBJECT_0);
                EXPECT_EQ(f.client->GetFile(c.Get()), S_OK);
                SetEvent(release);
                CloseHandle(reached);
                CloseHandle(release);
            }, held);
            ASSERT_TRUE(held);
        }
        EXPECT_EQ(cancelled, S_OK);
        ASSERT_TRUE(f.log.WaitFor("Status(3)"));
        const Events events = f.log.Take();
        EXPECT_EQ(std::count(events.begin(), events.end(), std::string("Complete(") + last + ",1,5)"), 1)
            << ::testing::PrintToString(events);
        EXPECT_EQ(std::count(events.begin(), events.end(), std::string("Complete(") + last + ",1,0)"), 0);
        EXPECT_EQ(ReadFile(lastFile), "mine");
        EXPECT_EQ(stateWhenLost.load(), BTFX_STATE_DISCONNECTED);
    }
}

// Waits until the engine is in `state`, at most 60 s.
bool WaitForState(const ClientFixture& f, uint8_t state)
{
    const CBtFxClient* engine = static_cast<CBtFxClient*>(f.client);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (engine->State() != state && std::chrono::steady_clock::now() < deadline)
        Sleep(10);
    return engine->State() == state;
}

// An event that tells the connection's end comes with the engine already in the state it
// tells: a Cancel made inside it finds nothing to end.
TEST(ClientEngineStates, AConnectionsEndIsTheStateWhenItIsTold)
{
    const struct { const char* what; const wchar_t* peer; const char* event; uint8_t state; } rows[] = {
        {"nothing answers for the device", L"none:", "Status(11)", BTFX_STATE_DISCONNECTED},
        {"the library tells the link refused", L"refused", "Status(11)", BTFX_STATE_DISCONNECTED},
        {"the link drops as it comes up", L"dropped", "Status(2)", BTFX_STATE_TPDISCONNECTING},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::atomic<int> seen{-1};
        std::atomic<HRESULT> cancelled{E_UNEXPECTED};
        ClientFixture f;
        const CBtFxClient* engine = static_cast<CBtFxClient*>(f.client);
        f.log.onEvent = [&](const std::string& line) {
            if (line != row.event)
                return;
            seen = engine->State();
            cancelled = f.client->AbortTransfer();
        };
        ASSERT_EQ(f.Connect(row.peer), S_OK);
        ASSERT_TRUE(f.log.WaitFor(row.event));
        EXPECT_EQ(seen.load(), row.state);
        EXPECT_EQ(cancelled.load(), E_ACCESSDENIED);
        // the failed connect is over: the next one is taken and reaches its device
        f.log.onEvent = nullptr;
        ASSERT_TRUE(WaitForState(f, BTFX_STATE_DISCONNECTED));
        ASSERT_EQ(f.Connect(L"folder:" + f.device), S_OK);
        ASSERT_TRUE(f.log.WaitFor("Complete(Index_c.xml,4,0)")) << ::testing::PrintToString(f.log.Take());
        EXPECT_EQ(f.client->Disconnect(), S_OK);
        f.log.WaitFor("Status(3)");
    }
}

// A Cancel in the middle of a fetch ends the link, and its loss is told once. A Connect made
// the moment that end is told (inside the event) is the next connection's: a late end of the
// cancelled link's transport takes nothing of it, and the next device is reached and browsed.
TEST(ClientEngineStates, ALinksEndIsToldOnceAndALateEndLeavesTheNextConnectAlone)
{
    ClientFixture f;
    testing_support::TempFolder nextFolder{"next"};
    const std::wstring next = nextFolder.Path().wstring();
    WriteFile(next + L"\\n.txt", "next");
    WriteFile(f.device + L"\\big.bin", std::string(200000, 'g'));
    ASSERT_EQ(f.Connect(L"folder:" + f.device), S_OK);
    ASSERT_TRUE(f.log.WaitFor("Complete(Index_c.xml,4,0)"));
    f.log.Take();
    std::vector<HRESULT> connects;
    f.log.onEvent = [&](const std::string& line) {
        // the caller connects again as soon as the end is told, until a connect is taken
        if (line == "Status(3)" && (connects.empty() || connects.back() != S_OK))
            connects.push_back(f.Connect(L"folder:" + next));
    };
    auto holdBody = HoldBodyOfObexFileLib();
    ASSERT_NE(holdBody, nullptr);
    HANDLE reached = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    holdBody(reached, release);
    atl::Bstr big(L"big.bin");
    ASSERT_EQ(f.client->GetFile(big.Get()), S_OK);
    ASSERT_EQ(WaitForSingleObject(reached, 60000), WAIT_OBJECT_0);
    // the abort waits for the library, which is held in the fetch's body
    HRESULT aborted = E_UNEXPECTED;
    std::thread aborting([&] { aborted = f.client->AbortTransfer(); });
    const CBtFxClient* engine = static_cast<CBtFxClient*>(f.client);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (engine->State() != BTFX_STATE_ABORTING && std::chrono::steady_clock::now() < deadline)
        Sleep(10);
    SetEvent(release);
    aborting.join();
    CloseHandle(reached);
    CloseHandle(release);
    EXPECT_EQ(aborted, S_OK);
    ASSERT_TRUE(f.log.WaitForAny({"Complete(Index_c.xml,4,0)", "Status(11)"})) << ::testing::PrintToString(f.log.Take());
    const Events events = f.log.Take();
    EXPECT_EQ(std::count(events.begin(), events.end(), "Status(3)"), 1) << ::testing::PrintToString(events);
    EXPECT_EQ(std::count(events.begin(), events.end(), "Status(11)"), 0) << ::testing::PrintToString(events);
    EXPECT_EQ(connects, (std::vector<HRESULT>{S_OK}));
    EXPECT_EQ(f.Names(), (std::vector<std::wstring>{L"n.txt"}));
    f.log.onEvent = nullptr;
    EXPECT_EQ(f.client->Disconnect(), S_OK);
    f.log.WaitFor("Status(3)");
}

// A phone that takes the link and never answers the OBEX connection (it waits for its user).
class SilentPhone {
public:
    SilentPhone()
    {
        listener_ = obex::ListenTcpLoopback(0, [this](std::unique_ptr<obex::Link> link) {
            std::lock_guard<std::mutex> guard(lock_);
            links_.push_back(std::move(link));
        });
    }
    ~SilentPhone()
    {
        listener_.reset();
        std::lock_guard<std::mutex> guard(lock_);
        for (auto& link : links_)
            link->stop();
    }
    std::wstring Route() const { return L"tcp:" + std::to_wstring(listener_->port()); }

private:
    std::mutex lock_;
    std::vector<std::unique_ptr<obex::Link>> links_;
    std::unique_ptr<obex::TcpListener> listener_;
};

// One connection per engine: while the first phone has not answered, a second connect is
// refused and ends the first attempt, as the frame's watchdog's disconnect does; the phone's
// late answer takes nothing over, and the next connect reaches its device and browses it.
TEST(ClientEngineStates, AConnectionStillComingUpIsEndedNeverOverwritten)
{
    const struct { const char* what; bool isSecondConnect; } rows[] = {
        {"a second connect", true},
        {"a disconnect", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ClientFixture f;
        SilentPhone phone;
        WriteFile(f.device + L"\\b.txt", "remote b");
        const CBtFxClient* engine = static_cast<CBtFxClient*>(f.client);
        ASSERT_EQ(f.Connect(phone.Route()), S_OK);
        ASSERT_TRUE(WaitForState(f, BTFX_STATE_OBEXCONNECTING));
        if (row.isSecondConnect) {
            EXPECT_EQ(f.Connect(L"folder:" + f.device), E_ACCESSDENIED);
        } else {
            EXPECT_EQ(f.client->Disconnect(), S_OK);
        }
        ASSERT_TRUE(f.log.WaitFor("Status(3)")) << ::testing::PrintToString(f.log.Take());
        EXPECT_EQ(engine->State(), BTFX_STATE_DISCONNECTED);
        f.log.Take();
        ASSERT_EQ(f.Connect(L"folder:" + f.device), S_OK);
        ASSERT_TRUE(f.log.WaitFor("Complete(Index_c.xml,4,0)")) << ::testing::PrintToString(f.log.Take());
        EXPECT_EQ(f.Names(), (std::vector<std::wstring>{L"b.txt"}));
        EXPECT_EQ(f.client->Disconnect(), S_OK);
        f.log.WaitFor("Status(3)");
    }
}

// Waits until the engine has nothing left to run, at most 60 s.
bool WaitIdle(const ClientFixture& f) { return WaitForState(f, BTFX_STATE_IDLE); }

// Runs `act` once, armed, on the first step taken by a thread other than the test's.
struct StepAfterEndSeam {
    static inline std::atomic<bool> armed{false};
    static inline DWORD testThread = 0;
    static inline std::function<void()> act;
    static void Run()
    {
        if (!armed.exchange(false))
            return;
        if (GetCurrentThreadId() == testThread) {
            armed = true;
            return;
        }
        act();
    }
};

// A step the device refuses inside a folder operation ends the operation, told once, and takes
// the device back to the folder the operation began in, listed: the user's next Delete acts
// there, not in the sub-folder the refusal came in. The end is told once the device is back, so
// that Delete, made the moment the end is told, is taken.
TEST(ClientEngineRefusal, ARefusedStepInsideAFolderOperationReturnsToWhereItBegan)
{
    enum class Op { Fetch, Send, Delete };
    const struct { const char* what; Op op; std::u16string refuseAt; const char* told; } rows[] = {
        {"a fetch, at a file of the folder", Op::Fetch, u"a.txt", "Complete(a.txt,1,9)"},
        {"a fetch, entering the sub-folder", Op::Fetch, u"sub", "Complete(sub,3,9)"},
        {"a fetch, at a file of the sub-folder", Op::Fetch, u"x.txt", "Complete(x.txt,1,9)"},
        {"a send, at a file of the sub-folder", Op::Send, u"z.txt", "Complete(z.txt,0,9)"},
        {"a delete, at a file of the sub-folder", Op::Delete, u"x.txt", "Complete(x.txt,2,9)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ClientFixture f;
        testing_support::TempFolder phone{"phone"};
        const std::wstring root = phone.Path().wstring();
        WriteFile(root + L"\\b.txt", "root b");
        std::filesystem::create_directories(phone.Path() / "album" / "sub");
        WriteFile(root + L"\\album\\a.txt", "a");
        WriteFile(root + L"\\album\\sub\\x.txt", "x");
        WriteFile(root + L"\\album\\sub\\b.txt", "sub b");
        std::filesystem::create_directories(std::filesystem::path(f.transfer) / "album" / "deep");
        WriteFile(f.transfer + L"\\album\\y.txt", "y");
        WriteFile(f.transfer + L"\\album\\deep\\z.txt", "z");
        DroppingDevice device(root, u"never named");
        ASSERT_EQ(f.Connect(device.Route()), S_OK);
        ASSERT_TRUE(f.log.WaitFor("Complete(Index_c.xml,4,0)"));
        device.RefuseAt(row.refuseAt);
        f.log.Take();

        // the user's next command, made the moment the refusal is told, if a step of the
        // operation still runs after it
        HRESULT madeAtTheEnd = S_OK;
        StepAfterEndSeam::testThread = GetCurrentThreadId();
        StepAfterEndSeam::act = [&] {
            atl::Bstr b(L"b.txt");
            madeAtTheEnd = f.client->DeleteFile(b.Get());
        };
        f.log.onEvent = [&](const std::string& line) {
            if (line == row.told)
                StepAfterEndSeam::armed = true;
        };
        SetStepTakenHookForTests(StepAfterEndSeam::Run);
        atl::Bstr album(L"album");
        const HRESULT asked = row.op == Op::Fetch  ? f.client->GetFile(album.Get())
                              : row.op == Op::Send ? f.client->SendFile(album.Get())
                                                   : f.client->DeleteFile(album.Get());
        ASSERT_EQ(asked, S_OK);
        ASSERT_TRUE(f.log.WaitFor(row.told)) << ::testing::PrintToString(f.log.Take());
        ASSERT_TRUE(WaitIdle(f));
        StepAfterEndSeam::armed = false;
        SetStepTakenHookForTests(nullptr);
        f.log.onEvent = nullptr;
        EXPECT_EQ(madeAtTheEnd, S_OK);
        EXPECT_EQ(f.Names(), (std::vector<std::wstring>{L"album", L"b.txt"}));
        const Events events = f.log.Take();
        EXPECT_EQ(std::count(events.begin(), events.end(), std::string(row.told)), 1) << ::testing::PrintToString(events);
        // told once the device is back: nothing of the operation comes after it
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), row.told) << ::testing::PrintToString(events);

        device.RefuseAt(u"");
        atl::Bstr b(L"b.txt");
        ASSERT_EQ(f.client->DeleteFile(b.Get()), S_OK);
        ASSERT_TRUE(f.log.WaitFor("Complete(b.txt,2,6)")) << ::testing::PrintToString(f.log.Take());
        ASSERT_TRUE(WaitIdle(f));
        EXPECT_EQ(ReadFile(root + L"\\b.txt"), "<missing>");
        EXPECT_EQ(ReadFile(root + L"\\album\\sub\\b.txt"), "sub b");
        EXPECT_EQ(f.client->Disconnect(), S_OK);
        f.log.WaitFor("Status(3)");
    }
}

// A folder of a deletion that the device no longer has (listed, then gone) is deleted: the rest
// of its plan is dropped and the deletion goes on with the other items, with no failure told.
TEST(ClientEngineRefusal, AGoneFolderOfADeletionIsDoneAndTheOthersGoOn)
{
    const struct { const char* what; const wchar_t* name; bool isAlbumDeleted; } rows[] = {
        {"the folder asked for", L"ghost", false},
        {"a sub-folder of the folder asked for, beside a file", L"album", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ClientFixture f;
        testing_support::TempFolder phone{"phone"};
        const std::wstring root = phone.Path().wstring();
        WriteFile(root + L"\\b.txt", "root b");
        std::filesystem::create_directories(phone.Path() / "album");
        WriteFile(root + L"\\album\\a.txt", "a");
        // the root's and the album's listings name a folder "ghost" the device does not have
        DroppingDevice device(root, u"never named", [](const std::filesystem::path& folder, bool isRoot) {
            std::string listing = obex::FolderServer::DefaultListing(folder, isRoot);
            if (isRoot || folder.filename() == "album")
                listing.insert(listing.find("</folder-listing>"), "<folder name=\"ghost\"/>\n");
            return listing;
        });
        ASSERT_EQ(f.Connect(device.Route()), S_OK);
        ASSERT_TRUE(f.log.WaitFor("Complete(Index_c.xml,4,0)"));
        f.log.Take();
        atl::Bstr name(row.name);
        ASSERT_EQ(f.client->DeleteFile(name.Get()), S_OK);
        ASSERT_TRUE(f.log.WaitFor(std::string("Complete(") + text::WideToUtf8(row.name) + ",2,6)"))
            << ::testing::PrintToString(f.log.Take());
        ASSERT_TRUE(WaitIdle(f));
        const Events events = f.log.Take();
        EXPECT_EQ(events.back(), "Complete(Index_c.xml,4,0)") << ::testing::PrintToString(events);
        for (const std::string& e : events)
            EXPECT_TRUE(e.size() > 3 && (e.substr(e.size() - 3) == ",6)" || e.substr(e.size() - 3) == ",0)")) << e;
        EXPECT_NE(std::filesystem::exists(phone.Path() / "album"), row.isAlbumDeleted) << ::testing::PrintToString(events);
        EXPECT_EQ(ReadFile(root + L"\\b.txt"), "root b");
        EXPECT_EQ(f.client->Disconnect(), S_OK);
        f.log.WaitFor("Status(3)");
    }
}

// A local folder that cannot be listed when its send reaches it (it went meanwhile) is not sent
// as an empty folder told done: the send ends with status 7 and the device is back where it began.
TEST_F(ClientEngine, ALocalFolderThatCannotBeListedEndsItsSend)
{
    std::filesystem::create_directories(std::filesystem::path(f.transfer) / "up");
    WriteFile(f.transfer + L"\\up\\y.txt", "y");
    f.log.Take();
    ThreadSeam::thread = GetCurrentThreadId();
    ThreadSeam::act = [&] { std::filesystem::rename(f.transfer + L"\\up", f.transfer + L"\\away"); };
    SetStepTakenHookForTests(ThreadSeam::Run);
    const HRESULT asked = Call(&IBtFxClient::SendFile, L"up");
    SetStepTakenHookForTests(nullptr);
    ThreadSeam::thread = 0;
    ASSERT_EQ(asked, S_OK);
    ASSERT_TRUE(f.log.WaitFor("Complete(up," + std::to_string(TXTYPE_SENDFOLDER) + "," +
                              std::to_string(BTFX_COMPLETE_NO_LOCAL_FILE) + ")"))
        << ::testing::PrintToString(f.log.Take());
    ASSERT_TRUE(WaitIdle(f));
    EXPECT_EQ(f.Names(), (std::vector<std::wstring>{L"b.txt", L"music", L"up"}));
}

// Runs `first` on a thread of its own with the body of its transfer held, runs `whileHeld` on
// this thread meanwhile, then lets the body go; returns what `first` answered.
HRESULT WithFirstBodyHeld(const std::function<HRESULT()>& first, const std::function<void()>& whileHeld)
{
    auto holdBody = HoldBodyOfObexFileLib();
    EXPECT_NE(holdBody, nullptr);
    if (!holdBody)
        return E_UNEXPECTED;
    HANDLE reached = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    holdBody(reached, release);
    HRESULT answer = E_UNEXPECTED;
    std::thread running([&] { answer = first(); });
    EXPECT_EQ(WaitForSingleObject(reached, 60000), WAIT_OBJECT_0);
    whileHeld();
    SetEvent(release);
    running.join();
    CloseHandle(reached);
    CloseHandle(release);
    return answer;
}

// One file of a multi-file send that cannot be opened when its turn comes (it went meanwhile)
// is told by its name with status 7; the files after it are sent, and the send ends as usual
// with its folder's listing.
TEST_F(ClientEngine, AFileOfASendThatCannotBeOpenedIsToldAndTheOthersGoOn)
{
    for (const wchar_t* name : {L"a.txt", L"gone.txt", L"c.txt"})
        WriteFile(f.transfer + L"\\" + name, std::string(5000, char(name[0])));
    f.log.Take();
    // the first file's body is held (on the thread that sends it) while the other two are
    // queued behind it
    const HRESULT first = WithFirstBodyHeld([&] { return Call(&IBtFxClient::SendFile, L"a.txt"); }, [&] {
        EXPECT_EQ(Call(&IBtFxClient::SendFile, L"gone.txt"), S_OK);
        EXPECT_EQ(Call(&IBtFxClient::SendFile, L"c.txt"), S_OK);
        EXPECT_TRUE(DeleteFileW((f.transfer + L"\\gone.txt").c_str()));
    });
    EXPECT_EQ(first, S_OK);
    ASSERT_TRUE(f.log.WaitFor("Complete(Index_c.xml,4,0)")) << ::testing::PrintToString(f.log.Take());
    EXPECT_EQ(f.log.Take(), (Events{"Complete(a.txt,0,6)", "Complete(gone.txt,0,7)", "Complete(c.txt,0,6)",
                                    "Complete(Index_c.xml,4,0)"}));
    EXPECT_EQ(ReadFile(f.device + L"\\c.txt"), std::string(5000, 'c'));
    EXPECT_EQ(ReadFile(f.device + L"\\gone.txt"), "<missing>");
}

// A Cancel that comes just as a send's request is about to go (the step may start, the library
// has not been handed it) never turns the send into a PUT without a body, which the device takes
// as a deletion of that name: the request goes with its body, its first event ends it, and the
// send is told failed, once.
TEST_F(ClientEngine, ACancelAsASendsRequestGoesDeletesNothingOnTheDevice)
{
    WriteFile(f.device + L"\\x.txt", "theirs");
    WriteFile(f.transfer + L"\\x.txt", std::string(100000, 'm'));
    f.log.Take();
    HRESULT cancelled = E_UNEXPECTED;
    ThreadSeam::thread = GetCurrentThreadId();
    ThreadSeam::act = [&] { cancelled = f.client->AbortTransfer(); };
    SetRequestHookForTests(ThreadSeam::Run);
    const HRESULT asked = Call(&IBtFxClient::SendFile, L"x.txt");
    SetRequestHookForTests(nullptr);
    ThreadSeam::thread = 0;
    EXPECT_EQ(asked, S_OK);
    EXPECT_EQ(cancelled, S_OK);
    ASSERT_TRUE(f.log.WaitFor("Status(3)"));
    const Events events = f.log.Take();
    EXPECT_EQ(std::count(events.begin(), events.end(), "Complete(x.txt,0," + std::to_string(BTFX_COMPLETE_FAILED) + ")"),
              1)
        << ::testing::PrintToString(events);
    // never deleted: the device holds its own file or what of the send came before the cancel
    const std::string kept = ReadFile(f.device + L"\\x.txt");
    EXPECT_NE(kept, "<missing>");
    EXPECT_TRUE(kept == "theirs" || kept.find_first_not_of('m') == std::string::npos) << kept.size();
}

// An item of a multi-item fetch that the device no longer has (deleted on the device after it
// was listed: a file, or a folder the fetch cannot enter) is done: the items after it are
// fetched, and nothing of the fetch is told failed.
TEST(ClientEngineGoneItems, AnItemGoneFromTheDeviceIsDoneAndTheFetchGoesOn)
{
    struct Row {
        const char* what;
        bool folder;
    };
    for (const Row& row : {Row{"a file", false}, Row{"a folder", true}}) {
        SCOPED_TRACE(row.what);
        ClientFixture f;
        WriteFile(f.device + L"\\a.txt", std::string(5000, 'a'));
        WriteFile(f.device + L"\\c.txt", "remote c");
        const std::wstring gone = f.device + L"\\gone";
        if (row.folder) {
            CreateDirectoryW(gone.c_str(), nullptr);
            WriteFile(gone + L"\\x.txt", "x");
        } else {
            WriteFile(gone, "g");
        }
        ASSERT_EQ(f.Connect(L"folder:" + f.device), S_OK);
        ASSERT_TRUE(f.log.WaitFor("Complete(Index_c.xml,4,0)"));
        // listed, then gone from the device
        if (row.folder) {
            DeleteFileW((gone + L"\\x.txt").c_str());
            ASSERT_TRUE(RemoveDirectoryW(gone.c_str()));
        } else {
            ASSERT_TRUE(DeleteFileW(gone.c_str()));
        }
        f.log.Take();
        // the first file's body is held while the other two are queued behind it
        const auto get = [&](const wchar_t* name) {
            atl::Bstr text(name);
            return f.client->GetFile(text.Get());
        };
        const HRESULT first = WithFirstBodyHeld([&] { return get(L"a.txt"); }, [&] {
            EXPECT_EQ(get(L"gone"), S_OK);
            EXPECT_EQ(get(L"c.txt"), S_OK);
        });
        EXPECT_EQ(first, S_OK);
        ASSERT_TRUE(WaitIdle(f));
        const Events events = f.log.Take();
        EXPECT_EQ(ReadFile(f.transfer + L"\\c.txt"), "remote c") << ::testing::PrintToString(events);
        EXPECT_EQ(ReadFile(f.transfer + L"\\a.txt"), std::string(5000, 'a'));
        for (const std::string& event : events)
            EXPECT_TRUE(event.size() < 3 || event.compare(event.size() - 3, 3, ",0)") == 0 ||
                        event.compare(event.size() - 3, 3, ",6)") == 0)
                << event;
    }
}

TEST(ClientEngineStates, BeforeConnectAndUnreachable)
{
    ClientFixture f;
    atl::Bstr path(L"\\");
    EXPECT_EQ(f.client->SetCurrentFolder(path.Get()), E_FAIL);
    FTFileInfo info{};
    EXPECT_EQ(f.client->GetFirstFileInfo(&info), E_FAIL);
    atl::Bstr notADirectory(L"C:\\no\\such\\folder");
    EXPECT_EQ(f.client->put_TransferDirectory(notADirectory.Get()), E_INVALIDARG);
    // nothing answers for the device
    ASSERT_EQ(f.Connect(L"none:"), S_OK);
    ASSERT_TRUE(f.log.WaitFor("Status(11)"));
    EXPECT_EQ(f.client->AbortTransfer(), E_ACCESSDENIED);
}

} // namespace
} // namespace ftp::testing
