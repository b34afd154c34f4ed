// The TCP link of one network CAN converter channel (see converter_link.h).
#include "converter_link.h"

#include "frame_check.h"

#include <orbalink/clock.h>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

namespace orbalink {
namespace {

// Limit of one attempt's TCP connect, and of its handshake.
constexpr auto kAttemptLimit = std::chrono::seconds(2);
// Run waits kFirstDelay after a failed attempt and doubles the wait after each further failure,
// capped at kLongestDelay: 100, 200, 400, 800, 1600, 3200, 5000, 5000 ms. A connection resets it.
constexpr auto kFirstDelay = std::chrono::milliseconds(100);
constexpr auto kLongestDelay = std::chrono::milliseconds(5000);
// Serve's poll timeout, so the loop rechecks Running and pending output at least this often even
// when the socket is quiet.
constexpr int kPollMs = 200;

// The message is flushed so that it appears at once even when standard output is buffered to a
// pipe or file.
void Report(const std::string& name, const std::string& what) {
  std::printf("Orbalink: %s: %s\n", name.c_str(), what.c_str());
  std::fflush(stdout);
}

// Clamps at 0 once the deadline has passed. Otherwise poll would get a negative timeout, which
// makes it wait without limit.
int MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<long long>(0, left.count()));
}

// True only when one send call writes the whole text. MSG_NOSIGNAL makes a closed peer produce an
// error instead of SIGPIPE.
bool SendAll(int fd, const std::string& text) {
  return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// Receive timestamp: the converter's time in units of 100 microseconds.
ULONG TimestampOf(socketcand::Timestamp time) {
  // Example: sec 2, usec 12345 gives 20000 + 123 = 20123.
  return static_cast<ULONG>(time.sec * 10000 + time.usec / 100);
}

}  // namespace

ConverterLink::ConverterLink(ConverterAddress address, std::string name)
    : address_(std::move(address)), name_(std::move(name)) {}

ConverterLink::~ConverterLink() { Stop(); }

bool ConverterLink::Start() {
  thread_.Start([this] { Run(); });
  return Connected();
}

// Closing rx_ wakes any caller blocked in Receive.
void ConverterLink::Stop() {
  thread_.Stop();
  rx_.Close();
}

bool ConverterLink::Connected() {
  std::lock_guard guard(outLock_);
  return connected_;
}

// A kRetryNow attempt loops at once, with no delay, and is passed to Attempted as false. After a
// served connection ends, reconnection starts immediately. Only outright failures wait. down makes
// each outage report once.
void ConverterLink::Run() {
  auto delay = kFirstDelay;
  bool down = false;  // a loss or a failed first attempt has been reported
  while (thread_.Running()) {
    const Attempt attempt = Connect();
    thread_.Attempted(attempt != Attempt::kRetryNow);
    if (attempt == Attempt::kRetryNow) {
      continue;
    }
    if (attempt == Attempt::kConnected) {
      if (down) {
        Report(name_, "connected again; " + std::to_string(lost_.load()) +
                          " frames lost in all while disconnected");
      }
      down = false;
      delay = kFirstDelay;
      // Reading fd_ here without outLock_ works because only this thread writes fd_, in Connect
      // and Lose.
      const int fd = fd_;
      Serve(fd);
      if (!thread_.Running()) {
        break;
      }
      // Counts losses of established connections only, not failed attempts.
      ++reconnects_;
      down = true;
      Report(name_, "connection lost; reconnecting");
      continue;
    }
    if (!down) {
      down = true;
      Report(name_, "cannot connect; retrying");
    }
    if (!thread_.WaitFor(delay)) {
      break;
    }
    delay = std::min(delay * 2, kLongestDelay);
  }
}

