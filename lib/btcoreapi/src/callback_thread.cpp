// CallbackThread: reads the stack's event records and hands each to its class processor.

#include "core.h"

#include "btcoreapi/bt_avrcp.h"
#include "btcoreapi/bt_hf.h"
#include "btcoreapi/bt_hfg.h"
#include "btcoreapi/bt_pmgr.h"
#include "btcoreapi/bt_rfcomm.h"
#include "btcoreapi/bt_sdp.h"
#include "btcoreapi/bt_sec.h"

#include "btcoreapi/app_debug.h"
#include "cookie_table.h"
#include "seams/clock.h"

#include <algorithm>
#include <cstring>

namespace {

enum : uint32_t { POLL_MS = 1000 };
enum { EVENT_CLASSES = 10 };

// The processor of each event class; classes 6 and 7 are dispatched below.
core::EventProcessor processors[EVENT_CLASSES] = {
    core::ProcessMeEvent, nullptr, ProcessSecEvent, ProcessHfgEvent,  ProcessHfEvent,
    ProcessAvrcpEvent,    nullptr, nullptr,         ProcessSdpEvent, ProcessPmgrEvent,
};

// Stack-event code to WBTME_ mask; 0 reaches every callback.
bool StackEventMask(uint8_t code, uint32_t* mask)
{
    static const struct {
        uint8_t code;
        uint32_t mask;
    } kMasks[] = {
        {BTEVENT_INQUIRY_RESULT, BTME_MASK_INQUIRY_RESULT},
        {BTEVENT_INQUIRY_COMPLETE, BTME_MASK_INQUIRY_COMPLETE},
        {BTEVENT_INQUIRY_CANCELED, BTME_MASK_INQUIRY_CANCELED},
        {BTEVENT_LINK_CONNECT_IND, BTME_MASK_LINK_CONNECT_IND},
        {BTEVENT_LINK_DISCONNECT, BTME_MASK_LINK_DISCONNECT},
        {BTEVENT_LINK_CONNECT_CNF, BTME_MASK_LINK_CONNECT_CNF},
        {BTEVENT_AUTHENTICATED, BTME_MASK_AUTHENTICATED},
        {BTEVENT_LINK_REJECT_RSP, BTME_MASK_LINK_REJECT_RSP},
        {BTEVENT_COMMAND_COMPLETE, BTME_MASK_COMMAND_COMPLETE},
        {BTEVENT_SCO_CONNECT_REQ, BTME_MASK_EVERY},
        {BTEVENT_SCO_STARTED, BTME_MASK_SCO_STARTED},
        {BTEVENT_DEVICE_SELECTED, BTME_MASK_EVERY},
        {STACK_EVENT_PRESENCE, BTME_MASK_PRESENCE},
    };
    for (const auto& m : kMasks)
        if (m.code == code) {
            *mask = m.mask;
            return true;
        }
    return false;
}

// Presence indication: a stack event 41 with the flag at record offset 16.
void IndicatePresence(BtCoreContext& c, bool present)
{
    BtCoreEventRecord record;
    record.clear();
    record.setU8(BtCoreEventRecord::kClass, BTEVCLASS_STACK);
    record.setU8(STACK_EVENT_CODE, STACK_EVENT_PRESENCE);
    record.setU32(STACK_PRESENCE_FLAG, present ? 0 : 1);
    core::FanOut(c, record.at(BtCoreEventRecord::kPayload), BTME_MASK_PRESENCE);
}

void ProcessStackEvent(BtCoreContext& c, BtCoreEventRecord& r)
{
    const uint8_t code = r.u8(STACK_EVENT_CODE);
    AppDebugTraceAltA("BtCoreApi: EVENT (stack event %d BtErrorCode %#x)\r\n", code, r.u8(STACK_EVENT_ERROR));
    uint32_t mask;
    if (StackEventMask(code, &mask))
        core::FanOut(c, r.at(BtCoreEventRecord::kPayload), mask);
}

void Dispatch(BtCoreContext& c, BtCoreEventRecord& r)
{
    const uint8_t eventClass = r.eventClass();
    if (eventClass == BTEVCLASS_RFCOMM)
        ProcessRfEvent(r.at(BtCoreEventRecord::kPayload));
    else if (eventClass == BTEVCLASS_STACK)
        ProcessStackEvent(c, r);
    else if (eventClass < EVENT_CLASSES && processors[eventClass])
        processors[eventClass](r.at(BtCoreEventRecord::kPayload));
    else
        AppDebugTraceAltA("BtCoreApi: EVENT (class %d) dropped\r\n", eventClass);
}

// Swaps the device under both locks, so neither a request nor the stop uses a closed one.
void ReplaceDevice(BtCoreContext* c, std::unique_ptr<StackDevice> device)
{
    std::lock_guard<std::recursive_mutex> deviceGuard(core::DeviceLock());
    std::lock_guard<std::recursive_mutex> requestGuard(c->requestLock);
    std::swap(c->device, device);
}

} // namespace

void core::SetEventProcessor(uint8_t eventClass, EventProcessor processor)
{
    if (eventClass < EVENT_CLASSES && eventClass != BTEVCLASS_RFCOMM && eventClass != BTEVCLASS_STACK)
        processors[eventClass] = processor;
}

void core::CallbackThread(void* argument)
{
    auto* c = static_cast<BtCoreContext*>(argument);
    AppDebugTraceAltA("BtCoreApi: CallbackThread ==>\n");
    while (!c->stop && !c->released && StartCount() > 0) {
        if (!c->device) {
            seams::SleepMs(POLL_MS);
            if (c->stop)
                break;
            AppDebugTraceAltA("BtCoreApi: CallbackThread Checking for BT stack\n");
            std::unique_ptr<StackDevice> device = OpenStackDevice();
            if (!device)
                continue;
            ReplaceDevice(c, std::move(device));
            AppDebugTraceAltA("BtCoreApi: CallbackThread indicating BTRS_PRESENT\n");
            IndicatePresence(*c, true);
            continue;
        }

        DeviceLock().lock();
        if (!c->stop) {
            uint32_t bytes = 0;
            IoStart started = c->device->Start(IOCTL_BTSTACK_READ_EVENT, nullptr, 0, c->event->raw,
                                               sizeof c->event->raw, c->readIo, &bytes);
            DeviceLock().unlock();
            if (started == IoStart::Pending) {
                c->readIo.done.Wait(IoEvent::kForever);
                if (!c->device->Result(c->readIo, &bytes))
                    bytes = 0;
            }
            if (started == IoStart::Failed || bytes != sizeof c->event->raw) {
                AppDebugTraceAltA("BtCoreApi:  Read failed.  Closing stack\n");
                c->stop = 1;
            }
        } else {
            DeviceLock().unlock();
        }

        if (c->stop) {
            if (StartCount() == 0 || c->released)
                break;
            c->stop = 0;
            ReplaceDevice(c, nullptr);
            AppDebugTraceAltA("BtCoreApi: CallbackThread indicating BTRS_NOT_PRESENT\n");
            IndicatePresence(*c, false);
            continue;
        }
        // a handler that fails ends its own event only: the thread reads the next one
        try {
            Dispatch(*c, *c->event);
        } catch (...) {
            AppDebugTraceAltA("BtCoreApi: CallbackThread an event's handler failed\n");
        }
    }
    AppDebugTraceAltA("BtCoreApi: CallbackThread <==\n");
    if (c->releasedOnThread)
        DropHold(c);
}
