#pragma once
// What tells the OBEX library stand-ins apart. The client, server and store sources are the
// same in each library; each library gives these in a source of its own.

#include <cstddef>
#include <cstdint>

namespace obexfile {

struct StandInProfile {
    const char* traceName;      // "ObexFileLib", ...
    const uint8_t* serviceQuery; // the SDP search that finds a device's channel for the client
    size_t serviceQueryLength;
    // Server events run on the library's own server thread, so that a callback may wait for
    // its answer while the link is still read; the loss of the link is then reported at once,
    // from the link's thread, without waiting for that callback.
    bool serverThread;
    uint32_t maxReceivedBytes;  // a received object's body beyond this is refused
    // the server listens on a server channel of this machine with a record of this class and
    // name too (0: it does not)
    uint16_t serverClass;
    const char* serverName;
    // Setting the local directory keeps the store path below it (OBSTORE_ResetPath clears
    // it), so that a SETPATH's folder holds the requests that follow; otherwise each new
    // local directory starts without levels.
    bool localDirKeepsPath = false;
};

const StandInProfile& Profile();

} // namespace obexfile
