// The shared-machine fixture.
#include "shared_machine.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/file.h>
#include <unistd.h>

#include <machine_protocol/protocol.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace shared {

// Runs the base setup first, then sets LORVIK_MACHINE to "shared", replacing any earlier value,
// and writes both ini files into Dir(). Dir() needs LORVIK_MACHINE_DIR to be set by the time it is
// called.
void SharedMachine::SetUp() {
  e2e::Machine::SetUp();
  setenv("LORVIK_MACHINE", "shared", 1);
  // A short linger, so the server's end after the last client is quick to see.
  std::ofstream(std::filesystem::path(Dir()) / "machine.ini")
      << "[Machine]\nLingerMilliseconds=200\n";
  // The machine's bus server on a free port, never the one a user's machine has.
  std::ofstream(std::filesystem::path(Dir()) / "gateways.ini") << "[socketcand]\nPort=0\n";
}

// Builds the string from getenv's result, so an unset LORVIK_MACHINE_DIR gives a null pointer
// here; the variable has to be set before any call.
std::string SharedMachine::Dir() { return std::getenv("LORVIK_MACHINE_DIR"); }

std::vector<int> SharedMachine::Servers() {
  std::vector<int> found;
  // Names in /proc that are not all digits are not processes and are skipped. A process that exits
  // while being read gives an empty cmdline and no match.
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    std::ifstream file(entry.path() / "cmdline");
    std::stringstream text;
    text << file.rdbuf();
    std::vector<std::string> args;
    std::string arg;
    // cmdline holds NUL-separated arguments. For example "/opt/bin/lvmachine\0X\0/tmp/m\0" splits
    // into three arguments.
    while (std::getline(text, arg, '\0')) {
      args.push_back(arg);
    }
    // Matches only exactly three arguments, where the first ends in "/lvmachine" and the third is
    // this test's folder.
    if (args.size() == 3 && args[0].ends_with("/lvmachine") && args[2] == Dir()) {
      found.push_back(std::stoi(name));
    }
  }
  return found;
}

bool SharedMachine::ServerEnded(int seconds) {
  const int fd = ::open((std::filesystem::path(Dir()) / "machine.lock").c_str(),
                        O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    return true;
  }
  // A failed open counts as ended. Otherwise the non-blocking exclusive flock succeeds only once
  // no other open description holds the lock. Closing the descriptor releases the lock again, so a
  // later server can take it.
  const bool ended = e2e::Eventually([fd] { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; },
                                     seconds);
  ::close(fd);
  return ended;
}

ChildProcess SharedMachine::Child(const std::vector<std::string>& args) {
  return ChildProcess(MACHINE_CHILD, args);
}

bool SharedMachine::Says(ChildProcess& child, const std::string& answer) {
  // Reads at most 20 lines. An empty line stops the search with false.
  for (int lines = 0; lines < 20; ++lines) {
    const std::string line = child.ReadLine();
    if (line.ends_with(answer)) {
      return true;
    }
    if (line.empty()) {
      return false;
    }
  }
  return false;
}

int SharedMachine::RawClient() {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = (std::filesystem::path(Dir()) / "machine.sock").string();
  // Copies the terminating NUL too. The full path plus one byte must fit in sun_path.
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string SharedMachine::Hello() {
  machine_protocol::hello_request hello;
  hello.version = machine_protocol::kProtocolVersion;
  // In the tests, 1 as the last argument is a client's reply flag, so 0 here marks a request. The
  // tests treat the first ULONG of the frame as its length and byte 4 as its kind.
  return machine_protocol::EncodeFrame(hello, 1, 0);
}

}  // namespace shared
