#pragma once
// What the main window "Quaxon Manager" exchanges with the other programs of the suite and
// with the voice agent: the WM_COPYDATA codes and records in both directions, the kinds of
// WM_GUI_QXE_REGISTERWND, the "DataMap" records of WM_EXP_QXE_QUERYDEVICE and the record the
// main program sends to the media-player plug-in.
//
// Every record is little-endian, byte-aligned and read and written only at the offsets named
// here. Texts are UTF-16 in zero-filled fields of fixed size; a text that fills its field has
// no terminator, so readers stop at the first zero or the field's end (ReadTextField) and
// writers cut at the field's size (WriteTextField). Nothing received from another process is
// trusted: check cbData against the record's size before reading a field.

#include "byte_layout.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The main window's exact title; the other programs find it by this title alone.
constexpr const wchar_t* kMainWindowTitle = L"Quaxon Manager";
// The page-file mapping that WM_EXP_QXE_QUERYDEVICE mode 1 fills with QueryDeviceRecords.
constexpr const wchar_t* kQueryDeviceMappingName = L"DataMap";
// The outside voice agent's windows, looked up by title when none has registered.
constexpr const wchar_t* kVoiceAgentWindowTitle = L"VLT_VOIPAGENT_TITLE";
constexpr const wchar_t* kVoiceAgentAudioWindowTitle = L"VLT_VOIPAGENT_AUDIO_TITLE";
// Class and title of the media-player plug-in's message window (MetadataEventRecord).
constexpr const wchar_t* kMediaPlayerWindowName = L"{1F4A7616-23DE-45df-A7F2-12F21C4A35F3}";

// dwData of a WM_COPYDATA sent to the main window.
enum MainWindowCommand : uint32_t {
    MWCMD_DISCOVER_DEVICES = 0,        // DeviceCommandRecord; class 0xFFFF: for the voice agent
    MWCMD_CANCEL_DISCOVERY = 1,        // none read
    MWCMD_DISCOVER_SERVICES = 2,       // DeviceCommandRecord
    MWCMD_CANCEL_SERVICE_DISCOVERY = 3,
    MWCMD_PAIR = 4,
    MWCMD_CONNECT_SERVICE = 5,
    MWCMD_DISCONNECT_SERVICE = 6,
    MWCMD_DISCOVER_NAMES = 7,
    MWCMD_CONFIGURATION = 8,           // none read
    MWCMD_PUT_FILE = 9,
    MWCMD_PUT_BUSINESS_CARD = 10,
    MWCMD_GET_BUSINESS_CARD = 11,
    MWCMD_SHELL_FTP_REQUEST = 12,      // ShellFtpRequest
    MWCMD_DEVICE_PROPERTIES = 13,
    MWCMD_DELETE_DEVICE = 14,          // runs inside the send
    MWCMD_PRINT_IMAGE = 15,
    MWCMD_SEND_IMAGE = 16,
    MWCMD_SYNCHRONIZE = 17,
    MWCMD_CANCEL_SYNCHRONIZE = 18,
    MWCMD_REPORT_STACK_STATE = 19,     // none read; answered with ShellStatusCode 11 or 12
    MWCMD_UNHANDLED_20 = 20,           // none read; reaches no handler
    MWCMD_OPEN_AUDIO_LINK = 21,        // none read
    MWCMD_CLOSE_AUDIO_LINK = 22,       // none read
    MWCMD_CANCEL_FTP_OPERATION = 23,   // none read; the sending view's window names its request
    MWCMD_CANCEL_DISCOVERY_NO_NAMES = 24, // none read
    MWCMD_PLAYER_METADATA = 25,        // MetadataPacket of the AV remote control role
    MWCMD_PUSH_FILE_BY_PATH = 100,     // DeviceCommandRecord, the path as its text
    MWCMD_SEND_TO_DEVICE = 101,        // SendToDeviceRequest
    MWCMD_ADDIN_REQUEST = 636,         // AddinRequest
};

