// The stack's stream events and the media path: PCM to SBC media packets for the stack, the
// remote's media packets back to PCM for the capture stream.

#include "a2dp_link.h"

#include <cstring>

namespace a2dp {

using namespace stackbus;

namespace {

constexpr uint16_t kMaxFramesPerPacket = 15;
// ProgramCodec's endpoint types: a source's state encodes, a sink's decodes
constexpr uint8_t kEncoderEndpoint = 0;
constexpr uint8_t kDecoderEndpoint = 1;
const char kSecurityAnswer[24] = "DUMMY SECURITY DATA RSP";

CA2dpLink* LinkOf(void* streamRecord) { return reinterpret_cast<CA2dpLink*>(streamRecord); }

MediaPacket* NewPacket(CA2dpLink* link)
{
    auto* packet = static_cast<MediaPacket*>(km::AllocateFromLookaside(&link->packetPool));
    if (packet) {
        std::memset(packet, 0, sizeof *packet);
        packet->data = packet->payload;
    }
    return packet;
}

void TakeConfiguration(CA2dpLink* link, const CodecInfo* info)
{
    link->configuration.codecType = info->codecType;
    link->configuration.length = info->length < 4 ? info->length : 4;
    std::memset(link->configurationElements, 0, 4);
    if (info->elements)
        std::memcpy(link->configurationElements, info->elements, link->configuration.length);
}

void ProgramFromConfiguration(CA2dpLink* link) { RecordConfiguration(link, link->configurationElements); }

void OnStreamStarted(CA2dpLink* link)
{
    link->mediaMtu = Avdtp(link)->MediaMtu(AvdtpContext(link), link->streamRecord);
    const uint16_t frameLength = SbcFrameLength(&link->codecState);
    uint32_t frames = frameLength ? link->mediaMtu / frameLength : 1;
    if (frames < 1)
        frames = 1;
    if (frames > kMaxFramesPerPacket)
        frames = kMaxFramesPerPacket;
    const SbcCodecState& s = link->codecState;
    const uint32_t pcmPerFrame = uint32_t(s.channels) * s.subbands * s.blocks * 2;
    km::AtomicExchange(&link->streamFraming, int32_t(frames << 16 | (pcmPerFrame & 0xFFFF)));
    ReportOwnStatus(link, 1, 0);
}

void OnPacketBack(CA2dpLink* link, MediaPacket* packet)
{
    if (!packet)
        return;
    auto* sink = static_cast<IA2dpStreamSink*>(packet->completionSink);
    if (sink) {
        sink->DataTransferred(packet->pcmBytes);
        PostLinkEvent(link, EvRelease, sink);
    }
    km::FreeToLookaside(&link->packetPool, packet);
}

} // namespace

void RecordConfiguration(CA2dpLink* link, const uint8_t elements[4])
{
    const uint8_t endpointType = link->streamRecord[kStreamEndpointTypeOffset];
    km::Irql irql = km::AcquireSpinLock(&link->codecLock);
    std::memcpy(link->codecElements, elements, sizeof link->codecElements);
    ++link->codecGeneration;
    km::ReleaseSpinLock(&link->codecLock, irql);
    ProgramCodec(&link->codecState, elements, endpointType);
    link->codec = &link->codecState;
}

void ApplyConfiguration(CA2dpLink* link, SbcCodecState* state, uint32_t* applied, uint8_t endpointType)
{
    uint8_t elements[4];
    km::Irql irql = km::AcquireSpinLock(&link->codecLock);
    const uint32_t generation = link->codecGeneration;
    std::memcpy(elements, link->codecElements, sizeof elements);
    km::ReleaseSpinLock(&link->codecLock, irql);
    if (generation == *applied)
        return;
    ProgramCodec(state, elements, endpointType);
    *applied = generation;
}

void* PackStreamEvent(uint8_t code, uint8_t error)
{
    return reinterpret_cast<void*>(uintptr_t(code) | uintptr_t(error) << 8);
}

int32_t RunPassiveStreamEvent(CA2dpLink* link, uint8_t code, uint8_t error)
{
    switch (code) {
    case 7:
        ReportOwnStatus(link, 0, 0);
        return EvStackReleased;
    case 9:
        if (LinkRole(link) == stackbus::ProfA2dpSnk)
            ReportOwnStatus(link, 0, 1);
        return EvStackOpen;
    default:
        if (error)
            return EvStackStartFailed;
        OnStreamStarted(link);
        return EvStackStarted;
    }
}

int32_t RunPassiveStreamEvent(CA2dpLink* link, void* packed)
{
    const auto bits = reinterpret_cast<uintptr_t>(packed);
    return RunPassiveStreamEvent(link, uint8_t(bits & 0xFF), uint8_t(bits >> 8 & 0xFF));
}

void OnStackEvent(void* streamRecord, const StreamEvent* event)
{
    CA2dpLink* link = LinkOf(streamRecord);
    const auto* info = static_cast<const CodecInfo*>(event->data);
    switch (event->code) {
    case 1: {
        CodecInfo local{};
        uint8_t localElements[4] = {};
        local.elements = localElements;
        Avdtp(link)->LocalCapabilities(AvdtpContext(link), link->streamRecord, &local);
        uint8_t request[4] = {};
        if (info && info->elements)
            std::memcpy(request, info->elements, info->length < 4 ? info->length : 4);
        const uint8_t refusal = CheckRemoteConfiguration(localElements, request);
        if (refusal) {
            Avdtp(link)->ConfigurationAnswer(AvdtpContext(link), link->streamRecord, refusal, kMediaCodecCategory);
            break;
        }
        // the event's run answers; the stack waits for an answer, so one that cannot be queued
        // is refused, before the configuration is taken: a refused one is not kept
        A2dpLinkEvent* node = NewLinkEvent(link);
        if (!node) {
            Avdtp(link)->ConfigurationAnswer(AvdtpContext(link), link->streamRecord, kAnswerRefused,
                                             kMediaCodecCategory);
            break;
        }
        TakeConfiguration(link, info);
        QueueLinkEvent(link, node, EvConfigureAccepted, nullptr);
        break;
    }
    case 2:
        ProgramFromConfiguration(link);
        PostLinkEvent(link, EvStackOpened, nullptr);
        break;
    case 11: PostLinkEvent(link, EvStackOpened, nullptr); break;
    case 3:
        if (info)
            ReduceRemoteCapabilities(link->localElements, &link->remoteCapabilities, info->elements, info->codecType,
                                     info->length);
        break;
    case 5: PostLinkEvent(link, EvStackClosed, nullptr); break;
    case 7:
    case 9:
    case 10: {
        // these report the link's status (a mutex and a call to the stack): at dispatch level
        // they wait for the event work item, in their place in the queue
        // an open the stack asks for is answered by the event's run, or refused here before
        // anything of it (the sink's status) is done
        A2dpLinkEvent* node = NewLinkEvent(link);
        if (!node) {
            if (event->code == 9)
                Avdtp(link)->OpenAnswer(AvdtpContext(link), link->streamRecord, kAnswerRefused, kMediaCodecCategory);
            break;
        }
        if (km::CurrentIrql() >= km::Irql::Dispatch)
            QueueLinkEvent(link, node, EvPassiveStreamEvent, PackStreamEvent(event->code, event->error));
        else
            QueueLinkEvent(link, node, RunPassiveStreamEvent(link, event->code, event->error), nullptr);
        break;
    }
    case 12: {
        uint8_t request[4] = {};
        if (info && info->elements)
            std::memcpy(request, info->elements, info->length < 4 ? info->length : 4);
        const uint8_t answer = CheckReconfiguration(link->localElements, link->configuration, request);
        Avdtp(link)->ReconfigureAnswer(AvdtpContext(link), link->streamRecord, answer, kMediaCodecCategory);
        break;
    }
    case 13:
        if (!event->error && info) {
            TakeConfiguration(link, info);
            ProgramFromConfiguration(link);
        }
        break;
    case 14:
        Avdtp(link)->SecurityAnswer(AvdtpContext(link), link->streamRecord,
                                    reinterpret_cast<const uint8_t*>(kSecurityAnswer), sizeof kSecurityAnswer);
        break;
    case 15:
        if (event->error)
            Avdtp(link)->Abort(AvdtpContext(link), link->streamRecord);
        break;
    case 16: PostLinkEvent(link, EvStackAbort, nullptr); break;
    case 17: ReceiveMediaPacket(link, event); break;
    case 19: OnPacketBack(link, static_cast<MediaPacket*>(event->data)); break;
    default: break;
    }
}

NTSTATUS SendPcmPacket(CA2dpLink* link, const uint8_t* pcm, uint32_t length, IA2dpStreamSink* completionSink,
                       uint32_t stream)
{
    if (length == 0)
        return STATUS_BUFFER_TOO_SMALL;
    // the codec's state carries its analysis from frame to frame: one encoder at a time, and
    // only the stream that may send on the link (no older pin's PCM between its packets)
    km::AcquireMutex(&link->sendMutex);
    if (!IsCurrentLinkStream(link, stream)) {
        km::ReleaseMutex(&link->sendMutex);
        return STATUS_INVALID_DEVICE_STATE;
    }
    MediaPacket* packet = NewPacket(link);
    if (!packet) {
        km::ReleaseMutex(&link->sendMutex);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    SbcCodecState& state = link->encodeState;
    ApplyConfiguration(link, &state, &link->encodeGeneration, kEncoderEndpoint);
    packet->frameLength = SbcFrameLength(&state);
    const uint16_t room = link->mediaMtu < kMediaDataBytes ? link->mediaMtu : uint16_t(kMediaDataBytes);
    SbcPcmBuffer buffer{state.samplingFrequencyIndex, uint8_t(link->streamFormat.channels),
                        uint16_t(length > 0xFFFF ? 0xFFFF : length), const_cast<uint8_t*>(pcm)};
    uint16_t consumed = 0;
    uint16_t encoded = 0;
    SbcEncode(&state, &buffer, &consumed, packet->payload, &encoded, room);
    packet->length = encoded;
    km::ReleaseMutex(&link->sendMutex);
    if (completionSink) {
        completionSink->AddRef();
        packet->completionSink = completionSink;
        packet->pcmBytes = length;
    }
    const BtStatus status = Avdtp(link)->Send(AvdtpContext(link), link->streamRecord, packet, &link->encodeState);
    if (status != kPending) {
        if (completionSink) {
            completionSink->DataTransferred(length);
            completionSink->Release();
        }
        km::FreeToLookaside(&link->packetPool, packet);
    }
    // the PCM's time has passed either way: the stream moves on at the audio rate
    return STATUS_SUCCESS;
}

void ReceiveMediaPacket(CA2dpLink* link, const StreamEvent* event)
{
    if (event->error || !event->data)
        return;
    const auto* bytes = static_cast<const uint8_t*>(event->data);
    uint8_t scratch[80];
    const uint16_t headerLength = Avdtp(link)->ParseMediaHeader(AvdtpContext(link), scratch, bytes, event->length);
    // the lengths come from the remote: the payload header must lie inside the event
    if (headerLength >= event->length)
        return;
    const int32_t payloadLength = int32_t(event->length) - headerLength - 1;
    if (payloadLength <= 0)
        return;
    const uint8_t payloadHeader = bytes[headerLength];
    const uint8_t frameCount = payloadHeader & 0x0F;
    if (frameCount == 0)
        return;
    if (payloadHeader & 0x80) {
        Avdtp(link)->Abort(AvdtpContext(link), link->streamRecord);
        return;
    }
    MediaPacket* packet = NewPacket(link);
    if (!packet)
        return;
    const uint16_t kept = uint16_t(payloadLength < int32_t(kMediaDataBytes) ? payloadLength : kMediaDataBytes);
    std::memcpy(packet->payload, bytes + headerLength + 1, kept);
    packet->length = kept;
    packet->frameLength = uint16_t(payloadLength / frameCount);

    km::Irql irql = km::AcquireSpinLock(&link->receiveLock);
    packet->entry.Flink = &link->receiveQueue;
    packet->entry.Blink = link->receiveQueue.Blink;
    link->receiveQueue.Blink->Flink = &packet->entry;
    link->receiveQueue.Blink = &packet->entry;
    // as with the link's events: the work item is queued again only once the running decode
    // has found the queue empty, so it is never queued twice
    const bool queue = !link->receiveWorkQueued;
    if (queue) {
        link->receiveWorkQueued = true;
        km::AtomicIncrement(&link->receiveWorkCount);
        km::ClearEvent(&link->receiveIdle);
    }
    km::ReleaseSpinLock(&link->receiveLock, irql);
    if (queue)
        km::QueueWorkItem(link->receiveWork, DecodeReceivedPackets, link, km::WorkQueue::Critical);
}

namespace {

// the oldest queued packet, or null; for the decoding run (`decoding`) an empty queue ends it
MediaPacket* FirstQueued(CA2dpLink* link, bool decoding)
{
    km::Irql irql = km::AcquireSpinLock(&link->receiveLock);
    ListEntry* first = link->receiveQueue.Flink;
    if (first == &link->receiveQueue && decoding)
        link->receiveWorkQueued = false;
    km::ReleaseSpinLock(&link->receiveLock, irql);
    return first == &link->receiveQueue ? nullptr : reinterpret_cast<MediaPacket*>(first);
}

void RemoveQueued(CA2dpLink* link, MediaPacket* packet)
{
    km::Irql irql = km::AcquireSpinLock(&link->receiveLock);
    packet->entry.Blink->Flink = packet->entry.Flink;
    packet->entry.Flink->Blink = packet->entry.Blink;
    km::ReleaseSpinLock(&link->receiveLock, irql);
    km::FreeToLookaside(&link->packetPool, packet);
}

// the capture sink attached now, with a reference, or null
IA2dpStreamSink* TakeCaptureSink(CA2dpLink* link)
{
    km::Irql irql = km::AcquireSpinLock(&link->receiveLock);
    IA2dpStreamSink* sink = link->captureSink;
    if (sink)
        sink->AddRef();
    km::ReleaseSpinLock(&link->receiveLock, irql);
    return sink;
}

} // namespace

void DecodeReceivedPackets(km::DeviceObject*, void* context)
{
    auto* link = static_cast<CA2dpLink*>(context);
    uint16_t pcmPerFrame;
    uint16_t framesPerPacket;
    GetPcmFraming(link, &pcmPerFrame, &framesPerPacket);
    while (MediaPacket* packet = FirstQueued(link, true)) {
        // each packet goes to the stream recording when it is decoded: one attached during this
        // run takes the packets from there on
        IA2dpStreamSink* sink = TakeCaptureSink(link);
        // a configuration recorded since the last packet takes effect from this one on
        ApplyConfiguration(link, &link->decodeState, &link->decodeGeneration, kDecoderEndpoint);
        if (packet->frameLength && sink) {
            const uint8_t frames = uint8_t(packet->length / packet->frameLength);
            const uint16_t size = uint16_t(frames * pcmPerFrame);
            void* memory = size ? sink->GetWriteBuffer(size) : nullptr;
            if (memory) {
                if (g_beforeCaptureDecode)
                    g_beforeCaptureDecode();
                SbcPcmBuffer pcm{0, 0, 0, static_cast<uint8_t*>(memory)};
                uint16_t consumed = 0;
                SbcDecode(&link->decodeState, packet->payload, packet->length, &consumed, &pcm, size);
                // only what was decoded: a packet may claim more frames than it carries
                if (pcm.byteCount)
                    sink->CommitCapture(memory, pcm.byteCount < size ? pcm.byteCount : size);
            }
        }
        if (sink)
            sink->Release();
        RemoveQueued(link, packet);
    }
    if (km::AtomicDecrement(&link->receiveWorkCount) == 0)
        km::SetEvent(&link->receiveIdle);
}

void (*g_beforeCaptureDecode)() = nullptr;

void FreeQueuedPackets(CA2dpLink* link)
{
    while (MediaPacket* packet = FirstQueued(link, false))
        RemoveQueued(link, packet);
}

} // namespace a2dp
