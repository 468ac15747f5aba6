#include "roles/gateway_audio.h"

#include "audio/win_mm.h"
#include "seams/winver.h"

#ifdef _WIN32
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#endif

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace qxroles {

namespace {

std::mutex g_runnerLock;
ShellRunner g_runner;
std::condition_variable g_launchesEnded;
unsigned g_launches = 0; // under g_runnerLock

void LaunchEnded()
{
    std::lock_guard<std::mutex> guard(g_runnerLock);
    --g_launches;
    g_launchesEnded.notify_all();
}

// The panel's consent prompt holds whoever launches it until the user answers, and the thread
// that asks is the window the stack's events are sent to: the launch runs on a thread of its own.
void RunShell(const std::wstring& verb, const std::wstring& file, const std::wstring& parameters)
{
    ShellRunner runner;
    {
        std::lock_guard<std::mutex> guard(g_runnerLock);
        runner = g_runner;
        ++g_launches;
    }
    try {
        std::thread([runner, verb, file, parameters] {
            try {
                if (runner) {
                    runner(verb, file, parameters);
                } else {
#ifdef _WIN32
                    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
                    ShellExecuteW(nullptr, verb.c_str(), file.c_str(), parameters.c_str(), nullptr, SW_SHOWNORMAL);
                    if (SUCCEEDED(com))
                        CoUninitialize();
#endif
                }
            } catch (...) {
            }
            LaunchEnded();
        }).detach();
    } catch (...) {
        LaunchEnded();
    }
}

} // namespace

void OpenSoundControlPanel() { RunShell(L"runas", ControlPanelPath(), L"/name Microsoft.AudioDevicesAndSoundThemes"); }

void SetShellRunner(ShellRunner runner)
{
    std::lock_guard<std::mutex> guard(g_runnerLock);
    g_runner = std::move(runner);
}

bool WaitForShellLaunches(unsigned milliseconds)
{
    std::unique_lock<std::mutex> guard(g_runnerLock);
    return g_launchesEnded.wait_for(guard, std::chrono::milliseconds(milliseconds), [] { return g_launches == 0; });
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
