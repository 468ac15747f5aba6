#pragma once
// An event sink's IDispatch, and connecting a sink to an automation object's events.

#include <windows.h>
#include <ocidl.h>

namespace testing_support {

// The IDispatch of an event sink for one events interface: it answers IUnknown, IDispatch and
// that interface, lives as long as its owner (no reference counting) and leaves Invoke to the
// sink.
class EventDispatch : public IDispatch {
public:
    explicit EventDispatch(REFIID events) : events_(events) {}
    virtual ~EventDispatch() = default;

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, events_)) {
            *object = static_cast<IDispatch*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }

private:
    IID events_;
};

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
