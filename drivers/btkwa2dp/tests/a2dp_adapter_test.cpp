// The driver as port class runs it: DriverEntry, the add-device and start routines, the
// subdevices of each role, the Wave subdevice following the link, properties through the
// automation tables, the sink's data-range intersection, and a rendered stream driven by the
// audio engine through the miniport.

#include "a2dp_portcls.h"

#include "byte_layout.h"
#include "kernel/km_testing.h"
#include "kernel/portcls_testing.h"
#include "sbc_test_support.h"
#include "sbc_tools.h"
#include "seams/clock.h"
#include "stackbus/bus_standin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace a2dp_test {
namespace {

using Bytes = std::vector<uint8_t>;

const GUID kAudioSet = {0x45FFAAA0, 0x6E1B, 0x11D0, {0xBC, 0xF2, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID kGeneralSet = {0x1464EDA5, 0x6A8F, 0x11D1, {0x9A, 0xA7, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
const GUID kSourceWaveName = {0xD832E4C1, 0x038A, 0x4DCB, {0x88, 0x44, 0xD7, 0xB6, 0x1D, 0x60, 0xA8, 0x3A}};

// waits for `ready` with a deadline only a fault reaches
template <typename Ready>
bool Eventually(Ready ready)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ready() && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    return ready();
}

class A2dpAdapterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        km::test::Reset();
        pc::test::Reset();
        seams::SetClock(&clock);
        bus = std::make_unique<busstandin::BusStandIn>();
        driver = km::test::CreateDriver("btvlta2dp");
        ASSERT_EQ(a2dp::DriverEntry(driver, nullptr), STATUS_SUCCESS);
    }

    void TearDown() override
    {
        Remove();
        EXPECT_EQ(bus->TotalReferences(), 0);
        EXPECT_EQ(km::test::LivePoolBlocks(), 0u);
        EXPECT_EQ(km::test::Violations(), std::vector<std::string>());
        km::test::DeleteDriver(driver);
        bus.reset();
        seams::SetClock(nullptr);
    }

    // Plug and Play adds the device on the bus's node of this role and starts it
    NTSTATUS Start(uint32_t role)
    {
        std::memcpy(bus->profileInfo.raw, &role, 4);
        EXPECT_EQ(driver->addDevice(driver, bus->Pdo()), STATUS_SUCCESS);
        fdo = pc::test::AddedDevice(bus->Pdo());
        const NTSTATUS status = pc::test::StartDevice(fdo);
        km::test::DrainWorkItems();
        return status;
    }

    void Remove()
    {
        engine.reset();
        if (!fdo)
            return;
        bus->ReturnSentPackets();
        km::test::DrainWorkItems();
        pc::test::RemoveDevice(fdo);
        km::test::DrainWorkItems();
        fdo = nullptr;
    }

    // the link of the started device's adapter, reached through the interface port class holds
    a2dp::CA2dpLink* AdapterLink()
    {
        a2dp::A2dpLinkInterface* linkInterface = nullptr;
        if (!NT_SUCCESS(pc::test::PowerManagement(fdo)->QueryInterface(a2dp::kIidA2dpLinkInterface,
                                                                       reinterpret_cast<PVOID*>(&linkInterface))))
            return nullptr;
        a2dp::CA2dpLink* link = linkInterface->Link();
        linkInterface->Release();
        return link;
    }

    void Connect()
    {
        uint8_t info[a2dp::kConnectionInfoBytes] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
        ASSERT_EQ(bus->ConnectRequest(info), stackbus::kPending);
        km::test::DrainWorkItems();
    }

    void RemoteCapabilities(Bytes elements)
    {
        stackbus::CodecInfo info{};
        info.length = uint8_t(elements.size());
        info.elements = elements.data();
        bus->StreamEvent(3, 0, &info);
        km::test::DrainWorkItems();
    }

    // a call that waits on the stack's answer, on a thread of its own; the stack answers with
    // stream event `answer` once the call waits
    NTSTATUS Answered(std::function<NTSTATUS()> call, uint8_t answer)
    {
        auto result = std::async(std::launch::async, std::move(call));
        EXPECT_TRUE(Eventually([] { return km::test::Waiters() > 0; }));
        km::test::DrainWorkItems();
        bus->StreamEvent(answer);
        km::test::DrainWorkItems();
        return result.get();
    }

    // the started role 4 connected, with a render stream the audio engine opened (10 ms
    // notifications) and paused, the stack's stream open
    void PauseRenderStream()
    {
        Connect();
        RemoteCapabilities({0xFF, 0xFF, 0x02, 0x35});
        engine = std::make_unique<pc::test::AudioEngine>(fdo);
        ASSERT_EQ(Answered([&] { return engine->Open(false, pc::test::WaveFormat(48000, 2, 16)); }, 2), STATUS_SUCCESS);
        ULONG framing = 0;
        engine->SetNotificationFreq(10, &framing);
        bus->streamState = 2;
        ASSERT_EQ(engine->SetState(::KSSTATE_PAUSE), STATUS_SUCCESS);
    }

    // role 4 connected, with a render stream the audio engine opened (10 ms notifications) and
    // runs, the link's stream started
    void PlayRenderStream()
    {
        ASSERT_EQ(Start(4), STATUS_SUCCESS);
        ASSERT_NO_FATAL_FAILURE(PauseRenderStream());
        ASSERT_EQ(Answered([&] { return engine->SetState(::KSSTATE_RUN); }, 10), STATUS_SUCCESS);
    }

    NTSTATUS Property(const std::wstring& subdevice, ULONG node, const GUID& set, ULONG id, ULONG verb,
                      Bytes instance, Bytes* value, ULONG* answered)
    {
        if (!engine)
            engine = std::make_unique<pc::test::AudioEngine>(fdo);
        return engine->Property(subdevice, node, set, id, verb, std::move(instance), value, answered);
    }

    seams::ManualClock clock;
    std::unique_ptr<busstandin::BusStandIn> bus;
    km::DriverObject* driver = nullptr;
    PDEVICE_OBJECT fdo = nullptr;
    std::unique_ptr<pc::test::AudioEngine> engine;
};

TEST_F(A2dpAdapterTest, StartInstallsTheSubdevicesOfTheRole)
{
    struct Case {
        uint32_t role;
        NTSTATUS status;
        std::vector<std::wstring> subdevices;
        size_t connections;
    } const kCases[] = {
        {4, STATUS_SUCCESS, {L"Topology", L"Wave"}, 1},
        {5, STATUS_SUCCESS, {L"Topology"}, 0},
        // the link's bring-up refuses the role before any subdevice exists
        {3, STATUS_INVALID_PARAMETER, {}, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.role);
        EXPECT_EQ(Start(c.role), c.status);
        EXPECT_EQ(pc::test::Subdevices(fdo), c.subdevices);
        const auto connections = pc::test::Connections(fdo);
        ASSERT_EQ(connections.size(), c.connections);
        if (c.connections) {
            // the render path: Wave pin 1 to Topology pin 0
            EXPECT_EQ(connections[0].from, pc::test::Port(fdo, L"Wave"));
            EXPECT_EQ(connections[0].fromPin, 1u);
            EXPECT_EQ(connections[0].to, pc::test::Port(fdo, L"Topology"));
            EXPECT_EQ(connections[0].toPin, 0u);
        }
        EXPECT_EQ(pc::test::PowerManagement(fdo) != nullptr, NT_SUCCESS(c.status));
        if (c.role == 4) {
            // the connection asks for the Wave subdevice again: it is there, nothing changes
            Connect();
            EXPECT_EQ(pc::test::Subdevices(fdo), c.subdevices);
            EXPECT_EQ(pc::test::Connections(fdo).size(), 1u);
        }
        Remove();
        EXPECT_EQ(km::test::LivePoolBlocks(), 0u);
    }
}

// The adapter goes while an install step is still queued (a connection that came as the device
// went): the step runs during the link's tear-down and makes no Wave port on the adapter
// being destroyed. Wave is not installed at start on this system, so an install would make one.
TEST_F(A2dpAdapterTest, InstallStepQueuedDuringTheAdaptersEndDoesNothing)
{
    km::test::SetNtDdiVersion(0x05010000);
    ASSERT_EQ(Start(4), STATUS_SUCCESS);
    ASSERT_EQ(pc::test::Subdevices(fdo), std::vector<std::wstring>{L"Topology"});
    a2dp::CA2dpLink* link = AdapterLink();
    ASSERT_NE(link, nullptr);
    bool posted = false;
    // the removal's abort comes from the tear-down, after the adapter let its ports go
    bus->onCall = [&](const std::string& slot) {
        if (slot == "Avdtp.Abort" && !posted) {
            posted = true;
            a2dp::PostLinkEvent(link, a2dp::EvInstallWave, nullptr);
        }
    };
    Remove();
    bus->onCall = nullptr;
    EXPECT_TRUE(posted);
    EXPECT_EQ(km::test::LivePoolBlocks(), 0u);
}

// A connection comes as the device goes: the install step is making the Wave port (held in
// port class's PcNewPort) when port class lets the adapter go. The step's own reference keeps
// the adapter until the step ends, the registration on the removed device is refused, and the
// adapter then goes once, with nothing of it left (no port holding it, no pool).
TEST_F(A2dpAdapterTest, AdapterLetGoDuringAnInstallGoesOnceAfterTheStep)
{
    km::test::SetNtDdiVersion(0x05010000);
    ASSERT_EQ(Start(4), STATUS_SUCCESS);
    a2dp::CA2dpLink* link = AdapterLink();
    ASSERT_NE(link, nullptr);

    // shared with the threads, which a fault may leave blocked past the test
    struct Meeting {
        std::mutex lock;
        std::condition_variable changed;
        bool installing = false, go = false;
        std::atomic<bool> removed{false};
    };
    auto meeting = std::make_shared<Meeting>();
    pc::test::SetNewPortHook([meeting] {
        std::unique_lock<std::mutex> guard(meeting->lock);
        meeting->installing = true;
        meeting->changed.notify_all();
        meeting->changed.wait_for(guard, std::chrono::seconds(30), [&] { return meeting->go; });
    });
    a2dp::PostLinkEvent(link, a2dp::EvInstallWave, nullptr);
    {
        std::unique_lock<std::mutex> guard(meeting->lock);
        ASSERT_TRUE(meeting->changed.wait_for(guard, std::chrono::seconds(30), [&] { return meeting->installing; }));
    }

    PDEVICE_OBJECT removed = fdo;
    fdo = nullptr;
    std::thread([meeting, removed] {
        pc::test::RemoveDevice(removed);
        meeting->removed = true;
    }).detach();
    // the removal ends, or (an adapter destroyed under the step) waits in the link's tear-down
    EXPECT_TRUE(Eventually([&] { return meeting->removed || km::test::Waiters() > 0; }));
    {
        std::lock_guard<std::mutex> guard(meeting->lock);
        meeting->go = true;
        meeting->changed.notify_all();
    }
    ASSERT_TRUE(Eventually([&] { return meeting->removed.load(); }));
    // the adapter goes with the step's reference, on the event work item
    EXPECT_TRUE(Eventually([] { return km::test::LivePoolBlocks() == 0; }));
    km::test::DrainWorkItems();
    pc::test::SetNewPortHook(nullptr);
    EXPECT_EQ(pc::test::Subdevices(removed), std::vector<std::wstring>());
    EXPECT_TRUE(pc::test::Connections(removed).empty());
}

// Power changes through the interface port class holds: a new state from D0 to D3 is kept,
// a repeated or unknown one changes nothing, the queries change nothing, and none of it
// reaches the link or the subdevices.
TEST_F(A2dpAdapterTest, PowerChangeStateKeepsNewStatesFromD0ToD3)
{
    ASSERT_EQ(Start(4), STATUS_SUCCESS);
    Connect();
    IAdapterPowerManagement* power = pc::test::PowerManagement(fdo);
    ASSERT_NE(power, nullptr);
    EXPECT_EQ(a2dp::AdapterPowerState(power), PowerDeviceD0);
    bus->ClearCalls();
    struct Case {
        int32_t requested;
        DEVICE_POWER_STATE after;
    } const kCases[] = {
        {1, PowerDeviceD0}, // the state it is in
        {4, PowerDeviceD3}, {4, PowerDeviceD3}, {0, PowerDeviceD3}, {5, PowerDeviceD3},
        {-1, PowerDeviceD3}, {0x7FFFFFFF, PowerDeviceD3},
        {2, PowerDeviceD1}, {3, PowerDeviceD2}, {1, PowerDeviceD0}, {3, PowerDeviceD2},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.requested);
        POWER_STATE state;
        std::memcpy(&state, &c.requested, sizeof state);
        const DEVICE_POWER_STATE before = a2dp::AdapterPowerState(power);
        EXPECT_EQ(power->QueryPowerChangeState(state), STATUS_SUCCESS);
        EXPECT_EQ(power->QueryDeviceCapabilities(nullptr), STATUS_SUCCESS);
        EXPECT_EQ(a2dp::AdapterPowerState(power), before);
        power->PowerChangeState(state);
        EXPECT_EQ(a2dp::AdapterPowerState(power), c.after);
    }
    km::test::DrainWorkItems();
    EXPECT_TRUE(bus->Calls().empty());
    EXPECT_EQ(pc::test::Subdevices(fdo), (std::vector<std::wstring>{L"Topology", L"Wave"}));
    EXPECT_EQ(pc::test::Connections(fdo).size(), 1u);
}

// Role 4 on a system before Windows 6.0 starts without Wave and gets it, with its render
// connection, at connection; on every system Wave goes at disconnection and comes back at
// the next connection.
TEST_F(A2dpAdapterTest, SourceWaveFollowsTheConnectionOnEachSystem)
{
    const std::vector<std::wstring> topology = {L"Topology"};
    const std::vector<std::wstring> both = {L"Topology", L"Wave"};
    struct Case {
        uint32_t system;
        std::vector<std::wstring> atStart;
    } const kCases[] = {
        {0x05010000, topology}, // Windows 5.1
        {0x05020000, topology}, // Windows 5.2
        {0x06000000, both},
        {0x06010000, both},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.system);
        km::test::SetNtDdiVersion(c.system);
        ASSERT_EQ(Start(4), STATUS_SUCCESS);
        EXPECT_EQ(pc::test::Subdevices(fdo), c.atStart);
        EXPECT_EQ(pc::test::Connections(fdo).size(), c.atStart.size() - 1);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            Connect();
            ASSERT_EQ(pc::test::Subdevices(fdo), both);
            const auto connections = pc::test::Connections(fdo);
            ASSERT_EQ(connections.size(), 1u);
            EXPECT_EQ(connections[0].from, pc::test::Port(fdo, L"Wave"));
            EXPECT_EQ(connections[0].fromPin, 1u);
            EXPECT_EQ(connections[0].to, pc::test::Port(fdo, L"Topology"));
            EXPECT_EQ(connections[0].toPin, 0u);
            // the render endpoint's wave filter
            Bytes id(72);
            ULONG answered = 0;
            ASSERT_EQ(Property(L"Wave", PCFILTER_NODE, kGeneralSet, a2dp::kPropComponentId, a2dp::kVerbGet, {}, &id,
                               &answered),
                      STATUS_SUCCESS);
            EXPECT_EQ(std::memcmp(&id[48], &kSourceWaveName, 16), 0);
            engine.reset();

            ASSERT_EQ(bus->DisconnectRequest(), stackbus::kPending);
            km::test::DrainWorkItems();
            EXPECT_EQ(pc::test::Subdevices(fdo), topology);
            EXPECT_TRUE(pc::test::Connections(fdo).empty());
        }
        Remove();
        EXPECT_EQ(km::test::LivePoolBlocks(), 0u);
    }
}

