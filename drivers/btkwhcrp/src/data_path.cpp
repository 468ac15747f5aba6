/*
 * Measures the path up to its zero, then walks it once, refusing bad characters on the way and
 * checking each element when its closing backslash is reached.
 */
#include "data_path.h"

namespace hcrp {

size_t CheckDataPath(const char16_t* units, size_t count)
{
    size_t length = 0;
    while (length < count && units[length])
        ++length;
    if (length == 0 || length == count || length > kMaxDataPathUnits)
        return 0; // empty, unterminated or too long
    // the one colon allowed is a drive's, right after the "\??\" prefix: \??\C:
    const bool prefixed = length >= 4 && units[0] == u'\\' && units[1] == u'?' && units[2] == u'?' && units[3] == u'\\';
    size_t elementStart = 0;
    for (size_t i = 0; i <= length; ++i) {
        // A backslash is assumed after the last unit, so the final element is checked like the
        // others.
        const char16_t c = i < length ? units[i] : u'\\';
        if (c == u':' && !(prefixed && i == 5))
            return 0;
        if (c == u'/' || c < 0x20)
            return 0;
        if (c != u'\\')
            continue;
        const size_t n = i - elementStart;
        if ((n == 1 && units[elementStart] == u'.') ||
            (n == 2 && units[elementStart] == u'.' && units[elementStart + 1] == u'.'))
            return 0;
        elementStart = i + 1;
    }
    return length;
}

} // namespace hcrp
