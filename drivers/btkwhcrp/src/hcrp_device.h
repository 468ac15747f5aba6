#pragma once
// The HCRP driver's device context and what its parts share.

#include "kernel/wdf.h"
#include "stack_bus.h"
#include "state_machine.h"

namespace hcrp {

constexpr uint16_t kServiceClassHcrPrint = 0x1126;
constexpr uint32_t kPoolTag = km::PoolTag('H', 'c', 'r', 'p');

// control codes
constexpr uint32_t IOCTL_USBPRINT_GET_1284_ID = 0x16000C;
constexpr uint32_t IOCTL_HCRP_SERVER_EN = 0x223000;
constexpr uint32_t IOCTL_HCRP_SERVER_DIS = 0x223004;
constexpr uint32_t IOCTL_HCRP_SERVER_SET_DATA_PATH = 0x223008;

// state record offsets
constexpr size_t kStateConnected = 0;
constexpr size_t kStateAddress = 2;
constexpr size_t kStateServiceClass = 8;
constexpr size_t kStateDescription = 162;
constexpr size_t kStatePrinterStatus = 292;
constexpr size_t kStateModelName = 293;

// service configuration offsets
constexpr size_t kConfigAddress = 0;
constexpr size_t kConfigStoredId = 8;
constexpr size_t kConfigConnectOnDemand = 72;

constexpr int kDataPathUnits = 260;

// how long a removal waits for the stack to end a connection before it ends it itself
constexpr int64_t kLinkEndTimeoutMs = 30000;

enum LinkEvent { LinkConnect, LinkDisconnect, LinkUp, LinkFailed, LinkDown, ChannelOpen, ChannelClosed, LinkUnused, LinkEvents };
enum PortEvent { WriteStarts, RequestCancelled, LastClose, PortConnected, ConnectionLost, PortEvents };

struct CurrentWrite {
    wdf::Request* request;
    const uint8_t* buffer;
    uint64_t length;
    uint32_t queued;
    uint32_t completed;
    uint8_t outstanding;
    bool failed; // a chunk failed: nothing more is sent
};

// A packet record with the link that keeps it in the device's list while the stack has it,
// so the records the stack never hands back are freed at clean-up.
struct PacketSlot {
    PacketSlot* next;
    PacketSlot* prev;
    stackbus::PacketRecord record;
};

struct WRITE_REQUEST_CTX {
    stackbus::PacketRecord* packet;
    uint16_t error;
    uint32_t more;
};

struct PDO_DEVICE_DATA {
    uint32_t instance;
    char16_t portNameBuffer[128];
    uint16_t portNameLength;
};

struct DEVICE_EXTENSION {
    km::DriverObject* driverObject;
    km::DeviceObject* deviceObject;
    char portName[128];
    size_t portNameLength;
    uint32_t portNumber;
    int32_t openCount;
    StateMachine portMachine;
    StateMachine linkMachine;
    km::Event linkDone;
    stackbus::StackIf92CE5343 profileService;
    uint32_t serviceId;
    stackbus::ProfileCallbacks stackCallbacks;
    uint8_t profileInfo[stackbus::kProfileInfoBytes];
    uint8_t stateRecord[stackbus::kStateRecordBytes];
    uint8_t workingConfig[stackbus::kServiceConfigBytes];
    uint32_t connectRequested;
    void* connection;
    stackbus::StackIfD0E118CC linkIf;
    stackbus::LinkRecord linkRecord;
    stackbus::StackIf2333542F connectionIf;
    stackbus::StackIf87D4515E timerIf;
    stackbus::StackIfAC5A7D49 clientIf;
    stackbus::ClientRecord clientRecord;
    stackbus::StackIf956E18AE serverIf;
    stackbus::ServerRecord serverRecord;
    uint32_t serverEnabled;
    km::File* dataFile;
    wdf::Request* pendingIdRequest;
    uint8_t* pendingIdBuffer;
    size_t pendingIdLength;
    uint16_t idStartOffset;
    uint16_t idCount;
    char16_t dataFilePath[kDataPathUnits];
    uint16_t dataFilePathLength;
    km::CallerContext* dataFileCaller;
    wdf::Device* device;
    wdf::Queue* defaultQueue;
    wdf::Queue* manualQueue;
    wdf::Queue* controlQueue;
    wdf::Queue* writeQueue;
    wdf::WaitLock* sendLock;
    wdf::WaitLock* stateLock;
    CurrentWrite write;
    PacketSlot packets; // list head, under the send lock
    km::InterfaceName printInterface;
    bool printInterfaceRegistered;
    stackbus::TimerRecord pollTimer;
    wdf::Child* childPrinter;
    int startStepsDone;
};

inline uint32_t Role(DEVICE_EXTENSION* dx)
{
    return uint32_t(dx->profileInfo[0]) | uint32_t(dx->profileInfo[1]) << 8 | uint32_t(dx->profileInfo[2]) << 16 |
           uint32_t(dx->profileInfo[3]) << 24;
}
inline DEVICE_EXTENSION* Context(wdf::Device* device) { return static_cast<DEVICE_EXTENSION*>(wdf::DeviceContext(device)); }

// hcrp_entry.cpp: creates the framework driver; its unload frees the per-driver records
NTSTATUS DriverEntry(km::DriverObject* driver);

// hcrp_driver.cpp
NTSTATUS DeviceAdd(wdf::Driver* driver, wdf::DeviceInit* init);
NTSTATUS CreateChildPrinter(DEVICE_EXTENSION* dx);
void ReportProfileInfo(DEVICE_EXTENSION* dx);

// hcrp_link.cpp
NTSTATUS FeedLink(DEVICE_EXTENSION* dx, int event);
NTSTATUS FeedPort(DEVICE_EXTENSION* dx, int event);
extern const MachineRow kLinkTable[4 * LinkEvents];
extern const MachineRow kPortTable[4 * PortEvents];
void LinkEventCallback(stackbus::LinkRecord* record, uint8_t event, stackbus::BtStatus status, void* data);
stackbus::BtStatus StackConnectRequest(void* context, const uint8_t* configuration);
stackbus::BtStatus StackDisconnectRequest(void* context);
stackbus::BtStatus StackQueryState(void* context, uint8_t* state);
NTSTATUS CloseChannel(DEVICE_EXTENSION* dx, int event);

// hcrp_client.cpp
void ClientEventCallback(stackbus::ClientRecord* record, const stackbus::EventRecord* event);
void QueueSend(DEVICE_EXTENSION* dx, stackbus::PacketRecord* packet, uint16_t error, uint32_t more);
void EvtWrite(wdf::Queue* queue, wdf::Request* request, size_t length);
void Get1284Id(DEVICE_EXTENSION* dx, wdf::Request* request, size_t outputLength);
void CompleteCurrentWrite(DEVICE_EXTENSION* dx, NTSTATUS status);
// Clean-up, once the stack holds no packet: frees the records and cancels the current write.
void DropWrite(DEVICE_EXTENSION* dx);

// hcrp_server.cpp
void ServerEventCallback(stackbus::ServerRecord* record, const stackbus::EventRecord* event);
void ServerEnable(DEVICE_EXTENSION* dx, wdf::Request* request);
void ServerDisable(DEVICE_EXTENSION* dx, wdf::Request* request);
void SetDataPath(DEVICE_EXTENSION* dx, wdf::Request* request);
NTSTATUS DeregisterServer(DEVICE_EXTENSION* dx);
// The server's channels are gone: closes the data file, tells the profile service and ends
// the link machine.
void EndServerConnection(DEVICE_EXTENSION* dx);
void CloseDataFile(DEVICE_EXTENSION* dx);
void FreeServerIds();

} // namespace hcrp
