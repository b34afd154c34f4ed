// Tests of application reads and writes: write pacing by baud rate, line-end
// states, read time-outs, rings that overflow. Time is a manual clock of
// 1 ms ticks; POLL is the only place where time-based completions happen.
#include "driver_fixture.h"

namespace qelvcan::testing {
namespace {

using DataPathTest = DriverTest;

Bytes PolledBytes(const FakeRequest& poll) {
  return Bytes(poll.Output(), poll.Output() + poll.information);
}

TEST_F(DataPathTest, HundredByteWriteAt9600BaudCompletesAfter104Ms) {
  PortRecord& port = ServedPort(5);
  Control(port, IOCTL_SERIAL_SET_BAUD_RATE, Ulong(9600));
  SetTicksMs(10);
  const std::string data(100, 'x');
  FakeRequest& write = Write(port, data);
  ASSERT_TRUE(write.pending);
  EXPECT_EQ(port.writeInterval, 1'041'600u);

  EXPECT_EQ(PolledBytes(Poll()), Records({{5, data}}));  // bytes leave at once
  SetTicksMs(10 + 104);  // 1,040,000 x 100 ns: not yet
  Poll();
  EXPECT_FALSE(write.completed);
  SetTicksMs(10 + 105);
  Poll();
  ASSERT_TRUE(write.completed);
  EXPECT_EQ(write.status, STATUS_SUCCESS);
  EXPECT_EQ(write.information, 100u);
  EXPECT_EQ(port.writeInterval, 10'000'000u);  // pacing back to one second
  EXPECT_EQ(port.writeStart, 115);
}

// The first write's bytes are taken, so its cancellation reports them.
TEST_F(DataPathTest, SecondWriteCancelsTheFirstWhoseBytesAreStillSent) {
  PortRecord& port = ServedPort(5);
  Control(port, IOCTL_SERIAL_SET_BAUD_RATE, Ulong(9600));
  FakeRequest& first = Write(port, "abc");
  SetTicksMs(1);
  FakeRequest& second = Write(port, "de");
  EXPECT_EQ(first.status, STATUS_CANCELLED);
  EXPECT_EQ(first.information, 3u);
  EXPECT_TRUE(second.pending && !second.completed);
  EXPECT_EQ(PolledBytes(Poll()), Records({{5, "abcde"}}));
  SetTicksMs(1 + 3);  // 2 bytes at 9600 baud: 20,832 x 100 ns
  Poll();
  EXPECT_EQ(second.status, STATUS_SUCCESS);
  EXPECT_EQ(second.information, 2u);
}

// The ring never overwrites: a longer write waits and POLL moves the rest of
// its bytes in as the ring empties; stored whole, it completes when its
// bytes' time at the baud rate (1,200 by default) has passed since it began.
TEST_F(DataPathTest, WriteLongerThanTheRingWaitsUntilStoredWhole) {
  PortRecord& port = ServedPort(5);
  std::string data(1500, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 251);
  FakeRequest& write = Write(port, data);
  ASSERT_TRUE(write.pending);
  EXPECT_EQ(write.information, 1024u);
  EXPECT_EQ(PolledBytes(Poll()), Records({{5, data.substr(0, 1024)}}));
  EXPECT_EQ(write.information, 1500u);  // the rest fitted into the emptied ring
  EXPECT_EQ(PolledBytes(Poll()), Records({{5, data.substr(1024)}}));
  SetTicksMs(12'499);  // 1,500 x 83,333 x 100 ns: 12,499.95 ms
  Poll();
  EXPECT_FALSE(write.completed);
  SetTicksMs(12'500);
  Poll();
  EXPECT_EQ(write.status, STATUS_SUCCESS);
  EXPECT_EQ(write.information, 1500u);
}

TEST_F(DataPathTest, WriteWithoutChannelReportsAllBytesAndStoresNone) {
  PortRecord& port = NamedPort(5);
  ASSERT_EQ(Open(port), STATUS_SUCCESS);
  FakeRequest& write = Write(port, "lost");
  EXPECT_EQ(write.status, STATUS_SUCCESS);
  EXPECT_EQ(write.information, 4u);
  EXPECT_EQ(port.transmit.Count(), 0u);
}

// Without a channel a write reports all its bytes and stores none; while
// bytes of an earlier write still wait it is held like any write.
TEST_F(DataPathTest, WriteWithoutChannelWhileEarlierBytesWait) {
  PortRecord& port = ServedPort(5);
  Control(port, IOCTL_SERIAL_SET_BAUD_RATE, Ulong(9600));
  FakeRequest& first = Write(port, "abc");
  ASSERT_TRUE(first.pending);
  Close(*channel, true);
  FakeRequest& second = Write(port, "de");
  EXPECT_EQ(first.status, STATUS_CANCELLED);
  EXPECT_TRUE(second.pending && !second.completed);
  EXPECT_EQ(second.information, 2u);
  EXPECT_EQ(port.transmit.Count(), 3u);  // only the earlier bytes
  Open(*channel, true);
  SetTicksMs(100);
  EXPECT_EQ(PolledBytes(Poll()), Records({{5, "abc"}}));
  EXPECT_EQ(second.status, STATUS_SUCCESS);
  EXPECT_EQ(second.information, 2u);
}

TEST_F(DataPathTest, WriteAtBaudRateZeroIsNotPacedAndNeverDividesByZero) {
  PortRecord& port = ServedPort(5);
  Control(port, IOCTL_SERIAL_SET_BAUD_RATE, Ulong(0));
  FakeRequest& write = Write(port, "abc");
  EXPECT_TRUE(write.pending);
  Poll();
  EXPECT_EQ(write.status, STATUS_SUCCESS);
  EXPECT_EQ(write.information, 3u);
}

TEST_F(DataPathTest, PollWithNothingOpenReturnsNothing) {
  PortRecord& port = NamedPort(5);
  channel = &port;
  ASSERT_EQ(Open(port, true), STATUS_SUCCESS);
  FakeRequest& poll = Poll();
  EXPECT_EQ(poll.status, STATUS_SUCCESS);
  EXPECT_EQ(poll.information, 0u);
}

TEST_F(DataPathTest, PollOutputMustHoldMoreThanTheRecordHeader) {
  PortRecord& port = ServedPort(5);
  Write(port, "xyz");
  EXPECT_EQ(Poll(6).information, 0u);
  EXPECT_EQ(PolledBytes(Poll(7)), Records({{5, "x"}}));
  EXPECT_EQ(PolledBytes(Poll()), Records({{5, "yz"}}));
}

TEST_F(DataPathTest, PollCollectsPortsInAscendingComOrderOneRecordEach) {
  PortRecord& port9 = ServedPort(9);
  PortRecord& port2 = ServedPort(2);
  PortRecord& port4 = NamedPort(4);  // named, not open by an application
  Open(port4, true);
  Write(port9, "nine");
  Write(port2, "two");
  EXPECT_EQ(PolledBytes(Poll()), Records({{2, "two"}, {9, "nine"}}));
  Write(port2, "22");
  Write(port9, "99");
  EXPECT_EQ(PolledBytes(Poll(8 + 6)), Records({{2, "22"}}));  // port 9 waits
  EXPECT_EQ(PolledBytes(Poll()), Records({{9, "99"}}));
}

TEST_F(DataPathTest, ReadEndingInCarriageReturnSendsOneOnTheNextRead) {
  PortRecord& port = ServedPort(5);
  Push(Records({{5, "OK\r"}}));
  EXPECT_EQ(Read(port, 10).OutputText(), "OK\r");
  EXPECT_EQ(port.lineEnd, 1u);
  FakeRequest& next = Read(port, 10);
  EXPECT_TRUE(next.pending);
  EXPECT_EQ(PolledBytes(Poll()), Records({{5, "\r"}}));
  EXPECT_EQ(port.lineEnd, 0u);
}

TEST_F(DataPathTest, ReadEndingInAsteriskReturnFailsLaterReadsUntilAWrite) {
  PortRecord& port = ServedPort(5);
  Push(Records({{5, "A*\r"}}));
  EXPECT_EQ(Read(port, 10).OutputText(), "A*\r");
  Push(Records({{5, "more"}}));
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Read(port, 10).status, STATUS_CANCELLED);
  }
  Write(port, "x");
  EXPECT_EQ(Read(port, 10).OutputText(), "more");
}

TEST_F(DataPathTest, ReadTimeouts) {
  struct Case {
    SERIAL_TIMEOUTS timeouts;
    bool waits;
    LONGLONG cancelledAtMs;  // 0: never by time
  };
  const Case cases[] = {
      {{0, 0, 0, 0, 0}, false, 0},
      {{kInfinite, 0, 0, 0, 0}, false, 0},
      {{0, 0, 500, 0, 0}, true, 500},
      {{kInfinite, kInfinite, 200, 0, 0}, true, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cancelledAtMs);
    PortRecord& port = ServedPort(static_cast<ULONG>(ports.size() + 1));
    Control(port, IOCTL_SERIAL_SET_TIMEOUTS, Raw(c.timeouts));
    SetTicksMs(1000);
    FakeRequest& read = Read(port, 10);
    ASSERT_EQ(read.pending, c.waits);
    if (!c.waits) {
      EXPECT_EQ(read.status, STATUS_SUCCESS);
      EXPECT_EQ(read.information, 0u);
      continue;
    }
    SetTicksMs(1000 + c.cancelledAtMs - 1);
    Poll();
    EXPECT_FALSE(read.completed);
    SetTicksMs(1000 + c.cancelledAtMs);
    Poll();
    EXPECT_EQ(read.status, STATUS_CANCELLED);
    EXPECT_EQ(read.information, 0u);
  }
}

TEST_F(DataPathTest, InfiniteReadWaitsForDataOrCleanup) {
  PortRecord& port = ServedPort(5);
  FakeRequest& read = Read(port, 10);
  SetTicksMs(1'000'000'000);
  Poll();
  EXPECT_FALSE(read.completed);
  Push(Records({{5, "hi"}}));
  EXPECT_EQ(read.status, STATUS_SUCCESS);
  EXPECT_EQ(read.OutputText(), "hi");
  FakeRequest& second = Read(port, 10);
  FakeRequest cleanup(0, {}, 0);
  driver.Cleanup(port, cleanup, false);
  EXPECT_EQ(second.status, STATUS_CANCELLED);
}

TEST_F(DataPathTest, NewReadCancelsTheHeldOne) {
  PortRecord& port = ServedPort(5);
  FakeRequest& first = Read(port, 10);
  FakeRequest& second = Read(port, 10);
  EXPECT_EQ(first.status, STATUS_CANCELLED);
  EXPECT_TRUE(second.pending && !second.completed);
}

TEST_F(DataPathTest, ReadWithoutChannelFailsForLackOfResources) {
  PortRecord& port = NamedPort(5);
  ASSERT_EQ(Open(port), STATUS_SUCCESS);
  EXPECT_EQ(Read(port, 10).status, STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_EQ(Read(port, 0).status, STATUS_SUCCESS);
}

TEST_F(DataPathTest, ReceiveRingOverflowKeepsTheNewestBytes) {
  PortRecord& port = ServedPort(5);
  std::string first(1000, 'a');
  std::string second(100, 'b');
  Push(Records({{5, first}, {5, second}}));
  EXPECT_EQ(port.receive.Count(), 1024u);
  EXPECT_EQ(Read(port, 2000).OutputText(), std::string(924, 'a') + second);
  std::string block(1500, 'c');
  block[0] = 'd';
  Push(Records({{5, "old"}, {5, block}}));
  EXPECT_EQ(Read(port, 2000).OutputText(), block.substr(0, 1024));
}

}  // namespace
}  // namespace qelvcan::testing
