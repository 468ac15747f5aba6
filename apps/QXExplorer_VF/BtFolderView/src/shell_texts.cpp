#include "shell_texts.h"

#include "btfolder/folder_store.h"
#include "btfolder/item_ids.h"
#include "folder_module.h"

#include <shellapi.h>

namespace btfolder {

std::wstring ShellTypeName(const std::wstring& name)
{
    SHFILEINFOW info{};
    if (!SHGetFileInfoW(name.c_str(), 0, &info, sizeof info, SHGFI_TYPENAME | SHGFI_USEFILEATTRIBUTES))
        return {};
    return info.szTypeName;
}

HRESULT GetTypeText(const uint8_t* list, UINT flag, std::wstring& text)
{
    if (LOWORD(flag))
        return E_INVALIDARG;
    const ItemListView view = list ? CPidlMgr::View(list) : ItemListView{};
    const ElementView last = LastElement(view);
    if (last.kind == kKindContainer) {
        text = L"Folder";
        return S_OK;
    }
    text = ShellTypeName(ElementName(view, last));
    if (text.empty())
        text = L"File";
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
    wchar_t list[kNameUnits] = {};
    GetPrivateProfileStringW(section.c_str(), L"dir", L"", list, kNameUnits, file.c_str());
    return list;
}

} // namespace btfolder
