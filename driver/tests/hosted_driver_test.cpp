// Tests of qelvcan hosted in the kernel substrate: device nodes made for
// "Vidurir\qelvcan" become port devices, COM names reach the object
// namespace and SERIALCOMM, and the data path works through real IRPs.
#include <map>

#include "common/qelvcan_ioctl.h"
#include "common/serial_ioctl.h"
#include "hosted_port.h"
#include "kernel/ntstatus.h"
#include "kernel/substrate_testing.h"
#include "win32/errors.h"
#include "win32/registry.h"

namespace qelvcan::testing {
namespace {

namespace st = substrate_testing;

constexpr const char* kHardwareId = "Vidurir\\qelvcan";
constexpr ULONG kTagRing = 0x206B6444;     // "Ddk "
constexpr ULONG kTagLink = 0x53796D4C;     // "LmyS"
constexpr ULONG kTagComName = 0x4E616D65;  // "emaN"

Bytes Ulong(ULONG value) {
  Bytes bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

ULONG UlongAt(const Bytes& bytes, size_t offset = 0) {
  ULONG value = 0;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

Bytes Record(USHORT com, const std::string& data) {
  Bytes record(QELVCAN_PORT_DATA_HEADER + data.size());
  WritePortDataHeader(record.data(), com, static_cast<ULONG>(data.size()));
  std::copy(data.begin(), data.end(), record.begin() + QELVCAN_PORT_DATA_HEADER);
  return record;
}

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

class HostedDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    st::UseManualClock(10'000);  // one tick per millisecond
    for (ULONG serial = 1; serial <= 3; ++serial) {
      ASSERT_EQ(st::AddRootDeviceNode(kHardwareId, serial), STATUS_SUCCESS);
    }
    OpenChannel();
  }
  void OpenChannel() {
    const auto interfaces = ComPortInterfaces();
    ASSERT_FALSE(interfaces.empty());
    ASSERT_EQ(channel.Open(interfaces.front() + "\\256"), STATUS_SUCCESS);
    ASSERT_EQ(UlongAt(channel.Now(channel.Control(IOCTL_QELVCAN_GET_SIGNATURE, {}, 4))->output),
              QELVCAN_SIGNATURE);
  }
  LONG Assign(ULONG com) {
    return channel.Now(channel.Control(IOCTL_QELVCAN_ASSIGN_COM, Ulong(com)))->status;
  }
  ULONG DeviceCount() {
    return UlongAt(channel.Now(channel.Control(IOCTL_QELVCAN_GET_DEVICE_COUNT, {}, 4))->output);
  }
  Bytes Poll() { return channel.Now(channel.Control(IOCTL_QELVCAN_POLL, {}, 4096))->output; }

  HostedFile channel;
};

TEST_F(HostedDriverTest, ComNamesReachTheNamespaceAndSerialComm) {
  EXPECT_EQ(DeviceCount(), 3u);
  ASSERT_EQ(Assign(12), STATUS_SUCCESS);
  ASSERT_EQ(Assign(3), STATUS_SUCCESS);
  EXPECT_EQ(SerialComm(), (std::map<std::string, std::string>{{"\\Device\\Qelvcan0", "COM12"},
                                                              {"\\Device\\Qelvcan1", "COM3"}}));
  {
    HostedFile app;
    EXPECT_EQ(app.Open("\\\\.\\COM12"), STATUS_SUCCESS);
    HostedFile second;
    EXPECT_EQ(second.Open("\\\\.\\COM12"), STATUS_ACCESS_DENIED);
  }
  EXPECT_EQ(channel.Now(channel.Control(IOCTL_QELVCAN_REMOVE_ALL_COM))->status, STATUS_SUCCESS);
  EXPECT_TRUE(SerialComm().empty());
  HostedFile gone;
  EXPECT_NE(gone.Open("\\\\.\\COM12"), STATUS_SUCCESS);
  ASSERT_EQ(Assign(3), STATUS_SUCCESS);
  EXPECT_EQ(SerialComm(), (std::map<std::string, std::string>{{"\\Device\\Qelvcan0", "COM3"}}));
}

TEST_F(HostedDriverTest, WriteIsPacedByPollAndPushReachesTheReader) {
  ASSERT_EQ(Assign(5), STATUS_SUCCESS);
  HostedFile app;
  ASSERT_EQ(app.Open("\\\\.\\COM5"), STATUS_SUCCESS);
  app.Now(app.Control(IOCTL_SERIAL_SET_BAUD_RATE, Ulong(9600)));
  const std::string data(100, 'w');
  CompletionPtr write = app.Write(data);
  EXPECT_FALSE(write->Done());
  EXPECT_EQ(Poll(), Record(5, data));
  st::AdvanceTicks(104);
  Poll();
  EXPECT_FALSE(write->Done());
  st::AdvanceTicks(1);
  Poll();
  write->Wait();
  EXPECT_EQ(write->status, STATUS_SUCCESS);
  EXPECT_EQ(write->information, 100u);

  CompletionPtr read = app.Read(16);
  EXPECT_FALSE(read->Done());
  EXPECT_EQ(channel.Now(channel.Control(IOCTL_QELVCAN_PUSH_RX, Record(5, "hi")))->status,
            STATUS_SUCCESS);
  read->Wait();
  EXPECT_EQ(std::string(read->output.begin(), read->output.end()), "hi");
}

TEST_F(HostedDriverTest, RestartResetsSerialValues) {
  ASSERT_EQ(Assign(5), STATUS_SUCCESS);
  HostedFile app;
  ASSERT_EQ(app.Open("\\\\.\\COM5"), STATUS_SUCCESS);
  app.Now(app.Control(IOCTL_SERIAL_SET_BAUD_RATE, Ulong(9600)));
  EXPECT_EQ(st::SendPnpRequest(kHardwareId, 1, 0x04 /* stop */), STATUS_SUCCESS);
  EXPECT_EQ(st::SendPnpRequest(kHardwareId, 1, 0x06 /* cancel stop */), STATUS_SUCCESS);
  EXPECT_EQ(UlongAt(app.Now(app.Control(IOCTL_SERIAL_GET_BAUD_RATE, {}, 4))->output), 9600u);
  EXPECT_EQ(st::SendPnpRequest(kHardwareId, 1, 0x00 /* start */), STATUS_SUCCESS);
  EXPECT_EQ(UlongAt(app.Now(app.Control(IOCTL_SERIAL_GET_BAUD_RATE, {}, 4))->output), 1200u);
}

TEST_F(HostedDriverTest, RemovalFreesEverythingAndSlotsAreReused) {
  ASSERT_EQ(Assign(7), STATUS_SUCCESS);
  ASSERT_EQ(Assign(8), STATUS_SUCCESS);
  ASSERT_EQ(st::RemoveDeviceNode(kHardwareId, 2, false), STATUS_SUCCESS);
  st::WaitForIdle();
  EXPECT_EQ(DeviceCount(), 2u);
  EXPECT_EQ(SerialComm(), (std::map<std::string, std::string>{{"\\Device\\Qelvcan0", "COM7"}}));
  ASSERT_EQ(st::AddRootDeviceNode(kHardwareId, 4), STATUS_SUCCESS);
  ASSERT_EQ(Assign(9), STATUS_SUCCESS);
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

  ASSERT_EQ(Assign(5), STATUS_SUCCESS);
  st::FailAllocationsOfTag(kTagRing, true);
  HostedFile app;
  EXPECT_EQ(app.Open("\\\\.\\COM5"), STATUS_ACCESS_DENIED);
  st::FailAllocationsOfTag(kTagRing, false);
  EXPECT_EQ(st::PoolUsageOfTag(kTagRing).blocks, before.blocks);
  EXPECT_EQ(app.Open("\\\\.\\COM5"), STATUS_SUCCESS);
}

}  // namespace
}  // namespace qelvcan::testing