// dwData of a WM_COPYDATA that the main window sends (wParam = the main window).
enum MainWindowNotify : uint32_t {
    MWNOTIFY_FOLDER_LISTING = 0,   // ShellFileEntry array, to the shell view
    MWNOTIFY_DEVICE_SNAPSHOT = 1,  // DeviceSnapshotRecords, each followed by its ServiceSnapshotRecords
    MWNOTIFY_STATUS = 2,           // ShellStatusCode / VoiceAgentNotify / VoiceAgentAudioNotify
    MWNOTIFY_INBOX_PATH = 4,       // zero-terminated text, to the shell view
    MWNOTIFY_BROWSE_FAILED = 17,   // zero-terminated text, to the first registered client window
};

// lParam of WM_GUI_QXE_REGISTERWND (wParam = the window); the answer is always 1.
enum RegisterWindowKind : uint32_t {
    REGWND_UNREGISTER = 0,         // and every value not named here
    REGWND_SHELL_VIEW = 1,
    REGWND_VOICE_AGENT = 2,
    REGWND_VOICE_AGENT_GONE = 3,
    REGWND_VOICE_AGENT_AUDIO = 4,
    REGWND_VOICE_AGENT_AUDIO_GONE = 5,
};

// lParam of WM_EXP_QXE_QUERYDEVICE.
enum QueryDeviceMode : uint32_t {
    QUERYDEVICE_COUNT = 0,         // answers the number of qualifying devices
    QUERYDEVICE_FILL = 1,          // any value but 0: fills "DataMap", answers 0
};

// The code of a ShellStatusCode, and of a VoiceAgentNotify (which adds 5 and 13/14).
enum ShellStatus : int32_t {
    SHELLSTATUS_DEVICE_FOUND = 0,
    SHELLSTATUS_SERVICE_FOUND = 1,
    SHELLSTATUS_NAME_RESOLVED = 2,
    SHELLSTATUS_DISCOVERY_ENDED = 3,
    SHELLSTATUS_SERVICE_SEARCH_ENDED = 4,
    SHELLSTATUS_TRUST_DONE = 5,         // voice agent: pairing with the remembered target ended
    SHELLSTATUS_PROFILE_CHANGED = 6,
    SHELLSTATUS_FTP_CONNECTING = 7,
    SHELLSTATUS_FTP_ENDED = 8,
    SHELLSTATUS_UNKNOWN_DEVICE = 9,
    SHELLSTATUS_STACK_DOWN = 11,
    SHELLSTATUS_STACK_UP = 12,
    SHELLSTATUS_HEADSET_CONNECTION = 13, // audio window: argument 1 connected, 0 not
    SHELLSTATUS_HEADSET_AUDIO = 14,      // audio window: third field 1 audio up, 0 down
    SHELLSTATUS_NO_IMAGING_SERVICE = 16,
    SHELLSTATUS_DEVICE_GONE = 18,
};

// Service class 0xFFFF in a DeviceCommandRecord: the device's headset, for the voice agent.
enum : uint16_t { kVoiceAgentServiceClass = 0xFFFF };

// 208 bytes (codes 0, 2 to 7, 9 to 11, 13 to 18, 100).
struct DeviceCommandRecord : bytes::Record<208> {
    enum : size_t {
        kAddress = 0,
        kServiceClass = 6,
        kText = 8, kTextUnits = 100, // service name; code 4/0xFFFF: the name shown; code 100: the path
    };
};

// Code 12: a fixed part of 2748 bytes, then an optional text that starts at kText (inside the
// fixed part) and runs on to its first zero; cbData = 2748 + kTextLength's value when appended.
struct ShellFtpRequest : bytes::Record<2748> {
    enum : size_t {
        kAddress = 0,
        kRemotePath = 6, kRemotePathUnits = 260,
        kNames = 526, kNamesUnits = 1000,     // names joined with "*" when nothing is appended
        kServiceClass = 2526,
        kServiceName = 2528, kServiceNameUnits = 100,
        kOperation = 2728,                    // int32, 0 to 7
        kArgument = 2732,
        kTextLength = 2736,                   // int32 byte length of the appended text
        kTextAppended = 2740,                 // uint32, 1 = appended
        kText = 2744,
    };
};

