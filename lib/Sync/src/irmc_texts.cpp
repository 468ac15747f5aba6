#include "irmc_texts.h"

#include "seams/timezone.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unordered_map>

namespace irmc {

const ObjectType kObjectTypes[6] = {
    {"pb", "pb", ".vcf", 1, 5, 6, "BEGIN:VCARD", "END:VCARD"},
    {"cal", "cal", ".vcs", 32, 7, 8, "BEGIN:VCALENDAR", "END:VCALENDAR"},
    {"nt", "nt", ".vnt", 16, 15, 16, "BEGIN:VNOTE", "END:VNOTE"},
    {"inmsg", "msg/in", ".vmg", 2, 9, 10, "BEGIN:VMSG", "END:VMSG"},
    {"outmsg", "msg/out", ".vmg", 4, 11, 12, "BEGIN:VMSG", "END:VMSG"},
    {"sentmsg", "msg/sent", ".vmg", 8, 13, 14, "BEGIN:VMSG", "END:VMSG"},
};

namespace {

const char kCrLf[] = "\r\n";
const char kLuidProperty[] = "X-IRMC-LUID:";

const ObjectType& TypeOf(int type) { return kObjectTypes[type < 0 || type > 5 ? 0 : type]; }
bool IsCalendar(const ObjectType& t) { return &t == &kObjectTypes[1]; }

// What a calendar object holds: events and to-dos, each with its own begin and end line.
const char* const kCalendarEntryKinds[][2] = {{"BEGIN:VEVENT", "END:VEVENT"}, {"BEGIN:VTODO", "END:VTODO"}};

// The kind (index into kCalendarEntryKinds) of the first event or to-do that begins at or
// after `from`, its start in `begin`; -1 when none does.
int FirstCalendarEntry(const std::string& calendar, size_t from, size_t& begin)
{
    begin = std::string::npos;
    int kind = -1;
    for (int k = 0; k < 2; ++k) {
        size_t at = calendar.find(kCalendarEntryKinds[k][0], from);
        if (at < begin) {
            begin = at;
            kind = k;
        }
    }
    return kind;
}

// The line starting at `at` without its CR LF; npos in `next` when no CR LF ends it.
std::string LineAt(const std::string& text, size_t at, size_t& next)
{
    size_t end = text.find(kCrLf, at);
    if (end == std::string::npos) {
        next = std::string::npos;
        return text.substr(at);
    }
    next = end + 2;
    return text.substr(at, end - at);
}

// The value of "KEY:value", cut to a field of `size` bytes with its terminator; false when
// the line is not that key's.
bool ValueOf(const std::string& line, const char* key, size_t size, std::string& value)
{
    size_t n = std::strlen(key);
    if (line.compare(0, n, key) != 0)
        return false;
    value = line.substr(n);
    size_t space = value.find_first_of(" \t");
    if (space != std::string::npos)
        value.resize(space);
    if (value.size() > size - 1)
        value.resize(size - 1);
    return true;
}

bool ReadInt(const std::string& text, int& value)
{
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-'))
        return false;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || v > 0x7FFFFFFF || v < -0x7FFFFFFF)
        return false;
    value = int(v);
    return true;
}

std::string Digits(int value) { return std::to_string(value); }

void Triple(std::vector<uint8_t>& out, uint8_t tag, const std::string& value, bool withZero)
{
    size_t length = std::min<size_t>(value.size() + (withZero ? 1 : 0), 255);
    out.push_back(tag);
    out.push_back(uint8_t(length));
    for (size_t i = 0; i < length; ++i)
        out.push_back(i < value.size() ? uint8_t(value[i]) : 0);
}

// The value of the triple at `at`, up to its first zero; false when it runs past the end.
bool ReadTriple(const uint8_t* data, size_t size, size_t& at, std::string& value)
{
    if (at + 2 > size || at + 2 + data[at + 1] > size)
        return false;
    const char* start = reinterpret_cast<const char*>(data + at + 2);
    value.assign(start, strnlen(start, data[at + 1]));
    at += 2 + data[at + 1];
    return true;
}

} // namespace

