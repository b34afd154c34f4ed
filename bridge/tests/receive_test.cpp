// Received frames becoming port data records.
#include "vcom.h"

#include "bridge_test_support.h"
#include "scripted_backend.h"

#include <orbalink/frame_tap.h>
#include <orbalink/orbalink.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

using bridge_test::Frame;
using bridge_test::MakeItem;

// One decoded port data record.
struct Record {
  // The COM number a record was decoded for.
  USHORT portNo;
  std::vector<BYTE> data;
  bool operator==(const Record&) const = default;
};

// Each record is a two-byte little-endian port number, a four-byte little-endian data length, then
// the data; at moves on by 6 plus that length. For example, a record of port 7 with 11 data bytes
// takes 17 bytes.
std::vector<Record> Decode(const std::vector<BYTE>& out, int used) {
  std::vector<Record> records;
  for (int at = 0; at < used;) {
    Record record;
    record.portNo = static_cast<USHORT>(out[at] | out[at + 1] << 8);
    const DWORD length = out[at + 2] | out[at + 3] << 8 | out[at + 4] << 16 |
                         static_cast<DWORD>(out[at + 5]) << 24;
    record.data.assign(out.begin() + at + 6, out.begin() + at + 6 + length);
    records.push_back(record);
    at += 6 + static_cast<int>(length);
  }
  return records;
}

// Only the first length bytes of the frame's data belong to the port.
std::vector<BYTE> DataOf(const CANFrame& frame) { return {frame.data, frame.data + frame.length}; }

std::vector<BYTE> Join(std::vector<BYTE> a, const std::vector<BYTE>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class ReceiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto item = MakeItem(7, 3, 0, 0);
    vcom.Add(&item, 1);
    // Each test adds port 7 on channel 0 of device type 3 and opens that device, which TearDown
    // closes.
    VCI_OpenDevice(3, 0, 0);
  }
  void TearDown() override { VCI_CloseDevice(3, 0); }
  CCANRouteMgr& Route() { return *vcom.Routes()[0]; }

  // script is declared before vcom, so the scripted backend for device type 3 is installed before
  // the service object is built.
  std::shared_ptr<orbalink::testing::Script> script = orbalink::testing::InstallScriptedBackend(3);
  CVCom vcom{false};  // the test takes the port thread's part
  std::vector<BYTE> out = std::vector<BYTE>(262144);
  int used = 0;
};

TEST_F(ReceiveTest, ConsecutiveFramesOfOneIdentifierJoinOneRecord) {
  const auto eight = MakeItem(8, 3, 0, 0);
  vcom.Add(&eight, 1);
  const std::vector<CANFrame> frames = {Frame(7, 8, 0x10), Frame(7, 3, 0x20), Frame(8, 2, 0x30),
                                        Frame(7, 1, 0x40)};
  script->AddReceived(0, 0, frames);
  used = 5;  // records go after what the buffer already holds
  ASSERT_TRUE(Route().ReceiveFrames(out.data(), static_cast<int>(out.size()), used));
  // Frames 0 and 1 share id 7 and join one record, frame 2 of port 8 ends that run, and frame 3
  // starts a new record: 3 headers of 6 bytes plus 8 + 3 + 2 + 1 = 14 data bytes.
  EXPECT_EQ(used, 5 + 3 * 6 + 14);
  out.erase(out.begin(), out.begin() + 5);
  EXPECT_EQ(Decode(out, used - 5),
            (std::vector<Record>{{7, Join(DataOf(frames[0]), DataOf(frames[1]))},
                                 {8, DataOf(frames[2])},
                                 {7, DataOf(frames[3])}}));
  // Port 7 received 8 + 3 + 1 = 12 bytes and port 8 received 2.
  EXPECT_EQ(vcom.FindPort(7)->RxBytes.load(), 12);
  EXPECT_EQ(vcom.FindPort(8)->RxBytes.load(), 2);
}

