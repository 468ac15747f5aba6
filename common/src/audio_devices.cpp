#include "seams/audio_devices.h"

#include <atomic>

namespace seams {

namespace {
std::atomic<AudioDevices*> installed{nullptr};
} // namespace

AudioDevices& SystemAudioDevices();

AudioDevices& Audio()
{
    AudioDevices* devices = installed.load();
    return devices ? *devices : SystemAudioDevices();
}

void SetAudioDevices(AudioDevices* devices) { installed = devices; }

unsigned DeclaredAudioDevices::Count(AudioKind kind)
{
    std::lock_guard<std::mutex> guard(lock);
    return unsigned(List(kind).size());
}

std::wstring DeclaredAudioDevices::Name(AudioKind kind, unsigned device)
{
    std::lock_guard<std::mutex> guard(lock);
    const auto& list = List(kind);
    return device < list.size() ? list[device] : std::wstring();
}

uint32_t DeclaredAudioDevices::SetPreferred(AudioKind kind, unsigned device, uintptr_t second)
{
    std::lock_guard<std::mutex> guard(lock);
    sets.push_back({kind, device, second});
    const auto& list = List(kind);
    if (refuseSet || device >= list.size())
        return 11; // MMSYSERR_INVALPARAM
    (kind == AudioKind::Playback ? playbackValue : recordValue) = list[device];
    (kind == AudioKind::Playback ? preferredPlayback : preferredRecording) = int(device);
    return 0;
}

bool DeclaredAudioDevices::GetPreferred(AudioKind kind, unsigned& device)
{
    std::lock_guard<std::mutex> guard(lock);
    const int preferred = kind == AudioKind::Playback ? preferredPlayback : preferredRecording;
    if (preferred < 0)
        return false;
    device = unsigned(preferred);
    return true;
}

std::wstring DeclaredAudioDevices::SoundMapperValue(AudioKind kind)
{
    std::lock_guard<std::mutex> guard(lock);
    return kind == AudioKind::Playback ? playbackValue : recordValue;
}

unsigned DeclaredAudioDevices::MixerCount()
{
    std::lock_guard<std::mutex> guard(lock);
    return unsigned(mixers.size());
}

std::wstring DeclaredAudioDevices::MixerName(unsigned mixer)
{
    std::lock_guard<std::mutex> guard(lock);
    return mixer < mixers.size() ? mixers[mixer].name : std::wstring();
}

MixerStep DeclaredAudioDevices::OpenWaveOutVolume(unsigned mixer, MixerVolumeControl& control)
{
    std::lock_guard<std::mutex> guard(lock);
    if (mixer >= mixers.size())
        return MixerStep::OpenFailed;
    Mixer& m = mixers[mixer];
    if (m.opens != MixerStep::Done)
        return m.opens;
    m.open = true;
    control = {uintptr_t(mixer) + 1, m.minimum, m.maximum, 0x100 + mixer};
    return MixerStep::Done;
}

bool DeclaredAudioDevices::SetMixerValue(const MixerVolumeControl& control, uint32_t value)
{
    std::lock_guard<std::mutex> guard(lock);
    const size_t index = control.mixer - 1;
    if (control.mixer == 0 || index >= mixers.size() || !mixers[index].open)
        return false;
    mixers[index].value = value;
    return true;
}

void DeclaredAudioDevices::CloseMixer(uintptr_t mixer)
{
    std::lock_guard<std::mutex> guard(lock);
    if (mixer != 0 && mixer - 1 < mixers.size())
        mixers[mixer - 1].open = false;
}

MixerStep DeclaredAudioDevices::UnmuteWaveOut(unsigned mixer)
{
    std::lock_guard<std::mutex> guard(lock);
    if (mixer >= mixers.size())
        return MixerStep::OpenFailed;
    if (mixers[mixer].opens != MixerStep::Done)
        return mixers[mixer].opens;
    mixers[mixer].muted = false;
    return MixerStep::Done;
}

std::vector<DirectSoundDevice> DeclaredAudioDevices::DirectSoundPlayback()
{
    std::lock_guard<std::mutex> guard(lock);
    return directSound;
}

std::vector<DirectSoundDevice> DeclaredAudioDevices::DirectSoundCapture()
{
    std::lock_guard<std::mutex> guard(lock);
    return directSoundCapture;
}

bool DeclaredAudioDevices::WriteEmptyBuffer(unsigned device, uint32_t)
{
    std::lock_guard<std::mutex> guard(lock);
    emptyWrites.push_back(device);
    return womDone;
}

#ifndef _WIN32
namespace {
// The host has no sound devices.
class NoAudioDevices : public DeclaredAudioDevices {};
} // namespace

AudioDevices& SystemAudioDevices()
{
    static NoAudioDevices none;
    return none;
}
#endif

} // namespace seams
