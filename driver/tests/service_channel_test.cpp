// Tests of PUSH_RX: record parsing (including records that run past the
// input), ports not served, and the wait-on-mask events it raises.
#include "driver_fixture.h"

namespace qelvcan::testing {
namespace {

using PushTest = DriverTest;

TEST_F(PushTest, DeliversRecordsToOpenNamedPortsAndDropsTheRest) {
  PortRecord& port5 = ServedPort(5);
  PortRecord& port6 = ServedPort(6);
  NamedPort(7);  // not open by an application
  // Ports 5 and 6 are served and open; 7 is named but not open, and 0 and 4000 have no port, so
  // those three records are dropped without failing the push.
  const Bytes records = Records({{5, "ab"}, {7, "lost"}, {0, "zero"}, {4000, "far"}, {6, "cd"}});
  FakeRequest& push = Push(records);
  EXPECT_EQ(push.status, STATUS_SUCCESS);
  // The push's information counts every input byte, including the bytes of dropped records.
  EXPECT_EQ(push.information, records.size());
  EXPECT_EQ(Read(port5, 10).OutputText(), "ab");
  EXPECT_EQ(Read(port6, 10).OutputText(), "cd");
}

// Each bad tail follows a valid record: the valid record is still delivered and the push still
// succeeds, but the tail adds nothing. Each pass reads the ring empty, so the next pass again sees
// only "ok".
TEST_F(PushTest, RecordsRunningPastTheInputAreNotRead) {
  PortRecord& port = ServedPort(5);
  const Bytes valid = Records({{5, "ok"}});
  Bytes longData = Records({{5, "abcdef"}});
  // Cutting one byte leaves the header's length one byte longer than the data that follows it.
  longData.resize(longData.size() - 1);  // data runs past the end
  Bytes shortHeader = Records({{5, "xy"}});
  shortHeader.resize(4);  // header runs past the end
  Bytes hugeLength(QELVCAN_PORT_DATA_HEADER);
  // The header declares a 0xFFFFFFFF-byte length with no data after it.
  WritePortDataHeader(hugeLength.data(), 5, 0xFFFFFFFF);
  for (const Bytes& tail : {longData, shortHeader, hugeLength}) {
    Bytes input = valid;
    input.insert(input.end(), tail.begin(), tail.end());
    FakeRequest& push = Push(input);
    EXPECT_EQ(push.status, STATUS_SUCCESS);
    EXPECT_EQ(Read(port, 100).OutputText(), "ok");
  }
}

TEST_F(PushTest, WaitOnMaskWakesOnReceivedCharAndEventChar) {
  PortRecord& port = ServedPort(5);
  // In SERIAL_CHARS the fourth field is EventChar, so '#' becomes the event character that
  // EV_RXFLAG watches for.
  Control(port, IOCTL_SERIAL_SET_CHARS, Raw(SERIAL_CHARS{0, 0, 0, '#', 0x11, 0x13}));
  Control(port, IOCTL_SERIAL_SET_WAIT_MASK, Ulong(EV_RXFLAG));
  FakeRequest& wait = Control(port, IOCTL_SERIAL_WAIT_ON_MASK, {}, 4);
  Push(Records({{5, "abc"}}));
  // "abc" has no '#', and only EV_RXFLAG is in the mask, so the wait stays held.
  EXPECT_FALSE(wait.completed);
  Push(Records({{5, "a#c"}}));
  EXPECT_EQ(wait.status, STATUS_SUCCESS);
  EXPECT_EQ(wait.information, 4u);
  EXPECT_EQ(wait.OutputUlong(), EV_RXFLAG);

  // Only events that occurred are reported: the single "#" is both a received character and the
  // event character, and nothing was transmitted, so EV_TXEMPTY is absent.
  Control(port, IOCTL_SERIAL_SET_WAIT_MASK, Ulong(EV_RXCHAR | EV_RXFLAG | EV_TXEMPTY));
  FakeRequest& second = Control(port, IOCTL_SERIAL_WAIT_ON_MASK, {}, 4);
  Push(Records({{5, "#"}}));
  EXPECT_EQ(second.OutputUlong(), EV_RXCHAR | EV_RXFLAG);
}

TEST_F(PushTest, Rx80FullSignalsFromTheByteCounterReaching820) {
  PortRecord& port = ServedPort(5);
  Control(port, IOCTL_SERIAL_SET_WAIT_MASK, Ulong(EV_RX80FULL));
  FakeRequest& wait = Control(port, IOCTL_SERIAL_WAIT_ON_MASK, {}, 4);
  // 819 bytes are one short of the 820 that end the wait.
  Push(Records({{5, std::string(819, 'x')}}));
  EXPECT_FALSE(wait.completed);
  Push(Records({{5, "y"}}));  // 820 + 205 = 1025 >= 1024
  EXPECT_EQ(wait.OutputUlong(), EV_RX80FULL);

  // The read empties the ring, but the counter keeps its count, so one more byte raises
  // EV_RX80FULL again.
  Read(port, 2000);  // the ring empties; the counter does not
  FakeRequest& again = Control(port, IOCTL_SERIAL_WAIT_ON_MASK, {}, 4);
  Push(Records({{5, "z"}}));
  EXPECT_EQ(again.OutputUlong(), EV_RX80FULL);
}

TEST_F(PushTest, MaskWithoutMatchingEventKeepsTheWaitHeld) {
  PortRecord& port = ServedPort(5);
  // With an empty mask, no received data can end the wait.
  Control(port, IOCTL_SERIAL_SET_WAIT_MASK, Ulong(0));
  FakeRequest& wait = Control(port, IOCTL_SERIAL_WAIT_ON_MASK, {}, 4);
  Push(Records({{5, "data"}}));
  EXPECT_FALSE(wait.completed);
  // Changing the mask ends the held wait with success and an event value of 0.
  Control(port, IOCTL_SERIAL_SET_WAIT_MASK, Ulong(EV_RXCHAR));
  EXPECT_EQ(wait.status, STATUS_SUCCESS);
  EXPECT_EQ(wait.OutputUlong(), 0u);
}

}  // namespace
}  // namespace qelvcan::testing
