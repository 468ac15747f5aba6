// GoepPrint's further exports.

#include <cstdint>

extern "C" {

// The RFCOMM channel a printing server will get: 0xFF, the library chooses at registration.
uint8_t GOEP_GetChannel(int, int) { return 0xFF; }

// Authentication needs a server role, which this stand-in does not serve: the challenge
// cannot be sent and nothing is verified.
uint16_t GOEP_AuthChallenge(void*, int, const void*) { return 1; }
int GOEP_AuthVerify(void*, const char*, uint16_t) { return 0; }

} // extern "C"
