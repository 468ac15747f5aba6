#include "discovery/pairing.h"

#include "bt_sec_layout.h"

#include "qx_document_model.h"
#include "qx_settings.h"
#include "roles/bt_management.h"
#include "roles/generic_access.h"
#include "roles/role_log.h"
#include "roles/security.h"

#include <cstring>

namespace {

enum : uint8_t { kBondingDedicated = 2 };
enum : uint32_t { kKeyboardMinor = 0x40 };

bool IsKeyboard(uint32_t classOfDevice) { return (classOfDevice & 0xFC) == kKeyboardMinor; }

// Reads the trust once from the stack when the device's cached bit is not valid.
bool RefreshTrust(CDevice& device, DeviceStateHost& host)
{
    if (!(device.m_dwFlags & DEVFLAG_TRUST_VALID)) {
        if (host.IsDeviceTrusted(device.m_address))
            device.m_dwFlags |= DEVFLAG_TRUSTED;
        else
            device.m_dwFlags &= ~DWORD(DEVFLAG_TRUSTED);
        device.m_dwFlags |= DEVFLAG_TRUST_VALID;
    }
    return (device.m_dwFlags & DEVFLAG_TRUSTED) != 0;
}

} // namespace

bool ValidPin(const CString& pin)
{
    if (pin.GetLength() != 4)
        return false;
    for (int i = 0; i < 4; ++i)
        if (pin[i] < L'0' || pin[i] > L'9')
            return false;
    return true;
}

CString PinOrDefault(const CString& stored) { return ValidPin(stored) ? stored : CString(L"5182"); }

bool CPairing::IsVoiceTarget(const CDevice* device, CString* passkey)
{
    _BD_ADDR target{};
    CString text;
    if (!device || !frame_.VoicePairingTarget(target, text) || std::memcmp(target.addr, device->m_address.addr, 6) != 0)
        return false;
    if (passkey)
        *passkey = text;
    return true;
}

CPairing::~CPairing() { RemoveModelHolder(this); }

bool CPairing::KeepBondingMode(uint8_t mode)
{
    savedBondingMode_ = mode;
    return running_.empty();
}

bool CPairing::BeginTrustOperation(const _BD_ADDR& address)
{
    // a second pairing while one runs finds the pairing's own mode in use: the first one's
    // saved mode stays the one to put back
    if (running_.empty())
        savedBondingMode_ = BTSEC_GetBondingMode();
    const bool begun = running_.insert(std::wstring(AddressText(address).GetString())).second;
    security_.QXSEC_SetBondingMode(kBondingDedicated);
    security_.AddTrustPending(address);
    return begun;
}

void CPairing::EndTrustOperation(const _BD_ADDR& address)
{
    security_.RemoveTrustPending(address);
    if (running_.erase(std::wstring(AddressText(address).GetString())) && running_.empty())
        security_.QXSEC_SetBondingMode(savedBondingMode_);
}

void CPairing::OnDeviceRemoved(CDevice* device)
{
    // a device still paged has its page cancelled by the removal, and one deleted while its link
    // was up is removed when that link has gone: no completion follows for either. One removed
    // with its link up goes on pairing, and its completion ends the pairing.
    if (device && (device->m_nState != DEVICESTATE_CONNECTED || device->m_bDeletePending) &&
        running_.count(std::wstring(AddressText(device->m_address).GetString())))
        EndTrustOperation(device->m_address);
}

CString CPairing::KeyboardCode()
{
    uint32_t random = 0;
    if (!frame_.SecureRandom(&random, sizeof random))
        return CString();
    CString code;
    code.Format(L"%07d", int(random % 1000000u + 1));
    return code;
}

void CPairing::OnCmdDeviceTrustDevice()
{
    CDevice* device = frame_.SelectedDevice();
    if (!device)
        return;
    const bool target = IsVoiceTarget(device);
    const bool flaggedTrusted = RefreshTrust(*device, host_);
    if (flaggedTrusted) {
        if (target) {
            frame_.VoiceAgentNotify(5, 1, 0);
            return;
        }
        if (security_.QXSEC_DeleteDeviceRecord(&device->m_address))
            device->m_dwFlags &= ~DWORD(DEVFLAG_TRUST_VALID);
        device->m_bAlwaysAllowFileTransfer = 0;
        return;
    }
    if (security_.QXSEC_IsDeviceTrusted(device->m_address)) {
        if (target) {
            frame_.VoiceAgentNotify(5, 1, 0);
        } else {
            security_.QXSEC_DeleteDeviceRecord(&device->m_address);
            device->m_dwFlags &= ~DWORD(DEVFLAG_TRUST_VALID);
        }
        return;
    }
    // the old bond goes only once the user confirmed: a refused reminder leaves it, and the
    // bonding mode, as they were
    CPrefQuaxMgrSettings* general = QXSettings().GetGeneralPage();
    if (general && general->m_bPairingReminder && !target) {
        const _BD_ADDR address = device->m_address;
        const ReminderAnswer answer = frame_.ShowReminder(ReminderKind::Pairing);
        general->m_bPairingReminder = answer.showAgain ? TRUE : FALSE;
        if (!answer.ok) {
            qxroles::RoleLog("%s User Cancelled Operation (nReturn %d) \n", "CMainFrame::OnCmdDeviceTrustDevice", 2);
            return;
        }
        // the device may have been deleted while the reminder was shown
        CQXDocumentModel* document = host_.Document();
        device = document ? document->FindDevice(address) : nullptr;
        if (!device)
            return;
    }
    const bool begun = BeginTrustOperation(device->m_address);
    if (security_.QXSEC_DeleteDeviceRecord(&device->m_address))
        device->m_dwFlags &= ~DWORD(DEVFLAG_TRUST_VALID);
    if (states_.Gap()) {
        const BtStatus status = states_.CreateLink(*device);
        if (status == BT_STATUS_SUCCESS) {
            security_.QXSEC_AuthenticateLink(0, device->m_address);
            return;
        }
        if (status == BT_STATUS_PENDING)
            return;
    }
    // no completion will come for a pairing that never started (one of the device already
    // running goes on)
    if (begun)
        EndTrustOperation(device->m_address);
    if (target)
        frame_.VoiceAgentNotify(5, 0, 0);
    else
        host_.RequestNotification(NotificationCode(IDS_PAIRING_FAILED, 5000), device->m_strDisplayName);
}

