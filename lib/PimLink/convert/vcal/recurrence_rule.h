#pragma once
// A calendar item's recurrence pattern as the value of a vCalendar 1.0 RRULE property
// ("D2 #10", "W1 MO WE #0", "MP1 2+ TU #0", "YM1 6  MD1 15 ", ...) and back.

#include "records/calendar_record.h"

#include <string>

// Sets `rule` to the rule text of the pattern; empty for a type it cannot express.
void FormatRecurrenceRule(const CalendarRecurrence& pattern, std::wstring& rule);

// Reads a rule into the pattern; what the text does not mention keeps its value.
// Null does nothing.
void ParseRecurrenceRule(const char* text, CalendarRecurrence& pattern);

// The first word of the rule that reads as a date-time, taken as UTC and converted to
// local time; 0 when there is none.
DATE FindRuleEndDate(const std::wstring& rule);

// yyyymmddThhmmssZ, the year unpadded
std::wstring FormatRuleEndDate(DATE date);
