#pragma once
// The device-discovery role: inquiries, remote names, ACL links, and the management-entity
// events turned into registered messages for the main frame.

#include "roles/bt_management.h"
#include "roles/owner_messages.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

// What the role needs of a remote device.
struct QXDeviceInfo {
    _BD_ADDR address{};
    BtPageScanInfo pageScan{};
    uint32_t word = 0;  // the word that follows the page-scan fields
    _BtHandler* linkHandler = nullptr;
};

// A name request; posted to the owner with the result, which then owns it.
struct _BtOutstandingNameRequest {
    _BD_ADDR address{};
    uint8_t psRepMode = 0;
    uint8_t psMode = 0;
    uint16_t clockOffset = 0;
    uint32_t word = 0;
    std::wstring addressText;
    std::wstring name;
    _MeCommandToken token{};
    qxroles::OwnerWindow owner = 0;
    // the request's number (never 0): a result names the request it answers
    uint32_t request = 0;
    // a cancel of the request was sent
    bool cancelled = false;
};

class CQXGenericAccessProfile : public CQXClientCallback {
public:
    enum : uint32_t { kIdle = 0, kInquiryRunning = 3, kCancelRequested = 4 };

    explicit CQXGenericAccessProfile(qxroles::OwnerWindow owner);
    ~CQXGenericAccessProfile() override;
    // The registration's status (the main frame gives the role up on failure).
    BtStatus RegisterStatus() const { return registered_; }

    BtStatus GAP_Inquiry();
    bool GAP_CancelInquiry();
    // The number of the request that will answer the device's name, 0 when the stack refused it:
    // one still outstanding for the device is joined, unless its cancel was sent.
    uint32_t DiscoverDeviceName(const QXDeviceInfo& device);
    uint32_t NameDiscovery(const _BtOutstandingNameRequest& block);
    void GAP_NameDiscoveryCancel();
    BtStatus CreateLink(const QXDeviceInfo& device);
    void QXClientCallback(const BtEvent* event) override;
    void GAP_UnInitialize();

    uint32_t InquiryState() const;
    static size_t OutstandingNames();

    static void RemoteNameRequestComplete(const BtEvent* event);

private:
    qxroles::OwnerWindow owner_;
    _BtHandler handler_{};
    // Inquiries are numbered as the stack accepts them; the stack reports their ends in that
    // order, one each, so an end ends the oldest inquiry not yet ended, never a newer one.
    mutable std::mutex inquiryLock_;
    uint32_t inquiriesStarted_ = 0;
    uint32_t inquiriesEnded_ = 0;
    uint32_t cancelledInquiry_ = 0; // the number whose cancel the stack is carrying out
    uint32_t InquiryStateLocked() const;
    void InquiryEnded();
    BtStatus registered_ = BT_STATUS_FAILED;
};

namespace qxroles {
// "%02X:%02X:%02X:%02X:%02X:%02X", byte 5 first.
std::wstring AddressText(const _BD_ADDR& address);
} // namespace qxroles
