// Posts one registered message to a window from another process:
// qxroles_poster WINDOW NAME LPARAM (numbers in hexadecimal).
#include "registered_messages.h"

#include <windows.h>

#include <cstdlib>
#include <cwchar>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 4)
        return 2;
    const HWND window = reinterpret_cast<HWND>(std::wcstoull(argv[1], nullptr, 16));
    for (const regmsg::Message& m : regmsg::kMessages)
        if (std::wcscmp(m.name, argv[2]) == 0) {
            const UINT message = RegisterWindowMessageW(regmsg::RegistrationString(m.name, m.group).c_str());
            return PostMessageW(window, message, 0, LPARAM(std::wcstoull(argv[3], nullptr, 16))) ? 0 : 1;
        }
    return 2;
}
