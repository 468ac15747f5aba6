/*
 * Plays the far end of an audio connection from a script: lines of "TRIGGER: ACTION" are parsed
 * into steps, which are worked through strictly in order as the simulated stack reports events.
 * Only the step at next_ can fire. Take matches an event against it and moves on, Run carries out
 * the action through the bound gateways or units, and Advance arms a timer when the new current
 * step waits for time. An event that does not match is not kept for later steps. MakeScriptedPeer
 * builds the peer from a scenario folder and leaves binding and starting to its caller.
 */
#include "stack_sim/audio_peer.h"

#include "stack_sim/audio_channels.h"
#include "stack_sim/remote_services.h"
#include "whole_file.h"

#include <filesystem>
#include <fstream>

namespace stacksim {

namespace {

// The result is a view into the caller's text and lives no longer than that text. A '\r' is
// dropped at the end only, which lets scripts with CRLF line ends parse like the others.
std::string_view Stripped(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool AllDigits(std::string_view s)
{
    // Nine digits keep the value at 999999999 or less, so the std::stoul calls made after this
    // check cannot throw and their result fits 32 bits.
    if (s.empty() || s.size() > 9)
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// A dial string or DTMF digit as a car kit sends it.
bool DialCharacters(std::string_view s, size_t most)
{
    if (s.empty() || s.size() > most)
        return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || c == '*' || c == '#' || c == '+'))
            return false;
    return true;
}

struct PeerVerb {
    const char* name;
    bool headset, unit, phone;  // the sides that take it
    // Code may be left out, while Any, Number and Digit need something after the verb.
    enum { None, Any, Number, Digit, Code } argument;
};

// Run compares against these same names, so a verb added here needs a branch there too; without
// one its step would be used up with no effect.
const PeerVerb kVerbs[] = {
    {"connect", true, true, true, PeerVerb::None},      {"disconnect", true, true, true, PeerVerb::None},
    {"accept", true, true, true, PeerVerb::None},       {"refuse", true, true, true, PeerVerb::None},
    {"button", true, false, false, PeerVerb::None},     {"at", true, true, false, PeerVerb::Any},
    {"dial", false, true, false, PeerVerb::Number},     {"redial", false, true, false, PeerVerb::None},
    {"answer", false, true, false, PeerVerb::None},     {"hangup", false, true, false, PeerVerb::None},
    {"dtmf", false, true, false, PeerVerb::Digit},      {"operator", false, true, false, PeerVerb::None},
    {"call-list", false, true, false, PeerVerb::None},  {"subscriber", false, true, false, PeerVerb::None},
    {"sco up", false, false, true, PeerVerb::None},     {"sco down", false, false, true, PeerVerb::None},
    {"drop", false, false, true, PeerVerb::Code},
};

// `side` names the PC's role that the peer faces, not the peer's own: HandsFreeUnit selects the
// phone column. A verb that belongs to another side gives null, just as an unknown one does.
const PeerVerb* FindVerb(std::string_view action, PeerSide side, std::string_view& argument)
{
    for (const PeerVerb& verb : kVerbs) {
        const std::string_view name = verb.name;
        // The name must be followed by a space or the end, so "dialer" does not match "dial". For
        // "drop 8" the verb is "drop" and the argument "8".
        if (action.substr(0, name.size()) != name ||
            (action.size() > name.size() && action[name.size()] != ' '))
            continue;
        const bool taken = side == PeerSide::HeadsetGateway ? verb.headset
                           : side == PeerSide::HandsFreeGateway ? verb.unit
                                                                : verb.phone;
        if (!taken)
            return nullptr;
        argument = Stripped(action.substr(name.size()));
        return &verb;
    }
    return nullptr;
}

const char* CheckArgument(const PeerVerb& verb, std::string_view argument)
{
    switch (verb.argument) {
    case PeerVerb::None: return argument.empty() ? nullptr : "takes no argument";
    case PeerVerb::Any: return argument.empty() || argument.size() > HFG_AT_MAX ? "needs a command" : nullptr;
    case PeerVerb::Number: return DialCharacters(argument, HFG_NUMBER_MAX) ? nullptr : "needs a number";
    case PeerVerb::Digit: return DialCharacters(argument, 1) ? nullptr : "needs one digit";
    // An empty code passes, and Run then uses 8. AllDigits comes first so that stoul sees digits
    // only: 255 passes, 256 does not.
    case PeerVerb::Code: return argument.empty() || (AllDigits(argument) && std::stoul(std::string(argument)) < 256)
                                ? nullptr
                                : "needs an error code below 256";
    }
    return nullptr;
}

// Returns null on success, else the reason as a string literal that the caller puts behind the
// line number.
const char* ParseTrigger(std::string_view text, PeerStep& step)
{
    static const std::pair<const char*, PeerTrigger> kPlain[] = {
        {"registered", PeerTrigger::Registered}, {"asked", PeerTrigger::Asked},   {"link up", PeerTrigger::LinkUp},
        {"link down", PeerTrigger::LinkDown},    {"sco up", PeerTrigger::ScoUp}, {"sco down", PeerTrigger::ScoDown}};
    for (const auto& [name, trigger] : kPlain)
        if (text == name) {
            step.trigger = trigger;
            return nullptr;
        }
    if (text.substr(0, 6) == "heard ") {
        step.trigger = PeerTrigger::Heard;
        // Kept as the beginning of a line, since Take compares only this many characters.
        step.heard = std::string(Stripped(text.substr(6)));
        return step.heard.empty() ? "heard: needs a line" : nullptr;
    }
    if (text.substr(0, 6) == "after ") {
        const std::string_view ms = Stripped(text.substr(6));
        if (!AllDigits(ms))
            return "after: needs milliseconds";
        step.trigger = PeerTrigger::After;
        step.delayMs = uint32_t(std::stoul(std::string(ms)));
        return nullptr;
    }
    return "unknown trigger";
}

} // namespace

// The texts equal the trigger words ParseTrigger accepts, so the transcript names a change as a
// script would. Other triggers give an empty string.
const char* PeerChangeName(PeerTrigger change)
{
    switch (change) {
    case PeerTrigger::LinkUp: return "link up";
    case PeerTrigger::LinkDown: return "link down";
    case PeerTrigger::ScoUp: return "sco up";
    case PeerTrigger::ScoDown: return "sco down";
    default: return "";
    }
}

// On failure `steps` still holds what was parsed before the faulty line, so the caller must not
// use it. Empty text is a valid script with no steps.
bool ParsePeerScript(std::string_view text, PeerSide side, std::vector<PeerStep>& steps, std::string& error)
{
    steps.clear();
    unsigned number = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = Stripped(text.substr(0, end));
        // For a last line without a newline, `end` is npos: the line took all the rest, and
        // emptying `text` here ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Counted before blank and comment lines are skipped, so that the number in an error is
        // the line's place in the script.
        ++number;
        if (line.empty() || line.front() == '#')
            continue;
        const auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        };
        // The first colon splits the line, so the text after "heard" cannot contain one, while an
        // action's argument can.
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            return fail("expected \"TRIGGER: ACTION\"");
        PeerStep step;
        if (const char* why = ParseTrigger(Stripped(line.substr(0, colon)), step))
            return fail(why);
        std::string_view argument;
        const std::string_view action = Stripped(line.substr(colon + 1));
        const PeerVerb* verb = FindVerb(action, side, argument);
        if (!verb)
            return fail("unknown action \"" + std::string(action) + "\"");
        if (const char* why = CheckArgument(*verb, argument))
            return fail(std::string(verb->name) + ": " + why);
        const bool answer = std::string_view(verb->name) == "accept" || std::string_view(verb->name) == "refuse";
        // The rule holds both ways: "registered: accept" fails, and so does "asked: redial".
        // AudioPeer::Asked depends on it, as it treats an action other than "accept" as a refusal.
        if (answer != (step.trigger == PeerTrigger::Asked))
            return fail("accept and refuse answer \"asked\", and only they do");
        step.action = verb->name;
        step.argument = std::string(argument);
        steps.push_back(std::move(step));
    }
    return true;
}

