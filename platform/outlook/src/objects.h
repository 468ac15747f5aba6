#pragma once
// The stand-in's objects. Each answers IDispatch by name from the embedded type library
// (the dispatch interface of its kind) and runs a member by its name; the store state
// decides on faults and logs every call first.

#include "store_state.h"

#include <oaidl.h>
#include <objidl.h>

#include <memory>
#include <string>

namespace olstandin {

// Creates the application object: the class factory's creation function.
HRESULT CreateApplication(IUnknown* outer, REFIID iid, void** object);

enum class CallKind { Get, Put, Method };

class DispObject : public IDispatch {
public:
    DispObject(std::shared_ptr<StoreState> state, const IID& primary);
    virtual ~DispObject();
    DispObject(const DispObject&) = delete;
    DispObject& operator=(const DispObject&) = delete;

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT index, LCID, ITypeInfo** info) override;
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                        UINT* argError) override;

protected:
    // Runs a member that the type library has; vt is the type of what a get answers.
    virtual HRESULT Call(const std::wstring& name, CallKind kind, DISPPARAMS* params, VARIANT* result, VARTYPE vt) = 0;
    // The interfaces this object answers besides IUnknown and IDispatch.
    virtual HRESULT QueryOther(REFIID iid, void** object);

    std::shared_ptr<StoreState> state_;
    IID primary_;

private:
    volatile LONG refs_ = 1;
};

HRESULT AnswerText(VARIANT* result, const std::wstring& text);
HRESULT AnswerLong(VARIANT* result, long value);
IDispatch* NewFolderObject(const std::shared_ptr<StoreState>& state, int folder);
IDispatch* NewItemObject(const std::shared_ptr<StoreState>& state, const std::shared_ptr<ItemData>& item);

// The n-th argument from the left, or null.
VARIANT* ArgumentAt(DISPPARAMS* params, UINT n);
// Hands a new object to the caller's result (or releases it when no result is wanted).
HRESULT AnswerObject(VARIANT* result, IDispatch* object);

} // namespace olstandin
