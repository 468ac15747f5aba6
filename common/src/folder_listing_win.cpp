#include "folder_listing.h"

#include <windows.h>

namespace files {

namespace {

uint64_t Ticks(const FILETIME& t) { return uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime; }

Listing FromError(DWORD error, const std::wstring& folder)
{
    switch (error) {
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
        return Listing::Gone;
    case ERROR_FILE_NOT_FOUND: {
        // a folder with no entry at all (a drive's root) answers so too; one not there is gone
        const DWORD attributes = GetFileAttributesW(folder.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return Listing::Gone;
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? Listing::Listed : Listing::Failed;
    }
    case ERROR_ACCESS_DENIED:
        return Listing::Denied;
    default:
        return Listing::Failed;
    }
}

} // namespace

Listing ListFolder(const std::wstring& folder, std::vector<ListedEntry>& entries)
{
    entries.clear();
    std::wstring base = folder;
    while (!base.empty() && (base.back() == L'\\' || base.back() == L'/'))
        base.pop_back();
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((base + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return FromError(GetLastError(), base.empty() ? folder : base);
    std::vector<ListedEntry> listed;
    DWORD ended = ERROR_NO_MORE_FILES;
    for (;;) {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") {
            ListedEntry entry;
            entry.name = name;
            entry.attributes = found.dwFileAttributes;
            entry.creationTime = Ticks(found.ftCreationTime);
            entry.lastAccessTime = Ticks(found.ftLastAccessTime);
            entry.lastWriteTime = Ticks(found.ftLastWriteTime);
            entry.size = uint64_t(found.nFileSizeHigh) << 32 | found.nFileSizeLow;
            listed.push_back(std::move(entry));
        }
        if (!FindNextFileW(search, &found)) {
            ended = GetLastError();
            break;
        }
    }
    FindClose(search);
    if (ended != ERROR_NO_MORE_FILES)
        return ended == ERROR_ACCESS_DENIED ? Listing::Denied : Listing::Failed;
    entries = std::move(listed);
    return Listing::Listed;
}

} // namespace files
