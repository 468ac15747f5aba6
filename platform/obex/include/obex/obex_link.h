#pragma once
// All a session needs of a transport. The in-process pair, TCP on the loopback interface and
// the stack stand-in's RFCOMM channels implement it.

#include "obex/obex_packet.h"

#include <functional>
#include <memory>
#include <utility>

namespace obex {

class Link {
public:
    using DataSink = std::function<void(const uint8_t* data, size_t size)>;
    using ClosedSink = std::function<void()>;

    virtual ~Link() = default;
    // Sinks are called on the transport's own thread, or on the sender's for the in-process
    // pair; set them before the first byte can arrive.
    virtual void setSinks(DataSink data, ClosedSink closed) = 0;
    [[nodiscard]] virtual bool send(const Bytes& bytes) = 0;
    // Ends the link; the other side's closed sink runs, this side's does not.
    virtual void close() = 0;
    // Ends the link as close does and returns once none of its sinks runs or will run again, so
    // what the sinks reach may go; called from inside one of its own sinks it only ends it.
    virtual void stop() { close(); }
};

// Two connected ends in one process. Bytes sent on one end reach the other end's sink before
// send returns, unless a delivery is already running on this pair: then they are delivered
// when it ends, so a sink never runs inside another sink of the same pair.
std::pair<std::unique_ptr<Link>, std::unique_ptr<Link>> MakeInProcessPair();

} // namespace obex
