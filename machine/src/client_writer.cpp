// The writer thread of one client and its queue.
#include "client_writer.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace machine {

ClientWriter::ClientWriter(int fd, Limits limits)
    : fd_(fd), limits_(limits), writer_([this] { Run(); }) {}

bool ClientWriter::Post(std::string frame) {
  std::lock_guard lock(mutex_);
  return Queue(std::move(frame));
}

bool ClientWriter::Send(std::string frame) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return dropped_ || queued_bytes_ <= limits_.wait_bytes; });
  return Queue(std::move(frame));
}

bool ClientWriter::Queue(std::string frame) {
  if (!dropped_ && queued_bytes_ + frame.size() > limits_.cap_bytes) {
    Drop();
  }
  if (dropped_) {
    return false;
  }
  if (queue_.empty() && !writing_) {
    // Nothing ahead of the frame: what the socket takes at once goes now,
    // without waking the writer; the rest waits in line for it.
    const size_t sent = SendNow(frame);
    if (dropped_ || sent == frame.size()) {
      return !dropped_;
    }
    frame.erase(0, sent);
  }
  queued_bytes_ += frame.size();
  queue_.push_back(std::move(frame));
  changed_.notify_all();
  return true;
}

void ClientWriter::Drop() {
  dropped_ = true;
  queue_.clear();
  queued_bytes_ = 0;
  ::shutdown(fd_, SHUT_RDWR);  // ends the connection thread's receive
  changed_.notify_all();
}

void ClientWriter::Stop() {
  {
    std::lock_guard lock(mutex_);
    if (!dropped_) {
      Drop();
    }
  }
  if (writer_.joinable()) {
    writer_.join();
  }
}

void ClientWriter::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return dropped_ || !queue_.empty(); });
    if (dropped_) {
      return;
    }
    const std::string frame = std::move(queue_.front());
    queue_.pop_front();
    writing_ = true;
    lock.unlock();
    const bool written = Write(frame);
    lock.lock();
    writing_ = false;
    if (dropped_) {
      return;
    }
    if (!written) {
      Drop();
      return;
    }
    queued_bytes_ -= frame.size();
    changed_.notify_all();
  }
}

size_t ClientWriter::SendNow(const std::string& frame) {
  size_t sent = 0;
  while (sent < frame.size()) {
    const ssize_t count =
        ::send(fd_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (count > 0) {
      sent += static_cast<size_t>(count);
    } else if (count < 0 && errno == EINTR) {
      continue;
    } else {
      if (count == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        Drop();  // the client is gone
      }
      break;
    }
  }
  return sent;
}

// Writes the whole frame within the drain limit; false when the client does
// not take it in time or is gone.
bool ClientWriter::Write(const std::string& frame) const {
  const auto deadline = std::chrono::steady_clock::now() + limits_.drain;
  const char* at = frame.data();
  size_t left = frame.size();
  while (left > 0) {
    const ssize_t sent = ::send(fd_, at, left, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      at += sent;
      left -= static_cast<size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) {
      continue;
    }
    if (sent == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
      return false;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (wait.count() <= 0) {
      return false;
    }
    pollfd ready{fd_, POLLOUT, 0};
    if (::poll(&ready, 1, static_cast<int>(wait.count())) < 0 && errno != EINTR) {
      return false;
    }
  }
  return true;
}

}  // namespace machine
