// Mutexes (in-process ownership, names across processes) and critical sections.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <testing/child_process.h>
#include "win32/win32.h"

namespace {

// One name shared by the named-mutex tests and their child processes. Each test closes its handles
// so the next test starts with the name free.
constexpr char kName[] = "{7B407B6C-92A9-4678-BFD8-4DE0CFC04F94}";

TEST(NamedMutex, SecondCreateInProcessOpensTheSameObject) {
  HANDLE first = CreateMutexA(nullptr, FALSE, kName);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // A create that finds the name returns a new handle to the existing object and sets
  // ERROR_ALREADY_EXISTS.
  HANDLE second = CreateMutexA(nullptr, FALSE, kName);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);

  // Taken through the first handle. The other thread is refused through the second handle, which
  // shows both handles reach one object.
  ASSERT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
  std::thread other([&] { EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_TIMEOUT); });
  other.join();
  // The release goes through the second handle and succeeds, because ownership belongs to the
  // thread, not to the handle.
  EXPECT_TRUE(ReleaseMutex(second));
  CloseHandle(first);
  CloseHandle(second);

  // With both handles closed the name is gone, so the create reports ERROR_SUCCESS.
  HANDLE again = CreateMutexA(nullptr, FALSE, kName);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(again);
}

TEST(NamedMutex, ExistsInAnotherProcess) {
  HANDLE mine = CreateMutexA(nullptr, FALSE, kName);
  // The child is given the name and reports on one line whether its create found the name in use.
  ChildProcess child(WIN32_TEST_CHILD, {"mutex", kName});
  EXPECT_EQ(child.ReadLine(), "exists");
  EXPECT_EQ(child.Finish(), 0);
  CloseHandle(mine);

  // Once this process has closed its handle, no holder remains, so the child's create is a new
  // one.
  ChildProcess after_close(WIN32_TEST_CHILD, {"mutex", kName});
  EXPECT_EQ(after_close.ReadLine(), "new");
}

TEST(NamedMutex, NameIsReleasedWhenTheHolderIsKilled) {
  ChildProcess holder(WIN32_TEST_CHILD, {"mutex", kName});
  ASSERT_EQ(holder.ReadLine(), "new");
  HANDLE while_held = CreateMutexA(nullptr, FALSE, kName);
  ASSERT_NE(while_held, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  CloseHandle(while_held);

  // The holder is killed without closing anything, and its name must still be released.
  holder.Kill();
  HANDLE after_kill = CreateMutexA(nullptr, FALSE, kName);
  ASSERT_NE(after_kill, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(after_kill);
}

TEST(Mutex, OwnershipIsRecursiveAndPerThread) {
  // Created owned by this thread; the wait then re-enters, so two releases are needed.
  HANDLE mutex = CreateMutexA(nullptr, TRUE, nullptr);
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);  // owner re-enters
  std::thread other([&] {
    // A release by a thread that does not own the mutex fails with ERROR_NOT_OWNER.
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  });
  other.join();
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_TRUE(ReleaseMutex(mutex));
  // A third release fails because the two before it matched the create and the wait.
  EXPECT_FALSE(ReleaseMutex(mutex));

  std::thread taker([&] {
    EXPECT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mutex));
  });
  taker.join();
  CloseHandle(mutex);
}

TEST(CriticalSection, ExcludesOtherThreadsAndReenters) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  EnterCriticalSection(&section);
  // The owning thread re-enters through TryEnter, so two leaves are needed.
  EXPECT_TRUE(TryEnterCriticalSection(&section));
  // Starts true, so false proves the other thread ran and was refused.
  std::atomic<bool> other_got_in{true};
  std::thread other([&] { other_got_in = TryEnterCriticalSection(&section) != FALSE; });
  other.join();
  EXPECT_FALSE(other_got_in);
  LeaveCriticalSection(&section);
  LeaveCriticalSection(&section);

  // Each thread increments 10000 times under the section; any lost update leaves the total below
  // 20000.
  long counter = 0;
  std::thread a([&] {
    for (int i = 0; i < 10000; ++i) {
      EnterCriticalSection(&section);
      ++counter;
      LeaveCriticalSection(&section);
    }
  });
  for (int i = 0; i < 10000; ++i) {
    EnterCriticalSection(&section);
    ++counter;
    LeaveCriticalSection(&section);
  }
  a.join();
  EXPECT_EQ(counter, 20000);
  DeleteCriticalSection(&section);
}

}  // namespace
