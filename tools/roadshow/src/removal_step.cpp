// The end of the show: the service stops, and the removal tool's work takes
// the COM names away from the port devices.
#include "bridge_setup.h"
#include "serial_app.h"
#include "show_log.h"
#include "show_steps.h"

#include <portsweep/port_sweep.h>

namespace roadshow {

void StopAndRemove() {
  Step("Stopping the service");
  Line("QStopVCom: " + std::to_string(QStopVCom()));

  Step("Removing the ports (portsweep)");
  Line("COM numbers assigned before: " + ComList(AssignedComNames()));
  portsweep::SweepPorts();
  Line("portsweep: every COM name dropped, device instance keys deleted");
  const std::vector<DWORD> after = AssignedComNames();
  Line("COM numbers assigned after: " + ComList(after));
  Require(after.empty(), "COM names are still assigned: " + ComList(after));
  for (const USHORT port : {kBusPort, kEchoPort}) {
    const std::string name = "COM" + std::to_string(port);
    DWORD error = 0;
    Require(!ProbePort(port, &error), name + " still opens after the removal");
    Line("CreateFileA \\\\.\\" + name + ": fails, error " + std::to_string(error));
  }
  Line("QResetVComMap: " + std::to_string(QResetVComMap()));
}

}  // namespace roadshow
