#include "role_fixture.h"

#include "roles/bt_management.h"
#include "roles/generic_access.h"

#include <atomic>
#include <thread>

namespace {

using namespace rolestest;
using testsupport::WaitUntil;

class GenericAccess : public RoleTest {};

TEST_F(GenericAccess, InquiryGivesAResultPerDeviceThenCompletion)
{
    CQXGenericAccessProfile gap(kOwner);
    ASSERT_EQ(gap.RegisterStatus(), BT_STATUS_SUCCESS);
    EXPECT_FALSE(gap.GAP_CancelInquiry()) << "idle: nothing to cancel";
    const BtStatus status = gap.GAP_Inquiry();
    ASSERT_TRUE(status == BT_STATUS_SUCCESS || status == BT_STATUS_PENDING);
    ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_GAP_DISCOVERY_COMPLETE));
    const auto results = recorder.Named(regmsg::Id::WM_GAP_INQUIRY_RESULT);
    EXPECT_EQ(results.size(), 4u);
    for (const Delivered& d : results) {
        EXPECT_TRUE(d.sent);
        EXPECT_EQ(d.bytes.size(), size_t(BT_EVENT_DATA_SIZE));
    }
    const auto done = recorder.Named(regmsg::Id::WM_GAP_DISCOVERY_COMPLETE);
    EXPECT_FALSE(done[0].sent);
    EXPECT_EQ(done[0].wParam, 0u);
    EXPECT_EQ(gap.InquiryState(), uint32_t(CQXGenericAccessProfile::kIdle));
}

TEST_F(GenericAccess, ALateEndOfACancelledInquiryLeavesTheNewerOneCancellable)
{
    CQXGenericAccessProfile gap(kOwner);
    ASSERT_EQ(gap.RegisterStatus(), BT_STATUS_SUCCESS);
    const uint32_t cancelRequest = BtOpcode(BTREQ_ME, 0x05);
    auto cancelsSent = [&] {
        size_t sent = 0;
        for (const auto& logged : sim.Requests())
            sent += logged.request.opcode() == cancelRequest;
        return sent;
    };
    Act([](stacksim::StackWorld& w) { w.radio.holdInquiry = true; });
    ASSERT_EQ(gap.GAP_Inquiry(), BT_STATUS_PENDING);
    // the first inquiry's cancel is under way: its end is still to come
    sim.AnswerWithStatus(cancelRequest, BT_STATUS_PENDING, 1);
    ASSERT_TRUE(gap.GAP_CancelInquiry());
    EXPECT_EQ(gap.InquiryState(), uint32_t(CQXGenericAccessProfile::kCancelRequested));
    ASSERT_EQ(gap.GAP_Inquiry(), BT_STATUS_PENDING);
    EXPECT_EQ(gap.InquiryState(), uint32_t(CQXGenericAccessProfile::kInquiryRunning));

    // the first inquiry's end arrives only now
    BtEvent late{};
    late.eType = BTEVENT_INQUIRY_CANCELED;
    gap.QXClientCallback(&late);
    EXPECT_EQ(gap.InquiryState(), uint32_t(CQXGenericAccessProfile::kInquiryRunning));
    ASSERT_TRUE(gap.GAP_CancelInquiry()) << "the newer inquiry is still running";
    EXPECT_EQ(cancelsSent(), 2u);
    ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_GAP_DISCOVERY_CANCELLED));
    ASSERT_TRUE(WaitUntil([&] { return gap.InquiryState() == uint32_t(CQXGenericAccessProfile::kIdle); }));
}

TEST_F(GenericAccess, OneNameRequestPerDeviceAndItsResultIsPosted)
{
    CQXGenericAccessProfile gap(kOwner);
    const uint32_t nameRequest = BtOpcode(BTREQ_ME, 0x06);
    // the phone's request stays outstanding: a second call for it sends nothing
    sim.AnswerWithStatus(nameRequest, BT_STATUS_PENDING, 1);
    QXDeviceInfo phone;
    phone.address = Addr(0x01);
    EXPECT_TRUE(gap.DiscoverDeviceName(phone));
    EXPECT_TRUE(gap.DiscoverDeviceName(phone));
    size_t sent = 0;
    for (const auto& logged : sim.Requests())
        sent += logged.request.opcode() == nameRequest;
    EXPECT_EQ(sent, 1u);
    EXPECT_EQ(CQXGenericAccessProfile::OutstandingNames(), 1u);

    QXDeviceInfo laptop;
    laptop.address = Addr(0x04);
    EXPECT_TRUE(gap.DiscoverDeviceName(laptop));
    ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_GAP_NAME_DISCOVERY_RESULT));
    const auto results = recorder.Named(regmsg::Id::WM_GAP_NAME_DISCOVERY_RESULT);
    ASSERT_EQ(results.size(), 1u);
    auto* record = dynamic_cast<qxroles::Posted<_BtOutstandingNameRequest>*>(results[0].posted.get());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->value.name, L"Laptop");
    EXPECT_EQ(record->value.addressText, L"00:1A:7D:DA:71:04");
    EXPECT_EQ(results[0].wParam, 0u);
    EXPECT_EQ(CQXGenericAccessProfile::OutstandingNames(), 1u) << "only the phone's is left";
}

