#include "convert/iconvert.h"

#include "text/charsets.h"
#include "text/quoted_printable.h"
#include "text/text_helpers.h"

#include <cstring>

namespace {

const wchar_t kMarker[] = L"[quorvel#1]";

// The line's property name, up to its first ";" or ":", is `name`.
bool IsProperty(const std::wstring& line, const std::wstring& name)
{
    if (line.size() < name.size() || line.compare(0, name.size(), name) != 0)
        return false;
    return line.size() == name.size() || line[name.size()] == L';' || line[name.size()] == L':';
}

// The charset of the first content line whose parameters name one: "CHARSET=" in a value
// is the user's text, and decoding the whole card by it could leave nothing to read. A line
// without ":" (a mail's body line in a vMessage) has no parameters.
std::wstring DeclaredCharset(const std::wstring& text)
{
    CSmartList<StringBuilder> lines;
    UnfoldLines(text, lines, true);
    for (const StringBuilder& line : lines) {
        const std::wstring charset = line.find(L':') == std::wstring::npos ? std::wstring() : LineCharset(line);
        if (!charset.empty())
            return charset;
    }
    return std::wstring();
}

} // namespace

IConvert::IConvert() : m_marker(kMarker) {}

IConvert::~IConvert() = default;

int IConvert::WriteVObject(void*) { return 0; }

int IConvert::ReadVObject(void*) { return 0; }

void IConvert::LoadText(const char* text, int splitLines)
{
    if (!text)
        text = "";
    m_marker = kMarker;
    size_t length = strlen(text);
    m_text.reset(new char[length + 1]());
    memcpy(m_text.get(), text, length);

    // only the line structure and the 7-bit names matter here, so each byte stands for itself
    std::wstring bytewise(text, text + length);
    std::wstring charset = DeclaredCharset(bytewise);
    if (charset.empty())
        charset = DefaultCharset();
    CharsetToWide(text, charset, m_wideText);

    m_lines.clear();
    if (splitLines)
        UnfoldLines(m_wideText, m_lines);
}

void IConvert::ForEachLine(const std::wstring& name, const std::function<void(const std::wstring&)>& visit) const
{
    for (const StringBuilder& line : m_lines)
        if (IsProperty(line, name))
            visit(line);
}

int IConvert::CountLines(const std::wstring& name) const
{
    int count = 0;
    ForEachLine(name, [&count](const std::wstring&) { ++count; });
    return count;
}

std::wstring IConvert::GetLine(const std::wstring& name, int index) const
{
    for (const StringBuilder& line : m_lines)
        if (IsProperty(line, name) && index-- == 0)
            return line;
    return std::wstring();
}

void IConvert::SetText(const std::wstring& text)
{
    std::string narrow = WideToNarrow(text);
    m_text.reset(new char[narrow.size() + 1]());
    memcpy(m_text.get(), narrow.c_str(), narrow.size());
}

std::wstring FindCharset(std::wstring text)
{
    for (wchar_t& c : text)
        if (c >= L'a' && c <= L'z')
            c = wchar_t(c - L'a' + L'A');
    size_t at = text.find(L"CHARSET=");
    if (at == std::wstring::npos)
        return std::wstring();
    std::wstring name;
    // the text's last character is never looked at
    for (size_t i = at + 8; i + 1 < text.size(); ++i) {
        wchar_t c = text[i];
        if (c == L':' || c == L';' || c == L'\r' || c == L'\n')
            break;
        if (c == L'"' || c == L' ')
            continue;
        name += c;
    }
    return name.size() > 24 ? std::wstring(L"UTF-8") : name;
}

std::wstring NamePartOf(const std::wstring& line) { return line.substr(0, line.find(L':')); }

// FindCharset never looks at its text's last character: the ":" after the name part.
std::wstring LineCharset(const std::wstring& line) { return FindCharset(NamePartOf(line) + L':'); }

std::wstring DecodedValue(const std::wstring& line)
{
    const size_t colon = line.find(L':');
    // as SplitLines gives it: a line without ":" is all value
    const std::wstring value = colon == std::wstring::npos ? line : line.substr(colon + 1);
    const std::wstring parameters = NamePartOf(line);
    if (parameters.find(L";ENCODING=QUOTED-PRINTABLE") == std::wstring::npos &&
        parameters.find(L";CHARSET=") == std::wstring::npos)
        return value;
    return DecodeQuotedPrintable(value, LineCharset(line), kQpVObject);
}

void EscapeValue(std::wstring& value)
{
    std::wstring escaped;
    escaped.reserve(value.size());
    for (wchar_t c : value) {
        if (c == L';' || c == L'\\')
            escaped += L'\\';
        escaped += c;
    }
    value.swap(escaped);
}
