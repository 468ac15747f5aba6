/*
 * Checks the script-driven audio peers: first the script parser alone, then whole peers running in
 * a simulator. The fixture writes the scripts to a temporary folder, builds the simulator on a
 * manual clock and opens one opener. Tests submit raw requests for a channel, drain the events the
 * opener was sent, and compare those and the peer's transcript with what the script should bring
 * about. Scripts must be on disk before ServeHostedServices is called. Since the simulator's timer
 * thread can answer a read, received events are kept under a mutex.
 */
#include "stack_sim/profile_families.h"
#include "stack_sim/remote_services.h"

#include "seams/clock.h"
#include "testing/temp_folder.h"
#include "whole_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <utility>

#ifdef _WIN32
#include "testing/held_open.h"
#endif

namespace {

using namespace stacksim;

TEST(AudioPeerScript, LinesAndFaults)
{
    const struct {
        PeerSide side;
        const char* text;
        const char* error;  // null: read
    } kCases[] = {
        {PeerSide::HandsFreeGateway,
         "# a car kit\nregistered: connect\nheard RING: answer\n\nafter 250: dial +4912#*\nheard OK: dtmf 5\n"
         "link up: at AT+XAPL=1\nasked: refuse\nsco up: call-list\n",
         nullptr},
        {PeerSide::HeadsetGateway, "link up: button\nasked: accept\n", nullptr},
        {PeerSide::HandsFreeUnit, "registered: connect\nlink up: sco up\nafter 10: drop\nsco down: drop 34\n", nullptr},
        {PeerSide::HeadsetGateway, "registered connect\n", "line 1: expected \"TRIGGER: ACTION\""},
        {PeerSide::HeadsetGateway, "\nwhenever: connect\n", "line 2: unknown trigger"},
        {PeerSide::HeadsetGateway, "link up: dial 123\n", "line 1: unknown action \"dial 123\""},
        {PeerSide::HandsFreeUnit, "link up: button\n", "line 1: unknown action \"button\""},
        {PeerSide::HandsFreeGateway, "link up: dial 55x\n", "line 1: dial: needs a number"},
        {PeerSide::HandsFreeGateway, "link up: dial\n", "line 1: dial: needs a number"},
        {PeerSide::HandsFreeGateway, "link up: dtmf 12\n", "line 1: dtmf: needs one digit"},
        {PeerSide::HandsFreeGateway, "link up: answer now\n", "line 1: answer: takes no argument"},
        {PeerSide::HandsFreeUnit, "link up: drop 300\n", "line 1: drop: needs an error code below 256"},
        {PeerSide::HandsFreeGateway, "link up: accept\n", "line 1: accept and refuse answer \"asked\", and only they do"},
        {PeerSide::HandsFreeGateway, "asked: connect\n", "line 1: accept and refuse answer \"asked\", and only they do"},
        {PeerSide::HandsFreeGateway, "after soon: connect\n", "line 1: after: needs milliseconds"},
        {PeerSide::HandsFreeGateway, "heard : connect\n", "line 1: unknown trigger"},
    };
    for (const auto& c : kCases) {
        // The rows share the same two checks, so the trace is what names the failing script.
        SCOPED_TRACE(c.text);
        std::vector<PeerStep> steps;
        std::string error;
        // The message is compared on success too: a script that reads well must leave it empty.
        EXPECT_EQ(ParsePeerScript(c.text, c.side, steps, error), c.error == nullptr);
        EXPECT_EQ(error, c.error ? c.error : "");
    }
    std::vector<PeerStep> steps;
    std::string error;
    // Now the parsed fields themselves. The text after "heard" is kept in its own field, and an
    // action is split at its first space: "at AT+CKPD=200" becomes "at" and "AT+CKPD=200".
    ASSERT_TRUE(ParsePeerScript("after 250: dial +4912#*\nheard +CLIP: at AT+CKPD=200\n", PeerSide::HandsFreeGateway,
                                steps, error));
    // Asserted, not just expected, because the next lines index both steps.
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].trigger, PeerTrigger::After);
    EXPECT_EQ(steps[0].delayMs, 250u);
    EXPECT_EQ(steps[0].argument, "+4912#*");
    EXPECT_EQ(steps[1].heard, "+CLIP");
    EXPECT_EQ(steps[1].action, "at");
    EXPECT_EQ(steps[1].argument, "AT+CKPD=200");
}

