// The contact store against the stand-in: the read table both ways, the write with its guards,
// the deletion, the parse, and the mends (no blanking of what a card lacks, the look-up by id,
// the bounded Saved wait, a saved item after E_ABORT).

#include "outlook_fixture.h"

#include "anchor_time.h"
#include "btcoreapi/app_debug.h"
#include "item_snap.h"
#include "records/contact_record.h"
#include "seams/clock.h"
#include "testing/debug_capture.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

using namespace outlook_testing;

namespace {

// Every text row of the read, by Outlook's name, and the field it fills.
struct TextRow {
    const char* property;
    std::wstring& (*field)(ContactRecord&);
};
#define ROW(name, member) {name, [](ContactRecord& r) -> std::wstring& { return r.member; }}
const TextRow kTextRows[] = {
    ROW("AssistantName", assistantName), ROW("AssistantTelephoneNumber", assistantPhone),
    ROW("BusinessAddressCity", businessAddress.city), ROW("BusinessAddressCountry", businessAddress.country),
    ROW("BusinessAddressPostalCode", businessAddress.postalCode),
    ROW("BusinessAddressState", businessAddress.region),
    ROW("BusinessAddressStreet", businessAddress.street), ROW("HomeAddressCity", homeAddress.city),
    ROW("HomeAddressCountry", homeAddress.country), ROW("HomeAddressPostalCode", homeAddress.postalCode),
    ROW("HomeAddressState", homeAddress.region), ROW("HomeAddressStreet", homeAddress.street),
    ROW("OtherAddressCity", otherAddress.city), ROW("OtherAddressCountry", otherAddress.country),
    ROW("OtherAddressPostalCode", otherAddress.postalCode), ROW("OtherAddressState", otherAddress.region),
    ROW("OtherAddressStreet", otherAddress.street), ROW("BusinessAddress", businessAddressText),
    ROW("HomeAddress", homeAddressText), ROW("OtherAddress", otherAddressText),
    ROW("BusinessTelephoneNumber", businessPhone), ROW("Business2TelephoneNumber", business2Phone),
    ROW("CallbackTelephoneNumber", callbackPhone), ROW("CarTelephoneNumber", carPhone),
    ROW("CompanyName", companyName), ROW("Department", department),
    ROW("FullNameAndCompany", fullNameAndCompany), ROW("LastNameAndFirstName", lastNameAndFirstName),
    ROW("Email1Address", email1Address), ROW("Email2Address", email2Address),
    ROW("Email3Address", email3Address), ROW("Email1DisplayName", email1DisplayName),
    ROW("Email2DisplayName", email2DisplayName), ROW("Email3DisplayName", email3DisplayName),
    ROW("FileAs", fileAs), ROW("FirstName", firstName), ROW("PersonalHomePage", personalHomePage),
    ROW("HomeTelephoneNumber", homePhone), ROW("Home2TelephoneNumber", home2Phone),
    ROW("ISDNNumber", isdnNumber), ROW("LastName", lastName), ROW("ManagerName", managerName),
    ROW("MiddleName", middleName), ROW("MobileTelephoneNumber", mobilePhone), ROW("NickName", nickName),
    ROW("OfficeLocation", officeLocation), ROW("CompanyMainTelephoneNumber", companyMainPhone),
    ROW("OtherTelephoneNumber", otherPhone), ROW("PagerNumber", pager),
    ROW("PrimaryTelephoneNumber", primaryPhone), ROW("RadioTelephoneNumber", radioPhone),
    ROW("Spouse", spouse), ROW("TelexNumber", telexNumber), ROW("Title", title),
    ROW("TTYTDDTelephoneNumber", ttyTddPhone), ROW("Language", language), ROW("Categories", categories),
    ROW("Suffix", suffix), ROW("JobTitle", jobTitle), ROW("BusinessFaxNumber", businessFax),
    ROW("HomeFaxNumber", homeFax), ROW("BusinessHomePage", businessHomePage), ROW("Body", body),
    ROW("Profession", profession),
};
#undef ROW

// The 72 properties read, in read order.
const char* const kReadOrder[] = {
    "Anniversary", "AssistantName", "AssistantTelephoneNumber", "Birthday", "BusinessAddressCity",
    "BusinessAddressCountry", "BusinessAddressPostalCode", "BusinessAddressState", "BusinessAddressStreet",
    "HomeAddressCity", "HomeAddressCountry", "HomeAddressPostalCode", "HomeAddressState",
    "HomeAddressStreet", "OtherAddressCity", "OtherAddressCountry", "OtherAddressPostalCode",
    "OtherAddressState", "OtherAddressStreet", "BusinessAddress", "HomeAddress", "OtherAddress",
    "BusinessTelephoneNumber", "Business2TelephoneNumber", "CallbackTelephoneNumber", "CarTelephoneNumber",
    "CompanyName", "Department", "FullNameAndCompany", "LastNameAndFirstName", "Email1Address",
    "Email2Address", "Email3Address", "Email1DisplayName", "Email2DisplayName", "Email3DisplayName",
    "EntryID", "FileAs", "FirstName", "PersonalHomePage", "HomeTelephoneNumber", "Home2TelephoneNumber",
    "ISDNNumber", "LastModificationTime", "LastName", "ManagerName", "MiddleName", "MobileTelephoneNumber",
    "NickName", "OfficeLocation", "CompanyMainTelephoneNumber", "OtherTelephoneNumber", "PagerNumber",
    "PrimaryTelephoneNumber", "RadioTelephoneNumber", "Sensitivity", "Spouse", "TelexNumber", "Title",
    "TTYTDDTelephoneNumber", "Language", "Categories", "CreationTime", "Suffix", "JobTitle",
    "BusinessFaxNumber", "HomeFaxNumber", "BusinessHomePage", "Body", "Profession", "Gender",
    "SelectedMailingAddress",
};
static_assert(sizeof kReadOrder / sizeof kReadOrder[0] == 72, "the read has 72 rows");

std::wstring Wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

// A contact with a distinct value in every property.
std::string FullContact()
{
    std::string props;
    for (const TextRow& row : kTextRows)
        props += std::string(row.property) + "=v-" + row.property + "\n";
    return props + "Birthday=1970-05-17 00:00:00\nAnniversary=1999-09-09 "
                   "00:00:00\nSensitivity=2\nGender=1\n"
                   "SelectedMailingAddress=1\n";
}

bool SameDay(const PimSystemTime& t, int year, int month, int day)
{
    return t.wYear == year && t.wMonth == month && t.wDay == day;
}

bool operator==(const ContactAddress& a, const ContactAddress& b)
{
    return a.kind == b.kind && a.street == b.street && a.city == b.city && a.region == b.region &&
           a.postalCode == b.postalCode && a.country == b.country;
}

bool SameRecord(ContactRecord a, ContactRecord b)
{
    for (const TextRow& row : kTextRows)
        if (row.field(a) != row.field(b))
            return false;
    return a.homeAddress == b.homeAddress && a.businessAddress == b.businessAddress &&
           a.otherAddress == b.otherAddress && a.entryId == b.entryId && a.sensitivity == b.sensitivity &&
           a.gender == b.gender && a.selectedMailingAddress == b.selectedMailingAddress &&
           a.mailingAddressType == b.mailingAddressType && a.lastModified == b.lastModified && a.created == b.created &&
           std::memcmp(&a.birthday, &b.birthday, sizeof a.birthday) == 0 &&
           std::memcmp(&a.anniversary, &b.anniversary, sizeof a.anniversary) == 0;
}

std::vector<std::string> TimingLines(testing_support::DebugChannelCapture& capture)
{
    std::vector<std::string> lines;
    for (const std::string& line : capture.Lines())
        if (line.find("[gussing time]") != std::string::npos)
            lines.push_back(line);
    return lines;
}

class OutlookContacts : public LoggedStores {
protected:
    // Reads by position (byId false) or by id; the record, which the caller frees.
    std::unique_ptr<ContactRecord> ReadBoth(OutlookContact& store, bool byId, unsigned position, const char* id,
                                            std::wstring& result)
    {
        void* record = nullptr;
        result = byId ? store.ReadItemById(id, &record) : store.ReadItem(position, &record);
        return std::unique_ptr<ContactRecord>(static_cast<ContactRecord*>(record));
    }
};

// Every row both ways: the values land in their fields, the composed texts as the store gives
// them, the three kinds, the words and ";POSTAL"; the two reads give equal records.
TEST_F(OutlookContacts, ReadTableByPositionAndById)
{
    std::string body(100000, 'b');
    WriteStore(StoreText()
                   .Folder(10)
                   .Item("contact", "C0", "FirstName=first\n")
                   .Item("contact", "C1", FullContact() + "Body=" + body + "\n"));
    OutlookContact contact;
    std::unique_ptr<ContactRecord> records[2];
    for (int byId = 0; byId < 2; ++byId) {
        SCOPED_TRACE(byId);
        std::wstring id;
        records[byId] = ReadBoth(contact, byId != 0, 1, "C1", id);
        ASSERT_TRUE(records[byId]);
        EXPECT_EQ(id, L"C1");
        ContactRecord& r = *records[byId];
        for (const TextRow& row : kTextRows) {
            if (std::string(row.property) != "Body") {
                EXPECT_EQ(row.field(r), L"v-" + Wide(row.property)) << row.property;
            }
        }
        EXPECT_EQ(r.body, Wide(body));
        EXPECT_EQ(r.entryId, L"C1");
        EXPECT_EQ(r.businessAddress.kind, 1);
        EXPECT_EQ(r.homeAddress.kind, 0);
        EXPECT_EQ(r.otherAddress.kind, 2);
        EXPECT_TRUE(SameDay(r.birthday, 1970, 5, 17));
        EXPECT_TRUE(SameDay(r.anniversary, 1999, 9, 9));
        EXPECT_EQ(r.sensitivity, L"Private");
        EXPECT_EQ(r.gender, L"FEMALE");
        EXPECT_EQ(r.selectedMailingAddress, L"home");
        EXPECT_EQ(r.mailingAddressType, L";POSTAL");
        EXPECT_NE(r.created, 0.0);
        EXPECT_NE(r.lastModified, 0.0);
    }
    EXPECT_TRUE(SameRecord(*records[0], *records[1]));
}

// Every read failing with an ordinary error: each field keeps its reset value or the row's
// failure value; the rows all run, the item is closed and the result is empty (no EntryID).
// E_ABORT at row 10 or 49: the record as far as the rows before, no Close, empty result.
TEST_F(OutlookContacts, ReadFailuresAndAborts)
{
    StoreText failing;
    failing.Folder(10).Item("contact", "C1", FullContact());
    for (const char* property : kReadOrder)
        failing.Line(std::string("fault ") + property + " E_FAIL");
    WriteStore(failing.Line(LogLine()));
    for (int byId = 0; byId < 2; ++byId) {
        SCOPED_TRACE(byId);
        OutlookContact contact;
        ClearLog();
        std::wstring id;
        const auto r = ReadBoth(contact, byId != 0, 0, "C1", id);
        ASSERT_TRUE(r);
        EXPECT_EQ(id, L"");
        for (const TextRow& row : kTextRows)
            EXPECT_EQ(row.field(*r), L"") << row.property;
        EXPECT_TRUE(SameDay(r->birthday, 1899, 12, 30));
        EXPECT_TRUE(SameDay(r->anniversary, 1899, 12, 30));
        EXPECT_EQ(r->sensitivity, L"");
        EXPECT_EQ(r->gender, L"Unspecified");
        EXPECT_EQ(r->selectedMailingAddress, L"none");
        EXPECT_EQ(r->mailingAddressType, L";POSTAL");
        EXPECT_EQ(r->businessAddress.kind, 1);
        EXPECT_EQ(r->otherAddress.kind, 2);
        EXPECT_EQ(CountCalls("Close"), 1u);
        EXPECT_EQ(CountCalls("SelectedMailingAddress"), 1u);
    }

    const struct {
        const char* property;
        const char* lastRead;
        const char* firstUnread;
        int otherKind;
    } kAborts[] = {
        {"HomeAddressCity", "BusinessAddressStreet", "HomeAddressCountry", 0},
        {"NickName", "MobileTelephoneNumber", "OfficeLocation", 2},
    };
    for (const auto& a : kAborts) {
        WriteStore(StoreText()
                       .Folder(10)
                       .Item("contact", "C1", FullContact())
                       .Line(std::string("fault ") + a.property + " E_ABORT")
                       .Line(LogLine()));
        for (int byId = 0; byId < 2; ++byId) {
            SCOPED_TRACE(std::string(a.property) + (byId ? " by id" : " by position"));
            OutlookContact contact;
            ClearLog();
            std::wstring id;
            const auto r = ReadBoth(contact, byId != 0, 0, "C1", id);
            ASSERT_TRUE(r);
            EXPECT_EQ(id, L"");
            EXPECT_EQ(CountCalls("Close"), 0u);
            EXPECT_EQ(r->mailingAddressType, L"");
            EXPECT_EQ(r->businessAddress.kind, 1);
            EXPECT_EQ(r->otherAddress.kind, a.otherKind);
            for (const TextRow& row : kTextRows) {
                const std::string name = row.property;
                if (name == a.lastRead) {
                    EXPECT_EQ(row.field(*r), L"v-" + Wide(name));
                }
                if (name == a.firstUnread) {
                    EXPECT_EQ(row.field(*r), L"");
                }
            }
            EXPECT_EQ(CountCalls(a.firstUnread), 0u);
        }
    }
}

// Dates split by the calendar: Outlook's "none" date, the two ends of the range, NaN and a
// failed read; gender and mailing-address numbers to words; a Body cut at its first NUL;
// EntryID or Close failing.
TEST_F(OutlookContacts, ReadConversions)
{
    const struct {
        const char* birthday;
        int year, month, day;
    } kDates[] = {
        {"", 4501, 1, 1}, // unset: Outlook's 949998.0
        {"2958465.5", 9999, 12, 31},
        {"2958466.0", 0xFFFF, 0xFFFF, 0xFFFF}, // the year 10000
        {"-657434", 100, 1, 1},
        {"-657435", 0xFFFF, 0xFFFF, 0xFFFF},
        {"nan", 0xFFFF, 0xFFFF, 0xFFFF},
    };
    const struct {
        int gender;
        const wchar_t* word;
        int mailing;
        const wchar_t* mailingWord;
    } kWords[] = {
        {2, L"MALE", 0, L"none"},         {1, L"FEMALE", 1, L"home"},      {0, L"Unspecified", 2, L"business"},
        {5, L"Unspecified", 3, L"other"}, {0, L"Unspecified", 7, L"none"},
    };
    StoreText store;
    store.Folder(10);
    for (size_t i = 0; i < std::size(kDates); ++i)
        store.Item("contact", "D" + std::to_string(i),
                   kDates[i].birthday[0] ? std::string("Birthday=") + kDates[i].birthday + "\n" : "");
    for (size_t i = 0; i < std::size(kWords); ++i)
        store.Item("contact", "W" + std::to_string(i),
                   "Gender=" + std::to_string(kWords[i].gender) +
                       "\nSelectedMailingAddress=" + std::to_string(kWords[i].mailing) + "\n");
    store.Item("contact", "N", "Body=before\\0after\n");
    WriteStore(store);
    {
        OutlookContact contact;
        unsigned at = 0;
        for (const auto& d : kDates) {
            SCOPED_TRACE(d.birthday);
            std::wstring id;
            const auto r = ReadBoth(contact, false, at++, nullptr, id);
            ASSERT_TRUE(r);
            EXPECT_TRUE(SameDay(r->birthday, d.year, d.month, d.day))
                << r->birthday.wYear << "-" << r->birthday.wMonth << "-" << r->birthday.wDay;
            EXPECT_TRUE(SameDay(r->anniversary, 4501, 1, 1));
        }
        for (const auto& w : kWords) {
            std::wstring id;
            const auto r = ReadBoth(contact, false, at++, nullptr, id);
            ASSERT_TRUE(r);
            EXPECT_EQ(r->gender, w.word);
            EXPECT_EQ(r->selectedMailingAddress, w.mailingWord);
            EXPECT_EQ(r->mailingAddressType, L";POSTAL");
        }
        std::wstring id;
        EXPECT_EQ(ReadBoth(contact, false, at, nullptr, id)->body, L"before");
    }

    // a failed Birthday read splits 0.0; a failed EntryID read still closes, with an empty
    // result; a failing Close raises after the record was handed over
    WriteStore(StoreText()
                   .Folder(10)
                   .Item("contact", "C1", "FirstName=Anna\n")
                   .Line("fault Birthday E_FAIL")
                   .Line("fault EntryID E_FAIL at 1")
                   .Line("fault Close E_FAIL at 2")
                   .Line(LogLine()));
    OutlookContact contact;
    std::wstring id;
    auto r = ReadBoth(contact, false, 0, nullptr, id);
    EXPECT_EQ(id, L"");
    EXPECT_TRUE(SameDay(r->birthday, 1899, 12, 30));
    EXPECT_EQ(r->firstName, L"Anna");
    EXPECT_EQ(CountCalls("Close"), 1u);
    void* record = nullptr;
    try {
        contact.ReadItem(0, &record);
        ADD_FAILURE() << "Close failed silently";
    } catch (const ComError& error) {
        EXPECT_EQ(uint32_t(error.Code()), 0x80004005u);
    }
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(static_cast<ContactRecord*>(record)->entryId, L"C1");
    contact.FreeRecord(record);
}

// By id: a null id or a store without folder calls nothing; an unknown id and a distribution
// list raise E_POINTER; a contact in another contacts folder is read, one in a folder of other
// items is not. By position: an empty folder, past Count, and a list at 3 of 10; the position
// is reached by Item, never by a walk.
TEST_F(OutlookContacts, FindingTheItem)
{
    StoreText store;
    store.Folder(10);
    for (int i = 0; i < 10; ++i)
        store.Item(i == 3 ? "distlist" : "contact", "P" + std::to_string(i), "FirstName=n" + std::to_string(i) + "\n");
    store.Folder(101).Item("contact", "X1", "FirstName=other\n");
    store.text = std::string("folder 101 2\n") + store.text;
    store.Folder(102).Item("contact", "X2", "FirstName=wrong\n");
    store.text = std::string("folder 102 0\n") + store.text;
    WriteStore(store.Line(LogLine()));
    std::wstring id;
    {
        OutlookContact contact;
        ClearLog();
        EXPECT_FALSE(ReadBoth(contact, true, 0, nullptr, id));
        EXPECT_EQ(id, L"");
        EXPECT_TRUE(Calls().empty());

        auto code = [](const std::function<void()>& call) -> uint32_t {
            try {
                call();
            } catch (const ComError& error) {
                return uint32_t(error.Code());
            }
            return 0;
        };
        for (const char* bad : {"NOPE", "P3"}) {
            void* record = nullptr;
            EXPECT_EQ(code([&] { contact.ReadItemById(bad, &record); }), 0x80004003u) << bad;
            EXPECT_EQ(record, nullptr);
        }
        auto r = ReadBoth(contact, true, 0, "X1", id);
        ASSERT_TRUE(r);
        EXPECT_EQ(id, L"X1");
        EXPECT_EQ(r->firstName, L"other");
        EXPECT_FALSE(ReadBoth(contact, true, 0, "X2", id));
        EXPECT_EQ(id, L"");

        ClearLog();
        for (unsigned position : {2u, 4u, 9u}) {
            r = ReadBoth(contact, false, position, nullptr, id);
            ASSERT_TRUE(r);
            EXPECT_EQ(r->firstName, L"n" + std::to_wstring(position));
        }
        for (unsigned position : {3u, 10u, 4000u}) {
            EXPECT_FALSE(ReadBoth(contact, false, position, nullptr, id));
            EXPECT_EQ(id, L"");
        }
        EXPECT_EQ(CountCalls("GetNext"), 0u);
        EXPECT_EQ(CountCalls("GetFirst"), 0u);
        EXPECT_EQ(CountCalls("Item"), 4u);
    }

    // the stand-in reads its store file again once no object of it lives
    WriteStore(StoreText().Line(LogLine()));
    {
        OutlookContact empty;
        EXPECT_FALSE(ReadBoth(empty, false, 0, nullptr, id));
        EXPECT_EQ(id, L"");
    }

    WriteStore(StoreText().Line("fault GetDefaultFolder E_FAIL").Line(LogLine()));
    {
        OutlookContact noFolder;
        ClearLog();
        EXPECT_FALSE(ReadBoth(noFolder, true, 0, "X1", id));
        EXPECT_FALSE(ReadBoth(noFolder, false, 0, nullptr, id));
        EXPECT_TRUE(Calls().empty());
    }

    // E_ABORT before the record exists reaches the caller
    WriteStore(StoreText().Folder(10).Item("contact", "C1").Line("fault GetItemFromID E_ABORT"));
    OutlookContact aborted;
    void* record = nullptr;
    try {
        aborted.ReadItemById("C1", &record);
        ADD_FAILURE() << "E_ABORT was dropped";
    } catch (const ComError& error) {
        EXPECT_EQ(uint32_t(error.Code()), 0x80004004u);
    }
    EXPECT_EQ(record, nullptr);
}

// The puts of a write in their order, for an all-empty record on a new item: no date, every
// text a card carries (the mailing address from the other block; the others keep Outlook's
// defaults), UnRead, Save, Saved, EntryID, Close.
TEST_F(OutlookContacts, WriteCallLogOfAnEmptyRecord)
{
    WriteStore(StoreText().Line(LogLine()));
    OutlookContact contact;
    ClearLog();
    ContactRecord record;
    const std::wstring id = contact.WriteItem(&record, nullptr, nullptr);
    EXPECT_EQ(id.size(), 48u);
    EXPECT_EQ(record.entryId, id);
    const std::vector<std::string> expected = {
        "CreateItem", "CompanyName", "HomeAddressCity", "HomeAddressCountry", "HomeAddressPostalCode",
        "HomeAddressState", "HomeAddressStreet", "BusinessAddressCity", "BusinessAddressCountry",
        "BusinessAddressPostalCode", "BusinessAddressState", "BusinessAddressStreet", "OtherAddressCity",
        "OtherAddressCountry", "OtherAddressPostalCode", "OtherAddressState", "OtherAddressStreet",
        "SelectedMailingAddress", "MailingAddressCity", "MailingAddressCountry", "MailingAddressPostalCode",
        "MailingAddressState", "MailingAddressStreet", "AssistantName", "Department", "Email1Address",
        "Email2Address", "Email3Address", "PersonalHomePage", "ManagerName", "FirstName", "MiddleName",
        "LastName", "FileAs", "OfficeLocation", "HomeTelephoneNumber", "Home2TelephoneNumber",
        "BusinessTelephoneNumber", "Business2TelephoneNumber", "CarTelephoneNumber", "MobileTelephoneNumber",
        "ISDNNumber", "OtherTelephoneNumber", "PagerNumber", "PrimaryTelephoneNumber", "Spouse", "NickName",
        "Title", "JobTitle", "BusinessFaxNumber", "HomeFaxNumber", "Suffix", "BusinessHomePage", "Body",
        "Profession", "Gender", "UnRead", "Save", "Saved", "EntryID", "Close",
    };
    EXPECT_EQ(Calls(), expected);
    const std::string narrow(id.begin(), id.end());
    EXPECT_EQ(StoredValue(narrow, "Gender"), "0");
    EXPECT_EQ(StoredValue(narrow, "SelectedMailingAddress"), "0");
    EXPECT_EQ(StoredValue(narrow, "UnRead"), "false");
}

// Dates are put at 00:00 only when they make a date; the mailing-address word chooses the value
// and the block; the gender word its value. Each row of the tables is one new item.
TEST_F(OutlookContacts, WriteConversions)
{
    WriteStore(StoreText());
    OutlookContact contact;
    const struct {
        uint16_t y, m, d;
        const char* stored;
    } kDates[] = {
        {2000, 2, 29, "2000-02-29 00:00:00"},
        {1990, 2, 29, "-"},
        {2001, 13, 1, "-"},
        {2001, 4, 31, "-"},
        {99, 1, 1, "-"},
        {0, 0, 0, "-"},
        {0xFFFF, 0xFFFF, 0xFFFF, "-"},
    };
    for (const auto& d : kDates) {
        ContactRecord record;
        record.birthday = PimSystemTime{d.y, d.m, 0, d.d, 13, 45, 10, 0};
        const std::wstring id = contact.WriteItem(&record, nullptr, nullptr);
        EXPECT_EQ(StoredValue(std::string(id.begin(), id.end()), "Birthday"), d.stored) << d.y << "-" << d.m;
    }
    const struct {
        const wchar_t* word;
        const char* value;
        const char* city;
    } kMailing[] = {
        {L"business", "2", "b-city"}, {L"home", "1", "h-city"}, {L"other", "3", "o-city"}, {L"none", "0", "-"},
        {L"Business", "0", "o-city"}, {L"HOME", "0", "o-city"}, {L"", "0", "o-city"},
    };
    for (const auto& m : kMailing) {
        ContactRecord record;
        record.selectedMailingAddress = m.word;
        record.businessAddress.city = L"b-city";
        record.homeAddress.city = L"h-city";
        record.otherAddress.city = L"o-city";
        const std::string id = pimengine::NarrowText(contact.WriteItem(&record, nullptr, nullptr));
        EXPECT_EQ(StoredValue(id, "SelectedMailingAddress"), m.value);
        EXPECT_EQ(StoredValue(id, "MailingAddressCity"), m.city);
    }
    const struct {
        const wchar_t* word;
        const char* value;
    } kGender[] = {
        {L"MALE", "2"},   {L"FEMALE", "1"}, {L"", "0"},        {L"Unspecified", "0"}, {L"male", "0"},
        {L"Female", "0"}, {L" MALE", "0"},  {L"FEMALE ", "0"}, {L"M", "0"},           {L"F", "0"},
    };
    for (const auto& g : kGender) {
        ContactRecord record;
        record.gender = g.word;
        const std::string id = pimengine::NarrowText(contact.WriteItem(&record, nullptr, nullptr));
        EXPECT_EQ(StoredValue(id, "Gender"), g.value);
    }
}

// Guards of the write: E_ABORT ends it unsaved with an empty result (no trace line before Body,
// one at Body); an ordinary error loses one property; an error of the unguarded mailing-address
// put or of Save skips the rest and closes without saving: the item stays as it was and the
// empty id answers the failure, never the record's previous EntryID. The trace lines' bytes,
// with their seconds from the clock.
TEST_F(OutlookContacts, WriteGuardsAndTraces)
{
    const unsigned long narrow = APPDEBUG_NARROW;
    testing_support::SetEnableAppDebug(&narrow);
    AppDebugReadSetting();
    seams::ManualClock clock;
    seams::SetClock(&clock);
    testing_support::DebugChannelCapture capture;
    struct Restore {
        ~Restore()
        {
            seams::SetClock(nullptr);
            testing_support::SetEnableAppDebug(nullptr);
            AppDebugReadSetting();
        }
    } restore;

    // result: "" failed, "C1" read back
    const struct {
        const char* fault;
        const char* result;
        size_t traces;
        size_t saves;
        size_t closes;
        const char* lastName;
        const char* lost;
        const char* kept;
    } kCases[] = {
        {"Department E_ABORT", "", 0, 0, 0, "before", "AssistantName", nullptr},
        {"NickName E_ABORT", "", 0, 0, 0, "before", "Spouse", nullptr},
        {"Body E_ABORT", "", 1, 0, 0, "before", "BusinessHomePage", nullptr},
        {"HomeAddressCountry E_FAIL", "C1", 2, 1, 1, "after", "HomeAddressCountry", "HomeAddressPostalCode"},
        {"TelexNumber E_FAIL", "C1", 2, 1, 1, "after", "TelexNumber", "Spouse"},
        // the close saves nothing of a write that failed before its Save, or at it
        {"SelectedMailingAddress E_FAIL", "", 0, 0, 1, "before", "OtherAddressStreet", nullptr},
        {"Save E_FAIL", "", 2, 1, 1, "before", "Profession", nullptr},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.fault);
        WriteStore(StoreText()
                       .Folder(10)
                       .Item("contact", "C1", "LastName=before\n")
                       .Line(std::string("fault ") + c.fault)
                       .Line(LogLine()));
        OutlookContact contact;
        ClearLog();
        capture.Clear();
        ContactRecord record;
        record.entryId = L"old";
        for (const TextRow& row : kTextRows)
            row.field(record) = L"w-" + Wide(row.property);
        record.lastName = L"after";
        record.selectedMailingAddress = L"other";
        EXPECT_EQ(contact.WriteItem(&record, nullptr, "C1"), Wide(c.result));
        EXPECT_EQ(TimingLines(capture).size(), c.traces) << capture.Text();
        EXPECT_EQ(CountCalls("Save"), c.saves);
        EXPECT_EQ(CountCalls("Close"), c.closes);
        if (c.lost) {
            EXPECT_EQ(StoredValue("C1", c.lost), "-");
        }
        if (c.kept) {
            EXPECT_EQ(StoredValue("C1", c.kept), std::string("w-") + c.kept);
        }
        EXPECT_EQ(StoredValue("C1", "LastName"), c.lastName);
    }

