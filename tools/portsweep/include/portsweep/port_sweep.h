// The removal tool's whole work: take every COM name away from the qelvcan
// port devices and delete their device instance keys.
#pragma once

namespace portsweep {

// Runs once at program start. Does nothing on the legacy (9x) platform.
void SweepPorts();

}  // namespace portsweep
