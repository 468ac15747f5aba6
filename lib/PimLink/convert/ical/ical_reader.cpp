// Applies content lines to the calendar: components change the reader's state, properties
// fill the time zones and events. Everything the model does not hold is kept as read.

#include "convert/ical/ical_model.h"

#include "text/charsets.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace {

const size_t npos = std::string::npos;

bool IsEscaped(const std::string& text, size_t at) { return at > 0 && text[at - 1] == '\\'; }

// The first of the separators from `from`; in quote mode nothing inside a quoted run counts.
size_t FindSeparator(const std::string& text, size_t from, size_t to, const char* separators, bool quoteMode)
{
    bool quoted = false;
    for (size_t i = from; i < to && i < text.size(); ++i) {
        const char c = text[i];
        if (quoteMode && c == '"' && !IsEscaped(text, i)) {
            quoted = !quoted;
            continue;
        }
        if (!quoted && c && std::strchr(separators, c) && !IsEscaped(text, i))
            return i;
    }
    return npos;
}

bool IsWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string TrimTrailingWhitespace(std::string text)
{
    while (!text.empty() && IsWhitespace(text.back()))
        text.pop_back();
    return text;
}

std::string TrimValue(const std::string& text)
{
    std::string value = TrimTrailingWhitespace(text);
    const size_t first = value.find_first_not_of(' ');
    if (first == npos)
        return std::string();
    const size_t last = value.find_last_not_of(' ');
    return value.substr(first, last - first + 1);
}