// Role 5: the capture endpoint exists while the link is connected.
TEST_F(A2dpAdapterTest, SinkWaveFollowsTheConnection)
{
    ASSERT_EQ(Start(5), STATUS_SUCCESS);
    Connect();
    ASSERT_EQ(pc::test::Subdevices(fdo), (std::vector<std::wstring>{L"Topology", L"Wave"}));
    auto connections = pc::test::Connections(fdo);
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_EQ(connections[0].from, pc::test::Port(fdo, L"Topology"));
    EXPECT_EQ(connections[0].fromPin, 1u);
    EXPECT_EQ(connections[0].to, pc::test::Port(fdo, L"Wave"));
    EXPECT_EQ(connections[0].toPin, 1u);

    ASSERT_EQ(bus->DisconnectRequest(), stackbus::kPending);
    // the removal waits up to 2 s for the stack to be ready for it
    auto drained = std::async(std::launch::async, [] { km::test::DrainWorkItems(); });
    ASSERT_TRUE(Eventually([] { return km::test::Waiters() > 0; }));
    clock.Advance(2000);
    drained.get();
    EXPECT_EQ(pc::test::Subdevices(fdo), std::vector<std::wstring>{L"Topology"});
    EXPECT_TRUE(pc::test::Connections(fdo).empty());
}

