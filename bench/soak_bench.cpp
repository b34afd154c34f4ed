// Soak: every port of a full machine busy both ways for a long time. 2,047
// ports (COM1..COM2047, every identifier a port can have) installed and
// mapped, the odd ones over the eight cards' virtual buses (four channels
// each; a mirror node on each bus sends every frame back), the even ones to
// the echo channel. Programs of the platform layer drive three ports in four
// through \\.\COMn, programs on the terminal links the fourth; each
// port's own byte sequence goes out and is checked in order as it comes
// back. Figures: bytes offered, back in order, lost; resident memory, open
// descriptors and threads of every process after the warm-up and at the
// end; CPU per active port.
//   soak_bench [--seconds S | --hour] [--ports N] [--rate B/s] [--tick-ms N]
//              [--programs N] [--terminal-every N] [--warmup S] [--smoke]
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_common.h"
#include "e2e_bench_machine.h"
#include "serial/gateway_settings.h"
#include "serial/published_ports.h"
#include <testing/child_process.h>
#include "common/thread_caches.h"
#include "soak_bench_clients.h"

namespace soak_bench {
namespace {

using Clock = std::chrono::steady_clock;
using e2e_bench::Mapping;

struct Options {
  double seconds = 600;
  double warmup = 30;
  int ports = 2047;
  double rate = 32;  // bytes per second per port, each way
  int tickMs = 1000;
  int programs = 6;  // of each kind
  // One port in this many is driven through its terminal link, the rest
  // through \\.\COMn: an open terminal costs the machine server more.
  int terminalEvery = 4;
};

constexpr char kUsage[] =
    "usage: soak_bench [--seconds S | --hour] [--ports N (4..2047)] [--rate B/s per port]\n"
    "                  [--tick-ms N] [--programs N of each kind] [--terminal-every N]\n"
    "                  [--warmup S] [--smoke]\n";

// The options of the command line; --smoke and --hour set several at once.
std::vector<lorvik::CommandOption> OptionTable(Options& o) {
  return {{"smoke", false,
           [&o](const std::string&) {
             o.seconds = 3;
             o.warmup = 1;
             o.ports = 16;
             o.programs = 1;
             o.terminalEvery = 2;
             o.rate = 256;
             return true;
           }},
          {"hour", false, [&o](const std::string&) { return o.seconds = 3600, true; }},
          {"seconds", true, lorvik::NumberInto(o.seconds, 0.1, 1e6)},
          {"warmup", true, lorvik::NumberInto(o.warmup, 0.0, 1e6)},
          {"ports", true, lorvik::NumberInto(o.ports, 4, 2047)},
          {"rate", true, lorvik::NumberInto(o.rate, 0.001, 1e6)},
          {"tick-ms", true, lorvik::NumberInto(o.tickMs, 1, 60000)},
          {"terminal-every", true, lorvik::NumberInto(o.terminalEvery, 1, 2047)},
          {"programs", true, lorvik::NumberInto(o.programs, 1, 1000)}};
}

// A program of the benchmark: this program again in a role.
struct Child {
  std::string name;
  std::unique_ptr<ChildProcess> process;

  Child(std::string title, const std::vector<std::string>& args)
      : name(std::move(title)), process(Start(args)) {}
  // The first line of its output that starts with `word`; empty at its end.
  std::string LineStarting(const std::string& word) {
    for (std::string line = process->ReadLine();; line = process->ReadLine()) {
      if (line.empty() || line.rfind(word, 0) == 0) return line;
    }
  }

