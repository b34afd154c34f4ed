// RunProgress and the worker's job: results, progress posts, cancel, and a
// dialog that gives up before its worker has ended.
#include <gtest/gtest.h>

#include <share/headless_progress.h>
#include <share/progress.h>

#include <atomic>
#include <thread>

namespace name_share {
namespace {

DWORD ReturnsParamTimesTwo(IProgressWindow& window, WorkerContext& context) {
  window.PostProgress(50);
  return context.param * 2;
}

std::atomic<int> g_cancelSeenAfterPolls{0};

DWORD RunsUntilCancelled(IProgressWindow& window, WorkerContext& context) {
  int polls = 0;
  while (context.cancel.load() == 0) {
    window.PostProgress(polls % 100);
    ++polls;
    std::this_thread::yield();
  }
  g_cancelSeenAfterPolls = polls;
  return 7;
}

TEST(RunProgress, ReturnsTheWorkersResultAfterItsPostsAndTheDoneMessage) {
  CHeadlessProgressRunner runner;
  EXPECT_EQ(RunProgress(runner, "caption", true, false, 0, ReturnsParamTimesTwo, 21), 42u);
  EXPECT_EQ(runner.Posts(), (std::vector<WPARAM>{50, kWorkerDone}));
  ASSERT_EQ(runner.Dialogs().size(), 1u);
  EXPECT_EQ(runner.Dialogs()[0].caption, "caption");
  EXPECT_TRUE(runner.Dialogs()[0].noTimer);
  EXPECT_FALSE(runner.Dialogs()[0].cancelEnabled);
}

TEST(RunProgress, CancelReachesTheWorkerWhichEndsTheDialog) {
  CHeadlessProgressRunner runner;
  runner.CancelWhen([](WPARAM percent) { return percent == 3; });
  EXPECT_EQ(RunProgress(runner, "", true, true, 0, RunsUntilCancelled, 0), 7u);
  EXPECT_GE(g_cancelSeenAfterPolls.load(), 4);
  EXPECT_EQ(runner.Posts().back(), kWorkerDone);
}

// A dialog that closes at once, as one that gave up waiting for its worker.
class GivesUpAtOnce : public IProgressRunner, public IProgressWindow {
 public:
  void RunModal(const ProgressSettings&, const std::shared_ptr<CProgressJob>& job) override {
    job->Start(this);
    job->Cancel();
    gaveUp = !job->WaitDone(0);
    job->DetachWindow();
  }
  void PostProgress(WPARAM) override { ++posts; }
  std::atomic<bool> gaveUp{false};
  std::atomic<int> posts{0};
};

std::atomic<bool> g_release{false};

DWORD SlowWorker(IProgressWindow& window, WorkerContext& context) {
  while (!g_release.load()) {
    std::this_thread::yield();
  }
  window.PostProgress(99);  // after the dialog is gone: dropped
  return context.param + static_cast<DWORD>(context.cancel.load());
}

TEST(RunProgress, TheWorkerOutlivesADialogThatGaveUpAndItsResultIsKept) {
  GivesUpAtOnce runner;
  g_release = false;
  // The worker goes on only once the dialog has given up on it (or after
  // 5 s, when the expectation on gaveUp below fails).
  std::thread release([&runner] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!runner.gaveUp && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    g_release = true;
  });
  EXPECT_EQ(RunProgress(runner, "", false, true, 1000, SlowWorker, 40), 41u);
  release.join();
  EXPECT_TRUE(runner.gaveUp);
  EXPECT_EQ(runner.posts.load(), 0);
}

TEST(RunProgress, WithoutAJobTheDialogEndsAlone) {
  CHeadlessProgressRunner runner;
  runner.RunModal(ProgressSettings{}, nullptr);
  EXPECT_TRUE(runner.Posts().empty());
  EXPECT_EQ(runner.Dialogs().size(), 1u);
}

}  // namespace
}  // namespace name_share
