// A port mapped to the SocketCAN device type (0x40) on a vcan interface the
// test makes: its bytes reach a raw CAN socket on the interface as frames,
// and that socket's frames come back out of the port, through the real
// bridge and Orbalink's raw socket channel. Runs where the kernel has CAN
// sockets and the test may make a vcan interface; skipped elsewhere.
#include <testing/e2e_machine.h>

#include <vcan_interface.h>

#include <linux/can.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace e2e {
namespace {

constexpr BYTE kSocketCan = 0x40;

class SocketCanRoad : public Machine {
 protected:
  void SetUp() override {
    if (!vcan.Reason().empty()) {
      GTEST_SKIP() << vcan.Reason();
    }
    Machine::SetUp();
    InstallDevices(1);
    ASSERT_EQ(InstallPorts({5}), (std::vector<DWORD>{5}));
    VComMapItem item = Mapping(5, kSocketCan, 0, 2);
    item.DevName = vcan.Name();
    ASSERT_EQ(QAddVComMap(&item, 1), 1);
    ASSERT_EQ(QStartVCom(kFirstParam, kSendInterval, kVComSendCount), 1);
  }
  void TearDown() override {
    if (vcan.Reason().empty()) {
      Machine::TearDown();
    }
  }

  // The frames the peer socket reads within two seconds, up to `count`.
  std::vector<can_frame> PeerFrames(std::size_t count) {
    std::vector<can_frame> frames;
    while (frames.size() < count) {
      pollfd readable{vcan.Peer(), POLLIN, 0};
      if (poll(&readable, 1, 2000) != 1) break;
      can_frame frame{};
      if (read(vcan.Peer(), &frame, sizeof frame) == static_cast<ssize_t>(sizeof frame)) {
        frames.push_back(frame);
      }
    }
    return frames;
  }

  orbalink::testing::VcanInterface vcan{"lvroad0"};
};

TEST_F(SocketCanRoad, BytesOfAPortCrossTheInterfaceBothWays) {
  Application app(5);
  ASSERT_TRUE(app.Open());
  ASSERT_TRUE(app.SetReadTimeout(200));
  const std::string text = "through a kernel CAN interface";
  EXPECT_EQ(app.Write(text), text.size());
  std::string carried;
  for (const can_frame& frame : PeerFrames(4)) {
    EXPECT_EQ(frame.can_id, 5u);
    carried.append(frame.data, frame.data + frame.can_dlc);
  }
  EXPECT_EQ(carried, text);

  const std::string reply = "reply from can";
  for (std::size_t at = 0; at < reply.size(); at += 8) {
    can_frame frame{};
    frame.can_id = 5;
    frame.can_dlc = static_cast<__u8>(std::min<std::size_t>(8, reply.size() - at));
    std::memcpy(frame.data, reply.data() + at, frame.can_dlc);
    ASSERT_EQ(write(vcan.Peer(), &frame, sizeof frame), static_cast<ssize_t>(sizeof frame));
  }
  EXPECT_EQ(app.ReadExactly(reply.size()), reply);
}

}  // namespace
}  // namespace e2e
