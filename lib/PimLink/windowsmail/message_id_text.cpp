#include "windowsmail/message_id_text.h"

#include <cwchar>

std::wstring MessageIdText(uint32_t id)
{
    wchar_t text[16];
    std::swprintf(text, 16, L"%d", int32_t(id));
    return text;
}

bool ParseMessageIdText(const char* text, uint32_t& id)
{
    if (!text)
        return false;
    const bool negative = *text == '-';
    const char* digit = negative ? text + 1 : text;
    if (!*digit)
        return false;
    long long value = 0;
    for (; *digit; ++digit) {
        if (*digit < '0' || *digit > '9')
            return false;
        value = value * 10 + (*digit - '0');
        if (value > 2147483648LL)
            return false;
    }
    if (negative)
        value = -value;
    if (value > 2147483647LL)
        return false;
    id = uint32_t(int32_t(value));
    return true;
}
