#include "outlook/outlook_stores.h"

#include "records/calendar_record.h"
#include "convert/carried_fields.h"
#include "convert/vcal/calendar_vobject.h"
#include "convert/vcal/vcal.h"
#include "store_classes.h"

#include "btcoreapi/app_debug.h"

#include <cmath>
#include <memory>

// A named namespace: the stores build as one unity source, where the contact store's row
// types would meet these.
namespace calendarstore {

using olmodel::Item;

const long kOlAppointmentItem = 1;
const long kOlSave = 0;

enum class Form { Text, Flag, Number, Date };

// One property of a read: its name, its rule and the field it goes to.
template <class Record>
struct Row {
    const wchar_t* property;
    Form form;
    std::wstring Record::*text;
    int32_t Record::*number;
    DATE Record::*date;
};

template <class Record>
constexpr Row<Record> TextRow(const wchar_t* p, std::wstring Record::*f)
{
    return {p, Form::Text, f, nullptr, nullptr};
}
template <class Record>
constexpr Row<Record> FlagRow(const wchar_t* p, int32_t Record::*f) { return {p, Form::Flag, nullptr, f, nullptr}; }
template <class Record>
constexpr Row<Record> NumberRow(const wchar_t* p, int32_t Record::*f) { return {p, Form::Number, nullptr, f, nullptr}; }
template <class Record>
constexpr Row<Record> DateRow(const wchar_t* p, DATE Record::*f) { return {p, Form::Date, nullptr, nullptr, f}; }

using C = CalendarRecord;
const Row<C> kAppointmentRows[] = {
    TextRow<C>(L"Mileage", &C::mileage),
    TextRow<C>(L"BillingInformation", &C::billingInformation),
    TextRow<C>(L"ConversationTopic", &C::conversationTopic),
    FlagRow<C>(L"Saved", &C::saved),
    TextRow<C>(L"Companies", &C::companies),
    FlagRow<C>(L"IsOnlineMeeting", &C::isOnlineMeeting),
    TextRow<C>(L"Categories", &C::categories),
    TextRow<C>(L"NetMeetingServer", &C::netMeetingServer),
    TextRow<C>(L"NetMeetingOrganizerAlias", &C::netMeetingOrganizerAlias),
    FlagRow<C>(L"NetMeetingAutoStart", &C::netMeetingAutoStart),
    NumberRow<C>(L"NetMeetingType", &C::netMeetingType),
    FlagRow<C>(L"ConferenceServerAllowExternal", &C::conferenceServerAllowExternal),
    TextRow<C>(L"NetMeetingDocPathName", &C::netMeetingDocPathName),
    TextRow<C>(L"NetShowURL", &C::netShowUrl),
    NumberRow<C>(L"Importance", &C::importance),
    // goes into the record only: nothing here traces or logs a value
    TextRow<C>(L"ConferenceServerPassword", &C::conferenceServerPassword),
    TextRow<C>(L"MessageClass", &C::messageClass),
    NumberRow<C>(L"OutlookInternalVersion", &C::outlookInternalVersion),
    TextRow<C>(L"OutlookVersion", &C::outlookVersion),
    FlagRow<C>(L"IsConflict", &C::isConflict),
    TextRow<C>(L"Body", &C::body),
    NumberRow<C>(L"Sensitivity", &C::sensitivity),
    TextRow<C>(L"Subject", &C::subject),
    FlagRow<C>(L"AutoResolvedWinner", &C::autoResolvedWinner),
    NumberRow<C>(L"DownloadState", &C::downloadState),
    NumberRow<C>(L"ReminderMinutesBeforeStart", &C::reminderMinutesBeforeStart),
    FlagRow<C>(L"ReminderSet", &C::reminderSet),
    TextRow<C>(L"ConversationIndex", &C::conversationIndex),
    NumberRow<C>(L"MarkForDownload", &C::markForDownload),
    NumberRow<C>(L"BusyStatus", &C::busyStatus),
    TextRow<C>(L"Resources", &C::resources),
    TextRow<C>(L"OptionalAttendees", &C::optionalAttendees),
    TextRow<C>(L"Organizer", &C::organizer),
    FlagRow<C>(L"NoAging", &C::noAging),
    NumberRow<C>(L"Size", &C::size),
    DateRow<C>(L"End", &C::end),
    TextRow<C>(L"Location", &C::location),
    DateRow<C>(L"Start", &C::start),
    NumberRow<C>(L"InternetCodepage", &C::internetCodepage),
    TextRow<C>(L"MeetingWorkspaceURL", &C::meetingWorkspaceUrl),
    NumberRow<C>(L"Duration", &C::duration),
    FlagRow<C>(L"AllDayEvent", &C::allDayEvent),
    NumberRow<C>(L"MeetingStatus", &C::meetingStatus),
    NumberRow<C>(L"ResponseStatus", &C::responseStatus),
    DateRow<C>(L"CreationTime", &C::created),
    FlagRow<C>(L"ReminderOverrideDefault", &C::reminderOverrideDefault),
    DateRow<C>(L"LastModificationTime", &C::lastModified),
    FlagRow<C>(L"ReminderPlaySound", &C::reminderPlaySound),
    TextRow<C>(L"ReminderSoundFile", &C::reminderSoundFile),
    FlagRow<C>(L"UnRead", &C::unread),
    TextRow<C>(L"EntryID", &C::entryId),
    DateRow<C>(L"ReplyTime", &C::replyTime),
    NumberRow<C>(L"RecurrenceState", &C::recurrenceState),
    FlagRow<C>(L"IsRecurring", &C::isRecurring),
    FlagRow<C>(L"ResponseRequested", &C::responseRequested),
    TextRow<C>(L"RequiredAttendees", &C::requiredAttendees),
};

using P = CalendarRecurrence;
const Row<P> kPatternRows[] = {
    NumberRow<P>(L"DayOfMonth", &P::dayOfMonth),
    NumberRow<P>(L"DayOfWeekMask", &P::dayOfWeekMask),
    NumberRow<P>(L"Duration", &P::duration),
    DateRow<P>(L"EndTime", &P::endTime),
    NumberRow<P>(L"Instance", &P::instance),
    NumberRow<P>(L"Interval", &P::interval),
    NumberRow<P>(L"MonthOfYear", &P::monthOfYear),
    FlagRow<P>(L"NoEndDate", &P::noEndDate),
    NumberRow<P>(L"Occurrences", &P::occurrences),
    DateRow<P>(L"PatternEndDate", &P::patternEndDate),
    DateRow<P>(L"PatternStartDate", &P::patternStartDate),
    NumberRow<P>(L"RecurrenceType", &P::recurrenceType),
    FlagRow<P>(L"Regenerate", &P::regenerate),
    DateRow<P>(L"StartTime", &P::startTime),
};

// One guarded read; false when it failed (E_ABORT goes on).
template <class Record>
bool ReadRow(const Row<Record>& row, const Item& item, Record& record)
{
    return GuardedRead([&] {
        switch (row.form) {
        case Form::Text: record.*row.text = item.Text(row.property); return;
        case Form::Flag: record.*row.number = item.Flag(row.property); return;
        case Form::Number: record.*row.number = item.Long(row.property); return;
        case Form::Date: record.*row.date = item.Date(row.property); return;
        }
    });
}

// A pattern without an end time gets the start's time of day plus the duration, on day 0.
// NaN compares false and so never completes.
void CompleteEndTime(CalendarRecurrence& r)
{
    if (!(r.endTime < 0.0 && r.startTime > 0.0 && r.duration > 0))
        return;
    SYSTEMTIME sum{};
    if (!VariantTimeToSystemTime(r.startTime + r.duration / 1440.0, &sum))
        return;
    SYSTEMTIME day0{};
    day0.wYear = 1899;
    day0.wMonth = 12;
    day0.wDay = 30;
    day0.wHour = sum.wHour;
    day0.wMinute = sum.wMinute;
    day0.wSecond = sum.wSecond;
    DATE end = 0;
    if (SystemTimeToVariantTime(&day0, &end))
        r.endTime = end;
}

// Reads the pattern of a recurring appointment whose state is not 0; HasRecurrencePattern is 1
// once its reads have run, whatever each gave. False for a series whose rule Outlook did not
// give in full (state unread or 0, no pattern object, its type or interval unread, or the
// recurrence asked in vain): what went out for it is no rule to write back over the series.
bool ReadRecurrence(const Item& item, CalendarRecord& record)
{
    try {
        if (!item.Flag(L"IsRecurring"))
            return true;
        const olmodel::DispatchRef pattern = item.Object(L"GetRecurrencePattern");
        if (record.recurrenceState == 0)
            return false;
        const Item view(pattern, olmodel::kRecurrencePattern);
        bool known = bool(pattern);
        for (const Row<P>& row : kPatternRows) {
            const bool read = ReadRow(row, view, record.recurrence);
            if (row.number == &P::recurrenceType || row.number == &P::interval)
                known = known && read;
        }
        CompleteEndTime(record.recurrence);
        record.hasRecurrence = 1;
        return known;
    } catch (const ComError& error) {
        if (error.Code() == kAbortCode)
            throw;
    }
    return false;
}

// Hands over a cleared record, reads every row and the pattern, closes the appointment; its
// EntryID, or the empty text when E_ABORT ended the reading (no Close then). An appointment
// whose rule cannot be had goes on as read, so one odd item never stops the listing.
std::wstring ReadAppointment(const Item& item, void** outRecord)
{
    auto* record = new CalendarRecord();
    *outRecord = record;
    try {
        for (const Row<C>& row : kAppointmentRows)
            ReadRow(row, item, *record);
        if (!ReadRecurrence(item, *record))
            AppDebugTraceA("[outlook calendar] a series whose rule is not read in full\r\n");
    } catch (const ComError& error) {
        if (error.Code() == kAbortCode)
            return {};
    }
    item.Close(kOlSave);
    return record->entryId;
}

// A series the read could not read: its pattern is left as Outlook holds it.
bool SeriesUnread(const Item& item)
{
    CalendarRecord now;
    for (const Row<C>& row : kAppointmentRows)
        if (row.number == &C::recurrenceState)
            ReadRow(row, item, now);
    return !ReadRecurrence(item, now);
}

bool SameDay(DATE a, DATE b) { return std::floor(a) == std::floor(b); }

long SecondOfDay(DATE date)
{
    const double fraction = std::fabs(date - std::trunc(date));
    return std::lround(fraction * 86400.0) % 86400;
}

// Whether the appointment's pattern already is the record's, by every value the write would
// put. Then the write leaves it alone and keeps the series' exceptions.
bool PatternUnchanged(const Item& item, const CalendarRecurrence& wanted)
{
    CalendarRecurrence now{};
    try {
        if (!item.Flag(L"IsRecurring"))
            return false;
        const olmodel::DispatchRef pattern = item.Object(L"GetRecurrencePattern");
        if (!pattern)
            return false;
        const Item view(pattern, olmodel::kRecurrencePattern);
        for (const Row<P>& row : kPatternRows) {
            if (!ReadRow(row, view, now))
                return false;
        }
    } catch (const ComError& error) {
        if (error.Code() == kAbortCode)
            throw;
        return false;
    }
    const int32_t type = wanted.recurrenceType;
    const bool byDay = type == 2 || type == 3 || type == 5 || type == 6;
    if (now.recurrenceType != type)
        return false;
    if ((type == 0 || byDay) && wanted.instance != 0 && now.instance != wanted.instance)
        return false;
    if ((type == 1 || (byDay && wanted.dayOfWeekMask != 0)) && now.dayOfWeekMask != wanted.dayOfWeekMask)
        return false;
    if (byDay && wanted.dayOfWeekMask == 0 && now.dayOfMonth != wanted.dayOfMonth)
        return false;
    if ((type == 5 || type == 6) && now.monthOfYear != wanted.monthOfYear)
        return false;
    if ((now.noEndDate != 0) != (wanted.noEndDate != 0) || !SameDay(now.patternStartDate, wanted.patternStartDate))
        return false;
    if (wanted.interval != 0 && now.interval != wanted.interval)
        return false;
    if (wanted.patternEndDate != 0.0 ? !SameDay(now.patternEndDate, wanted.patternEndDate)
                                     : wanted.occurrences != 0 && now.occurrences != wanted.occurrences)
        return false;
    return SecondOfDay(now.startTime) == SecondOfDay(wanted.startTime) &&
           SecondOfDay(now.endTime) == SecondOfDay(wanted.endTime);
}

struct AppointmentWrite {
    const Item& item;
    const CalendarRecord& record;
    bool existing;

