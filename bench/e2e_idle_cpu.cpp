// CPU time of an idle service: 16 ports open by applications whose reads
// wait without limit, nothing written or received. The CPU time over a few
// seconds of the applications' process, the bridge's process and the
// machine server, each given as a share of one core, and their sum.
#include "e2e_bench_scenarios.h"

#include "e2e_bench_machine.h"

#include "bench_common.h"
#include "win32/device_io.h"

#include <string>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace e2e_bench {
namespace {

constexpr int kFirstPort = 5;
constexpr int kPorts = 16;

}  // namespace

int RunIdleCpu(const Options& options) {
  Machine machine;
  std::vector<DWORD> ports;
  std::vector<VComMapItem> items;
  for (int i = 0; i < kPorts; ++i) {
    ports.push_back(static_cast<DWORD>(kFirstPort + i));
    // Two channels of one virtual bus card, eight ports each.
    items.push_back(Mapping(static_cast<USHORT>(kFirstPort + i), kVirtualBus, 0,
                            static_cast<BYTE>(i % 2)));
  }
  const ServiceParams params;
  if (!machine.StartApart(ports, items, params)) {
    return 1;
  }
  std::vector<std::unique_ptr<Application>> apps;
  std::vector<std::thread> readers;
  for (int i = 0; i < kPorts; ++i) {
    apps.push_back(std::make_unique<Application>(kFirstPort + i));
    if (!apps.back()->Open() || !apps.back()->SetBaudRate(9600)) {
      std::fprintf(stderr, "COM%d could not be opened\n", kFirstPort + i);
      return 1;
    }
  }
  for (auto& app : apps) {
    readers.emplace_back([handle = app->Handle()] {
      BYTE byte = 0;
      DWORD read = 0;
      ReadFile(handle, &byte, 1, &read, nullptr);  // waits until the handle closes
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const double cpuStart = bench::ProcessCpuSeconds();
  const pid_t server = bench::MachineServer(machine.Dir());
  const double bridgeStart = bench::ProcessCpuSeconds(machine.BridgePid());
  const double serverStart = bench::ProcessCpuSeconds(server);
  const auto wallStart = SteadyClock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(options.idleSeconds));
  const double cpu = bench::ProcessCpuSeconds() - cpuStart;
  const double bridgeCpu = bench::ProcessCpuSeconds(machine.BridgePid()) - bridgeStart;
  const double serverCpu = bench::ProcessCpuSeconds(server) - serverStart;
  const double wall = std::chrono::duration<double>(SteadyClock::now() - wallStart).count();
  std::printf("idle: %d ports open by applications with waiting reads, 2 CAN channels, "
              "CANSendCount %lu, CANSendInterval %lu ms, VComSendCount %lu\n",
              kPorts, static_cast<unsigned long>(params.canSendCount),
              static_cast<unsigned long>(params.canSendInterval),
              static_cast<unsigned long>(params.vcomSendCount));
  std::printf("  applications' process CPU %.3f s over %.2f s = %.2f%% of one core\n", cpu,
              wall, 100.0 * cpu / wall);
  std::printf("  bridge process CPU %.3f s = %.2f%%\n", bridgeCpu, 100.0 * bridgeCpu / wall);
  std::printf("  machine server CPU %.3f s = %.2f%%; all three together %.2f%% of one core\n",
              serverCpu, 100.0 * serverCpu / wall,
              100.0 * (cpu + bridgeCpu + serverCpu) / wall);
  apps.clear();  // closing the handles ends the waiting reads
  for (auto& reader : readers) {
    reader.join();
  }
  return 0;
}

}  // namespace e2e_bench
