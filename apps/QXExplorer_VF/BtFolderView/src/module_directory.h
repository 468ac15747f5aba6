#pragma once
// The directory of the registered server file, from the folder's InProcServer32 key.

#include <windows.h>

namespace btfolder {

HRESULT GetModuleDirectory(wchar_t* directory, size_t units);

} // namespace btfolder
