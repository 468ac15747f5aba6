// The calendar store against the stand-in: the read table and the recurrence block, the write's
// call logs, the deletion and the parse, and the mends (an unchanged rule left alone, no
// made-up rules, no blanking of what our vCalendar lacks, only Outlook's ids answered).

#include "outlook_fixture.h"

#include "records/calendar_record.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace outlook_testing;

namespace {

using Record = std::unique_ptr<CalendarRecord>;

class OutlookCalendarStore : public LoggedStores {
protected:
    // Position is 0-based and counts the folder's items of whatever kind. The returned Record owns
    // what ReadItem allocated, so it must not go to FreeRecord as well. A record can come back
    // together with an empty id, which is why the id travels separately in result.
    Record ReadAt(OutlookCalendar& calendar, unsigned position, std::wstring& result)
    {
        void* record = nullptr;
        result = calendar.ReadItem(position, &record);
        return Record(static_cast<CalendarRecord*>(record));
    }

    // What a phone sends back: the record's own text, parsed (empty when either step fails).
    Record SentBack(OutlookCalendar& calendar, CalendarRecord* record)
    {
        // The text is a block of the store's and goes back through FreeText once it is parsed,
        // also when the parse gave null. The checks are EXPECT with a plain return because gtest's
        // ASSERT macros need a function that returns void.
        char* text = calendar.FormatVObject(record);
        EXPECT_NE(text, nullptr);
        if (!text)
            return nullptr;
        Record parsed(static_cast<CalendarRecord*>(calendar.ParseVObject(text)));
        calendar.FreeText(text);
        return parsed;
    }

