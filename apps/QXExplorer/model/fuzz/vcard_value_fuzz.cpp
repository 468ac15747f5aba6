// Decodes arbitrary peer bytes as one vCard property value in a charset the input chooses.
#include "qx_charsets.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const wchar_t* const kCharsets[] = {
        L"UTF-8", L"ISO-8859-1", L"ISO-8859-15", L"KOI8-R", L"SHIFT_JIS", L"UTF-7",
        L"ISO-2022-JP", L"GB18030", L"UTF-16", L"UTF-32", L"BIG5", L"unknown",
    };
    if (size < 2)
        return 0;
    const wchar_t* charset = kCharsets[data[0] % (sizeof kCharsets / sizeof kCharsets[0])];
    std::wstring value;
    // the second byte picks 8-bit characters (one per byte) or UTF-16 units (two per byte pair)
    if (data[1] & 1) {
        for (size_t i = 2; i + 1 < size; i += 2)
            value += wchar_t(data[i] | data[i + 1] << 8);
    } else {
        for (size_t i = 2; i < size; ++i)
            value += wchar_t(data[i]);
    }
    std::wstring decoded = DecodeQuotedPrintableText(value, charset);
    (void)GetNarrowLength(decoded);
    return 0;
}
