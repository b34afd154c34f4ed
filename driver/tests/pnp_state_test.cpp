// Tests of the Plug and Play states a port device records and of its device
// slots, with the driver linked into the test and registered with the
// substrate directly, so that its device extensions and tables can be read.
#include <gtest/gtest.h>

#include <vector>

#include "../host/host_driver.h"
#include "../host/port_extension.h"
#include "fresh_devices.h"
#include "substrate/ntstatus.h"
#include "substrate/substrate_testing.h"

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath);

namespace qelvcan::host {
namespace {

namespace st = substrate_testing;

PDRIVER_OBJECT loadedDriver = nullptr;

NTSTATUS RecordingEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
  loadedDriver = driver;
  return DriverEntry(driver, registryPath);
}

class PnpStateTest : public FreshDevices {};

TEST_F(PnpStateTest, RequestsMoveTheStateAndCancelsRestoreIt) {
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

// With all 2048 device slots taken by real nodes AddDevice refuses the next
// node and leaves no device or pool block behind; a slot given back is used
// again.
TEST_F(PnpStateTest, AddDeviceWithEverySlotTakenRefusesTheNode) {
  constexpr ULONG kTagRing = 0x206B6444;  // "Ddk "
  st::RegisterDriver("qelvcan", RecordingEntry);
  for (ULONG serial = 1; serial <= kMaxDevices; ++serial) {
    ASSERT_EQ(st::AddRootDeviceNode("Vidurir\\qelvcan", serial), STATUS_SUCCESS) << serial;
  }
  Driver& driver = TheDriver();
  EXPECT_EQ(driver.FindFreeSlot(), kNoSlot);
  const auto pool = st::PoolUsageOfTag(kTagRing);
  const auto nodes = st::DeviceNodes().size();
  EXPECT_EQ(st::AddRootDeviceNode("Vidurir\\qelvcan", kMaxDevices + 1),
            STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_EQ(st::PoolUsageOfTag(kTagRing).blocks, pool.blocks);
  EXPECT_EQ(st::DeviceNodes().size(), nodes);

  ASSERT_EQ(st::RemoveDeviceNode("Vidurir\\qelvcan", 701, false), STATUS_SUCCESS);
  EXPECT_NE(driver.FindFreeSlot(), kNoSlot);
  ASSERT_EQ(st::AddRootDeviceNode("Vidurir\\qelvcan", kMaxDevices + 2), STATUS_SUCCESS);
  EXPECT_EQ(driver.FindFreeSlot(), kNoSlot);  // the new device took the slot given back
}

}  // namespace
}  // namespace qelvcan::host
