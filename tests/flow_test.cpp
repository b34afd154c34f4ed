// No byte lost between an application and the bus: a program that writes
// far faster than its port's share of the bus is slowed to what the bus
// carries, and every byte it wrote reaches the bus (or comes back through
// the echo channel) in order, with the port's counters equal to what was
// carried.
#include <testing/e2e_machine.h>

#include <atomic>
#include <string>
#include <thread>

namespace e2e {
namespace {

// Frames per port and send cycle that give the echo port a quick share.
constexpr DWORD kWideSendCount = 16;

// No carriage return (0x0D): a read ending in one makes the driver send a
// carriage return of its own before the next read.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    const auto byte = static_cast<unsigned char>((i * 7 + i / 251) & 0xFF);
    bytes[i] = static_cast<char>(byte == 0x0D ? 0x0E : byte);
  }
  return bytes;
}

size_t FirstDifference(const std::string& a, const std::string& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) {
    ++i;
  }
  return i;
}

// Writes `data` in writes of `chunk` bytes as fast as WriteFile returns;
// the number of bytes the writes reported.
size_t WriteAll(Application& app, const std::string& data, size_t chunk) {
  size_t written = 0;
  while (written < data.size()) {
    const DWORD n = app.Write(data.substr(written, chunk));
    if (n == 0) {
      break;
    }
    written += n;
  }
  return written;
}

class Flow : public Machine {
 protected:
  // Reads wait up to 200 ms for a first byte; a write that the bus stops
  // taking ends after 10 s with the bytes it got in, so a stalled test ends.
  static bool SetTimeouts(Application& app) {
    SERIAL_TIMEOUTS timeouts{0, 0, 200, 0, 10'000};
    DWORD returned = 0;
    return DeviceIoControl(app.Handle(), IOCTL_SERIAL_SET_TIMEOUTS, &timeouts, sizeof timeouts,
                           nullptr, 0, &returned, nullptr) != FALSE;
  }

  void Start(BYTE type, DWORD vcomSendCount) {
    InstallDevices(1);
    ASSERT_EQ(InstallPorts({5}), std::vector<DWORD>{5});
    const VComMapItem item = Mapping(5, type, 0, 0);
    ASSERT_EQ(QAddVComMap(&item, 1), 1);
    ASSERT_EQ(QStartVCom(kFirstParam, kSendInterval, vcomSendCount), 1);
  }
};

// 64 KiB written at 921,600 baud through a share of 2 frames a millisecond
// (about 16 kB/s): the peer gets every byte in order in frames of COM5.
TEST_F(Flow, PortWrittenFasterThanItsShareLosesNothing) {
  auto peer = Peer(0, 0);
  Start(kVirtualBus, kVComSendCount);
  Application app(5);
  ASSERT_TRUE(app.Open());
  ASSERT_TRUE(app.SetBaudRate(921600));
  ASSERT_TRUE(SetTimeouts(app));
  const std::string sent = Pattern(64 * 1024);
  std::string received;
  std::atomic<bool> foreign{false};
  std::thread bus([&] {
    for (int idle = 0; received.size() < sent.size() && idle < 500;) {
      CANFrame batch[64];
      const LONG got = peer->Receive(batch, 64, 10);
      idle = got > 0 ? 0 : idle + 1;
      for (LONG i = 0; i < got; ++i) {
        foreign = foreign || batch[i].id != 5;
        received.append(batch[i].data, batch[i].data + batch[i].length);
      }
    }
  });
  EXPECT_EQ(WriteAll(app, sent, 4096), sent.size());
  bus.join();
  EXPECT_FALSE(foreign.load());
  EXPECT_EQ(peer->Dropped(), 0u);
  EXPECT_EQ(received.size(), sent.size());
  EXPECT_EQ(FirstDifference(received, sent), sent.size());
  EXPECT_TRUE(
      Eventually([&] { return Record(5)->TxBytes.load() == static_cast<LONGLONG>(sent.size()); }));
}

// 256 KiB written to the echo port as fast as WriteFile lets it, read back
// by a second thread: every byte comes back in order, nothing overran.
TEST_F(Flow, EchoPortGivesBackEveryByteOfAnUnpacedWriter) {
  Start(kEchoCan, kWideSendCount);
  Application app(5);
  ASSERT_TRUE(app.Open());
  ASSERT_TRUE(app.SetBaudRate(921600));
  ASSERT_TRUE(SetTimeouts(app));
  SERIAL_QUEUE_SIZE sizes{1 << 20, 4096};
  DWORD returned = 0;
  ASSERT_TRUE(DeviceIoControl(app.Handle(), IOCTL_SERIAL_SET_QUEUE_SIZE, &sizes, sizeof sizes,
                              nullptr, 0, &returned, nullptr));
  const std::string sent = Pattern(256 * 1024);
  std::string received;
  std::thread reader([&] { received = app.ReadExactly(sent.size(), 25); });
  EXPECT_EQ(WriteAll(app, sent, 16384), sent.size());
  reader.join();
  EXPECT_EQ(received.size(), sent.size());
  EXPECT_EQ(FirstDifference(received, sent), sent.size());
  SERIAL_STATUS status{};
  ASSERT_TRUE(DeviceIoControl(app.Handle(), IOCTL_SERIAL_GET_COMMSTATUS, nullptr, 0, &status,
                              sizeof status, &returned, nullptr));
  EXPECT_EQ(status.Errors, 0u);
  EXPECT_TRUE(
      Eventually([&] { return Record(5)->TxBytes.load() == static_cast<LONGLONG>(sent.size()); }));
  EXPECT_TRUE(
      Eventually([&] { return Record(5)->RxBytes.load() == static_cast<LONGLONG>(sent.size()); }));
}

}  // namespace
}  // namespace e2e
