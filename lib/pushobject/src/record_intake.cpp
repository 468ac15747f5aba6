#include "record_intake.h"

#include "file_names.h"
#include "obex_push_lib.h"

namespace push {

std::wstring LastPathElement(const std::wstring& name)
{
    size_t cut = name.find_last_of(L"\\/");
    return cut == std::wstring::npos ? name : name.substr(cut + 1);
}

uint8_t TakeName(const uint16_t* units, size_t count, std::wstring& name)
{
    name.clear();
    while (count > 0 && units[count - 1] == 0)
        --count;
    // longer than the record's field: refused, never cut
    if (count > INTAKE_NAME_UNITS)
        return INTAKE_BAD_REQUEST;
    std::wstring text;
    for (size_t i = 0; i < count; ++i)
        text += wchar_t(units[i]);
    return TakeNameText(text, name);
}

uint8_t TakeNameText(const std::wstring& text, std::wstring& name)
{
    name.clear();
    if (text.size() > INTAKE_NAME_UNITS)
        return INTAKE_BAD_REQUEST;
    std::wstring last = LastPathElement(text);
    if (!names::IsPlainFileName(last))
        return INTAKE_BAD_REQUEST;
    name = last;
    return INTAKE_OK;
}

uint8_t TakeType(const uint8_t* data, size_t size, std::string& type)
{
    type.clear();
    size_t length = 0;
    while (length < size && data[length] != 0)
        ++length;
    // the field holds the text and its 0
    if (length + 1 > INTAKE_TYPE_BYTES)
        return INTAKE_BAD_REQUEST;
    type.assign(reinterpret_cast<const char*>(data), length);
    return INTAKE_OK;
}

uint8_t TakeLength(uint32_t length) { return length > OBEX_PUSH_MAX_OBJECT_BYTES ? INTAKE_TOO_LARGE : INTAKE_OK; }

} // namespace push
