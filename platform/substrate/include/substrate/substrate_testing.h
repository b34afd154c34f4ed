// Test hooks of the kernel substrate: drivers and device nodes made by the
// test, a manual clock, pool accounting and allocation faults, the debugger
// trace. Only tests include this.
#pragma once

#include <string>
#include <vector>

#include "substrate/io_objects.h"

namespace substrate_testing {

// Starts the machine (bus enumerator present, qelvcan bound) if it has not
// started yet. Every hook below starts it too.
void StartMachine();

// Makes `entry` the driver of the service `service` (instead of loading
// lib<service>.so from the program folder). Register before the first node
// that needs it appears.
void RegisterDriver(const std::string& service, PDRIVER_INITIALIZE entry);
// Binds a hardware identifier to a service: new nodes with that identifier
// get the service's driver on top of their physical device object.
void BindService(const std::string& hardware_id, const std::string& service);

// Adds a device node under the machine's root bus, as a bus driver would:
// its instance key is made, the bound driver's AddDevice runs and the node
// is started, all before this returns. The status is the start's outcome.
NTSTATUS AddRootDeviceNode(const std::string& hardware_id, ULONG serial_number);
// Takes a node (of any bus) away. Surprise: IRP_MN_SURPRISE_REMOVAL, then
// IRP_MN_REMOVE_DEVICE once no file is open on the node (at the last close
// if files are open now). Orderly: STATUS_ACCESS_DENIED while files are
// open; else IRP_MN_QUERY_REMOVE_DEVICE (a failure is answered with
// IRP_MN_CANCEL_REMOVE_DEVICE and returned), then IRP_MN_REMOVE_DEVICE.
NTSTATUS RemoveDeviceNode(const std::string& hardware_id, ULONG serial_number,
                          bool surprise);
// Sends one Plug and Play request (stop, query, cancel...) to the top of a
// node's stack and returns the status it completed with. The node may have
// been made by any bus.
NTSTATUS SendPnpRequest(const std::string& hardware_id, ULONG serial_number, UCHAR minor);
// Sends one power request (minor function `minor`) to the top of a node's
// stack and returns the status it completed with.
NTSTATUS SendPowerRequest(const std::string& hardware_id, ULONG serial_number, UCHAR minor);

// Faults of the root bus, for drivers' error paths: while `start` is not
// STATUS_SUCCESS the root bus completes IRP_MN_START_DEVICE with it; while
// `attach` is set, attaching a device above a node fails.
void FailRootStarts(NTSTATUS start);
void FailAttachments(bool attach);
// Power requests the root bus has completed since the machine started.
ULONG RootPowerRequests();

// The instance path "<hardware id>\<instance name>" of every node present,
// in the order the nodes appeared. A node whose service has no driver is
// present but not started.
std::vector<std::string> DeviceNodes();

// Waits until deferred work (closes of files whose last request completed
// after their handle was closed, removals waiting for the last close) is done.
void WaitForIdle();

// From now on the tick count moves only by AdvanceTicks; each tick lasts
// `time_increment` 100 ns units.
void UseManualClock(ULONG time_increment);
void AdvanceTicks(ULONGLONG ticks);

// Outstanding pool blocks and bytes of one tag, and of all tags.
struct PoolUsage {
  SIZE_T blocks = 0;
  SIZE_T bytes = 0;
};
PoolUsage PoolUsageOfTag(ULONG tag);
PoolUsage PoolUsageTotal();
// The n-th allocation from now on (1 = the next one) fails.
void FailNthAllocation(ULONG n);
// Every allocation with `tag` fails while `fail` is set.
void FailAllocationsOfTag(ULONG tag, bool fail);
void ClearAllocationFaults();

// Whether DbgPrint keeps its lines for TraceLines (off at the start: the
// lines go nowhere).
void CaptureTrace(bool on);
// Lines written by DbgPrint while captured, since the last ClearTrace.
std::vector<std::string> TraceLines();
void ClearTrace();

}  // namespace substrate_testing
