#pragma once
// The A2DP driver's port-class objects: the adapter CA2dpAdapter with its own interfaces, the
// wave and topology miniports, the stream object that the port holds, the filter descriptors
// and the property dispatch. They wrap the platform-free link, wave stream, mixer cache and
// property handlers. The kernel build takes the port-class and kernel-streaming declarations
// from the DDK; the user-mode build from the port-class stand-in.

#ifndef KM_WDM
#include "kernel/portcls_user.h"
#endif

#include "a2dp_link.h"
#include "a2dp_mixer.h"
#include "a2dp_properties.h"
#include "a2dp_wave.h"

#include <cstddef>

// the KS records the driver builds and reads keep their layouts
static_assert(sizeof(KSDATAFORMAT) == 64, "KSDATAFORMAT");
static_assert(sizeof(KSDATARANGE_AUDIO) == 88, "KSDATARANGE_AUDIO");
static_assert(sizeof(KSCOMPONENTID) == 72, "KSCOMPONENTID");
static_assert(sizeof(KSPROPERTY_DESCRIPTION) == 40, "KSPROPERTY_DESCRIPTION");
static_assert(offsetof(KSDATARANGE_AUDIO, MaximumChannels) == 64 &&
                  offsetof(KSDATARANGE_AUDIO, MaximumSampleFrequency) == 80,
              "KSDATARANGE_AUDIO members");
static_assert(sizeof(GUID) == sizeof(km::Guid), "GUID");

