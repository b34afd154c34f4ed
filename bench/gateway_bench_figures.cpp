// Throughput, latency and idle CPU measurements of the gateway benchmark.
#include "gateway_bench_figures.h"

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include <orbalink/virtual_bus.h>

#include "e2e_bench_machine.h"

namespace gateway_bench {
namespace {

using Clock = std::chrono::steady_clock;

// A classic CAN bus at 1 Mbit/s: 111 bit times per standard 8-byte frame.
constexpr double kLimitBytesPerSecond = 1'000'000.0 / 111.0 * 8.0;

uint8_t PatternByte(size_t i) {
  auto x = static_cast<uint32_t>(i);
  x ^= x >> 16;
  x *= 0x85EBCA6Bu;
  x ^= x >> 13;
  x *= 0xC2B2AE35u;
  x ^= x >> 16;
  return static_cast<uint8_t>(x);
}

constexpr size_t kWindow = 128 * 1024;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

Run Transfer(ByteClient& client, double seconds) {
  Run run;
  std::atomic<size_t> written{0};
  std::atomic<size_t> read{0};
  std::atomic<bool> writing{true};
  std::vector<uint8_t> received;
  received.reserve(static_cast<size_t>(seconds * 100'000) + 65536);
  const auto start = Clock::now();
  auto last_read = start;
  std::thread reader([&] {
    int idle = 0;
    while (idle < 20 && (writing.load() || received.size() < written.load())) {
      const size_t before = received.size();
      if (!client.Read(received, 100)) {
        break;
      }
      if (received.size() > before) {
        read.store(received.size());
        last_read = Clock::now();
        idle = 0;
      } else if (!writing.load()) {
        ++idle;
      }
    }
  });
  std::vector<uint8_t> block(4096);
  size_t position = 0;
  while (Clock::now() - start < std::chrono::duration<double>(seconds)) {
    // At most kWindow bytes on their way, so that socket buffers do not
    // stand for a rate the port never carried.
    if (position - read.load() > kWindow) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    for (size_t i = 0; i < block.size(); ++i) {
      block[i] = PatternByte(position + i);
    }
    client.Write(block.data(), block.size());
    position += block.size();
    written.store(position);
  }
  run.write_seconds = Seconds(Clock::now() - start);
  writing.store(false);
  reader.join();
  run.written = position;
  run.read = received.size();
  while (run.in_order < received.size() && received[run.in_order] == PatternByte(run.in_order)) {
    ++run.in_order;
  }
  run.read_seconds = Seconds(last_read - start);
  return run;
}

void PrintThroughput(const Run& run, unsigned baud) {
  const double offered = static_cast<double>(run.written) / run.write_seconds;
  const double delivered = static_cast<double>(run.in_order) / run.read_seconds;
  std::printf("  baud %u, %.1f s of writing\n", baud, run.write_seconds);
  std::printf("  offered   %8.0f B/s  %5.1f%% of the bus limit (%.0f B/s)\n", offered,
              100.0 * offered / kLimitBytesPerSecond, kLimitBytesPerSecond);
  std::printf("  delivered %8.0f B/s  %5.1f%% of the bus limit\n", delivered,
              100.0 * delivered / kLimitBytesPerSecond);
  std::printf("  written %zu, read %zu, in order %zu, lost %zu\n", run.written, run.read,
              run.in_order, run.written - run.in_order);
}

std::vector<double> WriteToBus(ByteClient& client, int samples) {
  auto peer = orbalink::BusNode::Join(orbalink::Bus::Shared(0, 0), std::chrono::nanoseconds(1000),
                                      false);
  std::mutex lock;
  std::condition_variable wake;
  std::vector<Clock::time_point> arrivals(static_cast<size_t>(samples));
  int arrived = -1;
  std::atomic<bool> listening{true};
  std::thread listener([&] {
    CANFrame frames[64];
    while (listening.load()) {
      const LONG got = peer->Receive(frames, 64, 20);
      for (LONG i = 0; i < got; ++i) {
        int sample = -1;
        std::memcpy(&sample, frames[i].data, sizeof sample);
        std::lock_guard guard(lock);
        if (sample >= 0 && sample < samples) {
          arrivals[static_cast<size_t>(sample)] = Clock::now();
          arrived = std::max(arrived, sample);
        }
        wake.notify_all();
      }
    }
  });
  std::mt19937 random(1);
  std::vector<double> micros;
  for (int sample = 0; sample < samples; ++sample) {
    uint8_t bytes[8] = {};
    std::memcpy(bytes, &sample, sizeof sample);
    const auto start = Clock::now();
    client.Write(bytes, sizeof bytes);
    std::unique_lock guard(lock);
    if (!wake.wait_for(guard, std::chrono::seconds(1), [&] { return arrived >= sample; })) {
      std::fprintf(stderr, "message %d never reached the bus\n", sample);
      break;
    }
    micros.push_back(std::chrono::duration<double, std::micro>(
                         arrivals[static_cast<size_t>(sample)] - start).count());
    guard.unlock();
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
  }
  listening.store(false);
  listener.join();
  return micros;
}

void PrintLatency(const char* what, const std::vector<double>& micros) {
  const e2e_bench::Percentiles p = e2e_bench::Summarise(micros);
  std::printf("  %-26s %4zu samples  median %7.0f us  p99 %7.0f us  max %7.0f us\n", what,
              micros.size(), p.median, p.p99, p.max);
}

namespace {

// CPU seconds of this process's threads whose name starts with `prefix`
// (all threads for an empty prefix).
double ThreadCpuSeconds(const std::string& prefix) {
  double total = 0;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) {
    return 0;
  }
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    const std::string dir = std::string("/proc/self/task/") + entry->d_name;
    std::string name;
    std::getline(std::ifstream(dir + "/comm"), name);
    if (name.rfind(prefix, 0) != 0) continue;
    std::string stat;
    std::getline(std::ifstream(dir + "/stat"), stat);
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    unsigned long utime = 0;
    unsigned long stime = 0;
    // Fields after the name: state, then 10 more before utime and stime.
    std::sscanf(stat.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu",
                &utime, &stime);
    total += static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  closedir(tasks);
  return total;
}

double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

void PrintIdle(double seconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const double gateway_start = ThreadCpuSeconds("lvgateway");
  const double process_start = ProcessCpuSeconds();
  const auto wall_start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double wall = Seconds(Clock::now() - wall_start);
  const double gateway = ThreadCpuSeconds("lvgateway") - gateway_start;
  const double process = ProcessCpuSeconds() - process_start;
  std::printf("\nidle: 16 ports linked (terminal and RFC 2217 server each), no client\n");
  std::printf("  gateway threads CPU %.3f s over %.2f s = %.3f%% of one core (clock tick %.0f ms)\n",
              gateway, wall, 100.0 * gateway / wall, 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK)));
  std::printf("  whole process (bridge, driver, gateway) %.3f s = %.2f%% of one core\n", process,
              100.0 * process / wall);
}

}  // namespace gateway_bench
