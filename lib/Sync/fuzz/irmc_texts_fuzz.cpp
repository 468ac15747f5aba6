// The IrMC readers on any bytes: head check, change-log lines, information log, device
// information, split, application parameters, request names.
#include "irmc_texts.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string sn = "SN01", did = "pbvelt01";
    size_t linesAt = 0;
    if (irmc::CheckChangeLogHead(text, sn, did, linesAt) != irmc::HEAD_MALFORMED) {
        std::vector<irmc::DeviceChange> changes;
        int counter = 0;
        irmc::ParseChangeLog(text.substr(linesAt), changes, counter);
    }
    bool timeStamps = false;
    irmc::ParseInfoLog(text, timeStamps, did);
    irmc::DeviceFields fields;
    irmc::ParseDeviceInfo(text, fields);
    for (int type = 0; type < 6; ++type)
        for (auto& change : irmc::SplitObjects(text, type))
            irmc::AddLuidLine(change.text, type, "1");
    std::string luid;
    int counter = 0;
    irmc::ReadPutAnswer(data, size, luid, counter);
    irmc::ReadPutRequest(data, size, counter);
    irmc::TypeFromName(text, 0);
    irmc::ReadChangeLogRequest(text);
    for (int type = 0; type < 6; ++type)
        irmc::ReadPutName(text, type, luid);
    return 0;
}
