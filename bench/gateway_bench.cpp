// Figures of the gateways to the Linux world, against a 1 Mbit/s CAN bus:
// payload rate and loss from a program on the terminal link (and from an
// RFC 2217 client) through the paced echo channel and back; latency from a
// write on the terminal to the frame at a peer node of a paced virtual bus;
// CPU time of the gateway with 16 ports linked and no client. Each scenario
// runs in a child process of its own with a shared machine of its own: the
// gateway runs in that machine's server, as it does for every user.
// The unpaced throughput scenarios write as fast as the client's writes go,
// at 921,600 baud (above the bus): the port's back-pressure alone holds the
// client to what the bus carries.
//   gateway_bench [terminal|rfc2217|terminal-unpaced|rfc2217-unpaced|latency|idle]
//                 [--baud N] [--seconds S]
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_common.h"
#include "e2e_bench_machine.h"
#include "serial/gateway_settings.h"
#include "serial/published_ports.h"
#include "gateway_bench_clients.h"
#include "gateway_bench_figures.h"

namespace gateway_bench {
namespace {

using e2e_bench::Machine;
using e2e_bench::Mapping;
using e2e_bench::SteadyClock;

struct Options {
  unsigned baud = 700000;  // offered load baud/10 B/s, 97% of the bus limit
  double seconds = 8;
  bool paced = true;
};

// A shared machine whose server serves the ports through its gateway; the
// RFC 2217 servers on free ports.
struct GatewayMachine {
  Machine machine;
  std::vector<serial::PortInfo> ports;

  bool Start(const std::vector<DWORD>& coms, const std::vector<VComMapItem>& items,
             const e2e_bench::ServiceParams& params) {
    std::ofstream(machine.Dir() + "/" + serial::kGatewaySettingsFile) << "[rfc2217]\nPortBase=0\n";
    if (!machine.Start(coms, items, params)) {
      return false;
    }
    // The gateway follows the driver's names once a second.
    const auto give_up = SteadyClock::now() + std::chrono::seconds(10);
    while (SteadyClock::now() < give_up) {
      ports = serial::ReadPublishedPorts(machine.Dir()).value_or(std::vector<serial::PortInfo>{});
      if (ports.size() == coms.size()) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::fprintf(stderr, "the machine's gateway did not publish the ports\n");
    return false;
  }
  std::string Link(int com) const { return Find(com).link; }
  std::string Url(int com) const { return Find(com).url; }

 private:
  serial::PortInfo Find(int com) const {
    for (const serial::PortInfo& port : ports) {
      if (port.com == com) return port;
    }
    return {};
  }
};

int RunThroughput(const Options& options, bool network) {
  GatewayMachine gateway;
  e2e_bench::ServiceParams params;
  params.vcomSendCount = 16;
  if (!gateway.Start({5}, {Mapping(5, e2e_bench::kEchoCan, 0, 0)}, params)) {
    return 1;
  }
  auto client = network ? ConnectRfc2217(gateway.Url(5), options.baud)
                        : OpenTerminal(gateway.Link(5), options.baud);
  if (!client->Ok()) {
    std::fprintf(stderr, "no client\n");
    return 1;
  }
  const Run run = Transfer(*client, options.seconds, options.paced);
  std::printf("\nthroughput%s: %s -> COM5 -> echo CAN (1 Mbit/s, paced) -> COM5 -> %s\n",
              options.paced ? "" : ", unpaced writer", network ? "RFC 2217 client" : "terminal",
              network ? "RFC 2217 client" : "terminal");
  PrintThroughput(run, options.baud);
  return 0;
}

int RunLatency(const Options&) {
  GatewayMachine gateway;
  if (!gateway.Start({5}, {Mapping(5, e2e_bench::kVirtualBus, 0, 0)}, {})) {
    return 1;
  }
  auto client = OpenTerminal(gateway.Link(5), 115200);
  const std::vector<double> micros = WriteToBus(*client, 400);
  std::printf("\nlatency: terminal write -> COM5 -> virtual CAN bus (1 Mbit/s, paced) -> peer\n");
  PrintLatency("terminal write -> frame", micros);
  return 0;
}

int RunIdle(const Options& options) {
  GatewayMachine gateway;
  std::vector<DWORD> ports;
  std::vector<VComMapItem> items;
  for (int i = 0; i < 16; ++i) {
    ports.push_back(static_cast<DWORD>(5 + i));
    items.push_back(Mapping(static_cast<USHORT>(5 + i), e2e_bench::kVirtualBus, 0,
                            static_cast<BYTE>(i % 2)));
  }
  if (!gateway.Start(ports, items, {})) {
    return 1;
  }
  PrintIdle(gateway.machine.Dir(), options.seconds);
  return 0;
}

Options Unpaced(Options options) {
  options.paced = false;
  options.baud = std::max(options.baud, 921600u);
  return options;
}

int RunScenario(const std::string& name, const Options& options) {
  if (name == "terminal") return RunThroughput(options, false);
  if (name == "rfc2217") return RunThroughput(options, true);
  if (name == "terminal-unpaced") return RunThroughput(Unpaced(options), false);
  if (name == "rfc2217-unpaced") return RunThroughput(Unpaced(options), true);
  if (name == "latency") return RunLatency(options);
  if (name == "idle") return RunIdle(options);
  std::fprintf(stderr,
               "unknown scenario %s (terminal, rfc2217, terminal-unpaced, rfc2217-unpaced, "
               "latency, idle)\n", name.c_str());
  return 2;
}

}  // namespace
}  // namespace gateway_bench

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  constexpr char kUsage[] =
      "usage: gateway_bench [terminal|rfc2217|terminal-unpaced|rfc2217-unpaced|latency|idle]\n"
      "                     [--baud N] [--seconds S]\n"
      "Without a scenario, runs each in a process of its own.\n";
  gateway_bench::Options options;
  const std::vector<lorvik::CommandOption> table{
      {"baud", true, lorvik::NumberInto(options.baud, 1u, 4000000u)},
      {"seconds", true, lorvik::NumberInto(options.seconds, 0.1, 3600.0)}};
  std::string scenario;
  if (const auto status = bench::ReadBenchCommandLine(
          argc, argv, "gateway_bench", kUsage,
          {"terminal", "rfc2217", "terminal-unpaced", "rfc2217-unpaced", "latency", "idle"},
          scenario, table)) {
    return *status;
  }
  if (!scenario.empty()) {
    return gateway_bench::RunScenario(scenario, options);
  }
  int failures = 0;
  for (const char* scenario :
       {"terminal", "rfc2217", "terminal-unpaced", "rfc2217-unpaced", "latency", "idle"}) {
    failures += bench::RunScenarioInChild(argv, argc, scenario) != 0;
  }
  return failures == 0 ? 0 : 1;
}
