/*
 * Lets a driver under test run against a scripted lower device. A query-interface request reaches
 * AnswerQuery, which hands the driver a function table and a context; the driver then calls the
 * slot functions, which find the bus through that context and go through BusStandIn::Slot, where
 * the call is logged and its answer picked. Registration slots store the driver's records and
 * callbacks, and the event methods later call those, so an event raised before registration goes
 * nowhere. lock_ covers the log, the answers, the reference counts and the media and capture
 * lists, and is released before control passes to the driver or to onCall. The A2DP slots also
 * build up a synthetic traffic capture, which WriteCapture puts out as a file.
 */
#include "stackbus/bus_standin.h"

#include "kernel/km_testing.h"

#include <cstdio>
#include <cstring>

namespace busstandin {

using namespace stackbus;

namespace {

using RefContext = InterfaceContext;
// The context must be the one AnswerQuery wrote into the interface header. It points into the bus
// object, so no slot may be called once that object is gone.
BusStandIn* Bus(void* context) { return static_cast<RefContext*>(context)->bus; }
// Pointers are logged as integers so that they fit in Call::args beside plain numbers; a test
// compares them after the same conversion.
int64_t P(const void* p) { return int64_t(reinterpret_cast<uintptr_t>(p)); }

// Puts a record at the front of both lists, entry 0 in lists[0] and entry 1 in lists[1]. The heads
// must already be initialised, because an empty list is expected to point at itself.
void Link(BusStandIn* bus, ListEntry* entries)
{
    for (int i = 0; i < 2; ++i) {
        ListEntry* head = &bus->lists[i];
        ListEntry* e = &entries[i];
        // The new entry takes over the old first element before the head changes; setting
        // head->Flink earlier would lose the rest of the list. With an empty list head->Flink is
        // the head itself, so the third assignment sets the head's Blink.
        e->Flink = head->Flink;
        e->Blink = head;
        head->Flink->Blink = e;
        head->Flink = e;
    }
}

void Unlink(ListEntry* entries)
{
    for (int i = 0; i < 2; ++i) {
        ListEntry* e = &entries[i];
        // The neighbours of an entry that is in no list are not followed.
        if (!IsLinked(*e))
            continue;
        e->Blink->Flink = e->Flink;
        e->Flink->Blink = e->Blink;
        // Pointing the entry at itself drops the old neighbours, so unlinking it once more could
        // write only to the entry itself.
        e->Flink = e->Blink = e;
    }
}

// ---- StackIf92CE5343
uint32_t PsOpen(void* c)
{
    // The slot's answer is dropped, since Open returns an id and not a status. A test steers the
    // result through serviceId, not through Answer.
    Bus(c)->Slot("ProfileService.Open", {});
    return Bus(c)->serviceId;
}
BtStatus PsRegister(void* c, uint32_t id, const ProfileCallbacks* cb, void* driverContext)
{
    // The callbacks are stored only after a successful answer, so a scripted failure leaves the
    // previous registration state as it was.
    BtStatus s = Bus(c)->Slot("ProfileService.RegisterCallbacks", {id});
    if (s == kSuccess) {
        // The callbacks are copied by value, but audioCallbacks below keeps pointing into the
        // driver's own record, which therefore has to stay valid until deregistration.
        Bus(c)->callbacks = *cb;
        // the A2DP driver's record goes on with its hold and release callbacks
        uint32_t role = 0;
        // The role is the first four bytes of the profile information, so a test must fill
        // profileInfo before an A2DP driver registers; otherwise HoldAudio and ReleaseAudio find
        // no callbacks.
        std::memcpy(&role, Bus(c)->profileInfo.raw, 4);
        if (role == ProfA2dpSrc || role == ProfA2dpSnk)
            Bus(c)->audioCallbacks = reinterpret_cast<const AudioCallbacks*>(cb);
        Bus(c)->driverContext = driverContext;
    }
    return s;
}
BtStatus PsDeregister(void* c, uint32_t id)
{
    // The callbacks go before the call is logged, so onCall already sees an unregistered driver,
    // and a scripted failure does not bring them back.
    Bus(c)->callbacks = ProfileCallbacks{};
    Bus(c)->audioCallbacks = nullptr;
    Bus(c)->driverContext = nullptr;
    return Bus(c)->Slot("ProfileService.DeregisterCallbacks", {id});
}
BtStatus PsRead(void* c, uint32_t id, uint8_t* info)
{
    BtStatus s = Bus(c)->Slot("ProfileService.ReadProfileInfo", {id});
    // On any other answer the caller's buffer stays untouched; on success it must have room for
    // kProfileInfoBytes.
    if (s == kSuccess)
        std::memcpy(info, Bus(c)->profileInfo.raw, kProfileInfoBytes);
    return s;
}
BtStatus PsReport(void* c, uint32_t id, const uint8_t* info, uint32_t reason)
{
    BtStatus s = Bus(c)->Slot("ProfileService.ReportProfileInfo", {id, reason}, info, kProfileInfoBytes);
    // The report is taken over whatever the answer was, so a later ReadProfileInfo returns the
    // reported bytes, and the role that registration looks at may change with them.
    std::memcpy(Bus(c)->profileInfo.raw, info, kProfileInfoBytes);
    return s;
}
BtStatus PsConnected(void* c, uint32_t id, const uint8_t* address, uint16_t serviceClass)
{
    // The address goes into Call::data and the numbers into Call::args, which is how the slots
    // with a byte buffer split their arguments.
    return Bus(c)->Slot("ProfileService.Connected", {id, serviceClass}, address, 6);
}
BtStatus PsDisconnected(void* c, uint32_t id, const uint8_t* address, uint16_t serviceClass)
{
    return Bus(c)->Slot("ProfileService.Disconnected", {id, serviceClass}, address, 6);
}
BtStatus PsState(void* c, uint32_t id, const uint8_t* state)
{
    return Bus(c)->Slot("ProfileService.ReportState", {id}, state, kStateRecordBytes);
}
BtStatus PsServerEnded(void* c, uint32_t id) { return Bus(c)->Slot("ProfileService.ServerEnded", {id}); }

// The entries are positional and must follow the member order of ProfileServiceTable. The first
// member stays null; PsOpen is reached through the interface's own Open pointer, set in
// AnswerQuery.
const ProfileServiceTable kProfileTable = {nullptr, PsRegister, PsDeregister, PsRead, PsReport,
                                           PsConnected, PsDisconnected, PsState, PsServerEnded};

// ---- StackIf2333542F
BtStatus CnHandle(void* c, const uint8_t* configuration, void** connection)
{
    // Only the first six bytes of the configuration are logged. A connection comes back for
    // kSuccess alone; a pending answer gives null just like a failure.
    BtStatus s = Bus(c)->Slot("Connection.ConnectionHandle", {}, configuration, 6);
    *connection = s == kSuccess ? Bus(c)->Connection() : nullptr;
    return s;
}
BtStatus CnAddress(void* c, void* connection, uint8_t* address)
{
    BtStatus s = Bus(c)->Slot("Connection.RemoteAddress", {P(connection)});
    // The address is written only on success, so after a failure the driver still has whatever its
    // buffer held.
    if (s == kSuccess)
        std::memcpy(address, Bus(c)->remoteAddress, 6);
    return s;
}
BtStatus CnHidReady(void* c) { return Bus(c)->Slot("Connection.HidQueryReady", {}); }

ConnectionTable MakeConnectionTable()
{
    // Zeroing first and then filling by name leaves the slots that are not set here null, without
    // counting their positions.
    ConnectionTable t{};
    t.ConnectionHandle = CnHandle;
    t.RemoteAddress = CnAddress;
    t.HidQueryReady = CnHidReady;
    return t;
}
const ConnectionTable kConnectionTable = MakeConnectionTable();

// ---- StackIfD0E118CC
BtStatus LkRegister(void* c, LinkRecord* record, LinkCallback callback, void* driverContext)
{
    BtStatus s = Bus(c)->Slot("Link.Register", {P(record)});
    // The record is taken over after Slot returns, so a LinkEvent raised from onCall during the
    // first registration finds no record yet.
    if (s == kSuccess) {
        record->callback = callback;
        record->driverContext = driverContext;
        Bus(c)->link = record;
        Link(Bus(c), record->entries);
    }
    return s;
}
BtStatus LkDeregister(void* c, LinkRecord* record)
{
    // The record leaves the lists before the call is logged and whatever the answer is, so the
    // driver may free it even after a scripted failure.
    Unlink(record->entries);
    // A record registered later stays current when an older one is deregistered.
    if (Bus(c)->link == record)
        Bus(c)->link = nullptr;
    return Bus(c)->Slot("Link.Deregister", {P(record)});
}
BtStatus LkHold(void* c, LinkRecord* record, const uint8_t* address)
{
    return Bus(c)->Slot("Link.Hold", {P(record)}, address, 6);
}
BtStatus LkRelease(void* c, LinkRecord* record) { return Bus(c)->Slot("Link.Release", {P(record)}); }
BtStatus LkConnection(void* c, LinkRecord* record, void** connection)
{
    BtStatus s = Bus(c)->Slot("Link.LinkConnection", {P(record)});
    *connection = s == kSuccess ? Bus(c)->Connection() : nullptr;
    return s;
}
// Positional again: the null first member and the empty braces hold the places of members that get
// no function here.
const LinkTable kLinkTable = {nullptr, LkRegister, LkDeregister, LkHold, LkRelease, {}, LkConnection};

// ---- StackIfAC5A7D49
BtStatus ClRegister(void* c, ClientRecord* record, uint16_t serviceClass, ClientCallback callback, void* driverContext)
{
    BtStatus s = Bus(c)->Slot("HcrpClient.Register", {P(record), serviceClass});
    // Only kSuccess counts as registered here; a pending answer leaves the client unset and
    // ClientEvent without effect.
    if (s == kSuccess) {
        record->callback = callback;
        record->driverContext = driverContext;
        Bus(c)->client = record;
        Link(Bus(c), record->entries);
    }
    return s;
}
BtStatus ClDeregister(void* c, ClientRecord* record)
{
    // As with the link record, unlinking does not depend on the answer, and the client is
    // forgotten only if it is the current one.
    Unlink(record->entries);
    if (Bus(c)->client == record)
        Bus(c)->client = nullptr;
    return Bus(c)->Slot("HcrpClient.Deregister", {P(record)});
}
BtStatus ClOpen(void* c, ClientRecord* record, void* connection)
{
    return Bus(c)->Slot("HcrpClient.Open", {P(record), P(connection)});
}
BtStatus ClSend(void* c, ClientRecord* record, PacketRecord* packet)
{
    // The payload is copied into the log at once, so a test can check the bytes even after the
    // driver has reused the buffer.
    BtStatus s = Bus(c)->Slot("HcrpClient.Send", {packet->length, packet->zero}, packet->data, packet->length);
    // Only a packet the stack has not finished with is remembered. packets_ holds the driver's own
    // pointers, which are good only as long as the driver keeps those packets.
    if (s == kPending || s == kInProgress)
        Bus(c)->packets_.push_back(packet);
    return s;
}
BtStatus ClControl(void* c, ClientRecord* record, uint16_t pdu, const uint8_t* parameters, uint16_t length)
{
    return Bus(c)->Slot("HcrpClient.Control", {pdu}, parameters, length);
}
BtStatus ClClose(void* c, ClientRecord* record) { return Bus(c)->Slot("HcrpClient.Close", {}); }
const ClientTable kClientTable = {nullptr, ClRegister, ClDeregister, ClOpen, nullptr, ClSend, ClControl, ClClose};

// ---- StackIf956E18AE
BtStatus SvRegister(void* c, ServerRecord* record, uint16_t serviceClass, ServerCallback callback, void* driverContext)
{
    BtStatus s = Bus(c)->Slot("HcrpServer.Register", {serviceClass, record->mode}, record->sdpIdElement,
                              record->sdpIdLength);
    // Unlike the other registrations, this one also takes hold with kPending, kTimeout and
    // kInProgress, so ServerEvent can reach the driver while the registration is still open.
    if (s == kSuccess || s == kPending || s == kTimeout || s == kInProgress) {
        record->callback = callback;
        record->driverContext = driverContext;
        Bus(c)->server_ = record;
        Link(Bus(c), record->entries);
    }
    return s;
}
BtStatus SvDeregister(void* c, ServerRecord* record)
{
    BtStatus s = Bus(c)->Slot("HcrpServer.Deregister", {});
    // A server that fails to deregister stays linked and keeps receiving events, so the driver
    // must not free the record unless the answer was kSuccess. The link and client records behave
    // the other way round.
    if (s == kSuccess) {
        Unlink(record->entries);
        Bus(c)->server_ = nullptr;
    }
    return s;
}
BtStatus SvAccept(void* c, ServerRecord*, void* request) { return Bus(c)->Slot("HcrpServer.Accept", {P(request)}); }
BtStatus SvCredit(void* c, ServerRecord*, uint32_t bytes) { return Bus(c)->Slot("HcrpServer.Credit", {bytes}); }
BtStatus SvAnswer(void* c, ServerRecord*, uint16_t pdu, uint16_t status, const uint8_t* data, uint16_t length)
{
    return Bus(c)->Slot("HcrpServer.Answer", {pdu, status}, data, length);
}
BtStatus SvClose(void* c, ServerRecord*) { return Bus(c)->Slot("HcrpServer.Close", {}); }
ServerTable MakeServerTable()
{
    ServerTable t{};
    t.Register = SvRegister;
    t.Deregister = SvDeregister;
    t.Accept = SvAccept;
    t.Credit = SvCredit;
    t.Answer = SvAnswer;
    t.Close = SvClose;
    return t;
}
const ServerTable kServerTable = MakeServerTable();

// ---- StackIf87D4515E
BtStatus TmOneShot(void* c, TimerRecord* record, uint32_t ms, TimerCallback callback, void* driverContext)
{
    // No clock runs: the delay is only logged, and the callback waits for FireTimer. The timer is
    // set whatever the answer is, and a second OneShot replaces the first.
    BtStatus s = Bus(c)->Slot("Timer.OneShot", {ms});
    Bus(c)->timer = record;
    Bus(c)->timerCallback = callback;
    Bus(c)->timerContext = driverContext;
    return s;
}
const TimerTable kTimerTable = {nullptr, TmOneShot};

// ---- StackIf9E8C8CBA
BtStatus HdConnect(void* c, void* record, const uint8_t* address)
{
    return Bus(c)->Slot("Hid.Connect", {P(record)}, address, 6);
}
BtStatus HdAccept(void* c, void* record, void* connection) { return Bus(c)->Slot("Hid.Accept", {P(record), P(connection)}); }
BtStatus HdReject(void* c, void* record, void* connection) { return Bus(c)->Slot("Hid.Reject", {P(record), P(connection)}); }
BtStatus HdControl(void* c, void* record, uint8_t* control)
{
    // Of the control block only the first byte is logged.
    return Bus(c)->Slot("Hid.Control", {P(record), control[0]});
}
BtStatus HdDisconnect(void* c, void* record) { return Bus(c)->Slot("Hid.Disconnect", {P(record)}); }
BtStatus HdRegister(void* c, void* record, HidCallback callback)
{
    BtStatus s = Bus(c)->Slot("Hid.Register", {P(record)});
    // The record kept here is what HidEvent passes to the callback when the test names no other.
    if (s == kSuccess) {
        Bus(c)->hidRecord_ = record;
        Bus(c)->hidCallback = callback;
    }
    return s;
}
BtStatus HdDeregister(void* c, void* record)
{
    // Clearing the callback stops further HID events. hidRecord_ is left alone, so HidStackRecord
    // still returns the last registered record.
    Bus(c)->hidCallback = nullptr;
    return Bus(c)->Slot("Hid.Deregister", {P(record)});
}
BtStatus HdRecord(void* c, void* record, const uint8_t* address)
{
    return Bus(c)->Slot("Hid.HidRecord", {P(record)}, address, 6);
}
BtStatus HdOutput(void* c, void* record, uint8_t* transfer)
{
    const uint8_t* data;
    uint16_t length;
    // The transfer is read as raw bytes: the data pointer at offset 8 and a 16-bit length at
    // offset 16. Copying avoids any demand on alignment. The pointer has to be valid for that many
    // bytes, because Slot copies them into the log.
    std::memcpy(&data, transfer + 8, sizeof data);
    std::memcpy(&length, transfer + 16, sizeof length);
    // The transfer's own address is the last argument, so a test can tell which transfer a logged
    // call belongs to.
    return Bus(c)->Slot("Hid.OutputReport", {P(record), transfer[0], length, P(transfer)}, data, length);
}
BtStatus HdUp(void* c, void* record) { return Bus(c)->Slot("Hid.Up", {P(record)}); }
HidTable MakeHidTable()
{
    HidTable t{};
    t.Connect = HdConnect;
    t.Accept = HdAccept;
    t.Reject = HdReject;
    t.Control = HdControl;
    t.Disconnect = HdDisconnect;
    t.Register = HdRegister;
    t.Deregister = HdDeregister;
    t.HidRecord = HdRecord;
    t.OutputReport = HdOutput;
    t.Up = HdUp;
    return t;
}
const HidTable kHidTable = MakeHidTable();

// ---- StackIfD1313C41
BtStatus AvRegister(void* c, void* stream, const CodecInfo* local, StreamEventProc callback)
{
    BtStatus s = Bus(c)->Slot("Avdtp.Register", {P(stream), local->codecType, local->length}, local->elements, 4);
    if (s == kSuccess) {
        Bus(c)->streamRecord = stream;
        Bus(c)->streamCallback = callback;
        // The element bytes are copied, so AvLocalCapabilities can repeat them without relying on
        // the driver's structure.
        std::memcpy(Bus(c)->endpointCapabilities, local->elements, 4);
    }
    return s;
}
BtStatus AvDeregister(void* c, void* stream)
{
    // Stream events stop before the call is logged; packets still kept are not handed back by
    // this.
    Bus(c)->streamCallback = nullptr;
    return Bus(c)->Slot("Avdtp.Deregister", {P(stream)});
}
// L2CAP channel ids of the capture: signalling and media, ours and the remote's
constexpr uint16_t kLocalSignalling = 0x0040, kRemoteSignalling = 0x0041, kLocalMedia = 0x0042, kRemoteMedia = 0x0043;
constexpr uint8_t kDiscover = 0x01, kSetConfiguration = 0x03, kOpen = 0x06, kStart = 0x07;

BtStatus AvConnect(void* c, void* stream, const uint8_t* address)
{
    BusStandIn* bus = Bus(c);
    // The capture is written before the answer is picked, so it shows a connection even when the
    // test scripts Connect to fail.
    bus->CaptureConnection(address);
    bus->CaptureChannel(kLocalSignalling, kRemoteSignalling);
    // The signalling header has the transaction label in its upper four bits and the message type
    // in its lowest two. Here 0x00 is a command with label 0 and 0x02 its acceptance; the later
    // pairs use 0x10 and 0x12, and so on, so a reader can match command and response.
    bus->CaptureSignalling(false, 0x00, kDiscover, {});
    bus->CaptureSignalling(true, 0x02, kDiscover, {0x04, 0x08}); // SEID 1, audio sink
    return bus->Slot("Avdtp.Connect", {P(stream)}, address, 6);
}
BtStatus AvSetConfiguration(void* c, void* stream, const CodecInfo* configuration)
{
    BusStandIn* bus = Bus(c);
    // media transport, then the media codec: audio, SBC, the element bytes
    std::vector<uint8_t> caps = {0x04, 0x04, 0x01, 0x00, 0x07, 0x06, 0x00, 0x00};
    // The codec entry announces six bytes: the two type bytes already in place and these four.
    // Another number of element bytes would need that length changed as well.
    caps.insert(caps.end(), configuration->elements, configuration->elements + 4);
    bus->CaptureSignalling(false, 0x10, kSetConfiguration, caps);
    bus->CaptureSignalling(true, 0x12, kSetConfiguration, {});
    // The table has no slot for opening the stream, so the open exchange and the media channel are
    // recorded together with the configuration. They have to come before the start and the media
    // packets for the capture to read as a valid session.
    bus->CaptureSignalling(false, 0x20, kOpen, {0x04});
    bus->CaptureSignalling(true, 0x22, kOpen, {});
    bus->CaptureChannel(kLocalMedia, kRemoteMedia);
    return Bus(c)->Slot("Avdtp.SetConfiguration", {P(stream), configuration->codecType, configuration->length},
                        configuration->elements, 4);
}
BtStatus AvConfigurationAnswer(void* c, void* stream, uint8_t error, uint8_t category)
{
    return Bus(c)->Slot("Avdtp.ConfigurationAnswer", {P(stream), error, category});
}
BtStatus AvAbort(void* c, void* stream) { return Bus(c)->Slot("Avdtp.Abort", {P(stream)}); }
BtStatus AvStart(void* c, void* stream)
{
    // Start continues with label 3. A second start after a suspend records the same pair again.
    Bus(c)->CaptureSignalling(false, 0x30, kStart, {0x04});
    Bus(c)->CaptureSignalling(true, 0x32, kStart, {});
    return Bus(c)->Slot("Avdtp.Start", {P(stream)});
}
BtStatus AvOpenAnswer(void* c, void* stream, uint8_t error, uint8_t category)
{
    return Bus(c)->Slot("Avdtp.OpenAnswer", {P(stream), error, category});
}
BtStatus AvSuspend(void* c, void* stream) { return Bus(c)->Slot("Avdtp.Suspend", {P(stream)}); }
BtStatus AvReconfigureAnswer(void* c, void* stream, uint8_t error, uint8_t category)
{
    return Bus(c)->Slot("Avdtp.ReconfigureAnswer", {P(stream), error, category});
}
BtStatus AvSecurityAnswer(void* c, void* stream, const uint8_t* data, uint16_t length)
{
    return Bus(c)->Slot("Avdtp.SecurityAnswer", {P(stream), length}, data, length);
}
BtStatus AvSend(void* c, void* stream, MediaPacket* packet, void* codecState)
{
    // Only the sizes and the codec state are logged here; the packet's bytes are found in
    // SentMedia.
    BtStatus s = Bus(c)->Slot("Avdtp.Send", {P(stream), packet->length, packet->frameLength, P(codecState)});
    // The packet is framed whatever the answer was, but kept for event 19 only on kPending. With
    // any other answer the stack does not hand it back.
    Bus(c)->KeepSent(packet, s == kPending);
    return s;
}
uint16_t AvMediaMtu(void* c, void* stream)
{
    // The slot's answer is dropped because the return value is a size; a test sets mediaMtu
    // instead.
    Bus(c)->Slot("Avdtp.MediaMtu", {P(stream)});
    return Bus(c)->mediaMtu;
}
// RTP: 12 bytes, 4 per contributing source, and the extension when its bit is set
uint16_t AvParseMediaHeader(void* c, uint8_t*, const uint8_t* packet, uint16_t length)
{
    Bus(c)->Slot("Avdtp.ParseMediaHeader", {length});
    // With no byte to read, the length of the fixed header is returned. The result can thus exceed
    // the packet length, and the caller has to compare the two.
    if (length < 1)
        return 12;
    // The low four bits of the first byte count the contributing sources: with 0x92 there are two,
    // which gives 12 + 8 = 20 bytes.
    uint32_t header = 12 + 4u * (packet[0] & 0x0F);
    // The extension is read only if its four-byte head lies inside the packet. Its last two bytes
    // count 32-bit words, high byte first: for the 0x92 packet a count of 3 adds 4 + 12, so the
    // header is 36 bytes long.
    if ((packet[0] & 0x10) && header + 4 <= length)
        header += 4 + 4u * (uint32_t(packet[header + 2]) << 8 | packet[header + 3]);
    // The sum is kept in 32 bits because a large word count goes beyond 16; it is capped at
    // 0xFFFF, where a plain cast would wrap to a small, plausible length.
    return uint16_t(header > 0xFFFF ? 0xFFFF : header);
}
uint8_t AvStreamState(void* c, void* stream)
{
    Bus(c)->Slot("Avdtp.StreamState", {P(stream)});
    return Bus(c)->streamState;
}
BtStatus AvLocalCapabilities(void* c, void* stream, CodecInfo* capabilities)
{
    // The capabilities are filled in before the answer is picked and stay filled even if the test
    // scripts a failure.
    capabilities->codecType = 0;
    capabilities->length = 4;
    std::memcpy(capabilities->elements, Bus(c)->endpointCapabilities, 4);
    return Bus(c)->Slot("Avdtp.LocalCapabilities", {P(stream)});
}
BtStatus AvClose(void* c, void* stream) { return Bus(c)->Slot("Avdtp.Close", {P(stream)}); }
BtStatus AvRemoteDevice(void* c, void* stream, void** connection)
{
    BtStatus s = Bus(c)->Slot("Avdtp.RemoteDevice", {P(stream)});
    *connection = s == kSuccess ? Bus(c)->Connection() : nullptr;
    return s;
}

AvdtpTable MakeAvdtpTable()
{
    AvdtpTable t{};
    t.Register = AvRegister;
    t.Deregister = AvDeregister;
    t.Connect = AvConnect;
    t.SetConfiguration = AvSetConfiguration;
    t.ConfigurationAnswer = AvConfigurationAnswer;
    t.Abort = AvAbort;
    t.Start = AvStart;
    t.OpenAnswer = AvOpenAnswer;
    t.Suspend = AvSuspend;
    t.ReconfigureAnswer = AvReconfigureAnswer;
    t.SecurityAnswer = AvSecurityAnswer;
    t.Send = AvSend;
    t.MediaMtu = AvMediaMtu;
    t.ParseMediaHeader = AvParseMediaHeader;
    t.StreamState = AvStreamState;
    t.LocalCapabilities = AvLocalCapabilities;
    t.Close = AvClose;
    t.RemoteDevice = AvRemoteDevice;
    return t;
}
const AvdtpTable kAvdtpTable = MakeAvdtpTable();

struct Offer {
    const InterfaceId* id;
    const void* table;
};
// An offer's position also selects its entry in contexts_, which has nine, so another offer needs
// a larger array. The last offer has no table, and the driver finds a null pointer after the
// header.
const Offer kOffers[] = {
    {&kProfileService, &kProfileTable}, {&kConnection, &kConnectionTable}, {&kLink, &kLinkTable},
    {&kAvdtp, &kAvdtpTable},               {&kHcrpClient, &kClientTable},     {&kHcrpServer, &kServerTable},
    {&kTimer, &kTimerTable},            {&kHid, &kHidTable},               {&kHidHeld, nullptr},
};

// The header takes plain function pointers, which cannot carry state, so one pair of functions
// serves all the interfaces and the context supplies the name to count under.
void RefByName(void* context)
{
    auto* r = static_cast<RefContext*>(context);
    r->bus->Reference(r->name);
}
void DerefByName(void* context)
{
    auto* r = static_cast<RefContext*>(context);
    r->bus->Dereference(r->name);
}

} // namespace

BusStandIn::BusStandIn()
{
    driver_ = km::test::CreateDriver("stack bus");
    km::SetDispatch(driver_, km::MajorPnp, DispatchPnp);
    // Power requests are completed at once with success, so the driver above never waits for a
    // power change.
    km::SetDispatch(driver_, km::MajorPower, [](km::DeviceObject*, km::Irp* irp) {
        km::SetIrpStatus(irp, STATUS_SUCCESS, 0);
        km::CompleteRequest(irp, 0);
        return NTSTATUS(STATUS_SUCCESS);
    });
    // The device extension holds a single pointer back to this object, through which DispatchPnp
    // finds it. That ties the object to its address, as do the list heads and contexts.
    pdo_ = km::test::CreateDevice(driver_, sizeof(BusStandIn*), nullptr);
    *static_cast<BusStandIn**>(km::DeviceExtension(pdo_)) = this;
    // An empty list is a head that points at itself; Link writes through head->Flink without a
    // null check and relies on this.
    for (auto& head : lists)
        head.Flink = head.Blink = &head;
    // A slot without an entry answers kSuccess.
    defaults_ = {{"HcrpClient.Send", kPending},   {"HcrpClient.Control", kPending}, {"Hid.Connect", kPending},
                 {"Hid.HidRecord", kPending},     {"Hid.OutputReport", kPending},   {"Link.Hold", kSuccess},
                 {"Avdtp.Send", kPending},        {"Avdtp.SetConfiguration", kPending},
                 {"Avdtp.Start", kPending},       {"Avdtp.Suspend", kPending},      {"Avdtp.Close", kPending}};
}

BusStandIn::~BusStandIn()
{
    // The device goes before the driver object it was created on.
    km::test::DeleteDevice(pdo_);
    km::test::DeleteDriver(driver_);
}

void BusStandIn::Answer(const std::string& slot, BtStatus status)
{
    std::lock_guard<std::mutex> guard(lock_);
    // Answers queue up per slot and are used once each, in order. Two kFailed answers for
    // "HcrpClient.Send" fail the next two sends, and the third gets the default kPending again.
    // The name must match the logged one exactly, or the answer is never used.
    answers_[slot].push_back(status);
}

void BusStandIn::ClearAnswers()
{
    std::lock_guard<std::mutex> guard(lock_);
    // The defaults stay, including those changed by DefaultAnswer.
    answers_.clear();
}

void BusStandIn::DefaultAnswer(const std::string& slot, BtStatus status)
{
    std::lock_guard<std::mutex> guard(lock_);
    defaults_[slot] = status;
}

std::vector<Call> BusStandIn::Calls()
{
    std::lock_guard<std::mutex> guard(lock_);
    // A copy is returned, so a test can walk through it while the driver goes on calling.
    return calls_;
}

std::vector<Call> BusStandIn::CallsOf(const std::string& slot)
{
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<Call> out;
    for (auto& c : calls_)
        if (c.slot == slot)
            out.push_back(c);
    return out;
}

void BusStandIn::ClearCalls()
{
    std::lock_guard<std::mutex> guard(lock_);
    calls_.clear();
}

int BusStandIn::References(const std::string& interfaceName)
{
    std::lock_guard<std::mutex> guard(lock_);
    // An interface that was never referenced reads as 0; looking it up adds an empty count, which
    // does not change the total.
    return references_[interfaceName];
}

int BusStandIn::TotalReferences()
{
    std::lock_guard<std::mutex> guard(lock_);
    int total = 0;
    for (auto& r : references_)
        total += r.second;
    return total;
}

void BusStandIn::Reference(const std::string& name)
{
    std::lock_guard<std::mutex> guard(lock_);
    ++references_[name];
}

void BusStandIn::Dereference(const std::string& name)
{
    std::lock_guard<std::mutex> guard(lock_);
    // The count goes down even when it drops below zero, so the surplus stays visible in
    // References. The report is made with lock_ held and must not call back into this object.
    if (--references_[name] < 0)
        km::test::ReportViolation("an interface dereferenced more often than referenced: " + name);
}

BtStatus BusStandIn::Slot(const std::string& name, std::vector<int64_t> args, const void* data, size_t length)
{
    // The violation is reported but the call still goes on, so the log and the answer are the same
    // as for a permitted call.
    if (km::test::HoldsSpinLock())
        km::test::ReportViolation("a stack call under a spin lock: " + name);
    BtStatus answer = kSuccess;
    {
        std::lock_guard<std::mutex> guard(lock_);
        Call call{name, std::move(args), {}};
        // The bytes are copied because the driver's buffer may be gone when the test looks.
        // Without a pointer the data stays empty, whatever the length says.
        if (data)
            call.data.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
        calls_.push_back(std::move(call));
        // A scripted answer comes before the default and is used up by this call.
        auto& queued = answers_[name];
        if (!queued.empty()) {
            answer = queued.front();
            queued.pop_front();
        } else if (auto it = defaults_.find(name); it != defaults_.end()) {
            answer = it->second;
        }
    }
    // lock_ is free again here, so a test may call Calls or Answer from inside onCall. This call's
    // answer is already chosen; one scripted now applies to the next call of the slot.
    if (onCall)
        onCall(name);
    return answer;
}

NTSTATUS BusStandIn::DispatchPnp(km::DeviceObject* device, km::Irp* irp)
{
    auto* bus = *static_cast<BusStandIn**>(km::DeviceExtension(device));
    // A request that is not handled below keeps the status it arrived with, as a bus driver is
    // expected to do for minor codes it does not know.
    NTSTATUS status = km::IrpStatus(irp);
    if (km::IrpMinor(irp) == km::MinorQueryInterface)
        status = bus->AnswerQuery(irp);
    else if (km::IrpMinor(irp) == km::MinorStartDevice || km::IrpMinor(irp) == km::MinorRemoveDevice ||
             km::IrpMinor(irp) == km::MinorSurpriseRemoval)
        status = STATUS_SUCCESS;
    km::SetIrpStatus(irp, status, km::IrpInformation(irp));
    // The request belongs to its sender again after completion, so the status is returned from the
    // local copy and not read from the request.
    km::CompleteRequest(irp, 0);
    return status;
}

NTSTATUS BusStandIn::AnswerQuery(km::Irp* irp)
{
    km::IoStackLocation& q = irp->stack[irp->current];
    for (size_t index = 0; index < sizeof kOffers / sizeof kOffers[0]; ++index) {
        const Offer& offer = kOffers[index];
        if (!km::SameGuid(*q.interfaceType, offer.id->guid))
            continue;
        // A missing interface returns before anything is logged, so the query looks to the driver
        // as if nobody knew the interface, and no "Query." entry appears.
        for (auto& missing : missingInterfaces)
            if (missing == offer.id->name)
                return km::IrpStatus(irp);
        // The query is logged before the size and version are checked, so a refused one can be
        // inspected too. The slot's answer is not used; an interface is withheld through
        // missingInterfaces.
        Slot(std::string("Query.") + offer.id->name, {q.interfaceSize, q.interfaceVersion});
        if (q.interfaceSize != offer.id->size || q.interfaceVersion != offer.id->version)
            return STATUS_INVALID_PARAMETER;
        // Each interface has one context. A repeated query writes the same values again, so
        // pointers handed out earlier stay good.
        RefContext* ref = &contexts_[index];
        *ref = RefContext{this, offer.id->name};
        auto* header = static_cast<InterfaceHeader*>(q.queriedInterface);
        header->Size = offer.id->size;
        header->Version = offer.id->version;
        header->Context = ref;
        header->InterfaceReference = RefByName;
        header->InterfaceDereference = DerefByName;
        // the function table (and the open function) follow the header
        auto* base = static_cast<uint8_t*>(q.queriedInterface);
        // The profile service has an Open pointer besides its table and is filled through its own
        // type. In the others the table pointer follows the header directly, so one copy to that
        // offset fits them all.
        if (offer.id == &kProfileService) {
            auto* ps = static_cast<StackIf92CE5343*>(q.queriedInterface);
            ps->Open = PsOpen;
            ps->table = &kProfileTable;
        } else {
            const void* table = offer.table;
            std::memcpy(base + sizeof(InterfaceHeader), &table, sizeof table);
        }
        // A successful query already counts as one reference, which the driver has to give back
        // through InterfaceDereference even if it never took another.
        Reference(offer.id->name);
        return STATUS_SUCCESS;
    }
    return km::IrpStatus(irp);
}

} // namespace busstandin

