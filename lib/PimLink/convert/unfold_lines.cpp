#include "convert/iconvert.h"

#include "text/quoted_printable.h"

namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// A character of a property or component name: letters (upper case here), digits, "-".
bool IsNameCharacter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'-'; }

// The line ends in "=" and perhaps blanks.
bool EndsInSoftBreak(const std::wstring& line)
{
    size_t end = line.size();
    while (end > 0 && IsBlank(line[end - 1]))
        --end;
    return end > 0 && line[end - 1] == L'=';
}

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

void UnfoldLines(const std::wstring& text, CSmartList<StringBuilder>& lines, bool keepEscapes)
{
    lines.clear();
    std::wstring line;
    auto finish = [&]() {
        lines.push_back(keepEscapes ? line : UnescapeValue(line));
        line.clear();
    };
    size_t lineStart = 0;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && text[i] != L'\0') {
        wchar_t c = text[i];
        if (c == L'\\') {
            // a trailing backslash ends the text; an escaped character, a CR too, never
            // ends a line
            if (i + 1 >= n || text[i + 1] == L'\0')
                break;
            line += c;
            line += text[i + 1];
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
        if (i >= lineStart + 7 && EndsInEncodedLineBreak(text, i)) {
            // an encoded line break followed by a soft one
            if (!line.empty())
                line.pop_back();
            i = next;
        } else if (EndsInSoftBreak(line) && DeclaresQuotedPrintable(line)) {
            // a quoted-printable soft break: the "=", blanks a transport put before the break
            // and the break go; the next line, from its first character, is the value's own
            // (a blank there is text, not a fold)
            line.erase(line.find_last_of(L'='));
            i = next;
        } else if (next < n && text[next] == L' ') {
            // the fold added one blank; any further blank is the value's own
            i = next + 1;
        } else {
            finish();
            i = next;
            lineStart = next;
        }
    }
    // the text's last line counts only once its line break is read
}

std::vector<std::wstring> SplitComponents(const std::wstring& value)
{
    std::vector<std::wstring> parts(1);
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == L';') {
            parts.emplace_back();
            continue;
        }
        parts.back() += value[i];
        if (value[i] == L'\\' && i + 1 < value.size())
            parts.back() += value[++i];
    }
    return parts;
}

std::wstring UnescapeValue(const std::wstring& value, bool lineBreakEscapes)
{
    std::wstring out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != L'\\') {
            out += value[i];
            continue;
        }
        if (++i >= value.size())
            break;
        const wchar_t escaped = value[i];
        if (lineBreakEscapes && (escaped == L'n' || escaped == L'N'))
            out += L"\r\n";
        else
            out += escaped;
    }
    return out;
}

bool IsVObjectOfKind(const std::wstring& text, const std::wstring& kind)
{
    std::wstring upper = text.substr(0, text.find(L'\0'));
    if (!upper.empty() && upper[0] == L'\xFEFF') // a byte-order mark
        upper.erase(0, 1);
    for (wchar_t& c : upper)
        if (c >= L'a' && c <= L'z')
            c = wchar_t(c - L'a' + L'A');
    const std::wstring begin = L"BEGIN:" + kind + L"\r\n";
    if (upper.compare(0, begin.size(), begin) != 0)
        return false;
    // some phones end the closing line with a stray character ("END:VCARD."): what follows
    // the kind counts as long as it does not go on to another name ("END:VCARDS")
    const std::wstring end = L"\r\nEND:" + kind;
    for (size_t at = upper.find(end, begin.size() - 2); at != std::wstring::npos; at = upper.find(end, at + 1)) {
        const size_t after = at + end.size();
        if (after == upper.size() || !IsNameCharacter(upper[after]))
            return true;
    }
    return false;
}
