#include "convert/vcard/vcard.h"

#include "folders/time_zone.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

ContactRecord ReadCard(const std::string& text)
{
    ContactRecord r;
    VCard converter(text.c_str());
    EXPECT_EQ(converter.ReadVObject(&r), 1);
    return r;
}

std::string Card(const std::string& lines) { return "BEGIN:VCARD\r\nVERSION:2.1\r\n" + lines + "END:VCARD\r\n"; }

std::vector<std::wstring> NameOf(const ContactRecord& r)
{
    return {r.lastName, r.firstName, r.middleName, r.title, r.suffix};
}

TEST(VCardReader, NameLines)
{
    const struct {
        const char* name;
        const char* lines;
        std::vector<std::wstring> want;
    } kCases[] = {
        {"five components", "N:Smith;John;Q;Dr.;Jr.\r\n", {L"Smith", L"John", L"Q", L"Dr.", L"Jr."}},
        {"fewer components", "N:Smith;John\r\n", {L"Smith", L"John", L"", L"", L""}},
        {"last line wins", "N:A;B\r\nN:C\r\n", {L"C", L"", L"", L"", L""}},
        // a line is the name's by its property name alone: a surname may begin like another
        // property, and vCard 3.0's NAME or a NOTE or NICKNAME line is no N line
        {"surname beginning like NOTE", "N:NOTEBAERT;Marc;;;\r\n", {L"NOTEBAERT", L"Marc", L"", L"", L""}},
        {"surname beginning like NICKNAME", "N:NICKNAMEN;Bo\r\n", {L"NICKNAMEN", L"Bo", L"", L"", L""}},
        {"a value naming NOTE or NICKNAME", "N:Smith;John\r\nN:x;NICKNAME;NOTE\r\n",
         {L"x", L"NICKNAME", L"NOTE", L"", L""}},
        {"other properties beginning with N", "N:Smith;John\r\nNAME:Card of John\r\nNOTE:n\r\nNICKNAME:Jo\r\n",
         {L"Smith", L"John", L"", L"", L""}},
        {"a charset named in an earlier value", "NOTE:ask about charset=utf-16\r\nN:M\xC3\xBCller;J\xC3\xB6rg\r\n",
         {L"M\u00FCller", L"J\u00F6rg", L"", L"", L""}},
        {"a value that looks like parameters", "N:a=3Db;CHARSET=UTF-8\r\n",
         {L"a=3Db", L"CHARSET=UTF-8", L"", L"", L""}},
        {"escaped semicolon stays in its component", "N:A\\;B;C\r\n", {L"A;B", L"C", L"", L"", L""}},
        {"escaped backslash before a separator", "N:A\\\\;B\r\n", {L"A\\", L"B", L"", L"", L""}},
        {"encoded semicolon stays", "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:A=3BB;C\r\n", {L"A;B", L"C", L"", L"", L""}},
        {"quoted-printable utf-8", "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCller;J=C3=B6rg\r\n",
         {L"M\u00FCller", L"J\u00F6rg", L"", L"", L""}},
        {"quoted-printable latin-1", "N;ENCODING=QUOTED-PRINTABLE;CHARSET=ISO-8859-1:M=FCller\r\n",
         {L"M\u00FCller", L"", L"", L"", L""}},
        {"folded quoted-printable", "N;ENCODING=QUOTED-PRINTABLE:M=C3=\r\n=BCller;Hans\r\n",
         {L"M\u00FCller", L"Hans", L"", L"", L""}},
        {"folded with a space", "N:Smi\r\n th;John\r\n", {L"Smith", L"John", L"", L"", L""}},
        {"a fold keeps the value's own blanks", "N:Flat\r\n  2;John\r\n", {L"Flat 2", L"John", L"", L"", L""}},
        {"bare QUOTED-PRINTABLE is not encoded", "N;QUOTED-PRINTABLE:M=C3=BCller\r\n",
         {L"M=C3=BCller", L"", L"", L"", L""}},
        {"no line", "FN:x\r\n", {L"", L"", L"", L"", L""}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NameOf(ReadCard(Card(c.lines))), c.want);
    }
}

