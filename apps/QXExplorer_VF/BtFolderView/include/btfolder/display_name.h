#pragma once
// The names the folder gives Explorer for its items (GetDisplayNameOf).

#include "btfolder/device_model.h"
#include "btfolder/item_ids.h"
#include "btfolder/text_source.h"

#include <cstdint>
#include <string>

namespace btfolder {

// False for flags the folder refuses (parsing, editing); otherwise the name of `item` seen
// from the folder whose own identifier is `folder`. `doc` may be null (no device model).
bool DisplayNameOf(ItemListView folder, ItemListView item, uint32_t flags, const CQXExplorerDoc* doc,
                   const TextSource& texts, std::wstring& name);

} // namespace btfolder
