#pragma once
// Calls into an automation object by member name: the stores must also work against a real
// Outlook, whose type library the suite does not have. GetIDsOfNames runs once per interface
// and member name (cached for the process, a refused name too, so a member that an Outlook
// lacks fails at once); every failure raises a ComError with the call's
// HRESULT, the code of a dispatch exception included.

#include "outlook/com_error.h"

#include <windows.h>
#include <oaidl.h>

#include <initializer_list>
#include <string>

namespace olmodel {

// An owned VARIANT.
class Variant {
public:
    Variant() { VariantInit(&value); }
    ~Variant() { VariantClear(&value); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;

    static VARIANT Long(long number);
    static VARIANT Unsigned(unsigned number);
    static VARIANT Text(const std::wstring& text);
    static VARIANT Date(double date);
    static VARIANT Flag(bool value);
    // an optional argument left out
    static VARIANT Missing();

    VARIANT value;
};

// A counted IDispatch reference; empty stands for Outlook's Nothing.
class DispatchRef {
public:
    DispatchRef() = default;
    // Takes over the reference the caller holds.
    static DispatchRef Adopt(IDispatch* object);
    DispatchRef(const DispatchRef& other);
    DispatchRef& operator=(const DispatchRef& other);
    ~DispatchRef() { Reset(); }

    void Reset();
    IDispatch* Get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

    // itf names the interface the member belongs to (the key of the DISPID cache);
    // arguments left to right; they are cleared after the call.
    void Invoke(const wchar_t* itf, const wchar_t* member, WORD flags, std::initializer_list<VARIANT> args,
                VARIANT* result) const;
    // A property put; the value is cleared after the call.
    void Put(const wchar_t* itf, const wchar_t* member, VARIANT value) const;
    DispatchRef GetObject(const wchar_t* itf, const wchar_t* member, std::initializer_list<VARIANT> args = {}) const;
    // A null string is the empty text; the text runs up to its first NUL.
    std::wstring GetText(const wchar_t* itf, const wchar_t* member) const;
    double GetDate(const wchar_t* itf, const wchar_t* member) const;
    // VARIANT_BOOL widened with its sign: -1 true, 0 false.
    int32_t GetFlag(const wchar_t* itf, const wchar_t* member) const;
    int32_t GetLong(const wchar_t* itf, const wchar_t* member) const;

    // The object's interface iid, empty when it answers E_NOINTERFACE (and for an empty
    // reference); any other refusal raises.
    DispatchRef Query(const IID& iid) const;

private:
    IDispatch* object_ = nullptr;
};

} // namespace olmodel
