// The mail store against the stand-in: the mail and meeting reads in Outlook's order, the
// sender address rule, a meeting's recipients, and attachments saved in the attachment
// folder under plain names only.

#include "outlook_fixture.h"

#include "convert/mime/attachment_files.h"
#include "records/message_record.h"

#include <memory>
#include <string>
#include <vector>

using namespace outlook_testing;

namespace mail_testing {

using Message = std::unique_ptr<MessageRecord>;
using Strings = std::vector<std::string>;

const Strings kMailReads = {
    "AlternateRecipientAllowed", "AutoForwarded", "ReminderTime", "ReminderSet", "CreationTime", "Categories",
    "LastModificationTime", "DeferredDeliveryTime", "ExpiryTime", "Importance", "NoAging", "RemoteStatus",
    "MessageClass", "Sent", "HTMLBody", "Submitted", "DeleteAfterSubmit", "BCC", "Saved",
    "OriginatorDeliveryReportRequested", "CC", "ReceivedTime", "Size", "ReadReceiptRequested", "To",
    "RecipientReassignmentProhibited", "ReminderOverrideDefault", "ReminderPlaySound", "ReminderSoundFile",
    "VotingOptions", "FlagDueBy", "UnRead", "EntryID", "VotingResponse", "IsIPFax", "Sensitivity", "Subject",
    "FlagRequest", "SentOn", "Mileage", "BillingInformation", "ReceivedByEntryID", "ReceivedByName",
    "SentOnBehalfOfName", "SenderName", "Companies", "ReceivedOnBehalfOfEntryID", "ReceivedOnBehalfOfName",
    "InternetCodepage", "IsConflict", "ReplyRecipientNames", "OutlookInternalVersion", "OutlookVersion",
    "HasCoverSheet", "AutoResolvedWinner", "ConversationIndex", "ConversationTopic", "EnableSharedAttachments",
    "Permission", "PermissionService", "Body", "MarkForDownload", "FlagIcon", "BodyFormat", "SenderName",
    "DownloadState", "SenderEmailType"};

const Strings kMeetingReads = {
    "ReminderTime", "ReminderSet", "CreationTime", "Categories", "LastModificationTime", "DeferredDeliveryTime",
    "ExpiryTime", "Importance", "NoAging", "MessageClass", "Sent", "Submitted", "DeleteAfterSubmit", "Saved",
    "OriginatorDeliveryReportRequested", "ReceivedTime", "Size", "FlagDueBy", "UnRead", "EntryID", "Sensitivity",
    "Subject", "FlagRequest", "SentOn", "Mileage", "BillingInformation", "SenderName", "Companies",
    "AutoResolvedWinner", "ConversationIndex", "ConversationTopic", "Body", "SenderName", "DownloadState",
    "SenderEmailType"};

std::string Base64(const std::string& bytes)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t n = uint8_t(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            n |= uint8_t(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            n |= uint8_t(bytes[i + 2]);
        out += digits[n >> 18];
        out += digits[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[n & 63] : '=';
    }
    return out;
}

// Lines of one attachment of an item; the store file escapes a backslash.
std::string Attachment(int n, std::string fileName, const std::string& content)
{
    for (size_t at = fileName.find('\\'); at != std::string::npos; at = fileName.find('\\', at + 2))
        fileName.insert(at, 1, '\\');
    const std::string prefix = "Attachment." + std::to_string(n) + ".";
    return prefix + "FileName=" + fileName + "\n" + prefix + "DisplayName=" + fileName + "\n" + prefix +
           "Position=" + std::to_string(n * 10) + "\n" + prefix + "Data=" + Base64(content) + "\n";
}

class OutlookMails : public LoggedStores {
protected:
    void SetUp() override
    {
        LoggedStores::SetUp();
        cache_ = prefix_ + L"parent\\cache";
        std::filesystem::create_directories(std::filesystem::path(cache_));
        attachfiles::PinAttachmentFolder(cache_);
    }
    void TearDown() override
    {
        attachfiles::PinAttachmentFolder(L"");
        LoggedStores::TearDown();
    }

    Message ReadAt(OutlookMail& mail, unsigned position, std::wstring& result)
    {
        void* record = nullptr;
        result = mail.ReadItem(position, &record);
        return Message(static_cast<MessageRecord*>(record));
    }

    // The mail M1 at the folder's first position read, sent as a vMessage and parsed back as
    // the phone would send it; none when any step fails.
    Message SentAndBack(OutlookMail& inbox)
    {
        std::wstring id;
        const Message read = ReadAt(inbox, 0, id);
        if (id != L"M1" || !read)
            return nullptr;
        char* text = inbox.FormatVObject(read.get());
        if (!text)
            return nullptr;
        Message parsed(static_cast<MessageRecord*>(inbox.ParseVObject(text)));
        inbox.FreeText(text);
        return parsed;
    }

    // The members called since the log was cleared, those of the walk left out.
    Strings ItemCalls() const
    {
        Strings calls;
        for (const std::string& call : Calls())
            if (call != "Items" && call != "Count" && call != "Item")
                calls.push_back(call);
        return calls;
    }

    // Every file under the cache folder's parent, as a path relative to it.
    Strings ParentTree() const
    {
        Strings files;
        const std::filesystem::path parent = std::filesystem::path(cache_).parent_path();
        for (const auto& entry : std::filesystem::recursive_directory_iterator(parent))
            files.push_back(std::filesystem::relative(entry.path(), parent).generic_string());
        std::sort(files.begin(), files.end());
        return files;
    }

    // Three mails, the second's attachment spoilt by the stand-in's `fault`: the first listing
    // has the other two, the next (the fault gone) the second, as added.
    void ExpectM2WaitsForTheNextListing(const std::string& fault);

    std::wstring cache_;
};

// Both tables in Outlook's order; flags -1; the SMTP rule compares the whole text, case and
// all, and a failed type reads no address.
TEST_F(OutlookMails, ReadTablesAndSenderAddress)
{
    const struct {
        const char* type; // null: the read fails
        bool address;
    } kCases[] = {{"SMTP", true}, {"smtp", false}, {"EX", false}, {"", false}, {"SMTP ", false}, {nullptr, false}};
    for (const char* kind : {"mail", "meeting"}) {
        for (const auto& c : kCases) {
            SCOPED_TRACE(std::string(kind) + " " + (c.type ? c.type : "(fails)"));
            std::string props = "Sent=true\nImportance=2\nSubject=Hello\nBody=Text\nHTMLBody=<b>x</b>\nTo=Ann\n"
                                "SenderName=Eve\nSenderEmailAddress=eve@example.com\nBodyFormat=2\n";
            props += std::string("SenderEmailType=") + (c.type ? c.type : "SMTP") + "\n";
            StoreText store;
            store.Folder(6).Item(kind, "M1", props);
            if (!c.type)
                store.Line("fault SenderEmailType E_FAIL");
            WriteStore(store.Line(LogLine()));
            OutlookMail inbox(2);
            ClearLog();
            std::wstring id;
            const Message r = ReadAt(inbox, 0, id);
            ASSERT_TRUE(r);
            EXPECT_EQ(id, L"M1");
            const bool mail = std::string(kind) == "mail";
            Strings expected = mail ? kMailReads : kMeetingReads;
            if (c.address)
                expected.push_back("SenderEmailAddress");
            if (!mail)
                expected.push_back("Recipients");
            expected.push_back("Attachments");
            EXPECT_EQ(ItemCalls(), expected);
            EXPECT_EQ(r->senderAddress, c.address ? L"eve@example.com" : L"");
            EXPECT_EQ(r->store14, -1);
            EXPECT_EQ(r->importance, 2);
            EXPECT_EQ(r->subject, L"Hello");
            EXPECT_EQ(r->fromName, L"Eve");
            EXPECT_EQ(r->senderName, L"Eve");
            EXPECT_EQ(r->conversionMode, 2);
            EXPECT_EQ(r->bodyFormat, mail ? 2 : 1);
            EXPECT_EQ(r->htmlBody, mail ? L"<b>x</b>" : L"");
            EXPECT_EQ(r->to, mail ? L"Ann" : L""); // a meeting's To comes from its recipients
            EXPECT_NEAR(r->messageDate, 45293 + 9.0 / 24, 1e-6);
        }
    }
}

// A failing Subject costs only its field; E_ABORT keeps what was read before it and answers
// the empty id, as attachments that cannot be read do (the mail is not read whole); an item
// that is mail and meeting is read as mail; past the end the reset record and the empty id.
TEST_F(OutlookMails, ReadFailuresAndKinds)
{
    const struct {
        const char* fault;
        const wchar_t* id;
        const wchar_t* subject;
        const wchar_t* body;
        int attachments;
    } kCases[] = {
        {"fault Subject E_FAIL", L"M1", L"", L"Text", 1},
        {"fault Subject E_ABORT", L"", L"", L"", 0},
        {"fault Attachments E_FAIL", L"", L"Hello", L"Text", 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.fault);
        WriteStore(StoreText()
                       .Folder(6)
                       .Item("mail", "M1", "Subject=Hello\nBody=Text\nUnRead=true\n" + Attachment(1, "a.txt", "A"))
                       .Line(c.fault));
        OutlookMail inbox(2);
        std::wstring id;
        const Message r = ReadAt(inbox, 0, id);
        ASSERT_TRUE(r);
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(r->subject, c.subject);
        EXPECT_EQ(r->plainBody, c.body);
        EXPECT_EQ(r->store36, -1); // UnRead, read before Subject
        EXPECT_EQ(r->attachments.GetCount(), c.attachments);
    }

    WriteStore(StoreText()
                   .Folder(6)
                   .Item("mailmeeting", "B1", "To=Carl\nRecipient.1.Name=Ann\n")
                   .Line(LogLine()));
    OutlookMail inbox(2);
    ClearLog();
    std::wstring id;
    Message r = ReadAt(inbox, 0, id);
    EXPECT_EQ(id, L"B1");
    EXPECT_EQ(r->to, L"Carl");
    EXPECT_EQ(CountCalls("Recipients"), 0u);
    r = ReadAt(inbox, 1, id);
    ASSERT_TRUE(r);
    EXPECT_EQ(id, L"");
    EXPECT_EQ(r->conversionMode, 2);
    EXPECT_TRUE(r->subject.empty());
}

// Every recipient's name into To with its ";", whatever its type; none, a nameless one, and
// a meeting without a Recipients collection, whose attachments are still read.
TEST_F(OutlookMails, MeetingRecipients)
{
    const struct {
        const char* lines;
        const char* fault;
        const wchar_t* to;
    } kCases[] = {
        {"Recipient.1.Name=Ann\nRecipient.1.Type=1\nRecipient.2.Name=Bob\nRecipient.2.Type=2\n", "", L"Ann;Bob;"},
        {"", "", L""},
        {"Recipient.1.Name=\nRecipient.1.Type=1\n", "", L";"},
        {"Recipient.1.Name=Ann\n", "fault Recipients null", L""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.lines);
        WriteStore(StoreText()
                       .Folder(6)
                       .Item("meeting", "G1", std::string(c.lines) + Attachment(1, "a.txt", "A"))
                       .Line(c.fault));
        OutlookMail inbox(2);
        std::wstring id;
        const Message r = ReadAt(inbox, 0, id);
        ASSERT_TRUE(r);
        EXPECT_EQ(id, L"G1");
        EXPECT_EQ(r->to, c.to);
        EXPECT_TRUE(r->cc.empty());
        EXPECT_EQ(r->attachments.GetCount(), 1);
    }
}

// The third attachment, notes.txt, is entry 3 and the file 3notes.txt; a second item's a.txt
// replaces the first's; a failed save fails the mail's read and leaves no older file behind.
TEST_F(OutlookMails, AttachmentFiles)
{
    WriteStore(StoreText()
                   .Folder(6)
                   .Item("mail", "M1", Attachment(1, "a.txt", "first") + Attachment(2, "", "nameless") +
                                           Attachment(3, "notes.txt", "third\r\n\x01\xff"))
                   .Item("mail", "M2", Attachment(1, "a.txt", "second") + Attachment(2, "b.txt", "new") +
                                           Attachment(3, "c.txt", "never"))
                   .Line("fault SaveAsFile E_FAIL at 5"));
    OutlookMail inbox(2);
    std::wstring id;
    Message r = ReadAt(inbox, 0, id);
    ASSERT_TRUE(r);
    EXPECT_EQ(id, L"M1");
    ASSERT_EQ(r->attachments.GetCount(), 3);
    const attachment_item& third = *std::next(r->attachments.begin(), 2);
    EXPECT_EQ(third.number, 3);
    EXPECT_EQ(third.fileName, L"notes.txt");
    EXPECT_EQ(third.displayName, L"notes.txt");
    EXPECT_EQ(third.storeValue, 30);
    EXPECT_EQ(Read(std::filesystem::path(cache_ + L"\\3_notes.txt")), "third\r\n\x01\xff");
    EXPECT_EQ(std::next(r->attachments.begin())->fileName, L"attachment"); // an empty name gets a plain one
    EXPECT_EQ(Read(std::filesystem::path(cache_ + L"\\1_a.txt")), "first");

    // an older 2b.txt must not stand in for the failed save
    std::ofstream(std::filesystem::path(cache_ + L"\\2_b.txt"), std::ios::binary) << "stale";
    r = ReadAt(inbox, 1, id);
    ASSERT_TRUE(r);
    EXPECT_EQ(id, L"");
    ASSERT_EQ(r->attachments.GetCount(), 1);
    EXPECT_EQ(Read(std::filesystem::path(cache_ + L"\\1_a.txt")), "second");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(cache_ + L"\\2_b.txt")));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(cache_ + L"\\3_c.txt")));
}