    // The calls between the pattern's fetch and its release.
    std::vector<std::string> PatternCalls() const
    {
        // The order of the three checks keeps both end marks out: the release is tested before the
        // push, the fetch after it. A log of GetRecurrencePattern, RecurrenceType, Interval,
        // RecurrencePattern.Release gives RecurrenceType and Interval. Several fetches in one log
        // would be joined into one list.
        const std::vector<std::string> calls = Calls();
        std::vector<std::string> pattern;
        bool inside = false;
        for (const std::string& call : calls) {
            if (call == "RecurrencePattern.Release")
                inside = false;
            if (inside)
                pattern.push_back(call);
            if (call == "GetRecurrencePattern")
                inside = true;
        }
        return pattern;
    }
};

using Strings = std::vector<std::string>;

// Compares the stored bits, not the values, so a date that went through any rounding on its way
// shows up. Unlike ==, it tells 0.0 from -0.0 and takes a NaN as equal to the same NaN.
bool Bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Every property of the read with a value of its own; flags true, numbers out of range.
const char kFullAppointment[] =
    "Mileage=12 km\nBillingInformation=Bill\nConversationTopic=Topic\nSaved=true\nCompanies=Acme\n"
    "IsOnlineMeeting=true\nCategories=Work\nNetMeetingServer=srv\nNetMeetingOrganizerAlias=alias\n"
    "NetMeetingAutoStart=true\nNetMeetingType=-7\nConferenceServerAllowExternal=true\nNetMeetingDocPathName=doc\n"
    "NetShowURL=http://show\nImportance=9\nConferenceServerPassword=secret\nMessageClass=IPM.Appointment\n"
    "OutlookInternalVersion=116359\nOutlookVersion=11.0\nIsConflict=true\nBody=Text\nSensitivity=3\n"
    "Subject=Review\nAutoResolvedWinner=true\nDownloadState=1\nReminderMinutesBeforeStart=15\nReminderSet=true\n"
    "ConversationIndex=01C0\nMarkForDownload=2\nBusyStatus=2\nResources=Room 4\nOptionalAttendees=Bea\n"
    "Organizer=Anna\nNoAging=true\nSize=2048\nEnd=45355.4583333333358\nLocation=Hall\nStart=45355.4166666666642\n"
    "InternetCodepage=65001\nMeetingWorkspaceURL=http://ws\nDuration=60\nAllDayEvent=true\nMeetingStatus=1\n"
    "ResponseStatus=3\nReminderOverrideDefault=true\nReminderPlaySound=true\nReminderSoundFile=ding.wav\n"
    "UnRead=true\nReplyTime=45354.5\nRecurrenceState=0\nIsRecurring=false\nResponseRequested=true\n"
    "RequiredAttendees=Carl\n";

// Every field of the read table, flags as -1, numbers and dates unchanged.
TEST_F(OutlookCalendarStore, ReadTable)
{
    WriteStore(StoreText().Folder(9).Item("appointment", "A1", kFullAppointment).Line(LogLine()));
    OutlookCalendar calendar;
    ClearLog();
    std::wstring id;
    const Record r = ReadAt(calendar, 0, id);
    ASSERT_TRUE(r);
    EXPECT_EQ(id, L"A1");
    const std::pair<std::wstring, std::wstring> texts[] = {
        {r->mileage, L"12 km"}, {r->billingInformation, L"Bill"}, {r->conversationTopic, L"Topic"},
        {r->companies, L"Acme"}, {r->categories, L"Work"}, {r->netMeetingServer, L"srv"},
        {r->netMeetingOrganizerAlias, L"alias"}, {r->netMeetingDocPathName, L"doc"}, {r->netShowUrl, L"http://show"},
        {r->conferenceServerPassword, L"secret"}, {r->messageClass, L"IPM.Appointment"}, {r->outlookVersion, L"11.0"},
        {r->body, L"Text"}, {r->subject, L"Review"}, {r->conversationIndex, L"01C0"}, {r->resources, L"Room 4"},
        {r->optionalAttendees, L"Bea"}, {r->organizer, L"Anna"}, {r->location, L"Hall"},
        {r->meetingWorkspaceUrl, L"http://ws"}, {r->reminderSoundFile, L"ding.wav"}, {r->entryId, L"A1"},
        {r->requiredAttendees, L"Carl"},
    };
    for (const auto& t : texts)
        EXPECT_EQ(t.first, t.second);
    // A true flag is -1 because VARIANT_TRUE is a 16-bit -1 and keeps its sign when widened to
    // int32_t. Importance 9 and NetMeetingType -7 must arrive as they are, which shows that the
    // read neither clamps nor checks numbers.
    const std::pair<int32_t, int32_t> numbers[] = {
        {r->saved, -1}, {r->isOnlineMeeting, -1}, {r->netMeetingAutoStart, -1}, {r->netMeetingType, -7},
        {r->conferenceServerAllowExternal, -1}, {r->importance, 9}, {r->outlookInternalVersion, 116359},
        {r->isConflict, -1}, {r->sensitivity, 3}, {r->autoResolvedWinner, -1}, {r->downloadState, 1},
        {r->reminderMinutesBeforeStart, 15}, {r->reminderSet, -1}, {r->markForDownload, 2}, {r->busyStatus, 2},
        {r->noAging, -1}, {r->size, 2048}, {r->internetCodepage, 65001}, {r->duration, 60}, {r->allDayEvent, -1},
        {r->meetingStatus, 1}, {r->responseStatus, 3}, {r->reminderOverrideDefault, -1}, {r->reminderPlaySound, -1},
        {r->unread, -1}, {r->recurrenceState, 0}, {r->isRecurring, 0}, {r->responseRequested, -1},
        {r->hasRecurrence, 0},
    };
    // The index is streamed because the pairs carry no field name: a failure at 5 means the sixth
    // entry, importance.
    for (size_t i = 0; i < sizeof numbers / sizeof numbers[0]; ++i)
        EXPECT_EQ(numbers[i].first, numbers[i].second) << i;
    // Dates are days with the time as a fraction: 45355 is 4 March 2024, .41666 is 10:00 and
    // .45833 is 11:00, which agrees with the Duration of 60.
    EXPECT_TRUE(Bits(r->start, 45355.4166666666642));
    EXPECT_TRUE(Bits(r->end, 45355.4583333333358));
    EXPECT_TRUE(Bits(r->replyTime, 45354.5));
    const Strings calls = Calls();
    // Must stay an ASSERT: the lines below index from both ends of the log and would run outside a
    // shorter one.
    ASSERT_GE(calls.size(), 58u);
    // Items, Count, Item is the trace of ItemAtPosition: a fresh collection, the bounds check,
    // then Item(position + 1). Mileage is the first property read from the item itself.
    EXPECT_EQ(Strings(calls.begin(), calls.begin() + 4), (Strings{"Items", "Count", "Item", "Mileage"}));
    EXPECT_EQ(calls[calls.size() - 3], "RequiredAttendees");
    // This IsRecurring comes after the last property of the table and decides whether a pattern is
    // fetched. It is false here, so Close follows at once.
    EXPECT_EQ(calls[calls.size() - 2], "IsRecurring");
    EXPECT_EQ(calls.back(), "Close");
    EXPECT_EQ(CountCalls("GetNext"), 0u);
}

// A failing row is skipped; E_ABORT keeps the record as far as it was read, unclosed, with
// the empty id; a failing EntryID gives the empty id after a complete read.
TEST_F(OutlookCalendarStore, ReadFailures)
{
    // The order of the reads decides what an abort leaves. Importance and Subject are read before
    // Location, so the aborted record has 9 and Review, while Start comes later and is still 0.0.
    // Moving a property across Location in the read changes these expectations.
    const struct {
        const char* fault;
        const wchar_t* id;
        bool closed;
        int32_t importance;
    } kCases[] = {
        {"fault Importance E_FAIL", L"A1", true, 0},
        {"fault Location E_ABORT", L"", false, 9},
        {"fault EntryID E_FAIL", L"", true, 9},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.fault);
        WriteStore(StoreText().Folder(9).Item("appointment", "A1", kFullAppointment).Line(c.fault).Line(LogLine()));
        OutlookCalendar calendar;
        ClearLog();
        std::wstring id;
        const Record r = ReadAt(calendar, 0, id);
        ASSERT_TRUE(r);
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(CountCalls("Close"), c.closed ? 1u : 0u);
        EXPECT_EQ(r->subject, L"Review");
        // Of the three cases only the E_ABORT one stays unclosed, so closed doubles as the mark of
        // the abort.
        const bool aborted = !c.closed;
        EXPECT_EQ(r->importance, c.importance);
        EXPECT_EQ(r->location, aborted ? L"" : L"Hall");
        EXPECT_EQ(r->start, aborted ? 0.0 : 45355.4166666666642);
    }
}

