// The session's port thread: queued work and writes in order, one read
// outstanding, the drain at the client's end.
#include <algorithm>
#include <vector>

#include "session.h"
#include "win32/sync.h"

namespace gateway {
namespace {

// The driver completes a paced write at the first clock tick (1/64 s) after
// its bytes' time (ten bit times a byte) has passed. Writing a whole number
// of ticks' worth, at least kLeastWrite bytes, keeps the rate at the baud
// rate; a rate of 0 is not paced.
constexpr size_t kLeastWrite = 64;
constexpr size_t kMostWrite = 16 * 1024;

size_t WriteSize(ULONG baud) {
  if (baud == 0) {
    return kMostWrite;
  }
  uint64_t ticks = 1;
  while (ticks * baud / 640 < kLeastWrite && ticks < 64) {
    ticks *= 2;
  }
  return static_cast<size_t>(std::clamp<uint64_t>(ticks * baud / 640, 1, kMostWrite));
}

constexpr DWORD kReadSize = 64 * 1024;
// A failed read (the bridge's service channel is not open yet, a purge) is
// tried again after this long.
constexpr DWORD kReadRetryMs = 50;

}  // namespace

void Session::RunPort() {
  port_->Set(IOCTL_SERIAL_SET_QUEUE_SIZE, SERIAL_QUEUE_SIZE{kReadSize, kMostWrite});
  SERIAL_BAUD_RATE rate{0};
  port_->Get(IOCTL_SERIAL_GET_BAUD_RATE, rate);
  baud_ = rate.BaudRate;
  std::vector<uint8_t> buffer(kReadSize);
  using Clock = std::chrono::steady_clock;
  auto drain_deadline = Clock::time_point::max();
  bool stopped = false;
  for (;;) {
    while (PortStep(buffer)) {
    }
    DWORD wait = read_failed_ ? kReadRetryMs : INFINITE;
    {
      std::lock_guard lock(mutex_);
      stopped = stopping_;
      if (stopped || (client_left_ && !port_->Writing() && to_port_.empty())) {
        break;
      }
      if (client_left_ && drain_deadline == Clock::time_point::max()) {
        drain_deadline = Clock::now() + kDrainLimit;
      }
    }
    if (drain_deadline != Clock::time_point::max()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(drain_deadline - Clock::now());
      if (left.count() <= 0) {
        break;
      }
      wait = std::min<DWORD>(wait, static_cast<DWORD>(left.count()));
    }
    read_failed_ = false;
    port_->Wait(wait);
  }
  port_->Close();
  WakeClient();
  ThreadEnded(stopped ? SessionEnd::kStopped : SessionEnd::kClientLeft);
}

// Collects finished requests and starts new ones; true when anything moved
// (a started request resets the event, so every state is looked at again).
bool Session::PortStep(std::vector<uint8_t>& buffer) {
  bool moved = false;
  DWORD bytes = 0;
  if (port_->CollectWrite(&bytes) != ComPort::Progress::kIdle) {
    moved = !port_->Writing();
  }
  switch (port_->CollectRead(&bytes)) {
    case ComPort::Progress::kDone:
      Deliver(buffer.data(), bytes);
      moved = true;
      break;
    case ComPort::Progress::kFailed:
      read_failed_ = true;
      break;
    default:
      break;
  }
  if (!port_->Writing() && StartNextWrite()) {
    moved = true;
  }
  bool room = false;
  {
    std::lock_guard lock(mutex_);
    room = !client_left_ && !stopping_ && to_client_data_ < kToClientLimit;
  }
  if (room && !line_end_pending_ && !read_failed_ && !port_->Reading()) {
    read_failed_ = !port_->StartRead(buffer.data(), static_cast<DWORD>(buffer.size()));
    moved = moved || !read_failed_;
  }
  return moved;
}

// Runs the next work item, or starts the next write: queued data, else the
// empty write that clears a pending line end. False when there is nothing.
bool Session::StartNextWrite() {
  PortWork work;
  bool wake_client = false;
  {
    std::lock_guard lock(mutex_);
    const bool was_full = to_port_bytes_ >= kToPortLimit;
    writing_.clear();
    if (!to_port_.empty() && to_port_.front().work) {
      work = std::move(to_port_.front().work);
      to_port_.pop_front();
      to_port_bytes_ -= kWorkCost;
    } else {
      const size_t most = WriteSize(baud_);
      while (!to_port_.empty() && !to_port_.front().work && writing_.size() < most) {
        std::string& data = to_port_.front().data;
        const size_t take = std::min(most - writing_.size(), data.size());
        writing_.append(data, 0, take);
        data.erase(0, take);
        if (data.empty()) {
          to_port_.pop_front();
        }
      }
      to_port_bytes_ -= writing_.size();
      if (writing_.empty() && !line_end_pending_) {
        return false;
      }
    }
    wake_client = was_full && to_port_bytes_ < kToPortLimit;
  }
  if (wake_client) {
    WakeClient();
  }
  if (work) {
    const std::string reply = work(*port_);
    SERIAL_BAUD_RATE rate{baud_};
    port_->Get(IOCTL_SERIAL_GET_BAUD_RATE, rate);
    baud_ = rate.BaudRate;
    if (!reply.empty()) {
      std::lock_guard lock(mutex_);
      to_client_bytes_ += reply.size();
      to_client_.push_back({false, reply});
    }
    WakeClient();
    return true;
  }
  line_end_pending_ = false;
  port_->StartWrite(writing_.data(), static_cast<DWORD>(writing_.size()));
  return true;
}

// Port data for the client. A read ending in a carriage return leaves the
// driver's line end pending until the next write.
void Session::Deliver(const uint8_t* bytes, size_t count) {
  if (count == 0) {
    return;
  }
  line_end_pending_ = bytes[count - 1] == 0x0D;
  std::string encoded;
  protocol_->EncodeForClient(bytes, count, encoded);
  {
    std::lock_guard lock(mutex_);
    to_client_bytes_ += encoded.size();
    to_client_data_ += encoded.size();
    to_client_.push_back({true, std::move(encoded)});
  }
  WakeClient();
}

}  // namespace gateway
