#include "support/family_test.h"

#include "cookie_table.h"

#include <cstring>
#include <memory>
#include <set>
#include <chrono>
#include <thread>

namespace {

using testsupport::MeRecorder;
using testsupport::StackTest;
using testsupport::WaitUntil;
using testsupport::Bytes;
using testsupport::LE16;
using testsupport::LE32;

const _BD_ADDR kAddr = {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06}};
const Bytes kAddrBytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
// the phone of the default scenario
const _BD_ADDR kMePhone = {{0x01, 0x71, 0xDA, 0x7D, 0x1A, 0x00}};

class MeFamily : public StackTest {
protected:
    MeRecorder recorder;
};

TEST_F(MeFamily, EveryExportSendsItsOpcodeWithItsArgumentsAtTheirOffsets)
{
    Start();
    static _BtHandler handler = testsupport::RecordingHandler();
    static _BtHandler linkHandler = testsupport::RecordingHandler();
    static _MeCommandToken nameToken{};
    static _MeCommandToken hciToken{};
    const uint32_t handlerCookie = cookies::ToCookie(&handler);
    const uint32_t linkCookie = cookies::ToCookie(&linkHandler);
    nameToken.remoteAddr = kAddr;
    nameToken.psRepMode = 1;
    nameToken.psMode = 2;
    nameToken.clockOffset = 0x3456;
    nameToken.callback = MeRecorder::Callback;
    static const uint8_t kParms[] = {0xAA, 0xBB};
    hciToken.callback = MeRecorder::Callback;
    hciToken.hciOpcode = 0x1009;
    hciToken.parms = kParms;
    hciToken.parmLen = 2;
    hciToken.awaitedEvent = 14;
    const BtSniffInfo sniff = {1, 2, 3, 4};
    const BtAccessModeInfo access = {0x800, 0x12, 0x801, 0x13};
    const Bytes accessBytes = {0x00, 0x08, 0x12, 0x00, 0x01, 0x08, 0x13, 0x00};
    const BtPageScanInfo pageScan = {1, 2, 0x3456};
    uint8_t map[10] = {0xFF, 0xFE, 0xFD, 0xFC, 0xFB, 0xFA, 0xF9, 0xF8, 0xF7, 0x7F};
    const Bytes mapBytes(map, map + 10);
    uint8_t eir[240] = {5, 0x09, 'D', 'e', 's', 'k'};
    const Bytes eirBytes(eir, eir + 240);
    const uint32_t coex[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    Bytes coexBytes;
    for (uint32_t w : coex)
        for (uint8_t b : LE32(w))
            coexBytes.push_back(b);
    uint8_t byteOut, mode, buffer[240];
    BtAccessModeInfo info;
    _BD_ADDR address;
    uint32_t word;

    const struct {
        const char* name;
        std::function<void()> call;
        uint32_t opcode;
        std::vector<std::pair<size_t, Bytes>> fields;
    } kRows[] = {
        {"RegisterGlobalHandler", [&] { BTME_RegisterGlobalHandler(&handler); }, 0x10000, {{8, LE32(handlerCookie)}}},
        {"SetEventMask", [&] { BTME_SetEventMask(&handler, 0x12345678); }, 0x10002,
         {{8, LE32(handlerCookie)}, {12, LE32(0x12345678)}}},
        {"GetEventMask", [&] { BTME_GetEventMask(&handler); }, 0x10003, {{8, LE32(handlerCookie)}}},
        {"UnregisterGlobalHandler", [&] { BTME_UnregisterGlobalHandler(&handler); }, 0x10001,
         {{8, LE32(handlerCookie)}}},
        {"Inquiry", [&] { BTME_Inquiry(0x9E8B33, 8, 0); }, 0x10004, {{8, LE32(0x9E8B33)}, {12, {8, 0}}}},
        {"CancelInquiry", [&] { BTME_CancelInquiry(); }, 0x10005, {}},
        {"GetRemoteDeviceName", [&] { BTME_GetRemoteDeviceName(&nameToken); }, 0x10006,
         {{8, kAddrBytes},
          {14, {1, 2, 0x56, 0x34}},
          {20, LE32(cookies::FunctionCookie(&MeRecorder::Callback))},
          {24, LE32(cookies::ToCookie(&nameToken))}}},
        {"SetLocalDeviceName", [&] { BTME_SetLocalDeviceName(reinterpret_cast<const uint8_t*>("Desk"), 4); },
         0x10007, {{8, {'D', 'e', 's', 'k', 0}}, {256, {4}}}},
        {"ReadLocalBdAddr", [&] { BTME_ReadLocalBdAddr(&address); }, 0x10008, {}},
        {"SetClassOfDevice", [&] { BTME_SetClassOfDevice(0x3E010C); }, 0x10009, {{8, LE32(0x3E010C)}}},
        {"SetConnectionRole", [&] { BTME_SetConnectionRole(1); }, 0x1000A, {{8, {1}}}},
        {"GetCurrentMode", [&] { BTME_GetCurrentMode(&kAddr); }, 0x1000B, {{8, kAddrBytes}}},
        {"GetCurrentRole", [&] { BTME_GetCurrentRole(&kAddr); }, 0x1000C, {{8, kAddrBytes}}},
        {"Hold", [&] { BTME_Hold(&kAddr, 0x100, 0x80); }, 0x1000D, {{8, kAddrBytes}, {14, {0x00, 0x01, 0x80, 0}}}},
        {"StartSniff", [&] { BTME_StartSniff(&kAddr, &sniff); }, 0x1000E,
         {{8, kAddrBytes}, {14, {1, 0, 2, 0, 3, 0, 4, 0}}}},
        {"StopSniff", [&] { BTME_StopSniff(&kAddr); }, 0x1000F, {{8, kAddrBytes}}},
        {"StartPark", [&] { BTME_StartPark(&kAddr, 5, 6); }, 0x10010, {{8, kAddrBytes}, {14, {5, 0, 6, 0}}}},
        {"StopPark", [&] { BTME_StopPark(&kAddr); }, 0x10011, {{8, kAddrBytes}}},
        {"StartParkAll", [&] { BTME_StartParkAll(7, 8, &byteOut); }, 0x10012, {{8, {7, 0, 8, 0}}}},
        {"StopParkAll", [&] { BTME_StopParkAll(&byteOut); }, 0x10013, {}},
        {"SwitchRole", [&] { BTME_SwitchRole(&kAddr); }, 0x10014, {{8, kAddrBytes}}},
        {"SetAccessibleModeNC", [&] { BTME_SetAccessibleModeNC(3, &access); }, 0x10015, {{8, {3}}, {10, accessBytes}}},
        {"GetAccessibleModeNC", [&] { BTME_GetAccessibleModeNC(&mode, &info); }, 0x10016, {}},
        {"GetCurAccessibleMode", [&] { BTME_GetCurAccessibleMode(&mode, &info); }, 0x10017, {}},
        {"SetAccessibleModeC", [&] { BTME_SetAccessibleModeC(2, &access); }, 0x10018, {{8, {2}}, {10, accessBytes}}},
        {"GetAccessibleModeC", [&] { BTME_GetAccessibleModeC(&mode, &info); }, 0x10019, {}},
        {"GetBdAddr", [&] { BTME_GetBdAddr(0x101, &address); }, 0x1001A, {{8, LE32(0x101)}}},
        {"GetRemDevState", [&] { BTME_GetRemDevState(&kAddr); }, 0x1001B, {{8, kAddrBytes}}},
        {"GetRemDevCOD", [&] { BTME_GetRemDevCOD(&kAddr); }, 0x1001C, {{8, kAddrBytes}}},
        {"GetRemDevEncryptState", [&] { BTME_GetRemDevEncryptState(&kAddr); }, 0x1001D, {{8, kAddrBytes}}},
        {"GetStackInitState", [&] { BTME_GetStackInitState(); }, 0x1001E, {}},
        {"GetBtVersion", [&] { BTME_GetBtVersion(); }, 0x1001F, {}},
        {"GetBtFeatures", [&] { BTME_GetBtFeatures(3); }, 0x10020, {{8, {3}}}},
        {"GetChannelClassification", [&] { BTME_GetChannelClassification(buffer); }, 0x10021, {}},
        {"SetChannelClassification", [&] { BTME_SetChannelClassification(map, 0x99); }, 0x10022,
         {{8, mapBytes}, {20, LE32(0x99)}}},
        {"MarkAfhChannels", [&] { BTME_MarkAfhChannels(map, 2, 5, 0x11, 0x22); }, 0x10023,
         {{8, mapBytes}, {18, {2, 5}}, {20, LE32(0x11)}, {24, LE32(0x22)}}},
        {"MarkWiFiChannel", [&] { BTME_MarkWiFiChannel(map, 6, 0x33, 0x44); }, 0x10024,
         {{18, {6}}, {20, LE32(0x33)}, {24, LE32(0x44)}}},
        {"SendHciCommandSync", [&] { BTME_SendHciCommandSync(&hciToken); }, 0x10025,
         {{8, LE32(cookies::ToCookie(&hciToken))}, {12, {0xAA, 0xBB, 0}}, {260, {0x09, 0x10, 2, 14}}}},
        {"CreateLink", [&] { BTME_CreateLink(&linkHandler, &kAddr, &pageScan); }, 0x10026,
         {{8, LE32(linkCookie)}, {12, kAddrBytes}, {18, {1, 2, 0x56, 0x34}}, {24, LE32(1)}}},
        {"CreateLink without page-scan information", [&] { BTME_CreateLink(&linkHandler, &kAddr, nullptr); },
         0x10026, {{8, LE32(linkCookie)}, {12, kAddrBytes}, {18, {0, 0, 0, 0}}, {24, LE32(0)}}},
        {"ForceDisconnectLinkWithReason", [&] { BTME_ForceDisconnectLinkWithReason(&linkHandler, &kAddr, 19, 0x55); },
         0x10027, {{8, LE32(linkCookie)}, {12, kAddrBytes}, {18, {19}}, {20, LE32(0x55)}}},
        {"CancelCreateLink", [&] { BTME_CancelCreateLink(&linkHandler, &kAddr); }, 0x10028,
         {{8, LE32(linkCookie)}, {12, kAddrBytes}}},
        {"GetHciConnectionHandle", [&] { BTME_GetHciConnectionHandle(&kAddr); }, 0x10029, {{8, kAddrBytes}}},
        {"GetNumLinks", [&] { BTME_GetNumLinks(); }, 0x1002A, {}},
        {"CheckRadioFeature", [&] { BTME_CheckRadioFeature(48); }, 0x1002B, {{14, {48}}}},
        {"CheckRemoteFeature", [&] { BTME_CheckRemoteFeature(&kAddr, 9); }, 0x1002C, {{8, kAddrBytes}, {14, {9}}}},
        {"CheckRemoteHostFeature", [&] { BTME_CheckRemoteHostFeature(&kAddr, 1); }, 0x1002D,
         {{8, kAddrBytes}, {14, {1}}}},
        {"GetExtInqRemoteDeviceName", [&] { BTME_GetExtInqRemoteDeviceName(eir, buffer, 32, &word); }, 0x1002E,
         {{8, eirBytes}}},
        {"GetExtInqServiceClassList", [&] { BTME_GetExtInqServiceClassList(eir, 1, buffer, 32, &word); }, 0x1002F,
         {{8, eirBytes}, {248, {1}}}},
        {"SetInquiryMode", [&] { BTME_SetInquiryMode(2); }, 0x10030, {{8, {2}}}},
        {"SetRemDevCOD", [&] { BTME_SetRemDevCOD(&kAddr, 0x240404); }, 0x10031,
         {{8, kAddrBytes}, {16, LE32(0x240404)}}},
        {"SetCoexPriority", [&] { BTME_SetCoexPriority(7, coex); }, 0x10032, {{8, LE32(7)}, {12, coexBytes}}},
        {"GetCoexPriority", [&] { BTME_GetCoexPriority(); }, 0x10033, {}},
        {"QueryProductID", [&] { BTME_QueryProductID(); }, 0x10034, {}},
        {"ChngPktType", [&] { BTME_ChngPktType(&kAddr, 0xCC18); }, 0x10035, {{8, kAddrBytes}, {14, LE16(0xCC18)}}},
        {"SetUsbDbgState", [&] { BTME_SetUsbDbgState(1); }, 0x10036, {{8, LE32(1)}}},
    };
    std::set<uint32_t> covered;
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        const size_t before = RequestCount();
        row.call();
        ASSERT_EQ(RequestCount(), before + 1);
        BtCoreRequest sent = LastRequest();
        EXPECT_EQ(sent.opcode(), row.opcode);
        for (const auto& field : row.fields)
            EXPECT_EQ(Bytes(sent.at(field.first), sent.at(field.first) + field.second.size()), field.second)
                << "at offset " << field.first;
        covered.insert(row.opcode);
    }
    EXPECT_EQ(covered.size(), 0x37u); // every function from 0x10000 to 0x10036
}

