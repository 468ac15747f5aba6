// Remote folder requests as bytes, the kept copy and its completion, listings and the cache.
#include "btfolder/main_link.h"

#include "btfolder/resource_ids.h"
#include "fake_link_host.h"
#include "main_window_records.h"
#include "testing/artifacts.h"
#include "text_convert.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace btfolder;
using btfolder_test::FakeLinkHost;
using btfolder_test::kMain;
using btfolder_test::kPhoneAddress;
using btfolder_test::SentRecord;

const std::wstring kRoot = L"00:1A:7D:DA:71:13\\File Transfer@4358";

std::wstring Text(const std::vector<uint8_t>& bytes, size_t offset, size_t units)
{
    return offset + 2 * units <= bytes.size() ? mainwnd::ReadTextField(bytes.data() + offset, units) : L"<short>";
}
uint32_t Word(const std::vector<uint8_t>& bytes, size_t offset) { return bytes::ReadLE32(bytes.data() + offset); }

// Names of up to `length` units that with their "*" make `units` units.
std::vector<std::wstring> NamesOf(size_t units, size_t length = 9)
{
    std::vector<std::wstring> names;
    for (size_t left = units; left > 0;) {
        const size_t take = std::min(length, left - 1);
        names.push_back(std::wstring(take, wchar_t(L'a' + names.size() % 26)));
        left -= take + 1;
    }
    return names;
}

struct RemoteFixture : ::testing::Test {
    RemoteFixture()
    {
        phone = new CDevice;
        phone->addressText = L"00:1A:7D:DA:71:13";
        std::memcpy(phone->address, kPhoneAddress, 6);
        ftp = new CService(kPhoneAddress, 0x1106, L"OBEX File Transfer", L"File Transfer");
        phone->AddService(ftp);
        doc.AddDevice(phone);
        host.level = ViewLevel::Remote;
        host.pathText = kRoot;
    }
    CQXExplorerDoc doc;
    CDevice* phone;
    CService* ftp;
    LinkModuleState module{kMain};
    FakeLinkHost host;
    MainLink link{module, host, &doc};
};

TEST_F(RemoteFixture, OperationsAsBytes)
{
    link.RequestListing();
    host.pathText = kRoot + L"\\Pictures\\2009";
    EXPECT_EQ(link.SendRemoteRequest(REMOTE_NEW_FOLDER, 0), 0);
    EXPECT_EQ(link.SendRemoteRequest(REMOTE_PASTE, 1), 0);
    host.labels = {L"\nx", L"notes.txt"};
    EXPECT_EQ(link.SendRemoteRequest(REMOTE_DELETE, 0), 0);
    ASSERT_EQ(host.sent.size(), 4u);
    EXPECT_TRUE(link.waitingForListing);
    EXPECT_EQ(host.calls, std::vector<std::string>{"post user+17"});

    for (const SentRecord& sent : host.sent) {
        EXPECT_EQ(sent.code, 12u);
        ASSERT_EQ(sent.bytes.size(), 2748u);
        EXPECT_EQ(std::vector<uint8_t>(sent.bytes.begin(), sent.bytes.begin() + 6),
                  std::vector<uint8_t>(kPhoneAddress, kPhoneAddress + 6));
        EXPECT_EQ(bytes::ReadLE16(sent.bytes.data() + 2526), 0x1106);
        EXPECT_EQ(Text(sent.bytes, 2528, 100), L"File Transfer");
        EXPECT_EQ(Word(sent.bytes, 2740), 0u);
    }
    EXPECT_EQ(Text(host.sent[0].bytes, 6, 260), L""); // the service's root
    EXPECT_EQ(Word(host.sent[0].bytes, 2728), 0u);
    EXPECT_EQ(Text(host.sent[1].bytes, 6, 260), L"\\Pictures\\2009");
    EXPECT_EQ(Word(host.sent[1].bytes, 2728), 4u);
    EXPECT_EQ(Word(host.sent[2].bytes, 2728), 6u);
    EXPECT_EQ(Word(host.sent[2].bytes, 2732), 1u);
    EXPECT_EQ(Word(host.sent[3].bytes, 2728), 1u);
    EXPECT_EQ(Text(host.sent[3].bytes, 526, 1000), L"x*notes.txt*");
    EXPECT_EQ(Text(host.sent[1].bytes, 526, 1000), L""); // a new folder carries no names
}