// The parts agree with one another: 0.375 is 09:00, 0.3958 is 09:30, and the durations are 30
// minutes. Mask 42 is 2 + 8 + 32, Monday, Wednesday and Friday. The exception 45362 is 45355 + 7,
// the Monday after the first one. The rewrite tests watch that exception to see whether the
// pattern survived.
const char kWeekly[] =
    "Subject=Standup\nStart=2024-03-04 09:00:00\nEnd=2024-03-04 09:30:00\nDuration=30\nIsRecurring=true\n"
    "RecurrenceState=1\nRecurrencePattern.RecurrenceType=1\nRecurrencePattern.DayOfWeekMask=42\n"
    "RecurrencePattern.Interval=1\nRecurrencePattern.NoEndDate=true\nRecurrencePattern.Duration=30\n"
    "RecurrencePattern.PatternStartDate=45355\nRecurrencePattern.StartTime=0.375\n"
    "RecurrencePattern.EndTime=0.395833333333333\nRecurrencePattern.Regenerate=true\n"
    "RecurrencePattern.Exceptions=45362\n";

// The recurrence block: no pattern asked for a single appointment; a state of 0 fetches and
// releases it unread; Mon/Wed/Fri weekly; E_ABORT at Interval; a pattern whose type or
// interval cannot be read, or a null pattern, still marks the record as carrying one; an
// unreadable state reads no pattern.
TEST_F(OutlookCalendarStore, RecurrenceRead)
{
    // The field fetched says that a pattern was obtained and so must be released, not that one was
    // asked for: with a null pattern GetRecurrencePattern is called, but there is nothing to
    // release. The field has is the expected hasRecurrence. In the last row "at 2" makes the
    // second IsRecurring read fail, the one that decides on the pattern, after the table's own
    // read went through.
    const struct {
        const char* name;
        std::string props, faults;
        const wchar_t* id;
        bool fetched, closed;
        int32_t has;
    } kCases[] = {
        {"single", "Subject=x\nIsRecurring=false\nRecurrenceState=0\n", "", L"A1", false, true, 0},
        {"state 0", "Subject=x\nIsRecurring=true\nRecurrenceState=0\n", "", L"A1", true, true, 0},
        {"weekly", kWeekly, "", L"A1", true, true, 1},
        {"abort at Interval", kWeekly, "fault Interval E_ABORT", L"", true, false, 0},
        {"Interval unreadable", kWeekly, "fault Interval E_FAIL", L"A1", true, true, 1},
        {"type unreadable", kWeekly, "fault RecurrenceType E_FAIL", L"A1", true, true, 1},
        {"no pattern", kWeekly, "fault GetRecurrencePattern null", L"A1", false, true, 1},
        {"state unreadable", kWeekly, "fault RecurrenceState E_FAIL", L"A1", true, true, 0},
        {"IsRecurring fails", kWeekly, "fault IsRecurring E_FAIL at 2", L"A1", false, true, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        StoreText store;
        store.Folder(9).Item("appointment", "A1", c.props);
        if (*c.faults.c_str())
            store.Line(c.faults);
        WriteStore(store.Line(LogLine()));
        OutlookCalendar calendar;
        ClearLog();
        std::wstring id;
        const Record r = ReadAt(calendar, 0, id);
        ASSERT_TRUE(r);
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(r->hasRecurrence, c.has);
        EXPECT_EQ(CountCalls("RecurrencePattern.Release"), c.fetched ? 1u : 0u);
        // Only these two cases must not ask for a pattern at all. The release count above cannot
        // show that, since it is also 0 when the answer to the request was null.
        if (std::string(c.name) == "single" || std::string(c.name) == "IsRecurring fails")
            EXPECT_EQ(CountCalls("GetRecurrencePattern"), 0u);
        EXPECT_EQ(CountCalls("Close"), c.closed ? 1u : 0u);
        if (std::string(c.name) == "weekly") {
            EXPECT_EQ(r->recurrence.dayOfWeekMask, 42);
            EXPECT_EQ(r->recurrence.recurrenceType, 1);
            EXPECT_EQ(r->recurrence.noEndDate, -1);
            EXPECT_EQ(r->recurrence.regenerate, -1);
            EXPECT_EQ(r->recurrence.duration, 30);
            EXPECT_TRUE(Bits(r->recurrence.startTime, 0.375));
            // Counts the calls between fetch and release without fixing their order, so a property
            // added to or dropped from the pattern's read changes this number.
            EXPECT_EQ(PatternCalls().size(), 14u);
        }
        // One unreadable property loses only itself: the day mask is still read after
        // RecurrenceType has failed, and is kept when Interval fails.
        if (std::string(c.name) == "Interval unreadable" || std::string(c.name) == "type unreadable")
            EXPECT_EQ(r->recurrence.dayOfWeekMask, 42);
        if (std::string(c.name) == "no pattern")
            EXPECT_EQ(r->recurrence.dayOfWeekMask, 0);
        // Picks the reads that ended normally without a rule: single, state 0, state unreadable
        // and the failing IsRecurring. The aborted read also has 0 but is left out by its empty
        // id, as its record is incomplete.
        if (c.has == 0 && *c.id) {
            // sent on as a single appointment: no rule in the text
            char* text = calendar.FormatVObject(r.get());
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(std::string(text).find("RRULE"), std::string::npos) << text;
            calendar.FreeText(text);
        }
        // The mask is read before Interval and stays. NoEndDate is read after it and keeps 0,
        // although the stored pattern says true. hasRecurrence is 0 as well, so this half-read
        // rule is not marked as one.
        if (std::string(c.name) == "abort at Interval") {
            EXPECT_EQ(r->recurrence.dayOfWeekMask, 42);
            EXPECT_EQ(r->recurrence.noEndDate, 0);
        }
    }
}

// The end time of a pattern without one: start plus duration, on day 0; every other value,
// NaN among them, stays as read.
TEST_F(OutlookCalendarStore, EndTimeCompletion)
{
    // The end is computed only when it is negative and both start and duration are above 0. Then
    // 0.4375 + 90/1440 = 0.5. For 23:00 plus 120 minutes the sum is 1.0417, and dropping the whole
    // day leaves 1/24, which is 01:00. An end of exactly 0 is midnight and is kept. A NaN fails
    // these comparisons, so it neither starts the computation nor gets replaced.
    const double nan = std::nan("");
    const struct {
        const char* start;
        int duration;
        const char* end;
        double expected;
    } kCases[] = {
        {"0.4375", 90, "-0.5", 0.5},
        {"0.958333333333333", 120, "-0.25", 1.0 / 24},
        {"0.4375", 90, "0", 0.0},
        {"0.4375", 90, "0.25", 0.25},
        {"0", 90, "-0.5", -0.5},
        {"-0.25", 90, "-0.5", -0.5},
        {"0.4375", 0, "-0.5", -0.5},
        {"0.4375", -5, "-0.5", -0.5},
        {"nan", 90, "-0.5", -0.5},
        {"0.4375", 90, "nan", nan},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.start) + " " + std::to_string(c.duration) + " " + c.end);
        WriteStore(StoreText().Folder(9).Item(
            "appointment", "A1",
            "IsRecurring=true\nRecurrenceState=1\nRecurrencePattern.RecurrenceType=0\nRecurrencePattern.Interval=1\n"
            "RecurrencePattern.StartTime=" + std::string(c.start) + "\nRecurrencePattern.Duration=" +
                std::to_string(c.duration) + "\nRecurrencePattern.EndTime=" + c.end + "\n"));
        OutlookCalendar calendar;
        std::wstring id;
        const Record r = ReadAt(calendar, 0, id);
        ASSERT_TRUE(r);
        EXPECT_EQ(id, L"A1");
        // A NaN equals nothing, itself included, so EXPECT_NEAR could not pass for it. The other
        // values get a tolerance because inputs such as 0.958333333333333 are cut decimals; 1e-9
        // of a day is less than a tenth of a millisecond.
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(r->recurrence.endTime));
        else
            EXPECT_NEAR(r->recurrence.endTime, c.expected, 1e-9);
    }
}

