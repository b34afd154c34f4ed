// Send side of a route manager: gathering from the ports in turn, batches of
// at most 16 per transmit, the send thread, and a send thread that outlives
// Stop's wait.
#include "vcom.h"

#include "bridge_test_support.h"
#include "scripted_backend.h"

#include <orbalink/frame_tap.h>

#include <orbalink/orbalink.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace {

using bridge_test::FirstParam;
using bridge_test::Frame;
using bridge_test::MakeItem;

class GatherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state->params.Set(FirstParam(16), 1, 2);
    for (USHORT portNo : {1, 2, 3}) {
      const auto item = MakeItem(portNo, 3, 0, 0);
      route->AddPorts(&item, 1);
      std::vector<CANFrame> frames(5, Frame(portNo, 8));
      route->Port(portNo - 1)->Push(frames.data(), 5);
    }
  }
  std::vector<ULONG> Gather(int limit) {
    std::vector<CANFrame> buffer(16);
    const int n = route->GatherFrames(buffer.data(), limit);
    std::vector<ULONG> ids;
    for (int i = 0; i < n; ++i) {
      ids.push_back(buffer[static_cast<size_t>(i)].id);
    }
    return ids;
  }

  std::shared_ptr<ServiceState> state = std::make_shared<ServiceState>();
  std::shared_ptr<CCANRouteMgr> route =
      std::make_shared<CCANRouteMgr>(MakeItem(1, 3, 0, 0), state);
};

TEST_F(GatherTest, EachPortGetsOneTurnPerCycleAndTheNextCycleGoesOn) {
  EXPECT_EQ(Gather(16), (std::vector<ULONG>{1, 1, 2, 2, 3, 3}));
  EXPECT_EQ(Gather(3), (std::vector<ULONG>{1, 1, 2}));
  EXPECT_EQ(Gather(16), (std::vector<ULONG>{3, 3, 1, 2, 2}));
  EXPECT_EQ(Gather(16), (std::vector<ULONG>{3}));
  EXPECT_TRUE(Gather(16).empty());
}

TEST_F(GatherTest, NothingToTakeEndsTheCycle) {
  state->params.Set(FirstParam(16), 1, 0);
  EXPECT_TRUE(Gather(16).empty());
  state->params.Set(FirstParam(16), 1, 2);
  EXPECT_TRUE(Gather(0).empty());
  route->RemoveAllPorts();
  EXPECT_TRUE(Gather(16).empty());
}

TEST(TransmitFrames, BatchesOfSixteenUntilTheLibraryAcceptsNothing) {
  auto script = orbalink::testing::InstallScriptedBackend(3);
  auto state = std::make_shared<ServiceState>();
  auto route = std::make_shared<CCANRouteMgr>(MakeItem(1, 3, 0, 0), state);
  ASSERT_EQ(VCI_OpenDevice(3, 0, 0), 1u);
  std::vector<CANFrame> frames(40, Frame(1, 8));

  route->TransmitFrames(frames.data(), 40);
  script->LimitAccept(10);
  route->TransmitFrames(frames.data(), 40);
  script->LimitAccept(0);
  route->TransmitFrames(frames.data(), 40);
  EXPECT_EQ(script->Calls(),
            (std::vector<std::string>{"Open 0 0", "Transmit 0 0 16", "Transmit 0 0 16",
                                      "Transmit 0 0 8", "Transmit 0 0 16", "Transmit 0 0 16",
                                      "Transmit 0 0 16", "Transmit 0 0 10", "Transmit 0 0 16"}));
  EXPECT_EQ(script->Sent(0, 0).size(), 80u);
  VCI_CloseDevice(3, 0);
}

