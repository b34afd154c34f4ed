// The SocketCAN device type on a kernel's CAN stack beside the virtual bus,
// in one run: COM5 mapped to the vcan interface lvbench0 (type 0x40), and
// COM5 mapped to the virtual bus (type 1), each with a peer on the channel
// that sends every frame of the port back. Rounds alternate between the two,
// each in a process of its own on a fresh machine: the payload rate and loss
// of a stream written as fast as WriteFile goes and read back, the CPU of the
// bridge's process and of the machine server per 1,000 frames/s on the
// channel, and the latency from WriteFile to the peer's receipt and back to
// ReadFile. Where this kernel has no CAN sockets, run it through the kernel
// runner (README, "Tests on a kernel's CAN stack") with --vcan lvbench0.
#include "bench_common.h"
#include "e2e_bench_machine.h"

#include <orbalink/virtual_bus.h>

#include <linux/can.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using e2e_bench::SteadyClock;

constexpr int kPort = 5;
constexpr char kInterface[] = "lvbench0";
constexpr size_t kStreamBytes = 512 * 1024;
constexpr int kLatencySamples = 300;
constexpr int kRounds = 3;

// The peer: sends every frame of the port back, noting when the last came.
class EchoPeer {
 public:
  virtual ~EchoPeer() = default;
  void Start() {
    thread_ = std::thread([this] {
      while (!stop_) {
        if (EchoOne()) lastArrival_ = SteadyClock::now().time_since_epoch().count();
      }
    });
  }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  SteadyClock::rep LastArrival() const { return lastArrival_.load(); }

 protected:
  // Waits briefly for a frame and sends it back; whether one came.
  virtual bool EchoOne() = 0;

 private:
  std::atomic<bool> stop_{false};
  std::atomic<SteadyClock::rep> lastArrival_{0};
  std::thread thread_;
};

// Reads and writes the interface in batches, with a receive queue deep
// enough for a burst of the port, as a busy node would.
class VcanPeer final : public EchoPeer {
 public:
  VcanPeer() {
    fd_ = socket(AF_CAN, SOCK_RAW | SOCK_CLOEXEC, CAN_RAW);
    sockaddr_can address{};
    address.can_family = AF_CAN;
    address.can_ifindex = static_cast<int>(if_nametoindex(kInterface));
    if (fd_ < 0 || address.can_ifindex == 0 ||
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      std::fprintf(stderr, "socketcan_bench: no CAN interface %s here\n", kInterface);
      std::exit(1);
    }
    const int queue = 16 << 20;
    if (setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &queue, sizeof queue) != 0) {
      setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &queue, sizeof queue);
    }
    for (size_t i = 0; i < kBatch; ++i) {
      data_[i] = {&frames_[i], sizeof frames_[i]};
      messages_[i].msg_hdr.msg_iov = &data_[i];
      messages_[i].msg_hdr.msg_iovlen = 1;
    }
  }
  ~VcanPeer() override {
    Stop();
    close(fd_);
  }

 private:
  static constexpr size_t kBatch = 64;

  bool EchoOne() override {
    pollfd readable{fd_, POLLIN, 0};
    if (poll(&readable, 1, 20) != 1) return false;
    const int got = recvmmsg(fd_, messages_, kBatch, MSG_DONTWAIT, nullptr);
    for (int sent = 0; sent < got;) {
      const int n = sendmmsg(fd_, messages_ + sent, static_cast<unsigned>(got - sent), 0);
      if (n > 0) sent += n;
      else std::this_thread::yield();
    }
    return got > 0;
  }

  int fd_ = -1;
  can_frame frames_[kBatch];
  iovec data_[kBatch];
  mmsghdr messages_[kBatch] = {};
};

class BusPeer final : public EchoPeer {
 public:
  ~BusPeer() override { Stop(); }

 private:
  bool EchoOne() override {
    CANFrame frames[64];
    const LONG got = node_->Receive(frames, 64, 20);
    for (LONG sent = 0; sent < got;) {
      const LONG n = node_->Transmit(frames + sent, static_cast<ULONG>(got - sent));
      if (n > 0) sent += n;
      else std::this_thread::yield();
    }
    return got > 0;
  }
  std::shared_ptr<orbalink::BusNode> node_ = orbalink::BusNode::Join(
      orbalink::Bus::Shared(0, 0), std::chrono::nanoseconds(1000), false);
};

