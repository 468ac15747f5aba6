// The port-class stand-in of the user-mode build: adapter devices, wave-cyclic and topology
// ports that initialise their miniports, subdevice and physical-connection registration with
// their unregistration, service groups and the power registration, plus the audio engine the
// tests drive streams with.

#include "kernel/portcls_testing.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

namespace {

bool Same(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

struct DeviceRecord {
    PCPFNSTARTDEVICE start = nullptr;
    std::vector<std::pair<std::wstring, PUNKNOWN>> subdevices;
    std::vector<pc::test::Connection> connections;
    IAdapterPowerManagement* power = nullptr;
};

std::mutex mutex;
std::map<PDEVICE_OBJECT, DeviceRecord> devices;    // by functional device
std::map<PDEVICE_OBJECT, PDEVICE_OBJECT> addedOn;  // pdo -> fdo
std::map<PUNKNOWN, unsigned> notifications;        // by port
std::function<void()> newPortHook;

// the record of an added device that is not removed, or null (under the mutex)
DeviceRecord* Known(PDEVICE_OBJECT device)
{
    auto it = devices.find(device);
    return it == devices.end() ? nullptr : &it->second;
}

class ServiceGroup final : public IServiceGroup {
public:
    NTSTATUS QueryInterface(REFIID id, PVOID* object) override
    {
        *object = Same(id, IID_IUnknown) ? this : nullptr;
        if (!*object)
            return STATUS_INVALID_PARAMETER;
        AddRef();
        return STATUS_SUCCESS;
    }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override
    {
        const ULONG left = --references;
        if (left == 0)
            delete this;
        return left;
    }

private:
    std::atomic<ULONG> references{1};
};

template <typename PortInterface, typename MiniportInterface>
class Port final : public PortInterface, public IUnregisterSubdevice, public IUnregisterPhysicalConnection {
public:
    Port(const GUID& portId, const GUID& miniportId) : portId(portId), miniportId(miniportId) {}

    NTSTATUS QueryInterface(REFIID id, PVOID* object)
    {
        if (Same(id, IID_IUnknown) || Same(id, portId))
            *object = static_cast<PortInterface*>(this);
        else if (Same(id, IID_IUnregisterSubdevice))
            *object = static_cast<IUnregisterSubdevice*>(this);
        else if (Same(id, IID_IUnregisterPhysicalConnection))
            *object = static_cast<IUnregisterPhysicalConnection*>(this);
        else
            *object = nullptr;
        if (!*object)
            return STATUS_INVALID_PARAMETER;
        AddRef();
        return STATUS_SUCCESS;
    }
    ULONG AddRef() { return ++references; }
    ULONG Release()
    {
        const ULONG left = --references;
        if (left == 0) {
            if (miniport)
                miniport->Release();
            delete this;
        }
        return left;
    }

    NTSTATUS Init(PDEVICE_OBJECT, PIRP, PUNKNOWN miniportUnknown, PUNKNOWN adapter, PRESOURCELIST resources)
    {
        MiniportInterface* m = nullptr;
        NTSTATUS status = miniportUnknown->QueryInterface(miniportId, reinterpret_cast<PVOID*>(&m));
        if (!NT_SUCCESS(status))
            return status;
        status = m->Init(adapter, resources, this);
        if (!NT_SUCCESS(status)) {
            m->Release();
            return status;
        }
        miniport = m;
        return STATUS_SUCCESS;
    }

    NTSTATUS UnregisterSubdevice(PDEVICE_OBJECT device, PUNKNOWN port)
    {
        PUNKNOWN found = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (DeviceRecord* record = Known(device)) {
                auto& list = record->subdevices;
                for (auto it = list.begin(); it != list.end(); ++it)
                    if (it->second == port) {
                        found = it->second;
                        list.erase(it);
                        break;
                    }
            }
        }
        if (!found)
            return STATUS_NOT_FOUND;
        DropMiniport();
        found->Release();
        return STATUS_SUCCESS;
    }
    NTSTATUS UnregisterPhysicalConnection(PDEVICE_OBJECT device, PUNKNOWN from, ULONG fromPin, PUNKNOWN to,
                                          ULONG toPin)
    {
        std::lock_guard<std::mutex> lock(mutex);
        DeviceRecord* record = Known(device);
        if (!record)
            return STATUS_NOT_FOUND;
        auto& list = record->connections;
        for (auto it = list.begin(); it != list.end(); ++it)
            if (it->from == from && it->fromPin == fromPin && it->to == to && it->toPin == toPin) {
                list.erase(it);
                return STATUS_SUCCESS;
            }
        return STATUS_NOT_FOUND;
    }

    // the wave port's notification, counted per port
    void Notify(PSERVICEGROUP)
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++notifications[static_cast<PortInterface*>(this)];
    }

