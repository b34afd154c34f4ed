// BoundedRing: order through wrap-around and growth, the full and empty
// ends, and storage kept once grown.
#include "bounded_ring.h"

#include <gtest/gtest.h>

#include <vector>

namespace orbalink {
namespace {

std::vector<int> Contents(const BoundedRing<int>& ring) {
  std::vector<int> out;
  for (std::size_t i = 0; i < ring.size(); ++i) out.push_back(ring[i]);
  return out;
}

TEST(BoundedRingTest, KeepsOrderThroughWrapAroundAndGrowth) {
  struct Case {
    const char* name;
    int first;   // pushed first
    int pops;    // then popped
    int pushes;  // then pushed
  };
  // Storage starts at 4 and may grow to 8.
  const Case cases[] = {{"grows while wrapped", 4, 2, 6},
                        {"wraps in place", 4, 2, 2},
                        {"grows to the limit", 4, 0, 4},
                        {"wraps at the limit", 8, 5, 5}};
  for (const Case& c : cases) {
    BoundedRing<int> ring(8, 4);
    int next = 0;
    for (int i = 0; i < c.first; ++i) ring.push_back(next++);
    for (int i = 0; i < c.pops; ++i) ring.pop_front();
    for (int i = 0; i < c.pushes; ++i) ring.push_back(next++);
    std::vector<int> expected;
    for (int v = c.pops; v < next; ++v) expected.push_back(v);
    EXPECT_EQ(Contents(ring), expected) << c.name;
    EXPECT_EQ(ring.full(), expected.size() == 8) << c.name;
    EXPECT_EQ(ring.front(), c.pops) << c.name;
  }
}

TEST(BoundedRingTest, EmptiesAndRefillsWithoutGrowingAgain) {
  BoundedRing<int> ring(4, 2);
  EXPECT_TRUE(ring.empty());
  EXPECT_EQ(ring.storage(), 0u);  // nothing allocated before the first push
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 4; ++i) ring.push_back(round * 10 + i);
    EXPECT_TRUE(ring.full());
    EXPECT_EQ(ring.storage(), 4u);
    ring.pop_front();
    ring.push_back(round * 10 + 4);  // wraps over the slot just freed
    EXPECT_EQ(Contents(ring), (std::vector<int>{round * 10 + 1, round * 10 + 2, round * 10 + 3,
                                                round * 10 + 4}));
    while (!ring.empty()) ring.pop_front();
  }
  ring.push_back(7);
  ring.clear();
  EXPECT_TRUE(ring.empty());
  EXPECT_EQ(ring.storage(), 4u);
}

}  // namespace
}  // namespace orbalink