TEST_F(RemoteFixture, NamesInlineUpTo999UnitsThenAppended)
{
    for (size_t units : {size_t(999), size_t(1000)}) {
        SCOPED_TRACE(units);
        host.sent.clear();
        host.labels = NamesOf(units);
        ASSERT_EQ(JoinNames(host.labels).size(), units);
        link.SendRemoteRequest(REMOTE_GET, 0);
        ASSERT_EQ(host.sent.size(), 1u);
        const std::vector<uint8_t>& bytes = host.sent[0].bytes;
        if (units == 999) {
            EXPECT_EQ(bytes.size(), 2748u);
            EXPECT_EQ(Text(bytes, 526, 1000), JoinNames(host.labels));
        } else {
            EXPECT_EQ(bytes.size(), 2748u + 2 * 1000 + 520);
            EXPECT_EQ(Word(bytes, 2736), 2u * 1000 + 520);
            EXPECT_EQ(Word(bytes, 2740), 1u);
            EXPECT_EQ(Text(bytes, 526, 1000), L"");
            EXPECT_EQ(Text(bytes, 2744, 1260), JoinNames(host.labels));
        }
    }
}

TEST_F(RemoteFixture, BusyUnknownAndOutsideARemoteFolder)
{
    ftp->connected = 1;
    EXPECT_EQ(link.SendRemoteRequest(REMOTE_DELETE, 0), -1);
    EXPECT_EQ(link.SendRemoteRequest(REMOTE_COPY, 0), -1);
    EXPECT_EQ(link.SendRemoteRequest(REMOTE_MOVE, 0), -1);
    link.RequestListing();
    EXPECT_EQ(host.calls, std::vector<std::string>(4, "box 179/180/262192"));
    EXPECT_FALSE(link.waitingForListing);
    EXPECT_EQ(link.KeptRequest(), nullptr);

    host.calls.clear();
    host.pathText = L"00:11:22:33:44:55\\File Transfer@4358";
    EXPECT_EQ(link.SendRemoteRequest(REMOTE_LIST, 0), -1);
    EXPECT_EQ(host.calls, std::vector<std::string>{"refresh"});

    host.calls.clear();
    host.pathText = L"00:1A:7D:DA:71:13";
    EXPECT_EQ(link.SendRemoteRequest(REMOTE_COPY, 0, 7), 7);
    EXPECT_EQ(link.KeptRequest(), nullptr);
    EXPECT_TRUE(host.sent.empty());
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(RemoteFixture, KeptCopyCompletedFromTheMarkersDestination)
{
    host.pathText = kRoot + L"\\Pictures";
    host.labels = {L"a.jpg", L"b.jpg"};
    EXPECT_EQ(link.SendRemoteRequest(REMOTE_MOVE, 0), 0);
    EXPECT_TRUE(host.sent.empty());
    ASSERT_NE(link.KeptRequest(), nullptr);

    EXPECT_EQ(link.CompleteKeptRequest(L"C:\\Users\\me\\Desktop\\other"), 1);
    EXPECT_EQ(link.CompleteKeptRequest(std::wstring(259, L'd') + L"\\#@A_FTP@#"), 1); // 259 + 5 units
    EXPECT_EQ(host.boxArgs, (std::vector<std::wstring>{L"a.jpg", std::wstring(259, L'd')}));
    ASSERT_NE(link.KeptRequest(), nullptr); // a shorter destination can still complete it
    EXPECT_TRUE(host.sent.empty());

    // a main window that takes nothing (gone, or past the send's bound): the paste is told once
    // and the copy stays for the next paste
    host.calls.clear();
    host.sendFails = true;
    EXPECT_EQ(link.CompleteKeptRequest(L"C:\\Users\\me\\Desktop\\#@A_FTP@#"), 1);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"box " + std::to_string(IDS_PASTE_NOT_DONE) + "/" +
                                                    std::to_string(IDS_ERROR) + "/" +
                                                    std::to_string(kBoxTopmost | kBoxWarning)}));
    ASSERT_NE(link.KeptRequest(), nullptr);
    host.sendFails = false;

    EXPECT_EQ(link.CompleteKeptRequest(L"C:\\Users\\me\\Desktop\\#@A_FTP@#"), 0);
    EXPECT_EQ(link.KeptRequest(), nullptr);
    ASSERT_EQ(host.sent.size(), 1u);
    const std::vector<uint8_t>& bytes = host.sent[0].bytes;
    EXPECT_EQ(bytes.size(), 2748u);
    EXPECT_EQ(Word(bytes, 2728), 7u);
    EXPECT_EQ(Text(bytes, 6, 260), L"\\Pictures");
    EXPECT_EQ(Text(bytes, 526, 1000), L"C:\\Users\\me\\Desktop*a.jpg*b.jpg*");
}

