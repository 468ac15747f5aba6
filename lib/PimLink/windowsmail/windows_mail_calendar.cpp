#include "windows_mail_calendar.h"

#include "btcoreapi/app_debug.h"
#include "convert/carried_fields.h"
#include "convert/vcal/calendar_vobject.h"
#include "export_file_name.h"
#include "file_io.h"
#include "folders/data_folders.h"
#include "folders/time_zone.h"
#include "os/codepage.h"
#include "os/os.h"
#include "os/shell_files.h"
#include "seams/winver.h"
#include "store_classes.h"
#include "text/charsets.h"
#include "text/text_helpers.h"
#include "windowsmail/event_stamp_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {

const char kTemplate[] = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
                         "PRODID:-//Microsoft Corporation//Windows Calendar 1.0//EN\r\n"
                         "CALSCALE:GREGORIAN\r\nMETHOD:PUBLISH\r\nEND:VCALENDAR\r\n";
static_assert(sizeof kTemplate - 1 == 140, "the calendar template is 140 bytes");

const wchar_t kHeader[] = L"PRODID:-//Microsoft Corporation//Windows Calendar 1.0//EN\r\n"
                          L"CALSCALE:GREGORIAN\r\nMETHOD:PUBLISH\r\n";
// "BEGIN:VCALENDAR" and "VERSION:2.0" with their line ends
const size_t kHeaderAt = 30;

struct PinnedFolders {
    std::mutex lock;
    bool isPinned = false;
    std::wstring localAppData;
    std::wstring profile;
};

PinnedFolders& Pins()
{
    static PinnedFolders pins;
    return pins;
}

std::wstring LocalAppData()
{
    PinnedFolders& pins = Pins();
    std::lock_guard<std::mutex> hold(pins.lock);
    return pins.isPinned ? pins.localAppData : pimos::ShellLocalAppDataFolder();
}

std::wstring Profile()
{
    PinnedFolders& pins = Pins();
    std::lock_guard<std::mutex> hold(pins.lock);
    return pins.isPinned ? pins.profile : pimos::ShellProfileFolder();
}

std::wstring CalendarsFolder() { return LocalAppData() + L"\\Microsoft\\Windows Calendar\\Calendars"; }

// Ids at the interface are narrow as WideToNarrow makes them.
std::wstring IdToWide(const char* id)
{
    std::wstring wide;
    if (seams::GetWindowsVersion().major >= 6)
        CharsetToWide(id, L"UTF-8", wide);
    else
        pimos::MultiByteToWide(pimos::kAnsiCodePage, id, wide);
    return wide;
}

void LfToCrLf(std::wstring& text)
{
    if (text.find(L"\r\n") != std::wstring::npos || text.find(L'\n') == std::wstring::npos)
        return;
    std::wstring out;
    for (wchar_t c : text) {
        if (c == L'\n')
            out += L'\r';
        out += c;
    }
    text.swap(out);
}

// The recurrence fields that decide which days an item repeats on. The end is a day: a
// phone's rule ends at any time of its last day.
bool SamePattern(const CalendarRecord& a, const CalendarRecord& b)
{
    const CalendarRecurrence &p = a.recurrence, &q = b.recurrence;
    return p.recurrenceType == q.recurrenceType && p.interval == q.interval && p.dayOfWeekMask == q.dayOfWeekMask &&
           p.dayOfMonth == q.dayOfMonth && p.instance == q.instance && p.monthOfYear == q.monthOfYear &&
           p.occurrences == q.occurrences && p.noEndDate == q.noEndDate &&
           std::trunc(p.patternEndDate) == std::trunc(q.patternEndDate);
}

bool IsRecurringRecord(const CalendarRecord& r) { return r.isRecurring != 0 || r.hasRecurrence != 0; }

