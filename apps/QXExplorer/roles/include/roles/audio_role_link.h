#pragma once
// The connection handling the three audio roles share over their channel: the state each
// publishes, the window and the address copies it is sent, the channel's registration, service
// link and uninitialisation, the connect time-out, the SCO server's endpoint, the system's audio
// devices and the waits for an uninitialisation and a disconnection. A role names its stack's
// calls and takes its own steps into a state (ChangeState); its public methods forward here.

#include "roles/audio_role_states.h"
#include "roles/auto_reset_event.h"
#include "roles/one_shot_timer.h"
#include "roles/owner_messages.h"

#include "bt_types.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qxaudio {
class CWinMM;
}

namespace qxroles {

// What a role tells the shared handling about itself.
struct AudioRoleTraits {
    AudioRole role;                           // the state it publishes
    _BtProfileType scoType;                   // its SCO server
    void (*scoCallback)(uint32_t enabled);    // the manager's notice of that server
    const char* stackName;                    // its stack calls' prefix in the log ("BTHFG")
    const char* uninitializeName;             // its uninitialisation in the log
    regmsg::Id connected;                     // the window's message of a connection
    regmsg::Id disconnected;                  // and of a disconnection
    uint32_t connectTimeoutMs;                // 0: the role waits for the stack's every outcome
    std::atomic<uint32_t>* linkFlag;          // a copy of LinkUp() kept for other parts (null: none)
};

class AudioRoleLink {
public:
    AudioRoleLink(const AudioRoleLink&) = delete;
    AudioRoleLink& operator=(const AudioRoleLink&) = delete;

    uint32_t State() const { return state_.load(); }
    void SetState(uint32_t state) { ChangeState(state); }
    // Whether the SCO server's endpoint is among the playback devices (remembered once found).
    int IsAudioDevicePresent();
    // The volume of the role's open mixer (dB in 16.16); 0 when no mixer is open.
    int SetMixerVolume(int32_t level);
    // Auto-reset events as the waiters see them: true when signalled within timeoutMs (clock seam).
    bool WaitUninitialised(uint32_t timeoutMs) { return uninitialised_.Wait(timeoutMs); }
    bool WaitDisconnected(uint32_t timeoutMs) { return disconnected_.Wait(timeoutMs); }
    // The peer the role holds now: the one whose request waits, the one it connects or is
    // connected to; zero when it holds none.
    _BD_ADDR HeldPeer();
    // The number of the peer's latest connect request (never 0 once one came): a question
    // answers the request it was asked about.
    uint32_t RequestSerial();
    // The role's service link is up: it came up without an error (the peer's request waiting for
    // the user, or connected) and has not ended since. Follows the state: set on the way into
    // CONNECT_REQUEST or CONNECTED, cleared when the link's end begins and on the way into IDLE
    // or NONE (a failed connect, a link gone, a tear-down).
    bool LinkUp() const { return linkUp_.load(); }
    // The audio link over it is up; it never outlives the service link.
    bool AudioLinkUp() const { return audioLinkUp_.load(); }

protected:
    enum class Registration { Registered, AlreadyRegistered, Refused };

    explicit AudioRoleLink(const AudioRoleTraits& traits);
    virtual ~AudioRoleLink();

    // The role's stack.
    virtual const void* ChannelKey() = 0;
    virtual void ClearChannel() = 0;  // the channel record before it registers
    virtual BtStatus RegisterChannel() = 0;
    virtual BtStatus DeregisterChannel() = 0;
    virtual BtStatus CreateServiceLink(const _BD_ADDR& address) = 0;
    virtual BtStatus DisconnectServiceLink() = 0;
    // The role's steps into a state; the state lock is taken.
    virtual void ChangeState(uint32_t state) = 0;
    // What the role undoes once uninitialised (under the state lock); by default nothing.
    virtual void ReleaseRole() {}
    // What the role's audio gives up when its link goes (under the state lock); by default nothing.
    virtual void ReleaseLinkAudio() {}
    // The connect time-out fired before the link's event; a role without one never starts it.
    // Its end step names the peer that connect was for: another device's request or link that
    // came since is not ended by it.
    virtual void ConnectTimedOut(const _BD_ADDR& peer) { (void)peer; }

