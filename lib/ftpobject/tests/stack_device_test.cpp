// Devices served by BtStackService.exe in another process: a client made through COM reaches
// the default phone's folder service over the stack stand-in's RFCOMM channel, and this
// process's own server through a device that relays its File Transfer channel back to the PC.

#include "btcoreapi/btcore_seam.h"
#include "client_fixture.h"
#include "server_fixture.h"
#include "obex_file_lib.h"
#include "testing/dll_export.h"
#include "testing/stack_service.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ftp::testing {
namespace {

using Events = std::vector<std::string>;

const uint8_t kPhone[6] = {0x01, 0x71, 0xDA, 0x7D, 0x1A, 0x00};

using testing_support::Export;

TEST(StackDevice, BrowseGetAndPutOnTheDefaultPhoneThroughBtStackService)
{
    testing_support::TempFolder worldFolder("world"), transferFolder("transfer");
    const std::wstring world = worldFolder.Path().wstring();
    // a copy, so that a put changes only the copy
    ASSERT_FALSE(testing_support::CopyDefaultWorld(worldFolder.Path()).empty());
    testing_support::StackServiceProcess service(L"ftp", L"--scenario \"" + world + L"\\default.scenario\"");
    ASSERT_TRUE(service.Serving()) << "BtStackService.exe did not serve its pipe";
    SetEnvironmentVariableW(L"VLT_STACK_PIPE", service.Pipe().c_str());

    // the application starts the stack; FtpObject and ObexFileLib use it
    HMODULE core = LoadLibraryW(L"BtCoreApi.dll");
    ASSERT_NE(core, nullptr);
    auto startupStack = Export<uint16_t (*)()>(core, "BT_Startup");
    auto cleanupStack = Export<uint16_t (*)()>(core, "BT_Cleanup");
    auto addDevice = Export<uint16_t (*)(const uint8_t*, uint32_t, uint32_t*)>(core, "BTDDB_AddDevice");
    ASSERT_TRUE(startupStack && cleanupStack && addDevice);
    ASSERT_EQ(startupStack(), 0);
    // no configured peer for the phone's handle: the default route is RFCOMM
    uint32_t handle = 0;
    const uint16_t added = addDevice(kPhone, 0, &handle);
    ASSERT_TRUE(added == 0 || added == 33) << added;
    HMODULE obex = LoadLibraryW(L"ObexFileLib.dll");
    auto setPeer = Export<decltype(&ObexStandIn_SetPeer)>(obex, MAKEINTRESOURCEA(ORD_ObexStandIn_SetPeer));
    ASSERT_NE(setPeer, nullptr);
    setPeer(handle, nullptr);

    const std::wstring dll = L"\"" + ModulePath() + L"\"";
    ASSERT_EQ(Regsvr32(dll), 0u);
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    IBtFxClient* client = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_BtFxClient, nullptr, CLSCTX_INPROC_SERVER, IID_IBtFxClient,
                               reinterpret_cast<void**>(&client)),
              S_OK);
    EventLog log;
    IConnectionPointContainer* container = nullptr;
    ASSERT_EQ(client->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)), S_OK);
    IConnectionPoint* point = nullptr;
    ASSERT_EQ(container->FindConnectionPoint(DIID__IBtFxClientEvents, &point), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(&log, &cookie), S_OK);

    const std::wstring transfer = transferFolder.Path().wstring();
    atl::Bstr directory(transfer);
    ASSERT_EQ(client->put_TransferDirectory(directory.Get()), S_OK);
    SAFEARRAY* address = nullptr;
    atl::SafeArrayFromBytes(std::vector<uint8_t>(kPhone, kPhone + 6), &address);
    ASSERT_EQ(client->Connect(&address), S_OK);
    SafeArrayDestroy(address);
    ASSERT_TRUE(log.WaitFor("Complete(Index_c.xml,4,0)"));
    EXPECT_EQ(log.Take(), (Events{"Status(0)", "Complete(<empty>,3,6)", "Complete(Index_c.xml,4,0)"}));

    std::vector<std::wstring> names;
    FTFileInfo info{};
    for (HRESULT hr = client->GetFirstFileInfo(&info); hr == S_OK; hr = client->GetNextFileInfo(&info)) {
        names.push_back(info.displayName);
        SysFreeString(info.displayName);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Pictures", L"notes.txt", L"readme.txt"}));

    atl::Bstr readme(L"readme.txt");
    ASSERT_EQ(client->GetFile(readme.Get()), S_OK);
    ASSERT_TRUE(log.WaitFor("Complete(readme.txt,1,0)"));
    EXPECT_EQ(log.Take(), (Events{"Complete(readme.txt,1,0)"}));
    EXPECT_EQ(ReadFile(transfer + L"\\readme.txt"), "Hello from the Phone.\n");

    // larger than one RFCOMM frame and one OBEX packet
    const std::string sent(9000, 'v');
    WriteFile(transfer + L"\\photo.jpg", sent);
    atl::Bstr photo(L"photo.jpg");
    ASSERT_EQ(client->SendFile(photo.Get()), S_OK);
    ASSERT_TRUE(log.WaitFor("Complete(Index_c.xml,4,0)"));
    EXPECT_EQ(log.Take(), (Events{"Complete(photo.jpg,0,6)", "Complete(Index_c.xml,4,0)"}));
    EXPECT_EQ(ReadFile(world + L"\\phone-files\\photo.jpg"), sent);

    ASSERT_EQ(client->Disconnect(), S_OK);
    EXPECT_TRUE(log.WaitFor("Status(3)"));
    point->Unadvise(cookie);
    point->Release();
    container->Release();
    client->Release();
    CoUninitialize();
    EXPECT_EQ(Regsvr32(L"/u " + dll), 0u);

    cleanupStack();
    SetEnvironmentVariableW(L"VLT_STACK_PIPE", nullptr);
}