    void Text(const wchar_t* property, const std::wstring& text) const
    {
        GuardedPut([&] { item.PutText(property, text); });
    }
    // what our vCalendar never carries is the appointment's own: a phone's value goes only
    // into a new one
    void TextKept(const wchar_t* property, const std::wstring& text) const
    {
        if (!existing)
            Text(property, text);
    }
    void Date(const wchar_t* property, DATE date) const
    {
        if (date != 0.0)
            GuardedPut([&] { item.PutDate(property, date); });
    }

    void Pattern() const
    {
        const CalendarRecurrence& r = record.recurrence;
        if (existing && (PatternUnchanged(item, r) || SeriesUnread(item)))
            return;
        item.Call(L"ClearRecurrencePattern");
        const olmodel::DispatchRef object = item.Object(L"GetRecurrencePattern");
        if (!object)
            return;
        const Item pattern(object, olmodel::kRecurrencePattern);
        auto put = [&](const wchar_t* property, long value) { GuardedPut([&] { pattern.PutLong(property, value); }); };
        auto putDate = [&](const wchar_t* property, DATE value) {
            GuardedPut([&] { pattern.PutDate(property, value); });
        };
        put(L"RecurrenceType", r.recurrenceType);
        switch (r.recurrenceType) {
        case 0:
            if (r.instance)
                put(L"Instance", r.instance);
            break;
        case 1: put(L"DayOfWeekMask", r.dayOfWeekMask); break;
        case 2:
        case 3:
            if (r.instance)
                put(L"Instance", r.instance);
            r.dayOfWeekMask ? put(L"DayOfWeekMask", r.dayOfWeekMask) : put(L"DayOfMonth", r.dayOfMonth);
            break;
        case 5:
        case 6:
            put(L"MonthOfYear", r.monthOfYear);
            r.dayOfWeekMask ? put(L"DayOfWeekMask", r.dayOfWeekMask) : put(L"DayOfMonth", r.dayOfMonth);
            if (r.instance)
                put(L"Instance", r.instance);
            break;
        default: break;
        }
        GuardedPut([&] { pattern.PutFlag(L"NoEndDate", r.noEndDate != 0); });
        putDate(L"PatternStartDate", r.patternStartDate);
        if (r.interval)
            put(L"Interval", r.interval);
        if (r.patternEndDate != 0.0)
            putDate(L"PatternEndDate", r.patternEndDate);
        else if (r.occurrences)
            put(L"Occurrences", r.occurrences);
        putDate(L"StartTime", r.startTime);
        putDate(L"EndTime", r.endTime);
        if (record.duration)
            put(L"Duration", record.duration);
    }

