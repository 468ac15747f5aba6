// The Outlook Express and Windows Mail message store against the mail store stand-in
// (MailStoreStandIn.dll, registered by regsvr32), each test with its own store folder and
// save sub-folder.

#include "windowsmail/outlook_express_message.h"

#include "abort_flag.h"
#include "folders/data_folders.h"
#include "item_snap.h"
#include "pimlink/pimlink_exports.h"
#include "records/message_record.h"
#include "seams/winver.h"
#include "session_tables.h"
#include "whole_file.h"

#include "testing/com_registration.h"

#include "engine_steps.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace changefiles;

namespace {

std::wstring StandInArgument()
{
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    const std::wstring path = exe;
    return L"\"" + path.substr(0, path.rfind(L'\\') + 1) + L"MailStoreStandIn.dll\"";
}

// A folder of the Unix side through Wine's drive Z:.
std::filesystem::path UnixFolder(const char* variable, const std::string& relative)
{
    const char* root = getenv(variable);
    return std::filesystem::path("Z:" + std::string(root ? root : ".") + relative);
}

std::string Bytes(const std::filesystem::path& path)
{
    std::string bytes;
    if (!files::ReadWholeFile(path, bytes))
        return "<none>";
    return bytes;
}

DATE WalkDate(int year, int month, int day, int hour, int minute, int second)
{
    DATE date = 0;
    EXPECT_TRUE(CivilToDate({year, month, day, hour, minute, second}, date));
    return date;
}

MessageRecord RawRecord(const std::string& text)
{
    MessageRecord record;
    record.conversionMode = 1;
    record.mimeText = text;
    return record;
}

// A message 30 the store does not read whole: the store's rules, and the message's bytes
// (empty: the sample's).
struct NotReadWhole {
    const char* name;
    const char* rules;
    std::string message30;
};
std::vector<NotReadWhole> MessagesNotReadWhole()
{
    return {
        {"OpenMessage fails", "fault OpenMessage E_FAIL\n", ""},
        {"Stat fails", "fault Stat E_FAIL\n", ""},
        {"Read fails part way", "Read short 7\nfault Read E_FAIL at 3\n", ""},
        {"Read ends before the size", "Read short 7\nfault Read S_FALSE at 3\n", ""},
        {"a NUL inside the text", "", std::string("Subject: binary\r\nCc: cy@example.com\r\n\r\nab") + '\0' + "cd\r\n"},
    };
}

class MessageStore : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(testing_support::Regsvr32(StandInArgument()), 0u); }
    static void TearDownTestSuite() { testing_support::Regsvr32(L"/u " + StandInArgument()); }

    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        seams::PinWindowsVersion(5, 1);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string name = info->name();
        SetIsClient(1);
        InitPimLink();
        SetDeviceSubFolder(L"oemessage-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                           std::wstring(name.begin(), name.end()));
        prefix_ = GetSaveFilePrefix();
        mail_ = std::filesystem::path(prefix_ + L"mail");
        std::filesystem::create_directories(mail_);
        SetEnvironmentVariableW(L"VLT_MAIL_STORE", mail_.wstring().c_str());
        Session().Clear();
        pimengine::abortFlag = 0;
    }
    void TearDown() override
    {
        SetEnvironmentVariableW(L"VLT_MAIL_STORE", nullptr);
        CoFreeUnusedLibraries();
        CoUninitialize();
        std::error_code error;
        std::filesystem::remove_all(std::filesystem::path(prefix_), error);
        SetDeviceSubFolder(L"");
        seams::UnpinWindowsVersion();
    }

    // The sample folders, with store.txt's lines after `rules`.
    void UseSamples(const std::string& rules = "")
    {
        std::filesystem::copy(UnixFolder("VLT_SOURCE_DIR", "/platform/mailstore/samples"), mail_,
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
        const std::string folders = Bytes(mail_ / "store.txt");
        std::ofstream(mail_ / "store.txt", std::ios::binary) << rules << folders;
    }
    void UseSamples(const NotReadWhole& fault)
    {
        UseSamples(fault.rules);
        if (!fault.message30.empty())
            WriteFile("inbox/30.eml", fault.message30);
    }
    void WriteFile(const std::string& relative, const std::string& bytes)
    {
        const std::filesystem::path path = mail_ / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    std::string Message(const std::string& relative) { return Bytes(mail_ / relative); }
    std::filesystem::path Snap(const wchar_t* name) const { return std::filesystem::path(prefix_ + name); }
    std::string LogRule() const { return "log " + (mail_ / "calls.log").string() + "\n"; }
    std::string Log() { return Message("calls.log"); }

    // The message files of a folder, by name.
    std::map<std::string, std::string> Folder(const char* name)
    {
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(mail_ / name))
            files[entry.path().filename().string()] = Bytes(entry.path());
        return files;
    }

    std::wstring prefix_;
    std::filesystem::path mail_;
};

TEST_F(MessageStore, ConstructionByItemType)
{
    UseSamples();
    const struct {
        int32_t itemType;
        STOREFOLDERID folder;
        const wchar_t* snap;
        int count;
    } cases[] = {
        {2, 1, L"oemessageinbox.snap", 6}, {4, 2, L"oemessageoutbox.snap", 1},
        {8, 3, L"oemessagesendbox.snap", 1}, {16, 1, L"oemessageinbox.snap", 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.itemType);
        OutlookExpressMessage store(c.itemType);
        EXPECT_TRUE(store.IsReady());
        EXPECT_EQ(store.ItemType(), c.itemType);
        EXPECT_EQ(store.FolderId(), c.folder);
        EXPECT_TRUE(store.GetSnapFile().IsOpen());
        EXPECT_EQ(store.GetSnapFile().Path(), prefix_ + c.snap);
        EXPECT_EQ(store.CountItems(), c.count);
    }

    // no sub-folder of the type: the root itself
    std::ofstream(mail_ / "store.txt", std::ios::binary) << "folder 0 inbox\n";
    WriteFile("1.eml", "Subject: at the root\r\n\r\nx");
    OutlookExpressMessage outbox(4);
    EXPECT_TRUE(outbox.IsReady());
    EXPECT_EQ(outbox.FolderId(), 0u);
    EXPECT_EQ(outbox.CountItems(), 1);
}

