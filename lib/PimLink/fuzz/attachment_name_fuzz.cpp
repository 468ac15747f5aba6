// Any attachment name, as UTF-16 units, reduces to a file name Windows accepts, which it keeps.
#include "convert/mime/attachment_files.h"
#include "file_names.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::wstring name;
    for (size_t i = 0; i + 1 < size; i += 2)
        name.push_back(wchar_t(data[i] | (data[i + 1] << 8)));
    const std::wstring plain = attachfiles::PlainAttachmentName(name);
    if (!names::IsPlainFileName(plain) || attachfiles::PlainAttachmentName(plain) != plain || plain.size() > 100 ||
        plain.find_first_of(L"<>\"|?*") != std::wstring::npos)
        abort();
    return 0;
}
