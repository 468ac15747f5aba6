// The HCRP server for the default USB printer against the stand-in's printers and HCRP server
// device: what reaches the driver, byte for byte, and what the printer notifications do.
#include "hcrp/hcrp_printing.h"
#include "hcrp/device_id.h"

#include "devenv/stand_in.h"
#include "registered_messages.h"
#include "roles/event_forwards.h"
#include "seams/shell_folders.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using qxhcrp::CHcrpPrinting;

constexpr const wchar_t* kPrinterPath = L"\\\\?\\usb#vid_04f9&pid_0042#c5j123456#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
constexpr const wchar_t* kPrinterName = L"Brother HL-2270DW series (USB)";
const std::string kPrinterId = "MFG:Brother;MDL:HL-2270DW series;CMD:PJL,PCL,PCLXL;CLS:PRINTER;";

class FakeSpooler : public qxroles::PrintSpooler {
public:
    bool DefaultPrinter(std::wstring& name) override
    {
        ++asked;
        name = printer;
        return !printer.empty();
    }
    bool PrintRaw(const std::wstring&, const std::vector<uint8_t>&) override { return false; }
    std::wstring printer = kPrinterName;
    unsigned asked = 0;
};

class FakeFrame : public qxhcrp::HcrpFrame {
public:
    int32_t HcrpServerId() override { return 3; }
    bool ReadConfiguredEnabled(int32_t id, uint32_t& enabled) override
    {
        calls.push_back("read " + std::to_string(id));
        enabled = configuredEnabled;
        return true;
    }
    void DisableService(int32_t id) override
    {
        calls.push_back("disable " + std::to_string(id));
        configuredEnabled = 0;
    }
    bool EnableService(int32_t id) override
    {
        if (enableRefusals > 0) {
            --enableRefusals;
            calls.push_back("enable " + std::to_string(id) + " refused");
            return false;
        }
        calls.push_back("enable " + std::to_string(id));
        configuredEnabled = 1;
        return true;
    }
    uint32_t HcrpServerSetting() override { return setting; }
    // the program's stored settings: what one run keeps the next one reads, unless the store
    // cannot be written
    uint32_t RemovedSetting() override { return removedSetting; }
    void KeepRemovedSetting(uint32_t enabled) override
    {
        if (!storeFails)
            removedSetting = enabled;
    }
    void PostServiceUpdate(bool enabled, uint16_t serviceClass) override
    {
        char text[40];
        std::snprintf(text, sizeof text, "update %s 0x%04X", enabled ? "enabled" : "disabled", serviceClass);
        calls.push_back(text);
    }
    std::vector<std::string> calls;
    uint32_t configuredEnabled = 1;
    uint32_t setting = 1;
    uint32_t removedSetting = 0;
    bool storeFails = false;
    unsigned enableRefusals = 0;  // the profile manager refuses this many enables
};

std::vector<uint8_t> Utf16le(const std::wstring& text)
{
    std::vector<uint8_t> out;
    for (wchar_t unit : text) {
        out.push_back(uint8_t(unit));
        out.push_back(uint8_t(unsigned(unit) >> 8));
    }
    return out;
}

class HcrpPrintingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        devenv::InstallEnvironment(&env);
        qxroles::SetPrintSpooler(&spooler);
        serverPath = env.AddHcrpServer(3);
        qxhcrp::HcrpReadyFlag().store(0);
    }
    void TearDown() override
    {
        qxroles::SetPrintSpooler(nullptr);
        devenv::InstallEnvironment(nullptr);
        qxhcrp::HcrpReadyFlag().store(0);
    }

    // The codes that reached the server device, in order.
    std::vector<uint32_t> ServerCodes()
    {
        std::vector<uint32_t> codes;
        for (const auto& request : env.Requests())
            if (request.path == serverPath)
                codes.push_back(request.code);
        return codes;
    }
    const devenv::DeviceRequest* LastServerRequest(uint32_t code)
    {
        requests = env.Requests();
        for (auto it = requests.rbegin(); it != requests.rend(); ++it)
            if (it->path == serverPath && it->code == code)
                return &*it;
        return nullptr;
    }
    unsigned PrinterRequests(const std::wstring& path, uint32_t code)
    {
        unsigned count = 0;
        for (const auto& request : env.Requests())
            count += request.path == path && request.code == code;
        return count;
    }

    devenv::StandInEnvironment env;
    FakeSpooler spooler;
    FakeFrame frame;
    CHcrpPrinting hcrp{frame};
    std::wstring serverPath;
    std::vector<devenv::DeviceRequest> requests;
};

