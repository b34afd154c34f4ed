// The last frames of the trace (100,000 by default) and the rows a filtered
// view of them shows, for a virtual list: row 0 is the oldest kept frame that
// passes the filter. Every frame added gets a sequence number, one more than
// the previous, so a view can keep its place while old frames drop out.
// One thread uses a store (the window's); it does no locking.
#pragma once

#include <traffic/frame_filter.h>

#include <orbalink/frame_tap.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace name_traffic {

class FrameStore {
 public:
  static constexpr std::size_t kDefaultCapacity = 100000;

  explicit FrameStore(std::size_t capacity = kDefaultCapacity);

  // Appends entries, dropping the oldest kept frames beyond the capacity.
  void Add(const orbalink::tap::Entry* entries, std::size_t count);
  // Notes entries the tap missed (shown by the view as a gap count).
  void AddMissed(unsigned long long count) { missed_ += count; }
  // Forgets every frame and the missed count; sequence numbers go on.
  void Clear();

  std::size_t Size() const { return frames_.size(); }
  // Time of the first frame added since construction or Clear (0 before
  // one), the origin of relative times.
  std::int64_t OriginUs() const { return originUs_; }
  unsigned long long Missed() const { return missed_; }
  // Sequence number of the oldest kept frame, and of the next frame added.
  std::uint64_t FirstSequence() const { return nextSequence_ - frames_.size(); }
  std::uint64_t NextSequence() const { return nextSequence_; }
  // The kept frame with sequence number seq (FirstSequence() <= seq < NextSequence()).
  const orbalink::tap::Entry& BySequence(std::uint64_t seq) const;

  // Rows of the filtered view.
  void SetFilter(const FrameFilter& filter);
  const FrameFilter& Filter() const { return filter_; }
  std::size_t RowCount() const { return rows_.size(); }
  const orbalink::tap::Entry& Row(std::size_t row) const;
  std::uint64_t RowSequence(std::size_t row) const { return rows_[row]; }
  // The row showing sequence number seq, or the first row after it; RowCount()
  // when none.
  std::size_t RowAtOrAfter(std::uint64_t seq) const;

 private:
  void DropOldest();

  std::size_t capacity_;
  std::deque<orbalink::tap::Entry> frames_;  // oldest first
  std::uint64_t nextSequence_ = 0;
  unsigned long long missed_ = 0;
  std::int64_t originUs_ = 0;
  bool originSet_ = false;
  FrameFilter filter_;
  std::deque<std::uint64_t> rows_;  // sequence numbers of matching frames, ascending
};

}  // namespace name_traffic
