#pragma once
// The module of an in-process COM server: its creatable classes, the object and lock count
// behind DllCanUnloadNow, class factories, registration from the module's registry scripts
// and its type library, and the type information that dual interfaces dispatch through.

#include <windows.h>
#include <oaidl.h>

#include <map>
#include <string>

namespace atl {

using CreateFunction = HRESULT (*)(IUnknown* outer, REFIID iid, void** object);

struct ClassEntry {
    const CLSID* clsid;
    CreateFunction create;
    UINT scriptResource; // the class's registry script: a resource of type "REGISTRY"
};

class Module {
public:
    static Module& Instance();

    // Called from DllMain on attach.
    void Init(HINSTANCE instance, const ClassEntry* classes, size_t count);
    HINSTANCE Handle() const { return instance_; }
    std::wstring Path() const;

    // Objects and server locks alive.
    void Lock();
    void Unlock();
    LONG LockCount() const { return locks_; }

    HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** object);
    HRESULT CanUnloadNow() const { return locks_ == 0 ? S_OK : S_FALSE; }
    // Runs every class's script (%MODULE% is this module's path, other names come from
    // SetScriptVariable) and registers or removes the type library embedded as resource
    // TYPELIB 1, when the module has one. With alsoNeutralLocale a library declared for a
    // specific locale is registered for the neutral locale (LCID 0) as well: the typelib
    // marshaler looks libraries up for LCID 0 and never finds one registered for 0x409 only.
    HRESULT RegisterServer(bool alsoNeutralLocale = false);
    HRESULT UnregisterServer(bool alsoNeutralLocale = false);
    void SetScriptVariable(const std::wstring& name, const std::wstring& value) { variables_[name] = value; }

    // Type information of an interface of the module's own type library.
    HRESULT GetTypeInfo(REFGUID guid, ITypeInfo** info);

private:
    HRESULT RunScripts(bool isRegister);
    bool HasTypeLibrary() const;
    HRESULT LoadTypeLibrary(ITypeLib** library);

    HINSTANCE instance_ = nullptr;
    const ClassEntry* classes_ = nullptr;
    size_t count_ = 0;
    volatile LONG locks_ = 0;
    std::map<std::wstring, std::wstring> variables_;
};

} // namespace atl
