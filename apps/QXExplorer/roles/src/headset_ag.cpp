/*
 * Runs the computer as the audio gateway of a Bluetooth headset, with a service link and, on top
 * of it, an audio link that is opened and closed separately. Requests for audio, whether from the
 * owner, the headset's button or the pause after connecting, meet in RequestAudioLink. The outcome
 * comes back as a stack event through OnEvent or as a refusal of the call, and the owner window is
 * told. stateLock_ guards the link's state but is let go while the stack is called.
 */
#include "roles/headset_ag.h"

#include "roles/audio_role_events.h"
#include "roles/bt_management.h"
#include "roles/profile_manager.h"
#include "roles/role_log.h"


namespace qxroles {

CQXHeadset_AG::CQXHeadset_AG()
    : AudioGatewayLink({AudioRole::HeadsetGateway, ProfScoAG, &CQXHeadset_AG::PMCallbackHandler, "BTHSG",
                        "QXHSG_UnInitialize", regmsg::Id::WM_HS_PROFILE_CONNECTED,
                        regmsg::Id::WM_HS_PROFILE_DISCONNECTED, 0, nullptr},
                       &CQXHeadset_AG::HsgCallbackHandler, 0)
{
}

// The pause is stopped as well, because its end would otherwise call OpenAudioLinkNow on an object
// that is gone.
CQXHeadset_AG::~CQXHeadset_AG()
{
    CloseChannel();
    StopAudioLinkPause();
}

CQXHeadset_AG& CQXHeadset_AG::Gateway()
{
    static CQXHeadset_AG gateway;
    return gateway;
}

int CQXHeadset_AG::QXHSG_Initialize(OwnerWindow window)
{
    if (!window) {
        window_ = 0;
        return 0;
    }
    std::unique_lock<std::recursive_mutex> held(stateLock_);
    if (RegisterForWindow(window, this) != Registration::Registered)
        return 0;
    ChangeState(HFSTATE_IDLE);
    HandAddressToManager(emptyAddress_);
    std::lock_guard<std::mutex> guard(audioLock_);
    Devices();
    return 1;
}

int CQXHeadset_AG::QXHSG_UnInitialize() { return Uninitialise(); }

int CQXHeadset_AG::QXHSG_Connect(const _BD_ADDR& address)
{
    // no time-out: a headset that never answers leaves the role connecting until the stack reports
    return ConnectGateway(address);
}

int CQXHeadset_AG::QXHSG_Disconnect(const _BD_ADDR* address) { return DropLink(address); }

int CQXHeadset_AG::QXHSG_IsConnected() { return LinkConnected(); }

int CQXHeadset_AG::RespondConnectRequest(const _BD_ADDR& address, bool accept, uint32_t request)
{
    return AnswerConnectRequest(address, accept, request);
}

BtStatus CQXHeadset_AG::Disconnect() { return BTHFG_DisconnectServiceLink(&channel_); }

void CQXHeadset_AG::ChangeState(uint32_t state)
{
    std::lock_guard<std::recursive_mutex> guard(stateLock_);
    if (!EntersState(state))
        return;
    if (state == HFSTATE_CONNECTED) {
        Post(regmsg::Id::WM_HF_PROFILE_SWITCH_AUDIO_REQUEST, 2, remoteAddress_);
        // The audio request looks at the state again under stateLock_, which is held here until
        // the new state is stored, so a pause ending on another thread can't find the old one.
        OpenAudioLinkAfterPause();
    }
    StoreState(state);
}

void CQXHeadset_AG::OnScoConnected()
{
    std::unique_lock<std::recursive_mutex> held(stateLock_);
    NoteAndTellAudioLink(held, true);
}

void CQXHeadset_AG::OnScoDisonnected()
{
    std::unique_lock<std::recursive_mutex> held(stateLock_);
    NoteAndTellAudioLink(held, false);
}

// The caller holds stateLock_. The counter goes up with each note, even one that repeats the last,
// and so shows RequestAudioLink that something was told while it was calling the stack.
void CQXHeadset_AG::NoteAndTellAudioLink(std::unique_lock<std::recursive_mutex>& held, bool up)
{
    NoteAudioLink(up);
    ++audioNotes_;
    PostPeer(held, up ? regmsg::Id::WM_HS_PROFILE_SCO_CONNECTED : regmsg::Id::WM_HS_PROFILE_SCO_DISCONNECTED, 0);
}

void CQXHeadset_AG::OpenAudioLink(const _BD_ADDR* headset) { RequestAudioLink(true, headset); }

void CQXHeadset_AG::CloseAudioLink(const _BD_ADDR* headset) { RequestAudioLink(false, headset); }

// Asks for the audio link to be opened or closed. A null headset means the one held; a named one
// that is not held is answered at once with "disconnected". tellAgain decides whether a link
// already as asked is reported once more.
void CQXHeadset_AG::RequestAudioLink(bool open, const _BD_ADDR* headset, bool tellAgain)
{
    uint32_t notes = 0;
    {
        std::unique_lock<std::recursive_mutex> held(stateLock_);
        if (!NamesHeldPeer(headset)) {
            held.unlock();
            Post(regmsg::Id::WM_HS_PROFILE_SCO_DISCONNECTED, 0, *headset);
            return;
        }
        if (AudioLinkUp() == open) {
            // already as asked: told again, when the asker wants it
            if (tellAgain)
                PostPeer(held,
                         open ? regmsg::Id::WM_HS_PROFILE_SCO_CONNECTED : regmsg::Id::WM_HS_PROFILE_SCO_DISCONNECTED, 0);
            return;
        }
        // Remembered together with the check above. If it is 7 here and the headset opens the link
        // during the call, the event makes it 8, and a refusal that comes back afterwards is
        // dropped.
        notes = audioNotes_;
    }
    // every request is answered: no connected headset, or a stack that refuses an open, gets no
    // audio; a close the stack answers "no connection" finds the audio gone without its event,
    // and any other refusal leaves it up
    BtStatus status = BT_STATUS_NO_CONNECTION;
    // An open without a connected headset never reaches the stack and keeps
    // BT_STATUS_NO_CONNECTION, which takes the refusal path below. A close is passed on in any
    // state.
    if (!open || State() == HFSTATE_CONNECTED) {
        std::lock_guard<std::recursive_mutex> guard(CBtManagement::Instance().StackCallLock());
        status = open ? BTHFG_CreateAudioLink(&channel_) : BTHFG_DisconnectAudioLink(&channel_);
    }
    // Accepted: the stack's audio event will note and tell the result, so telling it here would be
    // too early.
    if (status == BT_STATUS_PENDING || status == BT_STATUS_SUCCESS)
        return;
    std::unique_lock<std::recursive_mutex> held(stateLock_);
    // an audio event since the request (the headset opening or closing its own) told the link as
    // it is: the refusal of a request it overtook changes and tells nothing
    if (audioNotes_ != notes)
        return;
    if (open && headset) {
        held.unlock();
        Post(regmsg::Id::WM_HS_PROFILE_SCO_DISCONNECTED, 0, *headset);
    } else {
        // The link is noted as up only for a close refused with something other than
        // BT_STATUS_NO_CONNECTION; a refused open or a close that found no connection notes it as
        // down.
        NoteAndTellAudioLink(held, !open && status != BT_STATUS_NO_CONNECTION);
    }
}

// The button works as a toggle: with audio up it asks for a close, otherwise for an open. The OK
// goes out first, so the headset has its reply before the stack is asked for audio.
void CQXHeadset_AG::OnKeyPressed()
{
    BTHFG_SendOK(&channel_);
    Post(regmsg::Id::WM_HS_PROFILE_KEY_PRESSED, 0, RemoteAddress());
    RequestAudioLink(!AudioLinkUp(), nullptr);
}

void CQXHeadset_AG::OpenAudioLinkNow()
{
    // the headset may have opened it within the pause: nothing to ask, nothing to tell again
    RequestAudioLink(true, nullptr, false);
}

void CQXHeadset_AG::PMCallbackHandler(uint32_t enabled)
{
    LogScoServerSwitch("CQXHeadset_AG", enabled);
}

void CQXHeadset_AG::HsgCallbackHandler(HfgChannel* channel, const HfgCallbackParms* parms)
{
    PassToRole(channel, parms, &CQXHeadset_AG::OnEvent);
}

void CQXHeadset_AG::OnEvent(const HfgCallbackParms& parms)
{
    LogRoleEvent("CQXHeadset_AG::HsgCallbackHandler", parms.event, parms.status, parms.errCode);
    // Events of the service link are dealt with there; only what it leaves comes to the switch.
    if (OnLinkEvent(parms))
        return;
    switch (parms.event) {
    case HFG_EVENT_AUDIO_CONNECTED:
        OnScoConnected();
        break;
    case HFG_EVENT_AUDIO_DISCONNECTED:
        OnScoDisonnected();
        break;
    case HFG_EVENT_AT_COMMAND_DATA:
        // This role carries out no such commands, but the headset still gets a reply to each.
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
    if (DroppedWithoutAudioDevice())
        return;
    std::unique_lock<std::recursive_mutex> held(stateLock_);
    const regmsg::Id message = TakeConnection(parms, regmsg::Id::WM_HS_PROFILE_CONNECT_REQUEST);
    if (message == regmsg::Id::WM_HS_PROFILE_CONNECT_REQUEST)
        HandAddressToManager(remoteAddress_);
    // state_ is read after TakeConnection here, so the high word holds the state as that call left
    // it: state 2 with errCode 0 gives 0x20000.
    PostPeer(held, message, (uintptr_t(state_.load()) << 16) + parms.errCode);
}

void CQXHeadset_AG::ReleaseLinkAudio() { ForgetScoDevices(); }

} // namespace qxroles
