#include "standin_profile.h"

#include "obex_push_lib.h"

namespace obexfile {

namespace {

// Service Search Attribute: the Object Push class, at most 672 bytes, the protocol list.
const uint8_t kObjectPushQuery[] = {0x35, 0x03, 0x19, 0x11, 0x05, 0x02, 0xA0, 0x35, 0x03, 0x09, 0x00, 0x04};

} // namespace

const StandInProfile& Profile()
{
    static const StandInProfile profile{"ObexPushLib", kObjectPushQuery, sizeof kObjectPushQuery, true,
                                        OBEX_PUSH_MAX_OBJECT_BYTES, 0x1105, "OBEX Object Push", true};
    return profile;
}

} // namespace obexfile
