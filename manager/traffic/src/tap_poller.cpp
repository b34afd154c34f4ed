// The manager's side of the frame tap (see tap_poller.h).
#include <traffic/tap_poller.h>

#include <utility>

namespace name_traffic {

std::unique_ptr<TapPoller> TapPoller::Open() {
  auto reader = orbalink::tap::Reader::Open();
  if (!reader) return nullptr;
  return std::unique_ptr<TapPoller>(new TapPoller(std::move(reader)));
}

// The buffer holds the tap's whole ring, so one Drain can take all it holds.
TapPoller::TapPoller(std::unique_ptr<orbalink::tap::Reader> reader)
    : reader_(std::move(reader)), buffer_(orbalink::tap::Reader::kRingEntries) {}

TapPoller::Batch TapPoller::Poll() {
  Batch batch;
  // Drain fills at most buffer_.size() entries and returns how many it wrote, which becomes the
  // batch count.
  batch.count = reader_->Drain(buffer_.data(), buffer_.size());
  batch.entries = buffer_.data();
  batch.missed = reader_->TakeMissed();
  return batch;
}

}  // namespace name_traffic
