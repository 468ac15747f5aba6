#include "roles/headset_ag.h"

#include "audio/win_mm.h"
#include "btcoreapi/bt_me.h"
#include "roles/audio_role_events.h"
#include "roles/callback_gate.h"
#include "roles/handsfree_ag.h"
#include "roles/hint_box.h"
#include "roles/profile_manager.h"
#include "roles/role_log.h"

#include <cstring>

namespace qxroles {

CQXHeadset_AG::CQXHeadset_AG() = default;

CQXHeadset_AG::~CQXHeadset_AG()
{
    // nothing new reaches the channel, then what was delivered leaves
    if (RoleChannels().IsOpen(&channel_))
        BTHFG_Deregister(&channel_);
    RoleChannels().Close(&channel_);
    audioLinkTimer_.Stop();
}

CQXHeadset_AG& CQXHeadset_AG::Gateway()
{
    static CQXHeadset_AG gateway;
    return gateway;
}

void CQXHeadset_AG::Post(regmsg::Id message, uintptr_t wParam, const _BD_ADDR& address)
{
    PostAddressToOwner(window_.load(), message, wParam, address);
}

void CQXHeadset_AG::HandAddressToManager(const _BD_ADDR& address)
{
    CQXProfileManager::Manager().SetScoCallback(&CQXHeadset_AG::PMCallbackHandler, ProfScoAG, address);
}

std::wstring CQXHeadset_AG::ScoDeviceName() { return ScoServerEndpoint(ProfScoAG); }

_BD_ADDR CQXHeadset_AG::RemoteAddress()
{
    std::lock_guard<std::recursive_mutex> guard(stateLock_);
    return remoteAddress_;
}

int CQXHeadset_AG::QXHSG_Initialize(OwnerWindow window)
{
    if (!window) {
        window_ = 0;
        return 0;
    }
    std::unique_lock<std::recursive_mutex> held(stateLock_);
    if (state_ == HFSTATE_CLOSING) {
        // an earlier uninitialisation whose disconnect was refused left the channel registered
        const BtStatus status = BTHFG_Deregister(&channel_);
        RoleLog("BTHSG_Deregister (Call Status %s) \n", StatusName(status).c_str());
        StoreState(HFSTATE_NONE);
    }
    if (state_ != HFSTATE_NONE)
        return 0;
    window_ = window;
    std::memset(&channel_, 0, sizeof channel_);  // the hands-free flag 0: a headset gateway
    RoleChannels().Open(&channel_, this);
    const BtStatus status = BTHFG_Register(&channel_, &CQXHeadset_AG::HsgCallbackHandler);
    RoleLog("BTHSG_Register (Call Status %s) \n", StatusName(status).c_str());
    if (status != BT_STATUS_SUCCESS) {
        RoleChannels().Close(&channel_);
        window_ = 0;
        return 0;
    }
    ChangeState(HFSTATE_IDLE);
    HandAddressToManager(emptyAddress_);
    std::lock_guard<std::mutex> guard(audioLock_);
    if (!audio_)
        audio_ = std::make_unique<qxaudio::CWinMM>();
    return 1;
}

int CQXHeadset_AG::QXHSG_UnInitialize()
{
    audioDevicePresent_ = 0;
    std::unique_lock<std::recursive_mutex> held(stateLock_);
    int result = 1;
    switch (state_.load()) {
    case HFSTATE_CLOSING:
    case HFSTATE_IDLE: {
        window_ = 0;
        const BtStatus status = BTHFG_Deregister(&channel_);
        RoleLog("BTHSG_Deregister (Call Status %s) \n", StatusName(status).c_str());
        ChangeState(HFSTATE_NONE);
        break;
    }
    case HFSTATE_INCOMING:
    case HFSTATE_CONNECTING:
    case HFSTATE_CONNECT_REQUEST:
    case HFSTATE_CONNECTED: {
        ChangeState(HFSTATE_CLOSING);
        const BtStatus status = Disconnect();
        if (status == BT_STATUS_PENDING)
            return 0;
        if (status == BT_STATUS_NO_CONNECTION)
            return QXHSG_UnInitialize();  // no link to wait for
        result = 0;
        break;
    }
    default:
        ChangeState(HFSTATE_NONE);
        break;
    }
    RoleLog("%s(Line %d) Complete SetEvent() \n", "QXHSG_UnInitialize", __LINE__);
    uninitialised_.Set();
    return result;
}

int CQXHeadset_AG::QXHSG_Connect(const _BD_ADDR& address)
{
    if (RefusedWhileAudioRoleBusy())
        return 0;
    if (CQXProfileManager::Manager().GetScoAgServerValue() == 0 || !IsAudioDevicePresent()) {
        ShowHintBox(ForegroundWindow(), 61299,
                    L"The Handsfree Auido Gateway device is unavailable. The Handsfree and Headset Audio Gateway "
                    L"service can't be used.");
        return 0;
    }
    // no time-out: a headset that never answers leaves the role connecting until the stack reports
    std::unique_lock<std::recursive_mutex> held(stateLock_);
    remoteAddress_ = address;
    const BtStatus status = BTHFG_CreateServiceLink(&channel_, &address);
    RoleLog("%s Call Status(%s)  \n", "BTHSG_CreateServiceLink", StatusName(status).c_str());
    if (status == BT_STATUS_PENDING) {
        ChangeState(HFSTATE_CONNECTING);
        return 1;
    }
    if (status == BT_STATUS_SUCCESS) {
        SetState(HFSTATE_CONNECTED);
        return 1;
    }
    return 0;
}

int CQXHeadset_AG::QXHSG_Disconnect()
{
    std::unique_lock<std::recursive_mutex> held(stateLock_);
    if (state_ == HFSTATE_DISCONNECTING)
        return 1;
    if (Disconnect() == BT_STATUS_PENDING && state_ > HFSTATE_IDLE)
        ChangeState(HFSTATE_DISCONNECTING);
    return 1;
}

int CQXHeadset_AG::QXHSG_IsConnected()
{
    const uint32_t state = state_.load();
    const bool connected = state == HFSTATE_CONNECT_REQUEST || state == HFSTATE_CONNECTED;
    RoleLog("%s\n", connected ? "Connected" : "Not Connected");
    return connected ? 1 : 0;
}

int CQXHeadset_AG::RespondConnectRequest(const _BD_ADDR& address, bool accept)
{
    std::unique_lock<std::recursive_mutex> held(stateLock_);
    if (state_ != HFSTATE_CONNECT_REQUEST)
        return 0;
    if (accept) {
        SetState(HFSTATE_CONNECTED);
        held.unlock();
        Post(regmsg::Id::WM_HS_PROFILE_CONNECTED, 0x60000, address);
    } else {
        ChangeState(HFSTATE_DISCONNECTING);
        Disconnect();
    }
    return 1;
}

BtStatus CQXHeadset_AG::Disconnect() { return BTHFG_DisconnectServiceLink(&channel_); }

int CQXHeadset_AG::SwitchAudioDevices(int direction)
{
    if (state_ < HFSTATE_IDLE)
        return 0;
    std::lock_guard<std::mutex> guard(audioLock_);
    if (!audio_)
        audio_ = std::make_unique<qxaudio::CWinMM>();
    return SwitchGatewayAudioDevices(*audio_, ScoDeviceName(), direction);
}

int CQXHeadset_AG::SetMixerVolume(int32_t level)
{
    std::lock_guard<std::mutex> guard(audioLock_);
    return audio_ && audio_->SetMixerVolume(level) ? 1 : 0;
}

int CQXHeadset_AG::IsAudioDevicePresent()
{
    return ScoEndpointPresent(deviceLock_, audioDevicePresent_, scoDeviceName_, renderDevices_, ProfScoAG) ? 1 : 0;
}

void CQXHeadset_AG::SetState(uint32_t state) { ChangeState(state); }

void CQXHeadset_AG::StoreState(uint32_t state)
{
    state_ = state;
    PublishAudioRoleState(AudioRole::HeadsetGateway, state);
}

void CQXHeadset_AG::ChangeState(uint32_t state)
{
    std::lock_guard<std::recursive_mutex> guard(stateLock_);
    if (state_ == state)
        return;
    if (state == HFSTATE_DISCONNECTING) {
        if (state_ <= HFSTATE_IDLE)
            return;
        HandAddressToManager(emptyAddress_);
    } else if (state == HFSTATE_CONNECTED) {
        HandAddressToManager(remoteAddress_);
        Post(regmsg::Id::WM_HF_PROFILE_SWITCH_AUDIO_REQUEST, 2, remoteAddress_);
        if (CQXProfileManager::Manager().ScoAgConnected()) {
            // the pause before the audio link holds neither the lock nor the callback thread
            audioLinkTimer_.Start(kAudioLinkDelayMs, [this](uint32_t) {
                if (state_ == HFSTATE_CONNECTED)
                    BTHFG_CreateAudioLink(&channel_);
            });
        }
    } else if (state == HFSTATE_IDLE) {
        HandAddressToManager(emptyAddress_);
    }
    StoreState(state);
}

void CQXHeadset_AG::OnScoConnected()
{
    scoLinkUp_ = true;
    Post(regmsg::Id::WM_HS_PROFILE_SCO_CONNECTED, 0, RemoteAddress());
}

void CQXHeadset_AG::OnScoDisonnected()
{
    scoLinkUp_ = false;
    Post(regmsg::Id::WM_HS_PROFILE_SCO_DISCONNECTED, 0, RemoteAddress());
}

void CQXHeadset_AG::OnKeyPressed()
{
    BTHFG_SendOK(&channel_);
    Post(regmsg::Id::WM_HS_PROFILE_KEY_PRESSED, 0, RemoteAddress());
    if (scoLinkUp_)
        BTHFG_DisconnectAudioLink(&channel_);
    else
        BTHFG_CreateAudioLink(&channel_);
}

void CQXHeadset_AG::PMCallbackHandler(uint32_t enabled)
{
    RoleLog("%s\n", enabled ? "CQXHeadset_AG::OnSCOEnabled" : "CQXHeadset_AG::OnSCODisabled");
}

void CQXHeadset_AG::HsgCallbackHandler(HfgChannel* channel, const HfgCallbackParms* parms)
{
    PassToRole(channel, parms, &CQXHeadset_AG::OnEvent);
}

void CQXHeadset_AG::OnEvent(const HfgCallbackParms& parms)
{
    LogRoleEvent("CQXHeadset_AG::HsgCallbackHandler", parms.event, parms.status, parms.errCode);
    switch (parms.event) {
    case HFG_EVENT_SERVICE_CONNECT_REQ: {
        std::lock_guard<std::recursive_mutex> guard(stateLock_);
        requestingAddress_ = _BD_ADDR{};
        BTME_GetBdAddr(uint32_t(parms.param), &requestingAddress_);
        ChangeState(HFSTATE_INCOMING);
        break;
    }
    case HFG_EVENT_SERVICE_CONNECTED:
        OnConnected(parms);
        break;
    case HFG_EVENT_SERVICE_DISCONNECTED:
        OnDisconnected(parms);
        break;
    case HFG_EVENT_AUDIO_CONNECTED:
        OnScoConnected();
        break;
    case HFG_EVENT_AUDIO_DISCONNECTED:
        OnScoDisonnected();
        break;
    case HFG_EVENT_AT_COMMAND_DATA:
        BTHFG_SendError(&channel_, 4);
        break;
    case HFG_EVENT_HEADSET_BUTTON:
        OnKeyPressed();
        break;
    default:
        break;
    }
}

void CQXHeadset_AG::OnConnected(const HfgCallbackParms& parms)
{
    if (!IsAudioDevicePresent()) {
        if (state_ > HFSTATE_IDLE)
            QXHSG_Disconnect();
        return;
    }
    std::unique_lock<std::recursive_mutex> held(stateLock_);
    remoteAddress_ = _BD_ADDR{};
    BTME_GetBdAddr(uint32_t(parms.param), &remoteAddress_);
    regmsg::Id message = regmsg::Id::WM_HS_PROFILE_CONNECTED;
    if (parms.errCode != 0) {
        ChangeState(HFSTATE_IDLE);
    } else if (state_ == HFSTATE_INCOMING) {
        ChangeState(HFSTATE_CONNECT_REQUEST);
        message = regmsg::Id::WM_HS_PROFILE_CONNECT_REQUEST;
        HandAddressToManager(remoteAddress_);
    } else {
        SetState(HFSTATE_CONNECTED);
    }
    const uintptr_t wParam = (uintptr_t(state_.load()) << 16) + parms.errCode;
    const _BD_ADDR copy = remoteAddress_;
    held.unlock();
    Post(message, wParam, copy);
}

void CQXHeadset_AG::OnDisconnected(const HfgCallbackParms& parms)
{
    std::unique_lock<std::recursive_mutex> held(stateLock_);
    const regmsg::Id message = LinkGoneMessage(state_, parms.errCode, regmsg::Id::WM_HS_PROFILE_DISCONNECTED,
                                               regmsg::Id::WM_HS_PROFILE_CONNECTED);
    const bool closing = state_ == HFSTATE_CLOSING;
    ChangeState(HFSTATE_IDLE);
    if (closing)
        QXHSG_UnInitialize();
    std::wstring scoName;
    {
        std::lock_guard<std::mutex> guard(deviceLock_);
        scoName = scoDeviceName_;
    }
    {
        std::lock_guard<std::mutex> guard(audioLock_);
        if (audio_) {
            audio_->UnSetCurrentPlaybackDevice(scoName);
            audio_->UnSetCurrentRecordingDevice(scoName);
        }
    }
    remoteAddress_ = _BD_ADDR{};
    BTME_GetBdAddr(uint32_t(parms.param), &remoteAddress_);
    const _BD_ADDR copy = remoteAddress_;
    held.unlock();
    Post(message, 0x40000 + parms.errCode, copy);
    disconnected_.Set();
}

} // namespace qxroles
