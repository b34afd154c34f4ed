// Replaying a log onto a channel, timed by a manual clock.
#include <traffic/replayer.h>

#include <gtest/gtest.h>

#include <vector>

namespace name_traffic {
namespace {

// Clock time at the start, kept apart from the recorded times so that send times and log times
// cannot be confused.
constexpr std::int64_t kStart = 5'000'000;

// Takes at most `room` frames per call (all when negative), noting each
// frame's identifier with the clock time it came.
class RecordingSink : public FrameSink {
 public:
  explicit RecordingSink(const Clock& clock) : clock_(clock) {}
  // Returns −1 when failing. Otherwise it returns how many frames it took and stamps each with the
  // clock's current time.
  long Send(const CANFrame* frames, unsigned long count) override {
    if (failing) return -1;
    // A negative room takes the whole batch. Room 2 with 5 frames offered takes 2, and room 0
    // takes none.
    const unsigned long taken = room < 0 ? count : std::min<unsigned long>(count, room);
    for (unsigned long i = 0; i < taken; ++i) got.push_back({frames[i].id, clock_.NowUs()});
    return static_cast<long>(taken);
  }
  struct Got {
    unsigned long id;
    std::int64_t atUs;
    bool operator==(const Got&) const = default;
  };
  std::vector<Got> got;
  // Tests change room and failing between pumps to act out a full or broken channel.
  long room = -1;
  bool failing = false;

 private:
  // Held by reference, so the clock must outlive the sink.
  const Clock& clock_;
};

// Frames 1..n at the given recorded times (microseconds).
std::vector<CandumpFrame> Log(std::initializer_list<std::int64_t> times) {
  std::vector<CandumpFrame> frames;
  for (std::int64_t t : times) {
    CandumpFrame frame;
    frame.timeUs = t;
    // Ids follow file position, 1..n, so the ids received show the order and any loss.
    frame.frame.id = static_cast<ULONG>(frames.size() + 1);
    frames.push_back(frame);
  }
  return frames;
}

// Frame 1 goes at the first pump. Later frames are due at kStart plus their recorded time minus
// frame 1's, and Pump returns the next due time.
TEST(Replayer, RecordedTimingFromTheFirstPump) {
  ManualClock clock(kStart);
  RecordingSink sink(clock);
  Replayer replayer(Log({1000'000, 1010'000, 1010'000, 2000'000, 1500'000}), sink, clock,
                    ReplayTiming::kRecorded);
  // Frames 2 and 3 share recorded time 1,010,000, so both are due at kStart + 10,000.
  EXPECT_EQ(replayer.Pump(), kStart + 10'000);
  clock.Advance(9'999);
  EXPECT_EQ(replayer.Pump(), kStart + 10'000);  // nothing due yet
  EXPECT_EQ(sink.got.size(), 1u);
  clock.Advance(1);
  // Frames 2 and 3 went together. Frame 4 (2,000,000) is next, due 1,000,000 after the start.
  EXPECT_EQ(replayer.Pump(), kStart + 1'000'000);
  clock.Advance(2'000'000);  // late: everything due goes at once, in file order
  EXPECT_EQ(replayer.Pump(), std::nullopt);
  EXPECT_TRUE(replayer.Done());
  // Frame 5 was recorded earlier than frame 4 but follows it in the file, so it goes with frame 4.
  EXPECT_EQ(sink.got, (std::vector<RecordingSink::Got>{{1, kStart},
                                                       {2, kStart + 10'000},
                                                       {3, kStart + 10'000},
                                                       {4, kStart + 2'010'000},
                                                       {5, kStart + 2'010'000}}));
}

// Frames 1 and 2 are taken. A batch cut short makes Pump ask to be called again kRetryUs later.
TEST(Replayer, AFullChannelIsOfferedTheRestAgainLaterNoneLost) {
  ManualClock clock(kStart);
  RecordingSink sink(clock);
  Replayer replayer(Log({0, 0, 0, 0, 0}), sink, clock, ReplayTiming::kAsFastAsBusAllows);
  sink.room = 2;
  EXPECT_EQ(replayer.Pump(), kStart + Replayer::kRetryUs);
  EXPECT_EQ(replayer.Sent(), 2u);
  sink.room = 0;
  // A channel with no room sends nothing and still asks for a retry, with the frames kept.
  EXPECT_EQ(replayer.Pump(), kStart + Replayer::kRetryUs);
  clock.Advance(Replayer::kRetryUs);
  sink.room = -1;
  EXPECT_EQ(replayer.Pump(), std::nullopt);
  ASSERT_EQ(sink.got.size(), 5u);
  // Ids 1..5 in order show the refused frames were offered again, none lost or doubled.
  for (unsigned long i = 0; i < 5; ++i) EXPECT_EQ(sink.got[i].id, i + 1);
}

// Recorded gaps of a minute are ignored: one pump sends all three and returns no next time.
TEST(Replayer, AsFastAsTheBusAllowsIgnoresTheRecordedGaps) {
  ManualClock clock(kStart);
  RecordingSink sink(clock);
  Replayer replayer(Log({0, 60'000'000, 120'000'000}), sink, clock,
                    ReplayTiming::kAsFastAsBusAllows);
  EXPECT_EQ(replayer.Pump(), std::nullopt);
  EXPECT_EQ(sink.got.size(), 3u);
}

TEST(Replayer, AChannelThatFailsEndsTheReplay) {
  ManualClock clock(kStart);
  RecordingSink sink(clock);
  sink.failing = true;
  Replayer replayer(Log({0, 1}), sink, clock, ReplayTiming::kRecorded);
  // A failing send ends the replay at once. Failed is set while Done stays false, and later pumps
  // do nothing.
  EXPECT_EQ(replayer.Pump(), std::nullopt);
  EXPECT_TRUE(replayer.Failed());
  EXPECT_FALSE(replayer.Done());
  EXPECT_EQ(replayer.Pump(), std::nullopt);
}

}  // namespace
}  // namespace name_traffic
