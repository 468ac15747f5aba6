#include "qx_device.h"

#include "btcoreapi/app_debug.h"
#include "btcoreapi/bt_me.h"
#include "bt_records.h"
#include "byte_layout.h"
#include "device_type_strings.h"
#include "qx_settings.h"
#include "qx_texts.h"

#include <cstdio>
#include <cstring>

IMPLEMENT_SERIAL(CDevice, CObject, 0)

namespace {

TrustQuery g_trustQuery = nullptr;
ShellTextLoader g_shellTexts = nullptr;

} // namespace

void SetTrustQuery(TrustQuery query) { g_trustQuery = query; }
void SetShellTextLoader(ShellTextLoader loader) { g_shellTexts = loader; }

CDevice::CDevice() { m_handler.callback = &CDevice::BtDeviceCallback; }

CDevice::CDevice(const _BD_ADDR& address, const CString& name) : CDevice()
{
    m_address = address;
    m_strAddress = AddressText(address);
    m_strRemoteName = name;
    m_strDisplayName = name.IsEmpty() ? m_strAddress : name;
    MirrorToken();
}

CDevice::CDevice(const BYTE* inquiryResult) : CDevice()
{
    std::memcpy(m_address.addr, inquiryResult + INQ_ADDRESS, 6);
    m_psRepMode = inquiryResult[INQ_PS_REP_MODE];
    m_psMode = inquiryResult[INQ_PS_MODE];
    m_clockOffset = bytes::ReadLE16(inquiryResult + INQ_CLOCK_OFFSET);
    m_dwClassOfDevice = bytes::ReadLE32(inquiryResult + INQ_CLASS_OF_DEVICE);
    m_strAddress = AddressText(m_address);
    m_strDisplayName = m_strAddress;
    MirrorToken();
}

CDevice::~CDevice()
{
    // whatever removed the device, the stack must not call its handler once it is freed
    WithdrawLinkHandler();
    while (!m_services.IsEmpty())
        delete m_services.RemoveHead();
}

_BtHandler* CDevice::LinkHandler()
{
    m_handlerGiven = true;
    return &m_handler;
}

void CDevice::WithdrawLinkHandler()
{
    if (!m_handlerGiven)
        return;
    m_handlerGiven = false;
    BTME_CancelCreateLink(&m_handler, &m_address);
}

void CDevice::MirrorToken()
{
    m_nameToken.remoteAddr = m_address;
    m_nameToken.psRepMode = m_psRepMode;
    m_nameToken.psMode = m_psMode;
    m_nameToken.clockOffset = m_clockOffset;
}

void CDevice::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << m_strAddress << m_dwClassOfDevice << m_strRemoteName << m_clockOffset << m_psMode << m_psRepMode;
        ar.Write(m_address.addr, 6);
        ar << BYTE(0) << m_strExtra << m_bAlwaysAllowFileTransfer << DWORD(m_dwFlags & ~DWORD(DEVFLAG_CONNECTED));
        m_services.Serialize(ar);
        return;
    }
    ar >> m_strAddress >> m_dwClassOfDevice >> m_strRemoteName >> m_clockOffset >> m_psMode >> m_psRepMode;
    if (ar.Read(m_address.addr, 6) != 6)
        AfxThrowArchiveException(CArchiveException::endOfFile);
    BYTE reserved = 0;
    ar >> reserved >> m_strExtra >> m_bAlwaysAllowFileTransfer >> m_dwFlags;
    m_strDisplayName = m_strRemoteName.IsEmpty() ? m_strAddress : m_strRemoteName;
    MirrorToken();
    m_nState = DEVICESTATE_IDLE;
    // Objects of another class in the list are an archive error, never a service; so is a
    // service that a device owns already (this one or another).
    const DWORD_PTR count = ar.ReadCount();
    for (DWORD_PTR i = 0; i < count; ++i) {
        CService* service = nullptr;
        ar >> service;
        if (!service)
            continue;
        if (service->m_bAdopted)
            AfxThrowArchiveException(CArchiveException::badIndex);
        service->m_bAdopted = true;
        m_services.AddTail(service);
    }
}

