// The address-book contact store against the address-book stand-in (AddressBookStandIn.dll,
// registered by regsvr32), each test with its own store file and save sub-folder.

#include "windowsmail/outlook_express_contact.h"

#include "folders/data_folders.h"
#include "folders/time_zone.h"
#include "item_snap.h"
#include "pimlink/pimlink_exports.h"
#include "records/contact_record.h"
#include "seams/timezone.h"
#include "seams/winver.h"
#include "session_tables.h"
#include "text/text_helpers.h"
#include "text_convert.h"
#include "whole_file.h"
#include "windowsmail/contact_id_text.h"

#include "testing/com_registration.h"

#include "card_edits.h"
#include "engine_steps.h"
#include "phone_text.h"
#include "sync_host_run.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace wab_store_test {

using namespace changefiles;

std::wstring StandInArgument()
{
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    const std::wstring path = exe;
    return L"\"" + path.substr(0, path.rfind(L'\\') + 1) + L"AddressBookStandIn.dll\"";
}

std::string Bytes(const std::filesystem::path& path)
{
    std::string bytes;
    if (!files::ReadWholeFile(path, bytes))
        return "<none>";
    return bytes;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

using Record = std::unique_ptr<ContactRecord, void (*)(void*)>;
Record Owned(void* record) { return Record(static_cast<ContactRecord*>(record), FreeContactRecord); }

// One contact with a distinct value for every source the read map asks.
const char kEveryValue[] = "contact\n"
                           "EntryId=ID-EVERY\n"
                           "DisplayName=V-display\n"
                           "0x3A410040=2001-02-03 00:00:00\n"
                           "0x3A30001F=V-assistant\n"
                           "0x3A2E001F=V-assistant-phone\n"
                           "0x3A420040=1980-05-17 00:00:00\n"
                           "BusinessCity=V-bcity\nBusinessCountry=V-bcountry\nBusinessPostalCode=V-bcode\n"
                           "BusinessState=V-bstate\nBusinessStreet=V-bstreet\n"
                           "HomeCity=V-hcity\nHomeCountry=V-hcountry\nHomePostalCode=V-hcode\nHomeState=V-hstate\n"
                           "HomeStreet=V-hstreet\n"
                           "0x3A5F001F=V-ocity\n0x3A60001F=V-ocountry\n0x3A61001F=V-ocode\n0x3A62001F=V-ostate\n"
                           "0x3A63001F=V-ostreet\n"
                           "BusinessPhone=V-bphone\n0x3A1B001F=V-b2phone\n0x3A02001F=V-callback\n0x3A1E001F=V-car\n"
                           "Company=V-company\nDepartment=V-department\nExtraText=V-extra\n0x3A45001F=V-prefix\n"
                           "Email1=V-mail1\nEmail2=V-mail2\nEmail3=V-mail3\nGivenName=V-given\nHomePage=V-hpage\n"
                           "HomePhone=V-hphone\n0x3A2F001F=V-h2phone\n0x3A2D001F=V-isdn\nFamilyName=V-family\n"
                           "0x3A4E001F=V-manager\nMiddleName=V-middle\nMobilePhone=V-mobile\n0x3A4F001F=V-nick\n"
                           "0x3A19001F=V-office\n0x3A1F001F=V-other\nPager=V-pager\n0x3A1A001F=V-primary\n"
                           "0x3A1D001F=V-radio\n0x3A48001F=V-spouse\n0x3A2C001F=V-telex\nNamePrefix=V-title\n"
                           "0x3A4B001F=V-tty\n0x3A0C001F=V-language\nJobTitle=V-job\nBusinessFax=V-bfax\n"
                           "HomeFax=V-hfax\nBusinessPage=V-bpage\nNote=V-note\\0hidden\n"
                           "LastChangeTime=2024-01-05 10:30:00\nCreationTime=2023-11-02 08:00:00\n"
                           "0x3A46001F=V-profession\n0x3A4D0002=2\n0x00008022=3\n"
                           "end\n";

// The calls of one read, in order: the entry id, the map, the finishing, the id again.
const char* const kReadCalls[] = {
    "GetEntryId", "GetDateProperty:0x3A410040", "GetStringProperty:0x3A30001F", "GetStringProperty:0x3A2E001F",
    "GetDateProperty:0x3A420040", "get_DisplayName", "get_BusinessCity", "get_BusinessCountry",
    "get_BusinessPostalCode", "get_BusinessState", "get_BusinessStreet", "get_HomeCity", "get_HomeCountry",
    "get_HomePostalCode", "get_HomeState", "get_HomeStreet", "GetStringProperty:0x3A5F001F",
    "GetStringProperty:0x3A60001F", "GetStringProperty:0x3A61001F", "GetStringProperty:0x3A62001F",
    "GetStringProperty:0x3A63001F", "get_BusinessPhone", "GetStringProperty:0x3A1B001F",
    "GetStringProperty:0x3A02001F", "GetStringProperty:0x3A1E001F", "get_Company", "get_Department",
    "get_ExtraText", "GetStringProperty:0x3A45001F", "get_Email1", "get_Email2", "get_Email3", "get_Email1",
    "get_Email2", "get_Email3", "GetStringProperty:0x3A06001F", "get_HomePage", "get_HomePhone",
    "GetStringProperty:0x3A2F001F", "GetStringProperty:0x3A2D001F", "get_FamilyName",
    "GetStringProperty:0x3A4E001F", "get_MiddleName", "get_MobilePhone", "GetStringProperty:0x3A4F001F",
    "GetStringProperty:0x3A19001F", "get_BusinessPhone", "GetStringProperty:0x3A1F001F", "get_Pager",
    "GetStringProperty:0x3A1A001F", "GetStringProperty:0x3A1D001F", "GetStringProperty:0x3A48001F",
    "GetStringProperty:0x3A2C001F", "get_NamePrefix", "GetStringProperty:0x3A4B001F",
    "GetStringProperty:0x3A0C001F", "get_JobTitle", "get_BusinessFax", "get_HomeFax", "get_BusinessPage",
    "get_Note", "get_LastChangeTime", "get_CreationTime", "GetStringProperty:0x3A46001F",
    "GetShortProperty:0x3A4D0002", "GetNamedLongProperty:0x00008022", "GetEntryId",
};

class ContactStore : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(testing_support::Regsvr32(StandInArgument()), 0u); }
    static void TearDownTestSuite() { testing_support::Regsvr32(L"/u " + StandInArgument()); }

    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        seams::PinWindowsVersion(6, 1);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string name = info->name();
        SetIsClient(1);
        InitPimLink();
        sub_ = L"wab-" + std::to_wstring(GetCurrentProcessId()) + L"-" + text::Utf8ToWide(name);
        SetDeviceSubFolder(sub_);
        prefix_ = GetSaveFilePrefix();
        std::filesystem::create_directories(std::filesystem::path(prefix_));
        book_ = std::filesystem::path(prefix_ + L"book.store");
        log_ = std::filesystem::path(prefix_ + L"calls.log");
        SetEnvironmentVariableW(L"VLT_ADDRESS_BOOK", book_.wstring().c_str());
        Session().Clear();
    }
    void TearDown() override
    {
        store_.reset();
        SetEnvironmentVariableW(L"VLT_ADDRESS_BOOK", nullptr);
        CoFreeUnusedLibraries();
        CoUninitialize();
        std::error_code error;
        std::filesystem::remove_all(std::filesystem::path(prefix_), error);
        SetDeviceSubFolder(L"");
        seams::UnpinWindowsVersion();
    }

    // A store over `contacts` with `rules` first and the call log on.
    OutlookExpressContact& Open(const std::string& rules, const std::string& contacts)
    {
        store_.reset();
        std::ofstream(book_, std::ios::binary) << "log " << text::WideToUtf8(log_.wstring()) << "\n"
                                               << rules << contacts;
        store_ = std::make_unique<OutlookExpressContact>();
        std::filesystem::remove(log_);
        return *store_;
    }
    std::vector<std::string> Calls() { return Lines(Bytes(log_)); }
    // The calls of a read by id after its look-up.
    std::vector<std::string> ReadCalls()
    {
        std::vector<std::string> calls = Calls();
        EXPECT_FALSE(calls.empty() || calls[0] != "GetItemByEntryId");
        if (!calls.empty())
            calls.erase(calls.begin());
        return calls;
    }
    std::string Book() { return Bytes(book_); }

    std::wstring sub_, prefix_;
    std::filesystem::path book_, log_;
    std::unique_ptr<OutlookExpressContact> store_;
};

