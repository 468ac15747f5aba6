#pragma once
// What a test sees of the port-class stand-in: the device Plug and Play started through
// PcAddAdapterDevice, its registered subdevices, physical connections and power registration,
// and an audio engine that opens a wave stream through the Wave subdevice's miniport the way
// the system's audio engine does (formats, intervals, states, PCM in and out, positions,
// property requests).

#include "kernel/portcls_user.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pc::test {

// Forgets every device of the previous test.
void Reset();

// The functional device PcAddAdapterDevice made on `pdo`, or null.
PDEVICE_OBJECT AddedDevice(PDEVICE_OBJECT pdo);
// Runs the start routine given to PcAddAdapterDevice.
NTSTATUS StartDevice(PDEVICE_OBJECT fdo);
// Removes the device: unregisters what is left of its subdevices and connections, drops the
// power registration and deletes the device. A removed device takes no further subdevice or
// connection registration (STATUS_INVALID_DEVICE_STATE).
void RemoveDevice(PDEVICE_OBJECT fdo);
// Runs `hook` on the caller's thread at the start of every PcNewPort (null: none), so a test
// can hold a subdevice's installation there.
void SetNewPortHook(std::function<void()> hook);

std::vector<std::wstring> Subdevices(PDEVICE_OBJECT fdo);
// the miniport behind a registered subdevice (no reference), or null
IMiniport* Miniport(PDEVICE_OBJECT fdo, const std::wstring& name);
// the registered port (no reference), or null
PUNKNOWN Port(PDEVICE_OBJECT fdo, const std::wstring& name);
struct Connection {
    PUNKNOWN from;
    ULONG fromPin;
    PUNKNOWN to;
    ULONG toPin;
};
std::vector<Connection> Connections(PDEVICE_OBJECT fdo);
IAdapterPowerManagement* PowerManagement(PDEVICE_OBJECT fdo);
// how often the miniport of this port called Notify
unsigned Notifications(PUNKNOWN port);

// KSDATAFORMAT with a WAVEFORMATEX (or the DirectSound specifier's 8 bytes, then the WAVEFORMATEX)
std::vector<uint8_t> WaveFormat(uint32_t rate, uint16_t channels, uint16_t bits, bool dsound = false);

class AudioEngine {
public:
    explicit AudioEngine(PDEVICE_OBJECT fdo) : device(fdo) {}
    ~AudioEngine() { Close(); }
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    NTSTATUS Open(bool capture, std::vector<uint8_t> format, ULONG pin = 0);
    NTSTATUS SetFormat(std::vector<uint8_t> format);
    ULONG SetNotificationFreq(ULONG intervalMs, ULONG* framingSize);
    NTSTATUS SetState(KSSTATE state);
    // the port copying rendered PCM into the cyclic buffer
    void Render(const void* pcm, ULONG bytes);
    // the port copying captured PCM out of the cyclic buffer
    void Capture(void* pcm, ULONG bytes);
    ULONG Position();
    PDMACHANNEL Dma() { return dma; }
    void Close();

    // a property request to a subdevice's filter (node PCFILTER_NODE) or one of its nodes,
    // through the automation table's handler; the value's size is the room given, `valueSize`
    // what the handler answered. STATUS_NOT_FOUND when the table has no such item.
    NTSTATUS Property(const std::wstring& subdevice, ULONG node, const GUID& set, ULONG id, ULONG verb,
                      std::vector<uint8_t> instance, std::vector<uint8_t>* value, ULONG* valueSize);
    NTSTATUS Intersection(std::vector<uint8_t> range, ULONG outputLength, std::vector<uint8_t>* result,
                          ULONG* resultLength);

private:
    PDEVICE_OBJECT device;
    PMINIPORTWAVECYCLICSTREAM stream = nullptr;
    PDMACHANNEL dma = nullptr;
    PSERVICEGROUP group = nullptr;
};

} // namespace pc::test