// Turns on a clock of the test's own: the port thread's, right after it
// queues frames at random moments, and the send thread's, when its sleep
// ends (at its deadline, or when the port thread wakes it and the sleep
// ends on frames); a library that now and then takes nothing. No cycle ever
// hands the library more than CANSendCount frames, or more than
// VComSendCount from one port (frames it refused count again in the next
// cycle, for their port); after each turn no port with room left in the
// cycle has frames waiting, so frames leave at once; a port thread's turn
// that wakes nobody leaves no frame behind; every frame leaves, in order.
TEST(SendTurn, NoCycleCarriesMoreThanConfiguredWhenSendingAtOnce) {
  constexpr int kPerCycle = 5;
  constexpr int kPerPort = 2;
  constexpr ULONG kPorts = 3;
  auto script = orbalink::testing::InstallScriptedBackend(3);
  auto state = std::make_shared<ServiceState>();
  state->params.Set(FirstParam(kPerCycle), 1, kPerPort);
  auto route = std::make_shared<CCANRouteMgr>(MakeItem(1, 3, 0, 0), state);
  for (USHORT portNo = 1; portNo <= kPorts; ++portNo) {
    const auto item = MakeItem(portNo, 3, 0, 0);
    route->AddPorts(&item, 1);
  }
  ASSERT_EQ(VCI_OpenDevice(3, 0, 0), 1u);
  CCANRouteMgr::SendState send = route->NewSendState();
  const auto queuedAnywhere = [&] {
    for (ULONG portNo = 1; portNo <= kPorts; ++portNo) {
      if (route->Port(static_cast<int>(portNo - 1))->QueuedFrames() > 0) {
        return true;
      }
    }
    return send.carried > 0;
  };

  std::mt19937 random(7);
  auto now = CSendCycle::Clock::time_point{} + std::chrono::hours(1);
  std::map<CSendCycle::Clock::time_point, std::map<ULONG, int>> cycles;  // frames per port
  std::vector<std::vector<int>> queued(kPorts + 1);
  int sequence = 0;
  size_t seen = 0;
  CCANRouteMgr::SendSleep sleep{std::nullopt, true};  // the send thread starts idle
  bool woken = false;  // the port thread woke the send thread since its last turn
  for (int turn = 0; turn < 4000; ++turn) {
    const bool late = turn >= 3500;  // at the end every frame gets out
    const bool refusing = !late && random() % 5 == 0;
    script->LimitAccept(refusing ? 0 : ~0u);
    // The next event: the send thread's wake, or the port thread queueing.
    std::optional<CSendCycle::Clock::time_point> sendAt = sleep.deadline;
    if (woken && sleep.onFrames) {
      sendAt = now;
    }
    const auto portAt = now + std::chrono::microseconds(random() % 700);
    if (late || (sendAt && *sendAt <= portAt)) {
      ASSERT_TRUE(sendAt || !queuedAnywhere()) << "turn " << turn << ": frames left asleep";
      if (!sendAt) {
        break;
      }
      now = *sendAt;
      woken = false;
      sleep = route->SendTurn(send, now);
    } else {
      now = portAt;
      const ULONG portNo = 1 + random() % kPorts;
      std::vector<CANFrame> frames(random() % 4, Frame(portNo, 4));
      for (CANFrame& frame : frames) {
        std::memcpy(frame.data, &sequence, sizeof sequence);
        queued[portNo].push_back(sequence++);
      }
      route->Port(static_cast<int>(portNo - 1))->Push(frames.data(), static_cast<int>(frames.size()));
      const bool wake = route->SendQueuedTurn(send, now);
      EXPECT_TRUE(wake || !queuedAnywhere()) << "turn " << turn << ": frames left behind";
      woken = woken || wake;
    }
    const auto sent = script->Sent(0, 0);
    for (; seen < sent.size(); ++seen) {
      ++cycles[send.cycle.End()][sent[seen].id];
    }
    if (!refusing) {
      for (ULONG portNo = 1; portNo <= kPorts; ++portNo) {
        const bool room = send.cycle.Room() > 0 && send.cycle.PortRoom(portNo - 1) > 0;
        EXPECT_FALSE(room && route->Port(static_cast<int>(portNo - 1))->QueuedFrames() > 0)
            << "turn " << turn << ": port " << portNo << " waits while its cycle has room";
      }
    }
  }

  for (const auto& [end, ports] : cycles) {
    int total = 0;
    for (const auto& [portNo, frames] : ports) {
      EXPECT_LE(frames, kPerPort) << "port " << portNo;
      total += frames;
    }
    EXPECT_LE(total, kPerCycle);
  }
  std::vector<std::vector<int>> carried(kPorts + 1);
  for (const CANFrame& frame : script->Sent(0, 0)) {
    int number = 0;
    std::memcpy(&number, frame.data, sizeof number);
    carried[frame.id].push_back(number);
  }
  EXPECT_EQ(carried, queued);
  EXPECT_GT(cycles.size(), 100u);
  VCI_CloseDevice(3, 0);
}