TEST_F(RemoteFixture, ARefusedCopyReplacesTheKeptOne)
{
    // a cut of a.jpg never pasted, then a copy of b.jpg refused while the service is busy, or
    // after the device has gone: the marker's paste must not move a.jpg
    for (const bool busy : {true, false}) {
        SCOPED_TRACE(busy);
        ftp->connected = 0;
        host.pathText = kRoot + L"\\Pictures";
        host.labels = {L"a.jpg"};
        ASSERT_EQ(link.SendRemoteRequest(REMOTE_MOVE, 0), 0);
        ASSERT_NE(link.KeptRequest(), nullptr);
        host.labels = {L"b.jpg"};
        if (busy)
            ftp->connected = 1;
        else
            host.pathText = L"00:11:22:33:44:55\\File Transfer@4358";
        EXPECT_EQ(link.SendRemoteRequest(REMOTE_COPY, 0), -1);
        EXPECT_EQ(link.KeptRequest(), nullptr);
        EXPECT_EQ(link.CompleteKeptRequest(L"C:\\Users\\me\\Desktop\\#@A_FTP@#"), 1);
        EXPECT_TRUE(host.sent.empty());
    }
}

// A folder whose path text is longer than a request carries is refused and told, never cut: the
// cut text names the parent folder, or a sibling whose name begins this folder's, and the
// request would act there with this folder's names.
TEST_F(RemoteFixture, AFolderWhosePathIsTooLongIsRefusedNeverCut)
{
    const std::wstring parent = kRoot + L"\\" + std::wstring(260 - kRoot.size() - 1, L'p'); // 260 units
    ASSERT_EQ(parent.size(), 260u);
    const std::wstring sibling = kRoot + L"\\" + std::wstring(260 - kRoot.size() - 11, L's') + L"\\Photos 20";
    ASSERT_EQ(sibling.size(), 260u);
    const std::string tooLong = "box " + std::to_string(IDS_FOLDER_PATH_TOO_LONG) + "/" + std::to_string(IDS_HINT) +
                                "/" + std::to_string(kBoxTopmost | kBoxWarning);
    struct Case {
        const char* name;
        std::wstring pathText;
    } cases[] = {
        {"a folder below a folder of 260 units", parent + L"\\Disc 1"},
        {"the cut just after a separator", parent + L"\\"},
        {"the cut inside a name that a sibling has", sibling + L"19"},
    };
    host.labels = {L"track01.mp3"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.pathText = c.pathText;
        for (const int32_t operation : {REMOTE_DELETE, REMOTE_PUT, REMOTE_GET, REMOTE_NEW_FOLDER, REMOTE_PASTE}) {
            host.calls.clear();
            EXPECT_EQ(link.SendRemoteRequest(operation, 0), -1) << operation;
            EXPECT_EQ(host.calls, std::vector<std::string>{tooLong}) << operation;
            EXPECT_EQ(host.boxArgs, std::vector<std::wstring>{ParseRemoteFolderPath(c.pathText)->remotePath});
        }
        // a listing that never left: no wait, no progress window
        host.calls.clear();
        link.RequestListing();
        EXPECT_FALSE(link.waitingForListing);
        EXPECT_EQ(host.calls, std::vector<std::string>{tooLong});
        // a copy replaces the kept one even when refused; a drag's is told nothing
        host.pathText = kRoot;
        ASSERT_EQ(link.SendRemoteRequest(REMOTE_MOVE, 0), 0);
        host.pathText = c.pathText;
        host.calls.clear();
        EXPECT_EQ(link.SendRemoteRequest(REMOTE_COPY, 0), -1);
        EXPECT_EQ(link.KeptRequest(), nullptr);
        EXPECT_EQ(link.SendRemoteRequest(REMOTE_COPY, 0, 0, KeptFor::Drag), -1);
        EXPECT_EQ(link.KeptRequest(KeptFor::Drag), nullptr);
        EXPECT_EQ(host.calls, std::vector<std::string>{tooLong});
        EXPECT_TRUE(host.sent.empty());
    }

    // 260 units fit, and go whole
    for (const std::wstring& fits : {parent, sibling}) {
        host.sent.clear();
        host.pathText = fits;
        EXPECT_EQ(link.SendRemoteRequest(REMOTE_DELETE, 0), 0);
        ASSERT_EQ(host.sent.size(), 1u);
        EXPECT_EQ(Text(host.sent[0].bytes, 6, 260), fits.substr(kRoot.size()));
    }
}

