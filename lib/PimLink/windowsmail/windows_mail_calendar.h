#pragma once
// WindowsMailCalendar: the store of Windows Calendar, the calendar of Windows Mail. It reads
// the user's iCalendar file once, at construction, hands its events out as CalendarRecords,
// keeps a stamp file per event for its modification time, and writes the file back when its
// client ends (FlushChanges, whose failure the client's end reports) or at destruction, when
// anything changed.
//
// A calendar file that exists but cannot be read is never replaced: the store then has no
// events, takes no records and keeps no snapshot, so a change listing fails instead of
// reporting every event deleted.

#include "convert/ical/ical_model.h"
#include "windows_item_abs.h"

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

class CalendarRecord;
struct CalendarRecurrence;

class WindowsMailCalendar : public WindowsItemAbs {
public:
    WindowsMailCalendar();
    ~WindowsMailCalendar() override;

    std::wstring ReadItem(unsigned index, void** record) override;
    std::wstring ReadItemById(const char* itemId, void** record) override;
    // Only contacts are exported as files: an event exports nothing.
    void ExportVObjectFromOffice(const char*, const wchar_t*, std::wstring&) override {}
    std::wstring WriteItem(void* record, int* flags, const char* itemId) override;
    bool CarryParsedOver(const void* parsed, void* stored) override;
    bool HasCarryRule() const override { return true; }
    int CountItems() override;
    int DeleteItem(const char* itemId) override;
    // An event by its UID: present or gone; unknown when the calendar file could not be read.
    ItemPresence LookUpItem(const char* itemId) override;
    bool ReadItemStamp(const char* itemId, double& lastModified) override;
    void* ParseVObject(const char* text) override;
    char* FormatVObject(void* record) override;
    ItemSnap GetFirstItemSnap() override;
    ItemSnap GetNextItemSnap() override;
    void FreeRecord(void* record) override;
    void FreeText(char* text) override;
    pimfile::SnapFile& GetSnapFile() override;
    void RemoveItemFile(const wchar_t* name) override;
    // The write-back, when anything changed. After one that failed the store takes nothing
    // more: a later write-back would bring back changes its caller was told were lost.
    bool FlushChanges() override;

    const std::wstring& CalendarPath() const { return calendarPath_; }
    // False when the calendar file could neither be read nor created.
    bool IsCalendarUsable() const { return isUsable_; }

private:
    // The index-th event of the walk: one per UID, the series (its changed occurrences travel
    // with it), else the first occurrence where no series holds the UID.
    ICalEvent* EventAt(unsigned index);
    // The events by UID in file order, made again after the events changed.
    const std::unordered_map<std::wstring, std::vector<ICalEvent*>>& EventsByUid();
    // True for the event that stands for its UID (FindEvent's).
    bool IsWalked(const ICalEvent& event);
    ICalEvent* NextWalked(ICalEvent* event);
    CalendarRecord* RecordOf(const ICalEvent& event);
    ICalEvent* FindEvent(const std::wstring& uid);
    // After the series moved: each of its changed occurrences follows it, or goes where it
    // names no occurrence of it any more.
    void FollowChangedOccurrences(const ICalEvent& series, DATE startBefore, bool wasAllDay,
                                  const CalendarRecurrence& pattern);
    // Takes the events out of the calendar.
    void RemoveEvents(const std::vector<ICalEvent*>& events);
    ItemSnap SnapOf(ICalEvent& event);
    DATE GetEventStamp(const ICalEvent& event);
    // A stamp file's new bytes (none: the file goes): at once while the file on disk holds
    // every change, else held until the write-back has saved the text the stamp describes; one
    // that cannot be written is held for the store's life.
    void NoteStamp(const std::wstring& path, std::vector<uint8_t> note);
    std::wstring StampPath(const std::wstring& uid) const;
    void ReadCalendarFile();
    bool WriteBack();
    // The calendar file's time and length as the store last read or wrote it; false when it
    // cannot be told.
    bool MarkOfFile(DATE& modified, long& length) const;

    std::wstring savePrefix_;
    std::wstring calendarPath_;
    pimfile::SnapFile snapFile_;
    DATE fileTime_ = 0;
    // the file as the store last read or wrote it: a save by someone else since changes one
    bool isMarked_ = false;
    DATE markedTime_ = 0;
    long markedLength_ = 0;
    ICalEvent* walkCursor_ = nullptr;
    unsigned walkIndex_ = 0;
    ICalEvent* readCursor_ = nullptr; // ReadItem's last event and its index, for walks in order
    unsigned readIndex_ = 0;
    ICalCalendar calendar_;
    std::unordered_map<std::wstring, std::vector<ICalEvent*>> byUid_;
    bool byUidKnown_ = false;
    int changed_ = 0;
    std::map<std::wstring, std::vector<uint8_t>> heldNotes_; // by stamp file, NoteStamp's
    bool isUsable_ = true;
};

// The user's calendar file: "<user>'s Calendar.ics" in the folder "Microsoft\Windows
// Calendar\Calendars" of the local application data, the user being the last part of the
// profile folder's path.
std::wstring WindowsCalendarPath();
// Tests put the two shell folders the path is made of where they want them.
void PinWindowsCalendarFolders(const std::wstring& localAppData, const std::wstring& profile);
void UnpinWindowsCalendarFolders();
