/*
 * Holds the devices the folder shows, each owning a list of its services, in a map keyed by
 * address text. A device enters through AddDevice, which either takes the object over or merges a
 * little of it into the one already stored; the lookups and the GetItem functions then read it by
 * key. The map is guarded by a recursive mutex, because AddDevice calls GetDevice while it already
 * holds the lock. Deleting a device deletes its services, and deleting the document deletes its
 * devices.
 */
#include "btfolder/device_model.h"

#include "btfolder/item_ids.h"
#include "btfolder/resource_ids.h"
#include "device_type_strings.h"

#include <cstring>

namespace btfolder {

IMPLEMENT_SERIAL(CService, CObject, 1)
IMPLEMENT_SERIAL(CDevice, CObject, 0)

CService::CService(const uint8_t deviceAddress[6], uint16_t cls, const CString& name, const CString& type)
    : serviceClass(cls), serviceName(name), typeText(type)
{
    std::memcpy(address, deviceAddress, sizeof address);
    addressText = FormatAddressText(address).c_str();
}

// The constructor derives the address text from the bytes; it is then replaced by the source's own
// text, so the copy matches even where the two differ.
std::unique_ptr<CService> CopyOf(const CService& service)
{
    auto copy = std::make_unique<CService>(service.address, service.serviceClass, service.serviceName, service.typeText);
    copy->connected = service.connected;
    copy->addressText = service.addressText;
    copy->remoteDeviceName = service.remoteDeviceName;
    copy->enabled = service.enabled;
    return copy;
}

// The service list of the copy stays empty: a device deletes the services in its list, so sharing
// the pointers would free them twice.
std::unique_ptr<CDevice> CopyWithoutServices(const CDevice& device)
{
    auto copy = std::make_unique<CDevice>();
    copy->name = device.name;
    copy->addressText = device.addressText;
    std::memcpy(copy->address, device.address, sizeof copy->address);
    copy->classOfDevice = device.classOfDevice;
    copy->connected = device.connected;
    copy->trusted = device.trusted;
    copy->linkState = device.linkState;
    return copy;
}

CDevice::~CDevice()
{
    for (POSITION pos = services.GetHeadPosition(); pos;)
        delete services.GetNext(pos);
    services.RemoveAll();
}

const wchar_t* CDevice::GetStateName() const
{
    static const wchar_t* const kNames[] = {L"Init",      L"Idel",       L"Inrange",     L"Link establishment",
                                            L"Connected", L"Disconnect", L"DisConnected"};
    // State 2 gives "Inrange"; a negative state or one from 7 up gives "Unknow" instead of reading
    // past the table.
    return linkState >= 0 && linkState < 7 ? kNames[linkState] : L"Unknow";
}

// The local adapter is the device whose six address bytes are all zero; a single nonzero byte
// makes it a remote one.
bool CDevice::IsLocalAdapter() const
{
    for (uint8_t b : address)
        if (b)
            return false;
    return true;
}

bool CDevice::HasService(const CService* service) const
{
    for (POSITION pos = services.GetHeadPosition(); pos;) {
        const CService* s = services.GetNext(pos);
        // Two services are the same when class and type text agree; name and connection state play
        // no part.
        if (s->serviceClass == service->serviceClass && s->typeText == service->typeText)
            return true;
    }
    return false;
}

// True means the list now owns the service. On false, for null or a duplicate, the caller still
// owns it.
bool CDevice::AddService(CService* service)
{
    if (!service || HasService(service))
        return false;
    services.AddTail(service);
    return true;
}

CService* CDevice::FindService(uint16_t serviceClass, const CString& typeText) const
{
    // An empty text matches on the class alone, and class 0x110B ignores the text even when one is
    // given. The first match in list order wins.
    const bool anyText = typeText.IsEmpty() || serviceClass == 0x110B;
    for (POSITION pos = services.GetHeadPosition(); pos;) {
        CService* s = services.GetNext(pos);
        if (s->serviceClass == serviceClass && (anyText || s->typeText == typeText))
            return s;
    }
    return nullptr;
}

CQXExplorerDoc::~CQXExplorerDoc() { CQXExplorerDoc::RemoveAllDevices(); }

void CQXExplorerDoc::RemoveAllDevices()
{
    // The lock spans both the deletes and RemoveAll, since in between the map still holds pointers
    // to deleted devices.
    std::lock_guard<std::recursive_mutex> guard(lock_);
    for (POSITION pos = devices_.GetStartPosition(); pos;) {
        CString key;
        CDevice* device = nullptr;
        devices_.GetNextAssoc(pos, key, device);
        delete device;
    }
    devices_.RemoveAll();
}

// Returns true when the map took the device over. On false the caller keeps it, even though parts
// of it may have been merged into the stored one.
bool CQXExplorerDoc::AddDevice(CDevice* device)
{
    if (!device)
        return false;
    // A class without major bits gets all of them set, before the comparison with the stored class
    // below.
    if (!(device->classOfDevice & kMajorClassMask))
        device->classOfDevice |= kMajorClassMask;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // A known device keeps its object, name and services. Its class changes only when the major
    // class differs, and its state becomes in range unless it is connected.
    if (CDevice* stored = GetDevice(device->addressText)) {
        if (stored->GetMajorClass() != device->GetMajorClass())
            stored->classOfDevice = device->classOfDevice;
        if (stored->linkState != DEVICESTATE_CONNECTED)
            stored->linkState = DEVICESTATE_INRANGE;
        return false;
    }
    if (device->linkState != DEVICESTATE_CONNECTED)
        device->linkState = DEVICESTATE_INRANGE;
    devices_.SetAt(device->addressText, device);
    return true;
}

CDevice* CQXExplorerDoc::GetDevice(const CString& key) const
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    CDevice* device = nullptr;
    return devices_.Lookup(key, device) ? device : nullptr;
}

// A null position starts the walk. Null comes back with the last entry too, so test the device,
// not the position, before using the result; passing that null in again starts over.
POSITION CQXExplorerDoc::GetNextDevice(POSITION position, CString& key, CDevice*& device) const
{
    key.Empty();
    device = nullptr;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!position)
        position = devices_.GetStartPosition();
    if (!position)
        return nullptr;
    devices_.GetNextAssoc(position, key, device);
    return position;
}

size_t CQXExplorerDoc::GetCount() const
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return size_t(devices_.GetCount());
}

CString CQXExplorerDoc::GetItemDeviceName(const CString& key) const
{
    const CDevice* device = GetDevice(key);
    return device ? device->name : CString();
}

CString CQXExplorerDoc::GetItemDeviceType(const CString& key, const TextSource& texts) const
{
    const CDevice* device = GetDevice(key);
    return device ? CString(texts.Text(devclass::DeviceTypeStringId(device->classOfDevice)).c_str()) : CString();
}

CString CQXExplorerDoc::GetItemDeviceStatus(const CString& key, const TextSource& texts) const
{
    const CDevice* device = GetDevice(key);
    if (!device)
        return CString();
    // Pairing shows only while there is no connection: a trusted device in state connected falls
    // through to "Connected".
    if (device->trusted && device->linkState != DEVICESTATE_CONNECTED)
        return texts.Text(IDS_PAIRED).c_str();
    return device->GetStateName();
}

} // namespace btfolder
