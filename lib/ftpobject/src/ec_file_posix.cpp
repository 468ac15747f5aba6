#include "ec_stream.h"

#include "xml_codecs.h"

namespace xml {

FILE* OpenFileWide(const wchar_t* name, const wchar_t* mode)
{
    return std::fopen(EncodeUtf8(name).c_str(), EncodeUtf8(mode).c_str());
}

// the host stands in for a Latin-1 code page
std::wstring AnsiToWide(const char* text, size_t size)
{
    std::wstring out;
    for (size_t i = 0; i < size; ++i)
        out += wchar_t(static_cast<unsigned char>(text[i]));
    return out;
}

} // namespace xml
