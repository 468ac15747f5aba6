#pragma once
// The client side of an automation object's events: a sink for one dispatch events interface
// that advises itself on the object's connection point and turns each Invoke into a call of
// OnEvent with the arguments coerced, through the registered type library, to the types the
// event declares (a by-reference argument stays a reference).

#include <windows.h>
#include <oaidl.h>
#include <ocidl.h>

#include <cstdint>
#include <mutex>
#include <vector>

namespace atl {

class DispEventSink : public IDispatch {
public:
    // The advise cookie before the first advise and after an unadvise.
    static constexpr DWORD kNotAdvised = 0xFFFFFFFF;
    static constexpr DWORD kUnadvised = 0xFEFEFEFE;

    // `id` names the sink to its owner (it is not used by the sink itself); `events` is the
    // dispatch interface of type library `library` (version major.minor, registered for `lcid`).
    DispEventSink(unsigned id, REFIID events, REFGUID library, WORD major, WORD minor, LCID lcid = LOCALE_NEUTRAL);
    virtual ~DispEventSink();
    DispEventSink(const DispEventSink&) = delete;
    DispEventSink& operator=(const DispEventSink&) = delete;

    HRESULT DispEventAdvise(IUnknown* source);
    HRESULT DispEventUnadvise(IUnknown* source);
    DWORD Cookie() const { return cookie_; }
    unsigned SinkId() const { return id_; }

    // IUnknown, counted: the owner holds the first reference, made with the sink, and gives it
    // up with Release (never delete); a connection point's fire that still holds the sink
    // after its Unadvise keeps it until that call is over. A sink on the stack is never
    // released by its owner.
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ULONG(InterlockedIncrement(&refs_)); }
    STDMETHODIMP_(ULONG) Release() override
    {
        const LONG left = InterlockedDecrement(&refs_);
        if (left == 0)
            delete this;
        return ULONG(left);
    }
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT index, LCID, ITypeInfo** info) override;
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                        UINT* argError) override;

protected:
    // One event, its arguments in declaration order; the sink's answer goes to the firer.
    virtual HRESULT OnEvent(DISPID id, VARIANT* args, UINT count) = 0;

private:
    HRESULT TypeInfo(ITypeInfo** info);

    unsigned id_;
    IID events_;
    GUID library_;
    WORD major_, minor_;
    LCID lcid_;
    DWORD cookie_ = kNotAdvised;
    volatile LONG refs_ = 1;
    std::mutex infoLock_;
    ITypeInfo* info_ = nullptr; // loaded at the first event
};

} // namespace atl
