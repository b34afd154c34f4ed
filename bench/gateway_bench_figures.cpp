// Throughput, latency and idle CPU measurements of the gateway benchmark.
#include "gateway_bench_figures.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

#include <orbalink/virtual_bus.h>

#include "bench_common.h"
#include "e2e_bench_machine.h"

namespace gateway_bench {
namespace {

using Clock = std::chrono::steady_clock;

using bench::kLimitBytesPerSecond;
using bench::PatternByte;

// The most bytes a paced writer keeps written but not yet read back, 128 KiB.
constexpr size_t kWindow = 128 * 1024;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

// The writer runs in the calling thread and the reader in its own, sharing written, read and
// writing; received and last_read are touched only by the reader until the join, and only read
// here after it.
Run Transfer(ByteClient& client, double seconds, bool paced) {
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
    // The reader stops after 20 empty 100 ms reads once writing has ended, about 2 s of silence,
    // as soon as every written byte has come back, or when Read reports the end of the stream.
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
  // Blocks of 4096 bytes of the pattern stream, indexed by absolute position, so that every byte
  // read back can be checked against PatternByte.
  std::vector<uint8_t> block(4096);
  size_t position = 0;
  while (Clock::now() - start < std::chrono::duration<double>(seconds)) {
    // At most kWindow bytes on their way, so that socket buffers do not
    // stand for a rate the port never carried.
    if (paced && position - read.load() > kWindow) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    for (size_t i = 0; i < block.size(); ++i) {
      block[i] = PatternByte(position + i);
    }
    // Write blocks until every byte is taken, so for an unpaced writer this call alone sets the
    // rate.
    client.Write(block.data(), block.size());
    position += block.size();
    written.store(position);
  }
  run.write_seconds = Seconds(Clock::now() - start);
  writing.store(false);
  reader.join();
  run.written = position;
  run.read = received.size();
  // in_order is the length of the leading run that matches the pattern: a byte missing at offset
  // 1000 leaves in_order at 1000 even if all later bytes arrived, and lost then counts that whole
  // tail.
  while (run.in_order < received.size() && received[run.in_order] == PatternByte(run.in_order)) {
    ++run.in_order;
  }
  // Measured to the last byte read, not to the end of writing, so the drain after the writer stops
  // is counted.
  run.read_seconds = Seconds(last_read - start);
  return run;
}

void PrintThroughput(const Run& run, unsigned baud) {
  const double offered = static_cast<double>(run.written) / run.write_seconds;
  // Only the in-order run counts, over the read time; for example 700,000 in-order bytes over 10 s
  // is 70,000 B/s.
  const double delivered = static_cast<double>(run.in_order) / run.read_seconds;
  std::printf("  baud %u, %.1f s of writing\n", baud, run.write_seconds);
  std::printf("  offered   %8.0f B/s  %5.1f%% of the bus limit (%.0f B/s)\n", offered,
              100.0 * offered / kLimitBytesPerSecond, kLimitBytesPerSecond);
  std::printf("  delivered %8.0f B/s  %5.1f%% of the bus limit\n", delivered,
              100.0 * delivered / kLimitBytesPerSecond);
  std::printf("  written %zu, read %zu, in order %zu, lost %zu\n", run.written, run.read,
              run.in_order, run.written - run.in_order);
}

// Joins the shared bus (0, 0) as a peer node; each sample writes its number in the first four
// bytes of an 8-byte message and waits up to 1 s for the peer to see it.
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
          // Stamped when Receive returns, so the listener thread's wake-up is part of the figure;
          // numbers outside 0..samples-1 are ignored but still wake the waiter.
          arrivals[static_cast<size_t>(sample)] = Clock::now();
          // arrived holds the highest sample seen, so the wait below ends once this sample or a
          // later one has arrived.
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
      // On a timeout the loop ends early, and only the samples gathered so far are returned.
      break;
    }
    micros.push_back(std::chrono::duration<double, std::micro>(
                         arrivals[static_cast<size_t>(sample)] - start).count());
    guard.unlock();
    // A random gap of 0 to 2 ms, seeded with 1 so that every run uses the same gaps.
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

void PrintIdle(const std::string& machine_dir, double seconds) {
  const pid_t server = bench::MachineServer(machine_dir);
  // Half a second passes before the first reading, so the work of starting up is left out.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // CPU time of the server's thread named lvgateway, of the whole server process and of this
  // process, each taken as the difference across the sleep.
  const double gateway_start = bench::ThreadCpuSeconds(server, "lvgateway");
  const double server_start = bench::ProcessCpuSeconds(server);
  const double process_start = bench::ProcessCpuSeconds();
  const auto wall_start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double wall = Seconds(Clock::now() - wall_start);
  const double gateway = bench::ThreadCpuSeconds(server, "lvgateway") - gateway_start;
  const double machine = bench::ProcessCpuSeconds(server) - server_start;
  const double process = bench::ProcessCpuSeconds() - process_start;
  std::printf("\nidle: 16 ports linked (terminal and RFC 2217 server each), no client, "
              "on the shared machine (server %d)\n", static_cast<int>(server));
  // Percent of one core is CPU seconds over wall seconds, so 0.02 s over 8 s is 0.25%; the clock
  // tick is 1000 / _SC_CLK_TCK ms, 10 ms at 100 ticks per second.
  std::printf("  gateway threads CPU %.3f s over %.2f s = %.3f%% of one core (clock tick %.0f ms)\n",
              gateway, wall, 100.0 * gateway / wall,
              1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK)));
  std::printf("  machine server (driver, gateway) %.3f s = %.2f%%; bridge process %.3f s = %.2f%%\n",
              machine, 100.0 * machine / wall, process, 100.0 * process / wall);
}

}  // namespace gateway_bench
