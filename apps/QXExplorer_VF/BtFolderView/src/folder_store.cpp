/*
 * Looks up names in semicolon-separated lists and forms the section name and file path of the
 * folder's settings.
 */
#include "btfolder/folder_store.h"

namespace btfolder {

bool IsNameInList(const std::wstring& name, const std::wstring& list)
{
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(L';', start);
        if (end == std::wstring::npos)
            end = list.size();
        // Only whole, nonempty pieces match, with case: "a;;b" holds "b", but never an empty name.
        if (end > start && list.compare(start, end - start, name) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

std::wstring StoreSection(const std::wstring& pathText) { return pathText.empty() ? L"ROOT" : pathText; }

std::wstring StoreFilePath(const std::wstring& moduleDirectory)
{
    return moduleDirectory.empty() ? std::wstring() : moduleDirectory + L"\\BtFolderView.cfg";
}

} // namespace btfolder
