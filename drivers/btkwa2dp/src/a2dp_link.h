#pragma once
// CA2dpLink: the A2DP driver's link to the stack. One table-driven state machine (16 states by
// 16 events) fed by the wave stream's requests, the stack's callbacks and its stream events;
// events from the stack's threads are queued and run on a passive-level work item. The data
// side (stream events, negotiation, media packets) is in a2dp_media.cpp and
// a2dp_negotiation.cpp.

#include "a2dp_interfaces.h"
#include "kernel/km.h"
#include "sbc_codec.h"
#include "stack_bus.h"

#include <cstddef>
#include <cstdint>

namespace a2dp {

// WAVEFORMATEX and its 6 following bytes, as the link keeps them
struct StreamFormat {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
    uint8_t extra[6];
};
static_assert(sizeof(StreamFormat) == 24 && offsetof(StreamFormat, extraSize) == 16, "stream format");

constexpr size_t kServiceInfoBytes = stackbus::kProfileInfoBytes;        // 564
constexpr size_t kConnectionInfoBytes = stackbus::kServiceConfigBytes;   // 552
constexpr size_t kConnectionInfoOffset = stackbus::kServiceConfigOffset; // 12
constexpr size_t kStatusRecordBytes = stackbus::kStateRecordBytes;       // 816

// A2dpStatusRecord field offsets
enum : size_t {
    kStatusConnected = 0,
    kStatusAddress = 2,
    kStatusServiceClass = 8,
    kStatusEndpointName = 162, // 64 UTF-16 units
    kStatusIndication = 292,
    kStatusIndicationValue = 296,
};

// the callbacks given to the stack: the profile service's three, then hold and release
using A2dpStackCallbacks = stackbus::AudioCallbacks;

enum LinkState : int32_t {
    StateUnregistered = 0,
    StateIdle = 1,
    StateConnected = 2,
    StateOpen = 3,
    StateStreaming = 4,
    StateConnecting = 6,
    StateDisconnecting = 8,
    StateDeregistering = 9,
    StateDispatching = 10,
    StateAwaitConfiguration = 11,
    StateAwaitStart = 12,
    StateAwaitSuspension = 13,
    StateAwaitClosing = 14,
    StateAborting = 15,
};

enum LinkEventCode : int32_t {
    EvConnectRequest = 0,
    EvDisconnectRequest = 1,
    EvOpen = 2,
    EvStart = 3,
    EvSuspend = 4,
    EvClose = 5,
    EvRegister = 6,
    EvDeregister = 7,
    EvConfigureAccepted = 8, // stack event 1 accepted
    EvStackOpen = 9,         // stack event 9
    EvStackAbort = 10,       // stack event 16
    EvStackClosed = 11,      // stack event 5
    EvStackOpened = 12,      // stack events 2 and 11
    EvStackStarted = 13,     // stack event 10 without error
    EvStackReleased = 14,    // stack event 7
    EvStackStartFailed = 15, // stack event 10 with error
    // requests for the event work item itself
    EvInstallWave = -3,
    EvRemoveWave = -4,
    EvRelease = -6,
    EvPassiveStreamEvent = -7, // a stream event that came at dispatch level (PackStreamEvent)
};

struct A2dpLinkEvent {
    stackbus::ListEntry entry;
    int32_t code;
    void* argument;
    uint8_t address[6]; // a connect request's: the device it was asked for
};

struct CA2dpLink {
    // the stack's stream object; first, so a stream event's record leads back to the link
    alignas(8) uint8_t streamRecord[stackbus::kStreamRecordBytes];

    IA2dpSubdeviceControl* subdeviceControl; // under the event lock once the link is up
    volatile int32_t held;
    volatile int32_t streamingWanted;
    km::Event operationGate;
    uint32_t bringUpCount;
    km::Mutex machineMutex;
    volatile int32_t machineDepth;
    int32_t state;
    int32_t deferredEvent;
    int32_t savedState;
    StreamFormat streamFormat;
    km::Event deregistered;
    uint32_t deregisterAttempts; // aborts the stack refused in this removal
    bool connectedAtRemoval;     // this removal began on a link that was not idle
    int64_t operationTimeoutMs;
    km::Event operationDone;
    NTSTATUS operationResult;
    uint32_t operationNumber;             // under the machine mutex: the last operation begun
    volatile int32_t disconnectHoldsGate; // a disconnect request holds the gate until the link is down
    uint64_t disconnectDeadlineMs;        // its operation time-out, on the interrupt-time clock
    volatile int32_t linkEnds;            // the link's ends so far, counted under the machine mutex

