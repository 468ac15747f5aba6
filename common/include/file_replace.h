#pragma once
// Replacing a file whole or not at all. The new content is written to a file of its own
// beside the target (same folder, a name no other file has) and takes the target's place in
// one step when it is complete; until then, and whenever writing or the last step fails,
// the target is as it was and the new file is removed.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace files {

class FileReplacement {
public:
    // Creates the new file beside `target`; isOpen() says whether that worked.
    explicit FileReplacement(std::filesystem::path target);
    // What was not committed is removed.
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    bool isOpen() const { return handle_ != kNoHandle; }
    const std::filesystem::path& target() const { return target_; }

    // Appends to the new content; after a failure every later call fails and nothing is committed.
    [[nodiscard]] bool write(const void* data, size_t size);
    // Puts the new content in the target's place; false leaves the target as it was.
    [[nodiscard]] bool commit() { return commit(target_); }
    // The same for a target named only when the content is complete: a file of the same folder.
    [[nodiscard]] bool commit(const std::filesystem::path& target);
    // Drops the new content; the target stays as it was.
    void abandon();

private:
    static constexpr intptr_t kNoHandle = -1;

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    intptr_t handle_ = kNoHandle;
    bool failed_ = false;
};

// The target's whole content replaced by `bytes`; false leaves the target as it was.
[[nodiscard]] bool WriteWholeFile(const std::filesystem::path& target, std::string_view bytes);

} // namespace files