namespace busstandin {

BtStatus BusStandIn::ConnectRequest(const uint8_t* configuration552)
{
    // Without a registered driver the request fails with kFailed, the same value a driver may
    // return itself; HasProfileCallbacks tells the two cases apart.
    return callbacks.connectRequest ? callbacks.connectRequest(driverContext, configuration552) : kFailed;
}

BtStatus BusStandIn::DisconnectRequest()
{
    return callbacks.disconnectRequest ? callbacks.disconnectRequest(driverContext) : kFailed;
}

BtStatus BusStandIn::QueryState(uint8_t* state816)
{
    return callbacks.queryState ? callbacks.queryState(driverContext, state816) : kFailed;
}

bool BusStandIn::HasProfileCallbacks() { return callbacks.connectRequest != nullptr; }

void BusStandIn::LinkEvent(uint8_t event, BtStatus status, void* data)
{
    // The event goes to the link record registered last, on the caller's thread.
    if (link && link->callback)
        link->callback(link, event, status, data);
}

void BusStandIn::ClientEvent(uint8_t code, BtStatus status, uint16_t result, const void* data, uint16_t length)
{
    if (!client || !client->callback)
        return;
    // The event record lives only for the duration of the callback, so a driver that needs its
    // contents later must copy them. The data pointer is the test's own buffer, handed on without
    // its const.
    EventRecord event{code, 0, status, length, result, const_cast<void*>(data)};
    client->callback(client, &event);
}

void BusStandIn::ServerEvent(uint8_t code, const void* data, uint16_t length)
{
    if (!server_ || !server_->callback)
        return;
    EventRecord event{code, 0, 0, length, 0, const_cast<void*>(data)};
    server_->callback(server_, &event);
}

void BusStandIn::HidEvent(uint8_t code, BtStatus status, const void* data, uint16_t length, void* stackRecord)
{
    if (!hidCallback)
        return;
    EventRecord event{code, 0, status, length, 0, const_cast<void*>(data)};
    // A test can pass a different stack record, for instance to address a connection other than
    // the registered one.
    hidCallback(stackRecord ? stackRecord : hidRecord_, &event);
}

void BusStandIn::FireTimer()
{
    // Firing does not clear the timer, so a second call runs the callback again with the same
    // context.
    if (timerCallback)
        timerCallback(timer, timerContext);
}

PacketRecord* BusStandIn::LastPacket() { return packets_.empty() ? nullptr : packets_.back(); }

void BusStandIn::StreamEvent(uint8_t code, uint8_t error, void* data, uint16_t length)
{
    if (!streamCallback)
        return;
    // The event is zeroed first, so fields not set here read as zero, and it is valid only until
    // the callback returns.
    stackbus::StreamEvent event{};
    event.code = code;
    event.error = error;
    event.length = length;
    event.data = data;
    streamCallback(streamRecord, &event);
}

void BusStandIn::MediaPacketEvent(const std::vector<uint8_t>& packet)
{
    CaptureAcl(true, kLocalMedia, packet);
    // The driver gets a writable pointer, so it works on a copy and the caller's packet stays as
    // it was. The size is passed in 16 bits, which limits a packet to 65535 bytes.
    std::vector<uint8_t> copy(packet);
    StreamEvent(17, 0, copy.data(), uint16_t(copy.size()));
}

BtStatus BusStandIn::HoldAudio()
{
    // The audio callbacks exist only for the A2DP roles; any other driver gives kFailed here. They
    // share the context given with the profile callbacks.
    return audioCallbacks && audioCallbacks->holdAudio ? audioCallbacks->holdAudio(driverContext) : kFailed;
}

BtStatus BusStandIn::ReleaseAudio()
{
    return audioCallbacks && audioCallbacks->releaseAudio ? audioCallbacks->releaseAudio(driverContext) : kFailed;
}

void BusStandIn::KeepSent(MediaPacket* packet, bool keep)
{
    // A packet holds whole frames of equal size: 595 bytes with a frame length of 119 make 5
    // frames. A frame length of zero gives no frames instead of a division by zero.
    const uint8_t frames = packet->frameLength ? uint8_t(packet->length / packet->frameLength) : 0;
    // 13 bytes precede the frames: the 12 of the RTP header and one of the SBC payload header.
    // Sequence number and timestamp are stored high byte first.
    std::vector<uint8_t> framed(13 + packet->length);
    framed[0] = 0x80; // RTP version 2
    framed[1] = 0x60; // dynamic payload type 96
    framed[2] = uint8_t(sequence_ >> 8);
    framed[3] = uint8_t(sequence_);
    for (int i = 0; i < 4; ++i)
        framed[4 + i] = uint8_t(timestamp_ >> (24 - 8 * i));
    framed[8] = 1; // synchronisation source 1
    framed[12] = uint8_t(frames & 0x0F);
    std::memcpy(framed.data() + 13, packet->data, packet->length);
    // CaptureAcl takes lock_ itself, and the mutex is not recursive, so this has to happen before
    // the guard below.
    CaptureAcl(false, kRemoteMedia, framed);
    std::lock_guard<std::mutex> guard(lock_);
    ++sequence_;
    // the timestamp counts PCM samples: frames x blocks x subbands, read from the first header
    if (packet->length >= 2 && frames) {
        // Bits 4 and 5 of the second SBC header byte give the blocks in steps of four, and bit 0
        // chooses 8 or 4 subbands. For 0xBD that is 16 blocks and 8 subbands, so 5 frames move the
        // timestamp on by 640. It changes after framing, so a packet carries the time of its own
        // first sample.
        const uint8_t h = packet->data[1];
        timestamp_ += uint32_t(frames) * (4u * (((h >> 4) & 3) + 1)) * ((h & 1) ? 8u : 4u);
    }
    sentMedia_.push_back(std::move(framed));
    if (keep)
        kept_.push_back(packet);
}

std::vector<std::vector<uint8_t>> BusStandIn::SentMedia()
{
    std::lock_guard<std::mutex> guard(lock_);
    return sentMedia_;
}

size_t BusStandIn::KeptPackets()
{
    std::lock_guard<std::mutex> guard(lock_);
    return kept_.size();
}

void BusStandIn::ReturnSentPackets()
{
    std::vector<MediaPacket*> back;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The list is emptied under the lock and the events are raised outside it, because the
        // driver may send its next packet from inside event 19 and KeepSent needs the lock. Such
        // new packets wait for the next call.
        back.swap(kept_);
    }
    for (MediaPacket* packet : back)
        StreamEvent(19, 0, packet);
}

