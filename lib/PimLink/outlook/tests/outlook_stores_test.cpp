// The Outlook stores against the object-model stand-in (OutlookStandIn.dll, registered by
// regsvr32 for the suite), each test with its own store file and save sub-folder.

#include "outlook_fixture.h"

#include "abort_flag.h"
#include "records/calendar_record.h"
#include "records/message_record.h"
#include "records/contact_record.h"
#include "records/note_record.h"
#include "folders/data_folders.h"
#include "item_snap.h"
#include "outlook_registration.h"
#include "pimlink/pimlink_exports.h"
#include "session_tables.h"
#include "store_classes.h"
#include "windows_item_continer.h"
#include "whole_file.h"

#include "seams/timezone.h"
#include "testing/com_registration.h"
#include "testing/process_start.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace changefiles;

using namespace outlook_testing;

namespace {

// Distinct item counts tell which folder a store was given.
StoreText Counted()
{
    StoreText s;
    const std::pair<int, int> folders[] = {{10, 2}, {9, 3}, {12, 4}, {6, 5}, {4, 6}, {5, 7}};
    for (const auto& f : folders) {
        s.Folder(f.first);
        for (int i = 0; i < f.second; ++i)
            s.Item("mail", "F" + std::to_string(f.first) + "-" + std::to_string(i));
    }
    return s;
}

TEST_F(OutlookStores, ConstructionByItemType)
{
    WriteStore(Counted());
    IClient* client = nullptr;
    ASSERT_EQ(CreateClientInstance(CLIENT_OUTLOOK, &client), 1);
    const struct { uint32_t type; int count; const wchar_t* snap; } kCases[] = {
        {1, 2, L"outlookcontact.snap"},    {2, 5, L"outlookmailinbox.snap"}, {4, 6, L"outlookmailoutbox.snap"},
        {8, 7, L"outlookmaildraft.snap"},  {16, 4, L"outlooknote.snap"},     {32, 3, L"outlookcalendar.snap"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.type);
        IOutLook* store = nullptr;
        ASSERT_EQ(client->QueryInterface(c.type, &store), 0);
        auto* outlook = dynamic_cast<OutlookStore*>(store);
        ASSERT_NE(outlook, nullptr);
        EXPECT_TRUE(outlook->HasApplication());
        EXPECT_EQ(store->GetItemCount(), c.count);
        EXPECT_EQ(outlook->Position(), 1u);
        EXPECT_TRUE(outlook->GetSnapFile().IsOpen());
        EXPECT_EQ(outlook->GetSnapFile().Path(), prefix_ + c.snap);
        EXPECT_TRUE(std::filesystem::exists(SnapPath(c.snap)));
    }
    EXPECT_EQ(DestroyClientInstance(client), 1);
    // any other type builds an inbox store; the client's inbox store is gone, so its file is free
    OutlookMail other(16);
    EXPECT_EQ(other.GetItemCount(), 5);
    EXPECT_EQ(other.GetSnapFile().Path(), prefix_ + L"outlookmailinbox.snap");
}

TEST_F(OutlookStores, WithoutOutlookTheStoreLivesWithItsFileAndReadsNothing)
{
    const struct { const char* rule; bool application; } kCases[] = {
        {"fault create 0x80080005", false},
        {"fault OleRun E_FAIL", false},
        {"fault _Application E_NOINTERFACE", false},
        {"fault GetNamespace E_FAIL", true},
        {"fault GetDefaultFolder 0x8004010F", true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.rule);
        WriteStore(Counted().Folder(10).Item("contact", "C1").Line(c.rule));
        auto contact = std::make_unique<OutlookContact>();
        EXPECT_EQ(contact->HasApplication(), c.application);
        EXPECT_FALSE(contact->HasFolder());
        EXPECT_TRUE(contact->GetSnapFile().IsOpen());
        EXPECT_EQ(contact->CountItems(), 0);
        void* record = nullptr;
        EXPECT_EQ(contact->ReadItem(0, &record), L"");
        EXPECT_EQ(record, nullptr);
        EXPECT_EQ(contact->GetFirstItemSnap().itemId[0], 0);
        EXPECT_EQ(contact->Position(), 1u);
        contact.reset();
        auto mail = std::make_unique<OutlookMail>(2);
        EXPECT_EQ(mail->GetItemCount(), 0);
        mail.reset();
    }
}

TEST_F(OutlookStores, RegisteredClassWithoutServer)
{
    {
        OutlookRegistration without(true);
        OutlookCalendar calendar;
        EXPECT_FALSE(calendar.HasApplication());
        EXPECT_TRUE(calendar.GetSnapFile().IsOpen());
        void* record = nullptr;
        EXPECT_EQ(calendar.ReadItem(0, &record), L"");
        EXPECT_EQ(record, nullptr);
    }
    ASSERT_EQ(Regsvr32(L""), 0u);
}

TEST_F(OutlookStores, AbortReachesTheCallerAndTheNextRequestRebuilds)
{
    for (const char* rule : {"fault GetNamespace E_ABORT", "fault GetDefaultFolder E_ABORT"}) {
        SCOPED_TRACE(rule);
        WriteStore(Counted().Line(rule));
        IClient* client = nullptr;
        ASSERT_EQ(CreateClientInstance(CLIENT_OUTLOOK, &client), 1);
        IOutLook* store = reinterpret_cast<IOutLook*>(1);
        EXPECT_EQ(QuerryInterfaceHandle(client, 32, &store), PIM_E_FAIL);
        EXPECT_EQ(store, nullptr);
        // the failed store released its snapshot file
        WriteStore(Counted());
        EXPECT_EQ(QuerryInterfaceHandle(client, 32, &store), 0);
        ASSERT_NE(store, nullptr);
        EXPECT_EQ(store->GetItemCount(), 3);
        EXPECT_EQ(DestroyClientInstanceHandle(client), 1);
    }
}

TEST_F(OutlookStores, ExistingSnapshotIsKeptAndHeldByOneStore)
{
    WriteStore(Counted());
    const std::vector<uint8_t> old = EncodeSnapshot({MakeItemSnap(1, 2, "F10-0")});
    for (const wchar_t* name : {L"outlookcontact.snap", L"outlookmailinbox.snap"})
        ASSERT_TRUE(pimfile::WriteNewFile(prefix_ + name, old));

    auto first = std::make_unique<OutlookContact>();
    EXPECT_EQ(first->GetSnapFile().ReadAll(), old);
    // a second contacts store runs with its file closed, and the first keeps the file
    {
        OutlookContact second;
        EXPECT_TRUE(second.HasFolder());
        EXPECT_FALSE(second.GetSnapFile().IsOpen());
        PortableItemList list;
        EXPECT_EQ(second.GetModifiedItem(nullptr, 1, list), 1);
    }
    EXPECT_EQ(first->GetSnapFile().ReadAll(), old);
    // a second mail store cannot be made: the factory answers none, and a client E_FAIL with
    // nothing kept
    auto inbox = std::make_unique<OutlookMail>(2);
    EXPECT_EQ(inbox->GetSnapFile().ReadAll(), old);
    EXPECT_EQ(NewOutlookMail(2), nullptr);
    EXPECT_EQ(NewOutlookMail(77), nullptr);
    IClient* client = nullptr;
    ASSERT_EQ(CreateClientInstance(CLIENT_OUTLOOK, &client), 1);
    IOutLook* store = reinterpret_cast<IOutLook*>(1);
    EXPECT_EQ(QuerryInterfaceHandle(client, 2, &store), PIM_E_FAIL);
    EXPECT_EQ(store, nullptr);
    EXPECT_EQ(inbox->GetSnapFile().ReadAll(), old);
    // destroyed, a store lets go of its file; the client's next request makes its store
    first.reset();
    inbox.reset();
    EXPECT_EQ(QuerryInterfaceHandle(client, 2, &store), 0);
    EXPECT_NE(store, nullptr);
    EXPECT_EQ(DestroyClientInstanceHandle(client), 1);
    OutlookContact again;
    EXPECT_TRUE(again.GetSnapFile().IsOpen());
    EXPECT_EQ(again.GetSnapFile().ReadAll(), old);
}

// A child process that holds nothing stops on every path of the test.
class ChildProcess {
public:
    explicit ChildProcess(const std::wstring& command)
    {
        STARTUPINFOW si{};
        si.cb = sizeof si;
        started_ = testing_support::StartProcess(nullptr, command, false, si, pi_);
    }
    ~ChildProcess()
    {
        if (!started_)
            return;
        if (WaitForSingleObject(pi_.hProcess, 0) != WAIT_OBJECT_0)
            TerminateProcess(pi_.hProcess, 99);
        CloseHandle(pi_.hThread);
        CloseHandle(pi_.hProcess);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    DWORD Wait()
    {
        DWORD code = DWORD(-1);
        if (started_ && WaitForSingleObject(pi_.hProcess, 60000) == WAIT_OBJECT_0)
            GetExitCodeProcess(pi_.hProcess, &code);
        return code;
    }

private:
    bool started_ = false;
    PROCESS_INFORMATION pi_{};
};

// While this process holds the contacts and inbox snapshots, a store of another process
// on the same save folder runs without (contacts) or fails (inbox).
TEST_F(OutlookStores, SecondStoreInAnotherProcess)
{
    WriteStore(Counted());
    OutlookContact contact;
    OutlookMail inbox(2);
    ASSERT_TRUE(contact.GetSnapFile().IsOpen() && inbox.GetSnapFile().IsOpen());
    SetEnvironmentVariableW(L"VLT_OUTLOOK_CHILD_FOLDER", GetDeviceSubFolder().c_str());
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    ChildProcess child(L"\"" + std::wstring(exe) + L"\" --gtest_filter=OutlookStoresChild.*");
    SetEnvironmentVariableW(L"VLT_OUTLOOK_CHILD_FOLDER", nullptr);
    EXPECT_EQ(child.Wait(), 0u);
}

// The other process of SecondStoreInAnotherProcess.
TEST(OutlookStoresChild, StoresOnAHeldSnapshot)
{
    wchar_t folder[MAX_PATH] = {};
    if (!GetEnvironmentVariableW(L"VLT_OUTLOOK_CHILD_FOLDER", folder, MAX_PATH))
        GTEST_SKIP() << "runs as the child of SecondStoreInAnotherProcess";
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    SetIsClient(1);
    SetDeviceSubFolder(folder);
    {
        OutlookContact contact;
        EXPECT_TRUE(contact.HasFolder());
        EXPECT_FALSE(contact.GetSnapFile().IsOpen());
        EXPECT_THROW(OutlookMail{2}, SnapFileError);
    }
    CoUninitialize();
}

// Contacts with a distribution list: the snapshot walk zeroes the foreign item, and
// UpdateTimestamp writes one 528-byte record per position.
TEST_F(OutlookStores, SnapshotRecordsAfterUpdateTimestamp)
{
    WriteStore(StoreText()
                   .Folder(10)
                   .Item("contact", "C1")
                   .Item("distlist", "D1")
                   .Item("contact", "C2", "LastModificationTime=2024-02-03 04:05:06\n"));
    seams::FixedTimeZone zone(540);
    std::optional<ZoneGuard> pinned(&zone);
    OutlookContact contact;
    contact.UpdateTimestamp();
    const std::vector<uint8_t> bytes = contact.GetSnapFile().ReadAll();
    ASSERT_EQ(bytes.size(), 3 * 528u);
    pinned.reset();
    // 2024-01-03 10:00:00 and 2024-01-02 09:00:00 at UTC+9, as UTC OLE dates
    const double modified = 45294 + 1.0 / 24, created = 45293;
    auto dateAt = [&](size_t offset) {
        double value;
        std::memcpy(&value, &bytes[offset], 8);
        return value;
    };
    auto idAt = [&](size_t record) { return std::string(bytes.begin() + record * 528 + 16, bytes.begin() + (record + 1) * 528); };
    EXPECT_NEAR(dateAt(0), modified, 1e-6);
    EXPECT_NEAR(dateAt(8), created, 1e-6);
    EXPECT_EQ(idAt(0), std::string("C1") + std::string(510, '\0'));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 528, bytes.begin() + 1056), std::vector<uint8_t>(528, 0));
    EXPECT_NEAR(dateAt(1056), 45325 + (4 - 9 + 5.0 / 60 + 6.0 / 3600) / 24, 1e-6);
    EXPECT_EQ(idAt(2), std::string("C2") + std::string(510, '\0'));
    // the walk goes on past the end with a zeroed snapshot
    EXPECT_EQ(contact.Position(), 3u);
    EXPECT_EQ(contact.GetNextItemSnap().itemId[0], 0);
    EXPECT_EQ(contact.GetNextItemSnap().itemId[0], 0);
    EXPECT_EQ(contact.Position(), 5u);
}

