#pragma once
// OBEX to a device's service through the stack stand-in: the service's RFCOMM channel from the
// device's SDP record, opened through BtCoreApi.dll's exports bound at run time.

#include "obex/obex_link.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace obex {

// query: a service search attribute request whose answer holds the protocol descriptor list.
// Null when BtCoreApi is missing, the device offers no such service or the channel does not
// open. Received bytes are delivered on BtCoreApi's event thread.
std::unique_ptr<Link> ConnectRfcomm(uint32_t deviceHandle, const uint8_t* query, size_t queryLength);
// The same for a device named by its address (byte 0 least significant), which the device
// database learns first when it does not know it.
std::unique_ptr<Link> ConnectRfcommTo(const uint8_t address[6], const uint8_t* query, size_t queryLength);

// A server channel of this machine with its service record (class and name): a device that
// opens it is accepted while no other is connected through it (else refused), and its link is
// handed to onAccept on a thread of its own. A process may hold several, each a user of its
// own. Destroying one frees its channel and record.
class RfcommListener {
public:
    using AcceptSink = std::function<void(std::unique_ptr<Link> link)>;
    virtual ~RfcommListener() = default;
    virtual uint8_t serverChannel() const = 0;
    // Adds the service record to a channel listened on without one; false when it has one
    // already or the stack refuses it.
    virtual bool publish(uint16_t serviceClass, const char* serviceName) = 0;
    // A record of these attributes (id, value as SDP data elements; ascending ids) for the
    // channel, through the SDP family (create, add, commit), in place of the one it published
    // this way before; false when the channel has a simple record or the stack refuses it.
    using Attributes = std::vector<std::pair<uint16_t, std::vector<uint8_t>>>;
    virtual bool publishRecord(const Attributes& attributes) = 0;
};
// A service class of 0 reserves the channel without a record (`publish` adds it later).
// Asked for only where the stack stand-in serves its pipe at that moment: starting a stack
// that is not there takes a while, and a server must start at once without one. Null when
// BtCoreApi is missing, no stack serves its pipe, or the stack refuses the channel or record.
std::unique_ptr<RfcommListener> ListenRfcomm(uint16_t serviceClass, const char* serviceName,
                                             RfcommListener::AcceptSink onAccept);
// The address of the device at the far end of a link that a listener handed over, asked of
// the stack while the channel is open; false for any other link.
bool IncomingPeerAddress(const Link& link, uint8_t address[6]);

} // namespace obex
