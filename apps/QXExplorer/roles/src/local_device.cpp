/*
 * Brings the local radio to the wanted name, class, address text and scan modes. Initialize marks
 * every operation as outstanding, DoOutstandingOperations takes the bits one by one to
 * RunOperation, and an operation the stack is too busy for gets its bit back. QXClientCallback
 * runs the loop again on later stack events, which is how delayed operations get their next try.
 * outstandingLock_ guards the bits and the address text, while direct stack calls run under the
 * registry's stack call lock.
 */
#include "roles/local_device.h"

#include "roles/generic_access.h"
#include "roles/role_log.h"
#include "roles/role_settings.h"

#include <cstring>
#include <cwctype>

namespace {

enum : uint16_t {
    kWriteInquiryScanType = 0x0C43,
    kWritePageScanType = 0x0C47,
    kRadioMakerQuery = 0xFC09,
};
enum : uint8_t { kScanModePageOnly = 2, kScanModeBoth = 3, kInterlacedScan = 1, kExtendedInquiryFeature = 48, kExtendedInquiryMode = 2 };
enum : uint32_t { kMajorClassComputer = 0x100, kEventType23 = 23 };

const uint8_t kRadioMakerParms[] = {0x2B, 0x1B, 0x10};

bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix)
{
    size_t i = 0;
    // The length is tested before the character is read, so a text shorter than the prefix is
    // simply no match.
    for (; prefix[i]; ++i)
        if (i >= text.size() || std::towupper(text[i]) != std::towupper(prefix[i]))
            return false;
    return true;
}

} // namespace

uint32_t GetComputerMinorClass()
{
    switch (qxroles::QueryBattery()) {
    case qxroles::BatteryState::Present:
        return 12;
    case qxroles::BatteryState::None:
        return 4;
    default:
        return 0;
    }
}

// The class is a sum: 0x100 + 12 = 0x10C with a battery, 0x100 + 4 = 0x104 without one, and 0x100
// when the battery state is unknown.
CQXLocalDeviceInfo::CQXLocalDeviceInfo(qxroles::OwnerWindow owner)
    : owner_(owner), classOfDevice_(kMajorClassComputer + GetComputerMinorClass())
{
    handler_.eventMask = 0xFFFFFFFFu;
}

CQXLocalDeviceInfo::~CQXLocalDeviceInfo()
{
    // An exception that left a destructor would end the program, so a failed unregistration is
    // swallowed.
    try {
        CBtManagement::Instance().UnregisterHandler(&handler_);
    } catch (...) {
    }
}

bool CQXLocalDeviceInfo::Initialize(bool registerHandler)
{
    CBtManagement& registry = CBtManagement::Instance();
    // Registration comes first, so that a failure returns before the radio or the outstanding bits
    // are touched.
    if (registerHandler && registry.RegisterHandler(&handler_, this) != BT_STATUS_SUCCESS)
        return false;
    {
        std::lock_guard<std::mutex> guard(outstandingLock_);
        outstanding_ = kAllOperations;
    }
    qxroles::RoleSettings* settings = qxroles::Settings();
    registry.SetLocalDeviceName(settings ? settings->LocalName() : std::wstring());
    {
        std::lock_guard<std::recursive_mutex> guard(registry.StackCallLock());
        BTME_SetClassOfDevice(settings ? settings->ClassOfDevice() : 0);
    }
    std::wstring text;
    {
        std::lock_guard<std::recursive_mutex> guard(registry.StackCallLock());
        BTME_ReadLocalBdAddr(&localAddress_);
        text = qxroles::AddressText(localAddress_);
    }
    {
        // The address text must be stored before the outstanding operations run: the radio maker
        // operation compares its prefix, and an empty text would drop that operation for good.
        std::lock_guard<std::mutex> guard(outstandingLock_);
        addressText_ = text;
    }
    if (settings)
        settings->SetAddressText(text);
    DoOutstandingOperations();
    return true;
}

uint32_t CQXLocalDeviceInfo::Outstanding()
{
    std::lock_guard<std::mutex> guard(outstandingLock_);
    return outstanding_;
}

std::wstring CQXLocalDeviceInfo::AddressTextValue()
{
    std::lock_guard<std::mutex> guard(outstandingLock_);
    return addressText_;
}

