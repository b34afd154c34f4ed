// The port device in its node's stack, hosted in the kernel substrate: the
// lower device refusing the start or the attach, power requests passed to
// the bus, and the device slot table full.
#include "common/qelvcan_ioctl.h"
#include "fresh_devices.h"
#include "hosted_port.h"
#include "substrate/ntstatus.h"
#include "substrate/substrate_testing.h"

namespace qelvcan::testing {
namespace {

namespace st = substrate_testing;

class HostedDeviceStackTest : public FreshDevices {};

constexpr const char* kHardwareId = "Vidurir\\qelvcan";
constexpr ULONG kTagRing = 0x206B6444;  // "Ddk "

// The driver's view of its devices, through the first port's channel.
ULONG DeviceCount() {
  const auto ports = InterfacePaths(kComPortInterface);
  if (ports.empty()) return 0;
  Win32File channel;
  if (!channel.Open(ports.front() + "\\256")) return 0;
  return channel.Now(channel.Control(IOCTL_QELVCAN_GET_DEVICE_COUNT, {}, 4))->OutputUlong();
}

struct StackFault {
  const char* name;
  void (*set)(bool on);
  NTSTATUS expected;
};

// A node whose stack cannot be built or started fails as a whole: its
// status reaches the caller, the driver holds no device, pool block or
// interface for it, and the next node is made normally.
TEST_F(HostedDeviceStackTest, RefusedAttachOrStartLeavesNothing) {
  const StackFault faults[] = {
      {"attach", [](bool on) { st::FailAttachments(on); }, STATUS_UNSUCCESSFUL},
      {"start",
       [](bool on) { st::FailRootStarts(on ? STATUS_DEVICE_NOT_READY : STATUS_SUCCESS); },
       STATUS_DEVICE_NOT_READY},
  };
  ASSERT_EQ(st::AddRootDeviceNode(kHardwareId, 1), STATUS_SUCCESS);
  const auto pool = st::PoolUsageOfTag(kTagRing);
  ULONG serial = 10;
  for (const auto& fault : faults) {
    SCOPED_TRACE(fault.name);
    fault.set(true);
    EXPECT_EQ(st::AddRootDeviceNode(kHardwareId, ++serial), fault.expected);
    fault.set(false);
    st::WaitForIdle();
    EXPECT_EQ(st::PoolUsageOfTag(kTagRing).blocks, pool.blocks);
    EXPECT_EQ(InterfacePaths(kComPortInterface).size(), 1u);
    EXPECT_EQ(DeviceCount(), 1u);
  }
  EXPECT_EQ(st::AddRootDeviceNode(kHardwareId, ++serial), STATUS_SUCCESS);
  EXPECT_EQ(DeviceCount(), 2u);
}

TEST_F(HostedDeviceStackTest, PowerRequestsReachTheBus) {
  ASSERT_EQ(st::AddRootDeviceNode(kHardwareId, 1), STATUS_SUCCESS);
  const ULONG before = st::RootPowerRequests();
  for (UCHAR minor : {UCHAR{0x02}, UCHAR{0x03}}) {  // IRP_MN_SET_POWER, IRP_MN_QUERY_POWER
    EXPECT_EQ(st::SendPowerRequest(kHardwareId, 1, minor), STATUS_SUCCESS);
  }
  EXPECT_EQ(st::RootPowerRequests(), before + 2);
}

}  // namespace
}  // namespace qelvcan::testing
