// GoepImage's stand-in exports beyond the GOEP ordinals: where a server registered with a
// record listens, for hosts that run it on the loopback interface or over RFCOMM.

#include "goep_interface.h"
#include "goep_standin.h"

extern "C" {

uint16_t GOEP_StandInServerTcpPort(GoepServerRecord* record) { return goep::ServerTcpPort(record); }         // 100
uint8_t GOEP_StandInServerChannel(GoepServerRecord* record) { return goep::ServerRfcommChannel(record); }   // 101

} // extern "C"
