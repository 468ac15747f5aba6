#pragma once
// What Explorer's drag of a real file gives a drop target, and what a drop leaves on the clipboard.

#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

namespace btfolder_test {

// The shell's own data object of a real file (the caller releases it); null when the shell
// makes none.
inline IDataObject* ShellDataObjectOf(const std::wstring& file)
{
    PIDLIST_ABSOLUTE item = ILCreateFromPathW(file.c_str());
    if (!item)
        return nullptr;
    IShellFolder* folder = nullptr;
    PCUITEMID_CHILD child = nullptr;
    IDataObject* data = nullptr;
    if (SUCCEEDED(SHBindToParent(item, IID_IShellFolder, reinterpret_cast<void**>(&folder), &child))) {
        if (FAILED(folder->GetUIObjectOf(nullptr, 1, &child, IID_IDataObject, nullptr, reinterpret_cast<void**>(&data))))
            data = nullptr;
        folder->Release();
    }
    ILFree(item);
    return data;
}

// The files the clipboard's CF_HDROP names, in order.
inline std::vector<std::wstring> ClipboardDropFiles()
{
    std::vector<std::wstring> files;
    if (!OpenClipboard(nullptr))
        return files;
    if (HANDLE drop = GetClipboardData(CF_HDROP))
        for (UINT i = 0, count = DragQueryFileW(static_cast<HDROP>(drop), 0xFFFFFFFF, nullptr, 0); i < count; ++i) {
            wchar_t path[MAX_PATH + 1] = {};
            DragQueryFileW(static_cast<HDROP>(drop), i, path, MAX_PATH + 1);
            files.push_back(path);
        }
    CloseClipboard();
    return files;
}

} // namespace btfolder_test
