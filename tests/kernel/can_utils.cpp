// The kernel's CAN tools for the kernel tests (see can_utils.h).
#include "can_utils.h"

#include <fcntl.h>
#include <linux/sock_diag.h>
#include <net/if.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <thread>

// Handed to posix_spawnp below so every spawned tool inherits the test's environment, PATH
// included.
extern char** environ;

namespace kernel_test {
namespace {

// The pointers point into the strings of `args`, so `args` must stay alive and unchanged while the
// result is used; the trailing nullptr ends the list as posix_spawn requires.
std::vector<char*> Argv(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return argv;
}

// Retries the wait when a signal interrupts it. A child ended by a signal, or a failed wait, gives
// -1 rather than an exit status.
int Reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Two hex digits make one byte, so "4869" gives "Hi" and "" gives an empty string. An odd length,
// or a pair strtol does not consume whole, gives none.
std::optional<std::string> HexBytes(const std::string& hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    char* end = nullptr;
    const std::string pair = hex.substr(i, 2);
    const long value = std::strtol(pair.c_str(), &end, 16);
    if (end != pair.c_str() + 2) return std::nullopt;
    bytes.push_back(static_cast<char>(value));
  }
  return bytes;
}

}  // namespace

// Traced on "(1702459200.123456) vcan0 005#48656C6C6F": the interface is "vcan0", the id "005"
// parses to 5 and is standard, and the data is "Hello".
std::optional<LoggedFrame> ParseLogLine(const std::string& line) {
  const std::size_t time_end = line.find(") ");
  const std::size_t name_end = line.find(' ', time_end + 2);
  const std::size_t hash = line.find('#', name_end);
  if (line.empty() || line[0] != '(' || time_end == std::string::npos ||
      name_end == std::string::npos || hash == std::string::npos) {
    return std::nullopt;
  }
  LoggedFrame frame;
  frame.interface = line.substr(time_end + 2, name_end - time_end - 2);
  const std::string id = line.substr(name_end + 1, hash - name_end - 1);
  // candump writes extended identifiers with eight hex digits and standard ones with three.
  frame.extended = id.size() == 8;
  frame.id = static_cast<canid_t>(std::strtoul(id.c_str(), nullptr, 16));
  std::string rest = line.substr(hash + 1);
  // Only the text before the first space after '#' is taken as data.
  rest = rest.substr(0, rest.find(' '));
  // A remote frame carries no data, so its frame is returned with `data` empty.
  if (!rest.empty() && rest[0] == 'R') {
    frame.remote = true;
    return frame;
  }
  const auto data = HexBytes(rest);
  if (!data) return std::nullopt;
  frame.data = *data;
  return frame;
}

int RunTool(const std::vector<std::string>& argv) {
  std::vector<std::string> args = argv;
  pid_t pid = -1;
  // The vector from Argv lives until the end of this full expression, which covers the spawn call
  // that reads it.
  if (posix_spawnp(&pid, args[0].c_str(), nullptr, nullptr, Argv(args).data(), environ) != 0) {
    return -1;
  }
  return Reap(pid);
}

// The child's standard output becomes the pipe's write end. If pipe2 fails, both the pid and the
// descriptor stay -1, so Running() is false and ReadLine has nothing to poll.
Child::Child(const std::vector<std::string>& argv) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  std::vector<std::string> args = argv;
  if (posix_spawnp(&pid_, args[0].c_str(), &actions, nullptr, Argv(args).data(), environ) != 0) {
    pid_ = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its copy of the write end so that read returns 0 once the child exits;
  // otherwise ReadLine would wait until the deadline.
  close(pipe_fds[1]);
  out_ = pipe_fds[0];
}

Child::~Child() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    Reap(pid_);
  }
  if (out_ >= 0) close(out_);
}

