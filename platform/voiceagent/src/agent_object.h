#pragma once
// The stand-in's agent class (both registrations create it) and the two test exports' work.

#include <windows.h>
#include <unknwn.h>

namespace vastandin {

extern const CLSID CLSID_NamedAgent;
extern const CLSID CLSID_UnnamedAgent;

HRESULT CreateAgent(IUnknown* outer, REFIID iid, void** object);
// Fires event `slot` (3 to 13) at every live agent's sinks from a thread of the stand-in's
// own; returns once every sink has returned. False for a slot outside the interface.
bool FireEvent(unsigned slot);
LONG LiveObjects();

} // namespace vastandin
