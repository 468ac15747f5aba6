// The wave miniports CA2dpSourceWave (role 4, render) and CA2dpSinkWave (role 5, capture) and
// the stream object the port holds: its stream, DMA-channel and stream-sink tables over one
// CA2dpWaveStream.

#include "a2dp_portcls.h"

#include "byte_layout.h"

#include <cstring>
#include <new>

namespace a2dp {

namespace {

constexpr uint32_t kMiniportTag = km::PoolTag('B', 't', 'a', '2');

class CA2dpWaveMiniport;

class CA2dpStreamObject final : public IMiniportWaveCyclicStream, public IDmaChannel, public CUnknownBase {
public:
    CA2dpStreamObject(PUNKNOWN outerUnknown, CA2dpWaveMiniport* owner, CA2dpWaveStream* wave);

    A2DP_DELEGATING_UNKNOWN

    // ---- IMiniportWaveCyclicStream
    NTSTATUS STDMETHODCALLTYPE SetFormat(PKSDATAFORMAT format) override
    {
        return stream->SetFormat(reinterpret_cast<const uint8_t*>(format), format ? format->FormatSize : 0);
    }
    ULONG STDMETHODCALLTYPE SetNotificationFreq(ULONG interval, PULONG framingSize) override
    {
        uint32_t size = 0;
        const uint32_t result = stream->SetNotificationFreq(interval, &size);
        *framingSize = size;
        return result;
    }
    NTSTATUS STDMETHODCALLTYPE SetState(KSSTATE state) override;
    NTSTATUS STDMETHODCALLTYPE GetPosition(PULONG position) override
    {
        *position = stream->GetPosition();
        return STATUS_SUCCESS;
    }
    NTSTATUS STDMETHODCALLTYPE NormalizePhysicalPosition(PLONGLONG position) override
    {
        *position = stream->NormalizePhysicalPosition(*position);
        return STATUS_SUCCESS;
    }
    void STDMETHODCALLTYPE Silence(PVOID buffer, ULONG bytes) override { stream->Silence(buffer, bytes); }

    // ---- IDmaChannel
    NTSTATUS STDMETHODCALLTYPE AllocateBuffer(ULONG size, PPHYSICAL_ADDRESS) override
    {
        return stream->AllocateBuffer(size);
    }
    void STDMETHODCALLTYPE FreeBuffer() override { stream->FreeBuffer(); }
    ULONG STDMETHODCALLTYPE TransferCount() override { return stream->BufferSize(); }
    ULONG STDMETHODCALLTYPE MaximumBufferSize() override;
    ULONG STDMETHODCALLTYPE AllocatedBufferSize() override { return stream->BufferSize(); }
    ULONG STDMETHODCALLTYPE BufferSize() override { return stream->BufferSize(); }
    void STDMETHODCALLTYPE SetBufferSize(ULONG size) override { stream->SetBufferSize(size); }
    PVOID STDMETHODCALLTYPE SystemAddress() override { return stream->SystemAddress(); }
    PHYSICAL_ADDRESS STDMETHODCALLTYPE PhysicalAddress() override
    {
        PHYSICAL_ADDRESS address;
        address.QuadPart = LONGLONG(reinterpret_cast<uintptr_t>(stream->SystemAddress()));
        return address;
    }
    PADAPTER_OBJECT STDMETHODCALLTYPE GetAdapterObject() override { return nullptr; }
    void STDMETHODCALLTYPE CopyTo(PVOID destination, PVOID source, ULONG bytes) override
    {
        stream->CopyTo(destination, source, bytes);
    }
    void STDMETHODCALLTYPE CopyFrom(PVOID destination, PVOID source, ULONG bytes) override
    {
        stream->CopyFrom(destination, source, bytes);
    }

protected:
    void* Lookup(REFIID id) override
    {
        if (SameId(id, kIidUnknown))
            return NonDelegating();
        if (SameId(id, kIidMiniportWaveCyclicStream))
            return static_cast<IMiniportWaveCyclicStream*>(this);
        if (SameId(id, kIidDmaChannel))
            return static_cast<IDmaChannel*>(this);
        return nullptr;
    }
    void Destroy() override;
    // a render stream answers with its stream, whose sent packets report through it
    IA2dpStreamSink* StreamSink() override { return stream->capture ? nullptr : stream; }

private:
    static void NotifyTimer(void* context);

