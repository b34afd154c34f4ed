// The thread of a link to an outside device (see link_thread.h).
#include "link_thread.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

namespace orbalink {

// The descriptor is non-blocking, so DrainWake returns at once when no Wake is pending.
LinkThread::LinkThread() : wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

LinkThread::~LinkThread() {
  Stop();
  ::close(wakeFd_);
}

void LinkThread::Start(std::function<void()> body) {
  thread_ = std::thread(std::move(body));
  std::unique_lock guard(lock_);
  // This returns only once the body reports Attempted(true) or Stop runs; Attempted(false) leaves
  // the starter waiting.
  changed_.wait(guard, [this] { return attempted_ || stopping_; });
}

void LinkThread::Stop() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  // The flag is set before the wake, so a poll loop woken here sees the link stopping when it next
  // calls Running.
  Wake();
  if (thread_.joinable()) {
    thread_.join();
  }
}

void LinkThread::Attempted(bool over) {
  {
    std::lock_guard guard(lock_);
    attempted_ = over;
  }
  changed_.notify_all();
}

bool LinkThread::WaitFor(std::chrono::milliseconds delay) {
  std::unique_lock guard(lock_);
  return !changed_.wait_for(guard, delay, [this] { return stopping_; });
}

void LinkThread::Wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
}

void LinkThread::DrainWake() {
  std::uint64_t drained = 0;
  // A single read resets the eventfd counter to zero, however many Wakes came before it.
  [[maybe_unused]] const ssize_t got = ::read(wakeFd_, &drained, sizeof drained);
}

}  // namespace orbalink