// The event's start and end as a record holds them: local time, an all-day event's dates.
DATE LocalStart(const ICalEvent& event)
{
    return event.isAllDay ? event.startInstant : GetLocalTimeFromUTCTime(event.startInstant);
}

DATE LocalEnd(const ICalEvent& event)
{
    return event.isAllDay ? AllDayEnd(event.startInstant, event.endInstant) : GetLocalTimeFromUTCTime(event.endInstant);
}

bool SameFields(const ICalTime& a, const ICalTime& b)
{
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
           a.second == b.second;
}

// The frame a rewritten timed event's times are written in (a zone, UTC or floating), so
// that they and its rule repeat in one frame. A rule kept as read repeats in the frame of the
// start as read. A rule made from the record has its days, months and hours in the computer's
// local time: the event's zone is kept while it shows the start at the computer's local time,
// else the times go floating. Without a rule any frame names the same moments: the one read
// is kept, UTC for an event that had none (a new one, or one that was all-day).
ICalTime TimeFrame(const ICalEvent& event, bool keepsRule)
{
    const ICalTime floating{};
    ICalTime utc{};
    utc.isUtc = 1;
    const ICalTime& read = event.start;
    const bool isTimedFrame = !read.isDate && (read.zone || read.isUtc || read.year != 0);
    if (event.rule.frequency == FREQ_NONE)
        return isTimedFrame ? read : utc;
    if (keepsRule && isTimedFrame)
        return read;
    if (read.zone && !read.isDate &&
        SameFields(ICalTimeFromUtc(event.startInstant, read), ICalTimeFromUtc(event.startInstant, floating)))
        return read;
    return floating;
}

long long MinutesBetween(DATE from, DATE to) { return std::llround((to - from) * 1440); }

// The record's reminder on the event, its times already the record's. The alarm as read (its
// blocks: a date, a sound, a trigger from the end) stays while the record's reminder is still
// that alarm: on the same moment, counted from where its trigger counts, which moves with the
// start, with the end or not at all. So an edit that names no other reminder keeps it.
void PutAlarm(ICalEvent& event, const CalendarRecord& r, DATE startBefore, DATE endBefore, bool wasAllDay)
{
    const int32_t hasAlarm = r.reminderMinutesBeforeStart != 0 || r.reminderSet != 0 ? 1 : 0;
    const int32_t offset = -r.reminderMinutesBeforeStart;
    long long kept = event.alarmOffset;
    if (event.alarmAnchor != ALARM_FROM_START)
        kept -= MinutesBetween(startBefore, event.startInstant);
    if (event.alarmAnchor == ALARM_FROM_END)
        kept += MinutesBetween(endBefore, event.endInstant);
    const bool sameFrame = event.alarmAnchor == ALARM_FROM_START || wasAllDay == (event.isAllDay != 0);
    if (hasAlarm != event.hasAlarm || (hasAlarm && (offset != kept || !sameFrame))) {
        event.alarmText.clear();
        event.alarmAnchor = ALARM_FROM_START;
    }
    event.hasAlarm = hasAlarm;
    event.alarmOffset = offset;
}

} // namespace

std::wstring WindowsCalendarPath()
{
    std::wstring profile = Profile();
    while (!profile.empty() && (profile.back() == L'\\' || profile.back() == L'/'))
        profile.pop_back();
    const size_t cut = profile.find_last_of(L"\\/");
    const std::wstring user = cut == std::wstring::npos ? profile : profile.substr(cut + 1);
    return CalendarsFolder() + L"\\" + user + L"'s Calendar.ics";
}

void PinWindowsCalendarFolders(const std::wstring& localAppData, const std::wstring& profile)
{
    PinnedFolders& pins = Pins();
    std::lock_guard<std::mutex> hold(pins.lock);
    pins.isPinned = true;
    pins.localAppData = localAppData;
    pins.profile = profile;
}

void UnpinWindowsCalendarFolders()
{
    PinnedFolders& pins = Pins();
    std::lock_guard<std::mutex> hold(pins.lock);
    pins.isPinned = false;
}

