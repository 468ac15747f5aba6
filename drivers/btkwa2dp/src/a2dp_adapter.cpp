// CA2dpAdapter: one per device node. It owns the link and the mixer cache, answers power
// changes, and installs the Topology and Wave subdevices; the Wave subdevice comes and goes
// with the Bluetooth link.

#include "a2dp_portcls.h"

#include <cstring>
#include <new>

namespace a2dp {

namespace {

constexpr ULONG kMaxSubdevices = 3;
constexpr ULONG kNtddiVista = 0x06000000;

class CA2dpAdapter final : public IA2dpAdapter,
                           public IAdapterPowerManagement,
                           public A2dpLinkInterface,
                           public CUnknownBase,
                           public IA2dpSubdeviceControl {
public:
    explicit CA2dpAdapter(PUNKNOWN outerUnknown) : CUnknownBase(outerUnknown) { ConstructLink(&link); }

    A2DP_DELEGATING_UNKNOWN

    // ---- IA2dpAdapter
    NTSTATUS STDMETHODCALLTYPE Initialize(PDEVICE_OBJECT device) override
    {
        deviceObject = device;
        powerState = PowerDeviceD0;
        a2dp::ResetMixerCache(&mixer);
        return BringUpLink(&link, reinterpret_cast<km::DeviceObject*>(device), this);
    }
    PDEVICE_OBJECT STDMETHODCALLTYPE DeviceObject() override { return deviceObject; }
    void STDMETHODCALLTYPE AttachWaveServiceGroup(PSERVICEGROUP group) override
    {
        if (waveServiceGroup)
            waveServiceGroup->Release();
        waveServiceGroup = group;
        if (group)
            group->AddRef();
    }
    PPORTWAVECYCLIC* STDMETHODCALLTYPE WavePortSlot() override { return &wavePort; }
    PPORTTOPOLOGY* STDMETHODCALLTYPE TopologyPortSlot() override { return &topologyPort; }
    LONG STDMETHODCALLTYPE IsMuted() override { return a2dp::IsMuted(&mixer); }
    void STDMETHODCALLTYPE WriteDeviceValueA(LONG value) override { deviceValueA = value; }
    LONG STDMETHODCALLTYPE ReadDeviceValueB() override { return deviceValueB; }
    void STDMETHODCALLTYPE WriteDeviceValueB(LONG value) override { deviceValueB = value; }
    LONG STDMETHODCALLTYPE ReadDeviceValueC() override { return deviceValueC; }
    void STDMETHODCALLTYPE WriteDeviceValueC(LONG value) override { deviceValueC = value; }
    LONG STDMETHODCALLTYPE ReadNodeMute(ULONG node) override { return a2dp::ReadNodeMute(&mixer, node); }
    void STDMETHODCALLTYPE WriteNodeMute(ULONG node, LONG value) override { a2dp::WriteNodeMute(&mixer, node, value); }
    ULONG STDMETHODCALLTYPE ReadMuxSource() override { return mixer.muxSource; }
    void STDMETHODCALLTYPE WriteMuxSource(ULONG value) override { mixer.muxSource = value; }
    LONG STDMETHODCALLTYPE ReadNodeVolume(ULONG node) override { return a2dp::ReadNodeVolume(&mixer, node); }
    void STDMETHODCALLTYPE WriteNodeVolume(ULONG node, ULONG channel, LONG value) override
    {
        a2dp::WriteNodeVolume(&mixer, node, channel, value);
    }
    void STDMETHODCALLTYPE ResetMixerCache() override { a2dp::ResetMixerCache(&mixer); }

    // ---- IAdapterPowerManagement
    void STDMETHODCALLTYPE PowerChangeState(POWER_STATE state) override
    {
        // read as a number: the caller's value need not be one of the enumeration's
        int32_t newState;
        std::memcpy(&newState, &state, sizeof newState);
        if (newState != int32_t(powerState) && newState >= int32_t(PowerDeviceD0) && newState <= int32_t(PowerDeviceD3))
            powerState = DEVICE_POWER_STATE(newState);
    }
    NTSTATUS STDMETHODCALLTYPE QueryPowerChangeState(POWER_STATE) override { return STATUS_SUCCESS; }
    NTSTATUS STDMETHODCALLTYPE QueryDeviceCapabilities(PDEVICE_CAPABILITIES) override { return STATUS_SUCCESS; }

    // ---- A2dpLinkInterface
    ULONG STDMETHODCALLTYPE LinkRole() override { return a2dp::LinkRole(&link); }
    NTSTATUS STDMETHODCALLTYPE OpenStream(const StreamFormat* format) override { return a2dp::OpenStream(&link, format); }
    NTSTATUS STDMETHODCALLTYPE GetStreamFormat(StreamFormat* format) override
    {
        return a2dp::GetStreamFormat(&link, format);
    }
    NTSTATUS STDMETHODCALLTYPE ReportStatus(const uint8_t* record) override { return a2dp::ReportStatus(&link, record); }
    NTSTATUS STDMETHODCALLTYPE ReopenStream() override { return a2dp::ReopenStream(&link); }
    NTSTATUS STDMETHODCALLTYPE StartStreaming() override { return a2dp::StartStreaming(&link); }
    NTSTATUS STDMETHODCALLTYPE SuspendStreaming() override { return a2dp::SuspendStreaming(&link); }
    NTSTATUS STDMETHODCALLTYPE CloseStream() override { return a2dp::CloseStream(&link); }
    ULONG STDMETHODCALLTYPE BounceBufferSize() override { return kBounceBufferSize; }
    void STDMETHODCALLTYPE GetPcmFraming(uint16_t* bytesPerFrame, uint16_t* framesPerPacket) override
    {
        a2dp::GetPcmFraming(&link, bytesPerFrame, framesPerPacket);
    }
    void STDMETHODCALLTYPE GetSbcFraming(uint16_t* frameLength, uint16_t* framesPerPacket) override
    {
        a2dp::GetSbcFraming(&link, frameLength, framesPerPacket);
    }
    NTSTATUS STDMETHODCALLTYPE SendPcm(const uint8_t* pcm, ULONG length, IA2dpStreamSink* sink) override
    {
        return SendPcmPacket(&link, pcm, length, sink);
    }
    void STDMETHODCALLTYPE AttachCaptureSink(IA2dpStreamSink* sink) override { a2dp::AttachCaptureSink(&link, sink); }
    void STDMETHODCALLTYPE Reserved() override {}
    ULONG STDMETHODCALLTYPE SbcBitRate() override { return a2dp::SbcBitRate(&link); }
    LONGLONG STDMETHODCALLTYPE FramesDuration(ULONG frames) override { return a2dp::FramesDuration(&link, frames); }
    CA2dpLink* STDMETHODCALLTYPE Link() override { return &link; }
    A2dpMixer* STDMETHODCALLTYPE Mixer() override { return &mixer; }

    // ---- IA2dpSubdeviceControl
    NTSTATUS InstallWaveSubdevice() override;
    NTSTATUS RemoveWaveSubdevice() override;
    bool ReferenceForStep() override { return NonDelegatingAddRefUnlessZero(); }
    void ReleaseStep() override { NonDelegatingRelease(); }

    DEVICE_POWER_STATE DevicePowerState() const { return powerState; }

protected:
    void* Lookup(REFIID id) override
    {
        if (SameId(id, kIidUnknown))
            return NonDelegating();
        if (SameId(id, kIidA2dpAdapter))
            return static_cast<IA2dpAdapter*>(this);
        if (SameId(id, kIidAdapterPowerManagement))
            return static_cast<IAdapterPowerManagement*>(this);
        if (SameId(id, kIidA2dpLinkInterface))
            return static_cast<A2dpLinkInterface*>(this);
        return nullptr;
    }
    void Destroy() override
    {
        // A Wave step still queued (a connection that came as the device went) finds the
        // control gone, and one that came after the count reached 0 gets no reference: neither
        // makes a port on an adapter going away. A step that holds a reference ends before
        // this runs (its reference is then the last one, given back by the event work item).
        DetachSubdeviceControl(&link);
        if (PPORTWAVECYCLIC wave = km::AtomicExchangePointer(&wavePort, static_cast<PPORTWAVECYCLIC>(nullptr)))
            wave->Release();
        if (PPORTTOPOLOGY topology = km::AtomicExchangePointer(&topologyPort, static_cast<PPORTTOPOLOGY>(nullptr)))
            topology->Release();
        if (waveServiceGroup)
            waveServiceGroup->Release();
        TearDownLink(&link);
        this->~CA2dpAdapter();
        km::FreePool(this);
    }

private:
    // the wave connection of the role: {from filter, from pin, to filter, to pin}, 0 = Wave
    struct WaveConnection {
        bool waveFirst;
        ULONG fromPin, toPin;
    };
    WaveConnection ConnectionOfRole()
    {
        return LinkRole() == stackbus::ProfA2dpSrc ? WaveConnection{true, 1, 0} : WaveConnection{false, 1, 1};
    }

    PPORTWAVECYCLIC wavePort = nullptr;
    PPORTTOPOLOGY topologyPort = nullptr;
    PSERVICEGROUP waveServiceGroup = nullptr;
    PDEVICE_OBJECT deviceObject = nullptr;
    DEVICE_POWER_STATE powerState = PowerDeviceUnspecified;
    A2dpMixer mixer{};
    LONG deviceValueA = 0, deviceValueB = 0, deviceValueC = 0;
    CA2dpLink link{};
};

void ReleaseHeldPort(PUNKNOWN miniport)
{
    IA2dpPortHolder* holder = nullptr;
    if (NT_SUCCESS(miniport->QueryInterface(kIidA2dpPortHolder, reinterpret_cast<PVOID*>(&holder)))) {
        holder->ReleasePort();
        holder->Release();
    }
}

// Installs one subdevice: a port of `portClass` with the miniport `create` makes, registered
// under `name`. The port's unknown comes back in `portUnknown` and its `portId` interface in
// `*portSlot`, each with a reference.
NTSTATUS InstallSubdevice(PDEVICE_OBJECT device, PIRP irp, const wchar_t* name, REFCLSID portClass,
                          MiniportConstructor create, PUNKNOWN adapter, REFIID portId, PVOID* portSlot,
                          PUNKNOWN* portUnknown)
{
    PPORT port = nullptr;
    NTSTATUS status = PcNewPort(&port, portClass);
    if (!NT_SUCCESS(status))
        return status;
    PUNKNOWN unregister = nullptr;
    status = port->QueryInterface(kIidUnregisterSubdevice, reinterpret_cast<PVOID*>(&unregister));
    if (NT_SUCCESS(status)) {
        unregister->Release();
        PUNKNOWN miniport = nullptr;
        status = create(&miniport, nullptr, NonPagedPool);
        if (NT_SUCCESS(status)) {
            status = port->Init(device, irp, miniport, adapter, nullptr);
            if (NT_SUCCESS(status)) {
                status = PcRegisterSubdevice(device, const_cast<PWSTR>(reinterpret_cast<PCWSTR>(name)), port);
                // refused (a device being removed): port class will never drop this port's
                // miniport, so the miniport lets go of the port here, or the two (and the
                // adapter the miniport holds) would keep each other
                if (!NT_SUCCESS(status))
                    ReleaseHeldPort(miniport);
            }
            miniport->Release();
        }
        if (NT_SUCCESS(status)) {
            PUNKNOWN known = nullptr;
            status = port->QueryInterface(kIidUnknown, reinterpret_cast<PVOID*>(&known));
            if (portUnknown)
                *portUnknown = known;
            else if (known)
                known->Release();
            if (NT_SUCCESS(status))
                status = port->QueryInterface(portId, portSlot);
        }
    }
    port->Release();
    return status;
}

// Runs with a reference on the adapter held (the start's, or the event work item's for the
// step), so the port's reference is never the one that brings the count back from 0.
NTSTATUS CA2dpAdapter::InstallWaveSubdevice()
{
    if (wavePort)
        return STATUS_SUCCESS;
    const ULONG role = LinkRole();
    MiniportConstructor create;
    if (role == stackbus::ProfA2dpSrc)
        create = CreateSourceWave;
    else if (role == stackbus::ProfA2dpSnk)
        create = CreateSinkWave;
    else
        return STATUS_INVALID_DEVICE_STATE;
    PUNKNOWN waveUnknown = nullptr;
    NTSTATUS status = InstallSubdevice(deviceObject, nullptr, L"Wave", kClsidPortWaveCyclic, create,
                                       static_cast<IA2dpAdapter*>(this), kIidPortWaveCyclic,
                                       reinterpret_cast<PVOID*>(&wavePort), &waveUnknown);
    if (NT_SUCCESS(status)) {
        const WaveConnection c = ConnectionOfRole();
        PUNKNOWN topology = topologyPort;
        status = c.waveFirst ? PcRegisterPhysicalConnection(deviceObject, waveUnknown, c.fromPin, topology, c.toPin)
                             : PcRegisterPhysicalConnection(deviceObject, topology, c.fromPin, waveUnknown, c.toPin);
    }
    if (waveUnknown)
        waveUnknown->Release();
    return status;
}

NTSTATUS CA2dpAdapter::RemoveWaveSubdevice()
{
    // nothing to remove (none installed, or the adapter has let it go): no wait for the sink
    if (!wavePort)
        return STATUS_SUCCESS;
    if (LinkRole() == stackbus::ProfA2dpSnk) {
        km::WaitForEvent(&link.sinkReady, 2000);
        km::SetEvent(&link.sinkReady);
    }
    PPORTWAVECYCLIC old = km::AtomicExchangePointer(&wavePort, static_cast<PPORTWAVECYCLIC>(nullptr));
    if (!old)
        return STATUS_SUCCESS;
    const WaveConnection c = ConnectionOfRole();
    PUNREGISTERPHYSICALCONNECTION connections = nullptr;
    if (topologyPort && NT_SUCCESS(topologyPort->QueryInterface(kIidUnregisterPhysicalConnection,
                                                                reinterpret_cast<PVOID*>(&connections)))) {
        PUNKNOWN topology = topologyPort;
        if (c.waveFirst)
            connections->UnregisterPhysicalConnection(deviceObject, old, c.fromPin, topology, c.toPin);
        else
            connections->UnregisterPhysicalConnection(deviceObject, topology, c.fromPin, old, c.toPin);
        connections->Release();
    }
    PUNREGISTERSUBDEVICE subdevice = nullptr;
    if (NT_SUCCESS(old->QueryInterface(kIidUnregisterSubdevice, reinterpret_cast<PVOID*>(&subdevice)))) {
        subdevice->UnregisterSubdevice(deviceObject, old);
        subdevice->Release();
    }
    old->Release();
    return STATUS_SUCCESS;
}

} // namespace

#ifndef KM_WDM
DEVICE_POWER_STATE AdapterPowerState(IAdapterPowerManagement* power)
{
    return static_cast<CA2dpAdapter*>(power)->DevicePowerState();
}
#endif

// ---- the shared unknown
CUnknownBase::CUnknownBase(PUNKNOWN outerUnknown) : outer(outerUnknown ? outerUnknown : &inner), references(0)
{
    inner.owner = this;
}

ULONG CUnknownBase::NonDelegatingAddRef()
{
    return ULONG(km::AtomicIncrement(reinterpret_cast<volatile int32_t*>(&references))); }

bool CUnknownBase::NonDelegatingAddRefUnlessZero()
{
    auto* count = reinterpret_cast<volatile int32_t*>(&references);
    for (int32_t seen = km::AtomicRead(count); seen != 0;) {
        const int32_t was = km::AtomicCompareExchange(count, seen + 1, seen);
        if (was == seen)
            return true;
        seen = was;
    }
    return false;
}

ULONG CUnknownBase::NonDelegatingRelease()
{
    const int32_t left = km::AtomicDecrement(reinterpret_cast<volatile int32_t*>(&references));
    if (left == 0)
        Destroy();
    return ULONG(left);
}

NTSTATUS CUnknownBase::NonDelegatingQueryInterface(REFIID id, PVOID* object)
{
    if (SameId(id, kIidA2dpStreamSink)) {
        IA2dpStreamSink* sink = StreamSink();
        *object = sink;
        if (!sink)
            return STATUS_INVALID_PARAMETER;
        sink->AddRef();
        return STATUS_SUCCESS;
    }
    void* table = Lookup(id);
    *object = table;
    if (!table)
        return STATUS_INVALID_PARAMETER;
    static_cast<IUnknown*>(table)->AddRef();
    return STATUS_SUCCESS;
}

bool SameId(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// ---- port-class entry points
NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath)
{
    return PcInitializeAdapterDriver(driver, registryPath, AddDevice);
}

NTSTATUS NTAPI AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo)
{
    return PcAddAdapterDevice(driver, pdo, StartDevice, kMaxSubdevices, 0);
}

