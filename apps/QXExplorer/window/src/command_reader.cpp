/*
 * Turns a message code and its raw bytes into a Command that owns copies of what was read.
 * ReadCommand takes the layout and minimum size from ShapeOf, turns away unknown codes and short
 * payloads, then resets the output and fills the members for that layout. The two switches must
 * stay in step: the branches read fixed fields without checking lengths again, so the minimum in
 * ShapeOf is what keeps them inside the payload.
 */
#include "window/command_reader.h"

#include <algorithm>
#include <cstring>

namespace qxwindow {

CommandShape ShapeOf(uint32_t code)
{
    switch (code) {
    case MWCMD_DISCOVER_DEVICES:
    case MWCMD_DISCOVER_SERVICES:
    case MWCMD_CANCEL_SERVICE_DISCOVERY:
    case MWCMD_PAIR:
    case MWCMD_CONNECT_SERVICE:
    case MWCMD_DISCONNECT_SERVICE:
    case MWCMD_DISCOVER_NAMES:
    case MWCMD_PUT_FILE:
    case MWCMD_PUT_BUSINESS_CARD:
    case MWCMD_GET_BUSINESS_CARD:
    case MWCMD_DEVICE_PROPERTIES:
    case MWCMD_DELETE_DEVICE:
    case MWCMD_PRINT_IMAGE:
    case MWCMD_SEND_IMAGE:
    case MWCMD_SYNCHRONIZE:
    case MWCMD_CANCEL_SYNCHRONIZE:
        return {Payload::Device, sizeof(DeviceCommandRecord)};
    // These carry no data, so the minimum is 0 and a null or oversized payload is accepted and
    // ignored.
    case MWCMD_CANCEL_DISCOVERY:
    case MWCMD_CONFIGURATION:
    case MWCMD_REPORT_STACK_STATE:
    case MWCMD_UNHANDLED_20:
    case MWCMD_OPEN_AUDIO_LINK:
    case MWCMD_CLOSE_AUDIO_LINK:
    case MWCMD_CANCEL_FTP_OPERATION:
    case MWCMD_CANCEL_DISCOVERY_NO_NAMES:
        return {Payload::None, 0};
    case MWCMD_SHELL_FTP_REQUEST: return {Payload::ShellFtp, sizeof(ShellFtpRequest)};
    case MWCMD_PLAYER_METADATA: return {Payload::Metadata, kMetadataPacketHeader};
    // Only the bytes before the text are required, not the whole record, since the path may be
    // shorter than its field. A payload that ends right there gives an empty path.
    case MWCMD_PUSH_FILE_BY_PATH: return {Payload::DevicePath, DeviceCommandRecord::kText};
    case MWCMD_SEND_TO_DEVICE: return {Payload::SendToDevice, sizeof(SendToDeviceRequest)};
    case MWCMD_ADDIN_REQUEST: return {Payload::Addin, sizeof(AddinRequest)};
    default: return {Payload::Unknown, 0};
    }
}

std::wstring ReadTextToZero(const uint8_t* data, size_t size, size_t offset)
{
    // Also keeps the subtraction below from wrapping around. Only whole units count: size 13 and
    // offset 8 leave 5 bytes, so at most 2 units are read.
    if (offset >= size)
        return {};
    return mainwnd::ReadTextField(data + offset, (size - offset) / 2);
}

namespace {

void ReadAddress(const uint8_t* p, _BD_ADDR& address) { std::memcpy(address.addr, p, 6); }

// Needs a full DeviceCommandRecord at data; the caller has checked that through ShapeOf.
void ReadDevice(const uint8_t* data, DeviceCommand& out)
{
    ReadAddress(data + DeviceCommandRecord::kAddress, out.address);
    out.serviceClass = bytes::ReadLE16(data + DeviceCommandRecord::kServiceClass);
    out.text = mainwnd::ReadTextField(data + DeviceCommandRecord::kText, DeviceCommandRecord::kTextUnits);
}

} // namespace

ReadResult ReadCommand(uint32_t code, const uint8_t* data, size_t size, Command& out)
{
    const CommandShape shape = ShapeOf(code);
    if (shape.payload == Payload::Unknown)
        return ReadResult::UnknownCode;
    // A null pointer counts as empty whatever size says, so codes with a fixed part end in
    // TooShort while those without still succeed.
    if (!data)
        size = 0;
    if (size < shape.fixedSize)
        return ReadResult::TooShort;
    // Clears what an earlier command left in a reused object. The error returns come before this,
    // so a failed read leaves out untouched.
    out = Command{};
    out.code = code;
    out.payload = shape.payload;
    switch (shape.payload) {
    case Payload::None:
    case Payload::Unknown:
        break;
    case Payload::Device:
        ReadDevice(data, out.device);
        break;
    case Payload::DevicePath:
        ReadAddress(data + DeviceCommandRecord::kAddress, out.device.address);
        out.device.serviceClass = bytes::ReadLE16(data + DeviceCommandRecord::kServiceClass);
        // the path may run on beyond the text field, but never beyond the payload
        out.device.text = ReadTextToZero(data, size, DeviceCommandRecord::kText);
        break;
    case Payload::ShellFtp:
        std::memcpy(out.ftp.raw, data, sizeof out.ftp.raw);
        if (out.ftp.u32(ShellFtpRequest::kTextAppended) == 1) {
            // to its first zero within the payload; the length at kTextLength is not used to read
            out.ftpText = ReadTextToZero(data, size, ShellFtpRequest::kText);
        }
        break;
    case Payload::SendToDevice:
        ReadAddress(data + SendToDeviceRequest::kAddress, out.sendAddress);
        out.sendPath = mainwnd::ReadTextField(data + SendToDeviceRequest::kPath, SendToDeviceRequest::kPathUnits);
        break;
    case Payload::Addin:
        std::memcpy(out.addin.raw, data, sizeof out.addin.raw);
        break;
    case Payload::Metadata:
        // The size is at least 8 here and is cut at 1712: a packet of 2000 bytes keeps its first
        // 1712 and is still Ok.
        out.metadata.assign(data, data + std::min(size, size_t(kMetadataPacketSize)));
        break;
    }
    return ReadResult::Ok;
}

} // namespace qxwindow