    // the subdevice goes: its miniport with it (which breaks the miniport's hold on the
    // adapter that holds this port)
    void DropMiniport()
    {
        MiniportInterface* m = miniport;
        miniport = nullptr;
        if (m)
            m->Release();
    }

    MiniportInterface* miniport = nullptr;

private:
    std::atomic<ULONG> references{1};
    GUID portId;
    GUID miniportId;
};

using WaveCyclicPort = Port<IPortWaveCyclic, IMiniportWaveCyclic>;
using TopologyPort = Port<IPortTopology, IMiniportTopology>;

} // namespace

namespace {

// port class hands the Plug and Play requests it does not answer to the device below
NTSTATUS ForwardPnp(km::DeviceObject* device, km::Irp* irp)
{
    km::SkipCurrentLocation(irp);
    return km::CallDriver(km::LowerDevice(device), irp);
}

} // namespace

NTSTATUS PcInitializeAdapterDriver(PDRIVER_OBJECT driver, PUNICODE_STRING, PDRIVER_ADD_DEVICE addDevice)
{
    km::SetAddDevice(driver, addDevice);
    km::SetDispatch(driver, km::MajorPnp, ForwardPnp);
    return STATUS_SUCCESS;
}

NTSTATUS PcAddAdapterDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo, PCPFNSTARTDEVICE start, ULONG, ULONG)
{
    PDEVICE_OBJECT fdo = nullptr;
    const NTSTATUS status = km::CreateDevice(driver, 0, 0, pdo, &fdo);
    if (!NT_SUCCESS(status))
        return status;
    std::lock_guard<std::mutex> lock(mutex);
    devices[fdo].start = start;
    addedOn[pdo] = fdo;
    return STATUS_SUCCESS;
}

NTSTATUS PcNewPort(PPORT* port, REFCLSID portClass)
{
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(mutex);
        hook = newPortHook;
    }
    if (hook)
        hook();
    *port = nullptr;
    if (Same(portClass, CLSID_PortWaveCyclic))
        *port = new WaveCyclicPort(IID_IPortWaveCyclic, IID_IMiniportWaveCyclic);
    else if (Same(portClass, CLSID_PortTopology))
        *port = new TopologyPort(IID_IPortTopology, IID_IMiniportTopology);
    return *port ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
}

// a device removed (or never added) takes no registration
NTSTATUS PcRegisterSubdevice(PDEVICE_OBJECT device, PWSTR name, PUNKNOWN port)
{
    std::lock_guard<std::mutex> lock(mutex);
    DeviceRecord* record = Known(device);
    if (!record)
        return STATUS_INVALID_DEVICE_STATE;
    port->AddRef();
    record->subdevices.emplace_back(name, port);
    return STATUS_SUCCESS;
}

NTSTATUS PcRegisterPhysicalConnection(PDEVICE_OBJECT device, PUNKNOWN from, ULONG fromPin, PUNKNOWN to, ULONG toPin)
{
    std::lock_guard<std::mutex> lock(mutex);
    DeviceRecord* record = Known(device);
    if (!record)
        return STATUS_INVALID_DEVICE_STATE;
    record->connections.push_back({from, fromPin, to, toPin});
    return STATUS_SUCCESS;
}

NTSTATUS PcNewServiceGroup(PSERVICEGROUP* group, PUNKNOWN)
{
    *group = new ServiceGroup();
    return STATUS_SUCCESS;
}

NTSTATUS PcRegisterAdapterPowerManagement(PUNKNOWN unknown, PVOID device)
{
    IAdapterPowerManagement* power = nullptr;
    NTSTATUS status = unknown->QueryInterface(IID_IAdapterPowerManagement, reinterpret_cast<PVOID*>(&power));
    if (!NT_SUCCESS(status))
        return status;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (DeviceRecord* record = Known(static_cast<PDEVICE_OBJECT>(device))) {
            std::swap(record->power, power);
            status = STATUS_SUCCESS;
        } else {
            status = STATUS_INVALID_DEVICE_STATE;
        }
    }
    // the one replaced, or the one refused
    if (power)
        power->Release();
    return status;
}

