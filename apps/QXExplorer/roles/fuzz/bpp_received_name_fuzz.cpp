#include "roles/print_documents.h"

#include "file_names.h"

#include <cstdint>
#include <cstring>
#include <string>

// A peer's document name (UTF-16 units as the printing library hands them) and a folder length:
// the stored name is plain, printable and keeps the path inside the folder and below 260.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t folderLength = 3 + data[0];
    std::wstring name;
    for (size_t i = 1; i + 1 < size && name.size() < 260; i += 2) {
        uint16_t unit;
        std::memcpy(&unit, data + i, 2);
        if (!unit)
            break;
        name.push_back(wchar_t(unit));
    }
    const std::wstring stored = qxroles::ReceivedPrintName(name, folderLength);
    if (!names::IsPlainFileName(stored))
        __builtin_trap();
    // the fallback is all there is for a folder too long for any other name
    if (stored != qxroles::kFallbackPrintName && stored.size() + folderLength >= 260)
        __builtin_trap();
    // one element below the folder, whichever system reads the path
    if (stored == L"." || stored == L".." || stored.find_first_of(L"/\\:") != std::wstring::npos)
        __builtin_trap();
    if (stored != qxroles::kFallbackPrintName && stored != qxroles::PrintableName(stored))
        __builtin_trap();
    return 0;
}
