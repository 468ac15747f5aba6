#pragma once
// The file operations a replacement needs, one adapter per platform. Handles are -1 when
// there is none.

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace files::os {

enum class CreateResult { Created, NameTaken, Failed };

// A new file at `path`, never an existing one.
CreateResult CreateNewFile(const std::filesystem::path& path, intptr_t& handle);
bool WriteAll(intptr_t handle, const void* data, size_t size);
bool Close(intptr_t handle);
// `from` takes the place of `to` in one step, replacing it.
bool RenameOver(const std::filesystem::path& from, const std::filesystem::path& to);
// Differs between the processes that might write into one folder at once.
uint32_t ProcessNumber();

} // namespace files::os
