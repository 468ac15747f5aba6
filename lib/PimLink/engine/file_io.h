#pragma once
// The library's file access: whole-file reads and writes by path, and the snapshot file a
// store keeps open for its whole life. Paths are Windows paths ("\" separators); the host
// build maps them onto its own file system.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pimfile {

constexpr wchar_t kPathSeparator = L'\\';

// The whole file; empty when it does not open.
std::vector<uint8_t> ReadWholeFile(const std::wstring& path);
// The whole file into content, empty for a file that is plainly not there; false when the file
// is there but cannot be read, which is never an empty file.
bool ReadFileIfPresent(const std::wstring& path, std::vector<uint8_t>& content);
// The file's whole content replaced by the bytes (or a new file); false, and the file as it
// was, when that cannot be done.
bool WriteNewFile(const std::wstring& path, const std::vector<uint8_t>& content);
// Tests: WriteNewFile and the snapshot's rewrites fail for the paths this answers true for
// (null: none).
void SetFailingWrites(std::function<bool(const std::wstring& path)> fails);
// Writes the bytes at offset into an existing file; false when it does not open.
bool WriteExistingFileAt(const std::wstring& path, uint64_t offset, const uint8_t* data, size_t size);
void DeleteFileIfPresent(const std::wstring& path);
bool FileExists(const std::wstring& path);
// The folder part of a path, with its trailing separator; empty when there is none.
std::wstring FolderOf(const std::wstring& path);
// The bytes added at the file's end (a new file when there is none); false when they could not
// all be written.
bool AppendToFile(const std::wstring& path, const std::vector<uint8_t>& content);

// A store's snapshot file, open for reading and writing from construction to destruction
// and shared with no other opener, in this process or another.
class SnapFile {
public:
    SnapFile() = default;
    ~SnapFile() { Close(); }
    SnapFile(const SnapFile&) = delete;
    SnapFile& operator=(const SnapFile&) = delete;

    // Opens the existing file as it is, else creates it empty; an existing file is never
    // emptied. False, and the file stays closed, when another opener holds it or it can
    // be neither opened nor created.
    bool Open(const std::wstring& path);
    // Flushes and closes an open file; a closed one is left alone.
    void Close();
    bool IsOpen() const { return handle_ != -1; }
    // The full path given to Open; empty when the file never opened.
    const std::wstring& Path() const { return path_; }

    uint64_t Length();
    std::vector<uint8_t> ReadAll();
    // Every whole record of recordBytes from the start, in file order; a trailing partial
    // record is ignored. Reads a block of records at a time, so a large snapshot is never
    // held twice in memory.
    void ForEachRecord(size_t recordBytes, const std::function<void(const uint8_t*)>& each);
    // Writes from offset 0 and pads with zero bytes up to the previous length: the file
    // never becomes shorter.
    // False when a write failed.
    bool Rewrite(const std::vector<uint8_t>& content);
    // The same for count records of recordBytes that fill(i, out) writes one by one, put out
    // a block at a time so that a large snapshot is never built whole in memory.
    bool RewriteRecords(size_t count, size_t recordBytes, const std::function<void(size_t, uint8_t*)>& fill);

private:
    // Zero bytes from written up to the previous length, then the flush.
    bool PadAndFlush(uint64_t previous, uint64_t written);
    bool WriteAt(uint64_t offset, const uint8_t* data, size_t size);

    intptr_t handle_ = -1;
    std::wstring path_;
};

} // namespace pimfile
