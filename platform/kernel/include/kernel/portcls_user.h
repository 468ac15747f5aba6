#pragma once
// The port-class and kernel-streaming declarations of the user-mode build: the subset a
// port-class driver of this suite uses, with the DDK's names and record layouts. The interfaces
// agree with the port-class stand-in (portcls_standin.cpp) only; the kernel build takes the
// DDK's own.

#include "kernel/km.h"

#include <cstddef>
#include <cstdint>

#define STDMETHODCALLTYPE
#define NTAPI

typedef uint32_t ULONG;
typedef int32_t LONG;
typedef int64_t LONGLONG;
typedef void* PVOID;
typedef uint8_t BOOLEAN;
typedef ULONG* PULONG;
typedef LONGLONG* PLONGLONG;
typedef wchar_t* PWSTR;
typedef const wchar_t* PCWSTR;

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
typedef const GUID& REFIID;
typedef const GUID& REFCLSID;

typedef km::DriverObject* PDRIVER_OBJECT;
typedef km::DeviceObject* PDEVICE_OBJECT;
typedef km::Irp* PIRP;
struct UNICODE_STRING;
typedef UNICODE_STRING* PUNICODE_STRING;
struct DEVICE_CAPABILITIES;
typedef DEVICE_CAPABILITIES* PDEVICE_CAPABILITIES;
struct ADAPTER_OBJECT;
typedef ADAPTER_OBJECT* PADAPTER_OBJECT;
typedef NTSTATUS (*PDRIVER_ADD_DEVICE)(PDRIVER_OBJECT, PDEVICE_OBJECT);

enum POOL_TYPE { NonPagedPool = 0 };

enum DEVICE_POWER_STATE {
    PowerDeviceUnspecified = 0,
    PowerDeviceD0,
    PowerDeviceD1,
    PowerDeviceD2,
    PowerDeviceD3,
};
union POWER_STATE {
    int SystemState;
    DEVICE_POWER_STATE DeviceState;
};

union PHYSICAL_ADDRESS {
    LONGLONG QuadPart;
};
typedef PHYSICAL_ADDRESS* PPHYSICAL_ADDRESS;

// ---- kernel streaming records
enum KSSTATE { KSSTATE_STOP, KSSTATE_ACQUIRE, KSSTATE_PAUSE, KSSTATE_RUN };

union KSDATAFORMAT {
    struct {
        ULONG FormatSize;
        ULONG Flags;
        ULONG SampleSize;
        ULONG Reserved;
        GUID MajorFormat;
        GUID SubFormat;
        GUID Specifier;
    };
    LONGLONG Alignment;
};
typedef KSDATAFORMAT KSDATARANGE;
typedef KSDATAFORMAT* PKSDATAFORMAT;
typedef KSDATARANGE* PKSDATARANGE;

struct KSDATARANGE_AUDIO {
    KSDATARANGE DataRange;
    ULONG MaximumChannels;
    ULONG MinimumBitsPerSample;
    ULONG MaximumBitsPerSample;
    ULONG MinimumSampleFrequency;
    ULONG MaximumSampleFrequency;
};

struct KSIDENTIFIER {
    GUID Set;
    ULONG Id;
    ULONG Flags;
};
typedef KSIDENTIFIER KSPIN_INTERFACE;
typedef KSIDENTIFIER KSPIN_MEDIUM;

struct KSCOMPONENTID {
    GUID Manufacturer;
    GUID Product;
    GUID Component;
    GUID Name;
    ULONG Version;
    ULONG Revision;
};

struct KSPROPERTY_DESCRIPTION {
    ULONG AccessFlags;
    ULONG DescriptionSize;
    KSIDENTIFIER PropTypeSet;
    ULONG MembersListCount;
    ULONG Reserved;
};

enum KSPIN_DATAFLOW { KSPIN_DATAFLOW_IN = 1, KSPIN_DATAFLOW_OUT };
enum KSPIN_COMMUNICATION {
    KSPIN_COMMUNICATION_NONE,
    KSPIN_COMMUNICATION_SINK,
    KSPIN_COMMUNICATION_SOURCE,
    KSPIN_COMMUNICATION_BOTH,
    KSPIN_COMMUNICATION_BRIDGE,
};

struct KSPIN_DESCRIPTOR {
    ULONG InterfacesCount;
    const KSPIN_INTERFACE* Interfaces;
    ULONG MediumsCount;
    const KSPIN_MEDIUM* Mediums;
    ULONG DataRangesCount;
    PKSDATARANGE* DataRanges;
    KSPIN_DATAFLOW DataFlow;
    KSPIN_COMMUNICATION Communication;
    const GUID* Category;
    const GUID* Name;
    LONGLONG Reserved;
};