DATE Utc(int year, int month, int day, int hour, int minute)
{
    SYSTEMTIME st{};
    st.wYear = WORD(year), st.wMonth = WORD(month), st.wDay = WORD(day), st.wHour = WORD(hour),
    st.wMinute = WORD(minute);
    DATE date = 0;
    SystemTimeToVariantTime(&st, &date);
    return date;
}

TEST_F(ContactStore, ReadMapFillsEveryFieldInItsOrder)
{
    OutlookExpressContact& store = Open("", kEveryValue);
    void* out = nullptr;
    EXPECT_EQ(store.ReadItemById("ID-EVERY", &out), L"ID-EVERY");
    Record r = Owned(out);
    ASSERT_TRUE(r);
    const std::vector<std::string> calls = ReadCalls();
    EXPECT_EQ(calls, std::vector<std::string>(std::begin(kReadCalls), std::end(kReadCalls)));

    const struct {
        const std::wstring& field;
        const wchar_t* value;
    } fields[] = {
        {r->assistantName, L"V-assistant"}, {r->assistantPhone, L"V-assistant-phone"}, {r->fileAs, L"V-display"},
        {r->businessAddress.city, L"V-bcity"}, {r->businessAddress.country, L"V-bcountry"},
        {r->businessAddress.postalCode, L"V-bcode"}, {r->businessAddress.region, L"V-bstate"},
        {r->businessAddress.street, L"V-bstreet"}, {r->homeAddress.city, L"V-hcity"},
        {r->homeAddress.country, L"V-hcountry"}, {r->homeAddress.postalCode, L"V-hcode"},
        {r->homeAddress.region, L"V-hstate"}, {r->homeAddress.street, L"V-hstreet"},
        {r->otherAddress.city, L"V-ocity"}, {r->otherAddress.country, L"V-ocountry"},
        {r->otherAddress.postalCode, L"V-ocode"}, {r->otherAddress.region, L"V-ostate"},
        {r->otherAddress.street, L"V-ostreet"}, {r->businessPhone, L"V-bphone"}, {r->business2Phone, L"V-b2phone"},
        {r->callbackPhone, L"V-callback"}, {r->carPhone, L"V-car"}, {r->companyName, L"V-company"},
        {r->department, L"V-department"}, {r->fullNameAndCompany, L"V-extra"},
        {r->lastNameAndFirstName, L"V-prefix"}, {r->email1Address, L"V-mail1"}, {r->email2Address, L"V-mail2"},
        {r->email3Address, L"V-mail3"}, {r->email1DisplayName, L"V-mail1"}, {r->email2DisplayName, L"V-mail2"},
        {r->email3DisplayName, L"V-mail3"}, {r->firstName, L"V-given"}, {r->personalHomePage, L"V-hpage"},
        {r->homePhone, L"V-hphone"}, {r->home2Phone, L"V-h2phone"}, {r->isdnNumber, L"V-isdn"},
        {r->lastName, L"V-family"}, {r->managerName, L"V-manager"}, {r->middleName, L"V-middle"},
        {r->mobilePhone, L"V-mobile"}, {r->nickName, L"V-nick"}, {r->officeLocation, L"V-office"},
        {r->companyMainPhone, L"V-bphone"}, {r->otherPhone, L"V-other"}, {r->pager, L"V-pager"},
        {r->primaryPhone, L"V-primary"}, {r->radioPhone, L"V-radio"}, {r->spouse, L"V-spouse"},
        {r->telexNumber, L"V-telex"}, {r->title, L"V-title"}, {r->ttyTddPhone, L"V-tty"},
        {r->language, L"V-language"}, {r->jobTitle, L"V-job"}, {r->businessFax, L"V-bfax"},
        {r->homeFax, L"V-hfax"}, {r->businessHomePage, L"V-bpage"}, {r->body, L"V-note"},
        {r->profession, L"V-profession"}, {r->gender, L"MALE"}, {r->selectedMailingAddress, L"other"},
        {r->mailingAddressType, L";PREF"}, {r->entryId, L"ID-EVERY"},
        {r->categories, L""}, {r->sensitivity, L""}, {r->suffix, L""}, {r->homeAddressText, L""},
    };
    for (const auto& f : fields)
        EXPECT_EQ(f.field, f.value);
    EXPECT_EQ(r->homeAddress.kind, 0);
    EXPECT_EQ(r->businessAddress.kind, 1);
    EXPECT_EQ(r->otherAddress.kind, 2);
    EXPECT_EQ(r->birthday.wYear * 10000 + r->birthday.wMonth * 100 + r->birthday.wDay, 19800517);
    EXPECT_EQ(r->anniversary.wYear * 10000 + r->anniversary.wMonth * 100 + r->anniversary.wDay, 20010203);
    // the times come in UTC and are kept local, as the walk keeps them
    EXPECT_DOUBLE_EQ(r->lastModified, GetLocalTimeFromUTCTime(Utc(2024, 1, 5, 10, 30)));
    EXPECT_DOUBLE_EQ(r->created, GetLocalTimeFromUTCTime(Utc(2023, 11, 2, 8, 0)));
}