// Whole lines already buffered are returned first. The remaining time is recomputed on each pass,
// so a poll that times out or is interrupted loops back to the deadline check. At end of output,
// any text without a final newline stays in pending_ and is never returned.
std::optional<std::string> Child::ReadLine(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    if (const std::size_t end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd readable{out_, POLLIN, 0};
    if (poll(&readable, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t got = read(out_, buffer, sizeof buffer);
    if (got <= 0) return std::nullopt;
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
}

// An empty name binds to interface index 0, which means every CAN interface. An unknown name or a
// failed bind leaves fd_ at -1.
RawSocket::RawSocket(const std::string& interface) {
  fd_ = socket(AF_CAN, SOCK_RAW | SOCK_CLOEXEC, CAN_RAW);
  sockaddr_can address{};
  address.can_family = AF_CAN;
  address.can_ifindex =
      interface.empty() ? 0 : static_cast<int>(if_nametoindex(interface.c_str()));
  if (fd_ >= 0 && ((!interface.empty() && address.can_ifindex == 0) ||
                   bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)) {
    close(fd_);
    fd_ = -1;
    return;
  }
  // A queue for a few seconds of a full bus.
  const int size = 8 << 20;
  // SO_RCVBUFFORCE ignores the system limit but needs privilege. The fallback is capped by that
  // limit, so the queue may end up smaller than 8 MiB.
  if (setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0) {
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }
}

// Reports 0 both when nothing was dropped and when the query fails.
std::uint32_t RawSocket::Dropped() const {
  std::uint32_t info[SK_MEMINFO_VARS] = {};
  socklen_t size = sizeof info;
  if (getsockopt(fd_, SOL_SOCKET, SO_MEMINFO, info, &size) != 0) return 0;
  return info[SK_MEMINFO_DROPS];
}

RawSocket::~RawSocket() {
  if (fd_ >= 0) close(fd_);
}

bool RawSocket::Send(const can_frame& frame) {
  return write(fd_, &frame, sizeof frame) == static_cast<ssize_t>(sizeof frame);
}

// Gives none on a timeout, on a poll or read error, or on a short read.
std::optional<can_frame> RawSocket::Receive(std::chrono::milliseconds wait) {
  pollfd readable{fd_, POLLIN, 0};
  can_frame frame{};
  if (poll(&readable, 1, static_cast<int>(wait.count())) != 1 ||
      read(fd_, &frame, sizeof frame) != static_cast<ssize_t>(sizeof frame)) {
    return std::nullopt;
  }
  return frame;
}

// Each message gets one iovec over its own frame. After poll signals data, a non-blocking recvmmsg
// takes only what is already queued, and the vector is trimmed to that count; an error trims it to
// empty.
std::vector<can_frame> RawSocket::ReceiveMany(std::size_t most, std::chrono::milliseconds wait) {
  std::vector<can_frame> frames(most);
  std::vector<iovec> data(most);
  std::vector<mmsghdr> messages(most);
  for (std::size_t i = 0; i < most; ++i) {
    data[i] = {&frames[i], sizeof frames[i]};
    messages[i].msg_hdr.msg_iov = &data[i];
    messages[i].msg_hdr.msg_iovlen = 1;
  }
  pollfd readable{fd_, POLLIN, 0};
  const int got = poll(&readable, 1, static_cast<int>(wait.count())) == 1
                      ? recvmmsg(fd_, messages.data(), static_cast<unsigned>(most), MSG_DONTWAIT,
                                 nullptr)
                      : 0;
  frames.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return frames;
}

// The frames are copied because iovec needs a non-const pointer. An error counts as 0 sent.
std::size_t RawSocket::SendMany(const std::vector<can_frame>& frames) {
  std::vector<can_frame> copies = frames;
  std::vector<iovec> data(copies.size());
  std::vector<mmsghdr> messages(copies.size());
  for (std::size_t i = 0; i < copies.size(); ++i) {
    data[i] = {&copies[i], sizeof copies[i]};
    messages[i].msg_hdr.msg_iov = &data[i];
    messages[i].msg_hdr.msg_iovlen = 1;
  }
  const int sent = sendmmsg(fd_, messages.data(), static_cast<unsigned>(messages.size()), 0);
  return sent > 0 ? static_cast<std::size_t>(sent) : 0;
}

// stdbuf -oL makes candump flush each line, so lines reach the pipe as frames arrive. The loop
// sends a sync frame for each 50 ms window until one shows; after 10 s it stops and Listening()
// stays false.
Candump::Candump(const std::string& interface)
    : child_({"stdbuf", "-oL", "candump", "-L", interface}) {
  RawSocket node(interface);
  can_frame sync{};
  sync.can_id = kSyncId;
  const auto give_up = std::chrono::steady_clock::now() + seconds(10);
  while (node.Ok() && !listening_ && std::chrono::steady_clock::now() < give_up) {
    node.Send(sync);
    const auto line =
        child_.ReadLine(std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
    const auto frame = line ? ParseLogLine(*line) : std::nullopt;
    listening_ = frame && frame->id == kSyncId;
  }
}

// One deadline covers all the reads. Frames with other identifiers, including leftover sync
// frames, are skipped, and fewer than `count` come back at the deadline or when candump ends.
std::vector<LoggedFrame> Candump::Frames(canid_t id, std::size_t count, seconds limit) {
  std::vector<LoggedFrame> frames;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (frames.size() < count) {
    const auto line = child_.ReadLine(deadline);
    if (!line) break;
    if (const auto frame = ParseLogLine(*line); frame && frame->id == id) {
      frames.push_back(*frame);
    }
  }
  return frames;
}

std::string JoinedData(const std::vector<LoggedFrame>& frames) {
  std::string data;
  for (const LoggedFrame& frame : frames) data += frame.data;
  return data;
}

// Checks the name every 10 ms until it exists or the deadline passes.
bool InterfaceAppears(const std::string& name, seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (if_nametoindex(name.c_str()) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace kernel_test
