// Replaying a candump log onto a channel (see replayer.h).
#include <traffic/replayer.h>

#include <algorithm>
#include <utility>

namespace name_traffic {

Replayer::Replayer(std::vector<CandumpFrame> frames, FrameSink& sink, const Clock& clock,
                   ReplayTiming timing)
    : frames_(std::move(frames)), sink_(sink), clock_(clock), timing_(timing) {}

std::int64_t Replayer::DueUs(std::size_t i) const {
  // In this mode every frame is due at start, paced only by what the sink takes; otherwise times
  // count from the log's first frame, and earlier ones are due at start.
  if (timing_ == ReplayTiming::kAsFastAsBusAllows) return *startUs_;
  return *startUs_ + std::max<std::int64_t>(frames_[i].timeUs - frames_.front().timeUs, 0);
}

std::optional<std::int64_t> Replayer::Pump() {
  if (failed_ || Done()) return std::nullopt;
  const std::int64_t now = clock_.NowUs();
  // The first Pump fixes the start, so the first frame goes out at once.
  if (!startUs_) startUs_ = now;
  CANFrame batch[kBatch];
  while (!Done()) {
    std::size_t due = 0;
    // Takes up to kBatch consecutive due frames in log order; one frame not yet due holds back all
    // after it.
    while (due < kBatch && next_ + due < frames_.size() && DueUs(next_ + due) <= now) {
      batch[due] = frames_[next_ + due].frame;
      ++due;
    }
    // Nothing is due: the caller should come back at the next frame's due time.
    if (due == 0) return DueUs(next_);
    const long taken = sink_.Send(batch, static_cast<unsigned long>(due));
    if (taken < 0) {
      failed_ = true;
      return std::nullopt;
    }
    next_ += std::min(static_cast<std::size_t>(taken), due);
    // A partial send advances only past the frames taken and asks to be pumped again kRetryUs
    // later.
    if (static_cast<std::size_t>(taken) < due) return now + kRetryUs;  // the channel is full
  }
  return std::nullopt;
}

}  // namespace name_traffic