TEST(VCardReader, TelephoneClasses)
{
    const struct {
        const char* line;
        std::wstring ContactRecord::*field;
    } kCases[] = {
        {"TEL;WORK:1\r\n", &ContactRecord::businessPhone},
        {"TEL;WORK;VOICE:1\r\n", &ContactRecord::businessPhone},
        {"TEL;HOME:1\r\n", &ContactRecord::homePhone},
        {"TEL;CELL:1\r\n", &ContactRecord::mobilePhone},
        {"TEL;WORK;CELL:1\r\n", &ContactRecord::mobilePhone},
        {"TEL;PREF:1\r\n", &ContactRecord::primaryPhone},
        {"TEL;PREF;WORK:1\r\n", &ContactRecord::businessPhone},
        {"TEL;WORK;FAX:1\r\n", &ContactRecord::businessFax},
        {"TEL;HOME;FAX:1\r\n", &ContactRecord::homeFax},
        {"TEL;FAX:1\r\n", &ContactRecord::businessFax},
        {"TEL;CAR:1\r\n", &ContactRecord::carPhone},
        {"TEL;PAGER:1\r\n", &ContactRecord::pager},
        {"TEL;ISDN:1\r\n", &ContactRecord::isdnNumber},
        {"TEL;MODEM:1\r\n", &ContactRecord::otherPhone},
        {"TEL;VIDEO:1\r\n", &ContactRecord::otherPhone},
        {"TEL:1\r\n", &ContactRecord::otherPhone},
        {"TEL;TYPE=HOME:1\r\n", &ContactRecord::homePhone},
        {"TEL;home:1\r\n", &ContactRecord::homePhone},
        {"TEL;type=work;type=fax:1\r\n", &ContactRecord::businessFax},
        {"TEL;TYPE=CELL,VOICE:1\r\n", &ContactRecord::mobilePhone},
        {"TEL;CELL;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:1\r\n", &ContactRecord::mobilePhone},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.line);
        ContactRecord r = ReadCard(Card(c.line));
        EXPECT_EQ(r.*c.field, L"1");
    }
}

TEST(VCardReader, LaterTelephoneLinesWin)
{
    ContactRecord r = ReadCard(Card("TEL;CELL:1\r\nTEL;HOME:2\r\nTEL;CELL:3\r\nTEL;CELL;ENCODING=QUOTED-PRINTABLE:=2B49\r\n"));
    EXPECT_EQ(r.mobilePhone, L"+49");
    EXPECT_EQ(r.homePhone, L"2");
}

TEST(VCardReader, Addresses)
{
    ContactRecord r = ReadCard(Card("ADR;WORK;POSTAL:PO;Bldg 4;1 Main;Town;ST;123;Land\r\n"
                                "ADR;HOME;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:;;;Z=C3=BCrich;;;\r\n"
                                "ADR:;;Elm;Oslo\r\n"));
    EXPECT_EQ(r.officeLocation, L"Bldg 4");
    EXPECT_EQ(r.businessAddress.street, L"1 Main");
    EXPECT_EQ(r.businessAddress.city, L"Town");
    EXPECT_EQ(r.businessAddress.region, L"ST");
    EXPECT_EQ(r.businessAddress.postalCode, L"123");
    EXPECT_EQ(r.businessAddress.country, L"Land");
    EXPECT_EQ(r.homeAddress.city, L"Z\u00FCrich");
    EXPECT_EQ(r.homeAddress.street, L"");
    EXPECT_EQ(r.otherAddress.street, L"Elm");
    EXPECT_EQ(r.otherAddress.city, L"Oslo");
    EXPECT_EQ(r.otherAddress.country, L"");
    EXPECT_EQ(r.selectedMailingAddress, L"business");
    EXPECT_EQ(r.businessAddress.kind, 0);
    EXPECT_EQ(r.mailingAddressType, L"");

    const struct {
        const char* lines;
        const wchar_t* selected;
    } kSelections[] = {
        {"ADR;HOME:;;a\r\n", L"none"},
        {"ADR;HOME;PREF:;;a\r\n", L"home"},
        {"ADR;POSTAL:;;a\r\n", L"other"},
        {"ADR;type=home;type=pref:;;a\r\n", L"home"},
        {"ADR;WORK;PREF:;;a\r\nADR;HOME;POSTAL:;;b\r\n", L"home"},
        {"FN:x\r\n", L"none"},
    };
    for (const auto& c : kSelections) {
        SCOPED_TRACE(c.lines);
        EXPECT_EQ(ReadCard(Card(c.lines)).selectedMailingAddress, c.selected);
    }
}

