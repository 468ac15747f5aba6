/*
 * Builds text in caller-supplied buffers; the append functions return the new end, so calls can be
 * chained.
 */
#include "text_format.h"

namespace hcrp {

size_t AppendText(char* out, size_t at, size_t size, const char* text)
{
    while (*text && at + 1 < size)
        out[at++] = *text++;
    if (at < size)
        out[at] = 0;
    return at;
}

size_t AppendDecimal(char* out, size_t at, size_t size, uint32_t value, int width)
{
    char digits[12];
    int n = 0;
    // Running once even for 0 gives one digit. Digits are stored lowest first: 7 at width 3
    // becomes 7, 0, 0 and is written backwards as 007.
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value);
    while (n < width && n < int(sizeof digits))
        digits[n++] = '0';
    while (n > 0 && at + 1 < size)
        out[at++] = digits[--n];
    if (at < size)
        out[at] = 0;
    return at;
}

size_t Widen(const char* text, char16_t* out, size_t size)
{
    size_t n = 0;
    for (; text[n] && n + 1 < size; ++n)
        out[n] = char16_t(uint8_t(text[n]));
    out[n] = 0;
    return n;
}

} // namespace hcrp
