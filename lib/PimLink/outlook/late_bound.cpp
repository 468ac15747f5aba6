#include "outlook/late_bound.h"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace olmodel {

namespace {

std::mutex& CacheLock()
{
    static std::mutex lock;
    return lock;
}

// A member's DISPID, or the code GetIDsOfNames refused it with: a name this Outlook lacks
// is not asked for again.
struct CachedId {
    DISPID id;
    HRESULT refused;
};
std::map<std::pair<std::wstring, std::wstring>, CachedId>& Cache()
{
    static std::map<std::pair<std::wstring, std::wstring>, CachedId> ids;
    return ids;
}

DISPID IdOf(IDispatch* object, const wchar_t* itf, const wchar_t* member)
{
    const auto key = std::make_pair(std::wstring(itf), std::wstring(member));
    {
        std::lock_guard<std::mutex> hold(CacheLock());
        const auto found = Cache().find(key);
        if (found != Cache().end()) {
            ThrowIfFailed(found->second.refused);
            return found->second.id;
        }
    }
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR name = const_cast<LPOLESTR>(member);
    const HRESULT hr = object->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);
    {
        std::lock_guard<std::mutex> hold(CacheLock());
        // only a definite answer about the name is kept
        if (SUCCEEDED(hr) || hr == DISP_E_UNKNOWNNAME || hr == DISP_E_MEMBERNOTFOUND)
            Cache()[key] = CachedId{id, SUCCEEDED(hr) ? S_OK : hr};
    }
    ThrowIfFailed(hr);
    return id;
}

void Take(VARIANT& result, VARTYPE type)
{
    if (result.vt == type)
        return;
    VARIANT converted;
    VariantInit(&converted);
    const HRESULT hr = VariantChangeType(&converted, &result, 0, type);
    VariantClear(&result);
    ThrowIfFailed(hr);
    result = converted;
}

} // namespace

VARIANT Variant::Long(long number)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = number;
    return v;
}

VARIANT Variant::Unsigned(unsigned number)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_UINT;
    v.uintVal = number;
    return v;
}

VARIANT Variant::Text(const std::wstring& text)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    // a text goes to Outlook up to its first NUL
    v.bstrVal = SysAllocStringLen(text.data(), UINT(wcsnlen(text.c_str(), text.size())));
    return v;
}

VARIANT Variant::Date(double date)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_DATE;
    v.date = date;
    return v;
}

VARIANT Variant::Flag(bool value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BOOL;
    v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}

VARIANT Variant::Missing()
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ERROR;
    v.scode = DISP_E_PARAMNOTFOUND;
    return v;
}

DispatchRef DispatchRef::Adopt(IDispatch* object)
{
    DispatchRef ref;
    ref.object_ = object;
    return ref;
}

DispatchRef::DispatchRef(const DispatchRef& other) : object_(other.object_)
{
    if (object_)
        object_->AddRef();
}

DispatchRef& DispatchRef::operator=(const DispatchRef& other)
{
    if (other.object_)
        other.object_->AddRef();
    Reset();
    object_ = other.object_;
    return *this;
}

void DispatchRef::Reset()
{
    if (object_)
        object_->Release();
    object_ = nullptr;
}

void DispatchRef::Invoke(const wchar_t* itf, const wchar_t* member, WORD flags, std::initializer_list<VARIANT> args,
                         VARIANT* result) const
{
    std::vector<VARIANT> owned(args.begin(), args.end());
    struct Clear {
        std::vector<VARIANT>& args;
        ~Clear()
        {
            for (VARIANT& v : args)
                VariantClear(&v);
        }
    } clear{owned};
    if (!object_)
        throw ComError(E_POINTER);
    const DISPID id = IdOf(object_, itf, member);
    std::vector<VARIANT> ordered(owned.rbegin(), owned.rend());
    DISPID named = DISPID_PROPERTYPUT;
    const bool put = (flags & DISPATCH_PROPERTYPUT) != 0;
    DISPPARAMS params{ordered.data(), put ? &named : nullptr, UINT(ordered.size()), put ? 1u : 0u};
    EXCEPINFO exception{};
    if (result)
        VariantInit(result);
    HRESULT hr = object_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, &exception, nullptr);
    if (hr == DISP_E_EXCEPTION) {
        if (exception.pfnDeferredFillIn)
            exception.pfnDeferredFillIn(&exception);
        SysFreeString(exception.bstrSource);
        SysFreeString(exception.bstrDescription);
        SysFreeString(exception.bstrHelpFile);
        hr = exception.scode ? exception.scode : E_FAIL;
    }
    ThrowIfFailed(hr);
}

void DispatchRef::Put(const wchar_t* itf, const wchar_t* member, VARIANT value) const
{
    Invoke(itf, member, DISPATCH_PROPERTYPUT, {value}, nullptr);
}

DispatchRef DispatchRef::GetObject(const wchar_t* itf, const wchar_t* member, std::initializer_list<VARIANT> args) const
{
    Variant result;
    Invoke(itf, member, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args, &result.value);
    if (result.value.vt == VT_EMPTY || result.value.vt == VT_NULL)
        return {};
    Take(result.value, VT_DISPATCH);
    DispatchRef object = Adopt(result.value.pdispVal);
    result.value.vt = VT_EMPTY;
    return object;
}

std::wstring DispatchRef::GetText(const wchar_t* itf, const wchar_t* member) const
{
    Variant result;
    Invoke(itf, member, DISPATCH_PROPERTYGET, {}, &result.value);
    if (result.value.vt == VT_EMPTY || result.value.vt == VT_NULL)
        return {};
    Take(result.value, VT_BSTR);
    const BSTR text = result.value.bstrVal;
    return text ? std::wstring(text, wcsnlen(text, SysStringLen(text))) : std::wstring();
}

double DispatchRef::GetDate(const wchar_t* itf, const wchar_t* member) const
{
    Variant result;
    Invoke(itf, member, DISPATCH_PROPERTYGET, {}, &result.value);
    Take(result.value, VT_DATE);
    return result.value.date;
}

int32_t DispatchRef::GetFlag(const wchar_t* itf, const wchar_t* member) const
{
    Variant result;
    Invoke(itf, member, DISPATCH_PROPERTYGET, {}, &result.value);
    Take(result.value, VT_BOOL);
    return int32_t(int16_t(result.value.boolVal));
}

int32_t DispatchRef::GetLong(const wchar_t* itf, const wchar_t* member) const
{
    Variant result;
    Invoke(itf, member, DISPATCH_PROPERTYGET, {}, &result.value);
    Take(result.value, VT_I4);
    return result.value.lVal;
}

DispatchRef DispatchRef::Query(const IID& iid) const
{
    if (!object_)
        return {};
    IDispatch* other = nullptr;
    const HRESULT hr = object_->QueryInterface(iid, reinterpret_cast<void**>(&other));
    if (hr == E_NOINTERFACE)
        return {};
    ThrowIfFailed(hr);
    return Adopt(other);
}

} // namespace olmodel