TEST_F(HcrpPrintingTest, EnableGivesTheDriverTheDataPathAndThePrintersId)
{
    env.AddPrinter(kPrinterPath, kPrinterId);
    EXPECT_EQ(hcrp.EnableHcrpServer(), 1);
    EXPECT_EQ(hcrp.HcrpServerReady(), 1u);
    EXPECT_EQ(ServerCodes(), (std::vector<uint32_t>{qxhcrp::IOCTL_HCRP_SERVER_SET_DATA_PATH, qxhcrp::IOCTL_HCRP_SERVER_EN}));

    std::wstring appData;
    ASSERT_TRUE(seams::ShellFolderPath(CSIDL_APPDATA, appData));
    std::vector<uint8_t> path = Utf16le(L"\\??\\" + appData + L"\\vltr_hcrp.tmp");
    path.push_back(0);
    path.push_back(0);
    ASSERT_NE(LastServerRequest(qxhcrp::IOCTL_HCRP_SERVER_SET_DATA_PATH), nullptr);
    EXPECT_EQ(LastServerRequest(qxhcrp::IOCTL_HCRP_SERVER_SET_DATA_PATH)->input, path);
    EXPECT_EQ(env.HcrpServer().dataPath, L"\\??\\" + appData + L"\\vltr_hcrp.tmp");

    // the ID's bytes, without a terminator
    ASSERT_NE(LastServerRequest(qxhcrp::IOCTL_HCRP_SERVER_EN), nullptr);
    EXPECT_EQ(LastServerRequest(qxhcrp::IOCTL_HCRP_SERVER_EN)->input, std::vector<uint8_t>(kPrinterId.begin(), kPrinterId.end()));
    const auto server = env.HcrpServer();
    EXPECT_TRUE(server.enabled);
    ASSERT_EQ(server.storedId.size(), kPrinterId.size() + 2);
    EXPECT_EQ(server.storedId[0], 0);
    EXPECT_EQ(server.storedId[1], kPrinterId.size());

    // the printer was asked for its ID's size, then for the ID with that size
    const auto all = env.Requests();
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all[1].code, uint32_t(qxhcrp::IOCTL_PAR_QUERY_DEVICE_ID_SIZE));
    EXPECT_EQ(all[2].code, uint32_t(qxhcrp::IOCTL_USBPRINT_GET_1284_ID));
    EXPECT_EQ(all[2].outputBytes, kPrinterId.size() + 1);
    EXPECT_EQ(hcrp.VendorId(), L"04f9");
    EXPECT_EQ(hcrp.ProductId(), L"0042");
    EXPECT_EQ(env.OpenHandles(), 0u);
}

