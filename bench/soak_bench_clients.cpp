// The soak benchmark's client programs and its bus mirror.
#include "soak_bench_clients.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <orbalink/virtual_bus.h>

#include "bench_common.h"
#include "e2e_bench_machine.h"
#include "serial/published_ports.h"
#include "gateway_bench_clients.h"

namespace soak_bench {
namespace {

using Clock = std::chrono::steady_clock;

// One port's byte sequence, as written and as read back.
struct CheckedStream {
  int com = 0;
  uint64_t written = 0;
  uint64_t inOrder = 0;
  uint64_t wrong = 0;
  uint64_t refused = 0;

  // Distinct per port, so bytes of another port show as wrong.
  uint8_t Byte(uint64_t i) const { return bench::PatternByte(i * 2048 + static_cast<uint64_t>(com)); }
  void Check(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      if (bytes[i] == Byte(inOrder)) {
        ++inOrder;
      } else {
        ++wrong;
      }
    }
  }
};

// A program's way to one port.
class PortIo {
 public:
  virtual ~PortIo() = default;
  virtual bool Ok() const = 0;
  // Bytes the port took.
  virtual size_t Write(const uint8_t* bytes, size_t count) = 0;
  // Appends what has arrived, without waiting.
  virtual void Read(std::vector<uint8_t>& out) = 0;
};

class WindowsIo : public PortIo {
 public:
  explicit WindowsIo(int com) : app_(com) {
    ok_ = app_.Open() && app_.SetBaudRate(115200) && app_.SetReadTimeout(0);
  }
  bool Ok() const override { return ok_; }
  size_t Write(const uint8_t* bytes, size_t count) override {
    return app_.Write(bytes, static_cast<DWORD>(count));
  }
  // One call a tick: what is left is read the next.
  void Read(std::vector<uint8_t>& out) override {
    BYTE buffer[4096];
    const DWORD got = app_.Read(buffer, sizeof buffer);
    out.insert(out.end(), buffer, buffer + got);
  }

 private:
  e2e_bench::Application app_;
  bool ok_ = false;
};

class TerminalIo : public PortIo {
 public:
  explicit TerminalIo(const std::string& link)
      : client_(gateway_bench::OpenTerminal(link, 115200)) {}
  bool Ok() const override { return client_->Ok(); }
  size_t Write(const uint8_t* bytes, size_t count) override {
    client_->Write(bytes, count);
    return count;
  }
  void Read(std::vector<uint8_t>& out) override { client_->Read(out, 0); }

 private:
  std::unique_ptr<gateway_bench::ByteClient> client_;
};

struct Lane {
  std::unique_ptr<PortIo> io;
  CheckedStream stream;
};

struct Pace {
  size_t bytesPerTick = 8;
  std::chrono::milliseconds tick{250};
  double seconds = 600;
};

bool ParsePace(int argc, char** argv, Pace& pace) {
  if (argc < 4) return false;
  const double rate = std::strtod(argv[0], nullptr);
  pace.tick = std::chrono::milliseconds(std::strtol(argv[1], nullptr, 10));
  pace.seconds = std::strtod(argv[2], nullptr);
  pace.bytesPerTick = static_cast<size_t>(rate * static_cast<double>(pace.tick.count()) / 1000.0 + 0.5);
  return pace.tick.count() > 0 && pace.bytesPerTick > 0;
}

// Reads every lane; true when something arrived.
bool ReadAll(Lane* lanes, size_t count, std::vector<uint8_t>& buffer) {
  bool any = false;
  for (Lane* lane = lanes; lane != lanes + count; ++lane) {
    buffer.clear();
    lane->io->Read(buffer);
    lane->stream.Check(buffer.data(), buffer.size());
    any = any || !buffer.empty();
  }
  return any;
}

bool AllBack(const Lane* lanes, size_t count) {
  for (const Lane* lane = lanes; lane != lanes + count; ++lane) {
    if (lane->stream.inOrder + lane->stream.wrong < lane->stream.written) return false;
  }
  return true;
}

// Writes each lane's sequence every tick for the run's length, then reads
// until everything is back or nothing came for 10 s.
void Pump(Lane* lanes, size_t count, const Pace& pace) {
  std::vector<uint8_t> block(pace.bytesPerTick);
  std::vector<uint8_t> buffer;
  const auto start = Clock::now();
  auto next = start;
  while (Clock::now() - start < std::chrono::duration<double>(pace.seconds)) {
    for (Lane* lane = lanes; lane != lanes + count; ++lane) {
      CheckedStream& s = lane->stream;
      for (size_t i = 0; i < block.size(); ++i) block[i] = s.Byte(s.written + i);
      const size_t taken = lane->io->Write(block.data(), block.size());
      s.written += taken;
      s.refused += block.size() - taken;
    }
    ReadAll(lanes, count, buffer);
    next += pace.tick;
    std::this_thread::sleep_until(next);
  }
  auto last = Clock::now();
  while (!AllBack(lanes, count) && Clock::now() - last < std::chrono::seconds(10)) {
    if (ReadAll(lanes, count, buffer)) last = Clock::now();
    std::this_thread::sleep_for(pace.tick);
  }
}

// Prints the totals of every lane, and a line for each port that lost.
void Report(const std::vector<Lane>& lanes) {
  Totals totals;
  totals.ports = static_cast<long>(lanes.size());
  for (const Lane& lane : lanes) {
    totals.written += lane.stream.written;
    totals.inOrder += lane.stream.inOrder;
    totals.wrong += lane.stream.wrong;
    totals.refused += lane.stream.refused;
    if (lane.stream.inOrder != lane.stream.written || lane.stream.wrong != 0) {
      std::fprintf(stderr, "COM%d: written %" PRIu64 ", back in order %" PRIu64 ", wrong %" PRIu64 "\n",
                   lane.stream.com, lane.stream.written, lane.stream.inOrder, lane.stream.wrong);
    }
  }
  std::printf("%s\n", FormatTotals(totals).c_str());
}

// A write through \\.\COMn returns once the driver's next clock tick (1/64 s)
// has sent it, so each thread of a Windows client drives this many ports.
constexpr size_t kPortsPerThread = 32;

int RunClient(int argc, char** argv, const char* what, size_t portsPerThread,
              const std::function<std::unique_ptr<PortIo>(int com)>& open) {
  Pace pace;
  if (!ParsePace(argc, argv, pace)) return 2;
  std::vector<Lane> lanes;
  for (int i = 3; i < argc; ++i) {
    Lane lane;
    lane.stream.com = std::atoi(argv[i]);
    lane.io = open(lane.stream.com);
    if (!lane.io->Ok()) {
      std::fprintf(stderr, "%s: COM%d could not be opened\n", what, lane.stream.com);
      return 1;
    }
    lanes.push_back(std::move(lane));
  }
  std::vector<std::thread> threads;
  for (size_t first = 0; first < lanes.size(); first += portsPerThread) {
    const size_t count = std::min(portsPerThread, lanes.size() - first);
    threads.emplace_back([&, first, count] { Pump(lanes.data() + first, count, pace); });
  }
  for (std::thread& thread : threads) thread.join();
  Report(lanes);
  return 0;
}

}  // namespace

