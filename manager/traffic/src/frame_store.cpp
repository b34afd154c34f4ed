// The last frames of the trace and the rows of its filtered view (see
// frame_store.h).
#include <traffic/frame_store.h>

#include <algorithm>

namespace name_traffic {

// A capacity of zero is raised to one so Add can always keep the newest frame.
FrameStore::FrameStore(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}

void FrameStore::Add(const orbalink::tap::Entry* entries, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    // The first frame added, or the first after Clear, fixes the origin time.
    if (!originSet_) {
      originUs_ = entries[i].timeUs;
      originSet_ = true;
    }
    if (frames_.size() == capacity_) DropOldest();
    frames_.push_back(entries[i]);
    // Rows hold sequence numbers, which stay valid as older frames drop out, and are pushed in
    // increasing order, as RowAtOrAfter's binary search needs.
    if (filter_.Matches(entries[i])) rows_.push_back(nextSequence_);
    ++nextSequence_;
  }
}

void FrameStore::DropOldest() {
  // Rows ascend, so only the first can refer to the oldest frame.
  if (!rows_.empty() && rows_.front() == FirstSequence()) rows_.pop_front();
  frames_.pop_front();
}

void FrameStore::Clear() {
  // nextSequence_ is not reset, so sequence numbers keep increasing across a Clear.
  frames_.clear();
  rows_.clear();
  missed_ = 0;
  originUs_ = 0;
  originSet_ = false;
}

const orbalink::tap::Entry& FrameStore::BySequence(std::uint64_t seq) const {
  return frames_[static_cast<std::size_t>(seq - FirstSequence())];
}

void FrameStore::SetFilter(const FrameFilter& filter) {
  filter_ = filter;
  rows_.clear();
  for (std::uint64_t seq = FirstSequence(); seq < nextSequence_; ++seq) {
    if (filter_.Matches(BySequence(seq))) rows_.push_back(seq);
  }
}

const orbalink::tap::Entry& FrameStore::Row(std::size_t row) const {
  return BySequence(rows_[row]);
}

std::size_t FrameStore::RowAtOrAfter(std::uint64_t seq) const {
  return static_cast<std::size_t>(std::lower_bound(rows_.begin(), rows_.end(), seq) -
                                  rows_.begin());
}

}  // namespace name_traffic
