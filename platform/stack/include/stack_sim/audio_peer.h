#pragma once
// A simulated device's end of one of the PC's audio channels, run from a script: a headset
// facing the PC's headset gateway, a car kit facing its hands-free gateway, or a phone facing
// its hands-free unit. The scenario's "headset", "handsfree-unit" and "audio-gateway" kinds
// make one from FOLDER/script and write FOLDER/transcript.
//
// The script is one step a line, "TRIGGER: ACTION", taken in order: each step waits for its
// trigger, then acts, and the next step waits. '#' starts a comment line.
//   registered         the PC registers the channel the device faces
//   asked              the PC connects to the device; the action is "accept" or "refuse"
//                      (without such a step the device accepts)
//   link up, link down, sco up, sco down
//   heard TEXT         the PC sends a line that begins with TEXT
//   after MS           MS milliseconds after the previous step (or the start) on the clock seam
// Actions, by the channel faced:
//   every kind         connect, disconnect
//   headset            button, at TEXT
//   handsfree-unit     dial NUMBER, redial, answer, hangup, dtmf DIGIT, operator, call-list,
//                      subscriber, at TEXT
//   audio-gateway      sco up, sco down, drop [ERROR] (the link lost, error 8 by default)
// The transcript has one line per happening: "< LINE" heard, "> LINE" sent as AT, link and SCO
// changes and the other actions as they are named.

#include "bt_types.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace stacksim {

class AudioGateways;
class HandsFreeUnits;
class StackWorld;

// The PC's channel the device faces.
enum class PeerSide { HeadsetGateway, HandsFreeGateway, HandsFreeUnit };

enum class PeerTrigger { Registered, Asked, LinkUp, LinkDown, ScoUp, ScoDown, Heard, After };

struct PeerStep {
    PeerTrigger trigger = PeerTrigger::Registered;
    std::string heard;     // Heard: the line's beginning
    uint32_t delayMs = 0;  // After
    std::string action;    // the verb ("sco up" is one)
    std::string argument;
};

// Reads a script for a device facing `side`; on a fault says which line and why.
bool ParsePeerScript(std::string_view text, PeerSide side, std::vector<PeerStep>& steps, std::string& error);

class AudioPeer : public std::enable_shared_from_this<AudioPeer> {
public:
    AudioPeer(PeerSide side, const _BD_ADDR& address, std::vector<PeerStep> steps, std::string transcriptPath);

    PeerSide Side() const { return side_; }
    const _BD_ADDR& Address() const { return address_; }
    // The family it acts through; set when the simulator starts serving it.
    void Bind(AudioGateways* gateways, HandsFreeUnits* units);
    // Arms a first "after" step.
    void Start(StackWorld& world);

    // What the family tells it, under the simulator's lock.
    void Registered(StackWorld& world, uint32_t channel);
    bool Asked(StackWorld& world);  // true: the device accepts the PC's connection
    void LinkChanged(StackWorld& world, PeerTrigger change);
    void Heard(StackWorld& world, const std::string& line);
    uint32_t Channel() const { return channel_; }

private:
    // Takes the current step when `trigger` (and `line` for Heard) is its trigger.
    bool Take(PeerTrigger trigger, const std::string& line);
    void Advance(StackWorld& world);
    void Run(StackWorld& world, const PeerStep& step);
    void Write(const std::string& line);

    const PeerSide side_;
    const _BD_ADDR address_;
    const std::vector<PeerStep> steps_;
    const std::string transcript_;
    size_t next_ = 0;
    uint32_t channel_ = 0;
    AudioGateways* gateways_ = nullptr;
    HandsFreeUnits* units_ = nullptr;
};

// The transcript line of a link or SCO change.
const char* PeerChangeName(PeerTrigger change);

} // namespace stacksim
