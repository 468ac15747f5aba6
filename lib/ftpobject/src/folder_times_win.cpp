/*
 * Fills a folder entry's three times from the file system and reads the current time, as 64-bit
 * counts of 100 ns since 1601, UTC.
 */
#include "xml_folder.h"

#include <windows.h>

namespace ftp {

namespace {

uint64_t Ticks(const FILETIME& t) { return uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime; }

} // namespace

bool LookUpFolderTimes(const std::wstring& path, FolderEntry& entry)
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    // The results are already in found, so the handle can go before they are read.
    FindClose(search);
    entry.creationTime = Ticks(found.ftCreationTime);
    entry.lastAccessTime = Ticks(found.ftLastAccessTime);
    entry.lastWriteTime = Ticks(found.ftLastWriteTime);
    return true;
}

uint64_t NowFileTime()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return Ticks(now);
}

} // namespace ftp
