/*
 * Works out names, formats and small texts for received print documents. ReceivedPrintName first
 * cuts the name to fit its folder, then gives it a printable extension, and checks for a plain
 * file name after both steps; a name that fails becomes the fallback name. The remaining functions
 * stand alone.
 */
#include "roles/print_documents.h"

#include "file_names.h"

#include <algorithm>
#include <cwctype>

namespace qxroles {
namespace {

std::wstring Lowered(std::wstring text)
{
    for (wchar_t& c : text)
        c = wchar_t(std::towlower(c));
    return text;
}

} // namespace

// The extension is expected without its dot and in any case; an unknown one is treated as plain
// text.
const char* DocumentFormat(const std::wstring& extension)
{
    const std::wstring e = Lowered(extension);
    if (e == L"xml" || e == L"html" || e == L"htm" || e == L"xhtml")
        return "application/vnd.pwg-xhtml-print+xml:1.0";
    if (e == L"vcs")
        return "text/x-vcalendar:2.0";
    if (e == L"vmg")
        return "text/x-vcmessage:1.1";
    if (e == L"vcf")
        return "text/x-vcard:2.1";
    return "text/plain";
}

std::wstring ShortenedPrintName(const std::wstring& name, size_t folderLength)
{
    const size_t sum = name.size() + folderLength;
    if (sum < 258)
        return name;
    const size_t dot = name.rfind(L'.');
    if (dot == std::wstring::npos || dot == 0)
        return kFallbackPrintName;
    const std::wstring base = name.substr(0, dot);
    const std::wstring extension = name.substr(dot);
    if (extension.size() >= base.size())
        return base + L".txt";
    const size_t excess = sum - 258;
    if (excess >= base.size())
        return kFallbackPrintName;
    // The excess comes off the base and the extension is kept. A name of 100 with a 4-character
    // extension in a folder length of 200 makes 300, so the excess is 42, the base shrinks from 96
    // to 54 and the total becomes 258.
    return base.substr(0, std::min<size_t>(base.size() - excess, 200)) + extension;
}

std::wstring PrintableName(const std::wstring& name)
{
    std::wstring out = name;
    const std::wstring lowered = Lowered(name);
    size_t at = lowered.find(L".xhtml");
    if (at == std::wstring::npos)
        at = lowered.find(L".xml");
    // Everything from the match on is replaced, so "a.xml.bak" becomes "a.html".
    if (at != std::wstring::npos)
        return out.substr(0, at) + L".html";
    const size_t dot = lowered.rfind(L'.');
    const std::wstring extension = dot == std::wstring::npos ? L"" : lowered.substr(dot + 1);
    static const wchar_t* const kPrintable[] = {L"txt", L"html", L"htm", L"vcs", L"vmg", L"vcf"};
    for (const wchar_t* known : kPrintable)
        if (extension == known)
            return out;
    return out + L".txt";
}

std::wstring ReceivedPrintName(const std::wstring& name, size_t folderLength)
{
    const std::wstring shortened = ShortenedPrintName(name, folderLength);
    if (!names::IsPlainFileName(shortened))
        return kFallbackPrintName;
    const std::wstring printable = PrintableName(shortened);
    // PrintableName can lengthen the name again: a total of 258 that gains ".txt" reaches 262 and
    // is refused.
    if (!names::IsPlainFileName(printable) || printable.size() + folderLength >= 260)
        return kFallbackPrintName;
    return printable;
}

std::string InsertJobId(const std::string& templateText, uint32_t jobId)
{
    std::string out;
    size_t start = 0;
    while (start < templateText.size()) {
        size_t end = templateText.find('\n', start);
        end = end == std::string::npos ? templateText.size() : end + 1;
        const std::string line = templateText.substr(start, end - start);
        start = end;
        const size_t spaces = line.find_first_not_of(' ');
        std::string rest = spaces == std::string::npos ? std::string() : line.substr(spaces, 7);
        for (char& c : rest)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (rest != "<jobid>") {
            out += line;
            continue;
        }
        // The whole line is replaced with its indentation kept, or one space if it had none.
        out.append(std::max<size_t>(spaces, 1), ' ');
        out += "<JobId>" + std::to_string(jobId) + "</JobId>\r\n";
    }
    return out;
}

std::wstring GroupedNumber(uint32_t value)
{
    std::wstring digits = std::to_wstring(value);
    // Working from the right keeps the earlier positions valid: 1234567 becomes 1234,567 and then
    // 1,234,567.
    for (size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, L",");
    return digits;
}

} // namespace qxroles
