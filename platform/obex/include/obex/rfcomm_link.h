#pragma once
// OBEX to a device's service through the stack stand-in: the service's RFCOMM channel from the
// device's SDP record, opened through BtCoreApi.dll's exports bound at run time.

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

// A server channel of this machine with its service record (class and name): a device that
// opens it is accepted while no other is connected through it (else refused), and its link is
// handed to onAccept on a thread of its own. Null when BtCoreApi is missing or the stack does
// not start. Destroying it frees the channel and its record.
class RfcommListener {
public:
    using AcceptSink = std::function<void(std::unique_ptr<Link> link)>;
    virtual ~RfcommListener() = default;
    virtual uint8_t serverChannel() const = 0;
};
std::unique_ptr<RfcommListener> ListenRfcomm(uint16_t serviceClass, const char* serviceName,
                                             RfcommListener::AcceptSink onAccept);

} // namespace obex
