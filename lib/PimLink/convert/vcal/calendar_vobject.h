#pragma once
// The vObject hooks both calendar stores share: vCalendar text to a new CalendarRecord and
// back, and the release of the text.

#include "records/calendar_record.h"

// A new record filled from the text; null when the converter refuses it (a to-do). The
// caller releases it with FreeCalendarRecord.
CalendarRecord* ParseCalendarVObject(const char* text);
// The record's vCalendar text as a new zero-terminated array; released with FreeVObjectText.
char* FormatCalendarVObject(const CalendarRecord& record);
// Null does nothing.
void FreeVObjectText(char* text);