// An item of the store's kind that cannot be read is neither listed deleted nor dropped
// from the snapshot (it is looked up by id and found); the listing goes on; an identifier too
// long for the record is skipped.
TEST_F(OutlookStores, UnreadableItemsKeepTheirSnapshot)
{
    WriteStore(StoreText().Folder(9).Item("appointment", "A1").Item("appointment", "A2").Item(
        "appointment", std::string(600, 'F')));
    {
        OutlookCalendar calendar;
        calendar.UpdateTimestamp();
        const std::vector<ItemSnap> snaps = DecodeSnapshot(calendar.GetSnapFile().ReadAll());
        ASSERT_EQ(snaps.size(), 3u);
        EXPECT_EQ(ItemIdOf(snaps[1].itemId), "A2");
        EXPECT_EQ(snaps[2].itemId[0], 0);
    }
    WriteStore(StoreText()
                   .Folder(9)
                   .Item("appointment", "A1")
                   .Item("appointment", "A2")
                   .Item("appointment", std::string(600, 'F'))
                   .Line("fault LastModificationTime E_FAIL"));
    OutlookCalendar calendar;
    auto tracked = [&calendar] {
        std::vector<std::pair<std::string, double>> ids;
        for (const ItemSnap& snap : DecodeSnapshot(calendar.GetSnapFile().ReadAll()))
            if (snap.itemId[0])
                ids.emplace_back(ItemIdOf(snap.itemId), snap.lastModified);
        return ids;
    };
    const auto before = tracked();
    ASSERT_EQ(before.size(), 2u);
    PortableItemList list;
    EXPECT_EQ(calendar.GetModifiedItem("20250101T000000Z", 1, list), 0);
    EXPECT_TRUE(list.empty());
    calendar.UpdateTimestamp();
    EXPECT_EQ(tracked(), before);
}