TEST_F(ContactStore, AbortEndsTheReadWhereItHappens)
{
    // step numbers count the map's reads after the entry id (call 0)
    const struct {
        const char* member;
        size_t calls; // reads made, the failing one included
        bool birthdayRead, given, finished;
    } cases[] = {
        {"GetDateProperty:0x3A410040", 2, false, false, false},
        {"get_BusinessCountry", 8, true, false, false},
        {"GetStringProperty:0x3A60001F", 18, true, false, false},
        {"get_FamilyName", 41, true, true, false},
        {"GetStringProperty:0x3A46001F", 64, true, true, false},
        {"GetShortProperty:0x3A4D0002", 65, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        OutlookExpressContact& store = Open(std::string("fault ") + c.member + " E_ABORT\n", kEveryValue);
        void* out = nullptr;
        EXPECT_EQ(store.ReadItemById("ID-EVERY", &out), L"");
        Record r = Owned(out);
        EXPECT_EQ(ReadCalls().size(), c.calls);
        EXPECT_EQ(r->entryId, L"ID-EVERY");
        EXPECT_EQ(r->birthday.wYear != 0, c.birthdayRead);
        EXPECT_EQ(r->firstName == L"V-given", c.given);
        EXPECT_EQ(r->gender.empty(), !c.finished);
        EXPECT_EQ(r->mailingAddressType, L"");
    }
}

TEST_F(ContactStore, EveryReadFailingLeavesOnlyKindsAndFinishing)
{
    OutlookExpressContact& store = Open("fault GetContactFolder 0\nfault GetItemByEntryId 0\nfault * E_FAIL\n", kEveryValue);
    void* out = nullptr;
    // the second id read fails too: its error ends the read with the first id's result
    EXPECT_EQ(store.ReadItemById("ID-EVERY", &out), L"");
    Record r = Owned(out);
    ContactRecord fresh;
    fresh.businessAddress.kind = 1;
    fresh.otherAddress.kind = 2;
    fresh.gender = L"Unspecified";
    fresh.selectedMailingAddress = L"none";
    fresh.mailingAddressType = L";PREF";
    EXPECT_EQ(std::memcmp(&r->birthday, &fresh.birthday, sizeof fresh.birthday), 0);
    EXPECT_EQ(r->fileAs, L"");
    EXPECT_EQ(r->firstName, L"");
    EXPECT_EQ(r->businessAddress.kind, 1);
    EXPECT_EQ(r->otherAddress.kind, 2);
    EXPECT_EQ(r->gender, fresh.gender);
    EXPECT_EQ(r->selectedMailingAddress, fresh.selectedMailingAddress);
    EXPECT_EQ(r->mailingAddressType, fresh.mailingAddressType);
    EXPECT_EQ(r->lastModified, 0.0);
}

TEST_F(ContactStore, GenderSelectorDatesAndNameFallback)
{
    const struct {
        const char* gender;   // nullptr: missing
        const char* selector; // nullptr: missing
        const wchar_t* genderText;
        const wchar_t* kind;
    } cases[] = {
        {"0", "0", L"Unspecified", L"none"},     {"1", "1", L"FEMALE", L"home"},
        {"2", "2", L"MALE", L"business"},        {"3", "3", L"Unspecified", L"other"},
        {"65535", "4", L"Unspecified", L"none"}, {nullptr, "-1", L"Unspecified", L"none"},
        {"2", nullptr, L"MALE", L"none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.genderText);
        std::string contact = "contact\nEntryId=G\nDisplayName=Front Desk\n"
                              "0x3A420040=0\n0x3A410040=-1e12\n";
        if (c.gender)
            contact += std::string("0x3A4D0002=") + c.gender + "\n";
        if (c.selector)
            contact += std::string("0x00008022=") + c.selector + "\n";
        contact += "end\n";
        for (unsigned minor : {1u, 2u}) {
            seams::PinWindowsVersion(5, minor);
            OutlookExpressContact& store = Open("", contact);
            void* out = nullptr;
            EXPECT_EQ(store.ReadItemById("G", &out), L"G");
            Record r = Owned(out);
            EXPECT_EQ(r->gender, minor == 2 ? L"Unspecified" : c.genderText);
            EXPECT_EQ(r->selectedMailingAddress, minor == 2 ? L"none" : c.kind);
            EXPECT_EQ(r->mailingAddressType, L";PREF");
            // only a display name: it stands in for the given name
            EXPECT_EQ(r->firstName, L"Front Desk");
            // a birthday of 0.0 is none; a rejected anniversary gives 0xFFFF
            EXPECT_EQ(r->birthday.wYear, 0);
            EXPECT_EQ(r->anniversary.wYear, 0xFFFF);
            EXPECT_EQ(r->anniversary.wMonth, 0xFFFF);
            EXPECT_EQ(r->anniversary.wDay, 0xFFFF);
            EXPECT_EQ(ReadCalls().size(), minor == 2 ? std::size(kReadCalls) - 2 : std::size(kReadCalls));
        }
    }
    // any name part keeps the given name as read
    OutlookExpressContact& store = Open("", "contact\nEntryId=T\nDisplayName=Dr Who\nNamePrefix=Dr\nend\n");
    void* out = nullptr;
    EXPECT_EQ(store.ReadItemById("T", &out), L"T");
    EXPECT_EQ(Owned(out)->firstName, L"");
}

TEST_F(ContactStore, ReadFailures)
{
    OutlookExpressContact& store = Open("", kEveryValue + std::string("group\nEntryId=GROUP\nDisplayName=Club\nend\n"));
    for (const char* id : {"NONE", "GROUP", "id-every"}) {
        void* out = nullptr;
        EXPECT_EQ(store.ReadItemById(id, &out), L"") << id;
        Record r = Owned(out);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->fileAs, L"");
    }
    // the look-up's failure reaches the caller, the empty record handed over
    OutlookExpressContact& failing = Open("fault GetItemByEntryId E_FAIL\n", kEveryValue);
    void* out = nullptr;
    EXPECT_THROW(failing.ReadItemById("ID-EVERY", &out), ComError);
    EXPECT_TRUE(Owned(out));

    // by position: a null item reads nothing and answers ""; an index at the count raises
    OutlookExpressContact& byPosition = Open("fault GetItem null\n", kEveryValue);
    out = nullptr;
    EXPECT_EQ(byPosition.ReadItem(0, &out), L"");
    Record r = Owned(out);
    EXPECT_EQ(r->gender, L"Unspecified");
    EXPECT_EQ(r->mailingAddressType, L";PREF");
    OutlookExpressContact& plain = Open("", kEveryValue);
    out = nullptr;
    EXPECT_EQ(plain.ReadItem(0, &out), L"ID-EVERY");
    Owned(out);
    out = nullptr;
    EXPECT_THROW(plain.ReadItem(1, &out), ComError);
    EXPECT_TRUE(Owned(out));

    // an empty folder answers "" without asking for an item
    OutlookExpressContact& empty = Open("", "");
    out = nullptr;
    EXPECT_EQ(empty.ReadItem(0, &out), L"");
    Owned(out);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"GetItems", "GetCount"}));
    EXPECT_EQ(empty.CountItems(), 0);
    EXPECT_EQ(empty.DeleteItem("X"), kItemGone);
    const ItemSnap snap = empty.GetFirstItemSnap();
    EXPECT_EQ(snap.itemId[0], 0);
    EXPECT_EQ(snap.lastModified, 0.0);
}

const char kIdsBook[] = "contact\nEntryId=AB000001\nDisplayName=Anna Berg\nLastChangeTime=2024-01-05 10:30:00\n"
                       "end\n";

std::string LongIds()
{
    return "contact\nEntryId=" + std::string(250, 'L') + "\nDisplayName=Long\nLastChangeTime=2024-01-05 10:30:00\n"
           "CreationTime=2023-11-02 08:00:00\nend\ncontact\nEntryId=" +
           text::WideToUtf8(std::wstring(150, L'\u4E00')) + "\nDisplayName=Wide\nend\ncontact\nEntryId=" +
           std::string(198, 'a') + "\xF0\x9F\x98\x80" + "\nDisplayName=Astral\nend\n";
}

TEST_F(ContactStore, LongAndWideIdsAgreeOnEveryPath)
{
    for (unsigned major : {5u, 6u}) {
        SCOPED_TRACE(major);
        seams::PinWindowsVersion(major, 1);
        OutlookExpressContact& store = Open("", LongIds());
        ASSERT_EQ(store.CountItems(), 3);
        std::vector<std::string> walked;
        ItemSnap snap = store.GetFirstItemSnap();
        for (int i = 0; i < 3; ++i, snap = store.GetNextItemSnap())
            walked.push_back(ItemIdOf(snap.itemId));
        EXPECT_EQ(ItemIdOf(snap.itemId), ""); // past the count: all zero
        EXPECT_EQ(walked[0], std::string(200, 'L'));
        if (major == 6) {
            EXPECT_EQ(walked[1], text::WideToUtf8(std::wstring(66, L'\u4E00')));
            EXPECT_EQ(walked[2], std::string(198, 'a'));
        } else {
            // the ANSI code page lacks these characters: their narrow form cannot name them
            EXPECT_EQ(walked[2], std::string(198, 'a') + "??");
        }
        for (size_t i = 0; i < walked.size(); ++i) {
            EXPECT_LE(walked[i].size(), 200u);
            void* out = nullptr;
            EXPECT_EQ(WideToNarrow(store.ReadItem(unsigned(i), &out)), walked[i]);
            Owned(out);
        }
        // the cut id still exports its contact, and a write finds it
        void* out = nullptr;
        EXPECT_EQ(WideToNarrow(store.ReadItemById(walked[0].c_str(), &out)), walked[0]);
        EXPECT_EQ(Owned(out)->fileAs, L"Long");
        ContactRecord renamed;
        renamed.fileAs = L"Longer";
        EXPECT_EQ(WideToNarrow(store.WriteItem(&renamed, nullptr, walked[0].c_str())), walked[0]);
        EXPECT_NE(Book().find("DisplayName=Longer\n"), std::string::npos);
        EXPECT_EQ(store.DeleteItem(walked[0].c_str()), 0);
        EXPECT_EQ(store.DeleteItem(walked[0].c_str()), kItemGone);
        if (major == 6) {
            out = nullptr;
            EXPECT_EQ(WideToNarrow(store.ReadItemById(walked[1].c_str(), &out)), walked[1]);
            Owned(out);
            EXPECT_EQ(store.DeleteItem(walked[2].c_str()), 0);
            EXPECT_EQ(store.DeleteItem(walked[1].c_str()), 0);
        }
        EXPECT_EQ(store.CountItems(), major == 6 ? 0 : 2);

        // a server that refuses the cut id it never issued: the cut ids still name the
        // contact, and an unknown id that was not cut still raises
        OutlookExpressContact& refusing = Open("fault GetItemByEntryId E_FAIL\n", LongIds());
        out = nullptr;
        EXPECT_EQ(WideToNarrow(refusing.ReadItemById(walked[0].c_str(), &out)), walked[0]);
        EXPECT_EQ(Owned(out)->fileAs, L"Long");
        out = nullptr;
        EXPECT_THROW(refusing.ReadItemById("AB000001", &out), ComError);
        Owned(out);
    }
}

