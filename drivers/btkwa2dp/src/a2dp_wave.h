#pragma once
// The wave side of the A2DP driver: the format check of a proposed data format, the wave
// miniport's data, and CA2dpWaveStream with its software DMA channel (the cyclic buffer as a
// ring) and its pacing. A source stream (render, role 4) has the port copy PCM into the ring
// and a pacing thread hand whole SBC frames' worth of it to the link; a sink stream (capture,
// role 5) has the link decode received packets into the ring.

#include "a2dp_interfaces.h"
#include "a2dp_link.h"
#include "a2dp_mixer.h"
#include "kernel/km.h"

#include <cstddef>
#include <cstdint>

namespace a2dp {

// KSDATAFORMAT: 0 format size, 4 flags, 8 sample size, 12 reserved, 16 major format, 32
// sub-format, 48 specifier; the WAVEFORMATEX follows at 64 (WAVEFORMATEX specifier) or at 72
// (DirectSound specifier: flags and control first).
enum : size_t {
    kDataFormatBytes = 64,
    kMajorFormatOffset = 16,
    kSubFormatOffset = 32,
    kSpecifierOffset = 48,
    kWaveFormatBytes = 18,
    kDsoundPrefixBytes = 8,
};

extern const km::Guid KSDATAFORMAT_TYPE_AUDIO;
extern const km::Guid KSDATAFORMAT_SUBTYPE_PCM;
extern const km::Guid KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
extern const km::Guid KSDATAFORMAT_SPECIFIER_DSOUND;
extern const km::Guid KSDATAFORMAT_SPECIFIER_NONE;

struct WaveLimits {
    uint32_t minChannels, maxChannels;
    uint32_t minBits, maxBits;
    uint32_t minRate, maxRate;
};
constexpr WaveLimits kSourceLimits = {1, 2, 8, 16, 48000, 48000};
constexpr WaveLimits kSinkLimits = {1, 2, 8, 16, 16000, 48000};

// True when the 16 bytes at `p` hold the identifier `g`.
bool IsGuidAt(const uint8_t* p, const km::Guid& g);
// The WAVEFORMATEX of a data format, or null when the format has none (too short, another
// specifier or major format).
const uint8_t* WaveFormatOf(const uint8_t* format, size_t size);
// STATUS_SUCCESS with the WAVEFORMATEX read into `out` when the format is audio PCM within
// the limits, at 16000, 32000, 44100 or 48000 Hz, 16-bit stereo or 8-bit mono; else
// STATUS_INVALID_PARAMETER.
NTSTATUS CheckWaveFormat(const uint8_t* format, size_t size, const WaveLimits& limits, StreamFormat* out);

// the port's side of a stream: its notification with the miniport's service group
struct WavePortNotify {
    virtual void Notify() = 0;

protected:
    ~WavePortNotify() = default;
};

enum KsState : uint32_t { KSSTATE_STOP = 0, KSSTATE_ACQUIRE = 1, KSSTATE_PAUSE = 2, KSSTATE_RUN = 3 };

struct CA2dpWaveStream;

struct WaveMiniport {
    CA2dpLink* link;
    A2dpMixer* mixer;
    WavePortNotify* port;
    uint32_t notificationInterval; // ms
    uint32_t samplingRate;
    km::Mutex mutex;
    uint32_t bufferSize; // 0x16000
    WaveLimits limits;
    bool captureOpen, renderOpen;
    CA2dpWaveStream* stream;
};

void InitWaveMiniport(WaveMiniport* miniport, CA2dpLink* link, A2dpMixer* mixer, WavePortNotify* port, bool capture);

// NewStream: a second stream of one direction fails with STATUS_INSUFFICIENT_RESOURCES, a
// format outside the limits with STATUS_INVALID_PARAMETER.
NTSTATUS NewWaveStream(WaveMiniport* miniport, bool capture, const uint8_t* format, size_t formatSize,
                       CA2dpWaveStream** stream);

struct CA2dpWaveStream final : IA2dpStreamSink {
    // ---- IA2dpStreamSink
    uint32_t AddRef() override;
    uint32_t Release() override;
    void DataTransferred(uint32_t bytes) override;
    void* GetWriteBuffer(uint32_t bytes) override;
    uint32_t CommitCapture(void* memory, uint32_t bytes) override;

    // ---- IMiniportWaveCyclicStream
    NTSTATUS SetFormat(const uint8_t* format, size_t size);
    uint32_t SetNotificationFreq(uint32_t interval, uint32_t* framingSize);
    NTSTATUS SetState(uint32_t state);
    uint32_t GetPosition();
    int64_t NormalizePhysicalPosition(int64_t position);
    void Silence(void* buffer, uint32_t bytes);

    // ---- IDmaChannel
    NTSTATUS AllocateBuffer(uint32_t size);
    void FreeBuffer();
    uint32_t BufferSize() const { return bufferSize; }
    void SetBufferSize(uint32_t size);
    void* SystemAddress() { return buffer; }
    void CopyTo(void* destination, const void* source, uint32_t bytes);
    void CopyFrom(void* destination, const void* source, uint32_t bytes);

    // ---- pacing
    // fails when the source stream's pacing thread cannot be made (the stream is then not running)
    NTSTATUS StartPacing();
    void StopPacing();
    // one tick of the pacing thread: whole frames' worth of PCM from the ring to the link
    void PacingTick();
    // the frames of a tick and its period from the link's framing; false while the link has
    // none (its stream has not started yet: the stack holds the audio)
    bool TakeTickFraming();
    // the tick has no frames, or took them from a framing the link no longer has (its stream
    // started since on another connection or with another configuration)
    bool IsTickFramingStale();

    WaveMiniport* miniport; // null once the port has let the stream go (set under the ring lock)
    volatile int32_t references;
    bool capture;
    bool sixteenBit;
    bool stereo;
    uint32_t state;
    uint32_t pin;
    int64_t tickPeriod; // 100-ns units
    km::Thread* pacingThread;
    volatile int32_t stopFlag;
    km::Event pacingWake;
    uint32_t framesPerTick;
    uint32_t tickFraming; // the link's framing framesPerTick was taken from (frames << 16 | PCM bytes)
    uint32_t notificationAccumulator;
    bool running;
    volatile int32_t dmaPosition;
    uint8_t* buffer;
    uint32_t bufferSize;
    uint32_t averageBytesPerSecond;
    uint64_t timeBaseMs;
    CA2dpLink* link;
    uint32_t linkStream; // the number the link gave the stream (ClaimLinkStream)
    uint8_t* bounceBuffer;
    uint32_t position;
    km::SpinLock ringLock;
    uint8_t *ringStart, *ringEnd, *readPointer, *writePointer;
    uint32_t filled;
    uint32_t free;
    uint64_t lastTick; // interrupt time (100-ns units) of the pacing thread's last tick, 0 before the first;
                       // stored atomically by the thread
    // rings let go while a decode of the remote's stream may still write into the one it was
    // handed; freed with the stream's last reference (each ring's header holds the link)
    uint8_t* retiredRings;
};

// The port lets the stream go: the miniport forgets it and the stream its miniport (which may
// go before a running decode ends: that decode's commits tell no one), the ring is let go, the
// link forgets its format and its stream (when the stream still owns them), and the port's
// reference is dropped; the memory, the ring's included, goes with the last reference (sent
// packets and a running decode hold theirs).
void DestroyWaveStream(CA2dpWaveStream* stream);

} // namespace a2dp