// Properties reach the handlers only through the automation tables of the filters and nodes.
TEST_F(A2dpAdapterTest, PropertiesThroughTheAutomationTables)
{
    ASSERT_EQ(Start(4), STATUS_SUCCESS);
    ULONG answered = 0;
    Bytes volume(4);
    bytes::WriteLE32(volume.data(), uint32_t(-0x20000));
    EXPECT_EQ(Property(L"Topology", 3, kAudioSet, a2dp::kPropVolumeLevel, a2dp::kVerbSet, Bytes(8), &volume, &answered),
              STATUS_SUCCESS);
    const auto reports = bus->CallsOf("ProfileService.ReportState");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(bytes::ReadLE32(&reports[0].data[a2dp::kStatusIndication]), 1u);
    EXPECT_EQ(int32_t(bytes::ReadLE32(&reports[0].data[a2dp::kStatusIndicationValue])), -0x20000);
    Bytes read(4);
    EXPECT_EQ(Property(L"Topology", 3, kAudioSet, a2dp::kPropVolumeLevel, a2dp::kVerbGet, Bytes(8), &read, &answered),
              STATUS_SUCCESS);
    EXPECT_EQ(read, volume);

    // a volume node declares no mute, the sum node nothing
    Bytes mute(4, 1);
    EXPECT_EQ(Property(L"Topology", 0, kAudioSet, a2dp::kPropMute, a2dp::kVerbSet, Bytes(8), &mute, &answered),
              STATUS_NOT_FOUND);
    EXPECT_EQ(Property(L"Topology", 2, kAudioSet, a2dp::kPropVolumeLevel, a2dp::kVerbGet, Bytes(8), &read, &answered),
              STATUS_NOT_FOUND);

    Bytes id(100);
    EXPECT_EQ(Property(L"Wave", PCFILTER_NODE, kGeneralSet, a2dp::kPropComponentId, a2dp::kVerbGet, {}, &id, &answered),
              STATUS_INVALID_PARAMETER);
    id.assign(72, 0);
    EXPECT_EQ(Property(L"Wave", PCFILTER_NODE, kGeneralSet, a2dp::kPropComponentId, a2dp::kVerbGet, {}, &id, &answered),
              STATUS_SUCCESS);
    EXPECT_EQ(answered, 72u);
    EXPECT_EQ(std::memcmp(&id[48], &kSourceWaveName, 16), 0);
}

