// Round trips through the texts phones exchange: each record goes from the store's form to
// our text, is read back as a phone's answer would be, and must come back field by field.
// Phones' own forms of the same items are read, written by us and read again the same.
// With PIMLINK_ROUND_TRIP_DIR set, every text written here is also saved there for the
// independent readers (check_round_trip.py).

#include "convert/mime/attachment_files.h"
#include "convert/vcal/vcal.h"
#include "convert/vcard/vcard.h"
#include "convert/vmsg/vmsg.h"
#include "convert/vnote/vnotes.h"
#include "text/charsets.h"

#include "attachment_folder.h"
#include "calmsg_support.h"
#include "tests/summer_2010.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

void Save(const std::string& name, const std::string& text)
{
    const char* dir = std::getenv("PIMLINK_ROUND_TRIP_DIR");
    if (dir && *dir)
        std::ofstream(std::filesystem::path(dir) / name, std::ios::binary) << text;
}

template <class Converter>
std::string Written(const void* record)
{
    Converter converter;
    converter.WriteVObject(const_cast<void*>(record));
    return converter.m_text.get();
}

template <class Converter, class Record>
Record ReadBack(const std::string& text, Record record = Record())
{
    Converter converter(text.c_str());
    EXPECT_EQ(converter.ReadVObject(&record), 1) << text;
    return record;
}

// ---- contacts

using Text = std::wstring ContactRecord::*;
const struct {
    const char* name;
    Text field;
} kContactFields[] = {
    {"lastName", &ContactRecord::lastName},         {"firstName", &ContactRecord::firstName},
    {"middleName", &ContactRecord::middleName},     {"title", &ContactRecord::title},
    {"suffix", &ContactRecord::suffix},             {"fileAs", &ContactRecord::fileAs},
    {"nickName", &ContactRecord::nickName},         {"companyName", &ContactRecord::companyName},
    {"department", &ContactRecord::department},     {"jobTitle", &ContactRecord::jobTitle},
    {"profession", &ContactRecord::profession},     {"primaryPhone", &ContactRecord::primaryPhone},
    {"businessPhone", &ContactRecord::businessPhone}, {"business2Phone", &ContactRecord::business2Phone},
    {"homePhone", &ContactRecord::homePhone},       {"home2Phone", &ContactRecord::home2Phone},
    {"businessFax", &ContactRecord::businessFax},   {"homeFax", &ContactRecord::homeFax},
    {"mobilePhone", &ContactRecord::mobilePhone},   {"carPhone", &ContactRecord::carPhone},
    {"pager", &ContactRecord::pager},               {"isdnNumber", &ContactRecord::isdnNumber},
    {"otherPhone", &ContactRecord::otherPhone},     {"officeLocation", &ContactRecord::officeLocation},
    {"personalHomePage", &ContactRecord::personalHomePage},
    {"businessHomePage", &ContactRecord::businessHomePage},
    {"email1Address", &ContactRecord::email1Address}, {"email2Address", &ContactRecord::email2Address},
    {"email3Address", &ContactRecord::email3Address}, {"body", &ContactRecord::body},
    {"spouse", &ContactRecord::spouse},             {"assistantName", &ContactRecord::assistantName},
    {"managerName", &ContactRecord::managerName},   {"gender", &ContactRecord::gender},
};

void ExpectSameContact(const ContactRecord& a, const ContactRecord& b)
{
    for (const auto& f : kContactFields)
        EXPECT_EQ(a.*f.field, b.*f.field) << f.name;
    for (const ContactAddress ContactRecord::*address :
         {&ContactRecord::homeAddress, &ContactRecord::businessAddress, &ContactRecord::otherAddress}) {
        const ContactAddress &x = a.*address, &y = b.*address;
        EXPECT_EQ(x.street, y.street);
        EXPECT_EQ(x.city, y.city);
        EXPECT_EQ(x.region, y.region);
        EXPECT_EQ(x.postalCode, y.postalCode);
        EXPECT_EQ(x.country, y.country);
    }
    for (const PimSystemTime ContactRecord::*date : {&ContactRecord::birthday, &ContactRecord::anniversary}) {
        EXPECT_EQ((a.*date).wYear, (b.*date).wYear);
        EXPECT_EQ((a.*date).wMonth, (b.*date).wMonth);
        EXPECT_EQ((a.*date).wDay, (b.*date).wDay);
    }
}

