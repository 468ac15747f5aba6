/*
 * Derives a file name, without extension, from the text of a received vCard. ReceivedCardName
 * scans the lines for the first FN, keeping the latest N seen on the way as a fallback, then
 * decodes the value in the line's charset and cleans it for use as a file name. An empty result
 * means that the card offers no usable name.
 */
#include "objectpush/vcard_rename.h"

#include "file_names.h"
#include "qx_charsets.h"

#include <vector>

namespace {

bool StartsWith(const std::string& line, const char* head)
{
    return line.compare(0, std::char_traits<char>::length(head), head) == 0;
}

// The charset named in the line after its first character; it ends at the next ';' or ':'.
std::wstring CharsetOf(const std::string& line)
{
    const std::string key = ";CHARSET=";
    const size_t at = line.find(key, 1);
    if (at == std::string::npos)
        return L"UTF-8";
    // For "FN;CHARSET=ISO-8859-1;ENCODING=..." the key is found at 2 and is 9 long, so the name
    // runs from 11 up to the ';' at 21.
    const size_t start = at + key.size();
    const size_t end = line.find_first_of(";:\r", start);
    const std::string name = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
    return std::wstring(name.begin(), name.end());
}

// The text after the first ':', without a carriage return at its end; false without ':'.
bool ValueOf(const std::string& line, std::string& value)
{
    const size_t colon = line.find(':');
    if (colon == std::string::npos)
        return false;
    value = line.substr(colon + 1);
    if (!value.empty() && value.back() == '\r')
        value.pop_back();
    return true;
}

bool IsSevenBit(const std::string& bytes)
{
    // The unsigned type matters: as signed chars, bytes from 128 up would be negative and pass the
    // test.
    for (unsigned char c : bytes)
        if (c >= 128)
            return false;
    return true;
}

std::wstring Decode(const std::string& value, const std::wstring& charset)
{
    // 8-bit bytes are the charset's already: read them in it, not in the ANSI code page
    if (!IsSevenBit(value))
        return CharsetToWide(value, charset);
    return DecodeQuotedPrintableText(std::wstring(value.begin(), value.end()), charset);
}

} // namespace

std::wstring ReceivedCardName(const std::string& card)
{
    std::string fnLine, nLine;
    bool haveFn = false;
    size_t start = 0;
    while (start < card.size()) {
        size_t end = card.find('\n', start);
        // A last line without a newline still counts; start then moves past the end and stops the
        // loop.
        if (end == std::string::npos)
            end = card.size();
        const std::string line = card.substr(start, end - start);
        start = end + 1;
        // The second character keeps NOTE and NICKNAME lines from being taken for N.
        if (line.size() >= 2 && (StartsWith(line, "N;") || StartsWith(line, "N:")))
            nLine = line;
        if (line.size() >= 3 && StartsWith(line, "FN")) {
            fnLine = line;
            haveFn = true;
            break;
        }
    }
    std::wstring base;
    std::string value;
    if (haveFn && ValueOf(fnLine, value)) {
        base = Decode(value, CharsetOf(fnLine));
    } else {
        if (!ValueOf(nLine, value))
            return {};
        // Drops the separators between name parts, so "N:Berg;Anna" gives "BergAnna".
        std::string joined;
        for (char c : value)
            if (c != ';')
                joined += c;
        base = Decode(joined, CharsetOf(nLine));
    }
    base = names::PlainFileName(base);
    // Checked with the extension because that is the name the file would carry; the extension is
    // not returned.
    if (base.empty() || !names::IsPlainFileName(base + L".vcf"))
        return {};
    return base;
}
