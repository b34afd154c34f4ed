// A replay running on a thread of its own, timed by the monotonic clock, for
// the window and the headless mode: pumps the replayer until it is done,
// its channel fails or the replay is stopped.
#pragma once

#include <traffic/clock.h>
#include <traffic/replayer.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace name_traffic {

class ReplayThread {
 public:
  // Starts at once; the replayer and its sink stay the thread's.
  ReplayThread(std::unique_ptr<FrameSink> sink, std::vector<CandumpFrame> frames,
               ReplayTiming timing);
  // Stops and waits for the thread.
  ~ReplayThread();
  ReplayThread(const ReplayThread&) = delete;
  ReplayThread& operator=(const ReplayThread&) = delete;

  void Stop();
  // Whether the thread has ended (every frame sent, the channel failed or stopped).
  bool Done() const { return done_.load(); }
  bool Failed() const { return failed_.load(); }
  std::size_t Sent() const { return sent_.load(); }
  std::size_t Total() const { return total_; }

 private:
  void Run();

  std::unique_ptr<FrameSink> sink_;
  std::unique_ptr<Clock> clock_;
  Replayer replayer_;
  const std::size_t total_;
  std::atomic<bool> done_{false};
  std::atomic<bool> failed_{false};
  std::atomic<std::size_t> sent_{0};
  std::mutex lock_;
  std::condition_variable wake_;
  bool stop_ = false;  // guarded by lock_
  std::thread thread_;
};

}  // namespace name_traffic
