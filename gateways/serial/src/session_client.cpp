// The session's client thread: the client's descriptor and the wake
// descriptor, polled together.
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "session.h"

namespace serial {

void Session::RunClient() {
  uint8_t buffer[4096];
  while (ClientStep(buffer, sizeof buffer)) {
  }
  bool stopped = false;
  bool cut_off = false;
  {
    std::lock_guard lock(mutex_);
    client_left_ = true;
    input_ended_ = true;
    stopped = stopping_;
    cut_off = port_ended_;
  }
  if (cut_off) {
    LogUnread();
  }
  port_->Wake();
  ThreadEnded(stopped ? SessionEnd::kStopped : SessionEnd::kClientLeft);
}

// One poll and what it found; false once the client's input has ended or
// the session or its port has. The client's close is watched for even
// while its input is not read (the queue to the port is full): from then on
// the port drains, for at most the closing wait, what is queued and what the
// client wrote before it closed, read as room frees.
bool Session::ClientStep(uint8_t* buffer, size_t size) {
  bool want_read = false;
  bool want_write = false;
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || port_ended_) {
      return false;
    }
    want_read = !ToPortFull() && to_client_bytes_ < 2 * kToClientLimit;
    want_write = !to_client_.empty() && !suspended_ && !client_closed_;
  }
  pollfd fds[2] = {{client_fd_, POLLRDHUP, 0}, {wake_fd_, POLLIN, 0}};
  fds[0].events = static_cast<short>(fds[0].events | (want_read ? POLLIN : 0) |
                                     (want_write ? POLLOUT : 0));
  if (client_closed_ && !want_read) {
    fds[0].fd = -1;  // its close is known; only the wake matters
  }
  const int ready = poll(fds, 2, protocol_->IdleMs());
  if (ready < 0) {
    return errno == EINTR;
  }
  if (ready == 0) {
    protocol_->Idle(*this);
    return true;
  }
  if (fds[1].revents != 0) {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = read(wake_fd_, &count, sizeof count);
  }
  const short events = fds[0].revents;
  if ((events & (POLLHUP | POLLERR | POLLRDHUP)) != 0 && !client_closed_) {
    client_closed_ = true;
    std::lock_guard lock(mutex_);
    client_left_ = true;  // the port's drain starts
  }
  if ((events & POLLOUT) && !client_closed_ && !SendToClient()) {
    return false;
  }
  if (want_read && (events & (POLLIN | POLLHUP | POLLERR | POLLRDHUP)) != 0) {
    const ssize_t got = read(client_fd_, buffer, size);
    if (got > 0) {
      protocol_->FromClient(buffer, static_cast<size_t>(got), *this);
    } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
      return false;
    }
  }
  if (client_closed_) {
    port_->Wake();
  }
  return true;
}

void Session::LogUnread() {
  int unread = 0;
  if (ioctl(client_fd_, FIONREAD, &unread) == 0 && unread > 0) {
    log_("the client went with " + std::to_string(unread) +
         " bytes it wrote that the port did not take within " +
         std::to_string(closing_wait_.count()) + " ms");
  }
}

// A socket whose peer has gone fails the send (no SIGPIPE).
ssize_t Session::Send(const std::string& bytes) {
  if (client_is_socket_) {
    return send(client_fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  return write(client_fd_, bytes.data(), bytes.size());
}

// Writes queued bytes until the descriptor is full; false when the client
// is gone.
bool Session::SendToClient() {
  std::unique_lock lock(mutex_);
  bool room_freed = false;
  while (!to_client_.empty() && !suspended_) {
    ToClientItem& item = to_client_.front();
    const ssize_t sent = Send(item.bytes);
    if (sent < 0) {
      if (errno == EAGAIN || errno == EINTR) {
        break;
      }
      return false;
    }
    const auto count = static_cast<size_t>(sent);
    to_client_bytes_ -= count;
    if (item.data) {
      room_freed = room_freed || to_client_data_ >= kToClientLimit;
      to_client_data_ -= count;
    }
    if (count < item.bytes.size()) {
      item.bytes.erase(0, count);
      item.started = true;
      break;
    }
    to_client_.pop_front();
  }
  lock.unlock();
  if (room_freed) {
    port_->Wake();
  }
  return true;
}

}  // namespace serial