// Read boundary: the frames and their fields.
TEST_F(OutlookStores, ReadItemFramesPerKind)
{
    WriteStore(StoreText()
                   .Folder(10)
                   .Item("distlist", "D1")
                   .Item("contact", "C1", "FirstName=Anna\nLastName=Berg\nEmail1Address=anna@example.com\n")
                   .Folder(9)
                   .Item("appointment", "A1", "Subject=Review\nStart=2024-03-04 10:00:00\nEnd=2024-03-04 11:00:00\nAllDayEvent=true\n")
                   .Folder(12)
                   .Item("note", "N1", "Body=Buy milk\n")
                   .Folder(6)
                   .Item("contact", "X1")
                   .Item("meeting", "G1", "Subject=Plan\nBody=Come\nSenderName=Chloe\n")
                   .Item("mailmeeting", "B1", "Subject=Both\n"));
    OutlookContact contact;
    void* record = nullptr;
    EXPECT_EQ(contact.ReadItem(0, &record), L""); // a distribution list
    EXPECT_EQ(record, nullptr);
    EXPECT_EQ(contact.ReadItem(1, &record), L"C1");
    ASSERT_NE(record, nullptr);
    const auto* c = static_cast<ContactRecord*>(record);
    EXPECT_EQ(c->firstName, L"Anna");
    EXPECT_EQ(c->lastName, L"Berg");
    EXPECT_EQ(c->email1Address, L"anna@example.com");
    EXPECT_NEAR(c->created, 45293 + 9.0 / 24, 1e-6);
    contact.FreeRecord(record);
    record = nullptr;
    EXPECT_EQ(contact.ReadItem(2, &record), L"");
    EXPECT_EQ(record, nullptr);

    OutlookCalendar calendar;
    EXPECT_EQ(calendar.ReadItem(0, &record), L"A1");
    const auto* a = static_cast<CalendarRecord*>(record);
    EXPECT_EQ(a->subject, L"Review");
    EXPECT_NEAR(a->start, 45355 + 10.0 / 24, 1e-6);
    EXPECT_NEAR(a->end, 45355 + 11.0 / 24, 1e-6);
    EXPECT_EQ(a->allDayEvent, -1);
    EXPECT_EQ(a->hasRecurrence, 0);
    calendar.FreeRecord(record);
    record = nullptr;
    EXPECT_EQ(calendar.ReadItem(1, &record), L"");
    EXPECT_EQ(record, nullptr);

    OutlookNote note;
    EXPECT_EQ(note.ReadItem(0, &record), L"N1");
    EXPECT_EQ(static_cast<NoteRecord*>(record)->body, L"Buy milk");
    note.FreeRecord(record);
    // past the last note: the record is handed over, then closing no note raises E_POINTER
    record = nullptr;
    try {
        note.ReadItem(1, &record);
        ADD_FAILURE() << "no error";
    } catch (const ComError& error) {
        EXPECT_EQ(uint32_t(error.Code()), 0x80004003u);
    }
    ASSERT_NE(record, nullptr);
    note.FreeRecord(record);

    OutlookMail inbox(2);
    record = nullptr;
    EXPECT_EQ(inbox.ReadItem(0, &record), L""); // a contact in the inbox
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(static_cast<MessageRecord*>(record)->conversionMode, 2);
    inbox.FreeRecord(record);
    record = nullptr;
    EXPECT_EQ(inbox.ReadItem(1, &record), L"G1");
    const auto* m = static_cast<MessageRecord*>(record);
    EXPECT_EQ(m->subject, L"Plan");
    EXPECT_EQ(m->plainBody, L"Come");
    EXPECT_EQ(m->senderName, L"Chloe");
    EXPECT_EQ(m->conversionMode, 2);
    inbox.FreeRecord(record);
    record = nullptr;
    EXPECT_EQ(inbox.ReadItem(2, &record), L"B1");
    inbox.FreeRecord(record);
    record = nullptr;
    EXPECT_EQ(inbox.ReadItem(3, &record), L"");
    inbox.FreeRecord(record);
}

