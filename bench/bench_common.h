// What the end-to-end and the gateway benchmarks share: the limit of the
// bus they measure against, the byte stream they send, running a scenario
// in a child process, and CPU time read from the system.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <common/command_line.h>

namespace bench {

// A classic CAN bus at 1 Mbit/s: 111 bit times per standard 8-byte frame.
inline constexpr double kLimitBytesPerSecond = 1'000'000.0 / 111.0 * 8.0;

// Stream byte at position i: a hash of i, so a lost or repeated frame shows.
// Never a carriage return: a read that ends with one makes the driver send a
// carriage return of its own with the next read, which is not payload.
uint8_t PatternByte(size_t i);

// A benchmark's command line: --help, --version, `options`, and at most one
// scenario of `scenarios` into `scenario` (left as it is when none is
// named). The status to end with at once (2 with the usage on standard
// error for anything else); none to go on.
std::optional<int> ReadBenchCommandLine(int argc, char** argv, const char* name,
                                        const char* usage,
                                        const std::vector<std::string>& scenarios,
                                        std::string& scenario,
                                        const std::vector<lorvik::CommandOption>& options = {});

// Runs this program again with `scenario` in front of its arguments and
// waits for it; the child's exit code, 1 when it could not run or died.
int RunScenarioInChild(char** argv, int argc, const char* scenario);

// CPU seconds of this process so far.
double ProcessCpuSeconds();
// CPU seconds (user and system) of process `pid` so far, 0 when it is gone.
double ProcessCpuSeconds(pid_t pid);
// CPU seconds (user and system) of the threads of process `pid` whose name
// starts with `prefix` (every thread for an empty prefix).
double ThreadCpuSeconds(pid_t pid, const std::string& prefix);
// What a process holds: resident memory, open descriptors, threads, and
// its CPU seconds so far; all zero when it is gone.
struct ProcessHoldings {
  long rssKiB = 0;
  int fds = 0;
  int threads = 0;
  double cpuSeconds = 0;
};
ProcessHoldings ReadProcessHoldings(pid_t pid);
// The process id of the machine server of the machine in `dir` (its
// "machine.lock"), 0 when none.
pid_t MachineServer(const std::string& dir);

}  // namespace bench
