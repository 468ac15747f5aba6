#include "support/sim_binding.h"

#include "stack_sim/device_record.h"

#include <cstring>

namespace {

using testsupport::StackRecorder;
using testsupport::StackTest;
using Bytes = std::vector<uint8_t>;

const _BD_ADDR kDdbPhone = {{0x01, 0x71, 0xDA, 0x7D, 0x1A, 0x00}};

class DeviceDatabase : public StackTest {};
class StackEvents : public StackTest {
protected:
    std::vector<uint32_t> Opcodes()
    {
        std::vector<uint32_t> out;
        for (const auto& r : sim.Requests())
            out.push_back(r.request.opcode());
        return out;
    }
    StackRecorder recorder;
};

TEST_F(DeviceDatabase, RequestsCarryTheirArgumentsAndResultsComeBack)
{
    Start();
    uint32_t handle = 0;
    ASSERT_EQ(BTDDB_AddDevice(&kDdbPhone, 0x77, &handle), BT_STATUS_SUCCESS);
    BtCoreRequest sent = LastRequest();
    EXPECT_EQ(sent.opcode(), 0xA0008u);
    EXPECT_EQ(0, std::memcmp(sent.at(8), kDdbPhone.addr, 6));
    EXPECT_EQ(sent.u32(16), 0x77u);
    EXPECT_NE(handle, 0u);
    uint32_t again = 0;
    EXPECT_EQ(BTDDB_AddDevice(&kDdbPhone, 0, &again), 33); // known already, same handle
    EXPECT_EQ(again, handle);

    BtDdbDeviceRecord record{};
    ASSERT_EQ(BTDDB_GetDeviceInfo(handle, &record), BT_STATUS_SUCCESS);
    EXPECT_EQ(LastRequest().opcode(), 0xA0007u);
    EXPECT_EQ(LastRequest().u32(8), handle);
    EXPECT_EQ(0, std::memcmp(record.bytes + stacksim::DEVREC_ADDRESS, kDdbPhone.addr, 6));
    EXPECT_STREQ(reinterpret_cast<const char*>(record.bytes + stacksim::DEVREC_NAME), "Phone");

    BtDeviceQuery query = {{1, 2, 3, 0, 0}};
    ASSERT_EQ(BTDDB_QueryStart(&query, &record), BT_STATUS_SUCCESS);
    sent = LastRequest();
    EXPECT_EQ(sent.opcode(), 0xA0001u);
    EXPECT_EQ(Bytes(sent.at(8), sent.at(28)),
              Bytes({1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(query.words[3], 1u); // position and count come back in words 3 and 4
    EXPECT_EQ(query.words[4], 1u);
    EXPECT_EQ(BTDDB_QueryNext(&query, &record), BT_STATUS_NOT_FOUND);
    EXPECT_EQ(LastRequest().opcode(), 0xA0002u);
    EXPECT_EQ(LastRequest().u32(20), 1u);

    const struct {
        const char* name;
        std::function<BtStatus()> call;
        uint32_t opcode;
        Bytes at8;
    } kRows[] = {
        {"Inquire", [] { return BTDDB_Inquire(0x1234); }, 0xA0003, {0x34, 0x12, 0, 0}},
        {"BindToACL", [&] { return BTDDB_BindToACL(handle); }, 0xA0004, {uint8_t(handle), uint8_t(handle >> 8), 0, 0}},
        {"UnbindFromACL", [&] { return BTDDB_UnbindFromACL(handle); }, 0xA0005,
         {uint8_t(handle), uint8_t(handle >> 8), 0, 0}},
        {"FindDevice", [] { return BTDDB_FindDevice(0xCAFE); }, 0xA0006, {0xFE, 0xCA, 0, 0}},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        row.call();
        const BtCoreRequest last = LastRequest();
        EXPECT_EQ(last.opcode(), row.opcode);
        EXPECT_EQ(Bytes(last.at(8), last.at(12)), row.at8);
    }
}

TEST_F(DeviceDatabase, ClosedLibraryGives34AfterTheArgumentChecks)
{
    uint32_t handle;
    BtDdbDeviceRecord record;
    BtDeviceQuery query{};
    EXPECT_EQ(BTDDB_AddDevice(&kDdbPhone, 0, &handle), BT_STATUS_CLOSED);
    EXPECT_EQ(BTDDB_AddDevice(nullptr, 0, &handle), BT_STATUS_INVALID_PARM);
    EXPECT_EQ(BTDDB_GetDeviceInfo(1, nullptr), BT_STATUS_INVALID_PARM);
    EXPECT_EQ(BTDDB_QueryStart(&query, nullptr), BT_STATUS_INVALID_PARM);
    EXPECT_EQ(BTDDB_QueryNext(&query, &record), BT_STATUS_CLOSED);
    EXPECT_EQ(BTDDB_BindToACL(1), BT_STATUS_CLOSED);
    EXPECT_EQ(WBTME_HciReadRssi(1), BT_STATUS_CLOSED);
    WbtmeRegistration* registration;
    EXPECT_EQ(WBTME_RegisterCallback(StackRecorder::CallbackOf(0), &registration), BT_STATUS_CLOSED);
    EXPECT_EQ(WBTME_UnregisterCallback(nullptr), BT_STATUS_FAILED);
}

TEST_F(StackEvents, RegistrationsAndMasksSendOnlyWhatChanges)
{
    Start();
    WbtmeRegistration* a = nullptr;
    WbtmeRegistration* b = nullptr;
    EXPECT_EQ(WBTME_RegisterCallback(nullptr, &a), BT_STATUS_FAILED);
    ASSERT_EQ(WBTME_RegisterCallback(StackRecorder::CallbackOf(0), &a), BT_STATUS_SUCCESS);
    ASSERT_EQ(WBTME_RegisterCallback(StackRecorder::CallbackOf(1), &b), BT_STATUS_SUCCESS);
    EXPECT_EQ(Opcodes(), std::vector<uint32_t>{0x60001}); // the first only

    const struct {
        const char* name;
        std::function<BtStatus()> call;
        std::vector<uint32_t> sent; // opcode and combined mask at 8
    } kSteps[] = {
        {"a takes 0x21", [&] { return WBTME_SetEventMask(a, 0x21); }, {0x60003, 0x21}},
        {"the same again", [&] { return WBTME_SetEventMask(a, 0x21); }, {}},
        {"b takes a subset", [&] { return WBTME_SetEventMask(b, 0x1); }, {}},
        {"b takes more", [&] { return WBTME_SetEventMask(b, 0x40); }, {0x60003, 0x61}},
        {"a leaves, the mask shrinks", [&] { return WBTME_UnregisterCallback(a); }, {0x60003, 0x40}},
        {"a again is not registered", [&] { return WBTME_UnregisterCallback(a); }, {}},
        {"the last leaves", [&] { return WBTME_UnregisterCallback(b); }, {0x60002, 0}},
    };
    for (const auto& step : kSteps) {
        SCOPED_TRACE(step.name);
        sim.ClearRequests();
        const BtStatus status = step.call();
        std::vector<uint32_t> sent;
        if (RequestCount()) {
            sent = {LastRequest().opcode(), LastRequest().u32(8)};
            EXPECT_EQ(RequestCount(), 1u);
        }
        EXPECT_EQ(sent, step.sent);
        EXPECT_EQ(status, std::string(step.name) == "a again is not registered" ? BT_STATUS_FAILED : BT_STATUS_SUCCESS);
    }
    EXPECT_EQ(WBTME_SetEventMask(a, 1), BT_STATUS_FAILED);
}

TEST_F(StackEvents, HciCommandsCarryOpcodeLengthAndParameters)
{
    Start();
    const uint8_t parms[3] = {7, 8, 9};
    EXPECT_EQ(WBTME_SendHciCommandSync(0x0C13, 300, parms, 0), BT_STATUS_INVALID_PARM);
    EXPECT_EQ(WBTME_SendHciCommandSync(0x0C13, 3, nullptr, 0), BT_STATUS_INVALID_PARM);
    EXPECT_EQ(RequestCount(), 0u);
    EXPECT_EQ(WBTME_SendHciCommandSync(0x0C13, 3, parms, 0x5A), BT_STATUS_SUCCESS);
    BtCoreRequest sent = LastRequest();
    EXPECT_EQ(sent.opcode(), 0x60006u);
    EXPECT_EQ(Bytes(sent.at(8), sent.at(15)), Bytes({0x13, 0x0C, 3, 0, 7, 8, 9}));
    EXPECT_EQ(sent.u8(260), 0x5A);
    EXPECT_EQ(WBTME_SendHciCommandAsync(0x0C13, 0, nullptr, 0), BT_STATUS_PENDING);
    EXPECT_EQ(LastRequest().opcode(), 0x60007u);
    EXPECT_EQ(WBTME_HciReadRssi(0x28), BT_STATUS_SUCCESS);
    EXPECT_EQ(LastRequest().opcode(), 0x60004u);
    EXPECT_EQ(LastRequest().u32(8), 0x28u);
}

TEST_F(StackEvents, CallbackMayUnregisterItselfOrAnotherDuringTheFanOut)
{
    Start();
    WbtmeRegistration* nodes[4] = {};
    // registered 3, 2, 1, 0: the list runs 0, 1, 2, 3
    for (int n = 3; n >= 0; --n)
        ASSERT_EQ(WBTME_RegisterCallback(StackRecorder::CallbackOf(n), &nodes[n]), BT_STATUS_SUCCESS);
    recorder.duringCallback = [&](int node) {
        if (node == 1 && nodes[1]) { // leaves while being called
            EXPECT_EQ(WBTME_UnregisterCallback(nodes[1]), BT_STATUS_SUCCESS);
            nodes[1] = nullptr;
        }
        if (node == 0 && nodes[2]) { // takes out the one after the next
            EXPECT_EQ(WBTME_UnregisterCallback(nodes[2]), BT_STATUS_SUCCESS);
            nodes[2] = nullptr;
        }
    };
    auto delivered = [&] {
        std::vector<int> out;
        for (const auto& e : recorder.Events())
            out.push_back(e.node);
        recorder.Clear();
        return out;
    };
    InjectAndSettle(stacksim::StackEvent(37, 0, 0)); // reaches every callback
    EXPECT_EQ(delivered(), (std::vector<int>{0, 1, 3}));
    InjectAndSettle(stacksim::StackEvent(40, 0, 0));
    EXPECT_EQ(delivered(), (std::vector<int>{0, 3}));
    recorder.duringCallback = nullptr;
    WBTME_UnregisterCallback(nodes[0]);
    WBTME_UnregisterCallback(nodes[3]);
}

} // namespace
