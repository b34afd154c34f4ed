// A replay on a thread of its own (see replay_thread.h).
#include <traffic/replay_thread.h>

#include <chrono>
#include <utility>

namespace name_traffic {
namespace {

// The replay's pace is that of the monotonic clock: a change of the system
// time does not stall or rush it.
class MonotonicClock final : public Clock {
 public:
  std::int64_t NowUs() const override {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
};

}  // namespace

ReplayThread::ReplayThread(std::unique_ptr<FrameSink> sink, std::vector<CandumpFrame> frames,
                           ReplayTiming timing)
    : sink_(std::move(sink)),
      clock_(std::make_unique<MonotonicClock>()),
      replayer_(std::move(frames), *sink_, *clock_, timing),
      total_(replayer_.Total()),
      thread_([this] { Run(); }) {}

ReplayThread::~ReplayThread() {
  Stop();
  thread_.join();
}

void ReplayThread::Stop() {
  {
    std::lock_guard guard(lock_);
    stop_ = true;
  }
  wake_.notify_all();
}

void ReplayThread::Run() {
  for (;;) {
    const auto next = replayer_.Pump();
    sent_.store(replayer_.Sent());
    if (!next) break;
    const auto wait = std::chrono::microseconds(std::max<std::int64_t>(*next - clock_->NowUs(), 0));
    std::unique_lock guard(lock_);
    if (wake_.wait_for(guard, wait, [this] { return stop_; })) break;
  }
  failed_.store(replayer_.Failed());
  done_.store(true);
}

}  // namespace name_traffic
