/*
 * Carries out what discovery and pairing ask of the user interface, mostly by passing the call to
 * the frame, which is fetched from `stack_` on each use. Modal dialogs are filled, run and turned
 * into an answer returned by value. Numeric prompts outlive the call that opens them, so
 * `numeric_` tracks them by device address until their windows go. The object is registered as a
 * model holder from constructor to destructor, and a device's removal clears the transfer front
 * ends' pointers to it.
 */
#include "discovery_host_adapter.h"

#include "discovery_dialogs.h"
#include "filetransfer/ft_folder.h"
#include "filetransfer/ft_manager.h"
#include "filetransfer/ft_profile.h"
#include "frame_stack.h"
#include "main_frame.h"
#include "objectpush/op_manager.h"
#include "objectpush/op_profile.h"
#include "qx_explorer_doc.h"
#include "qx_resource_ids.h"
#include "qx_service_list_view.h"
#include "qx_settings.h"
#include "qx_views.h"
#include "roles/profile_manager.h"
#include "roles/role_log.h"
#include "roles/security.h"
#include "seams/clock.h"
#include "window/command_reader.h"

#include <bcrypt.h>

namespace {

// The Outlook prompt that a dropped link leaves open, and its button.
const wchar_t kOutlookPromptTitle[] = L"Microsoft Office Outlook";
const int kOutlookPromptButton = 4775;

} // namespace

DiscoveryHostAdapter::~DiscoveryHostAdapter()
{
    // Unregistered first, so that no device removal is reported to an object that is being taken
    // apart.
    RemoveModelHolder(this);
    // `onGone` erases from `numeric_`, which would invalidate the iterator of this loop, so it is
    // cleared before the window is destroyed. DestroyWindow then deletes the prompt itself.
    for (auto& entry : numeric_) {
        entry.second->onGone = nullptr;
        if (entry.second->GetSafeHwnd())
            entry.second->DestroyWindow();
    }
}

// CWnd::FromHandle may return a temporary object that MFC discards later, so the result is for
// immediate use and must not be stored.
CWnd* DiscoveryHostAdapter::PromptOwner()
{
    CMainFrame& frame = stack_.Frame();
    if (HWND client = frame.GetRegisteredClientWindow())
        return CWnd::FromHandle(client);
    return &frame;
}

CDevice* DiscoveryHostAdapter::SelectedDevice() { return stack_.Frame().GetSelectedDevice(); }

void DiscoveryHostAdapter::InvalidateTree()
{
    // The splitter is tested for a window first, because its panes exist only once it has been
    // created.
    if (CWnd* tree = stack_.Frame().m_wndSplitter.GetSafeHwnd() ? stack_.Frame().m_wndSplitter.GetPane(0, 0) : nullptr)
        tree->Invalidate();
}

void DiscoveryHostAdapter::ShowDeviceInTree(CDevice* device) { stack_.Frame().ShowDeviceInTree(device); }

bool DiscoveryHostAdapter::ListShowsServices() { return stack_.Frame().GetServiceListView() != nullptr; }

void DiscoveryHostAdapter::RemoveServiceItem(CService* service)
{
    // The frame drops its own reference whatever the list is showing; the row is removed only
    // while a service list is up.
    stack_.Frame().ForgetService(service);
    if (CQXServiceListView* list = stack_.Frame().GetServiceListView())
        list->RemoveService(service);
}

void DiscoveryHostAdapter::NotifyShellStatus(int code) { stack_.Frame().NotifyShellStatus(code, nullptr); }

// Turns the asker of the running command into a number that can be kept until a later answer. The
// holder gives it back through ReleaseAsker.
uint32_t DiscoveryHostAdapter::HoldCommandAsker()
{
    CMainFrame& frame = stack_.Frame();
    return frame.HoldAsker(frame.RunningAsker());
}

void DiscoveryHostAdapter::AnswerShellStatus(int code, const std::vector<uint32_t>& askers)
{
    CMainFrame& frame = stack_.Frame();
    std::vector<CMainFrame::ShellAsker> views;
    // Order and count are kept, and 0 stands for no asker: {0, 7} becomes an empty ShellAsker
    // followed by the one held as 7.
    for (const uint32_t asker : askers)
        views.push_back(asker ? frame.HeldAsker(asker) : CMainFrame::ShellAsker{});
    frame.NotifyShellViews(code, views);
}

// True only if both commands came from the same view. Two askers without a view don't match, and
// neither does asker 0.
bool DiscoveryHostAdapter::AskedRunningCommand(uint32_t asker)
{
    CMainFrame& frame = stack_.Frame();
    const CMainFrame::ShellAsker held = frame.HeldAsker(asker), running = frame.RunningAsker();
    return asker && held.byView && running.byView && held.view && held.view == running.view;
}

