#pragma once
// The module's state and what the sender and printer roles share: the request pool, the job
// list, channel lookup, event delivery and the object-store table given to GoepPrint.
//
// Locking: every change of the state below is made under `Module::lock`. GoepPrint's events
// are handled under it; an export takes it for its state changes and lets it go before it
// calls GoepPrint (`Unlocked`), because a call from an application thread waits for GoepPrint's
// thread, which may be handling an event under the lock. From inside a callback the lock is
// held further up the same thread and GoepPrint runs the call at once.

#include "bppapi/bpp_api.h"
#include "soap_scanner.h"

#include <mutex>

namespace bpp {

enum : uint16_t { MODULE_READY = 0x600D };

// OBEX response codes the library answers with.
enum : uint8_t {
    RSP_CONTINUE = 0x10,
    RSP_OK = 0x20,
    RSP_ACCEPTED = 0x22,
    RSP_NO_CONTENT = 0x24,
    RSP_PARTIAL = 0x25,   // GetEvent ended, BPP_Abort
    RSP_BAD_REQUEST = 0x40,
    RSP_UNAUTHORIZED = 0x41,
    RSP_FORBIDDEN = 0x43,
    RSP_LENGTH_REQUIRED = 0x4B,
    RSP_INTERNAL_ERROR = 0x50,
    RSP_NOT_IMPLEMENTED = 0x51,
    RSP_UNAVAILABLE = 0x53,
};

// OBEX header ids the library reads and writes.
enum : uint8_t {
    HDR_NAME = 0x01,
    HDR_TYPE = 0x42,
    HDR_BODY = 0x48,
    HDR_END_OF_BODY = 0x49,
    HDR_APP_PARAMS = 0x4C,
    HDR_LENGTH = 0xC3,
};

enum : uint16_t { SERVICE_DIRECT_PRINTING = 0x1118, SERVICE_REFERENCED_OBJECTS = 0x1120, SERVICE_PRINTING_STATUS = 0x1123 };

struct Module {
    std::recursive_mutex lock;
    BppSender* sender = nullptr;
    bpp_sender_callback senderCallback = nullptr;
    BppPrinter* printer = nullptr;
    bpp_printer_callback printerCallback = nullptr;
    BppJob jobs{};          // the list's head
    BppRequest pool[BPP_POOL_SIZE]{};
    BppRequest freeList{};  // the free list's head
    uint16_t marker = 0;
    SoapScanState scan[2];  // the printer's job and status channels
};
Module& TheModule();

using Lock = std::unique_lock<std::recursive_mutex>;

// Lets the lock go for a GoepPrint call and takes it again.
template <typename F> auto Unlocked(Lock& lock, F f) -> decltype(f())
{
    lock.unlock();
    struct Relock {
        Lock& lock;
        ~Relock() { lock.lock(); }
    } relock{lock};
    return f();
}

// Builds the pool and the job list when the marker is not set; false on failure.
bool EnsureSetUp();

BppRequest* NewRequest(void* owner);
void FreeRequest(BppRequest* request);
// Takes the channel's request context away from it and back to the pool.
void DropRequest(BppChannel& channel);
BppRequest* RequestOf(const BppChannel& channel);

bool IsListed(const BppJob* job);
void LinkJob(BppJob* job);
void UnlinkJob(BppJob* job);
BppJob* FindJob(uint32_t jobId);
void UnlinkJobsOf(const BppChannel& channel);

// The registered role's channel whose GoepPrint record this is; null for any other.
BppChannel* ChannelOfRecord(const void* record);
// The registered role the channel belongs to; null when it is none of its channels.
BppSender* SenderOf(const BppChannel* channel);
BppPrinter* PrinterOf(const BppChannel* channel);

// Sets the channel's 16-byte service UUID, its 2-byte form and the 16-byte target.
void SetServiceUuid(BppChannel& channel, uint16_t service);

// Calls the role's callback for the channel (on GoepPrint's thread).
void Deliver(BppChannel& channel, BppEvent event, BppStatus status);

// Clears the operation, offsets and lengths of the channel's data.
void ClearData(BppChannel& channel);

extern const GoepStoreFunctions kStoreFunctions;

// The channels' GoepPrint callbacks.
void ClientEvent(GoepEvent* event);
void ServerEvent(GoepEvent* event);
void ReferencedObjectServerEvent(GoepEvent* event);

// Object bytes of each kind of channel (under the lock).
uint8_t ClientRead(BppChannel& channel, BppRequest& request, uint8_t* buffer, uint16_t length);
uint8_t ClientWrite(BppChannel& channel, BppRequest& request, const uint8_t* buffer, uint16_t length);
uint8_t ServerRead(BppChannel& channel, BppRequest& request, uint8_t* buffer, uint16_t length);
uint8_t ServerWrite(BppChannel& channel, BppRequest& request, const uint8_t* buffer, uint16_t length);

// Calls GoepPrint: from an export (lock given) with the lock let go, from an event handler at once.
template <typename F> auto CallGoep(Lock* lock, F f) -> decltype(f())
{
    return lock ? Unlocked(*lock, f) : f();
}

// Ends the server channel's request with code (GoepPrint 45) and gives its context back at
// once: GoepPrint raises no event for a request its caller ends, so a request the application
// has been handed (request or data indication) ends for it with the aborted event (0x86).
void RefuseRequest(Lock* lock, BppChannel& channel, uint8_t code);

// The 21-byte service-search-attribute request of a connect.
void BuildSdpQuery(uint8_t* query, uint16_t service, uint8_t attribute);

// The connect steps shared by the sender's channels and the printer's referenced-object
// channel; called with the lock held, which it lets go around GoepPrint.
BppStatus ConnectChannel(Lock& lock, BppChannel& channel, uint8_t* query, ObexTransportAddress* address,
                         uint16_t service);

} // namespace bpp
