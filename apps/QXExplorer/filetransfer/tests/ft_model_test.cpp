// The last file and error record, the remote folder model and the manager against the
// stand-in objects.

#include "ft_fixture.h"

#include "qx_texts.h"
#include "seams/timezone.h"
#include "testing/poisoned.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <ctime>
#include <thread>

namespace fttest {
namespace {

using Lines = std::vector<std::string>;

TEST(FtLastFileAndError, TextOfEachResult)
{
    const struct {
        HRESULT hr;
        const wchar_t* text;
    } kCases[] = {
        {S_OK, L"Operation Succeeded"},
        {S_FALSE, L"Operation failed"},
        {E_PENDING, L"Operation Pending"},
        {E_NOTIMPL, L"Method Not Implemented"},
        {E_NOINTERFACE, L"Interface Not Found"},
        {E_POINTER, L"Invalid Pointer"},
        {E_ABORT, L"Operation Cancelled"},
        {E_FAIL, L"Unspecified Error"},
        {E_UNEXPECTED, L"Unexpected Event Occurred."},
        {E_ACCESSDENIED, L"Access Denied"},
        {E_HANDLE, L"Invalid Handle"},
        {E_OUTOFMEMORY, L"Insufficient Memory"},
        {E_INVALIDARG, L"Invalid Argument"},
        {HRESULT(0x80070002), L"Unknown error"},
    };
    CQXOPFTLastFileAndError record;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.hr);
        record.SetLastFileAndError(L"a.txt", c.hr);
        EXPECT_EQ(record.GetLastErrorText(), c.text);
    }
    record.SetLastFileName(nullptr);
    EXPECT_EQ(record.GetLastFileName(), L"Empty name");
    record.SetLastFileName(L"");
    EXPECT_EQ(record.GetLastFileName(), L"");
}

// Now in universal time, as a stamp.
std::pair<int32_t, int32_t> UtcNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    gmtime_s(&t, &now);
    return {(t.tm_year + 1900) * 10000 + (t.tm_mon + 1) * 100 + t.tm_mday, t.tm_hour * 10000 + t.tm_min * 100 + t.tm_sec};
}