TEST_F(HcrpPrintingTest, WhichPrinterIsTheDefaultOne)
{
    struct Case {
        const char* name;
        std::wstring path;
        std::string id;
        std::wstring defaultPrinter;
        int usb;
    };
    const Case cases[] = {
        {"the model within the name", kPrinterPath, kPrinterId, kPrinterName, 1},
        {"a DOT4 printer", L"\\\\?\\dot4#vid_03f0&pid_3817#1&2#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}",
         "MFG:HP;MDL:OfficeJet 6000;CMD:PCL;", L"HP OfficeJet 6000 on DOT4", 1},
        {"a name that differs in letter case", kPrinterPath, kPrinterId, L"brother hl-2270dw series", 0},
        {"the command before the model", kPrinterPath, "MFG:Brother;CMD:PJL;MDL:HL-2270DW series;", kPrinterName, 0},
        {"no command", kPrinterPath, "MFG:Brother;MDL:HL-2270DW series;", kPrinterName, 0},
        {"a network printer", kPrinterPath, kPrinterId, L"\\\\printserver\\Laser 4", 0},
        {"no default printer", kPrinterPath, kPrinterId, L"", 0},
        {"an interface that is not USB or DOT4", L"\\\\?\\lpt#1#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}", kPrinterId,
         kPrinterName, 0},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        devenv::StandInEnvironment fresh;
        devenv::InstallEnvironment(&fresh);
        serverPath = fresh.AddHcrpServer(3);
        fresh.AddPrinter(item.path, item.id);
        spooler.printer = item.defaultPrinter;
        CHcrpPrinting printing{frame};
        EXPECT_EQ(printing.IsDefaultPrinterUsb(), item.usb);
        // without a match the server is disabled and the ID texts voided
        bool disabled = false;
        for (const auto& request : fresh.Requests())
            disabled = disabled || (request.path == serverPath && request.code == qxhcrp::IOCTL_HCRP_SERVER_DIS);
        EXPECT_EQ(disabled, item.usb == 0 && !item.defaultPrinter.empty());
        EXPECT_EQ(fresh.OpenHandles(), 0u);
    }
    devenv::InstallEnvironment(&env);
}

TEST_F(HcrpPrintingTest, NoMatchDisablesTheServer)
{
    spooler.printer = L"\\\\printserver\\Laser 4";
    env.AddPrinter(kPrinterPath, kPrinterId);
    EXPECT_EQ(hcrp.EnableHcrpServer(), 0);
    EXPECT_EQ(hcrp.HcrpServerReady(), 0u);
    EXPECT_EQ(ServerCodes(), (std::vector<uint32_t>{qxhcrp::IOCTL_HCRP_SERVER_SET_DATA_PATH, qxhcrp::IOCTL_HCRP_SERVER_DIS}));
    EXPECT_FALSE(env.HcrpServer().enabled);
    EXPECT_EQ(hcrp.VendorId(), L"0");  // voided
}

TEST_F(HcrpPrintingTest, IdsAreReadOnlyWithinTheBufferAndWhatWasReturned)
{
    struct Case {
        const char* name;
        devenv::PrinterAnswers answers;
        int usb;
        uint32_t idQueries;
    };
    devenv::PrinterAnswers huge;
    huge.reportedSize = qxhcrp::kDeviceIdBufferBytes + 1;
    devenv::PrinterAnswers whole;
    whole.reportedSize = qxhcrp::kDeviceIdBufferBytes;
    devenv::PrinterAnswers cut;
    cut.returnedBytes = 20;  // "MFG:Brother;MDL:HL-2": no ";CMD:" within
    devenv::PrinterAnswers overstated;
    overstated.returnedBytes = uint32_t(kPrinterId.size() + 2);  // more than the size asked
    devenv::PrinterAnswers unterminated;
    unterminated.terminate = false;
    unterminated.reportedSize = uint32_t(kPrinterId.size());
    devenv::PrinterAnswers noSize;
    noSize.sizeFails = true;
    devenv::PrinterAnswers noId;
    noId.idFails = true;
    const Case cases[] = {
        {"a size beyond the buffer is refused unasked", huge, 0, 0},
        {"a size of the whole buffer", whole, 1, 1},
        {"a count that cuts the text", cut, 0, 1},
        {"a count beyond the size asked", overstated, 0, 1},
        {"an ID without its terminator", unterminated, 1, 1},
        {"the ID is asked even when its size is not known", noSize, 1, 1},
        {"a failing ID query", noId, 0, 1},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        devenv::StandInEnvironment fresh;
        devenv::InstallEnvironment(&fresh);
        fresh.AddPrinter(kPrinterPath, kPrinterId, item.answers);
        CHcrpPrinting printing{frame};
        std::vector<uint8_t> id(qxhcrp::kDeviceIdBufferBytes, 0xEE);
        uint32_t length = 0;
        EXPECT_EQ(printing.FindUsbPrinterId(kPrinterName, id.data(), length), item.usb);
        unsigned queries = 0;
        for (const auto& request : fresh.Requests())
            queries += request.code == qxhcrp::IOCTL_USBPRINT_GET_1284_ID;
        EXPECT_EQ(queries, item.idQueries);
        if (item.usb) {
            EXPECT_EQ(length, kPrinterId.size());
            EXPECT_EQ(std::string(id.begin(), id.begin() + length), kPrinterId);
            EXPECT_EQ(id[length], 0);
        }
    }
    devenv::InstallEnvironment(&env);
}