    // the seconds from the start to Body, then those of the Body put
    WriteStore(StoreText().Folder(10).Item("contact", "C1", ""));
    OutlookContact contact;
    capture.Clear();
    clock.Advance(5500);
    ContactRecord record;
    EXPECT_EQ(contact.WriteItem(&record, nullptr, "C1"), L"C1");
    const std::vector<std::string> lines = TimingLines(capture);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[gussing time][before body] 0\r\n");
    EXPECT_EQ(lines[1], "[gussing time][body] 0\r\n");
}

// Saved never true: the wait ends on the clock seam after its bound. Save wrote the item all the
// same: a new contact's id is answered, so the next session does not add it a second time; a
// rewrite counts as an ordinary failure, closed, answering no id (not the record's previous one).
TEST_F(OutlookContacts, SavedWaitIsBounded)
{
    outlook_testing::SavedWaitClock clock(OutlookContact::kSavedPollMs);
    WriteStore(StoreText().Folder(10).Item("contact", "C1", "").Line("unsaved always").Line(LogLine()));
    {
        OutlookContact contact;
        ClearLog();
        ContactRecord record;
        record.entryId = L"old";
        EXPECT_EQ(contact.WriteItem(&record, nullptr, "C1"), L"");
        EXPECT_EQ(CountCalls("Close"), 1u);
        EXPECT_GE(clock.NowMs(), uint64_t(OutlookContact::kSavedWaitMs));
        EXPECT_GE(CountCalls("Saved"), 2u);

        const uint64_t before = clock.NowMs();
        ContactRecord added;
        added.lastName = L"new";
        const std::wstring id = contact.WriteItem(&added, nullptr, nullptr);
        EXPECT_FALSE(id.empty());
        EXPECT_EQ(added.entryId, id);
        EXPECT_EQ(contact.CountItems(), 2);
        EXPECT_GE(clock.NowMs() - before, uint64_t(OutlookContact::kSavedWaitMs));
    }
}