ContactRecord EveryFieldKind()
{
    ContactRecord r;
    int n = 0;
    for (const auto& f : kContactFields)
        r.*f.field = L"v" + std::to_wstring(++n);
    r.email1Address = L"a@example.com";
    r.email2Address = L"b@example.com";
    r.email3Address = L"c@example.com";
    r.personalHomePage = L"http://home.example";
    r.businessHomePage = L"http://work.example";
    r.gender = L"FEMALE";
    r.homeAddress = {0, L"1 Elm St", L"Oslo", L"OS", L"0150", L"Norway"};
    r.businessAddress = {1, L"2 Main St", L"Bern", L"BE", L"3000", L"Switzerland"};
    r.otherAddress = {2, L"3 Side St", L"Rome", L"RM", L"00100", L"Italy"};
    r.birthday = {1975, 11, 0, 2, 0, 0, 0, 0};
    r.anniversary = {2001, 6, 0, 30, 0, 0, 0, 0};
    return r;
}

TEST(RoundTrip, Contacts)
{
    const std::wstring longText(300, L'x');
    const std::vector<std::pair<const char*, std::function<void(ContactRecord&)>>> kCases = {
        {"every-field", [](ContactRecord&) {}},
        {"escapes",
         [](ContactRecord& r) {
             r.homeAddress.street = L"Flat 2; 10 High St";
             r.lastName = L"Smith; Jones";
             r.firstName = L"a,b\\c:d";
             r.companyName = L"Acme; Sons";
             r.department = L"R&D, \\ Lab";
             r.body = L"one; two, three \\ four: five";
             r.officeLocation = L"B; 4";
         }},
        {"non-ascii",
         [](ContactRecord& r) {
             r.lastName = L"M\u00fcller";
             r.firstName = L"J\u00f6rg";
             r.homeAddress.street = L"Stra\u00dfe 1; Hof";
             r.homeAddress.city = L"Z\u00fcrich";
             r.body = L"Zeile 1\r\nZeile 2 \u20ac \xD83D\xDE00"; // U+1F600 as UTF-16, as on every build
             r.companyName = L"\u65e5\u672c";
         }},
        {"empty-first-slots",
         [](ContactRecord& r) {
             r.businessPhone.clear();
             r.homePhone.clear();
             r.email1Address.clear();
             r.email2Address.clear();
         }},
        {"long-values",
         [&longText](ContactRecord& r) {
             r.body = longText + L"; " + longText;
             r.homeAddress.street = longText;
         }},
        // 7-bit text that ends the way an encoded line break before a soft one does: as it
        // stands the line would be joined with the next (addresses, pages and the gender go
        // as they stand, never encoded)
        {"ends-like-an-encoded-break",
         [](ContactRecord& r) {
             for (const auto& f : kContactFields)
                 if (f.field != &ContactRecord::gender && f.field != &ContactRecord::personalHomePage &&
                     f.field != &ContactRecord::businessHomePage && f.field != &ContactRecord::email1Address &&
                     f.field != &ContactRecord::email2Address && f.field != &ContactRecord::email3Address)
                     r.*f.field += L"=0D=0A=";
             r.homeAddress.country += L"=0D=0A=";
             r.otherAddress.country += L"=0D=0A=";
         }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.first);
        ContactRecord in = EveryFieldKind();
        c.second(in);
        const std::string text = Written<VCard>(&in);
        Save(std::string("contact-") + c.first + ".vcf", text);
        ExpectSameContact(ReadBack<VCard, ContactRecord>(text), in);
    }
}

