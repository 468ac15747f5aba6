#include "seams/audio_devices.h"
#include "seams/clock.h"

#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

namespace seams {

namespace {
enum : UINT { kMapperPreferredGet = 0x2015, kMapperPreferredSet = 0x2016 };

class SystemDevices : public AudioDevices {
public:
    unsigned Count(AudioKind kind) override
    {
        return kind == AudioKind::Playback ? waveOutGetNumDevs() : waveInGetNumDevs();
    }

    std::wstring Name(AudioKind kind, unsigned device) override
    {
        if (kind == AudioKind::Playback) {
            WAVEOUTCAPSW caps{};
            if (waveOutGetDevCapsW(device, &caps, sizeof caps) == MMSYSERR_NOERROR)
                return caps.szPname;
        } else {
            WAVEINCAPSW caps{};
            if (waveInGetDevCapsW(device, &caps, sizeof caps) == MMSYSERR_NOERROR)
                return caps.szPname;
        }
        return {};
    }

    uint32_t SetPreferred(AudioKind kind, unsigned device, uintptr_t second) override
    {
        if (kind == AudioKind::Playback)
            return waveOutMessage(HWAVEOUT(UINT_PTR(WAVE_MAPPER)), kMapperPreferredSet, device, second);
        return waveInMessage(HWAVEIN(UINT_PTR(WAVE_MAPPER)), kMapperPreferredSet, device, second);
    }

    bool GetPreferred(AudioKind kind, unsigned& device) override
    {
        // asking for the count first makes winmm list its devices: Wine's mapper does not
        // answer before that
        if ((kind == AudioKind::Playback ? waveOutGetNumDevs() : waveInGetNumDevs()) == 0)
            return false;
        DWORD preferred = 0, flags = 0;
        const MMRESULT r =
            kind == AudioKind::Playback
                ? waveOutMessage(HWAVEOUT(UINT_PTR(WAVE_MAPPER)), kMapperPreferredGet, DWORD_PTR(&preferred),
                                 DWORD_PTR(&flags))
                : waveInMessage(HWAVEIN(UINT_PTR(WAVE_MAPPER)), kMapperPreferredGet, DWORD_PTR(&preferred),
                                DWORD_PTR(&flags));
        if (r != MMSYSERR_NOERROR || preferred == DWORD(-1))
            return false;
        device = preferred;
        return true;
    }

    std::wstring SoundMapperValue(AudioKind kind) override
    {
        wchar_t value[128] = {};
        DWORD size = sizeof value - sizeof(wchar_t);
        if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Multimedia\\Sound Mapper",
                         kind == AudioKind::Playback ? L"Playback" : L"Record", RRF_RT_REG_SZ, nullptr, value,
                         &size) != ERROR_SUCCESS)
            return {};
        return value;
    }

    unsigned MixerCount() override { return mixerGetNumDevs(); }

    std::wstring MixerName(unsigned mixer) override
    {
        MIXERCAPSW caps{};
        if (mixerGetDevCapsW(mixer, &caps, sizeof caps) != MMSYSERR_NOERROR)
            return {};
        return caps.szPname;
    }

    MixerStep OpenWaveOutVolume(unsigned mixer, MixerVolumeControl& control) override
    {
        HMIXER handle = nullptr;
        if (mixerOpen(&handle, mixer, 0, 0, MIXER_OBJECTF_MIXER) != MMSYSERR_NOERROR)
            return MixerStep::OpenFailed;
        MIXERCONTROLW found{};
        const MixerStep step = FindControl(handle, MIXERCONTROL_CONTROLTYPE_VOLUME, found);
        if (step != MixerStep::Done) {
            mixerClose(handle);
            return step;
        }
        control = {uintptr_t(handle), found.Bounds.dwMinimum, found.Bounds.dwMaximum, found.dwControlID};
        return MixerStep::Done;
    }

    bool SetMixerValue(const MixerVolumeControl& control, uint32_t value) override
    {
        return SetSingle(HMIXER(control.mixer), control.controlId, value);
    }

    void CloseMixer(uintptr_t mixer) override { mixerClose(HMIXER(mixer)); }

