#pragma once
// What each vObject text carries of its record: the fields the format's reader fills from a
// peer's text. A peer's rewrite of an item changes only these; the engine puts them over the
// item's own record, read from its store, so every other field (one the text never held)
// keeps what the store holds. A field added to a record is kept unless it is listed here.

#include "records/calendar_record.h"
#include "records/contact_record.h"

namespace carried {

// Puts the fields a vCard carries from `parsed` over `stored`.
void VCardFieldsOver(const ContactRecord& parsed, ContactRecord& stored);

// Whether `field`, a member of `record`, is one a vCard carries.
bool VCardCarries(const ContactRecord& record, const void* field);

// Puts the fields a vCalendar event carries from `parsed` over `stored`: the categories,
// resources, URL, sensitivity, attendees and the store's own fields stay as stored.
void VCalendarFieldsOver(const CalendarRecord& parsed, CalendarRecord& stored);

} // namespace carried