TEST_F(MeFamily, ResultsComeFromTheReply)
{
    Start();
    _BD_ADDR address{};
    EXPECT_EQ(BTME_ReadLocalBdAddr(&address), BT_STATUS_SUCCESS);
    EXPECT_EQ(address.addr[5], 0x00);
    EXPECT_EQ(address.addr[0], 0x01); // 00:1B:DC:0F:10:01 of the default scenario

    const BtAccessModeInfo sent = {0x800, 0x12, 0x801, 0x13};
    EXPECT_EQ(BTME_SetAccessibleModeNC(3, &sent), BT_STATUS_SUCCESS);
    uint8_t mode = 0;
    BtAccessModeInfo got{};
    EXPECT_EQ(BTME_GetAccessibleModeNC(&mode, &got), BT_STATUS_SUCCESS);
    EXPECT_EQ(mode, 3);
    EXPECT_EQ(0, std::memcmp(&got, &sent, sizeof got));

    EXPECT_EQ(BTME_SetConnectionRole(1), 0); // the role before
    EXPECT_EQ(BTME_SetConnectionRole(0), 1);
    EXPECT_EQ(BTME_CheckRadioFeature(48), 1u);
    EXPECT_EQ(BTME_GetRemDevCOD(&kMePhone), 0u); // not known before an inquiry
    EXPECT_EQ(BTME_Inquiry(0x9E8B33, 8, 0), BT_STATUS_PENDING);
    EXPECT_EQ(BTME_GetRemDevCOD(&kMePhone), 0x5A020Cu);

    uint8_t map[10] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
    EXPECT_EQ(BTME_MarkAfhChannels(map, 2, 9, 0, 0), BT_STATUS_SUCCESS);
    EXPECT_EQ(map[0], 0x03);
    EXPECT_EQ(map[1], 0xFC);

    // the name of extended inquiry data, cut to the caller's buffer
    uint8_t eir[240] = {12, 0x09, 'P', 'i', 'x', 'e', 'l', ' ', 'P', 'h', 'o', 'n', 'e'};
    uint8_t name[16];
    std::memset(name, 0xCC, sizeof name);
    uint32_t complete = 1;
    EXPECT_EQ(BTME_GetExtInqRemoteDeviceName(eir, name, 5, &complete), 11);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name), 5), "Pixel");
    EXPECT_EQ(name[5], 0xCC);
    EXPECT_EQ(complete, 0u) << "a whole name";

    _BD_ADDR unknown = {{9, 9, 9, 9, 9, 9}};
    BTME_GetBdAddr(0x7777, &unknown); // no such handle: the address is what the reply holds
    EXPECT_EQ(unknown.addr[0], 0);
}

