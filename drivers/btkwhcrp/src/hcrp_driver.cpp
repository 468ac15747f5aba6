// The HCRP driver's device: set-up, the stack interfaces and start steps, the queues and the
// control-code dispatch, the print port values, the child printer and clean-up.

#include "hcrp_device.h"
#include "hcrp_status.h"
#include "ieee1284_id.h"
#include "text_format.h"

#include <cstring>

namespace hcrp {

using namespace stackbus;

namespace {

// The device itself is typed as a bus extender because it exposes the printer as a child device,
// and only that child carries the printer type.
constexpr uint32_t kFileDeviceBusExtender = 0x2A;
constexpr uint32_t kFileDevicePrinter = 0x18;
// {28D78FAD-5A12-11D1-AE5B-0000F803A8C2}
constexpr km::Guid kUsbPrintInterface = {0x28D78FAD, 0x5A12, 0x11D1, {0xAE, 0x5B, 0x00, 0x00, 0xF8, 0x03, 0xA8, 0xC2}};
// {4D36E979-E325-11CE-BFC1-08002BE10318}
constexpr km::Guid kPrinterClass = {0x4D36E979, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

struct REQUEST_CONTEXT {
    uint32_t unused;
};

// Both callers make sure printInterface is registered before they come here, since the values are
// stored under that interface.
void WritePortValues(DEVICE_EXTENSION* dx, const char* description)
{
    char16_t text[128];
    Widen(description, text, 128);
    // the results of these writes are not used
    (void)km::SetInterfaceValueText(&dx->printInterface, u"Base Name", u"BTH");
    (void)km::SetInterfaceValueText(&dx->printInterface, u"Port Description", text);
    (void)km::SetInterfaceValueDword(&dx->printInterface, u"Port Number", dx->portNumber);
}

// ---- start steps and their undo
NTSTATUS AcceptedStatus(BtStatus answer)
{
    // A pending answer means the stack has taken the request and will finish it later, so the step
    // counts as done. Real failures pass through unchanged and stop the start sequence.
    NTSTATUS status = FromStack(answer);
    return status == STATUS_PENDING ? STATUS_SUCCESS : status;
}

// Runs one start step; DeviceAdd calls it with 0 to 7 in order, and the order matters. Step 1
// obtains the service ID and the profile information, steps 2 and 3 read the role from that
// information, and step 6 registers callbacks under that service ID. A step that needs undoing
// must have its counterpart under the same number in UndoStep.
NTSTATUS StartStep(DEVICE_EXTENSION* dx, int step)
{
    NTSTATUS status = STATUS_SUCCESS;
    switch (step) {
    case 0:
        return wdf::QueryForInterface(dx->device, kConnection.guid, kConnection.size, kConnection.version, &dx->connectionIf);
    case 1: {
        status = wdf::QueryForInterface(dx->device, kProfileService.guid, kProfileService.size, kProfileService.version,
                                        &dx->profileService);
        if (!NT_SUCCESS(status))
            return status;
        void* c = dx->profileService.header.Context;
        dx->serviceId = dx->profileService.Open(c);
        status = AcceptedStatus(dx->profileService.table->ReadProfileInfo(c, dx->serviceId, dx->profileInfo));
        if (!NT_SUCCESS(status))
            return status;
        std::memcpy(dx->workingConfig, dx->profileInfo + kServiceConfigOffset, kServiceConfigBytes);
        // Port numbers start at one while the service ID is used as it comes: service ID 0 becomes
        // port number 1. The same number is appended after "BTH" to form the port name.
        dx->portNumber = dx->serviceId + 1;
        size_t n = AppendText(dx->portName, 0, sizeof dx->portName, "BTH");
        dx->portNameLength = AppendDecimal(dx->portName, n, sizeof dx->portName, dx->portNumber, 3);
        return STATUS_SUCCESS;
    }
    case 2:
        status = wdf::QueryForInterface(dx->device, kLink.guid, kLink.size, kLink.version, &dx->linkIf);
        if (!NT_SUCCESS(status))
            return status;
        // Later code treats whatever is not a client as a server, so a device with some other role
        // is turned away here, before it registers with the link interface.
        if (Role(dx) != ProfHcrpClient && Role(dx) != ProfHcrpServer)
            return STATUS_DRIVER_INTERNAL_ERROR;
        return AcceptedStatus(dx->linkIf.table->Register(dx->linkIf.header.Context, &dx->linkRecord, LinkEventCallback, dx));
    case 3:
        if (Role(dx) == ProfHcrpClient) {
            status = wdf::QueryForInterface(dx->device, kHcrpClient.guid, kHcrpClient.size, kHcrpClient.version, &dx->clientIf);
            if (!NT_SUCCESS(status))
                return status;
            return AcceptedStatus(dx->clientIf.table->Register(dx->clientIf.header.Context, &dx->clientRecord,
                                                         kServiceClassHcrPrint, ClientEventCallback, dx));
        }
        // The server role only fetches its interface here and registers nothing yet. Registration
        // belongs to the enable request, which is why the undo of this step looks at serverEnabled
        // first.
        status = wdf::QueryForInterface(dx->device, kHcrpServer.guid, kHcrpServer.size, kHcrpServer.version, &dx->serverIf);
        if (NT_SUCCESS(status))
            dx->serverRecord.mode = 3;
        return status;
    case 4:
        InitMachine(&dx->linkMachine);
        // The event starts signaled, so a wait passes at once as long as nothing has reset it. As
        // a synchronization event, it is reset by each wait that succeeds.
        km::InitEvent(&dx->linkDone, km::EventKind::Synchronization, true);
        return STATUS_SUCCESS;
    case 5:
        InitMachine(&dx->portMachine);
        return STATUS_SUCCESS;
    case 6:
        // The callbacks come after both state machines are initialised, because from here on the
        // stack may ask for a connection. The table sits in the device context, so the pointer
        // handed over stays valid until step 6 is undone.
        dx->stackCallbacks = {StackConnectRequest, StackDisconnectRequest, StackQueryState};
        return AcceptedStatus(dx->profileService.table->RegisterCallbacks(dx->profileService.header.Context, dx->serviceId,
                                                                    &dx->stackCallbacks, dx));
    case 7:
        return wdf::QueryForInterface(dx->device, kTimer.guid, kTimer.size, kTimer.version, &dx->timerIf);
    }
    return status;
}

// The stack did not end the connection in time: the removal ends it on its own side.
void EndLinkLocally(DEVICE_EXTENSION* dx)
{
    // The server path leaves before the send lock is taken: EndServerConnection ends the link
    // machine itself, so LinkDown must not be fed here as well.
    if (Role(dx) != ProfHcrpClient) {
        EndServerConnection(dx);
        return;
    }
    wdf::WaitLockAcquire(dx->sendLock);
    FeedLink(dx, LinkDown);
    wdf::WaitLockRelease(dx->sendLock);
}

// Reverses one completed step. Steps that fall to the default have nothing to take back here; the
// interface references they obtained are dropped later by DereferenceInterfaces.
void UndoStep(DEVICE_EXTENSION* dx, int step)
{
    switch (step) {
    case 2:
        dx->linkIf.table->Deregister(dx->linkIf.header.Context, &dx->linkRecord);
        break;
    case 3:
        if (Role(dx) == ProfHcrpClient) {
            dx->clientIf.table->Deregister(dx->clientIf.header.Context, &dx->clientRecord);
        } else if (dx->serverEnabled) {
            DeregisterServer(dx);
            dx->serverEnabled = 0;
        }
        break;
    case 4:
        // The disconnect is fed while steps 2 and 3 are still in place, so the stack can still
        // report the end of the connection. The lock is released before the wait because
        // EndLinkLocally acquires it again. Only a pending disconnect is waited for, up to 30
        // seconds; any other status moves straight on.
        wdf::WaitLockAcquire(dx->sendLock);
        {
            NTSTATUS status = FeedLink(dx, LinkDisconnect);
            wdf::WaitLockRelease(dx->sendLock);
            if (status == STATUS_PENDING && km::WaitForEvent(&dx->linkDone, kLinkEndTimeoutMs) == STATUS_TIMEOUT)
                EndLinkLocally(dx);
        }
        break;
    case 6:
        dx->profileService.table->DeregisterCallbacks(dx->profileService.header.Context, dx->serviceId);
        break;
    default:
        break;
    }
}

void UndoSteps(DEVICE_EXTENSION* dx)
{
    // The count drops before each call, so the last completed step is undone first, and a second
    // run finds zero and does nothing. That lets both a failed start and the device clean-up call
    // this.
    while (dx->startStepsDone > 0)
        UndoStep(dx, --dx->startStepsDone);
}

void DereferenceInterfaces(DEVICE_EXTENSION* dx)
{
    // A device queries either the client or the server interface, and a failed start may have
    // reached neither, so the loop also passes headers that were never filled in. This must come
    // after UndoSteps, which still calls through these tables.
    InterfaceHeader* all[] = {&dx->connectionIf.header, &dx->profileService.header, &dx->linkIf.header,
                              &dx->clientIf.header, &dx->serverIf.header, &dx->timerIf.header};
    for (InterfaceHeader* h : all)
        DereferenceInterface(h);
}

// ---- queues
void EvtDefaultWrite(wdf::Queue* queue, wdf::Request* request, size_t)
{
    DEVICE_EXTENSION* dx = Context(wdf::QueueDevice(queue));
    // Only a client sends print data through write requests. After a failed forward the request
    // still belongs to this handler, which therefore has to complete it.
    if (Role(dx) != ProfHcrpClient) {
        wdf::RequestComplete(request, STATUS_NOT_IMPLEMENTED);
        return;
    }
    if (!NT_SUCCESS(wdf::RequestForward(request, dx->writeQueue)))
        wdf::RequestComplete(request, STATUS_UNSUCCESSFUL);
}

void EvtDefaultControl(wdf::Queue* queue, wdf::Request* request, size_t, size_t, uint32_t)
{
    DEVICE_EXTENSION* dx = Context(wdf::QueueDevice(queue));
    // The default queue is parallel, but the control queue is sequential, so forwarding makes the
    // control codes run one after another.
    if (!NT_SUCCESS(wdf::RequestForward(request, dx->controlQueue)))
        wdf::RequestComplete(request, STATUS_UNSUCCESSFUL);
}

void DrvEvtIoStop(wdf::Queue* queue, wdf::Request*, bool purge)
{
    // A plain suspend leaves the requests where they are. On a purge, requests already forwarded
    // have left the default queue, so the queues they went to must be purged too.
    if (!purge)
        return;
    DEVICE_EXTENSION* dx = Context(wdf::QueueDevice(queue));
    if (Role(dx) == ProfHcrpClient)
        wdf::QueuePurge(dx->writeQueue);
    wdf::QueuePurge(queue);
    wdf::QueuePurge(dx->controlQueue);
}

void EvtManualCanceled(wdf::Queue* queue, wdf::Request* request)
{
    // A cancelled request has already been taken off the manual queue and belongs to this
    // callback. It is completed first and not touched again; the port machine is then told that it
    // is gone.
    DEVICE_EXTENSION* dx = Context(wdf::QueueDevice(queue));
    wdf::RequestComplete(request, STATUS_CANCELLED);
    FeedPort(dx, RequestCancelled);
}

void EvtControl(wdf::Queue* queue, wdf::Request* request, size_t outputLength, size_t, uint32_t code)
{
    DEVICE_EXTENSION* dx = Context(wdf::QueueDevice(queue));
    // Each handler called here takes over the request and is responsible for completing it, so
    // nothing may touch the request after the call.
    switch (code) {
    case IOCTL_USBPRINT_GET_1284_ID:
        if (Role(dx) != ProfHcrpClient)
            wdf::RequestComplete(request, STATUS_NOT_IMPLEMENTED);
        else
            Get1284Id(dx, request, outputLength);
        return;
    case IOCTL_HCRP_SERVER_EN:
        if (Role(dx) != ProfHcrpServer)
            wdf::RequestComplete(request, STATUS_NOT_IMPLEMENTED);
        else
            ServerEnable(dx, request);
        return;
    case IOCTL_HCRP_SERVER_DIS:
        if (Role(dx) != ProfHcrpServer)
            wdf::RequestComplete(request, STATUS_NOT_IMPLEMENTED);
        else
            ServerDisable(dx, request);
        return;
    case IOCTL_HCRP_SERVER_SET_DATA_PATH:
        SetDataPath(dx, request);
        return;
    default:
        wdf::RequestComplete(request, STATUS_NOT_IMPLEMENTED);
        return;
    }
}

void EvtFileCreate(wdf::Device* device, wdf::Request* request)
{
    DEVICE_EXTENSION* dx = Context(device);
    if (Role(dx) == ProfHcrpClient)
        km::AtomicIncrement(&dx->openCount);
    wdf::RequestComplete(request, STATUS_SUCCESS);
}

void EvtFileClose(wdf::Device* device)
{
    DEVICE_EXTENSION* dx = Context(device);
    // Create and close both count only for the client, which keeps the count balanced. With two
    // handles open, the first close leaves 1 and feeds nothing; the second reaches 0 and feeds
    // LastClose.
    if (Role(dx) == ProfHcrpClient && km::AtomicDecrement(&dx->openCount) == 0)
        FeedPort(dx, LastClose);
}

// Also runs for a device whose set-up stopped part way, so each part checks whether there is
// anything to release. The order is fixed: the interface is disabled so that no new user finds the
// port, the steps are undone, what is left of the requests and files is released, and the stack
// interfaces go last.
void EvtDeviceCleanup(wdf::Device* device)
{
    DEVICE_EXTENSION* dx = Context(device);
    if (dx->printInterfaceRegistered && Role(dx) == ProfHcrpClient) {
        (void)km::SetDeviceInterfaceState(&dx->printInterface, false);
        dx->printInterfaceRegistered = false;
    }
    UndoSteps(dx);
    // The link record is part of the device context, which disappears with the device. Entries
    // still linked are taken out so that their neighbours do not keep pointers into freed memory,
    // and each is then pointed at itself to mark it as unlinked.
    if (IsLinked(dx->linkRecord.entries[0]) || IsLinked(dx->linkRecord.entries[1])) {
        for (ListEntry& e : dx->linkRecord.entries)
            if (IsLinked(e)) {
                e.Blink->Flink = e.Flink;
                e.Flink->Blink = e.Blink;
                e.Flink = e.Blink = &e;
            }
    }
    // the client is deregistered: chunks the stack still had are not coming back
    if (dx->sendLock)
        DropWrite(dx);
    if (dx->pendingIdRequest) {
        // a request may not outlive its device
        wdf::Request* request = dx->pendingIdRequest;
        // The pointer is cleared before completion because the request must not be used once it is
        // completed.
        dx->pendingIdRequest = nullptr;
        wdf::RequestComplete(request, STATUS_CANCELLED);
    }
    CloseDataFile(dx);
    if (dx->dataFileCaller) {
        km::ReleaseCaller(dx->dataFileCaller);
        dx->dataFileCaller = nullptr;
    }
    DereferenceInterfaces(dx);
}

void EvtChildResourceRequirements(wdf::Child* child)
{
    auto* data = static_cast<PDO_DEVICE_DATA*>(wdf::ChildContext(child));
    // failures here are ignored: the printer still installs, only without its port
    (void)km::SetDeviceKeyText(wdf::ChildDeviceObject(child), u"PortName", data->portNameBuffer);
}

} // namespace

void ReportProfileInfo(DEVICE_EXTENSION* dx)
{
    dx->profileService.table->ReportProfileInfo(dx->profileService.header.Context, dx->serviceId, dx->profileInfo, 0);
}

NTSTATUS CreateChildPrinter(DEVICE_EXTENSION* dx)
{
    // At most one child exists per device, so repeated calls succeed without doing anything. When
    // no identifier can be made, the pointer stays null and a later call can try again; the print
    // interface is not enabled in that case.
    if (dx->childPrinter)
        return STATUS_SUCCESS;
    char identifier[kIdentifierBytes];
    char model[128];
    if (!MakeIdentifier(dx->profileInfo + kServiceConfigOffset + kConfigStoredId, kStoredIdBytes, identifier, model))
        return STATUS_UNSUCCESSFUL;

    char text[200];
    char16_t deviceId[200], hardwareId0[200], hardwareId1[200], instanceId[16], description[128];
    // The text buffer is reused for each ID, so every result must be widened before the next one
    // is built. An identifier X yields the device ID with the GUID prefix and the hardware IDs X
    // and BTHPRINT\X.
    AppendText(text, AppendText(text, 0, sizeof text, "{1B340A07-550B-456d-ABF3-0B8AC6B212CA}\\"), sizeof text, identifier);
    Widen(text, deviceId, 200);
    Widen(identifier, hardwareId0, 200);
    AppendText(text, AppendText(text, 0, sizeof text, "BTHPRINT\\"), sizeof text, identifier);
    Widen(text, hardwareId1, 200);
    // The instance ID comes from the service ID, so two services whose printers share an
    // identifier still get separate child devices.
    AppendDecimal(text, 0, sizeof text, dx->serviceId, 2);
    Widen(text, instanceId, 16);
    Widen(model[0] ? model : "Bluetooth Printer", description, 128);

    if (dx->printInterfaceRegistered) {
        (void)km::SetDeviceInterfaceState(&dx->printInterface, true);
        WritePortValues(dx, model);
    }

    wdf::ChildDescription child{};
    child.deviceId = deviceId;
    child.hardwareIds[0] = hardwareId0;
    child.hardwareIds[1] = hardwareId1;
    child.instanceId = instanceId;
    child.deviceClass = kPrinterClass;
    child.deviceType = kFileDevicePrinter;
    // Gives the system full access, administrators read, write and execute, everyone read and
    // write, and restricted code read only. The P flag keeps inherited entries from being added.
    child.sddl = u"D:P(A;;GA;;;SY)(A;;GRGWGX;;;BA)(A;;GRGW;;;WD)(A;;GR;;;RC)";
    child.text = description;
    child.location = u"Bluetooth";
    child.locale = 1033;
    child.capabilities = {true, true, dx->serviceId, dx->serviceId};
    child.contextBytes = sizeof(PDO_DEVICE_DATA);
    child.resourceRequirements = EvtChildResourceRequirements;
    void* context = nullptr;
    NTSTATUS status = wdf::AddStaticChild(dx->device, child, &dx->childPrinter, &context);
    if (!NT_SUCCESS(status))
        return status;
    auto* data = static_cast<PDO_DEVICE_DATA*>(context);
    data->instance = dx->serviceId;
    // The name is copied into the child's own context, where EvtChildResourceRequirements reads it
    // to write the PortName value.
    data->portNameLength = uint16_t(Widen(dx->portName, data->portNameBuffer, 128));
    return STATUS_SUCCESS;
}

NTSTATUS DeviceAdd(wdf::Driver*, wdf::DeviceInit* init)
{
    wdf::DeviceConfig config{};
    config.deviceType = kFileDeviceBusExtender;
    config.exclusive = false;
    config.requestContextBytes = sizeof(REQUEST_CONTEXT);
    config.fileCreate = EvtFileCreate;
    config.fileClose = EvtFileClose;
    config.cleanup = EvtDeviceCleanup;
    config.contextBytes = sizeof(DEVICE_EXTENSION);
    wdf::Device* device = nullptr;
    NTSTATUS status = wdf::DeviceCreate(init, config, &device);
    if (!NT_SUCCESS(status))
        return status;

    DEVICE_EXTENSION* dx = Context(device);
    dx->device = device;
    dx->deviceObject = wdf::DeviceObject(device);
    dx->driverObject = km::DriverOf(dx->deviceObject);
    // The send lock is created before anything that needs it; clean-up takes a null send lock as
    // the sign that there is no write state to drop.
    if (!NT_SUCCESS(status = wdf::WaitLockCreate(device, &dx->sendLock)) ||
        !NT_SUCCESS(status = wdf::WaitLockCreate(device, &dx->stateLock)))
        return status;

    // The entries must stay in the same order as the handles below. The sequential write queue
    // hands over one request at a time, which fits the single current write kept in the device
    // context.
    const wdf::QueueConfig queues[] = {
        {wdf::Dispatch::Parallel, true, EvtDefaultWrite, EvtDefaultControl, DrvEvtIoStop, nullptr},
        {wdf::Dispatch::Manual, false, nullptr, nullptr, nullptr, EvtManualCanceled},
        {wdf::Dispatch::Sequential, false, nullptr, EvtControl, nullptr, nullptr},
        {wdf::Dispatch::Sequential, false, EvtWrite, nullptr, nullptr, nullptr},
    };
    wdf::Queue** handles[] = {&dx->defaultQueue, &dx->manualQueue, &dx->controlQueue, &dx->writeQueue};
    for (int i = 0; i < 4; ++i)
        if (!NT_SUCCESS(status = wdf::QueueCreate(device, queues[i], handles[i])))
            return status;

    for (int step = 0; step < 8; ++step) {
        status = StartStep(dx, step);
        if (!NT_SUCCESS(status)) {
            km::Trace("btvlthcrp: start step %d failed 0x%08x\n", step, unsigned(status));
            UndoSteps(dx);
            return status;
        }
        // Counted only after success: if step 3 fails, the count is 3 and steps 2, 1 and 0 are
        // undone, but not step 3 itself.
        dx->startStepsDone = step + 1;
    }

    if (Role(dx) == ProfHcrpClient) {
        status = km::RegisterDeviceInterface(wdf::PhysicalDevice(device), kUsbPrintInterface, &dx->printInterface);
        // Returning here leaves all eight steps counted as done, so undoing them falls to
        // EvtDeviceCleanup.
        if (!NT_SUCCESS(status))
            return status;
        // Must be set before CreateChildPrinter, which enables the interface and writes the port
        // values only when this flag is true.
        dx->printInterfaceRegistered = true;
        (void)CreateChildPrinter(dx); // no stored ID is no failure
    } else {
        status = wdf::CreateDeviceInterface(device, kUsbPrintInterface, &dx->printInterface);
        if (!NT_SUCCESS(status))
            return status;
        dx->printInterfaceRegistered = true;
        WritePortValues(dx, "Veltora Hcrp Server");
    }
    return STATUS_SUCCESS;
}

} // namespace hcrp
