#include "atl/disp_event_sink.h"

#include <oleauto.h>

namespace atl {

namespace {

HRESULT PointFor(IUnknown* source, REFIID events, IConnectionPoint** point)
{
    *point = nullptr;
    if (!source)
        return E_POINTER;
    IConnectionPointContainer* container = nullptr;
    HRESULT hr = source->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
    if (FAILED(hr))
        return hr;
    hr = container->FindConnectionPoint(events, point);
    container->Release();
    return hr;
}

} // namespace

DispEventSink::DispEventSink(unsigned id, REFIID events, REFGUID library, WORD major, WORD minor, LCID lcid)
    : id_(id), events_(events), library_(library), major_(major), minor_(minor), lcid_(lcid)
{
}

DispEventSink::~DispEventSink()
{
    if (info_)
        info_->Release();
}

HRESULT DispEventSink::DispEventAdvise(IUnknown* source)
{
    IConnectionPoint* point = nullptr;
    HRESULT hr = PointFor(source, events_, &point);
    if (FAILED(hr))
        return hr;
    DWORD cookie = 0;
    hr = point->Advise(static_cast<IDispatch*>(this), &cookie);
    point->Release();
    if (SUCCEEDED(hr))
        cookie_ = cookie;
    return hr;
}

HRESULT DispEventSink::DispEventUnadvise(IUnknown* source)
{
    IConnectionPoint* point = nullptr;
    HRESULT hr = PointFor(source, events_, &point);
    if (FAILED(hr))
        return hr;
    hr = point->Unadvise(cookie_);
    point->Release();
    cookie_ = kUnadvised;
    return hr;
}

STDMETHODIMP DispEventSink::QueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, events_)) {
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP DispEventSink::GetTypeInfoCount(UINT* count)
{
    if (!count)
        return E_POINTER;
    *count = 1;
    return S_OK;
}

STDMETHODIMP DispEventSink::GetTypeInfo(UINT index, LCID, ITypeInfo** info)
{
    if (!info)
        return E_POINTER;
    *info = nullptr;
    return index == 0 ? TypeInfo(info) : DISP_E_BADINDEX;
}

STDMETHODIMP DispEventSink::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids)
{
    ITypeInfo* info = nullptr;
    HRESULT hr = TypeInfo(&info);
    if (FAILED(hr))
        return hr;
    hr = info->GetIDsOfNames(names, count, ids);
    info->Release();
    return hr;
}

HRESULT DispEventSink::TypeInfo(ITypeInfo** info)
{
    std::lock_guard<std::mutex> held(infoLock_);
    if (!info_) {
        ITypeLib* library = nullptr;
        HRESULT hr = LoadRegTypeLib(library_, major_, minor_, lcid_, &library);
        if (FAILED(hr))
            return hr;
        hr = library->GetTypeInfoOfGuid(events_, &info_);
        library->Release();
        if (FAILED(hr))
            return hr;
    }
    info_->AddRef();
    *info = info_;
    return S_OK;
}

STDMETHODIMP DispEventSink::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO*, UINT* argError)
{
    if (!(flags & DISPATCH_METHOD))
        return DISP_E_MEMBERNOTFOUND;
    if (!params || params->cNamedArgs != 0)
        return DISP_E_NONAMEDARGS;
    ITypeInfo* info = nullptr;
    HRESULT hr = TypeInfo(&info);
    if (FAILED(hr))
        return hr;
    // the event's declaration: which parameters, of which types
    std::vector<VARTYPE> types;
    TYPEATTR* attributes = nullptr;
    bool found = false;
    if (SUCCEEDED(info->GetTypeAttr(&attributes))) {
        for (UINT i = 0; i < attributes->cFuncs && !found; ++i) {
            FUNCDESC* desc = nullptr;
            if (FAILED(info->GetFuncDesc(i, &desc)))
                continue;
            if (desc->memid == id) {
                found = true;
                for (SHORT p = 0; p < desc->cParams; ++p) {
                    const TYPEDESC& t = desc->lprgelemdescParam[p].tdesc;
                    types.push_back(t.vt == VT_PTR ? VARTYPE(t.lptdesc->vt | VT_BYREF) : t.vt);
                }
            }
            info->ReleaseFuncDesc(desc);
        }
        info->ReleaseTypeAttr(attributes);
    }
    info->Release();
    if (!found)
        return DISP_E_MEMBERNOTFOUND;
    if (params->cArgs != types.size())
        return DISP_E_BADPARAMCOUNT;

    std::vector<VARIANT> args(types.size());
    for (auto& arg : args)
        VariantInit(&arg);
    hr = S_OK;
    for (size_t i = 0; i < types.size() && SUCCEEDED(hr); ++i) {
        VARIANT& given = params->rgvarg[types.size() - 1 - i];
        if (types[i] & VT_BYREF) {
            // a reference goes through as it is, so the sink's answer reaches the firer
            if (given.vt != types[i])
                hr = DISP_E_TYPEMISMATCH;
            else
                args[i] = given;
        } else {
            hr = VariantChangeType(&args[i], &given, 0, types[i]);
        }
        if (FAILED(hr) && argError)
            *argError = UINT(types.size() - 1 - i);
    }
    if (SUCCEEDED(hr)) {
        // the handler's failure is its own: the firer gets no error for a delivered event
        OnEvent(id, args.data(), UINT(args.size()));
        if (result)
            VariantInit(result);
    }
    for (size_t i = 0; i < args.size(); ++i)
        if (!(types[i] & VT_BYREF))
            VariantClear(&args[i]);
    return hr;
}

} // namespace atl
