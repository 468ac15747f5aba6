// The module state, the request pool and job list, registration of the two roles and their
// channels, and what every channel shares: event delivery and the object-store table.

#include "bpp_module.h"

#include "service_records.h"

#include "btcoreapi/app_debug.h"

#include <cstring>

namespace bpp {

Module& TheModule()
{
    static Module* module = new Module; // outlives every static that could call in
    return *module;
}

bool EnsureSetUp()
{
    Module& m = TheModule();
    if (m.marker == MODULE_READY)
        return true;
    m.jobs.next = m.jobs.prev = &m.jobs;
    m.freeList.next = m.freeList.prev = &m.freeList;
    for (BppRequest& request : m.pool) {
        request = BppRequest{};
        FreeRequest(&request);
    }
    for (SoapScanState& scan : m.scan)
        ResetSoapScan(scan);
    m.marker = MODULE_READY;
    return true;
}

BppRequest* NewRequest(void* owner)
{
    Module& m = TheModule();
    BppRequest* request = m.freeList.next;
    if (request == &m.freeList)
        return nullptr;
    request->prev->next = request->next;
    request->next->prev = request->prev;
    *request = BppRequest{};
    request->owner = owner;
    return request;
}

void FreeRequest(BppRequest* request)
{
    if (!request)
        return;
    Module& m = TheModule();
    for (BppRequest* free = m.freeList.next; free != &m.freeList; free = free->next)
        if (free == request)
            return; // already back
    request->next = &m.freeList;
    request->prev = m.freeList.prev;
    m.freeList.prev->next = request;
    m.freeList.prev = request;
}

BppRequest* RequestOf(const BppChannel& channel) { return static_cast<BppRequest*>(channel.request.object); }

void DropRequest(BppChannel& channel)
{
    BppRequest* request = RequestOf(channel);
    channel.request.object = nullptr;
    BppPrinter* printer = PrinterOf(&channel);
    if (printer && request && printer->getEventContext == request) {
        printer->getEventContext = nullptr;
        printer->getEventState = BPP_GET_EVENT_NONE;
        // a continue held for a GET that has gone lets nothing go on
        printer->heldContinues = 0;
    }
    FreeRequest(request);
}

bool IsListed(const BppJob* job)
{
    Module& m = TheModule();
    for (BppJob* j = m.jobs.next; j != &m.jobs; j = j->next)
        if (j == job)
            return true;
    return false;
}

void LinkJob(BppJob* job)
{
    Module& m = TheModule();
    job->next = &m.jobs;
    job->prev = m.jobs.prev;
    m.jobs.prev->next = job;
    m.jobs.prev = job;
}

void UnlinkJob(BppJob* job)
{
    if (!job || !IsListed(job))
        return;
    job->prev->next = job->next;
    job->next->prev = job->prev;
    job->next = job->prev = nullptr;
}

BppJob* FindJob(uint32_t jobId)
{
    Module& m = TheModule();
    for (BppJob* j = m.jobs.next; j != &m.jobs; j = j->next)
        if (uint32_t(j->jobId) == jobId)
            return j;
    return nullptr;
}

void UnlinkJobsOf(const BppChannel& channel)
{
    Module& m = TheModule();
    for (BppJob* j = m.jobs.next; j != &m.jobs;) {
        BppJob* next = j->next;
        if (j->owner == &channel)
            UnlinkJob(j);
        j = next;
    }
}

BppChannel* ChannelOfRecord(const void* record)
{
    Module& m = TheModule();
    BppChannel* channels[6] = {};
    if (m.sender) {
        channels[0] = &m.sender->job;
        channels[1] = &m.sender->status;
        channels[2] = &m.sender->referencedObjects;
    }
    if (m.printer) {
        channels[3] = &m.printer->job;
        channels[4] = &m.printer->status;
        channels[5] = &m.printer->referencedObjects;
    }
    for (BppChannel* channel : channels)
        if (channel && record == &channel->goep)
            return channel;
    return nullptr;
}

BppSender* SenderOf(const BppChannel* channel)
{
    BppSender* sender = TheModule().sender;
    if (sender && channel && (channel == &sender->job || channel == &sender->status || channel == &sender->referencedObjects))
        return sender;
    return nullptr;
}

BppPrinter* PrinterOf(const BppChannel* channel)
{
    BppPrinter* printer = TheModule().printer;
    if (printer && channel &&
        (channel == &printer->job || channel == &printer->status || channel == &printer->referencedObjects))
        return printer;
    return nullptr;
}

void SetServiceUuid(BppChannel& channel, uint16_t service)
{
    static const uint8_t kBase[16] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                      0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};
    std::memcpy(channel.uuid, kBase, 16);
    channel.uuid[2] = uint8_t(service >> 8);
    channel.uuid[3] = uint8_t(service);
    channel.shortUuid[0] = uint8_t(service >> 8);
    channel.shortUuid[1] = uint8_t(service);
    channel.target = GoepTarget{channel.uuid, 16};
}

