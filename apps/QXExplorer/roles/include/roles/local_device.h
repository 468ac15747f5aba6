#pragma once
// The local radio as the main program sees it: name, class of device and address from the
// settings and the radio, and the deferred set-up operations retried while the stack is busy.

#include "roles/bt_management.h"
#include "roles/owner_messages.h"

#include <atomic>
#include <mutex>
#include <string>

// The minor class bits of this computer: 12 with a battery, 4 without, 0 when unknown.
uint32_t GetComputerMinorClass();

class CQXLocalDeviceInfo : public CQXClientCallback {
public:
    enum : uint32_t {
        kScanConnected = 0x1,
        kScanNotConnected = 0x2,
        kExtendedInquiry = 0x4,
        kPageScanType = 0x8,      // HCI Write Page Scan Type (0x0C47)
        kInquiryScanType = 0x10,  // HCI Write Inquiry Scan Type (0x0C43)
        kRadioMaker = 0x20,
        kAllOperations = 0x3F,
    };

    explicit CQXLocalDeviceInfo(qxroles::OwnerWindow owner);
    ~CQXLocalDeviceInfo() override;

    bool Initialize(bool registerHandler);
    void DoOutstandingOperations();
    // Sets the stack's scan modes again from the "allow discovery" switch.
    void ApplyScanModes();
    void QXClientCallback(const BtEvent* event) override;

    uint32_t ClassOfDevice() const { return classOfDevice_; }
    qxroles::OwnerWindow Owner() const { return owner_; }
    uint32_t Outstanding();
    std::wstring AddressTextValue();

private:
    BtStatus RunOperation(uint32_t bit);

    qxroles::OwnerWindow owner_;
    std::wstring localName_;
    std::wstring addressText_;
    uint32_t classOfDevice_;
    _BD_ADDR localAddress_{};
    std::mutex outstandingLock_;  // the set and the address text: GUI thread and CallbackThread
    uint32_t outstanding_ = 0;
    _BtHandler handler_{};
};
