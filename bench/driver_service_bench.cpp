// Cost of the qelvcan service-channel requests the bridge sends every cycle:
// one POLL over 2048 named port devices with 0, 16 or 2048 of them open by
// applications (no data waiting, and 16 ports with 8 bytes waiting each), and
// one PUSH_RX carrying 8 bytes for each of 16 ports.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <deque>
#include <mutex>
#include <vector>

#include "common/qelvcan_ioctl.h"
#include "qelvcan/qelvcan_driver.h"

namespace {

using qelvcan::Driver;
using qelvcan::PortRecord;

// The driver's host calls, reduced so that a figure counts only the driver's own work: a real
// mutex for its lock, a clock that never moves, plain malloc and free, no tracing, and COM link
// and value calls that succeed without doing anything.
class BenchPlatform : public qelvcan::Platform {
 public:
  void AcquireLock() override { lock_.lock(); }
  void ReleaseLock() override { lock_.unlock(); }
  // Always 0, so every request sees the same tick.
  LONGLONG TickCount() override { return 0; }
  ULONG TickLength() override { return 156'250; }
  // The tag argument is ignored; blocks come from the C heap.
  void* Allocate(ULONG bytes, ULONG) override { return std::malloc(bytes); }
  void Free(void* block, ULONG) override { std::free(block); }
  void Trace(const char*) override {}
  NTSTATUS MakeComLink(PortRecord&, ULONG) override { return STATUS_SUCCESS; }
  void DeleteComLink(PortRecord&) override {}
  NTSTATUS WriteComValue(PortRecord&, ULONG) override { return STATUS_SUCCESS; }
  NTSTATUS DeleteComValue(PortRecord&) override { return STATUS_SUCCESS; }

 private:
  std::mutex lock_;
};

// A request whose single buffer serves as both input and output. It keeps only the returned byte
// count, drops the status, and does nothing for pending, completion and cancel, so one object can
// be sent again on every iteration.
class BenchRequest final : public qelvcan::Request {
 public:
  BenchRequest(ULONG code, std::vector<UCHAR> buffer, ULONG in, ULONG out)
      : code_(code), buffer_(std::move(buffer)), in_(in), out_(out) {}
  ULONG ControlCode() const override { return code_; }
  ULONG InputLength() const override { return in_; }
  ULONG OutputLength() const override { return out_; }
  UCHAR* Buffer() override { return buffer_.data(); }
  void MarkPending() override {}
  // The status is dropped; returned is what the loops hand to DoNotOptimize, so the driver's work
  // is not optimised away.
  void SetOutcome(NTSTATUS, ULONG information) override { returned = information; }
  ULONG Information() const override { return returned; }
  void Complete() override {}
  bool ArmCancel() override { return true; }
  bool DisarmCancel() override { return true; }
  ULONG returned = 0;

 private:
  ULONG code_;
  std::vector<UCHAR> buffer_;
  ULONG in_;
  ULONG out_;
};

// 2048 named port devices, the first `open` of them open by an application,
// the service channel on COM 1.
struct Machine {
  // Ports are numbered 1 to QELVCAN_MAX_COM. Each one takes a free slot, gets start values and its
  // COM name, and the first `open` of them also get an application create; COM 1 then gets the
  // service channel as well.
  explicit Machine(ULONG open) {
    for (ULONG com = 1; com <= QELVCAN_MAX_COM; ++com) {
      // A deque keeps references to earlier records valid as more are added, which matters because
      // the driver holds the records it is given.
      PortRecord& port = ports.emplace_back();
      driver.EnterSlot(port, driver.FindFreeSlot());
      driver.ApplyStartValues(port);
      driver.AssignComName(port, com);
      if (com <= open) Create(port, false);
    }
    Create(ports.front(), true);
  }
  // Runs before the members are destroyed, so every open channel and application handle is closed
  // while the driver still exists.
  ~Machine() {
    for (PortRecord& port : ports) {
      if (port.channelOpen) Close(port, true);
      if (port.appOpen) Close(port, false);
    }
  }
  void Create(PortRecord& port, bool channel) {
    // Create and close take no buffer, so an empty request with code 0 is enough.
    BenchRequest request(0, {}, 0, 0);
    driver.Create(port, request, channel);
  }
  void Close(PortRecord& port, bool channel) {
    BenchRequest request(0, {}, 0, 0);
    driver.Close(port, request, channel);
  }

  // Declaration order matters: the platform must exist before the driver that takes it, and the
  // ports, declared last, are destroyed first.
  BenchPlatform platform;
  Driver driver{platform};
  std::deque<PortRecord> ports;
};

constexpr ULONG kPollBuffer = 200'000;  // the bridge's POLL buffer

void BM_PollIdle(benchmark::State& state) {
  // The argument is the number of ports open by applications: 0, 16 or 2048.
  Machine machine(static_cast<ULONG>(state.range(0)));
  // Input length 0 and output length kPollBuffer: POLL only returns data into the buffer.
  BenchRequest poll(IOCTL_QELVCAN_POLL, std::vector<UCHAR>(kPollBuffer), 0, kPollBuffer);
  for (auto _ : state) {
    // true sends it over the service channel of COM 1, as the bridge does.
    machine.driver.DeviceControl(machine.ports.front(), poll, true);
    benchmark::DoNotOptimize(poll.returned);
  }
}
BENCHMARK(BM_PollIdle)->ArgName("open")->Arg(0)->Arg(16)->Arg(2048);

// Each iteration first puts 8 bytes into each of 16 transmit rings (16 ring
// copies, included in the figure), then POLLs them out.
void BM_PollData16(benchmark::State& state) {
  Machine machine(16);
  BenchRequest poll(IOCTL_QELVCAN_POLL, std::vector<UCHAR>(kPollBuffer), 0, kPollBuffer);
  const UCHAR bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (auto _ : state) {
    // ports[0..15] are COM 1 to COM 16, the ones opened above; COM 1 is also the channel port.
    for (ULONG i = 0; i < 16; ++i) machine.ports[i].transmit.Put(bytes, sizeof bytes);
    machine.driver.DeviceControl(machine.ports.front(), poll, true);
    benchmark::DoNotOptimize(poll.returned);
  }
}
BENCHMARK(BM_PollData16);

void BM_PushRx16(benchmark::State& state) {
  Machine machine(16);
  std::vector<UCHAR> records;
  for (USHORT com = 1; com <= 16; ++com) {
    const size_t at = records.size();
    // The resize fills the new header and payload with 0x55; the header is then written over its
    // part, leaving 8 payload bytes of 0x55 for each of COM 1 to 16.
    records.resize(at + QELVCAN_PORT_DATA_HEADER + 8, 0x55);
    WritePortDataHeader(records.data() + at, com, 8);
  }
  const auto size = static_cast<ULONG>(records.size());
  BenchRequest push(IOCTL_QELVCAN_PUSH_RX, records, size, 0);
  for (auto _ : state) {
    machine.driver.DeviceControl(machine.ports.front(), push, true);
    benchmark::DoNotOptimize(push.returned);
  }
}
BENCHMARK(BM_PushRx16);

}  // namespace

BENCHMARK_MAIN();
