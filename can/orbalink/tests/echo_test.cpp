// Echo CAN (type 2): accepted frames come back on the same channel.
#include <bus_test_support.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace orbalink {
namespace {

using test::MakeFrame;
using test::SameFrame;

// Both channels of type 2, device 0, are opened with pacing off, so later tests can show that an
// echo lands only on the sending channel.
class EchoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::SetPacing(false);
    test::OpenChannel(2, 0, 0);
    test::OpenChannel(2, 0, 1);
  }
  void TearDown() override { VCI_CloseDevice(2, 0); }
};

TEST_F(EchoTest, FramesComeBackUnchangedOnTheSameChannelOnly) {
  CANFrame sent[3] = {MakeFrame(5, 8, 0xA5), MakeFrame(0x7FF, 0), MakeFrame(0x1ABCDEF, 3, 7)};
  sent[2].extended = 1;
  sent[1].remote = 1;
  ASSERT_EQ(VCI_Transmit(2, 0, 0, sent, 3), 3);
  EXPECT_EQ(VCI_GetReceiveNum(2, 0, 1), 0);
  ASSERT_EQ(VCI_GetReceiveNum(2, 0, 0), 3);
  CANFrame got[4];
  // Asking for four frames returns only the three that are queued.
  ASSERT_EQ(VCI_Receive(2, 0, 0, got, 4, 0), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(SameFrame(sent[i], got[i])) << i;
    EXPECT_EQ(got[i].time_valid, 1);
  }
}

TEST_F(EchoTest, ChannelNumbersBeyondTheDeviceAndClosedDevicesFail) {
  const CANFrame frame = MakeFrame(1, 1);
  // Channel 2 is past the channels this device type has, so Transmit and GetReceiveNum return -1.
  EXPECT_EQ(VCI_Transmit(2, 0, 2, &frame, 1), -1);
  EXPECT_EQ(VCI_GetReceiveNum(2, 0, 2), -1);
  EXPECT_EQ(VCI_Transmit(2, 5, 0, &frame, 1), -1);
  // Closing device 5, which was never opened, returns 0, and opening the unknown type 77 returns
  // 0.
  EXPECT_EQ(VCI_CloseDevice(2, 5), 0u);
  EXPECT_EQ(VCI_OpenDevice(77, 0, 0), 0u);
}

TEST_F(EchoTest, TransmitAndReceiveFromTwoThreadsLoseNothing) {
  constexpr int kFrames = 5000;
  std::thread sender([] {
    for (int i = 0; i < kFrames;) {
      const CANFrame frame = MakeFrame(static_cast<ULONG>(i % 0x800), 8, static_cast<BYTE>(i));
      // Transmit can accept zero frames, so i advances only by what was taken, and every frame is
      // sent exactly once, in order.
      i += VCI_Transmit(2, 0, 0, &frame, 1);
    }
  });
  std::vector<CANFrame> got;
  CANFrame buffer[64];
  while (got.size() < kFrames) {
    const LONG n = VCI_Receive(2, 0, 0, buffer, 64, 100);
    // A negative or zero result adds nothing.
    got.insert(got.end(), buffer, buffer + std::max<LONG>(n, 0));
  }
  sender.join();
  for (int i = 0; i < kFrames; ++i) {
    // The id carries i modulo 0x800 and the last data byte carries i's low byte, so a lost or
    // reordered frame fails here.
    ASSERT_EQ(got[i].id, static_cast<ULONG>(i % 0x800));
    ASSERT_EQ(got[i].data[7], static_cast<BYTE>(i));
  }
}

TEST_F(EchoTest, CloseWakesAWaitingReceiver) {
  std::thread receiver([] {
    CANFrame frame;
    // The 60 s limit is far beyond the test's run, so returning at all shows that the close woke
    // the wait.
    EXPECT_LE(VCI_Receive(2, 0, 0, &frame, 1, 60000), 0);
  });
  // The receiver may or may not be waiting yet; either way it must return.
  VCI_CloseDevice(2, 0);
  receiver.join();
}

}  // namespace
}  // namespace orbalink
