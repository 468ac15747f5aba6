#include "hcrp_fixture.h"

#include "byte_layout.h"

#include <cstring>

namespace hcrp_test {
namespace {

using stackbus::kPending;
using stackbus::kSuccess;

class Client : public HcrpDevice {
protected:
    void StartConnected(const Bytes& storedId = Id1284("MFG:A;MDL:B;"))
    {
        Configure(stackbus::ProfHcrpClient, storedId);
        ASSERT_EQ(Start(), STATUS_SUCCESS);
        Open();
        ConnectClientByRequest();
        ASSERT_EQ(LinkState(), 2);
        ASSERT_EQ(PortState(), 2);
        bus->ClearCalls();
    }
    void Sent(stackbus::PacketRecord* packet, stackbus::BtStatus status = kSuccess)
    {
        bus->ClientEvent(22, status, 0, packet);
        Drain();
    }
    std::vector<int64_t> SendLengths()
    {
        std::vector<int64_t> out;
        for (const auto& c : bus->CallsOf("HcrpClient.Send"))
            out.push_back(c.args[0]);
        return out;
    }
    void IdResponse(const Bytes& payload, uint16_t result = 1, stackbus::BtStatus status = kSuccess)
    {
        bus->ClientEvent(24, status, result, payload.data(), uint16_t(payload.size()));
        Drain();
    }
};

TEST_F(Client, WriteGoesOutInChunksFirstAloneThenTheRest)
{
    StartConnected();
    Bytes data(150000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7);
    auto io = Write(data);
    Drain();
    EXPECT_EQ(SendLengths(), (std::vector<int64_t>{65535}));
    auto packets = bus->Packets();
    ASSERT_EQ(packets.size(), 1u);

    Sent(packets[0]);
    EXPECT_EQ(SendLengths(), (std::vector<int64_t>{65535, 65535, 18930}));
    EXPECT_FALSE(io->completed());
    // the chunks carry the write's bytes in order, with the zero byte after the length
    auto sends = bus->CallsOf("HcrpClient.Send");
    Bytes joined;
    for (const auto& s : sends) {
        EXPECT_EQ(s.args[1], 0);
        joined.insert(joined.end(), s.data.begin(), s.data.end());
    }
    EXPECT_EQ(joined, data);

    packets = bus->Packets();
    Sent(packets[1]);
    EXPECT_FALSE(io->completed());
    Sent(packets[2]);
    ASSERT_TRUE(io->completed());
    EXPECT_EQ(io->status(), STATUS_SUCCESS);
    EXPECT_EQ(io->information(), 150000u);
    kept.push_back(std::move(io));
}

// A chunk that fails while others are still at the stack ends the write once they are back,
// with the bytes confirmed; nothing more is sent after the failure.
TEST_F(Client, FailedChunkAmongOutstandingEndsTheWrite)
{
    StartConnected();
    auto io = Write(Bytes(200000, 0x41));
    Drain();
    Sent(bus->Packets()[0]);
    auto packets = bus->Packets();
    ASSERT_EQ(packets.size(), 4u);
    Sent(packets[1], 1);
    Sent(packets[2]);
    EXPECT_FALSE(io->completed());
    Sent(packets[3]);
    ASSERT_TRUE(io->completed());
    EXPECT_EQ(io->status(), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(io->information(), 65535u + 65535u + (200000u - 3 * 65535u));
    EXPECT_EQ(bus->CallsOf("HcrpClient.Send").size(), 4u);
    kept.push_back(std::move(io));
}

TEST_F(Client, RefusedSendCompletesWithBytesSoFar)
{
    StartConnected();
    bus->Answer("HcrpClient.Send", 1);
    auto io = Write(Bytes(10, 1));
    Drain();
    ASSERT_TRUE(io->completed());
    EXPECT_EQ(io->status(), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(io->information(), 0u);
    kept.push_back(std::move(io));
}

TEST_F(Client, WriteWithLinkDownFailsWithoutConnectOnDemand)
{
    Configure(stackbus::ProfHcrpClient);
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    Open();
    auto io = Write(Bytes(10, 1));
    Drain();
    ASSERT_TRUE(io->completed());
    EXPECT_EQ(io->status(), STATUS_UNSUCCESSFUL);
    EXPECT_TRUE(bus->CallsOf("Link.Hold").empty());
    kept.push_back(std::move(io));
}

// Connect on demand: the first write connects, the channel-open event starts it, the last
// close disconnects.
TEST_F(Client, ConnectOnDemandFromWriteToLastClose)
{
    Configure(stackbus::ProfHcrpClient, Id1284("MFG:A;MDL:B;"), true);
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    Open();
    bus->Answer("Link.Hold", kPending);
    auto io = Write(Bytes(100, 9));
    Drain();
    EXPECT_EQ(bus->CallsOf("Link.Hold").size(), 1u);
    EXPECT_EQ(PortState(), 1);
    EXPECT_TRUE(bus->CallsOf("HcrpClient.Send").empty());
    bus->Answer("HcrpClient.Open", kPending);
    bus->LinkEvent(1, kSuccess);
    EXPECT_EQ(bus->CallsOf("HcrpClient.Open").size(), 1u);
    bus->ClientEvent(18, kSuccess, 0, bus->Connection());
    Drain();
    EXPECT_EQ(PortState(), 2);
    ASSERT_EQ(SendLengths(), (std::vector<int64_t>{100}));
    Sent(bus->Packets()[0]);
    ASSERT_TRUE(io->completed());
    EXPECT_EQ(io->information(), 100u);

    Close();
    EXPECT_EQ(bus->CallsOf("HcrpClient.Close").size(), 1u);
    bus->ClientEvent(20, kSuccess);
    Drain();
    EXPECT_EQ(LinkState(), 0);
    EXPECT_EQ(PortState(), 0);
    EXPECT_EQ(bus->CallsOf("Link.Release").size(), 1u);
    auto state = Bytes(stackbus::kStateRecordBytes);
    bus->QueryState(state.data());
    EXPECT_EQ(state[0], 0);
    kept.push_back(std::move(io));
}

TEST_F(Client, ConnectRequestWhileConnectedAnswersInUse)
{
    StartConnected();
    uint8_t config[stackbus::kServiceConfigBytes] = {9, 9, 9};
    EXPECT_EQ(bus->ConnectRequest(config), stackbus::kInUse);
    EXPECT_EQ(Dx()->workingConfig[0], bus->remoteAddress[0]);
    EXPECT_EQ(LinkState(), 2);
    EXPECT_TRUE(bus->Calls().empty());
}

TEST_F(Client, StateRecordWhileConnected)
{
    StartConnected();
    Bytes state(stackbus::kStateRecordBytes);
    EXPECT_EQ(bus->QueryState(state.data()), kSuccess);
    EXPECT_EQ(state[0], 1);
    EXPECT_EQ(Bytes(state.begin() + 2, state.begin() + 8), Bytes(bus->remoteAddress, bus->remoteAddress + 6));
    EXPECT_EQ(bytes::ReadLE16(&state[8]), 0x1126);
    std::string description;
    for (size_t i = 162; state[i]; i += 2)
        description += char(state[i]);
    EXPECT_EQ(description, "Bluetooth HCRP Device");

    // a new printer status is kept and reported
    const uint8_t status = 0x18;
    bus->ClientEvent(23, kSuccess, 1, &status, 1);
    bus->ClientEvent(23, kSuccess, 1, &status, 1);
    auto reports = bus->CallsOf("ProfileService.ReportState");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].data[292], 0x18);
}

// The control-code queue is sequential: a second query waits for the first to end and is
// then asked of the printer in turn.
TEST_F(Client, IdQueryCopiesTheAnswerWithItsLengthField)
{
    StartConnected();
    auto first = Ioctl(hcrp::IOCTL_USBPRINT_GET_1284_ID, {}, 256);
    auto second = Ioctl(hcrp::IOCTL_USBPRINT_GET_1284_ID, {}, 256);
    Drain();
    EXPECT_FALSE(second->completed());
    auto control = bus->CallsOf("HcrpClient.Control");
    ASSERT_EQ(control.size(), 1u);
    EXPECT_EQ(control[0].args[0], stackbus::CR_Get1284ID);
    EXPECT_EQ(control[0].data, (Bytes{0x00, 0x00, 0x08, 0x00}));

    Bytes payload = Id1284("MFG:A;MDL:B;" + std::string(300 - 14, 'z'));
    ASSERT_EQ(payload.size(), 300u);
    IdResponse(payload);
    ASSERT_TRUE(first->completed());
    EXPECT_EQ(first->status(), STATUS_SUCCESS);
    EXPECT_EQ(first->information(), 256u);
    EXPECT_EQ(Bytes(first->buffer.begin(), first->buffer.begin() + 255), Bytes(payload.begin(), payload.begin() + 255));
    EXPECT_EQ(first->buffer[255], 0);

    EXPECT_EQ(bus->CallsOf("HcrpClient.Control").size(), 2u);
    IdResponse(Id1284("MFG:A;MDL:B;"));
    ASSERT_TRUE(second->completed());
    EXPECT_EQ(second->information(), 15u);
    kept.push_back(std::move(first));
    kept.push_back(std::move(second));
}

TEST_F(Client, IdQueryArgumentsAndFailures)
{
    StartConnected();
    auto small = Ioctl(hcrp::IOCTL_USBPRINT_GET_1284_ID, {}, 2);
    EXPECT_EQ(small->status(), STATUS_INVALID_PARAMETER);
    bus->Answer("HcrpClient.Control", 1);
    auto refused = Ioctl(hcrp::IOCTL_USBPRINT_GET_1284_ID, {}, 64);
    Drain();
    EXPECT_EQ(refused->status(), STATUS_UNSUCCESSFUL);
    auto failed = Ioctl(hcrp::IOCTL_USBPRINT_GET_1284_ID, {}, 64);
    Drain();
    IdResponse(Id1284("MFG:A;"), 2);
    EXPECT_EQ(failed->status(), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(failed->information(), 0u);
    // the ID query is dispatched on 0x16000C only
    auto other = Ioctl(0x220034, {}, 64);
    Drain();
    EXPECT_EQ(other->status(), STATUS_NOT_IMPLEMENTED);
    for (auto* io : {&small, &refused, &failed, &other})
        kept.push_back(std::move(*io));
}

TEST_F(Client, LengthFieldThatDisagreesClosesTheChannels)
{
    StartConnected();
    auto io = Ioctl(hcrp::IOCTL_USBPRINT_GET_1284_ID, {}, 256);
    Drain();
    Bytes payload(118, 'x');
    bytes::WriteBE16(payload.data(), 120);
    IdResponse(payload);
    EXPECT_EQ(bus->CallsOf("HcrpClient.Close").size(), 1u);
    ASSERT_TRUE(io->completed());
    EXPECT_EQ(io->status(), STATUS_UNSUCCESSFUL);
    kept.push_back(std::move(io));
}

// The first ID from a printer with none stored is kept, names the model and makes the child.
TEST_F(Client, FirstIdIsStoredAndCreatesTheChild)
{
    Configure(stackbus::ProfHcrpClient);
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    bus->Answer("Link.Hold", kPending);
    uint8_t config[stackbus::kServiceConfigBytes] = {};
    bus->ConnectRequest(config);
    bus->LinkEvent(1, kSuccess);
    bus->ClientEvent(18, kSuccess, 0, bus->Connection());
    Drain();
    // channel open asks for the ID at once
    ASSERT_EQ(bus->CallsOf("HcrpClient.Control").size(), 1u);
    const Bytes id = Id1284("mfg:ACME;mdl:Jet 5;CMD:PCL;");
    IdResponse(id);
    auto reports = bus->CallsOf("ProfileService.ReportProfileInfo");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(Bytes(reports[0].data.begin() + 20, reports[0].data.begin() + 20 + id.size()), id);
    Bytes state(stackbus::kStateRecordBytes);
    bus->QueryState(state.data());
    EXPECT_STREQ(reinterpret_cast<const char*>(&state[293]), "Jet 5");
    EXPECT_TRUE(km::test::Interfaces().begin()->second.enabled);

    // link loss switches the port off and on and tells the stack
    bus->ClientEvent(20, kSuccess);
    Drain();
    EXPECT_EQ(LinkState(), 0);
    EXPECT_EQ(bus->CallsOf("ProfileService.Disconnected").size(), 1u);
    EXPECT_TRUE(km::test::Interfaces().begin()->second.enabled);
}

// An ID answer goes to the request it was read for. Here the channels go while the first
// answer is being stored (the printer had no ID kept yet), which would end the first request
// and let the next one in, with a buffer of 3 bytes: that one never gets the answer.
TEST_F(Client, AnIdAnswerGoesOnlyToTheRequestItWasReadFor)
{
    Configure(stackbus::ProfHcrpClient);
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    Open();
    ConnectClientByRequest();
    auto first = Ioctl(hcrp::IOCTL_USBPRINT_GET_1284_ID, {}, 256);
    Drain();
    ASSERT_FALSE(first->completed());
    std::unique_ptr<IoResult> next;
    bus->onCall = [&](const std::string& slot) {
        if (slot != "ProfileService.ReportProfileInfo" || next)
            return;
        bus->ClientEvent(20, kSuccess);
        next = Ioctl(hcrp::IOCTL_USBPRINT_GET_1284_ID, {}, 3);
        Drain();
    };
    const Bytes id = Id1284("MFG:A;MDL:B;");
    IdResponse(id);
    bus->onCall = nullptr;
    ASSERT_TRUE(next);
    ASSERT_TRUE(first->completed());
    EXPECT_EQ(first->status(), STATUS_SUCCESS);
    EXPECT_EQ(first->information(), id.size() + 1);
    EXPECT_EQ(Bytes(first->buffer.begin(), first->buffer.begin() + id.size()), id);
    // the next request asks for its own answer
    EXPECT_FALSE(next->completed());
    EXPECT_EQ(next->buffer, Bytes(3, 0));
    kept.push_back(std::move(first));
    kept.push_back(std::move(next));
}

TEST_F(Client, ChannelLossFailsTheWriteAndTheIdRequest)
{
    StartConnected();
    auto write = Write(Bytes(100, 1));
    auto id = Ioctl(hcrp::IOCTL_USBPRINT_GET_1284_ID, {}, 64);
    Drain();
    bus->ClientEvent(20, kSuccess);
    Drain();
    EXPECT_EQ(id->status(), STATUS_UNSUCCESSFUL);
    // the chunk is still at the stack: the write ends when it comes back
    EXPECT_FALSE(write->completed());
    Sent(bus->Packets()[0], 1);
    ASSERT_TRUE(write->completed());
    EXPECT_EQ(write->status(), STATUS_UNSUCCESSFUL);
    kept.push_back(std::move(write));
    kept.push_back(std::move(id));
}

// A write with a chunk still at the stack when the device goes is cancelled with the bytes
// confirmed; the chunk's record is freed with the registration that held it.
TEST_F(Client, WriteInFlightAtRemovalIsCancelled)
{
    StartConnected();
    auto io = Write(Bytes(70000, 1));
    Drain();
    Sent(bus->Packets()[0]);
    ASSERT_EQ(bus->Packets().size(), 2u);
    Remove();
    ASSERT_TRUE(io->completed());
    EXPECT_EQ(io->status(), STATUS_CANCELLED);
    EXPECT_EQ(io->information(), 65535u);
    kept.push_back(std::move(io));
}

// A request may not outlive its device: an ID query still waiting at removal is cancelled.
TEST_F(Client, IdQueryWaitingAtRemovalIsCancelled)
{
    StartConnected();
    auto id = Ioctl(hcrp::IOCTL_USBPRINT_GET_1284_ID, {}, 64);
    Drain();
    ASSERT_FALSE(id->completed());
    Remove();
    ASSERT_TRUE(id->completed());
    EXPECT_EQ(id->status(), STATUS_CANCELLED);
    kept.push_back(std::move(id));
}

// A close the stack answers later and never finishes: the removal waits its bound, then ends
// the link itself.
TEST_F(Client, RemovalWaitsForTheChannelsWithABound)
{
    StartConnected();
    bus->DefaultAnswer("HcrpClient.Close", stackbus::kPending);
    auto removal = RemoveAsync();
    WaitForWaiter();
    EXPECT_EQ(removal.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    clock.Advance(hcrp::kLinkEndTimeoutMs);
    removal.get();
    EXPECT_EQ(bus->CallsOf("ProfileService.Disconnected").size(), 1u);
}

} // namespace
} // namespace hcrp_test
