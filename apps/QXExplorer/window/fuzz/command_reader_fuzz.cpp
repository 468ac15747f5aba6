// Reads arbitrary bytes as a WM_COPYDATA payload to the main window: the first byte picks the
// code, the rest is the payload, copied to a buffer of its exact size so a read past it shows.
#include "window/command_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const uint32_t kCodes[] = {0, 1, 2, 4, 5, 12, 14, 17, 19, 25, 100, 101, 636, 999};
    if (size == 0)
        return 0;
    const uint32_t code = kCodes[data[0] % (sizeof kCodes / sizeof kCodes[0])];
    const size_t length = size - 1;
    std::unique_ptr<uint8_t[]> payload(length ? new uint8_t[length] : nullptr);
    if (length)
        std::memcpy(payload.get(), data + 1, length);
    qxwindow::Command command;
    if (qxwindow::ReadCommand(code, payload.get(), length, command) == qxwindow::ReadResult::Ok) {
        volatile size_t sink = command.device.text.size() + command.ftpText.size() + command.sendPath.size() +
                               command.metadata.size();
        (void)sink;
    }
    return 0;
}
