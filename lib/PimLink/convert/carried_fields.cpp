#include "convert/carried_fields.h"

#include "datetime/local_time.h"

#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

namespace carried {

namespace {

template <class Record>
struct Field {
    void (*copy)(const Record& from, Record& to);
    const void* (*of)(const Record& record);
    const char* name;
    FieldKind kind;
};

constexpr FieldKind KindOf(const std::wstring*) { return FieldKind::Text; }
constexpr FieldKind KindOf(const PimSystemTime*) { return FieldKind::Day; }
constexpr FieldKind KindOf(const int32_t*) { return FieldKind::Number; }
constexpr FieldKind KindOf(const double*) { return FieldKind::Moment; }
constexpr FieldKind KindOf(const CalendarRecurrence*) { return FieldKind::Rule; }

#define CARRIED(Record, member)                                                                \
    Field<Record>                                                                              \
    {                                                                                          \
        [](const Record& from, Record& to) { to.member = from.member; },                       \
            [](const Record& r) -> const void* { return &r.member; }, #member,                 \
            KindOf(static_cast<decltype(std::declval<Record&>().member)*>(nullptr))            \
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
                          [](const CalendarRecord& r) -> const void* { return &r.hasRecurrence; }, "hasRecurrence",
                          FieldKind::Number},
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

// The numbered slots that share a line name, told apart by their order only.
using Slot = std::wstring ContactRecord::*;
const std::vector<Slot> kSlotGroups[] = {
    {&ContactRecord::homePhone, &ContactRecord::home2Phone},
    {&ContactRecord::businessPhone, &ContactRecord::business2Phone},
    {&ContactRecord::email1Address, &ContactRecord::email2Address, &ContactRecord::email3Address},
};

// The text's lines fill the group's first slots; the slots it did not reach keep their values
// as `before` held them, less those the text holds in an earlier slot, closed up. So a phone
// that keeps fewer slots clears none, and one that deleted an entry doubles none.
void CloseUp(const std::vector<Slot>& group, const ContactRecord& parsed, const ContactRecord& before,
             ContactRecord& stored)
{
    size_t reached = 0;
    while (reached < group.size() && Held(kVCardFields, parsed, &(parsed.*group[reached])))
        ++reached;
    if (reached == 0)
        return;
    std::vector<std::wstring> rest;
    for (size_t i = reached; i < group.size(); ++i) {
        const std::wstring& value = before.*group[i];
        bool inText = false;
        for (size_t j = 0; j < reached && !value.empty(); ++j)
            inText = inText || parsed.*group[j] == value;
        if (!inText)
            rest.push_back(value);
    }
    for (size_t i = reached; i < group.size(); ++i) {
        stored.*group[i] = i - reached < rest.size() ? rest[i - reached] : std::wstring();
        // the whole group is written: a slot that moved up must not stay behind
        Holds(kVCardFields, stored, &(stored.*group[i]));
    }
}

} // namespace

void VCardFieldsOver(const ContactRecord& parsed, ContactRecord& stored)
{
    const ContactRecord before = stored;
    FieldsOver(kVCardFields, parsed, stored);
    for (const std::vector<Slot>& group : kSlotGroups)
        CloseUp(group, parsed, before, stored);
}

bool VCardCarries(const ContactRecord& record, const void* field)
{
    return RowOf(kVCardFields, record, field) < std::size(kVCardFields);
}

bool VCardHeld(const ContactRecord& record, const void* field) { return Held(kVCardFields, record, field); }

bool VCardPuts(const ContactRecord& record, const void* field, bool isNew, bool isEmptyText)
{
    return VCardHeld(record, field) || (isNew && !isEmptyText);
}

std::vector<CarriedField> VCardFields(const ContactRecord& record)
{
    std::vector<CarriedField> rows;
    for (const Field<ContactRecord>& row : kVCardFields)
        rows.push_back({row.name, row.of(record), row.kind});
    return rows;
}
void VCardHolds(ContactRecord& record, const void* field) { Holds(kVCardFields, record, field); }

void VCalendarFieldsOver(const CalendarRecord& parsed, CalendarRecord& stored)
{
    const CalendarRecord before = stored;
    FieldsOver(kVCalendarFields, parsed, stored);
    auto held = [&parsed](const void* field) { return Held(kVCalendarFields, parsed, field); };
    auto holds = [&stored](const void* field) { Holds(kVCalendarFields, stored, field); };
    // a text without a start told the length and the alarm from none: from the item's own
    if (!held(&parsed.start) && stored.start != parsed.start) {
        const int32_t shift = int32_t(localtime_ops::ElapsedSeconds(parsed.start, stored.start) / 60);
        if (held(&parsed.end))
            stored.duration = stored.start < stored.end
                                  ? int32_t(localtime_ops::ElapsedSeconds(stored.start, stored.end) / 60)
                                  : before.duration;
        if (held(&parsed.reminderMinutesBeforeStart) && parsed.hasAlarm)
            stored.reminderMinutesBeforeStart = parsed.reminderMinutesBeforeStart + shift;
    }
    // a start moved without an end keeps the item's length
    if (held(&parsed.start) && !held(&parsed.end) && before.start != 0 && before.end >= before.start) {
        stored.end = stored.start + (before.end - before.start);
        holds(&stored.end);
    }
    // an all-day item whose text kept the all-day form but not its line stays all-day
    if (!held(&parsed.allDayEvent) && before.allDayEvent != 0 && held(&parsed.end)) {
        stored.end = AllDayEnd(stored.start, stored.end);
        stored.duration = int32_t(localtime_ops::ElapsedSeconds(stored.start, stored.end) / 60);
    }
    // a rule read from the text repeats from the item's times, held or kept
    if (held(&parsed.recurrence)) {
        stored.recurrence.startTime = stored.start;
        stored.recurrence.endTime = stored.end;
        if (stored.recurrence.patternStartDate == 0)
            stored.recurrence.patternStartDate = before.recurrence.patternStartDate;
        holds(&stored.start);
        holds(&stored.end);
    }
}

bool VCalendarHeld(const CalendarRecord& record, const void* field) { return Held(kVCalendarFields, record, field); }

std::vector<CarriedField> VCalendarFields(const CalendarRecord& record)
{
    std::vector<CarriedField> rows;
    for (const Field<CalendarRecord>& row : kVCalendarFields)
        rows.push_back({row.name, row.of(record), row.kind});
    return rows;
}
void VCalendarHolds(CalendarRecord& record, const void* field) { Holds(kVCalendarFields, record, field); }

bool VNoteHeld(const NoteRecord& record, const void* field) { return Held(kVNoteFields, record, field); }
void VNoteHolds(NoteRecord& record, const void* field) { Holds(kVNoteFields, record, field); }

} // namespace carried