IOutLook* NewWindowsMailCalendar() { return new WindowsMailCalendar; }

WindowsMailCalendar::WindowsMailCalendar()
{
    calendar_.state = ICalReaderState::Outside;
    calendar_.chunkSize = kICalChunkSize;
    savePrefix_ = GetSaveFilePrefix();
    calendarPath_ = WindowsCalendarPath();
    ReadCalendarFile();
    for (ICalEvent* event = calendar_.firstEvent; event; event = event->next)
        WriteVEvent(*event, event->ownText);
    anchorTime = 0;
    if (isUsable_)
        snapFile_.Open(savePrefix_ + L"WindowsMailCalendar.snap");
}

void WindowsMailCalendar::ReadCalendarFile()
{
    FILE* file = pimos::OpenFileStream(calendarPath_, "rb");
    if (!file) {
        if (pimos::PathExists(calendarPath_)) {
            AppDebugTraceAlt(L"PimLink: the calendar file cannot be read; it is left alone\n");
            isUsable_ = false;
            return;
        }
        const std::wstring local = LocalAppData();
        pimos::CreateFolder(local + L"\\Microsoft");
        pimos::CreateFolder(local + L"\\Microsoft\\Windows Calendar");
        pimos::CreateFolder(CalendarsFolder());
        file = pimos::OpenFileStream(calendarPath_, "w+b");
        if (!file) {
            isUsable_ = false;
            return;
        }
        std::fwrite(kTemplate, 1, sizeof kTemplate - 1, file);
        std::fflush(file);
        std::rewind(file);
    }
    if (!pimos::FileModifiedUtc(calendarPath_, fileTime_))
        fileTime_ = 0;
    // marked before the read: a save that lands while it reads changes the mark
    isMarked_ = MarkOfFile(markedTime_, markedLength_);
    calendar_.input.file = file;
    ReadICalendar(calendar_);
    calendar_.input.file = nullptr;
    std::fclose(file);
    if (calendar_.input.hasFailed) {
        AppDebugTraceAlt(L"PimLink: the calendar file could not be read to its end; it is left alone\n");
        FreeICalCalendar(calendar_);
        isUsable_ = false;
    }
}

WindowsMailCalendar::~WindowsMailCalendar()
{
    try {
        FlushChanges();
    } catch (...) {
    }
    changed_ = 0;
    FreeICalCalendar(calendar_);
    snapFile_.Close();
}

bool WindowsMailCalendar::FlushChanges()
{
    if (!changed_ || !isUsable_)
        return true;
    bool written = false;
    try {
        written = WriteBack();
    } catch (...) {
    }
    changed_ = 0;
    std::map<std::wstring, std::vector<uint8_t>> notes;
    notes.swap(heldNotes_);
    if (!written) {
        isUsable_ = false;
        return false;
    }
    for (const auto& note : notes)
        NoteStamp(note.first, note.second);
    return true;
}

bool WindowsMailCalendar::WriteBack()
{
    std::wstring text;
    WriteICalendar(calendar_, text);
    text.insert(kHeaderAt, kHeader);
    const std::string bytes = WideToNarrow(text);
    // a calendar the user saved since it was read holds what the model lacks: it stays, and
    // the changes are told unwritten (its time is whole seconds, so its length is asked too)
    DATE modified = 0;
    long length = 0;
    if (!isMarked_ || !MarkOfFile(modified, length) || modified != markedTime_ || length != markedLength_) {
        AppDebugTraceAlt(L"PimLink: the calendar file changed since it was read; it is not written back\n");
        return false;
    }
    // a failure on the way leaves the old file whole
    if (pimfile::WriteNewFile(calendarPath_, std::vector<uint8_t>(bytes.begin(), bytes.end()))) {
        isMarked_ = MarkOfFile(markedTime_, markedLength_);
        return true;
    }
    AppDebugTraceAlt(L"PimLink: the calendar file could not be written back\n");
    return false;
}