TEST_F(ContactStore, WalkTimesAreUtcAndCreationFallsBack)
{
    OutlookExpressContact& store = Open("fault get_CreationTime E_FAIL\n", kIdsBook + LongIds());
    const ItemSnap first = store.GetFirstItemSnap();
    EXPECT_EQ(ItemIdOf(first.itemId), "AB000001");
    EXPECT_DOUBLE_EQ(first.lastModified, Utc(2024, 1, 5, 10, 30));
    EXPECT_DOUBLE_EQ(first.created, first.lastModified);
    const ItemSnap second = store.GetNextItemSnap();
    EXPECT_DOUBLE_EQ(second.created, second.lastModified);
    OutlookExpressContact& aborting = Open("fault get_LastChangeTime E_ABORT\n", kIdsBook);
    EXPECT_THROW(aborting.GetFirstItemSnap(), ComError);
}

// A snapshot an earlier version wrote with local stamps (no mark beside it) is made UTC once,
// when the store opens it: the first listing after the update then takes no contact for
// changed that the user did not change. A record already in UTC, or of a contact changed
// since, stays as it is.
TEST_F(ContactStore, ALocalSnapshotIsMadeUtcOnce)
{
    seams::FixedTimeZone plusTwo(120);
    seams::SetTimeZone(&plusTwo);
    const std::string book = kIdsBook + std::string("contact\nEntryId=AB000002\nDisplayName=Utc\n"
                                                     "LastChangeTime=2024-02-01 09:00:00\nend\n"
                                                     "contact\nEntryId=AB000003\nDisplayName=Changed\n"
                                                     "LastChangeTime=2024-03-01 09:00:00\nend\n");
    const std::filesystem::path snap(prefix_ + L"wab.snap");
    const std::vector<ItemSnap> old = {
        MakeItemSnap(Utc(2024, 1, 5, 12, 30), Utc(2024, 1, 5, 12, 30), "AB000001"), // local, UTC+2
        MakeItemSnap(Utc(2024, 2, 1, 9, 0), Utc(2024, 2, 1, 9, 0), "AB000002"),     // UTC already
        MakeItemSnap(Utc(2024, 2, 20, 8, 0), Utc(2024, 2, 20, 8, 0), "AB000003"),   // changed since
        MakeItemSnap(Utc(2023, 5, 1, 8, 0), Utc(2023, 5, 1, 8, 0), "AB000009"),     // deleted since
    };
    WriteSnapshotFile(snap, old);
    Open("", book);
    store_.reset(); // lets go of the snapshot
    const std::vector<ItemSnap> now = ReadSnapshotFile(snap);
    ASSERT_EQ(now.size(), 4u);
    EXPECT_DOUBLE_EQ(now[0].lastModified, Utc(2024, 1, 5, 10, 30));
    EXPECT_DOUBLE_EQ(now[0].created, Utc(2024, 1, 5, 10, 30));
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(now[i].lastModified, old[i].lastModified) << i;
        EXPECT_EQ(now[i].created, old[i].created) << i;
    }
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(prefix_ + L"wab.snap.utc")));

    // a rewrite that fails leaves no mark: the next opening converts, once
    std::filesystem::remove(std::filesystem::path(prefix_ + L"wab.snap.utc"));
    WriteSnapshotFile(snap, old);
    pimfile::SetFailingWrites([](const std::wstring& path) { return path.size() >= 8 && path.substr(path.size() - 8) == L"wab.snap"; });
    Open("", book);
    store_.reset();
    pimfile::SetFailingWrites(nullptr);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(prefix_ + L"wab.snap.utc")));
    Open("", book);
    store_.reset();
    EXPECT_DOUBLE_EQ(ReadSnapshotFile(snap)[0].lastModified, Utc(2024, 1, 5, 10, 30));
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(prefix_ + L"wab.snap.utc")));

    // once only: the marked snapshot is read as it is
    WriteSnapshotFile(snap, old);
    Open("", book);
    store_.reset();
    EXPECT_EQ(Bytes(snap), std::string(reinterpret_cast<const char*>(EncodeSnapshot(old).data()), old.size() * ITEM_SNAP_BYTES));

    // through the engine: the converted contact is no change, the one changed since is
    std::filesystem::remove(std::filesystem::path(prefix_ + L"wab.snap.utc"));
    WriteSnapshotFile(snap, old);
    EXPECT_EQ(JournalAfterAListing(Open("", book)), (std::map<std::string, int32_t>{{"AB000003", CHANGE_MODIFIED}}));
    seams::SetTimeZone(nullptr);
}

// A store whose walk lets the user act once, before its first step past the first contact.
class WalkWithAUser : public OutlookExpressContact {
public:
    std::function<void()> user;
    ItemSnap GetNextItemSnap() override
    {
        if (user) {
            const std::function<void()> act = std::move(user);
            user = nullptr;
            act();
        }
        return OutlookExpressContact::GetNextItemSnap();
    }
};

// The user deletes a contact the walk has passed: the walk still sees every other contact, so
// none of them goes to the phone as deleted; the deleted one is listed as deleted once.
TEST_F(ContactStore, ADeletionDuringTheWalkDeletesNothingElse)
{
    std::string book;
    for (int i = 1; i <= 4; ++i)
        book += "contact\nEntryId=AB00000" + std::to_string(i) + "\nDisplayName=C" + std::to_string(i) +
                "\nLastChangeTime=2024-01-05 10:30:00\nend\n";
    {
        OutlookExpressContact& first = Open("", book);
        PortableItemList list;
        ASSERT_EQ(first.GetModifiedItem(nullptr, 1, list), 0);
        EXPECT_EQ(list.size(), 4u);
        DiscardItemList(list);
        first.UpdateTimestamp();
        store_.reset();
    }
    const auto deletions = [](IOutLook& store) {
        PortableItemList list;
        EXPECT_EQ(store.GetModifiedItem("20300101T000000Z", 1, list), 0);
        std::vector<std::string> deleted;
        for (const PortableItem& item : list)
            if (item.changeType == CHANGE_DELETED)
                deleted.push_back(ItemIdOf(item.luid));
        DiscardItemList(list);
        store.UpdateTimestamp();
        return deleted;
    };
    std::vector<std::string> deleted;
    {
        WalkWithAUser walk;
        walk.user = [] {
            OutlookExpressContact user; // another window of the address book
            EXPECT_EQ(user.DeleteItem("AB000001"), 0);
        };
        deleted = deletions(walk);
        const std::vector<std::string> later = deletions(walk);
        deleted.insert(deleted.end(), later.begin(), later.end());
    }
    EXPECT_EQ(deleted, std::vector<std::string>{"AB000001"});
    EXPECT_EQ(Book().find("AB000001"), std::string::npos);
    for (const char* kept : {"AB000002", "AB000003", "AB000004"})
        EXPECT_NE(Book().find(kept), std::string::npos) << kept;
}

// The phone deletes a contact deleted here already (or sends its deletion again after a lost
// answer): done, nothing refused; its edit of a contact deleted here is written as a new
// contact under a new id, so the edit is not lost.
TEST_F(ContactStore, AContactAlreadyGoneIsDoneAndItsEditWrittenAsNew)
{
    OutlookExpressContact& store = Open("", kIdsBook);
    EXPECT_EQ(store.LookUpItem("AB000001"), ItemPresence::Present);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        PortableItemList deletion(1);
        deletion[0].changeType = CHANGE_DELETED;
        SetItemId(deletion[0].luid, "AB000001");
        EXPECT_EQ(store.SetModifiedItem(deletion), 0);
        EXPECT_EQ(store.LookUpItem("AB000001"), ItemPresence::Gone);
    }
    std::string card = "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Peer;Edited\r\nFN:Edited Peer\r\nEND:VCARD\r\n";
    PortableItemList edit(1);
    edit[0].changeType = CHANGE_MODIFIED;
    edit[0].data = &card[0];
    edit[0].dataLength = uint32_t(card.size() + 1);
    SetItemId(edit[0].luid, "AB000001");
    EXPECT_EQ(store.SetModifiedItem(edit), 0);
    ASSERT_EQ(edit.size(), 1u);
    EXPECT_STRNE(edit[0].luid, "AB000001");
    EXPECT_STRNE(edit[0].luid, "");
    EXPECT_NE(Book().find("Peer"), std::string::npos);
}

ContactRecord Card(const wchar_t* name)
{
    ContactRecord record;
    record.fileAs = name;
    record.firstName = L"Carl";
    record.lastName = L"Dahl";
    return record;
}

