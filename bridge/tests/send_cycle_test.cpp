// The pace of a send thread, with time driven by hand: frames go out as soon
// as they come while the cycle has room, and no cycle ever carries more than
// the frames per cycle, or more than the frames per port from one port.
#include "send_cycle.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using std::chrono::milliseconds;
using Time = CSendCycle::Clock::time_point;

const Time kStart = Time{} + std::chrono::hours(1);

TEST(SendCycle, RoomWithinACycleAndANewCycleOnlyAfterItsEnd) {
  CSendCycle cycle(milliseconds(1), 5, 2, 3);
  EXPECT_TRUE(cycle.Advance(kStart, 0));
  cycle.Take(0, 2);
  EXPECT_EQ(cycle.PortRoom(0), 0);
  EXPECT_EQ(cycle.PortRoom(1), 2);
  // Later in the same cycle: port 0 has used its turn, the others have room.
  EXPECT_FALSE(cycle.Advance(kStart + std::chrono::microseconds(999), 0));
  cycle.Take(1, 2);
  cycle.Take(2, 1);
  EXPECT_EQ(cycle.Room(), 0);
  EXPECT_EQ(cycle.End(), kStart + milliseconds(1));
  // The next cycle starts at its end, with every port's turn back.
  EXPECT_TRUE(cycle.Advance(kStart + milliseconds(1), 0));
  EXPECT_EQ(cycle.Room(), 5);
  EXPECT_EQ(cycle.PortRoom(0), 2);
  EXPECT_FALSE(cycle.Carries());
}

TEST(SendCycle, FramesCarriedOverCountInTheNextCycle) {
  CSendCycle cycle(milliseconds(1), 16, 8, 2);
  cycle.Advance(kStart, 0);
  cycle.Take(0, 8);
  cycle.Take(1, 8);
  ASSERT_TRUE(cycle.Advance(kStart + milliseconds(1), 10));
  EXPECT_TRUE(cycle.Carries());
  EXPECT_EQ(cycle.Room(), 6);
}

TEST(SendCycle, AQuietChannelStartsItsCycleWhenFramesCome) {
  CSendCycle cycle(milliseconds(10), 16, 8, 1);
  cycle.Advance(kStart, 0);
  cycle.Take(0, 1);
  // Frames after a long pause start a cycle of their own, the full interval
  // long from then.
  const Time later = kStart + milliseconds(73);
  EXPECT_TRUE(cycle.Advance(later, 0));
  EXPECT_EQ(cycle.End(), later + milliseconds(10));
}

}  // namespace
