#include "roles/handsfree_hf.h"

#include "audio/win_mm.h"
#include "btcoreapi/bt_me.h"
#include "roles/audio_role_events.h"
#include "roles/callback_gate.h"
#include "roles/hint_box.h"
#include "roles/profile_manager.h"
#include "roles/role_log.h"

#include <cstring>

namespace qxroles {

namespace {

const wchar_t kUnitEndpoint[] = L"Bluetooth Audio Gateway";

} // namespace

CQXHandsfree_HF::CQXHandsfree_HF(std::unique_ptr<UnitAudio> audio)
    : audio_(audio ? std::move(audio) : SystemUnitAudio())
{
}

CQXHandsfree_HF::~CQXHandsfree_HF()
{
    // nothing new reaches the channel, then what was delivered leaves
    if (RoleChannels().IsOpen(&channel_))
        BTHF_Deregister(&channel_);
    RoleChannels().Close(&channel_);
    KillConnectTimer();
    timer_.Stop();
    std::lock_guard<std::mutex> guard(graphLock_);
    audio_->Release();
}

CQXHandsfree_HF& CQXHandsfree_HF::Unit()
{
    static CQXHandsfree_HF unit;
    return unit;
}

bool CQXHandsfree_HF::WaitUninitialised(uint32_t timeoutMs) { return uninitialised_.Wait(timeoutMs); }
bool CQXHandsfree_HF::WaitDisconnected(uint32_t timeoutMs) { return disconnected_.Wait(timeoutMs); }

void CQXHandsfree_HF::Post(regmsg::Id message, uintptr_t wParam, const _BD_ADDR& address)
{
    PostAddressToOwner(window_.load(), message, wParam, address);
}

void CQXHandsfree_HF::HandAddressToManager(const _BD_ADDR& address)
{
    CQXProfileManager::Manager().SetScoCallback(&CQXHandsfree_HF::PMCallbackHandler, ProfScoHF, address);
}

std::wstring CQXHandsfree_HF::ScoDeviceName() { return ScoServerEndpoint(ProfScoHF); }

std::wstring CQXHandsfree_HF::OwnMicrophone()
{
    std::wstring name = qxaudio::Lowered(devices_->SavedRecording());
    for (unsigned device = 0; qxaudio::IsBluetoothName(name); ++device) {
        name = qxaudio::Lowered(devices_->GetDeviceName(device, int(qxaudio::DeviceKind::Recording)));
        if (name.empty())
            break;
    }
    return qxaudio::IsBluetoothName(name) ? std::wstring() : name;
}

int CQXHandsfree_HF::QXHF_Initialize(OwnerWindow window)
{
    if (!window)
        return 0;
    std::unique_lock<std::recursive_mutex> held(stateLock_);
    if (state_ == HFSTATE_CLOSING) {
        // an earlier uninitialisation whose disconnect was refused left the channel registered
        const BtStatus status = BTHF_Deregister(&channel_);
        RoleLog("BTHF_Deregister (Call Status %s) \n", StatusName(status).c_str());
        StoreState(HFSTATE_NONE);
    }
    if (state_ != HFSTATE_NONE)
        return 0;
    window_ = window;
    std::memset(&channel_, 0, sizeof channel_);
    RoleChannels().Open(&channel_, this);
    const BtStatus status = BTHF_Register(&channel_, &CQXHandsfree_HF::HfCallbackHandler);
    RoleLog("BTHF_Register (Call Status %s) \n", StatusName(status).c_str());
    if (status != BT_STATUS_SUCCESS) {
        RoleChannels().Close(&channel_);
        window_ = 0;
        return 0;
    }
    ChangeState(HFSTATE_IDLE);
    {
        std::lock_guard<std::mutex> guard(graphLock_);
        if (!devices_)
            devices_ = std::make_unique<qxaudio::CWinMM>();
        audio_->Initialize(window, kUnitEndpoint, OwnMicrophone());
    }
    HandAddressToManager(emptyAddress_);
    return 1;
}

int CQXHandsfree_HF::QXHF_UnInitialize()
{
    audioDevicePresent_ = 0;
    std::unique_lock<std::recursive_mutex> held(stateLock_);
    int result = 1;
    switch (state_.load()) {
    case HFSTATE_CLOSING:
    case HFSTATE_IDLE: {
        window_ = 0;
        const BtStatus status = BTHF_Deregister(&channel_);
        RoleLog("BTHF_Deregister (Call Status %s) \n", StatusName(status).c_str());
        ChangeState(HFSTATE_NONE);
        break;
    }
    case HFSTATE_INCOMING:
    case HFSTATE_CONNECTING:
    case HFSTATE_CONNECT_REQUEST:
    case HFSTATE_CONNECTED: {
        ChangeState(HFSTATE_CLOSING);
        const BtStatus status = BTHF_DisconnectServiceLink(&channel_);
        if (status == BT_STATUS_PENDING)
            return 0;
        if (status == BT_STATUS_NO_CONNECTION)
            return QXHF_UnInitialize();  // no link to wait for
        result = 0;
        break;
    }
    default:
        ChangeState(HFSTATE_NONE);
        break;
    }
    {
        std::lock_guard<std::mutex> guard(graphLock_);
        audio_->Release();
    }
    RoleLog("%s(Line %d) Complete SetEvent() \n", "QXHF_UnInitialize", __LINE__);
    uninitialised_.Set();
    return result;
}

int CQXHandsfree_HF::QXHF_Connect(const _BD_ADDR& address)
{
    if (RefusedWhileAudioRoleBusy())
        return 0;
    if (CQXProfileManager::Manager().GetScoHfServerValue() == 0 || !IsAudioDevicePresent()) {
        ShowHintBox(ForegroundWindow(), 61298,
                    L"The Handsfree Audio device is unavailable. The Handsfree Terminal service can't be used.");
        return 0;
    }
    // started before the request: the link's event, which kills it, may come before the answer
    KillConnectTimer();
    connectTimer_ = timer_.Start(kConnectTimeoutMs, [this](uint32_t id) { OnConnectTimeout(id); });
    std::unique_lock<std::recursive_mutex> held(stateLock_);
    remoteAddress_ = address;
    const BtStatus status = BTHF_CreateServiceLink(&channel_, &address);
    RoleLog("%s Call Status(%s)  \n", "BTHF_CreateServiceLink", StatusName(status).c_str());
    if (status == BT_STATUS_PENDING) {
        ChangeState(HFSTATE_CONNECTING);
        return 1;
    }
    KillConnectTimer();
    if (status == BT_STATUS_SUCCESS) {
        SetState(HFSTATE_CONNECTED);
        return 1;
    }
    return 0;
}

int CQXHandsfree_HF::QXHF_Disconnect()
{
    std::unique_lock<std::recursive_mutex> held(stateLock_);
    if (state_ == HFSTATE_DISCONNECTING)
        return 1;
    const BtStatus status = BTHF_DisconnectServiceLink(&channel_);
    if (status == BT_STATUS_PENDING && state_ > HFSTATE_IDLE)
        ChangeState(HFSTATE_DISCONNECTING);
    return 1;
}

int CQXHandsfree_HF::QXHF_IsConnected()
{
    const uint32_t state = state_.load();
    const bool connected = state == HFSTATE_CONNECT_REQUEST || state == HFSTATE_CONNECTED;
    RoleLog("%s\n", connected ? "Connected" : "Not Connected");
    return connected ? 1 : 0;
}

int CQXHandsfree_HF::RejectConnectRequest()
{
    std::unique_lock<std::recursive_mutex> held(stateLock_);
    if (state_ != HFSTATE_CONNECT_REQUEST)
        return 0;
    ChangeState(HFSTATE_DISCONNECTING);
    BTHF_DisconnectServiceLink(&channel_);
    return 1;
}

int CQXHandsfree_HF::SetMixerVolume(int32_t level)
{
    std::lock_guard<std::mutex> guard(graphLock_);
    return devices_ && devices_->SetMixerVolume(level) ? 1 : 0;
}

int CQXHandsfree_HF::SwitchAudioDevices(int direction)
{
    if (state_ < HFSTATE_IDLE)
        return 0;
    const std::wstring name = ScoDeviceName();
    if (name.empty())
        return 0;
    std::lock_guard<std::mutex> guard(graphLock_);
    if (!devices_)
        return 0;
    if (direction == 1)
        devices_->SetCurrentRecordingDevice(name);
    devices_->SetCurrentPlaybackDevice(name, direction == 1);
    return 1;
}

int CQXHandsfree_HF::IsAudioDevicePresent()
{
    return ScoEndpointPresent(deviceLock_, audioDevicePresent_, scoDeviceName_, renderDevices_, ProfScoHF) ? 1 : 0;
}

void CQXHandsfree_HF::SetState(uint32_t state) { ChangeState(state); }

void CQXHandsfree_HF::StoreState(uint32_t state)
{
    state_ = state;
    PublishAudioRoleState(AudioRole::HandsfreeUnit, state);
}

void CQXHandsfree_HF::ChangeState(uint32_t state)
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
        if (audioUp_) {
            // accepted again while an audio link is up: the graphs start afresh
            OnAudioDisconnected(false);
            OnAudioConnected(false);
        }
        Post(regmsg::Id::WM_HF_PROFILE_SWITCH_AUDIO_REQUEST, 1, remoteAddress_);
    } else if (state == HFSTATE_IDLE) {
        HandAddressToManager(emptyAddress_);
    }
    StoreState(state);
}

