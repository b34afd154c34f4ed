// Handle table, CloseHandle and the per-thread last error.
#include <gtest/gtest.h>

#include <thread>

#include "win32/handle_table.h"
#include "win32/waitable.h"
#include "win32/win32.h"

namespace {

// Counts OnLastHandleClosed calls through the caller's int, which must outlive the object.
class CountingObject : public win32::KernelObject {
 public:
  explicit CountingObject(int* cleanups) : cleanups_(cleanups) {}
  void OnLastHandleClosed() override { ++*cleanups_; }

 private:
  int* cleanups_;
};

TEST(HandleTable, CleanupRunsOnceWhenTheLastHandleCloses) {
  int cleanups = 0;
  auto object = std::make_shared<CountingObject>(&cleanups);
  auto& table = win32::HandleTable::Instance();
  HANDLE first = table.Insert(object);
  // A second Insert of the same object gives a distinct handle value.
  HANDLE second = table.Insert(object);
  ASSERT_NE(first, second);
  EXPECT_EQ(table.Lookup(first), object);

  // Closing one handle removes only that handle; the cleanup waits for the second.
  EXPECT_TRUE(CloseHandle(first));
  EXPECT_EQ(cleanups, 0);
  EXPECT_EQ(table.Lookup(first), nullptr);
  EXPECT_TRUE(CloseHandle(second));
  EXPECT_EQ(cleanups, 1);
}

TEST(HandleTable, InvalidHandlesAreRejected) {
  auto& table = win32::HandleTable::Instance();
  HANDLE handle = table.Insert(std::make_shared<win32::KernelObject>());
  ASSERT_TRUE(CloseHandle(handle));
  // A closed handle, the null handle and INVALID_HANDLE_VALUE are all rejected the same way.
  for (HANDLE bad : {handle, HANDLE{}, INVALID_HANDLE_VALUE}) {
    // Cleared first, so the error checked is the one this CloseHandle set.
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(CloseHandle(bad));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
  // Handle values are not reused, so the closed one stays invalid.
  HANDLE next = table.Insert(std::make_shared<win32::KernelObject>());
  EXPECT_NE(next, handle);
  EXPECT_TRUE(CloseHandle(next));
}

TEST(HandleTable, LookupAsRefusesAnotherKind) {
  int cleanups = 0;
  auto& table = win32::HandleTable::Instance();
  HANDLE handle = table.Insert(std::make_shared<CountingObject>(&cleanups));
  // LookupAs gives null when the stored object is of another type.
  EXPECT_EQ(table.LookupAs<win32::Event>(handle), nullptr);
  EXPECT_NE(table.LookupAs<CountingObject>(handle), nullptr);
  // An object that is not waitable makes the wait fail with ERROR_INVALID_HANDLE.
  EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(handle);
}

TEST(LastError, IsKeptPerThread) {
  SetLastError(ERROR_ACCESS_DENIED);
  // Starts nonzero, so ERROR_SUCCESS proves the new thread read its own fresh last error.
  DWORD seen_by_other = 1;
  std::thread other([&] {
    seen_by_other = GetLastError();
    // This thread's error must not leak back into the main thread's value.
    SetLastError(ERROR_TIMEOUT);
  });
  other.join();
  EXPECT_EQ(seen_by_other, ERROR_SUCCESS);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

}  // namespace