// A mail whose attachment cannot be saved is not sent without it: the listing leaves it out
// and goes on with the folder, and lists it at the next session once it can be read.
TEST_F(OutlookMails, MailWithAnUnsavedAttachmentWaitsForTheNextListing)
{
    ExpectM2WaitsForTheNextListing("fault SaveAsFile E_FAIL at 2");
}

// So is one whose saved file is gone before the mail's text is made (a virus scanner removes
// it once it is written): the stand-in's save answers success and writes nothing.
TEST_F(OutlookMails, MailWithAnAttachmentFileGoneWaitsForTheNextListing)
{
    ExpectM2WaitsForTheNextListing("fault SaveAsFile null at 2");
}

void OutlookMails::ExpectM2WaitsForTheNextListing(const std::string& fault)
{
    const StoreText mails = StoreText()
                                .Folder(6)
                                .Item("mail", "M1", "Subject=one\n" + Attachment(1, "a.txt", "A"))
                                .Item("mail", "M2", "Subject=two\n" + Attachment(1, "b.txt", "B"))
                                .Item("mail", "M3", "Subject=three\n");
    StoreText faulty = mails;
    WriteStore(faulty.Line(fault));
    {
        OutlookMail inbox(2);
        PortableItemList list;
        ASSERT_EQ(inbox.GetModifiedItem(nullptr, 1, list), 0);
        std::vector<std::string> ids;
        for (const PortableItem& item : list)
            ids.push_back(item.luid);
        DiscardItemList(list);
        EXPECT_EQ(ids, (std::vector<std::string>{"M1", "M3"}));
        inbox.UpdateTimestamp();
    }
    WriteStore(mails);
    OutlookMail inbox(2);
    PortableItemList list;
    ASSERT_EQ(inbox.GetModifiedItem("20990101T000000Z", 1, list), 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_STREQ(list[0].luid, "M2");
    EXPECT_EQ(list[0].changeType, CHANGE_ADDED);
    ASSERT_NE(list[0].data, nullptr);
    EXPECT_NE(std::string(list[0].data).find("b.txt"), std::string::npos);
    DiscardItemList(list);
}

// Names from a received mail never leave the attachment folder: each entry carries a plain
// name and its file is in the folder under it; the folder's parent tree gets nothing else.
TEST_F(OutlookMails, HostileAttachmentNames)
{
    const std::string kNames[] = {"\\..\\..\\x", "..\\x", "C:x", "a/b", "CON", "x.", std::string(300, 'n') + ".txt",
                                  "..", "e.\\..\\f"};
    std::string lines;
    int n = 0;
    for (const std::string& name : kNames) {
        ++n;
        lines += Attachment(n, name, "content" + std::to_string(n));
    }
    WriteStore(StoreText().Folder(6).Item("mail", "M1", lines));
    OutlookMail inbox(2);
    std::wstring id;
    const Message r = ReadAt(inbox, 0, id);
    ASSERT_TRUE(r);
    EXPECT_EQ(id, L"M1");
    ASSERT_EQ(r->attachments.GetCount(), n);
    Strings expected = {"cache"};
    const std::wstring kPlain[] = {L"x", L"x", L"x", L"b", L"_CON", L"x", std::wstring(96, L'n') + L".txt",
                                   L"attachment", L"f"};
    int i = 0;
    for (const attachment_item& entry : r->attachments) {
        EXPECT_EQ(entry.fileName, kPlain[i]) << i;
        const std::wstring file = std::to_wstring(entry.number) + L"_" + entry.fileName;
        EXPECT_EQ(Read(std::filesystem::path(cache_ + L"\\" + file)), "content" + std::to_string(++i));
        expected.push_back("cache/" + std::string(file.begin(), file.end()));
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ParentTree(), expected);
}

const Strings kNewPuts = {
    "AlternateRecipientAllowed", "SentOnBehalfOfName", "AutoForwarded", "ReminderTime", "Categories",
    "DeferredDeliveryTime", "ExpiryTime", "Importance", "NoAging", "RemoteStatus", "MessageClass", "DeleteAfterSubmit",
    "BCC", "OriginatorDeliveryReportRequested", "CC", "ReadReceiptRequested", "To", "RecipientReassignmentProhibited",
    "ReminderOverrideDefault", "ReminderPlaySound", "ReminderSoundFile", "VotingOptions", "FlagDueBy",
    "VotingResponse", "IsIPFax", "Sensitivity", "Subject", "FlagRequest", "Mileage", "BillingInformation", "Companies",
    "InternetCodepage", "HasCoverSheet", "EnableSharedAttachments", "Permission", "PermissionService",
    "MarkForDownload", "FlagIcon", "SentOnBehalfOfName", "BodyFormat"};

// A record as our vMessage reader leaves it, with a few fields it never fills.
Message Parsed(int32_t bodyFormat)
{
    Message r(new MessageRecord());
    r->conversionMode = 2;
    r->to = L"ann@example.com";
    r->subject = L"Hi";
    r->importance = 2;
    r->senderAddress = L"eve@example.com";
    r->bodyFormat = bodyFormat;
    r->plainBody = L"plain";
    r->htmlBody = L"<p>html</p>";
    r->store37 = L"peer-uid";
    return r;
}

// A new item: Items.Add, the 41 puts in order (ExpiryTime only when set, one body by
// the format), the save, the move and the id read after it, read and without reminder.
TEST_F(OutlookMails, WriteNewItem)
{
    const struct {
        double expiry;
        int32_t bodyFormat;
        const char* senderName;
    } kCases[] = {{0.0, 2, ""}, {949998.0, 1, "Eve"}, {45300.5, 3, ""}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.bodyFormat);
        WriteStore(StoreText().Folder(6).Line(LogLine()));
        OutlookMail inbox(2);
        ClearLog();
        Message r = Parsed(c.bodyFormat);
        r->store9 = c.expiry;
        r->senderName = std::wstring(c.senderName, c.senderName + strlen(c.senderName));
        r->store4 = -1;
        const std::wstring id = inbox.WriteItem(r.get(), nullptr, nullptr);
        ASSERT_FALSE(id.empty());
        EXPECT_EQ(r->store37, id);
        Strings calls = Calls();
        const auto add = std::find(calls.begin(), calls.end(), "Add");
        const auto save = std::find(calls.begin(), calls.end(), "Save");
        ASSERT_TRUE(add != calls.end() && save != calls.end());
        Strings expected = kNewPuts;
        if (c.expiry == 0.0)
            expected.erase(std::find(expected.begin(), expected.end(), "ExpiryTime"));
        expected.push_back(c.bodyFormat == 2 ? "HTMLBody" : "Body");
        EXPECT_EQ(Strings(add + 1, save), expected);
        EXPECT_EQ(Strings(save, calls.end()),
                  (Strings{"Save", "Saved", "Move", "EntryID", "UnRead", "ReminderSet", "EntryID", "Close"}));
        const std::string narrow(id.begin(), id.end());
        EXPECT_EQ(StoredValue(narrow, "Subject"), "Hi");
        EXPECT_EQ(StoredValue(narrow, "UnRead"), "false");
        EXPECT_EQ(StoredValue(narrow, "ReminderSet"), "false");
        EXPECT_EQ(StoredValue(narrow, "SentOnBehalfOfName"), *c.senderName ? c.senderName : "eve@example.com");
        EXPECT_EQ(StoredValue(narrow, "HTMLBody"), c.bodyFormat == 2 ? "<p>html</p>" : "-");
        EXPECT_EQ(StoredValue(narrow, "Body"), c.bodyFormat == 2 ? "-" : "plain");
        const char* expiry = c.expiry == 0.0 ? "-" : c.expiry > 900000 ? "4501-01-01 00:00:00" : "2024-01-09 12:00:00";
        EXPECT_EQ(StoredValue(narrow, "ExpiryTime"), expiry);
        EXPECT_EQ(inbox.CountItems(), 1);
    }
}

