// The manager's window when the machine server of its running service is
// killed: the loss is logged at once, the service restarts on a new machine
// by itself (logged), and stays shown as running, with its ports usable.
#include "app_fixture.h"

#include <signal.h>

#include <common/serial_ioctl.h>
#include <win32/device_io.h>

#include <fstream>

wxIMPLEMENT_APP_NO_MAIN(name_main::CTessmManagerApp);

namespace manager_test {
namespace {

using namespace name_res;

int ServerPid() {
  std::ifstream lock(std::filesystem::path(std::getenv("LORVIK_MACHINE_DIR")) / "machine.lock");
  int pid = 0;
  lock >> pid;
  return pid;
}

class MachineLoss : public ManagerApp {
 protected:
  bool Logged(const std::string& text) {
    for (const std::string& line : LogLines()) {
      if (WithoutTime(line) == text) return true;
    }
    return false;
  }
};

TEST_F(MachineLoss, TheServiceRestartsOnANewMachineByItself) {
  const std::string file = WriteConfig("loss.lorvk", {{5, 2, 0, 0, "echo five"}});
  Start({file});
  RunUntil([&] { return Global().Cfg() != nullptr; });
  Command(ID_START_SERVICE);
  ASSERT_TRUE(Global().Cfg()->IsServiceRunning());
  const int server = ServerPid();
  ASSERT_GT(server, 0);

  ASSERT_EQ(::kill(server, SIGKILL), 0);
  RunUntil([&] { return Logged("服务在新的机器上重启成功"); });
  EXPECT_TRUE(Logged("机器已丢失（其服务器已结束），正在新的机器上重启服务"));
  EXPECT_NE(ServerPid(), server);
  EXPECT_TRUE(Global().Cfg()->IsServiceRunning());
  EXPECT_EQ(Frame().TrayIconId(), IDI_RUNNING);
  EXPECT_TRUE(Ports().CounterRefreshRunning());
  // COM5 is a port of the new machine again, mapped and served.
  HANDLE port = CreateFileA("\\\\.\\COM5", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            0, nullptr);
  ASSERT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
  SERIAL_TIMEOUTS timeouts{0, 0, 2000, 0, 0};  // a read waits at most 2 s
  DWORD moved = 0;
  ASSERT_TRUE(DeviceIoControl(port, IOCTL_SERIAL_SET_TIMEOUTS, &timeouts, sizeof timeouts, nullptr,
                              0, &moved, nullptr));
  EXPECT_TRUE(WriteFile(port, "ping", 4, &moved, nullptr));
  char back[4] = {};
  EXPECT_TRUE(ReadFile(port, back, 4, &moved, nullptr));
  EXPECT_EQ(std::string(back, moved), "ping");
  CloseHandle(port);

  Command(ID_STOP_SERVICE);
  EXPECT_FALSE(Global().Cfg()->IsServiceRunning());
}

}  // namespace
}  // namespace manager_test
