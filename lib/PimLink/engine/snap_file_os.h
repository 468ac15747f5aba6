#pragma once
// The snapshot file's system calls: one handle, opened for reading and writing and shared
// with no other opener, read and written at offsets. -1 is the closed handle.

#include <cstddef>
#include <cstdint>
#include <string>

namespace pimfile {
namespace snapos {

// The existing file only; with createMissing, a new empty file only when none exists, so
// an existing file is never emptied. -1 when the file cannot be had unshared.
intptr_t Open(const std::wstring& path, bool createMissing);
void Close(intptr_t handle);
uint64_t Size(intptr_t handle);
// Bytes read at offset; fewer at the end of the file.
size_t ReadAt(intptr_t handle, uint64_t offset, uint8_t* data, size_t size);
bool WriteAt(intptr_t handle, uint64_t offset, const uint8_t* data, size_t size);
void Flush(intptr_t handle);

} // namespace snapos
} // namespace pimfile
