// The thread of a link to a device outside the process (a socketcand
// connection, an SLCAN tty): started once, stopped once, woken through an
// eventfd that its poll loop watches, and able to tell its starter that the
// first attempt to reach the device is over.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace orbalink {

class LinkThread {
 public:
  LinkThread();
  ~LinkThread();  // stops the thread
  LinkThread(const LinkThread&) = delete;
  LinkThread& operator=(const LinkThread&) = delete;

  // Runs body on the thread and waits until it calls Attempted(true) or the
  // link stops.
  void Start(std::function<void()> body);
  // Asks the thread to end, wakes it and joins it; idempotent.
  void Stop();

  // Link thread: whether the first attempt is over (false: try again at once).
  void Attempted(bool over);
  // Link thread: waits up to delay; false when the link is stopping.
  bool WaitFor(std::chrono::milliseconds delay);
  bool Running() { return WaitFor(std::chrono::milliseconds(0)); }

  // Any thread: makes the wake descriptor readable.
  void Wake();
  // The descriptor a poll loop watches, and the reset after it showed.
  int WakeFd() const { return wakeFd_; }
  void DrainWake();

 private:
  const int wakeFd_;
  std::mutex lock_;  // guards stopping_, attempted_
  std::condition_variable changed_;
  bool stopping_ = false;
  bool attempted_ = false;
  std::thread thread_;
};

}  // namespace orbalink
