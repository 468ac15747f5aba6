#include "hid_record.h"

#include <cstring>
#include <vector>

// The fuzzer's bytes are a whole HID record as a device could send it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint8_t record[hidbt::kHidRecordBytes] = {};
    std::memcpy(record, data, size < sizeof record ? size : sizeof record);
    const size_t blockSize = hidbt::BlockSize(record);
    std::vector<uint8_t> block(blockSize);
    const size_t built = blockSize ? hidbt::BuildDescriptorBlock(record, block.data(), block.size()) : 0;
    if (built > blockSize)
        __builtin_trap();
    uint8_t small[7];
    hidbt::CopyDescriptorsWithHeaders(hidbt::ListOf(record), small, sizeof small);
    return 0;
}