// Connects non-blocking so that the wait is limited to kAttemptLimit and can be cut short by the
// wake fd. The optional local port is bound with SO_REUSEADDR so it can be bound again right after
// an earlier connection closed.
int ConverterLink::OpenSocket() {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(address_.host.c_str(), std::to_string(address_.port).c_str(), &hints, &found) !=
      0) {
    return -1;
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  bool ok = fd >= 0;
  if (ok && address_.localPort != 0) {
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(address_.localPort);
    ok = ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
  }
  // A connect in progress counts as done only when POLLOUT arrives and SO_ERROR is 0. A wake
  // without POLLOUT, or a timeout, fails the attempt.
  if (ok && ::connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
    ok = errno == EINPROGRESS;
    pollfd watch[2] = {{fd, POLLOUT, 0}, {thread_.WakeFd(), POLLIN, 0}};
    int error = 0;
    socklen_t length = sizeof error;
    const int waitMs = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(kAttemptLimit).count());
    ok = ok && ::poll(watch, 2, waitMs) > 0 && (watch[0].revents & POLLOUT) != 0 &&
         getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
  }
  freeaddrinfo(found);
  if (!ok) {
    if (fd >= 0) {
      ::close(fd);
    }
    return -1;
  }
  // The handshake's SendAll relies on a blocking socket, and later reads and writes pass
  // MSG_DONTWAIT themselves. TCP_NODELAY sends each small frame message without delay.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

// Handles messages already buffered in reader_ before reading more. Other verbs are skipped.
// Connect passes one deadline for the whole handshake.
ConverterLink::Reply ConverterLink::Expect(int fd, std::chrono::steady_clock::time_point deadline,
                                           socketcand::Verb wanted) {
  char buffer[1024];
  for (;;) {
    while (const auto text = reader_.Next()) {
      const socketcand::Message message = socketcand::Decode(*text);
      if (message.verb == wanted) {
        return Reply::kGot;
      }
      if (message.verb == socketcand::Verb::kError) {
        return Reply::kRefused;
      }
    }
    pollfd watch[2] = {{fd, POLLIN, 0}, {thread_.WakeFd(), POLLIN, 0}};
    if (::poll(watch, 2, MillisecondsUntil(deadline)) <= 0 || watch[1].revents != 0) {
      return Reply::kGone;  // out of time, or stopping
    }
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) {
      return Reply::kGone;
    }
    reader_.Feed(buffer, static_cast<std::size_t>(got));
  }
}

ConverterLink::Attempt ConverterLink::Connect() {
  // Clears a wake left from before. Otherwise Expect would see watch[1] ready and abort the
  // handshake as kGone.
  thread_.DrainWake();
  if (!thread_.Running()) {
    return Attempt::kFailed;
  }
  const int fd = OpenSocket();
  if (fd < 0) {
    return Attempt::kFailed;
  }
  // Drops partial text left from the previous connection.
  reader_ = socketcand::MessageReader();
  const auto deadline = std::chrono::steady_clock::now() + kAttemptLimit;
  using socketcand::Verb;
  Reply reply = Expect(fd, deadline, Verb::kHi);
  // Any reply other than OK, a timeout included, marks the bit timing refused. The socket is
  // closed, and kRetryNow reconnects at once without sending the bit timing.
  if (reply == Reply::kGot && address_.bitrate != 0 && !bitTimingRefused_) {
    SendAll(fd, socketcand::EncodeBitTiming(address_.bus, address_.bitrate));
    if (Expect(fd, deadline, Verb::kOk) != Reply::kGot) {
      // socketcand closes the connection after a refused bit timing.
      bitTimingRefused_ = true;
      Report(name_, "the server does not take the bit timing; not sent again");
      ::close(fd);
      return Attempt::kRetryNow;
    }
  }
  if (reply == Reply::kGot) {
    SendAll(fd, socketcand::EncodeOpen(address_.bus));
    reply = Expect(fd, deadline, Verb::kOk);
  }
  if (reply == Reply::kGot) {
    SendAll(fd, socketcand::EncodeRawMode());
    reply = Expect(fd, deadline, Verb::kOk);
  }
  if (reply != Reply::kGot) {
    ::close(fd);
    return Attempt::kFailed;
  }
  std::lock_guard guard(outLock_);
  fd_ = fd;
  connected_ = true;
  pending_.clear();
  return Attempt::kConnected;
}