bool WindowsMailCalendar::MarkOfFile(DATE& modified, long& length) const
{
    FILE* file = pimos::OpenFileStream(calendarPath_, "rb");
    if (!file)
        return false;
    const bool sized = std::fseek(file, 0, SEEK_END) == 0 && (length = std::ftell(file)) >= 0;
    std::fclose(file);
    return sized && pimos::FileModifiedUtc(calendarPath_, modified);
}

namespace {

// A changed occurrence of a series: an event of its own under the series' UID, named by its
// RECURRENCE-ID line (kept as read).
bool IsChangedOccurrence(const ICalEvent& event)
{
    static const char kName[] = "RECURRENCE-ID";
    const size_t length = sizeof kName - 1;
    for (const std::string& line : event.unreadLines) {
        if (line.size() <= length || (line[length] != ':' && line[length] != ';'))
            continue;
        bool same = true;
        for (size_t i = 0; i < length && same; ++i)
            same = (line[i] & ~0x20) == (kName[i] & ~0x20) || line[i] == kName[i];
        if (same)
            return true;
    }
    return false;
}

} // namespace

const std::unordered_map<std::wstring, std::vector<ICalEvent*>>& WindowsMailCalendar::EventsByUid()
{
    if (!byUidKnown_) {
        byUid_.clear();
        ICalEvent* event = calendar_.firstEvent;
        for (unsigned i = 0; event && i < calendar_.eventCount; ++i, event = event->next)
            byUid_[event->uid].push_back(event);
        byUidKnown_ = true;
    }
    return byUid_;
}

bool WindowsMailCalendar::IsWalked(const ICalEvent& event) { return FindEvent(event.uid) == &event; }

ICalEvent* WindowsMailCalendar::NextWalked(ICalEvent* event)
{
    while (event && !IsWalked(*event))
        event = event->next;
    return event;
}

ICalEvent* WindowsMailCalendar::EventAt(unsigned index)
{
    ICalEvent* event = NextWalked(calendar_.firstEvent);
    unsigned at = 0;
    if (readCursor_ && readIndex_ <= index) {
        event = readCursor_;
        at = readIndex_;
    }
    for (; event && at < index; ++at)
        event = NextWalked(event->next);
    if (event) {
        readCursor_ = event;
        readIndex_ = index;
    }
    return event;
}

// The event of a UID: the series itself, not one of its changed occurrences, wherever they
// stand in the file; an occurrence only where no series holds the UID.
ICalEvent* WindowsMailCalendar::FindEvent(const std::wstring& uid)
{
    const auto& byUid = EventsByUid();
    const auto events = byUid.find(uid);
    if (events == byUid.end() || events->second.empty())
        return nullptr;
    for (ICalEvent* event : events->second)
        if (!IsChangedOccurrence(*event))
            return event;
    return events->second.front();
}

std::wstring WindowsMailCalendar::ReadItem(unsigned index, void** record)
{
    ICalEvent* event = EventAt(index);
    if (!event || !record)
        return std::wstring();
    *record = RecordOf(*event);
    return event->uid;
}

std::wstring WindowsMailCalendar::ReadItemById(const char* itemId, void** record)
{
    ICalEvent* event = itemId && record ? FindEvent(IdToWide(itemId)) : nullptr;
    if (!event)
        return std::wstring();
    *record = RecordOf(*event);
    return event->uid;
}

