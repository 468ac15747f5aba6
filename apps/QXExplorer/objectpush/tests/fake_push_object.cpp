/*
 * Stands in for the push object's COM class so that tests can script it and read back what was
 * called. Creating a FakePushObject resets g_world and registers g_factory; COM then creates
 * FakePush instances through that factory. Their methods write to g_world and take their results
 * from it, while PushWorld::Fire sends events the other way through g_events. All of this is
 * process-wide state without locking, so one FakePushObject should live at a time.
 */
#include "fake_push_object.h"

#include "atl/com_helpers.h"
#include "atl/com_object.h"
#include "atl/connection_point.h"

namespace optest {

namespace {

PushWorld g_world;
// Borrowed from the FakePush made last, and null when that one is gone; FinalConstruct and
// FinalRelease maintain it.
atl::ConnectionPoint* g_events = nullptr;

// Two hex digits per byte, so 01 02 03 04 05 06 becomes "010203040506". The buffer has room for 15
// bytes and the terminator, and a null array gives an empty text.
std::wstring AddressText(SAFEARRAY** array)
{
    std::vector<uint8_t> bytes;
    atl::BytesFromSafeArray(array ? *array : nullptr, bytes);
    wchar_t text[32] = L"";
    for (uint8_t b : bytes)
        swprintf(text + wcslen(text), 4, L"%02X", b);
    return text;
}

// Logs the call before looking up its result, so a call scripted to fail is recorded too. Results
// are keyed by the logged name, which for put_BTInboxPath is "Inbox".
HRESULT Logged(const std::wstring& method, const std::wstring& args)
{
    g_world.calls.push_back(method + L"(" + args + L")");
    auto found = g_world.results.find(method);
    return found == g_world.results.end() ? S_OK : found->second;
}

class FakePush : public atl::ObjectRootBase, public IObjectPush, public atl::ConnectionPointContainerImpl {
public:
    // The null entry ends the table. IDispatch is answered through IObjectPush, which derives from
    // it.
    static const atl::InterfaceEntry* Interfaces()
    {
        static const atl::InterfaceEntry entries[] = {
            {&IID_IObjectPush, atl::CastTo<FakePush, IObjectPush>},
            {&IID_IDispatch, atl::CastTo<FakePush, IObjectPush>},
            {&IID_IConnectionPointContainer, atl::CastTo<FakePush, IConnectionPointContainer>},
            {nullptr, nullptr}};
        return entries;
    }
    HRESULT FinalConstruct()
    {
        g_events = &AddConnectionPoint(DIID__IObjectPushEvents);
        return S_OK;
    }
    void FinalRelease()
    {
        // An older object may be released after a newer one was made; the comparison keeps it from
        // cutting off the newer one's events.
        if (g_events == PointFor(DIID__IObjectPushEvents))
            g_events = nullptr;
    }
    // The IDispatch part is left out, so callers must use the interface directly, not late
    // binding.
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }

    STDMETHODIMP get_BTInboxPath(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP put_BTInboxPath(BSTR path) override { return Logged(L"Inbox", atl::TextOf(path)); }
    STDMETHODIMP PutObject(SAFEARRAY** address, BSTR name, LONG temp) override
    {
        return Logged(L"PutObject", AddressText(address) + L"," + atl::TextOf(name) + L"," + std::to_wstring(temp));
    }
    STDMETHODIMP GetObject(LONG accept, BSTR name) override
    {
        return Logged(L"GetObject", std::to_wstring(accept) + L"," + atl::TextOf(name));
    }
    STDMETHODIMP AbortTransfer(BSTR name) override { return Logged(L"AbortTransfer", atl::TextOf(name)); }
    STDMETHODIMP DovCardExchange(SAFEARRAY**, BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP Initialize(LONG clientOnly) override { return Logged(L"Initialize", std::to_wstring(clientOnly)); }
    STDMETHODIMP get_DefaultvCard(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP put_DefaultvCard(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP GetvCard(SAFEARRAY** address, BSTR name) override
    {
        return Logged(L"GetvCard", AddressText(address) + L"," + atl::TextOf(name));
    }
    STDMETHODIMP get_ServerAddress(SAFEARRAY** address) override
    {
        return atl::SafeArrayFromBytes(g_world.serverAddress, address);
    }
    STDMETHODIMP AnswerFor(LONG request) override
    {
        // Kept apart from calls, so these requests do not show up in the text that Calls returns.
        g_world.answerFor.push_back(request);
        return S_OK;
    }
};

class Factory : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
            *object = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The factory is a static object and is not reference counted; the fixed counts keep it from
    // ever looking released, which is also why QueryInterface adds no reference.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        // Setting createFails to a failure code lets a test see how callers cope when the push
        // object cannot be created.
        if (FAILED(g_world.createFails)) {
            *object = nullptr;
            return g_world.createFails;
        }
        return atl::ComObject<FakePush>::Create(outer, iid, object);
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

Factory g_factory;

} // namespace

// Emptying the log lets a test call this once to discard the setup's calls and again to see just
// what followed.
std::wstring PushWorld::Calls()
{
    std::wstring joined;
    for (const auto& c : calls)
        joined += (joined.empty() ? L"" : L" ") + c;
    calls.clear();
    return joined;
}

// Builds the arguments by event: 1 carries name and done, 2 name, server and failed, 3 name, done,
// total and server. Values that do not belong to the event are ignored, and without a live object
// nothing is fired.
void PushWorld::Fire(DISPID id, const std::wstring& name, long done, long total, long server, long failed)
{
    if (!g_events)
        return;
    std::vector<VARIANT> args = {atl::BstrVariant(name)};
    if (id == 1)
        args.push_back(atl::I4Variant(done));
    if (id == 2) {
        args.push_back(atl::I4Variant(server));
        args.push_back(atl::I4Variant(failed));
    }
    if (id == 3) {
        args.push_back(atl::I4Variant(done));
        args.push_back(atl::I4Variant(total));
        args.push_back(atl::I4Variant(server));
    }
    g_events->Fire(id, args);
}

PushWorld& World() { return g_world; }

FakePushObject::FakePushObject()
{
    // Starts from a fresh world, so scripted results and logged calls from an earlier test do not
    // leak into this one.
    g_world = PushWorld();
    // COM must already be initialized on this thread. REGCLS_MULTIPLEUSE lets the one registration
    // serve repeated creations until the destructor revokes it by its cookie.
    CoRegisterClassObject(CLSID_ObjectPush, &g_factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_);
}

FakePushObject::~FakePushObject() { CoRevokeClassObject(cookie_); }

} // namespace optest
