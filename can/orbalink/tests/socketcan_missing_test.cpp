// The SocketCAN device type where the interface cannot be opened (this
// kernel has no CAN sockets, or no such interface): runs everywhere.
#include "socketcan_channel.h"

#include <gtest/gtest.h>

#include <string>

namespace orbalink {
namespace {

CANFrame Frame(ULONG id, BYTE length) {
  CANFrame frame{};
  frame.id = id;
  frame.length = length;
  return frame;
}

// The channel reports once, takes no frame (the caller keeps them) and waits.
TEST(SocketCanChannelMissing, InterfaceThatCannotBeOpenedIsReportedOnceAndTakesNothing) {
  auto now = Clock::now();
  SetClockForTesting([&now] { return now; });
  SocketCanChannel channel("lvnone9", "SocketCAN test");
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(channel.Start(500000));
  const CANFrame frame = Frame(0x10, 1);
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