std::string FolderName(int type) { return std::string("telecom/") + TypeOf(type).folder; }
std::string ChangeLogName(int type, const std::string& counterOrAnchor)
{
    return FolderName(type) + "/luid/" + counterOrAnchor + ".log";
}
std::string DeviceInfoName() { return "telecom/devinfo.txt"; }
std::string InfoLogName(int type) { return FolderName(type) + "/info.log"; }
std::string ChangeCounterName(int type) { return FolderName(type) + "/luid/cc.log"; }
std::string FullObjectName(int type) { return std::string("telecom/") + TypeOf(type).shortName + TypeOf(type).extension; }
std::string ObjectName(int type, const std::string& luid) { return FolderName(type) + "/luid/" + luid + TypeOf(type).extension; }

int TypeFromName(const std::string& name, int current)
{
    size_t at = name.find("telecom/");
    if (at == std::string::npos || at + 8 >= name.size())
        return current;
    switch (name[at + 8]) {
    case 'p': return 0;
    case 'c': return 1;
    case 'n': return 2;
    case 'm': {
        size_t msg = name.find("msg/", at + 8);
        if (msg == std::string::npos || msg + 4 >= name.size())
            return current;
        char c = name[msg + 4];
        return c == 'i' ? 3 : c == 'o' ? 4 : c == 's' ? 5 : current;
    }
    default: return current;
    }
}

bool LuidInName(const std::string& name, int type, std::string& luid)
{
    size_t at = name.find("/luid/");
    if (at == std::string::npos)
        return false;
    std::string rest = name.substr(at + 6);
    size_t ext = rest.find(TypeOf(type).extension);
    if (ext == std::string::npos)
        return false;
    luid = rest.substr(0, ext);
    return true;
}

ChangeLogRequest ReadChangeLogRequest(const std::string& name)
{
    ChangeLogRequest request;
    size_t at = name.find("/luid/");
    std::string after = at == std::string::npos ? "" : name.substr(at + 6);
    request.timeStamps = after.find('T') != std::string::npos;
    if (request.timeStamps) {
        request.stamp = after.substr(0, after.find(".log"));
        // the reset stamp whole: a time of day or a year that holds "1900" is no reset
        request.reset = request.stamp == kResetStamp || request.stamp + "Z" == kResetStamp;
    } else if (ReadInt(after.substr(0, after.find(".log")), request.counter) && request.counter >= 0) {
        request.reset = request.counter == 0;
    } else {
        request.counter = -1;
    }
    request.underTelecom = name.find("telecom/") != std::string::npos;
    return request;
}

char ReadPutName(const std::string& name, int type, std::string& luid)
{
    luid.clear();
    size_t at = name.find("/luid/");
    if (at == std::string::npos)
        return 0;
    if (at + 6 < name.size() && name[at + 6] == '.')
        return 'A';
    std::string named;
    if (!LuidInName(name, type, named) || !IsAcceptableLuid(named))
        return 0;
    luid = named;
    return 'M';
}

std::string TimeStamp(int year, int month, int day, int hour, int minute, int second)
{
    char text[40];
    std::snprintf(text, sizeof text, "%d%02d%02dT%02d%02d%02dZ", year, month, day, hour, minute, second);
    return text;
}

std::string UtcTimeStamp()
{
    std::time_t now = std::time_t(seams::NowUtcSeconds());
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &now);
#else
    gmtime_r(&now, &utc);
#endif
    return TimeStamp(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
}

std::string DidLine(int type) { return std::string("DID:") + TypeOf(type).shortName + "velt01\r\n"; }

std::string ChangeLogHead(int type, int totalRecords)
{
    return "SN:SN01\r\n" + DidLine(type) + "Total-Records:" + Digits(totalRecords) + "\r\nMaximum-Records:*\r\n";
}

std::string ResetChangeLog(int type, int totalRecords) { return ChangeLogHead(type, totalRecords) + "*\r\n"; }

std::string CounterChangeLine(char state, int counter, const std::string& luid)
{
    return std::string(1, state) + ":" + Digits(counter) + "::" + luid + kCrLf;
}