// Phones' own cards: read as they mean it, then our card of it reads back the same.
TEST(RoundTrip, PhoneCards)
{
    const struct {
        const char* name;
        const char* text;
        std::wstring ContactRecord::*field;
        const wchar_t* want;
    } kCases[] = {
        {"folded 2.1",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Berg;Anna\r\nNOTE:a long note that the phone\r\n  folds, keeping its own blank\r\n"
         "END:VCARD\r\n",
         &ContactRecord::body, L"a long note that the phone folds, keeping its own blank"},
        {"quoted-printable soft break",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nN;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:M=C3=BC=\r\nller;J=C3=B6rg\r\n"
         "END:VCARD\r\n",
         &ContactRecord::lastName, L"M\u00fcller"},
        {"3.0 escapes",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe;John;;;\r\nADR;TYPE=HOME:;;Flat 2\\; 10 High St;London;;;UK\r\n"
         "NOTE:a\\, b\\nc\r\nEND:VCARD\r\n",
         &ContactRecord::body, L"a, b\r\nc"},
        {"3.0 address with an escaped semicolon",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe;John;;;\r\nADR;TYPE=HOME:;;Flat 2\\; 10 High St;London;;;UK\r\n"
         "END:VCARD\r\n",
         nullptr, L"Flat 2; 10 High St"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const ContactRecord phone = ReadBack<VCard, ContactRecord>(c.text);
        EXPECT_EQ(c.field ? phone.*c.field : phone.homeAddress.street, c.want);
        const std::string ours = Written<VCard>(&phone);
        Save(std::string("phone-card-") + std::to_string(&c - kCases) + ".vcf", ours);
        ExpectSameContact(ReadBack<VCard, ContactRecord>(ours), phone);
    }
}

// ---- appointments

void ExpectSameAppointment(const CalendarRecord& a, const CalendarRecord& b)
{
    EXPECT_EQ(a.subject, b.subject);
    EXPECT_EQ(a.body, b.body);
    EXPECT_EQ(a.location, b.location);
    EXPECT_DOUBLE_EQ(a.start, b.start);
    EXPECT_DOUBLE_EQ(a.end, b.end);
    EXPECT_EQ(a.allDayEvent, b.allDayEvent);
    EXPECT_EQ(a.reminderSet, b.reminderSet);
    EXPECT_EQ(a.reminderMinutesBeforeStart, b.reminderMinutesBeforeStart);
    EXPECT_EQ(a.importance, b.importance);
    EXPECT_EQ(a.hasRecurrence, b.hasRecurrence);
    if (a.hasRecurrence && b.hasRecurrence) {
        const CalendarRecurrence &x = a.recurrence, &y = b.recurrence;
        EXPECT_EQ(x.recurrenceType, y.recurrenceType);
        EXPECT_EQ(x.interval, y.interval);
        EXPECT_EQ(x.dayOfWeekMask, y.dayOfWeekMask);
        EXPECT_EQ(x.dayOfMonth, y.dayOfMonth);
        EXPECT_EQ(x.monthOfYear, y.monthOfYear);
        EXPECT_EQ(x.occurrences, y.occurrences);
        EXPECT_EQ(x.noEndDate, y.noEndDate);
        EXPECT_DOUBLE_EQ(x.patternStartDate, y.patternStartDate);
    }
}

CalendarRecord Appointment(DATE start, DATE end, bool allDay = false)
{
    CalendarRecord r;
    r.subject = L"Review; caf\u00e9";
    r.body = L"Line 1\r\nLine 2, \\ done";
    r.location = L"Room 1";
    r.start = start;
    r.end = end;
    r.allDayEvent = allDay ? 1 : 0;
    return r;
}

CalendarRecord Series(CalendarRecord r, int type, int interval)
{
    r.hasRecurrence = 1;
    r.recurrence.recurrenceType = type;
    r.recurrence.interval = interval;
    r.recurrence.patternStartDate = Date(2010, 3, 5);
    DATE day = 0;
    CivilTime t;
    DateToCivil(r.start, t);
    CivilToDate(CivilTime{1899, 12, 30, t.hour, t.minute, t.second}, day);
    r.recurrence.startTime = day;
    DateToCivil(r.end, t);
    CivilToDate(CivilTime{1899, 12, 30, t.hour, t.minute, t.second}, day);
    r.recurrence.endTime = day;
    return r;
}

TEST(RoundTrip, Appointments)
{
    Summer2010 summer;
    const struct {
        const char* name;
        int offset;
        seams::TimeZone* rules;
    } kZones[] = {{"utc-5", -300, nullptr}, {"utc+1", 60, nullptr}, {"utc+9", 540, nullptr}, {"dst", 60, &summer}};

    CalendarRecord alarm = Appointment(Date(2010, 3, 5, 10), Date(2010, 3, 5, 11, 30));
    alarm.reminderSet = 1;
    alarm.reminderMinutesBeforeStart = 15;
    alarm.importance = 2;
    CalendarRecord allDayAlarm = Appointment(Date(2010, 3, 5), Date(2010, 3, 6), true);
    allDayAlarm.reminderSet = 1;
    allDayAlarm.reminderMinutesBeforeStart = 15;
    CalendarRecord weekly = Series(Appointment(Date(2010, 3, 5, 8), Date(2010, 3, 5, 9)), 1, 1);
    weekly.recurrence.dayOfWeekMask = 32; // Friday
    weekly.recurrence.occurrences = 10;
    CalendarRecord yearly = Series(Appointment(Date(2010, 3, 5), Date(2010, 3, 6), true), 5, 12);
    yearly.recurrence.monthOfYear = 3;
    yearly.recurrence.dayOfMonth = 5;
    yearly.recurrence.noEndDate = -1;
    CalendarRecord encodedBreakEnds = Appointment(Date(2010, 3, 5, 10), Date(2010, 3, 5, 11));
    encodedBreakEnds.subject = L"x=0D=0A=";
    encodedBreakEnds.body = L"y=0D=0A=";
    encodedBreakEnds.location = L"z=0D=0A=";
    encodedBreakEnds.reminderSet = 1; // an alarm line follows the location
    encodedBreakEnds.reminderMinutesBeforeStart = 15;
    CalendarRecord early = Series(Appointment(Date(2010, 3, 5, 0, 30), Date(2010, 3, 5, 1, 30)), 0, 1);
    early.recurrence.occurrences = 3;
    const std::vector<std::pair<const char*, CalendarRecord>> kRecords = {
        {"timed-with-alarm", alarm},
        {"across-midnight", Appointment(Date(2010, 3, 5, 23, 30), Date(2010, 3, 6, 0, 45))},
        {"all-day", Appointment(Date(2010, 3, 5), Date(2010, 3, 6), true)},
        {"all-day-alarm", allDayAlarm},
        {"several-days", Appointment(Date(2010, 3, 5), Date(2010, 3, 8), true)},
        {"weekly-count", weekly},
        {"yearly-all-day", yearly},
        {"daily-after-midnight", early},
        {"over-the-switch", Appointment(Date(2010, 3, 28, 1, 30), Date(2010, 3, 28, 3, 30))},
        {"summer", Appointment(Date(2010, 7, 1, 12), Date(2010, 7, 1, 13))},
        {"texts-ending-like-an-encoded-break", encodedBreakEnds},
    };
    for (const auto& zone : kZones) {
        ZonePin pin(zone.offset, zone.rules);
        for (const auto& c : kRecords) {
            SCOPED_TRACE(std::string(zone.name) + " " + c.first);
            const std::string text = Written<VCal>(&c.second);
            Save(std::string("event-") + zone.name + "-" + c.first + ".vcs", text);
            ExpectSameAppointment(ReadBack<VCal, CalendarRecord>(text), c.second);
        }
    }
}

// Phones' own forms: local (floating) times, all-day ends as the last second, the next
// midnight or a date alone, and UTC times; our text of each reads back the same.
TEST(RoundTrip, PhoneAppointments)
{
    ZonePin pin(540);
    const struct {
        const char* lines;
        DATE start, end;
    } kCases[] = {
        {"DTSTART:20100305T100000\r\nDTEND:20100305T110000\r\n", Date(2010, 3, 5, 10), Date(2010, 3, 5, 11)},
        {"DTSTART:20100305T010000Z\r\nDTEND:20100305T020000Z\r\n", Date(2010, 3, 5, 10), Date(2010, 3, 5, 11)},
        {"DTSTART:20100305T000000\r\nDTEND:20100305T235959\r\nX-BLUETOOTH-ALLDAYEVENT:TRUE\r\n", Date(2010, 3, 5),
         Date(2010, 3, 6)},
        {"DTSTART:20100305T000000\r\nDTEND:20100306T000000\r\nX-BLUETOOTH-ALLDAYEVENT:TRUE\r\n", Date(2010, 3, 5),
         Date(2010, 3, 6)},
        {"DTSTART:20100305\r\nDTEND:20100307\r\nX-BLUETOOTH-ALLDAYEVENT:TRUE\r\n", Date(2010, 3, 5), Date(2010, 3, 7)},
        {"DTSTART:20100305T000000\r\nDTEND:20100305T235959\r\nX-BLUETOOTH-ALLDAYEVENT:TRUE\r\n"
         "AALARM:20100304T234500;;0;\r\n",
         Date(2010, 3, 5), Date(2010, 3, 6)},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.lines);
        const CalendarRecord phone = ReadBack<VCal, CalendarRecord>(
            std::string("BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\nSUMMARY:x\r\n") + c.lines +
            "END:VEVENT\r\nEND:VCALENDAR\r\n");
        EXPECT_DOUBLE_EQ(phone.start, c.start);
        EXPECT_DOUBLE_EQ(phone.end, c.end);
        if (phone.reminderSet)
            EXPECT_EQ(phone.reminderMinutesBeforeStart, 15);
        ExpectSameAppointment(ReadBack<VCal, CalendarRecord>(Written<VCal>(&phone)), phone);
    }
}

