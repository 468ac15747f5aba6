#include "outlook/outlook_stores.h"

#include "records/calendar_record.h"
#include "convert/vcal/calendar_vobject.h"
#include "convert/vcal/vcal.h"
#include "store_classes.h"

namespace {

using olmodel::Item;

const PropertyRow<CalendarRecord> kAppointmentRows[] = {
    {[](const Item& i, CalendarRecord& r) { r.subject = i.Text(L"Subject"); }},
    {[](const Item& i, CalendarRecord& r) { r.end = i.Date(L"End"); }},
    {[](const Item& i, CalendarRecord& r) { r.start = i.Date(L"Start"); }},
    {[](const Item& i, CalendarRecord& r) { r.allDayEvent = i.Flag(L"AllDayEvent"); }},
    {[](const Item& i, CalendarRecord& r) { r.created = i.Date(L"CreationTime"); }},
    {[](const Item& i, CalendarRecord& r) { r.lastModified = i.Date(L"LastModificationTime"); }},
    {[](const Item& i, CalendarRecord& r) { r.entryId = i.Text(L"EntryID"); }},
};

} // namespace

OutlookCalendar::OutlookCalendar()
    : OutlookStore(9, L"outlookcalendar.snap", OnSnapFailure::RunClosed, {&olmodel::kAppointmentItem})
{
}

// The appointment at a position; a position at or past the count, or an item that is no
// appointment, gives the empty id and no record.
std::wstring OutlookCalendar::ReadItem(unsigned index, void** outRecord)
{
    if (!StoreFolder)
        return {};
    const olmodel::Folder folder = StoreFolder;
    const olmodel::Items items = folder.GetItems();
    if (index >= uint32_t(items.Count()))
        return {};
    const olmodel::DispatchRef appointment = olmodel::WalkTo(items, index).Query(*olmodel::kAppointmentItem.iid);
    if (!appointment)
        return {};
    auto* record = new CalendarRecord();
    *record = CalendarRecord();
    *outRecord = record;
    const Item item(appointment, olmodel::kAppointmentItem);
    if (!ReadRows(kAppointmentRows, item, *record))
        return {};
    item.Close(0);
    return record->entryId;
}

char* OutlookCalendar::FormatVObject(void* record)
{
    return record ? FormatCalendarVObject(*static_cast<const CalendarRecord*>(record)) : nullptr;
}

void OutlookCalendar::FreeRecord(void* record) { FreeCalendarRecord(static_cast<CalendarRecord*>(record)); }

IOutLook* NewOutlookCalendar() { return new OutlookCalendar(); }
