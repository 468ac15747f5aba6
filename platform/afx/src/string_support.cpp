/*
 * Gives the string code one set of case and space functions for both narrow and wide characters.
 */
#include "afx/string.h"

#include <cctype>
#include <cwctype>

namespace afx {

wchar_t ToUpper(wchar_t c) { return wchar_t(std::towupper(std::wint_t(c))); }
wchar_t ToLower(wchar_t c) { return wchar_t(std::towlower(std::wint_t(c))); }
// The cast matters: a char above 127 may be negative, and std::toupper is undefined for negative
// values other than EOF.
char ToUpper(char c) { return char(std::toupper(static_cast<unsigned char>(c))); }
char ToLower(char c) { return char(std::tolower(static_cast<unsigned char>(c))); }
bool IsSpace(wchar_t c) { return std::iswspace(std::wint_t(c)) != 0; }
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

template <class Ch>
static int CompareFolded(const Ch* a, const Ch* b)
{
    // Compares in lower case up to the first difference or the shared end: "Abc" equals "aBC", and
    // "ab" sorts before "abc" because its terminator is the smaller value.
    for (;; ++a, ++b) {
        Ch x = ToLower(*a);
        Ch y = ToLower(*b);
        if (x != y)
            return x < y ? -1 : 1;
        if (!x)
            return 0;
    }
}

int CompareNoCase(const wchar_t* a, const wchar_t* b) { return CompareFolded(a, b); }
int CompareNoCase(const char* a, const char* b) { return CompareFolded(a, b); }

} // namespace afx
