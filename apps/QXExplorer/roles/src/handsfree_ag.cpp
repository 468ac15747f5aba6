#include "roles/handsfree_ag.h"

#include "audio/win_mm.h"
#include "btcoreapi/bt_me.h"
#include "roles/audio_role_events.h"
#include "roles/callback_gate.h"
#include "roles/profile_manager.h"
#include "roles/role_log.h"
#include "seams/audio_devices.h"
#include "seams/clock.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstring>

namespace qxroles {

std::atomic<uint32_t> g_handsfreeLinkUp{0};
std::atomic<uint32_t> g_a2dpSourceLinkUp{0};

namespace {

const char* const kOperatorName = "Skype";

bool ReadSendRing()
{
#ifdef _WIN32
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Veltora\\QXE", L"SendRing", RRF_RT_REG_DWORD, nullptr, &value,
                     &size) != ERROR_SUCCESS)
        return true;
    return value != 0;
#else
    return true;
#endif
}

bool Contains(const std::wstring& text, const std::wstring& part)
{
    return !part.empty() && text.find(part) != std::wstring::npos;
}

} // namespace

CQXHandsfree_AG::CQXHandsfree_AG()
    : AudioGatewayLink({AudioRole::HandsfreeGateway, ProfScoAG, &CQXHandsfree_AG::PMCallbackHandler, "BTHFG",
                        "QXHFG_UnInitialize", regmsg::Id::WM_HF_PROFILE_CONNECTED,
                        regmsg::Id::WM_HF_PROFILE_DISCONNECTED, kConnectTimeoutMs, &g_handsfreeLinkUp},
                       &CQXHandsfree_AG::HfgCallbackHandler, 1),
      sendRing_(ReadSendRing())
{
}

CQXHandsfree_AG::~CQXHandsfree_AG()
{
    // the channel first, then the audio link's pause it may have started; the agent's events
    // end with its release; then the connect timer and the ringing that either may have started
    CloseChannel();
    StopAudioLinkPause();
    AttachAgent(nullptr);
    StopConnectTimer();
    StopRinger();
}

CQXHandsfree_AG& CQXHandsfree_AG::Gateway()
{
    static CQXHandsfree_AG gateway;
    return gateway;
}


std::shared_ptr<VoiceAgent> CQXHandsfree_AG::Agent()
{
    std::lock_guard<std::mutex> guard(agentLock_);
    return agentState_.load() > AGENTSTATE_NONE ? agent_ : nullptr;
}

void CQXHandsfree_AG::AttachAgent(std::shared_ptr<VoiceAgent> agent)
{
    std::shared_ptr<VoiceAgent> old;
    {
        std::lock_guard<std::mutex> guard(agentLock_);
        old = std::move(agent_);
        agent_ = std::move(agent);
        agentState_ = agent_ ? AGENTSTATE_ATTACHED : AGENTSTATE_NONE;
    }
    // released outside the lock: the release waits for the agent's events in flight
    old.reset();
}

int CQXHandsfree_AG::SetAgentState(uint32_t state)
{
    const uint32_t old = agentState_.load();
    if (state == AGENTSTATE_NONE) {
        AttachAgent(nullptr);
        return 1;
    }
    if (state == AGENTSTATE_ATTACHED) {
        if (old == AGENTSTATE_NONE && !CreateAgentInstance())
            return 0;
        agentState_ = AGENTSTATE_ATTACHED;
        return 1;
    }
    if (state == AGENTSTATE_IDLE && (old == AGENTSTATE_AVAILABLE || old == AGENTSTATE_CONNECTED)) {
        const OwnerWindow window = window_.load();
        std::wstring name;
        {
            std::lock_guard<std::mutex> guard(agentLock_);
            name = voiceApplication_;
        }
        if (window)
            PostToOwner(window, regmsg::Id::WM_HF_PROFILE_VOIP_DISCONNECTED, 0,
                        std::make_unique<Posted<std::wstring>>(name));
    }
    if (state == AGENTSTATE_AVAILABLE) {
        if (old == AGENTSTATE_CONNECTED)
            RoleLog("skype exit last time without notify us %d\n", 4);
        std::shared_ptr<VoiceAgent> agent = Agent();
        if (!agent)
            return 0;
        agent->Resume();
    }
    {
        // a ringing notification pausing between rings sees the call end at once
        std::lock_guard<std::mutex> guard(ringWaitLock_);
        agentState_ = state;
    }
    ringChanged_.notify_all();
    return 1;
}

