#pragma once
// The folder's icon numbering, shared by the folder, its icon provider and the view. Icon
// number n has three images in both image lists: 3n plain, 3n + 1 unavailable (first
// overlay), 3n + 2 connected (second overlay); image 231 is the shell's open-folder icon.

#include <cstddef>
#include <cstdint>

namespace btfolder {

constexpr int kIconNumbers = 77;
constexpr int kOpenFolderImage = 231;
constexpr unsigned kConnectedOverlay = 281;

struct IconResource {
    unsigned icon;
    unsigned overlay; // the first overlay
};

// The icon resource of each icon number, in image-list order.
const IconResource* IconResources(); // kIconNumbers rows

int GetDeviceIconNumber(uint32_t classOfDevice);
int GetServiceIconNumber(uint16_t serviceClass);

} // namespace btfolder
