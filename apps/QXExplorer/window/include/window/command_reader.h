#pragma once
// Reads what another process sends the main window with WM_COPYDATA: the payload is checked
// against its code's fixed part and copied out field by field, so nothing of it is trusted and
// nothing keeps a pointer into the sender's bytes.

#include "bt_types.h"
#include "main_window_records.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qxwindow {

enum class Payload {
    None,          // nothing read
    Device,        // DeviceCommandRecord
    DevicePath,    // DeviceCommandRecord whose text is a path that may run beyond its field
    ShellFtp,      // ShellFtpRequest
    SendToDevice,  // SendToDeviceRequest
    Addin,         // AddinRequest
    Metadata,      // MetadataPacket, passed on as received
    Unknown,       // not a command: ignored
};

struct CommandShape {
    Payload payload;
    size_t fixedSize;  // bytes a payload needs at least
};
CommandShape ShapeOf(uint32_t code);

// The largest MetadataPacket; more is not copied.
enum : size_t { kMetadataPacketSize = 1712, kMetadataPacketHeader = 8 };

struct DeviceCommand {
    _BD_ADDR address{};
    uint16_t serviceClass = 0;
    std::wstring text;
};

struct Command {
    uint32_t code = 0;
    Payload payload = Payload::None;
    DeviceCommand device;              // Device, DevicePath (text = the path)
    ShellFtpRequest ftp{};             // ShellFtp: the fixed part
    std::wstring ftpText;              // ShellFtp: the appended text, empty when none
    _BD_ADDR sendAddress{};            // SendToDevice
    std::wstring sendPath;
    AddinRequest addin{};              // Addin
    std::vector<uint8_t> metadata;     // Metadata, at most kMetadataPacketSize bytes
};

enum class ReadResult { Ok, UnknownCode, TooShort };

// Fills `out` from a payload of `size` bytes at `data` (null when size is 0).
ReadResult ReadCommand(uint32_t code, const uint8_t* data, size_t size, Command& out);

// A text of UTF-16 units from `offset` to its first zero or the payload's end.
std::wstring ReadTextToZero(const uint8_t* data, size_t size, size_t offset);

} // namespace qxwindow
