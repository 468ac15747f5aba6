#pragma once
// What each row of the view's list shows at its three levels: label, image and the texts of
// columns 1 to 3, and the order of a remote folder's entries.

#include "btfolder/device_model.h"
#include "btfolder/remote_listing.h"
#include "btfolder/text_source.h"

#include <functional>
#include <string>
#include <vector>

namespace btfolder {

struct RowTexts {
    std::wstring label;
    int image = 0;
    std::wstring column1, column2, column3;
};

// The large-pictures presentation: fitted labels, items on a grid.
constexpr int kLargeLabelPixels = 250;
constexpr int kGridColumnPixels = 250;
constexpr int kGridRowPixels = 70;
constexpr size_t kLocalServiceNameUnits = 25;

// A device row at the root: column 1 the address text, 2 the device type, 3 the status.
// Connected (a connected service, the device's flag or its link state) marks the link state.
RowTexts DeviceRow(CDevice& device, const TextSource& texts);
// A service row of a device folder (the local adapter's when `local`).
RowTexts ServiceRow(const CService& service, bool local, bool large, const TextSource& texts);

// The grid position (x, y) of item n in a list `width` pixels wide.
void GridPosition(int n, int width, int& x, int& y);

// The positions of `keys` in the order a plain bubble sort leaves them: ascending keeps equal
// keys in order, descending moves them on every pass.
std::vector<size_t> BubbleOrder(const std::vector<std::wstring>& keys, bool descending);

// The remote entries in the order of the module-wide remote-folder key and direction: key 2
// sorts by "Folder" / "File", any other by name; direction 1 descending (equal keys move on
// every pass), 0 ascending (equal keys keep their order). Keys are worked out once.
std::vector<const RemoteEntry*> SortRemoteEntries(const RemoteListing& listing, int key, int direction);

// The model's devices, in its order or (when `sort`) by key 0 name, 1 address text, 2 device
// type, 3 status; `ascending` 1 or 0.
std::vector<CDevice*> SortDevices(const CQXExplorerDoc& doc, int key, int ascending, bool sort, const TextSource& texts);

} // namespace btfolder