CalendarRecord* WindowsMailCalendar::RecordOf(const ICalEvent& event)
{
    auto* r = new CalendarRecord;
    *r = CalendarRecord();
    r->netShowUrl = event.url;
    r->body = event.description;
    r->subject = event.summary;
    r->location = event.location;
    r->entryId = event.uid;
    r->reminderMinutesBeforeStart = -event.alarmOffset;
    r->reminderSet = event.hasAlarm;
    r->allDayEvent = event.isAllDay;
    r->start = LocalStart(event);
    r->end = LocalEnd(event);
    r->created = GetLocalTimeFromUTCTime(event.stamp);
    LfToCrLf(r->location);
    LfToCrLf(r->subject);
    LfToCrLf(r->body);
    if (event.rule.frequency != FREQ_NONE)
        RecurrenceToRecord(event.rule, r->start, r->end, *r);
    return r;
}

std::wstring WindowsMailCalendar::WriteItem(void* record, int* flags, const char* itemId)
{
    if (!record || !isUsable_)
        return std::wstring();
    const CalendarRecord& given = *static_cast<const CalendarRecord*>(record);
    // a new event whose text gave no start begins at the write, one without an end lasts no
    // time (the record's zero would be 30 December 1899)
    CalendarRecord dated;
    const bool undated = !itemId && (given.start == 0 || given.end < given.start);
    if (undated) {
        dated = given;
        if (dated.start == 0)
            dated.start = GetLocalTimeFromUTCTime(CurrentUtcDate());
        if (dated.end < dated.start)
            dated.end = dated.start;
    }
    const CalendarRecord& r = undated ? dated : given;
    ICalEvent* event = nullptr;
    if (itemId) {
        const std::wstring uid = IdToWide(itemId);
        event = FindEvent(uid);
        // an event no longer in the calendar: gone, nothing written
        if (!event) {
            if (flags)
                *flags = kItemGone;
            return std::wstring();
        }
    } else {
        event = NewICalEvent();
        std::wstring guid = pimengine::NewGuidText();
        event->uid = guid.substr(1, guid.size() - 2);
        event->stamp = CurrentUtcDate();
        (calendar_.lastEvent ? calendar_.lastEvent->next : calendar_.firstEvent) = event;
        calendar_.lastEvent = event;
        ++calendar_.eventCount;
        byUidKnown_ = false;
    }

    // where the series began, for the exceptions that follow it
    const DATE startBefore = event->startInstant, endBefore = event->endInstant;
    const bool wasAllDay = event->isAllDay != 0;
    // a record whose pattern is the one the event's rule gives keeps the rule as read,
    // with the parts a record cannot hold
    bool keepsRule = false;
    if (event->rule.frequency != FREQ_NONE && IsRecurringRecord(r)) {
        CalendarRecord current;
        RecurrenceToRecord(event->rule, LocalStart(*event), LocalEnd(*event), current);
        keepsRule = SamePattern(current, r);
    }

    event->isAllDay = r.allDayEvent != 0 ? 1 : 0;
    event->description = r.body;
    event->location = r.location;
    // a phone's vCalendar carries no URL: an existing event keeps its own
    if (!itemId)
        event->url = r.netShowUrl;
    event->summary = r.subject;
    event->startInstant = event->isAllDay ? r.start : GetUTCTimeFromLocalTime(r.start);
    event->endInstant = event->isAllDay ? AllDayEnd(r.start, r.end) : GetUTCTimeFromLocalTime(r.end);
    PutAlarm(*event, r, startBefore, endBefore, wasAllDay);
    if (!keepsRule) {
        RecurrenceFromRecord(r, event->rule);
        event->ruleLine.clear();
    }
    if (!event->isAllDay)
        event->start = ICalTimeFromUtc(event->startInstant, TimeFrame(*event, keepsRule));
    const bool isSameSeries = keepsRule && wasAllDay == (event->isAllDay != 0) &&
                              std::fabs(event->startInstant - startBefore) * 86400 < 0.5;
    // what names the series' occurrences by its start moves with it
    if (itemId && !isSameSeries) {
        FollowExceptionDates(calendar_, *event, startBefore, wasAllDay, r.recurrence);
        FollowRuleEnd(*event, startBefore, wasAllDay);
        FollowChangedOccurrences(*event, startBefore, wasAllDay, r.recurrence);
    }
    event->isModified = 1;
    WriteVEvent(*event, event->ownText);
    changed_ = 1;
    return event->uid;
}

