// roadshow: the main job until the manager arrives. It sets up a machine
// with two virtual COM ports through lvbridge's exports, shows the road of
// one write to the CAN bus and back, a loopback through the echo CAN, and
// the removal of the ports, printing only what it reads back. Exit code 0
// when every step happened, 1 with the reason otherwise.
#include "bridge_setup.h"
#include "bus_monitor.h"
#include "machine_folder.h"
#include "show_log.h"
#include "show_steps.h"

#include <cstdio>
#include <exception>
#include <optional>

namespace {

void RunShow(const roadshow::MachineFolder& folder) {
  using namespace roadshow;
  Step("Machine");
  Line("machine state folder: " + folder.Path().string() +
       (folder.Temporary() ? " (made for this run)" : " (LORVIK_MACHINE_DIR)"));
  InstallPorts();
  MapPorts();
  BusMonitor monitor(0, 0, kBitRate);
  Line("monitor: joined the virtual CAN bus of card 0, channel 0 at 1 Mbit/s");
  StartTheService();
  ShowRoads(monitor);
  ShowEchoLoopback();
  StopAndRemove();
}

}  // namespace

int main() {
  roadshow::StartLog();
  // Outlives the show, so the machine keeps its folder until the end.
  std::optional<roadshow::MachineFolder> folder;
  try {
    folder.emplace();
    RunShow(*folder);
  } catch (const std::exception& failure) {
    QStopVCom();
    std::fflush(stdout);
    std::fprintf(stderr, "roadshow: %s\n", failure.what());
    return 1;
  }
  roadshow::Step("Done");
  return 0;
}