// A single appointment on 4 March 2024 from 09:00 to 10:30. Start, end and the 90 minutes agree,
// so putting Duration after End does not move the end. Tests that need a rule, a reminder or an id
// set them on top.
CalendarRecord NewRecord()
{
    CalendarRecord r;
    r.subject = L"Plan";
    r.start = 45355.375;
    r.end = 45355.4375;
    r.duration = 90;
    return r;
}

// The puts of a new item before its recurrence, in the exact order the log is compared with.
// NewRecord fills neither Categories nor Resources nor NetShowURL, yet a new item gets all three;
// over an existing item the rewrite test expects empty ones to be left out.
const Strings kLeadingPuts = {"Body", "Categories", "Importance", "Location", "MessageClass", "NetShowURL",
                              "Resources", "Start", "End", "Duration", "Subject"};

// A new weekly appointment: the whole call log, the pattern by the type table.
TEST_F(OutlookCalendarStore, WriteCallLogOfAWeeklyAppointment)
{
    WriteStore(StoreText().Line(LogLine()));
    OutlookCalendar calendar;
    CalendarRecord r = NewRecord();
    r.hasRecurrence = 1;
    r.recurrence.recurrenceType = 1;
    r.recurrence.dayOfWeekMask = 42;
    r.recurrence.interval = 1;
    r.recurrence.noEndDate = -1;
    r.recurrence.patternStartDate = 45355;
    r.recurrence.startTime = 0.375;
    r.recurrence.endTime = 0.4375;
    // Stands for the id a record brings along from the peer. The write must replace it by the id
    // Outlook gave, which the comparison of id with r.entryId below checks.
    r.entryId = L"peer-uid";
    ClearLog();
    const std::wstring id = calendar.WriteItem(&r, nullptr, nullptr);
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(id, r.entryId);
    Strings expected = {"CreateItem"};
    expected.insert(expected.end(), kLeadingPuts.begin(), kLeadingPuts.end());
    // The order carries meaning. The old pattern is cleared before one is fetched, the pattern is
    // released before Save, and EntryID is read only after Save because Outlook gives a new item
    // its id when it is saved. Saved appears once as it is already true at the first look; each
    // further poll of WaitUntilSaved would log it again.
    const Strings rest = {"ClearRecurrencePattern", "GetRecurrencePattern", "RecurrenceType", "DayOfWeekMask",
                          "NoEndDate", "PatternStartDate", "Interval", "StartTime", "EndTime", "Duration",
                          "RecurrencePattern.Release", "ReminderSet", "AllDayEvent", "UnRead", "Save", "Saved",
                          "EntryID", "Close"};
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(Calls(), expected);
    const std::string stored(id.begin(), id.end());
    EXPECT_EQ(StoredValue(stored, "RecurrencePattern.DayOfWeekMask"), "42");
    EXPECT_EQ(StoredValue(stored, "RecurrencePattern.NoEndDate"), "true");
    EXPECT_EQ(StoredValue(stored, "IsRecurring"), "true");
    EXPECT_EQ(StoredValue(stored, "MessageClass"), "IPM.Appointment");
    EXPECT_EQ(StoredValue(stored, "ReminderSet"), "false");
}