// Code 101, 526 bytes.
struct SendToDeviceRequest : bytes::Record<526> {
    enum : size_t { kAddress = 0, kPath = 6, kPathUnits = 260 };
};

// Code 636, 520 bytes.
struct AddinRequest : bytes::Record<520> {
    enum : size_t {
        kRequest = 0,                           // int32: 0 push a business card, 1 synchronise
        kEntryId = 4, kEntryIdBytes = 512,      // request 0: narrow zero-terminated entry id
        kItemType = 4,                          // request 1: int32 Outlook item type
        kOwnerWindow = 516,                     // int32 window of the mail client; never trusted
    };
};
enum AddinRequestKind : int32_t { ADDIN_PUSH_ITEM = 0, ADDIN_SYNCHRONIZE = 1 };

// 508 bytes; "DataMap" holds an array of them.
struct QueryDeviceRecord : bytes::Record<508> {
    enum : size_t { kName = 0, kNameUnits = 248, kClassOfDevice = 496, kAddress = 500, kZero = 506 };
};

// 5 bytes, main program to the media-player plug-in (dwData 0).
struct MetadataEventRecord : bytes::Record<5> {
    enum : size_t { kEvent = 0, kShuffle = 3, kRepeat = 4 };
};
enum : uint8_t {
    METADATA_CONTROLLER_CONNECTED = 1,
    METADATA_CONTROLLER_DISCONNECTED = 3,
    METADATA_PLAYER_SETTINGS = 17,
};

// 1564 bytes, one per device in a snapshot (and one last for the local adapter).
struct DeviceSnapshotRecord : bytes::Record<1564> {
    enum : size_t {
        kCaption = 0, kCaptionUnits = 100,
        kDisplayName = 200, kDisplayNameUnits = 248,
        kRemoteName = 696, kRemoteNameUnits = 248,
        kAddressText = 1192, kAddressTextUnits = 50,
        kAddress = 1292,
        kZero = 1298,
        kClassOfDevice = 1300,
        kPageScanRepetitionMode = 1304,
        kPageScanMode = 1305,
        kClockOffset = 1306,
        kConnected = 1308,
        kTrusted = 1309,
        kExtraText = 1310, kExtraTextUnits = 20,
        kStatusText = 1350, kStatusTextUnits = 101,
        kState = 1552,
        kDeletePending = 1556,
        kServiceCount = 1560,
    };
};

// 1688 bytes, the fields of a service in its member order.
struct ServiceSnapshotRecord : bytes::Record<1688> {
    enum : size_t {
        kServiceClass = 0,
        kTypeLabel = 2, kTypeLabelUnits = 100,
        kName = 202, kNameUnits = 100,
        kResourceName = 402, kResourceNameUnits = 100,
        kDeviceAddress = 602,
        kInUse = 608,
        kDefaultHeadset = 609,
        kStatusText = 610, kStatusTextUnits = 100,
        kDeviceAddressText = 810, kDeviceAddressTextUnits = 31,
        kBatteryStatus = 872,
        kBatteryText = 876, kBatteryTextUnits = 100,
        kConnectionText1 = 1076, kConnectionText1Units = 100,
        kConnectionText2 = 1276, kConnectionText2Units = 100,
        kWord1 = 1476,
        kWord2 = 1480,
        kLastText = 1484, kLastTextUnits = 100,
        kEnabled = 1684,
    };
};

// 540 bytes, one per entry of the remote folder (dwData 0).
struct ShellFileEntry : bytes::Record<540> {
    enum : size_t {
        kAttributes = 0,       // 0x10 folder
        kName = 4, kNameUnits = 260,
        kIsFolder = 524,
        kDate = 528,           // yyyymmdd
        kTime = 532,           // hhmmss
        kSize = 536,
    };
};