std::string TimeStampChangeLine(char state, const std::string& stamp, const std::string& luid)
{
    return std::string(1, state) + "::" + stamp + ":" + luid + kCrLf;
}

std::string InfoLog(int type, int totalRecords)
{
    return "Total-Records:" + Digits(totalRecords) + "\r\nLast-Used-Index:0\r\nMaximum-Records:*\r\n" + DidLine(type) +
           "IEL:8\r\nHD:NO\r\nSAT:CC\r\nSAI:NO\r\nSAU:YES\r\nICL:NO\r\nOCL:NO\r\nMCL:NO\r\n";
}

std::string DeviceInfo()
{
    return "MANU:VELTORA\r\nMOD:0001\r\nSW-VERSION:1.2\r\nSW-DATE:20080606T000000\r\nIRMC-VERSION:1.1\r\n"
           "SN:SN01\r\nPB-TYPE-TX:VCARD2.1\r\nPB-TYPE-RX:VCARD2.1\r\nCAL-TYPE-TX:VCAL1.0\r\nCAL-TYPE-RX:VCAL1.0\r\n"
           "MSG-TYPE-TX:VMSG1.1\r\nMSG-TYPE-RX:VMSG1.1\r\nNOTE-TYPE-TX:VNOTE1.1\r\nNOTE-TYPE-RX:VNOTE1.1\r\n"
           "INBOX:MULTIPLE\r\nMSG-SENT-BOX:YES\r\n";
}

std::string ChangeCounterText(int counter) { return Digits(counter) + kCrLf; }

bool IsAcceptableLuid(const std::string& luid)
{
    if (luid.empty() || luid.size() > LUID_SIZE - 1)
        return false;
    for (unsigned char c : luid)
        if (c < 0x20 || c == 0x7F)
            return false;
    return true;
}

HeadCheck CheckChangeLogHead(const std::string& text, std::string& sn, std::string& did, size_t& linesAt)
{
    size_t at = 0, next = 0;
    std::string gotSn, gotDid, total;
    std::string line = LineAt(text, at, next);
    if (next == std::string::npos || !ValueOf(line, "SN:", SN_SIZE, gotSn) || gotSn.empty())
        return HEAD_MALFORMED;
    line = LineAt(text, at = next, next);
    if (next == std::string::npos || !ValueOf(line, "DID:", DID_SIZE, gotDid) || gotDid.empty())
        return HEAD_MALFORMED;
    line = LineAt(text, at = next, next);
    int records = -1;
    if (next == std::string::npos || !ValueOf(line, "Total-Records:", 12, total) || !ReadInt(total, records) ||
        records < 0)
        return HEAD_MALFORMED;
    size_t maximum = text.find("Maximum-Records:", next);
    if (maximum == std::string::npos)
        return HEAD_MALFORMED;
    size_t end = text.find(kCrLf, maximum);
    linesAt = end == std::string::npos ? text.size() : end + 2;
    bool reset = text.find("*\r\n", linesAt) != std::string::npos;
    if (gotSn != sn) {
        sn = gotSn;
        did = gotDid;
        return HEAD_NEW_PHONE;
    }
    if (gotDid == did && !reset)
        return HEAD_SAME;
    did = gotDid;
    return HEAD_NEW_DATABASE;
}