bool NameEqualsNoCase(const std::string& a, const char* b)
{
    const size_t length = std::strlen(b);
    if (a.size() != length)
        return false;
    for (size_t i = 0; i < length; ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::wstring FromUtf8(const std::string& bytes)
{
    bool is7Bit = true;
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            is7Bit = false;
    if (is7Bit) {
        const size_t end = bytes.find('\0');
        return std::wstring(bytes.begin(), end == npos ? bytes.end() : bytes.begin() + std::ptrdiff_t(end));
    }
    std::wstring wide;
    CharsetToWide(bytes.c_str(), L"UTF-8", wide);
    return wide;
}

struct ContentLine {
    std::string name;
    std::string tzid; // the TZID parameter's value, unescaped
    bool hasTzid = false;
    bool isRelatedToEnd = false; // RELATED=END, of a TRIGGER
    // the parameters besides VALUE and TZID, as written, each with its ';'
    std::string otherParameters;
    std::string valueText;
};

// Name, parameters and the value text of a line; false for a line without a name.
bool SplitContentLine(const std::string& line, ContentLine& out)
{
    const size_t nameEnd = FindSeparator(line, 0, line.size(), ";:", true);
    if (nameEnd == npos)
        return false;
    out.name = TrimTrailingWhitespace(line.substr(0, nameEnd));
    if (out.name.empty())
        return false;
    const size_t colon = line[nameEnd] == ':' ? nameEnd : FindSeparator(line, nameEnd, line.size(), ":", true);
    if (colon == npos)
        return true;
    out.valueText = line.substr(colon + 1);
    for (size_t at = nameEnd; at < colon;) {
        const size_t end = FindSeparator(line, at + 1, colon, ";", true);
        const size_t stop = end == npos ? colon : end;
        const std::string parameter = TrimValue(line.substr(at + 1, stop - at - 1));
        const size_t equals = FindSeparator(parameter, 0, parameter.size(), "=", true);
        if (equals == npos)
            break;
        const std::string name = TrimTrailingWhitespace(parameter.substr(0, equals));
        std::string value = parameter.substr(equals + 1);
        if (!value.empty() && value[0] == '"') {
            size_t close = 1;
            while (close < value.size() && !(value[close] == '"' && value[close - 1] != '\\'))
                ++close;
            value = value.substr(1, close - 1);
        }
        if (name == "TZID") {
            out.tzid = UnescapeICalText(value.c_str());
            out.hasTzid = true;
        } else if (NameEqualsNoCase(name, "RELATED")) {
            out.isRelatedToEnd = NameEqualsNoCase(TrimValue(value), "END");
        }
        if (!NameEqualsNoCase(name, "VALUE") && !NameEqualsNoCase(name, "TZID"))
            out.otherParameters += line.substr(at, stop - at);
        at = stop;
    }
    return true;
}

// The values of a property cut at its commas: outside quotes, and neither the character
// before nor the one three places before (within the line) a backslash.
std::vector<std::string> CutValues(const std::string& line, size_t valueStart)
{
    std::vector<std::string> values;
    bool quoted = false;
    size_t from = valueStart;
    for (size_t i = valueStart; i <= line.size(); ++i) {
        if (i < line.size()) {
            const char c = line[i];
            if (c == '"' && !IsEscaped(line, i))
                quoted = !quoted;
            if (c != ',' || quoted || IsEscaped(line, i) || (i >= 3 && line[i - 3] == '\\'))
                continue;
        }
        std::string value = TrimValue(line.substr(from, i - from));
        if (value.empty())
            break;
        values.push_back(value);
        from = i + 1;
    }
    return values;
}

// Properties whose one value is a single text: a comma in it is part of the text.
bool IsSingleValue(const std::string& name)
{
    static const char* const kNames[] = {"RRULE", "SUMMARY", "DESCRIPTION", "LOCATION", "URL", "UID", "TZID"};
    for (const char* known : kNames)
        if (NameEqualsNoCase(name, known))
            return true;
    return false;
}

const ICalTimeZone* FindTimeZone(const ICalCalendar& calendar, const std::string& tzid, const ICalTimeZone* current)
{
    const std::wstring wanted = FromUtf8(tzid);
    const ICalTimeZone* found = current;
    for (const ICalTimeZone* zone = calendar.firstTimeZone; zone; zone = zone->next)
        if (zone->tzid == wanted)
            found = zone;
    return found;
}

bool IsNullTime(const ICalTime& t)
{
    return !t.year && !t.month && !t.day && !t.hour && !t.minute && !t.second && !t.isUtc && !t.isDate;
}

bool AddSeconds(DATE date, long long seconds, DATE& out)
{
    long long at;
    return DateToSeconds(date, at) && SecondsToDate(at + seconds, out);
}

// The instants once the whole event is read, whatever the order of its properties.
void ResolveTimes(ICalEvent& event)
{
    ICalTime start = event.start, end = event.end;
    event.isAllDay = 0;
    if (event.hasEnd) {
        if (start.isDate && end.isDate) {
            event.isAllDay = 1;
        } else {
            ICalTimeToUtc(start);
            ICalTimeToUtc(end);
        }
        event.startInstant = ICalTimeToDate(start);
        event.endInstant = ICalTimeToDate(end);
        return;
    }
    event.isAllDay = start.isDate ? 1 : 0;
    ICalTimeToUtc(start);
    event.startInstant = ICalTimeToDate(start);
    event.endInstant = event.startInstant;
    long long span = 0;
    if (event.hasDuration) {
        const ICalDuration& d = event.duration;
        span = d.weeks * 604800LL + d.days * 86400LL + d.hours * 3600LL + d.minutes * 60LL + d.seconds;
        if (d.isNegative)
            span = 0;
    } else if (start.isDate) {
        span = 86400; // a date without end lasts that day
    }
    if (event.startInstant != 0 && !AddSeconds(event.startInstant, span, event.endInstant))
        event.endInstant = event.startInstant;
}

int32_t AlarmMinutes(const ICalDuration& d)
{
    long long minutes = d.minutes + 60LL * d.hours + 1440LL * d.days + 10080LL * d.weeks;
    if (minutes > 0x7fffffffLL)
        minutes = 0x7fffffffLL;
    return int32_t(d.isNegative ? -minutes : minutes);
}

int32_t MinutesBetween(DATE from, DATE to)
{
    const double minutes = std::round((to - from) * 1440);
    return minutes > 0x7fffffff ? 0x7fffffff : minutes < -0x7fffffff ? -0x7fffffff : int32_t(minutes);
}

// The alarm's offset from the start once the instants are known: a trigger from the start as
// it is, one from the end moved by the event's length, one at a moment as its distance from
// the start (in the start's own frame: local for an all-day event).
void ResolveAlarm(ICalEvent& event)
{
    event.alarmOffset = event.alarmTrigger;
    if (event.alarmAnchor == ALARM_FROM_END) {
        const long long offset = (long long)event.alarmTrigger + MinutesBetween(event.startInstant, event.endInstant);
        event.alarmOffset = int32_t(std::max(-0x7fffffffLL, std::min(0x7fffffffLL, offset)));
    } else if (event.alarmAnchor == ALARM_AT_MOMENT) {
        ICalTime at = event.alarmAt;
        ICalTimeToUtc(at);
        DATE moment = ICalTimeToDate(at);
        if (moment != 0 && event.isAllDay)
            moment = ICalTimeToDate(ICalTimeFromUtc(moment, ICalTime{}));
        event.alarmOffset = moment != 0 && event.startInstant != 0 ? MinutesBetween(event.startInstant, moment) : 0;
    }
}

void ResolveInstants(ICalEvent& event)
{
    ResolveTimes(event);
    ResolveAlarm(event);
}

void AppendLine(std::string& text, const std::string& line)
{
    text += line;
    text += "\r\n";
}

// The current event's end, however it came: an alarm block it cut off is closed, so that the
// block is written whole, and the instants are resolved.
void EndEvent(ICalCalendar& calendar)
{
    ICalEvent& event = *calendar.currentEvent;
    if (calendar.isInAlarmBlock)
        AppendLine(event.alarmText, "END:VALARM");
    calendar.isInAlarmBlock = 0;
    ResolveInstants(event);
}

class LineApplier {
public:
    LineApplier(ICalCalendar& calendar, const std::string& line) : c_(calendar), line_(line) {}

    void Apply()
    {
        if (line_.find_first_not_of(" \t\n") == npos)
            return;
        // a line that begins with a blank would fold into the one before when written again;
        // its name matches nothing, so it is not kept
        isKeepable_ = line_[0] != ' ' && line_[0] != '\t';
        const bool wasInEvent = c_.isInEventBlock != 0;
        ICalEvent* event = c_.currentEvent;
        if (!SplitContentLine(line_, parts_)) {
            c_.state = ICalReaderState::Skip;
            if (wasInEvent && event) {
                AppendRead(*event);
                if (c_.isInAlarmBlock)
                    AppendAlarm(*event);
            }
            return;
        }
        const bool isBegin = NameEqualsNoCase(parts_.name, "BEGIN"), isEnd = NameEqualsNoCase(parts_.name, "END");
        std::string component;
        if (isBegin || isEnd) {
            const std::vector<std::string> values = CutValues(parts_.valueText, 0);
            if (!values.empty())
                component = values[0];
        }
        if (!KeepAtCalendarLevel(isBegin, isEnd, component))
            return;
        if (isBegin || isEnd) {
            if (wasInEvent && event && !(isBegin && NameEqualsNoCase(component, "VEVENT")))
                AppendRead(*event);
            const bool isAlarm = NameEqualsNoCase(component, "VALARM");
            const bool isEvent = NameEqualsNoCase(component, "VEVENT");
            const bool wasInAlarm = c_.isInAlarmBlock != 0;
            isBegin ? Begin(component) : End(component);
            if (wasInEvent && !isAlarm && !wasInAlarm && !isEvent && event)
                AppendUnread(*event);
            if (wasInEvent && !isEvent && event && (wasInAlarm || c_.isInAlarmBlock))
                AppendAlarm(*event);
            return;
        }
        const bool used = ApplyProperty();
        if (wasInEvent && event) {
            AppendRead(*event);
            if (c_.isInAlarmBlock)
                AppendAlarm(*event);
            else if (!used)
                AppendUnread(*event);
        }
    }

private:
    void AppendRead(ICalEvent& event)
    {
        if (isKeepable_)
            AppendLine(event.readText, line_);
    }
    void AppendAlarm(ICalEvent& event)
    {
        if (isKeepable_)
            AppendLine(event.alarmText, line_);
    }
    void AppendUnread(ICalEvent& event)
    {
        if (isKeepable_)
            event.unreadLines.push_back(line_);
    }

    // Calendar properties beside the fixed header, and whole components other than events.
    // False when the line belongs to a kept component the model does not read: a to-do or
    // an unknown component is kept whole and stays out of the model, and so do events and
    // alarms inside a time zone.
    bool KeepAtCalendarLevel(bool isBegin, bool isEnd, const std::string& component)
    {
        if (c_.keptDepth > 0) {
            if (isKeepable_)
                AppendLine(c_.keptComponents, line_);
            if (isBegin)
                c_.keptOpen.push_back(component);
            else if (isEnd)
                c_.keptOpen.pop_back();
            c_.keptDepth = int(c_.keptOpen.size());
            if (!c_.isKeptTimeZone)
                return false;
            for (const char* name : {"VEVENT", "VALARM", "VTODO", "VCALENDAR"})
                if ((isBegin || isEnd) && NameEqualsNoCase(component, name))
                    return false;
            return true;
        }
        if (!c_.isInCalendarBlock || c_.isInEventBlock)
            return true;
        if (isBegin && !NameEqualsNoCase(component, "VEVENT") && !NameEqualsNoCase(component, "VCALENDAR")) {
            AppendLine(c_.keptComponents, line_);
            c_.keptOpen.assign(1, component);
            c_.keptDepth = 1;
            c_.isKeptTimeZone = NameEqualsNoCase(component, "VTIMEZONE");
            return c_.isKeptTimeZone != 0;
        }
        if (!isBegin && !isEnd && isKeepable_) {
            static const char* const kHeader[] = {"VERSION", "PRODID", "CALSCALE", "METHOD"};
            for (const char* name : kHeader)
                if (NameEqualsNoCase(parts_.name, name))
                    return true;
            c_.keptProperties.push_back(line_);
        }
        return true;
    }

    void Begin(const std::string& name)
    {
        if (NameEqualsNoCase(name, "VCALENDAR")) {
            c_.state = ICalReaderState::InCalendar;
            c_.isInCalendarBlock = 1;
        } else if (NameEqualsNoCase(name, "VTIMEZONE")) {
            auto* zone = new ICalTimeZone{};
            (c_.lastTimeZone ? c_.lastTimeZone->next : c_.firstTimeZone) = zone;
            c_.lastTimeZone = c_.currentTimeZone = zone;
            c_.state = ICalReaderState::InTimeZone;
        } else if (NameEqualsNoCase(name, "STANDARD") || NameEqualsNoCase(name, "DAYLIGHT")) {
            ICalTimeZone* zone = c_.currentTimeZone;
            if (!zone)
                return;
            const bool isStandard = NameEqualsNoCase(name, "STANDARD");
            auto* observance = new ICalObservance{};
            observance->kind = isStandard ? OBSERVANCE_STANDARD : OBSERVANCE_DAYLIGHT;
            (zone->lastObservance ? zone->lastObservance->next : zone->firstObservance) = observance;
            zone->lastObservance = zone->currentObservance = observance;
            if (!isStandard)
                zone->hasDaylight = 1;
            c_.state = isStandard ? ICalReaderState::InStandard : ICalReaderState::InDaylight;
        } else if (NameEqualsNoCase(name, "VEVENT")) {
            if (c_.isInEventBlock && c_.currentEvent)
                EndEvent(c_);
            ICalEvent* event = NewICalEvent();
            (c_.lastEvent ? c_.lastEvent->next : c_.firstEvent) = event;
            c_.lastEvent = c_.currentEvent = event;
            ++c_.eventCount;
            c_.state = ICalReaderState::InEvent;
            c_.isInEventBlock = 1;
            c_.isInAlarmBlock = 0;
            AppendLine(event->readText, line_);
        } else if (NameEqualsNoCase(name, "VALARM")) {
            if (c_.state == ICalReaderState::InToDo || !c_.currentEvent)
                return;
            c_.currentEvent->hasAlarm = 1;
            c_.state = ICalReaderState::InAlarm;
            c_.isInAlarmBlock = c_.isInEventBlock;
        } else if (NameEqualsNoCase(name, "VTODO")) {
            c_.state = ICalReaderState::InToDo;
        }
    }

    void End(const std::string& name)
    {
        if (NameEqualsNoCase(name, "VCALENDAR")) {
            c_.state = ICalReaderState::Outside;
            c_.isInCalendarBlock = 0;
        } else if (NameEqualsNoCase(name, "VTIMEZONE")) {
            c_.state = ICalReaderState::InCalendar;
        } else if (NameEqualsNoCase(name, "STANDARD") || NameEqualsNoCase(name, "DAYLIGHT")) {
            if (c_.currentTimeZone)
                c_.state = ICalReaderState::InTimeZone;
        } else if (NameEqualsNoCase(name, "VEVENT")) {
            if (!c_.currentEvent)
                return;
            if (c_.isInEventBlock) {
                c_.currentEvent->isReadComplete = 1;
                EndEvent(c_);
            }
            c_.isInEventBlock = 0;
            c_.isInAlarmBlock = 0;
            c_.state = ICalReaderState::InCalendar;
        } else if (NameEqualsNoCase(name, "VALARM")) {
            if (c_.state == ICalReaderState::InToDo || !c_.currentEvent)
                return;
            c_.isInAlarmBlock = 0;
            c_.state = ICalReaderState::InEvent;
        } else if (NameEqualsNoCase(name, "VTODO")) {
            c_.state = ICalReaderState::InCalendar;
        }
    }

    // Applies each value of the property; true when the model took it.
    bool ApplyProperty()
    {
        if (IsSingleValue(parts_.name)) {
            const std::string value = TrimValue(parts_.valueText);
            return value.empty() ? false : ApplyValue(value);
        }
        bool used = false;
        for (const std::string& value : CutValues(parts_.valueText, 0))
            used = ApplyValue(value) || used;
        return used;
    }

    bool ApplyValue(const std::string& value)
    {
        const std::string& name = parts_.name;
        const char* text = value.c_str();
        switch (c_.state) {
        case ICalReaderState::InCalendar:
            if (name == "VERSION" && value != "2.0")
                c_.state = ICalReaderState::Skip;
            return true;
        case ICalReaderState::InTimeZone:
            if (name == "TZID" && c_.currentTimeZone)
                c_.currentTimeZone->tzid = FromUtf8(UnescapeICalText(text));
            return true;
        case ICalReaderState::InStandard:
        case ICalReaderState::InDaylight: {
            ICalObservance* o = c_.currentTimeZone ? c_.currentTimeZone->currentObservance : nullptr;
            if (!o)
                return true;
            if (name == "DTSTART")
                o->onset = ParseICalTime(text);
            else if (name == "RRULE")
                o->rule = ParseRRule(text);
            else if (name == "TZOFFSETTO")
                o->offset = ParseUtcOffset(text);
            return true;
        }
        case ICalReaderState::InEvent:
            return c_.currentEvent && ApplyEventValue(*c_.currentEvent, value);
        case ICalReaderState::InAlarm:
            ApplyAlarmValue(value);
            return true;
        default:
            return false;
        }
    }

    bool ApplyEventValue(ICalEvent& event, const std::string& value)
    {
        const std::string& name = parts_.name;
        const char* text = value.c_str();
        const bool isStart = name == "DTSTART", isEnd = name == "DTEND";
        // a zone on a property the model does not take drops that property only
        if (parts_.hasTzid && !isStart && !isEnd)
            return false;
        if (name == "DESCRIPTION") {
            event.description = FromUtf8(UnescapeICalText(text));
        } else if (name == "LOCATION") {
            event.location = FromUtf8(UnescapeICalText(text));
        } else if (name == "SUMMARY") {
            event.summary = FromUtf8(UnescapeICalText(text));
        } else if (name == "DTSTAMP") {
            const ICalTime t = ParseICalTime(text);
            event.stamp = ICalTimeToDate(t);
        } else if (isStart || isEnd) {
            ICalTime& target = isStart ? event.start : event.end;
            const ICalTimeZone* zone = parts_.hasTzid ? FindTimeZone(c_, parts_.tzid, target.zone) : target.zone;
            target = ParseICalTime(text);
            if (!IsNullTime(target))
                target.zone = zone;
            if (isEnd)
                event.hasEnd = 1;
        } else if (name == "DURATION") {
            event.duration = ParseICalDuration(text);
            event.hasDuration = 1;
        } else if (name == "RRULE") {
            event.rule = ParseRRule(text);
            event.ruleLine = event.rule.frequency != FREQ_NONE ? line_ : std::string();
            return event.rule.frequency != FREQ_NONE;
        } else if (name == "UID") {
            event.uid = FromUtf8(value);
        } else if (name == "URL") {
            event.url = FromUtf8(value);
        } else {
            return false;
        }
        return true;
    }

    // The first block's TRIGGER is the reminder, whatever the alarm does (shows, sounds,
    // mails) and wherever its ACTION stands; its offset is resolved with the instants.
    void ApplyAlarmValue(const std::string& value)
    {
        ICalEvent* event = c_.currentEvent;
        if (parts_.name != "TRIGGER" || !event || event->hasAlarmTrigger)
            return;
        event->hasAlarmTrigger = 1;
        const ICalTime t = ParseICalTime(value.c_str());
        if (t.year || t.month || t.day || t.hour || t.minute || t.second) {
            event->alarmAt = t;
            event->alarmAnchor = ALARM_AT_MOMENT;
            return;
        }
        event->alarmTrigger = AlarmMinutes(ParseICalDuration(value.c_str()));
        event->alarmAnchor = parts_.isRelatedToEnd ? ALARM_FROM_END : ALARM_FROM_START;
    }

    ICalCalendar& c_;
    const std::string& line_;
    ContentLine parts_;
    bool isKeepable_ = true;
};

} // namespace

ICalEvent* NewICalEvent()
{
    auto* event = new ICalEvent{};
    ClearICalRecurrence(event->rule);
    return event;
}

void ParseICalendar(const char* line, ICalCalendar& calendar)
{
    if (!line) {
        if (calendar.isInEventBlock && calendar.currentEvent)
            EndEvent(calendar);
        // a kept component cut off by the end of the input is closed, so that nothing
        // written after it falls inside it
        while (!calendar.keptOpen.empty()) {
            AppendLine(calendar.keptComponents, "END:" + calendar.keptOpen.back());
            calendar.keptOpen.pop_back();
        }
        calendar.keptDepth = 0;
        calendar.isInEventBlock = 0;
        calendar.state = ICalReaderState::Skip;
        return;
    }
    const std::string text(line);
    LineApplier(calendar, text).Apply();
}

void ReadICalendar(ICalCalendar& calendar)
{
    std::string line;
    // a file that begins with UTF-8's byte-order mark: its first line's name starts after it
    bool isFirst = true;
    while (ReadICalLine(calendar, line)) {
        if (isFirst && line.compare(0, 3, "\xEF\xBB\xBF") == 0)
            line.erase(0, 3);
        isFirst = false;
        ParseICalendar(line.c_str(), calendar);
    }
    ParseICalendar(nullptr, calendar);
}

void FreeICalCalendar(ICalCalendar& calendar)
{
    for (ICalTimeZone* zone = calendar.firstTimeZone; zone;) {
        for (ICalObservance* o = zone->firstObservance; o;) {
            ICalObservance* next = o->next;
            delete o;
            o = next;
        }
        ICalTimeZone* next = zone->next;
        delete zone;
        zone = next;
    }
    for (ICalEvent* event = calendar.firstEvent; event;) {
        ICalEvent* next = event->next;
        delete event;
        event = next;
    }
    calendar.firstTimeZone = calendar.lastTimeZone = calendar.currentTimeZone = nullptr;
    calendar.firstEvent = calendar.lastEvent = calendar.currentEvent = nullptr;
    calendar.eventCount = 0;
    calendar.keptProperties.clear();
    calendar.keptComponents.clear();
    calendar.keptOpen.clear();
    calendar.keptDepth = 0;
}

std::string OtherParameters(const std::string& line)
{
    ContentLine parts;
    return SplitContentLine(line, parts) ? parts.otherParameters : std::string();
}

bool ReadOccurrenceDates(const ICalCalendar& calendar, const std::string& line, const char* name,
                         std::vector<ICalTime>& times)
{
    times.clear();
    ContentLine parts;
    if (!SplitContentLine(line, parts) || !NameEqualsNoCase(parts.name, name))
        return false;
    // a zone the calendar does not define names no instant we could move
    const ICalTimeZone* zone = parts.hasTzid ? FindTimeZone(calendar, parts.tzid, nullptr) : nullptr;
    if (parts.hasTzid && !zone)
        return false;
    for (const std::string& value : CutValues(parts.valueText, 0)) {
        ICalTime time = ParseICalTime(value.c_str());
        if (IsNullTime(time) || ICalTimeToDate(time) == 0)
            return false;
        if (!time.isDate && !time.isUtc)
            time.zone = zone;
        times.push_back(time);
    }
    return !times.empty();
}
