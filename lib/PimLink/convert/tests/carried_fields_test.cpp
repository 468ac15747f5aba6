// What each text carries, held against the converters themselves: a field the statement names
// goes out in our text and comes back from it; any other field a rewrite keeps as stored.

#include "convert/carried_fields.h"
#include "convert/vcal/vcal.h"
#include "convert/vcard/vcard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every text field of a contact.
struct TextField {
    const char* name;
    std::wstring ContactRecord::*member;
};
#define TEXT_FIELD(member) {#member, &ContactRecord::member}
const TextField kContactTexts[] = {
    TEXT_FIELD(language), TEXT_FIELD(categories), TEXT_FIELD(firstName), TEXT_FIELD(middleName), TEXT_FIELD(lastName),
    TEXT_FIELD(fullNameAndCompany), TEXT_FIELD(email1Address), TEXT_FIELD(email2Address), TEXT_FIELD(email3Address),
    TEXT_FIELD(email1DisplayName), TEXT_FIELD(email2DisplayName), TEXT_FIELD(email3DisplayName), TEXT_FIELD(personalHomePage),
    TEXT_FIELD(businessHomePage), TEXT_FIELD(homePhone), TEXT_FIELD(home2Phone), TEXT_FIELD(businessPhone), TEXT_FIELD(business2Phone),
    TEXT_FIELD(companyMainPhone), TEXT_FIELD(callbackPhone), TEXT_FIELD(carPhone), TEXT_FIELD(mobilePhone), TEXT_FIELD(assistantPhone),
    TEXT_FIELD(isdnNumber), TEXT_FIELD(otherPhone), TEXT_FIELD(radioPhone), TEXT_FIELD(telexNumber), TEXT_FIELD(ttyTddPhone), TEXT_FIELD(businessFax),
    TEXT_FIELD(homeFax), TEXT_FIELD(pager), TEXT_FIELD(primaryPhone), TEXT_FIELD(sensitivity), TEXT_FIELD(fileAs), TEXT_FIELD(title), TEXT_FIELD(jobTitle),
    TEXT_FIELD(companyName), TEXT_FIELD(lastNameAndFirstName), TEXT_FIELD(department), TEXT_FIELD(officeLocation), TEXT_FIELD(managerName),
    TEXT_FIELD(assistantName), TEXT_FIELD(nickName), TEXT_FIELD(spouse), TEXT_FIELD(homeAddressText), TEXT_FIELD(businessAddressText),
    TEXT_FIELD(otherAddressText), TEXT_FIELD(entryId), TEXT_FIELD(suffix), TEXT_FIELD(body), TEXT_FIELD(profession),
};
#undef TEXT_FIELD

// A carried text field survives our card's round trip; one not carried is not filled by it.
TEST(CarriedFields, VCardStatementMatchesTheConverter)
{
    ContactRecord full;
    for (const TextField& f : kContactTexts)
        full.*f.member = L"v-" + std::wstring(f.name, f.name + std::char_traits<char>::length(f.name));
    full.gender = L"FEMALE";
    full.selectedMailingAddress = L"none";
    VCard writer;
    writer.WriteVObject(&full);
    ASSERT_TRUE(writer.m_text);
    ContactRecord back;
    VCard reader(writer.m_text.get());
    ASSERT_EQ(reader.ReadVObject(&back), 1);
    for (const TextField& f : kContactTexts) {
        SCOPED_TRACE(f.name);
        if (carried::VCardCarries(full, &(full.*f.member)))
            EXPECT_EQ(back.*f.member, full.*f.member);
        else
            EXPECT_EQ(back.*f.member, L"");
    }
}

// The merge puts what the text carries over the stored record and nothing else.
TEST(CarriedFields, MergeKeepsWhatTheTextDoesNotCarry)
{
    ContactRecord parsed, stored;
    parsed.firstName = L"phone";
    stored.firstName = L"pc";
    stored.callbackPhone = L"555";
    stored.categories = L"Family";
    parsed.homeAddress.city = L"Kyoto";
    stored.homeAddress.kind = 0;
    stored.homeAddress.city = L"Bonn";
    carried::VCardFieldsOver(parsed, stored);
    EXPECT_EQ(stored.firstName, L"phone");
    EXPECT_EQ(stored.homeAddress.city, L"Kyoto");
    EXPECT_EQ(stored.callbackPhone, L"555");
    EXPECT_EQ(stored.categories, L"Family");

    CalendarRecord event, kept;
    event.subject = L"moved";
    event.start = 40000.5;
    kept.subject = L"old";
    kept.netShowUrl = L"https://example.com/call";
    kept.categories = L"Work";
    kept.resources = L"Room 2";
    carried::VCalendarFieldsOver(event, kept);
    EXPECT_EQ(kept.subject, L"moved");
    EXPECT_EQ(kept.start, 40000.5);
    EXPECT_EQ(kept.netShowUrl, L"https://example.com/call");
    EXPECT_EQ(kept.categories, L"Work");
    EXPECT_EQ(kept.resources, L"Room 2");
}

