#include "transfers/transfer_texts.h"

#include "qx_texts.h"

#include <windows.h>

std::wstring TransferText(unsigned id)
{
    CString text = QXLoadString(id);
    if (!text.IsEmpty())
        return std::wstring(text.GetString());
    const wchar_t* resource = nullptr;
    const int length = LoadStringW(GetModuleHandleW(nullptr), id, reinterpret_cast<wchar_t*>(&resource), 0);
    return length > 0 ? std::wstring(resource, size_t(length)) : std::wstring();
}

std::wstring FormatPattern(const std::wstring& pattern, const std::wstring* texts, size_t textCount,
                           const unsigned long* numbers, size_t numberCount)
{
    std::wstring out;
    size_t text = 0, number = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == L'%' && i + 1 < pattern.size() && pattern[i + 1] == L's') {
            out += text < textCount ? texts[text++] : L"";
            ++i;
        } else if (pattern[i] == L'%' && pattern.compare(i, 3, L"%lu") == 0) {
            out += std::to_wstring(number < numberCount ? numbers[number++] : 0);
            i += 2;
        } else {
            out += pattern[i];
        }
    }
    return out;
}