// Asks for POLLOUT only while output is pending, since an idle socket would otherwise report it on
// every poll. Transmit wakes this thread after leaving bytes, so the next poll includes it. Any
// read or write failure ends the loop, then Lose.
void ConverterLink::Serve(int fd) {
  while (thread_.Running()) {
    bool wantOut = false;
    {
      std::lock_guard guard(outLock_);
      wantOut = !pending_.empty();
    }
    pollfd watch[2] = {{fd, static_cast<short>(POLLIN | (wantOut ? POLLOUT : 0)), 0},
                       {thread_.WakeFd(), POLLIN, 0}};
    if (::poll(watch, 2, kPollMs) < 0 && errno != EINTR) {
      break;
    }
    if (watch[1].revents != 0) {
      thread_.DrainWake();
    }
    // POLLHUP and POLLERR also go to ReadFrames, where recv returns 0 or an error and the
    // connection ends.
    if ((watch[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !ReadFrames(fd)) {
      break;
    }
    if ((watch[0].revents & POLLOUT) != 0) {
      std::lock_guard guard(outLock_);
      if (!Flush(fd)) {
        break;
      }
    }
  }
  Lose(fd);
}

// Only frame messages reach rx_. They carry the converter's timestamp and Now() as the arrival
// time.
bool ConverterLink::ReadFrames(int fd) {
  char buffer[4096];
  const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
  if (got < 0) {
    return errno == EAGAIN || errno == EINTR;
  }
  if (got == 0) {
    return false;
  }
  reader_.Feed(buffer, static_cast<std::size_t>(got));
  while (const auto text = reader_.Next()) {
    socketcand::Message message = socketcand::Decode(*text);
    if (message.verb == socketcand::Verb::kFrame) {
      message.frame.timestamp = TimestampOf(message.time);
      message.frame.time_valid = 1;
      rx_.Push(message.frame, Now());
    }
  }
  return true;
}

// A partial write removes only the bytes sent; the rest waits for POLLOUT. EAGAIN is not a
// failure.
bool ConverterLink::Flush(int fd) {
  if (pending_.empty()) {
    return true;
  }
  const ssize_t sent = ::send(fd, pending_.data(), pending_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  if (sent < 0) {
    return errno == EAGAIN || errno == EINTR;
  }
  pending_.erase(0, static_cast<std::size_t>(sent));
  return true;
}

// Each '<' still in pending_ is counted as a lost frame. fd_ becomes -1 under the lock before
// close, so Transmit no longer flushes to it.
void ConverterLink::Lose(int fd) {
  {
    std::lock_guard guard(outLock_);
    lost_ += static_cast<std::uint64_t>(std::count(pending_.begin(), pending_.end(), '<'));
    pending_.clear();
    connected_ = false;
    fd_ = -1;
  }
  ::close(fd);
}

// Stops at the first invalid frame. Example: with 5 frames where the third is invalid, it returns
// 2. The size cap is checked before appending, so pending_ can pass it by one message. While
// disconnected, valid frames are accepted and only counted as lost. Whatever the flush on the
// caller's thread cannot write is left to the link thread.
LONG ConverterLink::Transmit(const CANFrame* frames, ULONG count) {
  std::lock_guard guard(outLock_);
  LONG accepted = 0;
  for (ULONG i = 0; i < count && IsValidFrame(frames[i]); ++i) {
    if (connected_) {
      if (pending_.size() >= kMaxPendingBytes) {
        break;
      }
      pending_ += socketcand::EncodeSend(frames[i]);
    } else {
      ++lost_;
    }
    ++accepted;
  }
  if (connected_ && !pending_.empty()) {
    Flush(fd_);
    if (!pending_.empty()) {
      thread_.Wake();
    }
  }
  return accepted;
}

}  // namespace orbalink
