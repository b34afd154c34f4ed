// The frame tap: the ring under many writers and a slow reader, and the
// channels' frames it sees through the VCI functions.
#include <orbalink/frame_tap.h>

#include <bus_test_support.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace orbalink {
namespace {

using tap::Direction;
using tap::Entry;
using tap::Reader;

// The writer number goes in devIndex and the sequence number in id, so a reader can check each
// writer's order separately.
Entry Numbered(unsigned writer, ULONG n) {
  Entry entry;
  entry.devIndex = static_cast<BYTE>(writer);
  entry.id = n;
  return entry;
}

// Drain returns how many entries it copied; the loop stops at the first call that copies none.
std::vector<Entry> DrainAll(Reader& reader) {
  std::vector<Entry> all;
  std::vector<Entry> buffer(4096);
  for (std::size_t n; (n = reader.Drain(buffer.data(), buffer.size())) > 0;) {
    all.insert(all.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
  }
  return all;
}

TEST(FrameTap, OffUntilAReaderOpensItAndOnlyOneReaderAtATime) {
  const Entry before = Numbered(0, 1);
  // Recorded while no reader is open; the later Drain returning 0 shows that this entry was
  // dropped.
  tap::Record(&before, 1);
  EXPECT_FALSE(tap::IsOn());
  auto reader = Reader::Open();
  ASSERT_TRUE(reader);
  EXPECT_TRUE(tap::IsOn());
  // A second Open fails while the first reader is alive; the reset below releases the tap so that
  // Open succeeds again.
  EXPECT_FALSE(Reader::Open());
  Entry out[2];
  EXPECT_EQ(reader->Drain(out, 2), 0u);  // nothing was kept while off
  reader.reset();
  EXPECT_FALSE(tap::IsOn());
  EXPECT_TRUE(Reader::Open());
}

// A reader that does not drain: the ring keeps the first kRingEntries, counts
// the rest as missed, and after a drain takes entries again across the wrap.
TEST(FrameTap, AFullRingCountsMissesAndWrapsAfterADrain) {
  auto reader = Reader::Open();
  constexpr ULONG kOver = 10;
  for (ULONG n = 0; n < Reader::kRingEntries + kOver; ++n) {
    const Entry entry = Numbered(0, n);
    tap::Record(&entry, 1);
  }
  // The ten entries past capacity are counted as missed; TakeMissed then reads zero, so taking the
  // count resets it.
  EXPECT_EQ(reader->TakeMissed(), kOver);
  EXPECT_EQ(reader->TakeMissed(), 0u);
  auto all = DrainAll(*reader);
  ASSERT_EQ(all.size(), Reader::kRingEntries);
  // Ids 0 to kRingEntries - 1 show that the oldest entries are kept and the newest are the ones
  // missed.
  for (std::size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i].id, i);
  // Batches of 1000 over one and a half ring sizes move the write position past the end of
  // storage. Each batch is drained whole before the next, so no batch is missed.
  for (ULONG n = 0; n < 3 * Reader::kRingEntries / 2; n += 1000) {
    std::vector<Entry> batch;
    for (ULONG k = 0; k < 1000; ++k) batch.push_back(Numbered(0, n + k));
    tap::Record(batch.data(), batch.size());
    all = DrainAll(*reader);
    ASSERT_EQ(all.size(), 1000u);
    EXPECT_EQ(all.front().id, n);
    EXPECT_EQ(all.back().id, n + 999);
  }
  EXPECT_EQ(reader->TakeMissed(), 0u);
}

// Writers on four threads and a reader that sometimes falls behind: every
// entry written is either read (once, in its writer's order) or missed.
TEST(FrameTap, ConcurrentWritersLoseNothingUncountedAndKeepTheirOrder) {
  constexpr unsigned kWriters = 4;
  constexpr ULONG kPerWriter = 100000;
  auto reader = Reader::Open();
  std::atomic<unsigned> running{kWriters};
  std::vector<std::thread> writers;
  for (unsigned w = 0; w < kWriters; ++w) {
    writers.emplace_back([w, &running] {
      for (ULONG n = 0; n < kPerWriter; ++n) {
        const Entry entry = Numbered(w, n);
        tap::Record(&entry, 1);
      }
      --running;
    });
  }
  std::vector<long long> last(kWriters, -1);
  unsigned long long read = 0;
  unsigned long long missed = 0;
  std::vector<Entry> buffer(1000);
  for (unsigned round = 0;; ++round) {
    // Sampled before draining, so once the writers are seen as finished, one more full drain still
    // runs before the loop ends.
    const bool ended = running.load() == 0;
    // Every 64th round the reader sleeps 5 ms, letting the ring fill so that misses happen.
    if (round % 64 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));  // behind
    for (std::size_t n; (n = reader->Drain(buffer.data(), buffer.size())) > 0;) {
      for (std::size_t i = 0; i < n; ++i) {
        const Entry& e = buffer[i];
        ASSERT_LT(e.devIndex, kWriters);
        // last starts at -1, so a writer's first id 0 passes; each later id must be strictly
        // greater, which catches duplicates as well as reordering.
        ASSERT_GT(static_cast<long long>(e.id), last[e.devIndex]) << "writer " << +e.devIndex;
        last[e.devIndex] = e.id;
      }
      read += n;
    }
    missed += reader->TakeMissed();
    if (ended) break;
  }
  for (auto& writer : writers) writer.join();
  // After the join no writer is left, so a final drain and TakeMissed account for every entry.
  read += DrainAll(*reader).size();
  missed += reader->TakeMissed();
  EXPECT_EQ(read + missed, kWriters * kPerWriter);
  EXPECT_GT(read, 0u);
}

