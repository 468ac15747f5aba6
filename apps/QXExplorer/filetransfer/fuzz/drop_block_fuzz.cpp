#include "filetransfer/drop_block.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    dropblock::Parsed parsed;
    const auto widen = [](const std::string& s) { return std::u16string(s.begin(), s.end()); };
    if (dropblock::Parse(data, size, parsed, widen)) {
        // what was read builds a block that reads back the same
        const auto narrow = [](const std::u16string& s) { return std::string(s.begin(), s.end()); };
        std::vector<uint8_t> again = dropblock::Build(parsed.paths, true, narrow);
        dropblock::Parsed back;
        if (!parsed.paths.empty() && (!dropblock::Parse(again.data(), again.size(), back, widen) || back.paths != parsed.paths))
            __builtin_trap();
    }
    return 0;
}
