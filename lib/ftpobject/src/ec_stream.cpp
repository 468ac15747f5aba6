/*
 * Moves bytes between callers and either a C file or a growable memory buffer, with block and
 * UTF-16LE text transfer built on top. Those helpers go through the virtual Read and Write, so
 * both streams share them. A file stream transfers nothing until Open succeeds; the memory stream
 * works without Open, which only rewinds it and may empty it.
 */
#include "ec_stream.h"

#include <algorithm>
#include <cstring>

namespace xml {

long ECStream::ReadBlock(long count, std::vector<uint8_t>& buffer)
{
    buffer.resize(count > 0 ? size_t(count) : 0);
    // An empty buffer may have a null data(), which ECMemoryFile::Read answers with its total
    // size, so Read is skipped.
    long got = buffer.empty() ? 0 : Read(buffer.data(), count);
    buffer.resize(got > 0 ? size_t(got) : 0);
    return got;
}

long ECStream::ReadText(long count, std::wstring& text)
{
    std::vector<uint8_t> bytes;
    long got = ReadBlock(2 * count, bytes);
    text.clear();
    // Low byte first; an odd last byte is dropped from the text but still counted in the result:
    // 41 00 42 gives "A" and returns 3.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text += wchar_t(bytes[i] | bytes[i + 1] << 8);
    return got;
}

long ECStream::WriteText(const std::wstring& text)
{
    std::vector<uint8_t> bytes;
    for (wchar_t c : text) {
        bytes.push_back(uint8_t(c));
        bytes.push_back(uint8_t(uint32_t(c) >> 8));
    }
    return bytes.empty() ? 0 : Write(bytes.data(), long(bytes.size()));
}

int ECFile::Open(const wchar_t* name, const wchar_t* mode)
{
    // Reopening releases the earlier handle, even when the new open then fails.
    Close();
    file_ = name && mode ? OpenFileWide(name, mode) : nullptr;
    return file_ ? XML_OK : XML_FILE_ERROR;
}

int ECFile::Close()
{
    if (!file_)
        return XML_OK;
    int rc = std::fclose(file_);
    file_ = nullptr;
    return rc == 0 ? XML_OK : XML_FILE_ERROR;
}

long ECFile::Read(void* buffer, long byteCount)
{
    return file_ && buffer && byteCount > 0 ? long(std::fread(buffer, 1, size_t(byteCount), file_)) : 0;
}

long ECFile::Write(const void* buffer, long byteCount)
{
    return file_ && buffer && byteCount > 0 ? long(std::fwrite(buffer, 1, size_t(byteCount), file_)) : 0;
}

long ECFile::Size()
{
    if (!file_)
        return -1;
    long at = std::ftell(file_);
    std::fseek(file_, 0, SEEK_END);
    long size = std::ftell(file_);
    std::fseek(file_, at, SEEK_SET);
    return size;
}

int ECMemoryFile::Open(const wchar_t*, const wchar_t* mode)
{
    std::wstring m = mode ? mode : L"";
    if (m.find(L'w') != std::wstring::npos && m.find(L'+') == std::wstring::npos)
        bytes_.clear();
    position_ = 0;
    return XML_OK;
}

long ECMemoryFile::Read(void* buffer, long byteCount)
{
    if (!buffer)
        return long(bytes_.size());
    // position_ never passes the end, so the subtraction cannot wrap; at the end take is 0.
    size_t take = std::min(byteCount > 0 ? size_t(byteCount) : 0, bytes_.size() - position_);
    if (take)
        std::memcpy(buffer, bytes_.data() + position_, take);
    position_ += take;
    return long(take);
}

long ECMemoryFile::Write(const void* buffer, long byteCount)
{
    if (!buffer || byteCount <= 0)
        return 0;
    const auto* p = static_cast<const uint8_t*>(buffer);
    bytes_.insert(bytes_.end(), p, p + byteCount);
    return byteCount;
}

} // namespace xml
