// A raw CAN socket channel of the SocketCAN device type (socketcan_channel.h).
#include "socketcan_channel.h"

#include "frame_check.h"
#include "socketcan_link.h"

#include <linux/can/raw.h>
#include <linux/sock_diag.h>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <utility>

namespace orbalink {
namespace {

// Frames moved from the socket to the queue per read of the channel, so a
// flooded bus cannot hold the receive thread.
constexpr LONG kMaxDrain = 1024;
// The socket's receive queue: about two seconds of a full 1 Mbit/s bus, so
// a receive thread held up for a moment loses nothing (the kernel's limit
// for an unprivileged process, rmem_max, may make it smaller).
constexpr int kReceiveQueueBytes = 16 << 20;

bool InterfaceGone(int error) { return error == ENODEV || error == ENETDOWN || error == ENXIO; }

}  // namespace

// The socket closes when the last user lets go, so a reader polling it
// while another thread drops it never sees its number reused.
struct SocketCanChannel::Socket {
  explicit Socket(int descriptor) : fd(descriptor) {}
  ~Socket() { close(fd); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  const int fd;
  std::uint32_t dropped = 0;  // the kernel's count of frames its full queue dropped
};

SocketCanChannel::SocketCanChannel(std::string interface, std::string label)
    : interface_(std::move(interface)),
      label_(std::move(label)),
      wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

SocketCanChannel::~SocketCanChannel() {
  if (wakeFd_ >= 0) {
    close(wakeFd_);
  }
}

void SocketCanChannel::Report(const std::string& what) {
  std::printf("Orbalink: %s (%s): %s\n", label_.c_str(), interface_.c_str(), what.c_str());
  std::fflush(stdout);
}

std::shared_ptr<SocketCanChannel::Socket> SocketCanChannel::OpenSocket(std::string& why) {
  const int fd = socket(AF_CAN, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, CAN_RAW);
  if (fd < 0) {
    why = std::string("no CAN sockets on this system (") + std::strerror(errno) + ")";
    return nullptr;
  }
  auto socket = std::make_shared<Socket>(fd);
  ifreq request{};
  std::snprintf(request.ifr_name, sizeof request.ifr_name, "%s", interface_.c_str());
  if (ioctl(fd, SIOCGIFFLAGS, &request) != 0) {
    why = std::strerror(errno);
    return nullptr;
  }
  if ((request.ifr_flags & IFF_UP) == 0 || (request.ifr_flags & IFF_RUNNING) == 0) {
    why = "the interface is down";
    return nullptr;
  }
  if (ioctl(fd, SIOCGIFINDEX, &request) != 0) {
    why = std::strerror(errno);
    return nullptr;
  }
  const can_err_mask_t errors = CAN_ERR_MASK;
  setsockopt(fd, SOL_CAN_RAW, CAN_RAW_ERR_FILTER, &errors, sizeof errors);
  const int queue = kReceiveQueueBytes;
  if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &queue, sizeof queue) != 0) {
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &queue, sizeof queue);
  }

  sockaddr_can address{};
  address.can_family = AF_CAN;
  address.can_ifindex = request.ifr_ifindex;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    why = std::strerror(errno);
    return nullptr;
  }
  return socket;
}

bool SocketCanChannel::Start(std::uint32_t bitrate) {
  std::string why;
  auto socket = OpenSocket(why);
  if (socket) {
    if (const auto mismatch = BitrateMismatch(interface_, bitrate, InterfaceBitrate(interface_))) {
      Report(*mismatch);
    }
  }
  std::lock_guard guard(lock_);
  socket_ = std::move(socket);
  if (!socket_) {
    Report("cannot be opened: " + why + "; trying again every second");
    lostReported_ = true;
    nextTry_ = Now() + kRetryInterval;
  }
  return socket_ != nullptr;
}

void SocketCanChannel::Close() {
  {
    std::lock_guard guard(lock_);
    closed_ = true;
    socket_.reset();
  }
  rx_.Close();
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = write(wakeFd_, &one, sizeof one);
}

std::shared_ptr<SocketCanChannel::Socket> SocketCanChannel::CurrentSocket() {
  {
    std::lock_guard guard(lock_);
    if (socket_ || closed_ || Now() < nextTry_) {
      return socket_;
    }
    nextTry_ = Now() + kRetryInterval;
  }
  std::string why;
  auto socket = OpenSocket(why);
  std::lock_guard guard(lock_);
  if (!socket || closed_ || socket_) {
    return socket_;
  }
  socket_ = std::move(socket);
  lostReported_ = false;
  Report("open again");
  return socket_;
}

