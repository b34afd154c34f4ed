// portsweep: removes the virtual COM ports at start and ends; it shows no
// window and takes no arguments but --verbose, --help and --version.
#include <cstdlib>
#include <vector>

#include <common/command_line.h>

#include <portsweep/port_sweep.h>

namespace {

constexpr char kUsage[] =
    "usage: portsweep [--verbose]\n"
    "Removes every virtual COM port of the machine and ends.\n"
    "  --verbose  also the trace lines of the search for the driver's channel\n"
    "  --help     show this help\n"
    "  --version  show the version\n";

}  // namespace

int main(int argc, char** argv) {
  bool verbose = false;
  const std::vector<lorvik::CommandOption> options{
      {"verbose", false, [&verbose](const std::string&) { return verbose = true; }}};
  if (const auto status = lorvik::ReadCommandLine(argc, argv, "portsweep", kUsage, options)) {
    return *status;
  }
  if (verbose) {
    setenv("LORVIK_VERBOSE", "1", 1);  // the trace lines of port_channel
  }
  portsweep::SweepPorts();
  return 0;
}