// A rewrite leaves alone what a vCard never carries (display names, categories, the numbers the
// reader does not take) and what the card does not hold a line for; what it holds is put.
TEST_F(OutlookContacts, RewriteKeepsWhatACardLacks)
{
    WriteStore(StoreText()
                   .Folder(10)
                   .Item("distlist", "L1")
                   .Item("contact", "C1",
                         "Language=de\nCategories=Family\nEmail1DisplayName=Anna "
                         "B\nCompanyMainTelephoneNumber=1\n"
                         "CallbackTelephoneNumber=2\nAssistantTelephoneNumber="
                         "3\nRadioTelephoneNumber=4\n"
                         "TelexNumber=5\nTTYTDDTelephoneNumber=6\nPagerNumber="
                         "7\nCompanyName=Acme\n"
                         "Birthday=1970-05-17 00:00:00\nMobileTelephoneNumber=0\n"));
    OutlookContact contact;
    void* parsed = contact.ParseVObject("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Berg;Anna\r\nTEL;"
                                        "CELL:+49 170 1\r\nEND:VCARD\r\n");
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(contact.WriteItem(parsed, nullptr, "C1"), L"C1");
    contact.FreeRecord(parsed);
    const struct {
        const char* property;
        const char* value;
    } kAfter[] = {
        {"Language", "de"},
        {"Categories", "Family"},
        {"Email1DisplayName", "Anna B"},
        {"CompanyMainTelephoneNumber", "1"},
        {"CallbackTelephoneNumber", "2"},
        {"AssistantTelephoneNumber", "3"},
        {"RadioTelephoneNumber", "4"},
        {"TelexNumber", "5"},
        {"TTYTDDTelephoneNumber", "6"},
        {"Birthday", "1970-05-17 00:00:00"},
        {"PagerNumber", "7"},
        {"CompanyName", "Acme"},
        {"MobileTelephoneNumber", "+49 170 1"},
        {"FirstName", "Anna"},
        {"LastName", "Berg"},
    };
    for (const auto& a : kAfter)
        EXPECT_EQ(StoredValue("C1", a.property), a.value) << a.property;

    // a new item gets every put but the empty texts a card lacks, which keep Outlook's default
    ContactRecord record;
    record.email1DisplayName = L"shown";
    const std::string id = pimengine::NarrowText(contact.WriteItem(&record, nullptr, nullptr));
    EXPECT_EQ(StoredValue(id, "Email1DisplayName"), "shown");
    EXPECT_EQ(StoredValue(id, "TelexNumber"), "-");
}

