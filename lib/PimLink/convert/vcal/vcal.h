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
    // record: a cleared CalendarRecord. 1, or 0 for a to-do item or a text that is not one
    // vCalendar (the record is untouched). Its times take the forms of vcal_times.h.
    int ReadVObject(void* record) override;
};
