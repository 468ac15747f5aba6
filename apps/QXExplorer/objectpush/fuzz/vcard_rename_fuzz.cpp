// Any received card's bytes name it plainly or not at all.
#include "objectpush/vcard_rename.h"

#include "file_names.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::wstring base = ReceivedCardName(std::string(reinterpret_cast<const char*>(data), size));
    if (!base.empty() && !names::IsPlainFileName(base + L".vcf"))
        std::abort();
    return 0;
}