    MixerStep UnmuteWaveOut(unsigned mixer) override
    {
        HMIXER handle = nullptr;
        if (mixerOpen(&handle, mixer, 0, 0, MIXER_OBJECTF_MIXER) != MMSYSERR_NOERROR)
            return MixerStep::OpenFailed;
        MIXERCONTROLW found{};
        MixerStep step = FindControl(handle, MIXERCONTROL_CONTROLTYPE_MUTE, found);
        if (step == MixerStep::Done && !SetSingle(handle, found.dwControlID, 0))
            step = MixerStep::DetailsFailed;
        mixerClose(handle);
        return step;
    }

    std::vector<DirectSoundDevice> DirectSoundPlayback() override
    {
        std::vector<DirectSoundDevice> found;
        DirectSoundEnumerateW(&AddDirectSoundDevice, &found);
        return found;
    }

    std::vector<DirectSoundDevice> DirectSoundCapture() override
    {
        std::vector<DirectSoundDevice> found;
        DirectSoundCaptureEnumerateW(&AddDirectSoundDevice, &found);
        return found;
    }

    bool WriteEmptyBuffer(unsigned device, uint32_t timeoutMs) override
    {
        HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!done)
            return false;
        WAVEFORMATEX format{};
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = 2;
        format.nSamplesPerSec = 48000;
        format.wBitsPerSample = 16;
        format.nBlockAlign = 4;
        format.nAvgBytesPerSec = 192000;
        HWAVEOUT out = nullptr;
        bool came = false;
        if (waveOutOpen(&out, device, &format, DWORD_PTR(&WaveCallback), DWORD_PTR(done), CALLBACK_FUNCTION) ==
            MMSYSERR_NOERROR) {
            static char empty[4];
            WAVEHDR header{};
            header.lpData = empty;
            header.dwBufferLength = 0;
            if (waveOutPrepareHeader(out, &header, sizeof header) == MMSYSERR_NOERROR) {
                if (waveOutWrite(out, &header, sizeof header) == MMSYSERR_NOERROR)
                    came = WaitForObject(done, timeoutMs) == WAIT_OBJECT_0;
                ResetEvent(done);
                waveOutReset(out);
                waveOutUnprepareHeader(out, &header, sizeof header);
            }
            waveOutReset(out);
            waveOutClose(out);
        }
        CloseHandle(done);
        return came;
    }

private:
    static BOOL CALLBACK AddDirectSoundDevice(LPGUID guid, LPCWSTR description, LPCWSTR, LPVOID context)
    {
        static_cast<std::vector<DirectSoundDevice>*>(context)->push_back({guid != nullptr, description ? description : L""});
        return TRUE;
    }

    static void CALLBACK WaveCallback(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR, DWORD_PTR)
    {
        if (message == WOM_DONE)
            SetEvent(HANDLE(instance));
    }

    static MixerStep FindControl(HMIXER handle, DWORD type, MIXERCONTROLW& found)
    {
        MIXERLINEW line{};
        line.cbStruct = sizeof line;
        line.dwComponentType = MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT;
        if (mixerGetLineInfoW(HMIXEROBJ(handle), &line, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_COMPONENTTYPE) !=
            MMSYSERR_NOERROR)
            return MixerStep::LineFailed;
        MIXERLINECONTROLSW controls{};
        controls.cbStruct = sizeof controls;
        controls.dwLineID = line.dwLineID;
        controls.dwControlType = type;
        controls.cControls = 1;
        controls.cbmxctrl = sizeof found;
        controls.pamxctrl = &found;
        found.cbStruct = sizeof found;
        if (mixerGetLineControlsW(HMIXEROBJ(handle), &controls,
                                  MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ONEBYTYPE) != MMSYSERR_NOERROR)
            return MixerStep::ControlFailed;
        return MixerStep::Done;
    }

    static bool SetSingle(HMIXER handle, DWORD controlId, DWORD value)
    {
        MIXERCONTROLDETAILS_UNSIGNED single{value};
        MIXERCONTROLDETAILS details{};
        details.cbStruct = sizeof details;
        details.dwControlID = controlId;
        details.cChannels = 1;
        details.cbDetails = sizeof single;
        details.paDetails = &single;
        return mixerSetControlDetails(HMIXEROBJ(handle), &details,
                                      MIXER_OBJECTF_HMIXER | MIXER_SETCONTROLDETAILSF_VALUE) == MMSYSERR_NOERROR;
    }
};
} // namespace

AudioDevices& SystemAudioDevices()
{
    static SystemDevices system;
    return system;
}

} // namespace seams