// Waits until pred holds; fails the test after 20 s instead of hanging.
template <typename Pred>
void WaitFor(Pred pred) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!pred()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "condition never held";
    std::this_thread::yield();
  }
}

TEST(SendThread, TransmitsQueuedPortDataInOrder) {
  auto script = orbalink::testing::InstallScriptedBackend(3);
  CVCom vcom;
  const VComMapItem items[] = {MakeItem(5, 3, 0, 0), MakeItem(6, 3, 0, 0)};
  vcom.Add(items, 2);
  ASSERT_EQ(vcom.Start(FirstParam(16), 1, 2), 1);
  std::vector<BYTE> bytes(100);
  for (size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<BYTE>(i);
  }
  vcom.QueuePortData(5, bytes.data(), 100);
  vcom.QueuePortData(6, bytes.data(), 20);
  WaitFor([&] { return script->Sent(0, 0).size() == 13 + 3; });
  vcom.Stop();

  std::vector<BYTE> port5;
  for (const CANFrame& frame : script->Sent(0, 0)) {
    if (frame.id == 5) {
      port5.insert(port5.end(), frame.data, frame.data + frame.length);
    }
  }
  EXPECT_EQ(port5, bytes);
}

// With the tap open every frame the send thread handed the library is traced
// once, with the port it came from.
TEST(SendThread, TheTapTracesEachSentFrameWithItsPort) {
  auto script = orbalink::testing::InstallScriptedBackend(3);
  auto tap = orbalink::tap::Reader::Open();
  CVCom vcom;
  const VComMapItem items[] = {MakeItem(5, 3, 0, 1), MakeItem(6, 3, 0, 1)};
  vcom.Add(items, 2);
  ASSERT_EQ(vcom.Start(FirstParam(16), 1, 2), 1);
  const std::vector<BYTE> bytes(20, 0x33);
  vcom.QueuePortData(5, bytes.data(), 20);
  vcom.QueuePortData(6, bytes.data(), 9);
  WaitFor([&] { return script->Sent(0, 1).size() == 3 + 2; });
  vcom.Stop();
  std::vector<orbalink::tap::Entry> entries(16);
  entries.resize(tap->Drain(entries.data(), entries.size()));
  ASSERT_EQ(entries.size(), 5u);
  int fromPort5 = 0;
  for (const auto& entry : entries) {
    EXPECT_EQ(entry.direction, orbalink::tap::Direction::kTransmit);
    EXPECT_EQ(entry.canIndex, 1);
    EXPECT_EQ(entry.port, entry.id);
    fromPort5 += entry.port == 5 ? 1 : 0;
  }
  EXPECT_EQ(fromPort5, 3);
}

