// Our iCalendar reader against libical's parser, both from memory, over a generated calendar
// of 10,000 events (time zones, folded lines, rules, alarms; about 5 MB). Prints each
// throughput (the best of several runs) and "ratio ours / libical": above 1.0 ours is faster.
// An argument gives the number of events in place of 10,000 (the smoke run of make test).

#include "convert/ical/ical_model.h"

#include <libical/ical.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char kZones[] =
    "BEGIN:VTIMEZONE\r\nTZID:W. Europe Standard Time\r\n"
    "BEGIN:STANDARD\r\nDTSTART:16011028T030000\r\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\r\n"
    "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\n"
    "BEGIN:DAYLIGHT\r\nDTSTART:16010325T020000\r\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3\r\n"
    "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n"
    "BEGIN:VTIMEZONE\r\nTZID:AUS Eastern Standard Time\r\n"
    "BEGIN:STANDARD\r\nDTSTART:16010401T030000\r\nRRULE:FREQ=YEARLY;BYDAY=1SU;BYMONTH=4\r\n"
    "TZOFFSETFROM:+1100\r\nTZOFFSETTO:+1000\r\nEND:STANDARD\r\n"
    "BEGIN:DAYLIGHT\r\nDTSTART:16011007T020000\r\nRRULE:FREQ=YEARLY;BYDAY=1SU;BYMONTH=10\r\n"
    "TZOFFSETFROM:+1000\r\nTZOFFSETTO:+1100\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n";

// Folds a content line at 75 octets, as writers do.
void AppendFolded(std::string& out, const std::string& line)
{
    for (size_t at = 0; at < line.size(); at += at == 0 ? 75 : 74) {
        if (at)
            out += "\r\n ";
        out += line.substr(at, at == 0 ? 75 : 74);
    }
    out += "\r\n";
}

std::string Calendar(int events)
{
    static const char* const kRules[] = {"FREQ=WEEKLY;INTERVAL=1;BYDAY=MO,WE,FR;UNTIL=20111231T235959Z",
                                         "FREQ=MONTHLY;BYDAY=-1SU;COUNT=12", "FREQ=YEARLY;BYMONTH=3;BYMONTHDAY=15",
                                         "FREQ=DAILY;INTERVAL=2;COUNT=30"};
    static const char* const kZoneIds[] = {"W. Europe Standard Time", "AUS Eastern Standard Time"};
    std::string out = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Microsoft Corporation//Windows Calendar 1.0//EN\r\n"
                      "CALSCALE:GREGORIAN\r\nMETHOD:PUBLISH\r\n";
    out += kZones;
    char line[256];
    for (int i = 0; i < events; ++i) {
        const int month = 1 + i % 12, day = 1 + i % 28, hour = 8 + i % 10;
        const char* zone = kZoneIds[i % 2];
        out += "BEGIN:VEVENT\r\n";
        std::snprintf(line, sizeof line, "UID:%08X-1A2B-3C4D-5E6F-%012d", i * 2654435761u, i);
        AppendFolded(out, line);
        out += "DTSTAMP:20100501T090000Z\r\n";
        std::snprintf(line, sizeof line, "DTSTART;TZID=%s:2010%02d%02dT%02d1500", zone, month, day, hour);
        AppendFolded(out, line);
        std::snprintf(line, sizeof line, "DTEND;TZID=%s:2010%02d%02dT%02d4500", zone, month, day, hour);
        AppendFolded(out, line);
        std::snprintf(line, sizeof line, "SUMMARY:Project review %d\\, room %d", i, i % 40);
        AppendFolded(out, line);
        AppendFolded(out, "DESCRIPTION:Agenda:\\n1. Status of the work packages\\, with the numbers\\;\\n2. Risks "
                          "and their owners\\n3. Next steps");
        std::snprintf(line, sizeof line, "LOCATION:Building %d\\, floor %d", i % 7, i % 5);
        AppendFolded(out, line);
        if (i % 3 == 0) {
            out += "RRULE:";
            out += kRules[i % 4];
            out += "\r\n";
        }
        out += "X-MICROSOFT-CDO-BUSYSTATUS:BUSY\r\nSEQUENCE:0\r\nTRANSP:OPAQUE\r\n";
        AppendFolded(out, "ATTENDEE;CN=Anna;PARTSTAT=ACCEPTED:mailto:anna@example.com");
        if (i % 2 == 0)
            out += "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Reminder\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\n";
        out += "END:VEVENT\r\n";
    }
    out += "END:VCALENDAR\r\n";
    return out;
}

template <typename Parse>
double BestSeconds(int runs, Parse parse)
{
    double best = 1e9;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        parse();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    const int events = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 10000;
    const std::string text = Calendar(events);
    const double megabytes = double(text.size()) / (1024.0 * 1024.0);

    unsigned ours = 0;
    const double oursSeconds = BestSeconds(5, [&] {
        ICalCalendar calendar;
        calendar.input.data = text.data();
        calendar.input.size = text.size();
        ReadICalendar(calendar);
        ours = calendar.eventCount;
        FreeICalCalendar(calendar);
    });

    int theirs = 0;
    const double libicalSeconds = BestSeconds(5, [&] {
        icalcomponent* calendar = icalparser_parse_string(text.c_str());
        theirs = calendar ? icalcomponent_count_components(calendar, ICAL_VEVENT_COMPONENT) : 0;
        if (calendar)
            icalcomponent_free(calendar);
    });

    std::printf("calendar: %.2f MB, %u events (libical %d)\n", megabytes, ours, theirs);
    std::printf("ours:    %8.1f MB/s\n", megabytes / oursSeconds);
    std::printf("libical: %8.1f MB/s\n", megabytes / libicalSeconds);
    std::printf("ratio ours / libical: %.2f\n", libicalSeconds / oursSeconds);
    return ours == unsigned(events) && theirs == events ? 0 : 1;
}
