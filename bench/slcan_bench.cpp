// slcan_bench: figures of the SLCAN path, both of its halves at once: an
// Orbalink channel of type 0x41 (the SLCAN back end) whose tty is a bus's
// SLCAN terminal (the face the machine server runs, here in this process on
// a private machine), and a node of that bus.
//
// Throughput: 20000 numbered 8-byte frames from a node paced at 1 Mbit/s to
// the channel, and from the channel to a node; rate against the bus limit,
// loss and order, and the CPU time of the process per 1,000 frames/s.
// Latency: one frame from a node to the channel, sent back by the channel to
// the node (unpaced), median and 99th percentile over 2000 round trips.
#include <orbalink/orbalink.h>
#include <orbalink/virtual_bus.h>
#include <slcan/face_service.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_common.h"
#include "numbered_frames.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr DWORD kSlcan = 0x41;
constexpr int kFrames = 20000;
constexpr int kRoundTrips = 2000;

bool StartChannel(const std::string& tty) {
  VCI_OpenDevice(kSlcan, 0, 0);
  VCI_SetReference(kSlcan, 0, 0, 0, const_cast<char*>(tty.c_str()));
  const CANInitConfig config{0, 0xFFFFFFFF, 0, 1, 0x00, 0x14, 0};  // 1 Mbit/s
  VCI_InitCAN(kSlcan, 0, 0, &config);
  return VCI_StartCAN(kSlcan, 0, 0) == 1;
}

// Runs send while counting what receive takes; prints the rate, the loss
// and the process's CPU per 1,000 frames/s.
template <typename Send, typename Receive>
void Throughput(const char* what, Send send, Receive receive) {
  const double cpuBefore = bench::ProcessCpuSeconds();
  bench::Arrivals arrivals;
  std::thread counter([&] { arrivals = bench::CountNumbered(kFrames, 10000, receive); });
  send();
  counter.join();
  const double cpu = bench::ProcessCpuSeconds() - cpuBefore;
  const double rate = arrivals.received > 1 && arrivals.seconds > 0
                          ? (arrivals.received - 1) / arrivals.seconds
                          : 0;
  const double cpuShare = arrivals.seconds > 0 ? cpu / arrivals.seconds : 0;
  std::printf(
      "%-28s %6.0f frames/s = %5.1f %% of the 1 Mbit/s limit, %d of %d lost, %d out of "
      "order; CPU %.1f %% of a core = %.2f %% per 1,000 frames/s\n",
      what, rate, 100.0 * rate / bench::kLimitFramesPerSecond, kFrames - arrivals.received, kFrames,
      arrivals.outOfOrder, 100.0 * cpuShare, rate > 0 ? 100.0 * cpuShare / (rate / 1000.0) : 0.0);
}

void RunThroughput(const std::string& tty) {
  setenv("ORBALINK_PACING", "1", 1);
  auto node =
      orbalink::BusNode::Join(orbalink::Bus::Shared(0, 0), std::chrono::nanoseconds(1000), true);
  if (!StartChannel(tty)) {
    std::printf("the channel did not start\n");
    return;
  }
  Throughput(
      "bus node -> SLCAN channel",
      [&] {
        bench::SendNumbered(kFrames, [&](const CANFrame& f) { return node->Transmit(&f, 1); });
      },
      [&](CANFrame* out, ULONG max, INT wait) {
        return VCI_Receive(kSlcan, 0, 0, out, max, wait);
      });
  Throughput(
      "SLCAN channel -> bus node",
      [&] {
        bench::SendNumbered(kFrames,
                            [&](const CANFrame& f) { return VCI_Transmit(kSlcan, 0, 0, &f, 1); });
      },
      [&](CANFrame* out, ULONG max, INT wait) { return node->Receive(out, max, wait); });
  VCI_CloseDevice(kSlcan, 0);
}

void RunLatency(const std::string& tty) {
  setenv("ORBALINK_PACING", "off", 1);
  auto node =
      orbalink::BusNode::Join(orbalink::Bus::Shared(0, 0), std::chrono::nanoseconds(1000), false);
  if (!StartChannel(tty)) {
    std::printf("the channel did not start\n");
    return;
  }
  std::vector<double> micros;
  for (int i = 0; i < kRoundTrips; ++i) {
    CANFrame frame = bench::Numbered(static_cast<std::uint32_t>(i));
    const auto start = Clock::now();
    node->Transmit(&frame, 1);
    if (VCI_Receive(kSlcan, 0, 0, &frame, 1, 1000) != 1 ||
        VCI_Transmit(kSlcan, 0, 0, &frame, 1) != 1 || node->Receive(&frame, 1, 1000) != 1) {
      std::printf("round trip %d lost\n", i);
      break;
    }
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  VCI_CloseDevice(kSlcan, 0);
  if (micros.empty()) {
    return;
  }
  std::sort(micros.begin(), micros.end());
  std::printf(
      "round trip node -> SLCAN channel -> node (one terminal each way): median %.0f us, "
      "p99 %.0f us, max %.0f us over %zu\n",
      micros[micros.size() / 2], micros[micros.size() * 99 / 100], micros.back(), micros.size());
}

}  // namespace

int main(int argc, char** argv) {
  std::string scenario;
  if (const auto status = bench::ReadBenchCommandLine(argc, argv, "slcan_bench",
                                                      "usage: slcan_bench [throughput|latency]\n",
                                                      {"throughput", "latency"}, scenario)) {
    return *status;
  }
  const auto dir =
      std::filesystem::temp_directory_path() / ("slcan-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  setenv("LORVIK_MACHINE_DIR", dir.c_str(), 1);
  setenv("LORVIK_MACHINE", "private", 1);
  {
    slcan::FaceService faces(dir, slcan::FaceSettings{}, [](const std::string& line) {
      std::fprintf(stderr, "%s\n", line.c_str());
    });
    const std::string tty = (dir / "dev" / "can0").string();
    if (scenario != "latency") {
      RunThroughput(tty);
    }
    if (scenario != "throughput") {
      RunLatency(tty);
    }
  }
  std::filesystem::remove_all(dir);
  return 0;
}
