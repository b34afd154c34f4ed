// portsweep: removes the virtual COM ports at start and ends; it shows no
// window and takes no arguments but --help and --version.
#include <common/command_line.h>

#include <portsweep/port_sweep.h>

namespace {

constexpr char kUsage[] =
    "usage: portsweep\n"
    "Removes every virtual COM port of the machine and ends.\n"
    "  --help     show this help\n"
    "  --version  show the version\n";

}  // namespace

int main(int argc, char** argv) {
  if (const auto status = lorvik::ReadCommandLine(argc, argv, "portsweep", kUsage)) {
    return *status;
  }
  portsweep::SweepPorts();
  return 0;
}
