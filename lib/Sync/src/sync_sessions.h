#pragma once
// The state machines the workers run, one copied GOEP event at a time.

#include "goep_interface.h"

#include <cstdint>

namespace irmc {

void sync_client_on_event(GoepEvent& event);
void sync_server_on_event(GoepEvent& event);

// The GOEP callbacks: each event is copied and queued for its role's worker.
void ClientGoepCallback(GoepEvent* event);
void ServerGoepCallback(GoepEvent* event);
// Server events queued and not yet taken by the server worker (0 without workers).
int32_t QueuedServerEvents();

} // namespace irmc