TEST_F(MessageStore, TheSnapshotIsKeptAndHeldByOneStore)
{
    UseSamples();
    ItemSnapBytes record;
    Encode(MakeItemSnap(1.0, 2.0, "7"), record);
    const std::string kept(reinterpret_cast<const char*>(record.raw), ITEM_SNAP_BYTES);
    std::ofstream(Snap(L"oemessageinbox.snap"), std::ios::binary) << kept;

    auto first = std::make_unique<OutlookExpressMessage>(2);
    const std::vector<uint8_t> opened = first->GetSnapFile().ReadAll();
    EXPECT_EQ(std::string(opened.begin(), opened.end()), kept);
    EXPECT_THROW(OutlookExpressMessage{2}, MessageSnapFileError);

    // through the client: a failure, nothing kept, and a later request that succeeds
    IClient* client = nullptr;
    ASSERT_EQ(CreateClientInstanceHandle(CLIENT_OUTLOOK_EXPRESS, &client), 1);
    IOutLook* store = reinterpret_cast<IOutLook*>(1);
    EXPECT_EQ(QuerryInterfaceHandle(client, 2, &store), PIM_E_FAIL);
    EXPECT_EQ(store, nullptr);
    first.reset();
    ASSERT_EQ(QuerryInterfaceHandle(client, 2, &store), 0);
    EXPECT_EQ(GetItemCount(store), 6);
    EXPECT_EQ(DestroyClientInstanceHandle(client), 1);
    EXPECT_EQ(Bytes(Snap(L"oemessageinbox.snap")), kept);
}

TEST_F(MessageStore, NotReadyStoresAnswerNeutrally)
{
    for (const char* rule : {"fault create E_FAIL\n", "fault Initialize S_FALSE\n", "fault OpenFolder E_FAIL\n"}) {
        SCOPED_TRACE(rule);
        UseSamples(rule);
        {
            OutlookExpressMessage store(2);
            EXPECT_FALSE(store.IsReady());
            EXPECT_EQ(store.CountItems(), 0);
            EXPECT_EQ(store.GetFirstItemSnap().itemId[0], 0);
            EXPECT_EQ(store.GetNextItemSnap().itemId[0], 0);
            EXPECT_FALSE(store.GetSnapFile().IsOpen());
            void* untouched = &store;
            EXPECT_EQ(store.ReadItem(0, &untouched), L"");
            EXPECT_EQ(untouched, &store);
            MessageRecord record = RawRecord("Subject: x\r\n\r\ny");
            EXPECT_EQ(store.WriteItem(&record, nullptr, nullptr), L"");
            EXPECT_EQ(store.WriteItem(&record, nullptr, "7"), L"");
            EXPECT_EQ(store.DeleteItem("7"), 1);
        }
        EXPECT_FALSE(std::filesystem::exists(Snap(L"oemessageinbox.snap")));
        EXPECT_EQ(Folder("inbox").size(), 6u);
    }
}

TEST_F(MessageStore, TheWalk)
{
    UseSamples(LogRule());
    ItemSnapBytes record;
    Encode(MakeItemSnap(1.0, 1234.5, "7"), record);
    std::ofstream(Snap(L"oemessageinbox.snap"), std::ios::binary).write(reinterpret_cast<const char*>(record.raw),
                                                                       ITEM_SNAP_BYTES);
    OutlookExpressMessage store(2);
    ASSERT_EQ(store.CountItems(), 6);
    std::vector<ItemSnap> walk{store.GetFirstItemSnap()};
    for (int i = 1; i < 6; ++i)
        walk.push_back(store.GetNextItemSnap());
    std::vector<std::string> ids;
    for (const ItemSnap& snap : walk)
        ids.push_back(ItemIdOf(snap.itemId));
    EXPECT_EQ(ids, (std::vector<std::string>{"7", "12", "30", "41", "-2147483648", "-1"}));
    // each stamp is the Date header's moment in UTC, the sender's zone applied
    EXPECT_EQ(walk[0].lastModified, WalkDate(2008, 8, 12, 2, 20, 30)); // +0800
    EXPECT_EQ(walk[0].created, 1234.5); // kept from the snapshot
    EXPECT_EQ(walk[1].lastModified, WalkDate(2008, 8, 13, 6, 0, 0)); // +0200
    EXPECT_EQ(walk[1].created, walk[1].lastModified);
    EXPECT_EQ(walk[3].lastModified, WalkDate(2008, 8, 15, 22, 59, 59)); // lone line feeds, +0100
    EXPECT_EQ(walk[4].lastModified, 0);                                  // no Date header
    EXPECT_EQ(walk[4].created, 0);
    EXPECT_EQ(walk[5].lastModified, WalkDate(2008, 8, 18, 14, 45, 10)); // -0700 (PDT)
    EXPECT_EQ(store.GetNextItemSnap().itemId[0], 0);
    EXPECT_EQ(store.GetNextItemSnap().itemId[0], 0);
    EXPECT_EQ(store.GetSnapFile().Length(), uint64_t(ITEM_SNAP_BYTES));

    // a second walk closes the first one's enumeration before it starts
    std::ofstream(mail_ / "calls.log", std::ios::binary | std::ios::trunc);
    EXPECT_EQ(ItemIdOf(store.GetFirstItemSnap().itemId), "7");
    EXPECT_EQ(Log().substr(0, 32), "GetMessageClose\nGetFirstMessage\n");
}

