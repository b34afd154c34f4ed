// Measuring runs of the gateway benchmark and printing their figures.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "gateway_bench_clients.h"

namespace gateway_bench {

struct Run {
  size_t written = 0;
  size_t read = 0;
  size_t in_order = 0;  // bytes read that equal the written stream, from its start
  double write_seconds = 0;
  double read_seconds = 0;  // until the last byte came back
};

// Writes the pattern stream for `seconds` while reading it back; paced,
// with at most a window of bytes on their way, or unpaced, as fast as the
// client's writes go.
Run Transfer(ByteClient& client, double seconds, bool paced);
void PrintThroughput(const Run& run, unsigned baud);

// Writes `samples` 8-byte messages, each once the last reached a peer node
// on virtual bus (0, 0); the times from write to arrival in microseconds.
std::vector<double> WriteToBus(ByteClient& client, int samples);
void PrintLatency(const char* what, const std::vector<double>& micros);

// CPU time over `seconds` of the gateway's threads in the machine server of
// the machine in `machine_dir`, of that server, and of this process.
void PrintIdle(const std::string& machine_dir, double seconds);

}  // namespace gateway_bench
