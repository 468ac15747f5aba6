/*
 * Sorts window messages and menu commands to three handlers built on one shared context: events_,
 * switching_ and audioRoles_. HandleMessage turns the raw wParam and lParam into typed values,
 * claiming posted payloads into owning pointers and merely borrowing sent ones, then calls a
 * handler and puts its answer in *result. The returned bool says whether the id belongs here, so a
 * message whose payload is missing still counts as handled.
 */
#include "profiles/profile_flow.h"

#include "avrcp/avrcp_profile.h"
#include "roles/owner_messages.h"
#include "roles/role_log.h"
#include "text_convert.h"

#include <string>

namespace qxprofiles {

namespace {

// A posted address copy, or null when lParam names none.
std::unique_ptr<qxroles::Posted<_BD_ADDR>> ClaimAddress(uintptr_t lParam)
{
    // The returned pointer owns the copy, so it is freed when the calling case block ends.
    return qxroles::ClaimPosted<_BD_ADDR>(lParam);
}

} // namespace

// context_ has to exist before the three handlers, and switching_ before events_, since each is
// passed on to the next. Members initialise in their declaration order in the class, not in the
// order written here, so reordering them there can break this.
CProfileFlow::CProfileFlow(CDeviceStates& states, BringUpHost& host, DiscoveryHost& frame, ProfileHost& profiles,
                           CDiscoveryFlow& discovery, qxavrcp::CQXAVRCProfile& avrcp)
    : context_{states, host, frame, profiles, discovery.Devices(), discovery.Discovery(), avrcp, dialogs_},
      switching_(context_),
      events_(context_, switching_), audioRoles_(context_)
{
}

CProfileFlow::~CProfileFlow() = default;

// result must not be null: it is cleared before the switch, so cases that assign nothing answer 0,
// and so does an unknown id.
bool CProfileFlow::HandleMessage(regmsg::Id message, uintptr_t wParam, uintptr_t lParam, intptr_t* result)
{
    using regmsg::Id;
    *result = 0;
    switch (message) {
    // ---- Connection events carry their instance and peer; the status body is a borrowed send
    case Id::WM_PM_PROFILE_CONNECTED:
    // Both ids carry the same payload type, so one claim serves both and the id picks the handler
    // afterwards. The note lives until this block returns.
    case Id::WM_PM_PROFILE_DISCONNECTED: {
        const auto note = qxroles::ClaimPosted<ProfileEventNote>(lParam);
        if (!note) {
            qxroles::RoleLog("%s(Line %d) no connection event \n", "CMainFrame::OnProfileConnection", __LINE__);
            return true;
        }
        *result = message == Id::WM_PM_PROFILE_CONNECTED ? events_.OnProfileConnected(wParam, note->value)
                                                          : events_.OnProfileDisconnected(wParam, note->value);
        return true;
    }
    case Id::WM_PM_PROFILE_STATUS: {
        size_t size = 0;
        // Nothing is released here because the memory stays the sender's; size goes along with the
        // body so the handler knows how far it may read.
        const void* body = qxroles::BorrowSent(lParam, &size);
        if (body) {
            // the sender's record lives only during the send: read it there and keep nothing
            *result = events_.OnProfileStatus(uint32_t(wParam), static_cast<const uint8_t*>(body), size);
        } else {
            qxroles::RoleLog("%s(Line %d) no status \n", "CMainFrame::OnProfileStatus", __LINE__);
        }
        return true;
    }
    // ---- Profile and service enabling
    case Id::QXWM_APP_INITIALIZE_PROFILE_SERVERS:
        *result = events_.OnInitializeProfileServers(wParam);
        return true;
    case Id::QXWM_APP_DEVICE_CONNECTED:
        *result = events_.OnLocalDeviceConnected();
        return true;
    case Id::WM_PM_PROFILE_ENABLED:
        *result = events_.OnProfileEnabled(uint32_t(lParam));
        return true;
    // Here wParam is passed on as well, while the enabled message above uses lParam alone.
    case Id::WM_PM_PROFILE_DISABLED:
        *result = events_.OnProfileDisabled(wParam, uint32_t(lParam));
        return true;
    case Id::WM_PM_PROFILE_CREATED:
        *result = events_.OnProfileCreated(wParam);
        return true;
    case Id::WM_PM_PROFILE_HID_DISABLED:
        *result = events_.OnProfileHidDisabled(uint32_t(lParam));
        return true;
    // The cast keeps the low 16 bits of lParam: 0x12345 would arrive as 0x2345.
    case Id::WM_PM_SERVICE_ENABLED:
        *result = events_.OnServiceEnabled(wParam, uint16_t(lParam));
        return true;
    case Id::WM_PM_SERVICE_DISABLED:
        *result = events_.OnServiceDisabled(wParam, uint16_t(lParam));
        return true;
    case Id::WM_PM_SERVICE_DISPLAY_PROPERTY:
        *result = events_.OnServiceDisplayProperty(uint16_t(wParam));
        return true;
    // ---- Incoming connections: the address is the message's own payload
    case Id::WM_A2DP_PROFILE_CONNECT_REQUEST: {
        // A missing address still reaches the handler, as null, unlike the role messages below,
        // which stop at the log line. The pointer is valid only until this block returns, so it
        // must not be kept.
        const auto address = ClaimAddress(lParam);
        *result = events_.OnA2dpProfileConnectRequest(address ? &address->value : nullptr);
        return true;
    }
    // ---- Audio roles: each role message carries a copy of its address
    case Id::WM_HF_PROFILE_CONNECT_REQUEST:
    case Id::WM_HS_PROFILE_CONNECT_REQUEST:
    case Id::WM_HF_PROFILE_CONNECTED:
    case Id::WM_HANDFREE_HF_PROFILE_CONNECTED:
    case Id::WM_HS_PROFILE_CONNECTED:
    case Id::WM_HF_PROFILE_DISCONNECTED:
    case Id::WM_HS_PROFILE_DISCONNECTED:
    case Id::WM_HS_PROFILE_SCO_CONNECTED:
    case Id::WM_HS_PROFILE_SCO_DISCONNECTED:
    // The ids grouped here share one claim, so the payload is taken once, before the inner switch
    // chooses a handler.
    case Id::WM_HS_PROFILE_KEY_PRESSED: {
        const auto address = ClaimAddress(lParam);
        if (!address) {
            qxroles::RoleLog("[profile] %s without an address\n", text::WideToUtf8(regmsg::Name(message)).c_str());
            return true;
        }
        const _BD_ADDR& a = address->value;
        // The id fixes the role kind, which the message itself does not carry:
        // WM_HANDFREE_HF_PROFILE_CONNECTED with wParam 2 becomes OnConnected(Unit, 2, a). Only the
        // connected and disconnected messages use wParam.
        switch (message) {
        case Id::WM_HF_PROFILE_CONNECT_REQUEST: *result = audioRoles_.OnConnectRequest(AudioRoleKind::Gateway, a); break;
        case Id::WM_HS_PROFILE_CONNECT_REQUEST: *result = audioRoles_.OnConnectRequest(AudioRoleKind::Headset, a); break;
        case Id::WM_HF_PROFILE_CONNECTED: *result = audioRoles_.OnConnected(AudioRoleKind::Gateway, wParam, a); break;
        case Id::WM_HANDFREE_HF_PROFILE_CONNECTED: *result = audioRoles_.OnConnected(AudioRoleKind::Unit, wParam, a); break;
        case Id::WM_HS_PROFILE_CONNECTED: *result = audioRoles_.OnConnected(AudioRoleKind::Headset, wParam, a); break;
        case Id::WM_HF_PROFILE_DISCONNECTED: *result = audioRoles_.OnDisconnected(AudioRoleKind::Gateway, wParam, a); break;
        case Id::WM_HS_PROFILE_DISCONNECTED: *result = audioRoles_.OnDisconnected(AudioRoleKind::Headset, wParam, a); break;
        case Id::WM_HS_PROFILE_SCO_CONNECTED: *result = audioRoles_.OnHeadsetScoConnected(a); break;
        case Id::WM_HS_PROFILE_SCO_DISCONNECTED: *result = audioRoles_.OnHeadsetScoDisconnected(a); break;
        // Stands for WM_HS_PROFILE_KEY_PRESSED, the one outer label without its own case. A label
        // added to the group above but not here would be handled as a key press.
        default: *result = audioRoles_.OnHeadsetKeyPressed(a); break;
        }
        return true;
    }
    case Id::WM_HF_PROFILE_CONNECT_HEADSET:
        *result = audioRoles_.OnConnectDefaultHeadset();
        return true;
    case Id::WM_HF_PROFILE_VOIP_CONNECTED:
    case Id::WM_HF_PROFILE_VOIP_DISCONNECTED: {
        const auto name = qxroles::ClaimPosted<std::wstring>(lParam);
        // A missing name does not stop the call; the handler gets null. Otherwise the pointer
        // leads into the claimed object and ends with this block.
        const std::wstring* text = name ? &name->value : nullptr;
        *result = message == Id::WM_HF_PROFILE_VOIP_CONNECTED ? audioRoles_.OnVoipConnected(text)
                                                              : audioRoles_.OnVoipDisconnected(text);
        return true;
    }
    case Id::WM_HF_PROFILE_CALLSTATUS:
        // The handler takes no argument, yet the payload is still claimed, because a posted object
        // has no other receiver to release it.
        qxroles::ClaimPostedAny(lParam);
        *result = audioRoles_.OnCallStatus();
        return true;
    // ---- Audio switching
    case Id::WM_HF_PROFILE_SWITCH_AUDIO_REQUEST: {
        // the address the request was posted for: a gateway switches only while still linked to it
        const auto address = ClaimAddress(lParam);
        *result = switching_.OnHandsfreeSwitchAudioRequest(wParam, address ? address->value : _BD_ADDR{});
        return true;
    }
    // Any nonzero lParam is reduced to 1, so 5 and 1 mean the same to the handler.
    case Id::WM_PM_SWITCH_AUDIO_REQUEST:
        *result = switching_.OnProfileSwitchAudioRequest(wParam, lParam != 0 ? 1 : 0);
        return true;
    case Id::WM_PM_UNMUTE_AUDIO:
        *result = switching_.OnProfileUnmuteAudio();
        return true;
    // Arrival gives no answer to pass back, so *result stays 0.
    case Id::QXWM_APP_CAPTURE_ARRIVAL:
        switching_.Capture().Arrival();
        return true;
    case Id::QXWM_APP_CAPTURE_STARTIND:
        *result = switching_.Capture().StartIndication();
        return true;
    case Id::QXWM_APP_CAPTURE_REMOVED:
        *result = switching_.Capture().StopGraph();
        return true;
    case Id::WM_AVRCP_PLAYBACK_INFO_INCOMING:
        context_.avrcp.SetTgInformation();
        return true;
    // False lets the caller offer the message elsewhere.
    default:
        return false;
    }
}

// Follows the same contract as HandleMessage, without a result value: true once a command has been
// run, false for an id not listed.
bool CProfileFlow::HandleCommand(uint32_t id)
{
    switch (id) {
    case kCmdServiceConnect: events_.OnCmdServiceConnect(); return true;
    case kCmdServiceDisconnect: events_.OnCmdServiceDisconnect(); return true;
    case kCmdSetAsDefault: audioRoles_.OnCmdSetAsDefault(); return true;
    default: return false;
    }
}

} // namespace qxprofiles
