#pragma once
// How the folder orders items: CompareIDs for Explorer and CompareItems for the view's list.

#include "btfolder/device_model.h"
#include "btfolder/item_ids.h"
#include "btfolder/remote_listing.h"
#include "btfolder/text_source.h"

#include <functional>
#include <memory>

namespace btfolder {

// The data each list item of the view carries. The view's rows point at their own copies of
// their device and service (KeepCopies), never into the device model: every snapshot deletes
// the model, and a device folder whose refresh is held keeps its rows across snapshots.
struct ListItemData {
    uint8_t* identifier = nullptr; // owned by the item
    CDevice* device = nullptr;
    CService* service = nullptr;
    int itemType = 0; // 1 device or remote entry, 0 service
    std::unique_ptr<CDevice> ownDevice;
    std::unique_ptr<CService> ownService;

    // Copies of the two (either may be null) become the row's device and service; false, with
    // neither, when memory runs out.
    bool KeepCopies(const CDevice* modelDevice, const CService* modelService);
};

struct SortParameters {
    const void* folder = nullptr;
    uint16_t column = 0;
    int32_t ascending = 1;
    int32_t showsDevices = 0;
};

// What the comparison looks things up in.
struct CompareContext {
    const CQXExplorerDoc* doc = nullptr;
    ItemListView folderIdentifier;        // the folder's own identifier
    const RemoteListing* listing = nullptr;
    const TextSource* texts = nullptr;
    // the shell's type name of a file name, empty when it has none
    std::function<std::wstring(const std::wstring&)> fileTypeName;
};

// Containers first, then the path texts unit by unit: -1, 0 or 1.
int CompareIds(ItemListView a, ItemListView b);
// Negative, zero or positive; only the sign counts. Descending order negates it.
int CompareItems(const SortParameters* parameters, const ListItemData& a, const ListItemData& b,
                 const CompareContext& context);
// "Folder" for a container, else the shell's type name of the name or "File".
std::wstring RemoteTypeText(const std::wstring& name, bool isFolder, const CompareContext& context);

} // namespace btfolder
