// User-mode device I/O against a driver hosted in the substrate: opens,
// immediate and held requests, synchronous and overlapped callers, timed
// waits, CancelIo and the buffer rule, cleanup and close order.
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

#include "test_machine.h"

using test_driver::CompleteHeld;
using test_driver::HeldCount;

namespace {

void WaitUntilHeld(size_t count) {
  while (HeldCount() < count) {
    std::this_thread::yield();
  }
}

}  // namespace

TEST_F(TestDeviceFixture, OpenPassesTheRemainingNameAndCloseSendsCleanupThenClose) {
  HANDLE plain = Open(false);
  ASSERT_NE(plain, INVALID_HANDLE_VALUE);
  HANDLE channel = Open(false, "\\256");
  ASSERT_NE(channel, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(CloseHandle(channel));
  EXPECT_TRUE(CloseHandle(plain));
  const auto log = test_driver::Log();
  const std::vector<std::string> tail(log.end() - 6, log.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"create:", "create:\\256", "cleanup", "close",
                                            "cleanup", "close"}));
}

TEST_F(TestDeviceFixture, OpenOfAnUnknownNameFails) {
  EXPECT_EQ(CreateFileA("\\\\.\\NOSUCH", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(CreateFileA("/tmp/x", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
}

// Immediate completion, for a synchronous and an overlapped handle: the
// output is copied back but never beyond the caller's buffer.
TEST_F(TestDeviceFixture, ImmediateCompletionCopiesAtMostTheCallersOutput) {
  for (bool overlapped : {false, true}) {
    HANDLE device = Open(overlapped);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    OVERLAPPED ov{};
    ov.hEvent = event;
    char input[16] = "0123456789abcde";
    std::array<char, 8> output{};
    output.fill('#');
    DWORD returned = 99;
    EXPECT_TRUE(DeviceIoControl(device, test_driver::IOCTL_TEST_ECHO, input, sizeof input,
                                output.data(), 4, &returned, overlapped ? &ov : nullptr));
    EXPECT_EQ(returned, 4u);
    EXPECT_EQ(std::string(output.data(), 8), "0123####");
    if (overlapped) {
      EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
      EXPECT_TRUE(GetOverlappedResult(device, &ov, &returned, FALSE));
    }
    DWORD count = 0;
    char data[5] = {};
    EXPECT_TRUE(ReadFile(device, data, 4, &count, overlapped ? &ov : nullptr));
    EXPECT_EQ(std::string(data), "rrrr");
    EXPECT_TRUE(WriteFile(device, "abc", 3, &count, overlapped ? &ov : nullptr));
    EXPECT_EQ(count, 3u);
    CloseHandle(event);
    CloseHandle(device);
  }
}

TEST_F(TestDeviceFixture, DriverFailureBecomesTheWindowsError) {
  HANDLE device = Open(false);
  DWORD returned = 0;
  EXPECT_FALSE(DeviceIoControl(device, 0x222FFC, nullptr, 0, nullptr, 0, &returned, nullptr));
  EXPECT_EQ(GetLastError(), 1u);  // ERROR_INVALID_FUNCTION
  CloseHandle(device);
}

TEST_F(TestDeviceFixture, OverlappedRequestKeptPendingCompletesFromAnotherThread) {
  HANDLE device = Open(true);
  HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  OVERLAPPED ov{};
  ov.hEvent = event;
  std::array<char, 4> output{};
  DWORD returned = 0;
  EXPECT_FALSE(DeviceIoControl(device, test_driver::IOCTL_TEST_HOLD, nullptr, 0, output.data(),
                               4, &returned, &ov));
  EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);  // reset when the request started
  EXPECT_FALSE(GetOverlappedResult(device, &ov, &returned, FALSE));
  EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);
  std::thread completer([] { CompleteHeld(STATUS_SUCCESS, 'z', 4, 4); });
  EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(GetOverlappedResult(device, &ov, &returned, TRUE));
  EXPECT_EQ(returned, 4u);
  EXPECT_EQ(std::string(output.data(), 4), "zzzz");
  completer.join();
  CloseHandle(event);
  CloseHandle(device);
}

TEST_F(TestDeviceFixture, SynchronousCallerWaitsForAHeldRequest) {
  HANDLE device = Open(false);
  std::atomic<BOOL> result{FALSE};
  DWORD returned = 0;
  std::array<char, 2> output{};
  std::thread caller([&] {
    result = DeviceIoControl(device, test_driver::IOCTL_TEST_HOLD, nullptr, 0, output.data(), 2,
                             &returned, nullptr);
  });
  WaitUntilHeld(1);
  CompleteHeld(STATUS_SUCCESS, 'k', 2, 2);
  caller.join();
  EXPECT_TRUE(result);
  EXPECT_EQ(returned, 2u);
  EXPECT_EQ(output[1], 'k');
  CloseHandle(device);
}

// CancelIo on a request whose driver has no cancel routine leaves it
// pending with the caller's buffer and event registered: when the driver
// completes it later, the data reach the caller, as on Windows.
TEST_F(TestDeviceFixture, CancelIoWithoutCancelRoutineLeavesTheRequestPending) {
  HANDLE device = Open(true);
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  OVERLAPPED ov{};
  ov.hEvent = event;
  std::array<char, 8> output{};
  DWORD returned = 0;
  EXPECT_FALSE(DeviceIoControl(device, test_driver::IOCTL_TEST_HOLD, nullptr, 0, output.data(),
                               8, &returned, &ov));
  EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
  EXPECT_TRUE(CancelIo(device));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  EXPECT_FALSE(GetOverlappedResult(device, &ov, &returned, FALSE));
  EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);
  EXPECT_EQ(HeldCount(), 1u);
  CompleteHeld(STATUS_SUCCESS, 'x', 8, 8);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(GetOverlappedResult(device, &ov, &returned, TRUE));
  EXPECT_EQ(returned, 8u);
  EXPECT_EQ(std::string(output.data(), 8), "xxxxxxxx");
  CloseHandle(event);
  CloseHandle(device);
}

// CloseHandle detaches a request the driver keeps past cleanup: the caller
// sees it cancelled and releases its buffer and event at once; the driver's
// later completion writes nothing of the caller's (the address sanitizer
// would see it).
TEST_F(TestDeviceFixture, ClosedHandleNeverWritesReleasedBuffers) {
  HANDLE device = Open(true);
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  auto ov = std::make_unique<OVERLAPPED>();
  ov->hEvent = event;
  auto output = std::make_unique<char[]>(8);
  EXPECT_FALSE(DeviceIoControl(device, test_driver::IOCTL_TEST_HOLD_STUBBORN, nullptr, 0,
                               output.get(), 8, nullptr, ov.get()));
  EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
  CloseHandle(device);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(ov->Internal, static_cast<ULONG>(STATUS_CANCELLED));
  EXPECT_EQ(HeldCount(), 1u);  // still pending in the driver
  output.reset();
  ov.reset();
  CloseHandle(event);
  CompleteHeld(STATUS_SUCCESS, 'x', 8, 8);
  substrate_testing::WaitForIdle();
}

TEST_F(TestDeviceFixture, CancelIoRunsTheDriversCancelRoutine) {
  HANDLE device = Open(true);
  OVERLAPPED ov{};
  char output[4];
  EXPECT_FALSE(DeviceIoControl(device, test_driver::IOCTL_TEST_HOLD_CANCELABLE, nullptr, 0,
                               output, 4, nullptr, &ov));
  EXPECT_EQ(HeldCount(), 1u);
  EXPECT_TRUE(CancelIo(device));
  EXPECT_EQ(HeldCount(), 0u);
  DWORD returned = 1;
  EXPECT_FALSE(GetOverlappedResult(device, &ov, &returned, FALSE));
  EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
  CloseHandle(device);
}

// CancelIo cancels only the calling thread's requests.
TEST_F(TestDeviceFixture, CancelIoLeavesOtherThreadsRequests) {
  HANDLE device = Open(true);
  OVERLAPPED mine{};
  OVERLAPPED theirs{};
  char a[1];
  char b[1];
  DeviceIoControl(device, test_driver::IOCTL_TEST_HOLD_CANCELABLE, nullptr, 0, a, 1, nullptr,
                  &mine);
  std::thread other([&] {
    DeviceIoControl(device, test_driver::IOCTL_TEST_HOLD_CANCELABLE, nullptr, 0, b, 1, nullptr,
                    &theirs);
  });
  other.join();
  EXPECT_TRUE(CancelIo(device));
  EXPECT_EQ(HeldCount(), 1u);
  DWORD returned;
  EXPECT_FALSE(GetOverlappedResult(device, &theirs, &returned, FALSE));
  EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);
  CloseHandle(device);  // cleanup completes the other one
  EXPECT_EQ(HeldCount(), 0u);
}

// A request the driver keeps past cleanup delays IRP_MJ_CLOSE until it
// completes.
TEST_F(TestDeviceFixture, CloseWaitsForRequestsKeptPastCleanup) {
  HANDLE device = Open(true);
  OVERLAPPED ov{};
  char output[1];
  DeviceIoControl(device, test_driver::IOCTL_TEST_HOLD_STUBBORN, nullptr, 0, output, 1, nullptr,
                  &ov);
  CloseHandle(device);
  EXPECT_EQ(test_driver::Log().back(), "cleanup");
  CompleteHeld(STATUS_SUCCESS, 0, 0, 0);
  substrate_testing::WaitForIdle();
  EXPECT_EQ(test_driver::Log().back(), "close");
}