TEST_F(ContactStore, WritePutsTheTableInOrder)
{
    OutlookExpressContact& store = Open("", kIdsBook);
    ContactRecord record = Card(L"Carl Dahl");
    record.personalHomePage = L"mypage";
    record.businessHomePage = L"https://x";
    record.gender = L"FEMALE";
    record.selectedMailingAddress = L"home";
    record.birthday = {1980, 5, 0, 17, 0, 0, 0, 0};
    record.anniversary = {2001, 2, 0, 29, 0, 0, 0, 0}; // not a date: not written
    const std::wstring id = store.WriteItem(&record, nullptr, nullptr);
    EXPECT_FALSE(id.empty());
    EXPECT_EQ(record.entryId, id);
    const std::vector<std::string> expected = {
        "CreateContact", "put_DisplayName", "put_Company", "put_HomeCity", "put_HomeCountry", "put_HomePostalCode",
        "put_HomeState", "put_HomeStreet", "put_BusinessCity", "put_BusinessCountry", "put_BusinessPostalCode",
        "put_BusinessState", "put_BusinessStreet", "PutStringProperty:0x3A5F001F", "PutStringProperty:0x3A60001F",
        "PutStringProperty:0x3A61001F", "PutStringProperty:0x3A62001F", "PutStringProperty:0x3A63001F",
        "PutStringProperty:0x3A30001F", "put_Department", "put_Email1", "put_Email2", "put_Email3", "put_HomePage",
        "PutStringProperty:0x3A4E001F", "put_GivenName", "put_MiddleName", "put_FamilyName",
        "PutStringProperty:0x3A19001F", "put_HomePhone", "PutStringProperty:0x3A2F001F", "put_BusinessPhone",
        "PutStringProperty:0x3A1B001F", "PutStringProperty:0x3A02001F", "PutStringProperty:0x3A1E001F",
        "put_MobilePhone", "PutStringProperty:0x3A2E001F", "PutStringProperty:0x3A2D001F",
        "PutStringProperty:0x3A1F001F", "PutStringProperty:0x3A1A001F", "PutStringProperty:0x3A1D001F",
        "PutStringProperty:0x3A2C001F", "PutStringProperty:0x3A4B001F", "PutStringProperty:0x3A21001F",
        "PutStringProperty:0x3A24001F", "PutStringProperty:0x3A25001F", "PutStringProperty:0x3A48001F",
        "put_NamePrefix", "put_JobTitle", "put_BusinessPage", "put_Note", "PutStringProperty:0x3A4F001F",
        "PutStringProperty:0x3A46001F", "PutShortProperty:0x3A4D0002", "PutNamedLongProperty:0x00008022",
        "PutDateProperty:0x3A420040", "put_DisplayName", "GetContactFolder", "Save", "Save", "create",
        "GetContactFolder", "GetEntryId",
    };
    std::vector<std::string> calls = Calls();
    ASSERT_FALSE(calls.empty());
    calls.erase(calls.begin()); // GetItems
    EXPECT_EQ(calls, expected);
    const std::string book = Book();
    EXPECT_NE(book.find("HomePage=http://mypage\n"), std::string::npos) << book;
    EXPECT_NE(book.find("BusinessPage=https://x\n"), std::string::npos);
    EXPECT_NE(book.find("Email1= \n"), std::string::npos);
    // the blank the server keeps stands for no address: read back empty, sent as none
    void* read = nullptr;
    ASSERT_EQ(store.ReadItemById(WideToNarrow(id).c_str(), &read), id);
    Record back = Owned(read);
    EXPECT_EQ(back->email1Address, L"");
    EXPECT_EQ(back->email1DisplayName, L"");
    char* card = store.FormatVObject(back.get());
    EXPECT_EQ(std::strstr(card, "EMAIL"), nullptr) << card;
    store.FreeText(card);
    EXPECT_NE(book.find("0x3A4D0002=1\n"), std::string::npos);
    EXPECT_NE(book.find("0x00008022=1\n"), std::string::npos);
    EXPECT_NE(book.find("0x3A420040=1980-05-17 00:00:00\n"), std::string::npos);
    EXPECT_EQ(book.find("0x3A410040"), std::string::npos);

    // 5.2 writes neither code; "Ann" alone gets the separator
    seams::PinWindowsVersion(5, 2);
    std::filesystem::remove(log_);
    ContactRecord ann;
    ann.firstName = L"Ann";
    EXPECT_FALSE(store.WriteItem(&ann, nullptr, "").empty());
    EXPECT_EQ(ann.fileAs, L"Ann , ");
    for (const std::string& call : Calls())
        EXPECT_TRUE(call.rfind("PutShort", 0) && call.rfind("PutNamedLong", 0)) << call;
}

TEST_F(ContactStore, WriteFindsByExactIdAndRenamesOnCollision)
{
    OutlookExpressContact& store = Open("", kIdsBook);
    ContactRecord record = Card(L"X");
    for (const char* id : {"ab000001", "AB000001 ", "NONE"}) {
        int flags = 0;
        EXPECT_EQ(store.WriteItem(&record, &flags, id), L"") << id;
        EXPECT_EQ(flags, kItemGone) << id;
    }
    EXPECT_EQ(Book().find("DisplayName=X"), std::string::npos);
    EXPECT_EQ(store.WriteItem(&record, nullptr, "AB000001"), L"AB000001");
    EXPECT_NE(Book().find("DisplayName=X\n"), std::string::npos);

    ContactRecord second = Card(L"X");
    const std::wstring id = store.WriteItem(&second, nullptr, nullptr);
    EXPECT_FALSE(id.empty());
    EXPECT_EQ(second.fileAs, L"X(0)");
    ContactRecord third = Card(L"X(0)");
    EXPECT_FALSE(store.WriteItem(&third, nullptr, nullptr).empty());
    EXPECT_EQ(third.fileAs.substr(0, 2), L"X(");
    EXPECT_NE(third.fileAs, L"X(0)");
    const int n = StringToInt(third.fileAs.substr(2));
    EXPECT_TRUE(n >= 0 && n < 2048) << third.fileAs.c_str();
}

TEST_F(ContactStore, SaveFailuresAnswerEmptyAndKeepNothing)
{
    const struct {
        const char* rules;
        bool saved;
    } cases[] = {
        {"fault Save 0x80040604\n", false},                  // 32 collisions
        {"collision text\nfault Save E_FAIL\n", false},      // a plain E_FAIL, no description
        {"fault Save E_ABORT at 2\n", false},                // the item's save
        {"fault put_Company E_ABORT\n", false},              // a write aborted
        {"fault GetContactFolder E_FAIL at 3\n", true},      // only the renewal failed
        {"fault QueryInterface:IAddressBookItem E_NOINTERFACE\n", false}, // no item to save
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rules);
        OutlookExpressContact& store = Open(c.rules, kIdsBook);
        ContactRecord record = Card(L"New One");
        const std::wstring id = store.WriteItem(&record, nullptr, nullptr);
        EXPECT_EQ(!id.empty(), c.saved);
        EXPECT_EQ(Book().find("New One") != std::string::npos, c.saved);
    }
    // a renewal that could not create the root: the next save makes one again
    OutlookExpressContact& rootless = Open("fault create E_FAIL at 2\n", kIdsBook);
    ContactRecord first = Card(L"First One"), second = Card(L"Second One");
    EXPECT_FALSE(rootless.WriteItem(&first, nullptr, nullptr).empty());
    EXPECT_FALSE(rootless.HasRoot());
    void* none = nullptr;
    EXPECT_EQ(rootless.ReadItemById("AB000001", &none), L""); // no root: no record either
    EXPECT_EQ(none, nullptr);
    EXPECT_FALSE(rootless.WriteItem(&second, nullptr, nullptr).empty());
    EXPECT_TRUE(rootless.HasRoot());
    EXPECT_NE(Book().find("DisplayName=Second One\n"), std::string::npos);

    // dates: written only when they form a day other than 0.0
    const struct {
        PimSystemTime date;
        const char* written; // nullptr: none
    } dates[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0}, nullptr},
        {{2001, 2, 0, 29, 0, 0, 0, 0}, nullptr},
        {{2000, 2, 0, 29, 0, 0, 0, 0}, "0x3A420040=2000-02-29 00:00:00\n"},
        {{1899, 12, 0, 30, 0, 0, 0, 0}, nullptr},
    };
    for (const auto& d : dates) {
        OutlookExpressContact& dated = Open("", kIdsBook);
        ContactRecord record = Card(L"Dated");
        record.birthday = d.date;
        EXPECT_FALSE(dated.WriteItem(&record, nullptr, nullptr).empty());
        const std::string book = Book();
        if (d.written)
            EXPECT_NE(book.find(d.written), std::string::npos) << book;
        else
            EXPECT_EQ(book.find("0x3A420040"), std::string::npos) << book;
    }

    // the collision signal as a description
    OutlookExpressContact& store = Open("collision text\n", kIdsBook);
    ContactRecord record = Card(L"Anna Berg");
    EXPECT_FALSE(store.WriteItem(&record, nullptr, nullptr).empty());
    EXPECT_EQ(record.fileAs, L"Anna Berg(0)");
}