void Deliver(BppChannel& channel, BppEvent event, BppStatus status)
{
    Module& m = TheModule();
    BppCallbackParms parms{};
    parms.status = status;
    parms.event = event;
    parms.channelId = channel.id;
    parms.data = &channel.data;
    parms.channel = &channel;
    goep::ConnectionInfo info;
    info.clear();
    if (GOEP_GetConnectionInfo(&channel.goep, info.raw))
        std::memcpy(parms.remoteAddress, info.at(goep::CONN_INFO_ADDRESS), 6);
    if (event == BPP_EVENT_REQUEST_IND || event == BPP_EVENT_SERVER_DATA_IND || event == BPP_EVENT_SERVER_DATA_REQ)
        if (BppRequest* request = RequestOf(channel))
            request->told = 1;
    // what fails in the application ends its handling of this event, never GoepPrint's thread
    // (and with it the program); the library goes on with the request as answered so far
    try {
        if (channel.id >= 1 && channel.id <= 4) {
            if (m.senderCallback)
                m.senderCallback(&parms);
        } else if (channel.id >= 0x81 && channel.id <= 0x84) {
            if (m.printerCallback)
                m.printerCallback(&parms);
        }
    } catch (...) {
        AppDebugTraceAltA("BppApi: the application's handling of event %d failed\n", int(event));
    }
}

void ClearData(BppChannel& channel)
{
    channel.data.operation = 0;
    channel.data.offset = 0;
    channel.data.length = 0;
    channel.data.total = 0;
}

void BuildSdpQuery(uint8_t* query, uint16_t service, uint8_t attribute)
{
    const uint8_t bytes[BPP_SDP_QUERY_BYTES] = {0x35, 0x0C, 0x19, uint8_t(service >> 8), uint8_t(service), 0x19, 0x01,
                                                0x00, 0x19, 0x00, 0x03, 0x19, 0x00, 0x08, 0x02, 0xA0, 0x35, 0x03, 0x09,
                                                0x00, attribute};
    std::memcpy(query, bytes, sizeof bytes);
}

namespace {

// The object-store table: the object is a pooled request whose owner is the channel's record.
BppChannel* StoreChannel(void* object)
{
    auto* request = static_cast<BppRequest*>(object);
    return request ? ChannelOfRecord(request->owner) : nullptr;
}

uint8_t StoreRead(void* object, uint8_t* buffer, uint16_t length)
{
    Lock lock(TheModule().lock);
    BppChannel* channel = StoreChannel(object);
    if (!channel)
        return RSP_INTERNAL_ERROR;
    auto& request = *static_cast<BppRequest*>(object);
    return channel->id & 0x80 ? (channel->id == BPP_PRINTER_REFERENCED_OBJECTS ? ClientRead(*channel, request, buffer, length)
                                                                             : ServerRead(*channel, request, buffer, length))
                              : (channel->id == BPP_SENDER_REFERENCED_OBJECTS ? ServerRead(*channel, request, buffer, length)
                                                                             : ClientRead(*channel, request, buffer, length));
}

uint8_t StoreWrite(void* object, const uint8_t* buffer, uint16_t length)
{
    Lock lock(TheModule().lock);
    BppChannel* channel = StoreChannel(object);
    if (!channel)
        return RSP_INTERNAL_ERROR;
    auto& request = *static_cast<BppRequest*>(object);
    const bool served = channel->id == BPP_PRINTER_JOB || channel->id == BPP_PRINTER_STATUS ||
                        channel->id == BPP_SENDER_REFERENCED_OBJECTS;
    return served ? ServerWrite(*channel, request, buffer, length) : ClientWrite(*channel, request, buffer, length);
}

uint32_t StoreLength(void* object)
{
    Lock lock(TheModule().lock);
    return StoreChannel(object) ? static_cast<BppRequest*>(object)->total : 0;
}

} // namespace

