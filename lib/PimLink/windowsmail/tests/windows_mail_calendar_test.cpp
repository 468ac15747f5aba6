#include "windowsmail/windows_mail_calendar.h"

#include "records/calendar_record.h"
#include "file_io.h"
#include "folders/data_folders.h"
#include "folders/time_zone.h"
#include "pimlink/pimlink_exports.h"
#include "os/os.h"
#include "os/shell_files.h"
#include "scratch_folder.h"
#include "seams/clock.h"
#include "seams/timezone.h"
#include "seams/winver.h"
#include "session_tables.h"
#include "summer_2010.h"
#include "text/text_helpers.h"
#include "windowsmail/event_stamp_file.h"

#include "engine_steps.h"
#include "event_edits.h"
#include "phone_text.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include "immutable_file.h"
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

namespace {

const char kTemplate[] = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
                         "PRODID:-//Microsoft Corporation//Windows Calendar 1.0//EN\r\n"
                         "CALSCALE:GREGORIAN\r\nMETHOD:PUBLISH\r\nEND:VCALENDAR\r\n";

const char kZone[] = "BEGIN:VTIMEZONE\r\nTZID:Zone A\r\n"
                     "BEGIN:STANDARD\r\nDTSTART:19701025T030000\r\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\r\n"
                     "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\n"
                     "BEGIN:DAYLIGHT\r\nDTSTART:19700329T020000\r\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3\r\n"
                     "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n";

// three events and a to-do, with what the model does not hold
const std::string kCalendar = std::string("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//EN\r\nX-WR-CALNAME:Home\r\n") +
                              kZone +
                              "BEGIN:VEVENT\r\nUID:e1\r\nDTSTAMP:20100501T090000Z\r\nSUMMARY:Timed\r\n"
                              "DESCRIPTION:line 1\\nline 2\r\n"
                              "DTSTART;TZID=Zone A:20100601T101500\r\nDTEND;TZID=Zone A:20100601T111500\r\n"
                              "EXDATE;TZID=Zone A:20100608T101500\r\nATTENDEE:mailto:a@example.com\r\nX-MINE:1\r\n"
                              "RRULE:FREQ=WEEKLY;BYDAY=TU;BYHOUR=10\r\n"
                              "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Reminder\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\n"
                              "END:VEVENT\r\n"
                              "BEGIN:VTODO\r\nUID:t1\r\nSUMMARY:Todo\r\nEND:VTODO\r\n"
                              "BEGIN:VEVENT\r\nUID:e2\r\nDTSTAMP:20100502T090000Z\r\nSUMMARY:All day\r\n"
                              "DTSTART;VALUE=DATE:20100131\r\nDTEND;VALUE=DATE:20100201\r\nURL:http://x/\xC3\xA4\r\n"
                              "END:VEVENT\r\n"
                              "BEGIN:VEVENT\r\nUID:e3\r\nDTSTAMP:20100503T090000Z\r\nSUMMARY:Third\r\n"
                              "DTSTART:20100701T080000Z\r\nDURATION:PT30M\r\nRRULE:FREQ=SOMETIMES\r\nEND:VEVENT\r\n"
                              "END:VCALENDAR\r\n";

DATE At(int y, int mo, int d, int h = 0, int mi = 0)
{
    DATE date = 0;
    CivilToDate(CivilTime{y, mo, d, h, mi, 0}, date);
    return date;
}

std::string Bytes(const std::vector<uint8_t>& file) { return std::string(file.begin(), file.end()); }

class CalendarStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        seams::PinWindowsVersion(6, 1);
        seams::SetTimeZone(&zone_);
        PinAppDataFolder(folder_.File(L"appdata"));
        pimos::CreateFolder(folder_.File(L"appdata"));
        InitPimLink();
        pimos::CreateFolder(folder_.File(L"local"));
        PinWindowsCalendarFolders(folder_.File(L"local"), L"C:\\Users\\Anna");
        Session().Clear();
    }
    void TearDown() override
    {
        UnpinWindowsCalendarFolders();
        UnpinAppDataFolder();
        seams::UnpinWindowsVersion();
        seams::SetTimeZone(nullptr);
        Session().Clear();
    }

    std::wstring CalendarFile() const
    {
        return folder_.File(L"local") + L"\\Microsoft\\Windows Calendar\\Calendars\\Anna's Calendar.ics";
    }
    void PutCalendar(const std::string& text)
    {
        pimos::CreateFolder(folder_.File(L"local"));
        pimos::CreateFolder(folder_.File(L"local") + L"\\Microsoft");
        pimos::CreateFolder(folder_.File(L"local") + L"\\Microsoft\\Windows Calendar");
        pimos::CreateFolder(folder_.File(L"local") + L"\\Microsoft\\Windows Calendar\\Calendars");
        ASSERT_TRUE(pimfile::WriteNewFile(CalendarFile(), std::vector<uint8_t>(text.begin(), text.end())));
    }
    std::string Calendar() const { return Bytes(pimfile::ReadWholeFile(CalendarFile())); }
    // Nothing but the calendar is left in its folder.
    bool IsCalendarAlone() const
    {
        const auto folder = folder_.Native("local/Microsoft/Windows Calendar/Calendars");
        return std::distance(std::filesystem::directory_iterator(folder), {}) == 1;
    }
    std::wstring StampFile(const std::wstring& name) const { return GetSaveFilePrefix() + name; }

    seams::FixedTimeZone zone_{60};
    ScratchFolder folder_{"windowsmail"};
};

TEST_F(CalendarStore, NoFileStartsFromTheTemplate)
{
    std::wstring id;
    {
        WindowsMailCalendar store;
        EXPECT_EQ(store.CalendarPath(), CalendarFile());
        EXPECT_EQ(Calendar(), kTemplate);
        EXPECT_EQ(store.CountItems(), 0);
        CalendarRecord record;
        record.subject = L"New";
        record.start = At(2010, 6, 1, 10);
        record.end = At(2010, 6, 1, 11);
        record.reminderMinutesBeforeStart = 15; // ReminderSet 0: still an alarm
        int flags = 0;
        id = store.WriteItem(&record, &flags, nullptr);
        ASSERT_EQ(id.size(), 36u);
        EXPECT_EQ(id[8], L'-');
    }
    const std::string text = Calendar();
    EXPECT_EQ(text.substr(0, 122), std::string(kTemplate).substr(0, 122)); // header lines, METHOD included
    EXPECT_NE(text.find("BEGIN:VEVENT\r\nDTSTAMP:"), std::string::npos);
    EXPECT_NE(text.find("DTSTART:20100601T090000Z\r\nDTEND:20100601T100000Z\r\nSUMMARY:New\r\nUID:" +
                        std::string(id.begin(), id.end()) + "\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\n"
                        "DESCRIPTION:Reminder\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"),
              std::string::npos)
        << text;
    EXPECT_TRUE(IsCalendarAlone());
}

TEST_F(CalendarStore, UntouchedStoreLeavesTheFile)
{
    PutCalendar(kCalendar);
    {
        WindowsMailCalendar store;
        EXPECT_EQ(store.CountItems(), 3); // the to-do is not an item
        store.UpdateTimestamp();
        void* record = nullptr;
        EXPECT_EQ(store.ReadItem(3, &record), L"");
        EXPECT_EQ(record, nullptr);
        int flags = 0;
        CalendarRecord other;
        EXPECT_EQ(store.WriteItem(&other, &flags, "no-such-uid"), L"");
        EXPECT_EQ(flags, kItemGone);
    }
    EXPECT_EQ(Calendar(), kCalendar);
}

TEST_F(CalendarStore, EventsAsRecords)
{
    PutCalendar(kCalendar);
    WindowsMailCalendar store;
    void* out = nullptr;
    ASSERT_EQ(store.ReadItem(0, &out), L"e1");
    std::unique_ptr<CalendarRecord> timed(static_cast<CalendarRecord*>(out));
    EXPECT_EQ(timed->subject, L"Timed");
    EXPECT_EQ(timed->body, L"line 1\r\nline 2");
    EXPECT_EQ(timed->start, At(2010, 6, 1, 9, 15)); // 08:15 UTC at the computer's +1
    EXPECT_EQ(timed->reminderMinutesBeforeStart, 15);
    EXPECT_EQ(timed->reminderSet, 1);
    EXPECT_EQ(timed->created, At(2010, 5, 1, 10));
    EXPECT_EQ(timed->entryId, L"e1");
    EXPECT_EQ(timed->hasRecurrence, 1);
    EXPECT_EQ(timed->isRecurring, 1);
    EXPECT_EQ(timed->recurrence.recurrenceType, 1);

    ASSERT_EQ(store.ReadItem(1, &out), L"e2");
    std::unique_ptr<CalendarRecord> allDay(static_cast<CalendarRecord*>(out));
    EXPECT_EQ(allDay->allDayEvent, 1);
    EXPECT_EQ(allDay->start, At(2010, 1, 31));
    EXPECT_EQ(allDay->end, At(2010, 2, 1));
    EXPECT_EQ(allDay->netShowUrl, L"http://x/\u00e4");
    EXPECT_EQ(allDay->hasRecurrence, 0);
}

// Only contacts are exported as card files: an event, which the store can read by its id,
// exports nothing rather than being read as a contact.
TEST_F(CalendarStore, AnEventExportsNoCardFile)
{
    PutCalendar(kCalendar);
    WindowsMailCalendar store;
    void* out = nullptr;
    ASSERT_EQ(store.ReadItemById("e1", &out), L"e1");
    store.FreeRecord(out);
    pimos::CreateFolder(folder_.File(L"export"));
    std::wstring name;
    store.ExportVObjectFromOffice("e1", folder_.File(L"export").c_str(), name);
    EXPECT_TRUE(name.empty());
    EXPECT_TRUE(std::filesystem::is_empty(folder_.Native("export")));
}