// A rewrite puts only what a vMessage carries (what it lacks stays), keeps the reminder,
// marks the item read and is not moved; ids that name no mail item of the folder (unknown,
// another case, another folder) are gone with nothing written. A meeting item of the folder
// takes no vMessage: a phone's change to it, with a message or a status alone, is done with
// nothing written, so the phone's change counter moves on and the change is not fetched and
// refused again at every session.
TEST_F(OutlookMails, WriteExistingItem)
{
    const std::string kept = "Categories=Work\nMileage=12 km\nBillingInformation=B7\nReminderSet=true\n"
                             "FlagRequest=Follow up\nUnRead=true\nSubject=Old\n";
    WriteStore(StoreText()
                   .Folder(6)
                   .Item("mail", "M1", kept)
                   .Item("meeting", "G1", "Subject=Plan\n")
                   .Folder(4)
                   .Item("mail", "O1", "Subject=Out\n")
                   .Line(LogLine()));
    OutlookMail inbox(2);
    // an id the folder does not hold is gone; a meeting item it holds is answered, never taken
    // for gone (the engine would write the message again as new)
    const struct {
        const char* id;
        bool statusOnly;
        const wchar_t* answer;
        int flags;
    } targets[] = {{"ZZ", false, L"", kItemGone}, {"m1", false, L"", kItemGone}, {"O1", false, L"", kItemGone},
                   {"G1", false, L"G1", 0},       {"G1", true, L"G1", 0}};
    for (const auto& target : targets) {
        SCOPED_TRACE(std::string(target.id) + (target.statusOnly ? " status only" : ""));
        ClearLog();
        Message r = Parsed(1);
        if (target.statusOnly) {
            r->messageHeld = 0;
            r->heldByText = 0;
        }
        int flags = 0;
        EXPECT_EQ(inbox.WriteItem(r.get(), &flags, target.id), target.answer);
        EXPECT_EQ(flags, target.flags);
        EXPECT_EQ(CountCalls("Save"), 0u);
    }
    EXPECT_EQ(StoredValue("G1", "Subject"), "Plan");
    ClearLog();
    Message r = Parsed(1);
    EXPECT_EQ(inbox.WriteItem(r.get(), nullptr, "M1"), L"M1");
    Strings puts;
    for (const std::string& call : Calls())
        if (call != "Items" && call != "Count" && call != "Item" && call != "GetItemFromID" && call != "Parent" &&
            call != "EntryID" && call != "Session")
            puts.push_back(call);
    EXPECT_EQ(puts, (Strings{"SentOnBehalfOfName", "Importance", "BCC", "CC", "To", "Subject", "SentOnBehalfOfName",
                             "BodyFormat", "Body", "Save", "Saved", "UnRead", "Close"}));
    EXPECT_EQ(StoredValue("M1", "Subject"), "Hi");
    EXPECT_EQ(StoredValue("M1", "Categories"), "Work");
    EXPECT_EQ(StoredValue("M1", "Mileage"), "12 km");
    EXPECT_EQ(StoredValue("M1", "BillingInformation"), "B7");
    EXPECT_EQ(StoredValue("M1", "FlagRequest"), "Follow up");
    EXPECT_EQ(StoredValue("M1", "ReminderSet"), "true");
    EXPECT_EQ(StoredValue("M1", "UnRead"), "false");
}

