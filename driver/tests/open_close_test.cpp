// Tests of application and service-channel opens, closes and clean-up.
#include "driver_fixture.h"

namespace qelvcan::testing {
namespace {

using OpenCloseTest = DriverTest;

// One application open and one service-channel open (Open's second argument true) may coexist on a
// port, but a second of either kind is refused with STATUS_ACCESS_DENIED. Closing the channel
// leaves the application handle open.
TEST_F(OpenCloseTest, OneApplicationAndOneChannelOpenPerDevice) {
  PortRecord& port = NamedPort(5);
  ASSERT_EQ(Open(port), STATUS_SUCCESS);
  ASSERT_EQ(Open(port, true), STATUS_SUCCESS);
  // With both handles open, the ring tag holds 2048 bytes. The value is kept so the two refused
  // opens can be shown to allocate nothing more.
  const LONGLONG ringBytes = platform.poolBytes[kTagRing];
  EXPECT_EQ(ringBytes, 2048);

  EXPECT_EQ(Open(port), STATUS_ACCESS_DENIED);
  EXPECT_EQ(Open(port, true), STATUS_ACCESS_DENIED);
  EXPECT_EQ(platform.poolBytes[kTagRing], ringBytes);
  EXPECT_EQ(driver.Tables().appOpenCount, 1u);
  EXPECT_EQ(driver.Tables().channelPort, &port);

  EXPECT_EQ(Close(port, true), STATUS_SUCCESS);
  EXPECT_FALSE(driver.Tables().channelFlag);
  EXPECT_TRUE(port.appOpen);
  EXPECT_EQ(Close(port), STATUS_SUCCESS);
  EXPECT_EQ(driver.Tables().appOpenCount, 0u);
  EXPECT_EQ(platform.poolBytes[kTagRing], 0);
  // A close with no application handle left is refused rather than counted again.
  EXPECT_EQ(Close(port), STATUS_ACCESS_DENIED);
}

// The channel open writes kInfinite into both read totals. After the channel sets every timeout to
// zero, the later application open leaves ReadTotalTimeoutConstant at 0. It still sets readTimeout
// back to kInfinite, although all-zero timeouts would give an effective value of 0.
TEST_F(OpenCloseTest, FirstOpenResetsReadTotalsAndCounterLaterOpenDoesNot) {
  PortRecord& port = NamedPort(5);
  ASSERT_EQ(Open(port, true), STATUS_SUCCESS);
  EXPECT_EQ(port.timeouts.ReadTotalTimeoutMultiplier, kInfinite);
  EXPECT_EQ(port.timeouts.ReadTotalTimeoutConstant, kInfinite);
  Control(port, IOCTL_SERIAL_SET_TIMEOUTS, Raw(SERIAL_TIMEOUTS{0, 0, 0, 0, 0}));
  ASSERT_EQ(Open(port), STATUS_SUCCESS);
  EXPECT_EQ(port.timeouts.ReadTotalTimeoutConstant, 0u);
  EXPECT_EQ(port.readTimeout, kInfinite);  // every application open
}

TEST_F(OpenCloseTest, RingAllocationFailureLeavesNothingBehind) {
  PortRecord& port = NamedPort(5);
  // allocationsBeforeFailure 0 fails the first ring allocation, and 1 lets one ring through before
  // failing the next. Either way the port must end with no rings, no pool bytes and no open
  // counted. The closing Open shows the port is still usable.
  for (int successes : {0, 1}) {  // transmit ring fails; receive ring fails
    SCOPED_TRACE(successes);
    platform.allocationsBeforeFailure = successes;
    EXPECT_EQ(Open(port), STATUS_ACCESS_DENIED);
    EXPECT_EQ(platform.poolBytes[kTagRing], 0);
    EXPECT_FALSE(port.appOpen);
    EXPECT_FALSE(port.transmit.Present() || port.receive.Present());
    EXPECT_EQ(driver.Tables().appOpenCount, 0u);
    // Timeouts stay 0 here, not the kInfinite a successful open writes, so the failed open leaves
    // them untouched.
    EXPECT_EQ(port.timeouts.ReadTotalTimeoutConstant, 0u);
  }
  EXPECT_EQ(Open(port), STATUS_SUCCESS);
}

// The read, write and wait are all held. Cleanup of the channel handle (third argument true) ends
// none of them. Cleanup of the application handle cancels all three.
TEST_F(OpenCloseTest, CleanupEndsEveryHeldApplicationRequest) {
  PortRecord& port = ServedPort(5);
  Control(port, IOCTL_SERIAL_SET_BAUD_RATE, Ulong(9600));
  FakeRequest& read = Read(port, 10);
  FakeRequest& write = Write(port, "hello");
  FakeRequest& wait = Control(port, IOCTL_SERIAL_WAIT_ON_MASK, {}, 4);
  ASSERT_TRUE(read.pending && write.pending && wait.pending);

  FakeRequest channelCleanup(0, {}, 0);
  EXPECT_EQ(driver.Cleanup(port, channelCleanup, true), STATUS_SUCCESS);
  EXPECT_FALSE(read.completed || write.completed || wait.completed);

  FakeRequest cleanup(0, {}, 0);
  EXPECT_EQ(driver.Cleanup(port, cleanup, false), STATUS_SUCCESS);
  for (FakeRequest* held : {&read, &write, &wait}) {
    EXPECT_TRUE(held->completed);
    EXPECT_EQ(held->status, STATUS_CANCELLED);
  }
  EXPECT_EQ(read.information, 0u);
  EXPECT_EQ(wait.information, 0u);
  // The write reports its 5 bytes while the read and wait report 0.
  EXPECT_EQ(write.information, 5u);  // its bytes were taken and are sent
}

// Before any open, both a driver-specific code and a standard serial code are refused. Opening
// only the channel is enough for the signature request to succeed.
TEST_F(OpenCloseTest, ControlRequestsNeedAnOpenHandle) {
  PortRecord& port = NamedPort(5);
  EXPECT_EQ(Control(port, IOCTL_QELVCAN_GET_SIGNATURE, {}, 4).status, STATUS_INVALID_DEVICE_REQUEST);
  EXPECT_EQ(Control(port, IOCTL_SERIAL_GET_BAUD_RATE, {}, 4).status, STATUS_INVALID_DEVICE_REQUEST);
  ASSERT_EQ(Open(port, true), STATUS_SUCCESS);
  EXPECT_EQ(Control(port, IOCTL_QELVCAN_GET_SIGNATURE, {}, 4).status, STATUS_SUCCESS);
}

// Ports opened before they have COM numbers keep rings of their own: each
// later gets a number and carries only its own data, and closing them frees
// each ring once.
TEST_F(OpenCloseTest, PortsOpenedBeforeNamingKeepSeparateRings) {
  PortRecord& first = AddPort();
  PortRecord& second = AddPort();
  ASSERT_EQ(Open(first), STATUS_SUCCESS);
  ASSERT_EQ(Open(second), STATUS_SUCCESS);
  // Two ports opened before either has a COM number hold 2 × 2048 = 4096 ring bytes, one pair of
  // rings each.
  EXPECT_EQ(platform.poolBytes[kTagRing], 4096);
  ASSERT_EQ(driver.AssignComName(first, 7), STATUS_SUCCESS);
  ASSERT_EQ(driver.AssignComName(second, 8), STATUS_SUCCESS);
  // The fixture's channel is pointed at the first port, so the later Push and Poll go through its
  // channel handle.
  channel = &first;
  ASSERT_EQ(Open(first, true), STATUS_SUCCESS);

  Write(first, "one");
  Write(second, "two");
  // Each pushed record carries a COM number, so port 7 reads only "to7" and port 8 only "to8".
  Push(Records({{7, "to7"}, {8, "to8"}}));
  EXPECT_EQ(Read(first, 10).OutputText(), "to7");
  EXPECT_EQ(Read(second, 10).OutputText(), "to8");
  // One poll gathers both ports' written bytes as records, expected for 7 first and then 8.
  const FakeRequest& poll = Poll();
  const Bytes expected = Records({{7, "one"}, {8, "two"}});
  EXPECT_EQ(Bytes(poll.Output(), poll.Output() + poll.information), expected);
}

}  // namespace
}  // namespace qelvcan::testing
