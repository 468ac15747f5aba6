#pragma once
// The record SendAudioWindowCommand hands the outside audio application's window as
// WM_COPYDATA (dwData 0); little-endian.

#include <cstddef>
#include <cstdint>

namespace qxaudio {

constexpr wchar_t kAudioWindowName[] = L"{3C782E7A-709E-49a9-862C-0A3A883227E8}";
constexpr uint32_t kAudioWindowCommandStart = 6;

#pragma pack(push, 1)
struct AudioWindowCommand {
    uint32_t command;
    uint8_t reserved[4100];
};
#pragma pack(pop)
static_assert(sizeof(AudioWindowCommand) == 4104, "AudioWindowCommand is 4104 bytes");
static_assert(offsetof(AudioWindowCommand, reserved) == 4, "the zero tail follows the command");

} // namespace qxaudio
