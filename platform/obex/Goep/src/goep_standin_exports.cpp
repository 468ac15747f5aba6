// The stand-in's exports beyond the GOEP ordinals, for hosts that run a server in another
// process: where a server registered with a record listens (GoepPrint and GoepImage, 100 and 101).

#include "goep_interface.h"
#include "goep_standin.h"

extern "C" {

// The TCP port of the server registered with record (the loopback interface); 0 none.
uint16_t GoepStandIn_ServerTcpPort(GoepServerRecord* record) { return goep::ServerTcpPort(record); }
// The RFCOMM server channel it serves; 0 none.
uint8_t GoepStandIn_ServerChannel(GoepServerRecord* record) { return goep::ServerRfcommChannel(record); }

} // extern "C"
