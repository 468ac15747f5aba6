// GoepPrint's channel query; its authentication exports are the server role's.

#include "goep_interface.h"
#include "goep_standin.h"

extern "C" {

// An RFCOMM server channel reserved for the next server registered with it (channel mode 1);
// 0xFF when the process has no RFCOMM (no stack serving its pipe): the library then chooses.
uint8_t GOEP_GetChannel(int, int) { return goep::ReserveServerChannel(); }

} // extern "C"
