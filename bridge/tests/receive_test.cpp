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
  USHORT portNo;
  std::vector<BYTE> data;
  bool operator==(const Record&) const = default;
};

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
    VCI_OpenDevice(3, 0, 0);
  }
  void TearDown() override { VCI_CloseDevice(3, 0); }
  CCANRouteMgr& Route() { return *vcom.Routes()[0]; }

  std::shared_ptr<orbalink::testing::Script> script = orbalink::testing::InstallScriptedBackend(3);
  CVCom vcom{false};  // the test takes the port thread's part
  std::vector<BYTE> out = std::vector<BYTE>(262144);
  int used = 0;
};

TEST_F(ReceiveTest, ConsecutiveFramesOfOneIdentifierJoinOneRecord) {
  const std::vector<CANFrame> frames = {Frame(7, 8, 0x10), Frame(7, 3, 0x20), Frame(9, 2, 0x30),
                                        Frame(7, 1, 0x40)};
  script->AddReceived(0, 0, frames);
  used = 5;  // records go after what the buffer already holds
  ASSERT_TRUE(Route().ReceiveFrames(out.data(), static_cast<int>(out.size()), used));
  EXPECT_EQ(used, 5 + 3 * 6 + 14);
  out.erase(out.begin(), out.begin() + 5);
  EXPECT_EQ(Decode(out, used - 5),
            (std::vector<Record>{{7, Join(DataOf(frames[0]), DataOf(frames[1]))},
                                 {9, DataOf(frames[2])},
                                 {7, DataOf(frames[3])}}));
  EXPECT_EQ(vcom.FindPort(7)->RxBytes.load(), 12);  // port 9 is not mapped: counted nowhere
}

TEST_F(ReceiveTest, WideIdentifiersUseTheirLow16Bits) {
  CANFrame wide = Frame(0x10007, 4);
  wide.extended = 1;
  script->AddReceived(0, 0, {wide});
  ASSERT_TRUE(Route().ReceiveFrames(out.data(), static_cast<int>(out.size()), used));
  EXPECT_EQ(Decode(out, used), (std::vector<Record>{{7, DataOf(wide)}}));
  EXPECT_EQ(vcom.FindPort(7)->RxBytes.load(), 4);
}

TEST_F(ReceiveTest, FramesClaimingMoreThanEightBytesAreSkippedAndCounted) {
  CANFrame tooLong = Frame(7, 8, 0x50);
  tooLong.length = 200;
  const std::vector<CANFrame> frames = {Frame(7, 2, 0x10), tooLong, Frame(7, 1, 0x40)};
  script->AddReceived(0, 0, frames);
  ASSERT_TRUE(Route().ReceiveFrames(out.data(), static_cast<int>(out.size()), used));
  EXPECT_EQ(Decode(out, used),
            (std::vector<Record>{{7, Join(DataOf(frames[0]), DataOf(frames[2]))}}));
  EXPECT_EQ(Route().MalformedFrames(), 1u);
  EXPECT_EQ(vcom.FindPort(7)->RxBytes.load(), 3);
}

TEST_F(ReceiveTest, TakesOnlyAsManyFramesAsTheBufferCanHold) {
  script->AddReceived(0, 0, std::vector<CANFrame>(5, Frame(7, 8)));
  const int capacity = 2 * 14 + 13;
  ASSERT_TRUE(Route().ReceiveFrames(out.data(), capacity, used));
  EXPECT_EQ(used, 6 + 16);
  EXPECT_EQ(VCI_GetReceiveNum(3, 0, 0), 3);
  used = capacity - 13;
  EXPECT_FALSE(Route().ReceiveFrames(out.data(), capacity, used));
}

// With the tap open each received frame is traced once, with the port it was
// delivered to: none for an unmapped identifier or a frame that was skipped.
TEST_F(ReceiveTest, TheTapTracesEachFrameWithThePortItWentTo) {
  auto tap = orbalink::tap::Reader::Open();
  CANFrame tooLong = Frame(7, 8, 0x50);
  tooLong.length = 200;
  script->AddReceived(0, 0, {Frame(7, 2, 0x10), Frame(9, 1), tooLong, Frame(0x10007, 3)});
  ASSERT_TRUE(Route().ReceiveFrames(out.data(), static_cast<int>(out.size()), used));
  orbalink::tap::Entry entries[8];
  ASSERT_EQ(tap->Drain(entries, 8), 4u);
  const USHORT ports[] = {7, 0, 0, 7};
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
  EXPECT_FALSE(Route().ReceiveFrames(out.data(), static_cast<int>(out.size()), used));
  EXPECT_EQ(used, 0);
}

}  // namespace
