#include "a2dp_properties.h"

#include "a2dp_wave.h"
#include "byte_layout.h"

#include <cstring>

namespace a2dp {

namespace {

// KSPROPTYPESETID_General {97E99BA0-BDEA-11CF-A5D6-28DB04C10000}
const km::Guid kPropTypeSetGeneral = {0x97E99BA0, 0xBDEA, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};
const km::Guid kManufacturer = {0xD5A47FA8, 0x6D98, 0x11D1, {0xA2, 0x1A, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
const km::Guid kProduct = {0x0349E4B7, 0xC1DD, 0x41D9, {0xAD, 0xAF, 0x0E, 0x3C, 0x9E, 0xC3, 0x28, 0x63}};
const km::Guid kSourceName = {0xD832E4C1, 0x038A, 0x4DCB, {0x88, 0x44, 0xD7, 0xB6, 0x1D, 0x60, 0xA8, 0x3A}};
const km::Guid kSinkName = {0xA9F050CB, 0x8699, 0x47AC, {0xAC, 0x2D, 0x39, 0x2B, 0x71, 0x4F, 0x87, 0x8A}};

constexpr uint32_t VT_I4 = 3;
constexpr uint32_t VT_BOOL = 11;
constexpr uint32_t kAccessAll = kVerbGet | kVerbSet | kVerbBasicSupport;
constexpr uint32_t kAccessGet = kVerbGet | kVerbBasicSupport;
constexpr uint32_t kAccessSet = kVerbSet | kVerbBasicSupport;

void PutGuid(uint8_t* at, const km::Guid& g) { std::memcpy(at, &g, sizeof g); }

// KSPROPERTY_DESCRIPTION: access, description size, type set (GUID, id, flags), member lists,
// reserved
void WriteDescription(uint8_t* out, uint32_t access, uint32_t descriptionSize, uint32_t valueType, uint32_t lists)
{
    std::memset(out, 0, kPropertyDescriptionBytes);
    bytes::WriteLE32(out, access);
    bytes::WriteLE32(out + 4, descriptionSize);
    if (valueType) {
        PutGuid(out + 8, kPropTypeSetGeneral);
        bytes::WriteLE32(out + 24, valueType);
    }
    bytes::WriteLE32(out + 32, lists);
}

NTSTATUS VolumeBasicSupport(PropertyRequest* r)
{
    if (r->valueSize < 4 || !r->value) {
        r->valueSize = 0;
        return STATUS_BUFFER_TOO_SMALL;
    }
    if (r->valueSize < kPropertyDescriptionBytes) {
        bytes::WriteLE32(r->value, kAccessAll);
        r->valueSize = 4;
        return STATUS_SUCCESS;
    }
    WriteDescription(r->value, kAccessAll, kSteppedRangeDescriptionBytes, VT_I4, 1);
    if (r->valueSize >= kSteppedRangeDescriptionBytes) {
        uint8_t* members = r->value + kPropertyDescriptionBytes;
        bytes::WriteLE32(members, 2);      // stepped ranges
        bytes::WriteLE32(members + 4, 16); // member size
        bytes::WriteLE32(members + 8, 1);  // one member
        bytes::WriteLE32(members + 12, 0);
        uint8_t* range = members + 16;
        bytes::WriteLE32(range, 0x20000); // 2 dB
        bytes::WriteLE32(range + 4, 0);
        bytes::WriteLE32(range + 8, uint32_t(-0xE0000));
        bytes::WriteLE32(range + 12, 0xE0000);
        r->valueSize = kSteppedRangeDescriptionBytes;
        return STATUS_SUCCESS;
    }
    r->valueSize = kPropertyDescriptionBytes;
    return STATUS_SUCCESS;
}

NTSTATUS ProposedFormat(PropertyRequest* r)
{
    if (r->valueSize == 0) {
        r->valueSize = kProposedFormatBytes;
        return STATUS_BUFFER_OVERFLOW;
    }
    if (r->valueSize < kProposedFormatBytes || !r->value)
        return STATUS_BUFFER_TOO_SMALL;
    if (!(r->verb & kVerbSet))
        return STATUS_INVALID_PARAMETER;
    const uint8_t* f = r->value;
    if (!IsGuidAt(f + kMajorFormatOffset, KSDATAFORMAT_TYPE_AUDIO) ||
        !IsGuidAt(f + kSubFormatOffset, KSDATAFORMAT_SUBTYPE_PCM) ||
        !IsGuidAt(f + kSpecifierOffset, KSDATAFORMAT_SPECIFIER_WAVEFORMATEX))
        return STATUS_NO_MATCH;
    const uint8_t* w = f + kDataFormatBytes;
    const uint16_t tag = bytes::ReadLE16(w);
    const uint16_t channels = bytes::ReadLE16(w + 2);
    const uint32_t rate = bytes::ReadLE32(w + 4);
    const uint32_t average = bytes::ReadLE32(w + 8);
    const uint16_t align = bytes::ReadLE16(w + 12);
    const uint16_t bits = bytes::ReadLE16(w + 14);
    const uint16_t extra = bytes::ReadLE16(w + 16);
    if (bits != 16 || (rate != 44100 && rate != 48000) || align != channels * 2 || average != uint32_t(align) * rate)
        return STATUS_NO_MATCH;
    if (tag == 1 && extra == 0 && channels == 2)
        return STATUS_SUCCESS;
    if (tag == 0xFFFE && extra == 22 && r->valueSize >= kExtensibleFormatBytes) {
        const uint32_t mask = bytes::ReadLE32(w + 20);
        if ((channels == 2 && mask == 3) || (channels == 6 && mask == 0x60F) || (channels == 8 && mask == 0x63F))
            return STATUS_SUCCESS;
    }
    return STATUS_NO_MATCH;
}

} // namespace

NTSTATUS BasicSupport(PropertyRequest* r, uint32_t access, uint32_t valueType)
{
    if (r->valueSize < 4 || !r->value) {
        r->valueSize = 0;
        return STATUS_BUFFER_TOO_SMALL;
    }
    if (r->valueSize < kPropertyDescriptionBytes) {
        bytes::WriteLE32(r->value, access);
        r->valueSize = 4;
        return STATUS_SUCCESS;
    }
    WriteDescription(r->value, access, kPropertyDescriptionBytes, valueType, 0);
    r->valueSize = kPropertyDescriptionBytes;
    return STATUS_SUCCESS;
}

NTSTATUS ValueCheck(PropertyRequest* r, uint32_t required, uint32_t minimumInstance)
{
    if (!r)
        return STATUS_INVALID_PARAMETER;
    if (r->valueSize == 0) {
        r->valueSize = required;
        return STATUS_BUFFER_OVERFLOW;
    }
    NTSTATUS status;
    if (r->valueSize < required || r->instanceSize < minimumInstance)
        status = STATUS_BUFFER_TOO_SMALL;
    else if (r->valueSize == required && r->value)
        return STATUS_SUCCESS;
    else
        status = STATUS_UNSUCCESSFUL;
    r->valueSize = 0;
    return status;
}

NTSTATUS HandleTopologyProperty(A2dpMixer* mixer, CA2dpLink* link, PropertyRequest* r)
{
    const bool basic = r->verb & kVerbBasicSupport;
    switch (r->id) {
    case kPropVolumeLevel: {
        if (basic)
            return VolumeBasicSupport(r);
        NTSTATUS status = ValueCheck(r, 4, 8);
        if (!NT_SUCCESS(status))
            return status;
        const uint32_t channel = r->instance && r->instanceSize >= 8 ? bytes::ReadLE32(r->instance + 4) : 0;
        if (r->verb & kVerbGet) {
            bytes::WriteLE32(r->value, uint32_t(ReadNodeVolume(mixer, r->node)));
            r->valueSize = 4;
        } else if (r->verb & kVerbSet) {
            const int32_t volume = int32_t(bytes::ReadLE32(r->value));
            WriteNodeVolume(mixer, r->node, channel, volume);
            if (link) {
                uint8_t record[kStatusRecordBytes] = {};
                bytes::WriteLE32(record + kStatusIndication, 1);
                bytes::WriteLE32(record + kStatusIndicationValue, uint32_t(volume));
                ReportStatus(link, record);
            }
        }
        return STATUS_SUCCESS;
    }
    case kPropMute: {
        if (basic)
            return BasicSupport(r, kAccessAll, VT_BOOL);
        NTSTATUS status = ValueCheck(r, 4, 4);
        if (!NT_SUCCESS(status))
            return status;
        if (r->verb & kVerbGet) {
            bytes::WriteLE32(r->value, uint32_t(ReadNodeMute(mixer, r->node)));
            r->valueSize = 4;
        } else if (r->verb & kVerbSet) {
            WriteNodeMute(mixer, r->node, int32_t(bytes::ReadLE32(r->value)));
        }
        return STATUS_SUCCESS;
    }
    case kPropCpuResources: {
        if (!(r->verb & kVerbGet))
            return BasicSupport(r, kAccessGet, 0);
        NTSTATUS status = ValueCheck(r, 4, 0);
        if (!NT_SUCCESS(status))
            return status;
        bytes::WriteLE32(r->value, 0); // not on the host processor
        r->valueSize = 4;
        return STATUS_SUCCESS;
    }
    default:
        return STATUS_INVALID_DEVICE_REQUEST;
    }
}

NTSTATUS HandleWaveProperty(uint32_t role, PropertyRequest* r)
{
    const bool basic = r->verb & kVerbBasicSupport;
    switch (r->id) {
    case kPropComponentId: {
        if (basic)
            return BasicSupport(r, kAccessGet, 0);
        if (!NT_SUCCESS(ValueCheck(r, kComponentIdBytes, 0)))
            return STATUS_INVALID_PARAMETER;
        uint8_t* out = r->value;
        std::memset(out, 0, kComponentIdBytes);
        PutGuid(out, kManufacturer);
        PutGuid(out + 16, kProduct);
        PutGuid(out + 48, role == 4 ? kSourceName : kSinkName);
        bytes::WriteLE32(out + 64, 1);
        r->valueSize = kComponentIdBytes;
        return STATUS_SUCCESS;
    }
    case kPropProposedFormat:
        if (basic)
            return BasicSupport(r, kAccessSet, 0);
        return ProposedFormat(r);
    default:
        return STATUS_INVALID_DEVICE_REQUEST;
    }
}

} // namespace a2dp
