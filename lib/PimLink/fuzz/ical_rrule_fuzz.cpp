// RRULE values on arbitrary text: the line BuildRRule writes reads back as a rule, and the
// mapping through a calendar record and back holds.
#include "records/calendar_record.h"
#include "convert/ical/ical_model.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

std::string Value(const std::wstring& line)
{
    // "RRULE:" ... CR LF
    return std::string(line.begin() + 6, line.end() - 2);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const ICalRecurrence rule = ParseRRule(text.c_str());
    if (rule.frequency == FREQ_NONE)
        return 0;
    std::wstring line;
    BuildRRule(rule, line);
    if (ParseRRule(Value(line).c_str()).frequency == FREQ_NONE)
        __builtin_trap();

    CalendarRecord record;
    RecurrenceToRecord(rule, 40330.34, 40330.38, record);
    ICalRecurrence back;
    RecurrenceFromRecord(record, back);
    if (back.frequency != FREQ_NONE) {
        BuildRRule(back, line);
        if (ParseRRule(Value(line).c_str()).frequency == FREQ_NONE)
            __builtin_trap();
    }
    return 0;
}
