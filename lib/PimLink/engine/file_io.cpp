#include "file_io.h"
#include "file_replace.h"
#include "whole_file.h"

#include "snap_file_os.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string_view>

namespace pimfile {

namespace fs = std::filesystem;

namespace {

fs::path NativePath(std::wstring path)
{
#ifndef _WIN32
    for (wchar_t& c : path)
        if (c == L'\\')
            c = L'/';
#endif
    return fs::path(path);
}

std::mutex g_failingLock;
std::function<bool(const std::wstring&)> g_failing;

bool Fails(const std::wstring& path)
{
    std::lock_guard<std::mutex> guard(g_failingLock);
    return g_failing && g_failing(path);
}

} // namespace

void SetFailingWrites(std::function<bool(const std::wstring& path)> fails)
{
    std::lock_guard<std::mutex> guard(g_failingLock);
    g_failing = std::move(fails);
}

std::vector<uint8_t> ReadWholeFile(const std::wstring& path)
{
    std::string bytes;
    if (!files::ReadWholeFile(NativePath(path), bytes))
        return {};
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

bool ReadFileIfPresent(const std::wstring& path, std::vector<uint8_t>& content)
{
    std::string bytes;
    const files::FileRead read = files::ReadFileIfPresent(NativePath(path), bytes);
    content.assign(bytes.begin(), bytes.end());
    return read != files::FileRead::Unreadable;
}

bool WriteNewFile(const std::wstring& path, const std::vector<uint8_t>& content)
{
    if (Fails(path))
        return false;
    return files::WriteWholeFile(NativePath(path),
                                 std::string_view(reinterpret_cast<const char*>(content.data()), content.size()));
}

bool WriteExistingFileAt(const std::wstring& path, uint64_t offset, const uint8_t* data, size_t size)
{
    std::fstream file(NativePath(path), std::ios::in | std::ios::out | std::ios::binary);
    if (!file.is_open())
        return false;
    file.seekp(std::streamoff(offset));
    file.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    file.flush();
    return bool(file);
}

void DeleteFileIfPresent(const std::wstring& path)
{
    std::error_code error;
    fs::remove(NativePath(path), error);
}

bool FileExists(const std::wstring& path)
{
    std::error_code error;
    return fs::is_regular_file(NativePath(path), error);
}

std::wstring FolderOf(const std::wstring& path)
{
    const size_t last = path.find_last_of(L"\\/");
    return last == std::wstring::npos ? std::wstring() : path.substr(0, last + 1);
}

bool SnapFile::Open(const std::wstring& path)
{
    Close();
    handle_ = snapos::Open(path, false);
    if (handle_ == -1)
        handle_ = snapos::Open(path, true);
    if (handle_ == -1)
        return false;
    path_ = path;
    return true;
}

void SnapFile::Close()
{
    if (handle_ != -1) {
        snapos::Flush(handle_);
        snapos::Close(handle_);
        handle_ = -1;
    }
    path_.clear();
}

uint64_t SnapFile::Length() { return IsOpen() ? snapos::Size(handle_) : 0; }

std::vector<uint8_t> SnapFile::ReadAll()
{
    std::vector<uint8_t> content(static_cast<size_t>(Length()));
    content.resize(IsOpen() ? snapos::ReadAt(handle_, 0, content.data(), content.size()) : 0);
    return content;
}

void SnapFile::ForEachRecord(size_t recordBytes, const std::function<void(const uint8_t*)>& each)
{
    const uint64_t count = Length() / recordBytes;
    const size_t perBlock = 256;
    std::vector<uint8_t> block(perBlock * recordBytes);
    for (uint64_t done = 0; done < count;) {
        const size_t records = size_t(std::min<uint64_t>(perBlock, count - done));
        const size_t got = snapos::ReadAt(handle_, done * recordBytes, block.data(), records * recordBytes) / recordBytes;
        for (size_t i = 0; i < got; ++i)
            each(block.data() + i * recordBytes);
        if (got < records)
            break;
        done += got;
    }
}

bool SnapFile::WriteAt(uint64_t offset, const uint8_t* data, size_t size)
{
    return !Fails(path_) && snapos::WriteAt(handle_, offset, data, size);
}

bool SnapFile::Rewrite(const std::vector<uint8_t>& content)
{
    if (!IsOpen())
        return false;
    const uint64_t previous = Length();
    const bool written = WriteAt(0, content.data(), content.size());
    return PadAndFlush(previous, content.size()) && written;
}

bool SnapFile::RewriteRecords(size_t count, size_t recordBytes, const std::function<void(size_t, uint8_t*)>& fill)
{
    if (!IsOpen())
        return false;
    bool written = true;
    const uint64_t previous = Length();
    const size_t perBlock = 256;
    std::vector<uint8_t> block(std::min(count, perBlock) * recordBytes);
    for (size_t done = 0; done < count;) {
        const size_t records = std::min(perBlock, count - done);
        for (size_t i = 0; i < records; ++i)
            fill(done + i, block.data() + i * recordBytes);
        written = WriteAt(uint64_t(done) * recordBytes, block.data(), records * recordBytes) && written;
        done += records;
    }
    return PadAndFlush(previous, uint64_t(count) * recordBytes) && written;
}

bool SnapFile::PadAndFlush(uint64_t previous, uint64_t written)
{
    bool padded = true;
    if (written < previous) {
        const std::vector<uint8_t> zeros(size_t(previous - written), 0);
        padded = WriteAt(written, zeros.data(), zeros.size());
    }
    snapos::Flush(handle_);
    return padded;
}

bool AppendToFile(const std::wstring& path, const std::vector<uint8_t>& content)
{
    if (Fails(path))
        return false;
    std::ofstream file(NativePath(path), std::ios::out | std::ios::app | std::ios::binary);
    if (!file.is_open())
        return false;
    file.write(reinterpret_cast<const char*>(content.data()), std::streamsize(content.size()));
    file.flush();
    return bool(file);
}

} // namespace pimfile