// A snapshot an earlier version stamped with the Date headers as written (no mark beside it)
// is made UTC once, when the store opens it: the first listing after the update then takes
// no message for changed. A stamp that is not the message's as written stays.
TEST_F(MessageStore, ASnapshotStampedAsWrittenIsMadeUtcOnce)
{
    UseSamples();
    const std::vector<ItemSnap> old = {
        MakeItemSnap(WalkDate(2008, 8, 12, 10, 20, 30), WalkDate(2008, 8, 12, 10, 20, 30), "7"), // +0800
        MakeItemSnap(WalkDate(2008, 8, 13, 8, 0, 0), 1234.5, "12"),                           // +0200
        MakeItemSnap(5.0, 5.0, "30"),                                                          // changed since
        MakeItemSnap(6.0, 6.0, "99"),                                                          // deleted since
    };
    const auto write = [&] { WriteSnapshotFile(Snap(L"oemessageinbox.snap"), old); };
    const auto snapshot = [&] { return ReadSnapshotFile(Snap(L"oemessageinbox.snap")); };
    write();
    { OutlookExpressMessage store(2); }
    std::vector<ItemSnap> now = snapshot();
    ASSERT_EQ(now.size(), 4u);
    EXPECT_EQ(now[0].lastModified, WalkDate(2008, 8, 12, 2, 20, 30));
    EXPECT_EQ(now[0].created, WalkDate(2008, 8, 12, 2, 20, 30));
    EXPECT_EQ(now[1].lastModified, WalkDate(2008, 8, 13, 6, 0, 0));
    EXPECT_EQ(now[1].created, 1234.5);
    EXPECT_EQ(now[2].lastModified, 5.0);
    EXPECT_EQ(now[3].lastModified, 6.0);
    EXPECT_TRUE(std::filesystem::exists(Snap(L"oemessageinbox.snap.utc")));

    // once only
    write();
    { OutlookExpressMessage store(2); }
    EXPECT_EQ(snapshot()[0].lastModified, old[0].lastModified);

    // through the engine: the converted messages are no change, the one changed since is
    std::filesystem::remove(Snap(L"oemessageinbox.snap.utc"));
    write();
    OutlookExpressMessage store(2);
    EXPECT_EQ(JournalAfterAListing(store), (std::map<std::string, int32_t>{{"30", CHANGE_MODIFIED}}));
}

TEST_F(MessageStore, AMessageThatDoesNotOpenKeepsItsIdWithoutDates)
{
    UseSamples("fault OpenMessage E_FAIL at 1\n");
    OutlookExpressMessage store(2);
    const ItemSnap first = store.GetFirstItemSnap();
    EXPECT_EQ(ItemIdOf(first.itemId), "7");
    EXPECT_EQ(first.lastModified, 0);
    EXPECT_EQ(first.created, 0);
    EXPECT_EQ(store.GetNextItemSnap().lastModified, WalkDate(2008, 8, 13, 6, 0, 0));
}

// A walk that cannot see every message keeps the snapshot, so no message is reported deleted:
// a folder it cannot count lists nothing; a message the walk passed over is found by the
// look-up, so the rest is listed.
TEST_F(MessageStore, AnIncompleteWalkFailsTheListing)
{
    const struct {
        const char* rule;
        int result;
    } kRows[] = {{"fault GetFolderProps E_FAIL\n", 1}, {"fault GetNextMessage E_FAIL at 2\n", 0}};
    for (const auto& row : kRows) {
        const char* rule = row.rule;
        SCOPED_TRACE(rule);
        UseSamples();
        {
            // a session lists every message and takes its time stamp: nothing is owed after it
            OutlookExpressMessage store(2);
            PortableItemList all;
            EXPECT_EQ(store.GetModifiedItem(nullptr, 1, all), 0);
            DiscardItemList(all);
            store.UpdateTimestamp();
        }
        const std::string snapshot = Bytes(Snap(L"oemessageinbox.snap"));
        ASSERT_EQ(snapshot.size(), 6 * ITEM_SNAP_BYTES);
        UseSamples(rule);
        {
            OutlookExpressMessage store(2);
            PortableItemList list;
            // an anchor after every message: only the walk runs, no message is read
            EXPECT_EQ(store.GetModifiedItem("20300101T000000Z", 1, list), row.result);
            if (row.result != 0)
                EXPECT_TRUE(list.empty());
            for (const PortableItem& item : list)
                EXPECT_NE(item.changeType, CHANGE_DELETED) << item.luid;
            DiscardItemList(list);
            store.UpdateTimestamp();
        }
        EXPECT_EQ(Bytes(Snap(L"oemessageinbox.snap")), snapshot);
    }
}

