// The machine folder is its owner's: a folder another user could change is
// refused before anything is written in it, and so is its dev/ when it is
// not a folder of the owner's own, the server's log is never
// written through a link planted in its place, and what a killed server
// left (links to terminals the system hands to other programs, listings)
// is gone once the next server runs.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include <busenum/busenum.h>

#include "serial/published_ports.h"
#include "shared_machine.h"
#include "win32/setupapi.h"

namespace shared {
namespace {

namespace fs = std::filesystem;
using e2e::Eventually;

constexpr uid_t kOtherUid = 65534;

std::string ReadAll(const fs::path& path) {
  std::ifstream file(path);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

fs::path ProgramFolder() {
  char exe[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  return fs::path(std::string(exe, n > 0 ? static_cast<size_t>(n) : 0)).parent_path();
}

// Runs lvmachine for `dir` with its standard error in a pipe (so it also
// logs to its file); its exit status and what it said.
int RunServer(const fs::path& dir, std::string* said) {
  const std::string command =
      (ProgramFolder() / "lvmachine").string() + " --dir '" + dir.string() + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  char line[512];
  while (pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr) {
    *said += line;
  }
  const int status = pipe != nullptr ? ::pclose(pipe) : -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool MachineAnswers() {
  HDEVINFO set = SetupDiGetClassDevsA(&GUID_BUSENUM_INTERFACE_CLASS, nullptr, nullptr,
                                      DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_DEVINFO_HANDLE_VALUE) {
    return false;
  }
  SetupDiDestroyDeviceInfoList(set);
  return true;
}

class MachineFolder : public SharedMachine {};

TEST_F(MachineFolder, AFolderAnotherUserCouldChangeIsRefusedAndLeftUntouched) {
  struct Case {
    const char* name;
    std::function<bool(const fs::path&)> make;  // false: cannot be made here
    const char* why;
  };
  const Case cases[] = {
      {"writable by others", [](const fs::path& dir) { return ::chmod(dir.c_str(), 0777) == 0; },
       "bad permissions of the machine folder: mode 0777"},
      {"writable by its group",
       [](const fs::path& dir) { return ::chmod(dir.c_str(), 0770) == 0; },
       "bad permissions of the machine folder: mode 0770"},
      {"another user's",
       [](const fs::path& dir) { return ::chown(dir.c_str(), kOtherUid, kOtherUid) == 0; },
       "bad owner of the machine folder: owned by uid 65534"},
  };
  const std::string own = Dir();
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = fs::path(own) / ("hostile" + std::to_string(++index));
    fs::create_directory(dir);
    ::chmod(dir.c_str(), 0700);
    if (!c.make(dir)) {
      std::printf("[ SKIPPED  ] %s: cannot be made by this user\n", c.name);
      continue;
    }
    std::string said;
    EXPECT_EQ(RunServer(dir, &said), 1);
    EXPECT_NE(said.find(c.why), std::string::npos) << said;
    // A program of the machine refuses it too: no request, no server.
    setenv("LORVIK_MACHINE_DIR", dir.c_str(), 1);
    EXPECT_FALSE(MachineAnswers());
    setenv("LORVIK_MACHINE_DIR", own.c_str(), 1);
    EXPECT_TRUE(fs::is_empty(dir)) << "something was written in the refused folder";
  }
}

// The probe's attack: dev/ made a link to a folder of other files, which
// the cleanup of a killed server's links then emptied. dev/ that is not a
// folder of the owner's own is refused like the machine folder, and what a
// link there points at is left as it was.
TEST_F(MachineFolder, ADevFolderThatIsNotTheOwnersIsRefusedAndNotFollowed) {
  struct Case {
    const char* name;
    std::function<bool(const fs::path& dev, const fs::path& elsewhere)> make;
    const char* why;
  };
  const Case cases[] = {
      {"a link to another folder",
       [](const fs::path& dev, const fs::path& elsewhere) {
         return ::symlink(elsewhere.c_str(), dev.c_str()) == 0;
       },
       "the machine folder's dev/ is not a folder but a link; refused"},
      {"another user's",
       [](const fs::path& dev, const fs::path&) {
         return ::mkdir(dev.c_str(), 0700) == 0 && ::chown(dev.c_str(), kOtherUid, kOtherUid) == 0;
       },
       "bad owner of the machine folder's dev/: owned by uid 65534"},
      {"writable by others",
       [](const fs::path& dev, const fs::path&) {
         return ::mkdir(dev.c_str(), 0700) == 0 && ::chmod(dev.c_str(), 0777) == 0;
       },
       "bad permissions of the machine folder's dev/: mode 0777"},
  };
  const std::string own = Dir();
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = fs::path(own) / ("hostile-dev" + std::to_string(++index));
    const fs::path elsewhere = fs::path(own) / ("elsewhere" + std::to_string(index));
    fs::remove_all(dir);
    fs::remove_all(elsewhere);
    fs::create_directory(dir);
    ::chmod(dir.c_str(), 0700);
    fs::create_directory(elsewhere);
    std::ofstream(elsewhere / "COM1") << "precious\n";
    fs::create_symlink("/etc/hostname", elsewhere / "buses");
    if (!c.make(dir / "dev", elsewhere)) {
      std::printf("[ SKIPPED  ] %s: cannot be made by this user\n", c.name);
      continue;
    }
    std::string said;
    EXPECT_EQ(RunServer(dir, &said), 1);
    EXPECT_NE(said.find(c.why), std::string::npos) << said;
    setenv("LORVIK_MACHINE_DIR", dir.c_str(), 1);
    EXPECT_FALSE(MachineAnswers());
    setenv("LORVIK_MACHINE_DIR", own.c_str(), 1);
    EXPECT_EQ(ReadAll(elsewhere / "COM1"), "precious\n");
    EXPECT_TRUE(fs::is_symlink(elsewhere / "buses"));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir)) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"dev"}) << "something was written in the refused folder";
  }
}