CService* CDevice::FindService(WORD serviceClass, const CString& name) const
{
    for (POSITION pos = m_services.GetHeadPosition(); pos;) {
        CService* service = m_services.GetNext(pos);
        if (service->m_wServiceClass != serviceClass)
            continue;
        if (name.IsEmpty() || serviceClass == 0x110B || service->m_strName == name)
            return service;
    }
    return nullptr;
}

CService* CDevice::MergeTarget(const CService& newService) const
{
    for (POSITION pos = m_services.GetHeadPosition(); pos;) {
        CService* service = m_services.GetNext(pos);
        if (service->m_wServiceClass != newService.m_wServiceClass)
            continue;
        // serial ports are told apart by their names
        if (newService.m_wServiceClass == 0x1101 && service->m_strName != newService.m_strName)
            continue;
        return service;
    }
    return nullptr;
}

BOOL CDevice::MergeService(CService* newService)
{
    CService* into = MergeTarget(*newService);
    if (!into)
        return FALSE;
    into->m_strName = newService->m_strName;
    return TRUE;
}

BOOL CDevice::AddService(CService* service)
{
    if (MergeService(service))
        return FALSE;
    service->m_bAdopted = true;
    m_services.AddTail(service);
    return TRUE;
}

BOOL CDevice::IsTrusted()
{
    if (!(m_dwFlags & DEVFLAG_TRUST_VALID)) {
        const BOOL trusted = g_trustQuery ? g_trustQuery(m_address) : FALSE;
        m_dwFlags = (m_dwFlags & ~DWORD(DEVFLAG_TRUSTED)) | (trusted ? DWORD(DEVFLAG_TRUSTED) : DWORD(0)) | DEVFLAG_TRUST_VALID;
    }
    return (m_dwFlags & DEVFLAG_TRUSTED) ? TRUE : FALSE;
}

const CString& CDevice::GetStatusText()
{
    m_strStatusText = QXLoadString((m_dwFlags & DEVFLAG_CONNECTED) ? IDS_CONNECTED
                                   : (m_dwFlags & DEVFLAG_IN_RANGE) ? IDS_IN_RANGE
                                                                   : IDS_DISCONNECTED);
    return m_strStatusText;
}

BOOL CDevice::PassesViewFilter()
{
    const bool connected = (m_dwFlags & DEVFLAG_CONNECTED) != 0;
    const bool inRange = (m_dwFlags & DEVFLAG_IN_RANGE) != 0;
    switch (QXSettings().GetDeviceFilter()) {
    case 0: return connected || inRange;
    case 2: return TRUE;
    default: return connected || inRange || IsTrusted();
    }
}

BOOL CDevice::MatchesMajorClass(DWORD major) const
{
    if (major == 0)
        return TRUE;
    DWORD own = m_dwClassOfDevice & 0x1F00;
    if (own < 0x100 || own > 0x600)
        own = 0x1F00;
    return own == major;
}

UINT DeviceTypeTextId(DWORD classOfDevice)
{
    return devclass::DeviceTypeStringId(classOfDevice);
}

CString CDevice::GetDeviceTypeText() const
{
    CString text;
    if (g_shellTexts && g_shellTexts(DeviceTypeTextId(m_dwClassOfDevice), text))
        return text;
#ifdef _WIN32
    AppDebugTraceA("[QXVFPlugIn]%lx\n", (unsigned long)::GetLastError());
#else
    AppDebugTraceA("[QXVFPlugIn]%x\n", 0u);
#endif
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08x", unsigned(m_dwClassOfDevice));
    return CString(buffer);
}

void CDevice::BtDeviceCallback(const BtEvent* event)
{
    AppDebugTraceA("%s (Line %d) Event %x\n", "CDevice::BtDeviceCallback", __LINE__, event ? unsigned(event->eType) : 0u);
}
