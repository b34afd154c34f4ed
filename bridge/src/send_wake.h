// CSendWake: what a channel's send thread sleeps on between its sends: the
// end of its send cycle, frames its ports got that the port thread could not
// send at once, or both (see send_cycle.h). An idle channel sleeps until
// frames come, so it costs no wake-ups. Also the mark a port's queue leaves
// for the port thread, which then sends the channel's new frames itself
// (CCANRouteMgr::SendQueued). Shared by the route manager and its port records.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

class CSendWake {
 public:
  using Clock = std::chrono::steady_clock;

  // Pusher of a port's queue: frames were queued on the channel; no wake.
  void Mark() { marked.store(true, std::memory_order_release); }
  // Whether frames were marked since the last call.
  bool TakeMark() { return marked.exchange(false, std::memory_order_acq_rel); }

  // Any thread: frames wait for the send thread, or the channel is stopping.
  void Notify() {
    {
      std::lock_guard guard(lock);
      pending = true;
    }
    wake.notify_all();
  }

  // Send thread: sleeps until `deadline` (none: no deadline) or, when
  // `onFrames`, until frames are queued (at once if they were queued since
  // the last sleep); returns early once stopping() holds. Clears the
  // notification.
  template <typename Stopping>
  void Sleep(std::optional<Clock::time_point> deadline, bool onFrames, Stopping stopping) {
    std::unique_lock guard(lock);
    const auto done = [&] { return (onFrames && pending) || stopping(); };
    if (deadline) {
      wake.wait_until(guard, *deadline, done);
    } else {
      wake.wait(guard, done);
    }
    pending = false;
  }

 private:
  std::mutex lock;
  std::condition_variable wake;
  bool pending = false;  // frames queued since the last sleep
  std::atomic<bool> marked{false};
};