TEST(VCardReader, SingleProperties)
{
    ContactRecord r = ReadCard(Card("FN:Smith, John\r\n"
                                "NICKNAME:Johnny\r\n"
                                "ORG;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:B=C3=A4r;R=3BD\r\n"
                                "TITLE:Engineer\r\n"
                                "ROLE;ENCODING=QUOTED-PRINTABLE:a=3Db\r\n"
                                "URL;HOME:http:////example.com\r\n"
                                "URL:http://acme.example/=41\r\n"
                                "URL;WORK:http://work.example\r\n"
                                "EMAIL;PREF;INTERNET;ENCODING=QUOTED-PRINTABLE:a=40b\r\n"
                                "EMAIL;INTERNET:second@example.com\r\n"
                                "X-SPOUSE:Jane\r\n"
                                "X-ASSISTANT:Bob\r\n"
                                "X-MANAGER:Alice\r\n"
                                "X-GENDER;ENCODING=QUOTED-PRINTABLE:MA=4CE\r\n"
                                "BDAY:19800315T\r\n"
                                "X-ANNIVERSARY:20050607\r\n"
                                "REV:20111213T141516Z\r\n"
                                "LANGUAGE:de\r\n"
                                "NOTE;ENCODING=QUOTED-PRINTABLE:a:b=0D=0Ac\r\n"));
    EXPECT_EQ(r.fileAs, L"Smith, John");
    EXPECT_EQ(r.nickName, L"Johnny");
    EXPECT_EQ(r.companyName, L"B\u00E4r");
    EXPECT_EQ(r.department, L"R;D");
    EXPECT_EQ(r.jobTitle, L"Engineer");
    EXPECT_EQ(r.profession, L"a=b");
    EXPECT_EQ(r.personalHomePage, L"example.com");
    EXPECT_EQ(r.businessHomePage, L"http://work.example");
    EXPECT_EQ(r.email1Address, L"a=40b");
    EXPECT_EQ(r.spouse, L"Jane");
    EXPECT_EQ(r.assistantName, L"Bob");
    EXPECT_EQ(r.managerName, L"Alice");
    EXPECT_EQ(r.gender, L"MA=4CE");
    EXPECT_EQ(std::vector<int>({r.birthday.wYear, r.birthday.wMonth, r.birthday.wDay, r.birthday.wHour}),
              std::vector<int>({1980, 3, 15, 0}));
    EXPECT_EQ(std::vector<int>({r.anniversary.wYear, r.anniversary.wMonth, r.anniversary.wDay}),
              std::vector<int>({2005, 6, 7}));
    EXPECT_EQ(r.lastModified, 0.0);
    EXPECT_EQ(r.language, L"");
    EXPECT_EQ(r.body, L"a:b\r\nc");
}

