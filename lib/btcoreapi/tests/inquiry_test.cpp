#include "support/sim_binding.h"

#include "btcoreapi/bt_util.h"

#ifdef _WIN32
#include "testing/stack_service.h"

#include <windows.h>
#endif

#include <cstring>
#include <map>
#include <string>

namespace {

using testsupport::MeRecorder;
using testsupport::StackTest;

// Inquires through the library and asks each device found for its name.
std::map<std::string, std::string> InquireNames(MeRecorder& recorder, _BtHandler& handler)
{
    std::map<std::string, std::string> found;
    EXPECT_EQ(BTME_RegisterGlobalHandler(&handler), BT_STATUS_SUCCESS);
    EXPECT_EQ(BTME_Inquiry(0x9E8B33, 8, 0), BT_STATUS_PENDING);
    std::vector<_BD_ADDR> addresses;
    EXPECT_TRUE(testsupport::WaitUntil([&] {
        for (const auto& e : recorder.Events())
            if (e.type == BTEVENT_INQUIRY_COMPLETE)
                return true;
        return false;
    }));
    for (const auto& e : recorder.Events()) {
        if (e.type != BTEVENT_INQUIRY_RESULT)
            continue;
        _BD_ADDR address;
        std::memcpy(address.addr, e.data.data() + INQ_ADDRESS, 6);
        addresses.push_back(address);
    }
    for (const _BD_ADDR& address : addresses) {
        recorder.Clear();
        _MeCommandToken token{};
        token.callback = MeRecorder::Callback;
        token.remoteAddr = address;
        EXPECT_EQ(BTME_GetRemoteDeviceName(&token), BT_STATUS_PENDING);
        EXPECT_TRUE(recorder.WaitForCount(1));
        char text[BDADDR_TEXT_CHARS];
        found[bdaddr_ntoa(&address, text)] = recorder.Events().at(0).tokenBytes;
    }
    EXPECT_EQ(BTME_UnregisterGlobalHandler(&handler), BT_STATUS_SUCCESS);
    return found;
}

const std::map<std::string, std::string> kDefaultWorld = {
    {"00:1A:7D:DA:71:01", "Phone"},
    {"00:1A:7D:DA:71:02", "Headset"},
    {"00:1A:7D:DA:71:03", "Printer"},
    {"00:1A:7D:DA:71:04", "Laptop"},
};

class Inquiry : public StackTest {
protected:
    MeRecorder recorder;
};

TEST_F(Inquiry, FindsTheDefaultScenarioDevicesWithTheirNames)
{
    Start();
    EXPECT_EQ(InquireNames(recorder, handlers[0]), kDefaultWorld);
}

#ifdef _WIN32
// BtStackService.exe in another Wine process, reached through its pipe.
TEST_F(Inquiry, ThroughBtStackServiceInAnotherProcess)
{
    BindStackDevice(nullptr);
    testing_support::StackServiceProcess service(L"test");
    ASSERT_TRUE(service.Serving()) << "BtStackService.exe did not serve its pipe";
    SetEnvironmentVariableW(L"VLT_STACK_PIPE", service.Pipe().c_str());

    ASSERT_EQ(BT_Startup(), BT_STATUS_SUCCESS);
    _BD_ADDR local{};
    EXPECT_EQ(BTME_ReadLocalBdAddr(&local), BT_STATUS_SUCCESS);
    EXPECT_EQ(local.addr[4], 0x1B);
    EXPECT_EQ(InquireNames(recorder, handlers[0]), kDefaultWorld);
    BT_Cleanup();

    SetEnvironmentVariableW(L"VLT_STACK_PIPE", nullptr);
}
#endif

} // namespace