// A folder whose Items answers no object: E_POINTER reaches the caller, no record is made,
// and the exported listing fails with E_FAIL.
TEST_F(OutlookStores, NullItemsCollection)
{
    WriteStore(Counted().Line("fault Items null"));
    OutlookContact contact;
    ASSERT_TRUE(contact.HasFolder());
    auto code = [](const std::function<void()>& call) {
        try {
            call();
        } catch (const ComError& error) {
            return uint32_t(error.Code());
        }
        return 0u;
    };
    EXPECT_EQ(code([&] { contact.CountItems(); }), 0x80004003u);
    void* record = nullptr;
    EXPECT_EQ(code([&] { contact.ReadItem(0, &record); }), 0x80004003u);
    EXPECT_EQ(record, nullptr);
    PortableItemNode head{};
    EXPECT_EQ(uint32_t(GetModifiedItem(&contact, nullptr, 1, &head)), 0x80004005u);
    EXPECT_EQ(head.next, nullptr);
}

// E_ABORT from a property read: the record stays with the caller as far as it was read,
// the result is empty and the item is not closed; other failures only leave a field empty.
TEST_F(OutlookStores, PropertyGuards)
{
    const std::wstring log = prefix_ + L"calls.log";
    const std::string logLine = "log " + std::string(log.begin(), log.end());
    WriteStore(StoreText()
                   .Folder(10)
                   .Item("contact", "C1", "FirstName=Anna\nLastName=Berg\n")
                   .Line("fault NickName E_ABORT at 1")
                   .Line("fault LastName E_FAIL")
                   .Line(logLine));
    OutlookContact contact;
    void* record = nullptr;
    EXPECT_EQ(contact.ReadItem(0, &record), L"");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(static_cast<ContactRecord*>(record)->firstName, L"Anna");
    EXPECT_EQ(static_cast<ContactRecord*>(record)->nickName, L"");
    contact.FreeRecord(record);
    EXPECT_EQ(Read(log).find("Close"), std::string::npos);

    record = nullptr;
    EXPECT_EQ(contact.ReadItem(0, &record), L"C1");
    EXPECT_EQ(static_cast<ContactRecord*>(record)->lastName, L"");
    EXPECT_EQ(static_cast<ContactRecord*>(record)->firstName, L"Anna");
    contact.FreeRecord(record);
    EXPECT_NE(Read(log).find("Close"), std::string::npos);
}