void CQXHandsfree_HF::AudioDisconnected() { OnAudioDisconnected(false); }
void CQXHandsfree_HF::AudioConnected() { OnAudioConnected(false); }

void CQXHandsfree_HF::OnAudioConnected(bool fromStack)
{
    std::lock_guard<std::mutex> guard(graphLock_);
    // the graphs need COM on this thread whatever else the computer offers; what this role
    // initialised it undoes, nothing more
    if (fromStack && !comHeld_)
        comHeld_ = audio_->InitializeCom();
    audioUp_ = true;
    // the PC's own devices stay the defaults while the graphs pick theirs
    std::wstring playback, recording;
    if (devices_) {
        playback = devices_->SetPlaybackDeviceToNoneBt();
        recording = devices_->GetCurrentRecordDevice();
        devices_->UnSetCurrentRecordingDevice(recording);
    }
    audio_->RunCapture();
    if (audio_->PlayInitialized())
        audio_->RunPlay();
    if (devices_) {
        devices_->UnSetCaptureDeviceToNoneBt(qxaudio::Lowered(recording));
        devices_->UnSetPlaybackDeviceToNoneBt(playback);
    }
}

void CQXHandsfree_HF::OnAudioDisconnected(bool fromStack)
{
    std::lock_guard<std::mutex> guard(graphLock_);
    audio_->StopCapture();
    if (audio_->PlayInitialized())
        audio_->StopPlay();
    if (fromStack && comHeld_) {
        audio_->UninitializeCom();
        comHeld_ = false;
    }
    audioUp_ = false;
}

