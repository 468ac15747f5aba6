#pragma once
// The folder-listing builder: entries of a local folder (or of the shares) written as an
// OBEX folder-listing document, byte for byte the same every time.

#include "folder_listing.h"

#include <cstdint>
#include <list>
#include <string>

namespace ftp {

class ShareTable;

// A directory entry, as a Win32 find-data record holds it.
struct FolderEntry {
    uint32_t attributes = 0;
    uint64_t creationTime = 0;   // FILETIME ticks
    uint64_t lastAccessTime = 0;
    uint64_t lastWriteTime = 0;
    uint32_t sizeHigh = 0;
    uint32_t sizeLow = 0;
    std::wstring name;
};

enum : uint32_t {
    FILE_ATTR_READONLY = 0x01,
    FILE_ATTR_HIDDEN = 0x02,
    FILE_ATTR_SYSTEM = 0x04,
    FILE_ATTR_DIRECTORY = 0x10,
};

// Selection bits of the file attributes; a folder's are these shifted left by 12.
enum : uint32_t {
    SELECT_NAME = 0x10,
    SELECT_SIZE = 0x20,
    SELECT_MODIFIED = 0x80,
    SELECT_CREATED = 0x100,
    SELECT_ACCESSED = 0x200,
    SELECT_USER_PERM = 0x400,
    SELECT_FOLDER_SHIFT = 12,
};

class CXMLFolder {
public:
    virtual ~CXMLFolder() = default;

    // Fills the entry list from a local folder: the parent entry, then the folders and then
    // the files, each by name; hidden entries are left out. A folder that could not be listed
    // (gone, denied, failed) leaves no entries, never an empty folder's.
    files::Listing GetFolderContents(const std::wstring& folder);
    // One folder entry per share, named by its display name, in handle order; 1 when at least
    // one share was listed.
    int GetRootFolderContents(const ShareTable& shares);
    // Writes the document into the file, replacing it. 1 after writing it whole, 0 for an empty
    // path or a file that could not be written.
    int WriteListing(const std::wstring& path);
    // Parses a listing and records which elements and attributes it holds; 0 when it lacks
    // what a listing needs.
    int CheckProfile(const std::wstring& path);

    // The UTF-8 document of the current entries.
    std::string Document();
    // "R", "W", "D" as the attributes and the listing permission word allow.
    static std::wstring PermissionLetters(uint32_t attributes, uint32_t permissions);
    // yyyymmddThhmmssZ of a FILETIME taken as UTC.
    static std::wstring FormatTime(uint64_t fileTime);
    // Inserts in listing order: folders before files, by name regardless of case, after equals.
    void InsertSorted(const FolderEntry& entry);

    std::list<FolderEntry> entries;
    uint32_t selection = 0x7B07B7;
    std::wstring folderPath;
    std::wstring secondPath;
    uint32_t permissions = 0x7777;
    uint32_t profile = 0;
};

// The creation, last-access and last-write times of a folder; false when it cannot be found.
bool LookUpFolderTimes(const std::wstring& path, FolderEntry& entry);
// The system time as FILETIME ticks.
uint64_t NowFileTime();

} // namespace ftp