    CA2dpWaveMiniport* miniport;
    CA2dpWaveStream* stream;
    km::Timer notificationTimer;
};

class CA2dpWaveMiniport final : public IMiniportWaveCyclic,
                                public IA2dpPropertyHandler,
                                public IA2dpPortHolder,
                                public CUnknownBase,
                                public WavePortNotify {
public:
    CA2dpWaveMiniport(PUNKNOWN outerUnknown, bool sink) : CUnknownBase(outerUnknown), capture(sink) {}

    A2DP_DELEGATING_UNKNOWN

    // ---- IMiniport
    NTSTATUS STDMETHODCALLTYPE GetDescription(PPCFILTER_DESCRIPTOR* description) override
    {
        *description = const_cast<PPCFILTER_DESCRIPTOR>(capture ? &kSinkWaveFilter : &kSourceWaveFilter);
        return STATUS_SUCCESS;
    }
    NTSTATUS STDMETHODCALLTYPE DataRangeIntersection(ULONG, PKSDATARANGE range, PKSDATARANGE, ULONG outputLength,
                                                     PVOID result, PULONG resultLength) override
    {
        if (!capture)
            return STATUS_NOT_IMPLEMENTED;
        return SinkDataRangeIntersection(linkInterface->Link(), range, outputLength, result, resultLength);
    }

    // ---- IMiniportWaveCyclic
    NTSTATUS STDMETHODCALLTYPE Init(PUNKNOWN adapterUnknown, PRESOURCELIST, PPORTWAVECYCLIC wavePort) override
    {
        NTSTATUS status =
            adapterUnknown->QueryInterface(kIidA2dpLinkInterface, reinterpret_cast<PVOID*>(&linkInterface));
        if (NT_SUCCESS(status))
            status = adapterUnknown->QueryInterface(kIidA2dpAdapter, reinterpret_cast<PVOID*>(&adapter));
        if (NT_SUCCESS(status))
            status = PcNewServiceGroup(&serviceGroup, nullptr);
        if (!NT_SUCCESS(status)) {
            ReleaseAll();
            return status;
        }
        port = wavePort;
        port->AddRef();
        adapter->AttachWaveServiceGroup(serviceGroup);
        InitWaveMiniport(&core, linkInterface->Link(), linkInterface->Mixer(), this, capture);
        return STATUS_SUCCESS;
    }
    NTSTATUS STDMETHODCALLTYPE NewStream(PMINIPORTWAVECYCLICSTREAM* out, PUNKNOWN outerUnknown, POOL_TYPE, ULONG pin,
                                         BOOLEAN isCapture, PKSDATAFORMAT format, PDMACHANNEL* dma,
                                         PSERVICEGROUP* group) override
    {
        *out = nullptr;
        *dma = nullptr;
        *group = nullptr;
        CA2dpWaveStream* wave = nullptr;
        NTSTATUS status = NewWaveStream(&core, isCapture != 0, reinterpret_cast<const uint8_t*>(format),
                                        format ? format->FormatSize : 0, &wave);
        if (!NT_SUCCESS(status))
            return status;
        wave->pin = pin;
        void* memory = km::AllocatePool(sizeof(CA2dpStreamObject), kMiniportTag);
        if (!memory) {
            DestroyWaveStream(wave);
            return STATUS_INSUFFICIENT_RESOURCES;
        }
        std::memset(memory, 0, sizeof(CA2dpStreamObject));
        auto* object = new (memory) CA2dpStreamObject(outerUnknown, this, wave);
        object->NonDelegatingAddRef();
        *out = static_cast<IMiniportWaveCyclicStream*>(object);
        *dma = static_cast<IDmaChannel*>(object);
        (*dma)->AddRef();
        *group = serviceGroup;
        serviceGroup->AddRef();
        return STATUS_SUCCESS;
    }

    // ---- IA2dpPropertyHandler
    NTSTATUS STDMETHODCALLTYPE HandleProperty(PPCPROPERTY_REQUEST request) override
    {
        PropertyRequest r = ToPropertyRequest(request);
        const NTSTATUS status = HandleWaveProperty(capture ? stackbus::ProfA2dpSnk : stackbus::ProfA2dpSrc, &r);
        request->ValueSize = r.valueSize;
        return status;
    }

    // ---- IA2dpPortHolder (no stream exists on a port never registered, so none notifies it)
    void STDMETHODCALLTYPE ReleasePort() override
    {
        if (PPORTWAVECYCLIC held = km::AtomicExchangePointer(&port, static_cast<PPORTWAVECYCLIC>(nullptr)))
            held->Release();
    }

    // ---- WavePortNotify
    void Notify() override
    {
        if (port && serviceGroup)
            port->Notify(serviceGroup);
    }

    WaveMiniport core{};

protected:
    void* Lookup(REFIID id) override
    {
        if (SameId(id, kIidUnknown))
            return NonDelegating();
        if (SameId(id, kIidMiniport) || SameId(id, kIidMiniportWaveCyclic))
            return static_cast<IMiniportWaveCyclic*>(this);
        if (SameId(id, kIidA2dpPropertyHandler))
            return static_cast<IA2dpPropertyHandler*>(this);
        if (SameId(id, kIidA2dpPortHolder))
            return static_cast<IA2dpPortHolder*>(this);
        return nullptr;
    }
    // the capture sink is not detached here: the miniport's stream (which holds the miniport)
    // has detached its own already, and the link's sink may be a newer miniport's stream's
    void Destroy() override
    {
        ReleaseAll();
        this->~CA2dpWaveMiniport();
        km::FreePool(this);
    }

private:
    void ReleaseAll()
    {
        if (port)
            port->Release();
        if (serviceGroup)
            serviceGroup->Release();
        if (adapter)
            adapter->Release();
        if (linkInterface)
            linkInterface->Release();
        port = nullptr;
        serviceGroup = nullptr;
        adapter = nullptr;
        linkInterface = nullptr;
    }

    bool capture;
    IA2dpAdapter* adapter = nullptr;
    PPORTWAVECYCLIC port = nullptr;
    PSERVICEGROUP serviceGroup = nullptr;
    A2dpLinkInterface* linkInterface = nullptr;
};

CA2dpStreamObject::CA2dpStreamObject(PUNKNOWN outerUnknown, CA2dpWaveMiniport* owner, CA2dpWaveStream* wave)
    : CUnknownBase(outerUnknown), miniport(owner), stream(wave)
{
    // the stream reads the miniport's data: the miniport stays while the stream lives
    static_cast<IMiniportWaveCyclic*>(miniport)->AddRef();
    km::InitTimer(&notificationTimer, NotifyTimer, this);
}

void CA2dpStreamObject::NotifyTimer(void* context)
{
    static_cast<CA2dpStreamObject*>(context)->miniport->Notify();
}

ULONG CA2dpStreamObject::MaximumBufferSize() { return miniport->core.bufferSize; }

NTSTATUS CA2dpStreamObject::SetState(KSSTATE state)
{
    const uint32_t before = stream->state;
    const NTSTATUS status = stream->SetState(uint32_t(state));
    if (stream->capture)
        return status;
    // the render stream tells the port every notification interval while it runs (a pause
    // the link refused has stopped the stream all the same)
    if (stream->state == a2dp::KSSTATE_RUN && before != a2dp::KSSTATE_RUN) {
        const uint32_t interval = miniport->core.notificationInterval ? miniport->core.notificationInterval : 10;
        km::SetTimer(&notificationTimer, 0, interval);
    } else if (stream->state != a2dp::KSSTATE_RUN && before == a2dp::KSSTATE_RUN) {
        km::CancelTimer(&notificationTimer);
    }
    return status;
}

void CA2dpStreamObject::Destroy()
{
    // a notification already queued (the stream was paused or stopped just before) runs on
    // this object: it ends before the object goes
    km::CancelTimerAndWait(&notificationTimer);
    DestroyWaveStream(stream);
    CA2dpWaveMiniport* owner = miniport;
    this->~CA2dpStreamObject();
    km::FreePool(this);
    static_cast<IMiniportWaveCyclic*>(owner)->Release();
}

NTSTATUS CreateWave(PUNKNOWN* unknown, PUNKNOWN outer, bool sink)
{
    *unknown = nullptr;
    void* memory = km::AllocatePool(sizeof(CA2dpWaveMiniport), kAdapterTag);
    if (!memory)
        return STATUS_INSUFFICIENT_RESOURCES;
    std::memset(memory, 0, sizeof(CA2dpWaveMiniport));
    auto* miniport = new (memory) CA2dpWaveMiniport(outer, sink);
    miniport->NonDelegatingAddRef();
    *unknown = miniport->NonDelegating();
    return STATUS_SUCCESS;
}

} // namespace

NTSTATUS CreateSourceWave(PUNKNOWN* unknown, PUNKNOWN outer, POOL_TYPE) { return CreateWave(unknown, outer, false); }
NTSTATUS CreateSinkWave(PUNKNOWN* unknown, PUNKNOWN outer, POOL_TYPE) { return CreateWave(unknown, outer, true); }

NTSTATUS SinkDataRangeIntersection(CA2dpLink* link, const KSDATARANGE* range, ULONG outputLength, void* result,
                                   ULONG* resultLength)
{
    const auto* client = reinterpret_cast<const uint8_t*>(range);
    const bool none = IsGuidAt(client + kSpecifierOffset, KSDATAFORMAT_SPECIFIER_NONE);
    const bool dsound = IsGuidAt(client + kSpecifierOffset, KSDATAFORMAT_SPECIFIER_DSOUND);
    ULONG size = kDataFormatBytes;
    if (!none) {
        if (!IsGuidAt(client + kMajorFormatOffset, KSDATAFORMAT_TYPE_AUDIO) ||
            !IsGuidAt(client + kSubFormatOffset, KSDATAFORMAT_SUBTYPE_PCM))
            return STATUS_INVALID_PARAMETER;
        size = dsound ? kDataFormatBytes + kDsoundPrefixBytes + kWaveFormatBytes : kDataFormatBytes + kWaveFormatBytes;
    }
    if (outputLength == 0) {
        *resultLength = size;
        return STATUS_BUFFER_OVERFLOW;
    }
    if (outputLength < size)
        return STATUS_BUFFER_TOO_SMALL;
    auto* out = static_cast<uint8_t*>(result);
    std::memcpy(out, client, kDataFormatBytes);
    if (!none) {
        StreamFormat f;
        if (!NT_SUCCESS(GetStreamFormat(link, &f)))
            return STATUS_NOT_SUPPORTED;
        bytes::WriteLE32(out, size);
        uint8_t* wave = out + kDataFormatBytes;
        if (dsound) {
            std::memset(wave, 0, kDsoundPrefixBytes);
            wave += kDsoundPrefixBytes;
        } else {
            std::memcpy(out + kSpecifierOffset, &KSDATAFORMAT_SPECIFIER_WAVEFORMATEX, sizeof(km::Guid));
        }
        bytes::WriteLE16(wave, f.formatTag);
        bytes::WriteLE16(wave + 2, f.channels);
        bytes::WriteLE32(wave + 4, f.samplesPerSec);
        bytes::WriteLE32(wave + 8, f.avgBytesPerSec);
        bytes::WriteLE16(wave + 12, f.blockAlign);
        bytes::WriteLE16(wave + 14, f.bitsPerSample);
        bytes::WriteLE16(wave + 16, f.extraSize);
        bytes::WriteLE32(out + 8, f.blockAlign); // sample size
    }
    *resultLength = size;
    return STATUS_SUCCESS;
}

PropertyRequest ToPropertyRequest(PPCPROPERTY_REQUEST request)
{
    PropertyRequest r{};
    r.node = request->Node;
    r.id = request->PropertyItem ? request->PropertyItem->Id : ~0u;
    r.verb = request->Verb;
    r.instance = static_cast<const uint8_t*>(request->Instance);
    r.instanceSize = request->InstanceSize;
    r.value = static_cast<uint8_t*>(request->Value);
    r.valueSize = request->ValueSize;
    return r;
}

NTSTATUS NTAPI DispatchMiniportProperty(PPCPROPERTY_REQUEST request)
{
    IA2dpPropertyHandler* handler = nullptr;
    NTSTATUS status = request->MajorTarget->QueryInterface(kIidA2dpPropertyHandler, reinterpret_cast<PVOID*>(&handler));
    if (!NT_SUCCESS(status))
        return status;
    status = handler->HandleProperty(request);
    handler->Release();
    return status;
}

} // namespace a2dp
