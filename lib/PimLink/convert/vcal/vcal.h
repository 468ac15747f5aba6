#pragma once
// CalendarRecord to vCalendar 1.0 text (one VEVENT) and back.

#include "records/calendar_record.h"
#include "convert/iconvert.h"

class VCal : public IConvert {
public:
    VCal() = default;
    explicit VCal(const char* text) { LoadText(text, 1); }

    // record: a CalendarRecord. Leaves the vCalendar in m_text; 1.
    int WriteVObject(void* record) override;
    // record: a cleared CalendarRecord. 1, or 0 for a to-do item (the record is untouched).
    int ReadVObject(void* record) override;
};