// The three peers of a scenario against raw requests of the PC's channels, each event the
// channel's opener reads checked, and each transcript.
class AudioPeers : public ::testing::Test {
protected:
    // The order matters: scripts are written before the services are served, and the manual clock
    // is in place before the simulator is made.
    void SetUp() override
    {
        const std::pair<const char*, const char*> kScripts[] = {
            {"car-kit", "registered: connect\nheard RING: answer\nheard OK: dial 5551234\nheard OK: hangup\n"
                        "after 500: disconnect\n"},
            {"headset", "asked: refuse\nasked: accept\nlink up: button\nsco up: at AT+VGS=7\n"},
            {"phone", "registered: connect\nlink up: sco up\nheard ATD: drop 8\n"},
        };
        for (const auto& [name, script] : kScripts) {
            std::filesystem::create_directory(folder / name);
            // The temporary stream closes at the end of the statement, so the script is complete
            // on disk before anything reads it.
            std::ofstream(folder / name / "script") << script;
        }
        std::string error;
        // The last word of a service line names the folder of that peer's script and transcript.
        // The headset comes first, so its address is found at devices[0].
        ASSERT_TRUE(ParseScenario("[device]\naddress = 00:00:00:00:00:02\nname = Headset\n"
                                  "service = 0x1108 headset headset\n"
                                  "[device]\naddress = 00:00:00:00:00:05\nname = Car Kit\n"
                                  "service = 0x111E handsfree-unit car-kit\n"
                                  "[device]\naddress = 00:00:00:00:00:01\nname = Phone\n"
                                  "service = 0x111F audio-gateway phone\n",
                                  scenario, error))
            << error;
        scenario.folder = folder.Path().u8string();
        seams::SetClock(&clock);
        simulator = std::make_unique<Simulator>(scenario);
        ServeHostedServices(*simulator, InstallProfileFamilies(*simulator), scenario);
        opener = simulator->Open();
    }
    void TearDown() override
    {
        // The simulator goes first, while the manual clock is still installed, since its timer
        // thread may be using it.
        simulator.reset();
        seams::SetClock(nullptr);
    }

    // One shape for the records of both gateway and hands-free channels; data is filled for
    // gateway records and stays empty for the others.
    struct Event {
        uint32_t channel;
        unsigned event;
        unsigned error;
        std::string data;
    };
    // A request of the channel families: opcode, channel and bytes at offsets.
    void Request(uint32_t opcode, uint32_t channel, std::vector<std::pair<size_t, std::string>> fields = {})
    {
        BtCoreRequest r;
        r.clear();
        r.setU32(BtCoreRequest::kOpcode, opcode);
        r.setU32(HFREQ_CHANNEL, channel);
        // Bytes are copied as given, so a number must already be in the record's byte order,
        // lowest byte first.
        for (const auto& [offset, bytes] : fields)
            std::memcpy(r.at(offset), bytes.data(), bytes.size());
        // The direct reply is ignored; tests judge by the events and the transcript.
        simulator->Submit(opener, r, [](const uint8_t*, size_t) {});
    }
    // The events queued for the opener now. A read left pending may be answered later by the
    // simulator's timer thread: what it brings is kept in the fixture for the next call.
    std::vector<Event> Events()
    {
        // Reads until a read adds nothing. With two events queued that takes three reads, the last
        // of which is left pending until Stop.
        for (bool more = true; more;) {
            const size_t before = Received().size();
            simulator->ReadEvent(opener, [this](const uint8_t* data, size_t size) {
                // An answer too short for a record brings no event, which also ends the loop.
                if (size < sizeof(BtCoreEventRecord))
                    return;
                BtCoreEventRecord r;
                std::memcpy(r.raw, data, sizeof r.raw);
                // The callback may run on the timer thread, hence the lock.
                std::lock_guard<std::mutex> guard(receivedLock_);
                // The class byte picks the layout. The event code is one byte in a gateway record
                // but two in a hands-free one.
                if (r.u8(BtCoreEventRecord::kClass) == BTEVCLASS_HFG)
                    received_.push_back({r.u32(HFGEV_CHANNEL), r.u8(HFGEV_EVENT), r.u8(HFGEV_ERROR),
                                         std::string(reinterpret_cast<const char*>(r.at(HFGEV_DATA)), r.u8(HFGEV_AT_LENGTH))});
                else
                    received_.push_back({r.u32(HFEV_CHANNEL), r.u16(HFEV_EVENT), r.u8(HFEV_ERROR), std::string()});
            });
            more = Received().size() != before;
        }
        simulator->Stop(opener);
        // Locked only after Stop: a read answered from inside Stop would need this same mutex.
        std::lock_guard<std::mutex> guard(receivedLock_);
        // Leaves the list empty, so each call returns just what came since the last one.
        return std::exchange(received_, {});
    }
    std::vector<Event> Received()
    {
        std::lock_guard<std::mutex> guard(receivedLock_);
        return received_;
    }
    std::string Transcript(const char* name)
    {
        // The result of the read is not checked; a peer that has done nothing is compared as empty
        // text.
        std::string text;
        files::ReadWholeFile(folder / name / "transcript", text);
        return text;
    }
    // Reduces events to code and error, so one comparison covers their number, order and outcome.
    static std::vector<std::pair<unsigned, unsigned>> Codes(const std::vector<Event>& events)
    {
        std::vector<std::pair<unsigned, unsigned>> codes;
        for (const Event& e : events)
            codes.emplace_back(e.event, e.error);
        return codes;
    }
    using Codes_ = std::vector<std::pair<unsigned, unsigned>>;

