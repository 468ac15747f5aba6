#pragma once
// The imaging vocabulary under the library's names, and how a UTF-16 text stored in the wire's
// byte order is queued with GOEP, which takes native units.

#include "bip_vocabulary.h"
#include "bip_module.h"

#include <cstdint>
#include <cstring>

namespace bip {

using bipwire::kImagePullTarget;
using bipwire::kImagePushTarget;
using bipwire::kRemoteCameraTarget;
using bipwire::kTypeCapabilities;
using bipwire::kTypeImage;
using bipwire::kTypeListing;
using bipwire::kTypeMonitoring;
using bipwire::kTypeProperties;
using bipwire::kTypeThumbnail;

enum : uint8_t {
    BIP_HI_IMG_HANDLE = bipwire::HI_IMG_HANDLE,
    BIP_HI_IMG_DESCRIPTION = bipwire::HI_IMG_DESCRIPTION,
    BIP_TAG_NB_RETURNED_HANDLES = bipwire::TAG_NB_RETURNED_HANDLES,
    BIP_TAG_LIST_START_OFFSET = bipwire::TAG_LIST_START_OFFSET,
    BIP_TAG_LATEST_CAPTURED_IMAGES = bipwire::TAG_LATEST_CAPTURED_IMAGES,
    BIP_TAG_STORE_FLAG = bipwire::TAG_STORE_FLAG,
    BIP_RSP_ACCEPTED = bipwire::RSP_ACCEPTED,
    BIP_RSP_ABORTED = bipwire::RSP_RESET_CONTENT,
    BIP_RSP_PARTIAL_CONTENT = bipwire::RSP_PARTIAL_CONTENT,
    BIP_REASON_LINK_LOST = 0x80,
};

// units: with the terminator. queue(data, byteLength) queues the native-order copy.
template <typename Queue> bool QueueWireText(const uint16_t* wire, size_t units, Queue queue)
{
    uint16_t native[BIP_NAME_UNITS];
    if (units > BIP_NAME_UNITS)
        units = BIP_NAME_UNITS;
    FromWireOrder(wire, native, units);
    return queue(native, uint16_t(units * 2));
}

} // namespace bip
