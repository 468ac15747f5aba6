// The vCalendar reader on arbitrary text, and the writer on what it read.
#include "convert/vcal/vcal.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    VCal converter(text.c_str());
    CalendarRecord record;
    if (converter.ReadVObject(&record)) {
        VCal writer;
        writer.WriteVObject(&record);
    }
    return 0;
}