int CQXHandsfree_AG::QXHFG_Initialize(OwnerWindow window, const std::wstring& voiceApplication)
{
    if (!window) {
        window_ = 0;
        return 0;
    }
    {
        std::lock_guard<std::mutex> guard(deviceLock_);
        renderDevices_.clear();
        captureDevices_.clear();
    }
    int result = 0;
    std::unique_lock<std::recursive_mutex> held(stateLock_);
    const Registration registration = RegisterForWindow(window, this);
    if (registration == Registration::Refused)
        return 0;
    if (registration == Registration::Registered) {
        BTHFG_SetIndicatorValue(&channel_, 1, 1);
        Enter(HFSTATE_IDLE);
        HandAddressToManager(emptyAddress_);
        result = 1;
    }
    held.unlock();
    {
        std::lock_guard<std::mutex> guard(agentLock_);
        voiceApplication_ = voiceApplication;
    }
    if (agentState_ == AGENTSTATE_NONE && GetAgentInstance(voiceApplication))
        SetAgentState(AGENTSTATE_ATTACHED);
    {
        std::lock_guard<std::mutex> guard(audioLock_);
        Devices();
    }
    std::lock_guard<std::mutex> guard(deviceLock_);
    scoDeviceName_ = ScoDeviceName();
    for (const seams::DirectSoundDevice& device : seams::Audio().DirectSoundPlayback())
        renderDevices_.push_back(device.description);
    for (const seams::DirectSoundDevice& device : seams::Audio().DirectSoundCapture())
        captureDevices_.push_back(device.description);
    return result;
}

int CQXHandsfree_AG::QXHFG_UnInitialize() { return Uninitialise(); }

int CQXHandsfree_AG::QXHFG_Connect(const _BD_ADDR& address)
{
    if (state_ == HFSTATE_DISCONNECTING) {
        // the ending link is finished first; this connect is refused
        EndLink(nullptr, nullptr);
        return 0;
    }
    return ConnectGateway(address);
}

int CQXHandsfree_AG::QXHFG_Disconnect(const _BD_ADDR* address) { return EndLink(address, address); }

int CQXHandsfree_AG::EndLink(const _BD_ADDR* address, const _BD_ADDR* named)
{
    std::unique_lock<std::recursive_mutex> held(stateLock_);
    if (!NamesHeldPeer(named))
        return 0;
    const BtStatus status = BTHFG_DisconnectServiceLink(&channel_);
    if (status == BT_STATUS_PENDING) {
        Enter(HFSTATE_DISCONNECTING);
    } else if (status == BT_STATUS_NO_CONNECTION) {
        // waiters for the end of a link or a connect are released; an idle role has none. The
        // end names the peer the role held; only an idle role's names the device asked for
        const bool ending = state_ > HFSTATE_IDLE;
        const _BD_ADDR ended = ending ? HeldPeer() : (address ? *address : _BD_ADDR{});
        if (state_ == HFSTATE_CLOSING) {
            Enter(HFSTATE_IDLE);
            QXHFG_UnInitialize();
        } else {
            Enter(HFSTATE_IDLE);
        }
        remoteAddress_ = ended;
        PostPeer(held, regmsg::Id::WM_HF_PROFILE_DISCONNECTED, 0x40000);
        if (ending)
            disconnected_.Set();
    }
    return 1;
}

int CQXHandsfree_AG::QXHFG_IsConnected() { return LinkConnected(); }

int CQXHandsfree_AG::RespondConnectRequest(const _BD_ADDR& address, bool accept, uint32_t request)
{
    return AnswerConnectRequest(address, accept, request);
}

BtStatus CQXHandsfree_AG::Disconnect()
{
    RoleLog("CQXHandsfree_AG::Disconnect\n");
    return BTHFG_DisconnectServiceLink(&channel_);
}

void CQXHandsfree_AG::Enter(uint32_t state)
{
    ChangeState(state);
}

void CQXHandsfree_AG::ChangeState(uint32_t state)
{
    std::lock_guard<std::recursive_mutex> guard(stateLock_);
    if (state_ == state)
        return;
    if (state == HFSTATE_CONNECTED) {
        SaveAgentAudioPaths();
        HandAddressToManager(remoteAddress_);
        OpenAudioLinkAfterPause();
        PointAgentAtBluetooth();
        Post(regmsg::Id::WM_HF_PROFILE_SWITCH_AUDIO_REQUEST, 0, remoteAddress_);
    } else if (state == HFSTATE_DISCONNECTING || state == HFSTATE_IDLE) {
        HandAddressToManager(emptyAddress_);
        if (state == HFSTATE_IDLE)
            RestoreAgentAudioPaths();
    }
    StoreState(state);
}

