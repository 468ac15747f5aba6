#include "roles/gateway_audio.h"

#include "audio/win_mm.h"
#include "seams/winver.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

#include <mutex>

namespace qxroles {

namespace {

std::mutex g_runnerLock;
ShellRunner g_runner;

void RunShell(const std::wstring& verb, const std::wstring& file, const std::wstring& parameters)
{
    ShellRunner runner;
    {
        std::lock_guard<std::mutex> guard(g_runnerLock);
        runner = g_runner;
    }
    if (runner) {
        runner(verb, file, parameters);
        return;
    }
#ifdef _WIN32
    ShellExecuteW(nullptr, verb.c_str(), file.c_str(), parameters.c_str(), nullptr, SW_SHOWNORMAL);
#endif
}

} // namespace

void OpenSoundControlPanel() { RunShell(L"runas", ControlPanelPath(), L"/name Microsoft.AudioDevicesAndSoundThemes"); }

void SetShellRunner(ShellRunner runner)
{
    std::lock_guard<std::mutex> guard(g_runnerLock);
    g_runner = std::move(runner);
}

std::wstring ControlPanelPath()
{
#ifdef _WIN32
    wchar_t folder[MAX_PATH] = {};
    const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
    if (n > 0 && n < MAX_PATH)
        return std::wstring(folder) + L"\\control.exe";
#endif
    return L"C:\\windows\\system32\\control.exe";
}

GatewaySwitch SwitchGatewayAudioDevices(qxaudio::CWinMM& audio, const std::wstring& scoName, int direction,
                                        SwitchOrder order)
{
    if (seams::GetWindowsVersion().major == 6)
        return direction == 1 ? GatewaySwitch{0, true} : GatewaySwitch{1, false};
    if (scoName.empty())
        return {};
    const bool recordingFirst = order == SwitchOrder::RecordingFirst;
    if (direction == 1 && recordingFirst)
        audio.SetCurrentRecordingDevice(scoName);
    audio.SetCurrentPlaybackDevice(scoName, direction == 1);
    if (direction == 1 && !recordingFirst)
        audio.SetCurrentRecordingDevice(scoName);
    return {1, false};
}

int OpenPanelIfAsked(const GatewaySwitch& done)
{
    if (done.opensPanel)
        OpenSoundControlPanel();
    return done.result;
}

} // namespace qxroles
