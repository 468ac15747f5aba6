#include "audio/win_mm.h"

#include "btcoreapi/app_debug.h"
#include "seams/clock.h"

#include <cwctype>
#include <mutex>
#include <string>

namespace qxaudio {

using seams::AudioKind;

namespace {
constexpr wchar_t kA2dpSource[] = L"Bluetooth A2DP Source Device";
constexpr int32_t kSilence = INT32_MIN;
constexpr int32_t kMinus40dB = -2621440;
constexpr int32_t kPlus14dB = 917504;

std::string Narrow(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text)
        out += c < 0x80 ? char(c) : '?';
    return out;
}

bool IsVoiceEndpoint(const std::wstring& name)
{
    return name.find(L"Bluetooth Audio Gateway") != std::wstring::npos ||
           name.find(L"Bluetooth Hands-free Audio") != std::wstring::npos;
}
} // namespace

std::wstring Lowered(std::wstring text)
{
    for (wchar_t& c : text)
        c = wchar_t(std::towlower(c));
    return text;
}

bool IsBluetoothName(const std::wstring& name) { return Lowered(name).find(L"bluetooth") != std::wstring::npos; }

std::wstring CurrentDefaultName(seams::AudioDevices& devices, AudioKind kind)
{
    std::wstring name = devices.SoundMapperValue(kind);
    unsigned preferred = 0;
    if (name.empty() && devices.GetPreferred(kind, preferred))
        name = devices.Name(kind, preferred);
    return name;
}

uint32_t MixerValueForLevel(int32_t level, uint32_t minimum, uint32_t maximum)
{
    double value;
    if (level == kSilence)
        value = 0;
    else if (level < 0)
        // below -40 dB the sum would wrap to a huge unsigned value: the floor is -40 dB
        value = (double(level < kMinus40dB ? kMinus40dB : level) + 2621440.0) / 2621440.0 * 0.2 * maximum;
    else
        value = maximum * (level / double(kPlus14dB) * 0.8) + maximum * 0.2;
    if (value >= double(maximum))
        return maximum;
    const uint32_t truncated = value <= 0 ? 0 : uint32_t(value);
    return truncated < minimum ? minimum : truncated;
}

namespace {
// The PC's own defaults to give back, one pair for the process: the roles, the main frame and the
// capture thread each hold an instance, and the switch one of them makes is often given back by
// another (a call's gateway switches first, the stereo link that ends last gives back).
class DefaultsBeforeBluetooth {
public:
    std::wstring Get(AudioKind kind)
    {
        std::lock_guard<std::mutex> guard(lock_);
        return Slot(kind);
    }
    void Set(AudioKind kind, const std::wstring& name, bool onlyIfNone)
    {
        std::lock_guard<std::mutex> guard(lock_);
        std::wstring& slot = Slot(kind);
        if (!onlyIfNone || slot.empty())
            slot = name;
    }
    void Forget()
    {
        std::lock_guard<std::mutex> guard(lock_);
        playback_.clear();
        recording_.clear();
    }

private:
    std::mutex lock_;
    std::wstring playback_, recording_;
    std::wstring& Slot(AudioKind kind) { return kind == AudioKind::Playback ? playback_ : recording_; }
};

DefaultsBeforeBluetooth& Saved()
{
    // never destroyed: a capture or role thread may still give back while the process ends
    static DefaultsBeforeBluetooth* const saved = new DefaultsBeforeBluetooth;
    return *saved;
}
} // namespace

void ForgetDefaultsBeforeBluetooth() { Saved().Forget(); }

CWinMM::CWinMM()
{
    NoteOwnDevice(AudioKind::Playback);
    NoteOwnDevice(AudioKind::Recording);
    AppDebugTraceA("%s(Line %d) Saved Playback Device(%s) \n", "CWinMM::CWinMM", __LINE__,
                   Narrow(SavedPlayback()).c_str());
    AppDebugTraceA("%s(Line %d) Saved Recording Device(%s) \n", "CWinMM::CWinMM", __LINE__,
                   Narrow(SavedRecording()).c_str());
}