    // a rewrite puts only what the phone's text held: what it left out stays as stored, even
    // where the item's own record could not be read
    bool Puts(const void* field) const { return !existing || carried::VCalendarHeld(record, field); }

    void PutAll() const
    {
        const bool ruleHeld = Puts(&record.recurrence);
        // a series the read could not read is neither cleared nor written over
        const bool keepSeries = existing && !record.hasRecurrence && SeriesUnread(item);
        if (ruleHeld && !record.hasRecurrence && !keepSeries)
            item.Call(L"ClearRecurrencePattern");
        if (Puts(&record.body))
            Text(L"Body", record.body);
        TextKept(L"Categories", record.categories);
        // a phone that gives no priority leaves the appointment's
        if (Puts(&record.importance))
            GuardedPut([&] { item.PutLong(L"Importance", record.importance); });
        if (Puts(&record.location))
            Text(L"Location", record.location);
        // an appointment of a custom form keeps its class: the vCalendar carries none
        TextKept(L"MessageClass", L"IPM.Appointment");
        TextKept(L"NetShowURL", record.netShowUrl);
        Date(L"ReplyTime", record.replyTime);
        TextKept(L"Resources", record.resources);
        if (Puts(&record.start))
            Date(L"Start", record.start);
        // an all-day item ends at the midnight after its last day, and its days alone say
        // how long it lasts
        if (Puts(&record.end))
            Date(L"End", record.allDayEvent && record.end != 0 ? AllDayEnd(record.start, record.end) : record.end);
        if (record.duration && !record.allDayEvent && Puts(&record.duration))
            GuardedPut([&] { item.PutLong(L"Duration", record.duration); });
        if (Puts(&record.subject))
            Text(L"Subject", record.subject);
        if (ruleHeld) {
            if (record.hasRecurrence)
                Pattern();
            else if (!keepSeries)
                item.Call(L"ClearRecurrencePattern");
        }
        if (Puts(&record.reminderSet)) {
            if (record.reminderMinutesBeforeStart || record.hasAlarm) {
                GuardedPut([&] { item.PutLong(L"ReminderMinutesBeforeStart", record.reminderMinutesBeforeStart); });
                GuardedPut([&] { item.PutFlag(L"ReminderSet", true); });
            } else {
                GuardedPut([&] { item.PutFlag(L"ReminderSet", false); });
            }
        }
        if (Puts(&record.allDayEvent))
            GuardedPut([&] { item.PutFlag(L"AllDayEvent", record.allDayEvent != 0); });
        GuardedPut([&] { item.PutFlag(L"UnRead", false); });
    }
};

} // namespace calendarstore

