// Replaying a candump log onto a channel: the frames in file order, each at
// its recorded time after the first (kRecorded), or as fast as the channel
// takes them (kAsFastAsBusAllows). The replayer does not wait by itself:
// Pump sends what is due by the clock and says when to call it again, so a
// test drives it with a manual clock and a program with a timer or thread.
#pragma once

#include <traffic/candump_line.h>
#include <traffic/clock.h>

#include <common/can_types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace name_traffic {

// Where replayed frames go; Send returns how many frames it took, from the
// first on (fewer when the channel's transmit queue is full; the rest are
// offered again later).
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual long Send(const CANFrame* frames, unsigned long count) = 0;
};

enum class ReplayTiming { kRecorded, kAsFastAsBusAllows };

class Replayer {
 public:
  // How long to wait before offering frames again to a full channel.
  static constexpr std::int64_t kRetryUs = 1000;

  // The timing starts at the first Pump.
  Replayer(std::vector<CandumpFrame> frames, FrameSink& sink, const Clock& clock,
           ReplayTiming timing);

  // Sends every frame due by now that the sink takes. Returns the clock
  // time at which to pump again, nullopt once every frame is sent or the
  // sink failed (the channel is not open).
  std::optional<std::int64_t> Pump();
  std::size_t Sent() const { return next_; }
  std::size_t Total() const { return frames_.size(); }
  bool Done() const { return next_ == frames_.size(); }
  bool Failed() const { return failed_; }

 private:
  static constexpr std::size_t kBatch = 64;

  // Clock time at which frame i is due.
  std::int64_t DueUs(std::size_t i) const;

  std::vector<CandumpFrame> frames_;
  FrameSink& sink_;
  const Clock& clock_;
  const ReplayTiming timing_;
  std::optional<std::int64_t> startUs_;  // clock time of the first frame
  std::size_t next_ = 0;
  bool failed_ = false;
};

}  // namespace name_traffic
