#pragma once
// OBEX over RFCOMM through BtCoreApi.dll's exports bound at run time: to a device's service
// (the channel from the device's SDP record), and a local service that devices open.

#include "obex/obex_link.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace obex {

// query: a service search attribute request whose answer holds the protocol descriptor list.
// Null when BtCoreApi is missing, the device offers no such service or the channel does not
// open. Received bytes are delivered on BtCoreApi's event thread.
std::unique_ptr<Link> ConnectRfcomm(uint32_t deviceHandle, const uint8_t* query, size_t queryLength);
// The same for a device named by its address (byte 0 least significant), which the device
// database learns first when it does not know it.
std::unique_ptr<Link> ConnectRfcommTo(const uint8_t address[6], const uint8_t* query, size_t queryLength);

// Serves a service class on a local RFCOMM server channel with a simple service record
// (class, channel, name) by which devices find it. Each channel a device opens is accepted
// and handed to onAccept on the listener's own thread, one after the other; a link's received
// bytes are delivered on a reader thread of the link. Destroying the listener stops serving
// and ends the links it made that are still open.
class RfcommListener {
public:
    using AcceptSink = std::function<void(std::unique_ptr<Link> link)>;
    virtual ~RfcommListener() = default;
    virtual uint8_t serverChannel() const = 0;
    // Adds the service record to a channel listened on without one; false when it has one
    // already or the stack refuses it.
    virtual bool publish(uint16_t serviceClass, const wchar_t* serviceName) = 0;
};
// A service class of 0 reserves the channel without a record (`publish` adds it later).
// Serves only where the process has started the stack (BT_Startup), as the application
// does: it never starts it itself, which would wait while BtCoreApi retries opening a stack
// that is not there. Null when BtCoreApi is missing, the stack is not started, or it refuses
// the channel or record.
std::unique_ptr<RfcommListener> ListenRfcomm(uint16_t serviceClass, const wchar_t* serviceName,
                                             RfcommListener::AcceptSink onAccept);
// The address of the device at the far end of a link that a listener handed over, asked of
// the stack while the channel is open; false for any other link.
bool IncomingPeerAddress(const Link& link, uint8_t address[6]);

} // namespace obex
