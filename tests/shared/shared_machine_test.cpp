// Programs sharing one machine: a port installed by one process is opened
// by another, the removal tool run as its own program removes ports another
// process installed, a killed application leaves its port openable, racing
// clients start one server, and a client breaking the protocol is dropped
// alone.
#include "shared_machine.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <busenum/busenum.h>
#include <machine_protocol/protocol.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "win32/registry_scan.h"
#include "win32/setupapi.h"

namespace shared {
namespace {

using e2e::Eventually;

bool PortOpens(int com) { return e2e::Application(com).Open(); }

// Interfaces of the bus enumerator the machine reports: proof that the
// calling process still reaches the machine.
size_t BusEnumeratorInterfaces() {
  HDEVINFO set = SetupDiGetClassDevsA(&GUID_BUSENUM_INTERFACE_CLASS, nullptr, nullptr,
                                      DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_DEVINFO_HANDLE_VALUE) {
    return 0;
  }
  size_t count = 0;
  SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = sizeof data;
  while (SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_BUSENUM_INTERFACE_CLASS,
                                     static_cast<DWORD>(count), &data)) {
    ++count;
  }
  SetupDiDestroyDeviceInfoList(set);
  return count;
}

class Sharing : public SharedMachine {};

TEST_F(Sharing, AnotherProcessWritesToThePortThisProcessInstalledAndMapped) {
  InstallDevices(1);
  ASSERT_EQ(InstallPorts({5}), std::vector<DWORD>{5});
  const VComMapItem item = e2e::Mapping(5, e2e::kVirtualBus, 0, 0);
  ASSERT_EQ(QAddVComMap(&item, 1), 1);
  auto peer = Peer(0, 0);
  ASSERT_EQ(QStartVCom(e2e::kFirstParam, e2e::kSendInterval, e2e::kVComSendCount), 1);

  ChildProcess application = Child({"write", "5", "hello"});
  EXPECT_EQ(application.ReadLine(), "written 5");
  const auto frames = ReceiveFrames(*peer, 1);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].id, 5u);
  EXPECT_EQ(std::string(frames[0].data, frames[0].data + frames[0].length), "hello");
  EXPECT_EQ(application.Finish(), 0);
  EXPECT_EQ(Servers().size(), 1u);
}

// An overlapped read the driver completes later, when the bus brings data,
// reaches this process's OVERLAPPED, event and buffer.
TEST_F(Sharing, OverlappedReadCompletedLaterReachesTheCallersOverlapped) {
  InstallDevices(1);
  ASSERT_EQ(InstallPorts({5}), std::vector<DWORD>{5});
  const VComMapItem item = e2e::Mapping(5, e2e::kVirtualBus, 0, 0);
  ASSERT_EQ(QAddVComMap(&item, 1), 1);
  auto peer = Peer(0, 0);
  ASSERT_EQ(QStartVCom(e2e::kFirstParam, e2e::kSendInterval, e2e::kVComSendCount), 1);
  const HANDLE port = CreateFileA("\\\\.\\COM5", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  ASSERT_NE(port, INVALID_HANDLE_VALUE);
  const HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);

  char buffer[8] = {};
  OVERLAPPED overlapped{};
  overlapped.hEvent = event;
  EXPECT_FALSE(ReadFile(port, buffer, 5, nullptr, &overlapped));
  EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
  DWORD bytes = 0;
  EXPECT_FALSE(GetOverlappedResult(port, &overlapped, &bytes, FALSE));
  EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);
  SendBytes(*peer, 5, "later");
  EXPECT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0);
  EXPECT_TRUE(GetOverlappedResult(port, &overlapped, &bytes, TRUE));
  EXPECT_EQ(bytes, 5u);
  EXPECT_EQ(std::string(buffer, 5), "later");

  CloseHandle(event);
  CloseHandle(port);
}

TEST_F(Sharing, RemovalToolRunAsItsOwnProgramRemovesThePortsOfThisProcess) {
  InstallDevices(2);
  ASSERT_EQ(InstallPorts({5, 6}), (std::vector<DWORD>{5, 6}));
  ASSERT_TRUE(PortOpens(5));
  ASSERT_EQ(e2e::ValueTexts(e2e::kSerialComm).size(), 2u);  // volatile, kept by the server

  ChildProcess sweep(PORTSWEEP, {});
  EXPECT_EQ(sweep.Finish(), 0);
  EXPECT_FALSE(PortOpens(5));
  EXPECT_FALSE(PortOpens(6));
  EXPECT_EQ(e2e::ValueTexts(e2e::kSerialComm), std::vector<std::string>{});
  EXPECT_FALSE(e2e::KeyExists(e2e::kInstanceKeys));
  EXPECT_EQ(QGetInsDriverCount(), 2);  // the port devices stay
}

TEST_F(Sharing, ApplicationKilledWhileReadingLeavesThePortOpenable) {
  InstallDevices(1);
  ASSERT_EQ(InstallPorts({5}), std::vector<DWORD>{5});
  ChildProcess application = Child({"read", "5"});
  ASSERT_EQ(application.ReadLine(), "reading");
  EXPECT_FALSE(PortOpens(5));  // the application holds it
  application.Kill();
  EXPECT_TRUE(Eventually([] { return PortOpens(5); }));
}

