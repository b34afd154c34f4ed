// CSendWake: what a channel's send thread sleeps on between cycles. After a
// cycle that sent something it sleeps the send interval; after a cycle that
// found nothing to send it sleeps until one of its ports gets frames, so an
// idle channel costs no wake-ups and the first frame after a pause leaves at
// once. Shared by the route manager and its port records.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

class CSendWake {
 public:
  // Any thread: frames were queued, or the channel is stopping.
  void Notify() {
    {
      std::lock_guard guard(lock);
      pending = true;
    }
    wake.notify_all();
  }

  // Send thread: sleeps `interval`, or, when `idle`, until Notify; returns
  // early once stopping() holds. Clears the notification.
  template <typename Stopping>
  void Sleep(std::chrono::milliseconds interval, bool idle, Stopping stopping) {
    std::unique_lock guard(lock);
    if (idle) {
      wake.wait(guard, [&] { return pending || stopping(); });
    } else {
      wake.wait_for(guard, interval, stopping);
    }
    pending = false;
  }

 private:
  std::mutex lock;
  std::condition_variable wake;
  bool pending = false;  // frames queued since the last sleep
};