// A folder of the Unix side through Wine's drive Z:.
std::filesystem::path UnixFolder(const char* variable, const std::string& relative)
{
    const char* root = getenv(variable);
    return std::filesystem::path("Z:" + std::string(root ? root : ".") + relative);
}

PortableItemNode Change(int32_t type, const char* luid, std::string* text)
{
    PortableItemNode node{};
    node.item.changeType = type;
    if (text) {
        node.item.data = &(*text)[0];
        node.item.dataLength = uint32_t(text->size() + 1);
    }
    std::strcpy(node.item.luid, luid);
    return node;
}

// A sync through PimLink's exports for each client, leaving the cards, the store file and
// the snapshot for the Python check (check_address_book.py).
// A contact that withholds its item interface: a read answers "" with every other field
// filled; the walk and a deletion's search raise (E_POINTER, or the query's own failure), so
// through the exports the listing fails and UpdateTimestamp fails too, keeping the snapshot,
// rather than take the contact for deleted.
TEST_F(ContactStore, AContactWithoutItsItemInterface)
{
    OutlookExpressContact& store = Open("fault QueryInterface:IAddressBookItem E_NOINTERFACE\n", kEveryValue);
    void* out = nullptr;
    EXPECT_EQ(store.ReadItem(0, &out), L"");
    Record r = Owned(out);
    EXPECT_EQ(r->entryId, L"");
    EXPECT_EQ(r->firstName, L"V-given");
    EXPECT_EQ(r->mailingAddressType, L";PREF");
    out = nullptr;
    EXPECT_EQ(store.ReadItemById("ID-EVERY", &out), L"");
    EXPECT_EQ(Owned(out)->firstName, L"V-given");
    const struct {
        const char* rule;
        HRESULT raised;
    } queries[] = {{"fault QueryInterface:IAddressBookItem E_NOINTERFACE\n", E_POINTER},
                   {"fault QueryInterface:IAddressBookItem E_FAIL\n", E_FAIL}};
    for (const auto& q : queries) {
        SCOPED_TRACE(q.rule);
        OutlookExpressContact& failing = Open(q.rule, kEveryValue);
        try {
            failing.GetFirstItemSnap();
            ADD_FAILURE() << "the walk went on";
        } catch (const ComError& error) {
            EXPECT_EQ(error.Code(), q.raised);
        }
        try {
            failing.DeleteItem("ID-EVERY");
            ADD_FAILURE() << "the deletion went on";
        } catch (const ComError& error) {
            EXPECT_EQ(error.Code(), q.raised);
        }
        EXPECT_NE(Book().find("ID-EVERY"), std::string::npos);
    }

    store_.reset();
    const std::filesystem::path snap(GetSaveFilePrefix() + L"wab.snap");
    for (const char* rules : {"", "fault QueryInterface:IAddressBookItem E_NOINTERFACE\n"}) {
        SCOPED_TRACE(rules);
        std::ofstream(book_, std::ios::binary) << rules << kIdsBook
                                               << "contact\nEntryId=AB000002\nDisplayName=Front Desk\nend\n";
        // the store holds its snapshot unshared while it lives
        const std::string before = Bytes(snap);
        IClient* client = nullptr;
        ASSERT_EQ(CreateClientInstanceHandle(CLIENT_WINDOWS_MAIL, &client), 1);
        IOutLook* exported = nullptr;
        ASSERT_EQ(QuerryInterfaceHandle(client, ITEM_CONTACTS, &exported), 0);
        PortableItemNode head{};
        if (*rules == 0) {
            ASSERT_EQ(GetModifiedItem(exported, nullptr, 1, &head), 0);
            ClearTheList(&head);
            EXPECT_EQ(UpdateTimestamp(exported), 0);
        } else {
            EXPECT_EQ(GetModifiedItem(exported, "20250101T000000Z", 1, &head), PIM_E_FAIL);
            EXPECT_EQ(head.next, nullptr);
            EXPECT_EQ(UpdateTimestamp(exported), PIM_E_FAIL);
        }
        EXPECT_EQ(DestroyClientInstanceHandle(client), 1);
        if (*rules == 0)
            EXPECT_EQ(Bytes(snap).size(), 2 * ITEM_SNAP_BYTES);
        else
            EXPECT_EQ(Bytes(snap), before);
    }
}

// Every field a contact keeps, by name, for a field-by-field comparison.
std::map<std::string, std::wstring> FieldsOf(const ContactRecord& r)
{
    auto date = [](const PimSystemTime& d) {
        return std::to_wstring(d.wYear) + L"-" + std::to_wstring(d.wMonth) + L"-" + std::to_wstring(d.wDay);
    };
    std::map<std::string, std::wstring> fields = {
        {"language", r.language}, {"categories", r.categories}, {"firstName", r.firstName},
        {"middleName", r.middleName}, {"lastName", r.lastName}, {"fullNameAndCompany", r.fullNameAndCompany},
        {"email1Address", r.email1Address}, {"email2Address", r.email2Address}, {"email3Address", r.email3Address},
        {"email1DisplayName", r.email1DisplayName}, {"email2DisplayName", r.email2DisplayName},
        {"email3DisplayName", r.email3DisplayName}, {"personalHomePage", r.personalHomePage},
        {"businessHomePage", r.businessHomePage}, {"homePhone", r.homePhone}, {"home2Phone", r.home2Phone},
        {"businessPhone", r.businessPhone}, {"business2Phone", r.business2Phone},
        {"companyMainPhone", r.companyMainPhone}, {"callbackPhone", r.callbackPhone}, {"carPhone", r.carPhone},
        {"mobilePhone", r.mobilePhone}, {"assistantPhone", r.assistantPhone}, {"isdnNumber", r.isdnNumber},
        {"otherPhone", r.otherPhone}, {"radioPhone", r.radioPhone}, {"telexNumber", r.telexNumber},
        {"ttyTddPhone", r.ttyTddPhone}, {"businessFax", r.businessFax}, {"homeFax", r.homeFax}, {"pager", r.pager},
        {"primaryPhone", r.primaryPhone}, {"sensitivity", r.sensitivity}, {"fileAs", r.fileAs}, {"title", r.title},
        {"jobTitle", r.jobTitle}, {"companyName", r.companyName}, {"lastNameAndFirstName", r.lastNameAndFirstName},
        {"department", r.department}, {"officeLocation", r.officeLocation}, {"managerName", r.managerName},
        {"assistantName", r.assistantName}, {"nickName", r.nickName}, {"spouse", r.spouse},
        {"birthday", date(r.birthday)}, {"anniversary", date(r.anniversary)},
        {"selectedMailingAddress", r.selectedMailingAddress}, {"homeAddressText", r.homeAddressText},
        {"businessAddressText", r.businessAddressText}, {"otherAddressText", r.otherAddressText},
        {"entryId", r.entryId}, {"suffix", r.suffix}, {"body", r.body}, {"profession", r.profession},
        {"gender", r.gender}, {"mailingAddressType", r.mailingAddressType},
    };
    const std::pair<const char*, const ContactAddress*> addresses[] = {
        {"home", &r.homeAddress}, {"business", &r.businessAddress}, {"other", &r.otherAddress}};
    for (const auto& a : addresses) {
        const std::string name = a.first;
        fields[name + ".street"] = a.second->street;
        fields[name + ".city"] = a.second->city;
        fields[name + ".region"] = a.second->region;
        fields[name + ".postalCode"] = a.second->postalCode;
        fields[name + ".country"] = a.second->country;
        fields[name + ".kind"] = std::to_wstring(a.second->kind);
    }
    return fields;
}

