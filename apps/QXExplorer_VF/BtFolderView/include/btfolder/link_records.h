#pragma once
// What the view sends the main window and reads of its answers: the 208-byte command record,
// which user action sends which command, and the readers of the short answers (status code,
// inbox path, failed remote path). Answers come from another process: every reader takes the
// payload's size and reads nothing beyond it.

#include "main_window_records.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace btfolder {

// A DeviceCommandRecord: zero, then the address, the class and the text cut at 100 units.
DeviceCommandRecord MakeCommandRecord(const uint8_t address[6], uint16_t serviceClass, std::wstring_view text);

// The view's window messages that carry a command (WM_COMMAND ids and WM_USER offsets).
enum : uint32_t {
    VIEWCMD_DEVICE_SEARCH = 32778,
    VIEWCMD_DEVICE_SEARCH_ENDED = 32780,
    VIEWCMD_SERVICE_SEARCH = 32781,
    VIEWCMD_CANCEL_SERVICE_SEARCH = 32782,
    VIEWCMD_NAME_DISCOVERY = 32784,
    VIEWCMD_CONFIGURATION = 32785,
    VIEWCMD_CONNECT = 32786,
    VIEWCMD_DISCONNECT = 32787,
    VIEWCMD_DEVICE_PROPERTIES = 32788,
    VIEWCMD_DELETE_DEVICE = 32789,
    VIEWCMD_SEND_IMAGE = 32790,
    VIEWCMD_PRINT_IMAGE = 32791,
    VIEWCMD_SYNCHRONIZE = 32792,
    VIEWCMD_CHECK_MAIN_WINDOW = 32795,
    VIEWCMD_CANCEL_SYNCHRONIZE = 32796,
    VIEWCMD_CANCEL_REMOTE = 32840,
    VIEWCMD_LOCAL_SERVICE_PROPERTIES = 33005,
    VIEWCMD_SEARCH_MENU = 10634,
    VIEWCMD_CANCEL_SEARCH_MENU = 10635,
    VIEWCMD_CONFIGURATION_MENU = 10636,
    VIEWCMD_NEW_FOLDER_MENU = 10641,
    VIEWCMD_DELETE_MENU = 10643,
    VIEWCMD_REFRESH = 710,
};
// Offsets from WM_USER of the view's own messages.
enum : uint32_t {
    VIEWMSG_PAIR = 1,
    VIEWMSG_PUSH_FILE = 4,
    VIEWMSG_PUSH_CARD = 5,
    VIEWMSG_GET_CARD = 6,
    VIEWMSG_NEW_FOLDER = 8,
    VIEWMSG_PUT_FILE = 9,
    VIEWMSG_GET_FILE = 10,
    VIEWMSG_DELETE_FILE = 11,
    VIEWMSG_PASTE = 14,
    VIEWMSG_COPY_OUT = 15,
    VIEWMSG_LIST = 16,
    VIEWMSG_SHOW_PROGRESS = 17,
    VIEWMSG_PROGRESS_TIMEOUT = 18,
    VIEWMSG_COMPLETE_COPY = 20,
    VIEWMSG_ASK_ADAPTER = 22,
    VIEWMSG_REGISTER_AGAIN = 23,
};

enum class TriggerKind : uint8_t { Command, User };
// Which record a command carries: the selected device's, the selected (or clicked) service's,
// or the folder's.
enum class RecordKind : uint8_t { Device, Service, Folder };

struct LinkTrigger {
    TriggerKind kind;
    uint32_t id;
    uint32_t code; // MainWindowCommand
    RecordKind record;
};

// The plain one-command triggers; searches, deletion and configuration add their own rules.
const LinkTrigger* FindLinkTrigger(TriggerKind kind, uint32_t id);

// dwData 2: the code, or nothing for a payload under 4 bytes or a code above 18.
std::optional<uint32_t> ReadStatusCode(const uint8_t* data, size_t size);
// dwData 4 and 17: UTF-16 up to the first zero or the payload's end (an odd byte is dropped).
std::wstring ReadPayloadText(const uint8_t* data, size_t size);

} // namespace btfolder
