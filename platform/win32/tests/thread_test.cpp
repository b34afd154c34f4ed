// Threads started with CreateThread.
#include <gtest/gtest.h>

#include "win32/win32.h"

namespace {

// The thread blocks until the test sets the event, so the test can see it still running. 42
// becomes its exit code.
DWORD WaitForGate(LPVOID parameter) {
  WaitForSingleObject(static_cast<HANDLE>(parameter), INFINITE);
  return 42;
}

TEST(Thread, HandleIsSignaledWithTheExitCodeWhenTheRoutineReturns) {
  // The event is manual-reset and starts unsignaled.
  HANDLE gate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, WaitForGate, gate, 0, &id);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_NE(id, GetCurrentThreadId());

  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  // Before the gate opens, the exit code is STILL_ACTIVE and a zero-time wait returns
  // WAIT_TIMEOUT.
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);

  SetEvent(gate);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 42u);
  CloseHandle(thread);
  CloseHandle(gate);
}

TEST(Thread, NullRoutineAndSuspendedStartAreRefused) {
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // A suspended start is refused with ERROR_NOT_SUPPORTED, not ERROR_INVALID_PARAMETER.
  EXPECT_EQ(CreateThread(nullptr, 0, WaitForGate, nullptr, CREATE_SUSPENDED, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

}  // namespace
