// Property handlers of the topology nodes and the wave filters.

#include "a2dp_fixture.h"
#include "a2dp_properties.h"
#include "a2dp_wave.h"

#include "byte_layout.h"

#include <cstring>

namespace a2dp_test {
namespace {

using namespace a2dp;

// Drives the property handlers with requests built by hand and checks the status, the buffer and
// its size. A request points into the caller's buffer and gives its room in valueSize, which the
// handler replaces with the bytes answered, or with the bytes needed when only the size is asked.
// So the buffer must outlive the request, and a request is built anew for each call. Topology
// requests work on a mixer cache, and the volume and mute sets also run over a link. Wave requests
// take a role instead, 4 for the source and 5 for the sink.
PropertyRequest Request(uint32_t id, uint32_t verb, Bytes& value, uint32_t node = 0, const Bytes* instance = nullptr)
{
    return PropertyRequest{node, id, verb, instance ? instance->data() : nullptr,
                           instance ? uint32_t(instance->size()) : 0, value.data(), uint32_t(value.size())};
}

TEST(A2dpProperties, VolumeBasicSupportBySize)
{
    A2dpMixer mixer{};
    // The answer grows with the room: 4 bytes hold the access flags alone, 40 add the description
    // header, 72 add the member list with the range. Below 4 bytes nothing is answered.
    struct Case {
        uint32_t room;
        NTSTATUS status;
        uint32_t answered;
    } const kCases[] = {{3, STATUS_BUFFER_TOO_SMALL, 0}, {4, STATUS_SUCCESS, 4}, {40, STATUS_SUCCESS, 40}, {72, STATUS_SUCCESS, 72}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.room);
        // Filled with 0xEE so that a field the handler leaves unwritten cannot pass for an answer.
        Bytes value(c.room, 0xEE);
        PropertyRequest r = Request(kPropVolumeLevel, kVerbBasicSupport, value);
        EXPECT_EQ(HandleTopologyProperty(&mixer, nullptr, &r), c.status);
        EXPECT_EQ(r.valueSize, c.answered);
        if (c.answered >= 4)
            EXPECT_EQ(bytes::ReadLE32(&value[0]), 0x203u);
        if (c.answered >= 40) {
            // The full 72 is stated even when only 40 bytes are answered, which tells the caller
            // how much room the whole description needs.
            EXPECT_EQ(bytes::ReadLE32(&value[4]), 72u);  // description size
            EXPECT_EQ(bytes::ReadLE32(&value[24]), 3u);  // VT_I4
            EXPECT_EQ(bytes::ReadLE32(&value[32]), 1u);  // one member list
        }
        if (c.answered == 72) {
            EXPECT_EQ(bytes::ReadLE32(&value[40]), 2u); // stepped ranges
            // Volume levels count 1/65536 dB, so the step is 2 dB and the range below runs from
            // -14 dB to +14 dB.
            EXPECT_EQ(bytes::ReadLE32(&value[56]), 0x20000u);
            EXPECT_EQ(int32_t(bytes::ReadLE32(&value[64])), -0xE0000);
            EXPECT_EQ(int32_t(bytes::ReadLE32(&value[68])), 0xE0000);
        }
    }
}

TEST(A2dpProperties, ValueChecks)
{
    A2dpMixer mixer{};
    ResetMixerCache(&mixer);
    const Bytes channelInstance(8, 0);
    const Bytes shortInstance(4, 0);
    // A failed request answers 0 bytes, except the query without room, which answers the 4 bytes a
    // level needs. The room must match exactly: 8 bytes are refused as 2 are, but with a different
    // status. The instance data needs room for the channel, so 8 bytes pass and 4 do not.
    struct Case {
        const char* name;
        uint32_t room;
        const Bytes& instance;
        NTSTATUS status;
        uint32_t answered;
    } const kCases[] = {
        {"size asked", 0, channelInstance, STATUS_BUFFER_OVERFLOW, 4},
        {"too small", 2, channelInstance, STATUS_BUFFER_TOO_SMALL, 0},
        {"instance without the channel", 4, shortInstance, STATUS_BUFFER_TOO_SMALL, 0},
        {"larger than the value", 8, channelInstance, STATUS_UNSUCCESSFUL, 0},
        {"read", 4, channelInstance, STATUS_SUCCESS, 4},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Bytes value(c.room);
        PropertyRequest r = Request(kPropVolumeLevel, kVerbGet, value, 0, &c.instance);
        EXPECT_EQ(HandleTopologyProperty(&mixer, nullptr, &r), c.status);
        EXPECT_EQ(r.valueSize, c.answered);
    }
}

// Adds nothing to the fixture but a suite name; the link is needed because a volume set is
// reported through the profile service.
class A2dpPropertyLinkTest : public A2dpLinkTest {};

TEST_F(A2dpPropertyLinkTest, VolumeSetIsReportedAndMuteSilencesAnyNode)
{
    ASSERT_EQ(BringUp(), STATUS_SUCCESS);
    A2dpMixer mixer{};
    ResetMixerCache(&mixer);
    const Bytes instance(8, 0);
    Bytes value(4);
    // -4 dB, stored in two's complement as 0xFFFC0000.
    bytes::WriteLE32(value.data(), uint32_t(-0x40000));
    PropertyRequest set = Request(kPropVolumeLevel, kVerbSet, value, 3, &instance);
    ASSERT_EQ(HandleTopologyProperty(&mixer, link, &set), STATUS_SUCCESS);
    // One set makes one report, and the level must arrive both there and in the mixer cache that
    // later reads are answered from.
    auto reports = Calls("ProfileService.ReportState");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(bytes::ReadLE32(&reports[0].data[kStatusIndication]), 1u);
    EXPECT_EQ(int32_t(bytes::ReadLE32(&reports[0].data[kStatusIndicationValue])), -0x40000);
    EXPECT_EQ(ReadNodeVolume(&mixer, 3), -0x40000);

    Bytes on(4);
    bytes::WriteLE32(on.data(), 1);
    // Mute is not kept per node for the stream's purposes: set through node 4 here, it is lifted
    // through node 1 below.
    PropertyRequest mute = Request(kPropMute, kVerbSet, on, 4, &instance);
    ASSERT_EQ(HandleTopologyProperty(&mixer, link, &mute), STATUS_SUCCESS);
    EXPECT_EQ(IsMuted(&mixer), 1);
    Bytes off(4, 0);
    PropertyRequest unmute = Request(kPropMute, kVerbSet, off, 1, &instance);
    ASSERT_EQ(HandleTopologyProperty(&mixer, link, &unmute), STATUS_SUCCESS);
    EXPECT_EQ(IsMuted(&mixer), 0);
    Bytes other(4);
    // A property id the topology handler does not know is refused whatever the mixer and link
    // hold.
    PropertyRequest unknown = Request(7, kVerbGet, other);
    EXPECT_EQ(HandleTopologyProperty(&mixer, link, &unknown), STATUS_INVALID_DEVICE_REQUEST);
}

TEST(A2dpProperties, ComponentIdentifier)
{
    Bytes value(72);
    PropertyRequest r = Request(kPropComponentId, kVerbGet, value);
    ASSERT_EQ(HandleWaveProperty(5, &r), STATUS_SUCCESS);
    EXPECT_EQ(r.valueSize, 72u);
    // The answer is laid out as a KSCOMPONENTID: four 16-byte GUIDs, the name being the fourth at
    // offset 48, then the version at 64. Only the first 32 bits of the name are compared.
    EXPECT_EQ(bytes::ReadLE32(&value[48]), 0xA9F050CBu); // the sink wave's name
    EXPECT_EQ(bytes::ReadLE32(&value[64]), 1u);
    // More room than the 72 bytes is an error too, so a caller has to pass the exact size.
    Bytes big(100);
    PropertyRequest wrong = Request(kPropComponentId, kVerbGet, big);
    EXPECT_EQ(HandleWaveProperty(4, &wrong), STATUS_INVALID_PARAMETER);
    // The size query still gives the 72 bytes needed, but its status is an error, not the
    // STATUS_BUFFER_OVERFLOW that the volume and proposed format queries return.
    Bytes none;
    PropertyRequest ask = Request(kPropComponentId, kVerbGet, none);
    EXPECT_EQ(HandleWaveProperty(4, &ask), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(ask.valueSize, 72u);
}

// Builds a 16-bit PCM format with consistent derived fields: 44100 Hz stereo gives a block
// alignment of 4 and 176400 bytes a second. Tag 0xFFFE selects the longer extensible form, which
// adds the extension size 22 and the channel mask; its other extension fields stay zero. For any
// other tag the mask is ignored.
Bytes Proposed(uint16_t tag, uint16_t channels, uint32_t rate, uint32_t mask = 0)
{
    Bytes f(tag == 0xFFFE ? kExtensibleFormatBytes : kProposedFormatBytes);
    std::memcpy(&f[kMajorFormatOffset], &KSDATAFORMAT_TYPE_AUDIO, 16);
    std::memcpy(&f[kSubFormatOffset], &KSDATAFORMAT_SUBTYPE_PCM, 16);
    std::memcpy(&f[kSpecifierOffset], &KSDATAFORMAT_SPECIFIER_WAVEFORMATEX, 16);
    uint8_t* w = &f[kDataFormatBytes];
    bytes::WriteLE16(w, tag);
    bytes::WriteLE16(w + 2, channels);
    bytes::WriteLE32(w + 4, rate);
    bytes::WriteLE32(w + 8, rate * channels * 2);
    bytes::WriteLE16(w + 12, uint16_t(channels * 2));
    bytes::WriteLE16(w + 14, 16);
    if (tag == 0xFFFE) {
        bytes::WriteLE16(w + 16, 22);
        bytes::WriteLE32(w + 20, mask);
    }
    return f;
}

TEST(A2dpProperties, ProposedFormats)
{
    // Mask 0x60F has six bits set, which fits the six channels of 5.1 but not the eight of 7.1.
    // The get row carries a format that a set accepts, so the verb alone causes its refusal.
    struct Case {
        const char* name;
        Bytes format;
        uint32_t verb;
        NTSTATUS status;
    } const kCases[] = {
        {"stereo 44.1 kHz", Proposed(1, 2, 44100), kVerbSet, STATUS_SUCCESS},
        {"mono", Proposed(1, 1, 48000), kVerbSet, STATUS_NO_MATCH},
        {"32 kHz", Proposed(1, 2, 32000), kVerbSet, STATUS_NO_MATCH},
        {"5.1 extensible", Proposed(0xFFFE, 6, 48000, 0x60F), kVerbSet, STATUS_SUCCESS},
        {"7.1 extensible, wrong mask", Proposed(0xFFFE, 8, 48000, 0x60F), kVerbSet, STATUS_NO_MATCH},
        {"extensible cut short", Bytes(kProposedFormatBytes), kVerbSet, STATUS_NO_MATCH},
        {"get", Proposed(1, 2, 44100), kVerbGet, STATUS_INVALID_PARAMETER},
        {"too small", Bytes(81), kVerbSet, STATUS_BUFFER_TOO_SMALL},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // The table is const and a request needs a writable buffer, so each row works on a copy.
        Bytes value = c.format;
        PropertyRequest r = Request(kPropProposedFormat, c.verb, value);
        EXPECT_EQ(HandleWaveProperty(4, &r), c.status);
    }
    // The tag still says extensible, but after the resize the channel mask lies past the end of
    // the buffer. The handler has to refuse this by size rather than read on.
    Bytes extensible = Proposed(0xFFFE, 2, 48000, 3);
    extensible.resize(kProposedFormatBytes); // the extension not held
    PropertyRequest cut = Request(kPropProposedFormat, kVerbSet, extensible);
    EXPECT_EQ(HandleWaveProperty(4, &cut), STATUS_NO_MATCH);
    // Without room the answer is the size of the plain format, 82 bytes, even though the verb is a
    // set.
    Bytes none;
    PropertyRequest ask = Request(kPropProposedFormat, kVerbSet, none);
    EXPECT_EQ(HandleWaveProperty(4, &ask), STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(ask.valueSize, 82u);
}

} // namespace
} // namespace a2dp_test
