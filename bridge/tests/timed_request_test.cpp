// The bridge's timed request against a driver that holds it past its time
// limit: it is cancelled and waited for until it really ends, so the
// caller's buffers are never written after the call, and a request the
// driver completes after all keeps its bytes.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <thread>

#include <common/port_channel.h>
#include "test_machine.h"

namespace {

using test_driver::HeldCount;

constexpr DWORD kShortLimitMs = 20;

class TimedRequest : public TestDeviceFixture {
 protected:
  void SetUp() override {
    TestDeviceFixture::SetUp();
    device = Open(true);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
  }
  void TearDown() override {
    CloseHandle(device);
    TestDeviceFixture::TearDown();
  }

  HANDLE device = INVALID_HANDLE_VALUE;
};

TEST_F(TimedRequest, RunsOutIsCancelledAndReportsTheTimeOut) {
  std::array<char, 8> output{};
  DWORD returned = 99;
  EXPECT_FALSE(port_channel::DeviceIoControlTimed(device, test_driver::IOCTL_TEST_HOLD_CANCELABLE,
                                                  nullptr, 0, output.data(), 8, &returned,
                                                  kShortLimitMs));
  EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
  EXPECT_EQ(returned, 0u);
  EXPECT_EQ(HeldCount(), 0u);  // ended by the driver's cancel routine
}

// The driver has no cancel routine: the request ends only when the driver
// completes it, after the caller asked to cancel; its bytes reach the
// caller's buffer and the call reports them.
TEST_F(TimedRequest, CompletedAfterTheCancelKeepsItsBytes) {
  std::thread driver([] {
    while (!test_driver::OldestHeldCancelRequested()) {
      std::this_thread::yield();
    }
    test_driver::CompleteHeld(STATUS_SUCCESS, 'd', 8, 8);
  });
  std::array<char, 8> output{};
  DWORD returned = 0;
  EXPECT_TRUE(port_channel::DeviceIoControlTimed(device, test_driver::IOCTL_TEST_HOLD, nullptr, 0,
                                                 output.data(), 8, &returned, kShortLimitMs));
  driver.join();
  EXPECT_EQ(returned, 8u);
  EXPECT_EQ(std::string(output.data(), 8), "dddddddd");
}

}  // namespace
