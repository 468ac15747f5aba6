#pragma once
// The file drop list of the clipboard and of drag-and-drop (CF_HDROP): a 20-byte header, then
// one zero-terminated path per file and a final terminator, in 16-bit units when the header's
// wide flag is set, else in 8-bit units of the system code page. Blocks come from any process:
// Parse checks every offset and terminator against the block's size before it reads.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace dropblock {

#pragma pack(push, 1)
struct Header {
    uint32_t fileListOffset;
    int32_t x;
    int32_t y;
    uint32_t nonClient;
    uint32_t wide;
};
#pragma pack(pop)
static_assert(sizeof(Header) == 20, "DROPFILES is 20 bytes");

// The longest path taken, in units, without its terminator.
constexpr size_t kMaxPathUnits = 259;

using Narrow = std::function<std::string(const std::u16string&)>;
using Widen = std::function<std::u16string(const std::string&)>;

// The block for these paths; an 8-bit block is sized by the converted bytes.
std::vector<uint8_t> Build(const std::vector<std::u16string>& paths, bool wide, const Narrow& narrow);

struct Parsed {
    std::vector<std::u16string> paths;
    std::vector<std::u16string> tooLong; // skipped whole, never cut (their first kMaxPathUnits units)
    bool firstTooLong = false;           // the list's first path is tooLong's first, not paths' first
};

// false for a malformed block: the list's offset outside the block, no final double
// terminator within it, no path, or a wide list of an odd number of bytes.
bool Parse(const uint8_t* data, size_t size, Parsed& out, const Widen& widen);

// True for a full local path: a drive's ("C:\...") or a share's ("\\server\..."). A drop's
// target folder name ("." or a remote folder's name) and any relative path are none: read as a
// local path, it would name a file of the reader's working folder.
bool IsLocalPath(const std::u16string& path);

} // namespace dropblock