TEST_F(HcrpPrintingTest, UnpluggingAndReplugging)
{
    env.AddPrinter(kPrinterPath, kPrinterId);
    ASSERT_EQ(hcrp.EnableHcrpServer(), 1);
    hcrp.SetHcrpEnabled(true);
    qxhcrp::HcrpReadyFlag().store(1);
    const DeviceBroadcast printer{DeviceBroadcast::kDeviceInterface, kPrinterPath};
    const DeviceBroadcast other{DeviceBroadcast::kDeviceInterface,
                                L"\\\\?\\usb#vid_03f0&pid_0042#x#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}"};

    // another printer's removal, or a broadcast of another type, changes nothing
    hcrp.OnUsbPrintDeviceRemoved(other);
    hcrp.OnUsbPrintDeviceRemoved(DeviceBroadcast{3, kPrinterPath});
    EXPECT_TRUE(frame.calls.empty());
    EXPECT_TRUE(env.HcrpServer().enabled);

    env.RemoveInterface(kPrinterPath);
    hcrp.OnUsbPrintDeviceRemoved(printer);
    EXPECT_EQ(frame.calls, (std::vector<std::string>{"read 3", "disable 3", "update disabled 0x1126"}));
    EXPECT_FALSE(env.HcrpServer().enabled);
    EXPECT_EQ(hcrp.HcrpServerReady(), 0u);
    EXPECT_EQ(qxhcrp::HcrpReadyFlag().load(), 0u);
    // the server is off: a second removal does nothing
    frame.calls.clear();
    hcrp.OnUsbPrintDeviceRemoved(printer);
    EXPECT_TRUE(frame.calls.empty());

    env.AddPrinter(kPrinterPath, kPrinterId);
    hcrp.OnUsbPrintDeviceArrival(printer);
    EXPECT_EQ(frame.calls, (std::vector<std::string>{"read 3", "enable 3", "update enabled 0x1126"}));
    EXPECT_EQ(qxhcrp::HcrpReadyFlag().load(), 1u);
    EXPECT_EQ(hcrp.HcrpServerReady(), 1u);
    EXPECT_TRUE(env.HcrpServer().enabled);
    EXPECT_EQ(env.HcrpServer().registrations, 2u);

    // every enable of the server follows a disable
    const auto codes = ServerCodes();
    bool disabledSinceEnable = true;
    for (size_t i = 0; i < codes.size(); ++i) {
        if (codes[i] == qxhcrp::IOCTL_HCRP_SERVER_EN) {
            EXPECT_TRUE(disabledSinceEnable || i == 1) << "request " << i;
            disabledSinceEnable = false;
        } else if (codes[i] == qxhcrp::IOCTL_HCRP_SERVER_DIS) {
            disabledSinceEnable = true;
        }
    }
    EXPECT_EQ(env.OpenHandles(), 0u);
}

