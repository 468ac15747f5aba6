#pragma once
// Byte streams of the XML toolkit: a file and a growable memory buffer.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace xml {

// Results of the toolkit's operations.
enum : int {
    XML_OK = 0,
    XML_REFUSED = -1,
    XML_FILE_ERROR = -4,
    XML_NO_MEMORY = -500,
    XML_OUT_OF_ORDER = -502,
};

class ECBaseStream {
public:
    virtual ~ECBaseStream() = default;
    virtual int Open(const wchar_t* name, const wchar_t* mode) = 0;
    virtual int Close() = 0;
    // Bytes read or written.
    virtual long Read(void* buffer, long byteCount) = 0;
    virtual long Write(const void* buffer, long byteCount) = 0;
};

class ECStream : public ECBaseStream {
public:
    int Open(const wchar_t*, const wchar_t*) override { return XML_OK; }
    int Close() override { return XML_OK; }
    // Sizes the buffer to count, reads, then sizes it to what was read.
    virtual long ReadBlock(long count, std::vector<uint8_t>& buffer);
    // Reads 2 x count bytes as UTF-16LE text.
    virtual long ReadText(long count, std::wstring& text);
    // Writes the UTF-16LE bytes of the text.
    virtual long WriteText(const std::wstring& text);
    virtual long Size() { return -1; }
};

class ECFile : public ECStream {
public:
    ~ECFile() override { Close(); }
    int Open(const wchar_t* name, const wchar_t* mode) override;
    int Close() override;
    long Read(void* buffer, long byteCount) override;
    long Write(const void* buffer, long byteCount) override;
    long Size() override;

private:
    FILE* file_ = nullptr;
};

class ECMemoryFile : public ECStream {
public:
    // A mode with "w" and without "+" empties the buffer; the read position returns to 0.
    int Open(const wchar_t* name, const wchar_t* mode) override;
    // Copies from the read position and advances it; a null buffer gives the size.
    long Read(void* buffer, long byteCount) override;
    // Appends at the end.
    long Write(const void* buffer, long byteCount) override;
    long Size() override { return long(bytes_.size()); }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    size_t position_ = 0;
};

// Platform: a file by its wide name, and ANSI code-page text.
FILE* OpenFileWide(const wchar_t* name, const wchar_t* mode);
std::wstring AnsiToWide(const char* text, size_t size);

} // namespace xml
