#include "roles/generic_access.h"

#include "roles/role_log.h"
#include "text_convert.h"

#include <cstdio>
#include <cstring>

namespace {

enum : uint32_t { kGeneralInquiryAccessCode = 0x9E8B33 };
enum : uint16_t { kRemoteNameRequestCancel = 0x041A };

// The outstanding name requests of the program, by address text.
std::mutex nameLock;
std::map<std::wstring, std::unique_ptr<_BtOutstandingNameRequest>> outstanding;
// Cancelled requests that a new request for their device took the place of, by token: their
// results are still posted, as their own.
std::map<const _MeCommandToken*, std::unique_ptr<_BtOutstandingNameRequest>> displaced;
uint32_t lastRequest = 0;
// Requests given up at tear-down whose token the stack still holds: the library writes the
// result into the token before the callback, so a token lives until its result came.
std::map<const _MeCommandToken*, std::unique_ptr<_BtOutstandingNameRequest>> retired;

_BD_ADDR RemoteAddress(const BtEvent* event)
{
    // the remote-device handle is the event's first data word
    uint32_t remote = 0;
    std::memcpy(&remote, event->data, sizeof remote);
    _BD_ADDR address{};
    BTME_GetBdAddr(remote, &address);
    return address;
}

void SendLinkMessage(qxroles::OwnerWindow owner, regmsg::Id message, uintptr_t wParam, const BtEvent* event)
{
    const _BD_ADDR address = RemoteAddress(event);
    qxroles::SendToOwner(owner, message, wParam, &address, sizeof address);
}

} // namespace

std::wstring qxroles::AddressText(const _BD_ADDR& a)
{
    wchar_t text[18];
    std::swprintf(text, 18, L"%02X:%02X:%02X:%02X:%02X:%02X", a.addr[5], a.addr[4], a.addr[3],
                  a.addr[2], a.addr[1], a.addr[0]);
    return text;
}

CQXGenericAccessProfile::CQXGenericAccessProfile(qxroles::OwnerWindow owner) : owner_(owner)
{
    handler_.eventMask = 0xFFFFFFFFu;
    registered_ = CBtManagement::Instance().RegisterHandler(&handler_, this);
}

CQXGenericAccessProfile::~CQXGenericAccessProfile()
{
    try {
        GAP_UnInitialize();
    } catch (...) {
    }
}

void CQXGenericAccessProfile::GAP_UnInitialize()
{
    // waits for an event inside the object, whose sent message the frame may answer with a
    // name request: no lock of this file is held meanwhile
    CBtManagement::Instance().UnregisterHandler(&handler_);
    std::lock_guard<std::mutex> names(nameLock);
    qxroles::RoleLog("%s ENTER \n", "CQXGenericAccessProfile::GAP_UnInitialize");
    for (auto& entry : outstanding) {
        const _MeCommandToken* token = &entry.second->token;
        retired[token] = std::move(entry.second);
    }
    outstanding.clear();
    for (auto& entry : displaced)
        retired[entry.first] = std::move(entry.second);
    displaced.clear();
    qxroles::RoleLog("%s EXIT \n", "CQXGenericAccessProfile::GAP_UnInitialize");
}

uint32_t CQXGenericAccessProfile::InquiryStateLocked() const
{
    if (inquiriesEnded_ == inquiriesStarted_)
        return kIdle;
    return cancelledInquiry_ == inquiriesStarted_ ? kCancelRequested : kInquiryRunning;
}

uint32_t CQXGenericAccessProfile::InquiryState() const
{
    std::lock_guard<std::mutex> lock(inquiryLock_);
    return InquiryStateLocked();
}

BtStatus CQXGenericAccessProfile::GAP_Inquiry()
{
    std::lock_guard<std::recursive_mutex> guard(CBtManagement::Instance().StackCallLock());
    const BtStatus status = BTME_Inquiry(kGeneralInquiryAccessCode, 8, 0);
    if (status == BT_STATUS_SUCCESS || status == BT_STATUS_PENDING) {
        std::lock_guard<std::mutex> lock(inquiryLock_);
        ++inquiriesStarted_;
    }
    return status;
}