const GoepStoreFunctions kStoreFunctions = {StoreRead, StoreWrite, StoreLength};

void RefuseRequest(Lock* lock, BppChannel& channel, uint8_t code)
{
    const BppRequest* request = RequestOf(channel);
    const bool told = request && request->told;
    DropRequest(channel);
    ClearData(channel);
    (void)CallGoep(lock, [&] { return GOEP_ServerAbort(&channel.goep.server, code); });
    // GoepPrint raises no event for it: an application that holds the request (a document's
    // file open, a SOAP body gathered) hears of its end here, as of a peer's abort
    if (told) {
        Deliver(channel, BPP_EVENT_SERVER_ABORTED, code);
        channel.data.job = nullptr;
    }
}

namespace {

// Registers the channel as GoepPrint server of service (the records of 0x1118 and 0x1120
// carry the library's service records).
BppStatus InitServerChannel(Lock& lock, BppChannel& channel, uint16_t service)
{
    std::memset(&channel.goep, 0, sizeof channel.goep);
    SetServiceUuid(channel, service);
    GoepServerRecord& server = channel.goep.server;
    server.targets[0] = GoepTarget{channel.shortUuid, 2};
    server.targets[1] = GoepTarget{channel.uuid, 16};
    server.targetCount = 2;
    server.callback = service == SERVICE_REFERENCED_OBJECTS ? ReferencedObjectServerEvent : ServerEvent;
    server.serviceClass = service;
    if (service == SERVICE_DIRECT_PRINTING)
        CopyPrinterRecord(server.attributes);
    else if (service == SERVICE_REFERENCED_OBJECTS)
        CopySenderRecord(server.attributes);
    return Unlocked(lock, [&]() -> BppStatus {
        const uint8_t reserved = GOEP_GetChannel(1, 3);
        server.channelMode = reserved == 0xFF ? GOEP_CHANNEL_ANY : GOEP_CHANNEL_GIVEN;
        server.channel = reserved == 0xFF ? 0 : reserved;
        return GOEP_RegisterServer(&server, &kStoreFunctions);
    });
}

BppStatus InitClientChannel(Lock& lock, BppChannel& channel)
{
    std::memset(&channel.goep, 0, sizeof channel.goep);
    channel.goep.client.callback = ClientEvent;
    channel.state = 0;
    return Unlocked(lock, [&] { return GOEP_RegisterClient(&channel.goep.client, &kStoreFunctions); });
}

template <typename Role, typename Callback>
BppStatus RegisterRole(Role* record, Callback callback, Role*& slot, Callback& registered)
{
    if (!callback)
        return GOEP_INVALID;
    if (registered && registered != callback)
        return GOEP_NO_RESOURCES;
    if (!EnsureSetUp())
        return GOEP_FAILED;
    if (slot == record)
        return GOEP_IN_USE;
    if (slot)
        return GOEP_NO_RESOURCES;
    registered = callback;
    slot = record;
    return GOEP_OK;
}

// Deregisters the channel's GoepPrint role when registered; 0 when nothing was.
BppStatus DeregisterChannel(Lock& lock, BppChannel& channel, bool server, bool& any)
{
    if (!channel.registered)
        return GOEP_OK;
    const BppStatus status = Unlocked(lock, [&] {
        return server ? GOEP_DeregisterServer(&channel.goep.server) : GOEP_DeregisterClient(&channel.goep.client);
    });
    if (status != GOEP_OK)
        return status;
    DropRequest(channel);
    channel.registered = 0;
    channel.ready = 0;
    channel.state = 0;
    channel.flags = 0;
    any = true;
    return GOEP_OK;
}

} // namespace

} // namespace bpp

using namespace bpp;

