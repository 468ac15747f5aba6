#include "standin_profile.h"

namespace obexfile {

namespace {

// Service Search Attribute: the File Transfer class, at most 672 bytes, the protocol list.
const uint8_t kFileTransferQuery[] = {0x35, 0x03, 0x19, 0x11, 0x06, 0x02, 0xA0, 0x35, 0x03, 0x09, 0x00, 0x04};

} // namespace

const StandInProfile& Profile()
{
    static const StandInProfile profile{"ObexFileLib", kFileTransferQuery, sizeof kFileTransferQuery, false, 0xFFFFFFFFu,
                                        0x1106, "OBEX File Transfer"};
    return profile;
}

} // namespace obexfile
