// The programs of the soak benchmark, each a process of its own (this
// program again, with the role's name in front of its arguments):
//   windows  ports through \\.\COMn (CreateFile, WriteFile, ReadFile)
//   terminal ports through their terminal links (dev/COMn)
//   mirror   a node on every virtual bus that sends each frame back
// A port's program writes the port's own byte sequence at a steady rate
// and checks, byte by byte and in order, that the same sequence comes back
// (from the echo channel or from the mirror on the port's bus). At the end
// it prints one line of totals (see Totals).
#pragma once

#include <cstdint>
#include <string>

namespace soak_bench {

// What a client program prints when it ends: "totals <ports> <written>
// <in order> <wrong> <refused>".
struct Totals {
  long ports = 0;
  uint64_t written = 0;  // bytes the ports took
  uint64_t inOrder = 0;  // bytes read back in order
  uint64_t wrong = 0;    // bytes read back that were not the next expected
  uint64_t refused = 0;  // bytes a write reported as not taken
};
std::string FormatTotals(const Totals& totals);
bool ParseTotals(const std::string& line, Totals& totals);

// argv: rate (bytes per second per port), tick in ms, seconds of writing,
// then the COM numbers.
int RunWindowsClient(int argc, char** argv);
int RunTerminalClient(int argc, char** argv);
// Runs until its stdin closes.
int RunMirror();

}  // namespace soak_bench
