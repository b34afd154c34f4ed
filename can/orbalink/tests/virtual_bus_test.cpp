// Virtual CAN bus (type 1): delivery to every other node, transmit queue,
// receive queue overflow, pacing at the bit rate under a manual clock.
#include <orbalink/virtual_bus.h>

#include <bus_test_support.h>
#include "rx_queue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace orbalink {
namespace {

using namespace std::chrono_literals;
using test::MakeFrame;
using test::SameFrame;

class VirtualBusTest : public ::testing::Test {
 protected:
  void SetUp() override { test::SetPacing(false); }
  void TearDown() override {
    VCI_CloseDevice(1, 0);
    SetClockForTesting(nullptr);
  }
};

TEST_F(VirtualBusTest, FrameReachesEveryOtherNodeButNotTheSender) {
  test::OpenChannel(1, 0, 0);
  test::OpenChannel(1, 0, 1);
  auto peerA = BusNode::Join(Bus::Shared(0, 0), 2us, false);
  auto peerB = BusNode::Join(Bus::Shared(0, 0), 2us, false);
  auto otherBus = BusNode::Join(Bus::Shared(1, 0), 2us, false);

  const CANFrame frame = MakeFrame(5, 5, 0x68);
  ASSERT_EQ(VCI_Transmit(1, 0, 0, &frame, 1), 1);
  for (auto* peer : {peerA.get(), peerB.get()}) {
    CANFrame got;
    ASSERT_EQ(peer->Receive(&got, 1, 0), 1);
    EXPECT_TRUE(SameFrame(frame, got));
  }
  EXPECT_EQ(VCI_GetReceiveNum(1, 0, 0), 0);
  EXPECT_EQ(VCI_GetReceiveNum(1, 0, 1), 0);
  EXPECT_EQ(otherBus->ReceiveNum(), 0);

  const CANFrame reply = MakeFrame(9, 2, 0x11);
  ASSERT_EQ(peerA->Transmit(&reply, 1), 1);
  EXPECT_EQ(peerB->ReceiveNum(), 1);
  CANFrame got;
  ASSERT_EQ(VCI_Receive(1, 0, 0, &got, 8, 10), 1);
  EXPECT_TRUE(SameFrame(reply, got));
}

TEST_F(VirtualBusTest, TransmitStopsAtTheFirstInvalidFrame) {
  test::OpenChannel(1, 0, 0);
  auto peer = BusNode::Join(Bus::Shared(0, 0), 2us, false);
  CANFrame frames[3] = {MakeFrame(1, 8), MakeFrame(2, 9), MakeFrame(3, 1)};
  EXPECT_EQ(VCI_Transmit(1, 0, 0, frames, 3), 1);
  frames[0].id = 0x800;  // too wide for a standard identifier
  EXPECT_EQ(VCI_Transmit(1, 0, 0, frames, 1), 0);
  frames[0].extended = 1;
  EXPECT_EQ(VCI_Transmit(1, 0, 0, frames, 1), 1);
  EXPECT_EQ(peer->ReceiveNum(), 2);
}

TEST_F(VirtualBusTest, FullReceiveQueueDropsTheOldestAndCountsThem) {
  auto sender = BusNode::Join(Bus::Shared(3, 0), 2us, false);
  auto receiver = BusNode::Join(Bus::Shared(3, 0), 2us, false);
  const ULONG total = RxQueue::kCapacity + 10;
  for (ULONG i = 0; i < total; ++i) {
    const CANFrame frame = MakeFrame(i % 0x800, 1, static_cast<BYTE>(i));
    ASSERT_EQ(sender->Transmit(&frame, 1), 1);
  }
  EXPECT_EQ(receiver->ReceiveNum(), static_cast<LONG>(RxQueue::kCapacity));
  EXPECT_EQ(receiver->Dropped(), 10u);
  CANFrame first;
  ASSERT_EQ(receiver->Receive(&first, 1, 0), 1);
  EXPECT_EQ(first.id, 10u);
}

TEST_F(VirtualBusTest, ReceiveWaitsForTheFirstFrame) {
  test::OpenChannel(1, 0, 0);
  auto peer = BusNode::Join(Bus::Shared(0, 0), 2us, false);
  std::thread sender([&peer] {
    const CANFrame frame = MakeFrame(4, 1);
    peer->Transmit(&frame, 1);
  });
  CANFrame got;
  EXPECT_EQ(VCI_Receive(1, 0, 0, &got, 1, 60000), 1);
  sender.join();
}

// Manual clock for the pacing tests.
class PacedBusTest : public VirtualBusTest {
 protected:
  void SetUp() override {
    test::SetPacing(true);
    SetClockForTesting([this] { return now_; });
  }
  void Advance(std::chrono::nanoseconds by) { now_ += by; }

