// Frame queue of a port record: wrap, overflow, pop of an empty queue.
#include "vcom_info.h"

#include "bridge_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using bridge_test::Frame;

// Ids count up from first, so a test can check the order in which frames come back.
std::vector<CANFrame> Numbered(int first, int n) {
  std::vector<CANFrame> frames;
  for (int i = 0; i < n; ++i) {
    frames.push_back(Frame(static_cast<ULONG>(first + i), 8));
  }
  return frames;
}

// The buffer always holds at least one frame, and only the n frames that Pop reports as taken are
// read from it.
std::vector<ULONG> PopIds(_tagVComInfo& info, int n) {
  std::vector<CANFrame> out(static_cast<size_t>(std::max(n, 1)));
  info.Pop(out.data(), n);
  std::vector<ULONG> ids;
  for (int i = 0; i < n; ++i) {
    ids.push_back(out[static_cast<size_t>(i)].id);
  }
  return ids;
}

std::vector<ULONG> Range(ULONG first, int n) {
  std::vector<ULONG> ids;
  for (int i = 0; i < n; ++i) {
    ids.push_back(first + static_cast<ULONG>(i));
  }
  return ids;
}

TEST(FrameQueue, PopFromEmptyQueueTakesNothing) {
  _tagVComInfo info;
  CANFrame out[4];
  int n = 4;
  info.Pop(out, n);
  EXPECT_EQ(n, 0);
  // A negative request with two frames queued takes nothing and leaves both in the queue.
  n = -3;
  info.Push(Numbered(0, 2).data(), 2);
  info.Pop(out, n);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(info.QueuedFrames(), 2);
}

TEST(FrameQueue, LongInputKeepsItsLast1024Frames) {
  _tagVComInfo info;
  const auto frames = Numbered(0, 1500);
  info.Push(frames.data(), 1500);
  // Of the 1500 frames pushed, the first 476 are skipped and ids 476 to 1499 remain; asking for
  // 2000 returns only those 1024.
  EXPECT_EQ(PopIds(info, 2000), Range(476, 1024));
}

TEST(FrameQueue, PushIntoFullQueueDropsTheOldest) {
  _tagVComInfo info;
  info.Push(Numbered(0, 1024).data(), 1024);
  // Ten more frames into a full queue drop ids 0 to 9, so the oldest left is 10 and the last ten
  // are 5000 to 5009.
  info.Push(Numbered(5000, 10).data(), 10);
  auto ids = PopIds(info, 1024);
  ASSERT_EQ(ids.size(), 1024u);
  EXPECT_EQ(ids.front(), 10u);
  EXPECT_EQ(std::vector<ULONG>(ids.end() - 10, ids.end()), Range(5000, 10));
}

TEST(FrameQueue, FramesWrapAroundTheEndInOrder) {
  _tagVComInfo info;
  info.Push(Numbered(0, 1000).data(), 1000);
  // After 990 pops, head sits at index 990 with 10 frames left.
  EXPECT_EQ(PopIds(info, 990), Range(0, 990));
  info.Push(Numbered(1000, 100).data(), 100);  // 76 at the end, 24 at the start
  EXPECT_EQ(PopIds(info, 5), Range(990, 5));
  // The 5 old frames still queued and the 100 new ones follow on as ids 995 to 1099, so asking for
  // 200 returns 105.
  EXPECT_EQ(PopIds(info, 200), Range(995, 105));
  EXPECT_EQ(info.QueuedFrames(), 0);
}

TEST(FrameQueue, ClearDiscardsQueuedFrames) {
  _tagVComInfo info;
  info.Push(Numbered(0, 7).data(), 7);
  info.ClearQueue();
  // After the clear, a pop takes nothing.
  EXPECT_TRUE(PopIds(info, 7).empty());
}

}  // namespace