// A request the main window did not take (gone, or past the send's bound) is told at once and
// counts as not sent: a listing sets no wait and shows no progress window for its time-out.
TEST_F(RemoteFixture, ARequestTheMainWindowDidNotTakeIsToldAtOnce)
{
    const std::string notTaken = "box " + std::to_string(IDS_REQUEST_NOT_DONE) + "/" + std::to_string(IDS_ERROR) +
                                 "/" + std::to_string(kBoxTopmost | kBoxWarning);
    host.pathText = kRoot + L"\\Pictures";
    host.labels = {L"a.jpg"};
    host.sendFails = true;
    link.RequestListing();
    EXPECT_FALSE(link.waitingForListing);
    EXPECT_EQ(host.calls, std::vector<std::string>{notTaken});
    for (const int32_t operation : {REMOTE_DELETE, REMOTE_PUT, REMOTE_GET, REMOTE_NEW_FOLDER, REMOTE_PASTE}) {
        host.calls.clear();
        EXPECT_EQ(link.SendRemoteRequest(operation, 1), -1) << operation;
        EXPECT_EQ(host.calls, std::vector<std::string>{notTaken}) << operation;
    }
    // a copy is only kept: nothing is sent until its paste
    host.calls.clear();
    EXPECT_EQ(link.SendRemoteRequest(REMOTE_COPY, 0), 0);
    EXPECT_TRUE(host.calls.empty());

    host.sendFails = false;
    host.calls.clear();
    link.RequestListing();
    EXPECT_TRUE(link.waitingForListing);
    EXPECT_EQ(host.calls, std::vector<std::string>{"post user+17"});
}

// A send past its bound reached the main window, which may still carry the request out: the
// view says so and counts nothing refused (a listing waits for its answer, a drop's paste keeps
// its list), and a kept copy whose paste went so is not kept for a second paste.
TEST_F(RemoteFixture, ARequestPastTheSendsBoundMayStillBeCarriedOut)
{
    const std::string mayRun = "box " + std::to_string(IDS_REQUEST_UNANSWERED) + "/" + std::to_string(IDS_HINT) +
                               "/" + std::to_string(kBoxTopmost | kBoxWarning);
    host.pathText = kRoot + L"\\Pictures";
    host.labels = {L"a.jpg"};
    host.sendUnanswered = true;
    for (const int32_t operation : {REMOTE_DELETE, REMOTE_PUT, REMOTE_GET, REMOTE_NEW_FOLDER, REMOTE_PASTE}) {
        host.calls.clear();
        host.sent.clear();
        EXPECT_EQ(link.SendRemoteRequest(operation, 1), 0) << operation;
        EXPECT_EQ(host.calls, std::vector<std::string>{mayRun}) << operation;
        EXPECT_EQ(host.sent.size(), 1u) << operation;
    }
    host.calls.clear();
    link.RequestListing();
    EXPECT_TRUE(link.waitingForListing);
    EXPECT_EQ(host.calls, (std::vector<std::string>{mayRun, "post user+17"}));

    host.calls.clear();
    EXPECT_EQ(link.SendRemoteRequest(REMOTE_COPY, 0), 0);
    ASSERT_NE(link.KeptRequest(), nullptr);
    EXPECT_EQ(link.CompleteKeptRequest(L"C:\\Users\\me\\Desktop\\#@A_FTP@#"), 0);
    EXPECT_EQ(host.calls, std::vector<std::string>{mayRun});
    EXPECT_EQ(link.KeptRequest(), nullptr);
}

