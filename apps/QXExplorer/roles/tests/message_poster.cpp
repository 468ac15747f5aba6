// Posts one registered message to a window from another process:
// qxroles_poster WINDOW NAME LPARAM (numbers in hexadecimal).
#include "registered_messages.h"

#include <windows.h>

#include <cstdlib>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 4)
        return 2;
    const HWND window = reinterpret_cast<HWND>(std::wcstoull(argv[1], nullptr, 16));
    regmsg::Id message;
    if (!regmsg::FindByName(argv[2], &message))
        return 2;
    return PostMessageW(window, regmsg::Number(message), 0, LPARAM(std::wcstoull(argv[3], nullptr, 16))) ? 0 : 1;
}
