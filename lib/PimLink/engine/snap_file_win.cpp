#include "snap_file_os.h"

#include <windows.h>

namespace pimfile {
namespace snapos {

intptr_t Open(const std::wstring& path, bool createMissing)
{
    // no sharing: a second opener, in this process or another, is refused
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              createMissing ? CREATE_NEW : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return file == INVALID_HANDLE_VALUE ? -1 : intptr_t(file);
}

void Close(intptr_t handle) { CloseHandle(HANDLE(handle)); }

uint64_t Size(intptr_t handle)
{
    LARGE_INTEGER size{};
    return GetFileSizeEx(HANDLE(handle), &size) ? uint64_t(size.QuadPart) : 0;
}

size_t ReadAt(intptr_t handle, uint64_t offset, uint8_t* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        OVERLAPPED at{};
        const uint64_t where = offset + done;
        at.Offset = DWORD(where);
        at.OffsetHigh = DWORD(where >> 32);
        DWORD got = 0;
        const DWORD chunk = DWORD(size - done > 0x40000000 ? 0x40000000 : size - done);
        if (!ReadFile(HANDLE(handle), data + done, chunk, &got, &at) || got == 0)
            break;
        done += got;
    }
    return done;
}

bool WriteAt(intptr_t handle, uint64_t offset, const uint8_t* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        OVERLAPPED at{};
        const uint64_t where = offset + done;
        at.Offset = DWORD(where);
        at.OffsetHigh = DWORD(where >> 32);
        DWORD put = 0;
        const DWORD chunk = DWORD(size - done > 0x40000000 ? 0x40000000 : size - done);
        if (!WriteFile(HANDLE(handle), data + done, chunk, &put, &at) || put == 0)
            return false;
        done += put;
    }
    return true;
}

void Flush(intptr_t handle) { FlushFileBuffers(HANDLE(handle)); }

} // namespace snapos
} // namespace pimfile