TEST_F(Sharing, RacingClientsStartOneServerWhichEndsAfterTheLastLeaves) {
  ChildProcess first = Child({"connect"});
  ChildProcess second = Child({"connect"});
  EXPECT_EQ(first.ReadLine(), "connected");
  EXPECT_EQ(second.ReadLine(), "connected");
  EXPECT_EQ(Servers().size(), 1u);
  EXPECT_EQ(first.Finish(), 0);
  EXPECT_FALSE(ServerEnded(1));  // the second client still holds it
  EXPECT_EQ(second.Finish(), 0);
  EXPECT_TRUE(ServerEnded(10));
  EXPECT_TRUE(Servers().empty());
}

// This test process never reaches the machine itself: only its children are
// clients, so the machine stops when they have gone.
TEST_F(Sharing, VolatileKeysAreSharedAndVanishWhenTheMachineStops) {
  // The persistent key first, so that "SOFTWARE" is made persistent.
  ChildProcess persistent = Child({"regset", "SOFTWARE\\ScratchKept", "persistent"});
  ASSERT_EQ(persistent.ReadLine(), "set");
  ChildProcess writer = Child({"regset", "SOFTWARE\\ScratchVolatile", "volatile"});
  ASSERT_EQ(writer.ReadLine(), "set");
  ChildProcess reader = Child({"regget", "SOFTWARE\\ScratchVolatile"});
  EXPECT_EQ(reader.ReadLine(), "x");
  EXPECT_EQ(reader.Finish(), 0);
  EXPECT_EQ(writer.Finish(), 0);
  EXPECT_EQ(persistent.Finish(), 0);
  ASSERT_TRUE(ServerEnded(10));

  ChildProcess after = Child({"regget", "SOFTWARE\\ScratchVolatile"});
  EXPECT_EQ(after.ReadLine(), "missing");
  ChildProcess kept = Child({"regget", "SOFTWARE\\ScratchKept"});
  EXPECT_EQ(kept.ReadLine(), "x");
}

// As a real bus keeps its devices over a restart, the port devices come
// back when the machine starts again; their COM names do not (the manager
// gives them again from its configuration). Only children are clients.
TEST_F(Sharing, PortDevicesOutliveAMachineRestartWithoutTheirComNames) {
  ChildProcess installer = Child({"install", "2", "5"});
  ASSERT_TRUE(Says(installer, "installed"));
  ChildProcess before = Child({"devices"});
  EXPECT_TRUE(Says(before, "2 COM5 opens"));
  EXPECT_EQ(before.Finish(), 0);
  EXPECT_EQ(installer.Finish(), 0);
  ASSERT_TRUE(ServerEnded(10));

  ChildProcess after = Child({"devices"});
  EXPECT_TRUE(Says(after, "2 COM5 closed"));
}