OutlookCalendar::OutlookCalendar()
    : OutlookStore(9, L"outlookcalendar.snap", OnSnapFailure::RunClosed, {&olmodel::kAppointmentItem})
{
}

// The appointment at a position; a position at or past the count, or an item that is no
// appointment, gives the empty id and no record.
std::wstring OutlookCalendar::ReadItem(unsigned index, void** outRecord)
{
    if (!StoreFolder)
        return {};
    const olmodel::DispatchRef appointment = ItemAtPosition(index).Query(*olmodel::kAppointmentItem.iid);
    if (!appointment)
        return {};
    return calendarstore::ReadAppointment(olmodel::Item(appointment, olmodel::kAppointmentItem), outRecord);
}

std::wstring OutlookCalendar::ReadItemById(const char* itemId, void** outRecord)
{
    const olmodel::Item item = ItemForReadById(itemId, calendarstore::kOlAppointmentItem, olmodel::kAppointmentItem);
    return item ? calendarstore::ReadAppointment(item, outRecord) : std::wstring();
}

bool OutlookCalendar::CarryParsedOver(const void* parsed, void* stored)
{
    carried::VCalendarFieldsOver(*static_cast<const CalendarRecord*>(parsed), *static_cast<CalendarRecord*>(stored));
    return true;
}

