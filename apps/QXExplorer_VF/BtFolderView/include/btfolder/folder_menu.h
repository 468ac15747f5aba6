#pragma once
// What the folder's context menu holds for a level, an item and the view's state. Offsets
// count from the first command id Explorer gives; 0 to 32 are in use.

#include "btfolder/device_model.h"
#include "btfolder/folder_view_state.h"
#include "btfolder/item_ids.h"
#include "btfolder/remote_listing.h"

#include <string>
#include <vector>

namespace btfolder {

constexpr int kMenuOffsets = 33;

struct MenuEntry {
    enum Type { Item, Separator, ViewSubmenu } type = Item;
    int offset = -1;
    unsigned text = 0; // string id
    bool grayed = false;
    bool checked = false;
    bool atFront = false; // inserted at position 0 rather than after the previous entry
};

struct MenuInputs {
    FolderLevel level = FolderLevel::Root;
    bool hasItem = false;
    std::wstring itemName;          // the item's first element's name
    std::wstring folderDeviceKey;   // the first element of the folder's own identifier
    const CQXExplorerDoc* doc = nullptr;
    const FolderViewState* view = nullptr;
    const RemoteListing* listing = nullptr;
};

struct MenuPlan {
    std::vector<MenuEntry> entries;
    bool clearDefault = false;
};

MenuPlan BuildMenuPlan(const MenuInputs& in);

// A label as the list shows it, with its leading line feeds (large pictures) skipped and cut
// at 260 units.
std::wstring MenuLabelName(const std::wstring& label);

} // namespace btfolder