TEST(VCardReader, MissingProperties)
{
    ContactRecord r;
    r.fileAs = L"kept";
    r.body = L"kept";
    r.nickName = L"cleared";
    r.homePhone = L"kept";
    r.birthday = {1999, 1, 0, 1, 0, 0, 0, 0};
    r.created = 5.0;
    r.categories = L"kept";
    VCard converter(Card("NOTE\r\n").c_str());
    converter.ReadVObject(&r);
    EXPECT_EQ(r.fileAs, L"kept");
    EXPECT_EQ(r.body, L"kept");
    EXPECT_EQ(r.nickName, L"");
    EXPECT_EQ(r.homePhone, L"kept");
    EXPECT_EQ(r.birthday.wYear, 0);
    EXPECT_EQ(r.birthday.wDay, 0);
    EXPECT_EQ(r.created, 5.0);
    EXPECT_EQ(r.categories, L"kept");
}

TEST(VCardReader, DateRule)
{
    const struct {
        const char* value;
        std::vector<int> want;
    } kCases[] = {
        {"19800315T", {1980, 3, 15}},
        {"19800315", {1980, 3, 15}},
        {"1970-10-15", {1970, 10, 15}},
        {"1970-10-15T00:00:00Z", {1970, 10, 15}},
        {"19701015T120000", {1970, 10, 15}},
        {"1604-10-15", {1604, 10, 15}},
        {" 19800315 ", {1980, 3, 15}},
        // anything else leaves the date empty
        {" 1980 3 5", {0, 0, 0}},
        {"x", {0, 0, 0}},
        {"1980", {0, 0, 0}},
        {"1980-0315", {0, 0, 0}},
        {"198003-15", {0, 0, 0}},
        {"1980-13-01", {0, 0, 0}},
        {"19800230", {0, 0, 0}},
        {"--1015", {0, 0, 0}},
        {"19800315Tnoon", {0, 0, 0}},
        {"19800315 x", {0, 0, 0}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.value);
        ContactRecord r = ReadCard(Card(std::string("BDAY:") + c.value + "\r\n"));
        EXPECT_EQ(std::vector<int>({r.birthday.wYear, r.birthday.wMonth, r.birthday.wDay}), c.want);
    }
}

TEST(VCardReader, CharsetsOfTheWholeText)
{
    const struct {
        const char* name;
        std::string text;
        const wchar_t* fileAs;
    } kCases[] = {
        {"utf-8 without charset", Card("FN:Z\xC3\xBCrich\r\n"), L"Z\u00FCrich"},
        {"latin-1 named on the line", Card("FN;CHARSET=ISO-8859-1:Z\xFCrich\r\n"), L"Z\u00FCrich"},
        {"latin-1 named on another line", Card("N;CHARSET=ISO-8859-1:x\r\nFN:Z\xFCrich\r\n"), L"Z\u00FCrich"},
        {"koi8-r", Card("FN;CHARSET=KOI8-R:\xF0\xD2\xC9\r\n"), L"\u041F\u0440\u0438"},
        {"windows-1251 quoted-printable", Card("FN;CHARSET=WINDOWS-1251;ENCODING=QUOTED-PRINTABLE:=CF=F0=E8\r\n"),
         L"\u041F\u0440\u0438"},
        {"shift_jis", Card("FN;CHARSET=SHIFT_JIS:\x82\xA0\r\n"), L"\u3042"},
        {"utf-7", Card("FN;CHARSET=UTF-7:+AOk-\r\n"), L"\u00E9"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadCard(c.text).fileAs, c.fileAs);
    }
}

