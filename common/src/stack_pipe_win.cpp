#include "stack_pipe.h"

#include <windows.h>

namespace stackpipe {

std::wstring PipeName()
{
    const wchar_t* const variable = L"VLT_STACK_PIPE";
    const DWORD size = GetEnvironmentVariableW(variable, nullptr, 0);
    if (size > 1) {
        std::wstring name(size, L'\0');
        const DWORD length = GetEnvironmentVariableW(variable, &name[0], size);
        if (length > 0 && length < size) {
            name.resize(length);
            return name;
        }
    }
    return L"\\\\.\\pipe\\VeltoraBtStack";
}

} // namespace stackpipe
