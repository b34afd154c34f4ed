// Tests of the Plug and Play states a port device records, with the driver
// linked into the test and registered with the substrate directly, so that
// its device extensions can be read.
#include <gtest/gtest.h>

#include "../host/port_extension.h"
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

}  // namespace
}  // namespace qelvcan::host