// With a cycle far longer than the test, frames queued after the first send
// of a cycle still leave at once while it has room, and the cycle's limits
// hold: 4 frames per cycle, 2 per port.
TEST(SendThread, FramesLeaveAtOnceWhileTheCycleHasRoomAndNeverBeyondIt) {
  auto script = orbalink::testing::InstallScriptedBackend(3);
  CVCom vcom;
  const VComMapItem items[] = {MakeItem(5, 3, 0, 0), MakeItem(6, 3, 0, 0), MakeItem(7, 3, 0, 0)};
  vcom.Add(items, 3);
  constexpr DWORD kHour = 3600 * 1000;
  ASSERT_EQ(vcom.Start(FirstParam(4), kHour, 2), 1);
  const BYTE byte = 1;
  vcom.QueuePortData(5, &byte, 1);
  WaitFor([&] { return script->Sent(0, 0).size() == 1; });
  vcom.QueuePortData(6, &byte, 1);
  WaitFor([&] { return script->Sent(0, 0).size() == 2; });
  const BYTE bytes[40] = {};
  vcom.QueuePortData(5, bytes, 40);  // one frame of port 5's turn is left
  vcom.QueuePortData(7, bytes, 40);  // and one frame of the cycle
  WaitFor([&] { return script->Sent(0, 0).size() == 4; });
  vcom.QueuePortData(6, bytes, 40);
  vcom.Stop();
  const auto sent = script->Sent(0, 0);
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[2].id, 5u);
  EXPECT_EQ(sent[3].id, 7u);
}

// A library whose transmit queue is full takes nothing for a while: the
// frames it refused go out first once it takes frames again, none lost.
TEST(SendThread, FramesTheLibraryRefusedGoOutInOrderWhenItTakesFramesAgain) {
  auto script = orbalink::testing::InstallScriptedBackend(3);
  CVCom vcom;
  const VComMapItem item = MakeItem(5, 3, 0, 0);
  vcom.Add(&item, 1);
  script->LimitAccept(0);  // the library's queue is full: every cycle is refused
  ASSERT_EQ(vcom.Start(FirstParam(16), 1, 8), 1);
  std::vector<BYTE> bytes(400);
  for (size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<BYTE>(i * 7);
  }
  vcom.QueuePortData(5, bytes.data(), 400);
  WaitFor([&] { return script->Calls().size() > 12; });
  EXPECT_EQ(vcom.FindPort(5)->TxBytes.load(), 0);  // nothing carried yet
  script->LimitAccept(3);  // it takes frames again, a few per call
  WaitFor([&] { return script->Sent(0, 0).size() >= 50; });
  WaitFor([&] { return vcom.FindPort(5)->TxBytes.load() == 400; });
  vcom.Stop();

  std::vector<BYTE> sent;
  for (const CANFrame& frame : script->Sent(0, 0)) {
    sent.insert(sent.end(), frame.data, frame.data + frame.length);
  }
  EXPECT_EQ(sent, bytes);
}

TEST(SendThread, StopThatGivesUpWaitingKeepsTheRouteAliveUntilTheThreadEnds) {
  auto script = orbalink::testing::InstallScriptedBackend(3);
  CVCom vcom;
  const VComMapItem items[] = {MakeItem(5, 3, 0, 0), MakeItem(6, 3, 0, 0)};
  vcom.Add(items, 2);
  ASSERT_EQ(vcom.Start(FirstParam(16), 200, 2), 1);
  const BYTE bytes[24] = {1, 2, 3, 4, 5, 6, 7, 8};
  vcom.QueuePortData(5, bytes, 24);  // two frames leave at once, the third with the next cycle
  // The two may leave from the send thread when its first turn held the
  // channel as they came; only the third's transmit is to be held.
  WaitFor([&] { return script->Sent(0, 0).size() == 2; });
  script->HoldTransmit();
  script->WaitTransmitHeld();  // the send thread's, at the next cycle

  EXPECT_EQ(vcom.Stop(), 1);  // gives up after its wait; the thread is still in Transmit
  std::weak_ptr<CCANRouteMgr> route = vcom.Routes()[0];
  EXPECT_EQ(vcom.Start(FirstParam(16), 1, 2), 0);  // its channel cannot start again yet
  EXPECT_FALSE(vcom.IsRunning());
  // The map may be edited; the thread still walks the records it started with.
  vcom.Delete(&items[1], 1);
  EXPECT_EQ(vcom.Count(), 1);
  vcom.Reset();
  EXPECT_EQ(vcom.FindPort(5), nullptr);
  EXPECT_FALSE(route.expired());

  script->ReleaseTransmit();
  WaitFor([&] { return route.expired(); });
  EXPECT_EQ(script->Sent(0, 0).size(), 3u);
}

}  // namespace
