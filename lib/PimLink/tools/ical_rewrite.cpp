// ical_rewrite IN OUT: runs the Windows Calendar store over a copy of the calendar IN, with
// its shell folders and save folder beside OUT: one snapshot, the first event's summary
// edited (" (edited)" appended), destruction. The calendar file the store leaves becomes
// OUT. Exit status 0, or 1 when the calendar could not be used or written.

#include "records/calendar_record.h"
#include "file_io.h"
#include "folders/data_folders.h"
#include "os/os.h"
#include "seams/winver.h"
#include "text/text_helpers.h"
#include "windowsmail/windows_mail_calendar.h"

#include <cstdio>
#include <string>

namespace {

// The library's form of a path given on the command line.
std::wstring LibraryPath(const char* path)
{
    std::wstring wide;
    for (const char* p = path; *p; ++p)
        wide += *p == '/' ? L'\\' : wchar_t(static_cast<unsigned char>(*p));
    return wide;
}

void CreateFolders(const std::wstring& path)
{
    for (size_t at = path.find(L'\\', 1); at != std::wstring::npos; at = path.find(L'\\', at + 1))
        pimos::CreateFolder(path.substr(0, at));
    pimos::CreateFolder(path);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: ical_rewrite IN OUT\n");
        return 2;
    }
    const std::wstring in = LibraryPath(argv[1]), out = LibraryPath(argv[2]);
    const std::wstring beside = pimfile::FolderOf(out);
    const std::wstring base = (beside.empty() ? std::wstring(L".\\") : beside) + L"ical_rewrite";
    CreateFolders(base + L"\\appdata");
    CreateFolders(base + L"\\local");
    seams::PinWindowsVersion(6, 1);
    PinAppDataFolder(base + L"\\appdata");
    InitPimLink();
    PinWindowsCalendarFolders(base + L"\\local", base + L"\\profile\\rewrite");

    const std::wstring calendarPath = WindowsCalendarPath();
    CreateFolders(pimfile::FolderOf(calendarPath).substr(0, pimfile::FolderOf(calendarPath).size() - 1));
    const std::vector<uint8_t> source = pimfile::ReadWholeFile(in);
    if (source.empty() || !pimfile::WriteNewFile(calendarPath, source)) {
        std::fprintf(stderr, "ical_rewrite: cannot copy %s\n", argv[1]);
        return 1;
    }

    bool isWritten = false;
    {
        WindowsMailCalendar store;
        if (!store.IsCalendarUsable())
            return 1;
        store.UpdateTimestamp();
        void* record = nullptr;
        const std::wstring id = store.ReadItem(0, &record);
        if (record) {
            auto* event = static_cast<CalendarRecord*>(record);
            event->subject += L" (edited)";
            int flags = 0;
            isWritten = !store.WriteItem(record, &flags, WideToNarrow(id).c_str()).empty();
            store.FreeRecord(record);
        }
    }
    const std::vector<uint8_t> result = pimfile::ReadWholeFile(calendarPath);
    if (!pimfile::WriteNewFile(out, result)) {
        std::fprintf(stderr, "ical_rewrite: cannot write %s\n", argv[2]);
        return 1;
    }
    return isWritten ? 0 : 1;
}