    // Members are destroyed from the bottom up, so the simulator goes before the list, the mutex
    // and the clock that its callbacks and timer use.
    testing_support::TempFolder folder{"audio-peers"};
    Scenario scenario;
    seams::ManualClock clock;
    std::mutex receivedLock_;
    std::vector<Event> received_;
    std::unique_ptr<Simulator> simulator;
    uint32_t opener = 0;
};

// Each request sets off the next step of the script. The two "heard OK" steps are used up in
// order: the first OK makes the kit dial, the second makes it hang up.
TEST_F(AudioPeers, CarKitConnectsAnswersDialsHangsUpAndLeavesOnTheClock)
{
    Request(HFG_REGISTER, 7);
    EXPECT_EQ(Codes(Events()), (Codes_{{HFG_EVENT_SERVICE_CONNECT_REQ, 0}, {HFG_EVENT_SERVICE_CONNECTED, 0}}));
    Request(HFG_SEND_RING, 7);
    EXPECT_EQ(Codes(Events()), (Codes_{{HFG_EVENT_ANSWER_CALL, 0}}));
    Request(HFG_SEND_OK, 7);
    const std::vector<Event> dialled = Events();
    // The PC's own response is confirmed first; the peer's reaction follows it.
    EXPECT_EQ(Codes(dialled), (Codes_{{HFG_EVENT_RESPONSE_COMPLETE, 0}, {HFG_EVENT_DIAL_NUMBER, 0}}));
    ASSERT_EQ(dialled.size(), 2u);
    EXPECT_EQ(dialled[1].data, "5551234");
    EXPECT_EQ(dialled[1].channel, 7u);
    Request(HFG_SEND_OK, 7);
    EXPECT_EQ(Codes(Events()), (Codes_{{HFG_EVENT_RESPONSE_COMPLETE, 0}, {HFG_EVENT_HANGUP, 0}}));

    // the last step waits 500 ms on the clock seam
    clock.Advance(500);
    std::vector<Event> left;
    // Advancing the manual clock only makes the step due; the timer thread carries it out in real
    // time. So the wait polls against the steady clock, gives up after ten seconds and stops at
    // the first batch that is not empty.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         left.empty() && std::chrono::steady_clock::now() < until;)
        left = Events();
    EXPECT_EQ(Codes(left), (Codes_{{HFG_EVENT_SERVICE_DISCONNECTED, BEC_USER_TERMINATED}}));
    // "<" marks what the peer heard and ">" what it sent, so the actions show up as AT commands:
    // answer as ATA, hangup as AT+CHUP.
    EXPECT_EQ(Transcript("car-kit"), "connect\nlink up\n< RING\n> ATA\n< OK\n> ATD5551234;\n< OK\n> AT+CHUP\n"
                                     "disconnect\nlink down\n");
}

