/*
 * Builds a list of a setup class's started devices by handing each one to the derived class's
 * AddEntry.
 */
#include "device/device_lists.h"

CDeviceList::CDeviceList(const std::wstring& setupClass, const std::wstring& enumerator)
    : m_setupClass(setupClass), m_enumerator(enumerator)
{
}

int CDeviceList::Fill()
{
    std::vector<devenv::DeviceNode> devices;
    uint32_t error = 0;
    if (!devenv::Environment().SetupClassDevices(m_setupClass, devices, error))
        return 2;
    for (const auto& device : devices)
        if (device.started)
            AddEntry(device);
    return 0;
}

// Filled in this constructor because AddEntry is still pure virtual while the base constructor
// runs.
CBtkwDeviceList::CBtkwDeviceList() : CDeviceList(devenv::kAdapterSetupClass) { Fill(); }

void CBtkwDeviceList::AddEntry(const devenv::DeviceNode&) { m_entries.push_back(std::make_unique<CDeviceListEntryBase>()); }
