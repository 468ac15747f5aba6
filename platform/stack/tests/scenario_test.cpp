/*
 * Pins down how scenario text becomes a Scenario, and what is said when it does not. ParseScenario
 * fills in the radio and the devices, or returns false with one message. The first tests read
 * valid text and compare every value they set, a table then runs one faulty text at a time, and
 * the last test loads the shipped default scenario from the source tree and checks its devices and
 * the folders their services use. No simulator is started; these tests work on the parsed data
 * alone.
 */
#include "stack_sim/scenario.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using stacksim::ParseScenario;
using stacksim::Scenario;

// The text mixes the spellings the parser has to accept: a comment, blank lines, a CRLF line end,
// "=" with and without spaces, decimal and hexadecimal numbers, and lists split by a space or a
// comma.
TEST(Scenario, ReadsRadioAndDevices)
{
    Scenario s;
    std::string error;
    ASSERT_TRUE(ParseScenario("# comment\n[radio]\r\naddress = 00:11:22:33:44:55\nname = Desk\nclass = 0x100\n"
                              "maker-answer = 0x00 0x17 255\n"
                              "\n[device]\naddress=AA:BB:CC:DD:EE:01\nname = Phone One\nclass=0x5A020C\n"
                              "services = 0x1105 0x1106,0x111F\npairing = reject\npin = 1234\n"
                              "answers-pages = no\ndiscoverable = no\n"
                              "[device]\naddress = AA:BB:CC:DD:EE:02\n",
                              s, error))
        << error;
    EXPECT_EQ(stacksim::AddressText(s.radio.address), "00:11:22:33:44:55");
    EXPECT_EQ(s.radio.address.addr[0], 0x55); // byte 0 is the least significant
    EXPECT_EQ(s.radio.name, "Desk");
    EXPECT_EQ(s.radio.classOfDevice, 0x100u);
    // The three values are written as 0x00, 0x17 and 255, so one list may mix number bases.
    EXPECT_EQ(s.radio.makerAnswer, (std::vector<uint8_t>{0x00, 0x17, 0xFF}));
    ASSERT_EQ(s.devices.size(), 2u);
    const auto& phone = s.devices[0];
    EXPECT_EQ(phone.name, "Phone One");
    EXPECT_EQ(phone.classOfDevice, 0x5A020Cu);
    // "0x1105 0x1106,0x111F" uses both separators and must give three classes in the order
    // written.
    EXPECT_EQ(phone.services, (std::vector<uint16_t>{0x1105, 0x1106, 0x111F}));
    EXPECT_EQ(phone.pairing, stacksim::Pairing::Reject);
    EXPECT_EQ(phone.pin, "1234");
    EXPECT_FALSE(phone.answersPages);
    EXPECT_FALSE(phone.discoverable);
    // The second device has only an address, so these two checks fix the defaults: without the
    // keys, a device answers pages and can be discovered.
    EXPECT_TRUE(s.devices[1].answersPages);
    EXPECT_TRUE(s.devices[1].discoverable);
}

// Each "service" line is split into class, kind and argument, and its class joins the device's
// service list.
TEST(Scenario, ReadsHostedServicesAndAddsTheirClasses)
{
    Scenario s;
    std::string error;
    // The "services" line stands between the two hosted ones on purpose. 0x1106 is known before it
    // and 0x1101 after it, and the expected list is 0x1105, 0x1106, 0x1101: the listed class
    // first, then the hosted ones in their order.
    ASSERT_TRUE(ParseScenario("[device]\naddress = AA:BB:CC:DD:EE:01\nservice = 0x1106 obex-folder files/phone\n"
                              "services = 0x1105\nservice = 0x1101   echo\n",
                              s, error))
        << error;
    const auto& hosted = s.devices[0].hosted;
    ASSERT_EQ(hosted.size(), 2u);
    EXPECT_EQ(hosted[0].serviceClass, 0x1106);
    EXPECT_EQ(hosted[0].kind, "obex-folder");
    EXPECT_EQ(hosted[0].argument, "files/phone");
    EXPECT_EQ(hosted[1].kind, "echo");
    // A kind without an argument leaves an empty string, and the three spaces before "echo" do not
    // become part of anything.
    EXPECT_EQ(hosted[1].argument, "");
    // a later "services" line does not drop the hosted classes
    EXPECT_EQ(s.devices[0].services, (std::vector<uint16_t>{0x1105, 0x1106, 0x1101}));
}