// The two "asked" steps answer one request each, so the same call is refused first and accepted
// the second time.
TEST_F(AudioPeers, HeadsetRefusesThenAcceptsPressesItsButtonAndSendsAt)
{
    // Built with an explicit length, because the address holds zero bytes that would end a C
    // string.
    const std::string headset(reinterpret_cast<const char*>(scenario.devices[0].address.addr), 6);
    Request(HFG_REGISTER_HEADSET, 8);
    Request(HFG_CREATE_SERVICE_LINK, 8, {{HFREQ_ARG, headset}});
    // A refusal has no event of its own: it is the connected event with an error.
    EXPECT_EQ(Codes(Events()), (Codes_{{HFG_EVENT_SERVICE_CONNECTED, BEC_USER_TERMINATED}}));
    Request(HFG_CREATE_SERVICE_LINK, 8, {{HFREQ_ARG, headset}});
    EXPECT_EQ(Codes(Events()), (Codes_{{HFG_EVENT_SERVICE_CONNECTED, 0}, {HFG_EVENT_HEADSET_BUTTON, 0}}));
    // The audio link is the "sco up" trigger, which makes the headset send its AT command.
    Request(HFG_CREATE_AUDIO_LINK, 8);
    const std::vector<Event> audio = Events();
    EXPECT_EQ(Codes(audio), (Codes_{{HFG_EVENT_AUDIO_CONNECTED, 0}, {HFG_EVENT_AT_COMMAND_DATA, 0}}));
    ASSERT_EQ(audio.size(), 2u);
    EXPECT_EQ(audio[1].data, "AT+VGS=7");
    // the car kit faces the hands-free gateway only
    EXPECT_EQ(Transcript("car-kit"), "");
    // The button press is AT+CKPD=200 on the link, though the opener reads it as a button event
    // and not as AT text.
    EXPECT_EQ(Transcript("headset"), "refuse\naccept\nlink up\n> AT+CKPD=200\nsco up\n> AT+VGS=7\n");
}

// Here the roles are turned round: the PC is the hands-free side and the phone the gateway.
// Registering is enough to run two steps, the connection and then, once the link is up, the audio.
TEST_F(AudioPeers, PhoneConnectsOpensScoAndDropsTheLinkWithAnError)
{
    Request(HF_REGISTER, 9);
    EXPECT_EQ(Codes(Events()),
              (Codes_{{HF_EVENT_SERVICE_CONNECT_REQ, 0}, {HF_EVENT_SERVICE_CONNECTED, 0}, {HF_EVENT_AUDIO_CONNECTED, 0}}));
    // Digits and length are separate fields. The length 3 is given as two bytes, and the explicit
    // size keeps the zero byte in the string.
    Request(HF_DIAL_NUMBER, 9, {{HFREQ_BODY, "123"}, {HFREQ_NUMBER_LENGTH, std::string("\x03\x00", 2)}});
    // The number after "drop" comes back as the error of the disconnect.
    EXPECT_EQ(Codes(Events()), (Codes_{{HF_EVENT_SERVICE_DISCONNECTED, 8}}));
    // a link that is down hears nothing more
    Request(HF_DIAL_NUMBER, 9, {{HFREQ_BODY, "123"}, {HFREQ_NUMBER_LENGTH, std::string("\x03\x00", 2)}});
    // Two dials were requested but a single ATD line is there, which proves the second never
    // reached the peer.
    EXPECT_EQ(Transcript("phone"), "connect\nlink up\nsco up\n< ATD123;\ndrop 8\nlink down\n");
}

} // namespace

