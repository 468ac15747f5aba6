#include "xml_folder.h"

#include "btcoreapi/app_debug.h"

#include <vector>

namespace ftp {

files::Listing CXMLFolder::GetFolderContents(const std::wstring& folder)
{
    AppDebugTraceAlt(L"CXMLFolder::GetFolderContents ==>\n");
    entries.clear();
    std::vector<files::ListedEntry> listed;
    const files::Listing result = files::ListFolder(folder, listed);
    if (result != files::Listing::Listed) {
        AppDebugTraceAlt(L"CXMLFolder::GetFolderContents: cannot list %ls (%d)\n", folder.c_str(), int(result));
        return result;
    }
    FolderEntry parent;
    parent.attributes = FILE_ATTR_DIRECTORY;
    parent.name = L"..";
    entries.push_back(parent);
    for (const files::ListedEntry& found : listed) {
        if (found.isHidden())
            continue;
        FolderEntry e;
        e.attributes = found.attributes;
        e.creationTime = found.creationTime;
        e.lastAccessTime = found.lastAccessTime;
        e.lastWriteTime = found.lastWriteTime;
        e.sizeHigh = uint32_t(found.size >> 32);
        e.sizeLow = uint32_t(found.size);
        e.name = found.name;
        InsertSorted(e);
    }
    folderPath = folder;
    AppDebugTraceAlt(L"CXMLFolder::GetFolderContents <==\n");
    return result;
}

} // namespace ftp
