#include "atl/com_helpers.h"
#include "atl/com_object.h"
#include "atl/connection_point.h"
#include "atl/data_object_impl.h"
#include "atl/disp_event_sink.h"
#include "atl/registry_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace atl {
namespace {

// {6C3E4F1A-0D5B-4E52-9B11-2A7E3D8C9F01}
const IID kEventsIid = {0x6c3e4f1a, 0x0d5b, 0x4e52, {0x9b, 0x11, 0x2a, 0x7e, 0x3d, 0x8c, 0x9f, 0x01}};

class Source : public ObjectRootBase, public ConnectionPointContainerImpl {
public:
    static const InterfaceEntry* Interfaces()
    {
        static const InterfaceEntry entries[] = {
            {&IID_IConnectionPointContainer, CastTo<Source, IConnectionPointContainer>},
            {nullptr, nullptr}};
        return entries;
    }
    HRESULT FinalConstruct()
    {
        events = &AddConnectionPoint(kEventsIid);
        return S_OK;
    }
    ConnectionPoint* events = nullptr;
};

struct Call {
    DISPID id;
    std::vector<std::wstring> args;
};

class Sink : public IDispatch {
public:
    Sink(std::vector<std::pair<int, Call>>& log, int tag) : log_(log), tag_(tag) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, kEventsIid)) {
            *object = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override
    {
        EXPECT_TRUE(IsEqualIID(iid, IID_NULL));
        EXPECT_EQ(lcid, LCID(LOCALE_USER_DEFAULT));
        EXPECT_EQ(flags, DISPATCH_METHOD);
        Call call{id, {}};
        for (UINT i = 0; i < params->cArgs; ++i) {
            const VARIANT& v = params->rgvarg[i];
            call.args.push_back(v.vt == VT_BSTR ? std::wstring(v.bstrVal) : std::to_wstring(v.lVal));
        }
        log_.emplace_back(tag_, call);
        return E_FAIL; // ignored by the source
    }
    ULONG refs = 0;

private:
    std::vector<std::pair<int, Call>>& log_;
    int tag_;
};

TEST(ComFramework, EventsReachEverySinkInConnectionOrderWithArgumentsReversed)
{
    IConnectionPointContainer* container = nullptr;
    ASSERT_EQ(ComObject<Source>::Create(nullptr, IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)), S_OK);
    IConnectionPoint* point = nullptr;
    ASSERT_EQ(container->FindConnectionPoint(kEventsIid, &point), S_OK);
    IConnectionPoint* none = nullptr;
    EXPECT_EQ(container->FindConnectionPoint(IID_IDispatch, &none), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(none, nullptr);

    std::vector<std::pair<int, Call>> log;
    Sink a(log, 1), b(log, 2), c(log, 3);
    DWORD ca = 0, cb = 0, cc = 0;
    ASSERT_EQ(point->Advise(&a, &ca), S_OK);
    ASSERT_EQ(point->Advise(&b, &cb), S_OK);
    ASSERT_EQ(point->Advise(&c, &cc), S_OK);

    IEnumConnections* connections = nullptr;
    ASSERT_EQ(point->EnumConnections(&connections), S_OK);
    CONNECTDATA data[4];
    ULONG fetched = 0;
    EXPECT_EQ(connections->Next(4, data, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 3u);
    for (ULONG i = 0; i < fetched; ++i)
        data[i].pUnk->Release();
    connections->Release();

    EXPECT_EQ(point->Unadvise(cb), S_OK);
    EXPECT_EQ(point->Unadvise(cb), CONNECT_E_NOCONNECTION);

    auto* source = static_cast<Source*>(static_cast<ConnectionPointContainerImpl*>(container));
    source->events->Fire(2, {BstrVariant(L"name"), I4Variant(4), I4Variant(0)});
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].first, 1);
    EXPECT_EQ(log[1].first, 3);
    EXPECT_EQ(log[0].second.id, 2);
    EXPECT_EQ(log[0].second.args, (std::vector<std::wstring>{L"0", L"4", L"name"}));

    point->Release();
    EXPECT_EQ(container->Release(), 0u);
    // the last release drops the sinks
    EXPECT_EQ(a.refs, 0u);
    EXPECT_EQ(c.refs, 0u);
}

// A client-side sink of kEventsIid from a library that is not registered: it connects, but no
// event reaches its handler without the declaration.
class ClientSink : public DispEventSink {
public:
    // {6C3E4F1A-0D5B-4E52-9B11-2A7E3D8C9F02}
    ClientSink()
        : DispEventSink(7, kEventsIid, {0x6c3e4f1a, 0x0d5b, 0x4e52, {0x9b, 0x11, 0x2a, 0x7e, 0x3d, 0x8c, 0x9f, 0x02}}, 1, 0)
    {
    }
    int events = 0;

protected:
    HRESULT OnEvent(DISPID, VARIANT*, UINT) override { return ++events, S_OK; }
};

TEST(ComFramework, DispEventSinkAdvisesAndUnadvisesWithItsCookies)
{
    IConnectionPointContainer* container = nullptr;
    ASSERT_EQ(ComObject<Source>::Create(nullptr, IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)), S_OK);
    ClientSink sink;
    EXPECT_EQ(sink.Cookie(), DispEventSink::kNotAdvised);
    EXPECT_EQ(sink.SinkId(), 7u);
    ASSERT_EQ(sink.DispEventAdvise(container), S_OK);
    EXPECT_NE(sink.Cookie(), DispEventSink::kNotAdvised);
    EXPECT_NE(sink.Cookie(), DispEventSink::kUnadvised);

    auto* source = static_cast<Source*>(static_cast<ConnectionPointContainerImpl*>(container));
    source->events->Fire(1, {I4Variant(4)});
    EXPECT_EQ(sink.events, 0); // the library is not registered: nothing is guessed
    DISPPARAMS none{};
    EXPECT_EQ(sink.Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, nullptr, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);

    EXPECT_EQ(sink.DispEventUnadvise(container), S_OK);
    EXPECT_EQ(sink.Cookie(), DispEventSink::kUnadvised);
    source->events->Fire(1, {I4Variant(4)});
    EXPECT_EQ(sink.DispEventAdvise(nullptr), E_POINTER);
    EXPECT_EQ(container->Release(), 0u);
}

