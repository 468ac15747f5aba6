// The view's link to the main window on a recording view host: records as bytes, the search
// states, the status reactions and which records are taken from whom.
#include "btfolder/main_link.h"

#include "btfolder/resource_ids.h"
#include "fake_link_host.h"
#include "seams/clock.h"
#include "whole_file.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

using namespace btfolder;
using btfolder_test::FakeLinkHost;
using btfolder_test::kMain;
using btfolder_test::kPhoneAddress;
using btfolder_test::SentRecord;
namespace fs = std::filesystem;


// Gives each test a model with one device and one service, list items pointing at them, and a link
// wired to a recording host. module, host and doc are declared before link because link's
// initializer takes them. Tests change module and host directly and the link sees it. The device
// and service are handed to the model, so phone, ftp and both items must not be used once the
// model has dropped its devices.
struct LinkFixture : ::testing::Test {
    LinkFixture()
    {
        phone = new CDevice;
        phone->addressText = L"00:1A:7D:DA:71:13";
        phone->name = L"Phone";
        std::memcpy(phone->address, kPhoneAddress, 6);
        ftp = new CService(kPhoneAddress, 0x1106, L"OBEX File Transfer", L"File Transfer");
        phone->AddService(ftp);
        doc.AddDevice(phone);
        deviceItem.device = phone;
        deviceItem.itemType = 1;
        serviceItem.device = phone;
        serviceItem.service = ftp;
    }

    // Builds the record by hand, so that an error in the code that makes records cannot hide in
    // the expectation. The 208 bytes are 6 of address, 2 of service class with the low byte first,
    // and 100 text units of 2 bytes. Class 0x1106 becomes 06 11. A null address leaves zeros, and
    // text past 100 units is dropped.
    std::vector<uint8_t> Expected(const uint8_t* address, uint16_t serviceClass, const std::wstring& text)
    {
        std::vector<uint8_t> bytes(208, 0);
        if (address)
            std::memcpy(bytes.data(), address, 6);
        bytes[6] = uint8_t(serviceClass);
        bytes[7] = uint8_t(serviceClass >> 8);
        for (size_t i = 0; i < text.size() && i < 100; ++i) {
            bytes[8 + 2 * i] = uint8_t(text[i]);
            bytes[9 + 2 * i] = uint8_t(text[i] >> 8);
        }
        return bytes;
    }

    // Sends a status as its four bytes, low byte first. A smaller size gives a cut-off record and
    // another from a foreign sender. size must not go above 4, the length of the payload.
    void Status(uint32_t code, size_t size = 4, uintptr_t from = kMain)
    {
        const uint8_t payload[4] = {uint8_t(code), uint8_t(code >> 8), uint8_t(code >> 16), uint8_t(code >> 24)};
        link.OnCopyData(from, MWNOTIFY_STATUS, payload, size);
    }

    CQXExplorerDoc doc;
    CDevice* phone;
    CService* ftp;
    ListItemData deviceItem, serviceItem;
    LinkModuleState module{kMain};
    FakeLinkHost host;
    MainLink link{module, host, &doc};
};

