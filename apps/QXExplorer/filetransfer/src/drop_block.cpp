#include "filetransfer/drop_block.h"

#include <cstring>

namespace dropblock {

std::vector<uint8_t> Build(const std::vector<std::u16string>& paths, bool wide, const Narrow& narrow)
{
    // one listing, converted once: the sizes and the bytes written come from the same texts
    std::vector<std::string> narrowed;
    size_t units = 1;
    for (const std::u16string& path : paths) {
        if (wide) {
            units += path.size() + 1;
        } else {
            narrowed.push_back(narrow(path));
            units += narrowed.back().size() + 1;
        }
    }
    const size_t unit = wide ? 2 : 1;
    std::vector<uint8_t> block(sizeof(Header) + units * unit, 0);
    const Header header{uint32_t(sizeof(Header)), 0, 0, 0, wide ? 1u : 0u};
    std::memcpy(block.data(), &header, sizeof header);
    size_t at = sizeof(Header);
    for (size_t i = 0; i < paths.size(); ++i) {
        if (wide) {
            for (char16_t c : paths[i]) {
                block[at++] = uint8_t(c & 0xFF);
                block[at++] = uint8_t(c >> 8);
            }
            at += 2;
        } else {
            std::memcpy(block.data() + at, narrowed[i].data(), narrowed[i].size());
            at += narrowed[i].size() + 1;
        }
    }
    return block;
}

bool Parse(const uint8_t* data, size_t size, Parsed& out, const Widen& widen)
{
    out = Parsed{};
    if (!data || size < sizeof(Header))
        return false;
    Header header;
    std::memcpy(&header, data, sizeof header);
    if (header.fileListOffset < sizeof(Header) || header.fileListOffset >= size)
        return false;
    const size_t unit = header.wide ? 2 : 1;
    const size_t units = (size - header.fileListOffset) / unit;
    if (header.wide && (size - header.fileListOffset) % 2 != 0)
        return false;
    const uint8_t* list = data + header.fileListOffset;
    auto at = [&](size_t i) -> char16_t {
        return unit == 2 ? char16_t(list[2 * i] | (list[2 * i + 1] << 8)) : char16_t(list[i]);
    };
    // find the end first: the block is read only when its list is closed within it
    size_t end = 0;
    bool closed = false;
    for (size_t i = 0; i < units; ++i) {
        if (at(i) == 0 && (i == 0 || at(i - 1) == 0)) {
            end = i;
            closed = true;
            break;
        }
    }
    if (!closed)
        return false;
    std::vector<std::u16string> all;
    for (size_t start = 0; start < end;) {
        size_t stop = start;
        while (at(stop) != 0)
            ++stop;
        std::u16string path;
        if (unit == 2) {
            for (size_t i = start; i < stop; ++i)
                path.push_back(at(i));
        } else {
            path = widen(std::string(reinterpret_cast<const char*>(list) + start, stop - start));
        }
        if (stop - start > kMaxPathUnits) {
            out.firstTooLong = out.firstTooLong || start == 0;
            out.tooLong.push_back(path.substr(0, kMaxPathUnits));
        } else
            out.paths.push_back(path);
        start = stop + 1;
    }
    return !(out.paths.empty() && out.tooLong.empty());
}

bool IsLocalPath(const std::u16string& path)
{
    const auto separator = [](char16_t c) { return c == u'\\' || c == u'/'; };
    if (path.size() >= 2 && separator(path[0]) && separator(path[1]))
        return true;
    const char16_t drive = path.size() >= 3 ? char16_t(path[0] | 0x20) : u'\0';
    return drive >= u'a' && drive <= u'z' && path[1] == u':' && separator(path[2]);
}

} // namespace dropblock