// A phone's vMessage that held no message (no body frame, or an empty one) puts none of the
// message's fields over an existing mail: its recipients, subject, body and importance stay.
TEST_F(OutlookMails, AVMessageWithoutAMessageLeavesTheMail)
{
    const std::string mail = "Subject=Old\nTo=ann@example.com\nCC=ben@example.com\nBodyFormat=1\nBody=Hello\n"
                             "Importance=2\n";
    for (const char* envelope : {"BEGIN:VENV\r\nEND:VENV\r\n", "BEGIN:VENV\r\nBEGIN:VBODY\r\nEND:VBODY\r\nEND:VENV\r\n"}) {
        SCOPED_TRACE(envelope);
        WriteStore(StoreText().Folder(6).Item("mail", "M1", mail));
        OutlookMail inbox(2);
        std::vector<std::string> before;
        for (const char* property : {"Subject", "To", "CC", "Body", "Importance"})
            before.push_back(StoredValue("M1", property));
        void* parsed = inbox.ParseVObject((std::string("BEGIN:VMSG\r\nVERSION:1.1\r\n") + envelope + "END:VMSG\r\n").c_str());
        ASSERT_NE(parsed, nullptr);
        Message r(static_cast<MessageRecord*>(parsed));
        EXPECT_EQ(inbox.WriteItem(r.get(), nullptr, "M1"), L"M1");
        std::vector<std::string> after;
        for (const char* property : {"Subject", "To", "CC", "Body", "Importance"})
            after.push_back(StoredValue("M1", property));
        EXPECT_EQ(after, before);
        EXPECT_EQ(before[0], "Old");
    }
}

