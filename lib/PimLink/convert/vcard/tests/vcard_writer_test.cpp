#include "convert/vcard/vcard.h"

#include "folders/time_zone.h"
#include "seams/timezone.h"
#include "seams/winver.h"

#include <gtest/gtest.h>

namespace {

std::string Written(const ContactRecord& record)
{
    VCard converter;
    EXPECT_EQ(converter.WriteVObject(const_cast<ContactRecord*>(&record)), 1);
    return converter.m_text.get();
}

// The lines between VERSION and END.
std::string Body(const ContactRecord& record)
{
    std::string text = Written(record);
    const std::string head = "BEGIN:VCARD\r\nVERSION:2.1\r\nN:;;;;\r\n";
    const std::string tail = "END:VCARD\r\n";
    if (text.compare(0, head.size(), head) != 0 || text.size() < head.size() + tail.size())
        return "unexpected: " + text;
    return text.substr(head.size(), text.size() - head.size() - tail.size());
}

ContactRecord FullRecord()
{
    ContactRecord r;
    r.lastName = L"Smith";
    r.firstName = L"John";
    r.middleName = L"Q";
    r.title = L"Dr.";
    r.suffix = L"Jr.";
    r.fileAs = L"Smith, John";
    r.nickName = L"Johnny";
    r.birthday = {1980, 3, 0, 15, 0, 0, 0, 0};
    r.homeAddress = {0, L"1 Main St", L"Springfield", L"IL", L"62701", L"USA"};
    r.selectedMailingAddress = L"home";
    r.mailingAddressType = L";POSTAL";
    r.language = L"en-us";
    r.officeLocation = L"Bldg 4";
    r.businessAddress.city = L"Z\u00FCrich";
    r.companyName = L"Acme; Inc";
    r.department = L"R&D";
    r.jobTitle = L"Engineer";
    r.profession = L"Physicist";
    r.primaryPhone = L"+1 555 0100";
    r.businessPhone = L"+1 555 0101";
    r.homePhone = L"+1 555 0102";
    r.businessFax = L"+1 555 0103";
    r.homeFax = L"+1 555 0104";
    r.mobilePhone = L"+1 555 0105";
    r.carPhone = L"+1 555 0106";
    r.pager = L"+1 555 0107";
    r.isdnNumber = L"+1 555 0108";
    r.otherPhone = L"+1 555 0109";
    r.personalHomePage = L"http://example.com/~john";
    r.businessHomePage = L"http://acme.example/a;b";
    r.email1Address = L"john@example.com";
    r.body = L"Line 1\r\nLine 2";
    r.spouse = L"Jane";
    r.anniversary = {2005, 6, 0, 7, 0, 0, 0, 0};
    r.assistantName = L"Bob";
    r.managerName = L"Alice";
    r.gender = L"MALE";
    DATE utc;
    EXPECT_TRUE(CivilToDate({2011, 12, 13, 14, 15, 16}, utc));
    r.lastModified = GetLocalTimeFromUTCTime(utc);
    // carried by the stores only
    r.categories = L"Business";
    r.email2Address = L"second@example.com";
    r.home2Phone = L"+1 555 0199";
    r.entryId = L"00000000ABCD";
    r.created = 40000.0;
    r.homeAddressText = L"1 Main St";
    return r;
}

TEST(VCardWriter, FullCard)
{
    EXPECT_EQ(Written(FullRecord()),
              "BEGIN:VCARD\r\n"
              "VERSION:2.1\r\n"
              "N:Smith;John;Q;Dr.;Jr.\r\n"
              "FN:Smith, John\r\n"
              "NICKNAME:Johnny\r\n"
              "BDAY:19800315T\r\n"
              "ADR;HOME;POSTAL;LANGUAGE=en-us:;;1 Main St;Springfield;IL;62701;USA\r\n"
              "ADR;WORK;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE;LANGUAGE=en-us:;Bldg 4;;Z=C3=BCrich;;;\r\n"
              "ORG:Acme\\; Inc;R&D\r\n"
              "TITLE:Engineer\r\n"
              "ROLE:Physicist\r\n"
              "TEL;PREF:+1 555 0100\r\n"
              "TEL;WORK:+1 555 0101\r\n"
              "TEL;HOME:+1 555 0102\r\n"
              "TEL;HOME:+1 555 0199\r\n"
              "TEL;WORK;FAX:+1 555 0103\r\n"
              "TEL;HOME;FAX:+1 555 0104\r\n"
              "TEL;CELL:+1 555 0105\r\n"
              "TEL;CAR:+1 555 0106\r\n"
              "TEL;PAGER:+1 555 0107\r\n"
              "TEL;ISDN:+1 555 0108\r\n"
              "TEL;MODEM;VOICE;MSG;BBS;MODEM;VIDEO:+1 555 0109\r\n"
              "URL;HOME:http://example.com/~john\r\n"
              "URL;WORK:http://acme.example/a\\;b\r\n"
              "EMAIL;INTERNET:john@example.com\r\n"
              "EMAIL;INTERNET:second@example.com\r\n"
              "NOTE;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Line 1=0D=0ALine 2\r\n"
              "X-SPOUSE:Jane\r\n"
              "X-ANNIVERSARY:20050607T\r\n"
              "X-ASSISTANT:Bob\r\n"
              "X-MANAGER:Alice\r\n"
              "X-GENDER:MALE\r\n"
              "REV:20111213T141516Z\r\n"
              "END:VCARD\r\n");
}

TEST(VCardWriter, EmptyRecordIsFourLines)
{
    ContactRecord r;
    EXPECT_EQ(Written(r), "BEGIN:VCARD\r\nVERSION:2.1\r\nN:;;;;\r\nEND:VCARD\r\n");
}

TEST(VCardWriter, SingleLines)
{
    const struct {
        const char* name;
        void (*fill)(ContactRecord&);
        const char* want;
    } kCases[] = {
        {"city only", [](ContactRecord& r) { r.homeAddress.city = L"Z\u00FCrich"; },
         "ADR;HOME;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:;;;Z=C3=BCrich;;;\r\n"},
        // every component of an encoded line is encoded, so "=" and ";" read back as written
        {"7-bit component on an encoded line",
         [](ContactRecord& r) { r.otherAddress = {2, L"a;b=c", L"K\u00F6ln", L"", L"", L""}; },
         "ADR;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:;;a=3Bb=3Dc;K=C3=B6ln;;;\r\n"},
        {"selected other address", [](ContactRecord& r) {
             r.otherAddress.city = L"Oslo";
             r.selectedMailingAddress = L"other";
             r.mailingAddressType = L";POSTAL";
         },
         "ADR;POSTAL:;;;Oslo;;;\r\n"},
        {"selection is case-sensitive", [](ContactRecord& r) {
             r.homeAddress.city = L"Oslo";
             r.selectedMailingAddress = L"Home";
             r.mailingAddressType = L";POSTAL";
         },
         "ADR;HOME:;;;Oslo;;;\r\n"},
        {"office location alone", [](ContactRecord& r) { r.officeLocation = L"B4"; }, "ADR;WORK:;B4;;;;;\r\n"},
        {"7-bit semicolon escaped", [](ContactRecord& r) { r.jobTitle = L"a;b"; }, "TITLE:a\\;b\r\n"},
        {"8-bit semicolon encoded", [](ContactRecord& r) { r.jobTitle = L"\u00E4;b"; },
         "TITLE;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=C3=A4=3Bb\r\n"},
        {"line break on one line", [](ContactRecord& r) { r.spouse = L"a\r\nb"; },
         "X-SPOUSE;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:a=0D=0Ab\r\n"},
        // a lone LF or CR as it stands would end the line for other readers
        {"lone LF encoded", [](ContactRecord& r) { r.spouse = L"a\nb"; },
         "X-SPOUSE;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:a=0Ab\r\n"},
        {"lone CR encoded", [](ContactRecord& r) { r.jobTitle = L"a\rb;c"; },
         "TITLE;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:a=0Db=3Bc\r\n"},
        {"lone LF in an address", [](ContactRecord& r) { r.homeAddress.street = L"Hof 2\nHaus 3"; },
         "ADR;HOME;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:;;Hof 2=0AHaus 3;;;;\r\n"},
        {"second and third e-mail addresses", [](ContactRecord& r) {
             r.email1Address = L"a@x.org";
             r.email2Address = L"b@x.org";
             r.email3Address = L"c@x.org";
         },
         "EMAIL;INTERNET:a@x.org\r\nEMAIL;INTERNET:b@x.org\r\nEMAIL;INTERNET:c@x.org\r\n"},
        {"second home and business numbers", [](ContactRecord& r) {
             r.businessPhone = L"1";
             r.business2Phone = L"2";
             r.homePhone = L"3";
             r.home2Phone = L"4";
         },
         "TEL;WORK:1\r\nTEL;WORK:2\r\nTEL;HOME:3\r\nTEL;HOME:4\r\n"},
        // a date that does not exist is not written as digits
        {"birthday month 0", [](ContactRecord& r) { r.birthday = {1980, 0, 0, 3, 0, 0, 0, 0}; }, ""},
        {"birthday month 65535", [](ContactRecord& r) { r.birthday = {1970, 65535, 0, 0, 0, 0, 0, 0}; }, ""},
        {"anniversary 30 February", [](ContactRecord& r) { r.anniversary = {2001, 2, 0, 30, 0, 0, 0, 0}; }, ""},
        {"company only", [](ContactRecord& r) { r.companyName = L"Acme"; }, "ORG:Acme\r\n"},
        {"department only", [](ContactRecord& r) { r.department = L"R&D"; }, "ORG:;R&D\r\n"},
        {"encoded organisation", [](ContactRecord& r) {
             r.companyName = L"B\u00E4r";
             r.department = L"x;y";
         },
         "ORG;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:B=C3=A4r;x=3By\r\n"},
        {"birthday 1960", [](ContactRecord& r) { r.birthday = {1960, 1, 0, 1, 0, 0, 0, 0}; }, "BDAY:19600101T\r\n"},
        {"birthday 1959", [](ContactRecord& r) { r.birthday = {1959, 12, 0, 31, 0, 0, 0, 0}; }, "BDAY:19591231T\r\n"},
        {"anniversary 1901", [](ContactRecord& r) { r.anniversary = {1901, 2, 0, 3, 0, 0, 0, 0}; },
         "X-ANNIVERSARY:19010203T\r\n"},
        {"birthday 800, four digits", [](ContactRecord& r) { r.birthday = {800, 2, 0, 29, 0, 0, 0, 0}; },
         "BDAY:08000229T\r\n"},
        {"no birthday", [](ContactRecord& r) { r.birthday = {}; }, ""},
        {"birthday 3000", [](ContactRecord& r) { r.birthday = {3000, 1, 0, 1, 0, 0, 0, 0}; }, ""},
        {"anniversary 2999", [](ContactRecord& r) { r.anniversary = {2999, 12, 0, 31, 0, 0, 0, 0}; },
         "X-ANNIVERSARY:29991231T\r\n"},
        {"Unspecified gender", [](ContactRecord& r) { r.gender = L"Unspecified"; }, ""},
        {"unspecified in lower case", [](ContactRecord& r) { r.gender = L"unspecified"; }, "X-GENDER:unspecified\r\n"},
        {"URL never encoded", [](ContactRecord& r) { r.personalHomePage = L"http://\u00FC.example"; },
         "URL;HOME:http://\xC3\xBC.example\r\n"},
        {"EMAIL verbatim", [](ContactRecord& r) { r.email1Address = L"a;b@example.com"; },
         "EMAIL;INTERNET:a;b@example.com\r\n"},
        {"stores-only fields", [](ContactRecord& r) {
             r.categories = L"x";
             r.radioPhone = L"1";
             r.created = 40000;
             r.sensitivity = L"private";
         },
         ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ContactRecord r;
        c.fill(r);
        EXPECT_EQ(Body(r), c.want);
    }
}

TEST(VCardWriter, EncodedName)
{
    ContactRecord r;
    r.lastName = L"M\u00FCller;X";
    r.firstName = L"J\u00F6rg";
    EXPECT_EQ(Written(r), "BEGIN:VCARD\r\nVERSION:2.1\r\n"
                          "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCller=3BX;J=C3=B6rg;;;\r\n"
                          "END:VCARD\r\n");
}

TEST(VCardWriter, RevisionIsUtc)
{
    seams::FixedTimeZone zone(60);
    seams::SetTimeZone(&zone);
    ContactRecord r;
    ASSERT_TRUE(CivilToDate({2010, 1, 1, 0, 30, 5}, r.lastModified));
    EXPECT_EQ(Body(r), "REV:20091231T233005Z\r\n");
    r.lastModified = 0;
    EXPECT_EQ(Body(r), "");
    // beyond the calendar: every number -1
    r.lastModified = 1e7;
    EXPECT_EQ(Body(r), "REV:  -10-10-1T0-10-10-1Z\r\n");
    seams::SetTimeZone(nullptr);
}

TEST(VCardWriter, NarrowFormFollowsWindowsVersion)
{
    ContactRecord r;
    r.email1Address = L"j\u00FCrg@example.com";
    seams::PinWindowsVersion(5, 1);
    EXPECT_EQ(Body(r), "EMAIL;INTERNET:j\xFCrg@example.com\r\n");
    seams::PinWindowsVersion(6, 0);
    EXPECT_EQ(Body(r), "EMAIL;INTERNET:j\xC3\xBCrg@example.com\r\n");
    seams::UnpinWindowsVersion();
}

TEST(ContactRecordCopy, SelfAssignmentAndFree)
{
    ContactRecord r = FullRecord();
    ContactRecord& same = r;
    r = same;
    EXPECT_EQ(Written(r), Written(FullRecord()));
    ContactRecord copy;
    copy = r;
    EXPECT_EQ(copy.homeAddress.city, L"Springfield");
    EXPECT_EQ(copy.birthday.wDay, 15);
    FreeContactRecord(nullptr);
    FreeContactRecord(new ContactRecord(r));
}

} // namespace