TEST_F(MeFamily, NotStartedOrMissingArgumentsGiveStatusOrDefault)
{
    _BD_ADDR address{};
    const struct {
        const char* name;
        std::function<uint32_t()> call;
        uint32_t notStarted;
        uint32_t missingArgument;
    } kRows[] = {
        {"CancelInquiry", [] { return BTME_CancelInquiry(); }, 1, 0},
        {"ReadLocalBdAddr", [] { return BTME_ReadLocalBdAddr(nullptr); }, 1, 18},
        {"SetClassOfDevice", [] { return BTME_SetClassOfDevice(0); }, 1, 0},
        {"GetRemoteDeviceName", [] { return BTME_GetRemoteDeviceName(nullptr); }, 1, 18},
        {"StartSniff", [&] { return BTME_StartSniff(&address, nullptr); }, 1, 18},
        {"CreateLink", [&] { return BTME_CreateLink(nullptr, &address, nullptr); }, 1, 18},
        {"GetCurrentRole", [] { return BTME_GetCurrentRole(nullptr); }, 3, 3},
        {"SetConnectionRole", [] { return BTME_SetConnectionRole(1); }, 3, 0},
        {"GetCurrentMode", [] { return BTME_GetCurrentMode(nullptr); }, 0, 0},
        {"GetRemDevCOD", [] { return BTME_GetRemDevCOD(nullptr); }, 0, 0},
        {"GetHciConnectionHandle", [] { return BTME_GetHciConnectionHandle(nullptr); }, 0, 0},
        {"GetStackInitState", [] { return BTME_GetStackInitState(); }, 0, 1},
        {"GetExtInqRemoteDeviceName",
         [] {
             uint8_t eir[240] = {}, name[8];
             uint32_t word;
             return BTME_GetExtInqRemoteDeviceName(eir, name, 0, &word);
         },
         0, 0},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.call(), row.notStarted);
    }
    Start();
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.call(), row.missingArgument);
    }
}