std::string FormatTotals(const Totals& t) {
  char line[160];
  std::snprintf(line, sizeof line, "totals %ld %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64,
                t.ports, t.written, t.inOrder, t.wrong, t.refused);
  return line;
}

bool ParseTotals(const std::string& line, Totals& t) {
  return std::sscanf(line.c_str(), "totals %ld %" SCNu64 " %" SCNu64 " %" SCNu64 " %" SCNu64,
                     &t.ports, &t.written, &t.inOrder, &t.wrong, &t.refused) == 5;
}

int RunWindowsClient(int argc, char** argv) {
  return RunClient(argc, argv, "windows", kPortsPerThread, [](int com) -> std::unique_ptr<PortIo> {
    return std::make_unique<WindowsIo>(com);
  });
}

int RunTerminalClient(int argc, char** argv) {
  const char* dir = std::getenv("LORVIK_MACHINE_DIR");
  const auto ports = serial::ReadPublishedPorts(dir == nullptr ? "" : dir)
                         .value_or(std::vector<serial::PortInfo>{});
  // Writes to a terminal return at once: one thread drives them all.
  return RunClient(argc, argv, "terminal", SIZE_MAX, [&](int com) -> std::unique_ptr<PortIo> {
    std::string link;
    for (const serial::PortInfo& port : ports) {
      if (port.com == com) link = port.link;
    }
    return std::make_unique<TerminalIo>(link);
  });
}

int RunMirror() {
  using orbalink::Bus;
  std::atomic<bool> running{true};
  std::atomic<unsigned long long> dropped{0};
  // Every node is on its bus before "ready": a frame sent on a bus where no
  // other node listens reaches nobody.
  std::vector<std::shared_ptr<orbalink::BusNode>> nodes;
  for (DWORD card = 0; card < Bus::kCards; ++card) {
    for (DWORD channel = 0; channel < Bus::kChannels; ++channel) {
      nodes.push_back(orbalink::BusNode::Join(Bus::Shared(card, channel),
                                              std::chrono::nanoseconds(1000), false));
    }
  }
  std::vector<std::thread> threads;
  for (const auto& node : nodes) {
    threads.emplace_back([&, node] {
      // One batch at a time in a buffer of the thread's own: what the bus
      // does not take yet is offered again, and frames that come meanwhile
      // wait in the node's receive queue.
      CANFrame frames[64];
      LONG count = 0;
      LONG sent = 0;
      while (running.load()) {
        if (sent == count) {
          count = std::max<LONG>(node->Receive(frames, 64, 100), 0);
          sent = 0;
          continue;
        }
        const LONG taken = node->Transmit(frames + sent, static_cast<ULONG>(count - sent));
        if (taken > 0) {
          sent += taken;
        } else {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
      dropped += node->Dropped();
    });
  }
  std::puts("ready");
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  running.store(false);
  for (std::thread& thread : threads) thread.join();
  std::printf("mirror dropped %llu\n", dropped.load());
  return 0;
}

}  // namespace soak_bench
