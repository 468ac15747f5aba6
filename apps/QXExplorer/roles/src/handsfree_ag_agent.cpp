// The gateway's side of the voice agent's call events: the unit's indicators follow the
// agent's call state, and an incoming call rings the unit with the caller's number.

#include "roles/handsfree_ag.h"

#include "roles/role_log.h"
#include "seams/clock.h"

namespace qxroles {

namespace {

// The wait must stay longer than the pause: if the state changes just after a ring, the ringer may
// sleep its full 2000 ms before it looks again, and the 3000 ms wait in OnAgentCallGone outlasts
// that.
constexpr uint32_t kRingPauseMs = 2000;
constexpr uint32_t kRingEndWaitMs = 3000;
constexpr uint8_t kCallerIdType = 129;  // unknown number format
constexpr size_t kCallerNumberMax = 254;

// Indicator numbers of the unit's call state.
enum : uint8_t { kService = 1, kCall = 2, kCallSetup = 3, kSignal = 5, kBattery = 6 };
enum : uint8_t { kSetupIncoming = 1, kSetupOutgoing = 2, kSetupAlerting = 3 };

// Logs entry and, through the destructor, exit on whichever path the scope is left. Only the
// pointer is kept, so the name must outlive the object; the callers pass literals.
struct Traced {
    explicit Traced(const char* name) : name_(name) { RoleLog("%s Enter\n", name_); }
    ~Traced() { RoleLog("%s Leave\n", name_); }
    const char* name_;
};

} // namespace

namespace {
std::atomic<AgentCatalog*> g_catalog{nullptr};
} // namespace

void SetAgentCatalog(AgentCatalog* catalog) { g_catalog = catalog; }
AgentCatalog* GetAgentCatalog()
{
    AgentCatalog* catalog = g_catalog.load();
    return catalog ? catalog : SystemAgentCatalog();
}

std::vector<AgentEntry> CQXHandsfree_AG::GetAvailableAgents()
{
    AgentCatalog* catalog = GetAgentCatalog();
    std::vector<AgentEntry> agents = catalog ? catalog->Agents() : std::vector<AgentEntry>();
    std::lock_guard<std::mutex> guard(agentLock_);
    agents_ = agents;
    return agents;
}

// Selects the first agent whose name contains the given text, case included: "one" picks "Phone"
// but not "One". With no match the earlier selection stands. found may be null.
bool CQXHandsfree_AG::GetAgentInstance(const std::wstring& name, AgentEntry* found)
{
    const std::vector<AgentEntry> agents = GetAvailableAgents();
    for (const AgentEntry& entry : agents) {
        const std::string shown(entry.name.begin(), entry.name.end());
        RoleLog("%s Agent Found %s  \n", "GetAgentInstance", shown.c_str());
    }
    // An empty text would be found in every name and pick the first agent, so it is refused; the
    // list has been refreshed and logged by then.
    if (name.empty())
        return false;
    for (const AgentEntry& entry : agents) {
        if (entry.name.find(name) == std::wstring::npos)
            continue;
        std::lock_guard<std::mutex> guard(agentLock_);
        selected_ = true;
        selectedAgent_ = entry;
        if (found)
            *found = entry;
        return true;
    }
    return false;
}

// Replaces the attached agent with the selected one and returns 1, or 0 on failure. Without a
// selection or a catalog the present agent stays; if Attach fails, the old one has already been
// let go and none is attached.
int CQXHandsfree_AG::CreateAgentInstance()
{
    AgentCatalog* catalog = GetAgentCatalog();
    AgentEntry entry;
    {
        std::lock_guard<std::mutex> guard(agentLock_);
        if (!selected_ || !catalog)
            return 0;
        entry = selectedAgent_;
    }
    AttachAgent(nullptr);
    // The callback holds a bare this, so the role must outlive the agent's events. The call is
    // made without agentLock_, on the copy taken above.
    std::shared_ptr<VoiceAgent> agent = catalog->Attach(entry, [this](AgentEvent event) { OnAgentEvent(event); });
    RoleLog("%s hr(0x%08X)", "CreateAgentInstance", agent ? 0u : 0x80004005u);
    if (!agent)
        return 0;
    AttachAgent(std::move(agent));
    return 1;
}

// IncomingCall sets the state and the indicator, while Ring starts the ringer thread. That thread
// rings only while the state is AGENTSTATE_INCOMING_CALL, so a Ring ahead of its IncomingCall may
// end without a sound.
void CQXHandsfree_AG::OnAgentEvent(AgentEvent event)
{
    switch (event) {
    case AgentEvent::Idle: OnAgentIdle(); break;
    case AgentEvent::Connected: OnAgentConnected(); break;
    case AgentEvent::IncomingCall: OnAgentIncomingCall(); break;
    case AgentEvent::CallEnded: OnAgentCallEnded(); break;
    case AgentEvent::CallConnected: OnAgentCallConnected(); break;
    case AgentEvent::Pong: RoleLog("CGatewayEventSink::AgentPong\n"); break;
    case AgentEvent::Disconnected: OnAgentDisconnected(); break;
    case AgentEvent::Available: OnAgentAvailable(); break;
    case AgentEvent::MissedCall: OnAgentMissedCall(); break;
    case AgentEvent::OutgoingCall: OnAgentOutgoingCall(); break;
    case AgentEvent::Ring: OnAgentRing(); break;
    }
}

void CQXHandsfree_AG::SetIndicators(std::initializer_list<std::pair<uint8_t, uint8_t>> values)
{
    for (const auto& value : values)
        BTHFG_SetIndicatorValue(&channel_, value.first, value.second);
}

void CQXHandsfree_AG::OnAgentIdle()
{
    Traced trace("CQXHandsfree_AG::OnAgentIdle");
    SetAgentState(AGENTSTATE_IDLE);
}

void CQXHandsfree_AG::OnAgentConnected()
{
    Traced trace("CQXHandsfree_AG::OnAgentConnected");
    SetAgentState(AGENTSTATE_CONNECTED);
    if (state_ >= HFSTATE_IDLE)
        SetIndicators({{kService, 1}, {kBattery, 5}, {kSignal, 5}});
    std::lock_guard<std::recursive_mutex> guard(stateLock_);
    if (state_ == HFSTATE_CONNECTED && Agent()) {
        pathsSaved_ = false;
        SaveAgentAudioPaths();
        PointAgentAtBluetooth();
    }
}

void CQXHandsfree_AG::OnAgentIncomingCall()
{
    Traced trace("CQXHandsfree_AG::OnAgentIncomingCall");
    SetAgentState(AGENTSTATE_INCOMING_CALL);
    // With a unit connected or a connect request open, the indicator announces the call. Otherwise
    // the owner window is asked to connect a headset, and no indicator is sent from here.
    if (state_ == HFSTATE_CONNECT_REQUEST || state_ == HFSTATE_CONNECTED)
        SetIndicators({{kCallSetup, kSetupIncoming}});
    else if (const OwnerWindow window = window_.load())
        PostValueToOwner(window, regmsg::Id::WM_HF_PROFILE_CONNECT_HEADSET, 0, 0);
}

void CQXHandsfree_AG::OnAgentOutgoingCall()
{
    Traced trace("CQXHandsfree_AG::OnAgentOutgoingCall");
    SetAgentState(AGENTSTATE_OUTGOING_CALL);
    if (state_ == HFSTATE_CONNECT_REQUEST || state_ == HFSTATE_CONNECTED)
        SetIndicators({{kCallSetup, kSetupOutgoing}});
    else if (const OwnerWindow window = window_.load())
        PostValueToOwner(window, regmsg::Id::WM_HF_PROFILE_CONNECT_HEADSET, 0, 0);
}

void CQXHandsfree_AG::OnAgentCallConnected()
{
    Traced trace("CQXHandsfree_AG::OnAgentCallConnected");
    SetAgentState(AGENTSTATE_CALL_CONNECTED);
    // Call goes to 1 before call setup goes to 0. In the hands-free profile, setup ending while
    // call is still 0 means that the call came to nothing.
    if (state_ == HFSTATE_CONNECT_REQUEST || state_ == HFSTATE_CONNECTED)
        SetIndicators({{kCall, 1}, {kCallSetup, 0}});
}

void CQXHandsfree_AG::OnAgentCallEnded()
{
    Traced trace("CQXHandsfree_AG::OnAgentCallEnded");
    SetAgentState(AGENTSTATE_CONNECTED);
    if (state_ >= HFSTATE_IDLE)
        SetIndicators({{kCall, 0}, {kCallSetup, 0}});
}

void CQXHandsfree_AG::OnAgentMissedCall()
{
    Traced trace("CQXHandsfree_AG::OnAgentMissedCall");
    SetAgentState(AGENTSTATE_CONNECTED);
    if (state_ >= HFSTATE_CONNECT_REQUEST)
        SetIndicators({{kCall, 0}, {kCallSetup, 0}});
}

void CQXHandsfree_AG::OnAgentDisconnected()
{
    Traced trace("CQXHandsfree_AG::OnAgentDisconnected");
    OnAgentCallGone(AGENTSTATE_IDLE);
}

void CQXHandsfree_AG::OnAgentAvailable()
{
    Traced trace("CQXHandsfree_AG::OnAgentAvailable");
    OnAgentCallGone(AGENTSTATE_AVAILABLE);
}

// Brings the indicators down when the agent leaves in the middle of a call. The old state is read
// before it is overwritten, since it alone tells whether there was one: coming from
// AGENTSTATE_CONNECTED, nothing is sent.
void CQXHandsfree_AG::OnAgentCallGone(uint32_t newState)
{
    const uint32_t old = agentState_.load();
    SetAgentState(newState);
    if (old == AGENTSTATE_INCOMING_CALL) {
        // the ringing ends at its next pause; the indicators are cleared after its last ring
        std::unique_lock<std::mutex> held(ringWaitLock_);
        seams::WaitForCondition(ringChanged_, held, [&] { return !ringing_.load(); }, kRingEndWaitMs);
    }
    if ((old == AGENTSTATE_INCOMING_CALL || old == AGENTSTATE_OUTGOING_CALL || old == AGENTSTATE_CALL_CONNECTED) &&
        state_ >= HFSTATE_IDLE)
        SetIndicators({{kCall, 0}, {kCallSetup, 0}});
}

void CQXHandsfree_AG::OnAgentRing()
{
    Traced trace("CQXHandsfree_AG::OnAgentRing");
    StartCallNotification();
}

void CQXHandsfree_AG::StartCallNotification()
{
    // one notification at a time: an agent ringing again while it runs starts no second one
    if (ringing_.exchange(true))
        return;
    std::lock_guard<std::mutex> guard(ringerLock_);
    // Assigning to a std::thread that is still joinable ends the program, so even a finished
    // ringer is joined before the next one starts.
    if (ringer_.joinable())
        ringer_.join();  // the last notification has cleared the flag and is ending
    ringer_ = std::thread([this] { IncomingCallNotification(); });
}

// Returns the caller's number as printable ASCII, cut at 254 characters, or empty when there is no
// agent or the number can't be had. Spaces count as unprintable too, so "+49 30" becomes "+49?30".
std::string CQXHandsfree_AG::CallerNumber()
{
    std::shared_ptr<VoiceAgent> agent = Agent();
    if (!agent)
        return std::string();
    uint32_t call = 0;
    if (agent->GetActiveCall(call) != 0)
        call = 0;
    std::wstring number;
    if (agent->GetCallerNumber(call, number) != 0)
        return std::string();
    // the unit shows it as text of the system code page; a number outside ASCII is not one
    std::string narrow;
    for (wchar_t c : number) {
        if (narrow.size() == kCallerNumberMax)
            break;
        narrow.push_back(c > 0x20 && c < 0x7F ? char(c) : '?');
    }
    return narrow;
}

// Body of the ringer thread. For an outgoing call on a connected unit it only sets the alerting
// indicator; for an incoming one it repeats ring and caller number, 2000 ms apart, until the state
// changes, a ring fails or StopRinger asks.
void CQXHandsfree_AG::IncomingCallNotification()
{
    if (agentState_ == AGENTSTATE_OUTGOING_CALL && state_ >= HFSTATE_CONNECTED) {
        SetIndicators({{kCallSetup, kSetupAlerting}});
    } else {
        const std::string number = CallerNumber();
        BtStatus ring = BT_STATUS_SUCCESS;
        while (agentState_ == AGENTSTATE_INCOMING_CALL && (ring == BT_STATUS_SUCCESS || ring == BT_STATUS_PENDING)) {
            // With sendRing_ off, ring counts as failed: the caller number still goes out once
            // below, then the loop ends.
            ring = state_ >= HFSTATE_IDLE && sendRing_ ? BTHFG_SendRing(&channel_) : BtStatus(BT_STATUS_FAILED);
            if (state_ >= HFSTATE_IDLE) {
                HfgCallerIdParms id{number.empty() ? "Skype" : number.c_str(), kCallerIdType};
                BTHFG_SendCallerId(&channel_, &id);
            }
            RoleLog("%s Status(%s) ", "IncomingCallNotification", StatusName(ring).c_str());
            if (ring != BT_STATUS_SUCCESS && ring != BT_STATUS_PENDING)
                break;
            std::unique_lock<std::mutex> held(ringWaitLock_);
            seams::WaitForCondition(
                ringChanged_, held,
                [&] {
                    ringPaused_ = true;
                    return ringerStop_ || agentState_ != AGENTSTATE_INCOMING_CALL;
                },
                kRingPauseMs);
            ringPaused_ = false;
            if (ringerStop_)
                break;
        }
    }
    {
        // Cleared under ringWaitLock_ so that OnAgentCallGone can't test the flag, miss the
        // notification and then sleep out its time.
        std::lock_guard<std::mutex> guard(ringWaitLock_);
        ringing_ = false;
    }
    ringChanged_.notify_all();
}

// Sets the flag under the lock of the pause, so the wake-up can't be missed, then joins. The
// ringer never takes ringerLock_, so holding it across the join can't block that thread. Calling
// this on the ringer itself would make it join itself.
void CQXHandsfree_AG::StopRinger()
{
    {
        std::lock_guard<std::mutex> guard(ringWaitLock_);
        ringerStop_ = true;
    }
    ringChanged_.notify_all();
    std::lock_guard<std::mutex> guard(ringerLock_);
    if (ringer_.joinable())
        ringer_.join();
}

} // namespace qxroles