// Answers only an id read from Outlook after the save; an id that names no appointment of
// the folder is answered gone, with nothing written.
std::wstring OutlookCalendar::WriteItem(void* recordPointer, int* flags, const char* existingId)
{
    if (!StoreFolder || !recordPointer)
        return {};
    auto& record = *static_cast<CalendarRecord*>(recordPointer);
    olmodel::Item item;
    if (!WriteTarget(existingId, calendarstore::kOlAppointmentItem, olmodel::kAppointmentItem, item))
        return GoneAnswer(existingId, flags);
    if (!item)
        return {};
    const bool existing = existingId != nullptr;
    return PutSaveClose(item, record.entryId, !existing,
                        [&] { calendarstore::AppointmentWrite{item, record, existing}.PutAll(); });
}

int OutlookCalendar::DeleteItem(const char* itemId) { return DeleteFromStoreFolder(itemId, olmodel::kAppointmentItem); }

// NULL for a to-do, which the calendar does not take.
void* OutlookCalendar::ParseVObject(const char* text)
{
    auto record = std::make_unique<CalendarRecord>();
    VCal converter(text ? text : "");
    if (!converter.ReadVObject(record.get()))
        return nullptr;
    return record.release();
}

char* OutlookCalendar::FormatVObject(void* record)
{
    return record ? FormatCalendarVObject(*static_cast<const CalendarRecord*>(record)) : nullptr;
}

void OutlookCalendar::FreeRecord(void* record) { FreeCalendarRecord(static_cast<CalendarRecord*>(record)); }

IOutLook* NewOutlookCalendar()
{
    return NewStoreOrNone([] { return new OutlookCalendar(); });
}
