#pragma once
// Office's and Outlook's members reached by name through IDispatch, as the add-in binds to
// whatever object model the host hands it. Every call checks its answer; an object answered is
// the caller's reference.

#include <windows.h>
#include <oaidl.h>

#include <string>

namespace pimaddin {

HRESULT GetProperty(IDispatch* object, const wchar_t* name, VARIANT* value);
HRESULT PutProperty(IDispatch* object, const wchar_t* name, const VARIANT& value);
// A method with up to four arguments in declaration order.
HRESULT CallMethod(IDispatch* object, const wchar_t* name, VARIANT* result, const VARIANT* args = nullptr,
                   UINT count = 0);

// Typed forms; false (the out value untouched) when the call fails or answers another type.
bool GetObject(IDispatch* object, const wchar_t* name, IDispatch** out);
bool GetLong(IDispatch* object, const wchar_t* name, long* out);
bool GetText(IDispatch* object, const wchar_t* name, std::wstring* out);
bool PutLong(IDispatch* object, const wchar_t* name, long value);
bool PutText(IDispatch* object, const wchar_t* name, const std::wstring& text);
// Item(index) of a collection, 1 first.
bool ItemAt(IDispatch* collection, long index, IDispatch** out);

} // namespace pimaddin