CWinMM::~CWinMM() = default;

std::wstring CWinMM::SavedPlayback() const { return Saved().Get(AudioKind::Playback); }

std::wstring CWinMM::SavedRecording() const { return Saved().Get(AudioKind::Recording); }

void CWinMM::NoteOwnDevice(AudioKind kind)
{
    const std::wstring current = CurrentDefaultName(Devices(), kind);
    if (!current.empty() && !IsBluetoothName(current)) {
        Saved().Set(kind, current, false);
        return;
    }
    // a Bluetooth default stays: it is a call or a stream another instance switched to (the
    // capture thread's instance is made during a headset's call), and the device saved before
    // that switch is the one to keep; only a process that saved none yet takes the PC's own
    const unsigned count = Devices().Count(kind);
    std::wstring own;
    for (unsigned n = 0; !current.empty() && n < count && own.empty(); ++n) {
        const std::wstring name = Devices().Name(kind, n);
        if (!IsBluetoothName(name))
            own = name;
    }
    if (own.empty()) {
        // unknown, or all Bluetooth: the first that names no voice endpoint
        own = Devices().Name(kind, 0);
        for (unsigned n = 1; IsVoiceEndpoint(own) && n < count; ++n)
            own = Devices().Name(kind, n);
    }
    Saved().Set(kind, own, true);
}

void CWinMM::SetPreferred(AudioKind kind, unsigned device, uintptr_t second)
{
    const uint32_t r = Devices().SetPreferred(kind, device, second);
    AppDebugTraceA("%s DRVM_MAPPER_PREFERRED_SET --> %d \n", "CWinMM", int(r));
}

std::wstring CWinMM::GetDeviceName(unsigned device, int kind)
{
    if (kind != 0 && kind != 1)
        return {};
    return Devices().Name(kind == 1 ? AudioKind::Playback : AudioKind::Recording, device);
}

std::wstring CWinMM::GetCurrentPlaybackDevice()
{
    currentPlayback_ = CurrentDefaultName(Devices(), AudioKind::Playback);
    return currentPlayback_;
}

std::wstring CWinMM::GetCurrentRecordDevice()
{
    currentRecording_ = CurrentDefaultName(Devices(), AudioKind::Recording);
    return currentRecording_;
}

void CWinMM::SaveBeforeBluetooth(AudioKind kind, const std::wstring& name)
{
    if (!IsBluetoothName(name))
        return;
    // the default the user has now is the one given back, not the one of the program's start
    const std::wstring current = CurrentDefaultName(Devices(), kind);
    if (current.empty() || IsBluetoothName(current))
        return;
    Saved().Set(kind, current, false);
}

bool CWinMM::SetCurrentPlaybackDevice(const std::wstring& name, bool makeDefault)
{
    const unsigned count = Devices().Count(AudioKind::Playback);
    for (unsigned n = 0; n < count; ++n) {
        if (Devices().Name(AudioKind::Playback, n) != name)
            continue;
        if (makeDefault) {
            SaveBeforeBluetooth(AudioKind::Playback, name);
            SetPreferred(AudioKind::Playback, n);
        }
        InitialMixer(name);
        return true;
    }
    return false;
}

void CWinMM::SetCurrentRecordingDevice(const std::wstring& name)
{
    const unsigned count = Devices().Count(AudioKind::Recording);
    for (unsigned n = 0; n < count; ++n) {
        if (Devices().Name(AudioKind::Recording, n) == name) {
            SaveBeforeBluetooth(AudioKind::Recording, name);
            SetPreferred(AudioKind::Recording, n);
            return;
        }
    }
}