bool ParseChangeLog(const std::string& lines, std::vector<DeviceChange>& changes, int& counter)
{
    size_t at = 0;
    while (at < lines.size()) {
        size_t next = 0;
        std::string line = LineAt(lines, at, next);
        at = next == std::string::npos ? lines.size() : next;
        if (line.empty())
            continue;
        DeviceChange change;
        change.state = line[0] == 'D' || line[0] == 'H' ? 'H' : 'M';
        if (line.size() < 3 || line[1] != ':')
            return false;
        size_t rest;
        if (line[2] == ':') {
            size_t colon = line.find(':', 3);
            if (colon == std::string::npos)
                return false;
            change.timeStamp = line.substr(3, colon - 3);
            rest = colon + 1;
            change.counter = counter;
        } else {
            size_t colon = line.find(':', 2);
            if (colon == std::string::npos || !ReadInt(line.substr(2, colon - 2), change.counter))
                return false;
            counter = change.counter;
            if (colon + 1 < line.size() && line[colon + 1] == ':') {
                rest = colon + 2;
            } else {
                size_t stampEnd = line.find(':', colon + 1);
                if (stampEnd == std::string::npos)
                    return false;
                change.timeStamp = line.substr(colon + 1, stampEnd - colon - 1);
                rest = stampEnd + 1;
            }
        }
        if (change.timeStamp.size() > 79)
            change.timeStamp.resize(79);
        change.luid = line.substr(rest);
        size_t space = change.luid.find_first_of(" \t");
        if (space != std::string::npos)
            change.luid.resize(space);
        if (!IsAcceptableLuid(change.luid))
            return false;
        changes.push_back(std::move(change));
    }
    return true;
}

void CollapseChanges(std::vector<DeviceChange>& changes, std::string DeviceChange::*key)
{
    std::unordered_map<std::string, size_t> first;
    std::vector<DeviceChange> kept;
    kept.reserve(changes.size());
    for (DeviceChange& change : changes) {
        auto at = first.find(change.*key);
        if (at == first.end()) {
            first.emplace(change.*key, kept.size());
            kept.push_back(std::move(change));
        } else {
            kept[at->second] = std::move(change);
        }
    }
    changes.swap(kept);
}

void ParseInfoLog(const std::string& text, bool& timeStampMode, std::string& did)
{
    size_t at = 0;
    while (at < text.size()) {
        size_t next = 0;
        std::string line = LineAt(text, at, next), value;
        at = next == std::string::npos ? text.size() : next;
        if (ValueOf(line, "SAT:", 16, value))
            timeStampMode = value == "TS";
        else if (ValueOf(line, "DID:", DID_SIZE, value) && !value.empty())
            did = value;
    }
}

void ParseDeviceInfo(const std::string& text, DeviceFields& f)
{
    struct Key {
        const char* key;
        std::string DeviceFields::*field;
        size_t size;
    } keys[] = {
        {"MANU:", &DeviceFields::manufacturer, DEVICE_VALUE_SIZE}, {"FW-VERSION:", &DeviceFields::firmware, DEVICE_VALUE_SIZE},
        {"IRMC-VERSION:", &DeviceFields::irmcVersion, DEVICE_VALUE_SIZE}, {"SN:", &DeviceFields::sn, SN_SIZE},
        {"PB-TYPE-TX:", &DeviceFields::phoneBookType, DEVICE_VALUE_SIZE},
        {"CAL-TYPE-TX:", &DeviceFields::calendarType, DEVICE_VALUE_SIZE},
        {"NOTE-TYPE-TX:", &DeviceFields::notesType, DEVICE_VALUE_SIZE},
        {"MSG-SENT-BOX:", &DeviceFields::sentBox, DEVICE_VALUE_SIZE},
    };
    size_t at = 0;
    while (at < text.size()) {
        size_t next = 0;
        std::string line = LineAt(text, at, next), value;
        at = next == std::string::npos ? text.size() : next;
        for (const Key& k : keys)
            if (ValueOf(line, k.key, k.size, value)) {
                f.*k.field = value;
                break;
            }
    }
}

std::vector<uint8_t> ClientPutParams(int counter, bool hardDelete)
{
    std::vector<uint8_t> out;
    Triple(out, 0x11, Digits(counter), false);
    if (hardDelete) {
        out.push_back(0x12);
        out.push_back(0);
    }
    return out;
}

std::vector<uint8_t> ServerPutAnswer(const std::string& luid, int counter)
{
    std::vector<uint8_t> out;
    Triple(out, 0x01, luid, true);
    Triple(out, 0x02, Digits(counter), true);
    return out;
}

bool ReadPutAnswer(const uint8_t* data, size_t size, std::string& luid, int& counter)
{
    size_t at = 0;
    std::string first, second;
    if (!ReadTriple(data, size, at, first) || !ReadTriple(data, size, at, second) || !IsAcceptableLuid(first))
        return false;
    if (second.size() > 10)
        second.resize(10);
    if (!ReadInt(second, counter))
        return false;
    luid = first;
    return true;
}