TEST(ComFramework, AggregationHandsOutTheInnerUnknownAndDelegates)
{
    struct Outer : IUnknown {
        STDMETHODIMP QueryInterface(REFIID, void** o) override { *o = nullptr; return E_NOINTERFACE; }
        STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
        STDMETHODIMP_(ULONG) Release() override { return --refs; }
        ULONG refs = 1;
    } outer;
    void* object = nullptr;
    EXPECT_EQ(ComObject<Source>::Create(&outer, IID_IConnectionPointContainer, &object), CLASS_E_NOAGGREGATION);
    LONG before = Module::Instance().LockCount();
    IUnknown* inner = nullptr;
    ASSERT_EQ(ComObject<Source>::Create(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
    EXPECT_EQ(Module::Instance().LockCount(), before + 1);
    IConnectionPointContainer* container = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)), S_OK);
    // the interface counts on the outer object
    EXPECT_EQ(outer.refs, 2u);
    container->Release();
    EXPECT_EQ(outer.refs, 1u);
    EXPECT_EQ(inner->Release(), 0u);
    EXPECT_EQ(Module::Instance().LockCount(), before);
}

TEST(ComFramework, ScriptsWriteAndRemoveKeys)
{
    const wchar_t* text = LR"(HKCU { NoRemove Software { ForceRemove VltAtlTest = s 'top' {
        Kept = s 'x' { val N = d 7 } } NoRemove VltAtlKeep { Child = s 'c' } } })";
    RegistryScript script;
    std::wstring error;
    ASSERT_TRUE(ParseRegistryScript(text, {}, script, error));
    ASSERT_EQ(ApplyRegistryScript(script, true), ERROR_SUCCESS);
    DWORD n = 0, size = sizeof n;
    EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, L"Software\\VltAtlTest\\Kept", L"N", RRF_RT_REG_DWORD, nullptr, &n, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(n, 7u);
    wchar_t value[32] = {};
    size = sizeof value;
    EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, L"Software\\VltAtlTest", nullptr, RRF_RT_REG_SZ, nullptr, value, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(value), L"top");

    ASSERT_EQ(ApplyRegistryScript(script, false), ERROR_SUCCESS);
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\VltAtlTest", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    // NoRemove keeps the key but its sub-keys go
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\VltAtlKeep", 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\VltAtlKeep\\Child", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\VltAtlKeep");
    // undoing twice is harmless
    EXPECT_EQ(ApplyRegistryScript(script, false), ERROR_SUCCESS);
}

TEST(ComFramework, SafeArrayBytesRoundTrip)
{
    SAFEARRAY* array = nullptr;
    ASSERT_EQ(SafeArrayFromBytes({1, 2, 3, 4, 5, 6}, &array), S_OK);
    std::vector<uint8_t> back;
    EXPECT_EQ(BytesFromSafeArray(array, back), S_OK);
    EXPECT_EQ(back, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    SafeArrayDestroy(array);
    SAFEARRAY* words = SafeArrayCreateVector(VT_I4, 0, 2);
    EXPECT_EQ(BytesFromSafeArray(words, back), E_INVALIDARG);
    SafeArrayDestroy(words);
    EXPECT_EQ(BytesFromSafeArray(nullptr, back), E_POINTER);
}

TEST(DataObjectParts, OneFormatEnumeratorAndAdviseHolderBeforeUse)
{
    const FORMATETC hdrop = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    IEnumFORMATETC* formats = nullptr;
    ASSERT_EQ(CreateSingleFormatEnumerator(hdrop, &formats), S_OK);
    FORMATETC got[2] = {};
    ULONG fetched = 9;
    EXPECT_EQ(formats->Next(2, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(got[0].cfFormat, CF_HDROP);
    EXPECT_EQ(got[0].tymed, DWORD(TYMED_HGLOBAL));
    EXPECT_EQ(formats->Next(1, got, nullptr), S_FALSE);
    IEnumFORMATETC* copy = nullptr;
    ASSERT_EQ(formats->Clone(&copy), S_OK);
    EXPECT_EQ(copy->Next(1, got, nullptr), S_FALSE); // a clone keeps the position
    EXPECT_EQ(formats->Reset(), S_OK);
    EXPECT_EQ(formats->Skip(2), S_FALSE);
    EXPECT_EQ(formats->Reset(), S_OK);
    EXPECT_EQ(formats->Next(1, got, nullptr), S_OK);
    EXPECT_EQ(copy->Release(), 0u);
    EXPECT_EQ(formats->Release(), 0u);

    DataAdviseHolder holder;
    EXPECT_EQ(holder.Unadvise(1), OLE_E_NOCONNECTION);
    EXPECT_EQ(holder.EnumAdvise(nullptr), E_POINTER);
    IEnumSTATDATA* advises = reinterpret_cast<IEnumSTATDATA*>(1);
    EXPECT_EQ(holder.EnumAdvise(&advises), E_FAIL);
    EXPECT_EQ(advises, nullptr);
}

} // namespace
} // namespace atl