// 4 bytes, dwData 2 to the shell view.
struct ShellStatusCode : bytes::Record<4> {
    enum : size_t { kCode = 0 };
};

// 12 bytes, dwData 2 to the voice-agent window.
struct VoiceAgentNotify : bytes::Record<12> {
    enum : size_t { kCode = 0, kFirst = 4, kSecond = 8 };
};

// 20 bytes, dwData 2 to the voice-agent audio window.
struct VoiceAgentAudioNotify : bytes::Record<20> {
    enum : size_t { kCode = 0, kArgument = 4, kThird = 8, kAddress = 12, kZero = 18 };
};

#define MWREC_FOLLOWS(R, a, size, b) static_assert(R::a + (size) == R::b, #R ": " #b " follows " #a)
#define MWREC_ENDS(R, a, size) static_assert(R::a + (size) == sizeof(R) && alignof(R) == 1, #R ": ends after " #a)

MWREC_FOLLOWS(DeviceCommandRecord, kAddress, 6, kServiceClass);
MWREC_FOLLOWS(DeviceCommandRecord, kServiceClass, 2, kText);
MWREC_ENDS(DeviceCommandRecord, kText, 2 * DeviceCommandRecord::kTextUnits);
static_assert(sizeof(DeviceCommandRecord) == 208, "DeviceCommandRecord is 208 bytes");

MWREC_FOLLOWS(ShellFtpRequest, kAddress, 6, kRemotePath);
MWREC_FOLLOWS(ShellFtpRequest, kRemotePath, 2 * ShellFtpRequest::kRemotePathUnits, kNames);
MWREC_FOLLOWS(ShellFtpRequest, kNames, 2 * ShellFtpRequest::kNamesUnits, kServiceClass);
MWREC_FOLLOWS(ShellFtpRequest, kServiceClass, 2, kServiceName);
MWREC_FOLLOWS(ShellFtpRequest, kServiceName, 2 * ShellFtpRequest::kServiceNameUnits, kOperation);
MWREC_FOLLOWS(ShellFtpRequest, kOperation, 4, kArgument);
MWREC_FOLLOWS(ShellFtpRequest, kArgument, 4, kTextLength);
MWREC_FOLLOWS(ShellFtpRequest, kTextLength, 4, kTextAppended);
MWREC_FOLLOWS(ShellFtpRequest, kTextAppended, 4, kText);
MWREC_ENDS(ShellFtpRequest, kText, 4);
static_assert(sizeof(ShellFtpRequest) == 2748, "ShellFtpRequest's fixed part is 2748 bytes");

MWREC_FOLLOWS(SendToDeviceRequest, kAddress, 6, kPath);
MWREC_ENDS(SendToDeviceRequest, kPath, 2 * SendToDeviceRequest::kPathUnits);
static_assert(sizeof(SendToDeviceRequest) == 526, "SendToDeviceRequest is 526 bytes");

MWREC_FOLLOWS(AddinRequest, kRequest, 4, kEntryId);
MWREC_FOLLOWS(AddinRequest, kEntryId, AddinRequest::kEntryIdBytes, kOwnerWindow);
MWREC_ENDS(AddinRequest, kOwnerWindow, 4);
static_assert(sizeof(AddinRequest) == 520, "AddinRequest is 520 bytes");

MWREC_FOLLOWS(QueryDeviceRecord, kName, 2 * QueryDeviceRecord::kNameUnits, kClassOfDevice);
MWREC_FOLLOWS(QueryDeviceRecord, kClassOfDevice, 4, kAddress);
MWREC_FOLLOWS(QueryDeviceRecord, kAddress, 6, kZero);
MWREC_ENDS(QueryDeviceRecord, kZero, 2);
static_assert(sizeof(QueryDeviceRecord) == 508, "QueryDeviceRecord is 508 bytes");