TEST_F(CalendarStore, WriteBackKeepsWhatTheModelDoesNotHold)
{
    PutCalendar(kCalendar);
    {
        WindowsMailCalendar store;
        void* out = nullptr;
        for (unsigned i : {0u, 2u}) {
            const std::wstring id = store.ReadItem(i, &out);
            static_cast<CalendarRecord*>(out)->subject += L" edited";
            int flags = 0;
            EXPECT_EQ(store.WriteItem(out, &flags, std::string(id.begin(), id.end()).c_str()), id);
            store.FreeRecord(out);
        }
    }
    const std::string text = Calendar();
    const std::string header = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Microsoft Corporation//Windows Calendar 1.0//EN\r\n"
                               "CALSCALE:GREGORIAN\r\nMETHOD:PUBLISH\r\nX-WR-CALNAME:Home\r\n";
    EXPECT_EQ(text.substr(0, header.size()), header);
    EXPECT_NE(text.find(kZone), std::string::npos);
    EXPECT_NE(text.find("BEGIN:VTODO\r\nUID:t1\r\nSUMMARY:Todo\r\nEND:VTODO\r\n"), std::string::npos);
    // the unchanged event as read
    EXPECT_NE(text.find("BEGIN:VEVENT\r\nUID:e2\r\nDTSTAMP:20100502T090000Z\r\nSUMMARY:All day\r\n"), std::string::npos);
    // the edited ones from the model, with their unread lines and the rule as read; the times
    // stay in the zone the rule's day and hour and the kept EXDATE are in
    EXPECT_NE(text.find("DTSTART;TZID=Zone A:20100601T101500\r\nDTEND;TZID=Zone A:20100601T111500\r\n"
                        "RRULE:FREQ=WEEKLY;BYDAY=TU;BYHOUR=10\r\nSUMMARY:Timed edited\r\nUID:e1\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("TRIGGER:-PT15M\r\nEND:VALARM\r\nEXDATE;TZID=Zone A:20100608T101500\r\n"
                        "ATTENDEE:mailto:a@example.com\r\nX-MINE:1\r\nEND:VEVENT\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("SUMMARY:Third edited\r\nUID:e3\r\nRRULE:FREQ=SOMETIMES\r\nEND:VEVENT\r\n"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("PRODID:-//Other//EN"), std::string::npos);
}

TEST_F(CalendarStore, DeleteThenAddAppendsAtTheEnd)
{
    PutCalendar(kCalendar);
    {
        WindowsMailCalendar store;
        EXPECT_EQ(store.DeleteItem("e3"), 0);
        EXPECT_EQ(store.DeleteItem("e3"), kItemGone);
        EXPECT_EQ(store.CountItems(), 2);
        CalendarRecord record;
        record.subject = L"Appended";
        record.allDayEvent = 1;
        record.start = At(2010, 9, 1);
        record.end = At(2010, 9, 2);
        int flags = 0;
        store.WriteItem(&record, &flags, nullptr);
        EXPECT_EQ(store.CountItems(), 3);
    }
    const std::string text = Calendar();
    EXPECT_EQ(text.find("UID:e3"), std::string::npos);
    const size_t appended = text.find("SUMMARY:Appended");
    ASSERT_NE(appended, std::string::npos);
    EXPECT_GT(appended, text.find("UID:e2"));
    EXPECT_NE(text.find("DTSTART;VALUE=DATE:20100901\r\nDTEND;VALUE=DATE:20100902\r\n"), std::string::npos);
}

// A phone's one-day all-day item, in either end form, is stored ending the next day, and an
// event stored ending on its start day reads back ending the next day.
TEST_F(CalendarStore, AllDayItemsEndAtTheNextMidnight)
{
    PutCalendar("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:s1\r\nDTSTAMP:20100502T090000Z\r\n"
                "DTSTART;VALUE=DATE:20100901\r\nDTEND;VALUE=DATE:20100901\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    WindowsMailCalendar store;
    void* out = nullptr;
    ASSERT_EQ(store.ReadItem(0, &out), L"s1");
    std::unique_ptr<CalendarRecord> stored(static_cast<CalendarRecord*>(out));
    EXPECT_EQ(stored->end, At(2010, 9, 2));
    for (const char* end : {"20100901T235959", "20100902T000000"}) {
        SCOPED_TRACE(end);
        const std::string phone = std::string("BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\nSUMMARY:Fair\r\n"
                                              "DTSTART:20100901T000000\r\nDTEND:") +
                                  end + "\r\nX-BLUETOOTH-ALLDAYEVENT:TRUE\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
        std::unique_ptr<CalendarRecord> record(static_cast<CalendarRecord*>(store.ParseVObject(phone.c_str())));
        ASSERT_TRUE(record);
        int flags = 0;
        const std::wstring id = store.WriteItem(record.get(), &flags, nullptr);
        ASSERT_EQ(store.ReadItem(unsigned(store.CountItems() - 1), &out), id);
        std::unique_ptr<CalendarRecord> back(static_cast<CalendarRecord*>(out));
        EXPECT_EQ(back->start, At(2010, 9, 1));
        EXPECT_EQ(back->end, At(2010, 9, 2));
    }
    CalendarRecord old;
    old.allDayEvent = 1;
    old.start = At(2010, 9, 1);
    old.end = At(2010, 9, 1, 23, 59);
    int flags = 0;
    const std::wstring id = store.WriteItem(&old, &flags, nullptr);
    ASSERT_EQ(store.ReadItem(unsigned(store.CountItems() - 1), &out), id);
    std::unique_ptr<CalendarRecord> back(static_cast<CalendarRecord*>(out));
    EXPECT_EQ(back->end, At(2010, 9, 2));
}

// A phone that keeps no all-day line sends an all-day event's times in its own form: the
// event stays all-day while they are a day's start to its last second, its last minute or the
// next midnight (local or in UTC; the computer is at +01:00), and becomes timed when they are
// other hours.
TEST_F(CalendarStore, AnAllDayEventEditedWithoutItsAllDayLine)
{
    const struct {
        const char* name;
        const char* times;
        const char* want; // the event's times after
    } kPhones[] = {
        {"the last second", "DTSTART:20100705T000000\r\nDTEND:20100706T235959\r\n",
         "DTSTART;VALUE=DATE:20100705\r\nDTEND;VALUE=DATE:20100707\r\n"},
        {"the next midnight", "DTSTART:20100705T000000\r\nDTEND:20100707T000000\r\n",
         "DTSTART;VALUE=DATE:20100705\r\nDTEND;VALUE=DATE:20100707\r\n"},
        {"the last minute", "DTSTART:20100705T000000\r\nDTEND:20100706T235900\r\n",
         "DTSTART;VALUE=DATE:20100705\r\nDTEND;VALUE=DATE:20100707\r\n"},
        {"the next midnight in UTC", "DTSTART:20100704T230000Z\r\nDTEND:20100706T230000Z\r\n",
         "DTSTART;VALUE=DATE:20100705\r\nDTEND;VALUE=DATE:20100707\r\n"},
        {"made timed", "DTSTART:20100705T090000\r\nDTEND:20100705T100000\r\n",
         "DTSTART:20100705T080000Z\r\nDTEND:20100705T090000Z\r\n"},
    };
    for (const auto& phone : kPhones) {
        SCOPED_TRACE(phone.name);
        PutCalendar("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:a1\r\nDTSTAMP:20100401T090000Z\r\n"
                    "SUMMARY:Trip\r\nDTSTART;VALUE=DATE:20100705\r\nDTEND;VALUE=DATE:20100707\r\nEND:VEVENT\r\n"
                    "END:VCALENDAR\r\n");
        {
            WindowsMailCalendar store;
            std::string text = std::string("BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\nSUMMARY:Trip (phone)\r\n") +
                               phone.times + "END:VEVENT\r\nEND:VCALENDAR\r\n";
            EXPECT_EQ(ApplyPhoneChange(store, "a1", text), "a1");
        }
        const std::string text = Calendar();
        EXPECT_NE(text.find("SUMMARY:Trip (phone)\r\n"), std::string::npos) << text;
        EXPECT_NE(text.find(phone.want), std::string::npos) << text;
    }
}

TEST_F(CalendarStore, UnreadableFileIsNeitherRecreatedNorWritten)
{
    // a folder in the file's place cannot be read as a calendar
    PutCalendar("x");
    pimfile::DeleteFileIfPresent(CalendarFile());
    pimos::CreateFolder(CalendarFile());
    ASSERT_TRUE(pimos::PathExists(CalendarFile()));
    {
        WindowsMailCalendar store;
        EXPECT_FALSE(store.IsCalendarUsable());
        PortableItemList list;
        EXPECT_EQ(store.GetModifiedItem("20100101T000000Z", 1, list), 1);
        EXPECT_TRUE(list.empty());
        CalendarRecord record;
        int flags = 0;
        EXPECT_EQ(store.WriteItem(&record, &flags, nullptr), L"");
        // a calendar that could not be read deletes nothing: no deletion is done
        EXPECT_EQ(store.DeleteItem("e1"), 1);
        EXPECT_EQ(store.LookUpItem("e1"), ItemPresence::Unknown);
    }
    EXPECT_TRUE(IsCalendarAlone());
    EXPECT_TRUE(std::filesystem::is_directory(folder_.Native("local/Microsoft/Windows Calendar/Calendars/Anna's Calendar.ics")));
}

TEST(EventStampFile, NamesStayInTheSaveFolder)
{
    seams::PinWindowsVersion(6, 1);
    const std::wstring longUid(600, L'a');
    const struct {
        const char* name;
        std::wstring uid;
        bool derived;
    } kCases[] = {
        {"plain", L"040000008200E00074C5B7101A82E008", false},
        {"non-ASCII", L"\u00fc-1@example.com", false},
        {"parent", L"..", true},
        {"separator", L"a\\..\\..\\evil", true},
        {"slash", L"a/b", true},
        {"drive", L"C:evil", true},
        {"device", L"NUL.txt", true},
        {"the snapshot", L"WindowsMailCalendar.snap", true},
        {"the anchor file", L"savedTimeStamp", true},
        {"over 511 bytes", longUid, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::wstring name = eventstamp::StampFileName(c.uid);
        EXPECT_EQ(name != c.uid, c.derived);
        if (c.derived) {
            EXPECT_EQ(name.substr(0, 4), L"uid-");
            EXPECT_EQ(name.size(), 20u);
        }
    }
    EXPECT_EQ(eventstamp::StampFileName(L""), L"");
    EXPECT_NE(eventstamp::StampFileName(L".."), eventstamp::StampFileName(L"..."));
}

TEST(EventStampFile, Bytes)
{
    const std::vector<uint8_t> file = eventstamp::EncodeStamp(1.5, "ab");
    EXPECT_EQ(file, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0xF8, 0x3F, 2, 0, 0, 0, 'a', 'b'}));
    double date = 0;
    EXPECT_TRUE(eventstamp::StampHolds(file, "ab", date));
    EXPECT_EQ(date, 1.5);
    EXPECT_FALSE(eventstamp::StampHolds(file, "ac", date));
    // shorter than its length field: another text
    EXPECT_FALSE(eventstamp::StampHolds(std::vector<uint8_t>(file.begin(), file.end() - 1), "a", date));
    EXPECT_FALSE(eventstamp::StampHolds({1, 2, 3}, "", date));
}

TEST_F(CalendarStore, HostileUidsTouchNothingOutside)
{
    const std::wstring outside = folder_.File(L"outside");
    ASSERT_TRUE(pimfile::WriteNewFile(outside, {'k'}));
    // the save folder is appdata\Veltora\client\: three levels below the scratch folder
    PutCalendar("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:..\\..\\..\\outside\r\nDTSTAMP:20100101T000000Z\r\n"
                "END:VEVENT\r\nEND:VCALENDAR\r\n");
    {
        WindowsMailCalendar store;
        store.UpdateTimestamp();
        store.RemoveItemFile(L"..\\..\\..\\outside");
        EXPECT_EQ(store.DeleteItem("..\\..\\..\\outside"), 0);
    }
    EXPECT_EQ(pimfile::ReadWholeFile(outside), std::vector<uint8_t>{'k'});
}

TEST_F(CalendarStore, StampsOverTwoLifetimes)
{
    PutCalendar(kCalendar);
    std::string ownText;
    {
        WindowsMailCalendar store;
        const ItemSnap first = store.GetFirstItemSnap();
        EXPECT_STREQ(first.itemId, "e1");
        EXPECT_EQ(first.lastModified, At(2010, 5, 1, 9)); // its DTSTAMP when first seen, in UTC
        EXPECT_EQ(first.created, At(2010, 5, 1, 9));
        EXPECT_STREQ(store.GetNextItemSnap().itemId, "e2");
        EXPECT_STREQ(store.GetNextItemSnap().itemId, "e3");
        EXPECT_EQ(store.GetNextItemSnap().itemId[0], 0);
    }
    const std::vector<uint8_t> stamp = pimfile::ReadWholeFile(StampFile(L"e1"));
    ASSERT_GE(stamp.size(), 12u);
    double date = 0;
    std::memcpy(&date, stamp.data(), 8);
    EXPECT_EQ(date, At(2010, 5, 1, 9));
    EXPECT_EQ(bytes::ReadLE32(stamp.data() + 8), stamp.size() - 12);
    EXPECT_EQ(std::string(stamp.begin() + 12, stamp.begin() + 26), "BEGIN:VEVENT\r\n");

    // Windows Calendar edits e2 and adds e4
    std::string edited = kCalendar;
    edited.replace(edited.find("SUMMARY:All day"), 15, "SUMMARY:All day long");
    edited.insert(edited.find("END:VCALENDAR"), "BEGIN:VEVENT\r\nUID:e4\r\nDTSTAMP:20100504T090000Z\r\n"
                                                "DTSTART:20100801T080000Z\r\nDTEND:20100801T090000Z\r\nEND:VEVENT\r\n");
    PutCalendar(edited);
    double fileTime = 0;
    ASSERT_TRUE(pimos::FileModifiedUtc(CalendarFile(), fileTime));
    {
        WindowsMailCalendar store;
        EXPECT_EQ(store.GetFirstItemSnap().lastModified, At(2010, 5, 1, 9)); // unchanged: kept
        EXPECT_NEAR(store.GetNextItemSnap().lastModified, fileTime, 1e-6);
        store.GetNextItemSnap();
        EXPECT_EQ(store.GetNextItemSnap().lastModified, At(2010, 5, 4, 9)); // new: its DTSTAMP

        // changed by this store: the present time
        void* out = nullptr;
        store.ReadItem(0, &out);
        static_cast<CalendarRecord*>(out)->body = L"new body";
        int flags = 0;
        store.WriteItem(out, &flags, "e1");
        store.FreeRecord(out);
        const double before = CurrentUtcDate() - 2.0 / 86400;
        const double stamped = store.GetFirstItemSnap().lastModified;
        EXPECT_GE(stamped, before);
        EXPECT_LE(stamped, CurrentUtcDate() + 2.0 / 86400);
    }
}

// A written event's stamp is noted with its text only once the file holds that text: after a
// write-back that failed, the file's old text keeps its old stamp (a note of the unsaved text
// took the file's time for it, and a later listing put its old content over the phone's edit);
// after one that succeeded, the next lifetime finds the stamp the write answered.
// A file that reads but cannot be written or replaced while this lives: on Windows read-only
// and held open for reading (as a backup or an indexer holds it), elsewhere immutable (which
// binds root too).
class ReadOnlyNote {
public:
    explicit ReadOnlyNote(const std::wstring& path) : path_(path)
    {
#ifdef _WIN32
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
        held_ = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        isSet_ = held_ != INVALID_HANDLE_VALUE;
#else
        std::wstring native = path;
        std::replace(native.begin(), native.end(), L'\\', L'/');
        immutable_ = std::make_unique<ImmutableFile>(std::filesystem::path(native));
        isSet_ = immutable_->IsSet();
#endif
    }
    ~ReadOnlyNote()
    {
#ifdef _WIN32
        if (isSet_)
            CloseHandle(held_);
        SetFileAttributesW(path_.c_str(), FILE_ATTRIBUTE_NORMAL);
#endif
    }
    ReadOnlyNote(const ReadOnlyNote&) = delete;
    ReadOnlyNote& operator=(const ReadOnlyNote&) = delete;
    bool IsSet() const { return isSet_; }

private:
    std::wstring path_;
    bool isSet_ = false;
#ifdef _WIN32
    HANDLE held_ = INVALID_HANDLE_VALUE;
#else
    std::unique_ptr<ImmutableFile> immutable_;
#endif
};

// A stamp note left read-only (by a copy or a backup of the save folder) still reads: at each
// listing the event has the time its note holds, not its DTSTAMP as for a missing note. A
// change made in Windows Calendar or by the phone then is still seen, and its time, which the
// note cannot take, stays the same for the store's life.
TEST_F(CalendarStore, AReadOnlyStampNoteStillReads)
{
    PutCalendar(kCalendar);
    auto e2Time = [] {
        WindowsMailCalendar store;
        std::vector<double> times;
        for (int listing = 0; listing < 2; ++listing) {
            store.GetFirstItemSnap();
            const ItemSnap e2 = store.GetNextItemSnap();
            EXPECT_STREQ(e2.itemId, "e2");
            times.push_back(e2.lastModified);
        }
        EXPECT_EQ(times[0], times[1]);
        return times[0];
    };
    EXPECT_EQ(e2Time(), At(2010, 5, 2, 9)); // its DTSTAMP when first seen
    std::string edited = kCalendar;
    edited.replace(edited.find("SUMMARY:All day"), 15, "SUMMARY:All day long");
    PutCalendar(edited);
    double fileTime = 0;
    ASSERT_TRUE(pimos::FileModifiedUtc(CalendarFile(), fileTime));
    EXPECT_NEAR(e2Time(), fileTime, 1e-6);

    ReadOnlyNote note(StampFile(L"e2"));
    if (!note.IsSet())
        GTEST_SKIP() << "the note cannot be made read-only here";
    EXPECT_NEAR(e2Time(), fileTime, 1e-6);

    edited.replace(edited.find("SUMMARY:All day long"), 20, "SUMMARY:All day and night");
    PutCalendar(edited);
    double saved = 0;
    ASSERT_TRUE(pimos::FileModifiedUtc(CalendarFile(), saved));
    EXPECT_NEAR(e2Time(), saved, 1e-6);

    // a phone's change, on a calendar saved an hour ago: its time, listed before the
    // write-back, stays after it
    const auto calendar = folder_.Native("local/Microsoft/Windows Calendar/Calendars/Anna's Calendar.ics");
    std::filesystem::last_write_time(calendar, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    ASSERT_TRUE(pimos::FileModifiedUtc(CalendarFile(), saved));
    WindowsMailCalendar store;
    void* out = nullptr;
    ASSERT_EQ(store.ReadItemById("e2", &out), L"e2");
    static_cast<CalendarRecord*>(out)->body = L"from the phone";
    int flags = 0;
    EXPECT_EQ(store.WriteItem(out, &flags, "e2"), L"e2");
    store.FreeRecord(out);
    store.GetFirstItemSnap();
    const double changed = store.GetNextItemSnap().lastModified;
    EXPECT_GT(changed, saved + 0.5 / 24);
    ASSERT_TRUE(store.FlushChanges());
    store.GetFirstItemSnap();
    EXPECT_EQ(store.GetNextItemSnap().lastModified, changed);
}

TEST_F(CalendarStore, AStampIsNotedOnlyWithItsSavedWrite)
{
    for (bool saved : {false, true}) {
        SCOPED_TRACE(saved);
        PutCalendar(kCalendar);
        {
            WindowsMailCalendar store;
            ASSERT_EQ(store.GetFirstItemSnap().lastModified, At(2010, 5, 1, 9));
        }
        double written = 0;
        {
            WindowsMailCalendar store;
            void* out = nullptr;
            store.ReadItem(0, &out);
            static_cast<CalendarRecord*>(out)->body = L"from the phone";
            int flags = 0;
            EXPECT_EQ(store.WriteItem(out, &flags, "e1"), L"e1");
            store.FreeRecord(out);
            ASSERT_TRUE(store.ReadItemStamp("e1", written));
            if (!saved) {
                pimfile::DeleteFileIfPresent(CalendarFile());
                pimos::CreateFolder(CalendarFile());
            }
            EXPECT_EQ(store.FlushChanges(), saved);
        }
        if (!saved) {
            std::filesystem::remove_all(folder_.Native("local/Microsoft/Windows Calendar/Calendars/Anna's Calendar.ics"));
            PutCalendar(kCalendar); // as it was, written after its first stamp
        }
        WindowsMailCalendar store;
        EXPECT_EQ(store.GetFirstItemSnap().lastModified, saved ? written : At(2010, 5, 1, 9));
    }
}

// A zone whose clocks go forward when its test says so.
class SpringForward : public seams::TimeZone {
public:
    int64_t OffsetAtUtc(int64_t) override { return offset; }
    int64_t OffsetAtLocal(int64_t) override { return offset; }
    std::atomic<int64_t> offset{3600};
};

// The clocks going forward change no item: the next session's time stamp journals nothing,
// and the listing after it reports nothing.
TEST_F(CalendarStore, AClockChangeChangesNoItem)
{
    SpringForward zone;
    seams::SetTimeZone(&zone);
    PutCalendar(kCalendar);
    {
        WindowsMailCalendar store;
        PortableItemList list;
        ASSERT_EQ(store.GetModifiedItem(nullptr, 1, list), 0);
        EXPECT_EQ(list.size(), 3u);
        DiscardItemList(list);
        store.UpdateTimestamp();
    }
    zone.offset = 7200;
    {
        WindowsMailCalendar store;
        store.UpdateTimestamp();
    }
    {
        WindowsMailCalendar store;
        PortableItemList list;
        ASSERT_EQ(store.GetModifiedItem("20300101T000000Z", 1, list), 0);
        EXPECT_TRUE(list.empty());
        DiscardItemList(list);
    }
    seams::SetTimeZone(&zone_);
}

TEST_F(CalendarStore, NonAsciiUidAndUrlSurviveTwoWriteBacks)
{
    PutCalendar("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:\xC3\xBC-\xE2\x82\xAC\r\n"
                "URL:http://x/\xC3\xA4\r\nDTSTART:20100101T080000Z\r\nDTEND:20100101T090000Z\r\nEND:VEVENT\r\n"
                "END:VCALENDAR\r\n");
    for (int round = 0; round < 2; ++round) {
        WindowsMailCalendar store;
        void* out = nullptr;
        const std::wstring id = store.ReadItem(0, &out);
        ASSERT_EQ(id, L"\u00fc-\u20ac");
        static_cast<CalendarRecord*>(out)->subject = L"round " + std::to_wstring(round);
        int flags = 0;
        EXPECT_EQ(store.WriteItem(out, &flags, WideToNarrow(id).c_str()), id);
        store.FreeRecord(out);
    }
    const std::string text = Calendar();
    EXPECT_NE(text.find("SUMMARY:round 1\r\nUID:\xC3\xBC-\xE2\x82\xAC\r\nURL:http://x/\xC3\xA4\r\n"), std::string::npos)
        << text;
}

// Records every sleep instead of sleeping.
class RecordingClock : public seams::Clock {
public:
    uint64_t NowMs() override { return now; }
    void SleepMs(uint32_t ms) override { now += ms; }
    uint64_t now = 0;
};

struct ClientGuard {
    ClientGuard()
    {
        EXPECT_EQ(CreateClientInstanceHandle(CLIENT_WINDOWS_MAIL, &client), 1);
        EXPECT_EQ(QuerryInterfaceHandle(client, ITEM_CALENDAR, &store), 0);
    }
    ~ClientGuard() { DestroyClientInstanceHandle(client); }
    IClient* client = nullptr;
    IOutLook* store = nullptr;
};

std::vector<std::pair<int, std::string>> Changes(PortableItemNode& head)
{
    std::vector<std::pair<int, std::string>> changes;
    for (PortableItemNode* node = head.next; node; node = node->next)
        changes.emplace_back(node->item.changeType, node->item.luid);
    return changes;
}

TEST_F(CalendarStore, SyncThroughTheExports)
{
    RecordingClock clock;
    seams::SetClock(&clock);
    PutCalendar(kCalendar);
    PortableItemNode head{};
    {
        ClientGuard first;
        ASSERT_NE(first.store, nullptr);
        EXPECT_EQ(GetItemCount(first.store), 3);
        EXPECT_EQ(GetModifiedItem(first.store, nullptr, 1, &head), 0);
        EXPECT_EQ(Changes(head), (std::vector<std::pair<int, std::string>>{
                                     {CHANGE_ADDED, "e1"}, {CHANGE_ADDED, "e2"}, {CHANGE_ADDED, "e3"}}));
        ASSERT_NE(head.next->item.data, nullptr);
        EXPECT_NE(std::strstr(head.next->item.data, "SUMMARY"), nullptr);
        ClearTheList(&head);
        EXPECT_EQ(UpdateTimestamp(first.store), 0);
    }
    EXPECT_EQ(Calendar(), kCalendar);

    std::string edited = kCalendar;
    edited.replace(edited.find("SUMMARY:Third"), 13, "SUMMARY:Third, moved");
    PutCalendar(edited);
    {
        ClientGuard second;
        EXPECT_EQ(GetModifiedItem(second.store, "20200101T000000Z", 1, &head), 0);
        EXPECT_EQ(Changes(head), (std::vector<std::pair<int, std::string>>{{CHANGE_MODIFIED, "e3"}}));
        ClearTheList(&head);
    }
    seams::SetClock(nullptr);
}

// The phone deletes an event deleted here already, and edits another deleted here: the deletion
// is done and nothing is told; the edit is written as a new event under a new id, which the
// next listing, told by the stamp the store answered for the write, does not send back.
TEST_F(CalendarStore, AnEventAlreadyGoneThroughTheExports)
{
    PutCalendar(kCalendar);
    std::string event = "BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\nSUMMARY:Edited on the phone\r\n"
                        "DTSTART:20100901T100000Z\r\nDTEND:20100901T110000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    {
        ClientGuard client;
        PortableItemNode listing{};
        ASSERT_EQ(GetModifiedItem(client.store, nullptr, 1, &listing), 0);
        ClearTheList(&listing);
        ASSERT_EQ(UpdateTimestamp(client.store), 0);
        PortableItemNode deletion{}, edit{};
        deletion.item.changeType = CHANGE_DELETED;
        std::strcpy(deletion.item.luid, "gone-1");
        edit.item.changeType = CHANGE_MODIFIED;
        std::strcpy(edit.item.luid, "gone-2");
        edit.item.data = &event[0];
        edit.item.dataLength = uint32_t(event.size() + 1);
        deletion.next = &edit;
        PortableItemNode head{};
        head.next = &deletion;
        EXPECT_EQ(SetModifiedItem(client.store, &head), 0);
        EXPECT_STRNE(edit.item.luid, "gone-2");
        EXPECT_STRNE(edit.item.luid, "");
        EXPECT_EQ(GetItemCount(client.store), 4);
        ASSERT_EQ(GetModifiedItem(client.store, "20000101T000000Z", 1, &listing), 0);
        EXPECT_EQ(Changes(listing), (std::vector<std::pair<int, std::string>>{}));
        ClearTheList(&listing);
    }
    EXPECT_NE(Calendar().find("SUMMARY:Edited on the phone"), std::string::npos);
}

// A calendar file that begins with UTF-8's byte-order mark is read as one without: its
// events are the store's, and a rewrite keeps its time zone, its to-do and its properties.
TEST_F(CalendarStore, AByteOrderMarkIsReadPastAndTheRewriteKeepsTheFile)
{
    PutCalendar("\xEF\xBB\xBF" + kCalendar);
    {
        WindowsMailCalendar store;
        EXPECT_EQ(store.CountItems(), 3);
        void* out = nullptr;
        const std::wstring id = store.ReadItem(1, &out);
        ASSERT_NE(out, nullptr);
        static_cast<CalendarRecord*>(out)->subject += L" edited";
        int flags = 0;
        EXPECT_EQ(store.WriteItem(out, &flags, std::string(id.begin(), id.end()).c_str()), id);
        store.FreeRecord(out);
    }
    const std::string text = Calendar();
    EXPECT_EQ(text.rfind("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n", 0), 0u) << text;
    EXPECT_NE(text.find(kZone), std::string::npos) << text;
    EXPECT_NE(text.find("BEGIN:VTODO\r\nUID:t1\r\nSUMMARY:Todo\r\nEND:VTODO\r\n"), std::string::npos);
    EXPECT_NE(text.find("X-WR-CALNAME:Home\r\n"), std::string::npos);
    EXPECT_NE(text.find("SUMMARY:All day edited\r\n"), std::string::npos);
    EXPECT_NE(text.find("UID:e1\r\n"), std::string::npos);
    EXPECT_NE(text.find("UID:e3\r\n"), std::string::npos);
}

// A write-back that fails (the file cannot be replaced: locked, read-only, a full disk; here a
// folder in its place) is reported by the client's end, so that a synchronisation keeps the
// changes pending; the old file stays as it was.
TEST_F(CalendarStore, AWriteBackThatFailsIsReportedAtTheClientsEnd)
{
    PutCalendar(kCalendar);
    IClient* client = nullptr;
    ASSERT_EQ(CreateClientInstanceHandle(CLIENT_WINDOWS_MAIL, &client), 1);
    IOutLook* store = nullptr;
    ASSERT_EQ(QuerryInterfaceHandle(client, ITEM_CALENDAR, &store), 0);
    std::string event = "BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\nSUMMARY:From the phone\r\n"
                        "DTSTART:20100901T100000Z\r\nDTEND:20100901T110000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    PortableItemNode node{};
    node.item.changeType = CHANGE_ADDED;
    node.item.data = &event[0];
    node.item.dataLength = uint32_t(event.size() + 1);
    PortableItemNode head{};
    head.next = &node;
    EXPECT_EQ(SetModifiedItem(store, &head), 0);

    pimfile::DeleteFileIfPresent(CalendarFile());
    pimos::CreateFolder(CalendarFile());
    EXPECT_EQ(DestroyClientInstanceHandle(client), int(PIM_E_FAIL));
    EXPECT_TRUE(std::filesystem::is_directory(folder_.Native("local/Microsoft/Windows Calendar/Calendars/Anna's Calendar.ics")));

    // the file back: a client that changed nothing ends well and leaves it as it was
    std::filesystem::remove_all(folder_.Native("local/Microsoft/Windows Calendar/Calendars/Anna's Calendar.ics"));
    PutCalendar(kCalendar);
    {
        ClientGuard reader;
        EXPECT_EQ(GetItemCount(reader.store), 3);
    }
    EXPECT_EQ(Calendar(), kCalendar);
    ClientGuard writer;
    EXPECT_EQ(SetModifiedItem(writer.store, &head), 0);
    EXPECT_EQ(DestroyClientInstanceHandle(writer.client), 1);
    writer.client = nullptr;
    EXPECT_NE(Calendar().find("SUMMARY:From the phone"), std::string::npos);
}

// The user saves the calendar in Windows Calendar while the store holds the phone's changes:
// the write-back does not put the file the store read over the user's, it fails (the changes
// come again at the next synchronisation). A store whose own write-back went through writes
// again over its own file.
TEST_F(CalendarStore, AWriteBackLeavesACalendarSavedSinceItWasRead)
{
    const std::string added = "BEGIN:VEVENT\r\nUID:user\r\nDTSTAMP:20100504T090000Z\r\nSUMMARY:The user's\r\n"
                              "DTSTART:20100801T080000Z\r\nDTEND:20100801T090000Z\r\nEND:VEVENT\r\n";
    std::string sameLength = kCalendar;
    sameLength.replace(sameLength.find("SUMMARY:Third"), 13, "SUMMARY:THIRD");
    const struct {
        const char* name;
        std::string saved;
        int seconds; // the saved file's time after the read one's
    } kSaves[] = {
        {"an event added", kCalendar.substr(0, kCalendar.size() - 15) + added + "END:VCALENDAR\r\n", 5},
        {"an edit of the same length", sameLength, 5},
        {"an event added within the second", kCalendar.substr(0, kCalendar.size() - 15) + added + "END:VCALENDAR\r\n", 0},
    };
    const auto native = folder_.Native("local/Microsoft/Windows Calendar/Calendars/Anna's Calendar.ics");
    for (const auto& s : kSaves) {
        SCOPED_TRACE(s.name);
        PutCalendar(kCalendar);
        const auto readTime = std::filesystem::last_write_time(native);
        WindowsMailCalendar store;
        CalendarRecord record;
        record.subject = L"From the phone";
        record.start = At(2010, 9, 1, 10);
        record.end = At(2010, 9, 1, 11);
        int flags = 0;
        ASSERT_FALSE(store.WriteItem(&record, &flags, nullptr).empty());

        PutCalendar(s.saved);
        std::filesystem::last_write_time(native, readTime + std::chrono::seconds(s.seconds));
        EXPECT_FALSE(store.FlushChanges());
        EXPECT_EQ(Calendar(), s.saved);
    }

    PutCalendar(kCalendar);
    WindowsMailCalendar store;
    for (const wchar_t* subject : {L"First", L"Second"}) {
        CalendarRecord record;
        record.subject = subject;
        record.start = At(2010, 9, 1, 10);
        record.end = At(2010, 9, 1, 11);
        int flags = 0;
        ASSERT_FALSE(store.WriteItem(&record, &flags, nullptr).empty());
        EXPECT_TRUE(store.FlushChanges());
        EXPECT_NE(Calendar().find(WideToNarrow(std::wstring(L"SUMMARY:") + subject)), std::string::npos);
    }
}

// Each series of the user's calendar goes to the phone, comes back with its subject edited
// and is read again from the rewritten file: every other field is as it was, under zones west
// and east of UTC and one with daylight saving. The rewrite keeps the event's zone, so its
// start, its rule's day and month and its kept exception stay in one frame.
struct ZoneCase {
    const char* name;
    seams::TimeZone* zone;
    std::string definition; // as Windows Calendar writes the computer's zone
    int mayOffset;          // hours east of UTC in May 2010
};

std::string FixedZone(const char* offset)
{
    return std::string("BEGIN:VTIMEZONE\r\nTZID:Zone A\r\nBEGIN:STANDARD\r\nDTSTART:16010101T000000\r\n"
                       "TZOFFSETFROM:") +
           offset + "\r\nTZOFFSETTO:" + offset + "\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
}

// 31 May 2010 23:59:59 local, in UTC
std::string UntilEndOfMay(int offsetHours)
{
    CivilTime t;
    DateToCivil(At(2010, 5, 31, 23, 59) + 59.0 / 86400 - offsetHours / 24.0, t);
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02dZ", t.year, t.month, t.day, t.hour, t.minute, t.second);
    return text;
}

std::string SeriesCalendar(const ZoneCase& z)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + z.definition +
           // Mondays 08:00, one skipped: a UTC day before at +09:00
           "BEGIN:VEVENT\r\nUID:s1\r\nDTSTAMP:20100401T090000Z\r\nSUMMARY:Standup\r\nDESCRIPTION:Room 4\r\n"
           "LOCATION:Hall\r\nURL:http://example.com/standup\r\n"
           "DTSTART;TZID=Zone A:20100503T080000\r\nDTEND;TZID=Zone A:20100503T083000\r\n"
           "RRULE:FREQ=WEEKLY;BYDAY=MO;UNTIL=" + UntilEndOfMay(z.mayOffset) + "\r\n"
           "EXDATE;TZID=Zone A:20100510T080000\r\n"
           "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Reminder\r\nTRIGGER:-PT10M\r\nEND:VALARM\r\n"
           "END:VEVENT\r\n"
           // all-day Mondays in January, one skipped
           "BEGIN:VEVENT\r\nUID:s2\r\nDTSTAMP:20100401T090000Z\r\nSUMMARY:Bins\r\nURL:http://example.com/bins\r\n"
           "DTSTART;VALUE=DATE:20100104\r\nDTEND;VALUE=DATE:20100105\r\n"
           "RRULE:FREQ=WEEKLY;BYDAY=MO;UNTIL=20100201\r\nEXDATE;VALUE=DATE:20100111\r\nEND:VEVENT\r\n"
           // yearly from New Year's morning: December in UTC at +09:00
           "BEGIN:VEVENT\r\nUID:s3\r\nDTSTAMP:20100401T090000Z\r\nSUMMARY:New year\r\n"
           "DTSTART;TZID=Zone A:20100101T080000\r\nDTEND;TZID=Zone A:20100101T090000\r\n"
           "RRULE:FREQ=YEARLY;COUNT=5\r\nEND:VEVENT\r\n"
           // yearly on New Year's Eve, 21:00: the next day in UTC at -05:00
           "BEGIN:VEVENT\r\nUID:s4\r\nDTSTAMP:20100401T090000Z\r\nSUMMARY:Eve\r\n"
           "DTSTART;TZID=Zone A:20101231T210000\r\nDTEND;TZID=Zone A:20101231T220000\r\n"
           "RRULE:FREQ=YEARLY;BYMONTH=12;BYMONTHDAY=31\r\nEXDATE;TZID=Zone A:20111231T210000\r\nEND:VEVENT\r\n"
           "END:VCALENDAR\r\n";
}

// Every field the store keeps, the one the phone edited apart.
void ExpectSameEvent(const CalendarRecord& a, const CalendarRecord& b)
{
    for (std::wstring CalendarRecord::*text :
         {&CalendarRecord::entryId, &CalendarRecord::netShowUrl, &CalendarRecord::body, &CalendarRecord::location})
        EXPECT_EQ(a.*text, b.*text);
    for (int32_t CalendarRecord::*flag : {&CalendarRecord::reminderSet, &CalendarRecord::reminderMinutesBeforeStart,
                                          &CalendarRecord::allDayEvent, &CalendarRecord::isRecurring,
                                          &CalendarRecord::hasRecurrence})
        EXPECT_EQ(a.*flag, b.*flag);
    for (DATE CalendarRecord::*date : {&CalendarRecord::start, &CalendarRecord::end, &CalendarRecord::created})
        EXPECT_DOUBLE_EQ(a.*date, b.*date);
    using P = CalendarRecurrence;
    for (int32_t P::*number : {&P::recurrenceType, &P::interval, &P::dayOfWeekMask, &P::dayOfMonth, &P::instance,
                               &P::monthOfYear, &P::occurrences, &P::noEndDate})
        EXPECT_EQ(a.recurrence.*number, b.recurrence.*number);
    for (DATE P::*date : {&P::patternEndDate, &P::patternStartDate, &P::startTime, &P::endTime})
        EXPECT_DOUBLE_EQ(a.recurrence.*date, b.recurrence.*date);
}

std::vector<CalendarRecord> ReadAll()
{
    WindowsMailCalendar store;
    std::vector<CalendarRecord> records;
    for (unsigned i = 0; i < unsigned(store.CountItems()); ++i) {
        void* out = nullptr;
        store.ReadItem(i, &out);
        records.push_back(*static_cast<CalendarRecord*>(out));
        store.FreeRecord(out);
    }
    return records;
}

// The phone's edit: its subject line gets a word more.
std::string EditedOnThePhone(const CalendarRecord& record)
{
    WindowsMailCalendar store;
    char* text = store.FormatVObject(const_cast<CalendarRecord*>(&record));
    std::string vcalendar = text;
    store.FreeText(text);
    const size_t subject = vcalendar.find("\r\nSUMMARY:");
    vcalendar.insert(vcalendar.find("\r\n", subject + 2), " (phone)");
    return vcalendar;
}

TEST_F(CalendarStore, SeriesComeBackFromThePhoneAsTheyWent)
{
    seams::FixedTimeZone west(-300), central(60), east(540);
    Summer2010 summer;
    const ZoneCase kZones[] = {
        {"UTC-5", &west, FixedZone("-0500"), -5},
        {"UTC+1", &central, FixedZone("+0100"), 1},
        {"UTC+9", &east, FixedZone("+0900"), 9},
        {"daylight saving", &summer, kZone, 2},
    };
    for (const ZoneCase& z : kZones) {
        SCOPED_TRACE(z.name);
        seams::SetTimeZone(z.zone);
        PutCalendar(SeriesCalendar(z));
        const std::vector<CalendarRecord> before = ReadAll();
        ASSERT_EQ(before.size(), 4u);
        for (const CalendarRecord& r : before) {
            SCOPED_TRACE(std::string(r.entryId.begin(), r.entryId.end()));
            // the series starts on the start's own day and month
            EXPECT_DOUBLE_EQ(r.recurrence.patternStartDate, std::trunc(r.start));
            if (r.recurrence.recurrenceType == 5) {
                CivilTime start;
                ASSERT_TRUE(DateToCivil(r.start, start));
                EXPECT_EQ(r.recurrence.monthOfYear, start.month);
            }
        }
        EXPECT_DOUBLE_EQ(before[0].start, At(2010, 5, 3, 8));

        std::vector<std::string> texts;
        for (const CalendarRecord& r : before)
            texts.push_back(EditedOnThePhone(r));
        std::vector<PortableItemNode> nodes(texts.size());
        PortableItemNode head{};
        for (size_t i = 0; i < texts.size(); ++i) {
            nodes[i].item.changeType = CHANGE_MODIFIED;
            nodes[i].item.data = &texts[i][0];
            nodes[i].item.dataLength = uint32_t(texts[i].size() + 1);
            std::snprintf(nodes[i].item.luid, sizeof nodes[i].item.luid, "s%u", unsigned(i + 1));
            nodes[i].next = i + 1 < nodes.size() ? &nodes[i + 1] : nullptr;
        }
        head.next = &nodes[0];
        {
            ClientGuard client;
            ASSERT_NE(client.store, nullptr);
            EXPECT_EQ(SetModifiedItem(client.store, &head), 0);
        }

        const std::vector<CalendarRecord> after = ReadAll();
        ASSERT_EQ(after.size(), before.size());
        for (size_t i = 0; i < after.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(after[i].subject, before[i].subject + L" (phone)");
            ExpectSameEvent(after[i], before[i]);
        }
        const std::string text = Calendar();
        for (const char* kept :
             {"DTSTART;TZID=Zone A:20100503T080000\r\nDTEND;TZID=Zone A:20100503T083000\r\nRRULE:FREQ=WEEKLY;BYDAY=MO;",
              "EXDATE;TZID=Zone A:20100510T080000\r\n",
              "DTSTART;VALUE=DATE:20100104\r\nDTEND;VALUE=DATE:20100105\r\nRRULE:FREQ=WEEKLY;BYDAY=MO;UNTIL=20100201\r\n",
              "EXDATE;VALUE=DATE:20100111\r\n",
              "DTSTART;TZID=Zone A:20100101T080000\r\nDTEND;TZID=Zone A:20100101T090000\r\nRRULE:FREQ=YEARLY;COUNT=5\r\n",
              "DTSTART;TZID=Zone A:20101231T210000\r\nDTEND;TZID=Zone A:20101231T220000\r\n"
              "RRULE:FREQ=YEARLY;BYMONTH=12;BYMONTHDAY=31\r\n",
              "EXDATE;TZID=Zone A:20111231T210000\r\n", "URL:http://example.com/standup\r\n",
              "URL:http://example.com/bins\r\n"})
            EXPECT_NE(text.find(kept), std::string::npos) << kept << "\n" << text;
    }
    seams::SetTimeZone(&zone_);
}

// A rule made from the phone's record has its days in the computer's local time: a new
// series is written in floating local time, a changed one in its zone while that zone shows
// the computer's time, so the start and the rule name the same day.
TEST_F(CalendarStore, RulesFromThePhoneRepeatInLocalTime)
{
    seams::FixedTimeZone east(540);
    seams::SetTimeZone(&east);
    PutCalendar("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + FixedZone("+0900") +
                "BEGIN:VEVENT\r\nUID:z1\r\nDTSTAMP:20100401T090000Z\r\nSUMMARY:Zoned\r\n"
                "DTSTART;TZID=Zone A:20100503T080000\r\nDTEND;TZID=Zone A:20100503T090000\r\n"
                "RRULE:FREQ=WEEKLY;BYDAY=MO\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    {
        WindowsMailCalendar store;
        // Tuesdays 08:00 local, 23:00 UTC the day before
        const char* phone = "BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\nSUMMARY:Tuesdays\r\n"
                            "DTSTART:20100503T230000Z\r\nDTEND:20100504T000000Z\r\nRRULE:W1 TU #0\r\n"
                            "END:VEVENT\r\nEND:VCALENDAR\r\n";
        for (const char* id : {static_cast<const char*>(nullptr), "z1"}) {
            std::unique_ptr<CalendarRecord> record(static_cast<CalendarRecord*>(store.ParseVObject(phone)));
            ASSERT_NE(record, nullptr);
            int flags = 0;
            EXPECT_FALSE(store.WriteItem(record.get(), &flags, id).empty());
        }
    }
    const std::string text = Calendar();
    EXPECT_NE(text.find("DTSTART;TZID=Zone A:20100504T080000\r\nDTEND;TZID=Zone A:20100504T090000\r\n"
                        "RRULE:FREQ=WEEKLY;INTERVAL=1;BYDAY=TU;WKST=SU\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("DTSTART:20100504T080000\r\nDTEND:20100504T090000\r\nRRULE:FREQ=WEEKLY;INTERVAL=1;BYDAY=TU;"),
              std::string::npos)
        << text;
    seams::SetTimeZone(&zone_);
}

// A phone's rule that ends at another time of the same last day (the time of its last
// occurrence, or the day's end) is the event's own: the rule stays as read, with its parts
// a record cannot hold.
TEST_F(CalendarStore, APhonesEndOnTheSameDayKeepsTheRule)
{
    PutCalendar("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:w1\r\nDTSTAMP:20100401T090000Z\r\n"
                "SUMMARY:Weekly\r\nDTSTART:20100503T080000Z\r\nDTEND:20100503T090000Z\r\n"
                "RRULE:FREQ=WEEKLY;BYDAY=MO;BYHOUR=9;UNTIL=20100531T080000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    for (const char* end : {"20100531T080000Z", "20100531T225959Z", "20100531"}) {
        SCOPED_TRACE(end);
        {
            WindowsMailCalendar store;
            const std::string phone = std::string("BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\nSUMMARY:Moved\r\n"
                                                  "DTSTART:20100503T080000Z\r\nDTEND:20100503T090000Z\r\nRRULE:W1 MO ") +
                                      end + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
            std::unique_ptr<CalendarRecord> record(static_cast<CalendarRecord*>(store.ParseVObject(phone.c_str())));
            ASSERT_NE(record, nullptr);
            int flags = 0;
            EXPECT_EQ(store.WriteItem(record.get(), &flags, "w1"), L"w1");
        }
        EXPECT_NE(Calendar().find("RRULE:FREQ=WEEKLY;BYDAY=MO;BYHOUR=9;UNTIL=20100531T080000Z\r\n"), std::string::npos)
            << Calendar();
    }
}

// An event keeps what the phone's vCalendar lacks or adds of its own, through the engine's
// merge: without DESCRIPTION or LOCATION they stay, the phone's own URL does not replace the
// event's, an empty DESCRIPTION clears it; a phone that keeps no rules, alarms or end leaves
// the series, the reminder and the end (never one in 1899); a start moved without an end keeps
// the event's length.
TEST_F(CalendarStore, WhatAPhonesEventLacksStays)
{
    const struct {
        const char* name;
        std::vector<std::string> drop;
        std::string add;
        const wchar_t* body; // the description after, when the phone changed it
        int movedHours;
    } kPhones[] = {
        {"no DESCRIPTION or LOCATION", {"DESCRIPTION", "LOCATION"}, "", nullptr, 0},
        {"its own URL and CATEGORIES", {}, "URL:http://phone.example/x\r\nCATEGORIES:MEETING\r\n", nullptr, 0},
        {"an empty DESCRIPTION", {"DESCRIPTION"}, "DESCRIPTION:\r\n", L"", 0},
        {"no RRULE", {"RRULE"}, "", nullptr, 0},
        {"no alarm", {"DALARM", "AALARM"}, "", nullptr, 0},
        {"no DTEND", {"DTEND"}, "", nullptr, 0},
        {"moved without DTEND", {"DTEND", "DTSTART", "RRULE"}, "DTSTART:20100503T090000Z\r\n", nullptr, 1},
    };
    for (const auto& phone : kPhones) {
        SCOPED_TRACE(phone.name);
        PutCalendar("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:w1\r\nDTSTAMP:20100401T090000Z\r\n"
                    "SUMMARY:Weekly\r\nDESCRIPTION:Agenda\r\nLOCATION:Hall\r\nURL:http://example.com/w\r\n"
                    "DTSTART:20100503T080000Z\r\nDTEND:20100503T090000Z\r\nRRULE:FREQ=WEEKLY;BYDAY=MO;COUNT=4\r\n"
                    "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\n"
                    "END:VEVENT\r\nEND:VCALENDAR\r\n");
        const std::vector<CalendarRecord> before = ReadAll();
        ASSERT_EQ(before.size(), 1u);
        ASSERT_EQ(before[0].reminderMinutesBeforeStart, 15);
        {
            WindowsMailCalendar store;
            char* text = store.FormatVObject(const_cast<CalendarRecord*>(&before[0]));
            ASSERT_NE(text, nullptr);
            std::string event = AsThePhoneSends(text, phone.drop, phone.add, "END:VEVENT");
            store.FreeText(text);
            EXPECT_EQ(ApplyPhoneChange(store, "w1", event), "w1") << event;
        }
        const std::vector<CalendarRecord> after = ReadAll();
        ASSERT_EQ(after.size(), 1u);
        CalendarRecord want = before[0];
        if (phone.body)
            want.body = phone.body;
        EXPECT_NE(Calendar().find("RRULE"), std::string::npos) << Calendar();
        if (phone.movedHours) {
            EXPECT_NEAR((after[0].start - want.start) * 24, phone.movedHours, 1e-6);
            EXPECT_NEAR((after[0].end - after[0].start) * 24, 1, 1e-6);
            continue;
        }
        ExpectSameEvent(after[0], want);
    }
}

// Every edit a phone makes to one line of an event (found from the line table: without it,
// sent empty, a new value) through the engine into the calendar, for a weekly series with an
// alarm, a two-day all-day event and events whose alarm the model holds only as its moment
// (on a date, a sound with its file, from the end): the event reads back as the edit wants
// it, and an edit that leaves the reminder and the times keeps the alarm as it was written. A
// time sent empty leaves the event's own, never 30 December 1899.
TEST_F(CalendarStore, EveryEventEditThroughTheStore)
{
    const std::string single = "SUMMARY:Visit\r\nDTSTART:20100503T080000Z\r\nDTEND:20100503T090000Z\r\n";
    const std::string kEvents[] = {
        "SUMMARY:Weekly\r\nDESCRIPTION:Agenda\r\nLOCATION:Hall\r\nURL:http://example.com/w\r\n"
        "DTSTART:20100503T080000Z\r\nDTEND:20100503T090000Z\r\nRRULE:FREQ=WEEKLY;BYDAY=MO;COUNT=4\r\n"
        "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\n",
        "SUMMARY:Trip\r\nDTSTART;VALUE=DATE:20100705\r\nDTEND;VALUE=DATE:20100707\r\n",
        single + "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Reminder\r\n"
                 "TRIGGER;VALUE=DATE-TIME:20100502T170000Z\r\nEND:VALARM\r\n",
        single + "BEGIN:VALARM\r\nACTION:AUDIO\r\nTRIGGER:-PT30M\r\n"
                 "ATTACH;FMTTYPE=audio/basic:http://example.com/bell.wav\r\nEND:VALARM\r\n",
        single + "BEGIN:VALARM\r\nTRIGGER;RELATED=END:-PT15M\r\nACTION:DISPLAY\r\nDESCRIPTION:Wrap up\r\n"
                 "END:VALARM\r\n",
    };
    for (const std::string& lines : kEvents) {
        const std::string calendar = std::string("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:w1\r\n"
                                                 "DTSTAMP:20100401T090000Z\r\n") +
                                     lines + "END:VEVENT\r\nEND:VCALENDAR\r\n";
        const size_t alarmAt = lines.find("BEGIN:VALARM");
        const std::string alarm = alarmAt == std::string::npos ? "" : lines.substr(alarmAt);
        PutCalendar(calendar);
        const std::vector<CalendarRecord> before = ReadAll();
        ASSERT_EQ(before.size(), 1u);
        for (const EventEdit& edit : eventedits::EditsOf(before[0])) {
            SCOPED_TRACE(edit.name + "\n" + edit.text);
            PutCalendar(calendar);
            {
                WindowsMailCalendar store;
                std::string text = edit.text;
                EXPECT_EQ(ApplyPhoneChange(store, "w1", text), "w1");
            }
            const std::vector<CalendarRecord> after = ReadAll();
            ASSERT_EQ(after.size(), 1u);
            CalendarRecord want = edit.want;
            // the pattern of a single event is no part of it
            if (!want.hasRecurrence)
                want.recurrence = after[0].recurrence;
            EXPECT_EQ(after[0].subject, want.subject);
            ExpectSameEvent(eventedits::AsKept(after[0]), eventedits::AsKept(want));
            EXPECT_EQ(Calendar().find("1899"), std::string::npos) << Calendar();
            const CalendarRecord& was = before[0];
            if (!alarm.empty() && want.reminderSet == was.reminderSet &&
                want.reminderMinutesBeforeStart == was.reminderMinutesBeforeStart && want.start == was.start &&
                want.end == was.end)
                EXPECT_NE(Calendar().find(alarm), std::string::npos) << Calendar();
        }
    }
}

// A changed occurrence shares its series' UID: the series' id finds the series wherever the
// occurrence stands, a phone's edit leaves the occurrence alone, and a deletion takes both.
TEST_F(CalendarStore, AChangedOccurrenceIsNotItsSeries)
{
    PutCalendar("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
                "BEGIN:VEVENT\r\nUID:s1\r\nDTSTAMP:20100401T090000Z\r\nRECURRENCE-ID:20100510T080000Z\r\n"
                "SUMMARY:Moved once\r\nDTSTART:20100510T100000Z\r\nDTEND:20100510T110000Z\r\nEND:VEVENT\r\n"
                "BEGIN:VEVENT\r\nUID:s1\r\nDTSTAMP:20100401T090000Z\r\nSUMMARY:Weekly\r\n"
                "DTSTART:20100503T080000Z\r\nDTEND:20100503T090000Z\r\nRRULE:FREQ=WEEKLY;BYDAY=MO;COUNT=4\r\n"
                "END:VEVENT\r\nEND:VCALENDAR\r\n");
    {
        WindowsMailCalendar store;
        void* read = nullptr;
        ASSERT_EQ(store.ReadItemById("s1", &read), L"s1");
        std::unique_ptr<CalendarRecord> series(static_cast<CalendarRecord*>(read));
        EXPECT_EQ(series->subject, L"Weekly");
        EXPECT_NE(series->hasRecurrence, 0);
        char* text = store.FormatVObject(series.get());
        ASSERT_NE(text, nullptr);
        std::string event = AsThePhoneSends(text, {"SUMMARY"}, "SUMMARY:Weekly review\r\n", "END:VEVENT");
        store.FreeText(text);
        EXPECT_EQ(ApplyPhoneChange(store, "s1", event), "s1");
    }
    const std::string file = Calendar();
    EXPECT_NE(file.find("SUMMARY:Moved once"), std::string::npos) << file;
    EXPECT_NE(file.find("SUMMARY:Weekly review"), std::string::npos) << file;
    EXPECT_NE(file.find("RRULE:"), std::string::npos) << file;
    {
        WindowsMailCalendar store;
        EXPECT_EQ(store.DeleteItem("s1"), 0);
        EXPECT_TRUE(store.FlushChanges());
    }
    EXPECT_EQ(Calendar().find("UID:s1"), std::string::npos) << Calendar();
}

// The walk gives a series once, its changed occurrences with it (under its UID they were
// handed out as items of their own, and their texts took turns in one stamp file): an edit of
// an occurrence changes the series' stamp.
TEST_F(CalendarStore, TheWalkGivesASeriesOnceWithItsOccurrences)
{
    const std::string calendar =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
        "BEGIN:VEVENT\r\nUID:s1\r\nDTSTAMP:20100401T090000Z\r\nSUMMARY:Weekly\r\n"
        "DTSTART:20100503T080000Z\r\nDTEND:20100503T090000Z\r\nRRULE:FREQ=WEEKLY;BYDAY=MO;COUNT=4\r\n"
        "END:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:s1\r\nDTSTAMP:20100401T090000Z\r\nRECURRENCE-ID:20100510T080000Z\r\n"
        "SUMMARY:Moved once\r\nDTSTART:20100510T100000Z\r\nDTEND:20100510T110000Z\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:e2\r\nDTSTAMP:20100401T090000Z\r\nSUMMARY:Once\r\n"
        "DTSTART:20100601T080000Z\r\nDTEND:20100601T090000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    PutCalendar(calendar);
    for (int lifetime = 0; lifetime < 2; ++lifetime) {
        WindowsMailCalendar store;
        EXPECT_EQ(store.CountItems(), 2);
        const ItemSnap first = store.GetFirstItemSnap();
        EXPECT_STREQ(first.itemId, "s1");
        EXPECT_EQ(first.lastModified, At(2010, 4, 1, 9)); // the same in the second lifetime
        EXPECT_STREQ(store.GetNextItemSnap().itemId, "e2");
        EXPECT_EQ(store.GetNextItemSnap().itemId[0], 0);
        for (unsigned i = 0; i < 2; ++i) {
            void* read = nullptr;
            EXPECT_EQ(store.ReadItem(i, &read), i == 0 ? L"s1" : L"e2");
            ASSERT_NE(read, nullptr);
            std::unique_ptr<CalendarRecord> record(static_cast<CalendarRecord*>(read));
            EXPECT_EQ(record->subject, i == 0 ? L"Weekly" : L"Once");
        }
    }
    std::string edited = calendar;
    edited.replace(edited.find("SUMMARY:Moved once"), 18, "SUMMARY:Moved twice");
    PutCalendar(edited);
    double fileTime = 0;
    ASSERT_TRUE(pimos::FileModifiedUtc(CalendarFile(), fileTime));
    WindowsMailCalendar store;
    EXPECT_NEAR(store.GetFirstItemSnap().lastModified, fileTime, 1e-6);
}

// A new event from a phone's text without DTSTART or DTEND starts at the write and ends no
// earlier (the record's zero is 30 December 1899).
TEST_F(CalendarStore, ANewEventWithoutTimesIsNotIn1899)
{
    PutCalendar("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nEND:VCALENDAR\r\n");
    for (const char* times : {"", "DTSTART:20100503T080000Z\r\n"}) {
        SCOPED_TRACE(times);
        {
            WindowsMailCalendar store;
            const std::string text = std::string("BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\nSUMMARY:New\r\n") +
                                     times + "END:VEVENT\r\nEND:VCALENDAR\r\n";
            std::unique_ptr<CalendarRecord> record(static_cast<CalendarRecord*>(store.ParseVObject(text.c_str())));
            ASSERT_NE(record, nullptr);
            int flags = 0;
            EXPECT_NE(store.WriteItem(record.get(), &flags, nullptr), L"");
            ASSERT_TRUE(store.FlushChanges());
        }
        const std::vector<CalendarRecord> after = ReadAll();
        ASSERT_FALSE(after.empty());
        EXPECT_GT(after.back().start, 40000.0); // after 2009
        EXPECT_GE(after.back().end, after.back().start);
    }
}

// The phone's vCalendar written over the stored event `id` through the store.
void WriteFromThePhone(const std::string& phone, const char* id)
{
    WindowsMailCalendar store;
    std::unique_ptr<CalendarRecord> record(static_cast<CalendarRecord*>(store.ParseVObject(phone.c_str())));
    ASSERT_NE(record, nullptr);
    int flags = 0;
    EXPECT_EQ(store.WriteItem(record.get(), &flags, id), std::wstring(id, id + std::strlen(id)));
}

// A daily rule on weekdays only goes to the phone as weekly on those days, which is how
// vCalendar 1.0 says it, not as every day; back from the phone it is the rule it was.
TEST_F(CalendarStore, AWeekdayOnlyDailyRuleReachesThePhoneWithoutItsWeekends)
{
    PutCalendar("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:d1\r\nDTSTAMP:20100401T090000Z\r\n"
                "SUMMARY:Workdays\r\nDTSTART:20100503T080000Z\r\nDTEND:20100503T090000Z\r\n"
                "RRULE:FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    const std::vector<CalendarRecord> records = ReadAll();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].recurrence.recurrenceType, 1);
    EXPECT_EQ(records[0].recurrence.dayOfWeekMask, 62);
    EXPECT_EQ(records[0].recurrence.interval, 1);
    const std::string phone = EditedOnThePhone(records[0]);
    EXPECT_NE(phone.find("\r\nRRULE:W1 MO TU WE TH FR #0\r\n"), std::string::npos) << phone;

    WriteFromThePhone(phone, "d1");
    const std::string text = Calendar();
    EXPECT_NE(text.find("SUMMARY:Workdays (phone)\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("RRULE:FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR\r\n"), std::string::npos) << text;
}

// The phone moves a series whose second Monday the user deleted. The exception moves with the
// series, so that occurrence stays deleted; it stays as it was while the start does not move,
// goes when the new rule no longer reaches it, and an event without a rule keeps none. The
// lines the store does not read stay.
TEST_F(CalendarStore, ExceptionsMoveWithASeriesThePhoneMoves)
{
    Summer2010 summer; // the computer's zone is the calendar's Zone A
    seams::SetTimeZone(&summer);
    const std::string kStored = "EXDATE;TZID=Zone A:20100510T080000\r\n";
    const struct {
        const char* name;
        const char* phone; // times in UTC: 08:00 in Zone A is 06:00Z
        const char* exception; // the exception line after the write; empty for none
    } kCases[] = {
        {"another weekday and hour", "DTSTART:20100504T070000Z\r\nDTEND:20100504T073000Z\r\nRRULE:W1 TU #0\r\n",
         "EXDATE;TZID=Zone A:20100511T090000\r\n"},
        {"another hour", "DTSTART:20100503T070000Z\r\nDTEND:20100503T073000Z\r\nRRULE:W1 MO #0\r\n",
         "EXDATE;TZID=Zone A:20100510T090000\r\n"},
        {"a week later", "DTSTART:20100510T060000Z\r\nDTEND:20100510T063000Z\r\nRRULE:W1 MO #0\r\n",
         "EXDATE;TZID=Zone A:20100517T080000\r\n"},
        {"another rule from the same start",
         "DTSTART:20100503T060000Z\r\nDTEND:20100503T063000Z\r\nRRULE:W1 MO WE #0\r\n", kStored.c_str()},
        {"every other week", "DTSTART:20100503T060000Z\r\nDTEND:20100503T063000Z\r\nRRULE:W2 MO #0\r\n", ""},
        {"no rule", "DTSTART:20100503T060000Z\r\nDTEND:20100503T063000Z\r\n", ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        PutCalendar("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + std::string(kZone) +
                    "BEGIN:VEVENT\r\nUID:m1\r\nDTSTAMP:20100401T090000Z\r\nSUMMARY:Standup\r\n"
                    "DTSTART;TZID=Zone A:20100503T080000\r\nDTEND;TZID=Zone A:20100503T083000\r\n"
                    "RRULE:FREQ=WEEKLY;BYDAY=MO\r\n" + kStored + "X-MINE:1\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
        WriteFromThePhone(std::string("BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\nSUMMARY:Standup\r\n") +
                              c.phone + "END:VEVENT\r\nEND:VCALENDAR\r\n",
                          "m1");
        const std::string text = Calendar();
        EXPECT_NE(text.find("X-MINE:1\r\n"), std::string::npos) << text;
        if (*c.exception) {
            EXPECT_NE(text.find(c.exception), std::string::npos) << text;
            EXPECT_EQ(text.find("EXDATE"), text.rfind("EXDATE")) << text;
        } else {
            EXPECT_EQ(text.find("EXDATE"), std::string::npos) << text;
        }
    }

    // an all-day series the phone moves a day on, through our own vCalendar
    PutCalendar("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:b1\r\nDTSTAMP:20100401T090000Z\r\n"
                "SUMMARY:Bins\r\nDTSTART;VALUE=DATE:20100104\r\nDTEND;VALUE=DATE:20100105\r\n"
                "RRULE:FREQ=WEEKLY;BYDAY=MO;UNTIL=20100201\r\nEXDATE;VALUE=DATE:20100111\r\nEND:VEVENT\r\n"
                "END:VCALENDAR\r\n");
    std::vector<CalendarRecord> records = ReadAll();
    ASSERT_EQ(records.size(), 1u);
    CalendarRecord& moved = records[0];
    moved.start += 1;
    moved.end += 1;
    moved.recurrence.patternStartDate += 1;
    moved.recurrence.dayOfWeekMask = 4; // Tuesdays
    WriteFromThePhone(EditedOnThePhone(moved), "b1");
    const std::string text = Calendar();
    EXPECT_NE(text.find("RRULE:FREQ=WEEKLY;INTERVAL=1;BYDAY=TU;"), std::string::npos) << text;
    EXPECT_NE(text.find("EXDATE;VALUE=DATE:20100112\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("20100111"), std::string::npos) << text;
    seams::SetTimeZone(&zone_);
}

// Rules that repeat on more days than a record holds (two days of the month, two Mondays, two
// months, every Monday) go to the phone as their first day and come back as they were read.
// When the phone moves such a series' hour, the occurrence the user deleted on one of the
// rule's other days stays deleted, at the new hour.
TEST_F(CalendarStore, ExceptionsOfAKeptRuleMoveWithItsHour)
{
    Summer2010 summer; // the computer's zone is the calendar's Zone A
    seams::SetTimeZone(&summer);
    const struct {
        const char* rule;
        const char* start;     // 10:00 in Zone A
        const char* exception; // the deleted occurrence, 10:00 in Zone A
    } kCases[] = {
        {"FREQ=MONTHLY;BYMONTHDAY=1,15", "20100501", "20100515"},
        {"FREQ=MONTHLY;BYDAY=1MO,3MO", "20100503", "20100517"},
        {"FREQ=YEARLY;BYMONTH=1,7", "20100110", "20100710"},
        {"FREQ=MONTHLY;BYDAY=MO", "20100503", "20100510"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.rule);
        const std::string rule = std::string("RRULE:") + c.rule + "\r\n";
        PutCalendar("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + std::string(kZone) +
                    "BEGIN:VEVENT\r\nUID:k1\r\nDTSTAMP:20100401T090000Z\r\nSUMMARY:Payroll\r\n"
                    "DTSTART;TZID=Zone A:" + c.start + "T100000\r\nDTEND;TZID=Zone A:" + c.start + "T103000\r\n" +
                    rule + "EXDATE;TZID=Zone A:" + c.exception + "T100000\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
        std::vector<CalendarRecord> records = ReadAll();
        ASSERT_EQ(records.size(), 1u);
        CalendarRecord& moved = records[0];
        const DATE halfHour = 30.0 / 1440;
        moved.start += halfHour;
        moved.end += halfHour;
        moved.recurrence.startTime += halfHour;
        moved.recurrence.endTime += halfHour;
        WriteFromThePhone(EditedOnThePhone(moved), "k1");
        const std::string text = Calendar();
        EXPECT_NE(text.find(rule), std::string::npos) << text;
        EXPECT_NE(text.find(std::string("EXDATE;TZID=Zone A:") + c.exception + "T103000\r\n"), std::string::npos)
            << text;
        EXPECT_EQ(text.find("EXDATE"), text.rfind("EXDATE")) << text;
    }
    seams::SetTimeZone(&zone_);
}

// A series' record moved as a phone moves it: its start, end and pattern by `shift` days.
void MoveSeries(CalendarRecord& record, DATE shift)
{
    record.start += shift;
    record.end += shift;
    record.recurrence.patternStartDate = std::trunc(record.start);
    record.recurrence.startTime += shift - std::trunc(shift);
    record.recurrence.endTime += shift - std::trunc(shift);
}

// The lines that name a moved series' occurrences keep their other parameters (a changed
// occurrence's RANGE, a property's own ones); only the value and its form move.
TEST_F(CalendarStore, AMovedOccurrenceKeepsItsLinesParameters)
{
    Summer2010 summer; // the computer's zone is the calendar's Zone A; 08:00 there is 06:00Z
    seams::SetTimeZone(&summer);
    const struct {
        const char* name;
        std::string calendar;
        DATE shift;                    // of the series' start
        uint32_t weekdays;             // the moved pattern's, 0: as it was
        std::vector<std::string> want; // lines of the file after
    } kCases[] = {
        {"a timed series an hour later",
         "BEGIN:VEVENT\r\nUID:m1\r\nDTSTAMP:20100401T090000Z\r\nSUMMARY:Standup\r\n"
         "DTSTART;TZID=Zone A:20100503T080000\r\nDTEND;TZID=Zone A:20100503T083000\r\n"
         "RRULE:FREQ=DAILY;UNTIL=20100507T060000Z\r\nEXDATE;X-WHY=holiday;TZID=Zone A:20100504T080000\r\n"
         "END:VEVENT\r\nBEGIN:VEVENT\r\nUID:m1\r\nDTSTAMP:20100401T090000Z\r\nSUMMARY:Afternoon\r\n"
         "RECURRENCE-ID;RANGE=THISANDFUTURE;X-KEPT=\"a;b:c\";TZID=Zone A:20100506T080000\r\n"
         "DTSTART;TZID=Zone A:20100506T140000\r\nDTEND;TZID=Zone A:20100506T143000\r\nEND:VEVENT\r\n",
         1.0 / 24,
         0,
         {"RECURRENCE-ID;RANGE=THISANDFUTURE;X-KEPT=\"a;b:c\";TZID=Zone A:20100506T090000\r\n",
          "EXDATE;X-WHY=holiday;TZID=Zone A:20100504T090000\r\n"}},
        {"an all-day series a day on",
         "BEGIN:VEVENT\r\nUID:m1\r\nDTSTAMP:20100401T090000Z\r\nSUMMARY:Bins\r\n"
         "DTSTART;VALUE=DATE:20100104\r\nDTEND;VALUE=DATE:20100105\r\nRRULE:FREQ=WEEKLY;BYDAY=MO;UNTIL=20100201\r\n"
         "EXDATE;X-WHY=holiday;VALUE=DATE:20100111\r\nEND:VEVENT\r\n"
         "BEGIN:VEVENT\r\nUID:m1\r\nDTSTAMP:20100401T090000Z\r\nSUMMARY:Late bins\r\n"
         "RECURRENCE-ID;VALUE=DATE;RANGE=THISANDFUTURE:20100118\r\n"
         "DTSTART;VALUE=DATE:20100120\r\nDTEND;VALUE=DATE:20100121\r\nEND:VEVENT\r\n",
         1,
         4, // Tuesdays
         {"RECURRENCE-ID;RANGE=THISANDFUTURE;VALUE=DATE:20100119\r\n",
          "EXDATE;X-WHY=holiday;VALUE=DATE:20100112\r\n"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        PutCalendar("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + std::string(kZone) + c.calendar + "END:VCALENDAR\r\n");
        std::vector<CalendarRecord> records = ReadAll();
        ASSERT_EQ(records.size(), 1u);
        CalendarRecord& moved = records[0];
        MoveSeries(moved, c.shift);
        if (c.weekdays)
            moved.recurrence.dayOfWeekMask = int32_t(c.weekdays);
        WriteFromThePhone(EditedOnThePhone(moved), "m1");
        const std::string text = Calendar();
        for (const std::string& line : c.want)
            EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
    seams::SetTimeZone(&zone_);
}

// The phone moves a series that ends at its last start and has two changed occurrences, one
// changed only in its title, one moved by the user to the afternoon. The end of the rule,
// kept as read, stays on its day and moves with the start's hour, so the last occurrence stays
// in; each occurrence's RECURRENCE-ID moves with the series, and the occurrence that stood at
// its own start with it, its reminder at a moment kept a quarter of an hour before it. An
// occurrence that then names none of the series goes, and all go with the series' rule; none
// is left to show beside its moved occurrence.
TEST_F(CalendarStore, WhatNamesASeriesOccurrencesMovesWithIt)
{
    Summer2010 summer; // the computer's zone is the calendar's Zone A; 08:00 there is 06:00Z
    seams::SetTimeZone(&summer);
    auto occurrence = [](const char* id, const char* start, const char* end, const char* summary,
                         const std::string& alarm = "") {
        return std::string("BEGIN:VEVENT\r\nUID:m1\r\nDTSTAMP:20100401T090000Z\r\nSUMMARY:") + summary +
               "\r\nRECURRENCE-ID;TZID=Zone A:" + id + "\r\nDTSTART;TZID=Zone A:" + start +
               "\r\nDTEND;TZID=Zone A:" + end + "\r\n" + alarm + "END:VEVENT\r\n";
    };
    // a reminder at 07:45, a quarter of an hour before the occurrence
    const std::string atAMoment =
        "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER;VALUE=DATE-TIME:20100505T054500Z\r\nEND:VALARM\r\n";
    const std::string calendar =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + std::string(kZone) +
        "BEGIN:VEVENT\r\nUID:m1\r\nDTSTAMP:20100401T090000Z\r\nSUMMARY:Standup\r\n"
        "DTSTART;TZID=Zone A:20100503T080000\r\nDTEND;TZID=Zone A:20100503T083000\r\n"
        "RRULE:FREQ=DAILY;UNTIL=20100507T060000Z\r\nEND:VEVENT\r\n" + // Monday to Friday, 08:00
        occurrence("20100505T080000", "20100505T080000", "20100505T083000", "Cake", atAMoment) +
        occurrence("20100506T080000", "20100506T140000", "20100506T143000", "Afternoon") + "END:VCALENDAR\r\n";
    const DATE hour = 1.0 / 24;
    const struct {
        const char* name;
        DATE shift; // of the series' start, its last day kept
        bool hasRule;
        std::vector<std::string> want; // lines of the file after
        int events;                    // VEVENTs after
    } kCases[] = {
        {"an hour later",
         hour,
         true,
         {"RRULE:FREQ=DAILY;UNTIL=20100507T070000Z\r\n",
          "SUMMARY:Cake\r\nUID:m1\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Reminder\r\nTRIGGER:-PT15M\r\n"
          "END:VALARM\r\nRECURRENCE-ID;TZID=Zone A:20100505T090000\r\n",
          "DTSTART;TZID=Zone A:20100505T090000\r\nDTEND;TZID=Zone A:20100505T093000\r\n",
          "RECURRENCE-ID;TZID=Zone A:20100506T090000\r\n",
          "DTSTART;TZID=Zone A:20100506T140000\r\nDTEND;TZID=Zone A:20100506T143000\r\n"},
         3},
        {"two days later, the last day kept",
         2,
         true,
         {"RRULE:FREQ=DAILY;UNTIL=20100507T060000Z\r\n", "RECURRENCE-ID;TZID=Zone A:20100507T080000\r\n",
          "DTSTART;TZID=Zone A:20100507T080000\r\nDTEND;TZID=Zone A:20100507T083000\r\n"},
         2},
        {"its repeat removed", 0, false, {"SUMMARY:Standup (phone)\r\n"}, 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        PutCalendar(calendar);
        std::vector<CalendarRecord> records = ReadAll();
        ASSERT_EQ(records.size(), 1u);
        CalendarRecord& moved = records[0];
        MoveSeries(moved, c.shift);
        std::string phone = EditedOnThePhone(moved);
        if (!c.hasRule)
            phone = AsThePhoneSends(phone, {"RRULE"}, "RRULE:\r\n", "END:VEVENT");
        WriteFromThePhone(phone, "m1");
        const std::string text = Calendar();
        for (const std::string& line : c.want)
            EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
        size_t events = 0;
        for (size_t at = text.find("BEGIN:VEVENT"); at != std::string::npos; at = text.find("BEGIN:VEVENT", at + 1))
            ++events;
        EXPECT_EQ(events, size_t(c.events)) << text;
        if (!c.hasRule)
            EXPECT_EQ(text.find("RECURRENCE-ID"), std::string::npos) << text;
        // the series reads back ending on its last day, at or after its last start
        const std::vector<CalendarRecord> after = ReadAll();
        ASSERT_EQ(after.size(), 1u);
        if (c.hasRule) {
            const CalendarRecurrence& p = after[0].recurrence;
            EXPECT_DOUBLE_EQ(std::trunc(p.patternEndDate), At(2010, 5, 7));
            EXPECT_GE(p.patternEndDate - std::trunc(p.patternEndDate) + 1e-9, p.startTime - std::floor(p.startTime));
        }
    }
    seams::SetTimeZone(&zone_);
}

} // namespace