// A phone's message changes only the headers and the body it holds: each header or the body
// it leaves out stays as stored (High importance stays High, Cc, Bcc and Subject stay), and
// each it holds is put.
TEST_F(OutlookMails, APhonesMessageChangesOnlyWhatItHolds)
{
    const std::string stored = "Subject=Old\nTo=to1@example.com\nCC=cc1@example.com\nBCC=bcc1@example.com\n"
                               "Importance=2\nSentOnBehalfOfName=old@example.com\nBodyFormat=1\nBody=Hello\n";
    const std::vector<std::pair<std::string, const char*>> kLines = {
        {"From: <new@example.com>\r\n", "SentOnBehalfOfName"},
        {"To: <to2@example.com>\r\n", "To"},
        {"Cc: <cc2@example.com>\r\n", "CC"},
        {"Bcc: <bcc2@example.com>\r\n", "BCC"},
        {"Subject: New\r\n", "Subject"},
        {"Importance: Low\r\n", "Importance"},
        {"\r\nNew body\r\n", "Body"}, // the body part: the blank line and the text
    };
    // each row leaves out one line (or the body); -1 leaves out nothing
    for (int left = -1; left < int(kLines.size()); ++left) {
        SCOPED_TRACE(left < 0 ? "nothing left out" : kLines[size_t(left)].second);
        WriteStore(StoreText().Folder(6).Item("mail", "M1", stored));
        OutlookMail inbox(2);
        std::vector<std::string> before;
        for (const auto& line : kLines)
            before.push_back(StoredValue("M1", line.second));
        std::string message;
        for (size_t i = 0; i < kLines.size(); ++i)
            if (int(i) != left)
                message += kLines[i].first;
        void* parsed = inbox.ParseVObject(
            ("BEGIN:VMSG\r\nVERSION:1.1\r\nBEGIN:VENV\r\nBEGIN:VBODY\r\n" + message + "END:VBODY\r\nEND:VENV\r\nEND:VMSG\r\n")
                .c_str());
        ASSERT_NE(parsed, nullptr);
        Message r(static_cast<MessageRecord*>(parsed));
        EXPECT_EQ(inbox.WriteItem(r.get(), nullptr, "M1"), L"M1");
        for (size_t i = 0; i < kLines.size(); ++i) {
            SCOPED_TRACE(kLines[i].second);
            if (int(i) == left)
                EXPECT_EQ(StoredValue("M1", kLines[i].second), before[i]);
            else
                EXPECT_NE(StoredValue("M1", kLines[i].second), before[i]);
        }
    }
    // a message of an attachment alone holds no text: the body stays
    WriteStore(StoreText().Folder(6).Item("mail", "M1", stored));
    OutlookMail inbox(2);
    void* parsed = inbox.ParseVObject("BEGIN:VMSG\r\nVERSION:1.1\r\nBEGIN:VENV\r\nBEGIN:VBODY\r\nSubject: New\r\n"
                                      "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\n"
                                      "Content-Type: image/jpeg; name=\"p.jpg\"\r\nContent-Transfer-Encoding: base64\r\n"
                                      "\r\nQUJD\r\n--b1--\r\nEND:VBODY\r\nEND:VENV\r\nEND:VMSG\r\n");
    ASSERT_NE(parsed, nullptr);
    Message r(static_cast<MessageRecord*>(parsed));
    EXPECT_EQ(inbox.WriteItem(r.get(), nullptr, "M1"), L"M1");
    EXPECT_EQ(StoredValue("M1", "Subject"), "New");
    EXPECT_EQ(StoredValue("M1", "Body"), "Hello");
    EXPECT_EQ(StoredValue("M1", "BodyFormat"), "1");
}

