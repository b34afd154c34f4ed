// Frames between Orbalink's form and the machine protocol's form, used on
// both sides of the machine server's buses.
#pragma once

#include <orbalink/clock.h>

#include <common/can_types.h>
#include <win32/machine_bus.h>

namespace orbalink {

// The frame with its receive timestamp and the time it has fully arrived.
win32::MachineBusFrame ToMachineFrame(const CANFrame& frame, Clock::time_point arrival = {});
// The frame as a receiver gets it (timestamp valid).
CANFrame FromMachineFrame(const win32::MachineBusFrame& wire);
Clock::time_point ArrivalOf(const win32::MachineBusFrame& wire);

}  // namespace orbalink
