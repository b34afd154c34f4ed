// Bit time from the timing pair and frame lengths in bits.
#include <orbalink/bit_timing.h>

#include <bus_test_support.h>

#include <gtest/gtest.h>

namespace orbalink {
namespace {

// Each case pairs a timing0/timing1 value with the bit time in nanoseconds that BitTime is
// expected to return.
struct RateCase {
  BYTE timing0;
  BYTE timing1;
  long long bitNs;
};

TEST(BitTiming, KnownTimingPairs) {
  // The cases bear out that timing0's low bits scale the time: 0x01 doubles the 0x00 time (2000 to
  // 4000 ns), 0x03 quadruples it (8000 ns), and 0x31 gives 50 times it (100000 ns); with timing0
  // 0x00, timing1 0x14 gives 1000 ns and 0x1C gives 2000 ns.
  const RateCase cases[] = {
      {0x00, 0x14, 1000},   // 1000 kbit/s
      {0x00, 0x16, 1250},   // 800 kbit/s
      {0x00, 0x1C, 2000},   // 500 kbit/s
      {0x01, 0x1C, 4000},   // 250 kbit/s
      {0x03, 0x1C, 8000},   // 125 kbit/s
      {0x31, 0x1C, 100000}, // 10 kbit/s
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BitTime(c.timing0, c.timing1).count(), c.bitNs)
        << std::hex << int(c.timing0) << "/" << int(c.timing1);
  }
}

// The counts below show 8 bits per data byte (47 + 64 = 111), 20 more bits for an extended
// identifier (47 + 8 + 20 = 75), and no data bits for a remote frame, whatever its length.
TEST(BitTiming, FrameBitsCountDataHeaderAndIntermission) {
  auto standard = test::MakeFrame(5, 8);
  EXPECT_EQ(FrameBits(standard), 111u);
  standard.length = 0;
  EXPECT_EQ(FrameBits(standard), 47u);
  auto extended = test::MakeFrame(0x1234567, 1);
  extended.extended = 1;
  EXPECT_EQ(FrameBits(extended), 75u);
  auto remote = test::MakeFrame(5, 8);
  remote.remote = 1;
  EXPECT_EQ(FrameBits(remote), 47u);
}

}  // namespace
}  // namespace orbalink