namespace a2dp {

// ---- interface identifiers
extern const GUID kIidUnknown;
extern const GUID kIidA2dpAdapter;
extern const GUID kIidA2dpLinkInterface;
extern const GUID kIidAdapterPowerManagement;
extern const GUID kIidA2dpPropertyHandler;
extern const GUID kIidA2dpPortHolder;
extern const GUID kIidA2dpStreamSink;
extern const GUID kIidMiniport;
extern const GUID kIidMiniportWaveCyclic;
extern const GUID kIidMiniportWaveCyclicStream;
extern const GUID kIidMiniportTopology;
extern const GUID kIidDmaChannel;
extern const GUID kClsidPortWaveCyclic;
extern const GUID kIidPortWaveCyclic;
extern const GUID kClsidPortTopology;
extern const GUID kIidPortTopology;
extern const GUID kIidUnregisterSubdevice;
extern const GUID kIidUnregisterPhysicalConnection;

bool SameId(const GUID& a, const GUID& b);

constexpr uint32_t kAdapterTag = km::PoolTag('P', 'c', 'C', 'r');

// The non-delegating unknown of an aggregatable object: its own reference count and the
// interfaces it answers, reached through an IUnknown table of its own. The delegating
// operations of every other table go to the outer unknown (the object's non-delegating
// unknown when it is not aggregated).
class CUnknownBase {
public:
    NTSTATUS NonDelegatingQueryInterface(REFIID id, PVOID* object);
    ULONG NonDelegatingAddRef();
    ULONG NonDelegatingRelease();
    // a reference, unless the count is already 0 (the object is being destroyed); answers
    // whether it was taken
    bool NonDelegatingAddRefUnlessZero();
    PUNKNOWN Outer() const { return outer; }
    PUNKNOWN NonDelegating() { return &inner; }

protected:
    explicit CUnknownBase(PUNKNOWN outerUnknown);
    ~CUnknownBase() = default;
    // the table answering `id` (an IUnknown-based table), or null
    virtual void* Lookup(REFIID id) = 0;
    // the stream sink the object answers for kIidA2dpStreamSink, or null; the sink keeps a
    // count of its own, on which the answer takes its reference
    virtual IA2dpStreamSink* StreamSink() { return nullptr; }
    // runs the destructor and frees the memory
    virtual void Destroy() = 0;

private:
    struct Inner final : IUnknown {
        NTSTATUS STDMETHODCALLTYPE QueryInterface(REFIID id, PVOID* object) override
        {
            return owner->NonDelegatingQueryInterface(id, object);
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return owner->NonDelegatingAddRef(); }
        ULONG STDMETHODCALLTYPE Release() override { return owner->NonDelegatingRelease(); }
        CUnknownBase* owner;
    };
    Inner inner;

protected:
    PUNKNOWN outer;
    volatile LONG references;
};

// the delegating unknown operations of a class's tables
#define A2DP_DELEGATING_UNKNOWN                                                                                        \
    NTSTATUS STDMETHODCALLTYPE QueryInterface(REFIID id, PVOID* object) override                                       \
    {                                                                                                                  \
        return outer->QueryInterface(id, object);                                                                      \
    }                                                                                                                  \
    ULONG STDMETHODCALLTYPE AddRef() override { return outer->AddRef(); }                                              \
    ULONG STDMETHODCALLTYPE Release() override { return outer->Release(); }

// {7EDA2950-BF9F-11D0-871F-00A0C911B544}
struct IA2dpAdapter : IUnknown {
    virtual NTSTATUS STDMETHODCALLTYPE Initialize(PDEVICE_OBJECT device) = 0;
    virtual PDEVICE_OBJECT STDMETHODCALLTYPE DeviceObject() = 0;
    virtual void STDMETHODCALLTYPE AttachWaveServiceGroup(PSERVICEGROUP group) = 0;
    virtual PPORTWAVECYCLIC* STDMETHODCALLTYPE WavePortSlot() = 0;
    virtual PPORTTOPOLOGY* STDMETHODCALLTYPE TopologyPortSlot() = 0;
    virtual LONG STDMETHODCALLTYPE IsMuted() = 0;
    virtual void STDMETHODCALLTYPE WriteDeviceValueA(LONG value) = 0;
    virtual LONG STDMETHODCALLTYPE ReadDeviceValueB() = 0;
    virtual void STDMETHODCALLTYPE WriteDeviceValueB(LONG value) = 0;
    virtual LONG STDMETHODCALLTYPE ReadDeviceValueC() = 0;
    virtual void STDMETHODCALLTYPE WriteDeviceValueC(LONG value) = 0;
    virtual LONG STDMETHODCALLTYPE ReadNodeMute(ULONG node) = 0;
    virtual void STDMETHODCALLTYPE WriteNodeMute(ULONG node, LONG value) = 0;
    virtual ULONG STDMETHODCALLTYPE ReadMuxSource() = 0;
    virtual void STDMETHODCALLTYPE WriteMuxSource(ULONG value) = 0;
    virtual LONG STDMETHODCALLTYPE ReadNodeVolume(ULONG node) = 0;
    virtual void STDMETHODCALLTYPE WriteNodeVolume(ULONG node, ULONG channel, LONG value) = 0;
    virtual void STDMETHODCALLTYPE ResetMixerCache() = 0;
};

// {13E41FC3-6E76-42B7-A00A-A0A7FB453EBA}: the link's operations, answered by the adapter
struct A2dpLinkInterface : IUnknown {
    virtual ULONG STDMETHODCALLTYPE LinkRole() = 0;
    virtual NTSTATUS STDMETHODCALLTYPE OpenStream(const StreamFormat* format) = 0;
    virtual NTSTATUS STDMETHODCALLTYPE GetStreamFormat(StreamFormat* format) = 0;
    virtual NTSTATUS STDMETHODCALLTYPE ReportStatus(const uint8_t* record816) = 0;
    virtual NTSTATUS STDMETHODCALLTYPE ReopenStream() = 0;
    virtual NTSTATUS STDMETHODCALLTYPE StartStreaming() = 0;
    virtual NTSTATUS STDMETHODCALLTYPE SuspendStreaming() = 0;
    virtual NTSTATUS STDMETHODCALLTYPE CloseStream() = 0;
    virtual ULONG STDMETHODCALLTYPE BounceBufferSize() = 0;
    virtual void STDMETHODCALLTYPE GetPcmFraming(uint16_t* bytesPerFrame, uint16_t* framesPerPacket) = 0;
    virtual void STDMETHODCALLTYPE GetSbcFraming(uint16_t* frameLength, uint16_t* framesPerPacket) = 0;
    virtual NTSTATUS STDMETHODCALLTYPE SendPcm(const uint8_t* pcm, ULONG length, IA2dpStreamSink* sink) = 0;
    virtual void STDMETHODCALLTYPE AttachCaptureSink(IA2dpStreamSink* sink) = 0;
    virtual void STDMETHODCALLTYPE Reserved() = 0;
    virtual ULONG STDMETHODCALLTYPE SbcBitRate() = 0;
    virtual LONGLONG STDMETHODCALLTYPE FramesDuration(ULONG frames) = 0;
    // the embedded link and mixer cache, for the miniports of this driver
    virtual CA2dpLink* STDMETHODCALLTYPE Link() = 0;
    virtual A2dpMixer* STDMETHODCALLTYPE Mixer() = 0;
};

// {D5125B91-1539-4C2F-AE67-F069C740D08D}: answered by every miniport
struct IA2dpPropertyHandler : IUnknown {
    virtual NTSTATUS STDMETHODCALLTYPE HandleProperty(PPCPROPERTY_REQUEST request) = 0;
};

// {3FD9EDD5-BB1E-43DF-9FA3-CE0021E9C5D6}: a miniport that holds the port it was initialised
// with. Port class breaks that cycle by dropping the miniport of a port it registered; for a
// port it never registered (its registration failed) the installer asks the miniport to let go.
struct IA2dpPortHolder : IUnknown {
    virtual void STDMETHODCALLTYPE ReleasePort() = 0;
};

// ---- port-class entry points of the driver
NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath);
NTSTATUS NTAPI AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo);
NTSTATUS NTAPI StartDevice(PDEVICE_OBJECT device, PIRP irp, PRESOURCELIST resources);