extern "C" {

int BPP_Init()
{
    Lock lock(TheModule().lock);
    Module& m = TheModule();
    m.sender = nullptr;
    m.senderCallback = nullptr;
    m.printer = nullptr;
    m.printerCallback = nullptr;
    m.marker = 0;
    EnsureSetUp();
    return 1;
}

void BPP_Deinit()
{
    Lock lock(TheModule().lock);
    Module& m = TheModule();
    bool any = false;
    if (BppSender* sender = m.sender)
        (void)DeregisterChannel(lock, sender->job, false, any);
    if (BppPrinter* printer = m.printer) {
        (void)DeregisterChannel(lock, printer->job, true, any);
        (void)DeregisterChannel(lock, printer->status, true, any);
        (void)DeregisterChannel(lock, printer->referencedObjects, false, any);
    }
    m.marker = 0;
}

BppStatus BPP_RegisterPrinter(BppPrinter* printer, bpp_printer_callback callback)
{
    AppDebugTraceAltA("BppApi: BPP_RegisterPrinter\n");
    Lock lock(TheModule().lock);
    Module& m = TheModule();
    if (!printer && callback)
        return GOEP_INVALID;
    const BppStatus status = RegisterRole(printer, callback, m.printer, m.printerCallback);
    if (status != GOEP_OK)
        return status;
    printer->getEventState = BPP_GET_EVENT_NONE;
    printer->heldContinues = 0;
    printer->getEventContext = nullptr;
    printer->job.registered = printer->status.registered = printer->referencedObjects.registered = 0;
    return GOEP_OK;
}

BppStatus BPP_RegisterSender(BppSender* sender, bpp_sender_callback callback)
{
    AppDebugTraceAltA("BppApi: BPP_RegisterSender\n");
    Lock lock(TheModule().lock);
    Module& m = TheModule();
    if (!sender && callback)
        return GOEP_INVALID;
    const BppStatus status = RegisterRole(sender, callback, m.sender, m.senderCallback);
    if (status != GOEP_OK)
        return status;
    sender->getEventActive = 0;
    sender->job.registered = sender->status.registered = sender->referencedObjects.registered = 0;
    return GOEP_OK;
}

BppStatus BPP_InitPrinterChannel(BppPrinter* printer, uint8_t channelId)
{
    Lock lock(TheModule().lock);
    if (!EnsureSetUp() || !printer || printer != TheModule().printer)
        return GOEP_FAILED;
    if (channelId == BPP_PRINTER_JOB) {
        BppChannel& job = printer->job;
        const BppStatus status = InitServerChannel(lock, job, SERVICE_DIRECT_PRINTING);
        if (status != GOEP_OK)
            return status;
        job.id = BPP_PRINTER_JOB;
        job.registered = 1;
        job.ready = 1;
        job.state = BPP_STATE_REGISTERED;
        // the referenced-object client (0x83) goes with the job channel: no operation
        // registers it otherwise, and BPP_DeregisterPrinter takes it away
        BppChannel& objects = printer->referencedObjects;
        if (!objects.registered && InitClientChannel(lock, objects) == GOEP_OK) {
            objects.id = BPP_PRINTER_REFERENCED_OBJECTS;
            objects.registered = 1;
            objects.state = BPP_STATE_REGISTERED;
            SetServiceUuid(objects, SERVICE_REFERENCED_OBJECTS);
        }
        return GOEP_OK;
    }
    if (channelId == BPP_PRINTER_STATUS) {
        if (!printer->job.ready)
            return GOEP_FAILED;
        BppChannel& status = printer->status;
        const BppStatus result = InitServerChannel(lock, status, SERVICE_PRINTING_STATUS);
        if (result != GOEP_OK)
            return result;
        status.id = BPP_PRINTER_STATUS;
        status.registered = 1;
        status.ready = 1;
        status.state = BPP_STATE_REGISTERED;
        return GOEP_OK;
    }
    return GOEP_FAILED;
}

BppStatus BPP_InitSenderChannel(BppSender* sender, uint8_t channelId)
{
    Lock lock(TheModule().lock);
    if (!EnsureSetUp() || !sender || sender != TheModule().sender)
        return GOEP_FAILED;
    if (channelId == BPP_SENDER_JOB) {
        BppChannel& objects = sender->referencedObjects;
        BppStatus status = InitServerChannel(lock, objects, SERVICE_REFERENCED_OBJECTS);
        if (status != GOEP_OK)
            return status;
        objects.id = BPP_SENDER_REFERENCED_OBJECTS;
        objects.registered = 1;
        BppChannel& job = sender->job;
        status = InitClientChannel(lock, job);
        if (status != GOEP_OK) {
            Unlocked(lock, [&] { return GOEP_DeregisterServer(&objects.goep.server); });
            objects.registered = 0;
            return status;
        }
        job.id = BPP_SENDER_JOB;
        job.registered = 1;
        job.state = BPP_STATE_REGISTERED;
        return GOEP_OK;
    }
    if (channelId == BPP_SENDER_STATUS) {
        BppChannel& status = sender->status;
        const BppStatus result = InitClientChannel(lock, status);
        if (result != GOEP_OK)
            return result;
        status.id = BPP_SENDER_STATUS;
        status.registered = 1;
        status.ready = 1;
        status.state = BPP_STATE_REGISTERED;
        return GOEP_OK;
    }
    return GOEP_FAILED;
}

BppStatus BPP_DeregisterPrinter(BppPrinter* printer)
{
    Lock lock(TheModule().lock);
    Module& m = TheModule();
    if (!printer)
        return GOEP_FAILED;
    bool any = false;
    BppStatus status = DeregisterChannel(lock, printer->job, true, any);
    if (status == GOEP_OK)
        status = DeregisterChannel(lock, printer->status, true, any);
    if (status == GOEP_OK)
        status = DeregisterChannel(lock, printer->referencedObjects, false, any);
    if (status != GOEP_OK)
        return status;
    const bool wasRegistered = m.printer == printer;
    if (wasRegistered) {
        UnlinkJobsOf(printer->job);
        m.printer = nullptr;
        m.printerCallback = nullptr;
    }
    printer->getEventState = BPP_GET_EVENT_NONE;
    printer->heldContinues = 0;
    printer->getEventContext = nullptr;
    return any || wasRegistered ? GOEP_OK : GOEP_FAILED;
}

BppStatus BPP_DeregisterSender(BppSender* sender)
{
    Lock lock(TheModule().lock);
    Module& m = TheModule();
    if (!sender)
        return GOEP_FAILED;
    bool any = false;
    BppStatus status = DeregisterChannel(lock, sender->job, false, any);
    if (status == GOEP_OK)
        status = DeregisterChannel(lock, sender->referencedObjects, true, any);
    if (status == GOEP_OK)
        status = DeregisterChannel(lock, sender->status, false, any);
    if (status != GOEP_OK)
        return status;
    const bool wasRegistered = m.sender == sender;
    if (wasRegistered) {
        m.sender = nullptr;
        m.senderCallback = nullptr;
    }
    sender->getEventActive = 0;
    return any || wasRegistered ? GOEP_OK : GOEP_FAILED;
}

void BPP_Abort(void* record, uint8_t channelId)
{
    Lock lock(TheModule().lock);
    Module& m = TheModule();
    BppSender* sender = m.sender == record ? m.sender : nullptr;
    BppPrinter* printer = m.printer == record ? m.printer : nullptr;
    BppChannel* client = nullptr;
    BppChannel* server = nullptr;
    if (sender && channelId == BPP_SENDER_JOB)
        client = &sender->job;
    else if (sender && channelId == BPP_SENDER_STATUS) {
        client = &sender->status;
        sender->getEventActive = 0;
    } else if (printer && channelId == BPP_PRINTER_REFERENCED_OBJECTS)
        client = &printer->referencedObjects;
    else if (sender && channelId == BPP_SENDER_REFERENCED_OBJECTS)
        server = &sender->referencedObjects;
    else if (printer && channelId == BPP_PRINTER_JOB)
        server = &printer->job;
    else if (printer && channelId == BPP_PRINTER_STATUS)
        server = &printer->status;
    if (client) {
        Unlocked(lock, [&] { return GOEP_ClientAbort(&client->goep.client); });
    } else if (server) {
        RefuseRequest(&lock, *server, RSP_PARTIAL);
    }
}

int BPP_IsSndGetEventActive(BppSender* sender)
{
    Lock lock(TheModule().lock);
    return sender && sender->getEventActive ? 1 : 0;
}

int BPP_IsPrnGetEventActive(BppPrinter* printer)
{
    Lock lock(TheModule().lock);
    return printer && printer->getEventState != BPP_GET_EVENT_NONE ? 1 : 0;
}

} // extern "C"