// The pattern writes by type; an end date wins over a count; the reminder rule; dates and a
// duration of 0 are not put.
TEST_F(OutlookCalendarStore, WritePatternsAndReminders)
{
    // The type chooses the selector puts after RecurrenceType: month, mask and instance for 6, the
    // day of the month for 2, the mask for 1 even when it is 0, and none for 4 although that row
    // fills them all. In the third row the end date 45500 and the count 5 are both set and only
    // PatternEndDate is put. The lists are compared in order, so a reordered put fails too.
    const struct {
        const char* name;
        int32_t type, mask, instance, dayOfMonth, month, occurrences;
        double endDate;
        Strings pattern;
    } kPatterns[] = {
        {"yearly nth", 6, 4, 2, 0, 3, 10, 0.0,
         {"RecurrenceType", "MonthOfYear", "DayOfWeekMask", "Instance", "NoEndDate", "PatternStartDate", "Interval",
          "Occurrences", "StartTime", "EndTime", "Duration"}},
        {"monthly by day", 2, 0, 0, 15, 0, 0, 45500.0,
         {"RecurrenceType", "DayOfMonth", "NoEndDate", "PatternStartDate", "Interval", "PatternEndDate", "StartTime",
          "EndTime", "Duration"}},
        {"weekly without days, end date and count", 1, 0, 0, 0, 0, 5, 45500.0,
         {"RecurrenceType", "DayOfWeekMask", "NoEndDate", "PatternStartDate", "Interval", "PatternEndDate",
          "StartTime", "EndTime", "Duration"}},
        {"type 4", 4, 4, 2, 15, 3, 0, 0.0,
         {"RecurrenceType", "NoEndDate", "PatternStartDate", "Interval", "StartTime", "EndTime", "Duration"}},
    };
    for (const auto& p : kPatterns) {
        SCOPED_TRACE(p.name);
        WriteStore(StoreText().Line(LogLine()));
        OutlookCalendar calendar;
        CalendarRecord r = NewRecord();
        r.hasRecurrence = 1;
        r.recurrence.recurrenceType = p.type;
        r.recurrence.dayOfWeekMask = p.mask;
        r.recurrence.instance = p.instance;
        r.recurrence.dayOfMonth = p.dayOfMonth;
        r.recurrence.monthOfYear = p.month;
        r.recurrence.occurrences = p.occurrences;
        r.recurrence.patternEndDate = p.endDate;
        r.recurrence.interval = p.type == 6 ? 12 : 1;
        ClearLog();
        EXPECT_FALSE(calendar.WriteItem(&r, nullptr, nullptr).empty());
        EXPECT_EQ(PatternCalls(), p.pattern);
    }

    // Either a lead time or the alarm flag switches the reminder on. Zero minutes with the flag is
    // a reminder at the start itself, so the 0 is put; without the flag it means no reminder, and
    // only ReminderSet goes out, as false, instead of being left to Outlook's default.
    const struct {
        int32_t minutes, alarm;
        Strings puts;
        const char* set;
    } kReminders[] = {
        {0, 0, {"ReminderSet"}, "false"},
        {0, 1, {"ReminderMinutesBeforeStart", "ReminderSet"}, "true"},
        {15, 0, {"ReminderMinutesBeforeStart", "ReminderSet"}, "true"},
    };
    for (const auto& c : kReminders) {
        // Gives 0, 10 and 15, a different label for each row.
        SCOPED_TRACE(c.minutes + 10 * c.alarm);
        WriteStore(StoreText().Line(LogLine()));
        OutlookCalendar calendar;
        CalendarRecord r; // no dates, no duration
        r.reminderMinutesBeforeStart = c.minutes;
        r.hasAlarm = c.alarm;
        ClearLog();
        const std::wstring id = calendar.WriteItem(&r, nullptr, nullptr);
        const Strings calls = Calls();
        Strings puts;
        // rfind with position 0 can match only at the front, so this keeps the calls that begin
        // with Reminder.
        for (const std::string& call : calls)
            if (call.rfind("Reminder", 0) == 0)
                puts.push_back(call);
        EXPECT_EQ(puts, c.puts);
        for (const char* absent : {"Start", "End", "Duration", "ReplyTime", "GetRecurrencePattern"})
            EXPECT_EQ(CountCalls(absent), 0u) << absent;
        // A record without a rule clears the pattern twice in one write, while one with a new rule
        // clears it once, as the weekly call log shows. The last step of the rewrite test counts
        // the same 2.
        EXPECT_EQ(CountCalls("ClearRecurrencePattern"), 2u);
        EXPECT_EQ(StoredValue(std::string(id.begin(), id.end()), "ReminderSet"), c.set);
    }
}

