// The frame tap drained as the manager does it (see e2e_bench_tap.h).
#include "e2e_bench_tap.h"

#include <orbalink/frame_tap.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace e2e_bench {

// Only the variable's presence is tested; any value turns the drain on.
std::unique_ptr<TapDrain> TapDrain::StartIfAsked() {
  if (std::getenv(kTapVariable) == nullptr) return nullptr;
  return std::unique_ptr<TapDrain>(new TapDrain);
}

// The thread is declared last, so stop and the counters are initialised before Run starts.
TapDrain::TapDrain() : thread([this] { Run(); }) {}

TapDrain::~TapDrain() {
  // Run checks stop after each 10 ms sleep, so join waits at most about one sleep and one drain.
  stop = true;
  thread.join();
  std::fprintf(stderr, "tap: %llu entries taken, %llu missed\n", taken, missed);
}

void TapDrain::Run() {
  auto reader = orbalink::tap::Reader::Open();
  // Without a reader the thread ends at once and both counts stay 0.
  if (!reader) return;
  std::vector<orbalink::tap::Entry> buffer(orbalink::tap::Reader::kRingEntries);
  while (!stop) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Only this thread writes the counts; the destructor reads them after join.
    taken += reader->Drain(buffer.data(), buffer.size());
    missed += reader->TakeMissed();
  }
}

}  // namespace e2e_bench
