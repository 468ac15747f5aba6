/*
 * Gets type texts from the shell, and folder lists from a private profile file whose section is
 * derived from the folder's path.
 */
#include "shell_texts.h"

#include "btfolder/folder_store.h"
#include "btfolder/item_ids.h"
#include "folder_module.h"

#include <shellapi.h>

namespace btfolder {

std::wstring ShellTypeName(const std::wstring& name)
{
    // With SHGFI_USEFILEATTRIBUTES the shell goes by the name alone and touches no disk, so it
    // works for files that exist only on the remote device.
    SHFILEINFOW info{};
    if (!SHGetFileInfoW(name.c_str(), 0, &info, sizeof info, SHGFI_TYPENAME | SHGFI_USEFILEATTRIBUTES))
        return {};
    return info.szTypeName;
}

std::wstring GetRemoteTypeText(const std::wstring& name, bool isFolder)
{
    if (isFolder)
        return L"Folder";
    const std::wstring type = ShellTypeName(name);
    return type.empty() ? L"File" : type;
}

HRESULT GetTypeText(const uint8_t* list, UINT flag, std::wstring& text)
{
    // Only the low 16 bits count: 0x10000 passes, 0x10001 is refused and leaves text unchanged.
    if (LOWORD(flag))
        return E_INVALIDARG;
    const ItemListView view = list ? CPidlMgr::View(list) : ItemListView{};
    const ElementView last = LastElement(view);
    text = GetRemoteTypeText(ElementName(view, last), last.kind == kKindContainer);
    return S_OK;
}

void GetStorePath(const uint8_t* folderIdentifier, std::wstring& section, std::wstring& file)
{
    section = StoreSection(CPidlMgr::GetPathText(folderIdentifier));
    file = StoreFilePath(_Module.moduleDirectory);
}

std::wstring ReadStoreFolders(const std::wstring& file, const std::wstring& section)
{
    if (file.empty())
        return {};
    // A longer list is cut to kNameUnits - 1 characters and stays terminated.
    wchar_t list[kNameUnits] = {};
    GetPrivateProfileStringW(section.c_str(), L"dir", L"", list, kNameUnits, file.c_str());
    return list;
}

} // namespace btfolder
