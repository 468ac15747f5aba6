#include "file_io.h"
#include "whole_file.h"

#include <algorithm>
#include <filesystem>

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

} // namespace

std::vector<uint8_t> ReadWholeFile(const std::wstring& path)
{
    std::string bytes;
    if (!files::ReadWholeFile(NativePath(path), bytes))
        return {};
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

bool WriteNewFile(const std::wstring& path, const std::vector<uint8_t>& content)
{
    std::ofstream out(NativePath(path), std::ios::binary | std::ios::trunc);
    if (!out.is_open())
        return false;
    out.write(reinterpret_cast<const char*>(content.data()), std::streamsize(content.size()));
    out.flush();
    return bool(out);
}

bool ReadExistingFile(const std::wstring& path, std::vector<uint8_t>& content)
{
    std::fstream file(NativePath(path), std::ios::in | std::ios::out | std::ios::binary);
    if (!file.is_open())
        return false;
    file.seekg(0, std::ios::end);
    const std::streamoff length = file.tellg();
    content.assign(length > 0 ? size_t(length) : 0, 0);
    file.seekg(0);
    file.read(reinterpret_cast<char*>(content.data()), std::streamsize(content.size()));
    content.resize(size_t(file.gcount()));
    return true;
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
    const fs::path name = NativePath(path);
    const auto mode = std::ios::in | std::ios::out | std::ios::binary;
    stream_.open(name, mode);
    if (!stream_.is_open()) {
        std::ofstream(name, std::ios::binary).close();
        stream_.open(name, mode);
    }
    if (!stream_.is_open())
        return false;
    path_ = path;
    return true;
}

void SnapFile::Close()
{
    if (stream_.is_open())
        stream_.close();
    path_.clear();
}

uint64_t SnapFile::Length()
{
    stream_.clear();
    stream_.seekg(0, std::ios::end);
    const std::streamoff length = stream_.tellg();
    return length > 0 ? uint64_t(length) : 0;
}

std::vector<uint8_t> SnapFile::ReadAll()
{
    std::vector<uint8_t> content(static_cast<size_t>(Length()));
    stream_.seekg(0);
    stream_.read(reinterpret_cast<char*>(content.data()), std::streamsize(content.size()));
    content.resize(size_t(stream_.gcount()));
    stream_.clear();
    return content;
}

void SnapFile::ForEachRecord(size_t recordBytes, const std::function<void(const uint8_t*)>& each)
{
    const uint64_t count = Length() / recordBytes;
    const size_t perBlock = 256;
    std::vector<uint8_t> block(perBlock * recordBytes);
    stream_.seekg(0);
    for (uint64_t done = 0; done < count;) {
        const size_t records = size_t(std::min<uint64_t>(perBlock, count - done));
        stream_.read(reinterpret_cast<char*>(block.data()), std::streamsize(records * recordBytes));
        const size_t got = size_t(stream_.gcount()) / recordBytes;
        for (size_t i = 0; i < got; ++i)
            each(block.data() + i * recordBytes);
        if (got < records)
            break;
        done += got;
    }
    stream_.clear();
}

void SnapFile::Rewrite(const std::vector<uint8_t>& content)
{
    const uint64_t previous = Length();
    stream_.seekp(0);
    stream_.write(reinterpret_cast<const char*>(content.data()), std::streamsize(content.size()));
    if (content.size() < previous) {
        const std::vector<char> zeros(size_t(previous - content.size()), 0);
        stream_.write(zeros.data(), std::streamsize(zeros.size()));
    }
    stream_.flush();
    stream_.clear();
}

} // namespace pimfile
