// Tests of qelvcan hosted in the kernel substrate, driven as applications
// and the bridge drive it: SetupAPI, CreateFileA, overlapped DeviceIoControl,
// ReadFile and WriteFile. Device nodes for "Vidurir\qelvcan" become port
// devices, COM names reach the object namespace and SERIALCOMM, and the data
// path works through real IRPs.
#include <atomic>
#include <map>
#include <thread>

#include "busenum/busenum.h"
#include "common/qelvcan_ioctl.h"
#include "common/serial_ioctl.h"
#include "fresh_devices.h"
#include "hosted_port.h"
#include "substrate/ntstatus.h"
#include "substrate/substrate_testing.h"

namespace qelvcan::testing {
namespace {

namespace st = substrate_testing;

constexpr const char* kHardwareId = "Vidurir\\qelvcan";
constexpr ULONG kTagRing = 0x206B6444;     // "Ddk "
constexpr ULONG kTagLink = 0x53796D4C;     // "LmyS"
constexpr ULONG kTagComName = 0x4E616D65;  // "emaN"
constexpr UCHAR kStop = 0x04;
constexpr UCHAR kCancelStop = 0x06;
constexpr UCHAR kStart = 0x00;

Bytes Ulong(ULONG value) {
  Bytes bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

Bytes Record(USHORT com, const std::string& data) {
  Bytes record(QELVCAN_PORT_DATA_HEADER + data.size());
  WritePortDataHeader(record.data(), com, static_cast<ULONG>(data.size()));
  std::copy(data.begin(), data.end(), record.begin() + QELVCAN_PORT_DATA_HEADER);
  return record;
}

template <typename T>
Bytes Raw(const T& value) {
  Bytes bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

std::string ComPath(ULONG com) { return "\\\\.\\COM" + std::to_string(com); }

// SERIALCOMM as applications see it: value name -> data.
std::map<std::string, std::string> SerialComm() {
  std::map<std::string, std::string> values;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return values;
  }
  for (DWORD index = 0;; ++index) {
    char name[256];
    BYTE data[256];
    DWORD nameLength = sizeof name;
    DWORD size = sizeof data;
    DWORD type = 0;
    if (RegEnumValueA(key, index, name, &nameLength, nullptr, &type, data, &size) != ERROR_SUCCESS) {
      break;
    }
    values[name] = reinterpret_cast<const char*>(data);
  }
  RegCloseKey(key);
  return values;
}

using ComMap = std::map<std::string, std::string>;

class HostedDriverTest : public FreshDevices {
 protected:
  void TearDown() override {
    channel.Close();
    FreshDevices::TearDown();
  }
  void SetUp() override {
    st::UseManualClock(10'000);  // one tick per millisecond
    for (ULONG serial = 1; serial <= 3; ++serial) {
      ASSERT_EQ(st::AddRootDeviceNode(kHardwareId, serial), STATUS_SUCCESS);
    }
    OpenChannel();
  }
  // As the bridge does: the first COM port interface that answers the
  // signature, opened with "\256" appended.
  void OpenChannel() {
    const auto interfaces = InterfacePaths(kComPortInterface);
    ASSERT_FALSE(interfaces.empty());
    ASSERT_TRUE(channel.Open(interfaces.front() + "\\256"));
    ASSERT_EQ(channel.Now(channel.Control(IOCTL_QELVCAN_GET_SIGNATURE, {}, 4))->OutputUlong(),
              QELVCAN_SIGNATURE);
  }
  bool Assign(ULONG com) { return channel.Now(channel.Control(IOCTL_QELVCAN_ASSIGN_COM, Ulong(com)))->ok; }
  ULONG DeviceCount() {
    return channel.Now(channel.Control(IOCTL_QELVCAN_GET_DEVICE_COUNT, {}, 4))->OutputUlong();
  }
  Bytes Poll() { return channel.Now(channel.Control(IOCTL_QELVCAN_POLL, {}, 4096))->Output(); }
  ULONG BaudRate(Win32File& app) {
    return app.Now(app.Control(IOCTL_SERIAL_GET_BAUD_RATE, {}, 4))->OutputUlong();
  }

  Win32File channel;
};

TEST_F(HostedDriverTest, ComNamesReachTheNamespaceAndSerialComm) {
  EXPECT_EQ(DeviceCount(), 3u);
  ASSERT_TRUE(Assign(12));
  ASSERT_TRUE(Assign(3));
  EXPECT_EQ(SerialComm(), (ComMap{{"\\Device\\Qelvcan0", "COM12"}, {"\\Device\\Qelvcan1", "COM3"}}));
  {
    Win32File app;
    EXPECT_TRUE(app.Open(ComPath(12)));
    Win32File second;
    EXPECT_FALSE(second.Open(ComPath(12)));
    EXPECT_EQ(second.error, ERROR_ACCESS_DENIED);
  }
  EXPECT_TRUE(channel.Now(channel.Control(IOCTL_QELVCAN_REMOVE_ALL_COM))->ok);
  EXPECT_TRUE(SerialComm().empty());
  Win32File gone;
  EXPECT_FALSE(gone.Open(ComPath(12)));
  ASSERT_TRUE(Assign(3));
  EXPECT_EQ(SerialComm(), (ComMap{{"\\Device\\Qelvcan0", "COM3"}}));
}

TEST_F(HostedDriverTest, WriteIsPacedByPollAndPushReachesTheReader) {
  ASSERT_TRUE(Assign(5));
  Win32File app;
  ASSERT_TRUE(app.Open(ComPath(5)));
  app.Now(app.Control(IOCTL_SERIAL_SET_BAUD_RATE, Ulong(9600)));
  const std::string data(100, 'w');
  PendingPtr write = app.Write(data);
  EXPECT_FALSE(write->Done());
  EXPECT_EQ(Poll(), Record(5, data));
  st::AdvanceTicks(104);
  Poll();
  EXPECT_FALSE(write->Done());
  st::AdvanceTicks(1);
  Poll();
  ASSERT_TRUE(write->Finish());
  EXPECT_EQ(write->bytes, 100u);

  PendingPtr read = app.Read(16);
  EXPECT_FALSE(read->Done());
  EXPECT_TRUE(channel.Now(channel.Control(IOCTL_QELVCAN_PUSH_RX, Record(5, "hi")))->ok);
  ASSERT_TRUE(read->Finish());
  EXPECT_EQ(read->Text(), "hi");
}

TEST_F(HostedDriverTest, CloseOfTheApplicationCancelsItsHeldRequests) {
  ASSERT_TRUE(Assign(5));
  Win32File app;
  ASSERT_TRUE(app.Open(ComPath(5)));
  PendingPtr read = app.Read(16);
  PendingPtr wait = app.Control(IOCTL_SERIAL_WAIT_ON_MASK, {}, 4);
  EXPECT_FALSE(read->Done() || wait->Done());
  app.Close();
  EXPECT_TRUE(read->Done() && wait->Done());
  EXPECT_TRUE(app.Open(ComPath(5)));  // the device is free again
}

// The driver has no cancel routine for a held read: CancelIo leaves it
// pending, and the bytes pushed next still reach it instead of vanishing
// into an abandoned request.
TEST_F(HostedDriverTest, CancelIoOnAHeldReadLosesNoPushedByte) {
  ASSERT_TRUE(Assign(5));
  Win32File app;
  ASSERT_TRUE(app.Open(ComPath(5)));
  PendingPtr read = app.Read(16);
  EXPECT_FALSE(read->Done());
  EXPECT_TRUE(CancelIo(app.Handle()));
  EXPECT_FALSE(read->Done());
  EXPECT_TRUE(channel.Now(channel.Control(IOCTL_QELVCAN_PUSH_RX, Record(5, "kept")))->ok);
  ASSERT_TRUE(read->Finish());
  EXPECT_EQ(read->Text(), "kept");
}

// A write waiting for room in the transmit ring has a cancel routine:
// CancelIo ends it with the bytes it stored, which are still sent; a write
// issued after a cancel was asked for is ended at once the same way.
TEST_F(HostedDriverTest, CancelIoEndsAWaitingWriteWithTheBytesItStored) {
  ASSERT_TRUE(Assign(5));
  Win32File app;
  ASSERT_TRUE(app.Open(ComPath(5)));
  const std::string data(1500, 'c');
  PendingPtr write = app.Write(data);
  EXPECT_FALSE(write->Done());
  EXPECT_TRUE(CancelIo(app.Handle()));
  EXPECT_FALSE(write->Finish());
  EXPECT_EQ(write->error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  EXPECT_EQ(write->bytes, 1024u);
  EXPECT_EQ(Poll(), Record(5, data.substr(0, 1024)));
}

// Taking every COM name away leaves an application's open handle usable,
// but its port is no longer served: POLL collects nothing of it and a push
// for its number is dropped.
TEST_F(HostedDriverTest, RemoveAllComLeavesAnOpenPortUsableButUnserved) {
  ASSERT_TRUE(Assign(5));
  Win32File app;
  ASSERT_TRUE(app.Open(ComPath(5)));
  app.Now(app.Control(IOCTL_SERIAL_SET_BAUD_RATE, Ulong(0)));
  EXPECT_TRUE(channel.Now(channel.Control(IOCTL_QELVCAN_REMOVE_ALL_COM))->ok);
  PendingPtr write = app.Write("kept");
  EXPECT_EQ(BaudRate(app), 0u);  // the handle still answers
  EXPECT_TRUE(Poll().empty());
  EXPECT_TRUE(channel.Now(channel.Control(IOCTL_QELVCAN_PUSH_RX, Record(5, "lost")))->ok);
  app.Now(app.Control(IOCTL_SERIAL_SET_TIMEOUTS, Bytes(20, 0)));  // reads return at once
  EXPECT_EQ(app.Now(app.Read(16))->Text(), "");
  write.reset();
}

// One program's handle of its port cannot reach another's: the requests of
// the service channel sent on an application's handle get the refusal of an
// unknown request, and no byte or name moves.
TEST_F(HostedDriverTest, ServiceRequestsOnAnApplicationHandleAreRefused) {
  ASSERT_TRUE(Assign(5));
  ASSERT_TRUE(Assign(6));
  Win32File stranger;
  Win32File victim;
  ASSERT_TRUE(stranger.Open(ComPath(5)));
  ASSERT_TRUE(victim.Open(ComPath(6)));
  victim.Now(victim.Control(IOCTL_SERIAL_SET_BAUD_RATE, Ulong(0)));
  PendingPtr write = victim.Write("outgoing");
  PendingPtr read = victim.Read(64);
  const DWORD unknown = stranger.Now(stranger.Control(0x222040))->error;
  ASSERT_NE(unknown, 0u);
  const struct {
    ULONG code;
    Bytes input;
    ULONG output;
  } requests[] = {
      {IOCTL_QELVCAN_PUSH_RX, Record(6, "INJECTED"), 0},
      {IOCTL_QELVCAN_POLL, {}, 4096},
      {IOCTL_QELVCAN_ASSIGN_COM, Ulong(9), 0},
      {IOCTL_QELVCAN_REMOVE_ALL_COM, {}, 0},
  };
  for (const auto& request : requests) {
    PendingPtr refused = stranger.Now(stranger.Control(request.code, request.input, request.output));
    EXPECT_FALSE(refused->ok) << std::hex << request.code;
    EXPECT_EQ(refused->error, unknown) << std::hex << request.code;
  }
  EXPECT_EQ(SerialComm(), (ComMap{{"\\Device\\Qelvcan0", "COM5"}, {"\\Device\\Qelvcan1", "COM6"}}));
  EXPECT_EQ(Poll(), Record(6, "outgoing"));
  EXPECT_FALSE(read->Done());
  EXPECT_TRUE(channel.Now(channel.Control(IOCTL_QELVCAN_PUSH_RX, Record(6, "real")))->ok);
  ASSERT_TRUE(read->Finish());
  EXPECT_EQ(read->Text(), "real");
  EXPECT_EQ(BaudRate(stranger), 1200u);  // the read-only requests still answer
  write.reset();
}

TEST_F(HostedDriverTest, StopCancelStopAndRestart) {
  ASSERT_TRUE(Assign(5));
  Win32File app;
  ASSERT_TRUE(app.Open(ComPath(5)));
  app.Now(app.Control(IOCTL_SERIAL_SET_BAUD_RATE, Ulong(9600)));
  EXPECT_EQ(st::SendPnpRequest(kHardwareId, 1, kStop), STATUS_SUCCESS);
  EXPECT_EQ(st::SendPnpRequest(kHardwareId, 1, kCancelStop), STATUS_SUCCESS);
  EXPECT_EQ(BaudRate(app), 9600u);
  EXPECT_EQ(st::SendPnpRequest(kHardwareId, 1, kStart), STATUS_SUCCESS);
  EXPECT_EQ(BaudRate(app), 1200u);
  EXPECT_EQ(InterfacePaths(kComPortInterface).size(), 3u);  // still one interface each
}

TEST_F(HostedDriverTest, RemovalFreesEverythingAndSlotsAreReused) {
  ASSERT_TRUE(Assign(7));
  ASSERT_TRUE(Assign(8));
  ASSERT_EQ(st::RemoveDeviceNode(kHardwareId, 2, false), STATUS_SUCCESS);
  st::WaitForIdle();
  EXPECT_EQ(DeviceCount(), 2u);
  EXPECT_EQ(SerialComm(), (ComMap{{"\\Device\\Qelvcan0", "COM7"}}));
  ASSERT_EQ(st::AddRootDeviceNode(kHardwareId, 4), STATUS_SUCCESS);
  ASSERT_TRUE(Assign(9));
  EXPECT_EQ(SerialComm().at("\\Device\\Qelvcan1"), "COM9");  // slot 1 reused

  channel.Close();
  for (ULONG serial : {1u, 3u, 4u}) {
    ASSERT_EQ(st::RemoveDeviceNode(kHardwareId, serial, false), STATUS_SUCCESS);
  }
  st::WaitForIdle();
  for (ULONG tag : {kTagRing, kTagLink, kTagComName}) {
    EXPECT_EQ(st::PoolUsageOfTag(tag).blocks, 0u) << std::hex << tag;
  }
  EXPECT_TRUE(SerialComm().empty());
  EXPECT_TRUE(InterfacePaths(kComPortInterface).empty());
}

TEST_F(HostedDriverTest, AllocationFailuresLeaveNothingBehind) {
  const auto before = st::PoolUsageOfTag(kTagRing);
  for (ULONG n = 1; n <= 2; ++n) {  // the temporary name, the name copy
    st::FailNthAllocation(n);
    EXPECT_NE(st::AddRootDeviceNode(kHardwareId, 10 + n), STATUS_SUCCESS);
    st::ClearAllocationFaults();
    EXPECT_EQ(st::PoolUsageOfTag(kTagRing).blocks, before.blocks);
  }
  EXPECT_EQ(DeviceCount(), 3u);

  ASSERT_TRUE(Assign(5));
  st::FailAllocationsOfTag(kTagRing, true);
  Win32File app;
  EXPECT_FALSE(app.Open(ComPath(5)));
  EXPECT_EQ(app.error, ERROR_ACCESS_DENIED);
  st::FailAllocationsOfTag(kTagRing, false);
  EXPECT_EQ(st::PoolUsageOfTag(kTagRing).blocks, before.blocks);
  EXPECT_TRUE(app.Open(ComPath(5)));
}

// Every pool allocation of the driver's main paths fails in turn: a device
// node added, a COM name given, the port opened, its queues enlarged,
// written and read. Each failure shows as a failed step, and once the port
// is closed and its node removed no pool block and no name is left; the
// sweep ends with the first run in which nothing failed, whose data arrive.
TEST_F(HostedDriverTest, EveryAllocationFailureIsReportedAndLeavesNothing) {
  for (ULONG com : {11u, 12u, 13u}) {
    ASSERT_TRUE(Assign(com));  // the new node's device is then the only one without a name
  }
  const ComMap namesBefore = SerialComm();
  for (ULONG n = 1;; ++n) {
    SCOPED_TRACE(n);
    ASSERT_LT(n, 40u) << "the sweep never reached a run without failures";
    const auto before = st::PoolUsageTotal();
    const ULONG serial = 100 + n;
    st::FailNthAllocation(n);
    const bool added = st::AddRootDeviceNode(kHardwareId, serial) == STATUS_SUCCESS;
    bool ok = added && Assign(20);
    std::string echoed;
    {
      Win32File app;
      ok = ok && app.Open(ComPath(20));
      ok = ok && app.Now(app.Control(IOCTL_SERIAL_SET_QUEUE_SIZE,
                                     Raw(SERIAL_QUEUE_SIZE{4096, 4096})))->ok;
      if (ok) {
        app.Now(app.Control(IOCTL_SERIAL_SET_BAUD_RATE, Ulong(0)));
        PendingPtr write = app.Write("sweep");
        const Bytes records = Poll();  // collects the bytes and ends the unpaced write
        write->Finish();
        channel.Now(channel.Control(IOCTL_QELVCAN_PUSH_RX, records));
        PendingPtr read = app.Read(16);
        read->Finish();
        echoed = read->Text();
      }
      st::ClearAllocationFaults();
    }
    const NTSTATUS removed = st::RemoveDeviceNode(kHardwareId, serial, false);
    if (added) {
      ASSERT_EQ(removed, STATUS_SUCCESS);  // a failed AddDevice left no device to remove
    }
    st::WaitForIdle();
    EXPECT_EQ(st::PoolUsageTotal().blocks, before.blocks);
    EXPECT_EQ(st::PoolUsageTotal().bytes, before.bytes);
    EXPECT_EQ(SerialComm(), namesBefore);
    Win32File gone;
    EXPECT_FALSE(gone.Open(ComPath(20)));
    if (ok) {
      EXPECT_EQ(echoed, "sweep");
      break;
    }
  }
}

// The bridge's loop on its own thread (POLL, then the polled bytes pushed
// back as received data) against an application writing and reading on the
// test thread: every message comes back whole.
TEST_F(HostedDriverTest, EchoThroughAPollingThread) {
  ASSERT_TRUE(Assign(5));
  Win32File app;
  ASSERT_TRUE(app.Open(ComPath(5)));
  app.Now(app.Control(IOCTL_SERIAL_SET_BAUD_RATE, Ulong(0)));  // writes end at the next POLL
  std::atomic<bool> running = true;
  std::thread bridge([&] {
    while (running.load()) {
      const Bytes records = Poll();
      if (!records.empty()) {
        channel.Now(channel.Control(IOCTL_QELVCAN_PUSH_RX, records));
      }
    }
  });
  for (int i = 0; i < 50; ++i) {
    const std::string message = "message " + std::to_string(i);
    PendingPtr write = app.Write(message);
    ASSERT_TRUE(write->Finish());
    std::string echoed;
    while (echoed.size() < message.size()) {
      PendingPtr read = app.Read(64);
      ASSERT_TRUE(read->Finish());
      echoed += read->Text();
    }
    EXPECT_EQ(echoed, message);
  }
  running = false;
  bridge.join();
}

// Nodes made through the bus enumerator's plug-in request become port
// devices that SetupAPI lists and that open by their COM names.
class HostedBusEnumeratorTest : public FreshDevices {};

TEST_F(HostedBusEnumeratorTest, PluggedInNodesBecomeNamedComPorts) {
  const auto buses = InterfacePaths(GUID_BUSENUM_INTERFACE_CLASS);
  ASSERT_EQ(buses.size(), 1u);
  Win32File bus;
  ASSERT_TRUE(bus.Open(buses.front()));
  for (ULONG serial : {21u, 22u}) {
    BUSENUM_PLUGIN_HARDWARE plugin{sizeof(ULONG) * 2, serial, {}};
    const std::u16string id = u"Vidurir\\qelvcan";
    std::copy(id.begin(), id.end(), plugin.HardwareIDs);
    Bytes input(sizeof plugin);
    std::memcpy(input.data(), &plugin, sizeof plugin);
    ASSERT_TRUE(bus.Now(bus.Control(IOCTL_BUSENUM_PLUGIN_HARDWARE, input))->ok);
  }
  const auto ports = InterfacePaths(kComPortInterface);
  ASSERT_EQ(ports.size(), 2u);
  Win32File channel;
  ASSERT_TRUE(channel.Open(ports.back() + "\\256"));
  for (ULONG com : {31u, 32u}) {
    EXPECT_TRUE(channel.Now(channel.Control(IOCTL_QELVCAN_ASSIGN_COM, Ulong(com)))->ok);
  }
  PendingPtr list = channel.Now(channel.Control(IOCTL_QELVCAN_LIST_COM, {}, 64));
  EXPECT_EQ(list->Output(), (Bytes{31, 0, 0, 0, 32, 0, 0, 0}));
  Win32File app;
  EXPECT_TRUE(app.Open(ComPath(32)));
  EXPECT_EQ(app.Now(app.Control(IOCTL_SERIAL_GET_BAUD_RATE, {}, 4))->OutputUlong(), 1200u);
}

}  // namespace
}  // namespace qelvcan::testing