TEST_F(LinkFixture, TriggersSendTheirRecordsAsBytes)
{
    struct Case {
        TriggerKind kind;
        uint32_t id;
        const ListItemData* selected;
        uint32_t code;
        int record; // 0 device, 1 service, 2 folder at the device's folder
    } cases[] = {
        {TriggerKind::User, VIEWMSG_PAIR, &deviceItem, 4, 0},
        {TriggerKind::Command, VIEWCMD_CONNECT, &serviceItem, 5, 1},
        {TriggerKind::Command, VIEWCMD_DISCONNECT, &serviceItem, 6, 1},
        {TriggerKind::Command, VIEWCMD_NAME_DISCOVERY, &deviceItem, 7, 0},
        {TriggerKind::User, VIEWMSG_PUSH_FILE, &serviceItem, 9, 1},
        {TriggerKind::User, VIEWMSG_PUSH_CARD, &serviceItem, 10, 1},
        {TriggerKind::User, VIEWMSG_GET_CARD, &serviceItem, 11, 1},
        {TriggerKind::Command, VIEWCMD_DEVICE_PROPERTIES, &deviceItem, 13, 0},
        {TriggerKind::Command, VIEWCMD_PRINT_IMAGE, &serviceItem, 15, 1},
        {TriggerKind::Command, VIEWCMD_SEND_IMAGE, &serviceItem, 16, 1},
        {TriggerKind::Command, VIEWCMD_SYNCHRONIZE, &serviceItem, 17, 1},
        {TriggerKind::Command, VIEWCMD_CANCEL_SYNCHRONIZE, &serviceItem, 18, 1},
        {TriggerKind::User, VIEWMSG_ASK_ADAPTER, nullptr, 19, 2},
        {TriggerKind::Command, VIEWCMD_CONFIGURATION, nullptr, 8, 2},
        {TriggerKind::Command, VIEWCMD_CONFIGURATION_MENU, nullptr, 8, 2},
        {TriggerKind::Command, VIEWCMD_CANCEL_SERVICE_SEARCH, nullptr, 3, 2},
    };
    // With the view in the device's folder, a device record and a folder record carry the same
    // address and text. That is why record kinds 0 and 2 share one expectation below.
    host.folderText = L"00:1A:7D:DA:71:13";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        host.sent.clear();
        host.selected = c.selected;
        ASSERT_TRUE(link.OnTrigger(c.kind, c.id));
        ASSERT_EQ(host.sent.size(), 1u);
        EXPECT_EQ(host.sent[0].window, kMain);
        EXPECT_EQ(host.sent[0].code, c.code);
        const std::vector<uint8_t> expected = c.record == 1 ? Expected(kPhoneAddress, 0x1106, L"File Transfer")
                                                            : Expected(kPhoneAddress, 0, L"00:1A:7D:DA:71:13");
        EXPECT_EQ(host.sent[0].bytes, expected);
    }
    // An id the link does not handle returns false, which tells the caller that the command is
    // still open.
    EXPECT_FALSE(link.OnTrigger(TriggerKind::Command, 12345));
}

TEST_F(LinkFixture, FolderRecordsAndServiceFallbacks)
{
    // at the root: nothing selected gives the folder text (empty), a device its name
    host.folderText.clear();
    link.SendFolderCommand(MWCMD_DISCOVER_DEVICES);
    host.selected = &deviceItem;
    link.SendFolderCommand(MWCMD_DISCOVER_DEVICES);
    // The item points at a service, and its type is set to 0 so that it does not count as a
    // device. The record then carries neither address nor text.
    host.selected = &serviceItem; // another kind of item: all zero
    serviceItem.itemType = 0;
    link.SendFolderCommand(MWCMD_DISCOVER_DEVICES);
    ASSERT_EQ(host.sent.size(), 3u);
    EXPECT_EQ(host.sent[0].bytes, Expected(nullptr, 0, L""));
    EXPECT_EQ(host.sent[1].bytes, Expected(kPhoneAddress, 0, L"Phone"));
    EXPECT_EQ(host.sent[2].bytes, Expected(nullptr, 0, L""));

    // a service command with nothing selected uses the clicked service; with neither nothing goes
    host.sent.clear();
    host.selected = nullptr;
    link.SendServiceCommand(MWCMD_CONNECT_SERVICE);
    EXPECT_TRUE(host.sent.empty());
    link.SetClickedService(ftp);
    doc.RemoveAllDevices(); // the copy outlives the model's service
    link.SendServiceCommand(MWCMD_CONNECT_SERVICE);
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0].bytes, Expected(kPhoneAddress, 0x1106, L"File Transfer"));

    // a text of 100 units fills the field without a terminator; longer is cut
    const DeviceCommandRecord full = MakeCommandRecord(kPhoneAddress, 0, std::wstring(120, L'x'));
    // The text starts at byte 8, so unit 99, the last one, is at 8 + 2 * 99 = 206. It still holds
    // an 'x', which shows that no terminator was forced in.
    EXPECT_EQ(full.u16(206), uint16_t(L'x'));
}