 private:
  static std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& args) {
    std::fflush(stdout);
    return std::make_unique<ChildProcess>("/proc/self/exe", args);
  }
};

struct Watched {
  std::string name;
  pid_t pid;
  bench::ProcessHoldings start;
  bench::ProcessHoldings end;
};

bool WaitForLinks(const std::string& dir, size_t count) {
  const auto give_up = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < give_up) {
    if (serial::ReadPublishedPorts(dir).value_or(std::vector<serial::PortInfo>{}).size() == count) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::fprintf(stderr, "the gateway did not publish %zu ports\n", count);
  return false;
}

// Resident memory is judged from the end of the warm-up: by then every
// port, terminal and client has made its buffers and every thread its
// stack, so what grows after it grows with time, not with the set-up.
constexpr double kFlatPercent = 1.0;
// Samples of resident memory along the run.
constexpr int kSteps = 10;
// The clients go on this long past the last sample, so that it finds every
// one of them still at work (ending first, one looked gone and grown).
constexpr double kClientsOutlast = 5;

double PercentChange(double from, double to) { return from > 0 ? 100.0 * (to - from) / from : 0; }

void PrintProcesses(const std::vector<Watched>& watched, double window, int ports) {
  std::printf("  %-22s %8s %10s %10s %7s %9s %11s %8s\n", "process", "pid", "RSS start",
              "RSS end", "change", "fds", "threads", "CPU %");
  double cpu = 0;
  for (const Watched& w : watched) {
    const double used = w.end.cpuSeconds - w.start.cpuSeconds;
    cpu += used;
    std::printf("  %-22s %8d %7ld KiB %6ld KiB %6.2f%% %4d->%-4d %5d->%-5d %7.2f%%\n",
                w.name.c_str(), static_cast<int>(w.pid), w.start.rssKiB, w.end.rssKiB,
                PercentChange(static_cast<double>(w.start.rssKiB), static_cast<double>(w.end.rssKiB)),
                w.start.fds, w.end.fds, w.start.threads, w.end.threads, 100.0 * used / window);
  }
  std::printf("  CPU of all: %.1f%% of one core over %.0f s, %.4f%% of a core per active port\n",
              100.0 * cpu / window, window, 100.0 * cpu / window / ports);
  std::string grown;
  for (const Watched& w : watched) {
    const double change =
        PercentChange(static_cast<double>(w.start.rssKiB), static_cast<double>(w.end.rssKiB));
    if (change > kFlatPercent || w.start.fds != w.end.fds || w.start.threads != w.end.threads) {
      grown += (grown.empty() ? "" : ", ") + w.name;
    }
  }
  std::printf("  flat (resident memory within %.0f%%, descriptors and threads the same, from the "
              "end of the warm-up to the end): %s\n",
              kFlatPercent, grown.empty() ? "every process" : ("not " + grown).c_str());
}

void Sample(std::vector<Watched>& watched, bool start) {
  for (Watched& w : watched) {
    (start ? w.start : w.end) = bench::ReadProcessHoldings(w.pid);
  }
}

int Run(const Options& o) {
  // Every terminal and port handle is a descriptor.
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);