bool WindowsMailCalendar::CarryParsedOver(const void* parsed, void* stored)
{
    carried::VCalendarFieldsOver(*static_cast<const CalendarRecord*>(parsed), *static_cast<CalendarRecord*>(stored));
    return true;
}

int WindowsMailCalendar::CountItems() { return int(EventsByUid().size()); }

void WindowsMailCalendar::FollowChangedOccurrences(const ICalEvent& series, DATE startBefore, bool wasAllDay,
                                                   const CalendarRecurrence& pattern)
{
    const auto& byUid = EventsByUid();
    const auto same = byUid.find(series.uid);
    if (same == byUid.end())
        return;
    std::vector<ICalEvent*> gone;
    for (ICalEvent* event : same->second) {
        if (event == &series || !IsChangedOccurrence(*event))
            continue;
        if (!FollowChangedOccurrence(calendar_, series, startBefore, wasAllDay, pattern, *event))
            gone.push_back(event);
        else if (event->isModified)
            WriteVEvent(*event, event->ownText);
    }
    RemoveEvents(gone);
}

void WindowsMailCalendar::RemoveEvents(const std::vector<ICalEvent*>& events)
{
    if (events.empty())
        return;
    ICalEvent* previous = nullptr;
    for (ICalEvent* event = calendar_.firstEvent; event;) {
        ICalEvent* next = event->next;
        if (std::find(events.begin(), events.end(), event) == events.end()) {
            previous = event;
            event = next;
            continue;
        }
        (previous ? previous->next : calendar_.firstEvent) = next;
        if (calendar_.lastEvent == event)
            calendar_.lastEvent = previous;
        if (calendar_.currentEvent == event)
            calendar_.currentEvent = calendar_.lastEvent;
        delete event;
        --calendar_.eventCount;
        event = next;
    }
    walkCursor_ = nullptr;
    readCursor_ = nullptr;
    byUidKnown_ = false;
    changed_ = 1;
}

int WindowsMailCalendar::DeleteItem(const char* itemId)
{
    // a calendar that could not be read deletes nothing: that is no deletion made
    if (!isUsable_)
        return 1;
    if (!itemId)
        return 0;
    const std::wstring uid = IdToWide(itemId);
    const auto& byUid = EventsByUid();
    const auto same = byUid.find(uid);
    if (same == byUid.end() || same->second.empty())
        return kItemGone; // no event has the UID: its deletion is made already
    // the stamp's note goes with the write-back that saves the deletion
    changed_ = 1;
    const std::wstring stamp = StampPath(uid);
    if (!stamp.empty())
        NoteStamp(stamp, {});
    // the series goes with its changed occurrences: they share its UID
    const std::vector<ICalEvent*> events = same->second;
    RemoveEvents(events);
    return 0;
}

ItemPresence WindowsMailCalendar::LookUpItem(const char* itemId)
{
    if (!isUsable_ || !itemId)
        return ItemPresence::Unknown;
    return FindEvent(IdToWide(itemId)) ? ItemPresence::Present : ItemPresence::Gone;
}

bool WindowsMailCalendar::ReadItemStamp(const char* itemId, double& lastModified)
{
    ICalEvent* event = isUsable_ && itemId ? FindEvent(IdToWide(itemId)) : nullptr;
    if (!event)
        return false;
    lastModified = GetEventStamp(*event);
    return true;
}

void* WindowsMailCalendar::ParseVObject(const char* text) { return text ? ParseCalendarVObject(text) : nullptr; }

char* WindowsMailCalendar::FormatVObject(void* record)
{
    return record ? FormatCalendarVObject(*static_cast<const CalendarRecord*>(record)) : nullptr;
}