TEST_F(LinkFixture, ACommandThatFindsAnotherMainWindowGoesToTheRoot)
{
    // The module still holds kMain while the host now finds 0x2000. The link takes over the new
    // window but drops the command, as the view goes back to the root. After that the two agree
    // and CheckMainWindow reports 0.
    host.mainWindow = 0x2000; // the main program was restarted
    link.SendFolderCommand(MWCMD_CONFIGURATION);
    EXPECT_TRUE(host.sent.empty());
    EXPECT_EQ(host.calls, std::vector<std::string>{"root"});
    EXPECT_EQ(module.mainWindow, 0x2000u);
    EXPECT_EQ(link.CheckMainWindow(), 0);

    module.mainWindow = 0;
    host.mainWindow = 0;
    // With no window kept and none to be found, FindMainWindow takes the one the host reports
    // after starting the program.
    host.startedWindow = 0x3000;
    link.FindMainWindow();
    EXPECT_EQ(module.mainWindow, 0x3000u);
}

TEST_F(LinkFixture, DeletingAConnectedDeviceIsRefused)
{
    host.selected = &deviceItem;
    // The refusal shows a box and does nothing else: no record goes out and no row is removed.
    phone->SetState(DEVICESTATE_CONNECTED);
    link.OnTrigger(TriggerKind::Command, VIEWCMD_DELETE_DEVICE);
    EXPECT_TRUE(host.sent.empty());
    EXPECT_EQ(host.calls, std::vector<std::string>{"box 308/32808/0"});

    host.calls.clear();
    phone->SetState(DEVICESTATE_IDLE);
    link.OnTrigger(TriggerKind::Command, VIEWCMD_DELETE_DEVICE);
    EXPECT_EQ(host.calls, std::vector<std::string>{"remove 00:1A:7D:DA:71:13"});
    EXPECT_EQ(host.Codes(), std::vector<uint32_t>{14});
    // After a deletion the link keeps the device's key, so it can be named without the device
    // object.
    EXPECT_EQ(link.rememberedDeviceKey, L"00:1A:7D:DA:71:13");
}

// A context menu's device command names its device; a device search refilled the model and the
// list while the menu or the deletion's box was up (another device selected, or none): the
// command goes for the menu's device, as bytes, and the deletion takes that device's row out.
TEST_F(LinkFixture, AMenusDeviceCommandGoesForItsDeviceAfterARefill)
{
    std::string snapshot;
    // The test needs VLT_SOURCE_DIR to name the root of the source tree, because the snapshot is
    // read from there.
    ASSERT_TRUE(files::ReadWholeFile(fs::path(std::getenv("VLT_SOURCE_DIR")) /
                                         "apps/QXExplorer_VF/BtFolderView/tests/data/default_devices.snapshot",
                                     snapshot));
    host.folderText.clear();
    link.OnCopyData(kMain, MWNOTIFY_DEVICE_SNAPSHOT, reinterpret_cast<const uint8_t*>(snapshot.data()), snapshot.size());
    ASSERT_EQ(host.calls, std::vector<std::string>{"refill"});
    const std::wstring menuDevice = L"00:1A:7D:DA:71:13";
    // The device is looked up again by its key, because the snapshot refilled the model and the
    // fixture's phone may no longer be part of it.
    CDevice* named = doc.GetDevice(menuDevice.c_str());
    ASSERT_NE(named, nullptr);
    named->SetState(DEVICESTATE_IDLE);  // deletable
    CDevice* other = nullptr;
    CString key;
    CDevice* device = nullptr;
    // Looks for any device other than the menu's. A null position means that the device just
    // delivered was the last, so the walk must stop there: passing null again would start over at
    // the first device.
    for (POSITION at = doc.GetNextDevice(nullptr, key, device); device && !other;) {
        if (device != named)
            other = device;
        else if (!at)
            break;
        else
            at = doc.GetNextDevice(at, key, device);
    }
    ASSERT_NE(other, nullptr);
    ListItemData otherItem;
    otherItem.itemType = 1;
    otherItem.device = other;
    const struct {
        TriggerKind kind;
        uint32_t id;
        uint32_t code;
        std::vector<std::string> calls;
    } kCommands[] = {{TriggerKind::Command, VIEWCMD_DEVICE_PROPERTIES, MWCMD_DEVICE_PROPERTIES, {}},
                     {TriggerKind::Command, VIEWCMD_NAME_DISCOVERY, MWCMD_DISCOVER_NAMES, {}},
                     {TriggerKind::User, VIEWMSG_PAIR, MWCMD_PAIR, {"refresh", "menu search"}},
                     {TriggerKind::Command, VIEWCMD_DELETE_DEVICE, MWCMD_DELETE_DEVICE, {"remove 00:1A:7D:DA:71:13"}}};
    // The first pass selects the wrong device and the second none, and both must give the same
    // records. The deletion at the end of the first pass takes out the row but not the model's
    // device, since the second pass still finds it by key.
    for (const ListItemData* selected : {static_cast<const ListItemData*>(&otherItem), (const ListItemData*)nullptr})
        for (const auto& c : kCommands) {
            SCOPED_TRACE(c.id);
            host.selected = selected;
            host.sent.clear();
            host.calls.clear();
            ASSERT_TRUE(link.OnTrigger(c.kind, c.id, &menuDevice));
            ASSERT_EQ(host.sent.size(), 1u);
            EXPECT_EQ(host.sent[0].code, c.code);
            EXPECT_EQ(host.sent[0].bytes, Expected(kPhoneAddress, 0, menuDevice));
            EXPECT_EQ(host.calls, c.calls);
        }
    // a device the model no longer holds is not asked for
    const std::wstring gone = L"00:00:00:00:00:77";
    host.sent.clear();
    link.OnTrigger(TriggerKind::Command, VIEWCMD_DEVICE_PROPERTIES, &gone);
    EXPECT_TRUE(host.sent.empty());
}