// An all-day appointment ends at the midnight after its last day, whichever end the record
// came with, and its days alone say how long it lasts: no Duration put moves the end back.
TEST_F(OutlookCalendarStore, AllDayEndsAtTheNextMidnight)
{
    // Three ways of giving the end of the same day: its last second, the next midnight, and the
    // start itself. All of them must be stored as 40243, the midnight that begins 6 March.
    for (double end : {40242.0 + 86399.0 / 86400.0, 40243.0, 40242.0}) {
        SCOPED_TRACE(end);
        WriteStore(StoreText().Line(LogLine()));
        OutlookCalendar calendar;
        CalendarRecord r;
        r.subject = L"Fair";
        r.allDayEvent = 1;
        r.start = 40242.0; // 5 March 2010
        r.end = end;
        // One minute short of the 1440 of a full day. If it were put after End, the appointment
        // would end at 23:59, so the count of Duration calls below must be 0.
        r.duration = 1439;
        ClearLog();
        const std::wstring id = calendar.WriteItem(&r, nullptr, nullptr);
        ASSERT_FALSE(id.empty());
        EXPECT_EQ(StoredValue(std::string(id.begin(), id.end()), "End"), "2010-03-06 00:00:00");
        EXPECT_EQ(CountCalls("Duration"), 0u);
    }
}

// E_ABORT at a put: unsaved, unclosed, the empty id. A failing Save closes without saving and
// answers no id: not the peer's UID the record came with.
TEST_F(OutlookCalendarStore, WriteAbortAndFailedSave)
{
    // An abort at a put comes before Save and ends the write unclosed. A failed Save still reaches
    // the close, which then discards. A failed Location loses only that property, so the item is
    // saved and keeps its id.
    const struct {
        const char* fault;
        size_t saves, closes;
    } kCases[] = {
        {"fault Subject E_ABORT", 0, 0},
        {"fault Save E_FAIL", 1, 1},
        {"fault Location E_FAIL", 1, 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.fault);
        WriteStore(StoreText().Line(c.fault).Line(LogLine()));
        OutlookCalendar calendar;
        CalendarRecord r = NewRecord();
        r.entryId = L"peer-uid";
        ClearLog();
        const std::wstring id = calendar.WriteItem(&r, nullptr, nullptr);
        EXPECT_EQ(CountCalls("Save"), c.saves);
        EXPECT_EQ(CountCalls("Close"), c.closes);
        const bool written = std::string(c.fault).find("Location") != std::string::npos;
        EXPECT_EQ(id.empty(), !written);
        // Holds for the failures too: the record's own id is emptied along with the answer, so the
        // peer's id cannot be mistaken for one of Outlook's.
        EXPECT_EQ(id, r.entryId);
        EXPECT_NE(id, L"peer-uid");
        // A failed write must leave no item behind in the folder, or the next listing would bring
        // it in as new.
        EXPECT_EQ(calendar.CountItems(), written ? 1 : 0);
    }
}

