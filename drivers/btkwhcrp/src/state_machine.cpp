#include "state_machine.h"

namespace hcrp {

void InitMachine(StateMachine* machine)
{
    km::AtomicExchange(&machine->active, 0);
    km::AtomicExchange(&machine->state, 0);
    km::AtomicExchange(&machine->pendingEvent, kNoEvent);
}

NTSTATUS RunMachine(StateMachine* machine, const MachineRow* table, int events, DEVICE_EXTENSION* dx, int event)
{
    if (km::AtomicIncrement(&machine->active) > 1) {
        // a run is under way: leave the event to it; an event it has not taken yet is replaced
        if (km::AtomicExchange(&machine->pendingEvent, event) != kNoEvent) {
            km::Trace("btvlthcrp: machine event %d replaces a pending one\n", event);
            km::AtomicDecrement(&machine->active);
        }
        return STATUS_PENDING;
    }
    NTSTATUS status = STATUS_SUCCESS;
    for (;;) {
        while (event != kNoEvent) {
            const MachineRow& row = table[machine->state * events + event];
            km::AtomicExchange(&machine->state, row.state);
            status = row.handler(dx, event);
            if (status == STATUS_PENDING)
                break;
            event = NT_SUCCESS(status) ? row.onSuccess : row.onFailure;
        }
        event = km::AtomicExchange(&machine->pendingEvent, kNoEvent);
        if (event != kNoEvent) {
            km::AtomicDecrement(&machine->active); // the feeder's count
            continue;
        }
        if (km::AtomicDecrement(&machine->active) == 0)
            break;
        // another feeder counted itself in and is about to leave its event; its count
        // becomes this run's
        while ((event = km::AtomicExchange(&machine->pendingEvent, kNoEvent)) == kNoEvent) {
        }
    }
    return status;
}

} // namespace hcrp
