// Dispatch pieces shared by the stand-in drivers: completion, a start that
// passes the request down the stack first (and, for a COM port, registers
// its interface), installation on a root device node, and a request log.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "substrate/wdm.h"

namespace stand_ins {

struct StandInExtension {
  PDEVICE_OBJECT self;
  PDEVICE_OBJECT lower;
  UNICODE_STRING interfaceName;  // the COM port interface, if registered
};

// What one stand-in saw. Any thread.
class RequestLog {
 public:
  void AddCode(ULONG code);
  void AddOpen(const std::string& remaining);
  std::vector<ULONG> Codes();
  std::vector<std::string> Opens();

 private:
  std::mutex lock;
  std::vector<ULONG> codes;
  std::vector<std::string> opens;
};

NTSTATUS CompleteWith(PIRP irp, NTSTATUS status, ULONG_PTR information = 0);
NTSTATUS CompleteSuccess(PDEVICE_OBJECT, PIRP irp);
std::string RemainingName(PIRP irp);
// Sends the request to the lower device and waits for it (device start).
NTSTATUS ForwardAndWait(StandInExtension* ext, PIRP irp);
// Creates the device (named when `name` is given), attached above the node's
// physical device.
NTSTATUS AddStandInDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT physical, PUNICODE_STRING name,
                          PDEVICE_OBJECT* device);
// AddDevice of an unnamed stand-in.
NTSTATUS AddUnnamedDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT physical);
// Plug and play of a stand-in: the start goes down the stack first (and a
// COM port then registers and enables its COM port interface); everything
// else passes down.
NTSTATUS DispatchPnp(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS DispatchComPortPnp(PDEVICE_OBJECT device, PIRP irp);
// Registers the driver as `service`, binds `hardwareId` to it and adds a
// root device node with that id, which starts it.
void InstallOnRootNode(const char* service, const char* hardwareId, PDRIVER_INITIALIZE entry);

}  // namespace stand_ins
