// Latency through the whole system on a virtual CAN bus at 1 Mbit/s: from
// WriteFile on COM5 to the frame reaching a peer node (the bridge's node is
// paced, so this includes the frame's bit time), and from a peer's transmit
// (the peer is unpaced: the frame arrives at once) to the end of ReadFile.
// The write's frame is timed twice: by the end of its bit time on the bus
// (the arrival the bus stamps on it, as a hardware timestamp would be), and
// by a peer's Receive returning it (which adds the peer thread's wake-up).
#include "e2e_bench_scenarios.h"

#include "e2e_bench_machine.h"

#include <orbalink/virtual_bus.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace e2e_bench {
namespace {

constexpr int kPort = 5;
constexpr ULONG kBaud = 115200;

// A gap of 0..2 ms between samples, so they fall at every phase of the
// bridge's 1 ms cycles.
void Gap(std::mt19937& random) {
  std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
}

// Times at a peer, by sample number carried in the frame.
class PeerLog {
 public:
  explicit PeerLog(int samples) : arrivals(static_cast<size_t>(samples)) {}

  void Record(int sample, SteadyClock::time_point at) {
    std::lock_guard guard(lock);
    if (sample >= 0 && static_cast<size_t>(sample) < arrivals.size()) {
      arrivals[static_cast<size_t>(sample)] = at;
      ++arrived;
    }
    wake.notify_all();
  }
  bool WaitFor(int count) {
    std::unique_lock guard(lock);
    return wake.wait_for(guard, std::chrono::seconds(1), [&] { return arrived >= count; });
  }
  SteadyClock::time_point At(int sample) {
    std::lock_guard guard(lock);
    return arrivals[static_cast<size_t>(sample)];
  }

 private:
  std::mutex lock;
  std::condition_variable wake;
  std::vector<SteadyClock::time_point> arrivals;
  int arrived = 0;
};

int SampleOf(const CANFrame& frame) {
  int sample = -1;
  std::memcpy(&sample, frame.data, sizeof sample);
  return sample;
}

struct WriteTimes {
  std::vector<double> onBus;     // to the arrival stamped by the bus
  std::vector<double> received;  // to a peer's Receive returning the frame
};

WriteTimes WriteToBus(Application& app, orbalink::BusNode& peer, orbalink::BusNode& stamps,
                      int samples) {
  PeerLog received(samples);
  PeerLog onBus(samples);
  std::atomic<bool> listening{true};
  std::thread listener([&] {
    CANFrame frames[64];
    while (listening.load()) {
      const LONG got = peer.Receive(frames, 64, 20);
      const auto now = SteadyClock::now();
      for (LONG i = 0; i < got; ++i) {
        received.Record(SampleOf(frames[i]), now);
      }
    }
  });
  // Relay hands frames over before their arrival, with it; it ends when the node leaves.
  std::thread stamper([&] {
    CANFrame frames[64];
    orbalink::Clock::time_point arrivals[64];
    for (LONG got; (got = stamps.Relay(frames, arrivals, 64)) > 0;) {
      for (LONG i = 0; i < got; ++i) {
        onBus.Record(SampleOf(frames[i]), arrivals[i]);
      }
    }
  });
  std::mt19937 random(1);
  WriteTimes times;
  const auto since = [](SteadyClock::time_point start, SteadyClock::time_point end) {
    return std::chrono::duration<double, std::micro>(end - start).count();
  };
  for (int sample = 0; sample < samples; ++sample) {
    BYTE bytes[8] = {};
    std::memcpy(bytes, &sample, sizeof sample);
    const auto start = SteadyClock::now();
    app.Write(bytes, sizeof bytes);
    if (!received.WaitFor(sample + 1) || !onBus.WaitFor(sample + 1)) {
      std::fprintf(stderr, "write %d never reached the bus\n", sample);
      break;
    }
    times.received.push_back(since(start, received.At(sample)));
    times.onBus.push_back(since(start, onBus.At(sample)));
    Gap(random);
  }
  listening.store(false);
  listener.join();
  stamps.Leave();
  stamper.join();
  return times;
}

std::vector<double> BusToRead(Application& app, orbalink::BusNode& peer, int samples) {
  std::mutex lock;
  std::condition_variable wake;
  int done = -1;
  SteadyClock::time_point readEnd;
  std::atomic<bool> reading{true};
  std::thread reader([&] {
    BYTE bytes[64];
    while (reading.load()) {
      const DWORD n = app.Read(bytes, sizeof bytes);
      const auto end = SteadyClock::now();
      if (n < sizeof(int)) {
        continue;
      }
      int sample = -1;
      std::memcpy(&sample, bytes, sizeof sample);
      std::lock_guard guard(lock);
      readEnd = end;
      done = sample;
      wake.notify_all();
    }
  });
  std::mt19937 random(2);
  std::vector<double> micros;
  for (int sample = 0; sample < samples; ++sample) {
    CANFrame frame{};
    frame.id = kPort;
    frame.length = 8;
    std::memcpy(frame.data, &sample, sizeof sample);
    const auto start = SteadyClock::now();
    peer.Transmit(&frame, 1);
    std::unique_lock guard(lock);
    if (!wake.wait_for(guard, std::chrono::seconds(1), [&] { return done >= sample; })) {
      std::fprintf(stderr, "frame %d never reached the application\n", sample);
      break;
    }
    micros.push_back(std::chrono::duration<double, std::micro>(readEnd - start).count());
    guard.unlock();
    Gap(random);
  }
  reading.store(false);
  reader.join();
  return micros;
}

void Print(const char* what, const std::vector<double>& micros) {
  const Percentiles p = Summarise(micros);
  std::printf("  %-26s %4zu samples  min %5.0f us  median %7.0f us  p99 %7.0f us  max %7.0f us\n",
              what, micros.size(), p.min, p.median, p.p99, p.max);
}

}  // namespace

int RunLatency(const Options& options) {
  Machine machine;
  if (!machine.StartApart({kPort}, {Mapping(kPort, kVirtualBus, 0, 0)}, ServiceParams{})) {
    return 1;
  }
  auto peer = orbalink::BusNode::Join(orbalink::Bus::Shared(0, 0),
                                      std::chrono::nanoseconds(1000), false);
  auto stamps = orbalink::BusNode::Join(orbalink::Bus::Shared(0, 0),
                                        std::chrono::nanoseconds(1000), false);
  Application app(kPort);
  if (!app.Open() || !app.SetBaudRate(kBaud)) {
    std::fprintf(stderr, "COM%d could not be opened and set up\n", kPort);
    return 1;
  }
  std::printf("latency: COM%d <-> virtual CAN bus (1 Mbit/s, paced) <-> peer node, "
              "baud %lu, 8-byte messages\n",
              kPort, static_cast<unsigned long>(kBaud));
  const WriteTimes writes = WriteToBus(app, *peer, *stamps, options.samples);
  Print("WriteFile -> frame on bus", writes.onBus);
  Print("WriteFile -> peer Receive", writes.received);
  // Reads give up after 200 ms without data, so the reader can end.
  if (!app.SetReadTimeout(200)) {
    return 1;
  }
  Print("peer transmit -> ReadFile", BusToRead(app, *peer, options.samples));
  return 0;
}

}  // namespace e2e_bench
