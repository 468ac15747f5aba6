#include "atl/com_module.h"
#include "atl/com_object.h"
#include "atl/registry_script.h"
#include "text_convert.h"

#include <map>
#include <mutex>

namespace atl {

namespace {

// One factory object per class; its counts are the module's server locks.
class ClassFactory final : public IClassFactory {
public:
    explicit ClassFactory(CreateFunction create) : create_(create) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
            *object = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override
    {
        Module::Instance().Lock();
        return ULONG(InterlockedIncrement(&refs_));
    }
    STDMETHODIMP_(ULONG) Release() override
    {
        LONG left = InterlockedDecrement(&refs_);
        Module::Instance().Unlock();
        if (left == 0)
            delete this;
        return ULONG(left);
    }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        return create_(outer, iid, object);
    }
    STDMETHODIMP LockServer(BOOL lock) override
    {
        if (lock)
            Module::Instance().Lock();
        else
            Module::Instance().Unlock();
        return S_OK;
    }

private:
    CreateFunction create_;
    volatile LONG refs_ = 0;
};

std::mutex typeLock;
ITypeLib* typeLibrary = nullptr;
std::map<GUID, ITypeInfo*, bool (*)(const GUID&, const GUID&)> typeInfos(
    [](const GUID& a, const GUID& b) { return memcmp(&a, &b, sizeof a) < 0; });

} // namespace

Module& Module::Instance()
{
    static Module module;
    return module;
}

void Module::Init(HINSTANCE instance, const ClassEntry* classes, size_t count)
{
    instance_ = instance;
    classes_ = classes;
    count_ = count;
}

std::wstring Module::Path() const
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(instance_, path, MAX_PATH);
    return path;
}

void Module::Lock() { InterlockedIncrement(&locks_); }
void Module::Unlock() { InterlockedDecrement(&locks_); }

