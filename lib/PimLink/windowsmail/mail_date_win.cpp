#include "windowsmail/mail_date.h"

#include <windows.h>
#include <oleauto.h>

bool PlatformDateFromText(const std::wstring& text, DATE& date)
{
    std::wstring copy = text; // the platform takes a writable string
    return SUCCEEDED(VarDateFromStr(&copy[0], LOCALE_USER_DEFAULT, 0, &date));
}
