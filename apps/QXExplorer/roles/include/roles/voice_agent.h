#pragma once
// The gateway's view of the attached voice-over-IP agent: the unit's commands it forwards and
// the audio paths it points at the Bluetooth device. Results are HRESULTs; 0 is accepted.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qxroles {

enum class AgentAudioPath : uint32_t { Input = 0, Output = 1, Ring = 2 };

class VoiceAgent {
public:
    virtual ~VoiceAgent() = default;
    virtual int32_t Resume() = 0;
    virtual int32_t AnswerCall() = 0;
    virtual int32_t Hangup() = 0;
    virtual int32_t DialNumber(const std::wstring& number) = 0;
    virtual int32_t Redial() = 0;
    virtual int32_t GetAudioPath(AgentAudioPath kind, std::wstring& path) = 0;
    virtual int32_t SetAudioPath(AgentAudioPath kind, const std::wstring& path) = 0;
    virtual int32_t GetActiveCall(uint32_t& call) = 0;
    virtual int32_t GetCallerNumber(uint32_t call, std::wstring& number) = 0;
};

// Agent states the gateway mirrors into the unit's indicators.
enum AgentState : uint32_t {
    AGENTSTATE_NONE = 0,
    AGENTSTATE_ATTACHED = 1,
    AGENTSTATE_IDLE = 2,
    AGENTSTATE_AVAILABLE = 3,
    AGENTSTATE_CONNECTED = 4,
    AGENTSTATE_INCOMING_CALL = 5,
    AGENTSTATE_OUTGOING_CALL = 6,
    AGENTSTATE_CALL_CONNECTED = 7,
};

// The agent's events, in the order of its event interface's slots (from 3).
enum class AgentEvent : uint32_t {
    Idle,
    Connected,
    IncomingCall,
    CallEnded,
    CallConnected,
    Pong,
    Disconnected,
    Available,
    MissedCall,
    OutgoingCall,
    Ring,
};

// An agent registered on this computer: its ProgID up to the first "." ("<unkown>" for a
// class without one) and its class id.
struct AgentEntry {
    std::wstring name;
    std::array<uint8_t, 16> classId{};
};

// The system's agent registrations.
class AgentCatalog {
public:
    virtual ~AgentCatalog() = default;
    virtual std::vector<AgentEntry> Agents() = 0;
    // Creates the agent, hands its events to `events` and starts it (Start, then Refresh).
    // A partial success is undone (events no longer delivered, the agent released) and gives
    // null; releasing the result stops the events and releases the agent.
    virtual std::shared_ptr<VoiceAgent> Attach(const AgentEntry& entry, std::function<void(AgentEvent)> events) = 0;
};

// The agents registered in the system's component category (null where there is no COM).
AgentCatalog* SystemAgentCatalog();
// Installs the catalog the gateway asks (null: the system's).
void SetAgentCatalog(AgentCatalog* catalog);
AgentCatalog* GetAgentCatalog();

} // namespace qxroles