// A rewrite from the phone: an unchanged rule is left alone, so the series keeps its exceptions;
// a changed rule is cleared and written anew; a single appointment record over a series clears
// it. Categories, resources and the NetShow address our vCalendar lacks are kept, attendees
// never put.
TEST_F(OutlookCalendarStore, RewriteKeepsRuleExceptionsAndWhatTheTextLacks)
{
    WriteStore(StoreText()
                   .Folder(9)
                   .Item("note", "N0")
                   .Item("appointment", "A1",
                         std::string(kWeekly) + "Categories=Work\nResources=Room 4\nNetShowURL=http://show\n"
                                                "Organizer=Anna\nRequiredAttendees=Bea\nOptionalAttendees=Carl\n")
                   .Line(LogLine()));
    OutlookCalendar calendar;
    std::wstring id;
    // The item is at position 1 because the note N0 takes position 0: positions run over the
    // folder's items without leaving out other kinds.
    Record read = ReadAt(calendar, 1, id);
    ASSERT_EQ(id, L"A1");
    Record parsed = SentBack(calendar, read.get());
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->hasRecurrence, 1);
    parsed->subject = L"Standup, renamed";
    // The three fields are emptied by hand to make the record look like one parsed from a text
    // that does not carry them. For a rewrite, empty means not known, not delete.
    parsed->categories.clear();
    parsed->resources.clear();
    parsed->netShowUrl.clear();
    ClearLog();
    EXPECT_EQ(calendar.WriteItem(parsed.get(), nullptr, "A1"), L"A1");
    EXPECT_EQ(CountCalls("ClearRecurrencePattern"), 0u);
    // Reads and puts of a property are logged under the same name, so a second RecurrenceType here
    // would mean that the rule had been written again.
    EXPECT_EQ(CountCalls("RecurrenceType"), 1u); // the comparison's read only
    for (const char* kept : {"Categories", "Resources", "NetShowURL", "Organizer", "RequiredAttendees",
                             "OptionalAttendees"})
        EXPECT_EQ(CountCalls(kept), 0u) << kept;
    EXPECT_EQ(StoredValue("A1", "Subject"), "Standup, renamed");
    EXPECT_EQ(StoredValue("A1", "RecurrencePattern.Exceptions"), "45362");
    EXPECT_EQ(StoredValue("A1", "Categories"), "Work");
    EXPECT_EQ(StoredValue("A1", "Resources"), "Room 4");
    EXPECT_EQ(StoredValue("A1", "NetShowURL"), "http://show");
    EXPECT_EQ(StoredValue("A1", "RequiredAttendees"), "Bea");

    // One differing field is enough to make the rule a changed one. The pattern is then cleared
    // and built anew, and the stored exception goes with the old pattern, which StoredValue shows
    // as "-".
    parsed->recurrence.interval = 2;
    ClearLog();
    EXPECT_EQ(calendar.WriteItem(parsed.get(), nullptr, "A1"), L"A1");
    EXPECT_EQ(CountCalls("ClearRecurrencePattern"), 1u);
    EXPECT_EQ(StoredValue("A1", "RecurrencePattern.Interval"), "2");
    EXPECT_EQ(StoredValue("A1", "RecurrencePattern.Exceptions"), "-");

    // The same record is used on, so this write meets the series with interval 2 from the step
    // before and turns it into a single appointment.
    parsed->hasRecurrence = 0;
    ClearLog();
    EXPECT_EQ(calendar.WriteItem(parsed.get(), nullptr, "A1"), L"A1");
    EXPECT_EQ(CountCalls("ClearRecurrencePattern"), 2u);
    EXPECT_EQ(StoredValue("A1", "IsRecurring"), "false");
    EXPECT_EQ(StoredValue("A1", "RecurrencePattern.RecurrenceType"), "-");
}

// A series whose rule the read could not read, edited on the phone and written back, keeps
// its pattern and its exceptions: the write neither clears it nor writes a rule over it.
TEST_F(OutlookCalendarStore, SeriesWithAnUnreadRuleKeepsItsRecurrence)
{
    // The first three faults give a record marked as recurring, the last one a record marked as
    // single, as RecurrenceRead shows. The write must leave the series alone in both cases, so it
    // cannot go by the record's mark alone.
    for (const char* fault : {"fault Interval E_FAIL", "fault RecurrenceType E_FAIL",
                              "fault GetRecurrencePattern null", "fault RecurrenceState E_FAIL"}) {
        SCOPED_TRACE(fault);
        WriteStore(StoreText().Folder(9).Item("appointment", "A1", kWeekly).Line(fault).Line(LogLine()));
        OutlookCalendar calendar;
        std::wstring id;
        Record read = ReadAt(calendar, 0, id);
        ASSERT_EQ(id, L"A1");
        Record parsed = SentBack(calendar, read.get());
        ASSERT_TRUE(parsed);
        parsed->subject = L"Standup, moved";
        // Writes once with the mark as it came back and once with 0, the value that clears a
        // readable series. The list is built before the loop runs, so the assignment in the body
        // does not change its values.
        for (int32_t has : {parsed->hasRecurrence, 0}) {
            parsed->hasRecurrence = has;
            ClearLog();
            EXPECT_EQ(calendar.WriteItem(parsed.get(), nullptr, "A1"), L"A1");
            EXPECT_EQ(CountCalls("ClearRecurrencePattern"), 0u) << has;
            EXPECT_EQ(StoredValue("A1", "Subject"), "Standup, moved");
            EXPECT_EQ(StoredValue("A1", "IsRecurring"), "true");
            EXPECT_EQ(StoredValue("A1", "RecurrencePattern.DayOfWeekMask"), "42");
            EXPECT_EQ(StoredValue("A1", "RecurrencePattern.Exceptions"), "45362");
        }
    }
}

