#pragma once
// CFTShellContext: Explorer's context-menu handler for one selected file, with the submenu
// "Send by Bluetooth to" and one item per paired device the main window lists.

#include "atl/com_object.h"

#include <shlobj.h>

#include <array>
#include <cstdint>
#include <vector>

namespace btshellmenu {

extern const CLSID CLSID_FTShellContext;

class CFTShellContext : public IShellExtInit, public IContextMenu, public atl::ObjectRootBase {
public:
    static const atl::InterfaceEntry* Interfaces();
    static HRESULT Create(IUnknown* outer, REFIID iid, void** object);
    void FinalRelease();

    STDMETHODIMP Initialize(PCIDLIST_ABSOLUTE folder, IDataObject* data, HKEY programKey) override;

    STDMETHODIMP QueryContextMenu(HMENU menu, UINT index, UINT firstCommand, UINT lastCommand, UINT flags) override;
    STDMETHODIMP InvokeCommand(CMINVOKECOMMANDINFO* info) override;
    STDMETHODIMP GetCommandString(UINT_PTR offset, UINT type, UINT* reserved, CHAR* name, UINT units) override;

private:
    // Adds the device items of "DataMap" to the popup; false when nothing could be read.
    bool FillDevices(HMENU popup, size_t count, UINT firstCommand);
    void AddPicture(HMENU menu, UINT position, UINT id, COLORREF key);

    wchar_t m_szSelectedPath[260] = {};
    HWND m_hMainWnd = nullptr;
    std::vector<std::array<uint8_t, 6>> m_deviceAddresses;
    // the host menu does not own its pictures: they go with the object
    std::vector<HBITMAP> m_pictures;
};

} // namespace btshellmenu