TEST_F(LinkFixture, DeviceSearchRunsEndsAndIsRefusedWhenNotReady)
{
    link.OnTrigger(TriggerKind::Command, VIEWCMD_DEVICE_SEARCH);
    // The adapter's state is asked for with 19 before the search itself goes out as 0.
    EXPECT_EQ(host.Codes(), (std::vector<uint32_t>{19, 0}));
    EXPECT_EQ(host.calls, (std::vector<std::string>{"post user+17", "menu cancel"}));
    EXPECT_TRUE(link.deviceSearchRunning);
    // The running mark makes a second request a no-op, so the count of records stays at two.
    link.OnTrigger(TriggerKind::Command, VIEWCMD_DEVICE_SEARCH); // already running
    EXPECT_EQ(host.sent.size(), 2u);

    host.calls.clear();
    link.OnTrigger(TriggerKind::Command, VIEWCMD_CANCEL_SEARCH_MENU);
    EXPECT_EQ(host.Codes(), (std::vector<uint32_t>{19, 0, 1}));
    EXPECT_EQ(host.calls, (std::vector<std::string>{"close progress", "refresh", "menu search"}));
    EXPECT_FALSE(link.OnTrigger(TriggerKind::Command, VIEWCMD_CANCEL_SEARCH_MENU)); // no search runs

    host.sent.clear();
    host.calls.clear();
    // The status clears the kept main window and marks the adapter as not ready. Each of the two
    // commands that follow then ends in a box and a move to the desktop instead of a record.
    Status(SHELLSTATUS_STACK_DOWN);
    EXPECT_EQ(module.mainWindow, 0u);
    host.mainWindow = 0; // the main program went with its adapter
    link.OnTrigger(TriggerKind::Command, VIEWCMD_DEVICE_SEARCH);
    link.OnTrigger(TriggerKind::Command, VIEWCMD_CONFIGURATION);
    EXPECT_TRUE(host.sent.empty()); // the kept window differs from none: back to the root
    EXPECT_EQ(host.calls, (std::vector<std::string>{"desktop", "root", "box 32836/32808/0", "desktop",
                                                    "box 32836/32808/0", "desktop"}));
    EXPECT_FALSE(link.deviceSearchRunning);
}

// A search whose end the main window sends back inside the request's own send (one it refuses
// at once) ends there: the view is left with no search marked running, no "Cancel search" entry
// and no progress window to wait out its time-out.
TEST_F(LinkFixture, ASearchThatEndsInsideItsOwnSendIsNotLeftRunning)
{
    const struct {
        const char* name;
        uint32_t trigger;
        uint32_t end;
        // A pointer to member lets one loop check the mark that belongs to each kind of search.
        bool MainLink::*running;
        bool reportFirst; // the adapter's state is asked for before the search
    } kSearches[] = {
        {"devices", VIEWCMD_DEVICE_SEARCH, SHELLSTATUS_DISCOVERY_ENDED, &MainLink::deviceSearchRunning, true},
        {"services", VIEWCMD_SERVICE_SEARCH, SHELLSTATUS_SERVICE_SEARCH_ENDED, &MainLink::serviceSearchRunning, false},
    };
    host.folderText = phone->addressText;
    for (const auto& c : kSearches) {
        SCOPED_TRACE(c.name);
        host.calls.clear();
        auto end = [&] { Status(c.end); };
        // duringSend runs inside the host's send. A device search sends 19 first, so the hook on
        // that send only arms the next one, and the end status arrives inside the send of 0. A
        // service search has no such first record, so its hook is the end status itself.
        if (c.reportFirst)
            host.duringSend = [&] { host.duringSend = end; };
        else
            host.duringSend = end;
        link.OnTrigger(TriggerKind::Command, c.trigger);
        EXPECT_FALSE(link.*c.running);
        EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "menu cancel"), 0);
        // The end status closes the progress window once, and the code after the send must not
        // then act as if the search had begun.
        EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "close progress"), 1);
        EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "empty"), 0);
    }
}