// What is not one card is refused with the record untouched: an update must never write an
// empty record over the stored contact.
TEST(VCardReader, RefusesTextThatIsNoCard)
{
    const struct {
        const char* name;
        std::string text;
    } kCases[] = {
        {"empty", ""},
        {"bare lines", "N:Smith;John\r\n"},
        {"UTF-16", std::string("B\0E\0G\0I\0N\0:\0V\0C\0A\0R\0D\0", 22)},
        {"LF only", "BEGIN:VCARD\nVERSION:2.1\nN:Smith;John\nEND:VCARD\n"},
        {"another object", "BEGIN:VNOTE\r\nVERSION:1.1\r\nBODY:N:Smith\r\nEND:VNOTE\r\n"},
        {"no end", "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Smith;John\r\n"},
        {"another kind's end", "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Smith;John\r\nEND:VCARDS\r\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ContactRecord r;
        r.lastName = L"kept";
        VCard converter(c.text.c_str());
        EXPECT_EQ(converter.ReadVObject(&r), 0);
        EXPECT_EQ(r.lastName, L"kept");
    }
    ContactRecord lower;
    VCard converter("begin:vcard\r\nN:Smith\r\nend:vcard\r\n");
    EXPECT_EQ(converter.ReadVObject(&lower), 1);
    EXPECT_EQ(lower.lastName, L"Smith");
}

TEST(VCardReader, TwoCardsMerge)
{
    ContactRecord r = ReadCard(Card("N:First\r\nFN:First card\r\nTEL;HOME:1\r\nURL:http://a\r\n") +
                           Card("N:Second\r\nFN:Second card\r\nTEL;CELL:2\r\nTEL;HOME:3\r\nURL:http://b\r\n"));
    EXPECT_EQ(r.lastName, L"Second");
    EXPECT_EQ(r.fileAs, L"First card");
    EXPECT_EQ(r.homePhone, L"1");
    EXPECT_EQ(r.home2Phone, L"3");
    EXPECT_EQ(r.mobilePhone, L"2");
    EXPECT_EQ(r.businessHomePage, L"http://b");
}

TEST(VCardConverter, WrittenCardReadsBack)
{
    ContactRecord in;
    in.lastName = L"M\u00FCller";
    in.firstName = L"Hans";
    in.fileAs = L"M\u00FCller, Hans";
    in.homeAddress = {0, L"Hof=2; Hauptstr. 1", L"Z\u00FCrich", L"ZH", L"8000", L"Schweiz"};
    in.officeLocation = L"B\u00FCro 4";
    in.businessAddress.city = L"Bern";
    in.selectedMailingAddress = L"business";
    in.mailingAddressType = L";POSTAL";
    in.companyName = L"Acme AG";
    in.department = L"F&E";
    in.mobilePhone = L"+41 79 000 00 00";
    in.businessFax = L"+41 31 000 00 00";
    in.body = L"Zeile 1\r\nZeile 2; mit \\ und \u20AC";
    in.birthday = {1975, 11, 0, 2, 0, 0, 0, 0};
    in.gender = L"MALE";
    in.personalHomePage = L"http://example.ch";
    in.email1Address = L"hans@example.ch";
    VCard writer;
    writer.WriteVObject(&in);
    ContactRecord out = ReadCard(writer.m_text.get());
    EXPECT_EQ(out.lastName, in.lastName);
    EXPECT_EQ(out.firstName, in.firstName);
    EXPECT_EQ(out.fileAs, in.fileAs);
    EXPECT_EQ(out.homeAddress.street, in.homeAddress.street);
    EXPECT_EQ(out.homeAddress.city, in.homeAddress.city);
    EXPECT_EQ(out.homeAddress.country, in.homeAddress.country);
    EXPECT_EQ(out.officeLocation, in.officeLocation);
    EXPECT_EQ(out.businessAddress.city, in.businessAddress.city);
    EXPECT_EQ(out.selectedMailingAddress, in.selectedMailingAddress);
    EXPECT_EQ(out.companyName, in.companyName);
    EXPECT_EQ(out.department, in.department);
    EXPECT_EQ(out.mobilePhone, in.mobilePhone);
    EXPECT_EQ(out.businessFax, in.businessFax);
    EXPECT_EQ(out.body, in.body);
    EXPECT_EQ(out.birthday.wYear, 1975);
    EXPECT_EQ(out.birthday.wDay, 2);
    EXPECT_EQ(out.gender, in.gender);
    EXPECT_EQ(out.personalHomePage, in.personalHomePage);
    EXPECT_EQ(out.email1Address, in.email1Address);
}

// A number or address in a later slot with the earlier one empty comes back in its slot.
TEST(VCardConverter, EmptyFirstSlotsKeepTheirPlace)
{
    using Field = std::wstring ContactRecord::*;
    const Field kSlots[] = {&ContactRecord::businessPhone, &ContactRecord::business2Phone,
                            &ContactRecord::homePhone,     &ContactRecord::home2Phone,
                            &ContactRecord::email1Address, &ContactRecord::email2Address,
                            &ContactRecord::email3Address};
    const std::vector<std::vector<Field>> kCases = {
        {&ContactRecord::business2Phone},
        {&ContactRecord::home2Phone, &ContactRecord::businessPhone},
        {&ContactRecord::email2Address},
        {&ContactRecord::email3Address},
        {&ContactRecord::email1Address, &ContactRecord::email3Address},
    };
    for (const auto& filled : kCases) {
        ContactRecord in;
        for (Field f : filled)
            in.*f = L"x" + std::to_wstring(&f - filled.data());
        VCard writer;
        writer.WriteVObject(&in);
        SCOPED_TRACE(writer.m_text.get());
        const ContactRecord out = ReadCard(writer.m_text.get());
        for (Field f : kSlots)
            EXPECT_EQ(out.*f, in.*f);
    }
}

std::wstring DateText(const PimSystemTime& d)
{
    return std::to_wstring(d.wYear) + L"-" + std::to_wstring(d.wMonth) + L"-" + std::to_wstring(d.wDay);
}

// Cards as phones and address books export them: each reads the value a person expects, and
// our card of the record reads back the same.
TEST(VCardConverter, PeerCardsReadAndRoundTrip)
{
    const struct {
        const char* name;
        std::string text;
        std::wstring (*field)(const ContactRecord&);
        std::wstring want;
    } kCases[] = {
        {"ISO birthday in a 3.0 card",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe;John;;;\r\nBDAY:1970-10-15\r\nEND:VCARD\r\n",
         [](const ContactRecord& r) { return DateText(r.birthday); }, L"1970-10-15"},
        {"ISO date with a time", Card("X-ANNIVERSARY:2001-02-03T10:00:00Z\r\n"),
         [](const ContactRecord& r) { return DateText(r.anniversary); }, L"2001-2-3"},
        {"grouped e-mail",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe;John;;;\r\n"
         "item1.EMAIL;type=INTERNET;type=pref:john.doe@ibm.com\r\nitem1.X-ABLabel:_$!<Other>!$_\r\nEND:VCARD\r\n",
         [](const ContactRecord& r) { return r.email1Address; }, L"john.doe@ibm.com"},
        {"grouped address and telephone",
         Card("item2.ADR;type=HOME;type=pref:;;1 Elm St;Oslo;;;\r\nA-1.TEL;type=CELL:+47 1\r\n"),
         [](const ContactRecord& r) { return r.homeAddress.city + L"|" + r.mobilePhone; }, L"Oslo|+47 1"},
        {"three e-mail addresses",
         Card("EMAIL;INTERNET:a@x.org\r\nEMAIL;INTERNET;WORK:b@x.org\r\nEMAIL:c@x.org\r\nEMAIL:d@x.org\r\n"),
         [](const ContactRecord& r) { return r.email1Address + L"|" + r.email2Address + L"|" + r.email3Address; },
         L"a@x.org|b@x.org|c@x.org"},
        {"second home and business numbers",
         Card("TEL;HOME:1\r\nTEL;WORK:2\r\nTEL;HOME;VOICE:3\r\nTEL;WORK:4\r\n"),
         [](const ContactRecord& r) {
             return r.homePhone + L"|" + r.home2Phone + L"|" + r.businessPhone + L"|" + r.business2Phone;
         },
         L"1|3|2|4"},
        {"lower-case address type",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe;John;;;\r\nADR;type=work:;;Main St 1;Bern;;3000;CH\r\nEND:VCARD\r\n",
         [](const ContactRecord& r) { return r.businessAddress.street + L"|" + r.otherAddress.street; },
         L"Main St 1|"},
        {"lower-case parameter names and values",
         Card("N;charset=utf-8;encoding=quoted-printable:M=C3=BCller;J=C3=B6rg\r\nURL;type=home:http://a.example\r\n"),
         [](const ContactRecord& r) { return r.lastName + L"|" + r.firstName + L"|" + r.personalHomePage; },
         L"M\u00FCller|J\u00F6rg|http://a.example"},
        {"3.0 escapes",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe;John;;;\r\nNOTE:one\\ntwo\\Nthree\\, four\\; five\\\\six\r\nEND:VCARD\r\n",
         [](const ContactRecord& r) { return r.body; }, L"one\r\ntwo\r\nthree, four; five\\six"},
        {"2.1 keeps \\n as n", Card("NOTE:one\\ntwo\r\n"), [](const ContactRecord& r) { return r.body; }, L"onentwo"},
        // a phone's closing line with a stray character after the kind
        {"END line with a stray dot",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Doe;John\r\nTEL;CELL:+44 1\r\nEMAIL;INTERNET:j@x.org\r\n"
         "ADR;HOME:;;1 Elm St;Leeds;;;\r\nBDAY:19700401\r\nEND:VCARD.\r\n",
         [](const ContactRecord& r) {
             return r.lastName + L"|" + r.mobilePhone + L"|" + r.email1Address + L"|" + r.homeAddress.city + L"|" +
                    DateText(r.birthday);
         },
         L"Doe|+44 1|j@x.org|Leeds|1970-4-1"},
        {"END line with a stray dot, last line unended", "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Doe;John\r\nEND:VCARD.",
         [](const ContactRecord& r) { return r.lastName; }, L"Doe"},
        // dates before 1960 are sent back as they came
        {"birthday in 1955", Card("BDAY:19550401\r\n"), [](const ContactRecord& r) { return DateText(r.birthday); },
         L"1955-4-1"},
        {"anniversary in 1948", Card("X-ANNIVERSARY:1948-06-12\r\n"),
         [](const ContactRecord& r) { return DateText(r.anniversary); }, L"1948-6-12"},
        {"birthday in the year 800", Card("BDAY:08000229\r\n"), [](const ContactRecord& r) { return DateText(r.birthday); },
         L"800-2-29"},
        // a soft break whose next line opens with a blank: the blank is text, not a fold
        {"soft break before a blank",
         Card("NOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:Caf=C3=A9 au=\r\n lait, abc=\r\n def\r\n"),
         [](const ContactRecord& r) { return r.body; }, L"Caf\u00E9 au lait, abc def"},
        {"encoded LF in a name",
         Card("N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Nikdo=0ANikde;;;;\r\n"),
         [](const ContactRecord& r) { return r.lastName + L"|" + r.firstName; }, L"Nikdo\nNikde|"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const ContactRecord read = ReadCard(c.text);
        EXPECT_EQ(c.field(read), c.want);
        VCard writer;
        writer.WriteVObject(const_cast<ContactRecord*>(&read));
        const std::string written = writer.m_text.get();
        EXPECT_EQ(c.field(ReadCard(written)), c.want) << written;
        // one property per line: no line break inside a written value
        for (size_t at = written.find('\n'); at != std::string::npos; at = written.find('\n', at + 1))
            EXPECT_TRUE(at > 0 && written[at - 1] == '\r') << written;
        for (size_t at = written.find('\r'); at != std::string::npos; at = written.find('\r', at + 1))
            EXPECT_TRUE(at + 1 < written.size() && written[at + 1] == '\n') << written;
    }
}

} // namespace