// The registry calls on HKEY_LOCAL_MACHINE, answered by the server, keep
// their results: enumeration, size queries, short buffers, deletion.
TEST_F(Sharing, MachineRegistryCallsGoThroughTheServerWithTheirResults) {
  HKEY parent = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Probe", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &parent, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  HKEY child = nullptr;
  ASSERT_EQ(RegCreateKeyExA(parent, "Child", 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
                            nullptr, &child, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(child, "Port", 0, REG_SZ, reinterpret_cast<const BYTE*>("COM5"), 5),
            ERROR_SUCCESS);

  char name[16];
  EXPECT_EQ(RegEnumKeyA(parent, 0, name, sizeof name), ERROR_SUCCESS);
  EXPECT_STREQ(name, "Child");
  EXPECT_EQ(RegEnumKeyA(parent, 1, name, sizeof name), ERROR_NO_MORE_ITEMS);
  DWORD size = 0;
  DWORD type = 0;
  EXPECT_EQ(RegQueryValueExA(child, "Port", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  BYTE data[8];
  size = 2;
  EXPECT_EQ(RegQueryValueExA(child, "Port", nullptr, nullptr, data, &size), ERROR_MORE_DATA);
  DWORD name_length = sizeof name;
  size = sizeof data;
  EXPECT_EQ(RegEnumValueA(child, 0, name, &name_length, nullptr, &type, data, &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(name, "Port");
  EXPECT_EQ(name_length, 4u);
  EXPECT_STREQ(reinterpret_cast<const char*>(data), "COM5");
  std::vector<std::string> read;
  EXPECT_EQ(win32::ReadValueOfSubKeys(parent, "port",
                                      [&](std::string_view text) { read.emplace_back(text); }),
            ERROR_SUCCESS);
  EXPECT_EQ(win32::ReadValuesOfKey(child,
                                   [&](std::string_view value, std::string_view text) {
                                     read.emplace_back(value);
                                     read.emplace_back(text);
                                   }),
            ERROR_SUCCESS);
  EXPECT_EQ(read, (std::vector<std::string>{std::string("COM5", 5), "Port",
                                            std::string("COM5", 5)}));

  EXPECT_EQ(RegDeleteValueA(child, "Port"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueA(child, "Port"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(SHDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Probe"), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExA(child, "Port", 0, REG_SZ, data, 1), ERROR_KEY_DELETED);
  RegCloseKey(child);
  RegCloseKey(parent);
  EXPECT_FALSE(e2e::KeyExists("SOFTWARE\\Probe"));
}

// Calls of many threads share one connection: each reply reaches the call
// that asked, whether it came while the caller still watched for it or
// after it slept.
TEST_F(Sharing, CallsOfManyThreadsAtOnceEachGetTheirOwnReply) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Calls", 0, nullptr,
                            REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  constexpr int kThreads = 6;
  constexpr DWORD kRounds = 300;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string name = "v" + std::to_string(t);
      for (DWORD i = 0; i < kRounds; ++i) {
        const DWORD written = static_cast<DWORD>(t) << 16 | i;
        DWORD read = 0;
        DWORD size = sizeof read;
        if (RegSetValueExA(key, name.c_str(), 0, REG_DWORD,
                           reinterpret_cast<const BYTE*>(&written), sizeof written) !=
                ERROR_SUCCESS ||
            RegQueryValueExA(key, name.c_str(), nullptr, nullptr,
                             reinterpret_cast<BYTE*>(&read), &size) != ERROR_SUCCESS ||
            read != written) {
          ++wrong;
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(wrong.load(), 0);
  RegCloseKey(key);
}

// Sends `bytes` and reads until the server closes; whether it did.
bool DroppedAfter(const std::string& bytes) {
  const int fd = SharedMachine::RawClient();
  if (fd < 0) {
    return false;
  }
  ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  char sink[4096];
  ssize_t got;
  while ((got = ::recv(fd, sink, sizeof sink, 0)) > 0) {
  }
  const bool reset = got < 0 && errno == ECONNRESET;  // closed with bytes unread
  ::close(fd);
  return got == 0 || reset;
}

std::string WithLength(std::string frame, ULONG length) {
  std::memcpy(frame.data(), &length, sizeof length);
  return frame;
}

// Programs open the Run key without creating it; a new machine has it.
TEST_F(Sharing, AFreshMachineHasTheStandardKeys) {
  EXPECT_TRUE(e2e::KeyExists("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"));
}

TEST_F(Sharing, MalformedMessagesDropOnlyTheirClient) {
  ASSERT_GT(BusEnumeratorInterfaces(), 0u);  // this process is a client too
  machine_protocol::read_request read;
  read.file = 7;  // never opened
  read.request = 1;
  machine_protocol::device_control_request control;
  control.file = 1;
  control.output_length = machine_protocol::kMaxTransfer + 1;
  machine_protocol::open_request open;
  open.data = std::string_view("\\\\.\\COM5\0x", 10);
  const std::string unknown_kind = [] {
    std::string frame = Hello();
    frame[4] = 0x7F;
    return frame;
  }();
  machine_protocol::bus_join_request join;
  join.node = 3;
  join.bit_time = 1000;
  machine_protocol::bus_transmit_request stray;
  stray.node = 4;  // never joined
  machine_protocol::bus_transmit_request torn;
  torn.node = 3;
  torn.data = "12345";  // not whole frame records
  machine_protocol::bus_leave_request leave;
  leave.node = 4;
  const std::string joined = Hello() + machine_protocol::EncodeFrame(join, 2, 0);
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"request before hello", machine_protocol::EncodeFrame(read, 2, 0)},
      {"unknown kind", unknown_kind},
      {"reply flag from a client", machine_protocol::EncodeFrame(machine_protocol::hello_request{}, 1, 1)},
      {"body shorter than the fields", WithLength(Hello(), 4)},
      {"body beyond the data limit", WithLength(Hello(), 9)},
      {"read on a file not opened", Hello() + machine_protocol::EncodeFrame(read, 2, 0)},
      {"output longer than allowed", Hello() + machine_protocol::EncodeFrame(control, 2, 0)},
      {"path with a zero inside", Hello() + machine_protocol::EncodeFrame(open, 2, 0)},
      {"second hello", Hello() + Hello()},
      {"transmit on a node not joined", joined + machine_protocol::EncodeFrame(stray, 3, 0)},
      {"frames that are not whole records", joined + machine_protocol::EncodeFrame(torn, 3, 0)},
      {"node number joined twice", joined + machine_protocol::EncodeFrame(join, 3, 0)},
      {"leave of a node not joined", joined + machine_protocol::EncodeFrame(leave, 3, 0)},
  };
  for (const auto& [name, bytes] : cases) {
    EXPECT_TRUE(DroppedAfter(bytes)) << name;
  }
  EXPECT_GT(BusEnumeratorInterfaces(), 0u);
  ChildProcess other = Child({"connect"});
  EXPECT_EQ(other.ReadLine(), "connected");
  EXPECT_EQ(Servers().size(), 1u);
}

}  // namespace
}  // namespace shared
