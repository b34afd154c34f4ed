// Plug and Play through the bus enumerator and the test hooks: nodes reach
// AddDevice and start, interfaces are enumerated in a stable order, removal
// reaches the driver and leaves no pool behind, the plug-in request refuses
// malformed records and the n-th request when told to.
#include <cstring>
#include <thread>

#include "busenum/busenum.h"
#include "test_machine.h"

namespace {

using substrate_testing::DeviceNodes;
using substrate_testing::PoolUsageOfTag;

// The fixed part of the instance names that these tests expect. The serial number follows it as
// two digits, so serial 7 ends in "&07".
constexpr const char* kInstancePrefix = "1&2d6e8a1&0&";

BUSENUM_PLUGIN_HARDWARE Record(ULONG serial) {
  BUSENUM_PLUGIN_HARDWARE record{};
  // 8 is the Size the enumerator accepts; the test of malformed records shows that another value
  // is refused.
  record.Size = 8;
  record.SerialNo = serial;
  const char16_t id[] = u"Vidurir\\qelvcan";
  // sizeof id includes the terminator, and record{} zeroes the rest of HardwareIDs, so the list
  // ends with an empty string.
  std::memcpy(record.HardwareIDs, id, sizeof id);
  return record;
}

class BusEnumeratorTest : public FreshDevices {
 protected:
  // Binds the enumerator's child hardware id to the test driver, so plugged-in children load it.
  // The test then opens the one bus enumerator interface.
  void SetUp() override {
    substrate_testing::RegisterDriver(test_driver::kService, test_driver::DriverEntry);
    substrate_testing::BindService("Vidurir\\qelvcan", test_driver::kService);
    const auto paths = InterfacePaths(GUID_BUSENUM_INTERFACE_CLASS);
    ASSERT_EQ(paths.size(), 1u);
    bus_ = CreateFileA(paths[0].c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       0, nullptr);
    ASSERT_NE(bus_, INVALID_HANDLE_VALUE);
  }
  // The bus handle is closed before the devices are taken away.
  void TearDown() override {
    CloseHandle(bus_);
    FreshDevices::TearDown();
  }

  // The record is a copy and serves as both the input and the output buffer. length can be made
  // shorter than the record to test refusal.
  BOOL PlugIn(BUSENUM_PLUGIN_HARDWARE record, DWORD length = sizeof(BUSENUM_PLUGIN_HARDWARE)) {
    DWORD returned = 0;
    return DeviceIoControl(bus_, IOCTL_BUSENUM_PLUGIN_HARDWARE, &record, length, &record,
                           sizeof record, &returned, nullptr);
  }

  HANDLE bus_ = INVALID_HANDLE_VALUE;
};

class PlugAndPlayTest : public FreshDevices {};

}  // namespace

