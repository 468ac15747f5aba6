/*
 * Asks the shell for a data object over files of one folder. The path is turned into an item id
 * from the desktop, the folder is opened through it, and each name is then turned into an id
 * relative to that folder. The ids and folder interfaces are released here; only the data object
 * passes to the caller.
 */
#include "testing/shell_data_object.h"

#include <shlobj.h>

namespace testing_support {

IDataObject* ShellDataObject(const std::wstring& folder, const std::vector<std::wstring>& names)
{
    IShellFolder* desktop = nullptr;
    if (FAILED(SHGetDesktopFolder(&desktop)))
        return nullptr;
    // Stays null when a step before GetUIObjectOf fails.
    IDataObject* data = nullptr;
    LPITEMIDLIST folderItem = nullptr;
    IShellFolder* parent = nullptr;
    if (SUCCEEDED(desktop->ParseDisplayName(nullptr, nullptr, const_cast<wchar_t*>(folder.c_str()), nullptr,
                                            &folderItem, nullptr)) &&
        SUCCEEDED(desktop->BindToObject(folderItem, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&parent)))) {
        std::vector<LPITEMIDLIST> items;
        for (const std::wstring& name : names) {
            // A name the folder cannot parse is left out of the list.
            LPITEMIDLIST item = nullptr;
            if (SUCCEEDED(parent->ParseDisplayName(nullptr, nullptr, const_cast<wchar_t*>(name.c_str()), nullptr,
                                                   &item, nullptr)))
                items.push_back(item);
        }
        parent->GetUIObjectOf(nullptr, UINT(items.size()), const_cast<LPCITEMIDLIST*>(items.data()), IID_IDataObject,
                              nullptr, reinterpret_cast<void**>(&data));
        for (LPITEMIDLIST item : items)
            CoTaskMemFree(item);
        parent->Release();
    }
    // Also reached when the folder's path could not be parsed; CoTaskMemFree accepts null.
    CoTaskMemFree(folderItem);
    desktop->Release();
    return data;
}

} // namespace testing_support
