// socketcand_bench: figures of the bus server and the network converter on
// the loopback. Throughput: a node paced at 1 Mbit/s sends numbered 8-byte
// frames, and the rate and loss are measured at the far end (python-can
// through the server, or a type-12 channel; and the other way from a type-12
// channel to a node), as a fraction of the bus limit. Latency: the time one
// frame takes from a node to a type-12 channel and back the other way,
// against the same hop between two nodes of one bus (unpaced).
//
// The server is the machine's own (it runs inside the machine server) on a
// fresh machine with a free port; this program's nodes are nodes of the
// machine's buses, reached through its connection to the machine. The
// server's nodes are paced as this program asks when it starts the machine,
// so the latency figures come from "socketcand_bench latency".
#include <orbalink/orbalink.h>
#include <orbalink/virtual_bus.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_common.h"
#include "numbered_frames.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr DWORD kConverter = 12;
constexpr int kFrames = 20000;

std::shared_ptr<orbalink::BusNode> Node(bool paced) {
  return orbalink::BusNode::Join(orbalink::Bus::Shared(0, 0), std::chrono::nanoseconds(1000),
                                 paced);
}

void PrintRate(const char* what, int received, double seconds, int outOfOrder) {
  const double rate = received > 1 && seconds > 0 ? (received - 1) / seconds : 0;
  std::printf(
      "%-40s %6.0f frames/s = %5.1f %% of the 1 Mbit/s limit, %d of %d lost, %d out of "
      "order\n",
      what, rate, 100.0 * rate / bench::kLimitFramesPerSecond, kFrames - received, kFrames,
      outOfOrder);
}

bool StartConverter(std::uint16_t port) {
  DWORD devPort = port;
  VCI_OpenDevice(kConverter, 0, 0);
  VCI_SetReference(kConverter, 0, 0, 0, const_cast<char*>("127.0.0.1"));
  VCI_SetReference(kConverter, 0, 0, 1, &devPort);
  const CANInitConfig config{0, 0xFFFFFFFF, 0, 1, 0x00, 0x14, 0};
  VCI_InitCAN(kConverter, 0, 0, &config);
  return VCI_StartCAN(kConverter, 0, 0) == 1;
}

// Counts the frames a local node of the bus sees while `run` runs: what the
// bus itself carried, the reference for the far end's figure.
template <typename Run>
void WithBusReference(Run run) {
  auto reference = Node(false);
  bench::Arrivals onBus;
  std::thread count([&] {
    onBus = bench::CountNumbered(kFrames, 30000, [&](CANFrame* out, ULONG max, INT wait) {
      return reference->Receive(out, max, wait);
    });
  });
  run();
  count.join();
  PrintRate("  (the bus itself, seen by a local node)", onBus.received, onBus.seconds,
            onBus.outOfOrder);
}

void PythonThroughput(std::uint16_t port) {
  const auto script =
      std::filesystem::read_symlink("/proc/self/exe").parent_path() / "python_can_rate.py";
  const std::string command = "/usr/bin/python3 " + script.string() + " 127.0.0.1 " +
                              std::to_string(port) + " " + std::to_string(kFrames) +
                              " 2>&1";  // python-can's notes are skipped below
  FILE* python = popen(command.c_str(), "r");
  char line[256];
  while (std::fgets(line, sizeof line, python) != nullptr && std::string(line) != "ready\n") {
  }
  auto sender = Node(true);
  std::thread send([&] {
    bench::SendNumbered(kFrames,
                        [&](const CANFrame& frame) { return sender->Transmit(&frame, 1); });
  });
  int received = 0, outOfOrder = 0;
  double seconds = 0;
  while (std::fgets(line, sizeof line, python) != nullptr) {
    std::sscanf(line, "result %d %lf %d", &received, &seconds, &outOfOrder);
  }
  pclose(python);
  send.join();
  PrintRate("node -> server -> python-can", received, seconds, outOfOrder);
}

