// Order of completions when one request ends others: the held requests it
// released complete first, in the order they were released, then the request
// itself; a new wait mask is the one exception and completes before the wait
// it ends (serial_control_test).
#include "driver_fixture.h"

namespace qelvcan::testing {
namespace {

using CompletionOrderTest = DriverTest;

void ExpectBefore(const FakeRequest& released, const FakeRequest& releaser) {
  ASSERT_TRUE(released.completed && releaser.completed);
  EXPECT_LT(released.order, releaser.order);
}

TEST_F(CompletionOrderTest, NewerReadAndWriteCompleteAfterTheOnesTheyCancel) {
  PortRecord& port = ServedPort(5);
  FakeRequest& olderRead = Read(port, 10);
  Control(port, IOCTL_SERIAL_SET_TIMEOUTS, Raw(SERIAL_TIMEOUTS{kInfinite, 0, 0, 0, 0}));
  FakeRequest& newerRead = Read(port, 10);  // returns at once: reads no longer wait
  ExpectBefore(olderRead, newerRead);

  Control(port, IOCTL_SERIAL_SET_BAUD_RATE, Ulong(9600));
  FakeRequest& olderWrite = Write(port, "abc");
  Control(port, IOCTL_SERIAL_PURGE, Ulong(SERIAL_PURGE_TXCLEAR));
  FakeRequest& newerWrite = Write(port, "");  // nothing waits to go: completes at once
  ExpectBefore(olderWrite, newerWrite);
}

TEST_F(CompletionOrderTest, PushCompletesTheReadThenTheWaitThenItself) {
  PortRecord& port = ServedPort(5);
  Control(port, IOCTL_SERIAL_SET_WAIT_MASK, Ulong(EV_RXCHAR));
  FakeRequest& wait = Control(port, IOCTL_SERIAL_WAIT_ON_MASK, {}, 4);
  FakeRequest& read = Read(port, 10);
  FakeRequest& push = Push(Records({{5, "hi"}}));
  ExpectBefore(read, wait);
  ExpectBefore(wait, push);
}

TEST_F(CompletionOrderTest, PurgeAndPollCompleteAfterWhatTheyEnd) {
  PortRecord& port = ServedPort(5);
  FakeRequest& read = Read(port, 10);
  FakeRequest& purge = Control(port, IOCTL_SERIAL_PURGE, Ulong(SERIAL_PURGE_RXABORT));
  ExpectBefore(read, purge);

  Control(port, IOCTL_SERIAL_SET_TIMEOUTS, Raw(SERIAL_TIMEOUTS{0, 0, 100, 0, 0}));
  Control(port, IOCTL_SERIAL_SET_BAUD_RATE, Ulong(9600));
  FakeRequest& timedRead = Read(port, 10);
  FakeRequest& pacedWrite = Write(port, "x");
  SetTicksMs(1000);
  FakeRequest& poll = Poll();
  ExpectBefore(timedRead, pacedWrite);
  ExpectBefore(pacedWrite, poll);
}

TEST_F(CompletionOrderTest, CleanupCompletesAfterTheRequestsItCancels) {
  PortRecord& port = ServedPort(5);
  Control(port, IOCTL_SERIAL_SET_BAUD_RATE, Ulong(9600));
  FakeRequest& wait = Control(port, IOCTL_SERIAL_WAIT_ON_MASK, {}, 4);
  FakeRequest& read = Read(port, 10);
  FakeRequest& write = Write(port, "hello");
  FakeRequest cleanup(0, {}, 0);
  driver.Cleanup(port, cleanup, false);
  ExpectBefore(wait, read);
  ExpectBefore(read, write);
  ExpectBefore(write, cleanup);
}

}  // namespace
}  // namespace qelvcan::testing
