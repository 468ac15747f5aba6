#include "xml_folder.h"

#include "btcoreapi/app_debug.h"

#include <windows.h>

namespace ftp {

namespace {

uint64_t Ticks(const FILETIME& t) { return uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime; }

} // namespace

int CXMLFolder::GetFolderContents(const std::wstring& folder)
{
    AppDebugTraceAlt(L"CXMLFolder::GetFolderContents ==>\n");
    entries.clear();
    FolderEntry parent;
    parent.attributes = FILE_ATTR_DIRECTORY;
    parent.name = L"..";
    entries.push_back(parent);
    std::wstring pattern = folder;
    if (pattern.empty() || pattern.back() != L'\\')
        pattern += L'\\';
    pattern += L"*.*";
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        AppDebugTraceAlt(L"CXMLFolder::GetFolderContents: cannot list %ls\n", folder.c_str());
        entries.push_back(FolderEntry());
        folderPath = folder;
        return 1;
    }
    do {
        std::wstring name = found.cFileName;
        if (name == L"." || name == L".." || (found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN))
            continue;
        FolderEntry e;
        e.attributes = found.dwFileAttributes;
        e.creationTime = Ticks(found.ftCreationTime);
        e.lastAccessTime = Ticks(found.ftLastAccessTime);
        e.lastWriteTime = Ticks(found.ftLastWriteTime);
        e.sizeHigh = found.nFileSizeHigh;
        e.sizeLow = found.nFileSizeLow;
        e.name = name;
        InsertSorted(e);
    } while (FindNextFileW(search, &found));
    BOOL closed = FindClose(search);
    if (closed)
        folderPath = folder;
    AppDebugTraceAlt(L"CXMLFolder::GetFolderContents <==\n");
    return closed ? 1 : 0;
}

} // namespace ftp
