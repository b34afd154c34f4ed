// A program using lvbridge ends (exit or return from main) while the service
// runs: its libraries unload in the order the process chooses, and the end
// must be clean whatever the service was doing. Each case runs in a child
// process that ends in the middle of the work.
#include <testing/e2e_machine.h>

#include <cstdlib>
#include <thread>

namespace e2e {
namespace {

class ExitWhileRunning : public Machine {
 protected:
  static void SetUpTestSuite() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

  // Installs COM5 and COM6, maps COM5 to the channel of `type`, starts the
  // service.
  static void StartService(BYTE type) {
    InstallDevices(2);
    ASSERT_EQ(InstallPorts({5, 6}), (std::vector<DWORD>{5, 6}));
    const VComMapItem item = Mapping(5, type, 0, 0);
    ASSERT_EQ(QAddVComMap(&item, 1), 1);
    ASSERT_EQ(QStartVCom(kFirstParam, kSendInterval, kVComSendCount), 1);
  }

  // Moves bytes both ways through COM5 so that every thread of the service
  // has run, then leaves a read waiting without a time limit in the
  // way `read` says, and ends the process.
  enum class Read { kNone, kOverlapped, kBlockedThread };
  static void RunAndExit(BYTE type, Read read) {
    StartService(type);
    HANDLE port = CreateFileA("\\\\.\\COM5", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
      std::_Exit(3);
    }
    static char buffer[64];
    static OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD written = 0;
    WriteFile(port, "ping", 4, &written, &overlapped);
    GetOverlappedResult(port, &overlapped, &written, TRUE);
    if (read == Read::kOverlapped) {
      ReadFile(port, buffer, sizeof buffer, nullptr, &overlapped);
    } else if (read == Read::kBlockedThread) {
      std::thread([] {
        HANDLE plain = CreateFileA("\\\\.\\COM6", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                                   nullptr);
        DWORD got = 0;
        ReadFile(plain, buffer, sizeof buffer, &got, nullptr);
      }).detach();
    }
    Sleep(50);
    std::exit(0);
  }
};

TEST_F(ExitWhileRunning, EchoChannelWithoutRead) {
  EXPECT_EXIT(RunAndExit(kEchoCan, Read::kNone), ::testing::ExitedWithCode(0), "");
}

TEST_F(ExitWhileRunning, EchoChannelWithOverlappedReadInFlight) {
  EXPECT_EXIT(RunAndExit(kEchoCan, Read::kOverlapped), ::testing::ExitedWithCode(0), "");
}

TEST_F(ExitWhileRunning, VirtualBusWithoutRead) {
  EXPECT_EXIT(RunAndExit(kVirtualBus, Read::kNone), ::testing::ExitedWithCode(0), "");
}

TEST_F(ExitWhileRunning, VirtualBusWithOverlappedReadInFlight) {
  EXPECT_EXIT(RunAndExit(kVirtualBus, Read::kOverlapped), ::testing::ExitedWithCode(0), "");
}

TEST_F(ExitWhileRunning, VirtualBusWithThreadBlockedInRead) {
  EXPECT_EXIT(RunAndExit(kVirtualBus, Read::kBlockedThread), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace e2e