TEST_F(BusEnumeratorTest, PlugInMakesANodeThatReachesAddDeviceAndStart) {
  ASSERT_TRUE(PlugIn(Record(7)));
  const auto nodes = DeviceNodes();
  EXPECT_EQ(nodes.back(), std::string("Vidurir\\qelvcan\\") + kInstancePrefix + "07");
  const auto log = test_driver::Log();
  EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()),
            (std::vector<std::string>{"add", "pnp:0"}));
  ASSERT_EQ(InterfacePaths(test_driver::kInterfaceClass).size(), 1u);
  EXPECT_FALSE(PlugIn(Record(7)));  // that serial number exists
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(BusEnumeratorTest, MalformedRecordsAreRefused) {
  BUSENUM_PLUGIN_HARDWARE bad_size = Record(1);
  bad_size.Size = 42;
  BUSENUM_PLUGIN_HARDWARE unterminated = Record(2);
  std::memset(unterminated.HardwareIDs, 'A', sizeof unterminated.HardwareIDs);
  BUSENUM_PLUGIN_HARDWARE empty_id = Record(3);
  std::memset(empty_id.HardwareIDs, 0, sizeof empty_id.HardwareIDs);
  for (const auto& record : {bad_size, unterminated, empty_id}) {
    EXPECT_FALSE(PlugIn(record));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  // A length of 6 bytes is shorter than the record, so the request is refused.
  EXPECT_FALSE(PlugIn(Record(4), 6));
  EXPECT_EQ(DeviceNodes().size(), 1u);  // the bus enumerator's own node only
}

TEST_F(BusEnumeratorTest, RefusesTheNthRequest) {
  // Counting starts at this call, so only the second plug-in fails, while the first and third make
  // nodes.
  BusenumRefuseRequest(2);
  EXPECT_TRUE(PlugIn(Record(1)));
  EXPECT_FALSE(PlugIn(Record(2)));
  EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
  EXPECT_TRUE(PlugIn(Record(3)));
  EXPECT_EQ(InterfacePaths(test_driver::kInterfaceClass).size(), 2u);
}

TEST_F(BusEnumeratorTest, RemovalReachesTheDriverAndLeavesNoPool) {
  // Taken as a baseline, because other nodes may already hold string blocks of this tag.
  const auto names_before = PoolUsageOfTag(PoolTagFromText("Strg")).blocks;
  ASSERT_TRUE(PlugIn(Record(5)));
  // The one kTag block is the scratch block that AddDevice allocated.
  EXPECT_EQ(PoolUsageOfTag(test_driver::kTag).blocks, 1u);
  EXPECT_EQ(substrate_testing::RemoveDeviceNode("Vidurir\\qelvcan", 5, false), STATUS_SUCCESS);
  const auto log = test_driver::Log();
  // "pnp:1" is the query for removal and "pnp:2" is the removal itself, which Remove logs as
  // "remove" after forwarding.
  EXPECT_EQ(std::vector<std::string>(log.end() - 3, log.end()),
            (std::vector<std::string>{"pnp:1", "pnp:2", "remove"}));
  EXPECT_TRUE(InterfacePaths(test_driver::kInterfaceClass).empty());
  EXPECT_EQ(PoolUsageOfTag(test_driver::kTag).blocks, 0u);
  EXPECT_EQ(PoolUsageOfTag(PoolTagFromText("Strg")).blocks, names_before);
  // Reusing the serial works only because the removed node's entry is gone.
  EXPECT_TRUE(PlugIn(Record(5)));  // the serial number is free again
}

TEST_F(PlugAndPlayTest, InterfacesEnumerateInRegistrationOrder) {
  test_driver::Install();
  // Nodes are added out of serial order, to show that enumeration follows the order in which they
  // were added.
  for (ULONG serial : {3u, 1u, 2u}) {
    ASSERT_EQ(substrate_testing::AddRootDeviceNode(test_driver::kHardwareId, serial),
              STATUS_SUCCESS);
  }
  auto paths = InterfacePaths(test_driver::kInterfaceClass);
  ASSERT_EQ(paths.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    // "312"[i] picks the serial of the i-th node added, so paths[0] must end its instance with
    // "&03".
    const std::string instance = std::string(kInstancePrefix) + "0" + "312"[i];
    EXPECT_EQ(paths[i], "\\\\?\\Test#loopback#" + instance +
                            "#{5c3f8a10-2b4e-4c7d-9e61-0a1b2c3d4e5f}");
  }
  // Removing the middle node keeps the others in their order: serial 3, then serial 2.
  substrate_testing::RemoveDeviceNode(test_driver::kHardwareId, 1, false);
  paths = InterfacePaths(test_driver::kInterfaceClass);
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_NE(paths[0].find("&03#"), std::string::npos);
  EXPECT_NE(paths[1].find("&02#"), std::string::npos);
}

TEST_F(PlugAndPlayTest, SurpriseRemovalWaitsForTheLastClose) {
  test_driver::Install();
  ASSERT_EQ(substrate_testing::AddRootDeviceNode(test_driver::kHardwareId, 1), STATUS_SUCCESS);
  const auto path = InterfacePaths(test_driver::kInterfaceClass).at(0);
  HANDLE device =
      CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  // An open handle makes an ordinary removal fail. Passing true forces a surprise removal instead.
  EXPECT_EQ(substrate_testing::RemoveDeviceNode(test_driver::kHardwareId, 1, false),
            STATUS_ACCESS_DENIED);
  EXPECT_EQ(substrate_testing::RemoveDeviceNode(test_driver::kHardwareId, 1, true),
            STATUS_SUCCESS);
  EXPECT_EQ(test_driver::Log().back(), "pnp:23");  // IRP_MN_SURPRISE_REMOVAL
  CloseHandle(device);
  // The final removal comes after the last close and is finished once the substrate is idle, so
  // the scratch block is freed by then.
  substrate_testing::WaitForIdle();
  EXPECT_EQ(test_driver::Log().back(), "remove");
  EXPECT_EQ(substrate_testing::PoolUsageOfTag(test_driver::kTag).blocks, 0u);
}

TEST_F(PlugAndPlayTest, StopAndCancelRequestsReachTheDriver) {
  test_driver::Install();
  ASSERT_EQ(substrate_testing::AddRootDeviceNode(test_driver::kHardwareId, 1), STATUS_SUCCESS);
  // Each request is forwarded by DispatchPnp and must be logged with its own minor number.
  for (UCHAR minor : {IRP_MN_QUERY_STOP_DEVICE, IRP_MN_CANCEL_STOP_DEVICE, IRP_MN_STOP_DEVICE}) {
    EXPECT_EQ(substrate_testing::SendPnpRequest(test_driver::kHardwareId, 1, minor),
              STATUS_SUCCESS);
    EXPECT_EQ(test_driver::Log().back(), "pnp:" + std::to_string(minor));
  }
}

TEST_F(PlugAndPlayTest, InjectedAllocationFailureFailsAddDeviceCleanly) {
  test_driver::Install();
  substrate_testing::StartMachine();
  // Makes every kTag allocation fail, so AddDevice fails at its scratch allocation and its status
  // reaches AddRootDeviceNode.
  substrate_testing::FailAllocationsOfTag(test_driver::kTag, true);
  EXPECT_EQ(substrate_testing::AddRootDeviceNode(test_driver::kHardwareId, 1),
            STATUS_INSUFFICIENT_RESOURCES);
  substrate_testing::ClearAllocationFaults();
  EXPECT_TRUE(InterfacePaths(test_driver::kInterfaceClass).empty());
  // Adding serial 1 again succeeds, which shows that the failed add left no node behind.
  EXPECT_EQ(substrate_testing::AddRootDeviceNode(test_driver::kHardwareId, 1), STATUS_SUCCESS);
}
