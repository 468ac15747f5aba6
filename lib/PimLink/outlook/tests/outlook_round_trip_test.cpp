// Items through the real Outlook stores and back: read, sent as a phone's text, edited on the
// phone, written back through the engine and read again; the write's end after a stored item;
// the walk's time base and its look-up of items it did not see.

#include "outlook_fixture.h"

#include "item_snap.h"
#include "convert/mime/attachment_files.h"
#include "outlook/contact_properties.h"
#include "card_edits.h"
#include "event_edits.h"
#include "phone_text.h"
#include "records/calendar_record.h"
#include "records/contact_record.h"
#include "records/message_record.h"
#include "seams/timezone.h"
#include "summer_2010.h"
#include "text_convert.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace outlook_testing;

namespace {

// The zones the round trips run under: UTC-5, UTC+1, UTC+9 and one with daylight saving.
struct Zone {
    const char* name;
    std::unique_ptr<seams::TimeZone> zone;
};
std::vector<Zone> Zones()
{
    std::vector<Zone> zones;
    zones.push_back({"UTC-5", std::make_unique<seams::FixedTimeZone>(-300)});
    zones.push_back({"UTC+1", std::make_unique<seams::FixedTimeZone>(60)});
    zones.push_back({"UTC+9", std::make_unique<seams::FixedTimeZone>(540)});
    zones.push_back({"Europe 2010", std::make_unique<Summer2010>()});
    return zones;
}

// A contact with every property of the read table, each distinct: the numbers, categories
// and names no card carries among them.
std::string EveryContactProperty()
{
    std::string lines;
    for (size_t i = 0; i < contactprops::kRowCount; ++i) {
        const contactprops::Row& row = contactprops::kRows[i];
        if (!row.property || row.form != contactprops::Form::Text)
            continue;
        const std::wstring wide = row.property;
        const std::string name(wide.begin(), wide.end());
        if (name == "EntryID")
            continue;
        lines += name + "=v-" + name + "\n";
    }
    return lines + "Birthday=1955-04-03 00:00:00\nAnniversary=1980-06-07 00:00:00\nSensitivity=2\nGender=1\n"
                   "SelectedMailingAddress=2\n";
}

// The fields of a contact by the read table's rows, as comparable text; the stamps left out.
std::vector<std::pair<std::wstring, std::wstring>> Fields(ContactRecord& record)
{
    std::vector<std::pair<std::wstring, std::wstring>> out;
    for (size_t i = 0; i < contactprops::kRowCount; ++i) {
        const contactprops::Row& row = contactprops::kRows[i];
        const std::wstring name = row.property ? row.property : L"(kind)";
        void* field = row.field(record);
        switch (row.form) {
        case contactprops::Form::Time: continue;
        case contactprops::Form::Kind: out.emplace_back(name, std::to_wstring(*static_cast<int32_t*>(field))); break;
        case contactprops::Form::Date: {
            const auto* t = static_cast<PimSystemTime*>(field);
            out.emplace_back(name, std::to_wstring(t->wYear) + L"-" + std::to_wstring(t->wMonth) + L"-" +
                                       std::to_wstring(t->wDay));
            break;
        }
        default: out.emplace_back(name, *static_cast<std::wstring*>(field)); break;
        }
    }
    return out;
}

std::unique_ptr<ContactRecord> ReadContactById(OutlookContact& store, const char* id)
{
    void* record = nullptr;
    const std::wstring read = store.ReadItemById(id, &record);
    std::unique_ptr<ContactRecord> owned(static_cast<ContactRecord*>(record));
    EXPECT_EQ(read, std::wstring(id, id + std::strlen(id)));
    return owned;
}

// The phone's text of a modified item through the engine.
template <class Store>
void ApplyFromThePhone(Store& store, const char* id, std::string text)
{
    PortableItem change{};
    change.changeType = CHANGE_MODIFIED;
    change.data = &text[0];
    change.dataLength = uint32_t(text.size() + 1);
    changefiles::SetItemId(change.luid, id);
    PortableItemList list = {change};
    ASSERT_EQ(store.SetModifiedItem(list), 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_STREQ(list[0].luid, id);
}

class OutlookRoundTrips : public LoggedStores {};

// store -> the phone's card -> the phone changes the mobile number -> SetModifiedItem -> store:
// every other field reads back as it was, those no card carries (categories, the callback,
// assistant, radio, telex and TTY numbers, the e-mail display names, sensitivity) too.
TEST_F(OutlookRoundTrips, ContactEditedOnThePhoneKeepsEveryOtherField)
{
    for (const Zone& z : Zones()) {
        SCOPED_TRACE(z.name);
        ZoneGuard pinned(z.zone.get());
        WriteStore(StoreText().Folder(10).Item("contact", "C1", EveryContactProperty()));
        OutlookContact contact;
        std::unique_ptr<ContactRecord> before = ReadContactById(contact, "C1");
        ASSERT_TRUE(before);
        ASSERT_EQ(before->callbackPhone, L"v-CallbackTelephoneNumber");

        char* text = contact.FormatVObject(before.get());
        ASSERT_NE(text, nullptr);
        std::string card = text;
        contact.FreeText(text);
        const std::string cell = "TEL;CELL:v-MobileTelephoneNumber\r\n";
        const size_t at = card.find(cell);
        ASSERT_NE(at, std::string::npos) << card;
        card.replace(at, cell.size(), "TEL;CELL:+81 90 1234\r\n");

        ApplyFromThePhone(contact, "C1", card);

        std::unique_ptr<ContactRecord> after = ReadContactById(contact, "C1");
        ASSERT_TRUE(after);
        EXPECT_EQ(after->mobilePhone, L"+81 90 1234");
        before->mobilePhone = after->mobilePhone;
        const auto want = Fields(*before), got = Fields(*after);
        ASSERT_EQ(want.size(), got.size());
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_EQ(got[i].second, want[i].second) << std::string(want[i].first.begin(), want[i].first.end());
    }
}

// The text the store sends the phone for a record it read; empty when it formats none.
template <class Store>
std::string PhoneText(Store& store, void* record)
{
    char* text = store.FormatVObject(record);
    const std::string out = text ? text : "";
    if (text)
        store.FreeText(text);
    return out;
}

// A phone's card read by its property names: a surname that begins like NOTE, vCard 3.0's
// NAME line or a note that mentions a charset leaves the names and the note as the card has
// them, and the phone's change is taken.
TEST_F(OutlookRoundTrips, CardLinesAreFoundByTheirNames)
{
    const struct {
        const char* name;
        const char* version; // the card's VERSION line
        const char* lines;   // in place of our N line
        const wchar_t* lastName;
        const wchar_t* firstName;
        const wchar_t* body;
    } kCases[] = {
        {"surname beginning like NOTE", "VERSION:2.1", "N:NOTEBAERT;Marc;;;\r\n", L"NOTEBAERT", L"Marc", L"Notes"},
        {"surname holding NOTE", "VERSION:2.1", "N:KNOTEK;Jan;;;\r\n", L"KNOTEK", L"Jan", L"Notes"},
        {"vCard 3.0 NAME line", "VERSION:3.0", "N:Notebaert;Marc;;;\r\nNAME:Card of Marc\r\n", L"Notebaert", L"Marc",
         L"Notes"},
        {"a note naming a charset", "VERSION:2.1", "NOTE:set charset=utf-16 on the modem\r\nN:Notebaert;Marc;;;\r\n",
         L"Notebaert", L"Marc", L"set charset=utf-16 on the modem"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        WriteStore(StoreText().Folder(10).Item("contact", "C1",
                                                  "LastName=Notebaert\nFirstName=Marc\nFileAs=Notebaert, Marc\n"
                                                  "MobileTelephoneNumber=1\nBody=Notes\n"));
        OutlookContact contact;
        std::unique_ptr<ContactRecord> before = ReadContactById(contact, "C1");
        ASSERT_TRUE(before);
        std::string card = PhoneText(contact, before.get());
        const size_t version = card.find("VERSION:2.1\r\n");
        ASSERT_NE(version, std::string::npos) << card;
        card.replace(version, 11, c.version);
        const size_t name = card.find("\r\nN:");
        ASSERT_NE(name, std::string::npos) << card;
        card.erase(name + 2, card.find("\r\n", name + 2) + 2 - (name + 2));
        card.insert(name + 2, c.lines);
        const std::string cell = "TEL;CELL:1\r\n";
        ASSERT_NE(card.find(cell), std::string::npos) << card;
        card.replace(card.find(cell), cell.size(), "TEL;CELL:2\r\n");
        ApplyFromThePhone(contact, "C1", card);

        std::unique_ptr<ContactRecord> after = ReadContactById(contact, "C1");
        ASSERT_TRUE(after);
        EXPECT_EQ(after->mobilePhone, L"2");
        EXPECT_EQ(after->lastName, c.lastName);
        EXPECT_EQ(after->firstName, c.firstName);
        EXPECT_EQ(after->body, c.body);
    }
}

// An appointment whose subject names a to-do is no to-do: the phone's change is taken.
TEST_F(OutlookRoundTrips, AnAppointmentNamingAToDoIsTaken)
{
    WriteStore(StoreText().Folder(9).Item("appointment", "A1",
                                          "Subject=Review\nStart=2010-07-01 09:30:00\nEnd=2010-07-01 10:45:00\n"
                                          "Duration=75\nBody=Notes\n"));
    OutlookCalendar calendar;
    void* read = nullptr;
    ASSERT_EQ(calendar.ReadItem(0, &read), L"A1");
    std::unique_ptr<CalendarRecord> before(static_cast<CalendarRecord*>(read));
    std::string event = PhoneText(calendar, before.get());
    const std::string summary = "SUMMARY:Review\r\n";
    ASSERT_NE(event.find(summary), std::string::npos) << event;
    event.replace(event.find(summary), summary.size(), "SUMMARY:Copy the BEGIN:VTODO lines\r\n");
    ApplyFromThePhone(calendar, "A1", event);
    read = nullptr;
    ASSERT_EQ(calendar.ReadItem(0, &read), L"A1");
    std::unique_ptr<CalendarRecord> after(static_cast<CalendarRecord*>(read));
    EXPECT_EQ(after->subject, L"Copy the BEGIN:VTODO lines");
    EXPECT_EQ(after->body, L"Notes");
}

// The fields of an appointment a round trip must keep, as comparable text.
std::vector<std::pair<std::string, std::wstring>> Fields(const CalendarRecord& r)
{
    auto number = [](double value) { return std::to_wstring(value); };
    return {
        {"Body", r.body},
        {"Location", r.location},
        {"Start", number(r.start)},
        {"End", number(r.end)},
        {"AllDayEvent", std::to_wstring(r.allDayEvent != 0)},
        {"Duration", std::to_wstring(r.duration)},
        {"Categories", r.categories},
        {"NetShowURL", r.netShowUrl},
        {"Resources", r.resources},
        {"Importance", std::to_wstring(r.importance)},
        {"ReminderSet", std::to_wstring(r.reminderSet != 0)},
        {"ReminderMinutesBeforeStart", std::to_wstring(r.reminderMinutesBeforeStart)},
        {"Sensitivity", std::to_wstring(r.sensitivity)},
        {"BusyStatus", std::to_wstring(r.busyStatus)},
        {"Mileage", r.mileage},
        {"BillingInformation", r.billingInformation},
        {"Companies", r.companies},
        {"RequiredAttendees", r.requiredAttendees},
        {"OptionalAttendees", r.optionalAttendees},
        {"Organizer", r.organizer},
        {"MessageClass", r.messageClass},
    };
}

// store -> the phone's vCalendar -> the phone renames the event -> SetModifiedItem -> store:
// a summer and a winter appointment keep their times and every field no vCalendar carries
// (URL, categories, resources, attendees, billing) under each zone.
TEST_F(OutlookRoundTrips, AppointmentEditedOnThePhoneKeepsEveryOtherField)
{
    const std::string rest = "Body=Notes\nLocation=Room 1\nCategories=Work\nNetShowURL=https://example.com/live\n"
                             "Resources=Projector\nImportance=2\nReminderSet=true\nReminderMinutesBeforeStart=15\n"
                             "Sensitivity=2\nBusyStatus=3\nMileage=12 km\nBillingInformation=Acme\nCompanies=Acme\n"
                             "RequiredAttendees=Ann\nOptionalAttendees=Bob\nOrganizer=Carl\n";
    for (const Zone& z : Zones()) {
        SCOPED_TRACE(z.name);
        ZoneGuard pinned(z.zone.get());
        WriteStore(StoreText()
                       .Folder(9)
                       .Item("appointment", "A1",
                             "Subject=Review\nStart=2010-07-01 09:30:00\nEnd=2010-07-01 10:45:00\nDuration=75\n" + rest)
                       .Item("appointment", "A2",
                             "Subject=Review\nStart=2010-01-11 23:30:00\nEnd=2010-01-12 00:15:00\nDuration=45\n" + rest));
        OutlookCalendar calendar;
        for (unsigned position : {0u, 1u}) {
            const char* id = position ? "A2" : "A1";
            SCOPED_TRACE(id);
            void* read = nullptr;
            ASSERT_EQ(calendar.ReadItem(position, &read), std::wstring(id, id + 2));
            std::unique_ptr<CalendarRecord> before(static_cast<CalendarRecord*>(read));
            std::string event = PhoneText(calendar, before.get());
            const std::string summary = "SUMMARY:Review\r\n";
            const size_t at = event.find(summary);
            ASSERT_NE(at, std::string::npos) << event;
            event.replace(at, summary.size(), "SUMMARY:Review moved\r\n");

            ApplyFromThePhone(calendar, id, event);

            read = nullptr;
            ASSERT_EQ(calendar.ReadItem(position, &read), std::wstring(id, id + 2));
            std::unique_ptr<CalendarRecord> after(static_cast<CalendarRecord*>(read));
            EXPECT_EQ(after->subject, L"Review moved");
            const auto want = Fields(*before), got = Fields(*after);
            for (size_t i = 0; i < want.size(); ++i)
                EXPECT_EQ(got[i].second, want[i].second) << want[i].first;
        }
    }
}

// A phone that does not keep a line leaves its field as stored; a line it sends empty clears
// the field, a date to Outlook's "none".
TEST_F(OutlookRoundTrips, WhatAPhonesCardLacksStays)
{
    const struct {
        const char* name;
        std::vector<std::string> drop;
        std::string add;
        const wchar_t* property; // the one field that changes
        const wchar_t* value;
    } kPhones[] = {
        {"no NOTE", {"NOTE"}, "", nullptr, nullptr},
        {"no FN", {"FN:"}, "", nullptr, nullptr},
        {"no X- lines", {"X-"}, "", nullptr, nullptr},
        {"no work address", {"ADR;WORK"}, "", nullptr, nullptr},
        {"an empty NOTE", {"NOTE"}, "NOTE:\r\n", L"Body", L""},
        {"an empty BDAY", {"BDAY"}, "BDAY:\r\n", L"Birthday", L"4501-1-1"},
        {"an empty X-ANNIVERSARY", {"X-ANNIVERSARY"}, "X-ANNIVERSARY:\r\n", L"Anniversary", L"4501-1-1"},
        {"a BDAY it cannot read", {"BDAY"}, "BDAY:--0403\r\n", nullptr, nullptr},
    };
    for (const auto& phone : kPhones) {
        SCOPED_TRACE(phone.name);
        WriteStore(StoreText().Folder(10).Item("contact", "C1", EveryContactProperty()));
        OutlookContact contact;
        std::unique_ptr<ContactRecord> before = ReadContactById(contact, "C1");
        ASSERT_TRUE(before);
        char* text = contact.FormatVObject(before.get());
        ASSERT_NE(text, nullptr);
        const std::string card = AsThePhoneSends(text, phone.drop, phone.add, "END:VCARD");
        contact.FreeText(text);
        ApplyFromThePhone(contact, "C1", card);

        std::unique_ptr<ContactRecord> after = ReadContactById(contact, "C1");
        ASSERT_TRUE(after);
        const auto want = Fields(*before), got = Fields(*after);
        ASSERT_EQ(want.size(), got.size());
        for (size_t i = 0; i < want.size(); ++i) {
            const bool changed = phone.property && want[i].first == phone.property;
            EXPECT_EQ(got[i].second, changed ? phone.value : want[i].second)
                << std::string(want[i].first.begin(), want[i].first.end()) << "\n" << card;
        }
    }
}

// Every edit a phone makes to one carried field (found from the vCard's field table: without
// its line, sent empty, a new value) through the engine into the contact store: the contact
// reads back as the edit wants it, every other property as it was; e-mails deleted on the phone
// double none, components it does not keep stay.
TEST_F(OutlookRoundTrips, EveryCardEditThroughTheStore)
{
    WriteStore(StoreText().Folder(10).Item("contact", "C1", EveryContactProperty()));
    std::unique_ptr<ContactRecord> stored;
    {
        OutlookContact contact;
        stored = ReadContactById(contact, "C1");
    }
    ASSERT_TRUE(stored);
    std::vector<CardEdit> edits = cardedits::EditsOf(*stored);
    // and a phone's own forms: components it does not keep sent empty, an e-mail deleted
    std::string card = cardedits::CardOf(*stored);
    auto edited = [&card](std::vector<std::pair<std::string, std::string>> changes) {
        std::string text = card;
        for (const auto& change : changes) {
            const size_t at = text.find(change.first);
            EXPECT_NE(at, std::string::npos) << change.first;
            if (at != std::string::npos)
                text.replace(at, change.first.size(), change.second);
        }
        return text;
    };
    edits.push_back({"components sent empty",
                     edited({{";v-MiddleName;v-Title;v-Suffix", ";;;"}, {";v-Department", ""}, {";v-OfficeLocation;", ";;"}}),
                     *stored});
    CardEdit deleted{"the first e-mail deleted", edited({{"EMAIL;INTERNET:v-Email1Address\r\n", ""}}), *stored};
    deleted.want.email1Address = stored->email2Address;
    deleted.want.email2Address = stored->email3Address;
    deleted.want.email3Address.clear();
    edits.push_back(deleted);
    for (const CardEdit& edit : edits) {
        SCOPED_TRACE(edit.name + "\n" + edit.text);
        WriteStore(StoreText().Folder(10).Item("contact", "C1", EveryContactProperty()));
        OutlookContact contact;
        ApplyFromThePhone(contact, "C1", edit.text);
        std::unique_ptr<ContactRecord> after = ReadContactById(contact, "C1");
        ASSERT_TRUE(after);
        ContactRecord want = edit.want;
        // a cleared date is Outlook's "none"
        for (PimSystemTime* day : {&want.birthday, &want.anniversary})
            if (day->wYear == 0)
                *day = PimSystemTime{4501, 1, 0, 1, 0, 0, 0, 0};
        const auto wanted = Fields(want), got = Fields(*after);
        ASSERT_EQ(wanted.size(), got.size());
        for (size_t i = 0; i < wanted.size(); ++i)
            EXPECT_EQ(got[i].second, wanted[i].second) << std::string(wanted[i].first.begin(), wanted[i].first.end());
    }
}

// An appointment keeps what the phone's vCalendar lacks or adds of its own: no PRIORITY (or 0,
// "undefined") keeps its importance, the phone's CATEGORIES, RESOURCES and URL do not replace
// its own; a phone that keeps no rules, alarms, end or all-day line leaves the series, the
// reminder, the end and the all-day flag, also with no times at all.
TEST_F(OutlookRoundTrips, WhatAPhonesEventLacksStays)
{
    const std::string rest = "Body=Notes\nLocation=Room 1\nCategories=Work\nNetShowURL=https://example.com/live\n"
                             "Resources=Projector\nImportance=2\nReminderSet=true\nReminderMinutesBeforeStart=15\n"
                             "Sensitivity=2\nBusyStatus=3\n";
    const struct {
        const char* name;
        std::vector<std::string> drop;
        std::string add;
    } kPhones[] = {
        {"no PRIORITY", {"PRIORITY"}, ""},
        {"PRIORITY 0", {"PRIORITY"}, "PRIORITY:0\r\n"},
        {"its own CATEGORIES, RESOURCES and URL", {}, "CATEGORIES:MEETING\r\nRESOURCES:Car\r\nURL:http://phone/x\r\n"},
        {"no DESCRIPTION or LOCATION", {"DESCRIPTION", "LOCATION"}, ""},
        {"no RRULE", {"RRULE"}, ""},
        {"no alarm", {"DALARM", "AALARM"}, ""},
        {"no DTEND", {"DTEND"}, ""},
        {"no all-day line", {"X-BLUETOOTH-ALLDAYEVENT"}, ""},
        {"no times and no all-day line", {"DTSTART", "DTEND", "X-BLUETOOTH-ALLDAYEVENT"}, ""},
    };
    for (const auto& phone : kPhones) {
        SCOPED_TRACE(phone.name);
        const bool series = phone.drop == std::vector<std::string>{"RRULE"};
        const auto& drop = phone.drop;
        const bool allDay = std::find(drop.begin(), drop.end(), "X-BLUETOOTH-ALLDAYEVENT") != drop.end();
        WriteStore(StoreText().Folder(9).Item(
            "appointment", "A1",
            (allDay ? "Subject=Review\nStart=2010-07-05 00:00:00\nEnd=2010-07-07 00:00:00\nAllDayEvent=true\n"
                    : "Subject=Review\nStart=2010-07-05 09:30:00\nEnd=2010-07-05 10:45:00\nDuration=75\n") + rest +
                (series ? "IsRecurring=true\nRecurrenceState=1\nRecurrencePattern.RecurrenceType=1\n"
                          "RecurrencePattern.DayOfWeekMask=2\nRecurrencePattern.Interval=1\n"
                          "RecurrencePattern.NoEndDate=true\nRecurrencePattern.PatternStartDate=40364\n"
                          "RecurrencePattern.StartTime=0.395833333333333\nRecurrencePattern.EndTime=0.447916666666667\n"
                        : "IsRecurring=false\nRecurrenceState=0\n")));
        OutlookCalendar calendar;
        void* read = nullptr;
        ASSERT_EQ(calendar.ReadItemById("A1", &read), L"A1");
        std::unique_ptr<CalendarRecord> before(static_cast<CalendarRecord*>(read));
        ASSERT_EQ(before->hasRecurrence != 0, series);
        char* text = calendar.FormatVObject(before.get());
        ASSERT_NE(text, nullptr);
        const std::string event = AsThePhoneSends(text, phone.drop, phone.add, "END:VEVENT");
        calendar.FreeText(text);
        ApplyFromThePhone(calendar, "A1", event);

        read = nullptr;
        ASSERT_EQ(calendar.ReadItemById("A1", &read), L"A1");
        std::unique_ptr<CalendarRecord> after(static_cast<CalendarRecord*>(read));
        const auto want = Fields(*before), got = Fields(*after);
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_EQ(got[i].second, want[i].second) << want[i].first << "\n" << event;
        EXPECT_EQ(after->subject, L"Review");
        EXPECT_EQ(after->hasRecurrence != 0, series);
        EXPECT_EQ(after->allDayEvent != 0, allDay);
        EXPECT_DOUBLE_EQ(after->end, before->end);
        EXPECT_EQ(after->reminderMinutesBeforeStart, 15);

        // read by id, an appointment still exports no card file
        std::wstring name;
        calendar.ExportVObjectFromOffice("A1", prefix_.c_str(), name);
        EXPECT_EQ(name, L"");
    }
}

// Every edit a phone makes to one line of an event (found from the line table: without it,
// sent empty, a new value) through the engine into the calendar, for a weekly series with a
// reminder and a two-day all-day appointment, both of a custom form: the appointment reads back
// as the edit wants it, every other property (its form too) as it was; a time sent empty
// leaves the appointment's own.
TEST_F(OutlookRoundTrips, EveryEventEditThroughTheStore)
{
    const std::string rest = "Body=Notes\nLocation=Room 1\nCategories=Work\nNetShowURL=https://example.com/live\n"
                             "Resources=Projector\nImportance=2\nSensitivity=2\nBusyStatus=3\n"
                             "MessageClass=IPM.Appointment.Visit\n";
    const std::string kItems[] = {
        "Subject=Review\nStart=2010-07-05 09:30:00\nEnd=2010-07-05 10:45:00\nDuration=75\nReminderSet=true\n"
        "ReminderMinutesBeforeStart=15\nIsRecurring=true\nRecurrenceState=1\nRecurrencePattern.RecurrenceType=1\n"
        "RecurrencePattern.DayOfWeekMask=2\nRecurrencePattern.Interval=1\nRecurrencePattern.NoEndDate=true\n"
        "RecurrencePattern.PatternStartDate=40364\nRecurrencePattern.StartTime=0.395833333333333\n"
        "RecurrencePattern.EndTime=0.447916666666667\n" + rest,
        "Subject=Trip\nStart=2010-07-05 00:00:00\nEnd=2010-07-07 00:00:00\nAllDayEvent=true\nReminderSet=false\n"
        "IsRecurring=false\nRecurrenceState=0\n" + rest,
    };
    for (const std::string& item : kItems) {
        WriteStore(StoreText().Folder(9).Item("appointment", "A1", item));
        std::unique_ptr<CalendarRecord> before;
        {
            OutlookCalendar calendar;
            void* read = nullptr;
            ASSERT_EQ(calendar.ReadItemById("A1", &read), L"A1");
            before.reset(static_cast<CalendarRecord*>(read));
        }
        for (const EventEdit& edit : eventedits::EditsOf(*before)) {
            SCOPED_TRACE(edit.name + "\n" + edit.text);
            WriteStore(StoreText().Folder(9).Item("appointment", "A1", item));
            OutlookCalendar calendar;
            ApplyFromThePhone(calendar, "A1", edit.text);
            void* read = nullptr;
            ASSERT_EQ(calendar.ReadItemById("A1", &read), L"A1");
            std::unique_ptr<CalendarRecord> after(static_cast<CalendarRecord*>(read));
            CalendarRecord want = edit.want;
            // a reminder turned off keeps Outlook's minutes
            if (!want.reminderSet)
                want.reminderMinutesBeforeStart = before->reminderMinutesBeforeStart;
            // an all-day appointment's days are its length: its Duration is not put
            if (want.allDayEvent)
                want.duration = after->duration;
            EXPECT_EQ(after->subject, want.subject);
            EXPECT_EQ(after->hasRecurrence != 0, want.hasRecurrence != 0);
            const auto wanted = Fields(eventedits::AsKept(want)), got = Fields(eventedits::AsKept(*after));
            for (size_t i = 0; i < wanted.size(); ++i)
                EXPECT_EQ(got[i].second, wanted[i].second) << wanted[i].first;
        }
    }
}

// The attachment names of the mail at a position, as display name and file name.
std::vector<std::pair<std::wstring, std::wstring>> AttachmentNames(OutlookMail& store, unsigned position)
{
    std::vector<std::pair<std::wstring, std::wstring>> names;
    void* read = nullptr;
    EXPECT_FALSE(store.ReadItem(position, &read).empty());
    if (!read)
        return names;
    for (const attachment_item& item : static_cast<MessageRecord*>(read)->attachments)
        names.emplace_back(item.displayName, item.fileName);
    store.FreeRecord(read);
    return names;
}

// A phone's mail whose attachment names hold characters Windows refuses in file names goes
// into the inbox (files under accepted names, the names kept as display names), out again as
// the phone's text and into the outbox as a new mail: each time the parts carry the names as
// the phone gave them.
TEST_F(OutlookRoundTrips, AttachmentNamesAFileCannotHold)
{
    const std::filesystem::path cache = std::filesystem::path(prefix_) / "cache";
    std::filesystem::create_directories(cache);
    struct Pin {
        explicit Pin(const std::wstring& folder) { attachfiles::PinAttachmentFolder(folder); }
        ~Pin() { attachfiles::PinAttachmentFolder(L""); }
    } pin(cache.wstring());
    const struct {
        const char* header; // as the phone writes it
        std::wstring name;
        std::wstring file;
    } kParts[] = {
        {"filename=\"plan?v2.txt\"", L"plan?v2.txt", L"plan_v2.txt"},
        {"filename=\"a<b>|c*.jpg\"", L"a<b>|c*.jpg", L"a_b__c_.jpg"},
        {"filename=\"Bericht \xC2\xABQ3\xC2\xBB?.bmp\"", L"Bericht \u00abQ3\u00bb?.bmp",
         L"Bericht \u00abQ3\u00bb_.bmp"},
    };
    std::string phone = "BEGIN:VMSG\r\nVERSION:1.1\r\nBEGIN:VENV\r\nBEGIN:VBODY\r\nSubject: Plans\r\n"
                        "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
                        "--b1\r\nContent-Type: text/plain\r\n\r\nsee attached\r\n";
    for (const auto& part : kParts)
        phone += std::string("--b1\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; ") +
                 part.header + "\r\nContent-Transfer-Encoding: base64\r\n\r\nQUJD\r\n";
    phone += "--b1--\r\nEND:VBODY\r\nEND:VENV\r\nEND:VMSG\r\n";
    WriteStore(StoreText().Folder(6).Folder(4));

    auto add = [](OutlookMail& store, std::string text) {
        PortableItem change{};
        change.changeType = CHANGE_ADDED;
        change.data = &text[0];
        change.dataLength = uint32_t(text.size() + 1);
        PortableItemList list = {change};
        EXPECT_EQ(store.SetModifiedItem(list), 0);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_STRNE(list[0].luid, "");
    };
    auto expectNames = [&](OutlookMail& store) {
        const auto names = AttachmentNames(store, 0);
        ASSERT_EQ(names.size(), std::size(kParts));
        for (size_t i = 0; i < names.size(); ++i) {
            EXPECT_EQ(names[i].first, kParts[i].name) << i;
            EXPECT_EQ(names[i].second, kParts[i].file) << i;
        }
    };
    OutlookMail inbox(2), outbox(4);
    add(inbox, phone);
    expectNames(inbox);

    void* read = nullptr;
    ASSERT_FALSE(inbox.ReadItem(0, &read).empty());
    char* text = inbox.FormatVObject(read);
    inbox.FreeRecord(read);
    ASSERT_NE(text, nullptr);
    const std::string ours = text;
    inbox.FreeText(text);
    for (const auto& part : kParts) {
        const std::string name = text::WideToUtf8(part.name);
        EXPECT_NE(ours.find(";name=\"" + name + "\"\r\n"), std::string::npos) << name << "\n" << ours;
    }
    add(outbox, ours);
    expectNames(outbox);
}

// A Close that fails after a successful Save whose id was read leaves the item stored: the
// write answers its id (a new item, a rewrite, an object-push import), so the next session
// neither adds it again nor reports it refused.
TEST_F(OutlookRoundTrips, FailingCloseAfterTheSaveKeepsTheId)
{
    WriteStore(StoreText().Folder(10).Item("contact", "C1", "LastName=old\n").Line("fault Close E_FAIL"));
    ContactRecord record;
    record.lastName = L"new";
    {
        OutlookContact contact;
        const std::wstring added = contact.WriteItem(&record, nullptr, nullptr);
        EXPECT_FALSE(added.empty());
        EXPECT_EQ(contact.CountItems(), 2);
        EXPECT_EQ(StoredValue(std::string(added.begin(), added.end()), "LastName"), "new");

        ContactRecord rewrite;
        rewrite.lastName = L"changed";
        EXPECT_EQ(contact.WriteItem(&rewrite, nullptr, "C1"), L"C1");
        EXPECT_EQ(StoredValue("C1", "LastName"), "changed");

        char card[] = "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Pushed;Paul\r\nEND:VCARD\r\n";
        PortableItem pushed{};
        pushed.data = card;
        pushed.dataLength = sizeof card;
        EXPECT_EQ(contact.ImportVObjectToOffice(&pushed), 0);
        EXPECT_EQ(contact.CountItems(), 3);
    }

    // a Save that failed still fails, whatever the Close does
    WriteStore(StoreText().Folder(10).Line("fault Save E_FAIL").Line("fault Close E_FAIL"));
    OutlookContact refusing;
    EXPECT_EQ(refusing.WriteItem(&record, nullptr, nullptr), L"");
    EXPECT_EQ(refusing.CountItems(), 0);
}

// The walk gives UTC: Outlook's local LastModificationTime and CreationTime are converted by
// the zone's rules at their date (a summer stamp with its summer offset).
TEST_F(OutlookRoundTrips, SnapshotStampsAreUtc)
{
    WriteStore(StoreText().Folder(10).Item("contact", "C1").Item(
        "contact", "C2", "LastModificationTime=2010-07-01 12:00:00\nCreationTime=2010-01-05 12:00:00\n"));
    const double winter = 40183 + 11.0 / 24, summer = 40360 + 10.0 / 24; // UTC
    Summer2010 zone;
    ZoneGuard pinned(&zone);
    OutlookContact contact;
    const ItemSnap first = contact.GetFirstItemSnap();
    EXPECT_NEAR(first.lastModified, 45294 + 9.0 / 24, 1e-6); // 2024-01-03 10:00 at +01:00
    EXPECT_NEAR(first.created, 45293 + 8.0 / 24, 1e-6);
    const ItemSnap second = contact.GetNextItemSnap();
    EXPECT_NEAR(second.lastModified, summer, 1e-6);
    EXPECT_NEAR(second.created, winter, 1e-6);
}

// An item the walk did not see is looked up by id: one of the store folder is present; one
// deleted, moved to another folder, of another kind or unknown to Outlook is gone.
TEST_F(OutlookRoundTrips, LookUpOfAnUnseenItem)
{
    StoreText store;
    store.Folder(10).Item("contact", "C1").Item("contact", "C2").Item("distlist", "L1");
    store.Folder(101).Item("contact", "X1");
    store.text = "folder 101 2\n" + store.text + "delete C2\n";
    WriteStore(store);
    OutlookContact contact;
    EXPECT_EQ(contact.LookUpItem("C1"), ItemPresence::Present);
    for (const char* id : {"C2", "X1", "L1", "NOPE"})
        EXPECT_EQ(contact.LookUpItem(id), ItemPresence::Gone) << id;
}

} // namespace