void SocketCanChannel::Lose(const std::shared_ptr<Socket>& socket, int error) {
  std::lock_guard guard(lock_);
  if (socket_ != socket) {
    return;  // already dropped by another thread
  }
  socket_.reset();
  nextTry_ = Now() + kRetryInterval;
  if (!lostReported_) {
    lostReported_ = true;
    Report(std::string("lost: ") + std::strerror(error) + "; opening it again when it returns");
  }
}

void SocketCanChannel::Drain(const std::shared_ptr<Socket>& socket) {
  std::lock_guard drainGuard(drainLock_);
  // No more than the queue has room for: frames a slow reader has not taken
  // wait in the socket's larger queue instead of pushing older ones out.
  // Only this drain fills the queue, so its room only grows meanwhile.
  const LONG room = static_cast<LONG>(RxQueue::kCapacity) - rx_.Count();
  for (LONG i = 0; i < std::min<LONG>(kMaxDrain, room); ++i) {
    can_frame frame{};
    const ssize_t got = read(socket->fd, &frame, sizeof frame);
    if (got < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        Lose(socket, errno);
      } else {
        NoteDropped(*socket);
      }
      return;
    }
    if (static_cast<std::size_t>(got) < sizeof frame) {
      continue;
    }
    if (const auto received = FromSocketFrame(frame)) {
      rx_.Push(*received, Now());
      continue;
    }
    if ((frame.can_id & CAN_ERR_FLAG) == 0) {
      continue;
    }
    std::unique_lock guard(lock_);
    const BusState before = errors_.state;
    errors_ = ApplyErrorFrame(errors_, frame);
    const BusState after = errors_.state;
    guard.unlock();
    if (after != before) {
      Report(BusStateName(after));
    }
  }
}

void SocketCanChannel::NoteDropped(Socket& socket) {
  std::uint32_t info[SK_MEMINFO_VARS] = {};
  socklen_t size = sizeof info;
  if (getsockopt(socket.fd, SOL_SOCKET, SO_MEMINFO, info, &size) != 0 ||
      size <= SK_MEMINFO_DROPS * sizeof info[0] || info[SK_MEMINFO_DROPS] == socket.dropped) {
    return;
  }
  const std::uint32_t frames = info[SK_MEMINFO_DROPS] - socket.dropped;
  socket.dropped = info[SK_MEMINFO_DROPS];
  CountDropped(frames);
}

void SocketCanChannel::CountDropped(std::uint32_t frames) {
  std::unique_lock guard(lock_);
  errors_.queueDropped += frames;
  const std::uint64_t total = errors_.queueDropped;
  if (Now() < nextDropReport_) {
    return;
  }
  nextDropReport_ = Now() + kRetryInterval;
  guard.unlock();
  Report(std::to_string(total) + " received frames lost so far: the socket's receive queue was full");
}

void SocketCanChannel::WaitReadable(const std::shared_ptr<Socket>& socket, INT waitMs) {
  pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {socket ? socket->fd : -1, POLLIN, 0}};
  poll(fds, socket ? 2 : 1, waitMs);
}

LONG SocketCanChannel::Transmit(const CANFrame* frames, ULONG count) {
  const auto socket = CurrentSocket();
  if (!socket) {
    return 0;
  }
  LONG sent = 0;
  for (; sent < static_cast<LONG>(count); ++sent) {
    if (!IsValidFrame(frames[sent])) {
      break;
    }
    const can_frame frame = ToSocketFrame(frames[sent]);
    if (write(socket->fd, &frame, sizeof frame) != static_cast<ssize_t>(sizeof frame)) {
      if (InterfaceGone(errno)) {
        Lose(socket, errno);
      }
      break;  // the interface's queue is full (ENOBUFS, EAGAIN): the caller keeps the rest
    }
  }
  return sent;
}

LONG SocketCanChannel::ReceiveNum() {
  if (const auto socket = CurrentSocket()) {
    Drain(socket);
  }
  return rx_.Count();
}

LONG SocketCanChannel::Receive(CANFrame* frames, ULONG max, INT waitMs) {
  auto socket = CurrentSocket();
  if (socket) {
    Drain(socket);
  }
  const LONG taken = rx_.Take(frames, max, 0);
  if (taken > 0 || waitMs <= 0) {
    return taken;
  }
  WaitReadable(socket, waitMs);
  socket = CurrentSocket();
  if (socket) {
    Drain(socket);
  }
  return rx_.Take(frames, max, 0);
}

ErrorInfo SocketCanChannel::Errors() {
  std::lock_guard guard(lock_);
  return errors_;
}

bool SocketCanChannel::IsOpen() {
  std::lock_guard guard(lock_);
  return socket_ != nullptr;
}

}  // namespace orbalink