// Every row must fail with exactly its message. Many rows have a device without an address as
// well, yet expect the fault on their own line: parsing stops at the first fault, before the check
// for a missing address is reached.
TEST(Scenario, RefusesBadInputNamingTheLine)
{
    // One byte more than the 248 that a name may have.
    const std::string longName(249, 'n');
    // Builds " 1" 65 times, one value more than the 64 allowed. Each piece starts with its own
    // space, so it can follow the "=" directly.
    std::string sixtyFiveBytes;
    for (int i = 0; i < 65; ++i)
        sixtyFiveBytes += " 1";
    const struct {
        const char* name;
        std::string text;
        const char* want;
    } kCases[] = {
        {"key before a section", "name = x\n", "line 1: key outside a section"},
        {"unknown section", "[radio]\n[modem]\n", "line 2: unknown section"},
        {"no equals sign", "[radio]\nname Desk\n", "line 2: expected key = value"},
        {"short address", "[device]\naddress = 00:11:22:33:44\n", "line 2: bad address"},
        {"address with dashes", "[device]\naddress = 00-11-22-33-44-55\n", "line 2: bad address"},
        {"device without address", "[device]\nname = x\n[device]\n", "line 3: the device before this line has no address"},
        {"last device without address", "[device]\nname = x\n", "line 2: the last device has no address"},
        {"name of 249 bytes", "[radio]\nname = " + longName + "\n", "line 2: name longer than 248 bytes"},
        {"class too large", "[radio]\nclass = 0x100000000\n", "line 2: bad class of device"},
        {"service above 16 bits", "[device]\nservices = 0x10000\n", "line 2: bad service list"},
        {"PIN of 17", "[device]\npin = 12345678901234567\n", "line 2: PIN must have 1 to 16 characters"},
        {"pairing word", "[device]\npairing = maybe\n", "line 2: pairing must be pin, accept or reject"},
        {"unknown key", "[device]\ncolour = red\n", "line 2: unknown key"},
        {"extended inquiry word", "[radio]\nextended-inquiry = maybe\n", "line 2: expected yes or no"},
        {"simple pairing word", "[radio]\nsimple-pairing = perhaps\n", "line 2: expected yes or no"},
        {"maker answer empty", "[radio]\nmaker-answer =\n", "line 2: expected 1 to 64 bytes"},
        {"maker answer above a byte", "[radio]\nmaker-answer = 0x00 0x100\n", "line 2: expected 1 to 64 bytes"},
        {"maker answer of 65 bytes", "[radio]\nmaker-answer =" + sixtyFiveBytes + "\n", "line 2: expected 1 to 64 bytes"},
        {"obex folder going up", "[device]\nservice = 0x1106 obex-folder ../secret\n",
         "line 2: obex-folder: must be a folder below the scenario's folder"},
        {"obex folder going up inside", "[device]\nservice = 0x1106 obex-folder a/../../b\n",
         "line 2: obex-folder: must be a folder below the scenario's folder"},
        {"obex folder absolute", "[device]\nservice = 0x1106 obex-folder /etc\n",
         "line 2: obex-folder: must be a folder below the scenario's folder"},
        {"obex folder with a drive", "[device]\nservice = 0x1106 obex-folder C:\\Windows\n",
         "line 2: obex-folder: must be a folder below the scenario's folder"},
        {"obex folder backslash root", "[device]\nservice = 0x1106 obex-folder \\\\server\\share\n",
         "line 2: obex-folder: must be a folder below the scenario's folder"},
        {"obex folder without a folder", "[device]\nservice = 0x1106 obex-folder\n",
         "line 2: obex-folder: must be a folder below the scenario's folder"},
        {"unknown service kind", "[device]\naddress=00:00:00:00:00:01\n\nservice = 0x1105 fax-inbox inbox\n",
         "line 4: unknown service kind \"fax-inbox\""},
        {"service without a kind", "[device]\nservice = 0x1105\n", "line 2: expected service = CLASS KIND ARGUMENT"},
        {"service class above 16 bits", "[device]\nservice = 0x11050 echo\n",
         "line 2: expected service = CLASS KIND ARGUMENT"},
        {"argument the kind refuses", "[device]\nservice = 0x1101 echo loud\n", "line 2: echo: takes no argument"},
        {"two services of one class", "[device]\nservice = 0x1101 echo\nservice = 0x1101 echo\n",
         "line 3: the device hosts a service of this class already"},
        {"same address twice", "[device]\naddress=00:00:00:00:00:01\n[device]\naddress=00:00:00:00:00:01\n",
         "device 00:00:00:00:00:01 appears twice"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // A new scenario for each row, because a failed parse may leave part of its text behind in
        // s.
        Scenario s;
        std::string error;
        EXPECT_FALSE(ParseScenario(c.text, s, error));
        // The full text is compared, so changing the wording of a message in the parser means
        // changing it here too.
        EXPECT_EQ(error, c.want);
    }
}

// Guards the shipped scenario file itself: a change to its devices, the order of their services or
// their folders has to be repeated here.
TEST(Scenario, DefaultScenarioHasPhoneHeadsetPrinterComputerAndCarKit)
{
    const char* source = std::getenv("VLT_SOURCE_DIR");
    // Unlike the player test, this one has no fallback folder. The ASSERT also keeps a null
    // pointer out of the std::string below.
    ASSERT_NE(source, nullptr);
    Scenario s;
    std::string error;
    ASSERT_TRUE(stacksim::LoadScenarioFile(std::string(source) + "/platform/stack/scenarios/default.scenario", s,
                                           error))
        << error;
    std::vector<std::string> names;
    for (const auto& d : s.devices)
        names.push_back(d.name);
    // The order matters as much as the names, since the checks below reach the devices by
    // position: 0 is the phone, 1 the headset and 4 the car kit.
    EXPECT_EQ(names, (std::vector<std::string>{"Phone", "Headset", "Printer", "Laptop", "Car Kit"}));
    // the phone can be browsed: its folder is the sample folder beside the scenario
    ASSERT_EQ(s.devices[0].hosted.size(), 5u);
    // and takes pictures: an imaging responder over its picture folder
    EXPECT_EQ(s.devices[0].hosted[3].kind, "imaging-responder");
    EXPECT_EQ(s.devices[0].hosted[0].kind, "obex-folder");
    // and synchronised: its IrMC store is the sample store beside the scenario
    EXPECT_EQ(s.devices[0].hosted[1].serviceClass, 0x1104);
    // The argument in the file is relative, and ScenarioPath puts the scenario's folder in front
    // of it. The result is compared as text, so the separators must match too.
    EXPECT_EQ(stacksim::ScenarioPath(s, s.devices[0].hosted[1].argument),
              std::string(source) + "/platform/stack/scenarios/phone-irmc");
    EXPECT_EQ(stacksim::ScenarioPath(s, s.devices[0].hosted[0].argument),
              std::string(source) + "/platform/stack/scenarios/phone-files");
    // and takes pushed objects into its inbox, which holds its own card
    EXPECT_EQ(s.devices[0].hosted[2].kind, "obex-inbox");
    EXPECT_EQ(s.devices[0].hosted[2].serviceClass, 0x1105);
    EXPECT_EQ(stacksim::ScenarioPath(s, s.devices[0].hosted[2].argument),
              std::string(source) + "/platform/stack/scenarios/phone-inbox");
    // the audio peers: the phone's gateway, the headset, and the car kit, which no inquiry finds
    EXPECT_EQ(s.devices[0].hosted[4].kind, "audio-gateway");
    // An ASSERT, so that the test stops here and does not read the first element of an empty list.
    ASSERT_EQ(s.devices[1].hosted.size(), 1u);
    EXPECT_EQ(s.devices[1].hosted[0].kind, "headset");
    EXPECT_EQ(s.devices[4].hosted[0].kind, "handsfree-unit");
    EXPECT_EQ(s.devices[4].hosted[0].serviceClass, 0x111E);
    EXPECT_FALSE(s.devices[4].discoverable);
}

} // namespace
