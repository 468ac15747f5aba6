// The framework's printf dialect for CString::Format, identical on every platform: numbers go
// through the C library's narrow snprintf, strings and characters are copied here so that
// %s follows the width of the format (wide in a wide format) as on Windows.
#include "afx/string.h"

#include <cstdio>
#include <cstdint>
#include <cwchar>

namespace afx {

namespace {

enum class Size { Default, Short, Char, Long, LongLong, Ptr, LongDouble };

// One parsed % directive, filled in by Format and read by the helpers. A width or precision of -1
// means none was given, which differs from an explicit 0: "%.0f" has precision 0, "%f" has -1.
template <class Ch>
struct Directive {
    std::string flags;
    int width = -1;
    int precision = -1;
    Size size = Size::Default;
    bool wideText = false;  // %s/%c means a wide string or character
    bool narrowText = false;
    Ch conv = 0;
};

// Fills with blanks on the left, or on the right with the '-' flag; a body longer than the width
// is kept whole. Only text comes through here, as snprintf applies the width of numbers.
template <class Ch>
void Pad(std::basic_string<Ch>& out, const std::basic_string<Ch>& body, const Directive<Ch>& directive)
{
    size_t width = directive.width < 0 ? 0 : size_t(directive.width);
    bool left = directive.flags.find('-') != std::string::npos;
    if (!left && body.size() < width)
        out.append(width - body.size(), Ch(' '));
    out += body;
    if (left && body.size() < width)
        out.append(width - body.size(), Ch(' '));
}

template <class Ch>
std::basic_string<Ch> FromNarrow(const std::string& s)
{
    return std::basic_string<Ch>(s.begin(), s.end());
}

// Rebuilds a narrow directive for snprintf with a length chosen by FormatNumber: flag 0, width 8,
// precision 3, length "ll" and conv 'd' give "%08.3lld". A '*' has been replaced by its value
// before this point.
template <class Ch>
std::string NumberDirective(const Directive<Ch>& directive, const char* length, char conv)
{
    std::string f = "%" + directive.flags;
    if (directive.width >= 0) f += std::to_string(directive.width);
    if (directive.precision >= 0) f += "." + std::to_string(directive.precision);
    f += length;
    f += conv;
    return f;
}

// Takes args by reference so that each va_arg moves the list that Format goes on reading. An
// integer is fetched in a type matching its length prefix, cut to the width wanted, and then
// printed as long long. The buffer limits a result to 511 characters.
template <class Ch>
std::string FormatNumber(const Directive<Ch>& directive, va_list& args)
{
    char buffer[512];
    char conv = char(directive.conv);
    switch (conv) {
    case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': {
        bool isSigned = conv == 'd' || conv == 'i';
        long long value;
        switch (directive.size) {
        case Size::LongLong: value = va_arg(args, long long); break;
        case Size::Ptr: value = (long long)va_arg(args, intptr_t); break;
        case Size::Long: value = isSigned ? (long long)va_arg(args, long) : (long long)va_arg(args, unsigned long); break;
        default: value = isSigned ? (long long)va_arg(args, int) : (long long)va_arg(args, unsigned int); break;
        }
        // Short and char arguments arrive promoted to int and are cut down here: 70000 prints as
        // 4464 with %hd, and 300 as 44 with %hhu.
        if (directive.size == Size::Short) value = isSigned ? (long long)(short)value : (long long)(unsigned short)value;
        if (directive.size == Size::Char) value = isSigned ? (long long)(signed char)value : (long long)(unsigned char)value;
        // Windows' long is 32 bits: keep that width for %lx and %lu whatever the host's long is
        if (directive.size == Size::Long || directive.size == Size::Default || directive.size == Size::Short || directive.size == Size::Char)
            value = isSigned ? (long long)(int32_t)value : (long long)(uint32_t)value;
        if (isSigned)
            std::snprintf(buffer, sizeof buffer, NumberDirective(directive, "ll", conv).c_str(), value);
        else
            std::snprintf(buffer, sizeof buffer, NumberDirective(directive, "ll", conv).c_str(), (unsigned long long)value);
        return buffer;
    }
    case 'p': {
        void* p = va_arg(args, void*);
        Directive<Ch> hex = directive;
        // The precision pads with zeros to the full pointer width: 0x1234 prints as
        // 0000000000001234 where pointers have 8 bytes.
        hex.precision = int(sizeof(void*) * 2);
        std::snprintf(buffer, sizeof buffer, NumberDirective(hex, "ll", 'X').c_str(), (unsigned long long)(uintptr_t)p);
        return buffer;
    }
    default: {
        // A long double has to be fetched as one for the list to advance correctly; only then is
        // it reduced to double.
        double value = directive.size == Size::LongDouble ? (double)va_arg(args, long double) : va_arg(args, double);
        std::snprintf(buffer, sizeof buffer, NumberDirective(directive, "", conv).c_str(), value);
        return buffer;
    }
    }
}

template <class Ch>
void FormatText(std::basic_string<Ch>& out, const Directive<Ch>& directive, va_list& args)
{
    constexpr bool isWideFormat = sizeof(Ch) != 1;
    bool upper = directive.conv == Ch('S') || directive.conv == Ch('C');
    // Without a prefix, %s and %c take the width of the format and %S and %C the opposite one: in
    // a wide format %s is wide and %S narrow, in a narrow format the reverse. An h forces narrow
    // and an l or w forces wide; if both appear, wide wins.
    bool wide = directive.wideText || (!directive.narrowText && (isWideFormat != upper));
    std::basic_string<Ch> body;
    if (directive.conv == Ch('c') || directive.conv == Ch('C')) {
        int c = va_arg(args, int);
        if (wide) {
            wchar_t w = wchar_t(c);
            if constexpr (isWideFormat) body.assign(1, Ch(w));
            else { std::string n = WideToNarrow(&w, 1); body.assign(n.begin(), n.end()); }
        } else {
            char n = char(c);
            if constexpr (isWideFormat) body = NarrowToWide(&n, 1);
            else body.assign(1, Ch(n));
        }
    } else {
        const void* p = va_arg(args, const void*);
        // The precision counts source characters, before any conversion. The loops below test the
        // limit before they read, so text that fills the precision needs no terminator. The
        // "(null)" shown for a null pointer is cut in the same way.
        size_t limit = directive.precision < 0 ? SIZE_MAX : size_t(directive.precision);
        if (wide) {
            const wchar_t* w = p ? static_cast<const wchar_t*>(p) : L"(null)";
            size_t n = 0;
            while (n < limit && w[n]) ++n;
            if constexpr (isWideFormat) body.assign(w, n);
            else { std::string s = WideToNarrow(w, n); body.assign(s.begin(), s.end()); }
        } else {
            const char* a = p ? static_cast<const char*>(p) : "(null)";
            size_t n = 0;
            while (n < limit && a[n]) ++n;
            if constexpr (isWideFormat) body = NarrowToWide(a, n);
            else body.assign(a, n);
        }
    }
    Pad(out, body, directive);
}

template <class Ch>
void Format(std::basic_string<Ch>& out, const Ch* f, va_list& args)
{
    if (!f)
        return;
    while (*f) {
        if (*f != Ch('%')) {
            out += *f++;
            continue;
        }
        ++f;
        if (*f == Ch('%')) {
            out += *f++;
            continue;
        }
        Directive<Ch> directive;
        // A leading 0 is taken as a flag and not as part of the width, so "%08d" gives flag '0'
        // and width 8.
        while (*f == Ch('-') || *f == Ch('+') || *f == Ch(' ') || *f == Ch('#') || *f == Ch('0'))
            directive.flags += char(*f++);
        if (*f == Ch('*')) {
            directive.width = va_arg(args, int);
            // A negative width from '*' means left-justified: -8 becomes the flag '-' and width 8.
            if (directive.width < 0) { directive.flags += '-'; directive.width = -directive.width; }
            ++f;
        } else {
            while (*f >= Ch('0') && *f <= Ch('9')) directive.width = (directive.width < 0 ? 0 : directive.width * 10) + int(*f++ - Ch('0'));
        }
        if (*f == Ch('.')) {
            ++f;
            directive.precision = 0;
            if (*f == Ch('*')) { directive.precision = va_arg(args, int); ++f; }
            else while (*f >= Ch('0') && *f <= Ch('9')) directive.precision = directive.precision * 10 + int(*f++ - Ch('0'));
        }
        // Length prefixes are read until another character turns up: a second h changes Short to
        // Char, and a second l changes Long to LongLong. For text the same letters choose narrow
        // or wide.
        for (;;) {
            if (*f == Ch('h')) {
                directive.narrowText = true;
                directive.size = directive.size == Size::Short ? Size::Char : Size::Short;
                ++f;
            } else if (*f == Ch('l')) {
                directive.wideText = true;
                directive.size = directive.size == Size::Long ? Size::LongLong : Size::Long;
                ++f;
            } else if (*f == Ch('w')) {
                directive.wideText = true;
                ++f;
            } else if (*f == Ch('L')) {
                directive.size = Size::LongDouble;
                ++f;
            } else if (*f == Ch('z') || *f == Ch('t') || *f == Ch('j')) {
                directive.size = Size::Ptr;
                ++f;
            } else if (*f == Ch('I')) {
                if (f[1] == Ch('6') && f[2] == Ch('4')) { directive.size = Size::LongLong; f += 3; }
                else if (f[1] == Ch('3') && f[2] == Ch('2')) { directive.size = Size::Default; f += 3; }
                else { directive.size = Size::Ptr; ++f; }
            } else {
                break;
            }
        }
        // A format that ends inside a directive stops here, and the unfinished part is dropped:
        // "abc%5" gives "abc".
        if (!*f)
            break;
        directive.conv = *f++;
        switch (char(directive.conv)) {
        case 's': case 'S': case 'c': case 'C':
            FormatText(out, directive, args);
            break;
        case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': case 'p':
        case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
            out += FromNarrow<Ch>(FormatNumber(directive, args));
            break;
        // The pointer is taken off the list so that later arguments still match their directives,
        // but nothing is written through it.
        case 'n':
            (void)va_arg(args, void*);
            break;
        default:
            // An unknown conversion prints its own letter and takes no argument: "%y" gives "y".
            out += directive.conv;
            break;
        }
    }
}

} // namespace

// Appends to out without clearing it. The copy gives Format a genuine va_list to bind by
// reference: where va_list is an array type, the parameter has decayed to a pointer. It also
// leaves the caller's list unread.
void FormatV(std::wstring& out, const wchar_t* format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    Format(out, format, copy);
    va_end(copy);
}

void FormatV(std::string& out, const char* format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    Format(out, format, copy);
    va_end(copy);
}

} // namespace afx
