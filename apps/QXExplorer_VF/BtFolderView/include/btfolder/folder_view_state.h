#pragma once
// What the folder's context menu reads of the view behind the folder when it opens.

#include "btfolder/item_compare.h"

#include <string>
#include <vector>

namespace btfolder {

struct FolderViewState {
    virtual ~FolderViewState() = default;
    virtual bool IsDeviceSearchRunning() const = 0;
    virtual bool IsServiceSearchRunning() const = 0;
    virtual bool IsWaitingForListing() const = 0;
    // 0 large pictures, 1 details, 2 small pictures, 3 list
    virtual int ListStyle() const = 0;
    // The item data of the first selected list item, or nullptr.
    virtual const ListItemData* FirstSelectedItem() const = 0;
    // The names of the selected list items: their own, never the labels a large-picture list
    // shortens to its width.
    virtual std::vector<std::wstring> SelectedLabels() const = 0;
};

} // namespace btfolder