// A frame is data of a port only when it is a data frame whose whole
// identifier is the port's COM number; every other frame of the channel is
// passed over, counted for the channel in each of its ports' records.
TEST_F(ReceiveTest, OnlyDataFramesWhoseWholeIdentifierIsAMappedPortReachIt) {
  const auto remote = [](ULONG id) {
    CANFrame frame = Frame(id, 4, 0x77);
    frame.remote = 1;
    return frame;
  };
  const auto extended = [](ULONG id) {
    CANFrame frame = Frame(id, 3, 0x33);
    frame.extended = 1;
    return frame;
  };
  // Cases of id 7 on either channel side: extended 7 reaches the port because its whole identifier
  // is 7, while extended ids that only share low bits with 7 do not.
  const struct {
    const char* what;
    CANFrame frame;
    bool reaches;
  } cases[] = {
      {"standard 7", Frame(7, 2, 0x10), true},
      {"extended 7", extended(7), true},
      {"extended sharing the low 16 bits", extended(0x1ABC0007), false},
      {"extended 0x10007", extended(0x10007), false},
      {"J1939-like 0x0CF00400", extended(0x0CF00400), false},
      {"remote 7", remote(7), false},
      {"unmapped 9", Frame(9, 2, 0x30), false},
  };
  // The counters are not reset between cases, so the expected count builds up over the loop and is
  // checked on both the manager and port 7's record.
  LONGLONG passedOver = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    used = 0;
    const LONGLONG rxBefore = vcom.FindPort(7)->RxBytes.load();
    script->AddReceived(0, 0, {c.frame});
    ASSERT_TRUE(Route().ReceiveFrames(out.data(), static_cast<int>(out.size()), used));
    const std::vector<Record> expected =
        c.reaches ? std::vector<Record>{{7, DataOf(c.frame)}} : std::vector<Record>{};
    EXPECT_EQ(Decode(out, used), expected);
    // RxBytes of port 7 grows by the frame's length only for a frame that reaches it.
    EXPECT_EQ(vcom.FindPort(7)->RxBytes.load() - rxBefore, c.reaches ? c.frame.length : 0);
    passedOver += c.reaches ? 0 : 1;
    EXPECT_EQ(Route().PassedOver(), passedOver);
    EXPECT_EQ(vcom.FindPort(7)->PassedOver.load(), passedOver);
  }
}

TEST_F(ReceiveTest, FramesClaimingMoreThanEightBytesAreSkippedAndCounted) {
  CANFrame tooLong = Frame(7, 8, 0x50);
  // A length of 200 is more than the 8 bytes a frame can hold.
  tooLong.length = 200;
  const std::vector<CANFrame> frames = {Frame(7, 2, 0x10), tooLong, Frame(7, 1, 0x40)};
  script->AddReceived(0, 0, frames);
  ASSERT_TRUE(Route().ReceiveFrames(out.data(), static_cast<int>(out.size()), used));
  // The frames on either side of the skipped one come out as one record of port 7 with 2 + 1 data
  // bytes.
  EXPECT_EQ(Decode(out, used),
            (std::vector<Record>{{7, Join(DataOf(frames[0]), DataOf(frames[2]))}}));
  // The skipped frame is counted once as malformed and once as passed over, and none of its bytes
  // count for port 7.
  EXPECT_EQ(Route().MalformedFrames(), 1u);
  EXPECT_EQ(Route().PassedOver(), 1);
  EXPECT_EQ(vcom.FindPort(7)->RxBytes.load(), 3);
}

TEST_F(ReceiveTest, TakesOnlyAsManyFramesAsTheBufferCanHold) {
  script->AddReceived(0, 0, std::vector<CANFrame>(5, Frame(7, 8)));
  // 41 bytes of room fit two frames at 14 bytes each (a header plus eight data bytes) but not a
  // third. The two frames join one record of 6 + 16 bytes, and 3 frames stay waiting.
  const int capacity = 2 * 14 + 13;
  ASSERT_TRUE(Route().ReceiveFrames(out.data(), capacity, used));
  EXPECT_EQ(used, 6 + 16);
  EXPECT_EQ(VCI_GetReceiveNum(3, 0, 0), 3);
  used = capacity - 13;
  // With 13 bytes free, less than one frame's 14, nothing is taken and the call returns false.
  EXPECT_FALSE(Route().ReceiveFrames(out.data(), capacity, used));
}

// With the tap open each received frame is traced once, with the port it was
// delivered to: none for a frame that was passed over.
TEST_F(ReceiveTest, TheTapTracesEachFrameWithThePortItWentTo) {
  auto tap = orbalink::tap::Reader::Open();
  CANFrame tooLong = Frame(7, 8, 0x50);
  tooLong.length = 200;
  script->AddReceived(0, 0, {Frame(7, 2, 0x10), Frame(9, 1), tooLong, Frame(0x10007, 3)});
  ASSERT_TRUE(Route().ReceiveFrames(out.data(), static_cast<int>(out.size()), used));
  orbalink::tap::Entry entries[8];
  // Every one of the four frames is traced, including the unmapped one, the malformed one and the
  // one with a wider identifier.
  ASSERT_EQ(tap->Drain(entries, 8), 4u);
  // Port 0 marks a frame that was delivered to no port.
  const USHORT ports[] = {7, 0, 0, 0};
  const ULONG ids[] = {7, 9, 7, 0x10007};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(entries[i].direction, orbalink::tap::Direction::kReceive) << i;
    EXPECT_EQ(entries[i].devType, 3) << i;
    EXPECT_EQ(entries[i].id, ids[i]) << i;
    EXPECT_EQ(entries[i].port, ports[i]) << i;
  }
  EXPECT_EQ(entries[2].length, 8);  // the skipped frame's claim cut to what a frame holds
}

TEST_F(ReceiveTest, NothingWaitingReturnsFalse) {
  // With nothing waiting, the call returns false and leaves used at 0.
  EXPECT_FALSE(Route().ReceiveFrames(out.data(), static_cast<int>(out.size()), used));
  EXPECT_EQ(used, 0);
}

}  // namespace
