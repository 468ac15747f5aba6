#pragma once
// What the remote devices, discovery and pairing ask of the frame: its selection, views,
// prompts, shell view and voice agent. The views of this area and the front ends of others
// join here.

#include "discovery/discovery_flow.h"
#include "qx_model_holders.h"

#include <afxwin.h>

#include <map>

class CFrameStack;
class CNumericPrompt;

// A holder of the front ends' devices: a device that leaves the document is forgotten there.
class DiscoveryHostAdapter : public DiscoveryHost, private IQXModelHolder {
public:
    explicit DiscoveryHostAdapter(CFrameStack& stack) : stack_(stack) { AddModelHolder(this); }
    DiscoveryHostAdapter(const DiscoveryHostAdapter&) = delete;
    DiscoveryHostAdapter& operator=(const DiscoveryHostAdapter&) = delete;
    ~DiscoveryHostAdapter() override;

    CDevice* SelectedDevice() override;
    void InvalidateTree() override;
    void ShowDeviceInTree(CDevice* device) override;
    bool ListShowsServices() override;
    void RemoveServiceItem(CService* service) override;
    void NotifyShellStatus(int code) override;
    uint32_t HoldCommandAsker() override;
    void AnswerShellStatus(int code, const std::vector<uint32_t>& askers) override;
    bool AskedRunningCommand(uint32_t asker) override;
    void ReleaseAsker(uint32_t asker) override;
    void NotifyListeners(int state) override;
    void VoiceAgentNotify(int code, int first, int second) override;
    void KillNotification(uint32_t stringId) override;
    bool ShellAskedInquiry() override;
    bool ShellAskedServiceSearch() override;
    bool ReplayServiceSearch() override;
    ReminderAnswer ShowReminder(ReminderKind kind) override;
    void ClickOutlookPrompt() override;
    // Forgets the device as the file-transfer and object-push front ends' active device.
    void ForgetTransferDevice(CDevice* device);
    void DefaultHeadsetOff(CService* service) override;
    void DestroyServiceInstance(CService* service) override;
    bool VoicePairingTarget(_BD_ADDR& address, CString& passkey) override;
    void ForgetVoicePairingTarget() override;
    BondAnswer ShowBondDialog(const BondPrompt& prompt) override;
    void OpenNumericDialog(bool confirm, CDevice* device, const _BtNumericReq& request) override;
    void CloseNumericDialog(CDevice* device) override;
    CString DefaultPin() override;
    bool SecureRandom(void* buffer, size_t size) override;

    // The open numeric prompts (tests).
    size_t OpenNumericPrompts() const { return numeric_.size(); }

private:
    void OnDeviceRemoved(CDevice* device) override { ForgetTransferDevice(device); }
    // The owner of modal prompts: the first registered client window, else the frame.
    CWnd* PromptOwner();

    CFrameStack& stack_;
    // by address text; a prompt leaves the map when its window goes
    std::map<CString, CNumericPrompt*> numeric_;
};