// ---- COM
struct IUnknown {
    virtual NTSTATUS QueryInterface(REFIID id, PVOID* object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};
typedef IUnknown* PUNKNOWN;

// ---- port-class records
#define PCFILTER_NODE ((ULONG)-1)

struct PCPROPERTY_REQUEST;
typedef PCPROPERTY_REQUEST* PPCPROPERTY_REQUEST;
typedef NTSTATUS (*PCPFNPROPERTY_HANDLER)(PPCPROPERTY_REQUEST request);

struct PCPROPERTY_ITEM {
    const GUID* Set;
    ULONG Id;
    ULONG Flags;
    PCPFNPROPERTY_HANDLER Handler;
};

struct PCPROPERTY_REQUEST {
    PUNKNOWN MajorTarget;
    PUNKNOWN MinorTarget;
    ULONG Node;
    const PCPROPERTY_ITEM* PropertyItem;
    ULONG Verb;
    ULONG InstanceSize;
    PVOID Instance;
    ULONG ValueSize;
    PVOID Value;
    PIRP Irp;
};

struct PCAUTOMATION_TABLE {
    ULONG PropertyItemSize;
    ULONG PropertyCount;
    const PCPROPERTY_ITEM* Properties;
    ULONG MethodItemSize;
    ULONG MethodCount;
    const void* Methods;
    ULONG EventItemSize;
    ULONG EventCount;
    const void* Events;
    ULONG Reserved;
};

struct PCCONNECTION_DESCRIPTOR {
    ULONG FromNode;
    ULONG FromNodePin;
    ULONG ToNode;
    ULONG ToNodePin;
};

struct PCPIN_DESCRIPTOR {
    ULONG MaxGlobalInstanceCount;
    ULONG MaxFilterInstanceCount;
    ULONG MinFilterInstanceCount;
    const PCAUTOMATION_TABLE* AutomationTable;
    KSPIN_DESCRIPTOR KsPinDescriptor;
};

struct PCNODE_DESCRIPTOR {
    ULONG Flags;
    const PCAUTOMATION_TABLE* AutomationTable;
    const GUID* Type;
    const GUID* Name;
};

struct PCFILTER_DESCRIPTOR {
    ULONG Version;
    const PCAUTOMATION_TABLE* AutomationTable;
    ULONG PinSize;
    ULONG PinCount;
    const PCPIN_DESCRIPTOR* Pins;
    ULONG NodeSize;
    ULONG NodeCount;
    const PCNODE_DESCRIPTOR* Nodes;
    ULONG ConnectionCount;
    const PCCONNECTION_DESCRIPTOR* Connections;
    ULONG CategoryCount;
    const GUID* Categories;
};
typedef PCFILTER_DESCRIPTOR* PPCFILTER_DESCRIPTOR;

// ---- port-class interfaces
struct IResourceList : IUnknown {};
typedef IResourceList* PRESOURCELIST;

struct IServiceGroup : IUnknown {};
typedef IServiceGroup* PSERVICEGROUP;

struct IPort : IUnknown {
    virtual NTSTATUS Init(PDEVICE_OBJECT device, PIRP irp, PUNKNOWN miniport, PUNKNOWN adapter,
                          PRESOURCELIST resources) = 0;
};
typedef IPort* PPORT;

struct IPortWaveCyclic : IPort {
    virtual void Notify(PSERVICEGROUP group) = 0;
};
typedef IPortWaveCyclic* PPORTWAVECYCLIC;

struct IPortTopology : IPort {};
typedef IPortTopology* PPORTTOPOLOGY;

struct IMiniport : IUnknown {
    virtual NTSTATUS GetDescription(PPCFILTER_DESCRIPTOR* description) = 0;
    virtual NTSTATUS DataRangeIntersection(ULONG pin, PKSDATARANGE range, PKSDATARANGE matching, ULONG outputLength,
                                           PVOID result, PULONG resultLength) = 0;
};

struct IMiniportWaveCyclicStream : IUnknown {
    virtual NTSTATUS SetFormat(PKSDATAFORMAT format) = 0;
    virtual ULONG SetNotificationFreq(ULONG interval, PULONG framingSize) = 0;
    virtual NTSTATUS SetState(KSSTATE state) = 0;
    virtual NTSTATUS GetPosition(PULONG position) = 0;
    virtual NTSTATUS NormalizePhysicalPosition(PLONGLONG position) = 0;
    virtual void Silence(PVOID buffer, ULONG bytes) = 0;
};
typedef IMiniportWaveCyclicStream* PMINIPORTWAVECYCLICSTREAM;

struct IDmaChannel : IUnknown {
    virtual NTSTATUS AllocateBuffer(ULONG size, PPHYSICAL_ADDRESS constraint) = 0;
    virtual void FreeBuffer() = 0;
    virtual ULONG TransferCount() = 0;
    virtual ULONG MaximumBufferSize() = 0;
    virtual ULONG AllocatedBufferSize() = 0;
    virtual ULONG BufferSize() = 0;
    virtual void SetBufferSize(ULONG size) = 0;
    virtual PVOID SystemAddress() = 0;
    virtual PHYSICAL_ADDRESS PhysicalAddress() = 0;
    virtual PADAPTER_OBJECT GetAdapterObject() = 0;
    virtual void CopyTo(PVOID destination, PVOID source, ULONG bytes) = 0;
    virtual void CopyFrom(PVOID destination, PVOID source, ULONG bytes) = 0;
};
typedef IDmaChannel* PDMACHANNEL;

struct IMiniportWaveCyclic : IMiniport {
    virtual NTSTATUS Init(PUNKNOWN adapter, PRESOURCELIST resources, PPORTWAVECYCLIC port) = 0;
    virtual NTSTATUS NewStream(PMINIPORTWAVECYCLICSTREAM* stream, PUNKNOWN outer, POOL_TYPE pool, ULONG pin,
                               BOOLEAN capture, PKSDATAFORMAT format, PDMACHANNEL* dma, PSERVICEGROUP* group) = 0;
};

struct IMiniportTopology : IMiniport {
    virtual NTSTATUS Init(PUNKNOWN adapter, PRESOURCELIST resources, PPORTTOPOLOGY port) = 0;
};

struct IAdapterPowerManagement : IUnknown {
    virtual void PowerChangeState(POWER_STATE state) = 0;
    virtual NTSTATUS QueryPowerChangeState(POWER_STATE state) = 0;
    virtual NTSTATUS QueryDeviceCapabilities(PDEVICE_CAPABILITIES capabilities) = 0;
};

struct IUnregisterSubdevice : IUnknown {
    virtual NTSTATUS UnregisterSubdevice(PDEVICE_OBJECT device, PUNKNOWN port) = 0;
};
typedef IUnregisterSubdevice* PUNREGISTERSUBDEVICE;

struct IUnregisterPhysicalConnection : IUnknown {
    virtual NTSTATUS UnregisterPhysicalConnection(PDEVICE_OBJECT device, PUNKNOWN from, ULONG fromPin, PUNKNOWN to,
                                                  ULONG toPin) = 0;
};
typedef IUnregisterPhysicalConnection* PUNREGISTERPHYSICALCONNECTION;

// ---- port-class services
typedef NTSTATUS (*PCPFNSTARTDEVICE)(PDEVICE_OBJECT device, PIRP irp, PRESOURCELIST resources);
NTSTATUS PcInitializeAdapterDriver(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath, PDRIVER_ADD_DEVICE addDevice);
NTSTATUS PcAddAdapterDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo, PCPFNSTARTDEVICE start, ULONG maxObjects,
                            ULONG extensionSize);