// Starts python_can_rate.py with `args`; its output once it has joined the
// bus ("ready"), or null.
FILE* StartPythonClient(std::uint16_t port, const std::string& args) {
  const auto script =
      std::filesystem::read_symlink("/proc/self/exe").parent_path() / "python_can_rate.py";
  const std::string command = "/usr/bin/python3 " + script.string() + " 127.0.0.1 " +
                              std::to_string(port) + " " + args + " 2>&1";
  FILE* python = popen(command.c_str(), "r");
  char line[256];
  while (python != nullptr && std::fgets(line, sizeof line, python) != nullptr) {
    if (std::string(line) == "ready\n") {
      return python;
    }
  }
  if (python != nullptr) {
    pclose(python);
  }
  return nullptr;
}

// Two python-can clients relay through the server: one sends numbered
// frames on can0 at `rate`, the other receives them. The machine server's
// CPU (the server runs in it, and so does the bus) per 1,000 frames/s.
void PythonRelay(std::uint16_t port, pid_t server, double rate) {
  FILE* receiver = StartPythonClient(port, std::to_string(kFrames));
  if (receiver == nullptr) {
    std::printf("python-can relay: the receiving client did not join\n");
    return;
  }
  const double cpuBefore = bench::ProcessCpuSeconds(server);
  FILE* sender = StartPythonClient(port, std::to_string(kFrames) + " " + std::to_string(rate));
  int received = 0, outOfOrder = 0;
  double seconds = 0;
  char line[256];
  while (std::fgets(line, sizeof line, receiver) != nullptr) {
    std::sscanf(line, "result %d %lf %d", &received, &seconds, &outOfOrder);
  }
  const double cpu = bench::ProcessCpuSeconds(server) - cpuBefore;
  pclose(receiver);
  if (sender != nullptr) {
    pclose(sender);
  }
  char what[64];
  std::snprintf(what, sizeof what, "python-can -> server -> python-can at %.0f/s", rate);
  PrintRate(what, received, seconds, outOfOrder);
  const double fps = received > 1 && seconds > 0 ? (received - 1) / seconds : 0;
  if (fps > 0) {
    std::printf("  machine server: %.1f %% of a core, %.2f %% per 1,000 frames/s "
                "(%.1f us a frame)\n",
                100 * cpu / seconds, 100 * cpu / seconds / (fps / 1000), 1e6 * cpu / received);
  }
}

void ConverterReceiveThroughput() {
  auto sender = Node(true);
  std::thread send([&] {
    bench::SendNumbered(kFrames,
                        [&](const CANFrame& frame) { return sender->Transmit(&frame, 1); });
  });
  const bench::Arrivals arrivals =
      bench::CountNumbered(kFrames, 30000, [](CANFrame* out, ULONG max, INT wait) {
        return VCI_Receive(kConverter, 0, 0, out, max, wait);
      });
  send.join();
  PrintRate("node -> server -> type 12 channel", arrivals.received, arrivals.seconds,
            arrivals.outOfOrder);
}

void ConverterTransmitThroughput() {
  auto receiver = Node(false);
  std::thread send([] {
    bench::SendNumbered(
        kFrames, [](const CANFrame& frame) { return VCI_Transmit(kConverter, 0, 0, &frame, 1); });
  });
  const bench::Arrivals arrivals = bench::CountNumbered(
      kFrames, 30000,
      [&](CANFrame* out, ULONG max, INT wait) { return receiver->Receive(out, max, wait); });
  send.join();
  PrintRate("type 12 channel -> server (paced) -> node", arrivals.received, arrivals.seconds,
            arrivals.outOfOrder);
}

