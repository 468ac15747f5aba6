#include "PushObject_h.h"

#include "testing/com_registration.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using testing_support::ClassesRootKeyExists;
using testing_support::ClassesRootValue;
using testing_support::InSingleThreadedApartment;
using testing_support::Regsvr32;

const wchar_t kClsid[] = L"{5419E12D-CF7B-48D2-A4E0-B0EF2879F111}";
const wchar_t kLibid[] = L"{D8214986-D940-4275-8C7F-AF4303226D63}";

std::wstring BesideTests(const wchar_t* name)
{
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring path = exe;
    return path.substr(0, path.rfind(L'\\') + 1) + name;
}

TEST(Registration, Regsvr32WritesTheKeysAndTheObjectDispatchesThroughItsTypeLibrary)
{
    const std::wstring module = BesideTests(L"PushObject.dll");
    const std::wstring dll = L"\"" + module + L"\"";
    ASSERT_EQ(Regsvr32(dll), 0u);
    const std::wstring clsid = std::wstring(L"CLSID\\") + kClsid;
    const struct { std::wstring key; const wchar_t* name; std::wstring want; } kValues[] = {
        {clsid, nullptr, L"ObjectPush Class"},
        {clsid + L"\\ProgID", nullptr, L"PushObject.ObjectPush.1"},
        {clsid + L"\\VersionIndependentProgID", nullptr, L"PushObject.ObjectPush"},
        {clsid + L"\\InprocServer32", nullptr, module},
        {clsid + L"\\InprocServer32", L"ThreadingModel", L"Free"},
        {clsid + L"\\TypeLib", nullptr, kLibid},
        {L"PushObject.ObjectPush.1", nullptr, L"ObjectPush Class"},
        {L"PushObject.ObjectPush.1\\CLSID", nullptr, kClsid},
        {L"PushObject.ObjectPush", nullptr, L"ObjectPush Class"},
        {L"PushObject.ObjectPush\\CLSID", nullptr, kClsid},
        {L"PushObject.ObjectPush\\CurVer", nullptr, L"PushObject.ObjectPush.1"},
    };
    for (const auto& v : kValues) {
        SCOPED_TRACE(std::string(v.key.begin(), v.key.end()));
        EXPECT_EQ(ClassesRootValue(v.key, v.name), v.want);
    }
    EXPECT_TRUE(ClassesRootKeyExists(clsid + L"\\Programmable"));
    EXPECT_TRUE(ClassesRootKeyExists(std::wstring(L"TypeLib\\") + kLibid + L"\\1.1"));

    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    IObjectPush* push = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_ObjectPush, nullptr, CLSCTX_INPROC_SERVER, IID_IObjectPush,
                               reinterpret_cast<void**>(&push)),
              S_OK);
    const struct { const wchar_t* name; DISPID id; } kIds[] = {
        {L"BTInboxPath", 1}, {L"PutObject", 2}, {L"GetObject", 3}, {L"AbortTransfer", 4}, {L"DovCardExchange", 5},
        {L"Initialize", 6}, {L"DefaultvCard", 7}, {L"GetvCard", 8}, {L"ServerAddress", 9},
    };
    for (const auto& k : kIds) {
        DISPID id = 0;
        LPOLESTR name = const_cast<LPOLESTR>(k.name);
        EXPECT_EQ(push->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id), S_OK);
        EXPECT_EQ(id, k.id);
    }
    DISPPARAMS none{};
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(push->Invoke(1, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
    ASSERT_EQ(result.vt, VT_BSTR);
    EXPECT_EQ(std::wstring(result.bstrVal), L"c:\\btinbox");
    VariantClear(&result);
    push->Release();
    CoFreeUnusedLibraries();
    CoUninitialize();

    ASSERT_EQ(Regsvr32(L"/u " + dll), 0u);
    EXPECT_FALSE(ClassesRootKeyExists(clsid));
    EXPECT_FALSE(ClassesRootKeyExists(L"PushObject.ObjectPush.1"));
    EXPECT_FALSE(ClassesRootKeyExists(L"PushObject.ObjectPush"));
    EXPECT_TRUE(ClassesRootKeyExists(L"CLSID"));
}

// The main window's thread is a single-threaded apartment: it reaches the free-threaded object
// through a proxy, which the typelib marshaler builds from the library it looks up for LCID 0.
TEST(Registration, ASingleThreadedApartmentCallsTheObjectThroughAProxy)
{
    const std::wstring dll = L"\"" + BesideTests(L"PushObject.dll") + L"\"";
    ASSERT_EQ(Regsvr32(dll), 0u);
    const std::wstring library = std::wstring(L"TypeLib\\") + kLibid;
    EXPECT_TRUE(ClassesRootKeyExists(library + L"\\1.1\\409"));
    EXPECT_TRUE(ClassesRootKeyExists(library + L"\\1.1\\0"));

    HRESULT created = E_FAIL, asked = E_FAIL, called = E_FAIL;
    std::wstring inbox;
    InSingleThreadedApartment([&] {
        IUnknown* unknown = nullptr;
        created = CoCreateInstance(CLSID_ObjectPush, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                   reinterpret_cast<void**>(&unknown));
        if (FAILED(created))
            return;
        IObjectPush* push = nullptr;
        asked = unknown->QueryInterface(IID_IObjectPush, reinterpret_cast<void**>(&push));
        if (SUCCEEDED(asked)) {
            BSTR value = nullptr;
            called = push->get_BTInboxPath(&value);
            inbox = value ? value : L"";
            SysFreeString(value);
            push->Release();
        }
        unknown->Release();
        CoFreeUnusedLibraries();
    });
    EXPECT_EQ(created, S_OK);
    EXPECT_EQ(asked, S_OK);
    EXPECT_EQ(called, S_OK);
    EXPECT_EQ(inbox, L"c:\\btinbox");

    ASSERT_EQ(Regsvr32(L"/u " + dll), 0u);
    // its own version goes (a 1.0 registration an older copy left is not this one's)
    EXPECT_FALSE(ClassesRootKeyExists(library + L"\\1.1"));
}

// ObexPushLib's ordinals are imported at load time: without the library the object cannot
// load, and registering it fails without writing anything.
TEST(Registration, Regsvr32FailsCleanlyWithoutObexPushLib)
{
    testing_support::TempFolder alone("alone");
    std::filesystem::copy_file(BesideTests(L"PushObject.dll"), alone / "PushObject.dll");
    const std::wstring dll = L"\"" + (alone / "PushObject.dll").wstring() + L"\"";
    // the loader looks in the current folder too: make it one without the library
    wchar_t current[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, current);
    SetCurrentDirectoryW(alone.Path().wstring().c_str());
    DWORD code = Regsvr32(dll);
    SetCurrentDirectoryW(current);
    EXPECT_NE(code, 0u);
    EXPECT_FALSE(ClassesRootKeyExists(L"PushObject.ObjectPush"));
}

} // namespace
