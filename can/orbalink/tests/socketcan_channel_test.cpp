// The SocketCAN device type on a real raw CAN socket: frames both ways
// through a vcan interface the test makes, and an interface that vanishes
// and returns. Runs where the kernel has CAN sockets and the test may make
// a vcan interface; skipped with the reason elsewhere.
#include "socketcan_channel.h"
#include "vcan_interface.h"

#include <orbalink/backend.h>
#include <orbalink/orbalink.h>

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <string>

namespace orbalink {
namespace {

constexpr char kInterface[] = "lvtest0";

class SocketCanChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vcan.Reason().empty()) {
      GTEST_SKIP() << vcan.Reason();
    }
    peer_ = vcan.Peer();
  }

  // The next frame on the interface, waiting up to two seconds for it.
  can_frame PeerRead() {
    can_frame frame{};
    pollfd readable{peer_, POLLIN, 0};
    EXPECT_EQ(poll(&readable, 1, 2000), 1) << "no frame reached the interface";
    if (readable.revents & POLLIN) {
      EXPECT_EQ(read(peer_, &frame, sizeof frame), static_cast<ssize_t>(sizeof frame));
    }
    return frame;
  }

  testing::VcanInterface vcan{kInterface};
  int peer_ = -1;
};

CANFrame Frame(ULONG id, BYTE extended, BYTE remote, BYTE length) {
  CANFrame frame{};
  frame.id = id;
  frame.extended = extended;
  frame.remote = remote;
  frame.length = length;
  for (BYTE i = 0; i < length; ++i) frame.data[i] = static_cast<BYTE>(i + 1);
  return frame;
}

TEST_F(SocketCanChannelTest, FramesCrossTheInterfaceBothWays) {
  SocketCanChannel channel(kInterface, "SocketCAN test");
  ASSERT_TRUE(channel.Start(500000));
  const CANFrame out[] = {Frame(0x123, 0, 0, 3), Frame(0x1ABCDEF0, 1, 0, 8),
                          Frame(0x456, 0, 1, 2)};
  ASSERT_EQ(channel.Transmit(out, 3), 3);
  const canid_t ids[] = {0x123, 0x1ABCDEF0 | CAN_EFF_FLAG, 0x456 | CAN_RTR_FLAG};
  for (const canid_t id : ids) EXPECT_EQ(PeerRead().can_id, id);

  for (const CANFrame& frame : out) {
    const can_frame raw = ToSocketFrame(frame);
    ASSERT_EQ(write(peer_, &raw, sizeof raw), static_cast<ssize_t>(sizeof raw));
  }
  CANFrame in[8]{};
  LONG got = 0;
  for (int tries = 0; tries < 20 && got < 3; ++tries) {
    got += channel.Receive(in + got, 8 - static_cast<ULONG>(got), 100);
  }
  ASSERT_EQ(got, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(in[i].id, out[i].id);
    EXPECT_EQ(in[i].extended, out[i].extended);
    EXPECT_EQ(in[i].remote, out[i].remote);
    EXPECT_EQ(in[i].length, out[i].length);
  }
  channel.Close();
}

TEST_F(SocketCanChannelTest, VanishedInterfaceIsReportedOnceAndReopened) {
  auto now = Clock::now();
  SetClockForTesting([&now] { return now; });
  SocketCanChannel channel(kInterface, "SocketCAN test");
  ASSERT_TRUE(channel.Start(500000));
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(vcan.Remove());
  const CANFrame frame = Frame(0x10, 0, 0, 1);
  CANFrame in[4]{};
  for (int i = 0; i < 3; ++i) {
    channel.Transmit(&frame, 1);
    channel.Receive(in, 4, 10);
  }
  EXPECT_FALSE(channel.IsOpen());
  EXPECT_EQ(channel.Transmit(&frame, 1), 0);  // the caller keeps the frame
  ASSERT_TRUE(vcan.Make());
  EXPECT_EQ(channel.Transmit(&frame, 1), 0);  // not before the retry is due
  now += SocketCanChannel::kRetryInterval;
  EXPECT_EQ(channel.Transmit(&frame, 1), 1);
  const std::string output = ::testing::internal::GetCapturedStdout();
  SetClockForTesting(nullptr);
  EXPECT_EQ(output.find("lost"), output.rfind("lost")) << output;
  EXPECT_NE(output.find("lost"), std::string::npos) << output;
  EXPECT_NE(output.find("open again"), std::string::npos) << output;
  channel.Close();
}

TEST_F(SocketCanChannelTest, DeviceTypeUsesTheInterfaceNamedByReference) {
  ASSERT_EQ(VCI_OpenDevice(0x40, 0, 0), 1u);
  char name[] = "lvtest0";
  ASSERT_EQ(VCI_SetReference(0x40, 0, 1, 0, name), 1u);
  CANInitConfig config{};
  config.Timing1 = 0x1C;
  VCI_InitCAN(0x40, 0, 1, &config);
  ASSERT_EQ(VCI_StartCAN(0x40, 0, 1), 1u);
  const CANFrame frame = Frame(0x321, 0, 0, 4);
  ASSERT_EQ(VCI_Transmit(0x40, 0, 1, &frame, 1), 1);
  EXPECT_EQ(PeerRead().can_id, 0x321u);
  VCI_CloseDevice(0x40, 0);
}

// Runs everywhere: without CAN sockets or without the interface, the
// channel reports once, takes no frame (the caller keeps them) and waits.
TEST(SocketCanChannelMissing, InterfaceThatCannotBeOpenedIsReportedOnceAndTakesNothing) {
  auto now = Clock::now();
  SetClockForTesting([&now] { return now; });
  SocketCanChannel channel("lvnone9", "SocketCAN test");
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(channel.Start(500000));
  const CANFrame frame = Frame(0x10, 0, 0, 1);
  CANFrame in[4]{};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(channel.Transmit(&frame, 1), 0);
    EXPECT_EQ(channel.Receive(in, 4, 1), 0);
    EXPECT_EQ(channel.ReceiveNum(), 0);
    now += SocketCanChannel::kRetryInterval;
  }
  const std::string output = ::testing::internal::GetCapturedStdout();
  SetClockForTesting(nullptr);
  EXPECT_NE(output.find("SocketCAN test (lvnone9): cannot be opened"), std::string::npos)
      << output;
  EXPECT_EQ(output.find('\n'), output.size() - 1) << output;  // one line
  channel.Close();
  EXPECT_EQ(channel.Receive(in, 4, 1000), 0);  // closed: no wait
}

}  // namespace
}  // namespace orbalink
