#pragma once
// Lists of the started device nodes of a device setup class; start-up asks whether a Bluetooth
// adapter is present through CBtkwDeviceList.

#include "devenv/device_env.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CDeviceListEntryBase {
public:
    virtual ~CDeviceListEntryBase() = default;
    std::wstring m_text[4];
};

class CDeviceList {
public:
    // `enumerator` is none (empty) for every list of the program.
    explicit CDeviceList(const std::wstring& setupClass, const std::wstring& enumerator = L"");
    virtual ~CDeviceList() = default;
    CDeviceList(const CDeviceList&) = delete;
    CDeviceList& operator=(const CDeviceList&) = delete;

    // Gives every present device whose node is started to AddEntry; 0, or 2 when the device
    // set cannot be built or read.
    int Fill();
    virtual void AddEntry(const devenv::DeviceNode& device) = 0;

    size_t GetCount() const { return m_entries.size(); }

protected:
    std::wstring m_setupClass;
    std::wstring m_enumerator;
    std::vector<std::unique_ptr<CDeviceListEntryBase>> m_entries;
    uint32_t m_value = 0;
};

// The started Bluetooth adapters; filled when constructed.
class CBtkwDeviceList : public CDeviceList {
public:
    CBtkwDeviceList();
    void AddEntry(const devenv::DeviceNode& device) override;
};
