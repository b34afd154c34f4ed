// Events and WaitForSingleObject.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "win32/win32.h"

namespace {

TEST(Event, WaitReturnsAtOnceWhenSet) {
  // Manual reset, created signaled.
  HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
  // A satisfied wait leaves a manual-reset event set; only ResetEvent clears it.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);  // manual reset stays set
  EXPECT_TRUE(ResetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  CloseHandle(event);
}

TEST(Event, WaitTimesOutNoEarlierThanItsLimit) {
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  const auto start = std::chrono::steady_clock::now();
  // Auto reset, never set, so only the timeout can end this wait.
  EXPECT_EQ(WaitForSingleObject(event, 30), WAIT_TIMEOUT);
  // The timeout must not fire early: at least 30 ms must have passed.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  CloseHandle(event);
}

TEST(Event, AutoResetReleasesOneWaiterPerSet) {
  HANDLE event = CreateEventA(nullptr, FALSE, TRUE, nullptr);
  // The first wait consumes the initial signal, and the second finds the event already reset.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);

  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      if (WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0) {
        released.fetch_add(1);
      }
    });
  }
  // Each set waits for exactly one more waiter to count itself before the next set. If one set
  // released two waiters, the count would skip past i + 1 and this loop would never end.
  for (int i = 0; i < 3; ++i) {
    SetEvent(event);
    while (released.load() != i + 1) {
      std::this_thread::yield();
    }
  }
  for (auto& waiter : waiters) {
    waiter.join();
  }
  EXPECT_EQ(released.load(), 3);
  // Three sets were matched by three releases, so nothing is left signaled.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  CloseHandle(event);
}

TEST(Event, SetWakesAWaiterBlockedWithoutLimit) {
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // The waiter may start before or after SetEvent; with manual reset it gets WAIT_OBJECT_0 either
  // way.
  std::thread waiter([&] { EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0); });
  EXPECT_TRUE(SetEvent(event));
  waiter.join();
  CloseHandle(event);
}

TEST(Event, ClosedHandleFails) {
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  CloseHandle(event);
  // A handle used after CloseHandle fails like any unknown handle.
  EXPECT_FALSE(SetEvent(event));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
}

}  // namespace
