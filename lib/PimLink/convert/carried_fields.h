#pragma once
// What each vObject text carries of its record: the fields the format's reader fills from a
// peer's text. A peer's rewrite of an item changes only these, and of them only those whose
// line the peer's text held (a line present but empty clears its field; a line missing keeps
// it, as a phone leaves out what it does not keep). The engine puts them over the item's own
// record, read from its store, so every other field keeps what the store holds. A field added
// to a record is kept unless it is listed here.

#include "records/calendar_record.h"
#include "records/contact_record.h"
#include "records/note_record.h"

#include <vector>

namespace carried {

// One carried field: its member's name, its place in a record and its type (std::wstring,
// PimSystemTime, int32_t, DATE, CalendarRecurrence).
enum class FieldKind { Text, Day, Number, Moment, Rule };
struct CarriedField {
    const char* name;
    const void* field;
    FieldKind kind;
};

// Puts the fields a vCard carries and held from `parsed` over `stored`, with its marks.
void VCardFieldsOver(const ContactRecord& parsed, ContactRecord& stored);

// Every field a vCard carries, in `record`; so for a vCalendar event below.
std::vector<CarriedField> VCardFields(const ContactRecord& record);
// Whether `field`, a member of `record`, is one a vCard carries.
bool VCardCarries(const ContactRecord& record, const void* field);
// Whether `field` is carried and its line was held by the text `record` was read from.
bool VCardHeld(const ContactRecord& record, const void* field);
// Whether a contact store's write puts `field`, a member of `record`: over an existing item
// only what the text held; into a new item all but an empty text the text did not hold, which
// keeps the store's default (a File As or a display name the store makes from the name).
bool VCardPuts(const ContactRecord& record, const void* field, bool isNew, bool isEmptyText);
// The reader's mark: the text holds the line of `field`, a carried member of `record`.
void VCardHolds(ContactRecord& record, const void* field);

// Puts the fields a vCalendar event carries and held from `parsed` over `stored`, with its
// marks: the categories, resources, URL, sensitivity, attendees and the store's own fields
// stay as stored. A series is one when the text held a rule: no rule, a single event.
void VCalendarFieldsOver(const CalendarRecord& parsed, CalendarRecord& stored);
bool VCalendarHeld(const CalendarRecord& record, const void* field);
std::vector<CarriedField> VCalendarFields(const CalendarRecord& record);
void VCalendarHolds(CalendarRecord& record, const void* field);

// A vNote carries its body and categories.
bool VNoteHeld(const NoteRecord& record, const void* field);
void VNoteHolds(NoteRecord& record, const void* field);

} // namespace carried
