#pragma once
// Property handling of the A2DP miniports: the topology nodes' volume, mute and CPU
// resources, the wave filters' component identifier and proposed data format. Values are
// byte records in the KS layouts (KSPROPERTY_DESCRIPTION 40 bytes, with its members header and
// stepping range 72; KSCOMPONENTID 72; KSDATAFORMAT 64 followed by the WAVEFORMATEX).

#include "a2dp_link.h"
#include "a2dp_mixer.h"
#include "kernel/km.h"

#include <cstdint>

namespace a2dp {

enum : uint32_t {
    kVerbGet = 0x1,
    kVerbSet = 0x2,
    kVerbBasicSupport = 0x200,
};

enum : uint32_t {
    kPropVolumeLevel = 4,
    kPropMute = 13,
    kPropCpuResources = 33,
    kPropComponentId = 0,
    kPropProposedFormat = 14,
};

constexpr uint32_t kPropertyDescriptionBytes = 40;
constexpr uint32_t kSteppedRangeDescriptionBytes = 72;
constexpr uint32_t kComponentIdBytes = 72;
constexpr uint32_t kProposedFormatBytes = 82;
constexpr uint32_t kExtensibleFormatBytes = 104;

// the port-class property request as the handlers see it
struct PropertyRequest {
    uint32_t node;
    uint32_t id;
    uint32_t verb;
    const uint8_t* instance;
    uint32_t instanceSize;
    uint8_t* value;
    uint32_t valueSize; // in: the room; out: the bytes answered
};

NTSTATUS BasicSupport(PropertyRequest* request, uint32_t access, uint32_t valueType);
NTSTATUS ValueCheck(PropertyRequest* request, uint32_t required, uint32_t minimumInstance);

// the topology's nodes; a volume set reports indication 1 and the volume through the link
// (null: no report)
NTSTATUS HandleTopologyProperty(A2dpMixer* mixer, CA2dpLink* link, PropertyRequest* request);
// the wave filters of the role (4 source, 5 sink)
NTSTATUS HandleWaveProperty(uint32_t role, PropertyRequest* request);

} // namespace a2dp