MWREC_FOLLOWS(MetadataEventRecord, kEvent, 3, kShuffle);
MWREC_ENDS(MetadataEventRecord, kRepeat, 1);
static_assert(sizeof(MetadataEventRecord) == 5, "MetadataEventRecord is 5 bytes");

MWREC_FOLLOWS(DeviceSnapshotRecord, kCaption, 2 * DeviceSnapshotRecord::kCaptionUnits, kDisplayName);
MWREC_FOLLOWS(DeviceSnapshotRecord, kDisplayName, 2 * DeviceSnapshotRecord::kDisplayNameUnits, kRemoteName);
MWREC_FOLLOWS(DeviceSnapshotRecord, kRemoteName, 2 * DeviceSnapshotRecord::kRemoteNameUnits, kAddressText);
MWREC_FOLLOWS(DeviceSnapshotRecord, kAddressText, 2 * DeviceSnapshotRecord::kAddressTextUnits, kAddress);
MWREC_FOLLOWS(DeviceSnapshotRecord, kAddress, 6, kZero);
MWREC_FOLLOWS(DeviceSnapshotRecord, kZero, 2, kClassOfDevice);
MWREC_FOLLOWS(DeviceSnapshotRecord, kClassOfDevice, 4, kPageScanRepetitionMode);
MWREC_FOLLOWS(DeviceSnapshotRecord, kPageScanRepetitionMode, 1, kPageScanMode);
MWREC_FOLLOWS(DeviceSnapshotRecord, kPageScanMode, 1, kClockOffset);
MWREC_FOLLOWS(DeviceSnapshotRecord, kClockOffset, 2, kConnected);
MWREC_FOLLOWS(DeviceSnapshotRecord, kConnected, 1, kTrusted);
MWREC_FOLLOWS(DeviceSnapshotRecord, kTrusted, 1, kExtraText);
MWREC_FOLLOWS(DeviceSnapshotRecord, kExtraText, 2 * DeviceSnapshotRecord::kExtraTextUnits, kStatusText);
MWREC_FOLLOWS(DeviceSnapshotRecord, kStatusText, 2 * DeviceSnapshotRecord::kStatusTextUnits, kState);
MWREC_FOLLOWS(DeviceSnapshotRecord, kState, 4, kDeletePending);
MWREC_FOLLOWS(DeviceSnapshotRecord, kDeletePending, 4, kServiceCount); // 3 zero bytes between
MWREC_ENDS(DeviceSnapshotRecord, kServiceCount, 4);
static_assert(sizeof(DeviceSnapshotRecord) == 1564, "DeviceSnapshotRecord is 1564 bytes");

MWREC_FOLLOWS(ServiceSnapshotRecord, kServiceClass, 2, kTypeLabel);
MWREC_FOLLOWS(ServiceSnapshotRecord, kTypeLabel, 2 * ServiceSnapshotRecord::kTypeLabelUnits, kName);
MWREC_FOLLOWS(ServiceSnapshotRecord, kName, 2 * ServiceSnapshotRecord::kNameUnits, kResourceName);
MWREC_FOLLOWS(ServiceSnapshotRecord, kResourceName, 2 * ServiceSnapshotRecord::kResourceNameUnits, kDeviceAddress);
MWREC_FOLLOWS(ServiceSnapshotRecord, kDeviceAddress, 6, kInUse);
MWREC_FOLLOWS(ServiceSnapshotRecord, kInUse, 1, kDefaultHeadset);
MWREC_FOLLOWS(ServiceSnapshotRecord, kDefaultHeadset, 1, kStatusText);
MWREC_FOLLOWS(ServiceSnapshotRecord, kStatusText, 2 * ServiceSnapshotRecord::kStatusTextUnits, kDeviceAddressText);
MWREC_FOLLOWS(ServiceSnapshotRecord, kDeviceAddressText, 2 * ServiceSnapshotRecord::kDeviceAddressTextUnits, kBatteryStatus);
MWREC_FOLLOWS(ServiceSnapshotRecord, kBatteryStatus, 4, kBatteryText);
MWREC_FOLLOWS(ServiceSnapshotRecord, kBatteryText, 2 * ServiceSnapshotRecord::kBatteryTextUnits, kConnectionText1);
MWREC_FOLLOWS(ServiceSnapshotRecord, kConnectionText1, 2 * ServiceSnapshotRecord::kConnectionText1Units, kConnectionText2);
MWREC_FOLLOWS(ServiceSnapshotRecord, kConnectionText2, 2 * ServiceSnapshotRecord::kConnectionText2Units, kWord1);
MWREC_FOLLOWS(ServiceSnapshotRecord, kWord1, 4, kWord2);
MWREC_FOLLOWS(ServiceSnapshotRecord, kWord2, 4, kLastText);
MWREC_FOLLOWS(ServiceSnapshotRecord, kLastText, 2 * ServiceSnapshotRecord::kLastTextUnits, kEnabled);
MWREC_ENDS(ServiceSnapshotRecord, kEnabled, 4); // 3 zero bytes after
static_assert(sizeof(ServiceSnapshotRecord) == 1688, "ServiceSnapshotRecord is 1688 bytes");