void CQXHandsfree_HF::KillConnectTimer()
{
    if (const uint32_t id = connectTimer_.exchange(0))
        timer_.Kill(id);
}

void CQXHandsfree_HF::OnConnectTimeout(uint32_t id)
{
    uint32_t expected = id;
    if (!connectTimer_.compare_exchange_strong(expected, 0))
        return;
    timer_.Kill(id);
    if (state_ > HFSTATE_IDLE)
        QXHF_Disconnect();
    RoleLog("HF connect timeout!!!\n");
}

void CQXHandsfree_HF::PMCallbackHandler(uint32_t enabled)
{
    RoleLog("%s\n", enabled ? "CQXHandsfree_HF::OnSCOEnabled" : "CQXHandsfree_HF::OnSCODisabled");
}

void CQXHandsfree_HF::HfCallbackHandler(HfChannel* channel, const HfCallbackParms* parms)
{
    PassToRole(channel, parms, &CQXHandsfree_HF::OnEvent);
}

void CQXHandsfree_HF::OnEvent(const HfCallbackParms& parms)
{
    LogRoleEvent(nullptr, parms.event, 0, parms.errCode);
    switch (parms.event) {
    case HF_EVENT_SERVICE_CONNECT_REQ: {
        std::lock_guard<std::recursive_mutex> guard(stateLock_);
        requestingAddress_ = _BD_ADDR{};
        BTME_GetBdAddr(parms.remoteDevice, &requestingAddress_);
        ChangeState(HFSTATE_INCOMING);
        break;
    }
    case HF_EVENT_SERVICE_CONNECTED:
        OnConnected(parms);
        break;
    case HF_EVENT_SERVICE_DISCONNECTED:
        OnDisconnected(parms);
        break;
    case HF_EVENT_AUDIO_CONNECTED:
        OnAudioConnected(true);
        break;
    case HF_EVENT_AUDIO_DISCONNECTED:
        OnAudioDisconnected(true);
        break;
    default:
        break;
    }
}

void CQXHandsfree_HF::OnConnected(const HfCallbackParms& parms)
{
    KillConnectTimer();
    if (!IsAudioDevicePresent()) {
        if (state_ > HFSTATE_IDLE)
            QXHF_Disconnect();
        return;
    }
    std::unique_lock<std::recursive_mutex> held(stateLock_);
    const uintptr_t wParam = (uintptr_t(state_.load()) << 16) + parms.errCode;
    remoteAddress_ = _BD_ADDR{};
    BTME_GetBdAddr(parms.remoteDevice, &remoteAddress_);
    if (parms.errCode != 0)
        ChangeState(HFSTATE_IDLE);
    else
        SetState(HFSTATE_CONNECTED);
    const _BD_ADDR copy = remoteAddress_;
    held.unlock();
    Post(regmsg::Id::WM_HANDFREE_HF_PROFILE_CONNECTED, wParam, copy);
}

void CQXHandsfree_HF::OnDisconnected(const HfCallbackParms& parms)
{
    KillConnectTimer();
    std::unique_lock<std::recursive_mutex> held(stateLock_);
    const regmsg::Id message = LinkGoneMessage(state_, parms.errCode, regmsg::Id::WM_HANDFREE_HF_PROFILE_DISCONNECTED,
                                               regmsg::Id::WM_HANDFREE_HF_PROFILE_CONNECTED);
    const bool closing = state_ == HFSTATE_CLOSING;
    ChangeState(HFSTATE_IDLE);
    if (closing)
        QXHF_UnInitialize();
    OnAudioDisconnected(true);
    std::wstring scoName;
    {
        std::lock_guard<std::mutex> guard(deviceLock_);
        scoName = scoDeviceName_;
    }
    {
        std::lock_guard<std::mutex> guard(graphLock_);
        if (devices_) {
            devices_->UnSetCurrentPlaybackDevice(scoName);
            devices_->UnSetCurrentRecordingDevice(scoName);
        }
    }
    remoteAddress_ = _BD_ADDR{};
    BTME_GetBdAddr(parms.remoteDevice, &remoteAddress_);
    const _BD_ADDR copy = remoteAddress_;
    held.unlock();
    Post(message, 0x40000 + parms.errCode, copy);
    disconnected_.Set();
}

} // namespace qxroles
