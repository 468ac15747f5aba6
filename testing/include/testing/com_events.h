#pragma once
// Connecting an event sink to an automation object's events.

#include <windows.h>
#include <ocidl.h>

namespace testing_support {

// Advises sink on object's connection point for events; the connection's cookie (0 when the
// object has no such connection point). Holds no reference to the container or the point.
inline DWORD AdviseEvents(IUnknown* object, REFIID events, IUnknown* sink)
{
    DWORD cookie = 0;
    IConnectionPointContainer* container = nullptr;
    if (FAILED(object->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container))))
        return 0;
    IConnectionPoint* point = nullptr;
    if (SUCCEEDED(container->FindConnectionPoint(events, &point))) {
        point->Advise(sink, &cookie);
        point->Release();
    }
    container->Release();
    return cookie;
}

// Ends that connection.
inline void UnadviseEvents(IUnknown* object, REFIID events, DWORD cookie)
{
    IConnectionPointContainer* container = nullptr;
    if (FAILED(object->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container))))
        return;
    IConnectionPoint* point = nullptr;
    if (SUCCEEDED(container->FindConnectionPoint(events, &point))) {
        point->Unadvise(cookie);
        point->Release();
    }
    container->Release();
}

} // namespace testing_support
