// End-to-end figures of the whole system against the physical limit of a
// 1 Mbit/s CAN bus: throughput and loss, latency both ways, idle CPU.
// Without a scenario name it runs each scenario in a child process of its own
// (each on a machine of its own); with one it runs that scenario here. A
// scenario runs in three processes: the application (this one), the bridge
// with its service (this program again, "bridge"), and the machine server.
//   e2e_bench [throughput|unpaced|latency|idle] [--baud N] [--chunk N]
//             [--vcom-send-count N] [--seconds S] [--samples N] [--idle-seconds S]
//             [--tap on|off]
// With --tap on the bridge's process drains the frame tap as the manager's
// trace does, so the figures show the data path with the tap on.
#include "e2e_bench_scenarios.h"

#include "e2e_bench_machine.h"
#include "e2e_bench_tap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_common.h"

namespace {

using e2e_bench::Options;

bool ParseOptions(int argc, char** argv, int first, Options& options) {
  for (int i = first; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const char* value = argv[i + 1];
    if (name == "--baud") {
      options.baud = static_cast<ULONG>(std::strtoul(value, nullptr, 10));
    } else if (name == "--chunk") {
      options.chunk = static_cast<DWORD>(std::strtoul(value, nullptr, 10));
    } else if (name == "--vcom-send-count") {
      options.vcomSendCount = static_cast<DWORD>(std::strtoul(value, nullptr, 10));
    } else if (name == "--seconds") {
      options.seconds = std::strtod(value, nullptr);
    } else if (name == "--idle-seconds") {
      options.idleSeconds = std::strtod(value, nullptr);
    } else if (name == "--samples") {
      options.samples = std::atoi(value);
    } else if (name == "--tap") {
      // The bridge's process (a child) drains the frame tap while it runs.
      if (std::string(value) == "on") {
        setenv(e2e_bench::kTapVariable, "1", 1);
      } else if (std::string(value) != "off") {
        return false;
      }
    } else {
      return false;
    }
  }
  return (argc - first) % 2 == 0 && options.chunk > 0 && options.baud > 0;
}

int RunScenario(const std::string& name, const Options& options) {
  if (name == "throughput") {
    return e2e_bench::RunThroughput(options);
  }
  if (name == "unpaced") {
    return e2e_bench::RunUnpaced(options);
  }
  if (name == "latency") {
    return e2e_bench::RunLatency(options);
  }
  if (name == "idle") {
    return e2e_bench::RunIdleCpu(options);
  }
  std::fprintf(stderr, "unknown scenario %s\n", name.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "bridge") {
    return e2e_bench::RunBridgeProcess(argc - 2, argv + 2);
  }
  const bool named = argc > 1 && argv[1][0] != '-';
  Options options;
  if (!ParseOptions(argc, argv, named ? 2 : 1, options)) {
    std::fprintf(stderr,
                 "usage: %s [throughput|unpaced|latency|idle] [--baud N] [--chunk N] "
                 "[--vcom-send-count N] [--seconds S] [--samples N] [--idle-seconds S] "
                 "[--tap on|off]\n",
                 argv[0]);
    return 2;
  }
  if (named) {
    return RunScenario(argv[1], options);
  }
  int failures = 0;
  for (const char* scenario : {"throughput", "unpaced", "latency", "idle"}) {
    failures += bench::RunScenarioInChild(argv, argc, scenario) != 0;
  }
  return failures == 0 ? 0 : 1;
}
