/*
 * Checks what simulated devices offer once a scenario is turned into a running simulator. Scenario
 * text or a scenario file is parsed, the profile families are installed on a Simulator, and
 * ServeHostedServices then attaches the hosted services, in that order because serving needs the
 * installed families. The checks run inside Simulator::Act, which hands them the StackWorld to
 * look up devices, service records, RFCOMM channels and media players. The last test also feeds
 * player texts straight to the player parser, without a simulator.
 */
#include "stack_sim/profile_families.h"
#include "stack_sim/remote_controls.h"
#include "stack_sim/remote_services.h"

#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

using namespace stacksim;

// Byte 0 is the least significant, so this is the address written as 00:00:00:00:00:01 in the
// scenarios below.
const _BD_ADDR kServicesPhone = {{0x01, 0, 0, 0, 0, 0}};

// The value of an attribute of the device's record for a service class.
sdp::Bytes Attribute(SdpServer& sdp, StackWorld& world, uint16_t serviceClass, uint16_t id)
{
    // Attribute 0x0001 is the list of service classes. It is compared in encoded form with a list
    // of one, so a record with a second class would not match.
    const sdp::Bytes wanted = sdp::Sequence({sdp::Uuid16(serviceClass)});
    for (const SdpServer::Record& record : sdp.Database(world, *world.FindDevice(kServicesPhone.addr)))
        if (record.at(0x0001) == wanted)
            return record.count(id) ? record.at(id) : sdp::Bytes();
    // An unknown class and a missing attribute both give empty bytes; a failed comparison does not
    // tell which it was.
    return {};
}

// The "services" line lists 0x1105 and the two "service" lines add 0x1106 and 0x1101. Channels are
// handed out in that order, from 1, and a listed class takes a channel even if nothing is hosted
// on it.
TEST(RemoteServices, TwoKindsOnOneDeviceAreServedOnTheirRecordsChannels)
{
    testing_support::TempFolder folder("remote-services");
    std::filesystem::create_directory(folder / "files");
    Scenario scenario;
    std::string error;
    ASSERT_TRUE(ParseScenario("[device]\naddress = 00:00:00:00:00:01\nname = Phone\nservices = 0x1105\n"
                              "service = 0x1106 obex-folder files\nservice = 0x1101 echo\n",
                              scenario, error))
        << error;
    // Text parsed directly has no folder of its own, so it is set here, before the service that
    // has to find "files" below it is made.
    scenario.folder = folder.Path().u8string();

    Simulator simulator(scenario);
    const ProfileFamilies families = InstallProfileFamilies(simulator);
    ServeHostedServices(simulator, families, scenario);
    simulator.Act([&](StackWorld& world) {
        const DeviceState& phone = *world.FindDevice(kServicesPhone.addr);
        const uint8_t push = families.sdp->RfcommChannel(world, phone, 0x1105);
        const uint8_t files = families.sdp->RfcommChannel(world, phone, 0x1106);
        const uint8_t serial = families.sdp->RfcommChannel(world, phone, 0x1101);
        EXPECT_EQ(push, 1);
        EXPECT_EQ(files, 2);
        EXPECT_EQ(serial, 3);
        EXPECT_EQ(families.rfcomm->ServiceAt(kServicesPhone, push), nullptr); // listed, but hosted by nobody
        EXPECT_NE(families.rfcomm->ServiceAt(kServicesPhone, files), nullptr);
        // The cast gives null both for an empty channel and for a service of another type, so this
        // one check covers both.
        EXPECT_NE(dynamic_cast<const EchoService*>(families.rfcomm->ServiceAt(kServicesPhone, serial)), nullptr);
    });
}

