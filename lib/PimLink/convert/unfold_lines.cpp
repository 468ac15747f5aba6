#include "convert/iconvert.h"

namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// The line's name part (up to its first ":") declares quoted-printable, in any case.
bool DeclaresQuotedPrintable(const std::wstring& line)
{
    std::wstring name = line.substr(0, line.find(L':'));
    for (wchar_t& c : name)
        if (c >= L'a' && c <= L'z')
            c = wchar_t(c - L'a' + L'A');
    return name.find(L"ENCODING=QUOTED-PRINTABLE") != std::wstring::npos;
}

} // namespace

void UnfoldLines(const std::wstring& text, CSmartList<StringBuilder>& lines, bool lineBreakEscapes)
{
    lines.clear();
    std::wstring line;
    size_t lineStart = 0;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && text[i] != L'\0') {
        wchar_t c = text[i];
        if (c == L'\\') {
            // a trailing backslash ends the text
            if (i + 1 >= n || text[i + 1] == L'\0')
                break;
            const wchar_t escaped = text[i + 1];
            if (lineBreakEscapes && (escaped == L'n' || escaped == L'N'))
                line += L"\r\n";
            else
                line += escaped;
            i += 2;
            continue;
        }
        // a CR without LF is an ordinary character
        if (c != L'\r' || i + 1 >= n || text[i + 1] != L'\n') {
            line += c;
            ++i;
            continue;
        }
        size_t next = i + 2;
        if (i >= lineStart + 7 && text.compare(i - 7, 7, L"=0D=0A=") == 0) {
            // an encoded line break followed by a soft one
            if (!line.empty())
                line.pop_back();
            i = next;
        } else if (next < n && text[next] == L' ') {
            for (i = next; i < n && IsBlank(text[i]); ++i) {
            }
        } else if (i > 0 && text[i - 1] == L'=' && DeclaresQuotedPrintable(line)) {
            if (!line.empty())
                line.pop_back();
            for (i = next; i < n && IsBlank(text[i]); ++i) {
            }
        } else {
            lines.push_back(line);
            line.clear();
            i = next;
            lineStart = next;
        }
    }
}
