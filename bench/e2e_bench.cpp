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

constexpr char kUsage[] =
    "usage: e2e_bench [throughput|unpaced|latency|idle] [--baud N] [--chunk N]\n"
    "                 [--vcom-send-count N] [--seconds S] [--samples N] [--idle-seconds S]\n"
    "                 [--tap on|off]\n"
    "Without a scenario, runs each in a process of its own.\n";

std::vector<lorvik::CommandOption> OptionTable(Options& options) {
  return {
      {"baud", true, lorvik::NumberInto<ULONG>(options.baud, 1, 4000000)},
      {"chunk", true, lorvik::NumberInto<DWORD>(options.chunk, 1, 1 << 20)},
      {"vcom-send-count", true, lorvik::NumberInto<DWORD>(options.vcomSendCount, 1, 1000)},
      {"seconds", true, lorvik::NumberInto(options.seconds, 0.1, 3600.0)},
      {"idle-seconds", true, lorvik::NumberInto(options.idleSeconds, 0.1, 3600.0)},
      {"samples", true, lorvik::NumberInto(options.samples, 1, 1000000)},
      // The bridge's process (a child) drains the frame tap while it runs.
      {"tap", true, [](const std::string& value) {
         if (value == "on") setenv(e2e_bench::kTapVariable, "1", 1);
         return value == "on" || value == "off";
       }}};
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
  Options options;
  std::string scenario;
  if (const auto status =
          bench::ReadBenchCommandLine(argc, argv, "e2e_bench", kUsage,
                                      {"throughput", "unpaced", "latency", "idle"}, scenario,
                                      OptionTable(options))) {
    return *status;
  }
  if (!scenario.empty()) {
    return RunScenario(scenario, options);
  }
  int failures = 0;
  for (const char* scenario : {"throughput", "unpaced", "latency", "idle"}) {
    failures += bench::RunScenarioInChild(argv, argc, scenario) != 0;
  }
  return failures == 0 ? 0 : 1;
}
