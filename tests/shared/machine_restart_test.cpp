// A program outlives its machine server: handles of the server that died
// fail with a clear error, and the next request reaches a newly started
// server. A forked child reaches the machine on a connection of its own.
#include "shared_machine.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <busenum/busenum.h>

#include "win32/setupapi.h"

namespace shared {
namespace {

using e2e::Eventually;

// Whether the machine answers this process: it lists the bus enumerator.
bool MachineAnswers() {
  HDEVINFO set = SetupDiGetClassDevsA(&GUID_BUSENUM_INTERFACE_CLASS, nullptr, nullptr,
                                      DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_DEVINFO_HANDLE_VALUE) {
    return false;
  }
  SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = sizeof data;
  const bool found =
      SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_BUSENUM_INTERFACE_CLASS, 0, &data);
  SetupDiDestroyDeviceInfoList(set);
  return found;
}

class MachineRestart : public SharedMachine {};

TEST_F(MachineRestart, HandlesOfADeadServerFailAndTheNextRequestReachesANewOne) {
  InstallDevices(1);
  ASSERT_EQ(InstallPorts({5}), std::vector<DWORD>{5});
  e2e::Application port(5);
  ASSERT_TRUE(port.Open());
  auto peer = Peer(0, 0);
  const std::vector<int> before = Servers();
  ASSERT_EQ(before.size(), 1u);

  ASSERT_EQ(::kill(before[0], SIGKILL), 0);
  ASSERT_TRUE(ServerEnded(10));
  char byte = 'x';
  DWORD moved = 0;
  EXPECT_FALSE(WriteFile(port.Handle(), &byte, 1, &moved, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_DEVICE_REMOVED);
  const CANFrame frame = Frame(1, "x");
  EXPECT_EQ(peer->Transmit(&frame, 1), 0);  // its bus went with the machine

  EXPECT_TRUE(MachineAnswers());  // a new server, started for this request
  const std::vector<int> after = Servers();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_NE(after[0], before[0]);
  EXPECT_FALSE(ReadFile(port.Handle(), &byte, 1, &moved, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_DEVICE_REMOVED);
  EXPECT_EQ(peer->Transmit(&frame, 1), 0);
  auto newcomer = Peer(0, 1);
  auto listener = Peer(0, 1);
  EXPECT_EQ(newcomer->Transmit(&frame, 1), 1);
  EXPECT_EQ(ReceiveFrames(*listener, 1).size(), 1u);
}

TEST_F(MachineRestart, AForkedChildReachesTheMachineOnItsOwnConnection) {
#ifdef __SANITIZE_THREAD__
  GTEST_SKIP() << "the thread sanitizer cannot start threads in the child of a threaded fork";
#endif
  ASSERT_TRUE(MachineAnswers());
  const pid_t child = ::fork();
  if (child == 0) {
    ::_exit(MachineAnswers() && MachineAnswers() ? 0 : 1);
  }
  ASSERT_GT(child, 0);
  int status = -1;
  const bool ended = Eventually([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 10);
  if (!ended) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  EXPECT_TRUE(ended);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(MachineAnswers());  // the parent's connection is untouched
  EXPECT_EQ(Servers().size(), 1u);
}

}  // namespace
}  // namespace shared
