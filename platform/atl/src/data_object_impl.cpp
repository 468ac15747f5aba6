#include "atl/data_object_impl.h"

#include <new>

namespace atl {

DataAdviseHolder::~DataAdviseHolder()
{
    Release();
}

HRESULT DataAdviseHolder::Advise(IDataObject* data, FORMATETC* format, DWORD flags, IAdviseSink* sink,
                                 DWORD* connection)
{
    if (!holder_) {
        HRESULT hr = CreateDataAdviseHolder(&holder_);
        if (FAILED(hr))
            return hr;
    }
    return holder_->Advise(data, format, flags, sink, connection);
}

HRESULT DataAdviseHolder::Unadvise(DWORD connection)
{
    return holder_ ? holder_->Unadvise(connection) : OLE_E_NOCONNECTION;
}

HRESULT DataAdviseHolder::EnumAdvise(IEnumSTATDATA** enumerator)
{
    if (!enumerator)
        return E_POINTER;
    *enumerator = nullptr;
    return holder_ ? holder_->EnumAdvise(enumerator) : E_FAIL;
}

void DataAdviseHolder::Release()
{
    if (holder_)
        holder_->Release();
    holder_ = nullptr;
}

namespace {

class SingleFormatEnumerator final : public IEnumFORMATETC {
public:
    SingleFormatEnumerator(const FORMATETC& format, ULONG position) : format_(format), position_(position) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IEnumFORMATETC) {
            *out = static_cast<IEnumFORMATETC*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(InterlockedIncrement(&count_)); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const LONG left = InterlockedDecrement(&count_);
        if (left == 0)
            delete this;
        return ULONG(left);
    }
    HRESULT STDMETHODCALLTYPE Next(ULONG wanted, FORMATETC* formats, ULONG* fetched) override
    {
        if (!formats || (wanted > 1 && !fetched))
            return E_POINTER;
        ULONG given = 0;
        if (wanted > 0 && position_ == 0) {
            formats[0] = format_;
            position_ = 1;
            given = 1;
        }
        if (fetched)
            *fetched = given;
        return given == wanted ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override
    {
        const ULONG left = 1 - position_;
        position_ = count >= left ? 1 : position_;
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override
    {
        position_ = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumFORMATETC** out) override
    {
        if (!out)
            return E_POINTER;
        *out = new (std::nothrow) SingleFormatEnumerator(format_, position_);
        return *out ? S_OK : E_OUTOFMEMORY;
    }

private:
    FORMATETC format_;
    ULONG position_;
    LONG count_ = 1;
};

} // namespace

HRESULT CreateSingleFormatEnumerator(const FORMATETC& format, IEnumFORMATETC** enumerator)
{
    if (!enumerator)
        return E_POINTER;
    *enumerator = new (std::nothrow) SingleFormatEnumerator(format, 0);
    return *enumerator ? S_OK : E_OUTOFMEMORY;
}

} // namespace atl