// A contact read from the store, sent as a card, edited on the phone and written back through
// the engine reads back equal in every other field, the numbers no card carries (callback,
// assistant, radio, telex, TTY/TDD) included: a line the phone does not keep leaves its field
// as stored, a line it sends empty clears it (a date to 0.0).
TEST_F(ContactStore, AContactBackFromThePhoneKeepsEveryFieldButTheEdited)
{
    const struct {
        const char* name;
        const char* from; // a card line's text and its edit
        const char* to;
        std::vector<std::string> drop; // lines the phone does not keep
        std::string add;               // and its own
        std::vector<std::pair<const char*, const wchar_t*>> changed;
    } kEdits[] = {
        {"mobile number", "V-mobile", "+46 70 555 0100", {}, "", {{"mobilePhone", L"+46 70 555 0100"}}},
        {"job title", "V-job", "Chief", {}, "", {{"jobTitle", L"Chief"}}},
        // the company's main number is the same property: it follows, never put back
        {"work number", "V-bphone", "222", {}, "", {{"businessPhone", L"222"}, {"companyMainPhone", L"222"}}},
        {"no NOTE", nullptr, nullptr, {"NOTE"}, "", {}},
        {"no FN", nullptr, nullptr, {"FN:"}, "", {}},
        {"no X- lines", nullptr, nullptr, {"X-"}, "", {}},
        {"no work address", nullptr, nullptr, {"ADR;WORK"}, "", {}},
        {"an empty NOTE", nullptr, nullptr, {"NOTE"}, "NOTE:\r\n", {{"body", L""}}},
        {"an empty BDAY", nullptr, nullptr, {"BDAY"}, "BDAY:\r\n", {{"birthday", L"0-0-0"}}},
        {"the first e-mail deleted",
         nullptr,
         nullptr,
         {"EMAIL"},
         "EMAIL;INTERNET:V-mail2\r\nEMAIL;INTERNET:V-mail3\r\n",
         {{"email1Address", L"V-mail2"},
          {"email2Address", L"V-mail3"},
          {"email3Address", L""},
          {"email1DisplayName", L"V-mail2"},
          {"email2DisplayName", L"V-mail3"},
          {"email3DisplayName", L""}}},
        {"components it does not keep sent empty",
         nullptr,
         nullptr,
         {"N:", "ORG", "ADR;WORK"},
         "N:V-family;V-given;;;\r\nORG:V-company\r\nADR;WORK:;;V-bstreet;V-bcity;V-bstate;V-bcode;V-bcountry\r\n",
         {}},
    };
    for (const auto& e : kEdits) {
        SCOPED_TRACE(e.name);
        // web pages as the write leaves them (it puts "http://" before one without a scheme)
        std::string book = kEveryValue;
        for (const char* page : {"HomePage=", "BusinessPage="})
            book.insert(book.find(std::string("\n") + page) + 1 + std::strlen(page), "http://");
        OutlookExpressContact& store = Open("", book);
        void* out = nullptr;
        ASSERT_EQ(store.ReadItemById("ID-EVERY", &out), L"ID-EVERY");
        Record before = Owned(out);
        char* card = store.FormatVObject(before.get());
        std::string text = AsThePhoneSends(card, e.drop, e.add, "END:VCARD");
        store.FreeText(card);
        if (e.from) {
            const size_t at = text.find(e.from);
            ASSERT_NE(at, std::string::npos) << text;
            text.replace(at, std::strlen(e.from), e.to);
        }

        ASSERT_EQ(ApplyPhoneChange(store, "ID-EVERY", text), "ID-EVERY");

        ASSERT_EQ(store.ReadItemById("ID-EVERY", &out), L"ID-EVERY");
        Record after = Owned(out);
        std::map<std::string, std::wstring> want = FieldsOf(*before);
        for (const auto& field : e.changed)
            want[field.first] = field.second;
        const std::map<std::string, std::wstring> got = FieldsOf(*after);
        for (const auto& field : want)
            EXPECT_EQ(got.at(field.first), field.second) << field.first << "\n" << text;
    }
}

// A store whose read by id lets the user delete the contact it read, before the write comes.
class DeletedAfterItsRead : public OutlookExpressContact {
public:
    std::wstring ReadItemById(const char* itemId, void** record) override
    {
        const std::wstring id = OutlookExpressContact::ReadItemById(itemId, record);
        if (deletes) {
            deletes = false;
            EXPECT_EQ(DeleteItem(itemId), 0);
        }
        return id;
    }
    bool deletes = true;
};

// The phone's work number edited while the user deletes the contact here: the edit is written
// as a new contact from the stored one with the phone's fields over it. The company's main
// number read with it is the business number's own property on the server: the phone's number
// is kept, never the stored one put back over it.
TEST_F(ContactStore, AnEditWrittenAsNewKeepsThePhonesWorkNumber)
{
    const struct {
        const char* name;
        const char* to;
        const wchar_t* want;
    } kEdits[] = {
        {"changed", "+1 555 0100", L"+1 555 0100"},
        {"cleared", "", L""},
    };
    for (const auto& e : kEdits) {
        SCOPED_TRACE(e.name);
        std::string book = kEveryValue;
        for (const char* page : {"HomePage=", "BusinessPage="})
            book.insert(book.find(std::string("\n") + page) + 1 + std::strlen(page), "http://");
        Open("", book);
        store_.reset();
        DeletedAfterItsRead store;
        store.deletes = false;
        void* out = nullptr;
        ASSERT_EQ(store.ReadItemById("ID-EVERY", &out), L"ID-EVERY");
        Record before = Owned(out);
        char* card = store.FormatVObject(before.get());
        std::string text = card;
        store.FreeText(card);
        const size_t at = text.find("V-bphone");
        ASSERT_NE(at, std::string::npos) << text;
        text.replace(at, 8, e.to);

        store.deletes = true;
        const std::string id = ApplyPhoneChange(store, "ID-EVERY", text);
        ASSERT_FALSE(id.empty());
        ASSERT_NE(id, "ID-EVERY");
        ASSERT_EQ(store.ReadItemById(id.c_str(), &out), text::Utf8ToWide(id));
        Record after = Owned(out);
        EXPECT_EQ(after->businessPhone, e.want);
        EXPECT_EQ(after->companyMainPhone, e.want);
        EXPECT_EQ(after->mobilePhone, before->mobilePhone);
    }

    // the store's own write of such a record, as the engine makes it
    OutlookExpressContact& store = Open("", kIdsBook);
    ContactRecord record = Card(L"Carl Dahl");
    record.businessPhone = L"+1 555 0100";
    record.companyMainPhone = L"+1 555 0199"; // as read before the phone's edit
    const std::wstring id = store.WriteItem(&record, nullptr, nullptr);
    ASSERT_FALSE(id.empty());
    void* out = nullptr;
    ASSERT_EQ(store.ReadItemById(WideToNarrow(id).c_str(), &out), id);
    EXPECT_EQ(Owned(out)->businessPhone, L"+1 555 0100");
}

// Every edit a phone makes to one carried field (found from the vCard's field table: without
// its line, sent empty, a new value) through the engine into the address book: the contact
// reads back as the edit wants it, as the book keeps it (a web page with its scheme, the
// e-mail display names and the company's main number following their fields, no suffix).
TEST_F(ContactStore, EveryCardEditThroughTheStore)
{
    std::string book = kEveryValue;
    for (const char* page : {"HomePage=", "BusinessPage="})
        book.insert(book.find(std::string("\n") + page) + 1 + std::strlen(page), "http://");
    Record stored(nullptr, FreeContactRecord);
    {
        OutlookExpressContact& store = Open("", book);
        void* out = nullptr;
        ASSERT_EQ(store.ReadItemById("ID-EVERY", &out), L"ID-EVERY");
        stored = Owned(out);
    }
    for (const CardEdit& edit : cardedits::EditsOf(*stored)) {
        SCOPED_TRACE(edit.name + "\n" + edit.text);
        OutlookExpressContact& store = Open("", book);
        std::string text = edit.text;
        ASSERT_EQ(ApplyPhoneChange(store, "ID-EVERY", text), "ID-EVERY");
        void* out = nullptr;
        ASSERT_EQ(store.ReadItemById("ID-EVERY", &out), L"ID-EVERY");
        Record after = Owned(out);
        ContactRecord want = edit.want;
        want.companyMainPhone = want.businessPhone;
        want.email1DisplayName = want.email1Address;
        want.email2DisplayName = want.email2Address;
        want.email3DisplayName = want.email3Address;
        for (std::wstring* page : {&want.personalHomePage, &want.businessHomePage})
            if (!page->empty() && page->rfind(L"http://", 0) != 0)
                page->insert(0, L"http://");
        want.suffix = stored->suffix;
        // a contact left without a display name is shown by its names
        if (want.fileAs.empty())
            want.fileAs = L"V-given , V-family";
        const std::map<std::string, std::wstring> wanted = FieldsOf(want), got = FieldsOf(*after);
        for (const auto& field : wanted)
            EXPECT_EQ(got.at(field.first), field.second) << field.first;
    }
}