TEST_F(MeFamily, LocalNameLengthMustBeOneTo248)
{
    Start();
    uint8_t name[249];
    std::memset(name, 'n', sizeof name);
    const struct {
        int length;
        BtStatus want;
    } kRows[] = {{0, 18}, {249, 18}, {248, 0}, {5, 0}};
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.length);
        const size_t before = RequestCount();
        EXPECT_EQ(BTME_SetLocalDeviceName(name, uint8_t(row.length)), row.want);
        if (row.want != 0) {
            EXPECT_EQ(RequestCount(), before);
            continue;
        }
        BtCoreRequest sent = LastRequest();
        EXPECT_EQ(sent.u8(256), row.length & 0xFF);
        EXPECT_EQ(sent.u8(8 + row.length - 1), 'n');
        if (row.length < 248) {
            EXPECT_EQ(sent.u8(8 + row.length), 0); // a zero after a short name
        }
    }
    EXPECT_EQ(BTME_SetLocalDeviceName(nullptr, 4), 18);
}

TEST_F(MeFamily, HciCommandCompletesIntoItsToken)
{
    Start();
    _MeCommandToken token{};
    token.callback = MeRecorder::Callback;
    token.hciOpcode = 0x1009; // read BD_ADDR
    token.awaitedEvent = 14;
    token.parmLen = 249;
    const size_t before = RequestCount();
    EXPECT_EQ(BTME_SendHciCommandSync(&token), BT_STATUS_INVALID_PARM);
    token.parmLen = 3; // a length without parameters
    EXPECT_EQ(BTME_SendHciCommandSync(&token), BT_STATUS_INVALID_PARM);
    EXPECT_EQ(RequestCount(), before);

    token.parmLen = 0;
    ASSERT_EQ(BTME_SendHciCommandSync(&token), BT_STATUS_PENDING);
    ASSERT_TRUE(recorder.WaitForCount(1));
    auto e = recorder.Events()[0];
    EXPECT_EQ(e.type, BTEVENT_COMMAND_COMPLETE);
    EXPECT_EQ(e.token.hciOpcode, 0x1009);
    EXPECT_EQ(e.token.completionWord, 0);
    EXPECT_EQ(e.token.completionByte1, 14);
    EXPECT_EQ(e.token.completionByte2, 7);
    EXPECT_EQ(e.tokenBytes, std::string("\x00\x01\x10\x0F\xDC\x1B\x00", 7)); // status and address
    EXPECT_EQ(token.completionByte2, 7);
}

