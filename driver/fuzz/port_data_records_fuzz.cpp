// Fuzz target: port data records as the driver's PUSH_RX walks them and as
// the bridge's port thread walks a POLL result (one walker serves both).
// Every record the walker yields lies within the input; the driver delivers
// the same input to ports 1..3 open by applications, then its receive rings
// are read back, and nothing reads or writes outside the buffers.
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <vector>

#include "common/qelvcan_ioctl.h"
#include "qelvcan/qelvcan_driver.h"

namespace {

using qelvcan::PortRecord;

class FuzzRequest final : public qelvcan::Request {
 public:
  FuzzRequest(ULONG code, std::vector<UCHAR> buffer, ULONG input, ULONG output)
      : code_(code), input_(input), output_(output), buffer_(std::move(buffer)) {}
  ULONG ControlCode() const override { return code_; }
  ULONG InputLength() const override { return input_; }
  ULONG OutputLength() const override { return output_; }
  UCHAR* Buffer() override { return buffer_.data(); }
  void MarkPending() override {}
  void SetOutcome(NTSTATUS, ULONG information) override { information_ = information; }
  ULONG Information() const override { return information_; }
  void Complete() override {}
  bool ArmCancel() override { return true; }
  bool DisarmCancel() override { return true; }

 private:
  ULONG code_;
  ULONG input_;
  ULONG output_;
  std::vector<UCHAR> buffer_;
  ULONG information_ = 0;
};

class FuzzPlatform final : public qelvcan::Platform {
 public:
  void AcquireLock() override {}
  void ReleaseLock() override {}
  LONGLONG TickCount() override { return 0; }
  ULONG TickLength() override { return 10'000; }
  void* Allocate(ULONG bytes, ULONG) override { return std::malloc(bytes); }
  void Free(void* block, ULONG) override { std::free(block); }
  void Trace(const char*) override {}
  NTSTATUS MakeComLink(PortRecord&, ULONG) override { return STATUS_SUCCESS; }
  void DeleteComLink(PortRecord&) override {}
  NTSTATUS WriteComValue(PortRecord&, ULONG) override { return STATUS_SUCCESS; }
  NTSTATUS DeleteComValue(PortRecord&) override { return STATUS_SUCCESS; }
};

void WalkWithinBounds(const UCHAR* data, ULONG size) {
  ForEachPortRecord(data, size, [data, size](USHORT, const UCHAR* bytes, ULONG length) {
    if (bytes < data + QELVCAN_PORT_DATA_HEADER || bytes + length > data + size) {
      std::abort();
    }
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto length = static_cast<ULONG>(size);
  WalkWithinBounds(data, length);

  FuzzPlatform platform;
  qelvcan::Driver driver(platform);
  std::deque<PortRecord> ports(3);
  std::deque<FuzzRequest> requests;  // live as long as the driver may hold them
  for (ULONG i = 0; i < ports.size(); ++i) {
    driver.EnterSlot(ports[i], i);
    driver.ApplyStartValues(ports[i]);
    driver.AssignComName(ports[i], i + 1);
    FuzzRequest open(0, {}, 0, 0);
    driver.Create(ports[i], open, false);
  }
  FuzzRequest channelOpen(0, {}, 0, 0);
  driver.Create(ports[0], channelOpen, true);

  FuzzRequest& push =
      requests.emplace_back(IOCTL_QELVCAN_PUSH_RX, std::vector<UCHAR>(data, data + size), length, 0);
  driver.DeviceControl(ports[0], push, true);
  for (PortRecord& port : ports) {
    FuzzRequest& read = requests.emplace_back(0, std::vector<UCHAR>(2048), 0, 2048);
    driver.Read(port, read);
  }
  for (PortRecord& port : ports) {
    FuzzRequest cleanup(0, {}, 0, 0);
    driver.Cleanup(port, cleanup, false);
    FuzzRequest close(0, {}, 0, 0);
    driver.Close(port, close, false);
  }
  FuzzRequest channelClose(0, {}, 0, 0);
  driver.Close(ports[0], channelClose, true);
  return 0;
}
