#pragma once
// The forms a vCalendar date-time takes, one decision for the writer and the reader alike.
// In a record every time is local; an all-day item runs from its first day's midnight to the
// midnight after its last day, both dates only (AllDayEnd).
//
// - A timed moment goes in UTC with "Z".
// - An all-day item goes in local time without "Z": its first day at 00:00:00 and its last
//   day at 23:59:59, the form phones read. Read back, the end is the midnight after it.
// - The alarm of an all-day item goes in local time without "Z".
// A time read with "Z" is UTC; a time without it is local (floating) and kept as written.

#include "records/ole_date.h"

#include <string>

namespace vcaltimes {

std::wstring UtcText(DATE local);
std::wstring LocalText(DATE local);
std::wstring AllDayStartText(DATE start);
std::wstring AllDayEndText(DATE end);

// The local time of a value, by its "Z"; false (target untouched) when it is no date.
bool ReadTime(const std::wstring& value, DATE& local);
// An all-day item's days: the start's date at midnight, the end moved to the midnight after
// (AllDayEnd). Each value that is no date leaves its target untouched.
void ReadAllDay(const std::wstring& startValue, const std::wstring& endValue, DATE& start, DATE& end);

// A value's narrow bytes as the reader's 256-byte buffers hold them (cut to 255).
std::string Narrow255(const std::wstring& value);

// The date at midnight, and the time of day on 30 December 1899, of a local time.
DATE DateOf(DATE local);
DATE TimeOf(DATE local);

} // namespace vcaltimes
