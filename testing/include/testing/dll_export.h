#pragma once
// A function a loaded DLL exports, typed (header-only, Windows).

#include <windows.h>

namespace testing_support {

// null when the module does not export `name`
template <typename F>
F Export(HMODULE module, const char* name)
{
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

} // namespace testing_support
