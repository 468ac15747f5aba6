/*
 * Fills the local device's service list from a fixed table of service classes, keeping the table's
 * order and leaving out those the caller does not offer. Entries already held are kept, so a
 * repeated call with the same answers adds nothing.
 */
#include "stack/local_services.h"

#include "qx_service.h"

namespace {

// 0x1101 stands twice because each pass over it makes one of two serial ports, told apart by name.
constexpr uint16_t kLocalClasses[] = {0x111F, 0x1112, 0x111E, 0x110C, 0x110E, 0x1126, 0x1101, 0x1101, 0x110A, 0x110B,
                                      0x1117, 0x1116, 0x1115, 0x1111, 0x111B, 0x1105, 0x1106, 0x1118, 0x1104};

} // namespace

void BuildLocalServiceList(CDevice& local, const std::function<bool(uint16_t)>& offers,
                           const std::function<CString(uint32_t)>& text, const std::function<CString(uint16_t)>& label)
{
    bool firstSerialPort = true;
    for (uint16_t serviceClass : kLocalClasses) {
        if (!offers(serviceClass))
            continue;
        CString name;
        switch (serviceClass) {
        case 0x1101:
            name = text(firstSerialPort ? 61338 : 61339);
            firstSerialPort = false;
            break;
        case 0x110C: name = text(61332); break;
        case 0x110E: name = text(50068); break;
        default: name = label(serviceClass); break;
        }
        bool held = false;
        for (POSITION p = local.m_services.GetHeadPosition(); p && !held;) {
            const CService* service = local.m_services.GetNext(p);
            // The class alone identifies an entry, except that a 0x1101 must match by name too;
            // otherwise the port named by text 61339 would count as held once 61338 is in.
            held = service->m_wServiceClass == serviceClass && (serviceClass != 0x1101 || service->m_strName == name);
        }
        if (held)
            continue;
        CService* service = new CService(serviceClass, name, name, _BD_ADDR{});
        service->m_bEnabled = 0;
        service->m_bConnected = 0;
        if (!local.AddService(service))
            delete service;
    }
}