HRESULT Module::GetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    for (size_t i = 0; i < count_; ++i) {
        if (!IsEqualCLSID(clsid, *classes_[i].clsid))
            continue;
        auto* factory = new (std::nothrow) ClassFactory(classes_[i].create);
        if (!factory)
            return E_OUTOFMEMORY;
        factory->AddRef();
        HRESULT hr = factory->QueryInterface(iid, object);
        factory->Release();
        return hr;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT Module::RunScripts(bool isRegister)
{
    std::map<std::wstring, std::wstring> variables = variables_;
    variables[L"MODULE"] = Path();
    for (size_t i = 0; i < count_; ++i) {
        HRSRC found = FindResourceW(instance_, MAKEINTRESOURCEW(classes_[i].scriptResource), L"REGISTRY");
        HGLOBAL loaded = found ? LoadResource(instance_, found) : nullptr;
        const char* data = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
        if (!data)
            return HRESULT_FROM_WIN32(ERROR_RESOURCE_DATA_NOT_FOUND);
        DWORD size = SizeofResource(instance_, found);
        // scripts are stored as UTF-8 text
        const std::wstring source = text::Utf8ToWide(std::string_view(data, size));
        RegistryScript script;
        std::wstring error;
        if (!ParseRegistryScript(source, variables, script, error))
            return E_UNEXPECTED;
        LONG rc = ApplyRegistryScript(script, isRegister);
        if (rc != ERROR_SUCCESS)
            return HRESULT_FROM_WIN32(rc);
    }
    return S_OK;
}

// A server of custom interfaces only (no dispatch, no proxies) embeds no type library.
bool Module::HasTypeLibrary() const { return FindResourceW(instance_, MAKEINTRESOURCEW(1), L"TYPELIB") != nullptr; }

namespace {

// The key RegisterTypeLib writes for one locale: TypeLib\{libid}\major.minor\lcid\winNN
// (numbers in hex, as the system writes them).
std::wstring TypeLibLocaleKey(const TLIBATTR& attributes, LCID lcid)
{
    wchar_t libid[40] = {};
    StringFromGUID2(attributes.guid, libid, 40);
    const wchar_t* system = attributes.syskind == SYS_WIN64 ? L"win64" : attributes.syskind == SYS_WIN16 ? L"win16" : L"win32";
    wchar_t key[160];
    swprintf(key, 160, L"TypeLib\\%ls\\%x.%x\\%lx\\%ls", libid, unsigned(attributes.wMajorVerNum),
             unsigned(attributes.wMinorVerNum), static_cast<unsigned long>(lcid), system);
    return key;
}

HRESULT RegisterForNeutralLocale(const TLIBATTR& attributes, const std::wstring& path)
{
    const std::wstring key = TypeLibLocaleKey(attributes, LOCALE_NEUTRAL);
    HKEY opened = nullptr;
    LONG rc = RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &opened, nullptr);
    if (rc == ERROR_SUCCESS) {
        rc = RegSetValueExW(opened, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                            DWORD((path.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(opened);
    }
    return HRESULT_FROM_WIN32(rc);
}

} // namespace

HRESULT Module::RegisterServer(bool alsoNeutralLocale)
{
    HRESULT hr = RunScripts(true);
    if (FAILED(hr) || !HasTypeLibrary())
        return hr;
    ITypeLib* library = nullptr;
    std::wstring path = Path();
    hr = LoadTypeLibEx(path.c_str(), REGKIND_REGISTER, &library);
    if (!library)
        return hr;
    TLIBATTR* attributes = nullptr;
    if (SUCCEEDED(hr) && alsoNeutralLocale && SUCCEEDED(hr = library->GetLibAttr(&attributes))) {
        if (attributes->lcid != LOCALE_NEUTRAL)
            hr = RegisterForNeutralLocale(*attributes, path);
        library->ReleaseTLibAttr(attributes);
    }
    library->Release();
    return hr;
}

HRESULT Module::UnregisterServer(bool alsoNeutralLocale)
{
    ITypeLib* library = nullptr;
    std::wstring path = Path();
    HRESULT hr = HasTypeLibrary() ? LoadTypeLibEx(path.c_str(), REGKIND_NONE, &library) : E_FAIL;
    if (SUCCEEDED(hr)) {
        TLIBATTR* attributes = nullptr;
        if (SUCCEEDED(library->GetLibAttr(&attributes))) {
            // the neutral locale's entry first: the library's keys go with the last locale
            if (alsoNeutralLocale && attributes->lcid != LOCALE_NEUTRAL)
                UnRegisterTypeLib(attributes->guid, attributes->wMajorVerNum, attributes->wMinorVerNum,
                                  LOCALE_NEUTRAL, attributes->syskind);
            UnRegisterTypeLib(attributes->guid, attributes->wMajorVerNum, attributes->wMinorVerNum, attributes->lcid,
                              attributes->syskind);
            library->ReleaseTLibAttr(attributes);
        }
        library->Release();
    }
    return RunScripts(false);
}

HRESULT Module::LoadTypeLibrary(ITypeLib** library)
{
    if (!typeLibrary) {
        std::wstring path = Path();
        HRESULT hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &typeLibrary);
        if (FAILED(hr))
            return hr;
    }
    *library = typeLibrary;
    return S_OK;
}

HRESULT Module::GetTypeInfo(REFGUID guid, ITypeInfo** info)
{
    std::lock_guard<std::mutex> guard(typeLock);
    auto it = typeInfos.find(guid);
    if (it == typeInfos.end()) {
        ITypeLib* library = nullptr;
        HRESULT hr = LoadTypeLibrary(&library);
        if (FAILED(hr))
            return hr;
        ITypeInfo* found = nullptr;
        hr = library->GetTypeInfoOfGuid(guid, &found);
        if (FAILED(hr))
            return hr;
        it = typeInfos.emplace(guid, found).first;
    }
    *info = it->second;
    (*info)->AddRef();
    return S_OK;
}

} // namespace atl