// ---- notes

TEST(RoundTrip, Notes)
{
    for (const wchar_t* body : {L"Milk; eggs, \\ and: cr\u00e8me", L"Line 1\r\n\r\n  Line 3", L"",
                              L"x=0D=0A=" /* as it stands the CATEGORIES line would be joined to it */}) {
        NoteRecord in;
        in.body = body;
        in.categories = L"Shop";
        const std::string text = Written<VNotes>(&in);
        Save("note-" + std::to_string(std::wstring(body).size()) + ".vnt", text);
        const NoteRecord back = ReadBack<VNotes, NoteRecord>(text);
        EXPECT_EQ(back.body, in.body);
        EXPECT_EQ(back.categories, in.categories);
    }
}

// ---- mails

using RoundTripMail = AttachmentFolderTest;

MessageRecord ReadMail(const std::string& text)
{
    MessageRecord r;
    r.conversionMode = 2;
    return ReadBack<VMsg, MessageRecord>(text, r);
}

std::string Framed(const std::string& message)
{
    return "BEGIN:VMSG\r\nVERSION:1.1\r\nBEGIN:VENV\r\nBEGIN:VBODY\r\n" + message + "\r\nEND:VBODY\r\nEND:VENV\r\nEND:VMSG\r\n";
}

struct Attached {
    std::wstring name;
    std::string content;
};