// One listing through the library's exports: change type, item id and text per change.
struct Listed {
    int type;
    std::string id, text;
};
std::vector<Listed> ListChanges(IOutLook* store, const char* anchor, int* result)
{
    PortableItemNode head{};
    *result = GetModifiedItem(store, anchor, 1, &head);
    std::vector<Listed> changes;
    for (const PortableItemNode* node = head.next; node; node = node->next)
        changes.push_back({node->item.changeType, node->item.luid, node->item.data ? node->item.data : ""});
    ClearTheList(&head);
    return changes;
}

// Per kind through the exports: the first listing reports every item added; after one item
// in a hundred changed, one deleted and one added, the next lists exactly those.
TEST_F(OutlookStores, SyncListsExactlyTheSeededChanges)
{
    const struct { uint32_t type; int folder; const char* kind; const char* foreign; const wchar_t* itf; const wchar_t* prop;
                   long create; const char* marker; } kCases[] = {
        {1, 10, "contact", "distlist", L"_ContactItem", L"FirstName", 2, "BEGIN:VCARD"},
        {32, 9, "appointment", "note", L"_AppointmentItem", L"Subject", 1, "BEGIN:VCALENDAR"},
        {16, 12, "note", "contact", L"_NoteItem", L"Body", 5, "BEGIN:VNOTE"},
        {2, 6, "mail", "contact", L"_MailItem", L"Subject", 0, "BEGIN:VMSG"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.kind);
        StoreText seed;
        seed.Folder(c.folder);
        for (int i = 0; i < 100; ++i) {
            if (i == 50)
                seed.Item(c.foreign, "foreign");
            seed.Item(c.kind, std::string(c.kind) + std::to_string(i),
                      "FirstName=F" + std::to_string(i) + "\nLastName=L\nSubject=S" + std::to_string(i) + "\nBody=B" +
                          std::to_string(i) + "\nStart=2024-03-04 10:00:00\nEnd=2024-03-04 11:00:00\n");
        }
        WriteStore(seed);
        IClient* client = nullptr;
        ASSERT_EQ(CreateClientInstanceHandle(CLIENT_OUTLOOK, &client), 1);
        IOutLook* store = nullptr;
        ASSERT_EQ(QuerryInterfaceHandle(client, int(c.type), &store), 0);

        // the snapshot's stamps are UTC: the Python check undoes this zone's hour
        seams::FixedTimeZone zone(60);
        std::optional<ZoneGuard> pinned(&zone);
        int result = -1;
        const std::vector<Listed> first = ListChanges(store, nullptr, &result);
        ASSERT_EQ(result, 0);
        ASSERT_EQ(first.size(), 100u);
        for (const Listed& item : first) {
            EXPECT_EQ(item.type, CHANGE_ADDED);
            EXPECT_NE(item.text.find(c.marker), std::string::npos) << item.text;
        }
        // texts and the snapshot for the Python checks (check_outlook_sync.py)
        const std::filesystem::path artifacts = Artifacts();
        for (size_t i = 0; i < 3; ++i)
            std::ofstream(artifacts / (std::string(c.kind) + "-" + std::to_string(i) + ".txt"), std::ios::binary)
                << first[i].text;
        store->UpdateTimestamp(); // the export adds a two-second pause for the stores' clock
        pinned.reset();
        if (c.type == 1) {
            const std::vector<uint8_t> snap = dynamic_cast<OutlookStore*>(store)->GetSnapFile().ReadAll();
            std::ofstream(artifacts / "contact.snap", std::ios::binary)
                .write(reinterpret_cast<const char*>(snap.data()), std::streamsize(snap.size()));
            std::ofstream(artifacts / "contact.store", std::ios::binary) << seed.text;
        }

        // the user changes item 7, deletes item 30 and adds one
        const olmodel::Folder folder = StandInFolder(c.folder);
        const olmodel::Items items = folder.GetItems();
        olmodel::DispatchRef changed = items.Item(8);
        changed.Put(c.itf, c.prop, olmodel::Variant::Text(L"changed"));
        changed.Invoke(c.itf, L"Save", DISPATCH_METHOD, {}, nullptr);
        items.Item(31).Invoke(c.itf, L"Delete", DISPATCH_METHOD, {}, nullptr);
        olmodel::DispatchRef added = app_.GetObject(L"_Application", L"CreateItem", {olmodel::Variant::Long(c.create)});
        added.Put(c.itf, c.prop, olmodel::Variant::Text(L"new"));
        added.Invoke(c.itf, L"Save", DISPATCH_METHOD, {}, nullptr);
        const std::wstring addedId = added.GetText(c.itf, L"EntryID");

        std::map<std::string, int> changes;
        for (const Listed& item : ListChanges(store, "20250101T000000Z", &result))
            changes[item.id] = item.type;
        EXPECT_EQ(result, 0);
        const std::string kind = c.kind;
        std::map<std::string, int> expected{{kind + "7", CHANGE_MODIFIED}, {kind + "30", CHANGE_DELETED}};
        // a new mail is saved to the drafts folder, not to the inbox
        if (c.folder != 6)
            expected[std::string(addedId.begin(), addedId.end())] = CHANGE_ADDED;
        EXPECT_EQ(changes, expected);
        added.Reset();
        changed.Reset();
        app_.Reset();
        EXPECT_EQ(DestroyClientInstanceHandle(client), 1);
    }
}

} // namespace
