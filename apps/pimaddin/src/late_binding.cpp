/*
 * Calls members of Automation objects by name. Every helper ends in Invoke, which looks the name
 * up for its DISPID and then calls it; GetProperty, PutProperty and CallMethod prepare the
 * arguments, and the typed forms convert the VARIANT answered. Nothing is cached, so each call
 * asks the object for the id again. Arguments stay the caller's to clear, while an object answered
 * is handed over with its reference.
 */
#include "late_binding.h"

#include <vector>

namespace pimaddin {

namespace {

HRESULT Invoke(IDispatch* object, const wchar_t* name, WORD flags, DISPPARAMS* params, VARIANT* result)
{
    // A null object becomes an error code here, so callers can pass on a pointer they did not
    // test.
    if (!object)
        return E_POINTER;
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr))
        return hr;
    return object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, params, result, nullptr, nullptr);
}

} // namespace

HRESULT GetProperty(IDispatch* object, const wchar_t* name, VARIANT* value)
{
    VariantInit(value);
    DISPPARAMS none = {};
    // read as Visual Basic reads a member, so a method without arguments answers too
    // (Outlook's ActiveExplorer is one)
    return Invoke(object, name, DISPATCH_PROPERTYGET | DISPATCH_METHOD, &none, value);
}

HRESULT PutProperty(IDispatch* object, const wchar_t* name, const VARIANT& value)
{
    VARIANT argument = value;
    // Automation requires the new value of a property put to be a named argument with this id.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params = {&argument, &named, 1, 1};
    return Invoke(object, name, DISPATCH_PROPERTYPUT, &params, nullptr);
}

HRESULT CallMethod(IDispatch* object, const wchar_t* name, VARIANT* result, const VARIANT* args, UINT count)
{
    // DISPPARAMS holds the arguments last first
    std::vector<VARIANT> reversed(args ? args : nullptr, args ? args + count : nullptr);
    // For the arguments {a, b, c} the list is {c, b, a}. The VARIANTs are copied bit by bit and
    // not cleared here, so strings and objects in them remain the caller's.
    std::vector<VARIANT> list(reversed.rbegin(), reversed.rend());
    DISPPARAMS params = {list.empty() ? nullptr : list.data(), nullptr, count, 0};
    VARIANT ignored;
    VariantInit(&ignored);
    const HRESULT hr = Invoke(object, name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &params, result ? result : &ignored);
    // An answer nobody asked for may hold a string or an object, so it is released here.
    if (!result)
        VariantClear(&ignored);
    return hr;
}

bool GetObject(IDispatch* object, const wchar_t* name, IDispatch** out)
{
    VARIANT value;
    if (FAILED(GetProperty(object, name, &value)))
        return false;
    // An answer of another type is cleared. On success the VARIANT is deliberately not cleared,
    // since its reference passes to the caller.
    if (value.vt != VT_DISPATCH || !value.pdispVal) {
        VariantClear(&value);
        return false;
    }
    *out = value.pdispVal;
    return true;
}

bool GetLong(IDispatch* object, const wchar_t* name, long* out)
{
    VARIANT value;
    if (FAILED(GetProperty(object, name, &value)))
        return false;
    // Converts in place, so a short 3 or the text "3" both give 3. If the conversion fails, the
    // value keeps its old content and is still cleared below.
    const bool ok = SUCCEEDED(VariantChangeType(&value, &value, 0, VT_I4));
    if (ok)
        *out = value.lVal;
    VariantClear(&value);
    return ok;
}

bool GetText(IDispatch* object, const wchar_t* name, std::wstring* out)
{
    VARIANT value;
    if (FAILED(GetProperty(object, name, &value)))
        return false;
    const bool ok = value.vt == VT_BSTR;
    // A null BSTR is a valid empty string. SysStringLen gives the stored length, so embedded zeros
    // are kept.
    if (ok)
        out->assign(value.bstrVal ? value.bstrVal : L"", value.bstrVal ? SysStringLen(value.bstrVal) : 0);
    VariantClear(&value);
    return ok;
}

bool PutLong(IDispatch* object, const wchar_t* name, long value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return SUCCEEDED(PutProperty(object, name, v));
}

bool PutText(IDispatch* object, const wchar_t* name, const std::wstring& text)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocStringLen(text.data(), UINT(text.size()));
    const bool ok = SUCCEEDED(PutProperty(object, name, v));
    // PutProperty passes a plain copy of the VARIANT, so the string is still owned here and is
    // freed whether or not the put worked.
    VariantClear(&v);
    return ok;
}

bool ItemAt(IDispatch* collection, long index, IDispatch** out)
{
    VARIANT argument;
    VariantInit(&argument);
    argument.vt = VT_I4;
    argument.lVal = index;
    VARIANT value;
    VariantInit(&value);
    if (FAILED(CallMethod(collection, L"Item", &value, &argument, 1)))
        return false;
    if (value.vt != VT_DISPATCH || !value.pdispVal) {
        VariantClear(&value);
        return false;
    }
    *out = value.pdispVal;
    return true;
}

} // namespace pimaddin