TEST_F(MeFamily, NameResultGoesToTheTokensCallbackWithTheName)
{
    Start();
    const struct {
        const char* name;
        _BD_ADDR address;
        BtErrorCode error;
        std::string text;
    } kRows[] = {
        {"phone", kMePhone, BEC_NO_ERROR, "Phone"},
        {"nobody there", {{9, 9, 9, 9, 9, 9}}, BEC_PAGE_TIMEOUT, ""},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        recorder.Clear();
        _MeCommandToken token{};
        token.callback = MeRecorder::Callback;
        token.remoteAddr = row.address;
        ASSERT_EQ(BTME_GetRemoteDeviceName(&token), BT_STATUS_PENDING);
        ASSERT_TRUE(recorder.WaitForCount(1));
        auto e = recorder.Events()[0];
        EXPECT_EQ(e.type, BTEVENT_NAME_RESULT);
        EXPECT_EQ(e.error, row.error);
        _MeCommandToken* inData;
        std::memcpy(&inData, e.data.data(), sizeof inData);
        EXPECT_EQ(inData, &token);
        EXPECT_EQ(e.token.psRepMode, row.text.size());
        EXPECT_EQ(e.tokenBytes, row.text);
    }
}

TEST_F(MeFamily, RegisteringTwiceKeepsOneEntryButCountsTwo)
{
    Start();
    _BtHandler& handler = handlers[0];
    ASSERT_EQ(BTME_RegisterGlobalHandler(&handler), BT_STATUS_SUCCESS);
    ASSERT_EQ(BTME_RegisterGlobalHandler(&handler), BT_STATUS_SUCCESS);
    BtCoreEventRecord event = stacksim::MeEvent(BTEVENT_ACCESSIBLE_CHANGE, 0);
    event.setU32(BtCoreEventRecord::kPayload + ME_HANDLER, cookies::ToCookie(&handler));
    InjectAndSettle(event);
    EXPECT_EQ(recorder.Events().size(), 1u);

    // one HCI de-initialisation per registration brings the count back to 0
    EXPECT_FALSE(BTME_IsGlobalHandlerUnregisterEnabled());
    sim.Act([](stacksim::StackWorld& w) { w.DeinitializeHci(); });
    ASSERT_TRUE(recorder.WaitForCount(2));
    EXPECT_FALSE(BTME_IsGlobalHandlerUnregisterEnabled());
    std::atomic<int> released{0};
    std::thread waiter([&] { released = BT_WaiteHciDinitFinishEvent(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(released, 0);
    sim.Act([](stacksim::StackWorld& w) { w.DeinitializeHci(); });
    waiter.join();
    EXPECT_EQ(released, 1);
    EXPECT_TRUE(BTME_IsGlobalHandlerUnregisterEnabled());
    EXPECT_EQ(BTME_EnableGlobalHandlerUnregister(), 0);
}

TEST_F(MeFamily, DeinitWithoutHandlersTakesTheCountBelowZeroAndSignals)
{
    Start();
    BTME_EnableGlobalHandlerUnregister();
    std::atomic<int> released{0};
    std::thread waiter([&] { released = BT_WaiteHciDinitFinishEvent(); });
    sim.Inject(stacksim::MeEvent(BTEVENT_HCI_DEINITIALIZED, 0));
    waiter.join();
    EXPECT_EQ(released, 1);
    EXPECT_TRUE(BTME_IsGlobalHandlerUnregisterEnabled());
    BTME_EnableGlobalHandlerUnregister();
}

TEST_F(MeFamily, FailedOrUndoneRegistrationsGetNoEvents)
{
    Start();
    _BtHandler& failed = handlers[1];
    sim.ShortenReplies(0x10000, 4);
    EXPECT_EQ(BTME_RegisterGlobalHandler(&failed), BT_STATUS_FAILED);
    EXPECT_TRUE(BTME_IsGlobalHandlerUnregisterEnabled());
    sim.ShortenReplies(0x10000, sizeof(BtCoreRequest));

    _BtHandler& gone = handlers[2];
    ASSERT_EQ(BTME_RegisterGlobalHandler(&gone), BT_STATUS_SUCCESS);
    const uint32_t goneCookie = cookies::ToCookie(&gone);
    ASSERT_EQ(BTME_UnregisterGlobalHandler(&gone), BT_STATUS_SUCCESS);
    for (uint32_t cookie : {cookies::ToCookie(&failed), goneCookie}) {
        BtCoreEventRecord event = stacksim::MeEvent(BTEVENT_ACCESSIBLE_CHANGE, 0);
        event.setU32(BtCoreEventRecord::kPayload + ME_HANDLER, cookie);
        InjectAndSettle(event);
    }
    EXPECT_TRUE(recorder.Events().empty());
    BTME_EnableGlobalHandlerUnregister();
}

TEST_F(MeFamily, CreateLinkDeliversLinkEventsToAnUnregisteredHandler)
{
    Start();
    static _BtHandler handler; // marked, never registered
    handler = testsupport::RecordingHandler();
    _BtHandler noCallback{};
    EXPECT_EQ(BTME_CreateLink(&noCallback, &kMePhone, nullptr), BT_STATUS_INVALID_PARM);
    ASSERT_EQ(BTME_CreateLink(&handler, &kMePhone, nullptr), BT_STATUS_PENDING);
    EXPECT_EQ(handler.next, BT_HANDLER_UNREGISTERED_NEXT);
    EXPECT_EQ(handler.prev, BT_HANDLER_UNREGISTERED_PREV);
    ASSERT_TRUE(recorder.WaitForCount(1));
    auto up = recorder.Events()[0];
    EXPECT_EQ(up.type, BTEVENT_LINK_CONNECT_CNF);
    EXPECT_EQ(up.handler, &handler);
    _BD_ADDR address{};
    BTME_GetBdAddr(bytes::ReadLE32(up.data.data()), &address);
    EXPECT_EQ(0, std::memcmp(address.addr, kMePhone.addr, 6));
    EXPECT_EQ(BTME_GetNumLinks(), 1);

    ASSERT_EQ(BTME_ForceDisconnectLinkWithReason(&handler, &kMePhone, BEC_USER_TERMINATED, 0), BT_STATUS_PENDING);
    ASSERT_TRUE(recorder.WaitForCount(2));
    auto down = recorder.Events()[1];
    EXPECT_EQ(down.type, BTEVENT_LINK_DISCONNECT);
    EXPECT_EQ(down.data[4], BEC_USER_TERMINATED);
}

// The owner of a paging handler frees it (a deleted device) after cancelling the link: the page's
// late answer reaches nothing, while a registered handler that cancels keeps its events.
TEST_F(MeFamily, ACancelledPageAnswerReachesNoHandler)
{
    Start();
    const _BD_ADDR silent = {{0x66, 0x55, 0x44, 0x33, 0x22, 0x11}}; // pages into silence
    auto answer = [&](uint32_t cookie) {
        BtCoreEventRecord record = stacksim::MeEvent(BTEVENT_LINK_CONNECT_CNF, BEC_PAGE_TIMEOUT, &silent);
        record.setU32(BtCoreEventRecord::kPayload + ME_HANDLER, cookie);
        InjectAndSettle(record);
    };

    auto paging = std::make_unique<_BtHandler>(testsupport::RecordingHandler());
    ASSERT_EQ(BTME_CreateLink(paging.get(), &silent, nullptr), BT_STATUS_PENDING);
    const uint32_t pagingCookie = cookies::ToCookie(paging.get());
    // the simulator answers the page at once; that answer is not the late one
    ASSERT_TRUE(recorder.WaitForCount(1));
    EXPECT_EQ(recorder.Events()[0].handler, paging.get());
    recorder.Clear();
    BTME_CancelCreateLink(paging.get(), &silent);
    paging.reset();
    answer(pagingCookie);
    EXPECT_TRUE(recorder.Events().empty()) << "the late answer reached a handler";

    _BtHandler& registered = handlers[0];
    ASSERT_EQ(BTME_RegisterGlobalHandler(&registered), BT_STATUS_SUCCESS);
    BTME_CancelCreateLink(&registered, &silent);
    recorder.Clear();
    answer(cookies::ToCookie(&registered));
    ASSERT_FALSE(recorder.Events().empty());
    EXPECT_EQ(recorder.Events().back().handler, &registered);
}

TEST_F(MeFamily, EventDataGetsTheFixUpsOfItsType)
{
    Start();
    _BtHandler& handler = handlers[0];
    ASSERT_EQ(BTME_RegisterGlobalHandler(&handler), BT_STATUS_SUCCESS);
    const struct {
        const char* name;
        BtEventType type;
        size_t dataFrom;   // payload offset the data starts at
        int byte4;         // -1: as copied
        int word6;         // -1: as copied
    } kRows[] = {
        {"link disconnect: reason", BTEVENT_LINK_DISCONNECT, ME_DATA, 0xA2, -1},
        {"mode change: mode and interval", BTEVENT_MODE_CHANGE, ME_DATA, 0xA3, 0xB5B4},
        {"encryption change: mode", BTEVENT_ENCRYPTION_CHANGE, ME_DATA, 0xA1, -1},
        {"role change: role", BTEVENT_ROLE_CHANGE, ME_DATA, 0xA6, -1},
        {"link connect: as sent", BTEVENT_LINK_CONNECT_IND, ME_DATA, -1, -1},
        {"inquiry result: from offset 8", BTEVENT_INQUIRY_RESULT, ME_INQUIRY_RESULT, -1, -1},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        recorder.Clear();
        BtCoreEventRecord event = stacksim::MeEvent(row.type, 0);
        uint8_t* p = event.at(BtCoreEventRecord::kPayload);
        for (size_t i = ME_INQUIRY_RESULT; i < 330; ++i)
            p[i] = uint8_t(i);
        bytes::WriteLE32(p + ME_HANDLER, cookies::ToCookie(&handler));
        p[ME_ENCRYPT_MODE] = 0xA1;
        p[ME_DISCONNECT_REASON] = 0xA2;
        p[ME_MODE] = 0xA3;
        bytes::WriteLE16(p + ME_INTERVAL, 0xB5B4);
        p[ME_ROLE] = 0xA6;
        InjectAndSettle(event);
        ASSERT_EQ(recorder.Events().size(), 1u);
        auto e = recorder.Events()[0];
        Bytes want(p + row.dataFrom, p + row.dataFrom + BT_EVENT_DATA_SIZE);
        if (row.byte4 >= 0)
            want[4] = uint8_t(row.byte4);
        if (row.word6 >= 0) {
            want[6] = uint8_t(row.word6);
            want[7] = uint8_t(row.word6 >> 8);
        }
        EXPECT_EQ(Bytes(e.data.begin(), e.data.end()), want);
        EXPECT_EQ(e.handler, &handler);
    }
}

TEST_F(MeFamily, AfterAFatalErrorOnlyThreeTypesReachHandlers)
{
    Start();
    _BtHandler& handler = handlers[0];
    ASSERT_EQ(BTME_RegisterGlobalHandler(&handler), BT_STATUS_SUCCESS);
    auto send = [&](BtEventType type) {
        BtCoreEventRecord event = stacksim::MeEvent(type, 0);
        event.setU32(BtCoreEventRecord::kPayload + ME_HANDLER, cookies::ToCookie(&handler));
        recorder.Clear();
        InjectAndSettle(event);
        return recorder.Events().size() == 1;
    };
    EXPECT_EQ(BTME_GetHciFatalErrorCount(), 0);
    EXPECT_TRUE(send(BTEVENT_HCI_FATAL_ERROR));
    EXPECT_EQ(BTME_GetHciFatalErrorCount(), 1);
    const struct {
        BtEventType type;
        bool delivered;
    } kRows[] = {
        {BTEVENT_INQUIRY_RESULT, false}, {BTEVENT_LINK_CONNECT_IND, false}, {BTEVENT_NAME_RESULT, false},
        {BTEVENT_LINK_DISCONNECT, true}, {BTEVENT_HCI_DEINITIALIZED, true}, {BTEVENT_HCI_FATAL_ERROR, true},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(int(row.type));
        EXPECT_EQ(send(row.type), row.delivered);
    }
    EXPECT_EQ(BTME_GetHciFatalErrorCount(), 2);
    BTME_EnableGlobalHandlerUnregister();
    EXPECT_EQ(BTME_GetHciFatalErrorCount(), 0);
    EXPECT_TRUE(send(BTEVENT_INQUIRY_RESULT));
}

} // namespace
