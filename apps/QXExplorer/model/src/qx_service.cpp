#include "qx_service.h"

#include "btcoreapi/bt_util.h"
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
    return ServiceClassToProfileType(uint16_t(service ? service->m_wServiceClass : 0));
}

int ServiceClassToProfileType(uint16_t serviceClass)
{
    struct Row {
        uint16_t serviceClass;
        int type;
    };
    static const Row rows[] = {
        {0x1101, 2},  {0x1103, 3}, {0x1108, 13}, {0x110A, 4},  {0x110B, 5},  {0x110C, 6},  {0x110E, 22}, {0x1111, 16},
        {0x1115, 8},  {0x1116, 10}, {0x1117, 9}, {0x111E, 13}, {0x111F, 12}, {0x1124, 0},  {0x1126, 11},
    };
    for (const Row& row : rows)
        if (row.serviceClass == serviceClass)
            return row.type;
    return 23;
}
