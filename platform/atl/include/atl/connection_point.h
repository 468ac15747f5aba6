#pragma once
// Connection points: a container with one point per outgoing interface, any number of sinks
// per point, and the event call that reaches every sink through IDispatch::Invoke.

#include "atl/com_object.h"

#include <oaidl.h>
#include <ocidl.h>
#include <olectl.h>

#include <mutex>
#include <vector>

namespace atl {

class ConnectionPoint final : public IConnectionPoint {
public:
    ConnectionPoint(REFIID iid, IConnectionPointContainer* container) : iid_(iid), container_(container) {}
    ~ConnectionPoint();
    ConnectionPoint(const ConnectionPoint&) = delete;
    ConnectionPoint& operator=(const ConnectionPoint&) = delete;

    // lives inside its container: counts go to the container
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return container_->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return container_->Release(); }

    STDMETHODIMP GetConnectionInterface(IID* iid) override;
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** container) override;
    STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override;
    STDMETHODIMP Unadvise(DWORD cookie) override;
    STDMETHODIMP EnumConnections(IEnumConnections** connections) override;

    const IID& Iid() const { return iid_; }
    // The sinks in connection order, each with a reference the caller releases.
    std::vector<IDispatch*> DispatchSinks();
    // The sinks as advised (the point's own interface), each with a reference the caller
    // releases: for an outgoing interface that is not a dispatch interface.
    std::vector<IUnknown*> Sinks();
    // Calls method `id` on every sink in connection order; args are in declaration order
    // and are passed reversed, as DISPPARAMS wants them, then cleared. The sinks' results
    // are ignored.
    void Fire(DISPID id, std::vector<VARIANT> args);
    void UnadviseAll();

private:
    struct Sink {
        DWORD cookie;
        IUnknown* unknown;
    };
    IID iid_;
    IConnectionPointContainer* container_;
    std::mutex lock_;
    std::vector<Sink> sinks_;
    DWORD nextCookie_ = 1;
};

class ConnectionPointContainerImpl : public IConnectionPointContainer {
public:
    ~ConnectionPointContainerImpl();
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** points) override;
    STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;

protected:
    ConnectionPoint& AddConnectionPoint(REFIID iid);
    ConnectionPoint* PointFor(REFIID iid);

private:
    std::vector<ConnectionPoint*> points_;
};

// The interface table of an automation object that sends events: its dual interface Dual
// (iid, answering IDispatch as well), ISupportErrorInfo and IConnectionPointContainer.
template <class T, class Dual>
const InterfaceEntry* EventSourceInterfaces(const IID& iid)
{
    static const InterfaceEntry entries[] = {
        {&iid, CastTo<T, Dual>},
        {&IID_IDispatch, CastTo<T, Dual>},
        {&IID_ISupportErrorInfo, CastTo<T, ISupportErrorInfo>},
        {&IID_IConnectionPointContainer, CastTo<T, IConnectionPointContainer>},
        {nullptr, nullptr}};
    return entries;
}

} // namespace atl