// The sink wave's intersection: the sizes by specifier; a PCM range before anything is
// negotiated has no format to answer with.
TEST_F(A2dpAdapterTest, SinkDataRangeIntersection)
{
    ASSERT_EQ(Start(5), STATUS_SUCCESS);
    Connect();
    engine = std::make_unique<pc::test::AudioEngine>(fdo);
    const Bytes pcm = pc::test::WaveFormat(48000, 2, 16);
    const Bytes dsound = pc::test::WaveFormat(48000, 2, 16, true);
    Bytes analog(pcm.begin(), pcm.begin() + 64);
    const GUID none = {0x0F6417D6, 0xC318, 0x11D0, {0xA4, 0x3F, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
    std::memcpy(&analog[48], &none, 16);
    struct Case {
        const char* name;
        Bytes range;
        ULONG size;
    } const kCases[] = {{"no specifier", analog, 64}, {"WAVEFORMATEX", pcm, 82}, {"DirectSound", dsound, 90}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Bytes result;
        ULONG length = 0;
        EXPECT_EQ(engine->Intersection(c.range, 0, &result, &length), STATUS_BUFFER_OVERFLOW);
        EXPECT_EQ(length, c.size);
        EXPECT_EQ(engine->Intersection(c.range, c.size - 1, &result, &length), STATUS_BUFFER_TOO_SMALL);
    }
    Bytes result;
    ULONG length = 0;
    EXPECT_EQ(engine->Intersection(pcm, 82, &result, &length), STATUS_NOT_SUPPORTED); // nothing negotiated yet

}

// A configuration the remote sets, with no stream of ours opened, is the format the
// intersection answers; a request refused, or one that leaves more than one choice in a
// field, leaves nothing to answer with.
TEST_F(A2dpAdapterTest, SinkIntersectionAfterARemoteConfiguration)
{
    struct Case {
        const char* name;
        Bytes request;
        uint8_t answer; // to the remote
        NTSTATUS status;
        uint32_t rate;
        uint16_t channels;
    } const kCases[] = {
        {"44.1 kHz joint stereo", {0x21, 0x15, 0x12, 0x21}, 0, STATUS_SUCCESS, 44100, 2},
        {"16 kHz mono", {0x88, 0x15, 0x12, 0x21}, 0, STATUS_SUCCESS, 16000, 1},
        {"minimum bitpool 2", {0x21, 0x15, 0x02, 0x21}, 0xCC, STATUS_NOT_SUPPORTED, 0, 0},
        {"every choice", {0xFF, 0xFF, 0x12, 0x21}, 0, STATUS_NOT_SUPPORTED, 0, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Start(5), STATUS_SUCCESS);
        Connect();
        Bytes request = c.request;
        stackbus::CodecInfo info{};
        info.length = 4;
        info.elements = request.data();
        bus->ClearCalls();
        bus->StreamEvent(1, 0, &info);
        km::test::DrainWorkItems();
        const auto answers = bus->CallsOf("Avdtp.ConfigurationAnswer");
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].args[1], c.answer);

        engine = std::make_unique<pc::test::AudioEngine>(fdo);
        for (const bool dsound : {false, true}) {
            SCOPED_TRACE(dsound);
            const ULONG size = dsound ? 90 : 82;
            const ULONG wave = dsound ? 72 : 64; // where the WAVEFORMATEX begins
            Bytes result;
            ULONG length = 0;
            ASSERT_EQ(engine->Intersection(pc::test::WaveFormat(48000, 2, 16, dsound), size, &result, &length),
                      c.status);
            if (c.status != STATUS_SUCCESS)
                continue;
            EXPECT_EQ(length, size);
            EXPECT_EQ(bytes::ReadLE32(&result[0]), size);
            EXPECT_EQ(bytes::ReadLE32(&result[8]), c.channels * 2u); // the block alignment
            EXPECT_EQ(bytes::ReadLE16(&result[wave]), 1u);
            EXPECT_EQ(bytes::ReadLE16(&result[wave + 2]), c.channels);
            EXPECT_EQ(bytes::ReadLE32(&result[wave + 4]), c.rate);
            EXPECT_EQ(bytes::ReadLE32(&result[wave + 8]), c.rate * c.channels * 2);
            EXPECT_EQ(bytes::ReadLE16(&result[wave + 12]), c.channels * 2u);
            EXPECT_EQ(bytes::ReadLE16(&result[wave + 14]), 16u);
        }
        Remove();
    }
}