// A search request that never reached the main window, or that the main window refused, runs
// nowhere: no mark is left running (its posted progress window then shows nothing), no
// "Cancel search" entry, and a record never sent is told once (a refusal the main window tells).
TEST_F(LinkFixture, ASearchWhoseSendDidNotGoThroughIsNotLeftRunning)
{
    const struct {
        const char* name;
        uint32_t trigger;
        bool MainLink::*running;
        bool reportFirst; // the adapter's state is asked for before the search
        bool refused;     // else not sent
    } kSearches[] = {
        {"devices, not sent", VIEWCMD_DEVICE_SEARCH, &MainLink::deviceSearchRunning, true, false},
        {"devices, refused", VIEWCMD_DEVICE_SEARCH, &MainLink::deviceSearchRunning, true, true},
        {"services, not sent", VIEWCMD_SERVICE_SEARCH, &MainLink::serviceSearchRunning, false, false},
        {"services, refused", VIEWCMD_SERVICE_SEARCH, &MainLink::serviceSearchRunning, false, true},
    };
    host.folderText = phone->addressText;
    for (const auto& c : kSearches) {
        SCOPED_TRACE(c.name);
        host.calls.clear();
        // Both marks are cleared first, or one case's failure would carry over into the next.
        host.sendFails = host.sendRefused = false;
        // a failed send is decided before the record arrives, a refusal after the main window read it
        auto fail = [&] { (c.refused ? host.sendRefused : host.sendFails) = true; };
        // A device search must get its 19 through, so the failure is set later. For "not sent" it
        // is set during the send of 19 and stops the 0 that follows. For "refused" it takes one
        // more step and is set during the send of 0. A service search has a single record, so the
        // mark is set up front.
        if (!c.reportFirst)
            fail();
        else if (c.refused)
            host.duringSend = [&] { host.duringSend = fail; };
        else
            host.duringSend = fail;
        link.OnTrigger(TriggerKind::Command, c.trigger);
        EXPECT_FALSE(link.*c.running);
        EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "menu cancel"), 0);
        EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "empty"), 0);
        const auto told = std::count_if(host.calls.begin(), host.calls.end(), [](const std::string& call) {
            return call.rfind("box " + std::to_string(IDS_REQUEST_NOT_DONE), 0) == 0;
        });
        // Just the unsent record brings up the link's own box. A second box after a refusal would
        // tell the user the same thing twice.
        EXPECT_EQ(told, c.refused ? 0 : 1);
    }
    host.sendFails = host.sendRefused = false;
}

TEST_F(LinkFixture, ARestartedSearchCancelsFirstAndWaitsOnTheClock)
{
    seams::ManualClock clock;
    seams::SetClock(&clock);
    link.restartPending = true;
    // The search blocks on the clock after its cancel record, so it needs a thread of its own
    // while this one moves the time on.
    std::thread search([&] { link.OnTrigger(TriggerKind::Command, VIEWCMD_DEVICE_SEARCH); });
    // Waits until the search sleeps on the clock. Advancing earlier could be missed and leave the
    // search waiting, and reading the sent records while it still runs would be a race.
    while (clock.Waiters() == 0)
        std::this_thread::yield();
    EXPECT_EQ(host.Codes(), std::vector<uint32_t>{1});
    clock.Advance(1000);
    // The clock is a local object the search thread uses, so the thread must have ended before the
    // clock is taken out and destroyed.
    search.join();
    seams::SetClock(nullptr);
    EXPECT_EQ(host.Codes(), (std::vector<uint32_t>{1, 19, 0}));
}