namespace pc::test {

void Reset()
{
    std::lock_guard<std::mutex> lock(mutex);
    devices.clear();
    addedOn.clear();
    notifications.clear();
    newPortHook = nullptr;
}

void SetNewPortHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(mutex);
    newPortHook = std::move(hook);
}

PDEVICE_OBJECT AddedDevice(PDEVICE_OBJECT pdo)
{
    std::lock_guard<std::mutex> lock(mutex);
    auto it = addedOn.find(pdo);
    return it == addedOn.end() ? nullptr : it->second;
}

NTSTATUS StartDevice(PDEVICE_OBJECT fdo)
{
    PCPFNSTARTDEVICE start;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const DeviceRecord* record = Known(fdo);
        start = record ? record->start : nullptr;
    }
    return start ? start(fdo, nullptr, nullptr) : STATUS_INVALID_DEVICE_STATE;
}

void RemoveDevice(PDEVICE_OBJECT fdo)
{
    DeviceRecord record;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (const DeviceRecord* known = Known(fdo))
            record = *known;
        devices.erase(fdo);
        for (auto it = addedOn.begin(); it != addedOn.end();)
            it = it->second == fdo ? addedOn.erase(it) : std::next(it);
    }
    // the subdevices go in reverse order of registration, the adapter with its last reference
    for (auto it = record.subdevices.rbegin(); it != record.subdevices.rend(); ++it) {
        if (it->first == L"Wave")
            static_cast<WaveCyclicPort*>(static_cast<IPortWaveCyclic*>(it->second))->DropMiniport();
        else
            static_cast<TopologyPort*>(static_cast<IPortTopology*>(it->second))->DropMiniport();
        it->second->Release();
    }
    if (record.power)
        record.power->Release();
    km::DeleteDevice(fdo);
}

std::vector<std::wstring> Subdevices(PDEVICE_OBJECT fdo)
{
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::wstring> names;
    if (const DeviceRecord* record = Known(fdo))
        for (const auto& s : record->subdevices)
            names.push_back(s.first);
    return names;
}

PUNKNOWN Port(PDEVICE_OBJECT fdo, const std::wstring& name)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (const DeviceRecord* record = Known(fdo))
        for (const auto& s : record->subdevices)
            if (s.first == name)
                return s.second;
    return nullptr;
}

IMiniport* Miniport(PDEVICE_OBJECT fdo, const std::wstring& name)
{
    PUNKNOWN port = Port(fdo, name);
    if (!port)
        return nullptr;
    if (name == L"Wave")
        return static_cast<WaveCyclicPort*>(static_cast<IPortWaveCyclic*>(port))->miniport;
    return static_cast<TopologyPort*>(static_cast<IPortTopology*>(port))->miniport;
}

std::vector<Connection> Connections(PDEVICE_OBJECT fdo)
{
    std::lock_guard<std::mutex> lock(mutex);
    const DeviceRecord* record = Known(fdo);
    return record ? record->connections : std::vector<pc::test::Connection>();
}

IAdapterPowerManagement* PowerManagement(PDEVICE_OBJECT fdo)
{
    std::lock_guard<std::mutex> lock(mutex);
    const DeviceRecord* record = Known(fdo);
    return record ? record->power : nullptr;
}

unsigned Notifications(PUNKNOWN port)
{
    std::lock_guard<std::mutex> lock(mutex);
    return notifications[port];
}