TEST_F(GenericAccess, NameCancelSendsOneCancelPerOutstandingRequest)
{
    const uint32_t nameRequest = BtOpcode(BTREQ_ME, 0x06);
    {
        CQXGenericAccessProfile gap(kOwner);
        // accepted, but the stack never answers: all three stay outstanding
        sim.AnswerWithStatus(nameRequest, BT_STATUS_PENDING, 3);
        for (uint8_t last : {0x01, 0x02, 0x03}) {
            QXDeviceInfo device;
            device.address = Addr(last);
            ASSERT_TRUE(gap.DiscoverDeviceName(device));
        }
        gap.GAP_NameDiscoveryCancel();
        const auto commands = HciCommands();
        ASSERT_EQ(commands.size(), 3u);
        for (const auto& c : commands) {
            EXPECT_EQ(c.opcode, 0x041A);
            ASSERT_EQ(c.parameters.size(), 6u);
        }
        EXPECT_EQ(commands[1].parameters[0], 0x02);
        EXPECT_EQ(CQXGenericAccessProfile::OutstandingNames(), 3u) << "kept until their results";

        // the headset's name asked again while its cancel is under way: a request of its own,
        // which the cancelled one's failure does not answer; a second cancel is for it alone
        sim.AnswerWithStatus(nameRequest, BT_STATUS_PENDING, 1);
        QXDeviceInfo headset;
        headset.address = Addr(0x02);
        const uint32_t again = gap.DiscoverDeviceName(headset);
        EXPECT_NE(again, 0u);
        size_t sent = 0;
        for (const auto& logged : sim.Requests())
            sent += logged.request.opcode() == nameRequest;
        EXPECT_EQ(sent, 4u);
        EXPECT_EQ(gap.DiscoverDeviceName(headset), again) << "a live request is joined";
        gap.GAP_NameDiscoveryCancel();
        ASSERT_EQ(HciCommands().size(), 4u);
        EXPECT_EQ(HciCommands()[3].parameters[0], 0x02);
    }
    EXPECT_EQ(CQXGenericAccessProfile::OutstandingNames(), 0u) << "freed at tear-down";
}

TEST_F(GenericAccess, ANameResultArrivingBeforeTheRequestsReplyIsKept)
{
    CQXGenericAccessProfile gap(kOwner);
    const uint32_t nameRequest = BtOpcode(BTREQ_ME, 0x06);
    sim.WithholdReplies(nameRequest);
    std::thread gui([&] {
        QXDeviceInfo phone;
        phone.address = Addr(0x01);
        EXPECT_TRUE(gap.DiscoverDeviceName(phone));
    });
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        for (const auto& logged : sim.Requests())
            if (logged.request.opcode() == nameRequest)
                return true;
        return false;
    }));
    sim.ReleaseWithheld();
    gui.join();
    ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_GAP_NAME_DISCOVERY_RESULT));
    auto* record = dynamic_cast<qxroles::Posted<_BtOutstandingNameRequest>*>(
        recorder.Named(regmsg::Id::WM_GAP_NAME_DISCOVERY_RESULT)[0].posted.get());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->value.name, L"Phone");
}

// The frame answers a connection sent while the profile is being uninitialized by asking for
// the device's name; the uninitialization waits for that send to end, so it holds no lock the
// name request needs.
TEST_F(GenericAccess, ANameAskedDuringTheSendAnUninitializationWaitsForIsServed)
{
    CQXGenericAccessProfile gap(kOwner);
    const size_t handlers = CBtManagement::Instance().MappedHandlers();
    std::atomic<bool> inside{false}, asked{false};
    bool askedInTime = false;
    std::thread frame;
    recorder.onSend = [&](regmsg::Id message) {
        if (message != regmsg::Id::WM_GAP_INQUIRY_RESULT || inside.exchange(true))
            return;
        // the uninitialization has taken the handler away and waits for this send
        WaitUntil([&] { return CBtManagement::Instance().MappedHandlers() < handlers; });
        frame = std::thread([&] {
            QXDeviceInfo phone;
            phone.address = Addr(0x01);
            gap.DiscoverDeviceName(phone);
            asked = true;
        });
        askedInTime = WaitUntil([&] { return asked.load(); }, 5000);
    };
    const BtStatus status = gap.GAP_Inquiry();
    ASSERT_TRUE(status == BT_STATUS_SUCCESS || status == BT_STATUS_PENDING);
    ASSERT_TRUE(WaitUntil([&] { return inside.load(); }));
    gap.GAP_UnInitialize();
    if (frame.joinable())
        frame.join();
    recorder.onSend = nullptr;
    EXPECT_TRUE(askedInTime);
    EXPECT_EQ(CQXGenericAccessProfile::OutstandingNames(), 0u);
}

TEST_F(GenericAccess, LinkDisconnectCarriesTheReasonInTheHighWord)
{
    CQXGenericAccessProfile gap(kOwner);
    BtEvent event{};
    event.eType = BTEVENT_LINK_DISCONNECT;
    event.errCode = 0;
    event.data[BTEVDATA_VALUE] = 0x13;
    gap.QXClientCallback(&event);
    const auto sent = recorder.Named(regmsg::Id::WM_LINK_ACLDISCONNECTED);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].sent);
    EXPECT_EQ(sent[0].wParam, 0x130000u);
    EXPECT_EQ(sent[0].bytes.size(), 6u);
}

} // namespace