// The item to rewrite or delete is looked up by id and must be an appointment of the store
// folder: a note, a contact, an appointment elsewhere or an unknown id are answered with the id
// and left as they are; the deletion of an unknown id raises Outlook's error; VTODO parses to
// NULL.
TEST_F(OutlookCalendarStore, LookUpDeleteAndParse)
{
    // Folder 9 holds a note beside the appointment, to tell the check of the kind from the check
    // of the folder. X1 is an appointment but lies in folder 101, so only the comparison of its
    // parent with the store folder can refuse it.
    StoreText store;
    store.Folder(9).Item("note", "N1", "Body=n\n").Item("appointment", "A1", "Subject=mine\n");
    store.Folder(10).Item("contact", "C1", "LastName=Berg\n");
    store.Folder(101).Item("appointment", "X1", "Subject=elsewhere\n");
    store.text = "folder 101 1\n" + store.text;
    WriteStore(store.Line(LogLine()));
    OutlookCalendar calendar;
    // Each id is refused at a step of ItemOfStoreFolder: NOPE already fails in GetItemFromID, N1
    // and C1 are not appointments, a1 differs from the item's own id in letter case, and X1 has
    // another parent. WriteTarget then answers false, and GoneAnswer sets the flag after
    // LookUpItem has found nothing either.
    for (const char* id : {"NOPE", "a1", "N1", "C1", "X1"}) {
        CalendarRecord r = NewRecord();
        ClearLog();
        // Starts at 0 for each id, so kItemGone can only come from this write and not from the one
        // before.
        int flags = 0;
        EXPECT_EQ(calendar.WriteItem(&r, &flags, id), L"") << id;
        EXPECT_EQ(flags, kItemGone) << id;
        EXPECT_EQ(CountCalls("Save"), 0u) << id;
    }
    CalendarRecord r = NewRecord();
    EXPECT_EQ(calendar.WriteItem(&r, nullptr, "A1"), L"A1");
    EXPECT_EQ(StoredValue("A1", "Subject"), "Plan");

    for (const char* other : {"N1", "C1", "X1"})
        EXPECT_EQ(calendar.DeleteItem(other), kItemGone) << other;
    EXPECT_EQ(StoredValue("C1", "LastName"), "Berg");
    EXPECT_EQ(StoredValue("X1", "Subject"), "elsewhere");
    // The note counts as well: CountItems gives the size of the folder, whatever the kinds of its
    // items. After A1 is deleted below, N1 is the one left.
    EXPECT_EQ(calendar.CountItems(), 2);
    // No error leaves the call for an unknown id. DeleteFromStoreFolder turns kNotFound and
    // kInvalidArgument into kItemGone, since an item that no longer exists needs no deletion.
    EXPECT_EQ(calendar.DeleteItem("NOPE"), kItemGone);
    EXPECT_EQ(calendar.DeleteItem("A1"), 0);
    EXPECT_EQ(calendar.CountItems(), 1);

    EXPECT_EQ(calendar.ParseVObject("BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VTODO\r\nSUMMARY:x\r\nEND:VTODO\r\n"
                                    "END:VCALENDAR\r\n"),
              nullptr);
    // Kept as a raw pointer so that FreeRecord, the store's own way of releasing a record, is used
    // here; wrapping it in a Record as well would free it twice.
    void* event = calendar.ParseVObject("BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\nSUMMARY:Talk\r\n"
                                        "END:VEVENT\r\nEND:VCALENDAR\r\n");
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(static_cast<CalendarRecord*>(event)->subject, L"Talk");
    calendar.FreeRecord(event);
}

// Outlook takes VARIANT_TRUE and VARIANT_FALSE only; the stand-in refuses any other VT_BOOL.
TEST_F(OutlookCalendarStore, FlagPutsTakeOnlyTrueAndFalse)
{
    WriteStore(StoreText().Folder(9).Item("appointment", "A1"));
    const olmodel::Items items = StandInFolder(9).GetItems();
    const olmodel::DispatchRef item = items.Item(1);
    // Built by hand because the model's Variant::Flag would give a proper flag. VARIANT_TRUE is
    // -1, with all bits set, so the 1 that C++ makes of true is neither of the two accepted
    // values.
    VARIANT one;
    VariantInit(&one);
    one.vt = VT_BOOL;
    one.boolVal = 1;
    try {
        item.Put(L"_AppointmentItem", L"AllDayEvent", one);
        ADD_FAILURE() << "taken";
    } catch (const ComError& error) {
        EXPECT_EQ(uint32_t(error.Code()), uint32_t(DISP_E_TYPEMISMATCH));
    }
    item.Put(L"_AppointmentItem", L"AllDayEvent", olmodel::Variant::Flag(true));
    EXPECT_EQ(item.GetFlag(L"_AppointmentItem", L"AllDayEvent"), -1);
    app_.Reset();
}

} // namespace