TEST(FrameTap, TheChannelsSentAndReceivedFramesWithTheirChannel) {
  test::SetPacing(false);
  test::OpenChannel(2, 0, 1);
  // A fixed time source lets timeUs be compared exactly.
  tap::SetTimeSourceForTesting([] { return 1702459200123456LL; });
  auto reader = Reader::Open();
  CANFrame frames[2] = {test::MakeFrame(5, 3, 0x41), test::MakeFrame(0x1ABCDEF, 8, 1)};
  frames[1].extended = 1;
  ASSERT_EQ(VCI_Transmit(2, 0, 1, frames, 2), 2);
  CANFrame got[2];
  ASSERT_EQ(VCI_Receive(2, 0, 1, got, 2, 100), 2);
  {
    tap::CallerRecords caller;  // this caller would record them itself
    ASSERT_EQ(VCI_Transmit(2, 0, 1, frames, 1), 1);
  }
  const auto all = DrainAll(*reader);
  // The time source is reset so later tests get the real clock.
  VCI_CloseDevice(2, 0);
  tap::SetTimeSourceForTesting(nullptr);
  ASSERT_EQ(all.size(), 4u);
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Entry& e = all[i];
    EXPECT_EQ(e.direction, i < 2 ? Direction::kTransmit : Direction::kReceive);
    EXPECT_EQ(e.timeUs, 1702459200123456LL);
    EXPECT_EQ(e.devType, 2);
    EXPECT_EQ(e.devIndex, 0);
    EXPECT_EQ(e.canIndex, 1);
    EXPECT_EQ(e.port, 0);
    // Entries 0 and 1 are the transmits and entries 2 and 3 their echoes, so i % 2 picks the
    // matching frame.
    const CANFrame& f = frames[i % 2];
    EXPECT_EQ(e.id, f.id);
    EXPECT_EQ(e.extended, f.extended);
    EXPECT_EQ(e.length, f.length);
    EXPECT_EQ(0, std::memcmp(e.data, f.data, f.length));
  }
}

}  // namespace
}  // namespace orbalink