// The peer has to be owned by a shared_ptr: Advance gives weak_from_this to the timer, and without
// such an owner the timed steps would find no peer and not run.
AudioPeer::AudioPeer(PeerSide side, const _BD_ADDR& address, std::vector<PeerStep> steps, std::string transcriptPath)
    : side_(side), address_(address), steps_(std::move(steps)), transcript_(std::move(transcriptPath))
{
    // a fresh transcript for each serving
    std::ofstream(files::PathFromUtf8(transcript_), std::ios::binary | std::ios::trunc);
}

// Both are plain pointers that the peer does not own, so they must outlive its use of them. Run
// tests the one it needs, and a null one leaves the step without effect on the stack.
void AudioPeer::Bind(AudioGateways* gateways, HandsFreeUnits* units)
{
    gateways_ = gateways;
    units_ = units;
}

// Arms a first step that waits for time; a script that begins with another trigger stays put until
// its event comes.
void AudioPeer::Start(StackWorld& world)
{
    Advance(world);
}

void AudioPeer::Write(const std::string& line)
{
    // Opened and closed for each line, so the file can be read up to the last line while the peer
    // is still running.
    std::ofstream out(files::PathFromUtf8(transcript_), std::ios::binary | std::ios::app);
    out << line << '\n';
}

// On a match next_ is already past the step, which is why callers reach it as steps_[next_ - 1].
// Heard steps match by prefix: "ATD" takes the line "ATD123;". The other triggers ignore `line`.
bool AudioPeer::Take(PeerTrigger trigger, const std::string& line)
{
    if (next_ >= steps_.size())
        return false;
    const PeerStep& step = steps_[next_];
    if (step.trigger != trigger || (trigger == PeerTrigger::Heard && line.compare(0, step.heard.size(), step.heard) != 0))
        return false;
    ++next_;
    return true;
}