    km::SpinLock eventLock;
    km::Lookaside eventPool;  // A2dpLinkEvent nodes
    km::Lookaside packetPool; // MediaPacket buffers
    stackbus::ListEntry eventQueue;
    km::WorkItem* eventWork;
    volatile int32_t eventWorkCount;
    bool eventWorkQueued; // under the event lock: a drain is queued or running
    km::Event eventWorkIdle;

    km::DeviceObject* device;
    stackbus::StackIf92CE5343 profileService;
    uint32_t profileHandle;
    A2dpStackCallbacks callbacks;
    km::Mutex informationLock;
    volatile int32_t linkInUse;
    uint8_t serviceInfo[kServiceInfoBytes];
    uint8_t statusRecord[kStatusRecordBytes];
    uint8_t connectionInfo[kConnectionInfoBytes]; // the address of the device the link connects to
    uint8_t requestedAddress[6];                  // under the machine mutex: the running connect request's
    // under the machine mutex: the device the link's ends are reported for, from its connect or
    // the stack's naming of it (zeros for an incoming link the stack has not named)
    uint8_t linkDevice[6];
    stackbus::StackIf2333542F connection;
    stackbus::StackIfD0E118CC baseband;
    stackbus::StackIfD1313C41 avdtp;

    stackbus::CodecInfo localCapabilities;
    stackbus::CodecInfo remoteCapabilities;
    stackbus::CodecInfo configuration;
    uint8_t localElements[4];
    uint8_t remoteElements[4];
    uint8_t configurationElements[4];
    // The stream's configuration as the stack last set it (an open, a reconfiguration), with a
    // generation, under the codec lock. codecState holds its parameters for the framing
    // readers; the encoder (under the send mutex) and the decoder (the receive work item) each
    // program a state of their own from it before their next frame, so a reconfiguration never
    // rewrites a state while it encodes or decodes.
    km::SpinLock codecLock;
    uint8_t codecElements[4];
    uint32_t codecGeneration;
    SbcCodecState codecState;
    SbcCodecState* codec;
    SbcCodecState encodeState; // under the send mutex
    uint32_t encodeGeneration;
    SbcCodecState decodeState; // the receive work item's
    uint32_t decodeGeneration;
    km::Event connectionChanged;
    uint16_t mediaMtu;
    volatile int32_t streamFraming; // low 16 bits PCM bytes per frame, high 16 frames per packet

    volatile int32_t streamClaims;    // numbers given to wave streams so far
    volatile int32_t currentStream;   // the number of the stream that owns the link's stream, 0 for none
    volatile int32_t ownerConnection; // the link's ends before the owner was made: the connection it is for
    // the send path: a stream's right to send is looked at, and its PCM encoded on the link's
    // one codec state, under it; a claim is made under it too
    km::Mutex sendMutex;

