#pragma once
// OBEX over TCP, as independent OBEX peers (obexftp, obexftpd) speak it. Only the loopback
// interface is used.

#include "obex/obex_link.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace obex {

// Connects to 127.0.0.1:port; null when the connection cannot be made. Received bytes are
// delivered on a reader thread of the link.
std::unique_ptr<Link> ConnectTcpLoopback(uint16_t port);

// Listens on 127.0.0.1:port (0: any free port) and hands each accepted connection to
// onAccept on the listener's thread, one after the other. Destroying it stops listening.
class TcpListener {
public:
    using AcceptSink = std::function<void(std::unique_ptr<Link> link)>;
    virtual ~TcpListener() = default;
    virtual uint16_t port() const = 0;
};
std::unique_ptr<TcpListener> ListenTcpLoopback(uint16_t port, TcpListener::AcceptSink onAccept);

} // namespace obex
