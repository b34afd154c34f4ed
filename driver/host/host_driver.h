// Pieces of the hosted qelvcan driver shared by its source files: the one
// driver logic instance and the routines the entry point installs.
#pragma once

#include "substrate/wdm.h"
#include "qelvcan/qelvcan_driver.h"

namespace qelvcan::host {

// The driver logic, made by DriverEntry before any other routine runs.
Driver& TheDriver();

// Device creation for a node's physical device object (AddDevice).
NTSTATUS AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT physicalDevice);
// Plug and Play and power requests; run without the global lock.
NTSTATUS DispatchPnp(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS DispatchPower(PDEVICE_OBJECT device, PIRP irp);

}  // namespace qelvcan::host
