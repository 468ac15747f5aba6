#include "fake_fx_objects.h"

#include "atl/com_helpers.h"
#include "atl/com_object.h"

#include <new>

namespace fttest {

namespace {

FakeWorld g_world;

// The dispatch half of a dual interface: never called by the front end.
template <class Itf>
class NoDispatch : public Itf {
public:
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }
};

HRESULT Logged(const std::wstring& method, const std::wstring& arg = std::wstring(), bool hasArg = false)
{
    const std::wstring call = hasArg ? method + L"(" + arg + L")" : method;
    g_world.calls.push_back(call);
    const HRESULT hr = g_world.Result(method, call);
    if (g_world.onCall)
        g_world.onCall(call);
    return hr;
}

class FakeClient : public atl::ObjectRootBase, public NoDispatch<IBtFxClient>, public atl::ConnectionPointContainerImpl {
public:
    static const atl::InterfaceEntry* Interfaces()
    {
        static const atl::InterfaceEntry entries[] = {
            {&IID_IBtFxClient, atl::CastTo<FakeClient, IBtFxClient>},
            {&IID_IDispatch, atl::CastTo<FakeClient, IBtFxClient>},
            {&IID_IConnectionPointContainer, atl::CastTo<FakeClient, IConnectionPointContainer>},
            {nullptr, nullptr}};
        return entries;
    }
    HRESULT FinalConstruct()
    {
        if (!g_world.noEvents[L"client"])
            AddConnectionPoint(DIID__IBtFxClientEvents);
        return S_OK;
    }
    STDMETHODIMP SetCurrentFolder(BSTR path) override { return Logged(L"SetCurrentFolder", atl::TextOf(path), true); }
    STDMETHODIMP GetFirstFileInfo(FTFileInfo* info) override
    {
        g_world.walk = 0;
        HRESULT hr = Logged(L"GetFirstFileInfo");
        return FAILED(hr) ? hr : Next(info);
    }
    STDMETHODIMP GetNextFileInfo(FTFileInfo* info) override { return Next(info); }
    STDMETHODIMP CreateFolder(BSTR name) override { return Logged(L"CreateFolder", atl::TextOf(name), true); }
    STDMETHODIMP DeleteFile(BSTR name) override { return Logged(L"DeleteFile", atl::TextOf(name), true); }
    STDMETHODIMP GetFile(BSTR name) override { return Logged(L"GetFile", atl::TextOf(name), true); }
    STDMETHODIMP SendFile(BSTR name) override { return Logged(L"SendFile", atl::TextOf(name), true); }
    STDMETHODIMP AbortTransfer() override { return Logged(L"AbortTransfer"); }
    STDMETHODIMP get_TransferDirectory(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP put_TransferDirectory(BSTR path) override
    {
        return Logged(L"TransferDirectory", atl::TextOf(path), true);
    }
    STDMETHODIMP Connect(SAFEARRAY** address) override
    {
        std::vector<uint8_t> bytes;
        atl::BytesFromSafeArray(address ? *address : nullptr, bytes);
        wchar_t text[32] = L"";
        for (uint8_t b : bytes)
            swprintf(text + wcslen(text), 4, L"%02X", b);
        return Logged(L"Connect", text, true);
    }
    STDMETHODIMP Disconnect() override { return Logged(L"Disconnect"); }

private:
    HRESULT Next(FTFileInfo* info)
    {
        if (g_world.walk >= g_world.listing.size())
            return E_FAIL;
        const ListedEntry& e = g_world.listing[g_world.walk++];
        info->displayName = SysAllocString(e.name.c_str());
        info->attribs = e.attributes;
        info->date = e.date;
        info->time = e.time;
        info->size = e.size;
        return S_OK;
    }
};

class FakeServer : public atl::ObjectRootBase, public NoDispatch<IBtFxServer>, public atl::ConnectionPointContainerImpl {
public:
    static const atl::InterfaceEntry* Interfaces()
    {
        static const atl::InterfaceEntry entries[] = {
            {&IID_IBtFxServer, atl::CastTo<FakeServer, IBtFxServer>},
            {&IID_IDispatch, atl::CastTo<FakeServer, IBtFxServer>},
            {&IID_IConnectionPointContainer, atl::CastTo<FakeServer, IConnectionPointContainer>},
            {nullptr, nullptr}};
        return entries;
    }
    HRESULT FinalConstruct()
    {
        if (!g_world.noEvents[L"server"])
            AddConnectionPoint(DIID__IBtFxServerEvents);
        return S_OK;
    }
    STDMETHODIMP ShareFolder(BSTR path, BSTR name, long flags, long* handle) override
    {
        *handle = 0;
        return Logged(L"ShareFolder", atl::TextOf(name) + L"," + std::to_wstring(flags), true);
    }
    STDMETHODIMP RemoveShare(long) override { return Logged(L"RemoveShare"); }
    STDMETHODIMP GetFirstSharedFolder(long* handle) override
    {
        *handle = 0;
        return Logged(L"GetFirstSharedFolder");
    }
    STDMETHODIMP GetNextSharedFolder(long*) override { return E_NOTIMPL; }
    STDMETHODIMP GetSharedFolderInfo(long, FTShareFolderInfo*) override { return E_NOTIMPL; }
    STDMETHODIMP SetSharedFolderInfo(long, BSTR, BSTR, long) override { return E_NOTIMPL; }
    STDMETHODIMP StartServer() override { return Logged(L"StartServer"); }
    STDMETHODIMP StopServer() override { return Logged(L"StopServer"); }
    STDMETHODIMP AbortTransfer() override { return Logged(L"ServerAbort"); }
    STDMETHODIMP ApproveTransfer(long approve) override { return Logged(L"Approve", std::to_wstring(approve), true); }
    STDMETHODIMP get_ConnectionTimeout(long*) override { return E_NOTIMPL; }
    STDMETHODIMP put_ConnectionTimeout(long) override { return S_OK; }
    STDMETHODIMP get_ServerAddress(SAFEARRAY** address) override
    {
        return atl::SafeArrayFromBytes(g_world.serverAddress, address);
    }
};

template <class T>
class Factory : public IClassFactory {
public:
    explicit Factory(const wchar_t* which) : which_(which) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
            *object = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        auto failed = g_world.createFails.find(which_);
        if (failed != g_world.createFails.end()) {
            *object = nullptr;
            return failed->second;
        }
        return atl::ComObject<T>::Create(outer, iid, object);
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }

private:
    std::wstring which_;
};

Factory<FakeClient> g_clientFactory(L"client");
Factory<FakeServer> g_serverFactory(L"server");

} // namespace

HRESULT FakeWorld::Result(const std::wstring& method, const std::wstring& call)
{
    auto byCall = results.find(call);
    if (byCall != results.end())
        return byCall->second;
    auto byMethod = results.find(method);
    return byMethod != results.end() ? byMethod->second : S_OK;
}

std::wstring FakeWorld::Calls()
{
    std::wstring joined;
    for (const auto& c : calls)
        joined += (joined.empty() ? L"" : L" ") + c;
    calls.clear();
    return joined;
}

FakeWorld& World() { return g_world; }

FakeObjects::FakeObjects()
{
    g_world = FakeWorld();
    CoRegisterClassObject(CLSID_BtFxClient, &g_clientFactory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &clientCookie_);
    CoRegisterClassObject(CLSID_BtFxServer, &g_serverFactory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &serverCookie_);
}

FakeObjects::~FakeObjects()
{
    CoRevokeClassObject(clientCookie_);
    CoRevokeClassObject(serverCookie_);
}

} // namespace fttest
