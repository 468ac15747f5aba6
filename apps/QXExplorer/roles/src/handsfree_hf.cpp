/*
 * Runs the computer as the hands-free unit of a Bluetooth audio gateway. The owner registers a
 * window with QXHF_Initialize; stack events arrive in HfCallbackHandler, go on to OnEvent, and
 * change the state or the audio, with connection results posted back to that window. Audio link
 * events start and stop the capture and playback graphs. stateLock_ covers the role's state and
 * audioLock_ the graphs and devices; a path that needs both takes stateLock_ first.
 */
#include "roles/handsfree_hf.h"

#include "audio/win_mm.h"
#include "btcoreapi/bt_me.h"
#include "roles/audio_role_events.h"
#include "roles/callback_gate.h"
#include "roles/gateway_audio.h"
#include "roles/hint_box.h"
#include "roles/profile_manager.h"
#include "roles/role_log.h"

#include <cstring>

namespace qxroles {

namespace {

const wchar_t kUnitEndpoint[] = L"Bluetooth Audio Gateway";

} // namespace

CQXHandsfree_HF::CQXHandsfree_HF(std::unique_ptr<UnitAudio> audio)
    : AudioRoleLink({AudioRole::HandsfreeUnit, ProfScoHF, &CQXHandsfree_HF::PMCallbackHandler, "BTHF",
                     "QXHF_UnInitialize", regmsg::Id::WM_HANDFREE_HF_PROFILE_CONNECTED,
                     regmsg::Id::WM_HANDFREE_HF_PROFILE_DISCONNECTED, kConnectTimeoutMs, nullptr}),
      audio_(audio ? std::move(audio) : SystemUnitAudio())
{
}

CQXHandsfree_HF::~CQXHandsfree_HF()
{
    // The channel is closed first because its events start and stop the audio that is released at
    // the end.
    CloseChannel();
    StopConnectTimer();
    std::lock_guard<std::mutex> guard(audioLock_);
    audio_->Release();
}

CQXHandsfree_HF& CQXHandsfree_HF::Unit()
{
    static CQXHandsfree_HF unit;
    return unit;
}

void CQXHandsfree_HF::ClearChannel() { std::memset(&channel_, 0, sizeof channel_); }
BtStatus CQXHandsfree_HF::RegisterChannel() { return BTHF_Register(&channel_, &CQXHandsfree_HF::HfCallbackHandler); }
BtStatus CQXHandsfree_HF::DeregisterChannel() { return BTHF_Deregister(&channel_); }
BtStatus CQXHandsfree_HF::CreateServiceLink(const _BD_ADDR& address) { return BTHF_CreateServiceLink(&channel_, &address); }
BtStatus CQXHandsfree_HF::DisconnectServiceLink() { return BTHF_DisconnectServiceLink(&channel_); }

// Returns the lowered name of a recording device that is not Bluetooth, or empty if there is none.
// The default is tried first, then the devices by number until an empty name ends the list: if the
// default and device 0 are Bluetooth and device 1 is not, device 1 is returned.
std::wstring CQXHandsfree_HF::OwnMicrophone()
{
    // the user's default now (the unit itself never makes the endpoint the default)
    std::wstring name = qxaudio::Lowered(devices_->GetCurrentRecordDevice());
    for (unsigned device = 0; name.empty() || qxaudio::IsBluetoothName(name); ++device) {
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
    if (RegisterForWindow(window, this) != Registration::Registered)
        return 0;
    ChangeState(HFSTATE_IDLE);
    {
        std::lock_guard<std::mutex> guard(audioLock_);
        // OwnMicrophone goes through devices_, so Devices() has to run before it.
        Devices();
        audio_->Initialize(window, kUnitEndpoint, OwnMicrophone());
    }
    HandAddressToManager(emptyAddress_);
    return 1;
}

int CQXHandsfree_HF::QXHF_UnInitialize() { return Uninitialise(); }

void CQXHandsfree_HF::ReleaseRole()
{
    std::lock_guard<std::mutex> guard(audioLock_);
    audio_->Release();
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
    return ConnectTo(address);
}

int CQXHandsfree_HF::QXHF_Disconnect(const _BD_ADDR* address) { return DropLink(address); }

int CQXHandsfree_HF::QXHF_IsConnected() { return LinkConnected(); }

int CQXHandsfree_HF::RejectConnectRequest(const _BD_ADDR& address) { return AnswerConnectRequest(address, false); }

int CQXHandsfree_HF::SwitchAudioDevices(int direction)
{
    if (state_ < HFSTATE_IDLE)
        return 0;
    // Filled under audioLock_ but acted on after its release, so opening the panel does not hold
    // up an audio event.
    GatewaySwitch done;
    {
        std::lock_guard<std::mutex> guard(audioLock_);
        if (!devices_)
            return 0;
        done = SwitchGatewayAudioDevices(*devices_, ScoDeviceName(), direction, SwitchOrder::RecordingFirst);
    }
    return OpenPanelIfAsked(done);
}

void CQXHandsfree_HF::ChangeState(uint32_t state)
{
    std::lock_guard<std::recursive_mutex> guard(stateLock_);
    if (!EntersState(state))
        return;
    if (state == HFSTATE_CONNECTED) {
        // Passing false leaves COM alone, since this is no audio event from the stack. Both calls
        // take audioLock_, which is not recursive, so ChangeState must not be entered with it
        // held.
        if (AudioLinkUp()) {
            // accepted again while an audio link is up: the graphs start afresh
            OnAudioDisconnected(false);
            OnAudioConnected(false);
        }
        Post(regmsg::Id::WM_HF_PROFILE_SWITCH_AUDIO_REQUEST, 1, remoteAddress_);
    }
    StoreState(state);
}

void CQXHandsfree_HF::AudioDisconnected() { OnAudioDisconnected(false); }
void CQXHandsfree_HF::AudioConnected() { OnAudioConnected(false); }

void CQXHandsfree_HF::OnAudioConnected(bool fromStack)
{
    std::lock_guard<std::mutex> guard(audioLock_);
    // the graphs need COM on this thread whatever else the computer offers; what this role
    // initialised it undoes, nothing more
    if (fromStack && !comHeld_) {
        comHeld_ = audio_->InitializeCom();
        comThread_ = std::this_thread::get_id();
    }
    NoteAudioLink(true);
    // the PC's own devices stay the defaults while the graphs pick theirs
    std::wstring playback, recording;
    // The names fetched before the graphs start are needed again for the calls after it. Without
    // devices_ both steps drop out and the graphs run all the same.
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
    std::lock_guard<std::mutex> guard(audioLock_);
    audio_->StopCapture();
    if (audio_->PlayInitialized())
        audio_->StopPlay();
    // undone only on the thread that initialised it; an end step on another thread leaves it
    // to that thread's next audio event
    if (fromStack && comHeld_ && comThread_ == std::this_thread::get_id()) {
        audio_->UninitializeCom();
        comHeld_ = false;
    }
    NoteAudioLink(false);
}

void CQXHandsfree_HF::ConnectTimedOut(const _BD_ADDR& peer)
{
    if (state_ > HFSTATE_IDLE)
        QXHF_Disconnect(&peer);
    RoleLog("HF connect timeout!!!\n");
}

void CQXHandsfree_HF::PMCallbackHandler(uint32_t enabled)
{
    LogScoServerSwitch("CQXHandsfree_HF", enabled);
}

void CQXHandsfree_HF::HfCallbackHandler(HfChannel* channel, const HfCallbackParms* parms)
{
    PassToRole(channel, parms, &CQXHandsfree_HF::OnEvent);
}

void CQXHandsfree_HF::OnEvent(const HfCallbackParms& parms)
{
    LogRoleEvent(nullptr, parms.event, 0, parms.errCode);
    switch (parms.event) {
    case HF_EVENT_SERVICE_CONNECT_REQ:
        OnConnectRequest(parms.remoteDevice);
        break;
    case HF_EVENT_SERVICE_CONNECTED:
        OnConnected(parms);
        break;
    case HF_EVENT_SERVICE_DISCONNECTED:
        // Stopped first, so that the time-out does not fire for an attempt that is over.
        KillConnectTimer();
        OnLinkGone(parms.remoteDevice, parms.errCode);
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

// Takes the stack's answer to a connection, failure included: a non-zero errCode puts the role
// back to idle, and the owner gets the same message either way, with the code in the low word.
void CQXHandsfree_HF::OnConnected(const HfCallbackParms& parms)
{
    if (ArrivedWhileClosing(parms.errCode))
        return;
    KillConnectTimer();
    if (DroppedWithoutAudioDevice())
        return;
    std::unique_lock<std::recursive_mutex> held(stateLock_);
    // Worked out before the state changes, so the high word holds the state the role came from:
    // state 3 with errCode 5 gives 0x30005.
    const uintptr_t wParam = (uintptr_t(state_.load()) << 16) + parms.errCode;
    // The address is taken before the state, since ChangeState posts remoteAddress_ on entering
    // HFSTATE_CONNECTED.
    TakePeerAddress(parms.remoteDevice);
    if (parms.errCode != 0)
        ChangeState(HFSTATE_IDLE);
    else
        SetState(HFSTATE_CONNECTED);
    PostPeer(held, regmsg::Id::WM_HANDFREE_HF_PROFILE_CONNECTED, wParam);
}

void CQXHandsfree_HF::ReleaseLinkAudio()
{
    // Passing true lets COM be undone as well, if this is the thread that initialised it.
    OnAudioDisconnected(true);
    ForgetScoDevices();
}

} // namespace qxroles
