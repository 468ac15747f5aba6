#include "convert/carried_fields.h"

#include <cstddef>
#include <iterator>

namespace carried {

namespace {

template <class Record>
struct Field {
    void (*copy)(const Record& from, Record& to);
    const void* (*of)(const Record& record);
};

#define CARRIED(Record, member)                                                                \
    Field<Record>                                                                              \
    {                                                                                          \
        [](const Record& from, Record& to) { to.member = from.member; },                       \
            [](const Record& r) -> const void* { return &r.member; }                           \
    }
#define CONTACT(member) CARRIED(ContactRecord, member)
#define EVENT(member) CARRIED(CalendarRecord, member)

// what our vCard reader fills; the address kinds, the texts Outlook composes, the display
// names, sensitivity, language, categories and the numbers no card line names are not here
const Field<ContactRecord> kVCardFields[] = {
    CONTACT(firstName), CONTACT(middleName), CONTACT(lastName), CONTACT(suffix), CONTACT(title),
    CONTACT(nickName), CONTACT(fileAs), CONTACT(email1Address), CONTACT(email2Address), CONTACT(email3Address),
    CONTACT(personalHomePage), CONTACT(businessHomePage), CONTACT(homePhone), CONTACT(home2Phone),
    CONTACT(businessPhone), CONTACT(business2Phone), CONTACT(carPhone), CONTACT(mobilePhone),
    CONTACT(isdnNumber), CONTACT(otherPhone), CONTACT(businessFax), CONTACT(homeFax), CONTACT(pager),
    CONTACT(primaryPhone), CONTACT(homeAddress.street), CONTACT(homeAddress.city), CONTACT(homeAddress.region),
    CONTACT(homeAddress.postalCode), CONTACT(homeAddress.country), CONTACT(businessAddress.street),
    CONTACT(businessAddress.city), CONTACT(businessAddress.region), CONTACT(businessAddress.postalCode),
    CONTACT(businessAddress.country), CONTACT(otherAddress.street), CONTACT(otherAddress.city),
    CONTACT(otherAddress.region), CONTACT(otherAddress.postalCode), CONTACT(otherAddress.country),
    CONTACT(jobTitle), CONTACT(companyName), CONTACT(department), CONTACT(officeLocation), CONTACT(managerName),
    CONTACT(assistantName), CONTACT(spouse), CONTACT(birthday), CONTACT(anniversary),
    CONTACT(selectedMailingAddress), CONTACT(body), CONTACT(profession), CONTACT(gender),
};

// what our vCalendar writer sends and its reader fills again; CLASS goes out as PUBLIC
// whatever the item is, so it carries nothing. The rule's presence decides a series, so a
// text without one makes the item a single event.
const Field<CalendarRecord> kVCalendarFields[] = {
    EVENT(subject), EVENT(conversationTopic), EVENT(body), EVENT(location), EVENT(start), EVENT(end),
    EVENT(duration), EVENT(allDayEvent), EVENT(statusText), EVENT(importance), EVENT(priorityText),
    EVENT(reminderSet), EVENT(reminderMinutesBeforeStart), EVENT(hasAlarm),
    Field<CalendarRecord>{[](const CalendarRecord& from, CalendarRecord& to) {
                              to.hasRecurrence = from.hasRecurrence;
                              to.isRecurring = from.hasRecurrence;
                          },
                          [](const CalendarRecord& r) -> const void* { return &r.hasRecurrence; }},
    EVENT(recurrence),
};

const Field<NoteRecord> kVNoteFields[] = {CARRIED(NoteRecord, body), CARRIED(NoteRecord, categories)};

#undef EVENT
#undef CONTACT
#undef CARRIED

static_assert(sizeof kVCardFields / sizeof kVCardFields[0] <= 64, "one bit of heldByText a row");
static_assert(sizeof kVCalendarFields / sizeof kVCalendarFields[0] <= 64, "one bit of heldByText a row");

// The row of `field` in `table`; N when it has none.
template <class Record, size_t N>
size_t RowOf(const Field<Record> (&table)[N], const Record& record, const void* field)
{
    size_t row = 0;
    while (row < N && table[row].of(record) != field)
        ++row;
    return row;
}

template <class Record, size_t N>
bool Held(const Field<Record> (&table)[N], const Record& record, const void* field)
{
    const size_t row = RowOf(table, record, field);
    return row < N && (record.heldByText >> row & 1) != 0;
}

template <class Record, size_t N>
void Holds(const Field<Record> (&table)[N], Record& record, const void* field)
{
    const size_t row = RowOf(table, record, field);
    if (row < N)
        record.heldByText |= uint64_t(1) << row;
}

template <class Record, size_t N>
void FieldsOver(const Field<Record> (&table)[N], const Record& parsed, Record& stored)
{
    for (size_t row = 0; row < N; ++row)
        if (parsed.heldByText >> row & 1)
            table[row].copy(parsed, stored);
    stored.heldByText = parsed.heldByText;
}

} // namespace

void VCardFieldsOver(const ContactRecord& parsed, ContactRecord& stored) { FieldsOver(kVCardFields, parsed, stored); }

bool VCardCarries(const ContactRecord& record, const void* field)
{
    return RowOf(kVCardFields, record, field) < std::size(kVCardFields);
}

bool VCardHeld(const ContactRecord& record, const void* field) { return Held(kVCardFields, record, field); }
void VCardHolds(ContactRecord& record, const void* field) { Holds(kVCardFields, record, field); }

void VCalendarFieldsOver(const CalendarRecord& parsed, CalendarRecord& stored)
{
    FieldsOver(kVCalendarFields, parsed, stored);
}

bool VCalendarHeld(const CalendarRecord& record, const void* field) { return Held(kVCalendarFields, record, field); }
void VCalendarHolds(CalendarRecord& record, const void* field) { Holds(kVCalendarFields, record, field); }

bool VNoteHeld(const NoteRecord& record, const void* field) { return Held(kVNoteFields, record, field); }
void VNoteHolds(NoteRecord& record, const void* field) { Holds(kVNoteFields, record, field); }

} // namespace carried
