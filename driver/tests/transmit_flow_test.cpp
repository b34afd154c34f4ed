// Tests of the lossless data path: the transmit ring never overwrites, a
// write that does not fit waits for the room POLL's room table gives and
// ends by being stored whole, its total write timeout, purge, cancel or
// close (always with the bytes it stored); receive overruns are reported;
// XOFF/XON from the bus stop and resume the output under automatic transmit
// control. Time is a manual clock of 1 ms ticks.
#include "driver_fixture.h"

namespace qelvcan::testing {
namespace {

constexpr ULONG kCom = 5;

std::string Pattern(size_t length, size_t from = 0) {
  std::string data(length, '\0');
  for (size_t i = 0; i < length; ++i) data[i] = static_cast<char>((from + i) % 251);
  return data;
}

// A room table that lets COM5 give at most `room` bytes, all others any.
Bytes RoomFor(ULONG room) {
  Bytes table;
  for (ULONG com = 1; com <= kCom; ++com) {
    const Bytes entry = Ulong(com == kCom ? room : QELVCAN_POLL_NO_LIMIT);
    table.insert(table.end(), entry.begin(), entry.end());
  }
  return table;
}

class TransmitFlowTest : public DriverTest {
 protected:
  void SetUp() override { port = &ServedPort(kCom); }