struct Figures {
  double bytesPerSecond = 0;
  size_t lost = 0;
  size_t wrong = 0;
  double cpuPercentPer1000 = 0;  // bridge process and machine server together
  e2e_bench::Percentiles toPeer;
  e2e_bench::Percentiles roundTrip;
};

void Stream(e2e_bench::Application& app, pid_t server, Figures& figures) {
  std::vector<BYTE> sent(kStreamBytes);
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = bench::PatternByte(i);
  std::vector<BYTE> got;
  got.reserve(sent.size());
  const double cpu0 = bench::ProcessCpuSeconds() + bench::ProcessCpuSeconds(server);
  const auto start = SteadyClock::now();
  std::thread reader([&] {
    BYTE buffer[16384];
    for (int idle = 0; got.size() < sent.size() && idle < 10;) {
      const DWORD n = app.Read(buffer, sizeof buffer);
      idle = n == 0 ? idle + 1 : 0;
      got.insert(got.end(), buffer, buffer + n);
    }
  });
  size_t written = 0;
  while (written < sent.size()) {
    const DWORD n = app.Write(sent.data() + written,
                              static_cast<DWORD>(std::min<size_t>(16384, sent.size() - written)));
    if (n == 0) break;
    written += n;
  }
  reader.join();
  const double seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
  const double cpu = bench::ProcessCpuSeconds() + bench::ProcessCpuSeconds(server) - cpu0;
  figures.bytesPerSecond = static_cast<double>(got.size()) / seconds;
  figures.lost = sent.size() - std::min(sent.size(), got.size());
  if (written < sent.size()) {
    std::fprintf(stderr, "socketcan_bench: the port took %zu of %zu bytes\n", written, sent.size());
  }
  for (size_t i = 0; i < got.size() && i < sent.size(); ++i) figures.wrong += got[i] != sent[i];
  const double framesPerSecond = 2.0 * static_cast<double>(got.size()) / 8.0 / seconds;
  figures.cpuPercentPer1000 = cpu / seconds * 100.0 / (framesPerSecond / 1000.0);
}

void Latency(e2e_bench::Application& app, const EchoPeer& peer, Figures& figures) {
  std::vector<double> toPeer, roundTrip;
  BYTE out[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  BYTE in[8];
  for (int i = 0; i < kLatencySamples; ++i) {
    const auto before = peer.LastArrival();
    const auto start = SteadyClock::now();
    if (app.Write(out, sizeof out) != sizeof out) break;
    DWORD got = 0;
    while (got < sizeof in) {
      const DWORD n = app.Read(in + got, sizeof in - got);
      if (n == 0) break;
      got += n;
    }
    const auto end = SteadyClock::now();
    const auto arrival = peer.LastArrival();
    if (got != sizeof in || arrival == before) continue;
    const auto arrived = SteadyClock::time_point(SteadyClock::duration(arrival));
    toPeer.push_back(std::chrono::duration<double, std::micro>(arrived - start).count());
    roundTrip.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    std::this_thread::sleep_for(std::chrono::microseconds(300 + (i * 397) % 1700));
  }
  figures.toPeer = e2e_bench::Summarise(toPeer);
  figures.roundTrip = e2e_bench::Summarise(roundTrip);
}

// One round on a fresh machine; its figures appended to `results`.
int RunRound(const std::string& kind, const char* results) {
  e2e_bench::Machine machine;
  VComMapItem item = kind == "vcan" ? e2e_bench::Mapping(kPort, 0x40, 0, 0)
                                    : e2e_bench::Mapping(kPort, e2e_bench::kVirtualBus, 0, 0);
  if (kind == "vcan") item.DevName = kInterface;
  std::unique_ptr<EchoPeer> peer;
  if (kind == "vcan") peer = std::make_unique<VcanPeer>();
  else peer = std::make_unique<BusPeer>();
  if (!machine.Start({kPort}, {item}, e2e_bench::ServiceParams{16, 1, 16})) return 1;
  e2e_bench::Application app(kPort);
  if (!app.Open() || !app.SetBaudRate(921600) || !app.SetQueueSize(1 << 20, 4096) ||
      !app.SetReadTimeout(200)) {
    std::fprintf(stderr, "socketcan_bench: COM%d cannot be set up\n", kPort);
    return 1;
  }
  peer->Start();
  Figures figures;
  Stream(app, bench::MachineServer(machine.Dir()), figures);
  Latency(app, *peer, figures);
  std::ofstream(results, std::ios::app)
      << kind << ' ' << figures.bytesPerSecond << ' ' << figures.lost << ' ' << figures.wrong << ' '
      << figures.cpuPercentPer1000 << ' ' << figures.toPeer.median << ' ' << figures.toPeer.p99
      << ' ' << figures.roundTrip.median << ' ' << figures.roundTrip.p99 << '\n';
  return 0;
}

struct Sums {
  double rate = 0, cpu = 0, toPeer = 0, toPeerP99 = 0, round = 0, roundP99 = 0;
  size_t lost = 0, wrong = 0;
  int rounds = 0;
};

void Print(const char* name, const Sums& s) {
  const double n = s.rounds > 0 ? s.rounds : 1;
  std::printf("%-28s %9.0f B/s (%4.1f%% of a 1 Mbit/s bus) lost %zu wrong %zu  CPU %5.2f%% per "
              "1,000 frames/s  write->peer median %6.0f us p99 %6.0f us  round trip median "
              "%6.0f us p99 %6.0f us\n",
              name, s.rate / n, s.rate / n / bench::kLimitBytesPerSecond * 100.0, s.lost, s.wrong,
              s.cpu / n, s.toPeer / n, s.toPeerP99 / n, s.round / n, s.roundP99 / n);
}

}  // namespace