    // The channel opened on the gate for `role` and registered for the window; an earlier
    // uninitialisation left in CLOSING is deregistered first.
    Registration RegisterForWindow(OwnerWindow window, void* role);
    // The channel deregistered from the stack and closed on the gate (the role's destructor).
    void CloseChannel();
    // The roles' uninitialisation: deregistered at once without a link, else after its end.
    int Uninitialise();
    // A link to the address asked for, under the connect time-out.
    int ConnectTo(const _BD_ADDR& address);
    // The link asked to end, unless it is ending already; 0 when `address` names another
    // device than the one the role holds (NamesHeldPeer).
    int DropLink(const _BD_ADDR* address = nullptr);
    // The stack answered a disconnect with "no connection": a role above IDLE goes idle, its
    // flags down, the disconnection posted and waiters released, as for a lost link (the lock is
    // given up then).
    void EndedWithoutLink(std::unique_lock<std::recursive_mutex>& held);
    int LinkConnected();
    // The user's answer to the connection of `address` waiting in CONNECT_REQUEST: 0, and
    // nothing done, when no request waits, the one waiting is another device's, or (`request`
    // not 0) it is not that request (RequestSerial) but a later one.
    int AnswerConnectRequest(const _BD_ADDR& address, bool accept, uint32_t request = 0);
    // Whether an end step naming `address` may act on what the role holds now: no address
    // means the role's own link, and a role holding no peer takes any address; else only the
    // peer it holds (the peer's request, the connect it asked for, the link) is named.
    bool NamesHeldPeer(const _BD_ADDR* address);
    // The stack's events: a peer asks to connect; the link went (message, address, wake-up).
    // While the role uninitialises a peer's request is left alone; once it is uninitialised a
    // late end of a link ends nothing.
    void OnConnectRequest(uint32_t handle);
    void OnLinkGone(uint32_t handle, uint8_t error);
    // A link that arrives (its connected event with `error`) while the role uninitialises keeps
    // the uninitialisation: the link is asked to end and its end finishes it; one that failed, or
    // that the stack has no more, finishes it now. False when the role is not uninitialising.
    bool ArrivedWhileClosing(uint8_t error);
    // The connection's address read from the event's device handle.
    void TakePeerAddress(uint32_t handle);
    // A link refused because the SCO endpoint is missing: true when the role stops there.
    bool DroppedWithoutAudioDevice();

    // Kills the time-out of the connect the role holds, none other: a connect started since, and
    // not yet held, keeps its own.
    void KillConnectTimer();
    // Kills the timer and waits out a time-out in progress (the role's destructor).
    void StopConnectTimer();
    uint32_t ConnectTimer() { return timer_.Running(); }

    // The unit's and the headset gateway's first step into a state, under the state lock: the
    // manager is handed the peer's address for CONNECTED, none for IDLE and DISCONNECTING; false
    // when the state is not entered (the same one, or a disconnection without a link).
    bool EntersState(uint32_t state);
    void StoreState(uint32_t state);
    // The link's end has begun (its event came): its flags go down before the role gives back.
    void LinkEnds();
    // The audio link came (true) or went; it counts as up only while the service link is.
    void NoteAudioLink(bool up);
    void Post(regmsg::Id message, uintptr_t wParam, const _BD_ADDR& address);
    // The message with a copy of the peer's address, posted once the held state lock is let go.
    void PostPeer(std::unique_lock<std::recursive_mutex>& held, regmsg::Id message, uintptr_t wParam);
    void HandAddressToManager(const _BD_ADDR& address);
    std::wstring ScoDeviceName();
    // The endpoint name remembered by IsAudioDevicePresent.
    std::wstring KnownScoDevice();
    _BD_ADDR RemoteAddress();
    // The system's audio devices, made on first use; audioLock_ is held.
    qxaudio::CWinMM& Devices();
    // The SCO endpoint given up as the current playback and recording device.
    void ForgetScoDevices();

    const AudioRoleTraits traits_;
    std::atomic<OwnerWindow> window_{0};
    const _BD_ADDR emptyAddress_{};
    _BD_ADDR remoteAddress_{};
    _BD_ADDR requestingAddress_{};
    uint32_t requestSerial_ = 0;  // under the state lock
    std::recursive_mutex stateLock_;
    std::atomic<uint32_t> state_{HFSTATE_NONE};
    std::mutex deviceLock_;  // the device lists, the SCO endpoint's name and the audio-device flag
    std::vector<std::wstring> renderDevices_;
    std::wstring scoDeviceName_;
    std::atomic<uint32_t> audioDevicePresent_{0};
    std::mutex audioLock_;   // the audio devices (and the unit's graphs)
    std::unique_ptr<qxaudio::CWinMM> devices_;
    AutoResetEvent uninitialised_;
    AutoResetEvent disconnected_;

private:
    // The id of the time-out started for a connect to `peer` (0: the role has none).
    uint32_t StartConnectTimer(const _BD_ADDR& peer);
    void OnConnectTimeout(uint32_t id, const _BD_ADDR& peer);

    std::atomic<uint32_t> connectTimer_{0};  // the time-out running
    std::atomic<uint32_t> heldConnect_{0};   // the time-out of the connect the role holds
    OneShotTimer timer_;
    std::atomic<bool> linkUp_{false};
    std::atomic<bool> audioLinkUp_{false};
};

} // namespace qxroles
