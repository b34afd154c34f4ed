// epoll over the wake eventfd, inotify, a timerfd and the watched sockets.
#include "event_loop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace serial {
namespace {

void Add(int epoll, int fd) {
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = fd;
  // The result of epoll_ctl is not checked.
  epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event);
}

void Drain(int fd) {
  uint64_t value = 0;
  // Reading the counter resets the eventfd or timerfd so that EPOLLIN stops reporting it; both are
  // non-blocking, so a read with nothing pending fails and returns.
  [[maybe_unused]] const ssize_t got = read(fd, &value, sizeof value);
}

}  // namespace

EventLoop::EventLoop()
    : epoll_(epoll_create1(EPOLL_CLOEXEC)),
      wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      inotify_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)),
      timer_(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK)) {
  // When any descriptor failed, none is registered; the owner is expected to check Ready before
  // Run.
  if (Ready()) {
    Add(epoll_, wake_);
    Add(epoll_, inotify_);
    Add(epoll_, timer_);
  }
}

EventLoop::~EventLoop() {
  for (int fd : {epoll_, wake_, inotify_, timer_}) {
    if (fd >= 0) {
      close(fd);
    }
  }
}

bool EventLoop::Ready() const { return epoll_ >= 0 && wake_ >= 0 && inotify_ >= 0 && timer_ >= 0; }

void EventLoop::Run() {
  epoll_event events[32];
  while (!quit_) {
    // There is no timeout: the timer and posted tasks arrive as readable descriptors.
    const int count = epoll_wait(epoll_, events, 32, -1);
    // An interrupted wait is retried, and any other error ends Run.
    if (count < 0 && errno != EINTR) {
      break;
    }
    // Once a task or callback has set quit_, the rest of this batch is not dispatched.
    for (int i = 0; i < count && !quit_; ++i) {
      Dispatch(events[i].data.fd);
    }
  }
}

void EventLoop::Dispatch(int fd) {
  if (fd == wake_) {
    Drain(wake_);
    RunPosted();
  } else if (fd == inotify_) {
    ReadOpens();
  } else if (fd == timer_) {
    Drain(timer_);
    if (tick_) {
      tick_();
    }
  } else if (auto it = readable_.find(fd); it != readable_.end()) {
    // The callback is copied so that it stays alive even if it erases its own map entry through
    // Unwatch.
    const Callback readable = it->second;  // the callback may unwatch itself
    readable();
  }
}

void EventLoop::RunPosted() {
  std::vector<Callback> tasks;
  {
    std::lock_guard lock(posted_mutex_);
    // The queue is swapped out under the lock so that tasks run without it and may Post again;
    // those tasks wait for the next wake.
    tasks.swap(posted_);
    // Quit only sets quit_posted_ under the lock; it is copied into quit_ here on the loop thread,
    // which is the only thread that reads quit_.
    quit_ = quit_ || quit_posted_;
  }
  for (Callback& task : tasks) {
    task();
  }
}

void EventLoop::Quit() {
  {
    std::lock_guard lock(posted_mutex_);
    quit_posted_ = true;
  }
  const uint64_t one = 1;
  // The eventfd adds writes to its counter, so several wakes before the loop reads it are handled
  // by a single RunPosted.
  [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof one);
}

void EventLoop::Post(Callback task) {
  {
    std::lock_guard lock(posted_mutex_);
    posted_.push_back(std::move(task));
  }
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof one);
}

void EventLoop::WatchReadable(int fd, Callback readable) {
  // A second call for the same fd replaces the callback; the repeated EPOLL_CTL_ADD fails and the
  // fd stays registered.
  readable_[fd] = std::move(readable);
  Add(epoll_, fd);
}

void EventLoop::Unwatch(int fd) {
  // The fd leaves the epoll set before its callback goes, so no later event reaches a missing
  // entry.
  epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
  readable_.erase(fd);
}

int EventLoop::WatchOpens(const std::string& path, Callback opened) {
  const int watch = inotify_add_watch(inotify_, path.c_str(), IN_OPEN);
  if (watch >= 0) {
    // inotify gives back the same watch number for a path that is already watched, so the new
    // callback replaces the old one.
    opens_[watch] = std::move(opened);
  }
  return watch;
}

void EventLoop::UnwatchOpens(int watch) {
  // The kernel watch is removed only while this loop still has it; after IN_IGNORED the entry is
  // already gone.
  if (opens_.erase(watch) > 0) {
    inotify_rm_watch(inotify_, watch);
  }
}

void EventLoop::ReadOpens() {
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t got = read(inotify_, buffer, sizeof buffer);
    // Reads repeat until the non-blocking read fails or returns nothing, so every queued event is
    // handled before returning to epoll.
    if (got <= 0) {
      return;
    }
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // Each record is a fixed header followed by `len` bytes of name, so the next record starts
      // that far on.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      // IN_IGNORED comes when a watch ends, because the file went or the watch was removed, and
      // its callback is dropped.
      if (event->mask & IN_IGNORED) {
        opens_.erase(event->wd);
      } else if (auto it = opens_.find(event->wd); it != opens_.end()) {
        // Copied for the same reason as in Dispatch: the callback may end its own watch.
        const Callback opened = it->second;
        opened();
      }
    }
  }
}

void EventLoop::Every(int milliseconds, Callback tick) {
  tick_ = std::move(tick);
  itimerspec period{};
  period.it_interval.tv_sec = milliseconds / 1000;
  // 1500 ms becomes 1 second and 500,000,000 nanoseconds.
  period.it_interval.tv_nsec = static_cast<long>(milliseconds % 1000) * 1'000'000;
  // The first tick comes one period after the call; a period of 0 disarms the timer.
  period.it_value = period.it_interval;
  timerfd_settime(timer_, 0, &period, nullptr);
}

}  // namespace serial