// A mail read, sent as a vMessage, received back and written, three times over, keeps its
// body from the first cycle on: no line end is added on the way.
TEST_F(OutlookMails, AMailSyncedBackAndForthKeepsItsBody)
{
    const struct {
        const char* name;
        std::string body;
        const char* property;
    } kCases[] = {
        {"one line", "BodyFormat=1\nBody=Hello\n", "Body"},
        {"lines and an accent", "BodyFormat=1\nBody=Line 1\\r\\nLine 2 caf\u00e9\\r\\n\n", "Body"},
        {"html", "BodyFormat=2\nHTMLBody=<p>Hi</p>\n", "HTMLBody"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        WriteStore(StoreText().Folder(6).Item("mail", "M1", "Subject=Hi\nTo=ann@example.com\n" + c.body));
        OutlookMail inbox(2);
        const std::string before = StoredValue("M1", c.property);
        for (int cycle = 1; cycle <= 3; ++cycle) {
            const Message parsed = SentAndBack(inbox);
            ASSERT_TRUE(parsed);
            EXPECT_EQ(inbox.WriteItem(parsed.get(), nullptr, "M1"), L"M1");
            EXPECT_EQ(StoredValue("M1", c.property), before) << cycle;
        }
    }
}

// An attachment whose shown name the file could not take goes to the phone under that name
// whole and, the mail sent back, is found on the item: it is not attached a second time.
TEST_F(OutlookMails, AnAttachmentSyncedBackIsNotAttachedAgain)
{
    WriteStore(StoreText().Folder(6).Item("mail", "M1",
                                          "Subject=Hi\nBodyFormat=1\nBody=Hello\n"
                                          "Attachment.1.FileName=Minutes 10_30.txt\n"
                                          "Attachment.1.DisplayName=Minutes 10:30.txt\n"
                                          "Attachment.1.Position=0\nAttachment.1.Data=" + Base64("notes") + "\n"));
    OutlookMail inbox(2);
    for (int cycle = 1; cycle <= 2; ++cycle) {
        SCOPED_TRACE(cycle);
        const Message parsed = SentAndBack(inbox);
        ASSERT_TRUE(parsed);
        ASSERT_EQ(parsed->attachments.GetCount(), 1);
        EXPECT_EQ(parsed->attachments.begin()->displayName, L"Minutes 10:30.txt");
        EXPECT_EQ(inbox.WriteItem(parsed.get(), nullptr, "M1"), L"M1");
        EXPECT_EQ(StoredValue("M1", "Attachment.1.DisplayName"), "Minutes 10:30.txt");
        EXPECT_EQ(StoredValue("M1", "Attachment.1.Data"), Base64("notes"));
        EXPECT_EQ(StoredValue("M1", "Attachment.2.FileName"), "-");
    }
}

// E_ABORT ends the write unsaved and unclosed with the empty id; a failed Save closes the
// item without saving it and answers no id (none was read from Outlook).
TEST_F(OutlookMails, WriteFailures)
{
    const struct {
        const char* fault;
        size_t saves, closes;
    } kCases[] = {{"fault Subject E_ABORT", 0, 0}, {"fault Save E_FAIL", 1, 1}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.fault);
        WriteStore(StoreText().Folder(6).Line(c.fault).Line(LogLine()));
        OutlookMail inbox(2);
        ClearLog();
        Message r = Parsed(1);
        EXPECT_EQ(inbox.WriteItem(r.get(), nullptr, nullptr), L"");
        EXPECT_EQ(r->store37, L"");
        EXPECT_EQ(CountCalls("Save"), c.saves);
        EXPECT_EQ(CountCalls("Close"), c.closes);
        EXPECT_EQ(inbox.CountItems(), 0);
    }
}

// A new item saved but not moved into the folder (the move failing in any way, or Saved never
// coming true) is deleted and no id answered: its id names nothing of the folder, and a copy
// left outside would stay at every later session's retry. Once moved, the item's id is
// answered (one more read when the first fails), else the moved item is deleted too.
TEST_F(OutlookMails, FailuresAroundTheMove)
{
    const struct {
        std::vector<const char*> lines;
        bool kept;
        size_t closes;
    } kCases[] = {
        {{"fault Move E_ABORT"}, false, 0},
        {{"fault Move E_FAIL"}, false, 0},
        {{"fault Move null"}, false, 0},
        {{"unsaved always"}, false, 0},
        {{"fault UnRead E_ABORT"}, true, 0},
        // the Move reads the folder's EntryID first
        {{"fault EntryID E_FAIL at 2"}, true, 1},
        {{"fault EntryID E_FAIL at 2", "fault EntryID E_FAIL at 3"}, false, 0},
    };
    SavedWaitClock clock(OutlookMail::kSavedPollMs);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.lines.back());
        StoreText store = StoreText().Folder(6);
        for (const char* line : c.lines)
            store.Line(line);
        WriteStore(store.Line(LogLine()));
        OutlookMail inbox(2);
        ClearLog();
        Message r = Parsed(1);
        const std::wstring id = inbox.WriteItem(r.get(), nullptr, nullptr);
        EXPECT_EQ(CountCalls("Save"), 1u);
        EXPECT_EQ(CountCalls("Close"), c.closes);
        EXPECT_EQ(inbox.CountItems(), c.kept ? 1 : 0);
        EXPECT_EQ(id.empty(), !c.kept);
        EXPECT_EQ(r->store37, id);
        if (c.kept) {
            EXPECT_EQ(StoredValue(std::string(id.begin(), id.end()), "Subject"), "Hi");
        }
    }
}

void PutContent(const std::wstring& folder, int number, const std::wstring& name, const std::string& content)
{
    const std::wstring path = folder + L"\\" + std::to_wstring(number) + L"_" + name;
    std::ofstream(std::filesystem::path(path), std::ios::binary) << content;
}

