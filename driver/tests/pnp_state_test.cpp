// Tests of the Plug and Play states a port device records and of its device
// slots, with the driver linked into the test and registered with the
// substrate directly, so that its device extensions and tables can be read.
#include <gtest/gtest.h>

#include <vector>

#include "../host/host_driver.h"
#include "../host/port_extension.h"
#include "kernel/ntstatus.h"
#include "kernel/substrate_testing.h"

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath);

namespace qelvcan::host {
namespace {

namespace st = substrate_testing;

PDRIVER_OBJECT loadedDriver = nullptr;

NTSTATUS RecordingEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
  loadedDriver = driver;
  return DriverEntry(driver, registryPath);
}

TEST(PnpStateTest, RequestsMoveTheStateAndCancelsRestoreIt) {
  st::RegisterDriver("qelvcan", RecordingEntry);
  ASSERT_EQ(st::AddRootDeviceNode("Vidurir\\qelvcan", 1), STATUS_SUCCESS);
  ASSERT_NE(loadedDriver, nullptr);
  const PortExtension& port = Extension(loadedDriver->DeviceObject);
  EXPECT_EQ(port.pnpState, kStarted);
  EXPECT_EQ(port.previousPnpState, kNeverStarted);

  struct Step {
    UCHAR minor;
    ULONG state;
  };
  const Step steps[] = {
      {IRP_MN_STOP_DEVICE, kStopped},         {IRP_MN_CANCEL_STOP_DEVICE, kStarted},
      {IRP_MN_CANCEL_STOP_DEVICE, kStarted},  {IRP_MN_QUERY_STOP_DEVICE, kStopped},
      {IRP_MN_START_DEVICE, kStarted},        {IRP_MN_QUERY_REMOVE_DEVICE, kRemovePending},
      {IRP_MN_CANCEL_REMOVE_DEVICE, kStarted}, {IRP_MN_SURPRISE_REMOVAL, kSurpriseRemoved},
      {IRP_MN_CANCEL_REMOVE_DEVICE, kSurpriseRemoved},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(st::SendPnpRequest("Vidurir\\qelvcan", 1, step.minor), STATUS_SUCCESS);
    EXPECT_EQ(port.pnpState, step.state) << "minor " << int{step.minor};
  }
}

// With all 2048 device slots taken AddDevice refuses the next node and
// leaves no device or pool block behind; a slot given back is used again.
// The slots are taken by stand-in records: 2048 real nodes would spend the
// test's time writing their instance keys.
TEST(PnpStateTest, AddDeviceWithEverySlotTakenRefusesTheNode) {
  constexpr ULONG kTagRing = 0x206B6444;  // "Ddk "
  st::RegisterDriver("qelvcan", RecordingEntry);
  ASSERT_EQ(st::AddRootDeviceNode("Vidurir\\qelvcan", 1), STATUS_SUCCESS);
  Driver& driver = TheDriver();
  std::vector<PortRecord> standIns(kMaxDevices);
  for (ULONG slot = 1; slot < kMaxDevices; ++slot) {
    ASSERT_EQ(driver.FindFreeSlot(), slot);
    driver.EnterSlot(standIns[slot], slot);
  }
  const auto pool = st::PoolUsageOfTag(kTagRing);
  EXPECT_EQ(st::AddRootDeviceNode("Vidurir\\qelvcan", 2), STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_EQ(st::PoolUsageOfTag(kTagRing).blocks, pool.blocks);
  EXPECT_EQ(st::DeviceNodes().size(), 2u);  // the enumerator's node and the first port

  driver.ReleaseSlot(standIns[700]);
  ASSERT_EQ(st::AddRootDeviceNode("Vidurir\\qelvcan", 3), STATUS_SUCCESS);
  EXPECT_EQ(driver.FindFreeSlot(), kNoSlot);  // the new device took slot 700
  for (ULONG slot = 1; slot < kMaxDevices; ++slot) {
    if (slot != 700) driver.ReleaseSlot(standIns[slot]);
  }
}

}  // namespace
}  // namespace qelvcan::host
