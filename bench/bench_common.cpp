// The benchmarks' shared pieces.
#include "bench_common.h"

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <vector>

namespace bench {
namespace {

// User and system CPU seconds from a /proc stat file (of a process or a thread).
double StatCpuSeconds(const std::string& path) {
  // Only the first line is read; a missing file (the process or thread is gone) leaves it empty,
  // so the rfind below fails and the result is 0.
  std::string stat;
  std::getline(std::ifstream(path), stat);
  // The name in parentheses may itself hold spaces or ')', so the last ')' marks its end; the
  // fields after it have fixed positions.
  const size_t close = stat.rfind(')');
  // close + 2 skips ") " to the one-letter state; a line ending there has no numeric fields.
  if (close == std::string::npos || close + 2 > stat.size()) {
    return 0;
  }
  // Zero-initialised so that a line sscanf cannot parse gives 0 seconds.
  unsigned long utime = 0;
  unsigned long stime = 0;
  // Fields after the name: state, then 10 more before utime and stime.
  std::sscanf(stat.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu",
              &utime, &stime);
  // The fields count clock ticks: for example 250 ticks at 100 ticks per second gives 2.5 seconds.
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

// The position is cut to 32 bits and put through a multiply and xor-shift mix, so the pattern
// repeats every 2^32 bytes and neighbouring positions give unrelated bytes.
uint8_t PatternByte(size_t i) {
  auto x = static_cast<uint32_t>(i);
  x ^= x >> 16;
  x *= 0x85EBCA6Bu;
  x ^= x >> 13;
  x *= 0xC2B2AE35u;
  x ^= x >> 16;
  const auto byte = static_cast<uint8_t>(x);
  // Because 0x0D is mapped to 0x0E, the byte 0x0E comes up twice as often as any other; a checker
  // must use this function and not the raw hash.
  return byte == 0x0D ? uint8_t{0x0E} : byte;
}

std::optional<int> ReadBenchCommandLine(int argc, char** argv, const char* name,
                                        const char* usage,
                                        const std::vector<std::string>& scenarios,
                                        std::string& scenario,
                                        const std::vector<lorvik::CommandOption>& options) {
  std::vector<std::string> named;
  // A status from the shared reader (help, version or a bad option) ends the program with that
  // status.
  if (const auto status = lorvik::ReadCommandLine(argc, argv, name, usage, options, &named)) {
    return status;
  }
  // Two or more scenario words, or one that is not in the list, is an error; the message names the
  // last word.
  if (named.size() > 1 ||
      (named.size() == 1 &&
       std::find(scenarios.begin(), scenarios.end(), named.front()) == scenarios.end())) {
    std::fprintf(stderr, "%s: no scenario %s\n", name, named.back().c_str());
    std::fputs(usage, stderr);
    return 2;
  }
  // With no scenario word the caller's value stays, so an empty default means that every scenario
  // is run.
  if (!named.empty()) scenario = named.front();
  return std::nullopt;
}

int RunScenarioInChild(char** argv, int argc, const char* scenario) {
  // The child's command line is the program, the scenario, then every original argument after
  // argv[0]; with a scenario named, the child runs that one scenario itself and does not fan out
  // again.
  std::vector<char*> args{argv[0], const_cast<char*>(scenario)};
  args.insert(args.end(), argv + 1, argv + argc);
  args.push_back(nullptr);
  // Flushing first makes the parent's pending output appear once and before the child's.
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    // /proc/self/exe runs this same binary whatever argv[0] says; 127 reports an exec that failed.
    execv("/proc/self/exe", args.data());
    _exit(127);
  }
  int status = 0;
  // A failed fork or wait counts as a failed scenario.
  if (child < 0 || waitpid(child, &status, 0) != child) {
    return 1;
  }
  // A child killed by a signal also counts as 1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double ProcessCpuSeconds(pid_t pid) {
  return StatCpuSeconds("/proc/" + std::to_string(pid) + "/stat");
}

// Each entry under task is one thread; its comm file holds the thread name, and rfind(prefix, 0)
// == 0 is a starts-with test. A thread that ends during the scan adds 0.
double ThreadCpuSeconds(pid_t pid, const std::string& prefix) {
  const std::string tasks_dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* tasks = opendir(tasks_dir.c_str());
  if (tasks == nullptr) {
    return 0;
  }
  double total = 0;
  while (dirent* entry = readdir(tasks)) {
    // Skips the "." and ".." entries.
    if (entry->d_name[0] == '.') continue;
    const std::string dir = tasks_dir + "/" + entry->d_name;
    std::string name;
    std::getline(std::ifstream(dir + "/comm"), name);
    if (name.rfind(prefix, 0) == 0) {
      total += StatCpuSeconds(dir + "/stat");
    }
  }
  closedir(tasks);
  return total;
}

// When the process is gone, the status file does not open and the fd folder is missing, so only
// the CPU seconds are read and they are 0 as well.
ProcessHoldings ReadProcessHoldings(pid_t pid) {
  ProcessHoldings holdings;
  const std::string dir = "/proc/" + std::to_string(pid);
  std::ifstream status(dir + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) {
      // The line reads "VmRSS:  1234 kB"; stol skips the spaces and stops at the unit, giving KiB.
      holdings.rssKiB = std::stol(line.substr(6));
    } else if (line.rfind("Threads:", 0) == 0) {
      holdings.threads = std::stoi(line.substr(8));
    }
  }
  if (DIR* fds = opendir((dir + "/fd").c_str())) {
    while (dirent* entry = readdir(fds)) {
      // Every entry except "." and ".." is one open descriptor; the bool adds 1 or 0.
      holdings.fds += entry->d_name[0] != '.';
    }
    closedir(fds);
  }
  holdings.cpuSeconds = ProcessCpuSeconds(pid);
  return holdings;
}

pid_t MachineServer(const std::string& dir) {
  std::ifstream lock(dir + "/machine.lock");
  long pid = 0;
  // The lock file's first number is the server's pid; a missing file, a non-number or a value of 0
  // or less gives 0.
  return lock >> pid && pid > 0 ? static_cast<pid_t>(pid) : 0;
}

}  // namespace bench
