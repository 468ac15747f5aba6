#include "qx_service.h"

#include "bt_util.h"
#include "qx_texts.h"

IMPLEMENT_SERIAL(CService, CObject, 1)

CString AddressText(const _BD_ADDR& address)
{
    bt_wchar buffer[BDADDR_TEXT_CHARS] = {};
    bdaddr_ntow(&address, buffer);
    CString text;
    for (const bt_wchar* c = buffer; *c; ++c)
        text += wchar_t(*c);
    return text;
}

CService::CService() : m_strBatteryText(QXLoadString(IDS_BATTERY_OK)) {}

CService::CService(WORD serviceClass, const CString& typeLabel, const CString& name, const _BD_ADDR& address)
    : m_wServiceClass(serviceClass), m_strTypeLabel(typeLabel), m_strName(name), m_address(address),
      m_strAddress(AddressText(address)), m_strBatteryText(QXLoadString(IDS_BATTERY_OK))
{
}

CService::~CService() = default;

void CService::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << m_wServiceClass << m_strTypeLabel << m_strName;
        ar.Write(m_address.addr, 6);
        ar << BYTE(m_bDefaultHeadset ? 1 : 0);
    } else {
        ar >> m_wServiceClass >> m_strTypeLabel >> m_strName;
        if (ar.Read(m_address.addr, 6) != 6)
            AfxThrowArchiveException(CArchiveException::endOfFile);
        BYTE mark = 0;
        ar >> mark;
        m_bDefaultHeadset = mark ? 1 : 0;
        m_strAddress = AddressText(m_address);
    }
}

const CString& CService::GetStatusText()
{
    m_strStatusText = QXLoadString(m_bConnected ? IDS_CONNECTED : IDS_DISCONNECTED);
    if (m_bConnected && ServiceClassToProfileType(this) == 0)
        m_strStatusText += L", " + m_strBatteryText;
    return m_strStatusText;
}

int ServiceClassToProfileType(const CService* service)
{
    switch (service ? service->m_wServiceClass : 0) {
    case 0x1101: return 2;
    case 0x1103: return 3;
    case 0x1108: return 13;
    case 0x110A: return 4;
    case 0x110B: return 5;
    case 0x110C: return 6;
    case 0x110E: return 22;
    case 0x1111: return 16;
    case 0x1115: return 8;
    case 0x1116: return 10;
    case 0x1117: return 9;
    case 0x111E: return 13;
    case 0x111F: return 12;
    case 0x1124: return 0;
    case 0x1126: return 11;
    default: return 23;
    }
}