namespace {

// A faulty script gives a peer without steps, its fault the transcript's first line; without a
// script the peer only answers: it accepts the PC.
#ifdef _WIN32
// A script another program holds as the peer is made cannot be read: a fault the transcript
// tells, never taken for a peer without a script.
TEST(AudioPeerScriptFiles, AScriptThatCannotBeReadIsAFault)
{
    testing_support::TempFolder folder("audio-peer-held");
    std::filesystem::create_directory(folder / "kit");
    std::ofstream(folder / "kit" / "script") << "registered: connect\n";
    stacksim::Scenario scenario;
    std::string error;
    ASSERT_TRUE(stacksim::ParseScenario("[device]\naddress = 00:00:00:00:00:05\nservice = 0x111E handsfree-unit kit\n",
                                        scenario, error))
        << error;
    scenario.folder = folder.Path().u8string();
    stacksim::Simulator simulator(scenario);
    const stacksim::ProfileFamilies families = stacksim::InstallProfileFamilies(simulator);
    {
        // Held just for this block, while the peer is made, and released before the transcript is
        // read. The assertion below makes sure the file really is held; otherwise the test would
        // prove nothing.
        testing_support::HeldOpen held((folder / "kit" / "script").wstring());
        ASSERT_TRUE(held.IsHeld());
        stacksim::ServeHostedServices(simulator, families, scenario);
    }
    std::string kit;
    files::ReadWholeFile(folder / "kit" / "transcript", kit);
    EXPECT_EQ(kit, "script cannot be read\n");
}
#endif

TEST(AudioPeerScriptFiles, FaultyOrMissingScripts)
{
    testing_support::TempFolder folder("audio-peer-faults");
    std::filesystem::create_directory(folder / "kit");
    // The first line is valid on purpose: a peer that kept the steps read before the fault would
    // connect on registration and be noticed.
    std::ofstream(folder / "kit" / "script") << "registered: connect\nwhen rung: answer\n";
    stacksim::Scenario scenario;
    std::string error;
    ASSERT_TRUE(stacksim::ParseScenario("[device]\naddress = 00:00:00:00:00:05\nservice = 0x111E handsfree-unit kit\n"
                                        "[device]\naddress = 00:00:00:00:00:02\nservice = 0x1108 headset quiet\n",
                                        scenario, error))
        << error;
    scenario.folder = folder.Path().u8string();
    stacksim::Simulator simulator(scenario);
    const stacksim::ProfileFamilies families = stacksim::InstallProfileFamilies(simulator);
    stacksim::ServeHostedServices(simulator, families, scenario);
    const uint32_t opener = simulator.Open();
    std::vector<unsigned> events;
    // Submits one request and then drains its events. The codes gather in one list over all calls,
    // so the last comparison also proves that the earlier requests brought none.
    auto request = [&](uint32_t opcode, uint32_t channel, const uint8_t* address) {
        BtCoreRequest r;
        r.clear();
        r.setU32(BtCoreRequest::kOpcode, opcode);
        r.setU32(HFREQ_CHANNEL, channel);
        if (address)
            std::memcpy(r.at(HFREQ_ARG), address, 6);
        simulator.Submit(opener, r, [](const uint8_t*, size_t) {});
        for (bool more = true; more;) {
            // Cleared before each read; only a full record sets it again, so the first read
            // without one ends the loop.
            more = false;
            simulator.ReadEvent(opener, [&](const uint8_t* data, size_t size) {
                if (size >= sizeof(BtCoreEventRecord)) {
                    more = true;
                    // Reads the code at the gateway layout's offset, which fits because the
                    // requests below are all gateway ones.
                    events.push_back(data[HFGEV_EVENT]);
                }
            });
        }
        simulator.Stop(opener);
    };
    request(HFG_REGISTER, 3, nullptr);
    EXPECT_TRUE(events.empty()) << "the faulty script's first step is not taken";
    request(HFG_REGISTER_HEADSET, 4, nullptr);
    // The second device is the headset without a script; with no "asked" step to follow, it
    // accepts.
    request(HFG_CREATE_SERVICE_LINK, 4, scenario.devices[1].address.addr);
    EXPECT_EQ(events, (std::vector<unsigned>{HFG_EVENT_SERVICE_CONNECTED}));
    std::string kit, quiet;
    files::ReadWholeFile(folder / "kit" / "transcript", kit);
    files::ReadWholeFile(folder / "quiet" / "transcript", quiet);
    // The line is counted from one, and the fault is all the transcript holds, as no step was run.
    EXPECT_EQ(kit, "script line 2: unknown trigger\n");
    // The test made no folder for this peer, yet its transcript is there to be read.
    EXPECT_EQ(quiet, "link up\n");
}

} // namespace