TEST(FtFile, ImpossibleStampsBecomeTheUniversalNow)
{
    const struct {
        const char* name;
        int32_t date, time;
        bool kept;
    } kCases[] = {
        {"a listed stamp", 20090131, 134500, true},
        {"year 1965", 19650131, 134500, true},
        {"date 0", 0, 134500, false},
        {"month 13", 20091331, 134500, false},
        {"day 32", 20090132, 134500, false},
        {"hour 24", 20090131, 240000, false},
        {"minute 60", 20090131, 136000, false},
        {"year 1900", 19001231, 120000, false},
        {"year 3000", 30000101, 120000, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto before = UtcNow();
        CQXFTFile entry(0, L"a.txt", c.date, c.time, 5);
        const auto after = UtcNow();
        if (c.kept) {
            EXPECT_EQ(entry.m_nDate, c.date);
            EXPECT_EQ(entry.m_nTime, c.time);
        } else {
            const auto got = std::make_pair(entry.m_nDate, entry.m_nTime);
            EXPECT_TRUE(got >= before && got <= after) << got.first << " " << got.second;
        }
    }
    // NowStamp gives universal time too: a new folder's stamp is not off by the zone
    seams::FixedTimeZone berlin(60);
    seams::SetTimeZone(&berlin);
    const auto before = UtcNow();
    int32_t date = 0, time = 0;
    CQXFTFile::NowStamp(date, time);
    EXPECT_TRUE(std::make_pair(date, time) >= before && std::make_pair(date, time) <= UtcNow());
    seams::SetTimeZone(nullptr);
}

TEST(FtFile, LastModifiedTextInLocalTime)
{
    seams::FixedTimeZone zone(60);
    seams::SetTimeZone(&zone);
    std::wstring text;
    CQXFTFile(0, L"a", 20090131, 124500, 1).GetModifiedText(text);
    EXPECT_EQ(text, L"01/31/09 13:45:00");
    CQXFTFile(0, L"b", 19650131, 134500, 1).GetModifiedText(text);
    EXPECT_EQ(text, L"1/31/1965 13:45:00");
    seams::SetTimeZone(nullptr);
}

struct Counted : CQXFTFile {
    explicit Counted(int& freed) : CQXFTFile(0, L"x", 20090131, 0, 0), freed_(freed) {}
    ~Counted() override { ++freed_; }
    int& freed_;
};

TEST(FtFileFolder, OnlyTheExactSelectionNameBorrowsItsEntries)
{
    for (const wchar_t* name : {L"tmpfoldr", L"TmpFoldr"}) {
        SCOPED_TRACE(std::string(name, name + wcslen(name)));
        int freed = 0;
        Counted a(freed), b(freed);
        {
            auto* borrowed = new Counted(freed);
            CQXFTFileFolder folder(0, name, 20090131, 0, 0, nullptr);
            folder.AddObj(borrowed);
            const bool borrows = std::wstring(name) == L"tmpfoldr";
            EXPECT_EQ(folder.m_bOwnsEntries, borrows ? 0 : 1);
            folder.RemoveAll();
            EXPECT_EQ(freed, borrows ? 0 : 1);
            if (borrows)
                delete borrowed;
        }
    }
}

TEST(FtFileFolder, NamesLookupAndTheLock)
{
    CQXFTFileFolder folder(0, L"<root>", 20090131, 0, 0, nullptr);
    folder.AddObj(new CQXFTFile(0, L"notes.txt", 20090131, 0, 1));
    folder.AddObj(new CQXFTFile(0, L"README.TXT", 20090131, 0, 1));
    EXPECT_EQ(folder.IndexFromName(L"readme.txt"), 1);
    EXPECT_EQ(folder.IndexFromName(L"none.txt"), 2);
    CQXFTFile* entry = &folder;
    EXPECT_EQ(folder.ObjFromName(L"none.txt", &entry), E_INVALIDARG);
    EXPECT_EQ(entry, nullptr);
    EXPECT_EQ(folder.ObjFromName(L"NOTES.txt", &entry), S_OK);
    EXPECT_EQ(entry->m_strName, L"notes.txt");
    EXPECT_EQ(folder.RemoveObjAt(5), E_INVALIDARG);
    EXPECT_EQ(folder.AddObj(nullptr), E_INVALIDARG);

    EXPECT_TRUE(folder.Lock());
    EXPECT_FALSE(folder.Lock());
    folder.Unlock();
    EXPECT_FALSE(folder.IsLocked());
    EXPECT_TRUE(folder.Lock());
    folder.Unlock();
}

// A selection of files named as given.
std::unique_ptr<CQXFTFileFolder> Selection(std::initializer_list<const wchar_t*> names)
{
    auto selection = std::make_unique<CQXFTFileFolder>(0, L"picked", 20090131, 0, 0, nullptr);
    for (const wchar_t* name : names)
        selection->AddObj(new CQXFTFile(0, name, 20090131, 0, 1));
    return selection;
}

TEST(FtFileFolder, MultiFileRequestsQueueEveryItemTheClientTakesUntilAnAbort)
{
    FrontEnd fe;
    CQXFTFileFolder* root = fe.ConnectedRoot();
    int count = 0;
    EXPECT_EQ(root->DelFiles(Selection({}).get(), count), S_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(World().Calls(), L"");
    EXPECT_EQ(fe.Posted(), Lines{});

    // the second is refused: it is recorded and the third still goes; the wait stays
    fe.profile->m_client.mode = TRANS_CLIENT_DELETE;
    World().results[L"DeleteFile(b)"] = E_FAIL;
    std::vector<std::wstring> refused;
    EXPECT_EQ(root->DelFiles(Selection({L"a", L"b", L"c"}).get(), count, &refused), E_PENDING);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(refused, std::vector<std::wstring>{L"b"});
    EXPECT_EQ(World().Calls(), L"DeleteFile(a) DeleteFile(b) DeleteFile(c)");
    EXPECT_EQ(fe.Posted(), Lines{});

    // every one refused: nothing was queued, the wait ends
    count = 0;
    World().results[L"DeleteFile(a)"] = E_FAIL;
    EXPECT_EQ(root->DelFiles(Selection({L"a", L"b"}).get(), count), E_FAIL);
    EXPECT_EQ(fe.Posted(), Lines{"COMPLETE_FAILED(0,1)"});
    World().calls.clear();

    // an abort while queueing five stops after the file being queued
    count = 0;
    World().onCall = [root](const std::wstring& call) {
        if (call == L"GetFile(c)")
            root->m_bAbort = 1;
    };
    EXPECT_EQ(root->GetFiles(Selection({L"a", L"b", L"c", L"d", L"e"}).get(), count), E_PENDING);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(World().Calls(), L"GetFile(a) GetFile(b) GetFile(c)");
    World().onCall = nullptr;

    auto local = Selection({L"photo.jpg"});
    local->SetPath(L"C:\\out");
    count = 0;
    EXPECT_EQ(root->PutFiles(local.get(), count), E_PENDING);
    EXPECT_EQ(World().Calls(), L"TransferDirectory(C:\\out) SendFile(photo.jpg)");
}

TEST(FtFileFolder, BrowseOfAnInvalidFolderNeedsAConnectedDevice)
{
    FrontEnd fe;
    CQXFTFileFolder* root = fe.ConnectedRoot();
    root->AddObj(new CQXFTFile(0, L"kept.txt", 20090131, 0, 1));
    root->m_bInvalid = 1;
    SetLinkStateQuery([](const uint8_t*) -> uint8_t { return 0; });
    EXPECT_EQ(root->DoBrowse(0), E_FAIL);
    EXPECT_EQ(root->GetCount(), 1);
    EXPECT_EQ(World().Calls(), L"");

    // a valid folder browses without asking the stack
    static int asked;
    asked = 0;
    SetLinkStateQuery([](const uint8_t*) -> uint8_t { return ++asked, 0; });
    root->m_bInvalid = 0;
    EXPECT_EQ(root->DoBrowse(1), E_PENDING);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(World().Calls(), L"SetCurrentFolder(..)");
    // its entries go once the device has moved
    EXPECT_EQ(root->GetCount(), 1);
    fe.Manager().ClientSink()->OnFtpObjectComplete(atl::Bstr(L"..").Get(), 3, BTFX_STATUS_NOTFINAL);
    EXPECT_EQ(root->GetCount(), 0);

    // a refused request leaves the folder's entries (the client did not move) and ends the wait
    World().results[L"SetCurrentFolder"] = E_FAIL;
    root->AddObj(new CQXFTFile(0, L"kept.txt", 20090131, 0, 1));
    EXPECT_EQ(root->DoBrowse(0), E_FAIL);
    ASSERT_EQ(root->GetCount(), 1);
    EXPECT_EQ(root->GetAt(0)->m_strName, L"kept.txt");
}

TEST(FtFileFolder, NewFolderUpTo259Characters)
{
    FrontEnd fe;
    CQXFTFileFolder* root = fe.ConnectedRoot();
    const std::wstring fits(258, L'f'), tooLong(259, L'g'); // the path adds a backslash
    EXPECT_EQ(root->NewFolder(tooLong), S_FALSE);
    EXPECT_EQ(root->GetCount(), 0);
    EXPECT_EQ(fe.dialogs.shown, std::vector<std::wstring>{L"box:the FULL path of the Folder to be created is too long!"});
    EXPECT_EQ(World().Calls(), L"");

    EXPECT_EQ(root->NewFolder(fits), E_PENDING);
    ASSERT_EQ(root->GetCount(), 1);
    auto* made = static_cast<CQXFTFileFolder*>(root->GetAt(0));
    EXPECT_EQ(made->m_strPath, L"\\" + fits);
    EXPECT_EQ(made->m_bNewFolderPending, 1);
    EXPECT_EQ(root->m_bInvalid, 1);
    EXPECT_EQ(World().Calls(), L"CreateFolder(" + fits + L")");
    CQXFTFileFolder* current = nullptr;
    fe.Manager().GetRemoteFolder(&current);
    EXPECT_EQ(current, made);

    // refused at once: removed again, and the root is current again
    World().results[L"CreateFolder"] = E_FAIL;
    EXPECT_EQ(root->NewFolder(L"x"), E_FAIL);
    EXPECT_EQ(root->GetCount(), 1);
    fe.Manager().GetRemoteFolder(&current);
    EXPECT_EQ(current, root);
}

TEST(FtManager, ConstructionFailureLadder)
{
    const struct {
        const char* name;
        const wchar_t* createFails;
        const wchar_t* noEvents;
        bool initialised;
        bool clientSink, serverSink;
    } kCases[] = {
        {"both objects", nullptr, nullptr, true, true, true},
        {"no client object", L"client", nullptr, false, true, true},
        {"client events refused", nullptr, L"client", false, false, true},
        {"no server object", L"server", nullptr, false, false, true},
        {"server events refused", nullptr, L"server", false, false, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ComApartment apartment;
        FakeObjects objects;
        if (c.createFails)
            World().createFails[c.createFails] = REGDB_E_CLASSNOTREG;
        if (c.noEvents)
            World().noEvents[c.noEvents] = true;
        testing_support::RecorderWindow frame;
        CQXFTProfile profile(HWND(frame.Handle()), nullptr);
        CQXFTManager& manager = *profile.Manager();
        EXPECT_EQ(manager.IsInitialized(), c.initialised);
        EXPECT_EQ(manager.ClientSink() != nullptr, c.clientSink);
        EXPECT_EQ(manager.ServerSink() != nullptr, c.serverSink);
        if (c.initialised) {
            EXPECT_NE(manager.ClientSink()->Cookie(), atl::DispEventSink::kNotAdvised);
            profile.Shutdown();
            EXPECT_EQ(manager.ClientSink()->Cookie(), atl::DispEventSink::kUnadvised);
            EXPECT_EQ(manager.ServerSink()->Cookie(), atl::DispEventSink::kUnadvised);
            profile.Initialize(HWND(frame.Handle()), nullptr);
            EXPECT_TRUE(manager.IsInitialized());
        } else {
            CQXFTFileFolder* folder = nullptr;
            EXPECT_EQ(manager.GetRemoteFolder(&folder), E_POINTER);
            EXPECT_EQ(profile.FT_Connect(nullptr, nullptr), E_POINTER);
            EXPECT_EQ(profile.GetLastErrorText(), L"Invalid Pointer");
        }
    }
}

TEST(FtManager, ConnectionStatusTable)
{
    const struct {
        long status;
        const char* want;
        int connected;
        HRESULT result;
        int connectedBefore = 1;
    } kCases[] = {
        {0, "CONNECTING(9,0)", 1, S_OK},
        {2, "", 0, S_OK},
        {4, "", 0, S_OK},
        {3, "DISCONNECT(3,9)", 0, S_OK},
        // refused while it was being made (never reported connected)
        {3, "CONNECT_FAILED(9,0) DISCONNECT(3,9)", 0, S_OK, 0},
        {11, "CONNECT_FAILED(9,0) DISCONNECT(3,9)", 0, 1},
        {12, "NO_SERVICE(9,0)", 0, 1},
        {5, "", 1, S_OK},
    };
    FrontEnd fe;
    fe.ConnectedRoot();
    CQXFTDevice* device = nullptr;
    fe.Manager().GetActiveDevice(&device);
    fe.Manager().SetConnection(9); // the window's number for the connection: what is posted carries it
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.status);
        device->m_bConnected = c.connectedBefore;
        fe.profile->m_bDisconnectPosted = 0;
        EXPECT_EQ(fe.Manager().ClientSink()->OnConnectionStatus(c.status), c.result);
        std::string joined;
        for (const auto& line : fe.Posted())
            joined += (joined.empty() ? "" : " ") + line;
        EXPECT_EQ(joined, c.want);
        EXPECT_EQ(device->m_bConnected, c.connected);
    }
}

TEST(FtManager, ListingIsReadBackIntoTheCurrentFolder)
{
    FrontEnd fe;
    CQXFTFileFolder* root = fe.ConnectedRoot();
    World().listing = {{L".hidden", 0, 20090131, 120000, 1},
                       {L"Music", 0x10, 20090131, 120000, 0},
                       {L"a.txt", 0x01, 20090131, 120000, 42}};
    fe.profile->m_bBrowsePending = 1;
    root->Lock();
    CQXFTClientEventSink& sink = *fe.Manager().ClientSink();
    EXPECT_EQ(sink.OnFtpObjectComplete(atl::Bstr(L"Index_c.xml").Get(), 4, 0), S_OK);
    ASSERT_EQ(root->GetCount(), 2);
    auto* music = dynamic_cast<CQXFTFileFolder*>(root->GetAt(0));
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(music->m_strPath, L"\\Music");
    EXPECT_EQ(music->m_pParent, root);
    EXPECT_EQ(root->GetAt(1)->m_dwSize, 42u);
    EXPECT_EQ(root->m_bInvalid, 0);
    EXPECT_EQ(music->m_bInvalid, 0);
    EXPECT_EQ(sink.m_nTxType, 0);
    EXPECT_EQ(fe.Posted(), Lines{"COMPLETE_SUCCESS(0," + Key(root) + ")"});
    EXPECT_FALSE(root->IsLocked());

    // a listing whose first record cannot be read is a failed browse, not an empty folder
    fe.profile->m_bBrowsePending = 1;
    World().results[L"GetFirstFileInfo"] = E_FAIL;
    EXPECT_EQ(sink.OnFtpObjectComplete(atl::Bstr(L"Index_c.xml").Get(), 4, 0), E_HANDLE);
    EXPECT_EQ(root->GetCount(), 0);
    EXPECT_EQ(fe.Posted(), Lines{"COMPLETE_FAILED(0,1)"});
    EXPECT_EQ(fe.profile->m_bBrowsePending, 0);

    // a completion that is not final changes nothing
    sink.m_nTxType = 1;
    EXPECT_EQ(sink.OnFtpObjectComplete(atl::Bstr(L"a.txt").Get(), 1, 6), S_OK);
    EXPECT_EQ(sink.m_nTxType, 1);
    EXPECT_EQ(fe.Posted(), Lines{});
}

// The server marks a completion whose received file could not be stored: the wait ends as
// failed, never as done, and the mark is not taken for the next transfer's type.
TEST(FtManager, AServerCompletionMarkedFailedEndsAsFailed)
{
    FrontEnd fe;
    CQXFTServerEventSink& sink = *fe.Manager().ServerSink();
    for (const bool failed : {false, true}) {
        SCOPED_TRACE(failed);
        fe.profile->m_server.mode = TRANS_SERVER_RECEIVES;
        fe.profile->m_bAbortTrans = 0;
        sink.m_nTxType = 0;
        const long type = failed ? long(BTFX_SERVER_COMPLETE_FAILED) : 0;
        EXPECT_EQ(sink.OnFtpObjectComplete(atl::Bstr(L"a.txt").Get(), type), S_OK);
        EXPECT_EQ(fe.Posted(), Lines{failed ? "COMPLETE_FAILED(3,1)" : "COMPLETE_SUCCESS(3,0)"});
        EXPECT_EQ(sink.m_nTxType, 0);
    }
}

// A new folder's listing asks for its parent's listing, which frees the new folder once it goes
// out; when that request fails at once the client stays in the new folder, and so does the
// window: the parent keeps its entries, the new folder among them, and the folder is not freed.
TEST(FtManager, NewFolderWhoseParentsListingIsRefusedStaysCurrent)
{
    FrontEnd fe;
    CQXFTFileFolder* root = fe.ConnectedRoot();
    auto* made = new testing_support::Poisoned<CQXFTFileFolder>(0x10, L"Docs", 20240101, 0, 0, &fe.Manager());
    made->m_strPath = L"\\Docs";
    made->m_pParent = root;
    made->m_bNewFolderPending = 1;
    root->AddObj(made);
    fe.Manager().SetRemoteFolder(made);
    fe.profile->m_bBrowsePending = 1;
    World().listing = {{L"a.txt", 0x01, 20090131, 120000, 1}};
    World().results[L"SetCurrentFolder"] = E_FAIL;
    CQXFTClientEventSink& sink = *fe.Manager().ClientSink();
    sink.OnFtpObjectComplete(atl::Bstr(L"Index_c.xml").Get(), 4, 0);
    ASSERT_FALSE(testing_support::WasFreed(made));
    ASSERT_EQ(root->GetCount(), 1);
    EXPECT_EQ(root->GetAt(0), made);
    ASSERT_EQ(made->GetCount(), 1);
    EXPECT_EQ(made->GetAt(0)->m_strName, L"a.txt");
    CQXFTFileFolder* current = nullptr;
    fe.Manager().GetRemoteFolder(&current);
    EXPECT_EQ(current, made);
}

TEST(FtManager, FailedNewFolderIsRemovedAndTheFailureShown)
{
    FrontEnd fe;
    CQXFTFileFolder* root = fe.ConnectedRoot();
    fe.profile->m_client.mode = TRANS_CLIENT_NEWFOLDER;
    ASSERT_EQ(root->NewFolder(L"Docs"), E_PENDING);
    ASSERT_EQ(root->GetCount(), 1);
    CQXFTClientEventSink& sink = *fe.Manager().ClientSink();
    EXPECT_EQ(sink.OnFtpObjectComplete(atl::Bstr(L"Docs").Get(), 3, 10), S_OK);
    EXPECT_EQ(root->GetCount(), 0);
    EXPECT_EQ(root->m_bInvalid, 0);
    CQXFTFileFolder* current = nullptr;
    fe.Manager().GetRemoteFolder(&current);
    EXPECT_EQ(current, root);
    EXPECT_EQ(fe.dialogs.shown.back(), L"info:Can not create the folder or the file with the given name. ");
    EXPECT_EQ(fe.Posted(), Lines{"COMPLETE_FAILED(0,10)"});
}

TEST(FtManager, EventsReachTheGuiThreadInOrder)
{
    ASSERT_TRUE(RegisterFtpObject());
    FrontEnd fe;
    CQXFTFileFolder* root = fe.ConnectedRoot();
    fe.profile->m_bBrowsePending = 1;
    World().listing = {{L"a.txt", 0, 20090131, 120000, 42}};
    // fired from another thread, as the object does
    std::thread firer([&] {
        CQXFTClientEventSink& sink = *fe.Manager().ClientSink();
        VARIANT args[4];
        args[0].vt = VT_BSTR;
        args[0].bstrVal = SysAllocString(L"Index_c.xml");
        args[1].vt = VT_I4;
        args[1].lVal = 4;
        args[2].vt = VT_I4;
        args[2].lVal = 0;
        DISPPARAMS params{};
        // declaration order reversed, as DISPPARAMS carries them
        VARIANT reversed[3] = {args[2], args[1], args[0]};
        params.rgvarg = reversed;
        params.cArgs = 3;
        sink.Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
        SysFreeString(args[0].bstrVal);
    });
    firer.join();
    EXPECT_EQ(root->GetCount(), 0); // nothing ran on the firing thread
    fe.Pump();
    EXPECT_EQ(root->GetCount(), 1);
    EXPECT_EQ(fe.Posted(), Lines{"COMPLETE_SUCCESS(0," + Key(root) + ")"});
}

// The events of a sink, fired on this thread the way a connection point does: `args` in
// declaration order.
HRESULT Fire(IDispatch& sink, DISPID id, std::vector<VARIANT> args)
{
    std::reverse(args.begin(), args.end());
    DISPPARAMS params{args.data(), nullptr, UINT(args.size()), 0};
    return sink.Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
}

// A client event is numbered as it arrives: the late failure of a connection the window gave
// up, still queued when the next connect starts, posts nothing and ends nothing of that one.
TEST(FtManager, ALateEventOfAConnectionGivenUpEndsNoLaterOne)
{
    ASSERT_TRUE(RegisterFtpObject());
    FrontEnd fe;
    static CDevice device({{0x01, 0x71, 0xDA, 0x7D, 0x1A, 0x00}}, CString(L"Phone"));
    static CService service(0x1106, CString(L"File Transfer"), CString(L"OBEX File Transfer"), device.m_address);
    ASSERT_EQ(fe.profile->FT_Connect(&device, &service, 0, 1), S_OK);
    CQXFTClientEventSink& client = *fe.Manager().ClientSink();
    EXPECT_EQ(Fire(client, 3, {atl::I4Variant(BTFX_STATUS_CONNECTIONLOST)}), S_OK);
    EXPECT_EQ(Fire(client, 3, {atl::I4Variant(BTFX_STATUS_TIMEOUT)}), S_OK);
    atl::Bstr root(L"");
    VARIANT name{};
    name.vt = VT_BSTR;
    name.bstrVal = root.Get();
    EXPECT_EQ(Fire(client, 2, {name, atl::I4Variant(FT_TYPE_LISTING), atl::I4Variant(BTFX_STATUS_CONNECTIONFAIL)}),
              S_OK);
    ASSERT_EQ(fe.profile->FT_Connect(&device, &service, 0, 2), S_OK);
    fe.Posted();
    fe.Pump();
    EXPECT_EQ(fe.Posted(), Lines{});
    EXPECT_EQ(fe.profile->m_bBrowsePending, 1);
    EXPECT_EQ(fe.profile->m_nFtpState, FTPSTATE_BROWSE_PENDING);
    EXPECT_EQ(fe.dialogs.shown, std::vector<std::wstring>{});

    // the connection's own events are taken and carry its number
    EXPECT_EQ(Fire(client, 3, {atl::I4Variant(BTFX_STATUS_SUCCESS)}), S_OK);
    EXPECT_EQ(Fire(client, 3, {atl::I4Variant(BTFX_STATUS_CONNECTIONLOST)}), S_OK);
    fe.Pump();
    EXPECT_EQ(fe.Posted(), (Lines{"CONNECTING(2,0)", "DISCONNECT(3,2)"}));

    // a connect the client refused starts no connection: the one before keeps its number
    World().results[L"Connect"] = E_ACCESSDENIED;
    EXPECT_TRUE(FAILED(fe.profile->FT_Connect(&device, &service, 0, 3)));
    EXPECT_EQ(fe.Manager().Connection(), 2u);
}

// The manager goes while events its sinks handed over still wait for the GUI thread: when
// they run they find it gone and touch nothing of it, and they held the sinks until then.
TEST(FtManager, EventsHandedOverBeforeTheManagerWentFindItGone)
{
    ASSERT_TRUE(RegisterFtpObject());
    FrontEnd fe;
    fe.ConnectedRoot();
    CQXFTManager* manager = fe.profile->m_pFTManager;
    CQXFTClientEventSink* client = manager->ClientSink();
    CQXFTServerEventSink* server = manager->ServerSink();
    client->AddRef();
    server->AddRef();
    EXPECT_EQ(Fire(*client, 3, {atl::I4Variant(0)}), S_OK);
    EXPECT_EQ(Fire(*server, 4, {atl::I4Variant(0)}), S_OK);

    fe.profile->m_pFTManager = nullptr;
    testing_support::DestroyAndPoison(manager);
    fe.Pump();
    EXPECT_TRUE(testing_support::Untouched(manager));
    EXPECT_EQ(fe.Posted(), Lines{});
    // a late fire hands nothing over, and the queue let the sinks go: ours are the last
    // references
    Fire(*client, 3, {atl::I4Variant(0)});
    Fire(*server, 4, {atl::I4Variant(0)});
    EXPECT_EQ(client->Release(), 0u);
    EXPECT_EQ(server->Release(), 0u);
}

} // namespace
} // namespace fttest
