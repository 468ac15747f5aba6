// The server worker over PimLink's own client and Outlook stores (the object model's stand-in,
// OutlookStandIn.dll, registered for the test): a store that cannot be made reaches the worker
// as E_FAIL through the exports, and the worker, with the program, goes on.

#include "sync/sync_api.h"

#include "device_records.h"
#include "pim_api.h"
#include "sync_context.h"
#include "sync_sessions.h"

#include "folders/data_folders.h"
#include "pimlink/pimlink_exports.h"
#include "testing/com_registration.h"
#include "testing/temp_folder.h"

#include <objbase.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <vector>

namespace {

using namespace irmc;

std::mutex g_lock;
std::condition_variable g_changed;
std::vector<int> g_events;
std::string g_templatePath;

// PimLink's exports, the inbox's favourite store Outlook's.
const PimApi kOutlookInbox{
    SetAbortFlag,
    [](int value) {
        SetIsClient(value);
        return value;
    },
    [](uint32_t itemType, int) { return itemType == ITEM_INBOX ? int(CLIENT_OUTLOOK) : 3; },
    [](int, char* buffer) {
        std::snprintf(buffer, 1024, "%s", g_templatePath.c_str());
        return 1;
    },
    InitPimLinkHandle,
    [] {},
    CreateClientInstanceHandle,
    DestroyClientInstanceHandle,
    QuerryInterfaceHandle,
    GetModifiedItem,
    SetModifiedItem,
    GetItemCount,
    UpdateTimestamp,
    ClearTheList,
    [] {},
    [] {},
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

std::wstring BinFolder()
{
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring path = exe;
    return path.substr(0, path.rfind(L'\\') + 1);
}

GoepServerEvent ServerEvent(uint8_t type, uint8_t operation, const std::string& name = "")
{
    GoepServerEvent event{};
    event.type = type;
    event.operation = operation;
    event.record = &Ctx().server_record;
    for (size_t i = 0; i < name.size() && i + 1 < GOEP_NAME_CHARS; ++i)
        event.name[i] = uint16_t(uint8_t(name[i]));
    return event;
}

void Queue(GoepServerEvent event) { ServerGoepCallback(reinterpret_cast<GoepEvent*>(&event)); }

bool WaitForEvent(int event, int times = 1)
{
    std::unique_lock<std::mutex> guard(g_lock);
    return g_changed.wait_for(guard, std::chrono::seconds(60), [&] {
        return std::count(g_events.begin(), g_events.end(), event) >= times;
    });
}

TEST(SyncOverOutlookStores, AStoreThatCannotBeMadeIsAFailureTheWorkerLivesThrough)
{
    const std::wstring standIn = L"\"" + BinFolder() + L"OutlookStandIn.dll\"";
    ASSERT_EQ(testing_support::Regsvr32(L" " + standIn), 0u);
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    testing_support::TempFolder folder("sync-outlook");
    g_templatePath = folder.Path().string();
    const std::filesystem::path storeFile = folder / "outlook.store";
    std::ofstream(storeFile, std::ios::binary) << "folder 6\nitem mail\nEntryID=M1\n"
                                                  "CreationTime=2024-01-02 09:00:00\n"
                                                  "LastModificationTime=2024-01-03 10:00:00\nend\n";
    SetEnvironmentVariableW(L"VLT_OUTLOOK_STORE", storeFile.wstring().c_str());
    SetPimApi(kOutlookInbox);

    // the phone's engine folder is this process's own; a store of this thread holds the
    // inbox's snapshot file there, so the worker's inbox store cannot open it
    const uint32_t pid = GetCurrentProcessId();
    const uint8_t address[6] = {0x5E, 0x17, uint8_t(pid), uint8_t(pid >> 8), uint8_t(pid >> 16), uint8_t(pid >> 24)};
    std::memcpy(Ctx().server_device.raw, address, sizeof address);
    ASSERT_EQ(InitPimLinkHandle(sync_address_text(address).c_str()), 1);
    SetIsClient(0);
    const std::wstring prefix = GetSaveFilePrefix();
    IClient* holder = nullptr;
    ASSERT_EQ(CreateClientInstanceHandle(CLIENT_OUTLOOK, &holder), 1);
    IOutLook* held = nullptr;
    ASSERT_EQ(QuerryInterfaceHandle(holder, ITEM_INBOX, &held), 0);
    ASSERT_NE(held, nullptr);

    sync_register_ClientHandler([](int event, const void*) {
        {
            std::lock_guard<std::mutex> guard(g_lock);
            g_events.push_back(event);
        }
        g_changed.notify_all();
    });
    init_profile();
    ASSERT_EQ(GOEP_OK, sync_register_client()); // the buffers
    Queue(ServerEvent(GOEP_EV_COMPLETE, GOEP_OP_CONNECT));
    ASSERT_TRUE(WaitForEvent(SYNC_SERVER_STARTED));
    EXPECT_EQ(1, Ctx().enabled_types[3]);
    // the inbox's change log: its store is asked for on the worker, which then takes the next
    // event (a second connect, reported again); a store that cannot be made is no empty store:
    // nothing is sent (the request is refused)
    Queue(ServerEvent(GOEP_EV_OBJECT_WANTED, GOEP_OP_GET, "telecom/msg/in/luid/0.log"));
    Queue(ServerEvent(GOEP_EV_COMPLETE, GOEP_OP_CONNECT));
    ASSERT_TRUE(WaitForEvent(SYNC_SERVER_STARTED, 2));
    {
        std::lock_guard<std::mutex> guard(Ctx().buffers);
        const std::string sent(reinterpret_cast<const char*>(Ctx().send_buffer.data()), Ctx().send_length);
        EXPECT_EQ(sent.find("Total-Records:"), std::string::npos) << sent;
    }
    Queue(ServerEvent(GOEP_EV_TRANSPORT_DOWN, GOEP_OP_NONE));
    ASSERT_TRUE(WaitForEvent(SYNC_SERVER_ENDED));
    // the export answers the same on this thread, and keeps nothing: once the file is free
    // the next request makes the store
    IClient* other = nullptr;
    ASSERT_EQ(CreateClientInstanceHandle(CLIENT_OUTLOOK, &other), 1);
    IOutLook* store = reinterpret_cast<IOutLook*>(1);
    EXPECT_EQ(QuerryInterfaceHandle(other, ITEM_INBOX, &store), int(PIM_E_FAIL));
    EXPECT_EQ(store, nullptr);
    EXPECT_EQ(DestroyClientInstanceHandle(holder), 1);
    EXPECT_EQ(QuerryInterfaceHandle(other, ITEM_INBOX, &store), 0);
    EXPECT_NE(store, nullptr);
    EXPECT_EQ(DestroyClientInstanceHandle(other), 1);

    deinit_profile(30000);
    sync_unregister_ClientHandler();
    sync_deregister_client();
    Ctx().done = 1;
    Ctx().session_active = 0;
    SetEnvironmentVariableW(L"VLT_OUTLOOK_STORE", nullptr);
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(prefix), error);
    CoUninitialize();
    testing_support::Regsvr32(L" /u " + standIn);
}

} // namespace