  Clock::time_point now_{std::chrono::seconds(1000)};
};

TEST_F(PacedBusTest, FramesArriveAfterTheirBitTimeOneAfterTheOther) {
  test::OpenChannel(1, 0, 0, 0x03, 0x1C);  // 125 kbit/s: 8 us per bit
  auto peer = BusNode::Join(Bus::Shared(0, 0), 8us, true);
  const CANFrame frames[2] = {MakeFrame(1, 8), MakeFrame(2, 8)};  // 111 bits = 888 us each
  ASSERT_EQ(VCI_Transmit(1, 0, 0, frames, 2), 2);
  EXPECT_EQ(peer->ReceiveNum(), 0);
  Advance(887us);
  EXPECT_EQ(peer->ReceiveNum(), 0);
  Advance(1us);
  EXPECT_EQ(peer->ReceiveNum(), 1);
  Advance(887us);
  EXPECT_EQ(peer->ReceiveNum(), 1);
  Advance(1us);
  EXPECT_EQ(peer->ReceiveNum(), 2);
}

TEST_F(PacedBusTest, TransmitAcceptsOnlyWhatFitsTheTransmitQueue) {
  test::OpenChannel(1, 0, 0, 0x00, 0x14);  // 1000 kbit/s
  std::vector<CANFrame> frames(BusNode::kTxQueueFrames + 6, MakeFrame(3, 0));  // 47 us each
  EXPECT_EQ(VCI_Transmit(1, 0, 0, frames.data(), static_cast<ULONG>(frames.size())),
            static_cast<LONG>(BusNode::kTxQueueFrames));
  EXPECT_EQ(VCI_Transmit(1, 0, 0, frames.data(), 1), 0);
  Advance(47us * 2);  // two frames have left the queue
  EXPECT_EQ(VCI_Transmit(1, 0, 0, frames.data(), 5), 2);
}

TEST_F(PacedBusTest, NodesShareTheBusTime) {
  test::OpenChannel(1, 0, 0, 0x00, 0x14);
  auto other = BusNode::Join(Bus::Shared(0, 0), 1us, true);
  const CANFrame frame = MakeFrame(1, 0);  // 47 us at 1 Mbit/s
  ASSERT_EQ(other->Transmit(&frame, 1), 1);
  ASSERT_EQ(VCI_Transmit(1, 0, 0, &frame, 1), 1);  // waits for the bus: ends at 94 us
  Advance(93us);
  EXPECT_EQ(other->ReceiveNum(), 0);
  EXPECT_EQ(VCI_GetReceiveNum(1, 0, 0), 1);
  Advance(1us);
  EXPECT_EQ(other->ReceiveNum(), 1);
}

// A node that joins at a slow rate neither slows the frames of the others
// nor leaves its rate behind: the bus keeps the rate of its longest node.
TEST_F(PacedBusTest, TheBusKeepsItsPaceWhenASlowNodeJoinsAndLeaves) {
  auto steady = BusNode::Join(Bus::Shared(0, 0), 1us, true);  // 1 Mbit/s
  auto listener = BusNode::Join(Bus::Shared(0, 0), 1us, false);
  auto slow = BusNode::Join(Bus::Shared(0, 0), 200us, true);  // 5 kbit/s
  const CANFrame frame = MakeFrame(1, 0);                     // 47 bits
  ASSERT_EQ(slow->Transmit(&frame, 1), 1);
  Advance(47us);
  EXPECT_EQ(listener->ReceiveNum(), 1);  // at the bus's rate, not its sender's
  slow->Leave();
  ASSERT_EQ(steady->Transmit(&frame, 1), 1);
  Advance(47us);
  EXPECT_EQ(listener->ReceiveNum(), 2);
}

// The first paced node's rate goes with it: the next one longest on the bus
// sets the pace.
TEST_F(PacedBusTest, ThePaceGoesToTheNextNodeWhenItsSetterLeaves) {
  auto first = BusNode::Join(Bus::Shared(0, 0), 1us, true);
  auto second = BusNode::Join(Bus::Shared(0, 0), 8us, true);
  auto listener = BusNode::Join(Bus::Shared(0, 0), 1us, false);
  first->Leave();
  const CANFrame frame = MakeFrame(1, 0);
  ASSERT_EQ(second->Transmit(&frame, 1), 1);
  Advance(47us * 8 - 1us);
  EXPECT_EQ(listener->ReceiveNum(), 0);
  Advance(1us);
  EXPECT_EQ(listener->ReceiveNum(), 1);
}

}  // namespace
}  // namespace orbalink