// The three classes are only listed, not hosted, so ServeHostedServices is not needed: the records
// come from the device's service list alone.
TEST(RemoteServices, RecordsCarryTheirProfilesProtocols)
{
    Scenario scenario;
    std::string error;
    ASSERT_TRUE(ParseScenario("[device]\naddress = 00:00:00:00:00:01\nservices = 0x1106 0x111F 0x110C\n", scenario,
                              error));
    Simulator simulator(scenario);
    const ProfileFamilies families = InstallProfileFamilies(simulator);
    using sdp::Sequence;
    using sdp::Uint16;
    using sdp::Uint8;
    using sdp::Uuid16;
    simulator.Act([&](StackWorld& world) {
        // L2CAP, RFCOMM with its channel, and OBEX for an OBEX profile
        EXPECT_EQ(Attribute(*families.sdp, world, 0x1106, 0x0004),
                  Sequence({Sequence({Uuid16(0x0100)}), Sequence({Uuid16(0x0003), Uint8(1)}),
                            Sequence({Uuid16(0x0008)})}));
        // Attribute 0x0009 pairs a profile with its version, high byte major and low byte minor:
        // 0x0100 is 1.0, and 0x0105 below is 1.5.
        EXPECT_EQ(Attribute(*families.sdp, world, 0x1106, 0x0009), Sequence({Sequence({Uuid16(0x1106), Uint16(0x0100)})}));
        EXPECT_EQ(Attribute(*families.sdp, world, 0x1106, 0x0100), sdp::Text("OBEX File Transfer"));
        // no OBEX for a plain RFCOMM profile; the gateway names the hands-free profile
        EXPECT_EQ(Attribute(*families.sdp, world, 0x111F, 0x0004),
                  Sequence({Sequence({Uuid16(0x0100)}), Sequence({Uuid16(0x0003), Uint8(2)})}));
        EXPECT_EQ(Attribute(*families.sdp, world, 0x111F, 0x0009), Sequence({Sequence({Uuid16(0x111E), Uint16(0x0105)})}));
        // an L2CAP profile: its PSM and protocol
        EXPECT_EQ(Attribute(*families.sdp, world, 0x110C, 0x0004),
                  Sequence({Sequence({Uuid16(0x0100), Uint16(0x0017)}), Sequence({Uuid16(0x0017), Uint16(0x0100)})}));
        // Channel 0 means no RFCOMM channel. The class is third in the list, but as an L2CAP
        // profile it takes no number.
        EXPECT_EQ(families.sdp->RfcommChannel(world, *world.FindDevice(kServicesPhone.addr), 0x110C), 0);
    });
}

} // namespace

namespace {

TEST(RemoteServices, PlayerFilesGiveTheirDeviceItsOwnPlayer)
{
    // a copy: the headset writes its transcript below the scenario's folder
    const char* source = std::getenv("VLT_SOURCE_DIR");
    // Falls back to the working directory when the variable is not set, so the test then has to be
    // started from the top of the source tree.
    const std::filesystem::path scenarios = std::filesystem::path(source ? source : ".") / "platform/stack/scenarios";
    testing_support::TempFolder folder("music-phone");
    // Both files are copied, side by side, as the player file has to be found from the copied
    // scenario.
    for (const char* name : {"music-phone.scenario", "music-phone.player"})
        std::filesystem::copy_file(scenarios / name, folder / name);
    Scenario scenario;
    std::string error;
    ASSERT_TRUE(LoadScenarioFile((folder / "music-phone.scenario").u8string(), scenario, error)) << error;
    Simulator simulator(scenario);
    const ProfileFamilies families = InstallProfileFamilies(simulator);
    ServeHostedServices(simulator, families, scenario);
    simulator.Act([&](StackWorld&) {
        // Players are looked up by device address. The first device must show the values from its
        // file, the second the shared player's title.
        const RemotePlayer& phone = families.remoteControls->PlayerOf(scenario.devices[0].address);
        EXPECT_EQ(phone.media.at(AVRCP_MEDIA_TITLE), "Test Track One");
        EXPECT_EQ(phone.media.at(AVRCP_MEDIA_PLAYING_TIME), "215000");
        EXPECT_EQ(phone.supportedEvents, 0x9F);
        EXPECT_EQ(phone.status, AVRCP_PLAY_PLAYING);
        // a device without a player file has the shared one
        EXPECT_EQ(families.remoteControls->PlayerOf(scenario.devices[1].address).media.at(AVRCP_MEDIA_TITLE),
                  "Simulated Song");
    });
    // The transcript is written below the copy's folder, which shows that paths are resolved
    // against the folder of the loaded scenario file.
    EXPECT_TRUE(std::filesystem::exists(folder / "headset" / "transcript"));

    // One good text and then one fault for each row. The good row mixes a comment, a hexadecimal
    // number and words; 0x100 is the first value that no longer fits a byte.
    const struct {
        const char* name;
        const char* text;
        bool good;
    } rows[] = {
        {"texts, numbers and a comment", "# x\ntitle = A\nlength = 0x10\nstatus = paused\nrepeat = 4\n", true},
        {"no equals sign", "title A\n", false},
        {"unknown key", "colour = red\n", false},
        {"setting out of range", "shuffle = 5\n", false},
        {"events above a byte", "events = 0x100\n", false},
        {"bad status", "status = spinning\n", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new player for each row, so that no value set by one text can carry over into the
        // next.
        RemotePlayer player;
        std::string why;
        EXPECT_EQ(ParseRemotePlayer(row.text, player, why), row.good) << why;
    }
    RemotePlayer player;
    std::string why;
    // 129 characters is one more than the limit. Unlike the rows above, this case also pins the
    // message, which must name the line and the limit.
    EXPECT_FALSE(ParseRemotePlayer("title = " + std::string(129, 'x'), player, why));
    EXPECT_EQ(why, "line 1: text longer than 128 bytes");
}

} // namespace