int main(int argc, char** argv) {
  std::string scenario;
  if (const auto status = bench::ReadBenchCommandLine(
          argc, argv, "socketcan_bench", "usage: socketcan_bench [vcan|bus]\n", {"vcan", "bus"},
          scenario)) {
    return *status;
  }
  const char* results = std::getenv("SOCKETCAN_BENCH_RESULTS");
  if (!scenario.empty()) return results != nullptr ? RunRound(scenario, results) : 2;

  const std::string file = (std::filesystem::temp_directory_path() /
                            ("socketcan_bench-" + std::to_string(getpid()))).string();
  setenv("SOCKETCAN_BENCH_RESULTS", file.c_str(), 1);
  std::printf("COM5 at 921,600 baud, %zu KiB each way per round, %d latency samples, %d rounds "
              "alternating\n", kStreamBytes / 1024, kLatencySamples, kRounds);
  for (int round = 0; round < kRounds; ++round) {
    for (const char* kind : {"vcan", "bus"}) {
      if (bench::RunScenarioInChild(argv, argc, kind) != 0) return 1;
    }
  }
  Sums vcan, bus;
  std::ifstream in(file);
  std::string kind;
  for (Sums row; in >> kind >> row.rate >> row.lost >> row.wrong >> row.cpu >> row.toPeer >>
                 row.toPeerP99 >> row.round >> row.roundP99;) {
    Sums& sum = kind == "vcan" ? vcan : bus;
    sum.rate += row.rate, sum.cpu += row.cpu, sum.toPeer += row.toPeer;
    sum.toPeerP99 += row.toPeerP99, sum.round += row.round, sum.roundP99 += row.roundP99;
    sum.lost += row.lost, sum.wrong += row.wrong, ++sum.rounds;
  }
  std::filesystem::remove(file);
  Print("SocketCAN (vcan, type 0x40)", vcan);
  Print("virtual bus (type 1)", bus);
  if (bus.rate > 0 && bus.toPeer > 0) {
    std::printf("ratio SocketCAN / virtual bus: rate %.2f, write->peer median %.2f, CPU %.2f\n",
                vcan.rate / bus.rate, vcan.toPeer / bus.toPeer, bus.cpu > 0 ? vcan.cpu / bus.cpu : 0);
  }
  return vcan.lost + vcan.wrong + bus.lost + bus.wrong == 0 ? 0 : 1;
}