// The address-book kind of OutlookSyncHost.exe, a process of its own as the synchronisation
// library's would be: the sample goes out through list and export, the peer's card comes in
// through apply. check_address_book.py reads what it left ("host") with python3-vobject.
TEST_F(ContactStore, SyncHostListsExportsAndApplies)
{
    const std::filesystem::path shared = UnixFolder("VLT_BINARY_DIR", "/artifacts/addressbook");
    ASSERT_TRUE(std::filesystem::exists(shared / "peer.vcf"));
    std::ofstream(book_, std::ios::binary) << Bytes(UnixFolder("VLT_SOURCE_DIR", "/platform/addressbook/samples/sample.store"));
    // the host's save folder starts without a snapshot or an anchor of its kind
    SetDeviceSubFolder(L"OutlookSyncHost");
    const std::wstring host = GetSaveFilePrefix();
    SetDeviceSubFolder(sub_);
    std::error_code error;
    std::filesystem::remove(std::filesystem::path(host + L"wab.snap"), error);
    std::filesystem::remove(std::filesystem::path(host + L"OutlookSyncHost.addressbook.anchor"), error);
    const std::filesystem::path artifacts = shared / "host";
    std::filesystem::remove_all(artifacts, error);
    std::filesystem::create_directories(artifacts / "listed");
    std::filesystem::create_directories(artifacts / "exported");
    auto quoted = [](const std::filesystem::path& path) { return L"\"" + path.wstring() + L"\""; };

    synchost::HostRun run = synchost::RunSyncHost(L"addressbook list " + quoted(artifacts / "listed"));
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    const std::vector<std::string> listed = Lines(run.output);
    ASSERT_EQ(listed.size(), 4u) << run.output;
    EXPECT_EQ(listed[0], "added AB000001");
    EXPECT_EQ(listed[1], "added AB000002");
    EXPECT_EQ(listed[2], "added " + std::string(200, 'L'));
    run = synchost::RunSyncHost(L"addressbook list " + quoted(artifacts / "listed"));
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.output, ""); // nothing changed since

    run = synchost::RunSyncHost(L"addressbook export AB000001 " + quoted(artifacts / "exported"));
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_EQ(run.output, "Anna Berg.vcf\n");
    run = synchost::RunSyncHost(L"addressbook apply " + quoted(shared / "peer.vcf"));
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    ASSERT_EQ(run.output.rfind("written ", 0), 0u) << run.output;
    std::ofstream(artifacts / "added.id", std::ios::binary) << run.output.substr(8, run.output.find('\n') - 8);
    std::ofstream(artifacts / "book.store", std::ios::binary) << Book();
    std::ofstream(artifacts / "wab.snap", std::ios::binary) << Bytes(std::filesystem::path(host + L"wab.snap"));
}

TEST_F(ContactStore, SyncThroughTheExports)
{
    seams::FixedTimeZone plusTwo(120);
    seams::SetTimeZone(&plusTwo);
    const std::filesystem::path shared = UnixFolder("VLT_BINARY_DIR", "/artifacts/addressbook");
    std::string peer = Bytes(shared / "peer.vcf");
    ASSERT_NE(peer, "<none>");
    const std::string sample = Bytes(UnixFolder("VLT_SOURCE_DIR", "/platform/addressbook/samples/sample.store"));
    const struct {
        unsigned major, minor;
        _clientType client;
        const char* name;
    } clients[] = {{5, 1, CLIENT_OUTLOOK_EXPRESS, "oe"}, {6, 0, CLIENT_WINDOWS_MAIL, "wm"}};
    for (const auto& c : clients) {
        SCOPED_TRACE(c.name);
        seams::PinWindowsVersion(c.major, c.minor);
        std::ofstream(book_, std::ios::binary) << sample;
        const std::filesystem::path artifacts = shared / c.name;
        std::filesystem::remove_all(artifacts);
        std::filesystem::create_directories(artifacts);
        IClient* client = nullptr;
        ASSERT_EQ(CreateClientInstanceHandle(c.client, &client), 1);
        IOutLook* store = nullptr;
        ASSERT_EQ(QuerryInterfaceHandle(client, ITEM_CONTACTS, &store), 0);
        ASSERT_NE(store, nullptr);

        // the first sync lists the sample's four contacts, not its group
        PortableItemNode head{};
        ASSERT_EQ(GetModifiedItem(store, nullptr, 1, &head), 0);
        std::vector<std::string> listed;
        for (PortableItemNode* node = head.next; node; node = node->next) {
            EXPECT_EQ(node->item.changeType, CHANGE_ADDED);
            listed.push_back(node->item.luid);
            std::ofstream(artifacts / (std::to_string(listed.size()) + ".vcf"), std::ios::binary) << node->item.data;
        }
        ClearTheList(&head);
        ASSERT_EQ(listed.size(), 4u);
        EXPECT_EQ(listed[0], "AB000001");
        EXPECT_EQ(listed[1], "AB000002");
        EXPECT_EQ(listed[2], std::string(200, 'L'));
        std::wstring wide;
        for (wchar_t ch = 0x4E00; ch < 0x4E00 + 66; ++ch)
            wide += ch;
        if (c.major == 6)
            EXPECT_EQ(listed[3], text::WideToUtf8(wide)); // the sample's id, cut to 198 bytes
        EXPECT_EQ(UpdateTimestamp(store), 0);

        // the export of a contact: its file name from the display name
        wchar_t exported[MAX_PATH] = {};
        const std::wstring folder = (artifacts / "export").wstring();
        std::filesystem::create_directories(artifacts / "export");
        ExportVObjectFromOffice(store, "AB000001", folder.c_str(), exported);
        EXPECT_STREQ(exported, L"Anna Berg.vcf");

        // one added (the peer's card), one modified, one deleted (the long id, as listed)
        std::string modified = "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Desk;Front\r\nFN:Front Desk\r\nTEL;WORK:+46 18 555 0199\r\n"
                               "END:VCARD\r\n";
        PortableItemNode changes[3] = {Change(CHANGE_ADDED, "phone-1", &peer),
                                       Change(CHANGE_MODIFIED, "AB000002", &modified),
                                       Change(CHANGE_DELETED, listed[2].c_str(), nullptr)};
        PortableItemNode list{};
        list.next = &changes[0];
        changes[0].next = &changes[1];
        changes[1].next = &changes[2];
        ASSERT_EQ(SetModifiedItem(store, &list), 0);
        const std::string added = changes[0].item.luid;
        EXPECT_NE(added, "phone-1");
        const std::string book = Book();
        EXPECT_NE(book.find("EntryId=" + added + "\n"), std::string::npos) << book;
        EXPECT_NE(book.find("BusinessPhone=+46 18 555 0199\n"), std::string::npos);
        EXPECT_EQ(book.find(std::string(200, 'L')), std::string::npos);
        std::ofstream(artifacts / "book.store", std::ios::binary) << book;
        std::ofstream(artifacts / "added.id", std::ios::binary) << added;

        // the next sync, anchored after the sample's times and before any time stamp, gives
        // none of the phone's own writes back as the PC's; the deletion stays listed until one
        ASSERT_EQ(GetModifiedItem(store, "20250101T000000Z", 1, &head), 0);
        std::map<std::string, int32_t> next;
        for (PortableItemNode* node = head.next; node; node = node->next)
            next[node->item.luid] = node->item.changeType;
        ClearTheList(&head);
        EXPECT_EQ(next, (std::map<std::string, int32_t>{{listed[2], CHANGE_DELETED}}));
        EXPECT_EQ(DestroyClientInstanceHandle(client), 1);
        // the snapshot as the store left it, once it lets go of the file
        std::filesystem::copy_file(std::filesystem::path(GetSaveFilePrefix() + L"wab.snap"), artifacts / "wab.snap");
        std::error_code error;
        std::filesystem::remove_all(std::filesystem::path(GetSaveFilePrefix()), error);
        std::filesystem::create_directories(std::filesystem::path(prefix_));
        // the next client starts as a new process would, its writes' notes gone with the folder
        ForgetAllSessions();
    }
    seams::SetTimeZone(nullptr);
}

} // namespace wab_store_test