// ---- miniport constructors (non-paged pool, one reference on the returned unknown)
using MiniportConstructor = NTSTATUS (*)(PUNKNOWN* unknown, PUNKNOWN outer, POOL_TYPE pool);
NTSTATUS CreateSourceWave(PUNKNOWN* unknown, PUNKNOWN outer, POOL_TYPE pool);
NTSTATUS CreateSinkWave(PUNKNOWN* unknown, PUNKNOWN outer, POOL_TYPE pool);
NTSTATUS CreateSourceTopology(PUNKNOWN* unknown, PUNKNOWN outer, POOL_TYPE pool);
NTSTATUS CreateSinkTopology(PUNKNOWN* unknown, PUNKNOWN outer, POOL_TYPE pool);

// the static handler in every automation table of the driver
NTSTATUS NTAPI DispatchMiniportProperty(PPCPROPERTY_REQUEST request);
// the port-class request as the platform-free handlers read it
PropertyRequest ToPropertyRequest(PPCPROPERTY_REQUEST request);

// ---- filter descriptors
extern const PCFILTER_DESCRIPTOR kSourceWaveFilter;
extern const PCFILTER_DESCRIPTOR kSinkWaveFilter;
extern const PCFILTER_DESCRIPTOR kSourceTopologyFilter;
extern const PCFILTER_DESCRIPTOR kSinkTopologyFilter;

#ifndef KM_WDM
// for tests: the device power state of the adapter whose power interface port class holds
DEVICE_POWER_STATE AdapterPowerState(IAdapterPowerManagement* power);
#endif

// the sink wave's intersection of a client's range with the negotiated stream format
NTSTATUS SinkDataRangeIntersection(CA2dpLink* link, const KSDATARANGE* clientRange, ULONG outputLength,
                                   void* result, ULONG* resultLength);

} // namespace a2dp
