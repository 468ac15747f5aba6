/*
 * Sets up and frees calendar records and works out where recurrences and all-day events end. The
 * date functions turn a DATE into seconds, reason in days of 86400 seconds and convert back; if a
 * conversion fails, they return the end they were given.
 */
#include "records/calendar_record.h"

// Every creator clears the record by assignment; clearing here as well makes a
// default-constructed record that cleared state too.
CalendarRecord::CalendarRecord()
    : saved(0), isOnlineMeeting(0), netMeetingAutoStart(0), netMeetingType(0),
      conferenceServerAllowExternal(0), importance(0), outlookInternalVersion(0), downloadState(0),
      sensitivity(0), markForDownload(0), internetCodepage(0), reminderMinutesBeforeStart(0),
      reminderSet(0), autoResolvedWinner(0), busyStatus(0), noAging(0), size(0), end(0), start(0),
      isConflict(0), duration(0), allDayEvent(0), meetingStatus(0), responseStatus(0), created(0),
      reminderOverrideDefault(0), lastModified(0), reminderPlaySound(0), unread(0), replyTime(0),
      recurrenceState(0), isRecurring(0), responseRequested(0), recurrence{}, hasRecurrence(0),
      hasAlarm(0), heldByText(~uint64_t(0))
{
}

void FreeCalendarRecord(CalendarRecord* record) { delete record; }

DATE PatternLastMoment(DATE patternEnd)
{
    long long seconds;
    DATE out;
    // Only an end at midnight is moved, to the last second of its day: 2024-06-28 00:00:00 becomes
    // 23:59:59. An end with a time of day stays as it is.
    if (!DateToSeconds(patternEnd, seconds) || seconds % 86400 != 0 || !SecondsToDate(seconds + 86399, out))
        return patternEnd;
    return out;
}

DATE AllDayEnd(DATE start, DATE end)
{
    const long long kDay = 86400;
    long long startSeconds, endSeconds;
    if (!DateToSeconds(start, startSeconds) || !DateToSeconds(end, endSeconds))
        return end;
    auto midnightAtOrAfter = [](long long seconds) {
        // Division rounds toward zero, so a negative remainder takes off one day: -1 falls in day
        // -1, and the next midnight is 0.
        const long long days = seconds / kDay - (seconds % kDay < 0 ? 1 : 0);
        return (seconds == days * kDay ? days : days + 1) * kDay;
    };
    // The added second pushes a start at midnight to the next midnight, so the event lasts at
    // least a day: start and end both at May 1 00:00 give May 2 00:00.
    const long long afterStartDay = midnightAtOrAfter(startSeconds + 1);
    const long long endMidnight = midnightAtOrAfter(endSeconds);
    DATE out;
    return SecondsToDate(endMidnight > afterStartDay ? endMidnight : afterStartDay, out) ? out : end;
}
