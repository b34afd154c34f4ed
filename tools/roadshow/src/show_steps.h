// The steps of the show, in the order main runs them. Each prints what it
// did and what it read back, and throws StepFailed when something that
// should have happened did not. All run on the main thread.
#pragma once

#include "bus_monitor.h"

namespace roadshow {

inline constexpr USHORT kBusPort = 5;   // mapped to the virtual CAN bus, card 0, channel 0
inline constexpr USHORT kEchoPort = 6;  // mapped to the echo CAN, card 0, channel 0

// Two port devices, COM names 5 and 6, both ports opening.
void InstallPorts();
// COM5 to the virtual CAN bus, COM6 to the echo CAN.
void MapPorts();
// QStartVCom with the manager's defaults.
void StartTheService();
// An application writes "hello" to COM5 and the monitor sees the frame;
// then the monitor sends a frame with identifier 5 and the application
// reads its bytes.
void ShowRoads(BusMonitor& monitor);
// An application writes to COM6 and reads the same bytes back.
void ShowEchoLoopback();
// QStopVCom, then the removal tool's work; the COM names are gone.
void StopAndRemove();

}  // namespace roadshow