// A new contact from a phone's card keeps Outlook's defaults for what the card did not hold:
// without FN, File As comes from the name; no card carries an e-mail's display name.
TEST_F(OutlookContacts, NewContactKeepsOutlooksDefaults)
{
    WriteStore(StoreText());
    OutlookContact contact;
    const struct {
        const char* name;
        const char* card;
        const char* fileAs;
        const char* shown;
    } cases[] = {
        {"no FN", "N:Berg;Anna\r\nEMAIL;INTERNET:anna@example.org\r\n", "Berg, Anna", "Anna Berg (anna@example.org)"},
        {"FN", "N:Berg;Anna\r\nFN:Anna B.\r\nEMAIL;INTERNET:anna@example.org\r\n", "Anna B.",
         "Anna Berg (anna@example.org)"},
        {"FN present but empty", "N:Berg;Anna\r\nFN:\r\n", "", "-"},
        {"company alone", "ORG:Acme\r\nEMAIL;INTERNET:desk@acme\r\n", "Acme", "desk@acme"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string card = std::string("BEGIN:VCARD\r\nVERSION:2.1\r\n") + c.card + "END:VCARD\r\n";
        void* parsed = contact.ParseVObject(card.c_str());
        ASSERT_NE(parsed, nullptr);
        const std::string id = pimengine::NarrowText(contact.WriteItem(parsed, nullptr, nullptr));
        contact.FreeRecord(parsed);
        EXPECT_EQ(StoredValue(id, "FileAs"), c.fileAs);
        EXPECT_EQ(StoredValue(id, "Email1DisplayName"), c.shown);
    }
}

// The item to rewrite is found by GetItemFromID, only as a contact of the store folder with
// exactly that id: an unknown id, another case of it, a list, or a contact elsewhere answer the
// id with nothing written; an E_ABORT after a new item's Save keeps the item when its id can
// still be read, and deletes it otherwise.
TEST_F(OutlookContacts, WriteFindsItsItemAndKeepsASavedOne)
{
    StoreText store;
    store.Folder(10).Item("distlist", "L1").Item("contact", "c00000001", "LastName=x\n");
    store.Folder(101).Item("contact", "X1", "LastName=elsewhere\n");
    store.text = "folder 101 2\n" + store.text;
    WriteStore(store.Line(LogLine()));
    {
        OutlookContact contact;
        for (const char* id : {"NOPE", "C00000001", "L1", "X1", ""}) {
            ContactRecord record;
            record.lastName = L"changed";
            ClearLog();
            int flags = 0;
            EXPECT_EQ(contact.WriteItem(&record, &flags, id), L"") << id;
            EXPECT_EQ(flags, kItemGone) << id;
            EXPECT_EQ(CountCalls("Save"), 0u) << id;
        }
        EXPECT_EQ(StoredValue("X1", "LastName"), "elsewhere");
        ContactRecord record;
        record.lastName = L"changed";
        EXPECT_EQ(contact.WriteItem(&record, nullptr, "c00000001"), L"c00000001");
        EXPECT_EQ(StoredValue("c00000001", "LastName"), "changed");
        EXPECT_EQ(CountCalls("GetNext"), 0u);
    }

    const struct {
        const char* faults;
        bool kept;
    } kAborts[] = {
        {"fault Saved E_ABORT", true},
        {"fault Saved E_ABORT\nfault EntryID E_ABORT", false},
    };
    for (const auto& a : kAborts) {
        SCOPED_TRACE(a.faults);
        WriteStore(StoreText().Line(a.faults));
        OutlookContact contact;
        ContactRecord record;
        record.lastName = L"new";
        const std::wstring id = contact.WriteItem(&record, nullptr, nullptr);
        EXPECT_EQ(id.empty(), !a.kept);
        EXPECT_EQ(contact.CountItems(), a.kept ? 1 : 0);
    }

    // a new contact whose Save failed is not saved by the close: nothing is left to be listed
    WriteStore(StoreText().Line("fault Save E_FAIL").Line(LogLine()));
    OutlookContact contact;
    ContactRecord record;
    record.lastName = L"new";
    record.entryId = L"peer-uid";
    ClearLog();
    EXPECT_EQ(contact.WriteItem(&record, nullptr, nullptr), L"");
    EXPECT_EQ(CountCalls("Close"), 1u);
    EXPECT_EQ(contact.CountItems(), 0);
}

// DeleteItem takes a peer's id: only a contact of the store folder goes; a list, a contact
// elsewhere, any other item and an unknown id are no contact of the store: gone, untouched;
// without folder 1.
TEST_F(OutlookContacts, DeleteOnlyAContactOfTheFolder)
{
    StoreText store;
    store.Folder(10).Item("contact", "C1").Item("distlist", "L1");
    store.Folder(101).Item("contact", "X1");
    store.text = "folder 101 2\n" + store.text;
    store.Folder(9).Item("appointment", "A1");
    WriteStore(store);
    {
        OutlookContact contact;
        for (const char* other : {"L1", "X1", "A1"})
            EXPECT_EQ(contact.DeleteItem(other), kItemGone) << other;
        EXPECT_EQ(contact.CountItems(), 2);
        EXPECT_EQ(contact.DeleteItem("C1"), 0);
        EXPECT_EQ(contact.CountItems(), 1);
        EXPECT_EQ(StoredValue("X1", "EntryID"), "X1");
        EXPECT_EQ(StoredValue("C1", "EntryID"), "-");
        EXPECT_EQ(contact.DeleteItem("NOPE"), kItemGone);
        EXPECT_EQ(contact.DeleteItem("C1"), kItemGone);
    }

    WriteStore(StoreText().Line("fault GetDefaultFolder E_FAIL"));
    OutlookContact noFolder;
    EXPECT_EQ(noFolder.DeleteItem("C1"), 1);
}

// ParseVObject answers null for a text that is not one card: an empty record would be
// written over the stored contact.
TEST_F(OutlookContacts, ParseRefusesWhatIsNoCard)
{
    WriteStore(StoreText());
    OutlookContact contact;
    for (const char* text : {"", "not a card", "BEGIN:VCARD\nN:Berg;Anna\nEND:VCARD\n",
                             "BEGIN:VCARD\r\nN:Berg;Anna\r\nBDAY:19700517\r\nEND:VCARD\r\n"}) {
        auto* record = static_cast<ContactRecord*>(contact.ParseVObject(text));
        const bool card = std::string(text).find("BEGIN:VCARD\r\n") == 0;
        ASSERT_EQ(record != nullptr, card) << text;
        if (!record)
            continue;
        EXPECT_EQ(record->firstName, card ? L"Anna" : L"");
        EXPECT_EQ(record->birthday.wYear, card ? 1970 : 0);
        EXPECT_EQ(record->homeAddress.kind, 0);
        if (card) {
            EXPECT_EQ(record->selectedMailingAddress, L"none");
        }
        contact.FreeRecord(record);
    }
    contact.FreeText(nullptr);
}

// A change the peer sends for an item deleted here is written as a new contact under a new id
// (the peer's edit is not lost), and the old id's deletion is not listed; a deletion the peer
// sends for an item deleted here already is done, nothing told.
TEST_F(OutlookContacts, ChangeOfAnItemDeletedHereIsWrittenAsNew)
{
    WriteStore(StoreText().Folder(10).Item("contact", "C1", "LastName=a\n").Item("contact", "C2", "LastName=b\n"));
    IClient* client = nullptr;
    ASSERT_EQ(CreateClientInstanceHandle(CLIENT_OUTLOOK, &client), 1);
    IOutLook* store = nullptr;
    ASSERT_EQ(QuerryInterfaceHandle(client, 1, &store), 0);
    PortableItemNode head{};
    ASSERT_EQ(GetModifiedItem(store, nullptr, 1, &head), 0);
    ClearTheList(&head);
    store->UpdateTimestamp();
    EXPECT_EQ(dynamic_cast<OutlookContact*>(store)->DeleteItem("C1"), 0);

    PortableItemList peer(1);
    peer[0].changeType = CHANGE_MODIFIED;
    std::string card = "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Peer;Changed\r\nEND:VCARD\r\n";
    peer[0].data = card.data();
    changefiles::SetItemId(peer[0].luid, "C1");
    EXPECT_EQ(store->SetModifiedItem(peer), 0);
    ASSERT_EQ(peer.size(), 1u);
    EXPECT_STRNE(peer[0].luid, "C1");
    EXPECT_STRNE(peer[0].luid, "");
    EXPECT_EQ(StoredValue(peer[0].luid, "LastName"), "Peer");
    EXPECT_EQ(store->GetItemCount(), 2);

    PortableItemList deletions(2);
    for (PortableItem& deletion : deletions)
        deletion.changeType = CHANGE_DELETED;
    changefiles::SetItemId(deletions[0].luid, "C1");
    changefiles::SetItemId(deletions[1].luid, "C9");
    EXPECT_EQ(store->SetModifiedItem(deletions), 0);

    ASSERT_EQ(GetModifiedItem(store, "20250101T000000Z", 1, &head), 0);
    EXPECT_EQ(head.next, nullptr);
    ClearTheList(&head);
    EXPECT_EQ(DestroyClientInstanceHandle(client), 1);
}

// Late binding: a name the object lacks fails its call and is asked for once (the stand-in logs
// the question as "?Name"); a DISPID is kept per interface, as Outlook's differ.
TEST_F(OutlookContacts, MemberNamesResolvePerInterface)
{
    WriteStore(StoreText()
                   .Folder(10)
                   .Item("contact", "C1", "Body=contact\n")
                   .Folder(12)
                   .Item("note", "N1", "Body=note\n")
                   .Line(LogLine()));
    const olmodel::Application app = olmodel::CreateApplication();
    const olmodel::NameSpace mapi = app.GetNamespace(L"MAPI");
    const olmodel::DispatchRef contact = mapi.GetItemFromID(L"C1");
    const olmodel::DispatchRef note = mapi.GetItemFromID(L"N1");
    ClearLog();
    for (int i = 0; i < 2; ++i) {
        try {
            contact.GetText(L"_ContactItem", L"NoSuchProperty");
            ADD_FAILURE() << "an unknown name answered";
        } catch (const ComError& error) {
            EXPECT_EQ(uint32_t(error.Code()), uint32_t(DISP_E_UNKNOWNNAME));
        }
    }
    EXPECT_EQ(CountCalls("?NoSuchProperty"), 1u);
    EXPECT_EQ(contact.GetText(L"_ContactItem", L"Body"), L"contact");
    EXPECT_EQ(note.GetText(L"_NoteItem", L"Body"), L"note");
    // the contact's DISPID of Body means nothing to a note
    try {
        note.GetText(L"_ContactItem", L"Body");
        ADD_FAILURE() << "a DISPID of another interface answered";
    } catch (const ComError& error) {
        EXPECT_EQ(uint32_t(error.Code()), uint32_t(DISP_E_MEMBERNOTFOUND));
    }
}

} // namespace

