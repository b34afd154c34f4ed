// Tests of the standard serial requests: start values, stored settings and
// their validation, queue sizes, wait mask, purge, unknown codes.
#include "driver_fixture.h"

namespace qelvcan::testing {
namespace {

// Every test runs on ServedPort(5). Get sends a control code with no input and an output buffer of
// `out` bytes.
class SerialTest : public DriverTest {
 protected:
  void SetUp() override { port = &ServedPort(5); }
  FakeRequest& Get(ULONG code, ULONG out) { return Control(*port, code, {}, out); }
  PortRecord* port = nullptr;
};

TEST_F(SerialTest, FreshPortReportsTheStartValues) {
  EXPECT_EQ(Get(IOCTL_SERIAL_GET_BAUD_RATE, 4).OutputUlong(), 1200u);
  FakeRequest& line = Get(IOCTL_SERIAL_GET_LINE_CONTROL, 3);
  // Three bytes in SERIAL_LINE_CONTROL order: stop bits, parity, word length.
  EXPECT_EQ(Bytes(line.Output(), line.Output() + line.information), (Bytes{1, 0, 8}));
  FakeRequest& chars = Get(IOCTL_SERIAL_GET_CHARS, 6);
  EXPECT_EQ(Bytes(chars.Output(), chars.Output() + chars.information), (Bytes{0, 0, 0, 0, 0x11, 0x13}));
  FakeRequest& handflow = Get(IOCTL_SERIAL_GET_HANDFLOW, 16);
  EXPECT_EQ(handflow.information, 16u);
  EXPECT_EQ(handflow.OutputUlong(0), 1u);
  EXPECT_EQ(handflow.OutputUlong(4), 0x40u);
  EXPECT_EQ(handflow.OutputUlong(8), 4096u);
  EXPECT_EQ(handflow.OutputUlong(12), 1024u);
  EXPECT_EQ(Get(IOCTL_SERIAL_GET_MODEMSTATUS, 4).OutputUlong(), 0x30u);
  // Six ULONG counters make the 24 bytes. The first two, received and transmitted, both start at
  // 100.
  FakeRequest& stats = Get(IOCTL_SERIAL_GET_STATS, 24);
  EXPECT_EQ(stats.information, 24u);
  EXPECT_EQ(stats.OutputUlong(0), 100u);
  EXPECT_EQ(stats.OutputUlong(4), 100u);
  EXPECT_EQ(stats.OutputUlong(8), 0u);
  EXPECT_EQ(Get(IOCTL_SERIAL_CONFIG_SIZE, 4).OutputUlong(), 0u);

  // The properties reply must be exactly 64 bytes. A 63-byte buffer is refused further down.
  FakeRequest& props = Get(IOCTL_SERIAL_GET_PROPERTIES, 64);
  ASSERT_EQ(props.information, 64u);
  SERIAL_COMMPROP p;
  std::memcpy(&p, props.Output(), sizeof p);
  EXPECT_EQ(p.PacketLength, 64);
  EXPECT_EQ(p.PacketVersion, 2);
  EXPECT_EQ(p.MaxBaud, SERIAL_BAUD_USER);
  EXPECT_EQ(p.SettableStopParity, 0x1F07);
  EXPECT_EQ(p.CurrentRxQueue, 1024u);
}

// ApplyStartValues puts back the baud rate and line control. It keeps receiveSize, so 2048
// survives the reset.
TEST_F(SerialTest, RestartResetsSerialValuesButNotSizes) {
  Control(*port, IOCTL_SERIAL_SET_BAUD_RATE, Ulong(9600));
  Control(*port, IOCTL_SERIAL_SET_LINE_CONTROL, Bytes{0, 2, 7});
  Control(*port, IOCTL_SERIAL_SET_QUEUE_SIZE, Raw(SERIAL_QUEUE_SIZE{2048, 0}));
  driver.ApplyStartValues(*port);
  EXPECT_EQ(Get(IOCTL_SERIAL_GET_BAUD_RATE, 4).OutputUlong(), 1200u);
  EXPECT_EQ(port->lineControl.Parity, 0);
  EXPECT_EQ(port->receiveSize, 2048u);
}

// Each case is refused with the expected status. Comparing against the copy taken before the loop
// shows a refused set changes no stored value. The short inputs are one byte under each
// structure's size: 6 for chars, 4 for baud, 20 for timeouts.
TEST_F(SerialTest, SetRequestsValidateAndRefusalsChangeNothing) {
  struct Case {
    ULONG code;
    Bytes input;
    NTSTATUS status;
  };
  const Case cases[] = {
      {IOCTL_SERIAL_SET_CHARS, Raw(SERIAL_CHARS{1, 2, 3, 4, 0x11, 0x11}), STATUS_INVALID_PARAMETER},
      {IOCTL_SERIAL_SET_HANDFLOW, Raw(SERIAL_HANDFLOW{0x4, 0, 0, 0}), STATUS_INVALID_PARAMETER},
      {IOCTL_SERIAL_SET_HANDFLOW, Raw(SERIAL_HANDFLOW{0x3, 0, 0, 0}), STATUS_INVALID_PARAMETER},
      {IOCTL_SERIAL_SET_HANDFLOW, Raw(SERIAL_HANDFLOW{0, 0x20, 0, 0}), STATUS_INVALID_PARAMETER},
      {IOCTL_SERIAL_SET_TIMEOUTS, Raw(SERIAL_TIMEOUTS{kInfinite, kInfinite, kInfinite, 0, 0}),
       STATUS_INVALID_PARAMETER},
      {IOCTL_SERIAL_SET_WAIT_MASK, Ulong(0x2000), STATUS_INVALID_PARAMETER},
      {IOCTL_SERIAL_SET_CHARS, Bytes(5), STATUS_BUFFER_TOO_SMALL},
      {IOCTL_SERIAL_SET_BAUD_RATE, Bytes(3), STATUS_BUFFER_TOO_SMALL},
      {IOCTL_SERIAL_SET_TIMEOUTS, Bytes(19), STATUS_BUFFER_TOO_SMALL},
  };
  const PortRecord before = *port;
  for (const Case& c : cases) {
    EXPECT_EQ(Control(*port, c.code, c.input).status, c.status) << std::hex << c.code;
  }
  EXPECT_EQ(std::memcmp(&port->chars, &before.chars, sizeof before.chars), 0);
  EXPECT_EQ(std::memcmp(&port->handflow, &before.handflow, sizeof before.handflow), 0);
  EXPECT_EQ(std::memcmp(&port->timeouts, &before.timeouts, sizeof before.timeouts), 0);
  EXPECT_EQ(port->waitMask, before.waitMask);

  // An accepted handflow stores its limits as given, including a negative XonLimit of -5.
  ASSERT_EQ(Control(*port, IOCTL_SERIAL_SET_HANDFLOW, Raw(SERIAL_HANDFLOW{2, 0x80, -5, 70000})).status,
            STATUS_SUCCESS);
  EXPECT_EQ(port->handflow.XonLimit, -5);
}

// readTimeout is derived from the five timeouts. A nonzero total constant wins, as in {50, 0,
// 1000} → 1000. With a zero constant and a finite interval, the interval is used, as in {50, 0, 0}
// → 50. Both {kInfinite, 0, 0} and {0, kInfinite, kInfinite} give 0.
TEST_F(SerialTest, EffectiveReadTimeoutFromTheFiveTimeouts) {
  struct Case {
    SERIAL_TIMEOUTS timeouts;
    ULONG effective;
  };
  const Case cases[] = {
      {{0, 0, 0, 0, 0}, 0},
      {{kInfinite, 0, 0, 0, 0}, 0},
      {{50, 0, 1000, 0, 0}, 1000},
      {{50, 0, 0, 0, 0}, 50},
      {{kInfinite, kInfinite, 200, 0, 0}, 200},
      {{0, kInfinite, kInfinite, 0, 0}, 0},
      {{kInfinite, 7, 300, 0, 0}, 300},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Control(*port, IOCTL_SERIAL_SET_TIMEOUTS, Raw(c.timeouts)).status, STATUS_SUCCESS);
    EXPECT_EQ(port->readTimeout, c.effective) << c.timeouts.ReadIntervalTimeout << " "
                                              << c.timeouts.ReadTotalTimeoutConstant;
    FakeRequest& got = Get(IOCTL_SERIAL_GET_TIMEOUTS, 20);
    // Reading the timeouts back returns all 20 bytes exactly as set.
    EXPECT_EQ(std::memcmp(got.Output(), &c.timeouts, 20), 0);
  }
}

// A receive size of 512 is below the 1024 default, so that ring stays 1024. Transmit grows to
// 4096, and the waiting "waiting" bytes are dropped. The pool then holds 1024 + 4096 bytes.
TEST_F(SerialTest, QueueSizeGrowsOnlyAboveTheDefaultAndDiscardsWaitingBytes) {
  Write(*port, "waiting");
  ASSERT_EQ(Control(*port, IOCTL_SERIAL_SET_QUEUE_SIZE, Raw(SERIAL_QUEUE_SIZE{512, 4096})).status,
            STATUS_SUCCESS);
  EXPECT_EQ(port->receive.Size(), 1024u);
  EXPECT_EQ(port->transmit.Size(), 4096u);
  EXPECT_EQ(port->transmit.Count(), 0u);
  EXPECT_EQ(platform.poolBytes[kTagRing], 1024 + 4096);
  SERIAL_COMMPROP p;
  std::memcpy(&p, Get(IOCTL_SERIAL_GET_PROPERTIES, 64).Output(), sizeof p);
  EXPECT_EQ(p.CurrentRxQueue, 1024u);

  // When the allocation for 8192 fails, the request returns STATUS_BUFFER_TOO_SMALL. Both the
  // receive ring and the recorded receiveSize keep 1024.
  platform.allocationsBeforeFailure = 0;
  EXPECT_EQ(Control(*port, IOCTL_SERIAL_SET_QUEUE_SIZE, Raw(SERIAL_QUEUE_SIZE{8192, 0})).status,
            STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(port->receive.Size(), 1024u);
  EXPECT_EQ(port->receiveSize, 1024u);
}

// With only the channel open there are no rings, so setting the queue size allocates nothing and
// only records 2000 and 3000. The application open later builds rings of those sizes.
TEST_F(SerialTest, QueueSizeOnAChannelOnlyDeviceRecordsTheSizes) {
  PortRecord& other = NamedPort(6);
  ASSERT_EQ(Open(other, true), STATUS_SUCCESS);
  const LONGLONG before = platform.poolBytes[kTagRing];
  ASSERT_EQ(Control(other, IOCTL_SERIAL_SET_QUEUE_SIZE, Raw(SERIAL_QUEUE_SIZE{2000, 3000})).status,
            STATUS_SUCCESS);
  EXPECT_EQ(platform.poolBytes[kTagRing], before);
  ASSERT_EQ(Open(other), STATUS_SUCCESS);
  EXPECT_EQ(other.receive.Size(), 2000u);
  EXPECT_EQ(other.transmit.Size(), 3000u);
}

// A second wait while one is held is refused and leaves the first held. A new mask completes the
// held wait with 4 bytes of event value 0, ordered after the set-mask request itself.
TEST_F(SerialTest, NewMaskReleasesTheHeldWaitAfterCompletingItself) {
  FakeRequest& wait = Get(IOCTL_SERIAL_WAIT_ON_MASK, 4);
  ASSERT_TRUE(wait.pending);
  FakeRequest& second = Get(IOCTL_SERIAL_WAIT_ON_MASK, 4);
  EXPECT_EQ(second.status, STATUS_INVALID_PARAMETER);
  EXPECT_FALSE(wait.completed);

  FakeRequest& setMask = Control(*port, IOCTL_SERIAL_SET_WAIT_MASK, Ulong(EV_RXCHAR));
  EXPECT_EQ(setMask.status, STATUS_SUCCESS);
  EXPECT_EQ(wait.status, STATUS_SUCCESS);
  EXPECT_EQ(wait.information, 4u);
  EXPECT_EQ(wait.OutputUlong(), 0u);
  EXPECT_LT(setMask.order, wait.order);
  EXPECT_EQ(Get(IOCTL_SERIAL_GET_WAIT_MASK, 4).OutputUlong(), EV_RXCHAR);
}

// TXABORT succeeds with 4 bytes of information but leaves the held write pending, while RXABORT
// cancels the held read.
TEST_F(SerialTest, PurgeFlags) {
  Control(*port, IOCTL_SERIAL_SET_BAUD_RATE, Ulong(9600));
  FakeRequest& write = Write(*port, "abc");
  FakeRequest& purgeTx = Control(*port, IOCTL_SERIAL_PURGE, Ulong(SERIAL_PURGE_TXABORT));
  EXPECT_EQ(purgeTx.status, STATUS_SUCCESS);
  EXPECT_EQ(purgeTx.information, 4u);
  EXPECT_FALSE(write.completed);

  FakeRequest& read = Read(*port, 10);
  Control(*port, IOCTL_SERIAL_PURGE, Ulong(SERIAL_PURGE_RXABORT));
  EXPECT_EQ(read.status, STATUS_CANCELLED);

  Push(Records({{5, "in"}}));
  FakeRequest& status = Get(IOCTL_SERIAL_GET_COMMSTATUS, 20);
  // Offsets 8 and 12 of the comm status are the in and out queue counts: 2 for the pushed "in" and
  // 3 for the written "abc".
  EXPECT_EQ(status.OutputUlong(8), 2u);
  EXPECT_EQ(status.OutputUlong(12), 3u);
  Control(*port, IOCTL_SERIAL_PURGE, Ulong(SERIAL_PURGE_RXCLEAR | SERIAL_PURGE_TXCLEAR));
  FakeRequest& cleared = Get(IOCTL_SERIAL_GET_COMMSTATUS, 20);
  EXPECT_EQ(cleared.OutputUlong(8), 0u);
  EXPECT_EQ(cleared.OutputUlong(12), 0u);
  EXPECT_FALSE(write.completed);
}

TEST_F(SerialTest, UnknownCodesRefusedAndNoOpCodesSucceed) {
  // Each of these codes is refused even with 64-byte input and output buffers.
  for (ULONG code : {IOCTL_SERIAL_IMMEDIATE_CHAR, IOCTL_SERIAL_RESET_DEVICE, 0x1B0090u, 0x2D0000u}) {
    EXPECT_EQ(Control(*port, code, Bytes(64), 64).status, STATUS_INVALID_DEVICE_REQUEST) << std::hex << code;
  }
  const PortRecord before = *port;
  // These codes succeed with no data and leave stored settings alone.
  for (ULONG code : {IOCTL_SERIAL_SET_DTR, IOCTL_SERIAL_SET_BREAK_ON, IOCTL_SERIAL_SET_RTS}) {
    FakeRequest& reply = Control(*port, code);
    EXPECT_EQ(reply.status, STATUS_SUCCESS);
    EXPECT_EQ(reply.information, 0u);
  }
  EXPECT_EQ(port->baudRate, before.baudRate);
  // Output buffers one byte short are refused: 3 bytes for modem status, 63 for properties.
  EXPECT_EQ(Get(IOCTL_SERIAL_GET_MODEMSTATUS, 3).status, STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(Get(IOCTL_SERIAL_GET_PROPERTIES, 63).status, STATUS_BUFFER_TOO_SMALL);
}

}  // namespace
}  // namespace qelvcan::testing