bool CQXGenericAccessProfile::GAP_CancelInquiry()
{
    uint32_t number = 0;
    {
        std::lock_guard<std::mutex> lock(inquiryLock_);
        if (InquiryStateLocked() == kIdle)
            return false;
        number = inquiriesStarted_;
    }
    std::lock_guard<std::recursive_mutex> guard(CBtManagement::Instance().StackCallLock());
    const BtStatus status = BTME_CancelInquiry();
    std::lock_guard<std::mutex> lock(inquiryLock_);
    if (status == BT_STATUS_SUCCESS) {
        // nothing runs at the radio: every inquiry up to this one is over
        if (inquiriesEnded_ < number)
            inquiriesEnded_ = number;
        return true;
    }
    if (status == BT_STATUS_PENDING || status == BT_STATUS_IN_PROGRESS) {
        cancelledInquiry_ = number;
        return true;
    }
    return false;
}

void CQXGenericAccessProfile::InquiryEnded()
{
    std::lock_guard<std::mutex> lock(inquiryLock_);
    if (inquiriesEnded_ != inquiriesStarted_)
        ++inquiriesEnded_;
}

uint32_t CQXGenericAccessProfile::DiscoverDeviceName(const QXDeviceInfo& device)
{
    _BtOutstandingNameRequest block;
    block.address = device.address;
    block.psRepMode = device.pageScan.psRepMode;
    block.psMode = device.pageScan.psMode;
    block.clockOffset = device.pageScan.clockOffset;
    block.word = device.word;
    return NameDiscovery(block);
}

uint32_t CQXGenericAccessProfile::NameDiscovery(const _BtOutstandingNameRequest& block)
{
    qxroles::RoleLog("%s ENTER\n", "CQXGenericAccessProfile::NameDiscovery");
    std::lock_guard<std::mutex> names(nameLock);
    auto record = std::make_unique<_BtOutstandingNameRequest>();
    record->address = block.address;
    record->psRepMode = block.psRepMode;
    record->psMode = block.psMode;
    record->clockOffset = block.clockOffset;
    record->word = block.word;
    record->addressText = qxroles::AddressText(block.address);
    record->token.remoteAddr = block.address;
    record->token.psRepMode = block.psRepMode;
    record->token.psMode = block.psMode;
    record->token.clockOffset = block.clockOffset;
    uint32_t answer = 0;
    const auto live = outstanding.find(record->addressText);
    if (live != outstanding.end() && !live->second->cancelled) {
        answer = live->second->request;
    } else {
        record->token.callback = &CQXGenericAccessProfile::RemoteNameRequestComplete;
        record->owner = owner_;
        record->request = ++lastRequest ? lastRequest : ++lastRequest;
        BtStatus status;
        {
            std::lock_guard<std::recursive_mutex> guard(CBtManagement::Instance().StackCallLock());
            status = BTME_GetRemoteDeviceName(&record->token);
        }
        if (status == BT_STATUS_PENDING) {
            answer = record->request;
            // a request whose cancel is under way fails: the new one never takes its result
            const std::wstring key = record->addressText;
            auto& slot = outstanding[key];
            if (slot)
                displaced[&slot->token] = std::move(slot);
            slot = std::move(record);
        }
    }
    qxroles::RoleLog("%s EXIT\n", "CQXGenericAccessProfile::NameDiscovery");
    return answer;
}

void CQXGenericAccessProfile::RemoteNameRequestComplete(const BtEvent* event)
{
    qxroles::RoleLog("%s(Event(%s), Error(%s)) \n", "RemoteNameRequestComplete", qxroles::EventName(event->eType).c_str(),
                     qxroles::ErrorText(event->errCode).c_str());
    if (event->eType != BTEVENT_NAME_RESULT)
        return;
    _MeCommandToken* token = nullptr;
    std::memcpy(&token, event->data, sizeof token);
    if (!token)
        return;
    const std::wstring key = qxroles::AddressText(token->remoteAddr);
    std::lock_guard<std::mutex> names(nameLock);
    std::unique_ptr<_BtOutstandingNameRequest> record;
    auto found = outstanding.find(key);
    if (found != outstanding.end() && &found->second->token == token) {
        record = std::move(found->second);
        outstanding.erase(found);
    } else if (auto old = displaced.find(token); old != displaced.end()) {
        record = std::move(old->second);
        displaced.erase(old);
    } else {
        retired.erase(token);
        return;
    }
    // the token's name lives in the library's event buffer: read it now
    if (event->errCode == BEC_NO_ERROR && token->name)
        record->name = text::Utf8ToWide(
            std::string_view(reinterpret_cast<const char*>(token->name), token->psRepMode));
    const qxroles::OwnerWindow owner = record->owner;
    qxroles::PostToOwner(owner, regmsg::Id::WM_GAP_NAME_DISCOVERY_RESULT, event->errCode,
                         std::make_unique<qxroles::Posted<_BtOutstandingNameRequest>>(*record));
    qxroles::RoleLog("%s EXIT \n", "RemoteNameRequestComplete");
}

