#pragma once
// The audio gateways' switch of the system's devices to the SCO endpoint, and the sound control
// panel that replaces it on Windows 6.

#include <functional>
#include <string>

namespace qxaudio {
class CWinMM;
}

namespace qxroles {

// How the sound control panel is opened on Windows 6: verb, file, parameters.
using ShellRunner = std::function<void(const std::wstring& verb, const std::wstring& file, const std::wstring& parameters)>;
// Each launch runs on a thread of its own, so the thread that asks goes on while the user
// answers the consent prompt.
void SetShellRunner(ShellRunner runner);  // null: ShellExecuteW
// Tests: true once every launch started has returned, within the bound.
bool WaitForShellLaunches(unsigned milliseconds);
// The full path of control.exe in the system folder.
std::wstring ControlPanelPath();
// Opens the sound control panel as Windows 6 switches audio: "runas", control.exe's full path,
// "/name Microsoft.AudioDevicesAndSoundThemes", through the shell runner.
void OpenSoundControlPanel();
// Which default the switch sets first: the gateways set playback first, the hands-free unit
// recording first.
enum class SwitchOrder { PlaybackFirst, RecordingFirst };
// What a switch did and whether the sound control panel is still to be opened: opening it asks
// the user for consent, so the caller does it once it holds no lock (OpenPanelIfAsked).
struct GatewaySwitch {
    int result = 0;
    bool opensPanel = false;
};
// The audio roles' switch to the SCO device (direction 1) or back: on Windows 6 the sound
// control panel opens instead (direction 1, result 0; direction 0 changes nothing, result 1).
GatewaySwitch SwitchGatewayAudioDevices(qxaudio::CWinMM& audio, const std::wstring& scoName, int direction,
                                        SwitchOrder order = SwitchOrder::PlaybackFirst);
// Opens the panel when the switch asked for it; the switch's result.
int OpenPanelIfAsked(const GatewaySwitch& done);

} // namespace qxroles
