#include "file_replace_os.h"

#include <windows.h>

namespace files::os {

CreateResult CreateNewFile(const std::filesystem::path& path, intptr_t& handle)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        handle = intptr_t(file);
        return CreateResult::Created;
    }
    handle = -1;
    const DWORD error = GetLastError();
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? CreateResult::NameTaken : CreateResult::Failed;
}

bool WriteAll(intptr_t handle, const void* data, size_t size)
{
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        const DWORD chunk = size > 0x40000000u ? 0x40000000u : DWORD(size);
        DWORD done = 0;
        if (!WriteFile(HANDLE(handle), at, chunk, &done, nullptr) || done == 0)
            return false;
        at += done;
        size -= done;
    }
    return true;
}

bool Close(intptr_t handle) { return CloseHandle(HANDLE(handle)) != 0; }

bool RenameOver(const std::filesystem::path& from, const std::filesystem::path& to)
{
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

uint32_t ProcessNumber() { return uint32_t(GetCurrentProcessId()); }

} // namespace files::os