  // POLL with COM5 limited to `room`; returns COM5's bytes.
  std::string PollWithRoom(ULONG room) {
    FakeRequest& poll = ChannelControl(IOCTL_QELVCAN_POLL, RoomFor(room), 200'000);
    std::string bytes;
    ForEachPortRecord(poll.Output(), poll.information,
                      [&](USHORT com, const UCHAR* data, ULONG length) {
                        EXPECT_EQ(com, kCom);
                        bytes.append(reinterpret_cast<const char*>(data), length);
                      });
    return bytes;
  }
  void SetTimeouts(ULONG multiplier, ULONG constant) {
    Control(*port, IOCTL_SERIAL_SET_TIMEOUTS, Raw(SERIAL_TIMEOUTS{0, 0, 0, multiplier, constant}));
  }
  void AutoTransmit() {
    Control(*port, IOCTL_SERIAL_SET_HANDFLOW,
            Raw(SERIAL_HANDFLOW{SERIAL_DTR_CONTROL, SERIAL_RTS_CONTROL | SERIAL_AUTO_TRANSMIT, 4096,
                                1024}));
  }
  SERIAL_STATUS CommStatus() {
    FakeRequest& reply = Control(*port, IOCTL_SERIAL_GET_COMMSTATUS, {}, sizeof(SERIAL_STATUS));
    SERIAL_STATUS status;
    std::memcpy(&status, reply.Output(), sizeof status);
    return status;
  }

  PortRecord* port = nullptr;
};

// A write of 3000 bytes fills the 1024-byte ring, gets 100 more in after the
// bridge took 100, and is then ended; it reports the 1124 bytes it stored.
TEST_F(TransmitFlowTest, WaitingWriteEndsWithTheBytesItStored) {
  enum class End {
    kTimeout,
    kMultiplierTimeout,
    kTxAbort,
    kTxClear,
    kCancelIo,
    kCleanup,
    kCancelDuringTimeout
  };
  struct Case {
    const char* name;
    End end;
    NTSTATUS status;
  };
  const Case cases[] = {
      {"constant timeout", End::kTimeout, STATUS_TIMEOUT},
      {"multiplier timeout", End::kMultiplierTimeout, STATUS_TIMEOUT},
      {"purge TXABORT", End::kTxAbort, STATUS_CANCELLED},
      {"purge TXCLEAR", End::kTxClear, STATUS_CANCELLED},
      {"CancelIo", End::kCancelIo, STATUS_CANCELLED},
      {"clean-up at close", End::kCleanup, STATUS_CANCELLED},
      {"CancelIo racing the timeout", End::kCancelDuringTimeout, STATUS_CANCELLED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!port->appOpen) Open(*port);
    SetTimeouts(c.end == End::kMultiplierTimeout ? 2 : 0,
                c.end == End::kMultiplierTimeout ? 0 : 50);
    const ULONG duration = c.end == End::kMultiplierTimeout ? 6000 : 50;
    SetTicksMs(1000);
    const std::string data = Pattern(3000);
    FakeRequest& write = Write(*port, data);
    ASSERT_TRUE(write.pending);
    std::string sent = PollWithRoom(100);
    ASSERT_EQ(write.information, 1124u);
    SetTicksMs(1000 + duration - 1);
    sent += PollWithRoom(0);
    ASSERT_FALSE(write.completed);
    switch (c.end) {
      case End::kTimeout:
      case End::kMultiplierTimeout:
        SetTicksMs(1000 + duration);
        sent += PollWithRoom(0);
        break;
      case End::kTxAbort:
        Control(*port, IOCTL_SERIAL_PURGE, Ulong(SERIAL_PURGE_TXABORT));
        break;
      case End::kTxClear:
        Control(*port, IOCTL_SERIAL_PURGE, Ulong(SERIAL_PURGE_TXCLEAR));
        break;
      case End::kCancelIo:
        ASSERT_TRUE(write.ClaimCancel());
        driver.CancelWrite(*port, write);
        break;
      case End::kCleanup:
        Close(*port);
        break;
      case End::kCancelDuringTimeout:
        ASSERT_TRUE(write.ClaimCancel());  // the routine is taken but has not run
        SetTicksMs(1000 + duration);
        sent += PollWithRoom(0);
        EXPECT_FALSE(write.completed);  // left for the cancel routine
        driver.CancelWrite(*port, write);
        break;
    }
    ASSERT_TRUE(write.completed);
    EXPECT_EQ(write.status, c.status);
    EXPECT_EQ(write.information, 1124u);
    if (port->appOpen && c.end != End::kTxClear) {
      sent += PollWithRoom(QELVCAN_POLL_NO_LIMIT);
      EXPECT_EQ(sent, data.substr(0, 1124));  // what it stored is sent, in order
    }
  }
}

// Writes queued behind a waiting one go in order; a bridge that takes 300
// bytes per POLL gets every byte of both, and each write completes whole
// (after its pacing: 100 ms a POLL lets 96 bytes a POLL pass at 9,600 baud).
TEST_F(TransmitFlowTest, RingNeverOverwritesAndWritesKeepTheirOrder) {
  Control(*port, IOCTL_SERIAL_SET_BAUD_RATE, Ulong(9600));
  const std::string first = Pattern(1500);
  const std::string second = Pattern(2500, 1500);
  FakeRequest& a = Write(*port, first);
  FakeRequest& b = Write(*port, second);
  FakeRequest& empty = Write(*port, "");
  EXPECT_EQ(empty.status, STATUS_SUCCESS);  // nothing to wait for
  EXPECT_TRUE(a.pending && b.pending && !a.completed && !b.completed);
  std::string sent;
  for (int i = 0; i < 100 && !(a.completed && b.completed); ++i) {
    EXPECT_LE(port->transmit.Count(), port->transmit.Size());
    sent += PollWithRoom(300);
    SetTicksMs(100 * (i + 1));
  }
  EXPECT_EQ(sent, first + second);
  EXPECT_EQ(a.status, STATUS_SUCCESS);
  EXPECT_EQ(a.information, 1500u);
  EXPECT_EQ(b.status, STATUS_SUCCESS);
  EXPECT_EQ(b.information, 2500u);
  EXPECT_LT(a.order, b.order);
}

// A 3,000-byte write at 9,600 baud completes 3,125 ms after it began (ten
// bit times a byte, as on a UART), whichever way its bytes entered the
// ring: stored at once into a ring that holds it, or through a smaller ring
// as the bridge takes bytes all at once or 300 a POLL; a write queued
// behind one that waited for room begins when it ends. (A write that came
// while one that fits was paced would end that one, as before.)
TEST_F(TransmitFlowTest, EveryByteAWriteStoresIsPaced) {
  struct Case {
    const char* name;
    ULONG ring;
    ULONG room;  // bytes the bridge takes a POLL
  };
  const Case cases[] = {{"ring taken at once", 1024, QELVCAN_POLL_NO_LIMIT},
                        {"ring taken 300 a poll", 1024, 300},
                        {"fits the ring", 4096, QELVCAN_POLL_NO_LIMIT}};
  Control(*port, IOCTL_SERIAL_SET_BAUD_RATE, Ulong(9600));
  LONGLONG start = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Control(*port, IOCTL_SERIAL_SET_QUEUE_SIZE, Raw(SERIAL_QUEUE_SIZE{4096, c.ring}));
    SetTicksMs(start);
    const std::string data = Pattern(3000);
    FakeRequest& write = Write(*port, data);
    const bool waits = c.ring < data.size();
    FakeRequest* next = waits ? &Write(*port, std::string(96, 'n')) : nullptr;  // 100 ms
    std::string sent;
    for (LONGLONG ms = start; ms < start + 3124; ms += 20) {
      SetTicksMs(ms);
      sent += PollWithRoom(c.room);
    }
    EXPECT_EQ(sent.substr(0, 3000), data);
    EXPECT_FALSE(write.completed);
    SetTicksMs(start + 3125);
    PollWithRoom(c.room);
    ASSERT_TRUE(write.completed);
    EXPECT_EQ(write.status, STATUS_SUCCESS);
    EXPECT_EQ(write.information, 3000u);
    if (next != nullptr) {
      EXPECT_EQ(PollWithRoom(c.room), std::string(96, 'n'));
      SetTicksMs(start + 3125 + 99);
      PollWithRoom(c.room);
      EXPECT_FALSE(next->completed);
      SetTicksMs(start + 3125 + 100);
      PollWithRoom(c.room);
      EXPECT_TRUE(next->completed);
      EXPECT_EQ(next->information, 96u);
    }
    start += 10'000;
  }
}

// A write that fits is paced as before, even while the bridge takes its
// bytes a few at a time.
TEST_F(TransmitFlowTest, WriteThatFitsKeepsItsPacing) {
  Control(*port, IOCTL_SERIAL_SET_BAUD_RATE, Ulong(9600));
  FakeRequest& write = Write(*port, std::string(100, 'p'));
  EXPECT_EQ(PollWithRoom(40), std::string(40, 'p'));
  SetTicksMs(105);
  EXPECT_EQ(PollWithRoom(40), std::string(40, 'p'));
  EXPECT_EQ(write.status, STATUS_SUCCESS);
  EXPECT_EQ(write.information, 100u);
  EXPECT_EQ(PollWithRoom(40), std::string(20, 'p'));
}

// The out queue of GET_COMMSTATUS counts the bytes still waiting in writes.
TEST_F(TransmitFlowTest, OutQueueCountsWaitingBytes) {
  Write(*port, Pattern(1500));
  EXPECT_EQ(CommStatus().AmountInOutQueue, 1500u);
  PollWithRoom(200);
  EXPECT_EQ(CommStatus().AmountInOutQueue, 1300u);
}

TEST_F(TransmitFlowTest, ReceiveOverrunIsCountedAndReportedOnce) {
  struct Case {
    std::vector<size_t> pushes;
    ULONG lost;
  };
  const Case cases[] = {{{1024}, 0}, {{1000, 24}, 0}, {{1000, 100}, 76}, {{1500}, 476}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lost);
    Control(*port, IOCTL_SERIAL_SET_WAIT_MASK, Ulong(EV_ERR));
    FakeRequest& wait = Control(*port, IOCTL_SERIAL_WAIT_ON_MASK, {}, 4);
    for (size_t size : c.pushes) Push(Records({{kCom, std::string(size, 'r')}}));
    EXPECT_EQ(port->overrunBytes, c.lost);
    EXPECT_EQ(Control(*port, IOCTL_SERIAL_GET_STATS, {}, 24).OutputUlong(16), c.lost);
    EXPECT_EQ(CommStatus().Errors, c.lost != 0 ? SERIAL_ERROR_QUEUEOVERRUN : 0u);
    EXPECT_EQ(CommStatus().Errors, 0u);  // cleared by the read before
    EXPECT_EQ(wait.completed, c.lost != 0);
    if (wait.completed) {
      EXPECT_EQ(wait.OutputUlong(), EV_ERR);
    }
    Control(*port, IOCTL_SERIAL_SET_WAIT_MASK, Ulong(0));  // ends a wait still held
    Control(*port, IOCTL_SERIAL_PURGE, Ulong(SERIAL_PURGE_RXCLEAR));
    port->overrunBytes = 0;
  }
}

// XOFF stops the output with bytes and a write waiting; nothing is lost,
// the characters never reach the reader, and XON lets everything go.
TEST_F(TransmitFlowTest, XoffHoldsOutputUntilXon) {
  AutoTransmit();
  Push(Records({{kCom, "x\x13y"}}));
  EXPECT_EQ(Read(*port, 10).OutputText(), "xy");
  EXPECT_EQ(CommStatus().HoldReasons, SERIAL_TX_WAITING_FOR_XON);
  const std::string data = Pattern(2000);
  FakeRequest& write = Write(*port, data);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(PollWithRoom(QELVCAN_POLL_NO_LIMIT), "");
  EXPECT_TRUE(write.pending && !write.completed);

  FakeRequest& read = Read(*port, 10);
  FakeRequest& workWait = ChannelControl(IOCTL_QELVCAN_WAIT_WORK);
  EXPECT_FALSE(workWait.completed);  // nothing moves until XON: the port thread may sleep
  Push(Records({{kCom, "\x11"}}));
  EXPECT_TRUE(workWait.completed);
  EXPECT_FALSE(read.completed);  // XON alone: nothing to read
  EXPECT_EQ(CommStatus().HoldReasons, 0u);
  std::string sent;
  for (int i = 0; i < 4; ++i) sent += PollWithRoom(QELVCAN_POLL_NO_LIMIT);
  EXPECT_EQ(sent, data);
  SetTicksMs(16'667);  // its 2,000 bytes' time at 1,200 baud
  PollWithRoom(QELVCAN_POLL_NO_LIMIT);
  EXPECT_EQ(write.status, STATUS_SUCCESS);
  EXPECT_EQ(write.information, 2000u);
}

// Stopped output with nothing but bytes in the ring gives the port thread
// no work; XON gives it some.
TEST_F(TransmitFlowTest, XoffLetsThePortThreadWaitAndXonWakesIt) {
  AutoTransmit();
  Control(*port, IOCTL_SERIAL_SET_BAUD_RATE, Ulong(0));
  Push(Records({{kCom, "\x13"}}));
  Write(*port, "held");
  PollWithRoom(QELVCAN_POLL_NO_LIMIT);  // completes the unpaced write
  FakeRequest& workWait = ChannelControl(IOCTL_QELVCAN_WAIT_WORK);
  EXPECT_FALSE(workWait.completed);
  Push(Records({{kCom, "\x11"}}));
  EXPECT_TRUE(workWait.completed);
  EXPECT_EQ(PollWithRoom(QELVCAN_POLL_NO_LIMIT), "held");
}

// Without automatic transmit control the characters are data; turning the
// control off also releases a held output.
TEST_F(TransmitFlowTest, FlowCharactersAreDataWithoutAutomaticTransmit) {
  Push(Records({{kCom, "a\x13z"}}));
  EXPECT_EQ(Read(*port, 10).OutputText(), "a\x13z");
  Write(*port, "go");
  EXPECT_EQ(PollWithRoom(QELVCAN_POLL_NO_LIMIT), "go");

  AutoTransmit();
  Push(Records({{kCom, "\x13"}}));
  Write(*port, "later");
  EXPECT_EQ(PollWithRoom(QELVCAN_POLL_NO_LIMIT), "");
  Control(*port, IOCTL_SERIAL_SET_HANDFLOW,
          Raw(SERIAL_HANDFLOW{SERIAL_DTR_CONTROL, SERIAL_RTS_CONTROL, 4096, 1024}));
  EXPECT_EQ(PollWithRoom(QELVCAN_POLL_NO_LIMIT), "later");
}

// The XON/XOFF emulation requests act as the characters do.
TEST_F(TransmitFlowTest, SetXoffAndSetXonRequests) {
  Control(*port, IOCTL_SERIAL_SET_XOFF);
  Write(*port, "abc");
  EXPECT_EQ(PollWithRoom(QELVCAN_POLL_NO_LIMIT), "");
  Control(*port, IOCTL_SERIAL_SET_XON);
  EXPECT_EQ(PollWithRoom(QELVCAN_POLL_NO_LIMIT), "abc");
}

}  // namespace
}  // namespace qelvcan::testing
