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
    {
        std::lock_guard<std::mutex> guard(g_runnerLock);
        if (g_runner) {
            g_runner(verb, file, parameters);
            return;
        }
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

int SwitchGatewayAudioDevices(qxaudio::CWinMM& audio, const std::wstring& scoName, int direction, SwitchOrder order)
{
    if (seams::GetWindowsVersion().major == 6) {
        if (direction != 1)
            return 1;
        OpenSoundControlPanel();
        return 0;
    }
    if (scoName.empty())
        return 0;
    const bool recordingFirst = order == SwitchOrder::RecordingFirst;
    if (direction == 1 && recordingFirst)
        audio.SetCurrentRecordingDevice(scoName);
    audio.SetCurrentPlaybackDevice(scoName, direction == 1);
    if (direction == 1 && !recordingFirst)
        audio.SetCurrentRecordingDevice(scoName);
    return 1;
}

} // namespace qxroles