TEST_F(MachineFolder, TheServersLogIsNeverWrittenThroughALink) {
  const fs::path dir = Dir();
  const fs::path victim = dir / "victim.profile";
  std::ofstream(victim) << "export PATH=/usr/bin\n";
  fs::remove(dir / "lvmachine.log");
  fs::create_symlink(victim, dir / "lvmachine.log");
  // A value that does not parse, so that the server has a line to log.
  std::ofstream(dir / "gateways.ini") << "[rfc2217]\nPortBase=x\n[socketcand]\nPort=0\n";
  std::string said;
  EXPECT_EQ(RunServer(dir, &said), 0);
  EXPECT_NE(said.find("PortBase x: not a TCP port"), std::string::npos) << said;
  EXPECT_EQ(ReadAll(victim), "export PATH=/usr/bin\n");
  EXPECT_TRUE(fs::is_symlink(dir / "lvmachine.log"));
  fs::remove(dir / "lvmachine.log");
}

// The hive is first read while the server loads its drivers: a hive that
// does not parse is moved aside then, and the server's log names it.
TEST_F(MachineFolder, AnUnreadableHiveMovedAsideAtStartIsNamedInTheLog) {
  const fs::path dir = fs::path(Dir()) / "damaged-hive";
  fs::remove_all(dir);
  fs::create_directory(dir);
  ::chmod(dir.c_str(), 0700);
  std::ofstream(dir / "machine.ini") << "[Machine]\nLingerMilliseconds=100\n";
  std::ofstream(dir / "hklm.reg") << "; lorvik registry hive\n[SOFTWARE\\Store]\n\"bad\n";
  std::string said;
  EXPECT_EQ(RunServer(dir, &said), 0);
  const std::string log = ReadAll(dir / "lvmachine.log");
  EXPECT_NE(log.find("hklm.reg could not be read"), std::string::npos) << log;
  EXPECT_NE(log.find("hklm.reg.unreadable-"), std::string::npos) << log;
  fs::remove_all(dir);
}

// After kill -9 the links of the dead server name terminals the system
// gives to the next program that asks (here the test's own "stranger"
// terminal): the next server removes them, and what it publishes names
// terminals of its own.
TEST_F(MachineFolder, TheNextServerRemovesWhatAKilledOneLeft) {
  InstallDevices(1);
  ASSERT_EQ(InstallPorts({6}), std::vector<DWORD>{6});
  const fs::path link = fs::path(Dir()) / "dev" / "COM6";
  ASSERT_TRUE(Eventually([&] { return fs::is_symlink(link); }, 10));
  const std::vector<int> servers = Servers();
  ASSERT_EQ(servers.size(), 1u);
  ASSERT_EQ(::kill(servers[0], SIGKILL), 0);
  ASSERT_TRUE(ServerEnded(10));
  ASSERT_TRUE(fs::is_symlink(link));  // left behind, naming a terminal that died
  const fs::path stale_target = fs::read_symlink(link);
  const fs::path planted = fs::path(Dir()) / "dev" / "COM9";
  fs::create_symlink("/dev/pts/4242", planted);

  // A stranger takes terminals until it holds the dead one's number.
  std::vector<int> terminals;
  int stranger = -1;
  for (int tries = 0; tries < 256 && stranger < 0; ++tries) {
    const int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::grantpt(fd), 0);
    ASSERT_EQ(::unlockpt(fd), 0);
    terminals.push_back(fd);
    if (stale_target == ::ptsname(fd)) stranger = fd;
  }
  if (stranger < 0) {
    // Another program (a test running beside this one) took it first.
    std::printf("the system did not give out %s: the stranger's part is left out\n",
                stale_target.c_str());
  }

  ASSERT_TRUE(MachineAnswers());  // the next server
  EXPECT_FALSE(fs::exists(fs::symlink_status(planted)));
  // COM6 comes back with the machine; its link names the new server's terminal.
  if (fs::is_symlink(link)) {
    if (stranger >= 0) {
      EXPECT_NE(fs::read_symlink(link), stale_target);
    }
    const int port = ::open(link.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK);
    if (port >= 0) {
      EXPECT_EQ(::write(port, "secret", 6), 6);
      ::close(port);
    }
  }
  char got[16];
  if (stranger >= 0) {
    EXPECT_LT(::read(stranger, got, sizeof got), 1) << "bytes reached the stranger's terminal";
  }
  for (int fd : terminals) ::close(fd);
  EXPECT_NE(ReadAll(fs::path(Dir()) / "lvmachine.log").find("stale links and files"),
            std::string::npos);
}

}  // namespace
}  // namespace shared
