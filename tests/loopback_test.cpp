// A loopback through an echo CAN channel: what an application writes to its
// COM port comes back to it, every byte, in order.
#include <testing/e2e_machine.h>

#include <string>

namespace e2e {
namespace {

// 100 KiB with no carriage return (0x0D): a read ending in one makes the
// driver send a carriage return of its own before the next read.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    const auto byte = static_cast<unsigned char>((i * 7 + i / 251) & 0xFF);
    bytes[i] = static_cast<char>(byte == 0x0D ? 0x0E : byte);
  }
  return bytes;
}

// Index of the first byte where the two differ, or the shorter length.
size_t FirstDifference(const std::string& a, const std::string& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) {
    ++i;
  }
  return i;
}

class Loopback : public Machine {
 protected:
  void SetUp() override {
    Machine::SetUp();
    InstallDevices(1);
    ASSERT_EQ(InstallPorts({5}), std::vector<DWORD>{5});
    const VComMapItem item = Mapping(5, kEchoCan, 0, 0);
    ASSERT_EQ(QAddVComMap(&item, 1), 1);
    ASSERT_EQ(QStartVCom(kFirstParam, kSendInterval, kVComSendCount), 1);
  }
};

TEST_F(Loopback, HundredKilobytesAt115200BaudComeBackUnchanged) {
  Application app(5);
  ASSERT_TRUE(app.Open());
  ASSERT_TRUE(app.SetBaudRate(115200));
  ASSERT_TRUE(app.SetReadTimeout(200));
  const std::string sent = Pattern(100 * 1024);
  std::string received;
  // Each write is one transmit ring (1024 bytes) and returns once its bytes
  // had time to go out; their echo is read before the next write, so the
  // receive ring (1024 bytes) never overflows.
  for (size_t offset = 0; offset < sent.size();) {
    const DWORD written = app.Write(sent.substr(offset, 1024));
    ASSERT_GT(written, 0u) << "at " << offset;
    received += app.ReadExactly(written);
    offset += written;
    ASSERT_EQ(received.size(), offset) << "bytes lost in the chunk before " << offset;
  }
  EXPECT_EQ(FirstDifference(received, sent), sent.size());
  EXPECT_TRUE(Eventually([&] { return Record(5)->TxBytes.load() == static_cast<LONGLONG>(sent.size()); }));
  EXPECT_TRUE(Eventually([&] { return Record(5)->RxBytes.load() == static_cast<LONGLONG>(sent.size()); }));
}

}  // namespace
}  // namespace e2e
