/*
 * Runs the link state machine shared by the audio roles, from registering a channel through
 * connect and disconnect to deregistering it. Calls from the program and events from the stack
 * meet in state_, with stateLock_ guarding the steps that test and then change it. EntersState
 * tells the profile manager which peer has the SCO link, and StoreState keeps the link flags and
 * the connect time-out in step with the state. Uninitialise may answer before its work is done;
 * the link's end event then enters it again to finish. Results reach the owner window as posted
 * messages carrying the peer's address.
 */
#include "roles/audio_role_link.h"

#include "audio/win_mm.h"
#include "btcoreapi/bt_me.h"
#include "roles/audio_role_events.h"
#include "roles/callback_gate.h"
#include "roles/generic_access.h"
#include "roles/profile_manager.h"
#include "roles/role_log.h"
#include "text_convert.h"

#include <cstring>

namespace qxroles {

namespace {

bool SameDevice(const _BD_ADDR& a, const _BD_ADDR& b) { return std::memcmp(a.addr, b.addr, 6) == 0; }

} // namespace

AudioRoleLink::AudioRoleLink(const AudioRoleTraits& traits) : traits_(traits) {}

AudioRoleLink::~AudioRoleLink() = default;

AudioRoleLink::Registration AudioRoleLink::RegisterForWindow(OwnerWindow window, void* role)
{
    std::lock_guard<std::recursive_mutex> guard(stateLock_);
    if (state_ == HFSTATE_CLOSING) {
        // an earlier uninitialisation whose disconnect was refused left the channel registered
        const BtStatus status = DeregisterChannel();
        RoleLog("%s_Deregister (Call Status %s) \n", traits_.stackName, StatusName(status).c_str());
        StoreState(HFSTATE_NONE);
    }
    if (state_ != HFSTATE_NONE)
        return Registration::AlreadyRegistered;
    window_ = window;
    ClearChannel();
    // Opened ahead of RegisterChannel, so that an event delivered during that call already finds
    // the role. A refusal closes it again and clears window_, which leaves the role ready for
    // another try. Even on success this function does not itself move the state on from NONE.
    RoleChannels().Open(ChannelKey(), role);
    const BtStatus status = RegisterChannel();
    RoleLog("%s_Register (Call Status %s) \n", traits_.stackName, StatusName(status).c_str());
    if (status != BT_STATUS_SUCCESS) {
        RoleChannels().Close(ChannelKey());
        window_ = 0;
        return Registration::Refused;
    }
    return Registration::Registered;
}

void AudioRoleLink::CloseChannel()
{
    // nothing new reaches the channel, then what was delivered leaves
    if (RoleChannels().IsOpen(ChannelKey()))
        DeregisterChannel();
    RoleChannels().Close(ChannelKey());
    LinkEnds();
}

// From a state with a link or a request, a pending disconnect answers 0 and leaves the role
// CLOSING; OnLinkGone or ArrivedWhileClosing calls in again to finish. A disconnect refused for
// another reason also answers 0, but releases the role and sets uninitialised_ so that a waiter is
// not held; the channel stays registered until the next RegisterForWindow or Uninitialise.
int AudioRoleLink::Uninitialise()
{
    // Clears the remembered result, so the next IsAudioDevicePresent searches for the endpoint
    // again.
    audioDevicePresent_ = 0;
    std::unique_lock<std::recursive_mutex> held(stateLock_);
    int result = 1;
    switch (state_.load()) {
    case HFSTATE_CLOSING:
    case HFSTATE_IDLE: {
        // With no window PostAddressToOwner sends nothing, so an OnLinkGone that finishes a
        // closing role posts no message to the former owner.
        window_ = 0;
        const BtStatus status = DeregisterChannel();
        RoleLog("%s_Deregister (Call Status %s) \n", traits_.stackName, StatusName(status).c_str());
        ChangeState(HFSTATE_NONE);
        break;
    }
    case HFSTATE_INCOMING:
    case HFSTATE_CONNECTING:
    case HFSTATE_CONNECT_REQUEST:
    case HFSTATE_CONNECTED: {
        ChangeState(HFSTATE_CLOSING);
        const BtStatus status = DisconnectServiceLink();
        if (status == BT_STATUS_PENDING)
            return 0;
        // The state is CLOSING by now, so the second call takes the deregistering case and goes no
        // deeper.
        if (status == BT_STATUS_NO_CONNECTION)
            return Uninitialise();  // no link to wait for: finish now rather than stay registered
        result = 0;
        break;
    }
    default:
        ChangeState(HFSTATE_NONE);
        break;
    }
    ReleaseRole();
    RoleLog("%s(Line %d) Complete SetEvent() \n", traits_.uninitializeName, __LINE__);
    uninitialised_.Set();
    return result;
}

int AudioRoleLink::ConnectTo(const _BD_ADDR& address)
{
    // started before the request: the link's event, which kills it, may come before the answer
    const uint32_t timer = StartConnectTimer(address);
    std::unique_lock<std::recursive_mutex> held(stateLock_);
    // the role holds this connect from here: an earlier link's end landing before this point
    // kills only its own connect's time-out, never this one's
    heldConnect_ = timer;
    // Set before the request is answered: an immediate success enters CONNECTED, which hands this
    // address to the manager.
    remoteAddress_ = address;
    const BtStatus status = CreateServiceLink(address);
    RoleLog("%s_CreateServiceLink Call Status(%s)  \n", traits_.stackName, StatusName(status).c_str());
    if (status == BT_STATUS_PENDING) {
        ChangeState(HFSTATE_CONNECTING);
        return 1;
    }
    // An answer other than pending leaves nothing to time. A refusal returns 0 with the state as
    // it was.
    KillConnectTimer();
    if (status == BT_STATUS_SUCCESS) {
        ChangeState(HFSTATE_CONNECTED);
        return 1;
    }
    return 0;
}

// The answer 0 means only that the address is not the held peer's. A disconnect that the stack
// refuses, or one that finds no link, still answers 1.
int AudioRoleLink::DropLink(const _BD_ADDR* address)
{
    std::unique_lock<std::recursive_mutex> held(stateLock_);
    if (!NamesHeldPeer(address))
        return 0;
    if (state_ == HFSTATE_DISCONNECTING)
        return 1;
    const BtStatus status = DisconnectServiceLink();
    if (status == BT_STATUS_PENDING && state_ > HFSTATE_IDLE)
        ChangeState(HFSTATE_DISCONNECTING);
    else if (status == BT_STATUS_NO_CONNECTION)
        EndedWithoutLink(held);
    return 1;
}

void AudioRoleLink::EndedWithoutLink(std::unique_lock<std::recursive_mutex>& held)
{
    // the stack lost the link without its event: it ends here as a lost link does (a role idle
    // or closing, which Uninitialise finishes, says nothing)
    if (state_ <= HFSTATE_IDLE)
        return;
    KillConnectTimer();
    // Read before the move to idle, after which HeldPeer would answer the empty address.
    remoteAddress_ = HeldPeer(); // a request's peer is told, not the last link's
    ChangeState(HFSTATE_IDLE);
    ReleaseLinkAudio();
    PostPeer(held, traits_.disconnected, 0x40000);
    disconnected_.Set();
}

int AudioRoleLink::LinkConnected()
{
    const uint32_t state = state_.load();
    const bool connected = state == HFSTATE_CONNECT_REQUEST || state == HFSTATE_CONNECTED;
    RoleLog("%s\n", connected ? "Connected" : "Not Connected");
    return connected ? 1 : 0;
}

// Both the device and the request serial must match, except that a serial of 0 matches whichever
// request waits. If a device asked as request 3 and then again as 4, an answer carrying 3 is
// dropped, while one carrying 4 or 0 is taken.
int AudioRoleLink::AnswerConnectRequest(const _BD_ADDR& address, bool accept, uint32_t request)
{
    std::unique_lock<std::recursive_mutex> held(stateLock_);
    // an answer asked about one device never lets in, nor refuses, another's request, nor a
    // later one of the same device
    if (state_ != HFSTATE_CONNECT_REQUEST || !SameDevice(requestingAddress_, address) ||
        (request != 0 && request != requestSerial_)) {
        RoleLog("%s answer for %s dropped: no request of that device waits\n", traits_.stackName,
                text::WideToUtf8(AddressText(address)).c_str());
        return 0;
    }
    if (accept) {
        ChangeState(HFSTATE_CONNECTED);
        held.unlock();
        Post(traits_.connected, 0x60000, address);
    } else {
        ChangeState(HFSTATE_DISCONNECTING);
        if (DisconnectServiceLink() == BT_STATUS_NO_CONNECTION)
            EndedWithoutLink(held);
    }
    return 1;
}

uint32_t AudioRoleLink::RequestSerial()
{
    std::lock_guard<std::recursive_mutex> guard(stateLock_);
    return requestSerial_;
}

// While a request is coming in, remoteAddress_ may still name an earlier link, so the requester's
// address is answered. Idle, closing and unregistered roles give the zero address, which
// NamesHeldPeer reads as nobody held and lets any address pass.
_BD_ADDR AudioRoleLink::HeldPeer()
{
    std::lock_guard<std::recursive_mutex> guard(stateLock_);
    switch (state_.load()) {
    case HFSTATE_INCOMING:
    case HFSTATE_CONNECT_REQUEST: return requestingAddress_;
    case HFSTATE_CONNECTING:
    case HFSTATE_CONNECTED:
    case HFSTATE_DISCONNECTING: return remoteAddress_;
    default: return _BD_ADDR{};
    }
}

bool AudioRoleLink::NamesHeldPeer(const _BD_ADDR* address)
{
    if (!address)
        return true;
    std::lock_guard<std::recursive_mutex> guard(stateLock_);
    const _BD_ADDR held = HeldPeer();
    if (SameDevice(held, _BD_ADDR{}) || SameDevice(held, *address))
        return true;
    RoleLog("%s end step for %s refused: the role holds %s\n", traits_.stackName,
            text::WideToUtf8(AddressText(*address)).c_str(), text::WideToUtf8(AddressText(held)).c_str());
    return false;
}

void AudioRoleLink::OnConnectRequest(uint32_t handle)
{
    std::lock_guard<std::recursive_mutex> guard(stateLock_);
    if (state_ <= HFSTATE_CLOSING) {
        RoleLog("%s connect request dropped: the role is uninitialising\n", traits_.stackName);
        return;
    }
    // Zeroed first, so a lookup that writes nothing cannot leave the previous requester's address
    // here.
    requestingAddress_ = _BD_ADDR{};
    BTME_GetBdAddr(handle, &requestingAddress_);
    // Zero is skipped when the counter wraps, since AnswerConnectRequest takes 0 as no particular
    // request.
    if (++requestSerial_ == 0)
        ++requestSerial_;
    ChangeState(HFSTATE_INCOMING);
}

void AudioRoleLink::TakePeerAddress(uint32_t handle)
{
    remoteAddress_ = _BD_ADDR{};
    BTME_GetBdAddr(handle, &remoteAddress_);
}

// True means the endpoint is missing and the caller should give up its step; a role past idle has
// its link dropped as well.
bool AudioRoleLink::DroppedWithoutAudioDevice()
{
    if (IsAudioDevicePresent())
        return false;
    if (state_ > HFSTATE_IDLE)
        DropLink();
    return true;
}

bool AudioRoleLink::ArrivedWhileClosing(uint8_t error)
{
    std::unique_lock<std::recursive_mutex> held(stateLock_);
    if (state_ != HFSTATE_CLOSING)
        return false;
    KillConnectTimer();
    // A failed connection, or a disconnect that is not pending, leaves no end event to wait for,
    // so the uninitialisation is finished here. Otherwise OnLinkGone finishes it.
    if (error != 0 || DisconnectServiceLink() != BT_STATUS_PENDING)
        Uninitialise();
    return true;
}

void AudioRoleLink::OnLinkGone(uint32_t handle, uint8_t error)
{
    std::unique_lock<std::recursive_mutex> held(stateLock_);
    if (state_ == HFSTATE_NONE)
        return;
    // Chosen before the state changes, because it depends on whether the link was still being set
    // up.
    const regmsg::Id message = LinkGoneMessage(state_, error, traits_.disconnected, traits_.connected);
    const bool closing = state_ == HFSTATE_CLOSING;
    ChangeState(HFSTATE_IDLE);
    if (closing)
        Uninitialise();
    ReleaseLinkAudio();
    TakePeerAddress(handle);
    // The error is added to the message's base value: error 8 is posted as 0x40008, a plain end as
    // 0x40000.
    PostPeer(held, message, 0x40000 + error);
    disconnected_.Set();
}

uint32_t AudioRoleLink::StartConnectTimer(const _BD_ADDR& peer)
{
    if (traits_.connectTimeoutMs == 0)
        return 0;
    // a new start stops whichever time-out ran before
    const uint32_t id = timer_.Start(traits_.connectTimeoutMs, [this, peer](uint32_t id) { OnConnectTimeout(id, peer); });
    connectTimer_ = id;
    return id;
}

// Kills only the time-out of the connect the role holds. If heldConnect_ is 5 but a newer connect
// has already put 6 in connectTimer_, the exchange fails and timer 6 runs on. A second call finds
// 0 and does nothing.
void AudioRoleLink::KillConnectTimer()
{
    const uint32_t id = heldConnect_.exchange(0);
    uint32_t running = id;
    if (id != 0 && connectTimer_.compare_exchange_strong(running, 0))
        timer_.Kill(id);
}

// Unlike KillConnectTimer, this also stops a time-out that ConnectTo has started but not yet taken
// into heldConnect_.
void AudioRoleLink::StopConnectTimer()
{
    KillConnectTimer();
    connectTimer_ = 0;
    timer_.Stop();
}

void AudioRoleLink::OnConnectTimeout(uint32_t id, const _BD_ADDR& peer)
{
    uint32_t expected = id;
    // The time-out and KillConnectTimer compete for the id, and whichever swaps it to 0 first
    // wins. A time-out that loses does nothing, so a connect already settled is not timed out.
    if (!connectTimer_.compare_exchange_strong(expected, 0))
        return;
    timer_.Kill(id);
    ConnectTimedOut(peer);
}

// False means there is nothing to enter: the role is already in that state, or was asked to
// disconnect from idle or below. The manager gets the peer's address only on CONNECTED and the
// empty address on DISCONNECTING and IDLE; a waiting request hands it nothing.
bool AudioRoleLink::EntersState(uint32_t state)
{
    if (state_ == state)
        return false;
    if (state == HFSTATE_DISCONNECTING) {
        if (state_ <= HFSTATE_IDLE)
            return false;
        HandAddressToManager(emptyAddress_);
    } else if (state == HFSTATE_CONNECTED) {
        HandAddressToManager(remoteAddress_);
    } else if (state == HFSTATE_IDLE) {
        HandAddressToManager(emptyAddress_);
    }
    return true;
}

void AudioRoleLink::StoreState(uint32_t state)
{
    // the link's flags follow the state, whichever step brought it: only a link that came up
    // sets them, and every end (failed connect, link gone, tear-down) clears them
    if (state == HFSTATE_CONNECT_REQUEST || state == HFSTATE_CONNECTED) {
        linkUp_ = true;
        if (traits_.linkFlag)
            *traits_.linkFlag = 1;
    } else if (state <= HFSTATE_IDLE) {
        // a connect's time-out ends with it, however it ended
        KillConnectTimer();
        LinkEnds();
    }
    state_ = state;
    PublishAudioRoleState(traits_.role, state);
}

void AudioRoleLink::LinkEnds()
{
    // Cleared before audioLinkUp_. The other way round, a NoteAudioLink(true) landing between the
    // two stores would still see the link up and leave its audio flag set after the end.
    linkUp_ = false;
    audioLinkUp_ = false;
    if (traits_.linkFlag)
        *traits_.linkFlag = 0;
}

void AudioRoleLink::NoteAudioLink(bool up)
{
    // stored, then checked against the link: an end running meanwhile (it clears the link
    // first) is never overwritten
    audioLinkUp_ = up;
    if (up && !linkUp_)
        audioLinkUp_ = false;
}

void AudioRoleLink::Post(regmsg::Id message, uintptr_t wParam, const _BD_ADDR& address)
{
    PostAddressToOwner(window_.load(), message, wParam, address);
}

void AudioRoleLink::PostPeer(std::unique_lock<std::recursive_mutex>& held, regmsg::Id message, uintptr_t wParam)
{
    // Copied while the lock is held, since another event may overwrite remoteAddress_ once it is
    // released. Callers must not rely on held being locked afterwards.
    const _BD_ADDR copy = remoteAddress_;
    held.unlock();
    Post(message, wParam, copy);
}

void AudioRoleLink::HandAddressToManager(const _BD_ADDR& address)
{
    CQXProfileManager::Manager().SetScoCallback(traits_.scoCallback, traits_.scoType, address);
}

std::wstring AudioRoleLink::ScoDeviceName() { return ScoServerEndpoint(traits_.scoType); }

// Gives the name found by an earlier endpoint search, empty before the first; unlike ScoDeviceName
// it does not ask the manager.
std::wstring AudioRoleLink::KnownScoDevice()
{
    std::lock_guard<std::mutex> guard(deviceLock_);
    return scoDeviceName_;
}

_BD_ADDR AudioRoleLink::RemoteAddress()
{
    std::lock_guard<std::recursive_mutex> guard(stateLock_);
    return remoteAddress_;
}

int AudioRoleLink::IsAudioDevicePresent()
{
    return ScoEndpointPresent(deviceLock_, audioDevicePresent_, scoDeviceName_, renderDevices_, traits_.scoType) ? 1
                                                                                                              : 0;
}

// Creates the mixer object on first use without locking, so callers hold audioLock_, as
// SetMixerVolume and ForgetScoDevices do for the same member.
qxaudio::CWinMM& AudioRoleLink::Devices()
{
    if (!devices_)
        devices_ = std::make_unique<qxaudio::CWinMM>();
    return *devices_;
}

int AudioRoleLink::SetMixerVolume(int32_t level)
{
    std::lock_guard<std::mutex> guard(audioLock_);
    // A volume change does not create the devices; until Devices() has run it answers 0.
    return devices_ && devices_->SetMixerVolume(level) ? 1 : 0;
}

void AudioRoleLink::ForgetScoDevices()
{
    // Read first, so deviceLock_ is released again before audioLock_ is taken and the two are not
    // nested here.
    const std::wstring scoName = KnownScoDevice();
    std::lock_guard<std::mutex> guard(audioLock_);
    if (devices_) {
        devices_->UnSetCurrentPlaybackDevice(scoName);
        devices_->UnSetCurrentRecordingDevice(scoName);
    }
}

} // namespace qxroles
