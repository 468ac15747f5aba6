#include "client_support.h"

#include "pimlink/pim_types.h"
#include "seams/winver.h"

int GetWindowsVersionClass()
{
    const seams::WindowsVersion version = seams::GetWindowsVersion();
    if (version.major <= 4)
        return 0;
    if (version.major == 5) {
        switch (version.minor) {
        case 0: return 1;
        case 1: return 2;
        case 2: return 3;
        default: return 5;
        }
    }
    return version.major == 6 ? 4 : 5;
}

int CheckClientSupport(int clientType)
{
    const int versionClass = GetWindowsVersionClass();
    switch (clientType) {
    case CLIENT_OUTLOOK:
        return CheckOutlookRegistered() ? 63 : 0;
    case CLIENT_OUTLOOK_EXPRESS:
        return versionClass == 2 || versionClass == 3 ? 15 : 0;
    case CLIENT_WINDOWS_MAIL:
        return versionClass == 4 ? 47 : 0;
    default:
        return 0;
    }
}

int GetDefaultClient(int itemType)
{
    if (CheckOutlookRegistered())
        return CLIENT_OUTLOOK;
    const bool vista = GetWindowsVersionClass() >= 4;
    if (itemType == ITEM_NOTES)
        return CLIENT_NONE;
    if (itemType == ITEM_CALENDAR)
        return vista ? CLIENT_WINDOWS_MAIL : CLIENT_NONE;
    return vista ? CLIENT_WINDOWS_MAIL : CLIENT_OUTLOOK_EXPRESS;
}
