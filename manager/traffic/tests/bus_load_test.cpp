// Bus load: the bits of a frame on the wire, and frames and load per second
// of the last minute on a manual clock.
#include <traffic/bus_load.h>

#include "traffic_test_support.h"

#include <gtest/gtest.h>

#include <random>

namespace name_traffic {
namespace {

using test::MakeEntry;

constexpr std::int64_t kSecond = 1'000'000;

// Worked by hand: 19 zero bits from start of frame to the length, a CRC of
// zero (15 more zeros), a stuff bit after every five zeros (6), 13 bits after.
TEST(FrameBitsOnWire, AnAllZeroStandardFrameHasSixStuffBits) {
  EXPECT_EQ(FrameBitsOnWire(MakeEntry(0, 0, {})), 53u);
}

TEST(FrameBitsOnWire, StuffingDependsOnTheBitsAndStaysWithinTheWorstCase) {
  const auto zeros = MakeEntry(0, 0x100, {0, 0, 0, 0, 0, 0, 0, 0});
  const auto alternating = MakeEntry(0, 0x100, {0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55});
  EXPECT_GT(FrameBitsOnWire(zeros), FrameBitsOnWire(alternating));
  std::mt19937 random(24);
  for (int i = 0; i < 2000; ++i) {
    auto entry = MakeEntry(0, random() & 0x1FFFFFFF, {});
    entry.extended = random() & 1;
    if (!entry.extended) entry.id &= 0x7FF;
    entry.remote = (random() % 8) == 0;
    entry.length = static_cast<BYTE>(random() % 9);
    for (auto& byte : entry.data) byte = static_cast<BYTE>(random());
    const unsigned data = entry.remote ? 0u : 8u * entry.length;
    const unsigned stuffable = (entry.extended ? 54u : 34u) + data;
    const unsigned bits = FrameBitsOnWire(entry);
    EXPECT_GE(bits, stuffable + 13) << i;
    EXPECT_LE(bits, stuffable + 13 + (stuffable - 1) / 4) << i;
  }
}

TEST(BitRateFromTiming, TheConfigurationsTimingPairs) {
  EXPECT_EQ(BitRateFromTiming(0x001C), 500000u);
  EXPECT_EQ(BitRateFromTiming(0x0014), 1000000u);
  EXPECT_EQ(BitRateFromTiming(0x031C), 125000u);
}

TEST(BusLoad, FramesAndBitsPerSecondOfTheLastMinute) {
  ManualClock clock(1000 * kSecond + kSecond / 2);
  BusLoad load(clock);
  auto zero = MakeEntry(999 * kSecond + 10, 0, {});
  auto other = zero;
  other.canIndex = 1;
  for (int i = 0; i < 10; ++i) load.Add(&zero, 1);
  load.Add(&other, 1);
  auto history = load.History(ChannelKey{1, 0, 0});
  ASSERT_EQ(history.size(), 60u);
  EXPECT_EQ(history.back().startUs, 999 * kSecond);
  EXPECT_EQ(history.back().frames, 10u);
  EXPECT_EQ(history.back().bits, 530u);
  EXPECT_DOUBLE_EQ(history.back().LoadPercent(500000), 0.106);
  EXPECT_EQ(history.front().startUs, 940 * kSecond);
  EXPECT_EQ(history.front().frames, 0u);
  EXPECT_EQ(load.Channels(), (std::vector<ChannelKey>{{1, 0, 0}, {1, 0, 1}}));
  // The current second is not shown until it is whole.
  auto now = MakeEntry(1000 * kSecond, 0, {});
  load.Add(&now, 1);
  EXPECT_EQ(load.History(ChannelKey{1, 0, 0}).back().frames, 10u);
  clock.Advance(kSecond);
  history = load.History(ChannelKey{1, 0, 0});
  EXPECT_EQ(history.back().frames, 1u);
  EXPECT_EQ(history[58].frames, 10u);
}

TEST(BusLoad, AMinuteLaterTheSecondsAreGoneAndTheirSlotsServeAgain) {
  ManualClock clock(100 * kSecond);
  BusLoad load(clock);
  const auto early = MakeEntry(99 * kSecond, 0, {});
  load.Add(&early, 1);
  clock.Advance(61 * kSecond);  // now in second 161
  for (const auto& second : load.History(ChannelKey{1, 0, 0})) EXPECT_EQ(second.frames, 0u);
  load.Add(&early, 1);  // older than a minute: ignored
  const auto late = MakeEntry(160 * kSecond, 0, {});  // the same slot as second 99
  load.Add(&late, 1);
  load.Add(&late, 1);
  const auto history = load.History(ChannelKey{1, 0, 0});
  EXPECT_EQ(history.back().startUs, 160 * kSecond);
  EXPECT_EQ(history.back().frames, 2u);
  unsigned total = 0;
  for (const auto& second : history) total += second.frames;
  EXPECT_EQ(total, 2u);
}

}  // namespace
}  // namespace name_traffic
