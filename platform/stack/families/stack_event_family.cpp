// The raw stack-event and HCI access family (request class 6).

#include "families.h"

#include "bt_ddb_layout.h"

#include "stack_sim/event_records.h"

#include <algorithm>

namespace stacksim {

namespace {

class StackEventFamily : public RequestFamily {
    static void PassThrough(Exchange& x)
    {
        const size_t length = std::min<size_t>(x.request.u16(WBREQ_HCI_LENGTH), WB_HCI_PARMS_MAX);
        x.world.PassThroughHci(x.request.u16(WBREQ_HCI_OPCODE), x.request.at(WBREQ_HCI_PARMS), length);
    }

public:
    void Answer(Exchange& x) override
    {
        OpenerState& opener = x.world.openers[x.opener];
        switch (x.request.opcode()) {
        case WB_START_EVENTS:
            opener.stackEvents = true;
            break;
        case WB_STOP_EVENTS:
            opener.stackEvents = false;
            opener.stackMask = 0;
            break;
        case WB_SET_EVENT_MASK:
            opener.stackMask = x.request.u32(WBREQ_MASK);
            break;
        case WB_HCI_READ_RSSI:
            break;
        case WB_SEND_HCI_COMMAND_SYNC: // answered at once
            PassThrough(x);
            break;
        case WB_SEND_HCI_COMMAND_ASYNC:
            PassThrough(x);
            x.setStatus(BT_STATUS_PENDING);
            x.world.SendStackEvent(StackEvent(BTEVENT_COMMAND_COMPLETE, BEC_NO_ERROR, x.request.u16(WBREQ_HCI_OPCODE)));
            break;
        default:
            x.setStatus(BT_STATUS_NOT_SUPPORTED);
            break;
        }
    }
};

} // namespace

std::unique_ptr<RequestFamily> MakeStackEventFamily() { return std::make_unique<StackEventFamily>(); }

} // namespace stacksim