// A step waiting for time alone is armed when it becomes the current one; it fires only if it
// is still the current one then.
void AudioPeer::Advance(StackWorld& world)
{
    if (next_ >= steps_.size() || steps_[next_].trigger != PeerTrigger::After)
        return;
    const size_t armed = next_;
    // Weak, so that a timer still pending does not keep the peer alive.
    std::weak_ptr<AudioPeer> self = weak_from_this();
    world.After(steps_[armed].delayMs, [self, armed](StackWorld& w) {
        std::shared_ptr<AudioPeer> peer = self.lock();
        // If a step was armed twice it still runs once: the first timer moves next_ on and the
        // second finds it changed.
        if (!peer || peer->next_ != armed)
            return;
        // Moved on before Run, because Run ends in Advance, which would otherwise find this same
        // step and arm it again.
        ++peer->next_;
        peer->Run(w, peer->steps_[armed]);
    });
}

void AudioPeer::Registered(StackWorld& world, uint32_t channel)
{
    // Stored even when no step waits for it, and before Run, which reads it.
    channel_ = channel;
    if (Take(PeerTrigger::Registered, std::string()))
        Run(world, steps_[next_ - 1]);
}

// Accepts unless the current step is an "asked" one that refuses. An acceptance by default leaves
// no line in the transcript.
bool AudioPeer::Asked(StackWorld& world)
{
    bool accept = true;
    if (Take(PeerTrigger::Asked, std::string())) {
        accept = steps_[next_ - 1].action == "accept";
        Write(accept ? "accept" : "refuse");
        // Accept and refuse do not go through Run, so a timed step behind them has to be armed
        // here.
        Advance(world);
    }
    return accept;
}

void AudioPeer::LinkChanged(StackWorld& world, PeerTrigger change)
{
    Write(PeerChangeName(change));
    if (Take(change, std::string()))
        Run(world, steps_[next_ - 1]);
}

void AudioPeer::Heard(StackWorld& world, const std::string& line)
{
    // '<' marks what the peer hears and '>' in Run what it sends; the script is matched against
    // the line without the mark.
    Write("< " + line);
    if (Take(PeerTrigger::Heard, line))
        Run(world, steps_[next_ - 1]);
}

