#pragma once
// The data-object side of the framework: the advise holder a data object forwards its
// DAdvise, DUnadvise and EnumDAdvise to, and an enumerator of one clipboard format.

#include <objidl.h>

namespace atl {

// Owns the OLE data-advise holder, made on the first DAdvise and released with this object.
class DataAdviseHolder {
public:
    DataAdviseHolder() = default;
    ~DataAdviseHolder();
    DataAdviseHolder(const DataAdviseHolder&) = delete;
    DataAdviseHolder& operator=(const DataAdviseHolder&) = delete;

    HRESULT Advise(IDataObject* data, FORMATETC* format, DWORD flags, IAdviseSink* sink, DWORD* connection);
    // OLE_E_NOCONNECTION before the first Advise.
    HRESULT Unadvise(DWORD connection);
    // E_POINTER for a null output; E_FAIL (output null) before the first Advise.
    HRESULT EnumAdvise(IEnumSTATDATA** enumerator);
    void Release();

private:
    IDataAdviseHolder* holder_ = nullptr;
};

// A new enumerator of the one format (its own reference); E_OUTOFMEMORY when it cannot be made.
HRESULT CreateSingleFormatEnumerator(const FORMATETC& format, IEnumFORMATETC** enumerator);

} // namespace atl
