// The bridge's CAN side on the shipped back ends: a port's bytes reach the
// other nodes of the virtual bus, their frames come back as port data, and
// the echo back end returns a port's own bytes.
#include "vcom.h"

#include "bridge_test_support.h"

#include <orbalink/virtual_bus.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using bridge_test::FirstParam;
using bridge_test::Frame;
using bridge_test::MakeItem;

class BusRouteTest : public ::testing::Test {
 protected:
  void SetUp() override { bridge_test::PacingOff(); }
  void TearDown() override { vcom.Stop(); }

  // Runs the port thread's receive step until it yields records.
  std::string ReceiveText(CCANRouteMgr& route, size_t want) {
    std::string text;
    std::vector<BYTE> out(262144);
    while (text.size() < want) {
      int used = 0;
      route.ReceiveFrames(out.data(), static_cast<int>(out.size()), used);
      for (int at = 0; at < used;) {
        const int length = out[at + 2] | out[at + 3] << 8;
        text.append(out.begin() + at + 6, out.begin() + at + 6 + length);
        at += 6 + length;
      }
    }
    return text;
  }

  CVCom vcom{false};  // the test takes the port thread's part
};

TEST_F(BusRouteTest, PortBytesReachTheOtherNodesAndTheirFramesComeBack) {
  const auto item = MakeItem(5, 1, 0, 0);
  vcom.Add(&item, 1);
  ASSERT_EQ(vcom.Start(FirstParam(16), 1, 2), 1);
  auto peer = orbalink::BusNode::Join(orbalink::Bus::Shared(0, 0), std::chrono::microseconds(2),
                                      false);
  const std::string hello = "hello, bus!!";
  vcom.QueuePortData(5, reinterpret_cast<const BYTE*>(hello.data()),
                     static_cast<DWORD>(hello.size()));
  std::vector<CANFrame> got(2);
  for (size_t n = 0; n < 2;) {
    n += static_cast<size_t>(peer->Receive(got.data() + n, static_cast<ULONG>(2 - n), 1000));
  }
  EXPECT_EQ(got[0].id, 5u);
  EXPECT_EQ(got[0].length, 8);
  EXPECT_EQ(got[1].length, 4);
  EXPECT_EQ(std::string(got[0].data, got[0].data + 8) + std::string(got[1].data, got[1].data + 4),
            hello);

  const CANFrame replies[2] = {Frame(5, 8, 'a'), Frame(5, 2, 'x')};
  ASSERT_EQ(peer->Transmit(replies, 2), 2);
  EXPECT_EQ(ReceiveText(*vcom.Routes()[0], 10), "abcdefghxy");
  EXPECT_EQ(vcom.FindPort(5)->RxBytes.load(), 10);
}

TEST_F(BusRouteTest, EchoDeviceReturnsThePortsOwnBytes) {
  const auto item = MakeItem(6, 2, 0, 1);
  vcom.Add(&item, 1);
  ASSERT_EQ(vcom.Start(FirstParam(16), 1, 2), 1);
  std::string text(300, '\0');
  for (size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<char>('A' + i % 26);
  }
  vcom.QueuePortData(6, reinterpret_cast<const BYTE*>(text.data()),
                     static_cast<DWORD>(text.size()));
  EXPECT_EQ(ReceiveText(*vcom.Routes()[0], text.size()), text);
  // Counted once the library took the frames, which may be after the echo.
  for (int tries = 0; tries < 1000 && vcom.FindPort(6)->TxBytes.load() != 300; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(vcom.FindPort(6)->TxBytes.load(), 300);
  EXPECT_EQ(vcom.FindPort(6)->RxBytes.load(), 300);
}

}  // namespace
