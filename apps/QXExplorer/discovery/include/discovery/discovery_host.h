#pragma once
// What the remote-device, discovery and pairing flows need of the main frame beyond the
// local-device host: the selection, the views' operations, the prompts, the shell view and the
// voice agent, and the front ends of other areas. The frame implements it; tests record it.

#include "qx_device.h"

#include "btcoreapi/bt_sec.h"

#include <cstdint>
#include <vector>

class CService;
struct _BtNumericReq;

// `CDlgOperationReminder`'s kinds.
enum class ReminderKind : int { ServiceDiscovery = 0, DeviceDiscovery = 1, Pairing = 2 };

struct ReminderAnswer {
    bool ok = false;
    bool showAgain = true;  // the dialog's check box, stored whatever the answer
    intptr_t result = 2;    // the dialog's end code (IDCANCEL unless it was pressed otherwise)
};

// `CDlgBond` as the PIN request opens it.
struct BondPrompt {
    CString addressText;
    CString remoteName;
    CString typeLabel;
    CString passkey;
    bool keyboard = false;  // the passkey field is disabled and shows the code already sent
};

struct BondAnswer {
    bool ok = false;
    CString passkey;
    bool saveTrusted = true;
};

class DiscoveryHost {
public:
    virtual ~DiscoveryHost() = default;

    // The device selected in the active view (`CMainFrame::GetSelectedDevice`).
    virtual CDevice* SelectedDevice() = 0;
    virtual void InvalidateTree() = 0;
    // `CQXDeviceTreeView::ShowDevice`.
    virtual void ShowDeviceInTree(CDevice* device) = 0;
    // Whether the list pane holds `CQXServiceListView`; removing one service's item from it.
    virtual bool ListShowsServices() = 0;
    virtual void RemoveServiceItem(CService* service) = 0;

    // A status no request asked for, to the first registered shell view.
    virtual void NotifyShellStatus(int code) = 0;
    // The view that asked for the command now running, held by the frame until its answer
    // (0: no view asked: the menu, the tray, the timer).
    virtual uint32_t HoldCommandAsker() = 0;
    // A request's status to each view held in `askers` (nobody for a view that has gone; the
    // first registered view for 0), once to a view named twice, and once to the voice agent.
    virtual void AnswerShellStatus(int code, const std::vector<uint32_t>& askers) = 0;
    // Whether the view held as `asker` asked for the command now running (false when no view
    // asked for either).
    virtual bool AskedRunningCommand(uint32_t asker) = 0;
    // Lets a held asker go, once its request is over.
    virtual void ReleaseAsker(uint32_t asker) = 0;
    // The frame's event listeners: 0 discovery running, 3 discovery finished.
    virtual void NotifyListeners(int state) = 0;
    // `VoiceAgentNotify` (code, first and second argument, third value).
    virtual void VoiceAgentNotify(int code, int first, int second) = 0;
    // `CMainFrame::KillPopupNotification` with the string alone.
    virtual void KillNotification(uint32_t stringId) = 0;
    // The shell asked for the discovery or the service search: no reminder then.
    virtual bool ShellAskedInquiry() = 0;
    virtual bool ShellAskedServiceSearch() = 0;
    // Replays a shell service-search request kept while another search ran; false when none, or
    // when the replay posted no search (its device gone).
    virtual bool ReplayServiceSearch() = 0;

    virtual ReminderAnswer ShowReminder(ReminderKind kind) = 0;

    // Dismisses an open Outlook prompt ("#32770" "Microsoft Office Outlook").
    virtual void ClickOutlookPrompt() = 0;
    // `SetDefaultHeadset` for a service that carries the mark (turns it off).
    virtual void DefaultHeadsetOff(CService* service) = 0;
    // `CQXProfileManager::PM_Destroy` of the service's instance.
    virtual void DestroyServiceInstance(CService* service) = 0;

    // The voice agent's pairing target: false when none is pending.
    virtual bool VoicePairingTarget(_BD_ADDR& address, CString& passkey) = 0;
    virtual void ForgetVoicePairingTarget() = 0;
    // `CDlgBond`, modal.
    virtual BondAnswer ShowBondDialog(const BondPrompt& prompt) = 0;
    // `CDlgNumericConfirmation` (confirm) or `CDlgNumericDisplay`, modeless, kept per device;
    // the dialog answers the stack itself.
    virtual void OpenNumericDialog(bool confirm, CDevice* device, const _BtNumericReq& request) = 0;
    virtual void CloseNumericDialog(CDevice* device) = 0;
    // The stored default PIN (`DefaultPin`; "5182" when absent or not four digits).
    virtual CString DefaultPin() = 0;
    // Bytes from the system's cryptographic generator; false when it failed.
    virtual bool SecureRandom(void* buffer, size_t size) = 0;
};

// Four decimal digits.
bool ValidPin(const CString& pin);
// The stored value when it is a valid PIN, else "5182".
CString PinOrDefault(const CString& stored);
