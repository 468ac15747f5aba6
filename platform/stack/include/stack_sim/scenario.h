#pragma once
// The world a simulated stack lives in: its own radio and the remote devices around it.
// A scenario file is plain text in sections:
//
//   [radio]
//   address = 00:1B:DC:00:00:01
//   name = Veltora PC
//   class = 0x3E010C
//   extended-inquiry = yes
//   simple-pairing = yes
//   maker-answer = 0x00 0x17 ...  (what vendor command 0xFC09 returns, status first)
//
//   [device]
//   address = 00:1A:7D:DA:71:01
//   name = Phone
//   class = 0x5A020C
//   services = 0x1105 0x1106 0x111F
//   pairing = pin            (pin, accept or reject)
//   pin = 0000
//   answers-pages = yes
//   discoverable = yes
//   service = 0x1106 obex-folder phone-files
//   connects-to = 0x110A     (once the PC enables its profile server of that local class)
//
// '#' starts a comment line. Names are UTF-8, at most 248 bytes. A "service" line hosts a
// service of a registered kind (stack_sim/remote_services.h) under a service class: the
// class joins the device's services, and the kind serves the RFCOMM channel of that class's
// SDP record. What follows the kind is its argument; the kind checks it when the file is
// read. Paths in arguments are relative to the scenario file's folder and may not leave it.
// "connects-to" names the local class of one of the PC's profile servers (0x110A A2DP source,
// 0x110B A2DP sink, 0x110C and 0x110E AV remote control target and controller, 0x1101 serial
// port, 0x1115 PAN user, 0x1116 network access point, 0x1117 group network, 0x1124 HID host,
// 0x1111 fax, 0x1126 HCRP): once the PC has enabled that server, the device connects to it
// once as the remote opener (connect status 27), the connection naming the device's own
// class (0x110B for the A2DP source server).

#include "bt_types.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace stacksim {

enum class Pairing { Pin, Accept, Reject };

// "service = CLASS KIND ARGUMENT" of a scenario device.
struct HostedService {
    uint16_t serviceClass = 0;
    std::string kind;
    std::string argument;
};

struct RemoteDevice {
    _BD_ADDR address{};
    std::string name;
    uint32_t classOfDevice = 0;
    std::vector<uint16_t> services;
    Pairing pairing = Pairing::Pin;
    std::string pin;
    bool answersPages = true;
    bool discoverable = true;
    std::vector<HostedService> hosted;
    uint16_t connectsTo = 0;  // the local class of the PC's server it opens a connection to; 0 none
};

struct LocalRadio {
    _BD_ADDR address{{0x01, 0x00, 0x00, 0xDC, 0x1B, 0x00}};
    std::string name = "Veltora PC";
    uint32_t classOfDevice = 0x3E010C;
    bool extendedInquiry = true;  // "extended-inquiry = no": the radio lacks the feature (bit 48)
    bool simplePairing = true;    // "simple-pairing = no": the radio lacks the feature (bit 51)
    // What the radio returns to its maker's query (vendor command 0xFC09), status byte
    // first; empty: a plain success.
    std::vector<uint8_t> makerAnswer;
};
enum : size_t { SCENARIO_MAKER_ANSWER_MAX = 64 };

struct Scenario {
    LocalRadio radio;
    std::vector<RemoteDevice> devices;
    std::string folder; // the scenario file's folder; LoadScenarioFile sets it
};

enum : size_t { SCENARIO_NAME_MAX = 248, SCENARIO_PIN_MAX = 16 };

// Reads a scenario text. On a fault returns false and says which line and why.
bool ParseScenario(std::string_view text, Scenario& out, std::string& error);
bool LoadScenarioFile(const std::string& path, Scenario& out, std::string& error);

// The folder of a scenario file's path ("" for a bare file name).
std::string FolderOfPath(const std::string& path);
// A relative path whose elements are plain names, so that it stays below its base.
bool StaysInside(std::string_view path);
// A path relative to the scenario's folder.
std::string ScenarioPath(const Scenario& scenario, const std::string& relative);

// "XX:XX:XX:XX:XX:XX", byte 5 first.
bool ParseAddress(std::string_view text, _BD_ADDR& out);
std::string AddressText(const _BD_ADDR& address);

} // namespace stacksim