MWREC_FOLLOWS(ShellFileEntry, kAttributes, 4, kName);
MWREC_FOLLOWS(ShellFileEntry, kName, 2 * ShellFileEntry::kNameUnits, kIsFolder);
MWREC_FOLLOWS(ShellFileEntry, kIsFolder, 4, kDate);
MWREC_FOLLOWS(ShellFileEntry, kDate, 4, kTime);
MWREC_FOLLOWS(ShellFileEntry, kTime, 4, kSize);
MWREC_ENDS(ShellFileEntry, kSize, 4);
static_assert(sizeof(ShellFileEntry) == 540, "ShellFileEntry is 540 bytes");

MWREC_ENDS(ShellStatusCode, kCode, 4);
static_assert(sizeof(ShellStatusCode) == 4, "ShellStatusCode is 4 bytes");

MWREC_FOLLOWS(VoiceAgentNotify, kCode, 4, kFirst);
MWREC_FOLLOWS(VoiceAgentNotify, kFirst, 4, kSecond);
MWREC_ENDS(VoiceAgentNotify, kSecond, 4);
static_assert(sizeof(VoiceAgentNotify) == 12, "VoiceAgentNotify is 12 bytes");

MWREC_FOLLOWS(VoiceAgentAudioNotify, kCode, 4, kArgument);
MWREC_FOLLOWS(VoiceAgentAudioNotify, kArgument, 4, kThird);
MWREC_FOLLOWS(VoiceAgentAudioNotify, kThird, 4, kAddress);
MWREC_FOLLOWS(VoiceAgentAudioNotify, kAddress, 6, kZero);
MWREC_ENDS(VoiceAgentAudioNotify, kZero, 2);
static_assert(sizeof(VoiceAgentAudioNotify) == 20, "VoiceAgentAudioNotify is 20 bytes");

#undef MWREC_FOLLOWS
#undef MWREC_ENDS

namespace mainwnd {

// A text field of `units` UTF-16 units: up to its first zero or the field's end.
inline std::wstring ReadTextField(const uint8_t* field, size_t units)
{
    std::wstring text;
    for (size_t i = 0; i < units; ++i) {
        const uint16_t unit = bytes::ReadLE16(field + 2 * i);
        if (unit == 0)
            break;
        text.push_back(wchar_t(unit));
    }
    return text;
}

// Writes `text` cut to `units` units and zero-fills the rest; a full field has no terminator.
inline void WriteTextField(uint8_t* field, size_t units, std::wstring_view text)
{
    for (size_t i = 0; i < units; ++i)
        bytes::WriteLE16(field + 2 * i, i < text.size() ? uint16_t(text[i]) : uint16_t(0));
}

} // namespace mainwnd
