// The wave streams: format checks, the software DMA channel's ring, state changes with the
// link, positions and the pacing of the source stream.

#include "a2dp_wave.h"

#include "byte_layout.h"

#include <cstring>
#include <new>

namespace a2dp {

namespace {

constexpr uint32_t kStreamTag = km::PoolTag('B', 't', 'a', '2');

km::Guid GuidAt(const uint8_t* p)
{
    km::Guid g;
    std::memcpy(&g, p, sizeof g);
    return g;
}

} // namespace

bool IsGuidAt(const uint8_t* p, const km::Guid& g) { return km::SameGuid(GuidAt(p), g); }

const km::Guid KSDATAFORMAT_TYPE_AUDIO = {0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const km::Guid KSDATAFORMAT_SUBTYPE_PCM = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const km::Guid KSDATAFORMAT_SPECIFIER_WAVEFORMATEX = {
    0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
const km::Guid KSDATAFORMAT_SPECIFIER_DSOUND = {
    0x518590A2, 0xA184, 0x11D0, {0x85, 0x22, 0x00, 0xC0, 0x4F, 0xD9, 0xBA, 0xF3}};
const km::Guid KSDATAFORMAT_SPECIFIER_NONE = {0x0F6417D6, 0xC318, 0x11D0, {0xA4, 0x3F, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

const uint8_t* WaveFormatOf(const uint8_t* format, size_t size)
{
    if (!format || size < kDataFormatBytes || !IsGuidAt(format + kMajorFormatOffset, KSDATAFORMAT_TYPE_AUDIO))
        return nullptr;
    size_t at;
    if (IsGuidAt(format + kSpecifierOffset, KSDATAFORMAT_SPECIFIER_WAVEFORMATEX))
        at = kDataFormatBytes;
    else if (IsGuidAt(format + kSpecifierOffset, KSDATAFORMAT_SPECIFIER_DSOUND))
        at = kDataFormatBytes + kDsoundPrefixBytes;
    else
        return nullptr;
    return size >= at + kWaveFormatBytes ? format + at : nullptr;
}

NTSTATUS CheckWaveFormat(const uint8_t* format, size_t size, const WaveLimits& limits, StreamFormat* out)
{
    const uint8_t* wave = WaveFormatOf(format, size);
    if (!wave || !IsGuidAt(format + kSubFormatOffset, KSDATAFORMAT_SUBTYPE_PCM))
        return STATUS_INVALID_PARAMETER;
    StreamFormat f{};
    f.formatTag = bytes::ReadLE16(wave);
    f.channels = bytes::ReadLE16(wave + 2);
    f.samplesPerSec = bytes::ReadLE32(wave + 4);
    f.avgBytesPerSec = bytes::ReadLE32(wave + 8);
    f.blockAlign = bytes::ReadLE16(wave + 12);
    f.bitsPerSample = bytes::ReadLE16(wave + 14);
    f.extraSize = bytes::ReadLE16(wave + 16);
    if (f.formatTag != 1 || f.extraSize != 0)
        return STATUS_INVALID_PARAMETER;
    if (f.channels < limits.minChannels || f.channels > limits.maxChannels || f.bitsPerSample < limits.minBits ||
        f.bitsPerSample > limits.maxBits || f.samplesPerSec < limits.minRate || f.samplesPerSec > limits.maxRate)
        return STATUS_INVALID_PARAMETER;
    const uint32_t rate = f.samplesPerSec;
    if (rate != 16000 && rate != 32000 && rate != 44100 && rate != 48000)
        return STATUS_INVALID_PARAMETER;
    if (!((f.bitsPerSample == 16 && f.channels == 2) || (f.bitsPerSample == 8 && f.channels == 1)))
        return STATUS_INVALID_PARAMETER;
    if (out)
        *out = f;
    return STATUS_SUCCESS;
}

void InitWaveMiniport(WaveMiniport* m, CA2dpLink* link, A2dpMixer* mixer, WavePortNotify* port, bool capture)
{
    m->link = link;
    m->mixer = mixer;
    m->port = port;
    km::InitMutex(&m->mutex);
    m->bufferSize = 0x16000;
    m->limits = capture ? kSinkLimits : kSourceLimits;
    m->captureOpen = m->renderOpen = false;
    m->stream = nullptr;
}

NTSTATUS NewWaveStream(WaveMiniport* m, bool capture, const uint8_t* format, size_t formatSize,
                       CA2dpWaveStream** out)
{
    *out = nullptr;
    if (capture ? m->captureOpen : m->renderOpen)
        return STATUS_INSUFFICIENT_RESOURCES;
    NTSTATUS status = CheckWaveFormat(format, formatSize, m->limits, nullptr);
    if (!NT_SUCCESS(status))
        return status;
    void* memory = km::AllocatePool(sizeof(CA2dpWaveStream), kStreamTag);
    if (!memory)
        return STATUS_INSUFFICIENT_RESOURCES;
    std::memset(memory, 0, sizeof(CA2dpWaveStream));
    auto* s = new (memory) CA2dpWaveStream();
    s->references = 1;
    s->miniport = m;
    s->capture = capture;
    s->pin = 0;
    s->state = KSSTATE_STOP;
    s->link = m->link;
    s->linkStream = ClaimLinkStream(m->link);
    km::InitSpinLock(&s->ringLock);
    km::InitEvent(&s->pacingWake, km::EventKind::Notification, false);
    status = s->SetFormat(format, formatSize);
    if (NT_SUCCESS(status)) {
        s->bounceBuffer = static_cast<uint8_t*>(km::AllocatePool(kBounceBufferSize, kStreamTag));
        if (s->bounceBuffer)
            std::memset(s->bounceBuffer, 0, kBounceBufferSize);
        status = s->bounceBuffer ? s->AllocateBuffer(m->bufferSize) : STATUS_INSUFFICIENT_RESOURCES;
    }
    if (!NT_SUCCESS(status)) {
        DestroyWaveStream(s);
        return status;
    }
    m->stream = s;
    (capture ? m->captureOpen : m->renderOpen) = true;
    *out = s;
    return STATUS_SUCCESS;
}

void DestroyWaveStream(CA2dpWaveStream* s)
{
    s->StopPacing();
    km::Irql irql = km::AcquireSpinLock(&s->ringLock);
    WaveMiniport* m = s->miniport;
    s->miniport = nullptr;
    km::ReleaseSpinLock(&s->ringLock, irql);
    if (m && m->stream == s) {
        m->stream = nullptr;
        (s->capture ? m->captureOpen : m->renderOpen) = false;
    }
    if (s->capture)
        DetachCaptureSink(s->link, s);
    s->FreeBuffer();
    // the link forgets the stream's format (the open fails and changes no link state), unless
    // a newer stream owns the link's stream
    OpenStream(s->link, nullptr, s->linkStream);
    ReleaseLinkStream(s->link, s->linkStream);
    // packets still at the stack hold references: the memory goes with the last one
    s->Release();
}

// ---- IA2dpStreamSink
uint32_t CA2dpWaveStream::AddRef() { return uint32_t(km::AtomicIncrement(&references)); }
uint32_t CA2dpWaveStream::Release()
{
    const int32_t left = km::AtomicDecrement(&references);
    if (left == 0) {
        if (bounceBuffer)
            km::FreePool(bounceBuffer);
        FreeBuffer();
        while (retiredRings) {
            uint8_t* next = nullptr;
            std::memcpy(&next, retiredRings, sizeof next);
            km::FreePool(retiredRings);
            retiredRings = next;
        }
        this->~CA2dpWaveStream();
        km::FreePool(this);
    }
    return uint32_t(left);
}

// a capture stream's: under the ring lock, where the port's letting go is seen
void CA2dpWaveStream::DataTransferred(uint32_t bytes)
{
    if (!capture || !miniport)
        return;
    notificationAccumulator += bytes;
    const uint32_t chunk = uint32_t(uint64_t(miniport->notificationInterval) * averageBytesPerSecond / 1000);
    if (chunk == 0)
        return;
    while (notificationAccumulator >= chunk) {
        notificationAccumulator -= chunk;
        int32_t now = km::AtomicRead(&dmaPosition);
        km::AtomicExchange(&dmaPosition, int32_t((uint32_t(now) + chunk) % (bufferSize ? bufferSize : 1)));
        if (miniport->port)
            miniport->port->Notify();
    }
}

void* CA2dpWaveStream::GetWriteBuffer(uint32_t bytes)
{
    km::Irql irql = km::AcquireSpinLock(&ringLock);
    void* memory = nullptr;
    if (bytes <= free && writePointer + bytes <= ringEnd)
        memory = writePointer;
    else if (bytes <= free && bytes <= kBounceBufferSize)
        memory = bounceBuffer;
    km::ReleaseSpinLock(&ringLock, irql);
    return memory;
}

namespace {

// copies into the ring at `*at`, wrapping at its end
void RingWrite(CA2dpWaveStream* s, uint8_t** at, const uint8_t* data, uint32_t bytes)
{
    const uint32_t first = uint32_t(s->ringEnd - *at) < bytes ? uint32_t(s->ringEnd - *at) : bytes;
    std::memcpy(*at, data, first);
    std::memcpy(s->ringStart, data + first, bytes - first);
    *at += bytes;
    if (*at >= s->ringEnd)
        *at -= s->ringEnd - s->ringStart;
}

void RingRead(CA2dpWaveStream* s, uint8_t** at, uint8_t* data, uint32_t bytes)
{
    const uint32_t first = uint32_t(s->ringEnd - *at) < bytes ? uint32_t(s->ringEnd - *at) : bytes;
    std::memcpy(data, *at, first);
    std::memcpy(data + first, s->ringStart, bytes - first);
    *at += bytes;
    if (*at >= s->ringEnd)
        *at -= s->ringEnd - s->ringStart;
}

} // namespace

uint32_t CA2dpWaveStream::CommitCapture(void* memory, uint32_t bytes)
{
    km::Irql irql = km::AcquireSpinLock(&ringLock);
    uint32_t taken;
    if (memory == writePointer) {
        const uint32_t toEnd = uint32_t(ringEnd - writePointer);
        taken = bytes < free ? bytes : free;
        taken = taken < toEnd ? taken : toEnd;
        writePointer += taken;
        if (writePointer >= ringEnd)
            writePointer = ringStart;
    } else {
        taken = bytes < free ? bytes : free;
        if (taken)
            RingWrite(this, &writePointer, static_cast<const uint8_t*>(memory), taken);
    }
    filled += taken;
    free -= taken;
    DataTransferred(taken);
    km::ReleaseSpinLock(&ringLock, irql);
    return taken;
}

// ---- IMiniportWaveCyclicStream
NTSTATUS CA2dpWaveStream::SetFormat(const uint8_t* format, size_t size)
{
    if (state == KSSTATE_RUN)
        return STATUS_INVALID_DEVICE_REQUEST;
    if (!WaveFormatOf(format, size))
        return STATUS_INVALID_PARAMETER;
    StreamFormat f;
    NTSTATUS status = CheckWaveFormat(format, size, miniport->limits, &f);
    if (!NT_SUCCESS(status))
        return status;
    km::AcquireMutex(&miniport->mutex);
    stereo = f.channels == 2;
    sixteenBit = f.bitsPerSample == 16;
    miniport->samplingRate = f.samplesPerSec;
    averageBytesPerSecond = f.avgBytesPerSec;
    status = OpenStream(link, &f, linkStream);
    km::ReleaseMutex(&miniport->mutex);
    return status;
}

uint32_t CA2dpWaveStream::SetNotificationFreq(uint32_t interval, uint32_t* framingSize)
{
    miniport->notificationInterval = interval;
    *framingSize = uint32_t(uint64_t(1u << (int(sixteenBit) + int(stereo))) * miniport->samplingRate * interval / 1000);
    return interval;
}

namespace {

void ReportIndication(CA2dpLink* link, uint32_t indication, uint32_t value)
{
    uint8_t record[kStatusRecordBytes] = {};
    bytes::WriteLE32(record + kStatusIndication, indication);
    bytes::WriteLE32(record + kStatusIndicationValue, value);
    ReportStatus(link, record);
}

} // namespace

NTSTATUS CA2dpWaveStream::SetState(uint32_t newState)
{
    if (newState == KSSTATE_ACQUIRE)
        newState = KSSTATE_STOP;
    if (newState == state)
        return STATUS_SUCCESS;
    // a stream older than the link's (its pin kept open across Wave's reinstall) still stops
    // and pauses its own pacing, and acts on nothing of the link
    const bool ownsLink = OwnsLinkStream(link, linkStream);
    NTSTATUS status = STATUS_SUCCESS;
    switch (newState) {
    case KSSTATE_STOP:
        if (ownsLink)
            ReportIndication(link, 0, 0);
        if (capture)
            DetachCaptureSink(link, this);
        StopPacing();
        break;
    case KSSTATE_PAUSE:
        if (state == KSSTATE_RUN) {
            StopPacing();
            if (!capture && ownsLink)
                status = SuspendStreaming(link, linkStream);
            // paused whatever the link answered (its pacing has stopped): a run starts the
            // link's stream and the pacing again
            state = newState;
            return status;
        }
        if (!capture)
            status = ReopenStream(link, linkStream);
        else if (!AttachCaptureSink(link, this, linkStream))
            status = STATUS_INVALID_DEVICE_STATE;
        break;
    case KSSTATE_RUN:
        if (!ownsLink)
            return STATUS_INVALID_DEVICE_STATE;
        if (!capture) {
            status = StartStreaming(link, linkStream);
            if (!NT_SUCCESS(status))
                return status;
        }
        status = StartPacing();
        if (!NT_SUCCESS(status)) {
            // no pacing thread: the run fails and the link's stream is suspended again
            if (!capture)
                (void)SuspendStreaming(link, linkStream);
            return status;
        }
        if (!capture)
            ReportIndication(link, 1, uint32_t(ReadNodeVolume(miniport->mixer, kMixerNodes)));
        ReportIndication(link, 1, 0);
        break;
    default:
        return STATUS_INVALID_PARAMETER;
    }
    if (NT_SUCCESS(status))
        state = newState;
    return status;
}

uint32_t CA2dpWaveStream::GetPosition()
{
    if (capture)
        return uint32_t(km::AtomicRead(&dmaPosition));
    km::Irql irql = km::AcquireSpinLock(&ringLock);
    if (running && bufferSize) {
        // the whole 64-bit difference: its low 32 bits in 100-ns units wrap after 429 s
        const uint64_t now = km::InterruptTimeMs();
        const uint64_t ms = now - timeBaseMs;
        const uint64_t bytes = uint64_t(averageBytesPerSecond) * ms / 1000;
        position = uint32_t((position + bytes) % bufferSize);
        timeBaseMs += ms;
    }
    const uint32_t result = position;
    km::ReleaseSpinLock(&ringLock, irql);
    return result;
}

int64_t CA2dpWaveStream::NormalizePhysicalPosition(int64_t value)
{
    const uint32_t blockAlign = 1u << (int(sixteenBit) + int(stereo));
    const uint32_t rate = miniport->samplingRate ? miniport->samplingRate : 1;
    return int64_t(10000000 / blockAlign) * value / rate;
}

void CA2dpWaveStream::Silence(void* target, uint32_t bytes) { std::memset(target, sixteenBit ? 0 : 0x80, bytes); }

// ---- IDmaChannel
namespace {
// before each ring: the link of the retired rings' chain, apart from what a decode writes
constexpr uint32_t kRingHeader = 16;
} // namespace

NTSTATUS CA2dpWaveStream::AllocateBuffer(uint32_t size)
{
    auto* block = static_cast<uint8_t*>(km::AllocatePool(size + kRingHeader, kStreamTag));
    if (!block)
        return STATUS_INSUFFICIENT_RESOURCES;
    // zeroed: nothing of the pool's earlier contents can reach a recording program
    std::memset(block, 0, size + kRingHeader);
    uint8_t* memory = block + kRingHeader;
    FreeBuffer();
    km::Irql irql = km::AcquireSpinLock(&ringLock);
    buffer = memory;
    bufferSize = size;
    ringStart = readPointer = writePointer = memory;
    ringEnd = memory + size;
    filled = 0;
    free = size;
    km::ReleaseSpinLock(&ringLock, irql);
    return STATUS_SUCCESS;
}

void CA2dpWaveStream::FreeBuffer()
{
    km::Irql irql = km::AcquireSpinLock(&ringLock);
    uint8_t* old = buffer;
    buffer = ringStart = ringEnd = readPointer = writePointer = nullptr;
    bufferSize = filled = free = 0;
    // a decode may still be writing into the ring it was handed: kept until the last reference
    if (old) {
        uint8_t* block = old - kRingHeader;
        std::memcpy(block, &retiredRings, sizeof retiredRings);
        retiredRings = block;
    }
    km::ReleaseSpinLock(&ringLock, irql);
}

void CA2dpWaveStream::SetBufferSize(uint32_t size)
{
    if (size < bufferSize)
        bufferSize = size;
}

void CA2dpWaveStream::CopyTo(void*, const void* source, uint32_t bytes)
{
    if (IsMuted(miniport->mixer))
        Silence(const_cast<void*>(source), bytes);
    km::Irql irql = km::AcquireSpinLock(&ringLock);
    const uint32_t taken = bytes < free ? bytes : free;
    if (taken)
        RingWrite(this, &writePointer, static_cast<const uint8_t*>(source), taken);
    filled += taken;
    free -= taken;
    km::ReleaseSpinLock(&ringLock, irql);
}

void CA2dpWaveStream::CopyFrom(void* destination, const void*, uint32_t bytes)
{
    km::Irql irql = km::AcquireSpinLock(&ringLock);
    const uint32_t taken = bytes < filled ? bytes : filled;
    if (taken)
        RingRead(this, &readPointer, static_cast<uint8_t*>(destination), taken);
    filled -= taken;
    free += taken;
    km::ReleaseSpinLock(&ringLock, irql);
}

// ---- pacing
namespace {

constexpr int32_t kPacingPriority = 31;   // real time
constexpr int64_t kMillisecond = 10000;   // in 100-ns units
constexpr uint32_t kTimerResolution = 10000; // 1 ms while a stream paces
constexpr int64_t kFramingWaitMs = 10;       // between looks for the link's framing

// Ticks fall due at whole tick periods from the first: the thread sleeps to a millisecond
// before the tick and busy-waits the rest, so that neither the timer's granularity nor the
// work of a tick makes the stream faster or slower than the audio.
void PacingThread(void* context)
{
    auto* s = static_cast<CA2dpWaveStream*>(context);
    km::SetCurrentThreadPriority(kPacingPriority);
    s->AddRef();
    bool first = true;
    while (!km::AtomicRead(&s->stopFlag)) {
        // A stream run while the stack holds the audio has no framing until the link's stream
        // starts: the thread sleeps (the stop request wakes it) and looks again, so the ticks
        // begin when the hold ends. The ticks follow the framing the link's stream starts
        // with, so a tick never takes more frames than its packet holds. A stream that may no
        // longer send on the link (its pin kept open while the link dropped) sleeps likewise.
        if (!IsCurrentLinkStream(s->link, s->linkStream) || (s->IsTickFramingStale() && !s->TakeTickFraming())) {
            km::WaitForEvent(&s->pacingWake, kFramingWaitMs);
            first = true;
            continue;
        }
        const int64_t period = s->tickPeriod > 0 ? s->tickPeriod : kMillisecond;
        const int64_t now = int64_t(km::InterruptTime());
        int64_t tick = now;
        if (!first) {
            const int64_t elapsed = now - int64_t(s->lastTick);
            const int64_t sleepMs = (period - kMillisecond - elapsed) / kMillisecond;
            if (sleepMs > 0) {
                // the stop request wakes it
                km::WaitForEvent(&s->pacingWake, sleepMs);
                continue;
            }
            if (elapsed < period) {
                km::StallMicroseconds(uint32_t((period - elapsed) / 10));
                tick = int64_t(s->lastTick) + period;
            }
        }
        first = false;
        __atomic_store_n(&s->lastTick, uint64_t(tick), __ATOMIC_RELAXED); // tests read it
        s->PacingTick();
    }
    s->Release();
}

} // namespace

void CA2dpWaveStream::PacingTick()
{
    uint16_t bytesPerFrame = 0, framesPerPacket = 0;
    const uint8_t* data = nullptr;
    uint32_t total = 0;
    km::Irql irql = km::AcquireSpinLock(&ringLock);
    if (running) {
        GetPcmFraming(link, &bytesPerFrame, &framesPerPacket);
        if (bytesPerFrame) {
            uint32_t frames = filled / bytesPerFrame;
            frames = frames < framesPerTick ? frames : framesPerTick;
            total = frames * bytesPerFrame;
            if (total && total <= kBounceBufferSize) {
                if (readPointer + total <= ringEnd) {
                    data = readPointer;
                } else {
                    uint8_t* at = readPointer;
                    RingRead(this, &at, bounceBuffer, total);
                    data = bounceBuffer;
                }
            }
        }
    }
    km::ReleaseSpinLock(&ringLock, irql);
    if (!data)
        return;
    // refused (the stream may not send on the link): the ring stays as it is
    if (NT_SUCCESS(SendPcmPacket(link, data, total, this, linkStream))) {
        irql = km::AcquireSpinLock(&ringLock);
        readPointer += total;
        if (readPointer >= ringEnd)
            readPointer -= ringEnd - ringStart;
        filled -= total;
        free += total;
        km::ReleaseSpinLock(&ringLock, irql);
    }
}

NTSTATUS CA2dpWaveStream::StartPacing()
{
    km::Irql irql = km::AcquireSpinLock(&ringLock);
    if (running) {
        km::ReleaseSpinLock(&ringLock, irql);
        return STATUS_SUCCESS;
    }
    notificationAccumulator = 0;
    lastTick = 0;
    timeBaseMs = km::InterruptTimeMs();
    running = true;
    km::ReleaseSpinLock(&ringLock, irql);

    TakeTickFraming();
    if (!capture) {
        km::AtomicExchange(&stopFlag, 0);
        km::ClearEvent(&pacingWake);
        const NTSTATUS status = km::CreateSystemThread(PacingThread, this, &pacingThread);
        if (!NT_SUCCESS(status)) {
            pacingThread = nullptr;
            irql = km::AcquireSpinLock(&ringLock);
            running = false;
            km::ReleaseSpinLock(&ringLock, irql);
            return status;
        }
    }
    km::SetTimerResolution(kTimerResolution, true);
    return STATUS_SUCCESS;
}

namespace {

uint32_t LinkFraming(CA2dpLink* link, uint16_t* framesPerPacket)
{
    uint16_t bytesPerFrame = 0;
    GetPcmFraming(link, &bytesPerFrame, framesPerPacket);
    return uint32_t(*framesPerPacket) << 16 | bytesPerFrame;
}

} // namespace

bool CA2dpWaveStream::IsTickFramingStale()
{
    uint16_t framesPerPacket = 0;
    return !framesPerTick || LinkFraming(link, &framesPerPacket) != tickFraming;
}

bool CA2dpWaveStream::TakeTickFraming()
{
    uint16_t framesPerPacket = 0, frameLength = 0, ignored = 0;
    tickFraming = LinkFraming(link, &framesPerPacket);
    GetSbcFraming(link, &frameLength, &ignored);
    // the frames covering two notification intervals, at most a packet's
    uint32_t frames = 0;
    if (frameLength)
        frames = uint32_t(uint64_t(SbcBitRate(link)) * 2 * miniport->notificationInterval / 1000 / (frameLength * 8u));
    tickPeriod = FramesDuration(link, frames < framesPerPacket ? frames : framesPerPacket);
    framesPerTick = frames < framesPerPacket ? frames : framesPerPacket;
    return framesPerTick != 0;
}

void CA2dpWaveStream::StopPacing()
{
    km::Irql irql = km::AcquireSpinLock(&ringLock);
    if (!running) {
        km::ReleaseSpinLock(&ringLock, irql);
        return;
    }
    km::AtomicExchange(&dmaPosition, 0);
    position = 0;
    running = false;
    km::AtomicExchange(&stopFlag, 1);
    km::ReleaseSpinLock(&ringLock, irql);
    km::SetEvent(&pacingWake);
    if (pacingThread) {
        km::JoinSystemThread(pacingThread);
        pacingThread = nullptr;
    }
    km::SetTimerResolution(kTimerResolution, false);
}

} // namespace a2dp
