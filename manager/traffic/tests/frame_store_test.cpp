// The store of the last frames and the rows of its filtered view.
#include <traffic/frame_store.h>

#include "traffic_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace name_traffic {
namespace {

using orbalink::tap::Direction;
using test::MakeEntry;

// Collects the frame identifiers of the filtered view's rows in row order, so that a test can
// compare the whole view with one vector.
std::vector<unsigned long> RowIds(const FrameStore& store) {
  std::vector<unsigned long> ids;
  for (std::size_t row = 0; row < store.RowCount(); ++row) ids.push_back(store.Row(row).id);
  return ids;
}

// Frames of ports 5 and 6 in turn, identifiers 0, 1, 2...
void AddFrames(FrameStore& store, unsigned long from, unsigned long to) {
  // Frame `id` gets time id × 1000 µs, identifier `id` and one data byte of 1, and goes to port 5
  // when even and port 6 when odd. For example, id 3 gets time 3000 on port 6. Frames are added
  // one per call, so a fresh store gives each frame a sequence equal to its id.
  for (unsigned long id = from; id < to; ++id) {
    const auto entry = MakeEntry(static_cast<std::int64_t>(id) * 1000, id, {1},
                                 static_cast<unsigned short>(id % 2 == 0 ? 5 : 6));
    store.Add(&entry, 1);
  }
}

// With room for 6 frames, after 10 the store keeps sequences 10 − 6 = 4 through 9. Of these, the
// port-5 rows are frames 4, 6 and 8.
TEST(FrameStore, KeepsTheLastFramesAndTheirRowsAsOldOnesDropOut) {
  FrameStore store(6);
  FrameFilter port5;
  port5.port = 5;
  store.SetFilter(port5);
  AddFrames(store, 0, 5);
  EXPECT_EQ(RowIds(store), (std::vector<unsigned long>{0, 2, 4}));
  AddFrames(store, 5, 10);  // frames 0..3 drop out
  EXPECT_EQ(store.Size(), 6u);
  EXPECT_EQ(store.FirstSequence(), 4u);
  EXPECT_EQ(store.NextSequence(), 10u);
  EXPECT_EQ(RowIds(store), (std::vector<unsigned long>{4, 6, 8}));
  EXPECT_EQ(store.RowSequence(0), 4u);
  // A view that showed frame 2 (gone) continues at the first row after it.
  EXPECT_EQ(store.RowAtOrAfter(2), 0u);
  // Sequence 7 is a port-6 frame and has no row, so the answer is the next row, frame 8 at row 2.
  EXPECT_EQ(store.RowAtOrAfter(7), 2u);
  // A sequence past the last kept one gives RowCount, the end of the view.
  EXPECT_EQ(store.RowAtOrAfter(10), store.RowCount());
  // The origin stays at frame 0's time even though frame 0 has dropped out.
  EXPECT_EQ(store.OriginUs(), 0);
}

// The conditions combine. Ids 3..6 on port 6 leave only the odd ids 3 and 5.
TEST(FrameStore, ANewFilterRebuildsTheRowsFromTheKeptFrames) {
  FrameStore store(100);
  AddFrames(store, 0, 10);
  EXPECT_EQ(store.RowCount(), 10u);
  FrameFilter ids;
  ids.idLow = 3;
  ids.idHigh = 6;
  ids.port = 6;
  store.SetFilter(ids);
  EXPECT_EQ(RowIds(store), (std::vector<unsigned long>{3, 5}));
  // A default filter takes every kept frame again, so all 10 rows come back.
  store.SetFilter({});
  EXPECT_EQ(store.RowCount(), 10u);
}

// After Clear, frames 4 and 5 get sequences 4 and 5, so numbering continues. The origin becomes
// the time of the first frame added after the clear, 4000.
TEST(FrameStore, ClearForgetsFramesAndMissesButSequencesGoOn) {
  FrameStore store(100);
  AddFrames(store, 0, 4);
  store.AddMissed(7);
  store.Clear();
  EXPECT_EQ(store.Size(), 0u);
  EXPECT_EQ(store.RowCount(), 0u);
  EXPECT_EQ(store.Missed(), 0u);
  AddFrames(store, 4, 6);
  EXPECT_EQ(store.FirstSequence(), 4u);
  EXPECT_EQ(store.OriginUs(), 4000);
  EXPECT_EQ(store.BySequence(5).id, 5u);
}

// The entry is id 0x123 on port 5, transmitted, with device 2/1/3. Each filter sets one condition,
// and its "other" twin differs in that condition alone.
TEST(FrameFilter, EachConditionAlone) {
  auto entry = MakeEntry(0, 0x123, {}, 5, Direction::kTransmit);
  entry.devType = 2;
  entry.devIndex = 1;
  entry.canIndex = 3;
  struct Case {
    const char* name;
    FrameFilter filter;
    bool matches;
  };
  FrameFilter byPort, otherPort, byChannel, otherChannel, inRange, belowRange, byDirection,
      otherDirection;
  byPort.port = 5;
  otherPort.port = 6;
  // ChannelKey's fields line up with devType, devIndex and canIndex; otherChannel differs only in
  // the last one.
  byChannel.channel = ChannelKey{2, 1, 3};
  otherChannel.channel = ChannelKey{2, 1, 2};
  // The bounds are inclusive: a range of exactly 0x123 takes id 0x123.
  inRange.idLow = 0x123;
  inRange.idHigh = 0x123;
  // With only the upper bound set, 0x122 lies below 0x123, so the entry is refused.
  belowRange.idHigh = 0x122;
  byDirection.direction = Direction::kTransmit;
  otherDirection.direction = Direction::kReceive;
  const Case cases[] = {{"nothing set", {}, true},          {"port", byPort, true},
                        {"other port", otherPort, false},   {"channel", byChannel, true},
                        {"other channel", otherChannel, false}, {"id range", inRange, true},
                        {"id below", belowRange, false},    {"direction", byDirection, true},
                        {"other direction", otherDirection, false}};
  // The case name goes into the failure message, telling which condition broke.
  for (const Case& c : cases) EXPECT_EQ(c.filter.Matches(entry), c.matches) << c.name;
  EXPECT_TRUE(FrameFilter{}.TakesAll());
  // Any set condition, even one that takes this entry, makes the filter more than take-all.
  EXPECT_FALSE(inRange.TakesAll());
}

}  // namespace
}  // namespace name_traffic
