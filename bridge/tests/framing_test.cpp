// Cutting port bytes into frames, and queueing a port data record.
#include "frame_builder.h"
#include "vcom.h"

#include "bridge_test_support.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

std::vector<BYTE> Bytes(size_t n) {
  std::vector<BYTE> bytes(n);
  std::iota(bytes.begin(), bytes.end(), BYTE{0});
  return bytes;
}

struct FramingCase {
  DWORD length;
  int frames;
  BYTE lastLength;
  DWORD firstByteIndex;  // index in the input of the first byte carried
};

TEST(Framing, BytesBecomeFramesOfEightWithTheRemainderLast) {
  const FramingCase cases[] = {
      {9, 2, 1, 0}, {16, 2, 8, 0}, {0, 0, 0, 0}, {1, 1, 1, 0}, {8192, 1024, 8, 0},
      {10000, 1024, 8, 10000 - 8192},  // only the last 1024 frames are built
      {8193, 1024, 1, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    const auto bytes = Bytes(c.length);
    std::vector<CANFrame> frames(1024);
    ASSERT_EQ(BuildFrames(3, bytes.data(), c.length, frames.data(), 1024), c.frames);
    DWORD at = c.firstByteIndex;
    for (int i = 0; i < c.frames; ++i) {
      const CANFrame& frame = frames[static_cast<size_t>(i)];
      EXPECT_EQ(frame.id, 3u);
      EXPECT_EQ(frame.remote | frame.extended | frame.send_type, 0);
      ASSERT_EQ(frame.length, i + 1 == c.frames ? c.lastLength : 8);
      for (BYTE b = 0; b < frame.length; ++b) {
        ASSERT_EQ(frame.data[b], static_cast<BYTE>(at++));
      }
    }
    EXPECT_EQ(at, c.length);
  }
}

// Queueing counts nothing: TxBytes counts what the send thread carried.
TEST(Framing, QueuePortDataQueuesTheFramesOfMappedPorts) {
  CVCom vcom;
  const auto item = bridge_test::MakeItem(3, 3, 0, 0);
  vcom.Add(&item, 1);
  _tagVComInfo* port = vcom.FindPort(3);

  const auto bytes = Bytes(10000);
  vcom.QueuePortData(3, bytes.data(), 9);
  EXPECT_EQ(port->QueuedFrames(), 2);
  vcom.QueuePortData(3, bytes.data(), 0);
  EXPECT_EQ(port->QueuedFrames(), 2);
  vcom.QueuePortData(3, bytes.data(), 10000);
  EXPECT_EQ(port->QueuedFrames(), 1024);
  EXPECT_EQ(port->TxBytes.load(), 0);

  vcom.QueuePortData(4, bytes.data(), 100);  // not mapped: dropped
  EXPECT_EQ(port->QueuedFrames(), 1024);
}

}  // namespace