// A reader marks the carried fields whose line its text holds, empty or not; the merge puts
// only those over the stored record. A date that cannot be read, a PRIORITY of 0 and an address
// that names no mailing address leave theirs as stored.
TEST(CarriedFields, ReadersMarkTheLinesTheirTextHolds)
{
    const struct {
        const char* lines;
        std::vector<const void* (*)(const ContactRecord&)> held;
    } kCards[] = {
        {"N:Berg;Anna\r\n", {[](const ContactRecord& r) -> const void* { return &r.lastName; }}},
        {"NOTE:\r\nBDAY:\r\n",
         {[](const ContactRecord& r) -> const void* { return &r.body; },
          [](const ContactRecord& r) -> const void* { return &r.birthday; }}},
        {"BDAY:--0403\r\nX-ANNIVERSARY:1980-06-07\r\n",
         {[](const ContactRecord& r) -> const void* { return &r.anniversary; }}},
        {"ADR;WORK:;Room 2;Main St 1;;;;\r\n",
         {[](const ContactRecord& r) -> const void* { return &r.officeLocation; },
          [](const ContactRecord& r) -> const void* { return &r.businessAddress.street; }}},
    };
    for (const auto& card : kCards) {
        SCOPED_TRACE(card.lines);
        const std::string text = std::string("BEGIN:VCARD\r\nVERSION:2.1\r\n") + card.lines + "END:VCARD\r\n";
        ContactRecord parsed;
        VCard reader(text.c_str());
        ASSERT_EQ(reader.ReadVObject(&parsed), 1);
        ContactRecord stored;
        stored.body = L"kept";
        stored.fileAs = L"kept";
        stored.gender = L"FEMALE";
        stored.selectedMailingAddress = L"home";
        stored.birthday.wYear = 1955;
        stored.birthday.wMonth = 4;
        stored.birthday.wDay = 3;
        carried::VCardFieldsOver(parsed, stored);
        for (const auto& of : card.held)
            EXPECT_TRUE(carried::VCardHeld(parsed, of(parsed)));
        // what the card lacks keeps the stored value
        EXPECT_EQ(stored.fileAs, L"kept");
        EXPECT_EQ(stored.gender, L"FEMALE");
        EXPECT_EQ(stored.selectedMailingAddress, L"home");
        EXPECT_EQ(stored.body, carried::VCardHeld(parsed, &parsed.body) ? L"" : L"kept");
        EXPECT_EQ(stored.birthday.wYear, carried::VCardHeld(parsed, &parsed.birthday) ? 0 : 1955);
    }

    const struct {
        const char* line;
        bool held;
    } kPriorities[] = {{"PRIORITY:1\r\n", true}, {"PRIORITY:0\r\n", false}, {"", false}};
    for (const auto& p : kPriorities) {
        SCOPED_TRACE(p.line);
        const std::string text = std::string("BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\n") + p.line +
                                 "END:VEVENT\r\nEND:VCALENDAR\r\n";
        CalendarRecord parsed;
        VCal reader(text.c_str());
        ASSERT_EQ(reader.ReadVObject(&parsed), 1);
        CalendarRecord stored;
        stored.importance = 1;
        stored.subject = L"kept";
        stored.isRecurring = -1;
        stored.hasRecurrence = 1;
        carried::VCalendarFieldsOver(parsed, stored);
        EXPECT_EQ(stored.importance, p.held ? 2 : 1);
        EXPECT_EQ(stored.subject, L"kept");
        // no RRULE: a phone that keeps no rules leaves the series
        EXPECT_EQ(stored.isRecurring, -1);
        EXPECT_EQ(stored.hasRecurrence, 1);
    }
}

} // namespace