TEST_F(LinkFixture, ProgressTimeOutInEachState)
{
    link.OnTrigger(TriggerKind::User, VIEWMSG_PROGRESS_TIMEOUT); // idle: nothing
    EXPECT_TRUE(host.calls.empty());

    // A device search that times out sends 24, not the cancel code 1. It sets restartPending
    // instead, and that makes the next search send 1 and wait before it starts.
    link.deviceSearchRunning = true;
    link.OnTrigger(TriggerKind::User, VIEWMSG_PROGRESS_TIMEOUT);
    EXPECT_EQ(host.Codes(), std::vector<uint32_t>{24});
    EXPECT_EQ(host.calls, (std::vector<std::string>{"close progress", "refresh", "menu search"}));
    EXPECT_TRUE(link.restartPending);
    EXPECT_FALSE(link.deviceSearchRunning);

    host.sent.clear();
    host.calls.clear();
    link.serviceSearchRunning = true;
    // With both marks set, one time-out handles both: code 3 goes out for the service search, and
    // the host is told to cancel the remote listing.
    link.waitingForListing = true;
    link.OnTrigger(TriggerKind::User, VIEWMSG_PROGRESS_TIMEOUT);
    EXPECT_EQ(host.Codes(), std::vector<uint32_t>{3});
    EXPECT_EQ(host.calls, (std::vector<std::string>{"close progress", "cancel remote"}));
    EXPECT_FALSE(link.serviceSearchRunning);
}

TEST_F(LinkFixture, StatusCodes)
{
    struct Case {
        uint32_t code;
        std::vector<std::string> calls;
        bool holdAfter;
    } cases[] = {
        {0, {}, true},
        {1, {}, true}, // a service search runs
        {2, {}, false},
        {3, {"close progress", "menu search", "refresh"}, false},
        {4, {"close progress", "refresh"}, false},
        {5, {}, false},
        {6, {}, false},
        {7, {}, true},
        {8, {"close progress"}, true},
        {9, {"refresh"}, true},
        {10, {"post command 32778"}, true},
        {11, {"desktop"}, true},
        {12, {}, true},
        {13, {}, true},
        {14, {}, true},
        {15, {}, true},
        {16, {"sort", "post user+17", "empty"}, true},
        {17, {}, true},
        {18, {"root"}, true},
        {19, {}, true},
        {0xFFFFFFFF, {}, true},
    };
    host.folderText = L"00:1A:7D:DA:71:13";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Status 11 clears the kept window, and the link ignores records from a window it does not
        // hold. Without this reset the cases after 11 would all be ignored.
        module = LinkModuleState{kMain};
        host.calls.clear();
        // Each case starts with the hold and the three marks set, so a code that clears one of
        // them shows up in the checks below.
        link.holdRefresh = true;
        link.deviceSearchRunning = link.serviceSearchRunning = link.waitingForListing = true;
        // Code 0 has to set the hold, so it starts without one. Code 2 has to clear it and starts
        // with it set.
        if (c.code == 0 || c.code == 2)
            link.holdRefresh = c.code == 2;
        // Code 16 starts a service search, so its mark is cleared here and must be set again
        // afterwards.
        if (c.code == 16)
            link.serviceSearchRunning = false;
        Status(c.code);
        EXPECT_EQ(host.calls, c.calls);
        EXPECT_EQ(link.holdRefresh, c.holdAfter);
        EXPECT_EQ(link.deviceSearchRunning, c.code != 3);
        EXPECT_EQ(link.serviceSearchRunning, c.code != 4);
        // Codes 8 and 9 both end the wait for a listing: 8 closes the progress window, while 9
        // refreshes even though the hold is on.
        EXPECT_EQ(link.waitingForListing, c.code != 8 && c.code != 9);
        EXPECT_EQ(module.adapterReady, c.code != 11);
        EXPECT_EQ(module.mainWindow, c.code == 11 ? 0u : kMain);
    }
    // a status 1 without a service search leaves the refresh free
    link.serviceSearchRunning = false;
    link.holdRefresh = false;
    Status(1);
    EXPECT_FALSE(link.holdRefresh);
    module.adapterReady = false;
    Status(12);
    EXPECT_TRUE(module.adapterReady);
    // three bytes are no status
    module.adapterReady = true;
    Status(11, 3);
    EXPECT_TRUE(module.adapterReady);
}

