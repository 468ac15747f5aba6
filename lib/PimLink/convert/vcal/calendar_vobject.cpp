#include "convert/vcal/calendar_vobject.h"

#include "convert/vcal/vcal.h"

#include <cstring>

CalendarRecord* ParseCalendarVObject(const char* text)
{
    VCal converter(text);
    auto* record = new CalendarRecord;
    *record = CalendarRecord();
    if (converter.ReadVObject(record) == 0) {
        FreeCalendarRecord(record);
        return nullptr;
    }
    return record;
}

char* FormatCalendarVObject(const CalendarRecord& record)
{
    VCal converter;
    converter.WriteVObject(const_cast<CalendarRecord*>(&record));
    const char* text = converter.m_text ? converter.m_text.get() : "";
    const size_t length = std::strlen(text);
    char* copy = new char[length + 1]();
    std::memcpy(copy, text, length);
    return copy;
}

void FreeVObjectText(char* text) { delete[] text; }