  e2e_bench::Machine machine;
  // RFC 2217 servers on free ports, so that machines of other users running
  // at the same time never collide.
  std::ofstream(machine.Dir() + "/" + serial::kGatewaySettingsFile) << "[rfc2217]\nPortBase=0\n";
  std::vector<DWORD> coms;
  std::vector<VComMapItem> items;
  std::vector<std::vector<std::string>> windows(o.programs);
  std::vector<std::vector<std::string>> terminals(o.programs);
  const std::string pace[] = {std::to_string(o.rate), std::to_string(o.tickMs),
                              std::to_string(o.warmup + o.seconds + kClientsOutlast)};
  for (auto* kind : {&windows, &terminals}) {
    for (auto& args : *kind) args.insert(args.end(), std::begin(pace), std::end(pace));
  }
  for (int com = 1; com <= o.ports; ++com) {
    coms.push_back(static_cast<DWORD>(com));
    const int bus = com / 2;
    items.push_back(com % 2 == 1 ? Mapping(static_cast<USHORT>(com), e2e_bench::kVirtualBus,
                                           static_cast<BYTE>(bus % 8), static_cast<BYTE>(bus / 8 % 4))
                                 : Mapping(static_cast<USHORT>(com), e2e_bench::kEchoCan, 0, 0));
    // Pairs of ports (one on a bus, one on the echo channel) go to the
    // programs of their kind in turn.
    const bool terminal = (com / 2) % o.terminalEvery == 0;
    auto& kind = terminal ? terminals : windows;
    const int pair = com / 2 / o.terminalEvery;
    const int index = terminal ? pair : pair * (o.terminalEvery - 1) + (com / 2) % o.terminalEvery - 1;
    kind[static_cast<size_t>(index % o.programs)].push_back(std::to_string(com));
  }
  const auto installing = Clock::now();
  if (!machine.StartApart(coms, items, {}) || !WaitForLinks(machine.Dir(), coms.size())) {
    return 1;
  }
  std::printf("soak: %d ports installed, mapped and linked in %.1f s\n", o.ports,
              std::chrono::duration<double>(Clock::now() - installing).count());
  Child mirror("bus mirror", {"mirror"});
  if (mirror.LineStarting("ready").empty()) {
    std::fprintf(stderr, "the bus mirror did not start\n");
    return 1;
  }
  std::vector<Child> clients;
  for (const char* role : {"windows", "terminal"}) {
    auto& kind = std::strcmp(role, "windows") == 0 ? windows : terminals;
    for (size_t i = 0; i < kind.size(); ++i) {
      std::vector<std::string> args{role};
      args.insert(args.end(), kind[i].begin(), kind[i].end());
      clients.emplace_back(std::string(role) + " client " + std::to_string(i + 1), args);
    }
  }
  std::vector<Watched> watched{{"machine server", bench::MachineServer(machine.Dir()), {}, {}},
                               {"service host (bridge)", machine.BridgePid(), {}, {}},
                               {mirror.name, mirror.process->pid(), {}, {}}};
  for (const Child& client : clients) {
    watched.push_back({client.name, client.process->pid(), {}, {}});
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(o.warmup));
  Sample(watched, true);
  const auto measuring = Clock::now();
  // Resident memory of the machine's own processes along the way, so that a
  // change shows as a climb, a plateau or a wobble.
  std::vector<std::vector<long>> along(3);
  for (int step = 1; step <= kSteps; ++step) {
    std::this_thread::sleep_until(measuring + std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<double>(o.seconds * step / kSteps)));
    for (size_t i = 0; i < along.size(); ++i) {
      along[i].push_back(bench::ReadProcessHoldings(watched[i].pid).rssKiB);
    }
  }
  Sample(watched, false);
  const double window = std::chrono::duration<double>(Clock::now() - measuring).count();
  size_t terminalPorts = 0;
  for (const auto& args : terminals) terminalPorts += args.size() - std::size(pace);
  Totals all;
  int failed = 0;
  for (Child& client : clients) {
    const std::string line = client.LineStarting("totals ");
    Totals totals;
    if (client.process->Finish() != 0 || !ParseTotals(line, totals)) {
      std::fprintf(stderr, "%s ended without its totals\n", client.name.c_str());
      ++failed;
      continue;
    }
    all.ports += totals.ports;
    all.written += totals.written;
    all.inOrder += totals.inOrder;
    all.wrong += totals.wrong;
    all.refused += totals.refused;
  }
  mirror.process->Finish();
  const std::string mirrored = mirror.LineStarting("mirror ");
  std::printf("soak: %ld ports (%zu through terminal links), %.0f B/s per port each way in "
              "%d-byte writes every %d ms, %.0f s after %.0f s of warm-up, %d programs of each kind\n",
              all.ports, terminalPorts, o.rate, static_cast<int>(o.rate * o.tickMs / 1000.0 + 0.5), o.tickMs,
              window, o.warmup, o.programs);
  const uint64_t lost = all.written - std::min(all.written, all.inOrder);
  std::printf("  bytes offered %llu, back in order %llu, lost %llu, wrong %llu, refused by a write %llu; %s\n",
              static_cast<unsigned long long>(all.written), static_cast<unsigned long long>(all.inOrder),
              static_cast<unsigned long long>(lost), static_cast<unsigned long long>(all.wrong),
              static_cast<unsigned long long>(all.refused), mirrored.c_str());
  std::printf("  offered %.1f B/s per port each way over the whole run\n",
              static_cast<double>(all.written) / static_cast<double>(std::max(all.ports, 1L)) /
                  (o.warmup + o.seconds + kClientsOutlast));
  PrintProcesses(watched, window, o.ports);
  std::printf("  resident memory (KiB) at each tenth of the run after the warm-up:\n");
  for (size_t i = 0; i < along.size(); ++i) {
    std::printf("    %-22s %7ld", watched[i].name.c_str(), watched[i].start.rssKiB);
    for (const long rss : along[i]) std::printf(" %7ld", rss);
    std::printf("\n");
  }
  return failed == 0 && lost == 0 && all.wrong == 0 && all.ports == o.ports ? 0 : 1;
}

}  // namespace
}  // namespace soak_bench

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  if (argc > 1 && std::strcmp(argv[1], "bridge") == 0) {
    return e2e_bench::RunBridgeProcess(argc - 2, argv + 2);
  }
  if (argc > 1 && std::strcmp(argv[1], "windows") == 0) {
    return soak_bench::RunWindowsClient(argc - 2, argv + 2);
  }
  if (argc > 1 && std::strcmp(argv[1], "terminal") == 0) {
    return soak_bench::RunTerminalClient(argc - 2, argv + 2);
  }
  if (argc > 1 && std::strcmp(argv[1], "mirror") == 0) {
    // A thread per bus relays every frame: as in the machine server, the
    // per-thread caches of the allocator would make its memory creep.
    lorvik::RunWithoutThreadCaches(argv);
    return soak_bench::RunMirror();
  }
  soak_bench::Options options;
  if (const auto status = lorvik::ReadCommandLine(argc, argv, "soak_bench", soak_bench::kUsage,
                                                  soak_bench::OptionTable(options))) {
    return *status;
  }
  return soak_bench::Run(options);
}
