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