void CWinMM::GiveBack(AudioKind kind, const std::wstring& bluetoothName)
{
    // no endpoint named: nothing of ours can be the default
    if (bluetoothName.empty())
        return;
    const bool playback = kind == AudioKind::Playback;
    std::wstring saved = Saved().Get(kind);
    if (saved.empty() || IsBluetoothName(saved))
        saved = playback ? GetNoneBtPlaybackDevice() : GetNoneBtCaptureDevice();
    if (IsBluetoothName(saved))
        return;
    const std::wstring current = playback ? GetCurrentPlaybackDevice() : GetCurrentRecordDevice();
    // a default the user changed meanwhile is left alone
    if (current.find(bluetoothName) == std::wstring::npos)
        return;
    const unsigned count = Devices().Count(kind);
    for (unsigned n = 0; n < count; ++n) {
        if (Devices().Name(kind, n) != saved)
            continue;
        if (playback)
            CloseMixer();
        SetPreferred(kind, n);
        return;
    }
}

void CWinMM::UnSetCurrentPlaybackDevice(const std::wstring& bluetoothName)
{
    GiveBack(AudioKind::Playback, bluetoothName);
}

void CWinMM::UnSetCurrentRecordingDevice(const std::wstring& bluetoothName)
{
    GiveBack(AudioKind::Recording, bluetoothName);
}

namespace {
std::wstring FirstNonBluetooth(seams::AudioDevices& devices, AudioKind kind, const std::wstring& current)
{
    if (!IsBluetoothName(current))
        return current;
    const unsigned count = devices.Count(kind);
    std::wstring name;
    for (unsigned n = 0; n < count; ++n) {
        name = devices.Name(kind, n);
        if (!IsBluetoothName(name))
            return name;
    }
    return name;
}
} // namespace

std::wstring CWinMM::GetNoneBtPlaybackDevice()
{
    return FirstNonBluetooth(Devices(), AudioKind::Playback, GetCurrentPlaybackDevice());
}

std::wstring CWinMM::GetNoneBtCaptureDevice()
{
    return FirstNonBluetooth(Devices(), AudioKind::Recording, GetCurrentRecordDevice());
}

std::wstring CWinMM::SetPlaybackDeviceToNoneBt()
{
    const std::wstring previous = Lowered(GetCurrentPlaybackDevice());
    leftPlayback_ = previous;
    if (previous.find(L"bluetooth") == std::wstring::npos)
        return previous;
    const unsigned count = Devices().Count(AudioKind::Playback);
    for (unsigned n = 0; n < count; ++n) {
        if (!IsBluetoothName(Devices().Name(AudioKind::Playback, n))) {
            SetPreferred(AudioKind::Playback, n);
            leftPlayback_ = Lowered(GetCurrentPlaybackDevice());
            break;
        }
    }
    return previous;
}

namespace {
void MakeLoweredDefault(seams::AudioDevices& devices, AudioKind kind, const std::wstring& name)
{
    const std::wstring wanted = Lowered(name);
    const unsigned count = devices.Count(kind);
    for (unsigned n = 0; n < count; ++n) {
        if (Lowered(devices.Name(kind, n)) == wanted) {
            const uint32_t r = devices.SetPreferred(kind, n, 0);
            AppDebugTraceA("%s DRVM_MAPPER_PREFERRED_SET --> %d \n", "CWinMM", int(r));
            return;
        }
    }
}
} // namespace

void CWinMM::UnSetPlaybackDeviceToNoneBt(const std::wstring& loweredName)
{
    // a default another part chose since the move is that part's: it stays
    if (leftPlayback_ && Lowered(GetCurrentPlaybackDevice()) != *leftPlayback_) {
        AppDebugTraceA("%s the default changed meanwhile: it stays\n", "CWinMM");
        leftPlayback_.reset();
        return;
    }
    leftPlayback_.reset();
    MakeLoweredDefault(Devices(), AudioKind::Playback, loweredName);
}

