// Sustained payload rate through the whole system: one application writes
// COM5 and reads the bytes back from the echo CAN channel (paced at
// 1 Mbit/s); the figure is the rate read back against the bus limit, and the
// bytes lost, found by comparing both streams. The throughput scenario
// writes at the pace its baud rate sets; the unpaced one writes blocks
// larger than the transmit ring as fast as WriteFile returns, so the bus
// alone sets its pace.
#include "e2e_bench_scenarios.h"

#include "bench_common.h"
#include "e2e_bench_machine.h"

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

namespace e2e_bench {
namespace {

constexpr int kPort = 5;
using bench::kLimitBytesPerSecond;
using bench::PatternByte;

// How far ahead a read byte is looked for in the written stream.
constexpr size_t kSearchWindow = 1 << 16;

struct Match {
  size_t matched = 0;  // bytes read in order from the written stream
  size_t foreign = 0;  // bytes read that fit nowhere
};

// Walks the read bytes along the written stream; a byte that does not follow
// skips ahead to the next place where it and up to 7 bytes after it fit.
Match Compare(size_t written, const std::vector<BYTE>& read) {
  Match result;
  size_t at = 0;
  for (size_t r = 0; r < read.size(); ++r) {
    size_t probe = at;
    const size_t look = std::min<size_t>(8, read.size() - r);
    const size_t window = std::min(written, at + kSearchWindow);
    for (; probe < window; ++probe) {
      size_t k = 0;
      while (k < look && probe + k < written && PatternByte(probe + k) == read[r + k]) {
        ++k;
      }
      if (k == look || probe + k == written) {
        break;
      }
    }
    if (probe >= window) {
      ++result.foreign;
      continue;
    }
    ++result.matched;
    at = probe + 1;
  }
  return result;
}

struct Run {
  size_t written = 0;
  std::vector<BYTE> read;
  double writeSeconds = 0;
  double readSeconds = 0;
  size_t writes = 0;
  size_t refused = 0;       // bytes the writes did not take
  size_t held = 0;          // writes that took longer than their pace allows
  double heldSeconds = 0;   // the time they took beyond it
};

// The longest a write of `chunk` bytes may take at `baud` when nothing holds
// it: ten bit times per byte, rounded up to the driver's 15.625 ms clock
// tick, plus one tick for the phase at which it starts.
std::chrono::duration<double> Pace(ULONG baud, DWORD chunk) {
  constexpr double kTick = 0.015625;
  const double bits = 10.0 * chunk / baud;
  return std::chrono::duration<double>((std::ceil(bits / kTick) + 1) * kTick);
}

Run Transfer(Application& app, ULONG baud, DWORD chunk, double seconds) {
  Run run;
  run.read.reserve(static_cast<size_t>(seconds * 80'000) + 65536);
  std::atomic<bool> writing{true};
  std::atomic<size_t> writtenTotal{0};
  const auto start = SteadyClock::now();
  SteadyClock::time_point lastRead = start;
  std::thread reader([&] {
    std::vector<BYTE> buffer(65536);
    int idle = 0;
    while (idle < 3) {
      const DWORD n = app.Read(buffer.data(), static_cast<DWORD>(buffer.size()));
      if (n > 0) {
        run.read.insert(run.read.end(), buffer.begin(), buffer.begin() + n);
        lastRead = SteadyClock::now();
        idle = 0;
      } else if (!writing.load()) {
        ++idle;
      }
      if (!writing.load() && run.read.size() >= writtenTotal.load()) {
        break;
      }
    }
  });
  std::vector<BYTE> block(chunk);
  const auto end = start + std::chrono::duration<double>(seconds);
  size_t position = 0;
  const auto pace = Pace(baud, chunk);
  while (SteadyClock::now() < end) {
    for (DWORD i = 0; i < chunk; ++i) {
      block[i] = PatternByte(position + i);
    }
    const auto before = SteadyClock::now();
    const DWORD taken = app.Write(block.data(), chunk);
    const auto took = SteadyClock::now() - before;
    position += taken;
    writtenTotal.store(position);
    ++run.writes;
    run.refused += chunk - taken;
    if (took > pace) {
      ++run.held;
      run.heldSeconds += std::chrono::duration<double>(took - pace).count();
    }
  }
  run.writeSeconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
  writing.store(false);
  reader.join();
  run.written = position;
  run.readSeconds = std::chrono::duration<double>(lastRead - start).count();
  return run;
}

// How one scenario sets up the writing port.
struct Setup {
  const char* name;
  ULONG baud;
  DWORD chunk;         // bytes per WriteFile
  ULONG transmitSize;  // the port's transmit ring
};

int RunTransfer(const Options& options, const Setup& setup) {
  Machine machine;
  ServiceParams params;
  params.vcomSendCount = options.vcomSendCount;
  if (!machine.StartApart({kPort}, {Mapping(kPort, kEchoCan, 0, 0)}, params)) {
    return 1;
  }
  Application app(kPort);
  if (!app.Open() || !app.SetBaudRate(setup.baud) ||
      !app.SetQueueSize(1 << 20, setup.transmitSize) || !app.SetReadTimeout(200)) {
    std::fprintf(stderr, "COM%d could not be opened and set up\n", kPort);
    return 1;
  }
  const Run run = Transfer(app, setup.baud, setup.chunk, options.seconds);
  const Match match = Compare(run.written, run.read);
  const ULONG overrun = app.ReceiveOverrunBytes();
  const double offered = static_cast<double>(run.written) / run.writeSeconds;
  const double delivered = static_cast<double>(match.matched) / run.readSeconds;
  std::printf("%s: COM%d -> echo CAN (1 Mbit/s, paced) -> COM%d\n", setup.name, kPort, kPort);
  std::printf("  baud %lu, write size %lu, CANSendCount %lu, CANSendInterval %lu ms, "
              "VComSendCount %lu, %.1f s\n",
              static_cast<unsigned long>(setup.baud), static_cast<unsigned long>(setup.chunk),
              static_cast<unsigned long>(params.canSendCount),
              static_cast<unsigned long>(params.canSendInterval),
              static_cast<unsigned long>(params.vcomSendCount), run.writeSeconds);
  const double asked = setup.baud / 10.0;
  std::printf("  asked     %8.0f B/s  %5.1f%% of the bus limit (%.0f B/s): the baud rate's pace\n",
              asked, 100.0 * asked / kLimitBytesPerSecond, kLimitBytesPerSecond);
  std::printf("  offered   %8.0f B/s  %5.1f%% of the bus limit: what the writes took\n", offered,
              100.0 * offered / kLimitBytesPerSecond);
  std::printf("  writes %zu, held by the bus beyond their pace %zu (%.2f s in all), "
              "bytes refused %zu\n",
              run.writes, run.held, run.heldSeconds, run.refused);
  std::printf("  delivered %8.0f B/s  %5.1f%% of the bus limit\n", delivered,
              100.0 * delivered / kLimitBytesPerSecond);
  const size_t lost = run.written - match.matched;
  std::printf("  written %zu, read %zu, in order %zu, lost %zu, foreign %zu\n", run.written,
              run.read.size(), match.matched, lost, match.foreign);
  std::printf("  lost on the way back (receive ring overrun) %lu, on the way out %zu\n",
              static_cast<unsigned long>(overrun), lost - std::min<size_t>(lost, overrun));
  return 0;
}

}  // namespace

int RunThroughput(const Options& options) {
  return RunTransfer(options, {"throughput", options.baud, options.chunk,
                               std::max<ULONG>(options.chunk, 1024)});
}

int RunUnpaced(const Options& options) {
  // 921,600 baud and 16 KiB writes into a 4 KiB ring: every write waits for
  // the bus, none is paced by the baud rate.
  return RunTransfer(options, {"unpaced", 921'600, 16'384, 4096});
}

}  // namespace e2e_bench
