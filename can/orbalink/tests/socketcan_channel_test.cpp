// The SocketCAN device type on a real raw CAN socket: frames both ways
// through a vcan interface the test makes, the kernel's error frames, and an
// interface that vanishes and returns. Needs a kernel with CAN sockets where
// the test may make a vcan interface: ctest runs it through the kernel
// runner, and it fails with the reason anywhere else.
#include "socketcan_channel.h"
#include "vcan_interface.h"

#include <orbalink/backend.h>
#include <orbalink/orbalink.h>

#include <gtest/gtest.h>

#include <linux/can/error.h>
#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace orbalink {
namespace {

constexpr char kInterface[] = "lvtest0";

class SocketCanChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(vcan.Reason(), "");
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

// Error frames as a controller's driver reports them, put on the interface
// by the peer: each changes the channel's error information, and each change
// of bus state is reported once.
TEST_F(SocketCanChannelTest, KernelErrorFramesBecomeTheChannelsErrorInformation) {
  SocketCanChannel channel(kInterface, "SocketCAN test");
  ASSERT_TRUE(channel.Start(500000));
  struct Step {
    canid_t errorClass;
    __u8 controller;
    __u8 txErrors, rxErrors;
    BusState state;
  };
  const Step steps[] = {
      {CAN_ERR_CRTL | CAN_ERR_CNT, CAN_ERR_CRTL_TX_WARNING, 96, 0, BusState::kWarning},
      {CAN_ERR_CRTL | CAN_ERR_CNT, CAN_ERR_CRTL_TX_WARNING, 100, 2, BusState::kWarning},
      {CAN_ERR_CRTL | CAN_ERR_CNT, CAN_ERR_CRTL_TX_PASSIVE, 128, 2, BusState::kPassive},
      {CAN_ERR_BUSOFF, 0, 128, 2, BusState::kBusOff},
      {CAN_ERR_RESTARTED, 0, 128, 2, BusState::kActive},
  };
  ::testing::internal::CaptureStdout();
  std::uint64_t frames = 0;
  for (const Step& step : steps) {
    can_frame error{};
    error.can_id = CAN_ERR_FLAG | step.errorClass;
    error.can_dlc = CAN_ERR_DLC;
    error.data[1] = step.controller;
    error.data[6] = step.txErrors;
    error.data[7] = step.rxErrors;
    ASSERT_EQ(write(peer_, &error, sizeof error), static_cast<ssize_t>(sizeof error));
    ++frames;
    CANFrame in[4]{};
    for (int tries = 0; tries < 200 && channel.Errors().errorFrames < frames; ++tries) {
      EXPECT_EQ(channel.Receive(in, 4, 10), 0);  // no error frame becomes data
    }
    const ErrorInfo info = channel.Errors();
    EXPECT_EQ(info.errorFrames, frames);
    EXPECT_EQ(info.state, step.state) << BusStateName(step.state);
    EXPECT_EQ(info.txErrors, step.txErrors);
    EXPECT_EQ(info.rxErrors, step.rxErrors);
    EXPECT_EQ(info.lastClass, step.errorClass);
  }
  const std::string output = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(output,
            "Orbalink: SocketCAN test (lvtest0): error warning\n"
            "Orbalink: SocketCAN test (lvtest0): error passive\n"
            "Orbalink: SocketCAN test (lvtest0): bus-off\n"
            "Orbalink: SocketCAN test (lvtest0): error active\n");
  channel.Close();
}

// A channel nobody reads while the bus floods it: what the kernel drops from
// the full receive queue is counted and reported, and every frame is either
// received or counted.
TEST_F(SocketCanChannelTest, FramesTheFullQueueDropsAreCountedAndReported) {
  SocketCanChannel channel(kInterface, "SocketCAN test");
  ASSERT_TRUE(channel.Start(500000));
  constexpr int kFlood = 60000;
  can_frame frame{};
  frame.can_id = 0x55;
  frame.can_dlc = 8;
  for (int i = 0; i < kFlood; ++i) {
    ASSERT_EQ(write(peer_, &frame, sizeof frame), static_cast<ssize_t>(sizeof frame));
  }
  ::testing::internal::CaptureStdout();
  LONG received = 0;
  CANFrame in[256];
  for (LONG got = 1; got > 0;) {
    got = channel.Receive(in, 256, 0);
    received += got;
  }
  const std::string output = ::testing::internal::GetCapturedStdout();
  const ErrorInfo info = channel.Errors();
  EXPECT_GT(info.queueDropped, 0u) << "the flood did not fill the queue; raise kFlood";
  EXPECT_EQ(static_cast<std::uint64_t>(received) + info.queueDropped,
            static_cast<std::uint64_t>(kFlood));
  // Reported at once, then at most once a second.
  EXPECT_NE(output.find(" received frames lost so far: the socket's receive queue was full\n"),
            std::string::npos)
      << output;
  EXPECT_EQ(output.find('\n'), output.size() - 1) << output;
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

}  // namespace
}  // namespace orbalink