void BusStandIn::CaptureAcl(bool received, uint16_t cid, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> h4 = {0x02, 0x01, 0x20}; // ACL, handle 1, first automatically flushable
    // Two lengths are written, low byte first: the ACL one counts the four-byte L2CAP header, the
    // inner one does not. An 8-byte payload gives 12 and 8.
    const size_t l2cap = payload.size() + 4;
    h4.push_back(uint8_t(l2cap));
    h4.push_back(uint8_t(l2cap >> 8));
    h4.push_back(uint8_t(payload.size()));
    h4.push_back(uint8_t(payload.size() >> 8));
    h4.push_back(uint8_t(cid));
    h4.push_back(uint8_t(cid >> 8));
    h4.insert(h4.end(), payload.begin(), payload.end());
    std::lock_guard<std::mutex> guard(lock_);
    capture_.emplace_back(received, std::move(h4));
}

void BusStandIn::CaptureConnection(const uint8_t* address)
{
    // HCI Connection Complete: status 0, handle 1, the address, ACL, no encryption
    std::vector<uint8_t> h4 = {0x04, 0x03, 11, 0x00, 0x01, 0x00};
    // The length byte 11 covers status, two handle bytes, six address bytes, link type and
    // encryption mode. The address is copied in the order given.
    h4.insert(h4.end(), address, address + 6);
    h4.push_back(0x01);
    h4.push_back(0x00);
    std::lock_guard<std::mutex> guard(lock_);
    capture_.emplace_back(true, std::move(h4));
}

