// The iCalendar reader on arbitrary bytes; the calendar written again, as read and with
// every event from the model, reads back with the same number of events.
#include "convert/ical/ical_model.h"

#include "text/charsets.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

unsigned CountEvents(const std::string& text)
{
    ICalCalendar calendar;
    calendar.input.data = text.data();
    calendar.input.size = text.size();
    ReadICalendar(calendar);
    const unsigned count = calendar.eventCount;
    FreeICalCalendar(calendar);
    return count;
}

std::string Written(const ICalCalendar& calendar)
{
    std::wstring text;
    WriteICalendar(calendar, text);
    return WideToCharset(text, L"UTF-8");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ICalCalendar calendar;
    calendar.input.data = reinterpret_cast<const char*>(data);
    calendar.input.size = size;
    ReadICalendar(calendar);
    const unsigned count = calendar.eventCount;
    if (CountEvents(Written(calendar)) != count)
        __builtin_trap();
    for (ICalEvent* event = calendar.firstEvent; event; event = event->next) {
        event->isModified = 1;
        WriteVEvent(*event, event->ownText);
    }
    if (CountEvents(Written(calendar)) != count)
        __builtin_trap();
    FreeICalCalendar(calendar);
    return 0;
}
