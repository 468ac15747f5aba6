// Sample output for the independent check (check_calmsg.py):
//   pimlink_calmsg_samples write DIR   writes vCalendars made by our writer (at +01:00) and
//                                       MIME messages taken from our vMessages, with the
//                                       attachment folder in DIR/cache
//   pimlink_calmsg_samples peers IN OUT reads the sample vCalendars IN/vcal_reader_fuzz/*.vcs and
//                                       MIME messages IN/mime_reader_fuzz/*.eml as peers send
//                                       them (a message inside a vMessage), and writes ours of
//                                       each to OUT under the same name (attachments in OUT/cache)
#include "convert/vcal/vcal.h"
#include "folders/time_zone.h"
#include "convert/vmsg/vmsg.h"
#include "convert/mime/attachment_files.h"
#include "seams/timezone.h"
#include "whole_file.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

bool WriteFile(const std::string& path, const std::string& bytes)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return fclose(file) == 0 && ok;
}

DATE At(int year, int month, int day, int hour = 0, int minute = 0)
{
    DATE date = 0;
    CivilToDate(CivilTime{year, month, day, hour, minute, 0}, date);
    return date;
}

std::string CalendarOf(CalendarRecord record)
{
    VCal converter;
    converter.WriteVObject(&record);
    return converter.m_text.get();
}

// the RFC 822 message inside a vMessage
std::string MessageOf(MessageRecord record)
{
    VMsg converter;
    converter.WriteVObject(&record);
    std::string text = converter.m_text.get();
    const size_t start = text.find("BEGIN:VBODY\r\n") + 13;
    const size_t end = text.find("\r\nEND:VBODY");
    return text.substr(start, end - start);
}

bool WriteCalendars(const std::string& dir)
{
    CalendarRecord timed;
    timed.subject = L"Caf\u00e9; review";
    timed.body = L"Line 1\r\nLine 2";
    timed.location = L"Room 1";
    timed.start = At(2010, 3, 5, 10);
    timed.end = At(2010, 3, 5, 11, 30);
    timed.reminderSet = 1;
    timed.reminderMinutesBeforeStart = 15;
    timed.importance = 2;

    // a lone LF and a lone CR, which would end the line when written as they stand
    CalendarRecord lone;
    lone.subject = L"left\rright";
    lone.body = L"one\ntwo";
    lone.start = At(2010, 3, 5, 10);
    lone.end = At(2010, 3, 5, 11);

    CalendarRecord allDay;
    allDay.subject = L"Holiday";
    allDay.start = At(2010, 3, 5);
    allDay.end = At(2010, 3, 6);
    allDay.allDayEvent = 1;

    CalendarRecord weekly;
    weekly.subject = L"Gym";
    weekly.start = At(2010, 3, 5, 18);
    weekly.end = At(2010, 3, 5, 19);
    weekly.hasRecurrence = 1;
    weekly.recurrence.recurrenceType = 1;
    weekly.recurrence.interval = 1;
    weekly.recurrence.dayOfWeekMask = 2 | 8;
    weekly.recurrence.occurrences = 10;
    weekly.recurrence.startTime = At(1899, 12, 30, 18);
    weekly.recurrence.endTime = At(1899, 12, 30, 19);

    return WriteFile(dir + "/timed.vcs", CalendarOf(timed)) && WriteFile(dir + "/allday.vcs", CalendarOf(allDay)) &&
           WriteFile(dir + "/weekly.vcs", CalendarOf(weekly)) && WriteFile(dir + "/lone.vcs", CalendarOf(lone));
}

bool WriteMessages(const std::string& dir)
{
    MessageRecord plain;
    plain.conversionMode = 2;
    plain.senderName = L"Jo Smith";
    plain.senderAddress = L"jo@example.com";
    plain.to = L"a@example.com; b@example.org";
    plain.cc = L"c@example.net";
    plain.subject = L"Lunch";
    plain.importance = 2;
    plain.messageDate = At(2010, 3, 5, 7, 8);
    plain.plainBody = L"caf\u00e9 = bar\r\nsecond line";

    const std::string cache = dir + "/cache";
    attachfiles::PinAttachmentFolder(std::wstring(cache.begin(), cache.end()));
    std::string binary;
    for (int i = 0; i < 300; ++i)
        binary += char(i * 13);
    if (!WriteFile(cache + "/1_photo.jpg", binary) || !WriteFile(cache + "/2_notes.txt", "some notes\r\n"))
        return false;
    MessageRecord attached;
    attached.conversionMode = 2;
    attached.to = L"a@example.com";
    attached.subject = L"Files";
    attached.importance = 1;
    attached.messageDate = At(2010, 3, 5, 7, 8);
    attached.htmlBody = L"<p>see attached</p>";
    attachment_item item;
    item.number = 1;
    item.fileName = L"photo.jpg";
    attached.attachments.AddTail(item);
    item.number = 2;
    item.fileName = L"notes.txt";
    attached.attachments.AddTail(item);

    return WriteFile(dir + "/plain.eml", MessageOf(plain)) && WriteFile(dir + "/attached.eml", MessageOf(attached));
}

std::string FileText(const std::filesystem::path& path)
{
    std::string bytes;
    (void)files::ReadWholeFile(path, bytes);
    return bytes;
}

// Every file of `folder` ending in `extension`, turned into our text by `convert`.
template <typename Convert>
bool ConvertAll(const std::filesystem::path& folder, const char* extension, const std::string& out, Convert convert)
{
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == extension &&
            !WriteFile(out + "/" + entry.path().filename().string(), convert(FileText(entry.path()))))
            return false;
    return true;
}

bool Peers(const std::filesystem::path& in, const std::string& out)
{
    const std::string cache = out + "/cache";
    std::filesystem::create_directories(cache);
    attachfiles::PinAttachmentFolder(std::wstring(cache.begin(), cache.end()));
    const auto calendar = [](const std::string& text) {
        VCal reader(text.c_str());
        CalendarRecord record;
        reader.ReadVObject(&record);
        return CalendarOf(record);
    };
    const auto message = [](const std::string& text) {
        const std::string framed = "BEGIN:VMSG\r\nVERSION:1.0\r\nBEGIN:VENV\r\nBEGIN:VBODY\r\n" + text +
                                   "\r\nEND:VBODY\r\nEND:VENV\r\nEND:VMSG\r\n";
        VMsg reader(framed.c_str());
        MessageRecord record;
        record.conversionMode = 2;
        reader.ReadVObject(&record);
        return MessageOf(record);
    };
    return ConvertAll(in / "vcal_reader_fuzz", ".vcs", out, calendar) &&
           ConvertAll(in / "mime_reader_fuzz", ".eml", out, message);
}

} // namespace

int main(int argc, char** argv)
{
    const bool write = argc == 3 && std::strcmp(argv[1], "write") == 0;
    const bool peers = argc == 4 && std::strcmp(argv[1], "peers") == 0;
    if (!write && !peers) {
        std::fprintf(stderr, "usage: %s write DIR | peers IN OUT\n", argv[0]);
        return 2;
    }
    seams::FixedTimeZone zone(60);
    seams::SetTimeZone(&zone);
    if (peers)
        return Peers(argv[2], argv[3]) ? 0 : 1;
    const std::string dir = argv[2];
    return WriteCalendars(dir) && WriteMessages(dir) ? 0 : 1;
}
