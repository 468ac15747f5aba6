#pragma once
// The state machines the workers run, one copied GOEP event at a time.

#include "goep_interface.h"
#include "sync_context.h"

#include <cstdint>

namespace irmc {

void sync_client_on_event(GoepEvent& event);
void sync_server_on_event(GoepEvent& event);
// A worker that stops (the library's end: the program's exit, a log-off, the adapter gone)
// ends its role's running session as the link's end would, whether or not that event came:
// the pass's pairs and what it completed are saved, the rest stays to come again. The client's
// pairs whose table could not be written are tried once more.
void sync_client_leave();
void sync_server_leave();

// The one session: true when the role took it (no session of either role runs or is being
// connected); Release gives it back when that role holds it.
bool ClaimSession(int32_t side);
void ReleaseSession(int32_t side);

// Who asks the running session to stop: the user's Cancel (either role's session), a phone's
// link that went or a phone's abort (a phone's session only).
enum class CancelBy { User, LinkEnd, PhoneAbort };
// Marks the running session cancelled and asks PimLink to abort, in one step with the check
// that a session runs (ReleaseSession clears the marks in one step with its end); false, and
// nothing marked, when no session (of the phone's role, for a phone's cancel; of `side`, for
// a user's cancel that names one) runs, or a phone's abort finds a cancel asked already.
bool MarkCancelled(CancelBy by, int32_t side = SIDE_NONE);
// The end of a phone's abort in its session: what the abort marked is cleared, a user's
// Cancel stays.
void ClearPhoneAbort();

// The GOEP callbacks: each event is copied and queued for its role's worker.
void ClientGoepCallback(GoepEvent* event);
void ServerGoepCallback(GoepEvent* event);
// Server events queued and not yet taken by the server worker (0 without workers).
int32_t QueuedServerEvents();

} // namespace irmc
