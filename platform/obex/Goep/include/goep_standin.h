#pragma once
// What the GOEP libraries' stand-in offers beyond the GOEP interface: the route to a device.

#include "goep_interface.h"
#include "obex/obex_link.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace goep {

// The link to a device address. The default route reads VLT_GOEP_PEERS
// ("00:1A:7D:DA:71:01=tcp:650;...": TCP on 127.0.0.1); tests put an in-process peer here.
using Route = std::function<std::unique_ptr<obex::Link>(const uint8_t address[6])>;
void SetRoute(Route route);

// A route that is also told the service a connect searches for (the first UUID of its SDP
// request; 0 when none), so that one device's job and status channels reach two peers. It
// takes precedence over SetRoute's.
using ServiceRoute = std::function<std::unique_ptr<obex::Link>(const uint8_t address[6], uint16_t serviceClass)>;
void SetServiceRoute(ServiceRoute route);

// The first UUID of an SDP service-search-attribute request as a 16-bit class; 0 when none.
uint16_t SearchedClass(const uint8_t* request, size_t length);

// The parsed route of one address in a VLT_GOEP_PEERS text: the TCP port, 0 when none. A rule
// "ADDRESS/CLASS=tcp:PORT" (CLASS in hexadecimal) is for connects searching that class and
// comes before the address's plain rule.
uint16_t TcpPortFor(const char* rules, const uint8_t address[6], uint16_t serviceClass = 0);

// A server registration listens on TCP at 127.0.0.1 when its record names a port, else on
// this one: -1 none (the default, unless VLT_GOEP_SERVER_TCP gives one), 0 any free port.
void SetServerTcp(int port);
// The TCP port the server registered with record listens on; 0 when none. GoepPrint.dll and
// GoepImage.dll export it as "GoepStandIn_ServerTcpPort" (ordinal 100) for a server in another
// process, and the next as "GoepStandIn_ServerChannel" (101).
uint16_t ServerTcpPort(GoepServerRecord* record);
// The RFCOMM server channel the server registered with record serves; 0 when none.
uint8_t ServerRfcommChannel(GoepServerRecord* record);
// Reserves an RFCOMM server channel, without a record, for a server registered later with
// that channel in channel mode 1 (GoepPrint's channel query). 0xFF when the process has no
// RFCOMM: BtCoreApi missing or no stack serving its pipe.
uint8_t ReserveServerChannel();
// Hands a link to the server registered with record as its listener would (tests: one end of
// an in-process pair), from the device at address (the connection information's; a TCP peer
// has none). False, the link closed, when none is registered; while one is served the link
// waits until that one has gone.
bool ServeLink(GoepServerRecord* record, std::unique_ptr<obex::Link> link, const uint8_t address[6] = nullptr);

// Tests: `hold` runs once, on the caller's thread, inside the next server answer (accept, abort,
// continue, a queued header, the challenge, the transport's end) between its reading of the
// request it answers and its step on the library's thread.
void HoldNextAnswer(std::function<void()> hold);

} // namespace goep