void AudioPeer::Run(StackWorld& world, const PeerStep& step)
{
    const std::string& a = step.action;
    const uint32_t channel = channel_;
    // what the unit or headset sends as AT, and the event the PC's gateway gets for it
    auto sendAt = [&](const std::string& at, uint8_t event, uint32_t param) {
        Write("> " + at);
        if (gateways_)
            gateways_->UnitEvent(world, channel, event, param);
    };
    // The step is used up all the same: it is noted, not tried again, and the script goes on with
    // the next one.
    if (!channel) {
        Write(a + ": no channel of the PC's yet");
    } else if (a == "connect") {
        Write("connect");
        if (side_ == PeerSide::HandsFreeUnit) {
            if (units_)
                units_->GatewayConnects(world, channel, address_);
        } else if (gateways_) {
            gateways_->UnitConnects(world, channel, address_);
        }
    } else if (a == "disconnect" || a == "drop") {
        // A "drop" without a code reports 8 and is written as "drop 8"; "disconnect" has a fixed
        // reason.
        const BtErrorCode error = a == "drop" ? BtErrorCode(step.argument.empty() ? 8 : std::stoul(step.argument))
                                              : BtErrorCode(BEC_USER_TERMINATED);
        Write(a == "drop" ? "drop " + std::to_string(int(error)) : a);
        if (side_ == PeerSide::HandsFreeUnit) {
            if (units_)
                units_->GatewayDisconnects(world, channel, error);
        } else if (gateways_) {
            gateways_->UnitDisconnects(world, channel, error);
        }
    } else if (a == "sco up" || a == "sco down") {
        // the change itself is the transcript's line
        if (units_)
            units_->GatewayAudio(world, channel, a == "sco up");
    } else if (a == "button") {
        sendAt("AT+CKPD=200", HFG_EVENT_HEADSET_BUTTON, 0);
    } else if (a == "at") {
        // Does not use sendAt, because the gateway is given the command's text here and not an
        // event code.
        Write("> " + step.argument);
        if (gateways_)
            gateways_->UnitSendsAt(world, channel, step.argument);
    } else if (a == "dial") {
        Write("> ATD" + step.argument + ";");
        if (gateways_)
            gateways_->UnitDials(world, channel, step.argument);
    } else if (a == "redial") {
        sendAt("AT+BLDN", HFG_EVENT_REDIAL, 0);
    } else if (a == "answer") {
        sendAt("ATA", HFG_EVENT_ANSWER_CALL, 0);
    } else if (a == "hangup") {
        sendAt("AT+CHUP", HFG_EVENT_HANGUP, 0);
    } else if (a == "dtmf") {
        // The event carries the character's code: for "dtmf 5" the line is "AT+VTS=5" and the
        // parameter 53. CheckArgument has made sure that there is exactly one character.
        sendAt("AT+VTS=" + step.argument, HFG_EVENT_GENERATE_DTMF, uint8_t(step.argument[0]));
    } else if (a == "operator") {
        sendAt("AT+COPS?", HFG_EVENT_QUERY_NETWORK_OPERATOR, 0);
    } else if (a == "call-list") {
        sendAt("AT+CLCC", HFG_EVENT_LIST_CURRENT_CALLS, 0);
    } else if (a == "subscriber") {
        sendAt("AT+CNUM", HFG_EVENT_QUERY_SUBSCRIBER_NUMBER, 0);
    }
    Advance(world);
}

// Gives null only when the folder cannot be made. A bad script still yields a peer, one with no
// steps that accepts when asked and keeps its transcript.
std::shared_ptr<AudioPeer> MakeScriptedPeer(const ServiceSite& site, PeerSide side)
{
    const std::filesystem::path folder = files::PathFromUtf8(ScenarioPath(site.scenario, site.service.argument));
    std::error_code failed;
    std::filesystem::create_directories(folder, failed);
    if (failed)
        return nullptr;
    std::string text, error;
    std::vector<PeerStep> steps;
    // without a script the peer only answers; one that cannot be read is a fault, as a faulty one
    bool read = true;
    switch (files::ReadFileIfPresent(folder / "script", text)) {
    case files::FileRead::Missing:
        break;
    case files::FileRead::Unreadable:
        read = false;
        error = "cannot be read";
        break;
    case files::FileRead::Read:
        read = ParsePeerScript(text, side, steps, error);
        break;
    }
    auto peer = std::make_shared<AudioPeer>(side, site.device.address, read ? std::move(steps) : std::vector<PeerStep>(),
                                            files::PathToUtf8(folder / "transcript"));
    // Must come after the peer is made, since its constructor empties the transcript and would
    // wipe this line.
    if (!read) {
        std::ofstream(folder / "transcript", std::ios::binary | std::ios::app) << "script " << error << '\n';
    }
    return peer;
}

} // namespace stacksim
