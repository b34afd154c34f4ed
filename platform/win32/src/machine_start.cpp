// Reaching the machine server: connect to its socket in the machine state
// folder; when none answers, start it (from the program folder, beside the
// library, or the installed program folder) under the start lock, so that
// programs starting at once start one server.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include <machine_protocol/frame_io.h>
#include "machine_connection.h"
#include "win32/machine_dir.h"
#include "win32/program_path.h"

namespace win32 {
namespace {

constexpr const char* kSocketName = "machine.sock";
constexpr const char* kStartLockName = "machine-start.lock";
// How long a started server may take until it answers.
constexpr auto kStartTimeout = std::chrono::seconds(20);

int TryConnect(const std::filesystem::path& socket_path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = socket_path.string();
  if (path.size() >= sizeof address.sun_path) {
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return -1;
  }
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The hello exchange; false when the server closed the connection (it was
// ending) or answered with another protocol version.
bool Greet(int fd) {
  machine_protocol::hello_request hello;
  hello.version = machine_protocol::kProtocolVersion;
  hello.process_id = static_cast<ULONG>(::getpid());
  if (!machine_protocol::SendAll(fd, machine_protocol::EncodeFrame(hello, 1, 0))) {
    return false;
  }
  machine_protocol::FrameHeader header;
  std::string body;
  bool malformed = false;
  machine_protocol::hello_reply reply;
  return machine_protocol::ReceiveFrame(fd, false, &header, &body, &malformed) &&
         header.kind == static_cast<USHORT>(machine_protocol::Kind::hello) &&
         header.flags == machine_protocol::kFlagReply && machine_protocol::DecodeBody(body, &reply) &&
         reply.version == machine_protocol::kProtocolVersion;
}

// The first machine server program found (see MachineServerCandidates);
// when there is none, says once on standard error where it was looked for.
std::filesystem::path FindServerProgram() {
  const auto candidates = MachineServerCandidates();
  for (const std::filesystem::path& program : candidates) {
    if (::access(program.c_str(), X_OK) == 0) {
      return program;
    }
  }
  static std::once_flag told;
  std::call_once(told, [&] {
    std::string looked;
    for (const std::filesystem::path& program : candidates) {
      looked += (looked.empty() ? "" : ", ") + program.string();
    }
    std::fprintf(stderr, "lvwin32: no machine server program found (looked for %s)\n",
                 looked.c_str());
  });
  return {};
}

// Starts the server detached from this process (its own session, standard
// streams on /dev/null, no other inherited file, reaped by init), for the
// machine state folder `dir`; false when there is no server program.
bool Spawn(const std::filesystem::path& dir) {
  const std::string program = FindServerProgram().string();
  if (program.empty()) {
    return false;
  }
  const std::string folder = dir.string();
  const char* argv[] = {program.c_str(), "--dir", folder.c_str(), nullptr};
  const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  const pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    if (::fork() == 0) {
      if (null_fd >= 0) {
        ::dup2(null_fd, 0);
        ::dup2(null_fd, 1);
        ::dup2(null_fd, 2);
      }
      ::close_range(3, ~0U, 0);  // the server holds nothing of the process that started it
      ::execv(argv[0], const_cast<char* const*>(argv));
    }
    ::_exit(0);
  }
  if (child > 0) {
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (null_fd >= 0) {
    ::close(null_fd);
  }
  return true;
}

// Connects, starting the server under the start lock when none answers.
int ConnectOrStart(const std::filesystem::path& dir) {
  const std::filesystem::path socket_path = dir / kSocketName;
  if (const int fd = TryConnect(socket_path); fd >= 0) {
    return fd;
  }
  const int lock = ::open((dir / kStartLockName).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock < 0) {
    return -1;
  }
  while (::flock(lock, LOCK_EX) != 0 && errno == EINTR) {
  }
  int fd = TryConnect(socket_path);
  if (fd < 0 && Spawn(dir)) {
    const auto give_up = std::chrono::steady_clock::now() + kStartTimeout;
    while (fd < 0 && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      fd = TryConnect(socket_path);
    }
  }
  ::close(lock);
  return fd;
}

}  // namespace

int ConnectToMachine() {
  std::filesystem::path dir;
  try {
    dir = MachineStateDir();
    CheckMachineDevDir(dir);  // a server would refuse it: none is started
  } catch (const std::filesystem::filesystem_error&) {
    return -1;
  }
  // A server that was just ending closes the connection unanswered; the
  // next attempt finds it gone and starts a new one.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int fd = ConnectOrStart(dir);
    if (fd < 0) {
      return -1;
    }
    if (Greet(fd)) {
      return fd;
    }
    ::close(fd);
  }
  return -1;
}

}  // namespace win32