// The result decides the fate of the bit: in progress or busy means another try, anything else
// means done. An operation that does not apply therefore answers success. The discovery switch is
// read on each run, so a retry follows its present setting.
BtStatus CQXLocalDeviceInfo::RunOperation(uint32_t bit)
{
    CBtManagement& registry = CBtManagement::Instance();
    std::lock_guard<std::recursive_mutex> guard(registry.StackCallLock());
    const BtAccessModeInfo zero{};
    // the stack keeps these modes and applies them again on its own (after a rename, a link's
    // end): they follow the user's switch, or the radio turns findable behind the page's back
    qxroles::RoleSettings* settings = qxroles::Settings();
    const uint8_t scan = settings && !settings->AllowDiscovery() ? kScanModePageOnly : kScanModeBoth;
    switch (bit) {
    case kScanConnected:
        return BTME_SetAccessibleModeC(scan, &zero);
    case kScanNotConnected:
        return BTME_SetAccessibleModeNC(scan, &zero);
    case kExtendedInquiry:
        if (!BTME_CheckRadioFeature(kExtendedInquiryFeature))
            return BT_STATUS_SUCCESS;  // dropped
        return BTME_SetInquiryMode(kExtendedInquiryMode);
    case kInquiryScanType: {
        const uint8_t interlaced = kInterlacedScan;
        return registry.SendHciCommand(kWriteInquiryScanType, &interlaced, 1, nullptr);
    }
    case kPageScanType: {
        const uint8_t interlaced = kInterlacedScan;
        return registry.SendHciCommand(kWritePageScanType, &interlaced, 1, nullptr);
    }
    case kRadioMaker:
        // AddressTextValue takes outstandingLock_, which is not recursive, so RunOperation must be
        // called without that lock held.
        if (!StartsWithNoCase(AddressTextValue(), L"00:11:67") && !StartsWithNoCase(AddressTextValue(), L"00:15:83"))
            return BT_STATUS_SUCCESS;  // dropped
        return registry.SendHciCommand(kRadioMakerQuery, kRadioMakerParms, sizeof kRadioMakerParms, &handler_);
    default:
        return BT_STATUS_SUCCESS;
    }
}

void CQXLocalDeviceInfo::ApplyScanModes()
{
    {
        std::lock_guard<std::mutex> guard(outstandingLock_);
        outstanding_ |= kScanConnected | kScanNotConnected;
    }
    DoOutstandingOperations();
}

void CQXLocalDeviceInfo::DoOutstandingOperations()
{
    // The walk doubles the bit from kScanConnected to kRadioMaker, so each operation has to be a
    // single bit within that range.
    for (uint32_t bit = kScanConnected; bit <= kRadioMaker; bit <<= 1) {
        // the bit is taken before its operation runs, so that a run started meanwhile on
        // another thread (a completion on CallbackThread) does not run it a second time
        {
            std::lock_guard<std::mutex> guard(outstandingLock_);
            if (!(outstanding_ & bit))
                continue;
            outstanding_ &= ~bit;
        }
        const BtStatus status = RunOperation(bit);
        // The loop has already moved on to higher bits, so an operation put back here waits for
        // the next event or the next ApplyScanModes. Other failures are not repeated.
        if (status == BT_STATUS_IN_PROGRESS || status == BT_STATUS_BUSY) {
            qxroles::RoleLog("%s(Line %d) Operation %x is being delayed till later\n",
                             "CQXLocalDeviceInfo::DoOutstandingOperations", 223, unsigned(bit));
            std::lock_guard<std::mutex> guard(outstandingLock_);
            outstanding_ |= bit;
        }
    }
}

void CQXLocalDeviceInfo::QXClientCallback(const BtEvent* event)
{
    if (event->eType == BTEVENT_ACCESSIBLE_CHANGE || event->eType == kEventType23) {
        DoOutstandingOperations();
    } else if (event->eType == BTEVENT_COMMAND_COMPLETE) {
        _MeCommandToken* token = nullptr;
        // The event's data holds the bytes of a pointer to the token, not the token itself, and
        // copying them out makes no demand on their alignment.
        std::memcpy(&token, event->data, sizeof token);
        if (token && token->hciOpcode == kRadioMakerQuery && token->completionByte2 == 23 && token->completionWord == 0)
            qxroles::RoleLog("%s(Line %d) ISSC radio manufacturer detected\n",
                             "CQXLocalDeviceInfo::SetRadioManufacturer", __LINE__);
        // Every command completion retries the delayed operations, not just that of the radio
        // maker query.
        DoOutstandingOperations();
    }
}
