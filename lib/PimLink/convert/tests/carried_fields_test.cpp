// What each text carries, held against the converters themselves: a field the statement names
// goes out in our text and comes back from it; any other field a rewrite keeps as stored.

#include "convert/carried_fields.h"
#include "convert/vcal/vcal.h"
#include "convert/vcard/vcard.h"
#include "tests/card_edits.h"
#include "tests/event_edits.h"
#include "tests/phone_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

// A contact with every carried field filled, each distinct.
ContactRecord EveryCarriedField()
{
    ContactRecord r;
    uint16_t day = 1;
    for (const carried::CarriedField& row : carried::VCardFields(r)) {
        void* field = cardedits::In(r, r, row.field);
        if (row.kind == carried::FieldKind::Day) {
            *static_cast<PimSystemTime*>(field) = PimSystemTime{1955, 4, 0, day++, 0, 0, 0, 0};
        } else {
            std::string name = std::string("v") + row.name;
            name.erase(std::remove(name.begin(), name.end(), '.'), name.end());
            *static_cast<std::wstring*>(field) = std::wstring(name.begin(), name.end());
        }
    }
    r.gender = L"FEMALE";
    r.selectedMailingAddress = L"business";
    r.mailingAddressType = L";PREF";
    r.callbackPhone = L"555 0100";
    return r;
}

// The field of `row` (a row of `base`'s fields) in `r`, as comparable text.
std::wstring Shown(const ContactRecord& r, const ContactRecord& base, const carried::CarriedField& row)
{
    const void* field = cardedits::In(const_cast<ContactRecord&>(r), base, row.field);
    if (row.kind != carried::FieldKind::Day)
        return *static_cast<const std::wstring*>(field);
    const auto* d = static_cast<const PimSystemTime*>(field);
    return std::to_wstring(d->wYear) + L"-" + std::to_wstring(d->wMonth) + L"-" + std::to_wstring(d->wDay);
}

// For every field a card carries, found from the table itself: a phone's card without its line
// keeps it (a numbered slot closes its group up), one with it empty clears it (the components
// phones send empty keep theirs), one with a new value changes it alone.
TEST(CarriedFields, EveryCardEditChangesOnlyItsField)
{
    const ContactRecord stored = EveryCarriedField();
    const std::vector<CardEdit> edits = cardedits::EditsOf(stored);
    // every carried field has its three edits; the gender and the mailing-address choice, no
    // text of their own, are never sent empty
    EXPECT_EQ(edits.size(), carried::VCardFields(stored).size() * 3 - 2);
    for (const CardEdit& edit : edits) {
        SCOPED_TRACE(edit.name + "\n" + edit.text);
        ContactRecord parsed;
        VCard reader(edit.text.c_str());
        ASSERT_EQ(reader.ReadVObject(&parsed), 1);
        ContactRecord merged = stored;
        carried::VCardFieldsOver(parsed, merged);
        for (const carried::CarriedField& row : carried::VCardFields(stored))
            EXPECT_EQ(Shown(merged, stored, row), Shown(edit.want, stored, row)) << row.name;
        EXPECT_EQ(merged.callbackPhone, L"555 0100");
    }
}

