#pragma once
// A table-driven state machine: one row per (state, event) with the handler, the state to
// enter before calling it and the events to feed next on success and on failure. A run
// re-entered from its own handlers, or fed while another thread runs it, leaves the event
// as the single pending one (a later one replaces it) for the running thread to take.

#include "kernel/km.h"

namespace hcrp {

constexpr int8_t kNoEvent = -1;

struct DEVICE_EXTENSION;
using MachineHandler = NTSTATUS (*)(DEVICE_EXTENSION* dx, int event);

struct MachineRow {
    MachineHandler handler;
    uint8_t state;
    int8_t onSuccess;
    int8_t onFailure;
};

struct StateMachine {
    volatile int32_t active; // runs under way (the running one and those that left an event)
    volatile int32_t state;
    volatile int32_t pendingEvent;
};

void InitMachine(StateMachine* machine);
NTSTATUS RunMachine(StateMachine* machine, const MachineRow* table, int events, DEVICE_EXTENSION* dx, int event);

} // namespace hcrp