NTSTATUS PcNewPort(PPORT* port, REFCLSID portClass);
NTSTATUS PcRegisterSubdevice(PDEVICE_OBJECT device, PWSTR name, PUNKNOWN port);
NTSTATUS PcRegisterPhysicalConnection(PDEVICE_OBJECT device, PUNKNOWN from, ULONG fromPin, PUNKNOWN to, ULONG toPin);
NTSTATUS PcNewServiceGroup(PSERVICEGROUP* group, PUNKNOWN outer);
NTSTATUS PcRegisterAdapterPowerManagement(PUNKNOWN unknown, PVOID device);

// ---- the identifiers port class declares
#define PORTCLS_ID(first) {first, 0x5791, 0x11D0, {0x86, 0xF9, 0x00, 0xA0, 0xC9, 0x11, 0xB5, 0x44}}
inline const GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline const GUID IID_IMiniPort = PORTCLS_ID(0xB4C90A24);
inline const GUID IID_IMiniportWaveCyclic = PORTCLS_ID(0xB4C90A27);
inline const GUID IID_IMiniportTopology = PORTCLS_ID(0xB4C90A31);
inline const GUID CLSID_PortWaveCyclic = PORTCLS_ID(0xB4C90A2A);
inline const GUID IID_IPortWaveCyclic = PORTCLS_ID(0xB4C90A26);
inline const GUID CLSID_PortTopology = PORTCLS_ID(0xB4C90A32);
inline const GUID IID_IPortTopology = PORTCLS_ID(0xB4C90A30);
#undef PORTCLS_ID
inline const GUID IID_IAdapterPowerManagement = {
    0x793417D0, 0x35FE, 0x11D1, {0xAD, 0x08, 0x00, 0xA0, 0xC9, 0x0A, 0xB1, 0xB0}};
inline const GUID IID_IUnregisterSubdevice = {
    0x16738177, 0xE199, 0x41F9, {0x9A, 0x87, 0xAB, 0xB2, 0xA5, 0x43, 0x2F, 0x21}};
inline const GUID IID_IUnregisterPhysicalConnection = {
    0x6C38E231, 0x2A0D, 0x428D, {0x81, 0xF8, 0x07, 0xCC, 0x42, 0x8B, 0xB9, 0xA4}};
