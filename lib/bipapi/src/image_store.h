#pragma once
// The responder's image folder: the list of its JPEG images with their 7-digit handles, the
// handle generator, and what the layer asks of the file system.

#include "bipapi/bip_api.h"
#include "folder_listing.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct BipImageList {
    struct Entry {
        std::string handle;    // 7 digits
        std::wstring name;     // a plain file name in the image folder
    };
    std::vector<Entry> entries;
    // how the folder's listing ended when the list was made: the entries are the folder's
    // only when it was Listed
    files::Listing listed = files::Listing::Listed;

    const Entry* byHandle(const std::string& handle) const;
    const Entry* byName(const std::wstring& name) const;
};

namespace bip {

// A name of the image folder as a path and back: UTF-16 units in a wstring on every platform.
std::filesystem::path PathOf(const std::wstring& name);
std::wstring NameOf(const std::filesystem::path& path);

// Handles are state AND 0x967F of a 16-bit linear congruential sequence, so at most 2,048
// exist. A draw that finds every value taken gives none: a full period of the sequence has
// passed every value.
std::optional<std::string> NextHandle(uint16_t& state, const BipImageList& list);

// Every "*.jpg", then every "*.jpeg" of the folder, each with a new handle; the files past the
// last free handle are left out. A folder that cannot be listed leaves no entries and says so
// in `listed`.
void RebuildImageList(BipImageList& list, uint16_t& state, const std::filesystem::path& folder);

// The handle as a 7-digit text, from a received handle in the wire's byte order; nullopt
// unless it is exactly 7 decimal digits.
std::optional<std::string> HandleText(const uint16_t wire[BIP_HANDLE_UNITS]);
// The handle's 8 units in the wire's byte order.
void WireHandle(const std::string& handle, uint16_t wire[BIP_HANDLE_UNITS]);

// name_1.ext, name_2.ext, ... : the first that is not a file of the folder.
std::wstring UniqueName(const std::filesystem::path& folder, const std::wstring& name);

struct FileFacts {
    int64_t created = 0;  // seconds since 1970, UTC
    int64_t modified = 0;
    uint64_t size = 0;
};
// False when the file cannot be examined.
bool ExamineFile(const std::filesystem::path& path, FileFacts& facts);

// Creates an empty file that no file had the name of; false when it exists or cannot be made.
bool CreateNewFile(const std::filesystem::path& path);

// Whether this process may write into the folder: 1 yes, 0 no, -1 the check failed (error set).
int CanWriteFolder(const std::filesystem::path& folder, unsigned long& error);
// Tests: a check of their own in place of the system's (null: the system's).
void SetFolderWriteCheck(std::function<int(const std::filesystem::path&, unsigned long&)> check);

// The millisecond tick count that seeds the generator.
uint32_t TickCount();

} // namespace bip