// The listing, or the operation's end, that arrives inside the "may still be carried out" box
// ends the wait there: no progress window is shown afterwards to wait out its time-out, whose
// cancel would cut the user's next operation.
TEST_F(RemoteFixture, AListingThatArrivesInsideTheSendsBoxShowsNoProgress)
{
    const std::string mayRun = "box " + std::to_string(IDS_REQUEST_UNANSWERED) + "/" + std::to_string(IDS_HINT) +
                               "/" + std::to_string(kBoxTopmost | kBoxWarning);
    const uint8_t listing[4] = {};
    const uint8_t ended[4] = {uint8_t(SHELLSTATUS_FTP_ENDED)};
    const struct {
        const char* name;
        uint32_t code;
        const uint8_t* payload;
        std::string heard;
    } kArrivals[] = {
        {"the listing", MWNOTIFY_FOLDER_LISTING, listing, "listing 4"},
        {"the operation's end", MWNOTIFY_STATUS, ended, "close progress"},
    };
    host.listingEndsWaitOf = &link;
    host.sendUnanswered = true;
    for (const auto& c : kArrivals) {
        SCOPED_TRACE(c.name);
        host.calls.clear();
        host.duringBox = [&] { link.OnCopyData(kMain, c.code, c.payload, 4); };
        link.RequestListing();
        EXPECT_FALSE(link.waitingForListing);
        EXPECT_EQ(host.calls, (std::vector<std::string>{mayRun, c.heard}));
    }
}

TEST(RemoteCompletion, LongTextsGoAppendedWholeAndSizedFromWhatTheyHold)
{
    struct Case {
        size_t destination, names;
    } cases[] = {{259, 999}, {200, 900}, {259, 1000}, {10, 20}, {100, 950}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destination);
        RemoteRequest kept;
        kept.operation = REMOTE_COPY;
        kept.names = JoinNames(NamesOf(c.names, 260 - c.destination));
        const std::wstring destination(c.destination, L'D');
        const Completion done = CompleteRequest(kept, destination + L"\\" + kMarkerFolderName);
        ASSERT_EQ(done.kind, Completion::Ready);
        const std::wstring text = destination + L"*" + kept.names;
        const std::vector<uint8_t>& bytes = done.bytes;
        // kept for request_reader.py, which reads them with struct alone
        const std::string name = "btfolder_completion_" + std::to_string(c.destination) + "_" + std::to_string(c.names);
        const bool appended = text.size() >= 1000;
        const std::string expected = "op=5 arg=0 path=" + text::WideToUtf8(kept.remotePath) + " appended=" +
                                     (appended ? "1" : "0") + " units=" + std::to_string(text.size()) +
                                     " text=" + text::WideToUtf8(text) + "\n";
        testing_support::WriteArtifact(name + ".bin", bytes.data(), bytes.size());
        testing_support::WriteArtifact(name + ".expected", expected);
        if (text.size() < 1000) {
            EXPECT_EQ(bytes.size(), 2748u);
            EXPECT_EQ(Text(bytes, 526, 1000), text);
            continue;
        }
        EXPECT_EQ(Word(bytes, 2740), 1u);
        EXPECT_EQ(Word(bytes, 2736), 2 * (text.size() + 1));
        ASSERT_EQ(bytes.size(), 2748u + Word(bytes, 2736));
        EXPECT_EQ(Text(bytes, 2744, text.size() + 1), text); // whole, and terminated inside
        EXPECT_EQ(Text(bytes, 526, 1000), L"");
    }
}