void DiscoveryHostAdapter::ReleaseAsker(uint32_t asker) { stack_.Frame().ReleaseAsker(asker); }

void DiscoveryHostAdapter::NotifyListeners(int state) { stack_.Frame().NotifyListeners(&state); }

void DiscoveryHostAdapter::VoiceAgentNotify(int code, int first, int second)
{
    // The code goes out twice, as the first element and as the separate argument. The array lives
    // only for the duration of this call.
    int record[3] = {code, first, second};
    stack_.Frame().NotifyVoiceAgent(record, code);
}

void DiscoveryHostAdapter::KillNotification(uint32_t stringId)
{
    stack_.Frame().KillPopupNotification(CString(), int(stringId), false);
}

bool DiscoveryHostAdapter::ShellAskedInquiry() { return stack_.Frame().m_bVoiceDiscovery; }

bool DiscoveryHostAdapter::ShellAskedServiceSearch() { return stack_.Frame().m_bVoiceServiceDiscovery; }

bool DiscoveryHostAdapter::ReplayServiceSearch() { return stack_.Frame().ReplayServiceSearch(); }

// Blocks until the dialog closes. `showAgain` is valid for OK and Cancel alike, since the dialog
// stores its check box in both handlers.
ReminderAnswer DiscoveryHostAdapter::ShowReminder(ReminderKind kind)
{
    CDlgOperationReminder dialog(int(kind), PromptOwner());
    ReminderAnswer answer;
    answer.result = dialog.DoModal();
    answer.ok = answer.result == IDOK;
    answer.showAgain = dialog.m_bShowAgain != FALSE;
    return answer;
}

void DiscoveryHostAdapter::ClickOutlookPrompt()
{
    // #32770 is the system's dialog class. Class and title must both match; otherwise there is
    // nothing to click.
    HWND prompt = ::FindWindowW(L"#32770", kOutlookPromptTitle);
    if (!prompt)
        return;
    ::SetFocus(prompt);
    HWND button = ::GetDlgItem(prompt, kOutlookPromptButton);
    ::SendMessageW(button, BM_CLICK, 0, 0);
    ::SendMessageW(button, BM_CLICK, 0, 0);
    // SendMessage returns after the button has handled a click, so the first two follow each other
    // directly. The third comes half a second later, and the calling thread is blocked meanwhile.
    seams::SleepMs(500);
    ::SendMessageW(button, BM_CLICK, 0, 0);
}

void DiscoveryHostAdapter::ForgetTransferDevice(CDevice* device)
{
    // the device has left the document: nothing may keep pointing at it
    qxroles::RoleLog("%s %s \n", "CMainFrame::OnLinkAclDisconnected forget", CStringA(device->m_strAddress).GetString());
    // Live() can be null, as can the manager and its active device, so each is tested before the
    // comparison. The match is by pointer, which requires the call to come while the device still
    // exists; the log line above reads its address text.
    if (CQXFTProfile* transfer = CQXFTProfile::Live()) {
        CQXFTDevice* active = nullptr;
        if (transfer->Manager() && SUCCEEDED(transfer->Manager()->GetActiveDevice(&active)) && active &&
            active->m_pDevice == device) {
            // The active entry itself stays with the manager. Only its links into the document are
            // cut, here the service along with the device.
            active->m_pDevice = nullptr;
            active->m_pService = nullptr;
        }
    }
    if (CQXPushObjectProfile* push = CQXPushObjectProfile::Live()) {
        CQXPushObjectDevice* active = nullptr;
        if (push->Manager() && SUCCEEDED(push->Manager()->GetActiveDevice(&active)) && active &&
            active->m_pDevice == device)
            active->m_pDevice = nullptr;
    }
}

void DiscoveryHostAdapter::DefaultHeadsetOff(CService* service) { QXSettings().SetDefaultHeadset(service); }

void DiscoveryHostAdapter::DestroyServiceInstance(CService* service)
{
    // The manager is given a description by value (address, class and name) instead of the
    // CService pointer.
    QXRemoteService remote;
    remote.address = service->m_address;
    remote.serviceClass = service->m_wServiceClass;
    remote.label = service->m_strName.GetString();
    CQXProfileManager::Manager().PM_Destroy(remote);
}

