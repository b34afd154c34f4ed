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
#include "bench_common.h"

#include <slcan/face_service.h>

#include <orbalink/orbalink.h>
#include <orbalink/virtual_bus.h>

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

namespace {

using Clock = std::chrono::steady_clock;
constexpr DWORD kSlcan = 0x41;
constexpr int kFrames = 20000;
constexpr int kRoundTrips = 2000;
constexpr double kLimitFramesPerSecond = 1'000'000.0 / 111.0;

CANFrame Numbered(std::uint32_t n) {
  CANFrame frame{};
  frame.id = 0x100;
  frame.length = 8;
  for (int i = 0; i < 4; ++i) {
    frame.data[i] = static_cast<BYTE>(n >> (24 - 8 * i));
  }
  return frame;
}

std::uint32_t NumberOf(const CANFrame& frame) {
  return (std::uint32_t{frame.data[0]} << 24) | (frame.data[1] << 16) | (frame.data[2] << 8) |
         frame.data[3];
}

bool StartChannel(const std::string& tty) {
  VCI_OpenDevice(kSlcan, 0, 0);
  VCI_SetReference(kSlcan, 0, 0, 0, const_cast<char*>(tty.c_str()));
  const CANInitConfig config{0, 0xFFFFFFFF, 0, 1, 0x00, 0x14, 0};  // 1 Mbit/s
  VCI_InitCAN(kSlcan, 0, 0, &config);
  return VCI_StartCAN(kSlcan, 0, 0) == 1;
}

template <typename Transmit>
void SendNumbered(Transmit transmit) {
  for (int n = 0; n < kFrames;) {
    const CANFrame frame = Numbered(static_cast<std::uint32_t>(n));
    if (transmit(frame) == 1) {
      ++n;
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  }
}

struct Arrivals {
  int received = 0;
  int outOfOrder = 0;
  double seconds = 0;  // from the first frame to the last
};

template <typename Receive>
Arrivals Count(Receive receive) {
  Arrivals arrivals;
  Clock::time_point first, last;
  std::vector<CANFrame> batch(256);
  while (arrivals.received < kFrames) {
    const LONG got = receive(batch.data(), 256, arrivals.received == 0 ? 10000 : 2000);
    if (got <= 0) {
      break;
    }
    last = Clock::now();
    if (arrivals.received == 0) {
      first = last;
    }
    for (LONG i = 0; i < got; ++i) {
      const auto expected = static_cast<std::uint32_t>(arrivals.received++);
      arrivals.outOfOrder += NumberOf(batch[static_cast<std::size_t>(i)]) != expected;
    }
  }
  arrivals.seconds = std::chrono::duration<double>(last - first).count();
  return arrivals;
}

// Runs send while counting what receive takes; prints the rate, the loss
// and the process's CPU per 1,000 frames/s.
template <typename Send, typename Receive>
void Throughput(const char* what, Send send, Receive receive) {
  const double cpuBefore = bench::ProcessCpuSeconds();
  Arrivals arrivals;
  std::thread counter([&] { arrivals = Count(receive); });
  send();
  counter.join();
  const double cpu = bench::ProcessCpuSeconds() - cpuBefore;
  const double rate = arrivals.received > 1 && arrivals.seconds > 0
                          ? (arrivals.received - 1) / arrivals.seconds
                          : 0;
  const double cpuShare = arrivals.seconds > 0 ? cpu / arrivals.seconds : 0;
  std::printf("%-28s %6.0f frames/s = %5.1f %% of the 1 Mbit/s limit, %d of %d lost, %d out of "
              "order; CPU %.1f %% of a core = %.2f %% per 1,000 frames/s\n",
              what, rate, 100.0 * rate / kLimitFramesPerSecond, kFrames - arrivals.received,
              kFrames, arrivals.outOfOrder, 100.0 * cpuShare,
              rate > 0 ? 100.0 * cpuShare / (rate / 1000.0) : 0.0);
}

void RunThroughput(const std::string& tty) {
  setenv("ORBALINK_PACING", "1", 1);
  auto node = orbalink::BusNode::Join(orbalink::Bus::Shared(0, 0),
                                      std::chrono::nanoseconds(1000), true);
  if (!StartChannel(tty)) {
    std::printf("the channel did not start\n");
    return;
  }
  Throughput(
      "bus node -> SLCAN channel",
      [&] { SendNumbered([&](const CANFrame& f) { return node->Transmit(&f, 1); }); },
      [&](CANFrame* out, ULONG max, INT wait) {
        return VCI_Receive(kSlcan, 0, 0, out, max, wait);
      });
  Throughput(
      "SLCAN channel -> bus node",
      [&] { SendNumbered([&](const CANFrame& f) { return VCI_Transmit(kSlcan, 0, 0, &f, 1); }); },
      [&](CANFrame* out, ULONG max, INT wait) { return node->Receive(out, max, wait); });
  VCI_CloseDevice(kSlcan, 0);
}

void RunLatency(const std::string& tty) {
  setenv("ORBALINK_PACING", "off", 1);
  auto node = orbalink::BusNode::Join(orbalink::Bus::Shared(0, 0),
                                      std::chrono::nanoseconds(1000), false);
  if (!StartChannel(tty)) {
    std::printf("the channel did not start\n");
    return;
  }
  std::vector<double> micros;
  for (int i = 0; i < kRoundTrips; ++i) {
    CANFrame frame = Numbered(static_cast<std::uint32_t>(i));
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
  std::printf("round trip node -> SLCAN channel -> node (one terminal each way): median %.0f us, "
              "p99 %.0f us, max %.0f us over %zu\n",
              micros[micros.size() / 2], micros[micros.size() * 99 / 100], micros.back(),
              micros.size());
}

}  // namespace

int main(int argc, char** argv) {
  std::string scenario;
  if (const auto status = bench::ReadBenchCommandLine(argc, argv, "slcan_bench",
                                                      "usage: slcan_bench [throughput|latency]\n",
                                                      {"throughput", "latency"}, scenario)) {
    return *status;
  }
  const auto dir = std::filesystem::temp_directory_path() /
                   ("slcan-bench-" + std::to_string(getpid()));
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
