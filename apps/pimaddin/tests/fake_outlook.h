/*
 * Stands in for COM automation objects without a type library: a caller asks GetIDsOfNames for a
 * member's id, then Invoke runs the handler stored under that name. Events go the other way: a
 * sink found through FindConnectionPoint and Advise is called by Fire. Handlers work on variables
 * of the test through pointers, so the test can change what the next read returns and see what was
 * written. Those variables and the objects must outlive every caller that still holds a pointer.
 */
#pragma once
// A small object model of Outlook and Office for the add-in's tests: objects answer IDispatch
// by member name from a table of handlers, may send one events interface, and answer the
// extra interfaces a test gives them.

#include <windows.h>
#include <ocidl.h>
#include <olectl.h>
#include <oleidl.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fake_outlook {

using Handler = std::function<HRESULT(WORD flags, DISPPARAMS* params, VARIANT* result)>;

class FakeObject : public IDispatch, public IConnectionPointContainer, public IConnectionPoint, public IOleWindow {
public:
    // With IID_NULL the object sends no events, and QueryInterface then refuses
    // IConnectionPointContainer.
    explicit FakeObject(const IID& events = IID_NULL) : events_(events) {}
    virtual ~FakeObject() = default;

    std::map<std::wstring, Handler> members;
    std::vector<IID> extra;       // interfaces answered besides IDispatch
    HWND window = nullptr;        // IOleWindow when set
    std::vector<IDispatch*> sinks;

    void Fire(DISPID id)
    {
        // Iterates over a copy because a sink may call Advise or Unadvise while it handles the
        // event, which would invalidate iterators into sinks.
        const std::vector<IDispatch*> now = sinks;
        for (IDispatch* sink : now) {
            DISPPARAMS none = {};
            sink->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr);
        }
    }

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        *object = nullptr;
        // IUnknown is a base of all four interfaces, so the cast must pick one; using IDispatch
        // for both keeps one identity pointer. The interfaces in extra get this pointer as well,
        // so a caller may use only IDispatch methods on them.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch))
            *object = static_cast<IDispatch*>(this);
        else if (IsEqualIID(iid, IID_IConnectionPointContainer) && !IsEqualIID(events_, IID_NULL))
            *object = static_cast<IConnectionPointContainer*>(this);
        else if (IsEqualIID(iid, IID_IOleWindow) && window)
            *object = static_cast<IOleWindow*>(this);
        else
            for (const IID& e : extra)
                if (IsEqualIID(iid, e))
                    *object = static_cast<IDispatch*>(this);
        if (!*object)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    // Only counts and never deletes, so objects can be plain members of other structs.
    STDMETHODIMP_(ULONG) Release() override { return --refs_; } // the test owns the object

    STDMETHODIMP GetTypeInfoCount(UINT* count) override
    {
        *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override
    {
        if (count != 1)
            return E_INVALIDARG;
        const auto found = members.find(names[0]);
        if (found == members.end()) {
            ids[0] = DISPID_UNKNOWN;
            return DISP_E_UNKNOWNNAME;
        }
        // The id is the name's place in the sorted map, counted from 1. With "Count" and "Item"
        // the ids are 1 and 2; adding "Add" later would make them 2 and 3, so fill the table
        // before a caller looks up ids it may keep.
        ids[0] = DISPID(std::distance(members.begin(), found) + 1);
        return S_OK;
    }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                        UINT*) override
    {
        if (id < 1 || size_t(id) > members.size())
            return DISP_E_MEMBERNOTFOUND;
        auto it = members.begin();
        std::advance(it, id - 1);
        return it->second(flags, params, result);
    }

    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** point) override
    {
        *point = nullptr;
        if (!IsEqualIID(iid, events_))
            return CONNECT_E_NOCONNECTION;
        *point = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP GetConnectionInterface(IID* iid) override
    {
        *iid = events_;
        return S_OK;
    }
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** container) override
    {
        *container = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override
    {
        IDispatch* dispatch = nullptr;
        if (FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))))
            return CONNECT_E_CANNOTCONNECT;
        // The sink keeps the reference that QueryInterface just took, and Unadvise gives it back.
        // The cookie is never 0: the first sink gets 1 + 100 * 1 = 101, the second 2 + 100 * 2 =
        // 202.
        sinks.push_back(dispatch);
        *cookie = DWORD(sinks.size() + 100 * nextCookie_++);
        cookies_.push_back(*cookie);
        return S_OK;
    }
    STDMETHODIMP Unadvise(DWORD cookie) override
    {
        // sinks and cookies_ run in parallel, so both lose the same index; erasing from one alone
        // would pair later cookies with the wrong sinks.
        for (size_t i = 0; i < cookies_.size(); ++i)
            if (cookies_[i] == cookie) {
                sinks[i]->Release();
                sinks.erase(sinks.begin() + long(i));
                cookies_.erase(cookies_.begin() + long(i));
                return S_OK;
            }
        return CONNECT_E_NOCONNECTION;
    }
    STDMETHODIMP EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

    STDMETHODIMP GetWindow(HWND* out) override
    {
        *out = window;
        return S_OK;
    }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

private:
    IID events_;
    ULONG refs_ = 1;
    std::vector<DWORD> cookies_;
    DWORD nextCookie_ = 1;
};

// Handlers for the common shapes.
inline Handler Object(std::function<IDispatch*()> get)
{
    return [get](WORD, DISPPARAMS*, VARIANT* result) {
        IDispatch* object = get();
        if (!object)
            return E_FAIL;
        // The caller owns the returned pointer and will release it, so it needs a reference of its
        // own.
        object->AddRef();
        result->vt = VT_DISPATCH;
        result->pdispVal = object;
        return S_OK;
    };
}

// Reads and writes *value as VT_I4. A put is converted first, so a VARIANT_TRUE arrives as -1, not
// 1: test such values against zero. puts, when given, records each converted put in order, but not
// changes the test makes to *value directly.
inline Handler Long(long* value, std::vector<long>* puts = nullptr)
{
    return [value, puts](WORD flags, DISPPARAMS* params, VARIANT* result) {
        if (flags & DISPATCH_PROPERTYPUT) {
            VARIANT v;
            VariantInit(&v);
            if (FAILED(VariantChangeType(&v, &params->rgvarg[0], 0, VT_I4)))
                return DISP_E_TYPEMISMATCH;
            *value = v.lVal;
            if (puts)
                puts->push_back(v.lVal);
            return S_OK;
        }
        result->vt = VT_I4;
        result->lVal = *value;
        return S_OK;
    };
}

// A put must be a BSTR and is not converted; a null BSTR counts as the empty string. A read
// returns a fresh BSTR that the caller frees.
inline Handler Text(std::wstring* value)
{
    return [value](WORD flags, DISPPARAMS* params, VARIANT* result) {
        if (flags & DISPATCH_PROPERTYPUT) {
            if (params->rgvarg[0].vt != VT_BSTR)
                return DISP_E_TYPEMISMATCH;
            *value = params->rgvarg[0].bstrVal ? params->rgvarg[0].bstrVal : L"";
            return S_OK;
        }
        result->vt = VT_BSTR;
        result->bstrVal = SysAllocString(value->c_str());
        return S_OK;
    };
}

} // namespace fake_outlook
