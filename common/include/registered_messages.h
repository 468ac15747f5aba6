#pragma once
// The suite's registered window messages: 117 names in 18 groups, each registered with
// RegisterWindowMessageW under "NAME-{GROUP GUID}", so that every process of the suite that
// registers a name gets the same number. The list below is in registration order.
//
// Code names a message by its identifier (regmsg::Id::WM_SEC_PIN_REQUEST), never by a string.
// Linking this table's unit registers all 117 before main() and sets the global of each
// name (for example QXWM_APP_DEVICE_READY); read them after start-up. A failed registration
// leaves 0, which matches no message.

#include <cstdint>
#include <string>
#include <vector>

namespace regmsg {

// Which other deliverables register a message too.
enum : unsigned { kShellFolder = 1, kShellMenu = 2 };

// X(name, group, marks), in registration order.
#define VLT_REGISTERED_MESSAGES(X) \
    X(QXWM_APP_IS_APP_STARTED, 1, kShellFolder) \
    X(QXWM_APP_DEVICE_READY, 1, kShellFolder) \
    X(QXWM_APP_DEVICE_REMOVED, 1, kShellFolder) \
    X(QXWM_APP_DEVICE_CONNECTED, 1, kShellFolder) \
    X(QXWM_APP_INITIALIZE_PROFILE_SERVERS, 1, kShellFolder) \
    X(QXWM_APP_CAPTURE_REMOVED, 1, kShellFolder) \
    X(QXWM_APP_CAPTURE_ARRIVAL, 1, kShellFolder) \
    X(QXWM_APP_CAPTURE_STARTIND, 1, 0) \
    X(QXWM_APP_DOPOPUP_NOTIFICATION, 1, kShellFolder) \
    X(QXWM_APP_OPPPROGRESS_POPUP, 1, kShellFolder) \
    X(QXWM_DEVICE_SELECTION_CHANGED, 2, kShellFolder) \
    X(QXWM_TRAY_NOTIFY_TASKBAR_ICON, 3, kShellFolder) \
    X(QXWM_POPUPNOTIFIER_NOTIFY, 4, kShellFolder) \
    X(WM_LINK_ACLCONNECTION_COMPLETE, 5, kShellFolder) \
    X(WM_LINK_SCOCONNECTION_COMPLETE, 5, kShellFolder) \
    X(WM_LINK_CONNECTION_REQUEST, 5, kShellFolder) \
    X(WM_LINK_ACLDISCONNECTED, 5, kShellFolder) \
    X(WM_LINK_SCODISCONNECTED, 5, kShellFolder) \
    X(WM_GAP_INQUIRY_RESULT, 5, kShellFolder) \
    X(WM_GAP_DEVICE_DISCOVERY_RESULT, 5, kShellFolder) \
    X(WM_GAP_NAME_DISCOVERY_RESULT, 5, kShellFolder) \
    X(WM_GAP_DISCOVERY_COMPLETE, 5, kShellFolder) \
    X(WM_GAP_DISCOVERY_CANCELLED, 5, kShellFolder) \
    X(WM_SDP_QUERY_RESPONSE, 6, kShellFolder) \
    X(WM_SDP_QUERY_CANCELED, 6, kShellFolder) \
    X(WM_SDP_QUERY_COMPLETE, 6, kShellFolder) \
    X(WM_SEC_PIN_REQUEST, 7, kShellFolder) \
    X(WM_SEC_PAIRING_COMPLETE, 7, kShellFolder) \
    X(WM_SEC_AUTHORIZATION_REQUEST, 7, kShellFolder) \
    X(WM_SEC_LINK_AUTHENTICATED_MSG, 7, kShellFolder) \
    X(WM_SEC_TRUST_OPERATION_COMPLETE_MSG, 7, kShellFolder) \
    X(WM_SEC_CONFIRM_NUMERIC_MSG, 7, kShellFolder) \
    X(WM_SEC_DISPLAY_NUMERIC_MSG, 7, kShellFolder) \
    X(WM_SEC_DIALOG_DISMISSED_MSG, 7, 0) \
    X(WM_PM_PROFILE_ENABLED, 8, kShellFolder) \
    X(WM_PM_PROFILE_DISABLED, 8, kShellFolder) \
    X(WM_PM_PROFILE_CONNECTED, 8, kShellFolder) \
    X(WM_PM_PROFILE_DISCONNECTED, 8, kShellFolder) \
    X(WM_PM_PROFILE_STATUS, 8, kShellFolder) \
    X(WM_PM_SWITCH_AUDIO_REQUEST, 8, kShellFolder) \
    X(WM_PM_UNMUTE_AUDIO, 8, 0) \
    X(WM_PM_PROFILE_CREATED, 8, 0) \
    X(WM_PM_PROFILE_HID_DISABLED, 8, 0) \
    X(WM_PM_SERVICE_ENABLED, 8, 0) \
    X(WM_PM_SERVICE_DISABLED, 8, 0) \
    X(WM_PM_SERVICE_DISPLAY_PROPERTY, 8, kShellFolder) \
    X(WM_SETTINGS_CHANGED_QUAXMGR, 9, kShellFolder) \
    X(WM_SETTINGS_CHANGED_LOCALDEVICE, 9, kShellFolder) \
    X(WM_SETTINGS_CHANGED_SECURITY, 9, kShellFolder) \
    X(WM_SETTINGS_CHANGED_PORTS, 9, kShellFolder) \
    X(WM_SETTINGS_CHANGED_FOLDERS, 9, kShellFolder) \
    X(WM_SETTINGS_CHANGED_OBJECTPUSH, 9, kShellFolder) \
    X(WM_SETTINGS_CHANGED_HANDSFREE, 9, kShellFolder) \
    X(WM_SETTINGS_CHANGED_AUDIO, 9, kShellFolder) \
    X(WM_SETTINGS_CHANGED_BIP, 9, kShellFolder) \
    X(WM_SETTINGS_CHANGED_PAN, 9, kShellFolder) \
    X(WM_SETTINGS_CHANGED_SYNC, 9, 0) \
    X(WM_HF_PROFILE_CONNECTED, 10, kShellFolder) \
    X(WM_HF_PROFILE_CONNECT_REQUEST, 10, kShellFolder) \
    X(WM_HF_PROFILE_DISCONNECTED, 10, kShellFolder) \
    X(WM_HF_PROFILE_CALLSTATUS, 10, kShellFolder) \
    X(WM_HF_PROFILE_VOIP_CONNECTED, 10, kShellFolder) \
    X(WM_HF_PROFILE_VOIP_DISCONNECTED, 10, kShellFolder) \
    X(WM_HF_PROFILE_SWITCH_AUDIO_REQUEST, 10, kShellFolder) \
    X(WM_HF_PROFILE_CONNECT_HEADSET, 10, kShellFolder) \
    X(WM_HANDFREE_HF_PROFILE_CONNECTED, 10, 0) \
    X(WM_HANDFREE_HF_PROFILE_DISCONNECTED, 10, 0) \
    X(WM_HS_PROFILE_CONNECTED, 10, 0) \
    X(WM_HS_PROFILE_CONNECT_REQUEST, 10, 0) \
    X(WM_HS_PROFILE_DISCONNECTED, 10, 0) \
    X(WM_HS_PROFILE_SCO_CONNECTED, 10, 0) \
    X(WM_HS_PROFILE_SCO_DISCONNECTED, 10, 0) \
    X(WM_HS_PROFILE_KEY_PRESSED, 10, 0) \
    X(WM_AVRCP_PLAYBACK_INFO_INCOMING, 11, 0) \
    X(WM_A2DP_PROFILE_CONNECT_REQUEST, 10, 0) \
    X(WM_OPP_CONNECTING, 12, kShellFolder) \
    X(WM_OPP_PROGRESS_UPDATE, 12, kShellFolder) \
    X(WM_OPP_COMPLETE_SUCCESS, 12, kShellFolder) \
    X(WM_OPP_COMPLETE_FAILED, 12, kShellFolder) \
    X(WM_OPP_DISCONNECT, 12, kShellFolder) \
    X(WM_FTP_CONNECTING, 13, kShellFolder) \
    X(WM_FTP_PROGRESS_UPDATE, 13, kShellFolder) \
    X(WM_FTP_COMPLETE_SUCCESS, 13, kShellFolder) \
    X(WM_FTP_COMPLETE_FAILED, 13, kShellFolder) \
    X(WM_FTP_CONNECT_FAILED, 13, kShellFolder) \
    X(WM_FTP_DISCONNECT, 13, kShellFolder) \
    X(WM_FTP_NO_SERVICE, 13, 0) \
    X(WM_FTP_SVC_CONNECTED, 13, 0) \
    X(WM_FTP_SVC_DISCONNECTED, 13, 0) \
    X(WM_FTPVIEW_GET_SEL_FILES, 14, kShellFolder) \
    X(WM_BIP_RESPONDER_CONNECTED, 15, kShellFolder) \
    X(WM_BIP_RESPONDER_DISCONNECTED, 15, kShellFolder) \
    X(WM_BIP_INITIATOR_CONNECTED, 15, 0) \
    X(WM_BIP_INITIATOR_DISCONNECTED, 15, 0) \
    X(WM_BIP_INITIATOR_SENDFILE_COMPLETE, 15, 0) \
    X(WM_BIP_INITIATOR_CONNECT_FAILED, 15, 0) \
    X(WM_BIP_INITIATOR_SENDTHUMBNAIL, 15, 0) \
    X(WM_BIP_INITIATOR_ABORT, 15, 0) \
    X(WM_BIP_INITIATOR_UPDATE, 15, 0) \
    X(WM_SYNC_RESPONDER_CONNECTED, 16, 0) \
    X(WM_SYNC_RESPONDER_DISCONNECTED, 17, 0) \
    X(WM_SYNC_RESPONDER_SERVER_CONNECTED, 16, 0) \
    X(WM_SYNC_RESPONDER_SERVER_DISCONNECTED, 17, 0) \
    X(WM_SYNC_RESPONDER_STATUS, 17, 0) \
    X(WM_BPP_SND_CONNECTED, 15, 0) \
    X(WM_BPP_SND_DISCONNECTED, 15, 0) \
    X(WM_BPP_SND_ABORT, 15, 0) \
    X(WM_BPP_SND_COMPLETE, 15, 0) \
    X(WM_BPP_PRT_PROGRESS_ABORT_MSG, 15, 0) \
    X(WM_BPP_PRT_IDLE, 15, 0) \
    X(WM_BPP_PRT_BUSY, 15, 0) \
    X(WM_BPP_PRT_CONNECTED_MSG, 15, 0) \
    X(WM_BPP_PRT_DISCONNECTED_MSG, 15, 0) \
    X(WM_BPP_PRT_UPDATE_PROGRESS_MSG, 15, 0) \
    X(WM_BPP_PRT_SVR_UPDATE_PROGRESS_MSG, 15, 0) \
    X(WM_GUI_QXE_REGISTERWND, 15, kShellFolder) \
    X(WM_EXP_QXE_QUERYDEVICE, 18, kShellMenu) \

constexpr int kGroupCount = 18;
constexpr int kMessageCount = 117;

// How code names a message: one identifier per row, in the table's order, so that a name
// mistyped in code fails to compile instead of naming no message.
#define VLT_MESSAGE_ID(name, group, marks) name,
enum class Id : uint16_t { VLT_REGISTERED_MESSAGES(VLT_MESSAGE_ID) };
#undef VLT_MESSAGE_ID
#define VLT_COUNT_MESSAGE(name, group, marks) +1
static_assert(0 VLT_REGISTERED_MESSAGES(VLT_COUNT_MESSAGE) == kMessageCount, "one identifier per row");
#undef VLT_COUNT_MESSAGE

struct Message {
    const wchar_t* name;
    int group;  // 1 to 18
    unsigned marks;
};

// The group GUIDs, group 1 first, written as they are registered.
extern const wchar_t* const kGroupGuids[kGroupCount];
// The table in registration order.
extern const Message kMessages[kMessageCount];

// "NAME-{GUID}" of a group.
std::wstring RegistrationString(const wchar_t* name, int group);

// The row of an identifier and its name ("WM_SEC_PIN_REQUEST").
const Message& Row(Id id);
const wchar_t* Name(Id id);
// The identifier of a name read at run time (a command line); false for a name not in the table.
bool FindByName(const wchar_t* name, Id* id);

// The number this process registered for an identifier (Windows only). The first call
// registers the whole table, in its order, once per process and thread-safe; 0 when a
// registration failed, which matches no message.
uint32_t Number(Id id);
// The identifier of a registered number; false for a number not in the table (Windows only).
bool FindByNumber(uint32_t number, Id* id);

// The shell folder's own progress message, which only the shell folder registers.
constexpr const wchar_t* kShellProgressDispaired = L"WM_FTP_SHELLPROGRESS_DISPAIRED";
// The 73 strings the shell folder registers, in its order: the messages it shares, in the
// table's order, with its own after WM_FTP_DISCONNECT and WM_PM_SERVICE_DISPLAY_PROPERTY last.
std::vector<std::wstring> ShellFolderRegistrationStrings();

} // namespace regmsg

// The registered numbers (Windows only).
#define VLT_DECLARE_REGISTERED_MESSAGE(name, group, marks) extern const uint32_t name;
VLT_REGISTERED_MESSAGES(VLT_DECLARE_REGISTERED_MESSAGE)
#undef VLT_DECLARE_REGISTERED_MESSAGE