// Role 4 end to end: the audio engine renders a 1 kHz tone through the miniport; with the
// test clock moved on 1 s the packets carry 1 s of PCM within one tick, and their frames
// decode with sbcdec to the tone.
TEST_F(A2dpAdapterTest, RenderedToneIsPacedAtTheAudioRate)
{
    ASSERT_EQ(Start(4), STATUS_SUCCESS);
    Connect();
    RemoteCapabilities({0xFF, 0xFF, 0x02, 0x35});
    engine = std::make_unique<pc::test::AudioEngine>(fdo);
    ASSERT_EQ(Answered([&] { return engine->Open(false, pc::test::WaveFormat(48000, 2, 16)); }, 2), STATUS_SUCCESS);
    // the render stream answers its stream sink, with a reference of its own
    PVOID sink = nullptr;
    ASSERT_EQ(engine->Dma()->QueryInterface(a2dp::kIidA2dpStreamSink, &sink), STATUS_SUCCESS);
    ASSERT_NE(sink, nullptr);
    static_cast<a2dp::IA2dpStreamSink*>(sink)->Release();
    ULONG framing = 0;
    EXPECT_EQ(engine->SetNotificationFreq(10, &framing), 10u);
    EXPECT_EQ(framing, 1920u);
    bus->streamState = 2;
    ASSERT_EQ(engine->SetState(::KSSTATE_PAUSE), STATUS_SUCCESS);

    // 2 s of tone; the engine keeps the cyclic buffer (90112 bytes) filled in 10 ms pieces
    std::vector<int16_t> tone;
    for (int i = 0; i < 96000; ++i) {
        const auto v = int16_t(std::lround(10000 * std::sin(2 * 3.14159265358979 * 1000 * i / 48000)));
        tone.push_back(v);
        tone.push_back(v);
    }
    const auto* pcm = reinterpret_cast<const uint8_t*>(tone.data());
    const size_t total = tone.size() * 2;
    size_t rendered = 0;
    auto sentPcm = [&] {
        size_t bytes = 0;
        for (const auto& packet : bus->SentMedia())
            bytes += (packet[12] & 0x0F) * 512u; // the frame count of the SBC payload header
        return bytes;
    };
    auto refill = [&] {
        while (rendered < total && rendered + 1920 - sentPcm() <= 90112) {
            engine->Render(pcm + rendered, 1920);
            rendered += 1920;
        }
    };
    refill();
    ASSERT_EQ(Answered([&] { return engine->SetState(::KSSTATE_RUN); }, 10), STATUS_SUCCESS);

    // a tick of 7 frames falls due every 7 x 128 / 48000 s (in 100-ns units); the real-time
    // pacing thread sleeps to a millisecond before it and busy-waits the rest, so on this
    // clock, which moves 1 ms at a time while a busy wait takes none, tick k comes at the first
    // millisecond less than 2 ms before k periods; each tick that falls due is waited for
    const uint64_t period = 7 * 128 * 10000000ULL / 48000;
    auto packets = [&] { return bus->SentMedia().size(); };
    ASSERT_TRUE(Eventually([&] { return packets() == 1; }));
    EXPECT_EQ(km::test::LastThreadPriority(), 31);
    EXPECT_EQ(km::test::TimerResolutionRequests(), 1);
    const uint64_t stalledBefore = km::test::StalledMicroseconds();
    for (uint64_t ms = 1; ms <= 1000; ++ms) {
        clock.Advance(1);
        const size_t due = size_t((ms * 10000 + 20000 - 1) / period) + 1;
        ASSERT_TRUE(Eventually([&] { return packets() == due; })) << ms << " ms";
        refill();
    }
    // every tick after the first busy-waited what was left of its period, less than 2 ms
    const uint64_t ticks = packets() - 1;
    const uint64_t stalled = km::test::StalledMicroseconds() - stalledBefore;
    EXPECT_GT(stalled, ticks * 1000 - 1);
    EXPECT_LT(stalled, ticks * 2000);
    EXPECT_NEAR(double(sentPcm()), 192000.0, 2 * 7 * 512.0);
    ASSERT_EQ(engine->SetState(::KSSTATE_PAUSE), STATUS_SUCCESS);
    // the timer resolution goes back with the pacing
    EXPECT_EQ(km::test::TimerResolutionRequests(), 0);

    Bytes frames;
    for (const auto& packet : bus->SentMedia())
        frames.insert(frames.end(), packet.begin() + 13, packet.end());
    frames.resize(375 * 79); // 1 s: 375 frames of 79 bytes (bitpool 33, joint stereo)
    sbc_tools::Workspace work;
    ASSERT_TRUE(work.ok());
    sbc_tools::WriteFile(work.Path("sent.sbc"), frames);
    bool ok = false;
    sbc_tools::RunTool("sbcdec -f '" + work.Path("sent.au") + "' '" + work.Path("sent.sbc") + "'", &ok);
    ASSERT_TRUE(ok);
    const auto decoded = sbc_tools::ReadAu(work.Path("sent.au"));
    ASSERT_EQ(decoded.size(), 96000u);
    const std::vector<int16_t> second(tone.begin(), tone.begin() + 96000);
    EXPECT_GE(BestSnrDb(second, decoded, 2, 200, 300), 30.0);
}

