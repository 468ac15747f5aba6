#include "FtpObject_h.h"
#include "client_fixture.h"

#include "testing/com_registration.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ftp::testing::ModulePath;
using ftp::testing::Regsvr32;

const wchar_t kClsidKey[] = L"CLSID\\{FAE74150-5B49-411A-9C28-1EA6624199D1}";

using testing_support::ClassesRootKeyExists;
using testing_support::ClassesRootValue;
using testing_support::InSingleThreadedApartment;

const wchar_t kLibraryKey[] = L"TypeLib\\{051A81AD-96C6-4CBD-BEE8-70767B74170C}";

TEST(Registration, Regsvr32WritesTheKeysAndTheClientIsCreatable)
{
    std::wstring dll = L"\"" + ModulePath() + L"\"";
    ASSERT_EQ(Regsvr32(dll), 0u);
    const std::wstring clsid = kClsidKey;
    const struct { std::wstring key; const wchar_t* name; std::wstring want; } kValues[] = {
        {clsid, nullptr, L"BtFxClient Class"},
        {clsid + L"\\ProgID", nullptr, L"FtpObject.BtFxClient.1"},
        {clsid + L"\\VersionIndependentProgID", nullptr, L"FtpObject.BtFxClient"},
        {clsid + L"\\InprocServer32", nullptr, ModulePath()},
        {clsid + L"\\InprocServer32", L"ThreadingModel", L"Free"},
        {clsid + L"\\TypeLib", nullptr, L"{051A81AD-96C6-4CBD-BEE8-70767B74170C}"},
        {L"FtpObject.BtFxClient.1", nullptr, L"BtFxClient Class"},
        {L"FtpObject.BtFxClient.1\\CLSID", nullptr, L"{FAE74150-5B49-411A-9C28-1EA6624199D1}"},
        {L"FtpObject.BtFxClient\\CLSID", nullptr, L"{FAE74150-5B49-411A-9C28-1EA6624199D1}"},
        {L"FtpObject.BtFxClient\\CurVer", nullptr, L"FtpObject.BtFxClient.1"},
    };
    for (const auto& v : kValues) {
        SCOPED_TRACE(std::string(v.key.begin(), v.key.end()));
        EXPECT_EQ(ClassesRootValue(v.key, v.name), v.want);
    }
    EXPECT_TRUE(ClassesRootKeyExists(clsid + L"\\Programmable"));
    // the server beside it
    const std::wstring server = L"CLSID\\{4D8F58AE-8FBB-4EA1-9F28-9FE6B693F6CA}";
    EXPECT_EQ(ClassesRootValue(server, nullptr), L"BtFxServer Class");
    EXPECT_EQ(ClassesRootValue(server + L"\\InprocServer32", nullptr), ModulePath());
    EXPECT_EQ(ClassesRootValue(server + L"\\InprocServer32", L"ThreadingModel"), L"Free");
    EXPECT_EQ(ClassesRootValue(L"FtpObject.BtFxServer\\CurVer", nullptr), L"FtpObject.BtFxServer.1");
    EXPECT_EQ(ClassesRootValue(L"FtpObject.BtFxServer.1\\CLSID", nullptr), L"{4D8F58AE-8FBB-4EA1-9F28-9FE6B693F6CA}");
    EXPECT_TRUE(ClassesRootKeyExists(L"TypeLib\\{051A81AD-96C6-4CBD-BEE8-70767B74170C}\\1.0"));

    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CLSID byProgId{};
    ASSERT_EQ(CLSIDFromProgID(L"FtpObject.BtFxClient", &byProgId), S_OK);
    EXPECT_TRUE(IsEqualCLSID(byProgId, CLSID_BtFxClient));
    const CLSID* both[] = {&byProgId, &CLSID_BtFxClient};
    for (const CLSID* clsidOf : both) {
        IBtFxClient* client = nullptr;
        ASSERT_EQ(CoCreateInstance(*clsidOf, nullptr, CLSCTX_ALL, IID_IBtFxClient, reinterpret_cast<void**>(&client)), S_OK);
        ISupportErrorInfo* errors = nullptr;
        ASSERT_EQ(client->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&errors)), S_OK);
        EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IBtFxClient), S_OK);
        EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
        errors->Release();
        // the dual interface dispatches through the embedded type library
        DISPID id = 0;
        LPOLESTR name = const_cast<LPOLESTR>(L"SetCurrentFolder");
        EXPECT_EQ(client->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id), S_OK);
        EXPECT_EQ(id, 1);
        DISPPARAMS none{};
        VARIANT result;
        VariantInit(&result);
        EXPECT_EQ(client->Invoke(9, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
        EXPECT_EQ(result.vt, VT_BSTR);
        VariantClear(&result);
        VARIANT path;
        VariantInit(&path);
        path.vt = VT_BSTR;
        path.bstrVal = SysAllocString(L"\\x");
        DISPPARAMS one{&path, nullptr, 1, 0};
        // not connected: the method's E_FAIL comes back as the exception's code
        EXCEPINFO exception{};
        EXPECT_EQ(client->Invoke(1, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &one, nullptr, &exception, nullptr),
                  DISP_E_EXCEPTION);
        EXPECT_EQ(exception.scode, E_FAIL);
        SysFreeString(exception.bstrSource);
        SysFreeString(exception.bstrDescription);
        SysFreeString(exception.bstrHelpFile);
        VariantClear(&path);
        client->Release();
    }
    CoFreeUnusedLibraries();
    CoUninitialize();

    ASSERT_EQ(Regsvr32(L"/u " + dll), 0u);
    EXPECT_FALSE(ClassesRootKeyExists(clsid));
    EXPECT_FALSE(ClassesRootKeyExists(L"FtpObject.BtFxClient.1"));
    EXPECT_FALSE(ClassesRootKeyExists(L"FtpObject.BtFxClient"));
    EXPECT_FALSE(ClassesRootKeyExists(L"TypeLib\\{051A81AD-96C6-4CBD-BEE8-70767B74170C}"));
    EXPECT_TRUE(ClassesRootKeyExists(L"CLSID"));
}