// Median and 99th percentile of the time `hop` takes to carry one frame;
// a hop must return the frame that arrived.
template <typename Hop>
void PrintLatency(const char* what, Hop hop) {
  std::vector<double> micros;
  for (std::uint32_t n = 0; n < 2000; ++n) {
    const CANFrame frame = bench::Numbered(n);
    const auto start = Clock::now();
    CANFrame arrived{};
    if (!hop(frame, arrived) || bench::NumberOf(arrived) != n) {
      break;
    }
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::sort(micros.begin(), micros.end());
  if (micros.size() < 2000) {
    std::printf("%-40s frame %zu did not arrive\n", what, micros.size());
    return;
  }
  std::printf("%-40s median %7.1f us, 99th percentile %7.1f us\n", what, micros[micros.size() / 2],
              micros[micros.size() * 99 / 100]);
}

void DrainConverter() {
  CANFrame batch[64];
  while (VCI_Receive(kConverter, 0, 0, batch, 64, 100) > 0) {
  }
}

void Latency() {
  auto a = Node(false);
  {
    auto b = Node(false);
    PrintLatency("node -> node (no network)", [&](const CANFrame& frame, CANFrame& arrived) {
      return a->Transmit(&frame, 1) == 1 && b->Receive(&arrived, 1, 1000) == 1;
    });
  }
  DrainConverter();  // the frames above reached the converter too
  PrintLatency("node -> server -> type 12 channel", [&](const CANFrame& frame, CANFrame& arrived) {
    return a->Transmit(&frame, 1) == 1 && VCI_Receive(kConverter, 0, 0, &arrived, 1, 1000) == 1;
  });
  PrintLatency("type 12 channel -> server -> node", [&](const CANFrame& frame, CANFrame& arrived) {
    return VCI_Transmit(kConverter, 0, 0, &frame, 1) == 1 && a->Receive(&arrived, 1, 1000) == 1;
  });
}

// A fresh machine whose bus server takes a free port; the port, once the
// machine (started by a first node) serves, or 0.
std::uint16_t StartMachine(const std::filesystem::path& dir) {
  setenv("LORVIK_MACHINE_DIR", dir.c_str(), 1);
  std::ofstream(dir / "gateways.ini") << "[socketcand]\nPort=0\n";
  auto first = Node(false);
  for (int tries = 0; tries < 500; ++tries) {
    std::string address;
    std::ifstream(dir / "socketcand.address") >> address;
    if (const auto colon = address.find(':'); colon != std::string::npos) {
      return static_cast<std::uint16_t>(std::stoi(address.substr(colon + 1)));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

int Run(const std::string& scenario, std::uint16_t port, pid_t server) {
  if (scenario == "relay") {
    PythonRelay(port, server, 9000);
    return 0;
  }
  const bool latencyOnly = scenario == "latency";
  if (!latencyOnly) {
    PythonRelay(port, server, 9000);
    WithBusReference([&] { PythonThroughput(port); });
    if (!StartConverter(port)) {
      std::fprintf(stderr, "the type 12 channel does not connect\n");
      return 1;
    }
    WithBusReference(ConverterReceiveThroughput);
    ConverterTransmitThroughput();
    VCI_CloseDevice(kConverter, 0);
    setenv("ORBALINK_PACING", "off", 1);
  }
  if (scenario != "throughput") {
    if (!StartConverter(port)) {
      std::fprintf(stderr, "the type 12 channel does not connect\n");
      return 1;
    }
    Latency();
  }
  VCI_CloseDevice(kConverter, 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string scenario = "all";
  if (const auto status = bench::ReadBenchCommandLine(
          argc, argv, "socketcand_bench",
          "usage: socketcand_bench [all|throughput|latency|relay]\n",
          {"all", "throughput", "latency", "relay"}, scenario)) {
    return *status;
  }
  const bool latencyOnly = scenario == "latency";
  // Throughput runs on paced nodes (the server's too), latency on unpaced ones.
  setenv("ORBALINK_PACING", latencyOnly ? "off" : "on", 1);
  std::string dir = (std::filesystem::temp_directory_path() / "lorvik-bench-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) {
    return 1;
  }
  const std::uint16_t port = StartMachine(dir);
  const int code = port == 0 ? 1 : Run(scenario, port, bench::MachineServer(dir));
  if (port == 0) {
    std::fprintf(stderr, "the machine's bus server does not serve\n");
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return code;
}