intptr_t CPairing::OnPinRequest(uintptr_t wParam, const _BD_ADDR* address)
{
    if (uint8_t(wParam) != 0 || !address)
        return 1;
    if (!host_.Document()) {
        qxroles::RoleLog("%s(Line %d) Exit No Doc \n", "CMainFrame::OnSecPinRequest", __LINE__);
        return 0;
    }
    CDevice* device = devices_.FindOrAddDevice(*address);
    if (!device)
        return 0;
    BondPrompt prompt;
    prompt.addressText = AddressText(*address);
    prompt.remoteName = device->m_strRemoteName;
    prompt.typeLabel = device->GetDeviceTypeText();
    BondAnswer answer;
    if (IsKeyboard(device->m_dwClassOfDevice)) {
        // the code goes to the stack first; the user then types it on the keyboard
        prompt.keyboard = true;
        prompt.passkey = KeyboardCode();
        security_.QXSEC_PinResponse(*address, std::wstring(prompt.passkey.GetString()), SEC_PIN_SAVE_TRUSTED);
        frame_.ShowBondDialog(prompt);
        return 0;
    }
    prompt.passkey = frame_.DefaultPin();
    CString voicePasskey;
    if (IsVoiceTarget(device, &voicePasskey)) {
        answer.ok = true;
        answer.passkey = voicePasskey;
        answer.saveTrusted = true;
    } else {
        answer = frame_.ShowBondDialog(prompt);
    }
    if (answer.ok) {
        security_.QXSEC_PinResponse(*address, std::wstring(answer.passkey.GetString()),
                                    answer.saveTrusted ? SEC_PIN_SAVE_TRUSTED : 0);
    } else {
        security_.QXSEC_PinResponse(*address, std::wstring(), 0);
        qxroles::RoleLog("%s Process Cancelled by user. \n", "CMainFrame::OnSecPinRequest");
    }
    return 0;
}

intptr_t CPairing::OnPairingComplete(uintptr_t wParam, const _BD_ADDR* address)
{
    if (!address || !host_.Document())
        return 0;
    CDevice* device = devices_.FindOrAddDevice(*address);
    if (!device)
        return 0;
    if (!security_.IsTrustPending(*address))
        devices_.PostTrustComplete(wParam, *address);
    frame_.CloseNumericDialog(device);
    return 0;
}

intptr_t CPairing::OnLinkAuthenticated(uintptr_t wParam, const _BD_ADDR* address)
{
    if (!address || !host_.Document())
        return 0;
    // a device the document does not hold only restores the bonding mode at completion
    devices_.PostTrustComplete(wParam, *address);
    return 0;
}

intptr_t CPairing::OnTrustOperationComplete(uintptr_t wParam, const _BD_ADDR* address)
{
    CQXDocumentModel* document = host_.Document();
    CDevice* device = address && document ? document->FindDevice(*address) : nullptr;
    if (!device) {
        // only a pairing started here puts the bonding mode back, and only the last one: one the
        // remote device started, or one of two, leaves the mode in use
        if (address)
            EndTrustOperation(*address);
        return 1;
    }
    const uint8_t status = uint8_t(wParam);
    const bool trusted = RefreshTrust(*device, host_);
    device->m_dwFlags &= ~DWORD(DEVFLAG_TRUST_VALID);
    const uint32_t text = status != 0 ? IDS_PAIRING_FAILED : trusted ? IDS_PAIRING_TRUSTED : IDS_PAIRING_SUCCEEDED;
    host_.RequestNotification(NotificationCode(text, 5000), device->m_strDisplayName);
    if (security_.IsTrustPending(*address)) {
        if (states_.Gap())
            CBtManagement::Instance().BTM_Disconnect(&device->m_address, device->LinkHandler(), 0);
    }
    EndTrustOperation(*address);
    // the snapshot's broadcast serves sent messages, a shell "delete device" among them: the
    // device is not read after it
    const bool voiceTarget = IsVoiceTarget(device);
    device = nullptr;
    frame_.NotifyShellStatus(6);
    host_.BroadcastDeviceSnapshot();
    if (voiceTarget) {
        frame_.ForgetVoicePairingTarget();
        frame_.VoiceAgentNotify(5, status == 0 ? 1 : 0, 1);
    }
    host_.SaveDocument();
    return 0;
}

intptr_t CPairing::OnNumericRequest(bool confirm, const _BtNumericReq* request)
{
    CQXDocumentModel* document = host_.Document();
    CDevice* device = request && document ? document->FindDevice(request->address) : nullptr;
    if (device)
        frame_.OpenNumericDialog(confirm, device, *request);
    return 0;
}