// A laptop whose File Transfer channel leads back to the PC's own server.
const uint8_t kLaptop[6] = {0x05, 0x71, 0xDA, 0x7D, 0x1A, 0x00};
const char kRelayWorld[] = "[device]\naddress = 00:1A:7D:DA:71:05\nname = Laptop\nclass = 0x3E010C\n"
                           "services = 0x1106\npairing = accept\nservice = 0x1106 relay-to-pc\n";

TEST(StackDevice, BtFxClientReachesBtFxServerThroughARelayingDevice)
{
    testing_support::TempFolder worldFolder("relay-world"), transferFolder("relay-transfer");
    const std::wstring world = worldFolder.Path().wstring(), transfer = transferFolder.Path().wstring();
    WriteFile(world + L"\\relay.scenario", kRelayWorld);
    testing_support::StackServiceProcess service(L"relay", L"--scenario \"" + world + L"\\relay.scenario\"");
    ASSERT_TRUE(service.Serving()) << "BtStackService.exe did not serve its pipe";
    SetEnvironmentVariableW(L"VLT_STACK_PIPE", service.Pipe().c_str());
    struct PipeReset {
        ~PipeReset() { SetEnvironmentVariableW(L"VLT_STACK_PIPE", nullptr); }
    } pipeReset;

    // the application starts the stack; the server listens on RFCOMM where its pipe is served
    HMODULE core = LoadLibraryW(L"BtCoreApi.dll");
    ASSERT_NE(core, nullptr);
    auto startupStack = Export<uint16_t (*)()>(core, "BT_Startup");
    auto cleanupStack = Export<uint16_t (*)()>(core, "BT_Cleanup");
    auto addDevice = Export<uint16_t (*)(const uint8_t*, uint32_t, uint32_t*)>(core, "BTDDB_AddDevice");
    ASSERT_TRUE(startupStack && cleanupStack && addDevice);
    ASSERT_EQ(startupStack(), 0);
    struct StackCleanup {
        uint16_t (*cleanup)();
        ~StackCleanup() { cleanup(); }
    } stackCleanup{cleanupStack};
    uint32_t handle = 0;
    const uint16_t added = addDevice(kLaptop, 0, &handle);
    ASSERT_TRUE(added == 0 || added == 33) << added;
    HMODULE obex = LoadLibraryW(L"ObexFileLib.dll");
    auto setPeer = Export<decltype(&ObexStandIn_SetPeer)>(obex, MAKEINTRESOURCEA(ORD_ObexStandIn_SetPeer));
    ASSERT_NE(setPeer, nullptr);
    setPeer(handle, nullptr);

    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    {
        ServerFixture server;
        const auto docs = server.top.Path() / "docs";
        ASSERT_EQ(server.Share(docs, L"Docs", 0x77), 1);
        ASSERT_EQ(server.Share(server.top.Path() / "music", L"Music", 0x77), 2); // two: a root of shares
        WriteFile((docs / "a.txt").wstring(), "served by the PC");
        ASSERT_EQ(server.server->StartServer(), S_OK);

        ClientFixture f;
        SetAddDeviceForTests(nullptr); // the device database's own handle, through BtCoreApi
        atl::Bstr directory(transfer);
        ASSERT_EQ(f.client->put_TransferDirectory(directory.Get()), S_OK);
        SAFEARRAY* address = nullptr;
        atl::SafeArrayFromBytes(std::vector<uint8_t>(kLaptop, kLaptop + 6), &address);
        ASSERT_EQ(f.client->Connect(&address), S_OK);
        SafeArrayDestroy(address);
        ASSERT_TRUE(f.log.WaitFor("Complete(Index_c.xml,4,0)"));
        EXPECT_EQ(f.log.Take(), (Events{"Status(0)", "Complete(<empty>,3,6)", "Complete(Index_c.xml,4,0)"}));
        EXPECT_EQ(f.Names(), (std::vector<std::wstring>{L"Docs", L"Music"}));

        atl::Bstr into(L"\\Docs");
        ASSERT_EQ(f.client->SetCurrentFolder(into.Get()), S_OK);
        ASSERT_TRUE(f.log.WaitFor("Complete(Index_c.xml,4,0)"));
        f.log.Take();
        EXPECT_EQ(f.Names(), (std::vector<std::wstring>{L"..", L"a.txt"}));

        atl::Bstr a(L"a.txt");
        ASSERT_EQ(f.client->GetFile(a.Get()), S_OK);
        ASSERT_TRUE(f.log.WaitFor("Complete(a.txt,1,0)"));
        f.log.Take();
        EXPECT_EQ(ReadFile(transfer + L"\\a.txt"), "served by the PC");

        // larger than one RFCOMM frame and one OBEX packet
        const std::string sent(9000, 'v');
        WriteFile(transfer + L"\\photo.jpg", sent);
        atl::Bstr photo(L"photo.jpg");
        ASSERT_EQ(f.client->SendFile(photo.Get()), S_OK);
        ASSERT_TRUE(f.log.WaitFor("Complete(Index_c.xml,4,0)"));
        EXPECT_EQ(f.log.Take(), (Events{"Complete(photo.jpg,0,6)", "Complete(Index_c.xml,4,0)"}));
        EXPECT_EQ(ReadFile((docs / "photo.jpg").wstring()), sent);

        ASSERT_EQ(f.client->DeleteFile(a.Get()), S_OK);
        ASSERT_TRUE(f.log.WaitFor("Complete(Index_c.xml,4,0)"));
        EXPECT_EQ(f.log.Take(), (Events{"Complete(a.txt,2,6)", "Complete(Index_c.xml,4,0)"}));
        EXPECT_FALSE(std::filesystem::exists(docs / "a.txt"));

        ASSERT_EQ(f.client->Disconnect(), S_OK);
        EXPECT_TRUE(f.log.WaitFor("Status(3)"));
        EXPECT_TRUE(server.log.WaitFor("Complete(photo.jpg,0)"));
    }
    CoUninitialize();
}

} // namespace
} // namespace ftp::testing
