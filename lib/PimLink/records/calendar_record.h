#pragma once
// One calendar item (an appointment) on its way between a calendar store and the
// vCalendar converter. Date-times are local time; flags are 0 or non-zero (-1 from
// Outlook, 1 from the vCalendar reader).

#include "records/ole_date.h"

#include <cstdint>
#include <string>

struct CalendarRecurrence {
    int32_t dayOfMonth;     // 1 to 31; -1 the last day; other negatives count from the end
    int32_t dayOfWeekMask;  // Sunday 1, Monday 2, ... Saturday 64
    int32_t instance;       // 1 to 4, 5 the last
    int32_t interval;       // days, weeks or months (yearly types: months)
    int32_t monthOfYear;
    int32_t occurrences;    // 0 when not counted
    DATE patternEndDate;    // 0 when none
    DATE patternStartDate;
    DATE endTime;           // its time of day counts
    int32_t duration;       // minutes (Outlook only)
    int32_t noEndDate;      // -1 never ends
    int32_t recurrenceType; // 0 daily, 1 weekly, 2 monthly, 3 monthly n-th, 5 yearly, 6 yearly n-th
    int32_t regenerate;     // Outlook only
    DATE startTime;         // its time of day counts
};

class CalendarRecord {
public:
    CalendarRecord();
    CalendarRecord(const CalendarRecord& other) = default;
    CalendarRecord& operator=(const CalendarRecord& other) = default;
    ~CalendarRecord() = default;

    std::wstring priorityText;
    std::wstring mileage;
    std::wstring billingInformation;
    std::wstring conversationTopic;
    int32_t saved;
    std::wstring companies;
    int32_t isOnlineMeeting;
    std::wstring categories;
    std::wstring netMeetingServer;
    std::wstring netMeetingOrganizerAlias;
    int32_t netMeetingAutoStart;
    int32_t netMeetingType;
    int32_t conferenceServerAllowExternal;
    std::wstring netMeetingDocPathName;
    std::wstring netShowUrl;
    int32_t importance; // 0 low, 1 normal, 2 high
    std::wstring conferenceServerPassword;
    std::wstring messageClass;
    int32_t outlookInternalVersion;
    std::wstring outlookVersion;
    int32_t downloadState;
    std::wstring body;
    int32_t sensitivity;
    std::wstring subject;
    int32_t markForDownload;
    int32_t internetCodepage;
    int32_t reminderMinutesBeforeStart;
    int32_t reminderSet;
    std::wstring conversationIndex;
    int32_t autoResolvedWinner;
    int32_t busyStatus;
    std::wstring resources;
    std::wstring optionalAttendees;
    std::wstring organizer;
    int32_t noAging;
    int32_t size;
    DATE end;
    std::wstring location;
    DATE start;
    int32_t isConflict;
    std::wstring meetingWorkspaceUrl;
    int32_t duration; // minutes
    int32_t allDayEvent;
    int32_t meetingStatus;
    int32_t responseStatus;
    DATE created;
    int32_t reminderOverrideDefault;
    DATE lastModified;
    int32_t reminderPlaySound;
    std::wstring reminderSoundFile;
    int32_t unread;
    std::wstring entryId;
    DATE replyTime;
    int32_t recurrenceState;
    int32_t isRecurring;
    int32_t responseRequested;
    std::wstring requiredAttendees;
    std::wstring statusText;
    CalendarRecurrence recurrence;
    int32_t hasRecurrence; // what every writer of the recurrence looks at
    int32_t hasAlarm;      // the vCalendar text carried an alarm
    // Which carried fields the vCalendar held a line for, one bit per row of its table
    // (convert/carried_fields.cpp); every bit for a record no reader filled.
    uint64_t heldByText;
};

// An all-day item's end as every record holds it, whatever form a store or a peer gave: the
// midnight after its last day. An end with a time of day moves to the next midnight; an end
// not after the start's day is the midnight after that day. Outside the dates a DATE holds
// the end comes back as it is.
DATE AllDayEnd(DATE start, DATE end);

// The last moment a recurrence pattern's end takes in: an end at midnight names its whole
// last day (as Outlook holds it), so 23:59:59 of that day; an end with a time of day stays.
DATE PatternLastMoment(DATE patternEnd);

// The calendar stores' FreeRecord: null does nothing.
void FreeCalendarRecord(CalendarRecord* record);