// Numbered slots never hold a value twice: a deletion on the phone removes one entry, a phone
// that keeps fewer slots clears none, one that drops the empty placeholder moves the rest up.
TEST(CarriedFields, SlotsCloseUpAndNeverDouble)
{
    const struct {
        const char* name;
        std::vector<std::wstring> stored;
        const char* lines;
        std::vector<std::wstring> want;
    } kCases[] = {
        {"the first of three deleted", {L"a@x", L"b@x", L"c@x"}, "EMAIL:b@x\r\nEMAIL:c@x\r\n", {L"b@x", L"c@x", L""}},
        {"the middle one deleted", {L"a@x", L"b@x", L"c@x"}, "EMAIL:a@x\r\nEMAIL:c@x\r\n", {L"a@x", L"c@x", L""}},
        {"a phone keeping one slot", {L"a@x", L"b@x", L"c@x"}, "EMAIL:a@x\r\n", {L"a@x", L"b@x", L"c@x"}},
        {"a phone keeping one slot, edited", {L"a@x", L"b@x", L"c@x"}, "EMAIL:d@x\r\n", {L"d@x", L"b@x", L"c@x"}},
        {"the placeholder dropped", {L"", L"b@x", L""}, "EMAIL:b@x\r\n", {L"b@x", L"", L""}},
        {"the placeholder kept", {L"", L"b@x", L""}, "EMAIL:\r\nEMAIL:b@x\r\n", {L"", L"b@x", L""}},
        {"no line", {L"a@x", L"b@x", L""}, "", {L"a@x", L"b@x", L""}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ContactRecord stored;
        stored.email1Address = c.stored[0];
        stored.email2Address = c.stored[1];
        stored.email3Address = c.stored[2];
        const std::string text = std::string("BEGIN:VCARD\r\nVERSION:2.1\r\n") + c.lines + "END:VCARD\r\n";
        ContactRecord parsed;
        VCard reader(text.c_str());
        ASSERT_EQ(reader.ReadVObject(&parsed), 1);
        carried::VCardFieldsOver(parsed, stored);
        EXPECT_EQ((std::vector<std::wstring>{stored.email1Address, stored.email2Address, stored.email3Address}),
                  c.want);
    }
    // two numbers, the first deleted on the phone
    ContactRecord stored;
    stored.homePhone = L"111";
    stored.home2Phone = L"222";
    ContactRecord parsed;
    VCard reader("BEGIN:VCARD\r\nVERSION:2.1\r\nTEL;HOME:222\r\nEND:VCARD\r\n");
    ASSERT_EQ(reader.ReadVObject(&parsed), 1);
    carried::VCardFieldsOver(parsed, stored);
    EXPECT_EQ(stored.homePhone, L"222");
    EXPECT_EQ(stored.home2Phone, L"");
    // the group is written whole
    EXPECT_TRUE(carried::VCardHeld(stored, &stored.home2Phone));
}


std::string Shown(const CalendarRecord& r, const CalendarRecord& base, const carried::CarriedField& row)
{
    const void* field = cardedits::In(const_cast<CalendarRecord&>(r), base, row.field);
    switch (row.kind) {
    case carried::FieldKind::Text: {
        const auto& text = *static_cast<const std::wstring*>(field);
        return std::string(text.begin(), text.end());
    }
    case carried::FieldKind::Number: return std::to_string(*static_cast<const int32_t*>(field));
    case carried::FieldKind::Moment: return std::to_string(std::llround(*static_cast<const double*>(field) * 86400));
    case carried::FieldKind::Rule: {
        // the pattern of a single event is no part of it
        if (!r.hasRecurrence)
            return "single";
        // its times are times of day
        const CalendarRecurrence rule = eventedits::AsKept(r).recurrence;
        return std::to_string(rule.recurrenceType) + "/" + std::to_string(rule.interval) + "/" +
               std::to_string(rule.dayOfWeekMask) + "/" + std::to_string(std::llround(rule.startTime * 86400)) + "-" +
               std::to_string(std::llround(rule.endTime * 86400));
    }
    default: return "?";
    }
}

std::string Event(const std::string& lines)
{
    return "BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\n" + lines + "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

// Each line of an event holds its own fields, found against the table: a phone's text without
// the line keeps them all as stored; one with a new value changes those alone; one sent empty
// clears a text, the alarm or the rule, and leaves the times, the priority and the all-day
// flag. A start moved without an end keeps the length; an all-day item whose text lost the
// all-day line but kept its form (to the last second or minute of a day, or the next
// midnight) stays all-day, one moved to timed hours is timed.
TEST(CarriedFields, EveryEventLineHoldsItsOwnFields)
{
    const std::string timed = "SUMMARY:Review\r\nDESCRIPTION:Notes\r\nLOCATION:Room 1\r\nSTATUS:ACCEPTED\r\n"
                              "PRIORITY:1\r\nDTSTART:20100705T073000Z\r\nDTEND:20100705T084500Z\r\n"
                              "DALARM:20100705T071500Z\r\nRRULE:W1 MO #0\r\n";
    CalendarRecord stored;
    VCal storedReader(Event(timed).c_str());
    ASSERT_EQ(storedReader.ReadVObject(&stored), 1);
    // every carried field is held by a line of the table
    for (const carried::CarriedField& row : carried::VCalendarFields(stored)) {
        bool named = false;
        for (const eventedits::Line& line : eventedits::Lines())
            named = named || std::find(line.fields.begin(), line.fields.end(), row.name) != line.fields.end();
        EXPECT_TRUE(named) << row.name;
    }
    const std::vector<EventEdit> edits = eventedits::EditsOf(stored);
    // each line is left out, sent empty and given a new value
    EXPECT_EQ(edits.size(), eventedits::Lines().size() * 3);
    for (const EventEdit& edit : edits) {
        SCOPED_TRACE(edit.name + "\n" + edit.text);
        CalendarRecord parsed;
        VCal reader(edit.text.c_str());
        ASSERT_EQ(reader.ReadVObject(&parsed), 1);
        CalendarRecord merged = stored;
        carried::VCalendarFieldsOver(parsed, merged);
        for (const carried::CarriedField& row : carried::VCalendarFields(stored))
            EXPECT_EQ(Shown(merged, stored, row), Shown(edit.want, stored, row)) << row.name;
    }
    // the start moved an hour without DTEND: the end moves with it
    {
        const std::string text = AsThePhoneSends(Event(timed), {"DTSTART:", "DTEND:"},
                                                 "DTSTART:20100705T083000Z\r\n", "END:VEVENT");
        CalendarRecord parsed;
        VCal reader(text.c_str());
        ASSERT_EQ(reader.ReadVObject(&parsed), 1);
        CalendarRecord merged = stored;
        carried::VCalendarFieldsOver(parsed, merged);
        EXPECT_EQ(std::llround((merged.end - merged.start) * 1440), 75);
        EXPECT_EQ(std::llround((merged.start - stored.start) * 1440), 60);
        EXPECT_EQ(std::llround((merged.recurrence.endTime - merged.end) * 1440), 0);
    }

    // all day, 5 and 6 July, as our writer sends it
    const std::string allDay = "SUMMARY:Trip\r\nDTSTART:20100705T000000\r\nDTEND:20100706T235959\r\n"
                               "X-BLUETOOTH-ALLDAYEVENT:TRUE\r\n";
    CalendarRecord trip;
    VCal tripReader(Event(allDay).c_str());
    ASSERT_EQ(tripReader.ReadVObject(&trip), 1);
    const struct {
        const char* name;
        const char* times;
        int allDayEvent;
        long long minutes;
    } kAllDay[] = {
        {"the all-day line dropped", "DTSTART:20100705T000000\r\nDTEND:20100706T235959\r\n", 1, 2 * 1440},
        {"moved a day without it", "DTSTART:20100706T000000\r\nDTEND:20100707T235959\r\n", 1, 2 * 1440},
        {"without it, ending at the next midnight", "DTSTART:20100705T000000\r\nDTEND:20100707T000000\r\n", 1,
         2 * 1440},
        {"without it, ending at 23:59", "DTSTART:20100705T000000\r\nDTEND:20100706T235900\r\n", 1, 2 * 1440},
        {"made timed to 23:30", "DTSTART:20100705T000000\r\nDTEND:20100705T233000\r\n", 0, 23 * 60 + 30},
        {"made timed from 00:01", "DTSTART:20100705T000100\r\nDTEND:20100706T000000\r\n", 0, 1439},
        {"made timed", "DTSTART:20100705T090000\r\nDTEND:20100705T100000\r\n", 0, 60},
        {"made timed in UTC", "DTSTART:20100705T000000Z\r\nDTEND:20100705T010000Z\r\n", 0, 60},
        {"no times at all", "", 1, 2 * 1440},
        {"the all-day line sent empty",
         "DTSTART:20100705T000000\r\nDTEND:20100706T235959\r\nX-BLUETOOTH-ALLDAYEVENT:\r\n", 1, 2 * 1440},
        {"times sent empty", "DTSTART:\r\nDTEND:\r\n", 1, 2 * 1440},
        {"made timed, the all-day line sent empty",
         "DTSTART:20100705T090000\r\nDTEND:20100705T100000\r\nX-BLUETOOTH-ALLDAYEVENT:\r\n", 0, 60},
    };
    for (const auto& c : kAllDay) {
        SCOPED_TRACE(c.name);
        CalendarRecord parsed;
        VCal reader(Event(std::string("SUMMARY:Trip\r\n") + c.times).c_str());
        ASSERT_EQ(reader.ReadVObject(&parsed), 1);
        CalendarRecord merged = trip;
        carried::VCalendarFieldsOver(parsed, merged);
        EXPECT_EQ(merged.allDayEvent != 0, c.allDayEvent != 0);
        EXPECT_EQ(std::llround((merged.end - merged.start) * 1440), c.minutes);
    }
}

} // namespace
