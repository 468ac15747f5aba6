#include "windowsmail/contact_id_text.h"

#include "os/codepage.h"
#include "seams/winver.h"
#include "text/charsets.h"
#include "text/text_helpers.h"

#include <cwctype>

namespace abcontact {

std::wstring CutEntryId(const std::wstring& whole)
{
    const std::wstring id = whole.substr(0, whole.find(L'\0'));
    if (WideToNarrow(id).size() <= kEntryIdNarrowLimit)
        return id;
    size_t bytes = 0;
    size_t end = 0;
    while (end < id.size()) {
        size_t next = end + 1;
        if (next < id.size() && id[end] >= 0xD800 && id[end] < 0xDC00 && id[next] >= 0xDC00 && id[next] < 0xE000)
            ++next;
        const size_t size = WideToNarrow(id.substr(end, next - end)).size();
        if (bytes + size > kEntryIdNarrowLimit && end > 0)
            break;
        bytes += size;
        end = next;
    }
    return id.substr(0, end);
}

std::wstring WidenEntryId(const char* narrow)
{
    std::wstring wide;
    if (!narrow)
        return wide;
    if (seams::GetWindowsVersion().major >= 6)
        CharsetToWide(narrow, L"UTF-8", wide);
    else
        pimos::MultiByteToWide(pimos::kAnsiCodePage, narrow, wide);
    return wide;
}

std::wstring RenumberDisplayName(const std::wstring& name, unsigned draw)
{
    const size_t open = name.find(L'(');
    const size_t close = name.find(L')');
    std::wstring next = name;
    if (open != std::wstring::npos && close != std::wstring::npos && close > open + 1) {
        const int number = StringToInt(name.substr(open + 1, close - open - 1));
        const std::wstring from = L"(" + std::to_wstring(number) + L")";
        const std::wstring to = L"(" + std::to_wstring(draw % 2048) + L")";
        for (size_t at = next.find(from); at != std::wstring::npos; at = next.find(from, at + to.size()))
            next.replace(at, from.size(), to);
    }
    if (next == name)
        next += L"(0)";
    return next;
}

std::wstring WebPageToSend(const std::wstring& page)
{
    if (page.empty())
        return page;
    const size_t colon = page.find(L"://");
    bool scheme = colon != std::wstring::npos && colon > 0 && std::iswalpha(page[0]);
    for (size_t i = 0; scheme && i < colon; ++i) {
        const wchar_t c = page[i];
        scheme = c < 0x80 && (std::iswalnum(c) || c == L'+' || c == L'-' || c == L'.');
    }
    return scheme ? page : L"http://" + page;
}

} // namespace abcontact