// The instance's setting a removal remembers restores the server at the printer's return, once:
// a server the user switches off afterwards stays off at any later printer arrival (the
// printer back again, another one plugged in).
TEST_F(HcrpPrintingTest, AServerSwitchedOffAfterTheReturnStaysOff)
{
    env.AddPrinter(kPrinterPath, kPrinterId);
    ASSERT_EQ(hcrp.EnableHcrpServer(), 1);
    hcrp.SetHcrpEnabled(true);
    qxhcrp::HcrpReadyFlag().store(1);
    const DeviceBroadcast printer{DeviceBroadcast::kDeviceInterface, kPrinterPath};
    const DeviceBroadcast other{DeviceBroadcast::kDeviceInterface,
                                L"\\\\?\\usb#vid_03f0&pid_0042#x#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}"};
    env.RemoveInterface(kPrinterPath);
    hcrp.OnUsbPrintDeviceRemoved(printer);
    env.AddPrinter(kPrinterPath, kPrinterId);
    hcrp.OnUsbPrintDeviceArrival(printer);
    ASSERT_TRUE(env.HcrpServer().enabled) << "the removal's setting restored";

    // the user switches the instance off
    frame.configuredEnabled = 0;
    hcrp.DisableHcrpServer();
    for (const DeviceBroadcast& arrival : {other, printer}) {
        frame.calls.clear();
        hcrp.OnUsbPrintDeviceArrival(arrival);
        EXPECT_EQ(frame.calls, std::vector<std::string>{"read 3"});
        EXPECT_FALSE(env.HcrpServer().enabled);
    }
    EXPECT_EQ(env.OpenHandles(), 0u);
}

