#pragma once
// What both roles share: the module record, the pool of object records through which GOEP
// moves bodies, the event dispatch and the Application Parameters walk.

#include "bipapi/bip_api.h"
#include "obex_vocabulary.h"

#include <cstddef>
#include <cstdint>

namespace bip {

enum : uint32_t { kModuleMarker = 0x600D };
enum { kPoolSize = 4, kObjectNameUnits = 260, kObjectTypeBytes = 256 };

// The unit GOEP reads or writes through the object-store functions.
struct ObjectRecord {
    ObjectRecord* next;
    ObjectRecord* prev;
    void* owner;        // the GOEP client or server record it serves
    void* source;       // the application's file, or a pointer into a responder document
    uint32_t total;
    uint32_t done;
    uint16_t nameCount;
    uint16_t name[kObjectNameUnits]; // wire order, as received
    uint8_t typeCount;
    char type[kObjectTypeBytes];
    uint32_t kind;
    uint8_t responseCode; // what the responder answers a put with
};

struct Module {
    BipInitiator* initiator;
    bip_initiator_callback initiatorCallback;
    BipResponder* responder;
    bip_responder_callback responderCallback;
    ObjectRecord pool[kPoolSize];
    ObjectRecord* freeHead;
    ObjectRecord* freeTail;
    uint32_t marker;
};

Module& TheModule();
// Clears the whole record and chains the pool.
void InitModule();
void EnsureModule();
// After a role's deregistration: the next registration initialises the module again.
void ForgetModuleWhenIdle();

// Null when the pool is empty.
ObjectRecord* TakeObject(void* owner);
// Back to the end of the free list; the owner's pointer to it is cleared. Of two threads
// releasing the same owner's record, one finds it; false for the other.
bool ReleaseObject(void*& ownerPointer);

// GOEP's thread inside the registered responder (an event or a body part of its object): an
// end asked meanwhile by another thread is reported there once it leaves (responder.cpp).
class ResponderBusy {
public:
    ResponderBusy();
    ~ResponderBusy();
    ResponderBusy(const ResponderBusy&) = delete;
    ResponderBusy& operator=(const ResponderBusy&) = delete;
};

// Tests: runs on GOEP's thread just before a received part goes into a put's file.
extern void (*g_beforePutWrite)();

// GOEP's object-store table.
const GoepStoreFunctions& StoreTable();

// Calls the application's callback for `event` (the library's one way into it): what fails in
// the application ends its handling of that event, never GOEP's thread (and with it the program).
void ApplicationFailed(uint8_t event);
template <typename F> void CallApplication(uint8_t event, F call) noexcept
{
    try {
        call();
    } catch (...) {
        ApplicationFailed(event);
    }
}

void RaiseInitiator(BipInitiator& initiator, uint16_t status, uint8_t reason, uint8_t event);
void RaiseResponder(BipResponder& responder, uint16_t status, uint8_t reason, uint8_t event);

// An Application Parameters header into a role's 35-byte buffer (GOEP hands each header over
// whole): the bytes kept, never more than the buffer holds; tooLong when some were left out.
size_t TakeAppParams(uint8_t* buffer, const uint8_t* value, uint16_t length, bool& tooLong);
// Each whole tag-length-value entry of the parameters, in order.
template <typename F> void WalkAppParams(const uint8_t* data, size_t length, F each)
{
    for (size_t at = 0; at + 2 <= length && at + 2 + data[at + 1] <= length; at += 2 + data[at + 1])
        each(data[at], data + at + 2, data[at + 1]);
}
inline uint16_t Big16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

// At most the handle's 16 bytes of a received Img-Handle header.
void CopyHandle(uint16_t handle[BIP_HANDLE_UNITS], const uint8_t* data, uint16_t length);
// A UTF-16 text in the wire's byte order from native units and back (n units).
void ToWireOrder(const uint16_t* native, uint16_t* wire, size_t n);
void FromWireOrder(const uint16_t* wire, uint16_t* native, size_t n);

} // namespace bip
