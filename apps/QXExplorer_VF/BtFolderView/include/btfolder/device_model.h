#pragma once
// The folder's own mirror of the devices, the local adapter and their services as the main
// program last reported them. Rebuilt from every device snapshot and never stored: the
// records are serialisable classes whose serialisation writes and reads nothing.

#include "btfolder/text_source.h"

#include <afx.h>

#include <cstdint>
#include <memory>
#include <mutex>

namespace btfolder {

// The main program's device states, as its snapshots carry them.
enum : int32_t {
    DEVICESTATE_INIT = 0,
    DEVICESTATE_IDLE = 1,
    DEVICESTATE_INRANGE = 2,
    DEVICESTATE_LINK_ESTABLISHMENT = 3,
    DEVICESTATE_CONNECTED = 4,
    DEVICESTATE_DISCONNECT = 5,
    DEVICESTATE_DISCONNECTED = 6,
};

constexpr uint32_t kMajorClassMask = 0x1F00;

class CService : public CObject {
    DECLARE_SERIAL(CService)
public:
    CService() = default;
    // The view's own copy of a service it works on across snapshots.
    CService(const uint8_t address[6], uint16_t serviceClass, const CString& serviceName, const CString& typeText);
    void Serialize(CArchive&) override {}

    uint16_t serviceClass = 0;
    CString serviceName;
    CString typeText;
    uint8_t address[6] = {};
    uint8_t connected = 0;
    CString addressText;
    CString remoteDeviceName;
    uint8_t enabled = 1;
};

class CDevice : public CObject {
    DECLARE_SERIAL(CDevice)
public:
    CDevice() = default;
    ~CDevice() override;
    void Serialize(CArchive&) override {}

    const CString& GetName() const { return name; }
    const CString& GetAddressText() const { return addressText; }
    const uint8_t* GetAddress() const { return address; }
    uint32_t GetClassOfDevice() const { return classOfDevice; }
    void SetClassOfDevice(uint32_t value) { classOfDevice = value; }
    uint32_t GetMajorClass() const { return classOfDevice & kMajorClassMask; }
    void AddClassBits(uint32_t bits) { classOfDevice |= bits; }
    int32_t GetState() const { return linkState; }
    void SetState(int32_t state) { linkState = state; }
    bool IsState(int32_t state) const { return linkState == state; }
    const wchar_t* GetStateName() const;
    bool IsLocalAdapter() const;

    POSITION GetFirstServicePosition() const { return services.GetHeadPosition(); }
    CService* GetNextService(POSITION& pos) const { return services.GetNext(pos); }
    // False when a service of the same class and type text is there: the caller keeps it.
    bool AddService(CService* service);
    bool HasService(const CService* service) const;
    // An empty text, or the audio sink class, matches the first service of the class.
    CService* FindService(uint16_t serviceClass, const CString& typeText) const;

    CString name;
    CString addressText;
    uint8_t address[6] = {};
    uint32_t classOfDevice = 0;
    uint8_t connected = 0;
    uint8_t trusted = 0;
    int32_t linkState = DEVICESTATE_IDLE;
    CTypedPtrList<CObList, CService*> services;
};

// A copy of the service's fields, for a user that needs it across snapshots.
std::unique_ptr<CService> CopyOf(const CService& service);
// A copy of the device's own fields, without its services.
std::unique_ptr<CDevice> CopyWithoutServices(const CDevice& device);

class CQXExplorerDoc {
public:
    CQXExplorerDoc() = default;
    virtual void RemoveAllDevices();
    virtual ~CQXExplorerDoc();

    // True: the map owns the device. False: the caller keeps it (and deletes it).
    bool AddDevice(CDevice* device);
    CDevice* GetDevice(const CString& key) const;
    // One step of the iteration; start with nullptr, stop when the result is nullptr.
    POSITION GetNextDevice(POSITION position, CString& key, CDevice*& device) const;
    size_t GetCount() const;

    // The texts by which two device items sort (empty for an unknown key).
    CString GetItemDeviceName(const CString& key) const;
    CString GetItemDeviceType(const CString& key, const TextSource& texts) const;
    CString GetItemDeviceStatus(const CString& key, const TextSource& texts) const;

private:
    CQXExplorerDoc(const CQXExplorerDoc&) = delete;
    CQXExplorerDoc& operator=(const CQXExplorerDoc&) = delete;

    // the class library's critical section on Windows; a mutex keeps the model platform-free
    mutable std::recursive_mutex lock_;
    CTypedPtrMap<CMapStringToOb, CString, CDevice*> devices_;
};

} // namespace btfolder
