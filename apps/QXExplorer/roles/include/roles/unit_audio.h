#pragma once
// The hands-free unit's audio while a phone's audio link is up: the phone's voice captured from
// the Bluetooth endpoint and played on the PC's speakers (the capture graph), the PC's own
// microphone sent to the endpoint (the play graph), and COM on the thread that runs them.

#include "roles/owner_messages.h"

#include <memory>
#include <string>

namespace qxroles {

class UnitAudio {
public:
    virtual ~UnitAudio() = default;
    // Names the graphs: the endpoint; the PC's microphone (empty: no play graph).
    virtual void Initialize(OwnerWindow window, const std::wstring& endpoint, const std::wstring& microphone) = 0;
    virtual bool PlayInitialized() = 0;
    virtual void RunCapture() = 0;
    virtual void RunPlay() = 0;
    virtual void StopCapture() = 0;
    virtual void StopPlay() = 0;
    // Both graphs let go of their devices.
    virtual void Release() = 0;
    // COM for the graphs on the calling thread: true when this call initialised it (it is then
    // to be undone on the same thread), false when it was not (another threading model holds).
    virtual bool InitializeCom() = 0;
    virtual void UninitializeCom() = 0;
};

// The system's graphs (DirectShow); where there is none, audio that does nothing.
std::unique_ptr<UnitAudio> SystemUnitAudio();

} // namespace qxroles