void BusStandIn::CaptureSignalling(bool received, uint8_t header, uint8_t signal, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> payload = {header, signal};
    payload.insert(payload.end(), data.begin(), data.end());
    // A packet carries the channel id of the side that receives it, so incoming signalling uses
    // the local id and outgoing the remote one.
    CaptureAcl(received, received ? kLocalSignalling : kRemoteSignalling, payload);
}

void BusStandIn::CaptureChannel(uint16_t localCid, uint16_t remoteCid)
{
    // Request and response share this identifier, and a new one is taken for the next channel, so
    // a reader can pair them. Counting starts at 1, as 0 is not a valid identifier.
    const uint8_t id = ++captureId_;
    // connection request for AVDTP (PSM 0x19) and its success
    CaptureAcl(false, 0x0001, {0x02, id, 4, 0, 0x19, 0x00, uint8_t(localCid), uint8_t(localCid >> 8)});
    // The response names the remote's channel first and then repeats ours; the four zero bytes are
    // result and status, meaning success.
    CaptureAcl(true, 0x0001,
               {0x03, id, 8, 0, uint8_t(remoteCid), uint8_t(remoteCid >> 8), uint8_t(localCid), uint8_t(localCid >> 8),
                0, 0, 0, 0});
}

bool BusStandIn::WriteCapture(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    auto put32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, file); };
    auto put16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, file); };
    // pcap, H4 with a 4-byte direction header (link type 201); the numbers in host order as
    // the magic number tells
    put32(0xA1B2C3D4);
    // Format version 2.4 is followed by two zero fields, the largest record length and the link
    // type.
    put16(2);
    put16(4);
    put32(0);
    put32(0);
    put32(65535);
    put32(201);
    // Held until the function returns, so slot calls made meanwhile wait. The records are not
    // cleared, and a later call writes the whole capture again from its start.
    std::lock_guard<std::mutex> guard(lock_);
    uint32_t usec = 0;
    for (const auto& record : capture_) {
        put32(0);
        // The times are made up, one millisecond apart, and show the order of the records but no
        // real timing.
        put32(usec += 1000);
        // The stored and the original length are equal, as nothing is cut, and both count the
        // four-byte direction header.
        put32(uint32_t(record.second.size() + 4));
        put32(uint32_t(record.second.size() + 4));
        // The direction is a 32-bit number with its high byte first, unlike the host-order fields
        // around it: 0 for sent and 1 for received.
        const uint8_t direction[4] = {0, 0, 0, uint8_t(record.first ? 1 : 0)};
        std::fwrite(direction, 1, 4, file);
        std::fwrite(record.second.data(), 1, record.second.size(), file);
    }
    // Buffered bytes may reach the file only on closing, so the result of fclose decides the
    // return value.
    return std::fclose(file) == 0;
}

} // namespace busstandin