void CQXHandsfree_AG::SaveAgentAudioPaths()
{
    std::shared_ptr<VoiceAgent> agent = Agent();
    if (!agent || pathsSaved_)
        return;
    static const char* const kLogs[] = {"%s *** AUDIO_IN(0x%08X, %s) \n", "%s *** AUDIO_OUT(0x%08X, %s) \n",
                                        "%s *** AUDIO_RING(0x%08X, %s) \n"};
    for (uint32_t kind = 0; kind < 3; ++kind) {
        std::wstring path;
        const int32_t hr = agent->GetAudioPath(AgentAudioPath(kind), path);
        savedPaths_[kind] = hr == 0 ? path : std::wstring();
        RoleLog(kLogs[kind], "SaveAgentCurrentAudioPaths", unsigned(hr), std::string(path.begin(), path.end()).c_str());
    }
    pathsSaved_ = true;
}

void CQXHandsfree_AG::PointAgentAtBluetooth()
{
    std::shared_ptr<VoiceAgent> agent = Agent();
    if (!agent)
        return;
    std::wstring render, capture;
    {
        std::lock_guard<std::mutex> guard(deviceLock_);
        for (const std::wstring& d : renderDevices_)
            if (Contains(d, scoDeviceName_)) {
                renderDescription_ = d;
                break;
            }
        for (const std::wstring& d : captureDevices_)
            if (Contains(d, scoDeviceName_)) {
                captureDescription_ = d;
                break;
            }
        render = renderDescription_;
        capture = captureDescription_;
    }
    const uint64_t start = seams::NowMs();
    agent->SetAudioPath(AgentAudioPath::Output, render);
    agent->SetAudioPath(AgentAudioPath::Ring, render);
    agent->SetAudioPath(AgentAudioPath::Input, capture);
    RoleLog("SetAgentBluetoothAudioPaths-TIME=%fs\n", double(seams::NowMs() - start) / 1000.0);
}

void CQXHandsfree_AG::RestoreAgentAudioPaths()
{
    std::shared_ptr<VoiceAgent> agent = Agent();
    if (!agent || !pathsSaved_)
        return;
    std::wstring ownCapture, ownPlayback;
    {
        std::lock_guard<std::mutex> guard(audioLock_);
        if (devices_) {
            ownCapture = devices_->GetNoneBtCaptureDevice();
            ownPlayback = devices_->GetNoneBtPlaybackDevice();
        }
    }
    auto usable = [](const std::wstring& path) { return !path.empty() && !qxaudio::IsBluetoothName(path); };
    const std::wstring input = usable(savedPaths_[0]) ? savedPaths_[0] : ownCapture;
    const std::wstring output = usable(savedPaths_[1]) ? savedPaths_[1] : ownPlayback;
    const std::wstring ring = usable(savedPaths_[2]) ? savedPaths_[2] : output;
    agent->SetAudioPath(AgentAudioPath::Input, input);
    agent->SetAudioPath(AgentAudioPath::Output, output);
    if (agent->SetAudioPath(AgentAudioPath::Ring, ring) != 0)
        agent->SetAudioPath(AgentAudioPath::Ring, output);
    pathsSaved_ = false;
}

void CQXHandsfree_AG::ConnectTimedOut(const _BD_ADDR& peer)
{
    const _BD_ADDR none{};
    EndLink(&none, &peer);
    RoleLog("HF AG connect timeout!!!\n");
}

void CQXHandsfree_AG::PMCallbackHandler(uint32_t enabled)
{
    LogScoServerSwitch("CQXHandsfree_AG", enabled);
}

void CQXHandsfree_AG::HfgCallbackHandler(HfgChannel* channel, const HfgCallbackParms* parms)
{
    PassToRole(channel, parms, &CQXHandsfree_AG::OnEvent);
}

void CQXHandsfree_AG::OnEvent(const HfgCallbackParms& parms)
{
    LogRoleEvent("CQXHandsfree_AG::HfgCallbackHandler", parms.event, parms.status, parms.errCode);
    if (OnLinkEvent(parms))
        return;
    switch (parms.event) {
    case HFG_EVENT_ANSWER_CALL:
    case HFG_EVENT_HANGUP:
    case HFG_EVENT_DIAL_NUMBER:
    case HFG_EVENT_MEMORY_DIAL:
    case HFG_EVENT_REDIAL:
        ForwardToAgent(parms);
        break;
    case HFG_EVENT_GENERATE_DTMF:
    case HFG_EVENT_QUERY_SUBSCRIBER_NUMBER:
        BTHFG_SendOK(&channel_);
        break;
    case HFG_EVENT_LIST_CURRENT_CALLS:
    case HFG_EVENT_AT_COMMAND_DATA:
        BTHFG_SendError(&channel_, 4);
        break;
    case HFG_EVENT_QUERY_NETWORK_OPERATOR: {
        HfgNetworkOperatorParms op{};
        op.mode = 0;
        op.format = 0;
        op.name = kOperatorName;
        BTHFG_SendNetworkOperatorRsp(&channel_, &op);
        break;
    }
    default:
        break;
    }
}