TEST_F(LinkFixture, RecordsFromAnotherWindowAreIgnored)
{
    // The text ends at its zero unit, so the 'x' after it must not reach the path. Five bytes hold
    // two whole units, which gives "C:".
    const uint8_t text[] = {'C', 0, ':', 0, '\\', 0, 0, 0, 'x', 0};
    Status(SHELLSTATUS_STACK_DOWN, 4, 0x2000);
    link.OnCopyData(0x2000, MWNOTIFY_INBOX_PATH, text, sizeof text);
    link.OnCopyData(0, MWNOTIFY_BROWSE_FAILED, text, sizeof text);
    link.OnCopyData(0x2000, MWNOTIFY_DEVICE_SNAPSHOT, nullptr, 0);
    EXPECT_TRUE(module.adapterReady);
    EXPECT_TRUE(link.inboxPath.empty());
    EXPECT_FALSE(link.failedPathPending);
    // An empty snapshot would have emptied the model, so a count of 1 shows that the foreign one
    // was not read.
    EXPECT_EQ(doc.GetCount(), 1u);

    link.OnCopyData(kMain, MWNOTIFY_INBOX_PATH, text, sizeof text);
    EXPECT_EQ(link.inboxPath, L"C:\\");
    link.OnCopyData(kMain, MWNOTIFY_INBOX_PATH, text, 5); // an odd byte is dropped
    EXPECT_EQ(link.inboxPath, L"C:");
    link.OnCopyData(kMain, 99, text, sizeof text);
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(LinkFixture, FailedPathsAndSnapshotRefills)
{
    const uint8_t root[] = {'\\', 0, 0, 0};
    // A failed browse sends the view back, stops the use of the cache and keeps the path, with a
    // mark that it is still to be dealt with.
    link.OnCopyData(kMain, MWNOTIFY_BROWSE_FAILED, root, sizeof root);
    EXPECT_EQ(host.calls, std::vector<std::string>{"back"});
    EXPECT_FALSE(module.cacheUsable);
    EXPECT_TRUE(link.failedPathPending);
    EXPECT_EQ(link.failedPath, L"\\");

    struct Case {
        std::wstring folder;
        ViewLevel level;
        bool hold;
        std::vector<std::string> calls;
    } cases[] = {
        {L"", ViewLevel::Devices, true, {"refill"}},
        {L"00:1A:7D:DA:71:13", ViewLevel::Services, false, {"refresh"}},
        {L"00:1A:7D:DA:71:13", ViewLevel::Services, true, {}},
        {L"00:1A:7D:DA:71:13\\File Transfer@4358", ViewLevel::Remote, false, {}},
    };
    for (const Case& c : cases) {
        host.calls.clear();
        host.folderText = c.folder;
        host.level = c.level;
        link.holdRefresh = c.hold;
        link.OnCopyData(kMain, MWNOTIFY_DEVICE_SNAPSHOT, nullptr, 0);
        EXPECT_EQ(host.calls, c.calls);
    }
    EXPECT_EQ(doc.GetCount(), 0u); // an empty snapshot empties the model

    host.calls.clear();
    link.OnCopyData(kMain, MWNOTIFY_FOLDER_LISTING, root, sizeof root);
    // The host receives the listing with its byte count, here the 4 bytes of root.
    EXPECT_EQ(host.calls, std::vector<std::string>{"listing 4"});
}

TEST_F(LinkFixture, LocalServiceProperties)
{
    CService local(kPhoneAddress, 0x1105, L"Object Push", L"Object Push");
    ListItemData item;
    item.service = &local;
    host.selected = &item;
    link.OnTrigger(TriggerKind::Command, VIEWCMD_LOCAL_SERVICE_PROPERTIES);
    // The item points at local, so the new class takes effect without another selection. 0x1105 is
    // 4357 and opens the properties, while 0x1118 adds no call.
    local.serviceClass = 0x1118;
    link.OnTrigger(TriggerKind::Command, VIEWCMD_LOCAL_SERVICE_PROPERTIES);
    EXPECT_EQ(host.calls, std::vector<std::string>{"properties 4357"});
}

} // namespace