ItemSnap WindowsMailCalendar::GetFirstItemSnap()
{
    walkIndex_ = 0;
    walkCursor_ = NextWalked(calendar_.firstEvent);
    return walkCursor_ ? SnapOf(*walkCursor_) : ItemSnap{};
}

ItemSnap WindowsMailCalendar::GetNextItemSnap()
{
    ++walkIndex_;
    walkCursor_ = walkCursor_ ? NextWalked(walkCursor_->next) : EventAt(walkIndex_);
    return walkCursor_ ? SnapOf(*walkCursor_) : ItemSnap{};
}

void WindowsMailCalendar::FreeRecord(void* record) { FreeCalendarRecord(static_cast<CalendarRecord*>(record)); }

void WindowsMailCalendar::FreeText(char* text) { FreeVObjectText(text); }

pimfile::SnapFile& WindowsMailCalendar::GetSnapFile() { return snapFile_; }

void WindowsMailCalendar::RemoveItemFile(const wchar_t* name)
{
    if (!name || !*name)
        return;
    const std::wstring path = StampPath(name);
    if (!path.empty()) {
        heldNotes_.erase(path);
        pimfile::DeleteFileIfPresent(path);
    }
}

std::wstring WindowsMailCalendar::StampPath(const std::wstring& uid) const
{
    const std::wstring name = eventstamp::StampFileName(uid);
    return name.empty() || savePrefix_.empty() ? std::wstring() : savePrefix_ + name;
}

ItemSnap WindowsMailCalendar::SnapOf(ICalEvent& event)
{
    // UTC: a clock change leaves every stamp as it was, so no item counts as changed by it
    return changefiles::MakeItemSnap(GetEventStamp(event), event.stamp, WideToNarrow(event.uid));
}

DATE WindowsMailCalendar::GetEventStamp(const ICalEvent& event)
{
    // the series' stamp covers its changed occurrences: an edit of one is an edit of the series
    std::wstring own = event.ownText;
    const auto& byUid = EventsByUid();
    const auto same = byUid.find(event.uid);
    if (same != byUid.end() && same->second.size() > 1)
        for (const ICalEvent* other : same->second)
            if (other != &event)
                own += other->ownText;
    const std::string text = WideToNarrow(own);
    const std::wstring path = StampPath(event.uid);
    const DATE now = CurrentUtcDate();
    if (path.empty())
        return changed_ ? now : event.stamp;
    std::vector<uint8_t> file;
    const auto held = heldNotes_.find(path);
    if (held != heldNotes_.end()) {
        file = held->second;
    } else if (!pimfile::ReadFileIfPresent(path, file)) {
        // a note that is there but cannot be read is neither a missing one nor replaced: the
        // event counts as changed with the calendar file
        AppDebugTraceAlt(L"PimLink: an event's stamp note cannot be read\n");
        return changed_ ? now : fileTime_;
    }
    if (file.empty()) {
        const DATE date = changed_ ? now : event.stamp;
        NoteStamp(path, eventstamp::EncodeStamp(date, text));
        return date;
    }
    DATE stored = 0;
    if (eventstamp::StampHolds(file, text, stored))
        return stored;
    const DATE date = changed_ ? now : fileTime_;
    NoteStamp(path, eventstamp::EncodeStamp(date, text));
    return date;
}

void WindowsMailCalendar::NoteStamp(const std::wstring& path, std::vector<uint8_t> note)
{
    if (changed_) {
        heldNotes_[path] = std::move(note);
    } else if (note.empty()) {
        pimfile::DeleteFileIfPresent(path);
    } else if (!pimfile::WriteNewFile(path, note)) {
        // a note that cannot be written (read-only, say) is kept for the store's life, so
        // that each listing of it gives the event the same time
        AppDebugTraceAlt(L"PimLink: an event's stamp note could not be written; it is kept in memory\n");
        heldNotes_[path] = std::move(note);
    }
}