void CQXHandsfree_AG::OnConnected(const HfgCallbackParms& parms)
{
    KillConnectTimer();
    if (!IsAudioDevicePresent()) {
        QXHFG_Disconnect();
        return;
    }
    std::unique_lock<std::recursive_mutex> held(stateLock_);
    const regmsg::Id message = TakeConnection(parms, regmsg::Id::WM_HF_PROFILE_CONNECT_REQUEST);
    switch (agentState_.load()) {
    case AGENTSTATE_CONNECTED:
        BTHFG_SetIndicatorValue(&channel_, 1, 1);
        BTHFG_SetIndicatorValue(&channel_, 6, 5);
        BTHFG_SetIndicatorValue(&channel_, 5, 5);
        break;
    case AGENTSTATE_INCOMING_CALL:
        BTHFG_SetIndicatorValue(&channel_, 3, 1);
        StartCallNotification();
        break;
    case AGENTSTATE_OUTGOING_CALL:
        BTHFG_SetIndicatorValue(&channel_, 3, 2);
        StartCallNotification();
        break;
    case AGENTSTATE_CALL_CONNECTED:
        BTHFG_SetIndicatorValue(&channel_, 2, 1);
        BTHFG_SetIndicatorValue(&channel_, 3, 0);
        break;
    default:
        break;
    }
    if (message == regmsg::Id::WM_HF_PROFILE_CONNECT_REQUEST)
        HandAddressToManager(remoteAddress_);
    PostPeer(held, message, (uintptr_t(state_.load()) << 16) + parms.errCode);
}

void CQXHandsfree_AG::RestoreAudioDevices()
{
    const std::wstring scoName = KnownScoDevice();
    std::lock_guard<std::mutex> guard(audioLock_);
    if (!devices_)
        return;
    if (g_a2dpSourceLinkUp) {
        std::wstring a2dp;
        CQXProfileManager::Manager().GetA2dpSourceResourceName(a2dp);
        if (qxaudio::Lowered(devices_->GetCurrentPlaybackDevice()) != qxaudio::Lowered(a2dp) &&
            !devices_->SetCurrentPlaybackDevice(a2dp, true))
            devices_->UnSetCurrentPlaybackDevice(scoName);
    } else {
        devices_->UnSetCurrentPlaybackDevice(scoName);
    }
    devices_->UnSetCurrentRecordingDevice(scoName);
}

void CQXHandsfree_AG::LinkGoing()
{
    KillConnectTimer();
    RestoreAudioDevices();
}

void CQXHandsfree_AG::ForwardToAgent(const HfgCallbackParms& parms)
{
    std::shared_ptr<VoiceAgent> agent = Agent();
    const bool connected = state_ == HFSTATE_CONNECTED;
    switch (parms.event) {
    case HFG_EVENT_ANSWER_CALL:
    case HFG_EVENT_HANGUP: {
        if (!agent || agentState_ < AGENTSTATE_IDLE || !connected) {
            BTHFG_SendError(&channel_, 1);
            return;
        }
        const int32_t hr = parms.event == HFG_EVENT_ANSWER_CALL ? agent->AnswerCall() : agent->Hangup();
        BTHFG_SendOK(&channel_);
        if (hr != 0) {
            BTHFG_SetIndicatorValue(&channel_, 2, 0);
            BTHFG_SetIndicatorValue(&channel_, 3, 0);
        }
        return;
    }
    case HFG_EVENT_DIAL_NUMBER:
    case HFG_EVENT_MEMORY_DIAL: {
        const char* text = reinterpret_cast<const char*>(parms.param);
        if (!text) {
            RoleLog("CQXHandsfree_AG :HFG_EVENT_DIAL_NUMBER get an empty number \n");
            BTHFG_SendError(&channel_, 20);
            return;
        }
        const std::wstring number(text, text + std::strlen(text));  // dial strings are ASCII
        if (number.empty() || !agent || !connected || agent->DialNumber(number) != 0)
            BTHFG_SendError(&channel_, 20);
        else
            BTHFG_SendOK(&channel_);
        return;
    }
    case HFG_EVENT_REDIAL:
        if (agent && connected && agent->Redial() == 0)
            BTHFG_SendOK(&channel_);
        else
            BTHFG_SendError(&channel_, 20);
        return;
    default:
        return;
    }
}

} // namespace qxroles