void CQXGenericAccessProfile::GAP_NameDiscoveryCancel()
{
    qxroles::RoleLog("%s ENTER\n", "CQXGenericAccessProfile::GAP_NameDiscoveryCancel");
    std::lock_guard<std::mutex> names(nameLock);
    for (const auto& entry : outstanding) {
        if (entry.second->cancelled)
            continue;
        entry.second->cancelled = true;
        std::lock_guard<std::recursive_mutex> guard(CBtManagement::Instance().StackCallLock());
        _MeCommandToken* token =
            CBtManagement::NewHciToken(kRemoteNameRequestCancel, entry.second->address.addr, sizeof(_BD_ADDR));
        if (BTME_SendHciCommandSync(token) != BT_STATUS_PENDING)
            CBtManagement::FreeHciToken(token);
    }
    qxroles::RoleLog("%s EXIT\n", "CQXGenericAccessProfile::GAP_NameDiscoveryCancel");
}

BtStatus CQXGenericAccessProfile::CreateLink(const QXDeviceInfo& device)
{
    return CBtManagement::Instance().CreateLink(device.linkHandler, &device.address, &device.pageScan);
}

size_t CQXGenericAccessProfile::OutstandingNames()
{
    std::lock_guard<std::mutex> names(nameLock);
    return outstanding.size();
}

void CQXGenericAccessProfile::QXClientCallback(const BtEvent* event)
{
    qxroles::RoleLog("%s(Event(%s), Error(%s)) \n", "CQXGenericAccessProfile::QXClientCallback",
                     qxroles::EventName(event->eType).c_str(), qxroles::ErrorText(event->errCode).c_str());
    const uintptr_t error = event->errCode;
    switch (event->eType) {
    case BTEVENT_INQUIRY_RESULT: {
        uint8_t copy[BT_EVENT_DATA_SIZE];
        std::memcpy(copy, event->data, sizeof copy);
        qxroles::SendToOwner(owner_, regmsg::Id::WM_GAP_INQUIRY_RESULT, error, copy, sizeof copy);
        break;
    }
    case BTEVENT_INQUIRY_COMPLETE:
        InquiryEnded();
        qxroles::PostToOwner(owner_, regmsg::Id::WM_GAP_DISCOVERY_COMPLETE, error, nullptr);
        break;
    case BTEVENT_INQUIRY_CANCELED:
        InquiryEnded();
        qxroles::PostToOwner(owner_, regmsg::Id::WM_GAP_DISCOVERY_CANCELLED, error, nullptr);
        break;
    case BTEVENT_LINK_CONNECT_IND:
        SendLinkMessage(owner_, regmsg::Id::WM_LINK_ACLCONNECTION_COMPLETE, 0x20000 + error, event);
        break;
    case BTEVENT_LINK_CONNECT_CNF:
        SendLinkMessage(owner_, regmsg::Id::WM_LINK_ACLCONNECTION_COMPLETE, 0x10000 + error, event);
        break;
    case BTEVENT_SCO_CONNECT_IND:
        SendLinkMessage(owner_, regmsg::Id::WM_LINK_SCOCONNECTION_COMPLETE, 0x20000 + error, event);
        break;
    case BTEVENT_SCO_CONNECT_CNF:
        SendLinkMessage(owner_, regmsg::Id::WM_LINK_SCOCONNECTION_COMPLETE, 0x10000 + error, event);
        break;
    case BTEVENT_LINK_DISCONNECT:
        SendLinkMessage(owner_, regmsg::Id::WM_LINK_ACLDISCONNECTED,
                        (uintptr_t(event->data[BTEVDATA_VALUE]) << 16) + error, event);
        break;
    case BTEVENT_PAIRING_ADDRESS: {
        _BD_ADDR address{};
        std::memcpy(address.addr, event->data, sizeof address.addr);
        qxroles::PostToOwner(owner_, regmsg::Id::WM_SEC_PAIRING_COMPLETE, error,
                             std::make_unique<qxroles::Posted<_BD_ADDR>>(address));
        break;
    }
    case BTEVENT_COMMAND_COMPLETE:
        qxroles::RoleLog("%s BTEVENT_COMMAND_COMPLETE %d\n", "CQXGenericAccessProfile::QXClientCallback",
                         int(event->eType));
        break;
    default:
        break;
    }
}
