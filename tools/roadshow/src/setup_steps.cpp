// The steps that set the machine up: port devices and COM names, the port
// map, and the start of the service.
#include "bridge_setup.h"
#include "serial_app.h"
#include "show_log.h"
#include "show_steps.h"

#include <cstdio>

namespace roadshow {
namespace {

std::string ComName(int com) { return "COM" + std::to_string(com); }

// Gives names to the device type codes that MapPorts prints; any code other than the two used here
// prints as "other".
const char* TypeName(BYTE type) {
  switch (type) {
    case kVirtualCanBus:
      return "virtual CAN bus";
    case kEchoCan:
      return "echo CAN";
    default:
      return "other";
  }
}

}  // namespace

void InstallPorts() {
  Step("Installing two virtual COM ports");
  Line("QGetInsDriverCount: " + std::to_string(QGetInsDriverCount()) + " port devices");
  Line("QInstallDriver asks the bus enumerator for the missing port devices");
  // The returned value is the driver's count after the call. The check accepts at least 2, so
  // devices already present before the call also pass.
  const int devices = InstallPortDevices(2);
  Line("QGetInsDriverCount: " + std::to_string(devices) + " port devices");
  Require(devices >= 2, "the port devices did not appear (the driver counts " +
                            std::to_string(devices) + ")");
  // Runs only after the device check, so a failed device install stops before any COM name is
  // assigned.
  const std::vector<DWORD> assigned = InstallComNames({kBusPort, kEchoPort});
  Line("QInstallVCom(5, 6): COM numbers assigned: " + ComList(assigned));
  // Each port must actually open, not just be listed; the CreateFileA error goes into the failure
  // text.
  for (const USHORT port : {kBusPort, kEchoPort}) {
    DWORD error = 0;
    const bool opens = ProbePort(port, &error);
    Require(opens, ComName(port) + " did not appear (CreateFileA \\\\.\\" + ComName(port) +
                       " failed, error " + std::to_string(error) + ")");
    Line("CreateFileA \\\\.\\" + ComName(port) + ": opens");
  }
}

void MapPorts() {
  Step("Mapping the ports to CAN channels");
  const VComMapItem items[] = {Mapping(kBusPort, kVirtualCanBus, 0, 0),
                               Mapping(kEchoPort, kEchoCan, 0, 0)};
  // Counts as success only when the result is exactly 1. The 2 passed must match the length of
  // items.
  Require(QAddVComMap(items, 2) == 1, "QAddVComMap failed");
  Line("QAddVComMap: 2 mappings; QGetDevCount: " + std::to_string(QGetDevCount()));
  for (const USHORT port : {kBusPort, kEchoPort}) {
    // Reads each port's record back from the map and prints what was stored, not the items sent. A
    // null record means the port is absent from the map.
    const VComMapItem* record = PortRecord(port);
    Require(record != nullptr, ComName(port) + " is not in the port map");
    Line(ComName(record->PortNo) + " -> device type " + std::to_string(record->DevType) + " (" +
         TypeName(record->DevType) + "), card " + std::to_string(record->DevIndex) +
         ", channel " + std::to_string(record->CANIndex));
  }
}

void StartTheService() {
  Step("Starting the service");
  // 160 characters hold the formatted parameter text. snprintf cuts it short rather than writing
  // past the array.
  char parameters[160];
  std::snprintf(parameters, sizeof parameters,
                "CANSendCount %u, timing 0x%02X/0x%02X (1 Mbit/s), CANSendInterval %u ms, "
                "VComSendCount %u",
                kCanSendCount, kTiming0, kTiming1, kCanSendInterval, kVComSendCount);
  // The parameter text is only logged; StartService is called without it.
  const INT started = StartService();
  Line("QStartVCom(" + std::string(parameters) + "): " + std::to_string(started));
  Require(started == 1, "QStartVCom failed: a CAN channel did not start");
}

}  // namespace roadshow
