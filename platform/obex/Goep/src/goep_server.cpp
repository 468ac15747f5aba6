// The server role's exports and the library-wide ones. This stand-in serves OBEX as a client
// only: a server registration is refused, so a caller sees its role fail to come up.

#include "goep_interface.h"
#include "goep_state.h"

extern "C" {

uint16_t GOEP_RegisterServer(GoepServerRecord* record, const GoepStoreFunctions* store)
{
    return record && record->callback && store ? GOEP_FAILED : GOEP_INVALID;
}

uint16_t GOEP_DeregisterServer(GoepServerRecord*) { return GOEP_FAILED; }
uint16_t GOEP_ServerAbort(GoepServerRecord*, uint8_t) { return GOEP_FAILED; }
uint16_t GOEP_ServerAccept(GoepServerRecord*, void*) { return GOEP_FAILED; }
uint16_t GOEP_ServerContinue(GoepServerRecord*) { return GOEP_FAILED; }
int GOEP_ServerQueueHeader(GoepServerRecord*, uint8_t, const void*, uint16_t) { return 0; }
uint16_t GOEP_ServerTpDisconnect(GoepServerRecord*) { return GOEP_FAILED; }

int GOEP_GetConnectionInfo(void* record, uint8_t* info)
{
    if (!record || !info)
        return 0;
    return goep::OnLibraryThread<int>([&]() -> int {
        auto* role = static_cast<goep::Role*>(static_cast<GoepClientFields*>(record)->session);
        return role && role->connectionInfo(info) ? 1 : 0;
    });
}

} // extern "C"