std::vector<uint8_t> WaveFormat(uint32_t rate, uint16_t channels, uint16_t bits, bool dsound)
{
    static const GUID audio = {0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
    static const GUID pcm = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
    static const GUID waveFormatEx = {0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
    static const GUID directSound = {0x518590A2, 0xA184, 0x11D0, {0x85, 0x22, 0x00, 0xC0, 0x4F, 0xD9, 0xBA, 0xF3}};
    const size_t prefix = dsound ? 8 : 0;
    std::vector<uint8_t> f(sizeof(KSDATAFORMAT) + prefix + 18, 0);
    KSDATAFORMAT header{};
    header.FormatSize = ULONG(f.size());
    header.MajorFormat = audio;
    header.SubFormat = pcm;
    header.Specifier = dsound ? directSound : waveFormatEx;
    std::memcpy(f.data(), &header, sizeof header);
    uint8_t* w = f.data() + sizeof(KSDATAFORMAT) + prefix;
    const uint16_t blockAlign = uint16_t(channels * bits / 8);
    const uint32_t average = rate * blockAlign;
    const uint16_t tag = 1;
    std::memcpy(w, &tag, 2);
    std::memcpy(w + 2, &channels, 2);
    std::memcpy(w + 4, &rate, 4);
    std::memcpy(w + 8, &average, 4);
    std::memcpy(w + 12, &blockAlign, 2);
    std::memcpy(w + 14, &bits, 2);
    return f;
}

NTSTATUS AudioEngine::Open(bool capture, std::vector<uint8_t> format, ULONG pin)
{
    auto* miniport = static_cast<IMiniportWaveCyclic*>(Miniport(device, L"Wave"));
    if (!miniport)
        return STATUS_NOT_FOUND;
    return miniport->NewStream(&stream, nullptr, NonPagedPool, pin, capture,
                               reinterpret_cast<PKSDATAFORMAT>(format.data()), &dma, &group);
}

NTSTATUS AudioEngine::SetFormat(std::vector<uint8_t> format)
{
    return stream->SetFormat(reinterpret_cast<PKSDATAFORMAT>(format.data()));
}

ULONG AudioEngine::SetNotificationFreq(ULONG intervalMs, ULONG* framingSize)
{
    return stream->SetNotificationFreq(intervalMs, framingSize);
}

NTSTATUS AudioEngine::SetState(KSSTATE state) { return stream->SetState(state); }

void AudioEngine::Render(const void* pcm, ULONG bytes)
{
    std::vector<uint8_t> copy(static_cast<const uint8_t*>(pcm), static_cast<const uint8_t*>(pcm) + bytes);
    dma->CopyTo(dma->SystemAddress(), copy.data(), bytes);
}

void AudioEngine::Capture(void* pcm, ULONG bytes) { dma->CopyFrom(pcm, dma->SystemAddress(), bytes); }

ULONG AudioEngine::Position()
{
    ULONG position = 0;
    stream->GetPosition(&position);
    return position;
}

void AudioEngine::Close()
{
    if (group)
        group->Release();
    if (dma)
        dma->Release();
    if (stream)
        stream->Release();
    group = nullptr;
    dma = nullptr;
    stream = nullptr;
}

NTSTATUS AudioEngine::Property(const std::wstring& subdevice, ULONG node, const GUID& set, ULONG id, ULONG verb,
                               std::vector<uint8_t> instance, std::vector<uint8_t>* value, ULONG* valueSize)
{
    IMiniport* miniport = Miniport(device, subdevice);
    if (!miniport)
        return STATUS_NOT_FOUND;
    PPCFILTER_DESCRIPTOR description = nullptr;
    NTSTATUS status = miniport->GetDescription(&description);
    if (!NT_SUCCESS(status))
        return status;
    const PCAUTOMATION_TABLE* table = nullptr;
    if (node == PCFILTER_NODE)
        table = description->AutomationTable;
    else if (node < description->NodeCount)
        table = description->Nodes[node].AutomationTable;
    const PCPROPERTY_ITEM* item = nullptr;
    for (ULONG i = 0; table && i < table->PropertyCount; ++i)
        if (Same(*table->Properties[i].Set, set) && table->Properties[i].Id == id && (table->Properties[i].Flags & verb))
            item = &table->Properties[i];
    if (!item)
        return STATUS_NOT_FOUND;
    PCPROPERTY_REQUEST request{};
    request.MajorTarget = miniport;
    request.MinorTarget = stream;
    request.Node = node;
    request.PropertyItem = item;
    request.Verb = verb;
    request.InstanceSize = ULONG(instance.size());
    request.Instance = instance.empty() ? nullptr : instance.data();
    request.ValueSize = ULONG(value->size());
    request.Value = value->empty() ? nullptr : value->data();
    status = item->Handler(&request);
    *valueSize = request.ValueSize;
    return status;
}

NTSTATUS AudioEngine::Intersection(std::vector<uint8_t> range, ULONG outputLength, std::vector<uint8_t>* result,
                                   ULONG* resultLength)
{
    IMiniport* miniport = Miniport(device, L"Wave");
    if (!miniport)
        return STATUS_NOT_FOUND;
    result->assign(outputLength, 0);
    return miniport->DataRangeIntersection(0, reinterpret_cast<PKSDATARANGE>(range.data()), nullptr, outputLength,
                                           result->empty() ? nullptr : result->data(), resultLength);
}

} // namespace pc::test
