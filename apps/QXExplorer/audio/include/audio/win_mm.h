#pragma once
// Default playback and recording device switching for the audio roles, the main frame and the
// A2DP capture thread: a Bluetooth endpoint becomes the default while its link is up and the
// PC's own device gets the default back afterwards. Devices are known by product name only;
// one is a Bluetooth device when its lowered name contains "bluetooth". An instance is used by
// one thread at a time. The device to give back is one for the process (playback and recording),
// saved and given back by any instance.

#include "seams/audio_devices.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qxaudio {

enum class DeviceKind { Recording = 0, Playback = 1 };

bool IsBluetoothName(const std::wstring& name);
std::wstring Lowered(std::wstring text);

// The default device's name: the "Sound Mapper" value, or, where the system keeps none
// (Windows 6 on, Wine), the device the wave mapper names as preferred.
std::wstring CurrentDefaultName(seams::AudioDevices& devices, seams::AudioKind kind);

class CWinMM {
public:
    // Changes no default. A default that is not Bluetooth is saved as the one to give back; a
    // Bluetooth default keeps the device saved before it, and only where none was saved yet is
    // the first non-Bluetooth device saved.
    CWinMM();
    virtual ~CWinMM();
    CWinMM(const CWinMM&) = delete;
    CWinMM& operator=(const CWinMM&) = delete;

    std::wstring GetDeviceName(unsigned device, int kind);
    std::wstring GetCurrentPlaybackDevice();
    std::wstring GetCurrentRecordDevice();
    // Makes the named playback device the default (when asked) and opens its mixer; false when
    // no device has that name.
    bool SetCurrentPlaybackDevice(const std::wstring& name, bool makeDefault);
    void SetCurrentRecordingDevice(const std::wstring& name);
    // Gives the default back to the saved device, only while the endpoint is still the default:
    // the instance that gives back last restores what the first switch to Bluetooth saved.
    void UnSetCurrentPlaybackDevice(const std::wstring& bluetoothName);
    void UnSetCurrentRecordingDevice(const std::wstring& bluetoothName);
    std::wstring GetNoneBtPlaybackDevice();
    std::wstring GetNoneBtCaptureDevice();
    // Moves playback off Bluetooth; the lowered previous default is the result.
    std::wstring SetPlaybackDeviceToNoneBt();
    // Makes the named device the default again, only while the default is still the one this
    // instance's last SetPlaybackDeviceToNoneBt left: a default switched meanwhile stays.
    void UnSetPlaybackDeviceToNoneBt(const std::wstring& loweredName);
    void UnSetCaptureDeviceToNoneBt(const std::wstring& loweredName);
    void InitialMixer(const std::wstring& name);
    void CloseMixer();
    // level: dB in 16.16 fixed point; -2147483648 is silence.
    bool SetMixerVolume(int32_t level);
    void UnmuteWavMixer(const std::wstring& name);
    void AudioNewStream();
    bool FindPlaybackDevice(const std::wstring& text);
    void WaitPlaybackDeviceGone(const std::wstring& text);

    std::wstring SavedPlayback() const;
    std::wstring SavedRecording() const;
    bool MixerOpen() const { return mixer_.mixer != 0; }

private:
    // the installed devices at each call: an instance may outlive what was installed when it
    // was made
    static seams::AudioDevices& Devices() { return seams::Audio(); }
    seams::MixerVolumeControl mixer_{};
    int32_t volumeControlId_ = -1;
    std::wstring currentPlayback_, currentRecording_;
    // the lowered default SetPlaybackDeviceToNoneBt left, until its give-back
    std::optional<std::wstring> leftPlayback_;

    void NoteOwnDevice(seams::AudioKind kind);
    void GiveBack(seams::AudioKind kind, const std::wstring& bluetoothName);
    // Before a Bluetooth device `name` becomes the default: a non-Bluetooth default is saved as
    // the one to give back.
    void SaveBeforeBluetooth(seams::AudioKind kind, const std::wstring& name);
    void SetPreferred(seams::AudioKind kind, unsigned device, uintptr_t second = 0);
    int FindMixer(const std::wstring& name);
};

// The saved devices are forgotten, as at the process's start (a test's fresh start).
void ForgetDefaultsBeforeBluetooth();

// The value a mixer control takes for a level (see CWinMM::SetMixerVolume).
uint32_t MixerValueForLevel(int32_t level, uint32_t minimum, uint32_t maximum);

// WM_COPYDATA with command 6 to the outside audio window; its answer, 0 when the window does
// not exist or has not answered within kAudioWindowSendMs.
constexpr unsigned kAudioWindowSendMs = 2000;
intptr_t SendAudioWindowCommand();

} // namespace qxaudio