// The instance's setting a removal switched off outlives the program: an exit (or a crash) before
// the printer comes back, which the stack's own "disabled" outlives, still brings the server back
// on at the printer's return in a later run, whether it comes back while the program runs or was
// plugged in before its start. The running program holds it too, so a store that cannot be
// written (a user without the rights) still gets it back in the same run; an enable the profile
// manager refuses leaves the instance off, the window told nothing and the setting held for the
// printer's next return. Spent by the return that brings the server back, or by the user's own
// switch of the instance in the settings, it switches on no server the user switched off
// afterwards; an instance the user had off when the printer went stays off.
TEST_F(HcrpPrintingTest, TheRemovalsSettingOutlivesTheProgram)
{
    const DeviceBroadcast printer{DeviceBroadcast::kDeviceInterface, kPrinterPath};
    // the bring-up's HCRP steps as the next run takes them, the printer there or not
    const auto start = [&](bool printerThere) {
        qxhcrp::HcrpReadyFlag().store(0);
        if (printerThere)
            env.AddPrinter(kPrinterPath, kPrinterId);
        auto next = std::make_unique<CHcrpPrinting>(frame);
        if (next->IsDefaultPrinterUsb())
            qxhcrp::HcrpReadyFlag().store(1);
        next->EnableHcrpServer();
        next->SetHcrpEnabled(true);
        return next;
    };
    const auto end = [&](std::unique_ptr<CHcrpPrinting>& run) {
        run->SetHcrpEnabled(false);
        run->DisableHcrpServer();
        run.reset();
    };
    const auto told = [&] {
        return std::find(frame.calls.begin(), frame.calls.end(), "update enabled 0x1126") != frame.calls.end();
    };
    const struct {
        const char* name;
        uint32_t configured;  // the user's setting when the printer went
        bool sameRun;         // the printer returns in the run that saw it go
        bool printerAtStart;  // plugged in again while the program was not running
        bool storeFails;      // the stored settings cannot be written
        bool enableRefused;   // the profile manager refuses the first enable of the return
        bool userSwitches;    // after the refusal the user switches the instance on and off again
        bool againAtStart;    // after the refusal the printer goes and is there at the next start;
                              // else it comes back while the program runs
        bool on;              // the server serves again
    } kCases[] = {
        {"printer back while the next run runs", 1, false, false, false, false, false, false, true},
        {"printer back before the next start", 1, false, true, false, false, false, false, true},
        {"switched off by the user before", 0, false, false, false, false, false, false, false},
        {"switched off by the user before, printer there at the start", 0, false, true, false, false, false, false,
         false},
        {"store not written, printer back in the same run", 1, true, false, true, false, false, false, true},
        {"enable refused at the return in the same run", 1, true, false, false, true, false, false, true},
        {"enable refused at the return in the next run", 1, false, false, false, true, false, false, true},
        {"enable refused at the next start, printer there", 1, false, true, false, true, false, false, true},
        {"enable refused at the return, printer there at the next start", 1, true, false, false, true, false, true,
         true},
        {"enable refused, then switched by the user, printer back in the run", 1, true, false, false, true, true,
         false, false},
        {"enable refused, then switched by the user, printer there at the next start", 1, true, false, false, true,
         true, true, false},
        {"enable refused at the next start, then switched by the user", 1, false, true, false, true, true, false,
         false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        frame.configuredEnabled = c.configured;
        frame.removedSetting = 0;
        frame.storeFails = c.storeFails;
        frame.enableRefusals = 0;
        env.AddPrinter(kPrinterPath, kPrinterId);
        auto run = std::make_unique<CHcrpPrinting>(frame);
        ASSERT_EQ(run->EnableHcrpServer(), 1);
        run->SetHcrpEnabled(true);
        qxhcrp::HcrpReadyFlag().store(1);
        env.RemoveInterface(kPrinterPath);
        run->OnUsbPrintDeviceRemoved(printer);
        ASSERT_EQ(frame.configuredEnabled, 0u) << "the stack keeps the instance disabled";

        frame.calls.clear();
        frame.enableRefusals = c.enableRefused ? 1 : 0;
        const auto plugIn = [&] {
            env.AddPrinter(kPrinterPath, kPrinterId);
            run->OnUsbPrintDeviceArrival(printer);
        };
        // the settings' switch: the profile manager takes it, then the printing hears of it
        const auto userSets = [&](uint32_t enabled) {
            frame.configuredEnabled = enabled;
            run->OnUserSetService(frame.HcrpServerId());
        };
        if (c.sameRun) {
            plugIn();
        } else {
            // the program ends before the printer returns
            end(run);
            run = start(c.printerAtStart);
            if (!c.printerAtStart)
                plugIn();
        }
        // the bring-up gives the driver a printer that is there; an arrival only one it restores
        bool startedWithPrinter = c.printerAtStart;
        if (c.enableRefused) {
            ASSERT_EQ(frame.enableRefusals, 0u) << "the return tried the enable";
            EXPECT_EQ(frame.configuredEnabled, 0u);
            EXPECT_FALSE(told()) << "the window hears of no server the refusal left off";
            EXPECT_EQ(env.HcrpServer().enabled, startedWithPrinter) << "no server restarted for an instance left off";
            run->OnUserSetService(frame.HcrpServerId() + 1);  // another instance's switch spends nothing
            if (c.userSwitches) {
                userSets(1);
                userSets(0);
            }
            // the printer goes and comes back once more: the setting is still held, unless the
            // user's own switch spent it
            frame.calls.clear();
            env.RemoveInterface(kPrinterPath);
            run->OnUsbPrintDeviceRemoved(printer);
            if (c.againAtStart) {
                end(run);
                run = start(true);
            } else {
                plugIn();
            }
            startedWithPrinter = c.againAtStart;
        }
        EXPECT_EQ(frame.configuredEnabled, c.on ? 1u : 0u);
        EXPECT_EQ(env.HcrpServer().enabled, c.on || startedWithPrinter);
        EXPECT_EQ(told(), c.on) << "the window hears the server is on";

        // the user switches the instance off, a change the printing does not hear of: the return
        // spent the removal's setting, so no later printer return, in this run or the next, nor
        // a start with the printer there, switches it on again
        frame.configuredEnabled = 0;
        run->DisableHcrpServer();
        const struct {
            const char* name;
            bool restart;
            bool printerAtStart;
        } kNext[] = {{"same run", false, false}, {"next run", true, false}, {"next start, printer there", true, true}};
        for (const auto& next : kNext) {
            SCOPED_TRACE(next.name);
            env.RemoveInterface(kPrinterPath);
            run->OnUsbPrintDeviceRemoved(printer);
            frame.calls.clear();
            if (next.restart) {
                end(run);
                run = start(next.printerAtStart);
            }
            if (!next.printerAtStart)
                plugIn();
            const std::vector<std::string> arrival{"read 3"};
            EXPECT_EQ(frame.calls, next.printerAtStart ? std::vector<std::string>{} : arrival);
            EXPECT_EQ(frame.configuredEnabled, 0u);
        }
        end(run);
        env.RemoveInterface(kPrinterPath);
        EXPECT_EQ(env.OpenHandles(), 0u);
    }
}

TEST(HcrpServiceUpdates, ReachTheWindowsThreadInTheirOrder)
{
    HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    const auto handle = reinterpret_cast<uintptr_t>(window);
    EXPECT_TRUE(qxhcrp::PostServiceUpdateMessage(handle, false, 0x1126));
    EXPECT_TRUE(qxhcrp::PostServiceUpdateMessage(handle, true, 0x1126));
    MSG first{}, second{};
    ASSERT_TRUE(PeekMessageW(&first, window, 0, 0, PM_REMOVE));
    ASSERT_TRUE(PeekMessageW(&second, window, 0, 0, PM_REMOVE));
    EXPECT_NE(WM_PM_SERVICE_ENABLED, 0u);
    EXPECT_EQ(first.message, WM_PM_SERVICE_DISABLED);
    EXPECT_EQ(second.message, WM_PM_SERVICE_ENABLED);
    for (const MSG& message : {first, second}) {
        EXPECT_EQ(message.wParam, 1u);
        EXPECT_EQ(message.lParam, 0x1126);
    }
    DestroyWindow(window);
}

TEST_F(HcrpPrintingTest, ArrivalStaysOffWithoutTheSettingOrAConfiguredInstance)
{
    env.AddPrinter(kPrinterPath, kPrinterId);
    hcrp.SetHcrpEnabled(true);
    frame.setting = 0;
    hcrp.OnUsbPrintDeviceArrival(DeviceBroadcast{DeviceBroadcast::kDeviceInterface, kPrinterPath});
    EXPECT_EQ(frame.calls, std::vector<std::string>{"read 3"});
    EXPECT_EQ(qxhcrp::HcrpReadyFlag().load(), 1u);

    frame.calls.clear();
    frame.setting = 1;
    frame.configuredEnabled = 0;
    hcrp.OnUsbPrintDeviceArrival(DeviceBroadcast{DeviceBroadcast::kDeviceInterface, kPrinterPath});
    EXPECT_EQ(frame.calls, std::vector<std::string>{"read 3"});
    EXPECT_FALSE(env.HcrpServer().enabled);
}

TEST_F(HcrpPrintingTest, ArrivalBeforeTheStackIsUpDoesNothing)
{
    env.AddPrinter(kPrinterPath, kPrinterId);
    hcrp.OnUsbPrintDeviceArrival(DeviceBroadcast{DeviceBroadcast::kDeviceInterface, kPrinterPath});
    EXPECT_TRUE(env.Requests().empty());
    EXPECT_EQ(spooler.asked, 0u);
    EXPECT_TRUE(frame.calls.empty());
    EXPECT_EQ(qxhcrp::HcrpReadyFlag().load(), 0u);
}

TEST_F(HcrpPrintingTest, NoDataPathWithoutAnApplicationDataFolder)
{
    testing_support::TempFolder folder("hcrp_profile");
    const std::wstring file = (folder / "not_a_folder").wstring();
    CloseHandle(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    const std::wstring longProfile = folder.Path().wstring() + L"\\" + std::wstring(255 - folder.Path().wstring().size(), L'p');
    wchar_t saved[MAX_PATH + 1] = {};
    GetEnvironmentVariableW(L"VLT_PROFILE", saved, MAX_PATH);
    env.AddPrinter(kPrinterPath, kPrinterId);
    for (const std::wstring& profile : {file, longProfile}) {
        SCOPED_TRACE(std::string(profile.begin(), profile.end()));
        SetEnvironmentVariableW(L"VLT_PROFILE", profile.c_str());
        std::wstring path;
        EXPECT_FALSE(qxhcrp::HcrpDataPath(path));
        EXPECT_EQ(hcrp.EnableHcrpServer(), 1);
        EXPECT_EQ(LastServerRequest(qxhcrp::IOCTL_HCRP_SERVER_SET_DATA_PATH), nullptr);
        hcrp.DisableHcrpServer();
    }
    SetEnvironmentVariableW(L"VLT_PROFILE", saved);
}

TEST_F(HcrpPrintingTest, ServerDeviceTakesOnlyPathsItsCallerCouldCreate)
{
    testing_support::TempFolder folder("hcrp_path");
    const std::wstring good = L"\\??\\" + (folder / "vltr_hcrp.tmp").wstring();
    struct Case {
        const char* name;
        std::vector<uint8_t> input;
        bool accepted;
    };
    auto terminated = [](const std::wstring& text) {
        auto bytes = Utf16le(text);
        bytes.push_back(0);
        bytes.push_back(0);
        return bytes;
    };
    const Case cases[] = {
        {"a file in a folder of the caller", terminated(good), true},
        {"without its terminator", Utf16le(good), false},
        {"not an NT path", terminated((folder / "vltr_hcrp.tmp").wstring()), false},
        {"a folder that does not exist", terminated(L"\\??\\" + (folder / "missing" / "vltr_hcrp.tmp").wstring()), false},
        {"an odd byte after the terminator", [&] { auto b = terminated(good); b.push_back(7); return b; }(), true},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        devenv::StandInEnvironment fresh;
        const std::wstring path = fresh.AddHcrpServer(9);
        const auto device = fresh.Open(path, devenv::kGenericWrite, devenv::kShareRead, devenv::kOpenAlways, 0);
        ASSERT_NE(device, devenv::kInvalidHandle);
        uint32_t returned = 0;
        EXPECT_EQ(fresh.Control(device, qxhcrp::IOCTL_HCRP_SERVER_SET_DATA_PATH, item.input.data(),
                                uint32_t(item.input.size()), nullptr, 0, returned),
                  item.accepted);
        EXPECT_EQ(fresh.HcrpServer().dataPath, item.accepted ? good : L"");
        fresh.Close(device);
    }
    // nothing was left behind by the check
    EXPECT_FALSE(std::filesystem::exists(folder / "vltr_hcrp.tmp"));
}

TEST_F(HcrpPrintingTest, ServerDeviceAnswersItsCodes)
{
    const auto device = env.Open(serverPath, devenv::kGenericWrite, devenv::kShareRead, devenv::kOpenAlways, 0);
    uint32_t returned = 0;
    const std::vector<uint8_t> tooLong(65531, 'x');
    EXPECT_FALSE(env.Control(device, qxhcrp::IOCTL_HCRP_SERVER_EN, tooLong.data(), uint32_t(tooLong.size()), nullptr, 0, returned));
    const std::vector<uint8_t> longest(65530, 'x');
    EXPECT_TRUE(env.Control(device, qxhcrp::IOCTL_HCRP_SERVER_EN, longest.data(), uint32_t(longest.size()), nullptr, 0, returned));
    EXPECT_EQ(env.HcrpServer().storedId.size(), 65532u);
    EXPECT_EQ(env.HcrpServer().storedId[0], 0xFF);
    EXPECT_EQ(env.HcrpServer().storedId[1], 0xFA);
    // already enabled: succeeds without a change
    EXPECT_TRUE(env.Control(device, qxhcrp::IOCTL_HCRP_SERVER_EN, "ab", 2, nullptr, 0, returned));
    EXPECT_EQ(env.HcrpServer().registrations, 1u);
    EXPECT_TRUE(env.Control(device, qxhcrp::IOCTL_HCRP_SERVER_DIS, nullptr, 0, nullptr, 0, returned));
    EXPECT_TRUE(env.Control(device, qxhcrp::IOCTL_HCRP_SERVER_DIS, nullptr, 0, nullptr, 0, returned));
    EXPECT_FALSE(env.HcrpServer().enabled);
    // the printers' ID query is not the server's
    uint8_t out[64];
    EXPECT_FALSE(env.Control(device, qxhcrp::IOCTL_USBPRINT_GET_1284_ID, nullptr, 0, out, sizeof out, returned));
    EXPECT_EQ(env.LastError(), uint32_t(devenv::kErrorInvalidFunction));
    env.Close(device);
    // every buffer is kept
    const auto all = env.Requests();
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all[1].input, longest);
    EXPECT_EQ(all[2].input, (std::vector<uint8_t>{'a', 'b'}));
}

} // namespace
