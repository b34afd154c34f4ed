// Tests of the port byte ring: wrap-around, overwrite of the oldest bytes,
// blocks longer than the ring.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qelvcan/ring_buffer.h"

namespace qelvcan {
namespace {

// Each test runs on an 8-byte ring over `storage`, so short strings are enough to wrap and to
// overflow it.
class RingTest : public ::testing::Test {
 protected:
  void SetUp() override { ring.Install(storage.data(), static_cast<ULONG>(storage.size())); }
  ULONG Put(const std::string& text) {
    return ring.Put(reinterpret_cast<const UCHAR*>(text.data()), static_cast<ULONG>(text.size()));
  }
  std::string Take(ULONG limit) {
    std::string out(limit, '\0');
    out.resize(ring.Take(reinterpret_cast<UCHAR*>(out.data()), limit));
    return out;
  }
  std::vector<UCHAR> storage = std::vector<UCHAR>(8);
  RingBuffer ring;
};

TEST_F(RingTest, KeepsOrderAcrossTheEndOfTheBuffer) {
  EXPECT_EQ(Put("abcdef"), 6u);
  EXPECT_EQ(Take(4), "abcd");
  // After "abcdef" and taking 4, two bytes remain at positions 4–5. "ghijk" fills 6–7 and then
  // wraps to 0–2, giving a count of 2 + 5 = 7.
  EXPECT_EQ(Put("ghijk"), 5u);  // wraps at position 8
  EXPECT_EQ(ring.Count(), 7u);
  EXPECT_EQ(Take(100), "efghijk");
  EXPECT_EQ(Take(1), "");
}

// 6 + 4 = 10 bytes into 8 slots drops the two oldest, "ab".
TEST_F(RingTest, OverflowDiscardsTheOldestBytes) {
  Put("abcdef");
  Put("ghij");
  EXPECT_EQ(ring.Count(), 8u);
  EXPECT_EQ(Take(8), "cdefghij");
}

// The 10-byte block drops the earlier "xy" as well as its own last 2 bytes, and reports 8 stored.
TEST_F(RingTest, BlockLongerThanTheRingKeepsItsFirstBytesOnly) {
  Put("xy");
  EXPECT_EQ(Put("0123456789"), 8u);
  EXPECT_EQ(Take(20), "01234567");
}

TEST_F(RingTest, ClearKeepsStartAndAbsentRingStoresNothing) {
  Put("abc");
  Take(2);
  ring.Clear();
  EXPECT_EQ(ring.Count(), 0u);
  Put("xyz");
  EXPECT_EQ(Take(3), "xyz");
  // Detach hands back the storage it was given. After that, Put and Take move no bytes.
  EXPECT_EQ(ring.Detach(), storage.data());
  EXPECT_FALSE(ring.Present());
  EXPECT_EQ(Put("abc"), 0u);
  EXPECT_EQ(Take(3), "");
}

}  // namespace
}  // namespace qelvcan
