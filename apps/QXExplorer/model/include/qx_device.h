#pragma once
// A remote device the document knows, with its services.

#include <afx.h>

#include "bt_types.h"
#include "qx_service.h"

enum DEVICESTATE : DWORD {
    DEVICESTATE_INIT = 0,
    DEVICESTATE_IDLE = 1,
    DEVICESTATE_INRANGE = 2,
    DEVICESTATE_DISCONNECTED = 6,
};

// Bits of CDevice::m_dwFlags.
enum : DWORD {
    DEVFLAG_CONNECTED = 0x01,
    DEVFLAG_IN_RANGE = 0x02,
    DEVFLAG_TRUSTED = 0x08,
    DEVFLAG_TRUST_VALID = 0x10,
};

class CDevice : public CObject {
    DECLARE_SERIAL(CDevice)
public:
    CDevice();
    CDevice(const _BD_ADDR& address, const CString& name);
    // From the 260-byte inquiry result record.
    explicit CDevice(const BYTE* inquiryResult);
    ~CDevice() override;

    void Serialize(CArchive& ar) override;

    CService* FindService(WORD serviceClass, const CString& name) const;
    // The service a new one of its class folds into (a serial port only into one of its
    // name); null when it is a service of its own.
    CService* MergeTarget(const CService& service) const;
    // Folds the new service into that one, which takes its name; the new one stays the caller's.
    BOOL MergeService(CService* service);
    BOOL AddService(CService* service);
    BOOL IsTrusted();
    const CString& GetStatusText();
    BOOL PassesViewFilter();
    BOOL MatchesMajorClass(DWORD major) const;
    // The device-type text of the class of device from the shell language library.
    CString GetDeviceTypeText() const;
    static void BtDeviceCallback(const BtEvent* event);
    // The handler to give the stack for this device's links (a page, a disconnect): the stack
    // may call it back until the device is freed, which withdraws it first.
    _BtHandler* LinkHandler();
    // The handler withdrawn from the stack (a page cancelled): when the device leaves the
    // document, and at the latest when it is freed; waits out a callback inside it.
    void WithdrawLinkHandler();

    BYTE m_bDeletePending = 0;
    _BtHandler m_handler{};
    _MeCommandToken m_nameToken{};
    CString m_strAddress;
    DWORD m_dwClassOfDevice = 0;
    CString m_strRemoteName;
    BYTE m_psRepMode = 0;
    BYTE m_psMode = 0;
    WORD m_clockOffset = 0;
    _BD_ADDR m_address{};
    CString m_strExtra;
    DWORD m_bAlwaysAllowFileTransfer = 0;
    // set by the folder-creation prompt's "Always allow for this device"
    DWORD m_bAlwaysAllowCreateFolder = 0;
    DWORD m_dwReserved[3] = {};
    DWORD m_dwFlags = 0;
    CString m_strActivityCaption;
    CString m_strDisplayName;
    CString m_strStatusText;
    DWORD m_nState = DEVICESTATE_IDLE;
    CTypedPtrList<CObList, CService*> m_services;

private:
    void MirrorToken();

    bool m_handlerGiven = false;
};

// Asks the security role whether an address is trusted (CDevice::IsTrusted); the main program
// installs the role's query, a test its fake. Without one no device is trusted.
using TrustQuery = BOOL (*)(const _BD_ADDR& address);
void SetTrustQuery(TrustQuery query);

// The string id of a class of device's type text (masked to 0x1FFC), 120 for any other.
UINT DeviceTypeTextId(DWORD classOfDevice);
// Loads a string of the shell language library; false when no library is loaded.
using ShellTextLoader = bool (*)(UINT id, CString& text);
void SetShellTextLoader(ShellTextLoader loader);
