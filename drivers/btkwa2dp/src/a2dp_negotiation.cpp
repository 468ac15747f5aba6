// SBC negotiation: the remote's requests against the local capabilities, the configuration
// the link builds for a stream format, and the codec state programmed from a configuration.
// Element bytes: 0 frequencies (high nibble) and channel modes, 1 block lengths (high nibble),
// subbands and allocation methods, 2 minimum bitpool, 3 maximum bitpool.

#include "a2dp_link.h"

#include <cstring>

namespace a2dp {

using namespace stackbus;

namespace {

// The plural names mask a whole group of bits, the others name one choice within a group. A value
// has meaning only with its byte: 0x04 is dual channel in byte 0 and 8 subbands in byte 1.
enum : uint8_t {
    kFrequencies = 0xF0,
    kModes = 0x0F,
    kMono = 0x08,
    kDual = 0x04,
    kStereo = 0x02,
    kJoint = 0x01,
    kBlockLengths = 0xF0,
    kBlocks16 = 0x10,
    kSubbands = 0x0C,
    kSubbands8 = 0x04,
    kAllocations = 0x03,
    kLoudness = 0x01,
};

// Clearing the lowest set bit leaves 0 only if it was the sole one: 0x20 & 0x1F is 0, but 0x30 &
// 0x2F is 0x20. Zero itself is refused by the first test.
bool OneBit(uint8_t bits) { return bits && !(bits & (bits - 1)); }

uint8_t FrequencyBitOf(uint32_t rate)
{
    switch (rate) {
    case 16000: return 0x80;
    case 32000: return 0x40;
    case 44100: return 0x20;
    case 48000: return 0x10;
    default: return 0;
    }
}

} // namespace

// Writes through info->elements, so the caller must have pointed it at four bytes of its own.
void ResetCodecInfo(CodecInfo* info)
{
    info->codecType = 0;
    info->length = 4;
    std::memset(info->elements, 0, 4);
}

// Expects the byte already masked to its high nibble: 0x21 or a pair such as 0x30 gives 0.
uint32_t SamplingRateOf(uint8_t frequencyBits)
{
    switch (frequencyBits) {
    case 0x80: return 16000;
    case 0x40: return 32000;
    case 0x20: return 44100;
    case 0x10: return 48000;
    default: return 0;
    }
}

// Capabilities may offer several bits in a group; a configuration has to settle on exactly one.
// {0x21, 0x15, 2, 53} passes, {0x31, 0x15, 2, 53} does not.
bool ConfigurationIsValid(const CodecInfo& c)
{
    const uint8_t* e = c.elements;
    return c.codecType == 0 && c.length == 4 && OneBit(e[0] & kFrequencies) && OneBit(e[0] & kModes) &&
           OneBit(e[1] & kBlockLengths) && OneBit(e[1] & kSubbands) && OneBit(e[1] & kAllocations) && e[3] >= e[2];
}

// The first failing check decides the error code, and 0 means acceptable. An all-zero request,
// which OnStackEvent passes when the event has no elements, ends at the sampling frequency.
uint8_t CheckRemoteConfiguration(const uint8_t local[4], const uint8_t request[4])
{
    if (!(local[0] & request[0] & kFrequencies))
        return kBadSamplingFrequency;
    if (!(local[0] & request[0] & kModes))
        return kBadChannelMode;
    if (!(local[1] & request[1] & kSubbands))
        return kBadSubbands;
    if (!(local[1] & request[1] & kAllocations))
        return kBadAllocation;
    if (request[2] < local[2])
        return kBadMinimumBitpool;
    if (request[3] > local[3])
        return kBadMaximumBitpool;
    return 0;
}

uint8_t CheckReconfiguration(const uint8_t local[4], const CodecInfo& current, const uint8_t request[4])
{
    // Against a valid current configuration, the rate and the channel count must stay as they are.
    // From 0x21, a request of 0x22 (joint to plain stereo) gets through, while 0x28 (mono) is
    // refused. Without one, only the general check applies.
    if (ConfigurationIsValid(current)) {
        const uint8_t now = current.elements[0];
        if ((request[0] & kFrequencies) != (now & kFrequencies))
            return kBadSamplingFrequency;
        if (bool(request[0] & kMono) != bool(now & kMono))
            return kBadChannelMode;
    }
    return CheckRemoteConfiguration(local, request);
}

void ReduceRemoteCapabilities(const uint8_t local[4], CodecInfo* remote, const uint8_t* received, uint8_t codecType,
                              uint8_t length)
{
    const uint8_t kept = length < 4 ? length : 4;
    remote->codecType = codecType;
    remote->length = kept;
    // Cleared before the copy, so bytes a short record does not supply read as 0. `received` must
    // therefore not point at these same bytes.
    std::memset(remote->elements, 0, 4);
    if (received)
        std::memcpy(remote->elements, received, kept);
    uint8_t* e = remote->elements;
    if (codecType == 0) {
        e[0] &= local[0];
        e[1] &= local[1];
        // The bitpool ranges are intersected: remote 10 to 60 with local 2 to 53 gives 10 to 53.
        // Ranges that do not meet leave the minimum above the maximum, which ConfigurationIsValid
        // later refuses.
        e[2] = e[2] > local[2] ? e[2] : local[2];
        e[3] = e[3] < local[3] ? e[3] : local[3];
    } else if (codecType == 1) {
        for (int i = 0; i < 4; ++i)
            e[i] &= local[i];
    }
}

// Picks one choice per group from what `remote` offers. Local limits are not consulted, so they
// hold only if ReduceRemoteCapabilities has been applied to it. For 44100 Hz stereo, {0xFF, 0xFF,
// 2, 53} becomes {0x21, 0x15, 2, 53}. `configuration` is written only on success.
NTSTATUS BuildConfiguration(const CodecInfo& remote, const StreamFormat& format, CodecInfo* configuration)
{
    uint8_t e[4];
    std::memcpy(e, remote.elements, 4);
    const uint8_t frequency = FrequencyBitOf(format.samplesPerSec);
    if (!frequency)
        return STATUS_INVALID_PARAMETER;
    uint8_t mode;
    if (format.channels == 1)
        mode = e[0] & kMono;
    else if (format.channels == 2)
        mode = (e[0] & kJoint) ? kJoint : (e[0] & kStereo) ? kStereo : (e[0] & kDual);
    else
        return STATUS_INVALID_PARAMETER;
    if (format.blockAlign != 4)
        return STATUS_INVALID_PARAMETER;
    // A rate or mode the remote lacks leaves its group at 0 here; the validity check below turns
    // that into the failure.
    e[0] = uint8_t((e[0] & frequency) | mode);
    const uint8_t subbands = (e[1] & kSubbands8) ? kSubbands8 : (e[1] & kSubbands);
    const uint8_t allocation = (e[1] & kLoudness) ? kLoudness : (e[1] & kAllocations);
    e[1] = uint8_t((e[1] & kBlocks16) | subbands | allocation);
    CodecInfo built{};
    built.codecType = remote.codecType;
    built.length = remote.length;
    built.elements = e;
    if (!ConfigurationIsValid(built))
        return STATUS_INVALID_PARAMETER;
    configuration->codecType = built.codecType;
    configuration->length = built.length;
    // Copies the bytes, not the pointer, because built.elements refers to the local array.
    std::memcpy(configuration->elements, e, 4);
    return STATUS_SUCCESS;
}

NTSTATUS CheckConfiguration(const CodecInfo& configuration, const StreamFormat& format)
{
    constexpr NTSTATUS kEmptyFormat = NTSTATUS(0x80000025L);
    if (format.samplesPerSec == 0 && format.channels == 0)
        return kEmptyFormat;
    const uint8_t e0 = configuration.elements[0];
    // Compares the whole nibble, so a configuration with several frequency bits fails even if the
    // format's rate is among them.
    if (FrequencyBitOf(format.samplesPerSec) != (e0 & kFrequencies))
        return STATUS_INVALID_PARAMETER;
    const bool mono = e0 & kMono;
    if ((format.channels == 1 && !mono) || (format.channels == 2 && mono) || format.channels == 0 ||
        format.channels > 2)
        return STATUS_INVALID_PARAMETER;
    return STATUS_SUCCESS;
}

// Clears the encoder or decoder history on each call, so it belongs at a configuration change, not
// between frames; ApplyConfiguration skips it while the generation is unchanged. A group without
// exactly one bit set keeps its earlier value in `state`.
void ProgramCodec(SbcCodecState* state, const uint8_t c[4], uint8_t endpointType)
{
    if (endpointType == 0)
        std::memset(&state->encoder, 0, sizeof state->encoder);
    else
        std::memset(&state->decoder, 0, sizeof state->decoder);
    switch (c[0] & kFrequencies) {
    case 0x80: state->samplingFrequencyIndex = SBC_FREQ_16000; break;
    case 0x40: state->samplingFrequencyIndex = SBC_FREQ_32000; break;
    case 0x20: state->samplingFrequencyIndex = SBC_FREQ_44100; break;
    case 0x10: state->samplingFrequencyIndex = SBC_FREQ_48000; break;
    default: break;
    }
    switch (c[0] & kModes) {
    case kJoint: state->channelMode = SBC_MODE_JOINT_STEREO, state->channels = 2; break;
    case kStereo: state->channelMode = SBC_MODE_STEREO, state->channels = 2; break;
    case kDual: state->channelMode = SBC_MODE_DUAL_CHANNEL, state->channels = 2; break;
    case kMono: state->channelMode = SBC_MODE_MONO, state->channels = 1; break;
    default: break;
    }
    switch (c[1] & kBlockLengths) {
    case 0x10: state->blocks = 16; break;
    case 0x20: state->blocks = 12; break;
    case 0x40: state->blocks = 8; break;
    case 0x80: state->blocks = 4; break;
    default: break;
    }
    switch (c[1] & kSubbands) {
    case 0x04: state->subbands = 8; break;
    case 0x08: state->subbands = 4; break;
    default: break;
    }
    switch (c[1] & kAllocations) {
    case 0x01: state->allocationMethod = SBC_ALLOCATION_LOUDNESS; break;
    case 0x02: state->allocationMethod = SBC_ALLOCATION_SNR; break;
    default: break;
    }
    // The top of the negotiated range is the bitpool used; the minimum in c[2] is not read.
    state->bitpool = c[3];
}

} // namespace a2dp
