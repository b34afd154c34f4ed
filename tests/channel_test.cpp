// How the bridge finds and keeps its service channel: a COM port of another
// driver listed first is skipped, a failed interface detail leaves the
// channel closed (and never writes past the detail buffer), a failed count
// request reopens the channel once, and a poll the driver holds past its
// time limit is cancelled while the port thread carries on.
#include <testing/e2e_machine.h>

#include <common/qelvcan_ioctl.h>

#include "device_api_faults.h"
#include "substrate/substrate_testing.h"
#include "stand_ins/stand_in_drivers.h"

namespace e2e {
namespace {

namespace faults = device_api_faults;

using Channel = Machine;

bool PortDeviceExists() {
  for (const std::string& node : substrate_testing::DeviceNodes()) {
    if (node.rfind("Vidurir\\qelvcan\\", 0) == 0) {
      return true;
    }
  }
  return false;
}

TEST_F(Channel, ForeignComPortListedBeforeTheDriversIsSkipped) {
  stand_ins::InstallForeignSerialPort();
  InstallDevices(1);
  EXPECT_EQ(stand_ins::ForeignSerialOpens().front(), "\\256");
  for (ULONG code : stand_ins::ForeignSerialRequests()) {
    EXPECT_EQ(code, IOCTL_QELVCAN_GET_SIGNATURE);  // probed, never used
  }
  EXPECT_EQ(InstallPorts({5}), std::vector<DWORD>{5});
}

TEST_F(Channel, FailedInterfaceDetailLeavesTheChannelClosed) {
  ASSERT_EQ(QInstallDriver(1, 1), 1);
  ASSERT_TRUE(Eventually(PortDeviceExists));
  for (auto fault : {faults::DetailFault::kSizeUnknown, faults::DetailFault::kFails}) {
    faults::SetDetailFault(fault);
    EXPECT_EQ(QGetInsDriverCount(), 0);
    EXPECT_GE(faults::SmallestDetailBuffer(), sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A));
  }
  faults::SetDetailFault(faults::DetailFault::kNone);
  EXPECT_EQ(QGetInsDriverCount(), 1);
}

TEST_F(Channel, FailedCountRequestReopensTheChannelOnce) {
  InstallDevices(2);
  const int opens = faults::OpensPassed();
  faults::FailControls(IOCTL_QELVCAN_GET_DEVICE_COUNT, 1);
  EXPECT_EQ(QGetInsDriverCount(), 2);
  EXPECT_EQ(faults::OpensPassed() - opens, 2);  // the probe, then the channel
  faults::FailControls(IOCTL_QELVCAN_GET_DEVICE_COUNT, 2);
  EXPECT_EQ(QGetInsDriverCount(), 0);
  EXPECT_EQ(QGetInsDriverCount(), 2);  // the reopened channel serves
}

// The only channel holds every poll: each runs out after 1000 ms, is
// cancelled (the driver's cancel routine ends it) and the port thread polls
// again; stopping the service still ends the thread in time.
TEST_F(Channel, PollHeldPastItsTimeLimitIsCancelledAndThePortThreadCarriesOn) {
  stand_ins::InstallStallingChannel();
  ASSERT_EQ(QGetInsDriverCount(), 1);
  ASSERT_EQ(QStartVCom(kFirstParam, kSendInterval, kVComSendCount), 1);
  EXPECT_TRUE(Eventually([] { return stand_ins::StallingChannelPolls() >= 2; }));
  EXPECT_GE(stand_ins::StallingChannelCancels(), 1);
  EXPECT_EQ(QStopVCom(), 1);
  EXPECT_EQ(stand_ins::StallingChannelCancels(), stand_ins::StallingChannelPolls());
}

}  // namespace
}  // namespace e2e