NTSTATUS NTAPI StartDevice(PDEVICE_OBJECT device, PIRP irp, PRESOURCELIST)
{
    void* memory = km::AllocatePool(sizeof(CA2dpAdapter), kAdapterTag);
    if (!memory)
        return STATUS_INSUFFICIENT_RESOURCES;
    std::memset(memory, 0, sizeof(CA2dpAdapter));
    auto* adapter = new (memory) CA2dpAdapter(nullptr);
    PUNKNOWN unknown = adapter->Outer();
    unknown->AddRef();

    IA2dpAdapter* primary = nullptr;
    NTSTATUS status = unknown->QueryInterface(kIidA2dpAdapter, reinterpret_cast<PVOID*>(&primary));
    if (NT_SUCCESS(status)) {
        status = primary->Initialize(device);
        if (NT_SUCCESS(status))
            status = PcRegisterAdapterPowerManagement(unknown, device);
    }
    A2dpLinkInterface* link = nullptr;
    if (NT_SUCCESS(status))
        status = unknown->QueryInterface(kIidA2dpLinkInterface, reinterpret_cast<PVOID*>(&link));
    if (NT_SUCCESS(status)) {
        const ULONG role = link->LinkRole();
        if (role == stackbus::ProfA2dpSrc || role == stackbus::ProfA2dpSnk) {
            status = InstallSubdevice(device, irp, L"Topology", kClsidPortTopology,
                                      role == stackbus::ProfA2dpSrc ? CreateSourceTopology : CreateSinkTopology,
                                      unknown, kIidPortTopology, reinterpret_cast<PVOID*>(primary->TopologyPortSlot()),
                                      nullptr);
            if (NT_SUCCESS(status) && role == stackbus::ProfA2dpSrc && km::NtDdiVersionAvailable(kNtddiVista))
                status = static_cast<IA2dpSubdeviceControl*>(adapter)->InstallWaveSubdevice();
        } else {
            status = STATUS_INVALID_DEVICE_STATE;
        }
    }
    if (link)
        link->Release();
    if (primary)
        primary->Release();
    unknown->Release();
    return status;
}

} // namespace a2dp