attachment_item Entry(int number, const std::wstring& name)
{
    attachment_item entry;
    entry.fileName = name;
    entry.displayName = name;
    entry.number = number;
    return entry;
}

// Attachments come from their content files, equal names each from its own; the content
// files and the write's folder are gone afterwards and nothing else in the folder changed;
// a rewrite adds only what the item lacks; a refused Add costs only its attachment; a
// missing content file, or a peer's name that is no plain file name, saves nothing outside.
TEST_F(OutlookMails, WriteAttachments)
{
    // two entries of one name, each from its own content file
    {
        WriteStore(StoreText().Folder(6));
        OutlookMail inbox(2);
        PutContent(cache_, 1, L"a.txt", "one");
        PutContent(cache_, 2, L"a.txt", "two");
        Message r = Parsed(1);
        r->attachments.AddTail(Entry(1, L"a.txt"));
        r->attachments.AddTail(Entry(2, L"a.txt"));
        const std::wstring id = inbox.WriteItem(r.get(), nullptr, nullptr);
        const std::string narrow(id.begin(), id.end());
        EXPECT_EQ(StoredValue(narrow, "Attachment.1.Data"), Base64("one"));
        EXPECT_EQ(StoredValue(narrow, "Attachment.2.Data"), Base64("two"));
        EXPECT_EQ(ParentTree(), Strings{"cache"});
    }
    WriteStore(StoreText().Folder(6).Line("fault Add E_FAIL at 3").Line(LogLine()));
    std::ofstream(std::filesystem::path(cache_ + L"\\a.txt"), std::ios::binary) << "unrelated";
    OutlookMail inbox(2);
    auto write = [&](const char* existing) {
        PutContent(cache_, 1, L"a.txt", "one");
        PutContent(cache_, 2, L"a.txt", "two");
        PutContent(cache_, 3, L"CON", "three");
        Message r = Parsed(1);
        r->attachments.AddTail(Entry(1, L"a.txt"));
        r->attachments.AddTail(Entry(2, L"a.txt"));
        r->attachments.AddTail(Entry(3, L"..\\CON"));
        return inbox.WriteItem(r.get(), nullptr, existing);
    };
    const std::wstring id = write(nullptr);
    ASSERT_FALSE(id.empty());
    const std::string narrow(id.begin(), id.end());
    // Items.Add is the first Add: the second a.txt is refused
    EXPECT_EQ(StoredValue(narrow, "Attachment.1.Data"), Base64("one"));
    EXPECT_EQ(StoredValue(narrow, "Attachment.2.FileName"), "_CON");
    EXPECT_EQ(StoredValue(narrow, "Attachment.2.Data"), Base64("three"));
    EXPECT_EQ(ParentTree(), (Strings{"cache", "cache/a.txt"}));
    EXPECT_EQ(Read(std::filesystem::path(cache_ + L"\\a.txt")), "unrelated");

    // a.txt and _CON are there already
    EXPECT_EQ(write(narrow.c_str()), id);
    EXPECT_EQ(StoredValue(narrow, "Attachment.3.FileName"), "-");
    EXPECT_EQ(ParentTree(), (Strings{"cache", "cache/a.txt"}));

    ClearLog();
    PutContent(cache_, 1, L"b.txt", "kept");
    Message r = Parsed(1);
    r->attachments.AddTail(Entry(1, L"b.txt"));
    r->attachments.AddTail(Entry(2, L"missing.txt"));
    EXPECT_EQ(inbox.WriteItem(r.get(), nullptr, nullptr), L"");
    EXPECT_EQ(CountCalls("Save"), 0u);
    EXPECT_EQ(inbox.CountItems(), 1);
    EXPECT_EQ(Read(std::filesystem::path(cache_ + L"\\1_b.txt")), "kept");
}

// The walk lists mail and meeting items and passes over others; deletion takes only a mail
// or meeting item of the folder; an unknown id is Outlook's error; a parse never fails.
TEST_F(OutlookMails, StoreOperations)
{
    WriteStore(StoreText()
                   .Folder(6)
                   .Item("mail", "M1")
                   .Item("contact", "R1")
                   .Item("meeting", "G1")
                   .Folder(10)
                   .Item("contact", "C1"));
    OutlookMail inbox(2);
    EXPECT_STREQ(inbox.GetFirstItemSnap().itemId, "M1");
    EXPECT_STREQ(inbox.GetNextItemSnap().itemId, "");
    EXPECT_STREQ(inbox.GetNextItemSnap().itemId, "G1");
    EXPECT_EQ(inbox.DeleteItem("C1"), kItemGone);
    EXPECT_EQ(inbox.DeleteItem("R1"), kItemGone);
    EXPECT_EQ(inbox.CountItems(), 3);
    EXPECT_EQ(inbox.DeleteItem("G1"), 0);
    EXPECT_EQ(inbox.DeleteItem("M1"), 0);
    EXPECT_EQ(inbox.CountItems(), 1);
    EXPECT_EQ(inbox.DeleteItem("nothing"), kItemGone);
    OutlookContact contacts;
    EXPECT_EQ(contacts.CountItems(), 1);

    for (const char* text : {"", "garbage\r\n\x01", "BEGIN:VMSG\r\nBEGIN:VBODY\r\n"})
        EXPECT_EQ(inbox.ParseVObject(text), nullptr) << text;
    void* parsed = inbox.ParseVObject("BEGIN:VMSG\r\nBEGIN:VBODY\r\nSubject: x\r\n\r\nEND:VBODY\r\nEND:VMSG\r\n");
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(static_cast<MessageRecord*>(parsed)->conversionMode, 2);
    inbox.FreeRecord(parsed);
}