bool ReadPutRequest(const uint8_t* data, size_t size, int& counter)
{
    size_t at = 0;
    std::string first;
    if (!ReadTriple(data, size, at, first))
        return false;
    if (first.size() > 10)
        first.resize(10);
    return ReadInt(first, counter);
}

bool AddLuidLine(std::string& text, int type, const std::string& luid)
{
    if (text.empty() || text.find(kLuidProperty) != std::string::npos)
        return true;
    // the line goes before the object's own end: in a calendar, its event's or to-do's
    const ObjectType& t = TypeOf(type);
    const char* end = t.endKeyword;
    size_t from = 0;
    if (IsCalendar(t)) {
        const int kind = FirstCalendarEntry(text, 0, from);
        if (kind < 0)
            return false;
        end = kCalendarEntryKinds[kind][1];
    }
    size_t at = text.find(end, from);
    if (at == std::string::npos)
        return false;
    text.insert(at, std::string(kLuidProperty) + luid + kCrLf);
    return true;
}

std::string WithoutLuidLines(std::string text)
{
    for (size_t at; (at = text.find(kLuidProperty)) != std::string::npos;) {
        const size_t end = text.find('\n', at);
        text.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
    }
    return text;
}

namespace {

std::string LuidOf(const std::string& text)
{
    size_t property = text.find(kLuidProperty);
    if (property == std::string::npos)
        return std::string();
    size_t valueAt = property + std::strlen(kLuidProperty);
    size_t valueEnd = text.find_first_of(" \t\r\n", valueAt);
    std::string luid = text.substr(valueAt, valueEnd == std::string::npos ? std::string::npos : valueEnd - valueAt);
    return IsAcceptableLuid(luid) ? luid : std::string();
}

// The events and to-dos of one calendar object, each wrapped in the calendar's own head
// (version, time zone) as a calendar of its own; the object as it is when it holds one or none.
std::vector<std::string> CalendarEntries(const std::string& calendar)
{
    struct Entry {
        size_t begin, end;
    };
    std::vector<Entry> entries;
    size_t from = 0;
    for (;;) {
        size_t begin;
        const int kind = FirstCalendarEntry(calendar, from, begin);
        if (kind < 0)
            break;
        size_t end = calendar.find(kCalendarEntryKinds[kind][1], begin);
        if (end == std::string::npos)
            break;
        end += std::strlen(kCalendarEntryKinds[kind][1]);
        if (calendar.compare(end, 2, kCrLf) == 0)
            end += 2;
        entries.push_back({begin, end});
        from = end;
    }
    if (entries.size() < 2)
        return {calendar};
    const std::string head = calendar.substr(0, entries.front().begin);
    std::vector<std::string> out;
    for (const Entry& entry : entries)
        out.push_back(head + calendar.substr(entry.begin, entry.end - entry.begin) + "END:VCALENDAR\r\n");
    return out;
}

} // namespace

std::vector<DeviceChange> SplitObjects(const std::string& text, int type)
{
    const ObjectType& t = TypeOf(type);
    const bool calendar = IsCalendar(t);
    std::vector<DeviceChange> out;
    size_t from = 0;
    const size_t endLength = std::strlen(t.endKeyword);
    for (;;) {
        size_t end = text.find(t.endKeyword, from);
        if (end == std::string::npos)
            break;
        size_t begin = text.find(t.beginKeyword, from);
        if (begin == std::string::npos || begin > end) {
            from = end + endLength;
            continue;
        }
        size_t stop = std::min(text.size(), end + endLength + 2);
        std::string object = text.substr(begin, stop - begin);
        // a phone's whole calendar may come as one calendar object holding every entry
        for (std::string& entry : calendar ? CalendarEntries(object) : std::vector<std::string>{object}) {
            DeviceChange change;
            change.luid = LuidOf(entry);
            change.text = std::move(entry);
            out.push_back(std::move(change));
        }
        from = stop;
    }
    return out;
}

} // namespace irmc
