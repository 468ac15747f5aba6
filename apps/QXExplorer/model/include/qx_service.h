#pragma once
// A service of a remote device (or of the local adapter), as the document keeps it.

#include <afx.h>

#include "bt_types.h"

class CService : public CObject {
    DECLARE_SERIAL(CService)
public:
    CService();
    CService(WORD serviceClass, const CString& typeLabel, const CString& name, const _BD_ADDR& address);
    ~CService() override;

    void Serialize(CArchive& ar) override;

    // "Connected" or "Disconnected"; a connected HID service adds ", " and its battery text.
    const CString& GetStatusText();

    WORD m_wServiceClass = 0;
    CString m_strTypeLabel;
    CString m_strName;
    CString m_strResourceName;
    _BD_ADDR m_address{};
    BYTE m_bConnected = 0;
    BYTE m_bDefaultHeadset = 0;
    CString m_strStatusText;
    CString m_strAddress;
    DWORD m_nBatteryStatus = 0;
    CString m_strBatteryText;
    CString m_strConnectionText[2];
    DWORD m_dwReserved = 0;
    DWORD m_nTransferResultId = 0;
    CString m_strText;
    BYTE m_bEnabled = 1;
    // Set while a device owns the service (not archived): a service is owned once.
    bool m_bAdopted = false;
};

// The address as the device map keys it: "XX:XX:XX:XX:XX:XX", most significant byte first.
CString AddressText(const _BD_ADDR& address);

// The profile type of a service's class (0 HID ... 23 any other).
int ServiceClassToProfileType(const CService* service);
int ServiceClassToProfileType(uint16_t serviceClass);