    km::SpinLock receiveLock;
    stackbus::ListEntry receiveQueue;
    IA2dpStreamSink* captureSink;
    km::WorkItem* receiveWork;
    km::WorkItem* holdWork;
    volatile int32_t receiveWorkCount;
    bool receiveWorkQueued; // under the receive lock: a decoding run is queued or running
    km::Event receiveIdle;
    km::SpinLock holdLock;
    volatile int32_t holdWorkCount;
    bool holdWorkQueued; // under the hold lock: a hold run is queued and has not started
    km::Event holdWorkerIdle;
    km::Event sinkReady;
};

// ---- life
void ConstructLink(CA2dpLink* link);
NTSTATUS BringUpLink(CA2dpLink* link, km::DeviceObject* device, IA2dpSubdeviceControl* control);
void TearDownLink(CA2dpLink* link);
// The adapter going away: no Wave step runs after this (a step holds a reference on the
// adapter, so none is running when its count reaches 0).
void DetachSubdeviceControl(CA2dpLink* link);
// the control the Wave steps go to, or null once the adapter has let it go
IA2dpSubdeviceControl* SubdeviceControl(CA2dpLink* link);

// ---- the link's stream
// The wave stream made last owns the link's stream: its format, its capture sink and its
// state (open, started, suspended). An older stream (an application's pin kept open across
// Wave's reinstall) acts on none of it: the calls below that name it answer
// STATUS_INVALID_DEVICE_STATE and change nothing. kAnyStream names a caller that is no wave
// stream (the adapter's interface, the hold worker).
constexpr uint32_t kAnyStream = 0;
// the new stream's number; the stream that owned the link before owns nothing from here on
uint32_t ClaimLinkStream(CA2dpLink* link);
// the stream ends: the link has no stream, unless a newer one owns it already
void ReleaseLinkStream(CA2dpLink* link, uint32_t stream);
bool OwnsLinkStream(CA2dpLink* link, uint32_t stream);
// The stream owns the link's stream and the connection it was made on lasts: only such a
// stream sends on the link or attaches its capture sink, so a pin kept open while the link
// dropped and came back plays into and hears no later connection, even with no newer stream.
bool IsCurrentLinkStream(CA2dpLink* link, uint32_t stream);

// ---- A2dpLinkInterface
uint32_t LinkRole(CA2dpLink* link);
NTSTATUS OpenStream(CA2dpLink* link, const StreamFormat* format, uint32_t stream = kAnyStream);
NTSTATUS GetStreamFormat(CA2dpLink* link, StreamFormat* format);
NTSTATUS ReportStatus(CA2dpLink* link, const uint8_t* record816);
NTSTATUS ReopenStream(CA2dpLink* link, uint32_t stream = kAnyStream);
NTSTATUS StartStreaming(CA2dpLink* link, uint32_t stream = kAnyStream);
NTSTATUS SuspendStreaming(CA2dpLink* link, uint32_t stream = kAnyStream);
NTSTATUS CloseStream(CA2dpLink* link);
constexpr uint32_t kBounceBufferSize = 7680;
void GetPcmFraming(CA2dpLink* link, uint16_t* bytesPerFrame, uint16_t* framesPerPacket);
void GetSbcFraming(CA2dpLink* link, uint16_t* frameLength, uint16_t* framesPerPacket);
// Encodes and sends one packet of `stream`'s PCM; STATUS_INVALID_DEVICE_STATE, with nothing
// sent and the sink told nothing, when the stream is not the link's current one.
NTSTATUS SendPcmPacket(CA2dpLink* link, const uint8_t* pcm, uint32_t length, IA2dpStreamSink* completionSink,
                       uint32_t stream = kAnyStream);
// Sets the capture sink (null: none), unless `stream` is not the link's current stream (false).
bool AttachCaptureSink(CA2dpLink* link, IA2dpStreamSink* sink, uint32_t stream = kAnyStream);
// Detaches `sink` if it is the link's capture sink; another stream's sink stays.
void DetachCaptureSink(CA2dpLink* link, IA2dpStreamSink* sink);
// Tests: runs in the capture decode once it holds the ring's write buffer, before decoding.
extern void (*g_beforeCaptureDecode)();
uint32_t SbcBitRate(CA2dpLink* link);
int64_t FramesDuration(CA2dpLink* link, uint32_t frames);

// ---- inside the link
// tries of a removal against a stack that refuses the abort
constexpr uint32_t kDeregisterAttempts = 3;
NTSTATUS RequestStart(CA2dpLink* link, bool fromWave, uint32_t stream = kAnyStream);
NTSTATUS RequestSuspend(CA2dpLink* link, bool fromWave, uint32_t stream = kAnyStream);
// runs one event with the machine mutex held by the caller
NTSTATUS RunLinkEvent(CA2dpLink* link, int32_t event);
// A connect request that meets a link that is not idle (up, another link coming up, the last
// one going down, the endpoint going) cannot run: it is refused as a disconnection of the
// device it named, so the stack, told the request was pending, hears its end. The link's use
// the request took is given back; the link itself stays as it was. Under the machine mutex.
NTSTATUS RefuseConnect(CA2dpLink* link);
// a (state, event) pair of the machine's table; -1, -1 for none
struct MachineCell {
    int32_t state;
    int32_t event;
};
// the first row whose failure event finds no row in the state the failure enters (none in the
// driver's table: the build checks it too)
MachineCell FirstUnhandledFailure();
// with the machine mutex held: deregisters the endpoint whatever the stack answers and leaves
// the link unregistered (a removal the stack does not finish); a link the removal found
// connected is reported disconnected
void EndLinkLocally(CA2dpLink* link);
// with the machine mutex held: ends the operation `number` if the stack has not answered it yet
// (failed, the machine back where it began) and answers that operation's result
NTSTATUS EndOperation(CA2dpLink* link, uint32_t number);
// with the machine mutex held: a disconnection the stack has not finished by its deadline (no
// release after the abort) ends here as the release would have ended it
void EndOverdueDisconnection(CA2dpLink* link);
// False when no event node could be had: the event is not run (an EvRelease's reference is
// given back here).
bool PostLinkEvent(CA2dpLink* link, int32_t code, void* argument, const uint8_t* address = nullptr);
// A posting in two steps, for a caller that must know the event will run before it acts: the
// node (null when none can be had), then its queueing, which cannot fail.
A2dpLinkEvent* NewLinkEvent(CA2dpLink* link);
void QueueLinkEvent(CA2dpLink* link, A2dpLinkEvent* node, int32_t code, void* argument,
                    const uint8_t* address = nullptr);
void ReportOwnStatus(CA2dpLink* link, uint32_t indication, uint32_t value);
uint8_t StackStreamState(CA2dpLink* link);
inline const stackbus::AvdtpTable* Avdtp(CA2dpLink* link) { return link->avdtp.table; }
inline void* AvdtpContext(CA2dpLink* link) { return link->avdtp.header.Context; }

// ---- stream events and media (a2dp_media.cpp)
void OnStackEvent(void* streamRecord, const stackbus::StreamEvent* event);
void ReceiveMediaPacket(CA2dpLink* link, const stackbus::StreamEvent* event);
void DecodeReceivedPackets(km::DeviceObject* device, void* context);
void FreeQueuedPackets(CA2dpLink* link);
// Stream events 7, 9 and 10 report the link's status, which needs passive level: the report,
// then the machine event that follows it. One arriving at dispatch level is posted packed.
void* PackStreamEvent(uint8_t code, uint8_t error);
int32_t RunPassiveStreamEvent(CA2dpLink* link, uint8_t code, uint8_t error);
int32_t RunPassiveStreamEvent(CA2dpLink* link, void* packed);

// ---- negotiation (a2dp_negotiation.cpp)
// an empty SBC record: type SBC, 4 zero element bytes
void ResetCodecInfo(stackbus::CodecInfo* info);
bool ConfigurationIsValid(const stackbus::CodecInfo& configuration);
// 0 when the request is within the local capabilities, else the A2DP error code
uint8_t CheckRemoteConfiguration(const uint8_t local[4], const uint8_t request[4]);
uint8_t CheckReconfiguration(const uint8_t local[4], const stackbus::CodecInfo& current, const uint8_t request[4]);
void ReduceRemoteCapabilities(const uint8_t local[4], stackbus::CodecInfo* remote, const uint8_t* received,
                              uint8_t codecType, uint8_t length);
NTSTATUS BuildConfiguration(const stackbus::CodecInfo& remote, const StreamFormat& format,
                            stackbus::CodecInfo* configuration);
NTSTATUS CheckConfiguration(const stackbus::CodecInfo& configuration, const StreamFormat& format);
void ProgramCodec(SbcCodecState* state, const uint8_t configuration[4], uint8_t endpointType);
// Any thread: records `elements` as the stream's configuration, a new generation, and sets the
// parameters the framing readers take (codecState).
void RecordConfiguration(CA2dpLink* link, const uint8_t elements[4]);
// By the owner of `state` (the encoder under the send mutex, or the decoder): programs it from
// the stream's configuration when a newer one has been recorded since `applied`.
void ApplyConfiguration(CA2dpLink* link, SbcCodecState* state, uint32_t* applied, uint8_t endpointType);
uint32_t SamplingRateOf(uint8_t frequencyBits);

// A2DP refusal codes
enum : uint8_t {
    kBadSamplingFrequency = 0xC4,
    kBadChannelMode = 0xC6,
    kBadSubbands = 0xC8,
    kBadAllocation = 0xCA,
    kBadMinimumBitpool = 0xCC,
    kBadMaximumBitpool = 0xCE,
};
constexpr uint8_t kMediaCodecCategory = 7;
// the answer to a question of the stack (a configuration, an open) that the link refuses
constexpr uint8_t kAnswerRefused = 0x80;

} // namespace a2dp