// The main window's thread is a single-threaded apartment: it reaches the free-threaded objects
// through proxies, which the typelib marshaler builds from the library it looks up for LCID 0.
TEST(Registration, ASingleThreadedApartmentCallsBothObjectsThroughProxies)
{
    std::wstring dll = L"\"" + ModulePath() + L"\"";
    ASSERT_EQ(Regsvr32(dll), 0u);
    const std::wstring version = std::wstring(kLibraryKey) + L"\\1.0";
    EXPECT_TRUE(ClassesRootKeyExists(version + L"\\409"));
    EXPECT_TRUE(ClassesRootKeyExists(version + L"\\0"));

    struct Step { HRESULT created = E_FAIL, asked = E_FAIL, called = E_FAIL; };
    Step client, server;
    long timeout = -1;
    InSingleThreadedApartment([&] {
        IUnknown* unknown = nullptr;
        client.created = CoCreateInstance(CLSID_BtFxClient, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                          reinterpret_cast<void**>(&unknown));
        if (SUCCEEDED(client.created)) {
            IBtFxClient* object = nullptr;
            client.asked = unknown->QueryInterface(IID_IBtFxClient, reinterpret_cast<void**>(&object));
            if (SUCCEEDED(client.asked)) {
                BSTR value = nullptr;
                client.called = object->get_TransferDirectory(&value);
                SysFreeString(value);
                object->Release();
            }
            unknown->Release();
        }
        server.created = CoCreateInstance(CLSID_BtFxServer, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                          reinterpret_cast<void**>(&unknown));
        if (SUCCEEDED(server.created)) {
            IBtFxServer* object = nullptr;
            server.asked = unknown->QueryInterface(IID_IBtFxServer, reinterpret_cast<void**>(&object));
            if (SUCCEEDED(server.asked)) {
                server.called = object->get_ConnectionTimeout(&timeout);
                object->Release();
            }
            unknown->Release();
        }
        CoFreeUnusedLibraries();
    });
    for (const Step* step : {&client, &server}) {
        EXPECT_EQ(step->created, S_OK);
        EXPECT_EQ(step->asked, S_OK);
        EXPECT_EQ(step->called, S_OK);
    }
    EXPECT_GE(timeout, 0);

    ASSERT_EQ(Regsvr32(L"/u " + dll), 0u);
    EXPECT_FALSE(ClassesRootKeyExists(kLibraryKey));
}

} // namespace
