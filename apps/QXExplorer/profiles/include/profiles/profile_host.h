#pragma once
// What the profile, hands-free and audio handlers of the main frame need of the frame beyond
// the local-device and discovery hosts: the service list's selection, the request dialogs and
// the switch question, the registry values they read and write, the capture graph, the fax
// relay and the file-transfer state machine, the outside audio window. The frame implements
// it (main/src/profile_host_adapter.cpp); tests record it.

#include "qx_device.h"

#include <cstdint>
#include <memory>
#include <string>

class CService;

namespace qxprofiles {

// Window messages the request dialogs are told (their numbers in every Windows build); kClose
// ends the question as its Cancel would (the request it asks about is gone).
enum DialogNotice : uint32_t { kSetFocus = 0x0007, kKillFocus = 0x0008, kClose = 0x0010, kCancelMode = 0x001F };
enum : intptr_t { kAnswerOk = 1, kAnswerCancel = 2 };

// An incoming-connection question: `CDlgA2dpConnectRequest` (template 385) or
// `CDlgHfConnectRequest` (template 345). Made before its modal loop, so that the other
// handlers can tell it to give up focus and mode while it runs.
class RequestDialog {
public:
    virtual ~RequestDialog() = default;
    // Runs the dialog modally; the button's id (kAnswerOk for Accept).
    virtual intptr_t RunModal() = 0;
    // Sends the open dialog a window message (WM_KILLFOCUS, WM_CANCELMODE, WM_SETFOCUS).
    virtual void Notify(DialogNotice notice) = 0;
};

// `CDlgSwitchAudioRequest` (template 348): Yes or No and its check box.
struct SwitchAnswer {
    bool yes = false;
    bool remember = false;
};

// The A2DP sink capture graph (`CQXCaptureGraph`, Windows only). The capture thread calls
// EnterThread and LeaveThread around its work (COM on Windows); Run, Stop and the volume
// are called under the capture lock.
class CaptureGraph {
public:
    virtual ~CaptureGraph() = default;
    virtual void EnterThread() {}
    virtual void LeaveThread() {}
    virtual int Run() = 0;
    virtual int Stop() = 0;
    virtual bool IsRun() = 0;
    // IBasicAudio's volume (hundredths of a dB); false without the interface.
    virtual bool SetVolume(long volume) = 0;
};

class ProfileHost {
public:
    virtual ~ProfileHost() = default;

    // The service selected in the service list (the selection stand-in until the list view
    // holds one), null for none.
    virtual CService* SelectedService() = 0;
    // The A2DP connection request, owned by the first registered client window.
    virtual std::unique_ptr<RequestDialog> CreateA2dpRequestDialog() = 0;
    // The hands-free (or headset) connection request showing `text`.
    virtual std::unique_ptr<RequestDialog> CreateHfRequestDialog(const CString& text) = 0;
    // The switch question with the first registered shell view as parent; `a2dp` hides the
    // hands-free line.
    virtual SwitchAnswer AskSwitchAudio(bool a2dp) = 0;
    // Suppresses the connection reminder for this run (a voice agent's headset request).
    virtual bool ReminderSuppressed() = 0;

    // Registry: HKLM "SOFTWARE\Veltora\QXE" "NeedDelay" (the key made non-volatile when
    // missing); the two media-player plug-in keys' "AttemptedAutoRun" and "Running" (each
    // key made when missing, skipped when it cannot be); "AVPanelVolume" read by the AV
    // remote control panel's own reader, as its writer stores it (a missing key or value
    // counts as 0; the key is never created by the read).
    virtual void WriteNeedDelay(uint32_t value) = 0;
    virtual void WriteMediaPlayerPluginValues() = 0;
    virtual bool ReadPanelVolume(uint32_t& volume) = 0;

    // The outside audio window's command (`SendAudioWindowCommand`), from the A2DP notice
    // timer's thread.
    virtual void AudioWindowNotice() = 0;
    // The fax relay: 1 on success for the two connects.
    virtual int ConnectComClient() = 0;
    virtual int ConnectComServer() = 0;
    virtual void DisconnectComClient() = 0;
    virtual void DisconnectComServer() = 0;
    // The frame's file-transfer state machine (`m_stateFTP`, `EnterFtpState`).
    virtual int FtpState() = 0;
    virtual void EnterFtpState(int state, CService* service) = 0;
    // The front end's busy box: a command it cannot take now.
    virtual void ShowFtpBusy() = 0;
    // `DisplayServiceProperty` for a property kind (23 never comes).
    virtual void DisplayServiceProperty(int kind) = 0;
    // `SelectCommandTarget` for a device, then the Delete command (32816); false when the
    // device could not be selected.
    virtual bool SelectAndDeleteDevice(CDevice* device) = 0;
    // `ConfirmConnectOnOpen` (serial port) and `CheckPortService` (dial-up, fax): 0 refuses.
    virtual int ConfirmConnectOnOpen(CService* service) = 0;
    virtual int CheckPortService(CService* service) = 0;
    // `VoiceAgentAudioNotify` (code, argument, third field, device address).
    virtual void VoiceAgentAudio(int code, int argument, int third, const _BD_ADDR& address) = 0;
    // Prints the text to the standard output (the connect command's banner).
    virtual void PrintBanner(const char* text) = 0;
    // The capture graph; null before the bring-up made it.
    virtual CaptureGraph* Capture() = 0;
};

} // namespace qxprofiles