// The stack refuses to suspend the link's stream under a playing render stream: the pause is
// told as failed, and the stream is paused all the same (no pacing, no notifications), so the
// next run starts it again.
TEST_F(A2dpAdapterTest, PauseTheLinkRefusesToSuspendLeavesTheStreamForTheNextRun)
{
    ASSERT_NO_FATAL_FAILURE(PlayRenderStream());
    bus->streamState = stackbus::kStreamStreaming;
    PUNKNOWN port = pc::test::Port(fdo, L"Wave");
    km::test::RunDueTimers();
    const unsigned running = pc::test::Notifications(port);
    ASSERT_GT(running, 0u);

    bus->Answer("Avdtp.Suspend", stackbus::kFailed);
    EXPECT_EQ(engine->SetState(::KSSTATE_PAUSE), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(km::test::TimerResolutionRequests(), 0); // the pacing has stopped
    clock.Advance(100);
    km::test::RunDueTimers();
    EXPECT_EQ(pc::test::Notifications(port), running);

    // the link's stream still streams: the run asks the stack nothing and paces again
    bus->ClearCalls();
    EXPECT_EQ(engine->SetState(::KSSTATE_RUN), STATUS_SUCCESS);
    EXPECT_EQ(bus->CallsOf("Avdtp.Start").size(), 0u);
    EXPECT_EQ(km::test::TimerResolutionRequests(), 1);
    km::test::RunDueTimers();
    EXPECT_GT(pc::test::Notifications(port), running);
}

// A render stream's notification comes due as the stream is paused and its pin closed: the
// routine is held at its start while the pause cancels the timer and the close runs. The
// stream's end waits for that routine, which then runs on the stream still there.
TEST_F(A2dpAdapterTest, ClosingAStreamWaitsForItsNotificationAlreadyDue)
{
    ASSERT_NO_FATAL_FAILURE(PlayRenderStream());
    PUNKNOWN port = pc::test::Port(fdo, L"Wave");

    // shared with the threads, which a fault may leave blocked past the test
    struct Meeting {
        std::mutex lock;
        std::condition_variable changed;
        bool atStart = false, go = false;
    };
    auto meeting = std::make_shared<Meeting>();
    km::test::SetTimerRoutineHook([meeting] {
        std::unique_lock<std::mutex> guard(meeting->lock);
        meeting->atStart = true;
        meeting->changed.notify_all();
        meeting->changed.wait_for(guard, std::chrono::seconds(30), [&] { return meeting->go; });
    });
    std::thread timers([] { km::test::RunDueTimers(); }); // the first notification is due at once
    {
        std::unique_lock<std::mutex> guard(meeting->lock);
        ASSERT_TRUE(meeting->changed.wait_for(guard, std::chrono::seconds(30), [&] { return meeting->atStart; }));
    }
    // the stack's stream is no longer streaming: the pause asks it nothing, and the pacing
    // thread is gone with it
    bus->streamState = 2;
    ASSERT_EQ(engine->SetState(::KSSTATE_PAUSE), STATUS_SUCCESS);
    const unsigned before = pc::test::Notifications(port);
    auto closed = std::async(std::launch::async, [&] { engine->Close(); });
    // the close waits for the routine, or (a stream freed under it) ends
    EXPECT_TRUE(Eventually(
        [&] { return km::test::Waiters() > 0 || closed.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(closed.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    {
        std::lock_guard<std::mutex> guard(meeting->lock);
        meeting->go = true;
        meeting->changed.notify_all();
    }
    closed.get();
    timers.join();
    km::test::SetTimerRoutineHook(nullptr);
    EXPECT_EQ(pc::test::Notifications(port), before + 1);
}

// An application keeps its pin open while the link drops and comes back, so Wave is removed
// and installed again and a new pin opened on it. The old pin's steps and its end act on
// nothing of the link, which is the new stream's: not its format (role 4), not its capture
// sink (role 5), not its state.
TEST_F(A2dpAdapterTest, OldPinKeptAcrossWavesReinstallLeavesTheNewStreamsLink)
{
    for (const uint32_t role : {4u, 5u}) {
        SCOPED_TRACE(role);
        const bool capture = role == 5;
        ASSERT_EQ(Start(role), STATUS_SUCCESS);
        Connect();
        RemoteCapabilities({0xFF, 0xFF, 0x02, 0x35});
        bus->streamState = 2; // the stack's stream is open: a reopen checks the configuration and asks nothing
        auto old = std::make_unique<pc::test::AudioEngine>(fdo);
        ASSERT_EQ(Answered([&] { return old->Open(capture, pc::test::WaveFormat(48000, 2, 16)); }, 2), STATUS_SUCCESS);
        ASSERT_EQ(old->SetState(::KSSTATE_PAUSE), STATUS_SUCCESS);

        ASSERT_EQ(bus->DisconnectRequest(), stackbus::kPending);
        // a sink's Wave removal waits up to 2 s for the stack to be ready for it
        auto drained = std::async(std::launch::async, [] { km::test::DrainWorkItems(); });
        if (capture) {
            ASSERT_TRUE(Eventually([] { return km::test::Waiters() > 0; }));
            clock.Advance(2000);
        }
        drained.get();
        Connect();
        RemoteCapabilities({0xFF, 0xFF, 0x02, 0x35});
        engine = std::make_unique<pc::test::AudioEngine>(fdo);
        ASSERT_EQ(Answered([&] { return engine->Open(capture, pc::test::WaveFormat(48000, 2, 16)); }, 2),
                  STATUS_SUCCESS);
        ASSERT_EQ(engine->SetState(::KSSTATE_PAUSE), STATUS_SUCCESS);
        a2dp::CA2dpLink* link = AdapterLink();
        ASSERT_NE(link, nullptr);
        a2dp::IA2dpStreamSink* const sink = link->captureSink;
        EXPECT_EQ(sink != nullptr, capture);

        bus->ClearCalls();
        bus->Answer("Avdtp.Start", stackbus::kFailed); // a start that reached the stack ends at once
        EXPECT_EQ(old->SetState(::KSSTATE_RUN), STATUS_INVALID_DEVICE_STATE);
        bus->ClearAnswers();
        EXPECT_EQ(old->SetState(::KSSTATE_STOP), STATUS_SUCCESS);
        EXPECT_EQ(old->SetState(::KSSTATE_PAUSE), STATUS_INVALID_DEVICE_STATE);
        old->Close();
        km::test::DrainWorkItems();
        EXPECT_TRUE(bus->CallsOf("Avdtp.Start").empty());
        EXPECT_TRUE(bus->CallsOf("ProfileService.ReportState").empty());
        EXPECT_EQ(link->streamFormat.samplesPerSec, 48000u);
        EXPECT_EQ(link->captureSink, sink);
        // the new stream's steps still work on the link
        ASSERT_EQ(engine->SetState(::KSSTATE_STOP), STATUS_SUCCESS);
        EXPECT_EQ(engine->SetState(::KSSTATE_PAUSE), STATUS_SUCCESS);
        Remove();
        EXPECT_EQ(km::test::LivePoolBlocks(), 0u);
    }
}

// An application keeps its pin playing while the link drops and comes back; Wave is removed
// and installed again and a new pin plays on it. The old pin's pacing goes on with PCM in its
// ring, and none of it reaches the new connection's stream: every packet sent from the new
// pin's run is the new pin's, one per tick of its own pacing.
TEST_F(A2dpAdapterTest, OldPinKeptPlayingAcrossWavesReinstallSendsNothing)
{
    ASSERT_NO_FATAL_FAILURE(PlayRenderStream());
    auto old = std::move(engine);
    ASSERT_EQ(bus->DisconnectRequest(), stackbus::kPending);
    km::test::DrainWorkItems();
    ASSERT_NO_FATAL_FAILURE(PauseRenderStream());

    // 200 ms in each ring: a tone in the old pin's, silence in the new one's
    std::vector<int16_t> tone;
    for (int i = 0; i < 9600; ++i) {
        const auto v = int16_t(std::lround(10000 * std::sin(2 * 3.14159265358979 * 1000 * i / 48000)));
        tone.push_back(v);
        tone.push_back(v);
    }
    old->Render(tone.data(), ULONG(tone.size() * 2));
    const Bytes silence(tone.size() * 2, 0);
    engine->Render(silence.data(), ULONG(silence.size()));
    const size_t before = bus->SentMedia().size();
    ASSERT_EQ(Answered([&] { return engine->SetState(::KSSTATE_RUN); }, 10), STATUS_SUCCESS);

    // the new pin's ticks of 7 frames, as the paced tone's: tick k at the first millisecond
    // less than 2 ms before k periods; a packet of the old pin's makes the count pass them
    const uint64_t period = 7 * 128 * 10000000ULL / 48000;
    auto packets = [&] { return bus->SentMedia().size() - before; };
    ASSERT_TRUE(Eventually([&] { return packets() == 1; }));
    for (uint64_t ms = 1; ms <= 100; ++ms) {
        clock.Advance(1);
        const size_t due = size_t((ms * 10000 + 20000 - 1) / period) + 1;
        ASSERT_TRUE(Eventually([&] { return packets() == due; })) << ms << " ms";
    }
    ASSERT_EQ(engine->SetState(::KSSTATE_PAUSE), STATUS_SUCCESS);
    old.reset();
}

// Role 5 end to end: packets of sbcenc's frames from the remote come out of the capture
// stream the audio engine opened through the miniport as sbcdec decodes them; the port hears
// of every 10 ms captured, and the intersection answers the negotiated format.
TEST_F(A2dpAdapterTest, CapturedPacketsComeOutOfTheEnginesStream)
{
    ASSERT_EQ(Start(5), STATUS_SUCCESS);
    Connect();
    RemoteCapabilities({0xFF, 0xFF, 0x02, 0x35});
    engine = std::make_unique<pc::test::AudioEngine>(fdo);
    ASSERT_EQ(Answered([&] { return engine->Open(true, pc::test::WaveFormat(48000, 2, 16)); }, 2), STATUS_SUCCESS);
    // a capture stream hands its sink to the link only
    PVOID sink = nullptr;
    EXPECT_EQ(engine->Dma()->QueryInterface(a2dp::kIidA2dpStreamSink, &sink), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(sink, nullptr);
    Bytes result;
    ULONG length = 0;
    ASSERT_EQ(engine->Intersection(pc::test::WaveFormat(48000, 2, 16), 82, &result, &length), STATUS_SUCCESS);
    EXPECT_EQ(length, 82u);
    EXPECT_EQ(bytes::ReadLE32(&result[0]), 82u);
    EXPECT_EQ(bytes::ReadLE32(&result[8]), 4u); // the sample size is the block alignment
    EXPECT_EQ(bytes::ReadLE16(&result[64 + 2]), 2u);
    EXPECT_EQ(bytes::ReadLE32(&result[64 + 4]), 48000u);

    ULONG framing = 0;
    engine->SetNotificationFreq(10, &framing);
    ASSERT_EQ(engine->SetState(::KSSTATE_PAUSE), STATUS_SUCCESS); // attaches the stream to the link
    bus->StreamEvent(10);
    km::test::DrainWorkItems();
    ASSERT_EQ(engine->SetState(::KSSTATE_RUN), STATUS_SUCCESS);

    sbc_tools::Workspace work;
    ASSERT_TRUE(work.ok());
    std::vector<int16_t> tone;
    for (int i = 0; i < 24000; ++i) { // 0.5 s
        const auto v = int16_t(std::lround(10000 * std::sin(2 * 3.14159265358979 * 1000 * i / 48000)));
        tone.push_back(v);
        tone.push_back(v);
    }
    sbc_tools::WriteAu(work.Path("source.au"), tone, 48000, 2);
    bool ok = false;
    sbc_tools::RunTool("sbcenc -s 8 -B 16 -b 33 -j '" + work.Path("source.au") + "' > '" + work.Path("theirs.sbc") + "'",
                       &ok);
    ASSERT_TRUE(ok);
    const Bytes frames = sbc_tools::ReadFile(work.Path("theirs.sbc"));
    ASSERT_EQ(frames.size() % 79, 0u);
    sbc_tools::RunTool("sbcdec -f '" + work.Path("theirs.au") + "' '" + work.Path("theirs.sbc") + "'", &ok);
    ASSERT_TRUE(ok);
    const auto reference = sbc_tools::ReadAu(work.Path("theirs.au"));

    Bytes captured;
    for (size_t at = 0; at < frames.size(); at += 7 * 79) {
        const size_t n = std::min<size_t>(7, (frames.size() - at) / 79);
        Bytes packet = {0x80, 0x60, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, uint8_t(n)};
        packet.insert(packet.end(), frames.begin() + long(at), frames.begin() + long(at + n * 79));
        bus->MediaPacketEvent(packet);
        km::test::DrainWorkItems();
        Bytes piece(7 * 512, 0);
        engine->Capture(piece.data(), ULONG(n * 512));
        captured.insert(captured.end(), piece.begin(), piece.begin() + long(n * 512));
    }
    const auto samples = ToSamples(captured);
    ASSERT_EQ(samples.size(), reference.size());
    EXPECT_GE(SnrDb(reference, samples, 2, 0, 0), 60.0); // the decoders differ in rounding only
    EXPECT_EQ(pc::test::Notifications(pc::test::Port(fdo, L"Wave")), captured.size() / 1920);
    ASSERT_EQ(engine->SetState(::KSSTATE_STOP), STATUS_SUCCESS);
}

} // namespace
} // namespace a2dp_test
