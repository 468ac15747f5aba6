// GoepPrint's channel query; its authentication exports are the server role's.

#include "goep_interface.h"

extern "C" {

// The RFCOMM channel a printing server will get: 0xFF, the library chooses at registration.
uint8_t GOEP_GetChannel(int, int) { return 0xFF; }

} // extern "C"