TEST(RemoteListing, EntriesThatCannotBeNamedBackAreLeftOut)
{
    const std::wstring names[] = {L"readme.txt", L"x*y", L"a\\b", L"..", L".", L"", L"Pictures", L"\nx", L"x",
                                  std::wstring(260, L'n')};
    std::vector<uint8_t> bytes(540 * std::size(names) + 539, 0xEE);
    for (size_t i = 0; i < std::size(names); ++i) {
        uint8_t* p = bytes.data() + 540 * i;
        std::memset(p, 0, 540);
        mainwnd::WriteTextField(p + 4, 260, names[i]);
        bytes::WriteLE32(p + 524, names[i] == L"Pictures");
        bytes::WriteLE32(p + 536, uint32_t(i));
    }
    const RemoteListing listing = ReadRemoteListing(bytes.data(), bytes.size());
    ASSERT_EQ(listing.size(), 4u);
    EXPECT_EQ(listing[0].name, L"readme.txt");
    EXPECT_EQ(listing[1].name, L"Pictures");
    EXPECT_TRUE(listing[1].isFolder);
    EXPECT_EQ(listing[1].size, 6u);
    EXPECT_EQ(listing[2].name, L"x");
    EXPECT_EQ(listing[3].name, std::wstring(260, L'n'));
    EXPECT_TRUE(ReadRemoteListing(bytes.data(), 539).empty());
    // deleting "x" names "x" alone
    EXPECT_EQ(JoinNames({listing[2].name}), L"x*");
    // an entry back in its record (the property dialog's) reads back the same, a full name too
    for (const RemoteEntry& entry : listing) {
        const ShellFileEntry record = EncodeListingEntry(entry);
        const RemoteListing again = ReadRemoteListing(record.raw, record.size());
        ASSERT_EQ(again.size(), 1u);
        EXPECT_EQ(again[0].name, entry.name);
        EXPECT_EQ(again[0].isFolder, entry.isFolder);
        EXPECT_EQ(again[0].size, entry.size);
    }
}

TEST(RemoteListing, PathsAndTheCache)
{
    const auto path = ParseRemoteFolderPath(L"\n\n00:1A:7D:DA:71:13\\File Transfer@4358\\Pictures\\2009");
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(path->deviceKey, L"00:1A:7D:DA:71:13");
    EXPECT_EQ(path->typeText, L"File Transfer");
    EXPECT_EQ(path->serviceClass, 0x1106);
    EXPECT_EQ(path->remotePath, L"\\Pictures\\2009");
    EXPECT_FALSE(ParseRemoteFolderPath(L"00:1A:7D:DA:71:13").has_value());
    EXPECT_TRUE(IsRemoteFolderPath(L"00:1A:7D:DA:71:13", 0x1106));
    EXPECT_FALSE(IsRemoteFolderPath(L"00:1A:7D:DA:71:13", 0x1105));

    const std::wstring up = kRoot + L"\\Pictures";
    struct Case {
        std::wstring previous;
        bool previousRemote;
        std::wstring now;
        bool wayUp;
    } cases[] = {
        {up + L"\\2009", true, up, true},
        {up + L"\\2009\\May", true, up, true},       // two levels up
        {up, true, up + L"\\2009", false},          // down
        {up + L"2", true, up, true},                // a sibling whose name begins with this one's
        {kRoot + L"\\Music", true, up, false},      // across
        {up + L"\\2009", false, up, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsWayUp(c.previous, c.previousRemote, c.now), c.wayUp) << std::string(c.previous.begin(), c.previous.end());

    ListingCache cache;
    RemoteListing listing(1);
    listing[0].name = L"old";
    cache.Store(up, listing);
    listing[0].name = L"new";
    cache.Store(up, listing);
    ASSERT_TRUE(cache.Find(up).has_value());
    EXPECT_EQ(cache.Find(up)->at(0).name, L"new");
    EXPECT_FALSE(cache.Find(up + L"\\").has_value()); // compared exactly
    cache.Clear();
    EXPECT_FALSE(cache.Find(up).has_value());
}

} // namespace