// On false both outputs are left untouched. The passkey returned is the frame's
// m_strVoicePairName.
bool DiscoveryHostAdapter::VoicePairingTarget(_BD_ADDR& address, CString& passkey)
{
    CMainFrame& frame = stack_.Frame();
    if (!frame.m_bVoicePairing)
        return false;
    address = frame.m_voicePairAddress;
    passkey = frame.m_strVoicePairName;
    return true;
}

void DiscoveryHostAdapter::ForgetVoicePairingTarget()
{
    CMainFrame& frame = stack_.Frame();
    // read and cleared under the view-list mutex, as the window-message interface sets it
    ::WaitForSingleObject(frame.m_hViewListMutex, INFINITE);
    frame.m_bVoicePairing = false;
    frame.m_voicePairAddress = _BD_ADDR{};
    frame.m_strVoicePairName.Empty();
    ::ReleaseMutex(frame.m_hViewListMutex);
}

// After Cancel the passkey comes back empty, because the dialog clears it, so callers should look
// at `ok` first.
BondAnswer DiscoveryHostAdapter::ShowBondDialog(const BondPrompt& prompt)
{
    CDlgBond dialog(PromptOwner());
    dialog.m_strAddress = prompt.addressText;
    dialog.m_strName = prompt.remoteName;
    dialog.m_strType = prompt.typeLabel;
    dialog.m_strPasskey = prompt.passkey;
    dialog.m_bKeyboard = prompt.keyboard;
    BondAnswer answer;
    answer.ok = dialog.DoModal() == IDOK;
    answer.passkey = dialog.m_strPasskey;
    answer.saveTrusted = dialog.m_bSaveTrusted != FALSE;
    return answer;
}

void DiscoveryHostAdapter::OpenNumericDialog(bool confirm, CDevice* device, const _BtNumericReq& request)
{
    // One prompt per device: an earlier one for the same address is closed before the new one
    // takes its place in the map.
    CloseNumericDialog(device);
    // The cast gives both branches a common type; pointers to two different derived classes have
    // none of their own.
    CNumericPrompt* prompt =
        confirm ? static_cast<CNumericPrompt*>(new CDlgNumericConfirmation(request.address, request.numericValue,
                                                                          device->GetDeviceTypeText(),
                                                                          device->m_strRemoteName,
                                                                          request.needsConfirmation != 0))
                : new CDlgNumericDisplay(request.address, request.numericValue, device->m_strDisplayName);
    // Copied as text because the callback may run after the device object is gone.
    const CString key = device->m_strAddress;
    // Erases the entry only if it still holds this very prompt, so a late callback can't remove a
    // newer prompt stored under the same address.
    prompt->onGone = [this, key](CNumericPrompt* gone) {
        auto found = numeric_.find(key);
        if (found != numeric_.end() && found->second == gone)
            numeric_.erase(found);
    };
    numeric_[key] = prompt;
    if (!prompt->Open(&stack_.Frame())) {
        numeric_.erase(key);
        delete prompt;
    }
}

void DiscoveryHostAdapter::CloseNumericDialog(CDevice* device)
{
    auto found = numeric_.find(device->m_strAddress);
    if (found == numeric_.end())
        return;
    CNumericPrompt* prompt = found->second;
    // The entry and the callback go first, so DestroyWindow, which deletes the prompt, leaves
    // nothing pointing at it. This path doesn't pass through OnCommand, so no confirmation or
    // refusal is sent to the stack.
    numeric_.erase(found);
    prompt->onGone = nullptr;
    prompt->DestroyWindow();
}

CString DiscoveryHostAdapter::DefaultPin()
{
    wchar_t value[16] = {};
    // One character is held back: 32 - 2 = 30 bytes, so value[15] stays zero and the text is
    // terminated even if the stored data isn't. A string stored with its terminator may have 14
    // characters; a longer one makes the query fail.
    DWORD size = sizeof value - sizeof value[0];
    DWORD type = 0;
    HKEY key = nullptr;
    CString stored;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Veltora\\QXE", 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
        if (RegQueryValueExW(key, L"DefaultPin", nullptr, &type, reinterpret_cast<BYTE*>(value), &size) ==
                ERROR_SUCCESS &&
            type == REG_SZ)
            stored = value;
        RegCloseKey(key);
    }
    // `stored` is still empty if the key or value is missing, too long or not REG_SZ, and
    // PinOrDefault decides what to use then.
    return PinOrDefault(stored);
}

// The system-preferred generator requires a null algorithm handle. On false the buffer must not be
// used as random data.
bool DiscoveryHostAdapter::SecureRandom(void* buffer, size_t size)
{
    return BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, static_cast<PUCHAR>(buffer), ULONG(size),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}