std::vector<Attached> AttachmentsOf(const MessageRecord& r, const std::filesystem::path& folder)
{
    std::vector<Attached> out;
    for (const attachment_item& item : r.attachments) {
        std::string content;
        const std::wstring name = std::to_wstring(item.number) + L"_" + item.fileName;
        files::ReadWholeFile(folder / std::filesystem::u8path(WideToCharset(name, L"UTF-8")), content);
        out.push_back({item.fileName, content});
    }
    return out;
}

// A phone's mail read, written by us, read again: subject, body and attachments, names whole.
TEST_F(RoundTripMail, PhoneMessages)
{
    ZonePin pin(60);
    const std::wstring longName =
        L"Pr\u00e4sentation f\u00fcr das Treffen am Montag mit allen Abteilungsleitern und G\u00e4sten.pptx";
    const struct {
        const char* name;
        std::string message;
        std::wstring body;
        std::vector<std::wstring> names;
    } kCases[] = {
        {"quoted-printable soft breaks",
         "Subject: Notes\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
         "A long line that the phone breaks =\r\n  with blanks after the break=\r\n\r\nand caf=C3=A9 =3D fine",
         L"A long line that the phone breaks   with blanks after the break\r\nand caf\u00e9 = fine", {}},
        {"multipart, unquoted boundary",
         "Subject: Files\r\nContent-Type: multipart/mixed; boundary=b1; type=\"text/plain\"\r\n\r\n"
         "--b1\r\nContent-Type: text/plain\r\n\r\nsee attached\r\n"
         "--b1\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment;\r\n"
         " filename=\"=?UTF-8?B?UHLDpHNlbnRhdGlvbiBmw7xyIGRhcyBUcmVmZmVuIGFtIE1vbnRhZyBtaXQgYWxsZW4gQWJ0ZWlsdW5nc2xlaXRlcm4gdW5kIEfDpHN0ZW4ucHB0eA==?=\"\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\nQUJD\r\n"
         "--b1\r\nContent-Type: text/plain; Name=report-for-the-whole-year-with-every-appendix-and-every-table-inside.txt\r\n"
         "Content-Transfer-Encoding: 7bit\r\n\r\nplain\r\n--b1--",
         L"see attached", {longName, L"report-for-the-whole-year-with-every-appendix-and-every-table-inside.txt"}},
        {"sender name with quotes", "From: \"Jo \\\"JJ\\\" Smith\" <jo@x.org>\r\nSubject: Hi\r\n\r\nhello", L"hello",
         {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        const MessageRecord phone = ReadMail(Framed(c.message));
        EXPECT_EQ(phone.plainBody, c.body);
        const std::vector<Attached> attached = AttachmentsOf(phone, folder_);
        ASSERT_EQ(attached.size(), c.names.size());
        for (size_t i = 0; i < attached.size(); ++i)
            EXPECT_EQ(attached[i].name, c.names[i]);

        const std::string ours = Written<VMsg>(&phone);
        Save(std::string("mail-") + std::to_string(&c - kCases) + ".vmg", ours);
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        const MessageRecord back = ReadMail(ours);
        EXPECT_EQ(back.subject, phone.subject);
        EXPECT_EQ(back.senderName, phone.senderName);
        EXPECT_EQ(back.senderAddress, phone.senderAddress);
        EXPECT_EQ(back.plainBody, phone.plainBody);
        const std::vector<Attached> again = AttachmentsOf(back, folder_);
        ASSERT_EQ(again.size(), attached.size());
        for (size_t i = 0; i < again.size(); ++i) {
            EXPECT_EQ(again[i].name, attached[i].name);
            EXPECT_EQ(again[i].content, attached[i].content);
        }
    }
}

// Each body is labelled as it is written: a body labelled quoted-printable is encoded whole, so
// Python's email package and our reader both get it back as it was; the HTML one goes when
// there are both. (The expected body goes beside each saved text, for check_round_trip.py.)
TEST_F(RoundTripMail, BodiesAsWritten)
{
    ZonePin pin(60);
    const std::wstring html = L"<img width=600 src=\"http://x.org/a?id=AB12\">";
    const struct {
        const char* name;
        std::wstring plain, html, want;
    } kCases[] = {
        {"html-one-line", L"", html, html},
        // the plain body's line break is not the HTML body's
        {"both-bodies-one-line-html", L"Hi\r\nthere", html, html},
        {"both-bodies-lf-only-html", L"Hi\r\nthere", L"<p>a=b</p>\n" + html, L"<p>a=b</p>\n" + html},
        {"lf-only-html", L"", L"<p>x=3D</p>\n<p>y</p>", L"<p>x=3D</p>\n<p>y</p>"},
        {"plain-one-line", L"a=3Db", L"", L"a=3Db"},
        {"high-characters", L"caf\u00e9 =3D fine", L"", L"caf\u00e9 =3D fine"},
        {"both-bodies-high-html", L"plain \u00e9", L"<b>\u20ac=80</b>", L"<b>\u20ac=80</b>"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        MessageRecord r;
        r.conversionMode = 2;
        r.subject = L"Body";
        r.importance = 1;
        r.plainBody = c.plain;
        r.htmlBody = c.html;
        const std::string ours = Written<VMsg>(&r);
        const std::string name = std::string("mail-body-") + c.name + ".vmg";
        Save(name, ours);
        Save(name + ".want", WideToCharset(c.want, L"UTF-8"));
        const MessageRecord back = ReadMail(ours);
        EXPECT_EQ(c.html.empty() ? back.plainBody : back.htmlBody, c.want);
    }
}

} // namespace
