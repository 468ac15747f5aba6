#include "state_machine.h"

namespace hcrp {

void InitMachine(StateMachine* machine)
{
    km::InterlockedExchange(&machine->active, 0);
    km::InterlockedExchange(&machine->state, 0);
    km::InterlockedExchange(&machine->pendingEvent, kNoEvent);
}

NTSTATUS RunMachine(StateMachine* machine, const MachineRow* table, int events, DEVICE_EXTENSION* dx, int event)
{
    if (km::InterlockedIncrement(&machine->active) > 1) {
        // a run is under way: leave the event to it; an event it has not taken yet is replaced
        if (km::InterlockedExchange(&machine->pendingEvent, event) != kNoEvent) {
            km::Trace("btvlthcrp: machine event %d replaces a pending one\n", event);
            km::InterlockedDecrement(&machine->active);
        }
        return STATUS_PENDING;
    }
    NTSTATUS status = STATUS_SUCCESS;
    for (;;) {
        while (event != kNoEvent) {
            const MachineRow& row = table[machine->state * events + event];
            km::InterlockedExchange(&machine->state, row.state);
            status = row.handler(dx, event);
            if (status == STATUS_PENDING)
                break;
            event = NT_SUCCESS(status) ? row.onSuccess : row.onFailure;
        }
        event = km::InterlockedExchange(&machine->pendingEvent, kNoEvent);
        if (event != kNoEvent) {
            km::InterlockedDecrement(&machine->active); // the feeder's count
            continue;
        }
        if (km::InterlockedDecrement(&machine->active) == 0)
            break;
        // another feeder counted itself in and is about to leave its event; its count
        // becomes this run's
        while ((event = km::InterlockedExchange(&machine->pendingEvent, kNoEvent)) == kNoEvent) {
        }
    }
    return status;
}

} // namespace hcrp