// Outlook resolves an entry id in either letter case; only the id as it stands names the item,
// so a look-up, a stamp, a deletion and a write all take another case for gone.
TEST_F(OutlookMails, AnIdInAnotherCaseIsGoneEverywhere)
{
    WriteStore(StoreText().Line("ids anycase").Folder(6).Item("mail", "AB1", "Subject=Old\n").Folder(10).Item(
        "contact", "CD1", "LastName=Kept\n"));
    // a read by id, as the contact and calendar stores make it, finds no item either
    OutlookContact contacts;
    void* contact = nullptr;
    EXPECT_THROW(contacts.ReadItemById("cd1", &contact), ComError);
    EXPECT_EQ(contact, nullptr);
    OutlookMail inbox(2);
    double stamp = 0;
    EXPECT_EQ(inbox.LookUpItem("ab1"), ItemPresence::Gone);
    EXPECT_FALSE(inbox.ReadItemStamp("ab1", stamp));
    EXPECT_EQ(inbox.DeleteItem("ab1"), kItemGone);
    Message r = Parsed(1);
    int flags = 0;
    EXPECT_EQ(inbox.WriteItem(r.get(), &flags, "ab1"), L"");
    EXPECT_EQ(flags, kItemGone);
    EXPECT_EQ(inbox.CountItems(), 1);
    EXPECT_EQ(StoredValue("AB1", "Subject"), "Old");
    // the id as it stands
    EXPECT_EQ(inbox.LookUpItem("AB1"), ItemPresence::Present);
    EXPECT_TRUE(inbox.ReadItemStamp("AB1", stamp));
    EXPECT_EQ(inbox.DeleteItem("AB1"), 0);
}

// Without an attachment folder a mail with attachments cannot be read whole (its read answers
// no id) and a write with attachments ends before anything is saved; no path at a drive's root
// is made.
TEST_F(OutlookMails, UnknownAttachmentFolder)
{
    WriteStore(StoreText().Folder(6).Item("mail", "M1", "Subject=Hi\n" + Attachment(1, "zz-unknown-folder.txt", "x"))
                   .Line(LogLine()));
    OutlookMail inbox(2); // its snapshot file is under the profile too
    wchar_t profile[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableW(L"VLT_PROFILE", profile, MAX_PATH);
    const std::wstring blocker = prefix_ + L"profile-file";
    std::ofstream(std::filesystem::path(blocker)) << "a file where the profile would be";
    SetEnvironmentVariableW(L"VLT_PROFILE", (blocker + L"\\profile").c_str());
    attachfiles::PinAttachmentFolder(L"");
    EXPECT_EQ(attachfiles::AttachmentFolder(), L"");

    std::wstring id;
    const Message r = ReadAt(inbox, 0, id);
    EXPECT_EQ(id, L"");
    EXPECT_EQ(r->attachments.GetCount(), 0);
    EXPECT_EQ(CountCalls("SaveAsFile"), 0u);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(L"\\1_zz-unknown-folder.txt")));

    ClearLog();
    Message w = Parsed(1);
    w->attachments.AddTail(Entry(1, L"zz-unknown-folder.txt"));
    EXPECT_EQ(inbox.WriteItem(w.get(), nullptr, nullptr), L"");
    EXPECT_EQ(CountCalls("Save"), 0u);
    EXPECT_EQ(inbox.CountItems(), 1);
    SetEnvironmentVariableW(L"VLT_PROFILE", length ? profile : nullptr);
}

// FormatVObject of both kinds, byte for byte: a record of the mail store's fields and one
// that carries its message as raw text.
// Outlook's reply-to names stay in their own field: the message sent on carries no
// In-Reply-To header made of display names.
TEST_F(OutlookMails, ReplyToNamesAreNoMessageId)
{
    WriteStore(StoreText().Folder(6).Item("mail", "M1", "Subject=Hi\nBody=plain\nBodyFormat=1\n"
                                                        "ReplyRecipientNames=Bob Lee; Carl\n"));
    OutlookMail inbox(2);
    std::wstring id;
    const Message r = ReadAt(inbox, 0, id);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->replyRecipientNames, L"Bob Lee; Carl");
    EXPECT_EQ(r->inReplyTo, L"");
    char* text = inbox.FormatVObject(r.get());
    ASSERT_NE(text, nullptr);
    const std::string message(text);
    inbox.FreeText(text);
    EXPECT_EQ(message.find("In-Reply-To"), std::string::npos) << message;
    EXPECT_EQ(message.find("Bob Lee"), std::string::npos) << message;
}

TEST_F(OutlookMails, FormatBothKinds)
{
    WriteStore(StoreText().Folder(6));
    OutlookMail inbox(2);
    Message fields = Parsed(1);
    fields->messageDate = 45293 + 9.0 / 24;
    fields->senderName = L"Eve";
    fields->htmlBody.clear();
    Message raw(new MessageRecord());
    raw->conversionMode = 1;
    raw->mimeText = "Subject: Raw\r\n\r\nAs it came\r\n";
    const struct {
        MessageRecord* record;
        const char* text;
    } kCases[] = {
        {fields.get(), "BEGIN:VMSG\r\nVERSION:1.0\r\nBEGIN:VENV\r\nBEGIN:VBODY\r\n"
                       "From: \"Eve\" <eve@example.com>\r\nTo: <ann@example.com>\r\nSubject: Hi\r\n"
                       "Date: Tue, 02 Jan 2024 09:00:00 +0000\r\nImportance: High\r\nMIME-Version: 1.0\r\n"
                       "Content-Type: text/plain;charset=\"us-ascii\"\r\nContent-Transfer-Encoding: 7bit\r\n\r\n"
                       "plain\r\n\r\nEND:VBODY\r\nEND:VENV\r\nEND:VMSG\r\n"},
        {raw.get(), "BEGIN:VMSG\r\nVERSION:1.0\r\nBEGIN:VENV\r\nBEGIN:VBODY\r\nSubject: Raw\r\n\r\nAs it came\r\n"
                    "\r\nEND:VBODY\r\nEND:VENV\r\nEND:VMSG\r\n"},
    };
    for (const auto& c : kCases) {
        char* text = inbox.FormatVObject(c.record);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text), c.text);
        inbox.FreeText(text);
    }
}

} // namespace mail_testing