TEST_F(MessageStore, ReadItemByPosition)
{
    UseSamples("Read short 7\n");
    OutlookExpressMessage store(2);
    const struct {
        unsigned index;
        const wchar_t* id;
        const char* file;
    } cases[] = {{0, L"7", "inbox/7.eml"}, {4, L"-2147483648", "inbox/2147483648.eml"}, {5, L"-1", "inbox/4294967295.eml"},
                 {6, L"", nullptr}, {60, L"", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        void* record = &store;
        EXPECT_EQ(store.ReadItem(c.index, &record), c.id);
        if (!c.file) {
            EXPECT_EQ(record, nullptr);
            continue;
        }
        ASSERT_NE(record, nullptr);
        auto* message = static_cast<MessageRecord*>(record);
        EXPECT_EQ(message->conversionMode, 1);
        EXPECT_EQ(message->store37, c.id);
        EXPECT_EQ(message->mimeText, Message(c.file)); // whole, though each read gives 7 bytes
        store.FreeRecord(record);
    }
    // a multipart message comes with its part heads rewritten
    void* record = nullptr;
    ASSERT_EQ(store.ReadItem(1, &record), L"12");
    const std::string& text = static_cast<MessageRecord*>(record)->mimeText;
    EXPECT_NE(text.find("\r\nContent-Type: image/jpeg;name=\"photo.jpg\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"),
              std::string::npos);
    EXPECT_EQ(text.find("Content-Disposition"), std::string::npos);
    store.FreeRecord(record);

    // an empty folder
    OutlookExpressMessage sent(8);
    record = &store;
    std::filesystem::remove(mail_ / "sent" / "5.eml");
    EXPECT_EQ(sent.ReadItem(0, &record), L"");
    EXPECT_EQ(record, nullptr);
}

// A message the store cannot read whole is a failed read: no record and no id, so no empty or
// cut text goes to a phone (and comes back over the real message with its next flag change).
// Through the engine it is never listed with less than its text. Our own writes end the text
// with a NUL; that one is no part of it.
TEST_F(MessageStore, AMessageNotReadWholeIsAFailedRead)
{
    for (const NotReadWhole& c : MessagesNotReadWhole()) {
        SCOPED_TRACE(c.name);
        UseSamples(c);
        const std::string stored = Message("inbox/30.eml");
        {
            OutlookExpressMessage store(2);
            void* record = &store;
            EXPECT_EQ(store.ReadItem(2, &record), L"");
            EXPECT_EQ(record, nullptr);
        }
        // the listing fails, or lists each message with the text a clean read of the samples gives
        UseSamples();
        std::map<std::string, std::string> whole;
        {
            OutlookExpressMessage store(2);
            PortableItemList list;
            ASSERT_EQ(store.GetModifiedItem(nullptr, 1, list), 0);
            for (const PortableItem& item : list)
                whole[ItemIdOf(item.luid)] = item.data;
            DiscardItemList(list);
        }
        UseSamples(c);
        {
            OutlookExpressMessage store(2);
            PortableItemList list;
            const int listed = store.GetModifiedItem(nullptr, 1, list);
            for (const PortableItem& item : list)
                EXPECT_EQ(item.data, whole[ItemIdOf(item.luid)]) << ItemIdOf(item.luid) << " listed with less";
            EXPECT_TRUE(listed != 0 || list.size() < 6u);
            DiscardItemList(list);
        }
        EXPECT_EQ(Message("inbox/30.eml"), stored);
    }

    // the NUL our write ends a text with is no part of it
    UseSamples();
    WriteFile("inbox/30.eml", std::string("Subject: ours\r\n\r\nx") + '\0');
    OutlookExpressMessage store(2);
    void* record = nullptr;
    ASSERT_EQ(store.ReadItem(2, &record), L"30");
    EXPECT_EQ(static_cast<MessageRecord*>(record)->mimeText, "Subject: ours\r\n\r\nx");
    store.FreeRecord(record);
}

TEST_F(MessageStore, WriteItemCreatesAndReplacesWholeMessages)
{
    UseSamples();
    const auto before = Folder("inbox");
    {
        OutlookExpressMessage store(2);
        // after 4294967295 the next id comes round to 0
        MessageRecord added = RawRecord("Subject: new\r\n\r\nhello");
        EXPECT_EQ(store.WriteItem(&added, nullptr, nullptr), L"0");
        EXPECT_EQ(added.store37, L"0");
        EXPECT_EQ(Message("inbox/0.eml"), std::string("Subject: new\r\n\r\nhello") + '\0');
        MessageRecord empty = RawRecord("");
        EXPECT_EQ(store.WriteItem(&empty, nullptr, ""), L"1");
        EXPECT_EQ(Message("inbox/1.eml"), std::string(1, '\0'));

        // a shorter text ends the stream: its subject and text replace the stored ones, and
        // what it lacks (the other headers, the attachment) stays
        const size_t longer = Message("inbox/12.eml").size();
        MessageRecord shorter = RawRecord("Subject: short\r\n\r\nx");
        EXPECT_EQ(store.WriteItem(&shorter, nullptr, "12"), L"12");
        const std::string written = Message("inbox/12.eml");
        EXPECT_LT(written.size(), longer);
        EXPECT_EQ(written.rfind("Subject: short\r\nFrom: Anna Berg <anna@example.com>\r\n", 0), 0u) << written;
        EXPECT_NE(written.find("\r\n\r\nx\r\n------=_NextPart_000_0012_01C8FD3A\r\n"), std::string::npos) << written;
        EXPECT_NE(written.find("filename=\"photo.jpg\""), std::string::npos) << written;
        EXPECT_EQ(written.find("Here is the photo."), std::string::npos) << written;
        EXPECT_EQ(written.substr(written.size() - 5), std::string("--\r\n") + '\0');
        EXPECT_EQ(shorter.store37, L"");

        // ids the folder does not hold are gone, with nothing written
        for (const char* id : {"99", "57abc", " 7"}) {
            MessageRecord other = RawRecord("Subject: other\r\n\r\n");
            int flags = 0;
            EXPECT_EQ(store.WriteItem(&other, &flags, id), L"") << id;
            EXPECT_EQ(flags, kItemGone) << id;
        }
        EXPECT_EQ(Folder("inbox").size(), 8u);
        EXPECT_EQ(Message("inbox/7.eml"), before.at("7.eml"));

        // a vMessage without a body stores one zero byte
        void* parsed = store.ParseVObject("BEGIN:VMSG\r\nEND:VMSG\r\n");
        EXPECT_EQ(static_cast<MessageRecord*>(parsed)->conversionMode, 1);
        EXPECT_EQ(store.WriteItem(parsed, nullptr, nullptr), L"2");
        EXPECT_EQ(Message("inbox/2.eml"), std::string(1, '\0'));
        store.FreeRecord(parsed);
    }

    // a failed step writes nothing and answers ""
    const struct {
        const char* rule;
        const char* id;
    } faults[] = {{"fault CreateStream E_FAIL\n", nullptr}, {"fault Write E_FAIL\n", nullptr},
                  {"fault CommitStream E_FAIL\n", nullptr}, {"fault Write E_FAIL\n", "7"},
                  {"fault SetSize E_FAIL\n", "7"},          {"fault Commit E_FAIL\n", "7"}};
    for (const auto& f : faults) {
        SCOPED_TRACE(std::string(f.rule) + (f.id ? f.id : "new"));
        UseSamples(f.rule);
        const auto now = Folder("inbox");
        OutlookExpressMessage store(2);
        MessageRecord record = RawRecord("Subject: lost\r\n\r\n");
        EXPECT_EQ(store.WriteItem(&record, nullptr, f.id), L"");
        EXPECT_EQ(Folder("inbox"), now);
    }
}

// A message read, sent as a vMessage, received back and written, three times over, keeps its
// bytes from the first cycle on: the folded lines and dispositions the read takes off for the
// phone are not traded for the write's bare "attachment" (an inline image stays inline). A
// message the phone changed is written; after that its bytes stay too, and no line end is
// added to its closing part.
TEST_F(MessageStore, AMessageSyncedBackAndForthKeepsItsBytes)
{
    const std::string inlineImage = "Subject: Inline\r\nMIME-Version: 1.0\r\n"
                                    "Content-Type: multipart/related;\r\n\tboundary=\"b-1\"\r\n\r\n"
                                    "--b-1\r\nContent-Type: text/html\r\n\r\n<img src=\"cid:p1\">\r\n"
                                    "--b-1\r\nContent-Type: image/jpeg\r\nContent-Transfer-Encoding: base64\r\n"
                                    "Content-ID: <p1>\r\nContent-Disposition: inline;\r\n\tfilename=\"pic.jpg\"\r\n"
                                    "\r\n/9j/2Q==\r\n--b-1--\r\n";
    UseSamples();
    OutlookExpressMessage store(2);
    std::string sent;
    // one cycle; `change` is what the phone does to the message before it comes back
    const auto cycle = [&](const std::function<void(std::string&)>& change) {
        void* record = nullptr;
        EXPECT_EQ(store.ReadItem(1, &record), L"12");
        if (!record)
            return std::string();
        char* text = store.FormatVObject(record);
        store.FreeRecord(record);
        auto* parsed = static_cast<MessageRecord*>(store.ParseVObject(text));
        store.FreeText(text);
        change(parsed->mimeText);
        sent = parsed->mimeText;
        EXPECT_EQ(store.WriteItem(parsed, nullptr, "12"), L"12");
        store.FreeRecord(parsed);
        return Message("inbox/12.eml");
    };
    const auto unchanged = [](std::string&) {};
    for (const std::string* given : {static_cast<const std::string*>(nullptr), &inlineImage}) {
        SCOPED_TRACE(given ? "inline image" : "sample with an attachment");
        if (given)
            WriteFile("inbox/12.eml", *given);
        const std::string original = Message("inbox/12.eml");
        for (int i = 1; i <= 3; ++i)
            EXPECT_EQ(cycle(unchanged), original) << i;
    }

    const std::string changed = cycle([](std::string& text) { text.replace(text.find("Inline"), 6, "Edited"); });
    EXPECT_NE(changed.find("Subject: Edited\r\n"), std::string::npos);
    EXPECT_EQ(changed.find("Content-Disposition: attachment"), std::string::npos) << "the inline image stays inline";
    EXPECT_EQ(changed.substr(changed.size() - 12), std::string("\r\n--b-1--\r\n") + '\0');
    const std::string written = sent;
    EXPECT_EQ(cycle(unchanged), changed);
    EXPECT_EQ(sent, written);
    EXPECT_EQ(cycle(unchanged), changed);
}

// The text of the message at `position`, read as the walk reads it; it must have the id `id`.
std::string MessageTextAt(OutlookExpressMessage& store, unsigned position, const wchar_t* id)
{
    void* record = nullptr;
    EXPECT_EQ(store.ReadItem(position, &record), id);
    const std::string text = record ? static_cast<MessageRecord*>(record)->mimeText : std::string();
    if (record)
        store.FreeRecord(record);
    return text;
}

// Through the engine: a message read, sent as a vMessage, edited on the phone in its subject
// and applied back reads as it went but for the subject: its sender with ";" and "\\" and its
// attachment named as Windows would refuse a file included.
TEST_F(MessageStore, AMessageEditedOnThePhoneComesBackWhole)
{
    UseSamples();
    WriteFile("inbox/30.eml", "From: \"CORP\\\\jsmith; Ops\" <jsmith@corp.example>\r\nTo: ben@example.com\r\n"
                              "Subject: Plan\r\nDate: Thu, 14 Aug 2008 09:15:00 +0000\r\nMIME-Version: 1.0\r\n"
                              "Content-Type: multipart/mixed; boundary=\"b-30\"\r\n\r\n--b-30\r\n"
                              "Content-Type: text/plain\r\n\r\nSee the plan.\r\n--b-30\r\n"
                              "Content-Type: application/octet-stream;\r\n\tname=\"plan.v2<final>?.txt\"\r\n"
                              "Content-Transfer-Encoding: base64\r\n\r\nQUJD\r\n--b-30--\r\n");
    OutlookExpressMessage store(2);
    const auto read = [&] { return MessageTextAt(store, 2, L"30"); };
    const std::string before = read();
    ASSERT_NE(before.find("CORP\\\\jsmith; Ops"), std::string::npos) << before;
    std::string text = PhoneTextOf(store, 2);
    ASSERT_NE(text.find("Subject: Plan"), std::string::npos) << text;
    text.replace(text.find("Subject: Plan"), 13, "Subject: Plan B");

    ASSERT_EQ(ApplyPhoneChange(store, "30", text), "30");
    std::string want = before;
    want.replace(want.find("Subject: Plan"), 13, "Subject: Plan B");
    EXPECT_EQ(read(), want);
}

// A phone that keeps less than the whole message changes only what its text holds: each header
// and part its text lacks stays as stored (trace and copy lines, the attachment, the body).
TEST_F(MessageStore, APhonesMessageChangesOnlyWhatItHolds)
{
    const std::string stored = "Received: by mx.example.com;\r\n\tThu, 14 Aug 2008 09:15:02 +0000\r\n"
                               "From: a@example.com\r\nTo: ben@example.com\r\nCc: cy@example.com\r\nSubject: Plan\r\n"
                               "Importance: High\r\nDate: Thu, 14 Aug 2008 09:15:00 +0000\r\nMIME-Version: 1.0\r\n"
                               "Content-Type: multipart/mixed; boundary=\"b-30\"\r\n\r\n--b-30\r\n"
                               "Content-Type: text/plain\r\n\r\nSee the plan.\r\n--b-30\r\n"
                               "Content-Type: application/octet-stream; name=\"plan.txt\"\r\n"
                               "Content-Transfer-Encoding: base64\r\n\r\nQUJD\r\n--b-30--\r\n";
    const struct {
        const char* name;
        std::string message;                // the phone's, between the body lines
        std::vector<std::string> want;      // in the message stored after
        std::vector<std::string> gone;      // no longer in it
    } kCases[] = {
        {"headers left out", "From: a@example.com\r\nTo: ben@example.com\r\nSubject: Plan B\r\n"
                             "Date: Thu, 14 Aug 2008 09:15:00 +0000\r\nMIME-Version: 1.0\r\n"
                             "Content-Type: multipart/mixed; boundary=\"b-30\"\r\n\r\n--b-30\r\n"
                             "Content-Type: text/plain\r\n\r\nSee the plan.\r\n--b-30\r\n"
                             "Content-Type: application/octet-stream;name=\"plan.txt\"\r\n"
                             "Content-Transfer-Encoding: base64\r\n\r\nQUJD\r\n--b-30--\r\n",
         {"Subject: Plan B\r\n", "Cc: cy@example.com\r\n", "Importance: High\r\n", "\tThu, 14 Aug 2008 09:15:02",
          "name=\"plan.txt\"", "QUJD"},
         {"Subject: Plan\r\n"}},
        {"the text without the attachment", "From: a@example.com\r\nSubject: Plan B\r\n"
                                            "Date: Thu, 14 Aug 2008 09:15:00 +0000\r\n"
                                            "Content-Type: text/plain\r\n\r\nSee the new plan.",
         {"Subject: Plan B\r\n", "To: ben@example.com\r\n", "Cc: cy@example.com\r\n",
          "boundary=\"b-30\"", "\r\n\r\nSee the new plan.\r\n--b-30\r\n", "name=\"plan.txt\"", "QUJD"},
         {"See the plan."}},
        {"the headers alone", "From: a@example.com\r\nSubject: Plan B\r\nDate: Thu, 14 Aug 2008 09:15:00 +0000\r\n",
         {"Subject: Plan B\r\n", "Cc: cy@example.com\r\n", "See the plan.", "name=\"plan.txt\"", "QUJD"},
         {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        UseSamples();
        WriteFile("inbox/30.eml", stored);
        OutlookExpressMessage store(2);
        std::string text = "BEGIN:VMSG\r\nVERSION:1.1\r\nBEGIN:VENV\r\nBEGIN:VBODY\r\n" + c.message +
                           "\r\nEND:VBODY\r\nEND:VENV\r\nEND:VMSG\r\n";
        ASSERT_EQ(ApplyPhoneChange(store, "30", text), "30");
        const std::string after = Message("inbox/30.eml");
        for (const std::string& kept : c.want)
            EXPECT_NE(after.find(kept), std::string::npos) << kept << "\n" << after;
        for (const std::string& dropped : c.gone)
            EXPECT_EQ(after.find(dropped), std::string::npos) << dropped << "\n" << after;
    }
}

// A phone's edit of a message the store opens but cannot read whole (a read that fails or ends
// early, a NUL inside) fails, with nothing written: the phone's text, with no stored headers
// and parts put under it, would replace the whole message. The change comes again.
TEST_F(MessageStore, AMessageNotReadWholeIsNotWrittenOver)
{
    std::vector<NotReadWhole> cases = MessagesNotReadWhole();
    // the open for the read fails, the one for the write would not
    cases.push_back({"OpenMessage fails once", "fault OpenMessage E_FAIL at 1\n", ""});
    for (const NotReadWhole& c : cases) {
        SCOPED_TRACE(c.name);
        UseSamples(c);
        const auto before = Folder("inbox");
        OutlookExpressMessage store(2);
        std::string text = "BEGIN:VMSG\r\nVERSION:1.1\r\nBEGIN:VENV\r\nBEGIN:VBODY\r\nSubject: Plan B\r\n"
                           "Content-Type: text/plain\r\n\r\nThe new plan.\r\nEND:VBODY\r\nEND:VENV\r\nEND:VMSG\r\n";
        EXPECT_EQ(ApplyPhoneChange(store, "30", text), "");
        EXPECT_EQ(Folder("inbox"), before);
    }
}

// A phone's vMessage without a message (no body frame, or an empty one) leaves the stored mail
// as it is, and its change is done.
TEST_F(MessageStore, AVMessageWithoutAMessageLeavesTheMail)
{
    UseSamples();
    WriteFile("inbox/30.eml", "From: a@example.com\r\nTo: ben@example.com\r\nSubject: Plan\r\n"
                              "Date: Thu, 14 Aug 2008 09:15:00 +0000\r\n\r\nSee the plan.\r\n");
    OutlookExpressMessage store(2);
    const auto read = [&] { return MessageTextAt(store, 2, L"30"); };
    const std::string before = read();
    ASSERT_NE(before.find("See the plan."), std::string::npos) << before;
    for (const char* envelope : {"BEGIN:VENV\r\nEND:VENV\r\n", "BEGIN:VENV\r\nBEGIN:VBODY\r\nEND:VBODY\r\nEND:VENV\r\n"}) {
        SCOPED_TRACE(envelope);
        std::string text = std::string("BEGIN:VMSG\r\nVERSION:1.1\r\nX-IRMC-STATUS:READ\r\n") + envelope +
                                 "END:VMSG\r\n";
        ASSERT_EQ(ApplyPhoneChange(store, "30", text), "30");
        EXPECT_EQ(read(), before);
    }
    // its edit of a mail deleted here leaves it gone, and as a new message it is refused: no
    // empty mail is made either way
    const int count = store.CountItems();
    std::string text = "BEGIN:VMSG\r\nVERSION:1.1\r\nBEGIN:VENV\r\nEND:VENV\r\nEND:VMSG\r\n";
    EXPECT_EQ(ApplyPhoneChange(store, "999", text), "999");
    PortableItemList added(1);
    added[0].changeType = CHANGE_ADDED;
    added[0].data = &text[0];
    EXPECT_EQ(store.SetModifiedItem(added), 1);
    EXPECT_EQ(store.CountItems(), count);
}

// A vMessage without a message applied while the folder's walk fails (the message still opens):
// whether the mail is there cannot be told, so nothing is written and the change fails, to
// come again; the mail keeps its bytes.
TEST_F(MessageStore, AVMessageWithoutAMessageWritesNothingWhenTheWalkFails)
{
    const struct {
        const char* rule;
        const char* id;
    } kRows[] = {
        {"fault GetFirstMessage E_FAIL\n", "30"},
        {"fault GetNextMessage E_FAIL at 1\n", "30"}, // 7 and 12 come before 30 in the walk
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.rule);
        UseSamples(row.rule);
        const std::string before = Message("inbox/30.eml");
        OutlookExpressMessage store(2);
        std::string text = "BEGIN:VMSG\r\nVERSION:1.1\r\nX-IRMC-STATUS:READ\r\nBEGIN:VENV\r\nEND:VENV\r\nEND:VMSG\r\n";
        EXPECT_EQ(ApplyPhoneChange(store, row.id, text), "");
        EXPECT_EQ(Message("inbox/30.eml"), before);
    }
}

// A mail may hold the vMessage markers as lines of its text (here a forwarded vMessage): edited
// on the phone it comes back whole, not cut at the first END:VBODY.
TEST_F(MessageStore, AMessageHoldingTheBodyMarkersComesBackWhole)
{
    UseSamples();
    WriteFile("inbox/30.eml", "Subject: Forward\r\nMIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\n"
                              "BEGIN:VMSG\r\nBEGIN:VENV\r\nBEGIN:VBODY\r\nold text\r\nEND:VBODY\r\nEND:VENV\r\n"
                              "END:VMSG\r\nThe end.\r\n");
    OutlookExpressMessage store(2);
    std::string text = PhoneTextOf(store, 2);
    ASSERT_NE(text.find("Subject: Forward"), std::string::npos) << text;
    text.replace(text.find("Subject: Forward"), 16, "Subject: Forward 2");

    ASSERT_EQ(ApplyPhoneChange(store, "30", text), "30");
    const std::string stored = Message("inbox/30.eml");
    EXPECT_NE(stored.find("Subject: Forward 2\r\n"), std::string::npos) << stored;
    EXPECT_NE(stored.find("\r\nEND:VBODY\r\nEND:VENV\r\nEND:VMSG\r\nThe end.\r\n"), std::string::npos) << stored;
}

TEST_F(MessageStore, DeleteItemTakesOnlyWholeIds)
{
    UseSamples();
    WriteFile("inbox/0.eml", "Subject: message 0\r\n\r\n");
    OutlookExpressMessage store(2);
    const struct {
        const char* id;
        bool deletes;
        const char* file;
    } cases[] = {{"abc", false, "inbox/0.eml"}, {"7abc", false, "inbox/7.eml"}, {"", false, "inbox/0.eml"},
                 {"7", true, "inbox/7.eml"},     {"-1", true, "inbox/4294967295.eml"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const int result = store.DeleteItem(c.id);
        EXPECT_EQ(result == 0, c.deletes);
        if (!c.deletes)
            EXPECT_EQ(result, 1);
        EXPECT_EQ(std::filesystem::exists(mail_ / c.file), !c.deletes);
    }
    EXPECT_LT(store.DeleteItem("99"), 0); // the folder's answer
    EXPECT_EQ(Folder("inbox").size(), 5u);
    // the look-up the engine asks after a failure: by a walk of the folder
    EXPECT_EQ(store.LookUpItem("99"), ItemPresence::Gone);
    EXPECT_EQ(store.LookUpItem("7abc"), ItemPresence::Gone);
    EXPECT_EQ(store.LookUpItem("0"), ItemPresence::Present);
}

// A sync through PimLink's exports for each client, and the texts left for the Python check.
TEST_F(MessageStore, SyncThroughTheExports)
{
    const struct {
        unsigned major, minor;
        _clientType client;
        const char* name;
    } clients[] = {{5, 1, CLIENT_OUTLOOK_EXPRESS, "oe"}, {6, 0, CLIENT_WINDOWS_MAIL, "wm"}};
    const std::string added = Bytes(UnixFolder("VLT_SOURCE_DIR", "/lib/PimLink/windowsmail/tests/data/added.eml"));
    ASSERT_NE(added, "<none>");
    for (const auto& c : clients) {
        SCOPED_TRACE(c.name);
        seams::PinWindowsVersion(c.major, c.minor);
        SetDeviceSubFolder(L"oemessage-sync-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                           std::wstring(c.name, c.name + 2));
        std::filesystem::remove_all(mail_);
        UseSamples();
        const auto before = Folder("inbox");
        IClient* client = nullptr;
        ASSERT_EQ(CreateClientInstanceHandle(c.client, &client), 1);
        IOutLook* store = nullptr;
        ASSERT_EQ(QuerryInterfaceHandle(client, 2, &store), 0);

        // the first sync lists every message
        PortableItemNode head{};
        ASSERT_EQ(GetModifiedItem(store, nullptr, 1, &head), 0);
        const std::filesystem::path artifacts = UnixFolder("VLT_BINARY_DIR", std::string("/artifacts/mailstore/") + c.name);
        std::filesystem::create_directories(artifacts);
        std::vector<std::string> listed;
        for (PortableItemNode* node = head.next; node; node = node->next) {
            EXPECT_EQ(node->item.changeType, CHANGE_ADDED);
            listed.push_back(node->item.luid);
            const uint32_t id = uint32_t(std::stol(node->item.luid));
            std::ofstream(artifacts / (std::to_string(id) + ".vmg"), std::ios::binary) << node->item.data;
        }
        EXPECT_EQ(listed, (std::vector<std::string>{"7", "12", "30", "41", "-2147483648", "-1"}));
        ClearTheList(&head);
        EXPECT_EQ(UpdateTimestamp(store), 0);

        // one added, one modified, one deleted
        const std::string modifiedText = "Subject: changed\r\nDate: Sun, 03 Jan 2010 08:00:00 +0000\r\n\r\nnew body";
        std::string addedFrame = "BEGIN:VMSG\r\nVERSION:1.0\r\nBEGIN:VENV\r\nBEGIN:VBODY\r\n" + added +
                                 "END:VBODY\r\nEND:VENV\r\nEND:VMSG\r\n";
        std::string modifiedFrame = "BEGIN:VMSG\r\nBEGIN:VBODY\r\n" + modifiedText + "END:VBODY\r\nEND:VMSG\r\n";
        PortableItemNode changes[3] = {};
        changes[0].item.changeType = CHANGE_ADDED;
        changes[0].item.data = &addedFrame[0];
        changes[0].item.dataLength = uint32_t(addedFrame.size() + 1);
        std::strcpy(changes[0].item.luid, "phone-1");
        changes[1].item.changeType = CHANGE_MODIFIED;
        changes[1].item.data = &modifiedFrame[0];
        changes[1].item.dataLength = uint32_t(modifiedFrame.size() + 1);
        std::strcpy(changes[1].item.luid, "7");
        changes[2].item.changeType = CHANGE_DELETED;
        std::strcpy(changes[2].item.luid, "30");
        PortableItemNode list{};
        list.next = &changes[0];
        changes[0].next = &changes[1];
        changes[1].next = &changes[2];
        ASSERT_EQ(SetModifiedItem(store, &list), 0);
        EXPECT_STREQ(changes[0].item.luid, "0");
        // the phone's deletion once more (its answer was lost): the message is gone, so it is
        // done, nothing refused
        PortableItemNode again{};
        again.item.changeType = CHANGE_DELETED;
        std::strcpy(again.item.luid, "30");
        PortableItemNode againList{};
        againList.next = &again;
        EXPECT_EQ(SetModifiedItem(store, &againList), 0);

        // exactly those files changed: the new one holds the message as stored (its named
        // parts given a disposition line where they had none) and its NUL
        auto after = Folder("inbox");
        EXPECT_EQ(after.size(), before.size());
        EXPECT_EQ(after.count("30.eml"), 0u);
        // the phone's text holds no From, To, MIME-Version or Content-Type: they stay
        EXPECT_EQ(after["7.eml"], "Subject: changed\r\nDate: Sun, 03 Jan 2010 08:00:00 +0000\r\n"
                                  "From: Anna Berg <anna@example.com>\r\nTo: Ben Kurz <ben@example.com>\r\n"
                                  "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=\"us-ascii\"\r\n\r\nnew body" +
                                      std::string(1, '\0'));
        ASSERT_EQ(after.count("0.eml"), 1u);
        EXPECT_EQ(after["0.eml"].back(), '\0');
        EXPECT_EQ(after["0.eml"].substr(0, 40), added.substr(0, 40));
        for (const char* same : {"12.eml", "41.eml", "2147483648.eml", "4294967295.eml"})
            EXPECT_EQ(after[same], before.at(same)) << same;
        std::ofstream(artifacts / "stored-added.eml", std::ios::binary) << after["0.eml"].substr(0, after["0.eml"].size() - 1);

        // the next sync, before any time stamp, gives none of the phone's own writes back as
        // the PC's; the deletion stays listed until one
        ASSERT_EQ(GetModifiedItem(store, "20090101T000000Z", 1, &head), 0);
        std::map<std::string, int32_t> next;
        for (PortableItemNode* node = head.next; node; node = node->next)
            next[node->item.luid] = node->item.changeType;
        EXPECT_EQ(next, (std::map<std::string, int32_t>{{"30", CHANGE_DELETED}}));
        ClearTheList(&head);
        EXPECT_EQ(DestroyClientInstanceHandle(client), 1);
        std::error_code error;
        std::filesystem::remove_all(std::filesystem::path(GetSaveFilePrefix()), error);
    }
}

} // namespace
