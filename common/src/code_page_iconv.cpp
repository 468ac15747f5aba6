#include "code_page.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iconv.h>

namespace codepage {

namespace {

// glibc's names for the Windows code pages; anything else is tried as "CP<number>".
std::string IconvName(unsigned codePage)
{
    static const struct {
        unsigned codePage;
        const char* name;
    } kNames[] = {
        {kAnsiCodePage, "CP1252"}, {20127, "ASCII"}, {20866, "KOI8-R"}, {21866, "KOI8-U"},
        {28591, "ISO-8859-1"}, {28592, "ISO-8859-2"}, {28593, "ISO-8859-3"}, {28594, "ISO-8859-4"},
        {28595, "ISO-8859-5"}, {28596, "ISO-8859-6"}, {28597, "ISO-8859-7"}, {28598, "ISO-8859-8"},
        {28599, "ISO-8859-9"}, {28603, "ISO-8859-13"}, {28605, "ISO-8859-15"}, {38598, "ISO-8859-8"},
        {20932, "EUC-JP"}, {51932, "EUC-JP"}, {51936, "EUC-CN"}, {51949, "EUC-KR"},
        {50220, "ISO-2022-JP"}, {50221, "ISO-2022-JP"}, {50222, "ISO-2022-JP"}, {50225, "ISO-2022-KR"},
        {54936, "GB18030"}, {10000, "MACINTOSH"}, {10007, "MAC-CYRILLIC"}, {10017, "MAC-UK"},
        {1361, "JOHAB"}, {950, "BIG5"}, {65000, "UTF-7"}, {65001, "UTF-8"},
    };
    for (const auto& n : kNames)
        if (n.codePage == codePage)
            return n.name;
    return "CP" + std::to_string(codePage);
}

// Runs iconv over the whole input, growing the output; an unconvertible sequence is replaced
// as the Windows converters do and the walk goes on.
bool Convert(unsigned codePage, bool toWide, const char* in, size_t inLength, std::string& out,
             size_t step, const char* replacement, size_t replacementLength)
{
    std::string name = IconvName(codePage);
    iconv_t cd = toWide ? iconv_open("UTF-16LE", name.c_str()) : iconv_open(name.c_str(), "UTF-16LE");
    if (cd == iconv_t(-1))
        return false;
    out.assign(inLength * 4 + 16, '\0');
    char* src = const_cast<char*>(in);
    size_t srcLeft = inLength;
    size_t used = 0;
    for (bool done = false; !done;) {
        // with the input used up, one call with no input ends any shift state
        bool flushing = srcLeft == 0;
        char* dst = &out[used];
        size_t dstLeft = out.size() - used;
        size_t r = flushing ? iconv(cd, nullptr, nullptr, &dst, &dstLeft) : iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        int error = errno;
        used = out.size() - dstLeft;
        if (r != size_t(-1)) {
            done = flushing;
        } else if (error == E2BIG) {
            out.resize(out.size() * 2);
        } else if (flushing) {
            done = true;
        } else {
            // EILSEQ or EINVAL (cut short at the end): replace one unit and go on
            if (out.size() - used < replacementLength)
                out.resize(out.size() * 2 + replacementLength);
            memcpy(&out[used], replacement, replacementLength);
            used += replacementLength;
            size_t skip = error == EINVAL || srcLeft < step ? srcLeft : step;
            src += skip;
            srcLeft -= skip;
        }
    }
    out.resize(used);
    iconv_close(cd);
    return true;
}

} // namespace

bool MultiByteToWide(unsigned codePage, const char* bytes, std::wstring& out)
{
    out.clear();
    std::string units;
    static const char kReplacement[] = {char(0xFD), char(0xFF)};
    if (!Convert(codePage, true, bytes, strlen(bytes), units, 1, kReplacement, 2))
        return false;
    out.reserve(units.size() / 2);
    for (size_t i = 0; i + 1 < units.size(); i += 2) {
        wchar_t unit = wchar_t(uint8_t(units[i]) | uint8_t(units[i + 1]) << 8);
        if (unit == 0)
            break;
        out += unit;
    }
    return true;
}

bool WideToMultiByte(unsigned codePage, const std::wstring& text, std::string& out)
{
    out.clear();
    std::string units;
    for (wchar_t c : text) {
        if (c == 0)
            break;
        unsigned unit = unsigned(c) > 0xFFFF ? 0xFFFD : unsigned(c);
        units += char(unit & 0xFF);
        units += char(unit >> 8);
    }
    static const char kUtf8Replacement[] = {char(0xEF), char(0xBF), char(0xBD)};
    bool utf8 = codePage == 65001;
    if (!Convert(codePage, false, units.data(), units.size(), out, 2, utf8 ? kUtf8Replacement : "?", utf8 ? 3 : 1))
        return false;
    out.resize(strlen(out.c_str()));
    return true;
}

} // namespace codepage
