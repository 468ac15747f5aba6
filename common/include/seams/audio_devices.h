#pragma once
// The PC's waveform, mixer and DirectSound devices as the audio switching and the graphs see
// them: product names by device number, the wave mapper's preferred device, the "Sound Mapper"
// values, the mixers' volume and mute controls, and the empty-buffer write that starts an
// endpoint's stream. The real one is winmm and dsound; tests install DeclaredAudioDevices.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace seams {

enum class AudioKind { Recording = 0, Playback = 1 };

// Where a mixer operation stopped; each has its own log text.
enum class MixerStep { Done, NotFound, OpenFailed, LineFailed, ControlFailed, DetailsFailed };

struct MixerVolumeControl {
    uintptr_t mixer = 0;    // the open mixer
    uint32_t minimum = 0;
    uint32_t maximum = 0;
    uint32_t controlId = 0;
};

struct DirectSoundDevice {
    bool hasGuid;           // false for the primary sound driver entry
    std::wstring description;
};

class AudioDevices {
public:
    virtual ~AudioDevices() = default;
    virtual unsigned Count(AudioKind kind) = 0;
    // The device's product name; empty for a number out of range.
    virtual std::wstring Name(AudioKind kind, unsigned device) = 0;
    // DRVM_MAPPER_PREFERRED_SET on the wave mapper; the MMRESULT (0 accepted).
    virtual uint32_t SetPreferred(AudioKind kind, unsigned device, uintptr_t second) = 0;
    // DRVM_MAPPER_PREFERRED_GET; false when the mapper does not answer.
    virtual bool GetPreferred(AudioKind kind, unsigned& device) = 0;
    // HKCU "Software\Microsoft\Multimedia\Sound Mapper" "Playback" or "Record"; empty when missing.
    virtual std::wstring SoundMapperValue(AudioKind kind) = 0;

    virtual unsigned MixerCount() = 0;
    virtual std::wstring MixerName(unsigned mixer) = 0;
    // Opens the mixer and finds its wave-out line's volume control; the mixer stays open on Done.
    virtual MixerStep OpenWaveOutVolume(unsigned mixer, MixerVolumeControl& control) = 0;
    virtual bool SetMixerValue(const MixerVolumeControl& control, uint32_t value) = 0;
    virtual void CloseMixer(uintptr_t mixer) = 0;
    // Sets the wave-out line's mute control of the mixer to 0, opening and closing the mixer.
    virtual MixerStep UnmuteWaveOut(unsigned mixer) = 0;

    virtual std::vector<DirectSoundDevice> DirectSoundPlayback() = 0;
    virtual std::vector<DirectSoundDevice> DirectSoundCapture() = 0;
    // Opens the playback device (PCM, 2 channels, 48 kHz, 16 bits), writes one empty buffer and
    // waits at most timeoutMs (on the clock seam) for WOM_DONE; true when it came.
    virtual bool WriteEmptyBuffer(unsigned device, uint32_t timeoutMs) = 0;
};

// The installed devices: a test's, or the system's (none on the host).
AudioDevices& Audio();
// Installs devices for the whole process; null restores the system's.
void SetAudioDevices(AudioDevices* devices);

// Declared devices for tests: preferred sets are recorded and, unless refused, move the
// in-process Sound Mapper value as Windows 5 does.
class DeclaredAudioDevices : public AudioDevices {
public:
    struct Mixer {
        std::wstring name;
        MixerStep opens = MixerStep::Done;  // where opening stops
        uint32_t minimum = 0, maximum = 65535;
        uint32_t value = 0;
        bool muted = true;
        bool open = false;
    };
    struct PreferredSet {
        AudioKind kind;
        unsigned device;
        uintptr_t second;
    };

    std::vector<std::wstring> playback, recording;
    std::vector<Mixer> mixers;
    std::vector<DirectSoundDevice> directSound;
    std::vector<DirectSoundDevice> directSoundCapture;
    std::wstring playbackValue, recordValue;   // the Sound Mapper values
    bool refuseSet = false;                    // as Wine: DRVM_MAPPER_PREFERRED_SET fails
    int preferredPlayback = -1, preferredRecording = -1;  // what DRVM_MAPPER_PREFERRED_GET answers
    std::vector<PreferredSet> sets;
    std::vector<unsigned> emptyWrites;
    bool womDone = true;

    unsigned Count(AudioKind kind) override;
    std::wstring Name(AudioKind kind, unsigned device) override;
    uint32_t SetPreferred(AudioKind kind, unsigned device, uintptr_t second) override;
    bool GetPreferred(AudioKind kind, unsigned& device) override;
    std::wstring SoundMapperValue(AudioKind kind) override;
    unsigned MixerCount() override;
    std::wstring MixerName(unsigned mixer) override;
    MixerStep OpenWaveOutVolume(unsigned mixer, MixerVolumeControl& control) override;
    bool SetMixerValue(const MixerVolumeControl& control, uint32_t value) override;
    void CloseMixer(uintptr_t mixer) override;
    MixerStep UnmuteWaveOut(unsigned mixer) override;
    std::vector<DirectSoundDevice> DirectSoundPlayback() override;
    std::vector<DirectSoundDevice> DirectSoundCapture() override;
    bool WriteEmptyBuffer(unsigned device, uint32_t timeoutMs) override;

    std::mutex lock;   // tests read the records while another thread switches

private:
    std::vector<std::wstring>& List(AudioKind kind) { return kind == AudioKind::Playback ? playback : recording; }
};

} // namespace seams