void CWinMM::UnSetCaptureDeviceToNoneBt(const std::wstring& loweredName)
{
    MakeLoweredDefault(Devices(), AudioKind::Recording, loweredName);
}

int CWinMM::FindMixer(const std::wstring& name)
{
    const unsigned count = Devices().MixerCount();
    for (unsigned n = 0; n < count; ++n)
        if (Devices().MixerName(n) == name)
            return int(n);
    return -1;
}

namespace {
void LogMixerStep(const char* operation, seams::MixerStep step, const std::wstring& name)
{
    const std::string n = Narrow(name);
    switch (step) {
    case seams::MixerStep::Done:
        break;
    case seams::MixerStep::NotFound:
        AppDebugTraceA("%s: Mixer %s not found.\n", operation, n.c_str());
        break;
    case seams::MixerStep::OpenFailed:
        AppDebugTraceA("%s: Failed to open mixer %s.\n", operation, n.c_str());
        break;
    case seams::MixerStep::LineFailed:
        AppDebugTraceA("%s: Failed to get waveout line %s: %d.\n", operation, n.c_str(), 0);
        break;
    case seams::MixerStep::ControlFailed:
        AppDebugTraceA("%s: Failed to get line control ID on %s: %d.\n", operation, n.c_str(), 0);
        break;
    case seams::MixerStep::DetailsFailed:
        AppDebugTraceA("%s: Failed to get control details on %s: %d.\n", operation, n.c_str(), 0);
        break;
    }
}
} // namespace

void CWinMM::InitialMixer(const std::wstring& name)
{
    if (MixerOpen())
        return;
    const int mixer = FindMixer(name);
    seams::MixerStep step = seams::MixerStep::NotFound;
    if (mixer >= 0)
        step = Devices().OpenWaveOutVolume(unsigned(mixer), mixer_);
    if (step != seams::MixerStep::Done) {
        mixer_ = {};
        volumeControlId_ = -1;
        LogMixerStep("CWinMM::InitialMixer", step, name);
        return;
    }
    volumeControlId_ = int32_t(mixer_.controlId);
}

void CWinMM::CloseMixer()
{
    if (MixerOpen())
        Devices().CloseMixer(mixer_.mixer);
    mixer_ = {};
    volumeControlId_ = -1;
}

bool CWinMM::SetMixerVolume(int32_t level)
{
    if (!MixerOpen())
        return false;
    return Devices().SetMixerValue(mixer_, MixerValueForLevel(level, mixer_.minimum, mixer_.maximum));
}

void CWinMM::UnmuteWavMixer(const std::wstring& name)
{
    const int mixer = FindMixer(name);
    LogMixerStep("CWinMM::UnmuteWavMixer",
                 mixer < 0 ? seams::MixerStep::NotFound : Devices().UnmuteWaveOut(unsigned(mixer)), name);
}

void CWinMM::AudioNewStream()
{
    const unsigned count = Devices().Count(AudioKind::Playback);
    for (unsigned n = 0; n < count; ++n) {
        if (Devices().Name(AudioKind::Playback, n) == kA2dpSource) {
            if (!Devices().WriteEmptyBuffer(n, 2000))
                AppDebugTraceA("%s(Line %d) no WOM_DONE \n", "CWinMM::AudioNewStream", __LINE__);
            return;
        }
    }
}

bool CWinMM::FindPlaybackDevice(const std::wstring& text)
{
    const std::wstring wanted = Lowered(text);
    const unsigned count = Devices().Count(AudioKind::Playback);
    for (unsigned n = 0; n < count; ++n)
        if (Lowered(Devices().Name(AudioKind::Playback, n)).find(wanted) != std::wstring::npos)
            return true;
    return false;
}

void CWinMM::WaitPlaybackDeviceGone(const std::wstring& text)
{
    for (int waits = 0; FindPlaybackDevice(text) && waits < 10; ++waits)
        seams::SleepMs(500);
}

} // namespace qxaudio
