#pragma once
// The context menu of an item or of the folder's background. It does no work itself: every
// command goes to the folder's view window, or is refused with a box when the menu's owner is
// not that window.

#include "btfolder/item_ids.h"
#include "folder_module.h"

#include "atl/com_object.h"

#include <shlobj.h>

namespace btfolder {

class CMyVirtualFolder;

class CContextMenu : public IContextMenu, public atl::ObjectRootBase {
public:
    static const atl::InterfaceEntry* Interfaces();
    // A menu for one item (or none: the background) of a folder.
    static HRESULT Make(CMyVirtualFolder* folder, HWND owner, const uint8_t* item, void** out);
    virtual ~CContextMenu();

    STDMETHODIMP QueryContextMenu(HMENU menu, UINT first, UINT firstId, UINT lastId, UINT flags) override;
    STDMETHODIMP InvokeCommand(CMINVOKECOMMANDINFO* info) override;
    STDMETHODIMP GetCommandString(UINT_PTR offset, UINT type, UINT* reserved, CHAR* buffer, UINT size) override;

private:
    bool IsViewWindow() const;
    HRESULT Carry(int offset);

    CMyVirtualFolder* folder_ = nullptr;
    HWND owner_ = nullptr;
    uint8_t* item_ = nullptr;
    CPidlMgr pidls_{TheShellAllocator()};
    uint8_t* folderIdentifier_ = nullptr;
};

// Asks every view of the folder in every Explorer window to refresh, but `leaveOut`. A view
// that hangs is given up on after a bounded wait.
void RefreshExplorerViews(HWND leaveOut);

} // namespace btfolder
