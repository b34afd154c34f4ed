// The end-to-end benchmark scenarios; each sets up its own machine and must
// run in a process of its own (the machine is the process).
#pragma once

#include <win32/types.h>

namespace e2e_bench {

struct Options {
  // The writing port's baud rate: it asks baud/10 B/s, 111% of what the bus
  // carries, so the bus and not the writer sets the figure.
  ULONG baud = 800000;
  // Bytes per WriteFile: what 800000 baud carries in one 15.625 ms clock tick,
  // the resolution of the driver's write pacing.
  DWORD chunk = 1250;
  DWORD vcomSendCount = 16; // frames per port per send cycle
  double seconds = 8;       // length of the throughput run
  int samples = 400;        // latency samples per direction
  double idleSeconds = 3;   // length of the idle CPU measurement
};

int RunThroughput(const Options& options);
int RunUnpaced(const Options& options);
int RunLatency(const Options& options);
int RunIdleCpu(const Options& options);

}  // namespace e2e_bench
