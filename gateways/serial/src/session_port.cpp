// The session's port thread: queued work and writes in order, one read
// outstanding, the drain at the client's end.
#include <algorithm>
#include <string>
#include <vector>

#include "session.h"
#include "win32/errors.h"
#include "win32/sync.h"

namespace serial {
namespace {

using Clock = std::chrono::steady_clock;

// The port thread paces its writes itself by the port's baud rate (ten bit
// times a byte, as the driver counts): a write goes out once the bytes
// before it would have left, less kLead. The driver holds each write until
// its next clock tick (1/64 s) and a new write ends that hold, so a lone
// write reaches the bus at the bridge's next poll instead of after the tick
// of the write before it.
constexpr auto kLead = std::chrono::milliseconds(4);
constexpr size_t kLeastWrite = 16;
constexpr size_t kMostWrite = 16 * 1024;

Clock::duration LineTime(ULONG baud, size_t bytes) {
  if (baud == 0) {
    return Clock::duration::zero();  // a rate of 0 is not paced
  }
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::nanoseconds(static_cast<int64_t>(bytes) * 10'000'000'000 / baud));
}

// Bytes of one write: what the line carries in twice the lead.
size_t WriteSize(ULONG baud) {
  if (baud == 0) {
    return kMostWrite;
  }
  const uint64_t bytes = uint64_t{baud} / 10 * 2 * kLead.count() / 1000;
  return static_cast<size_t>(std::clamp<uint64_t>(bytes, kLeastWrite, kMostWrite));
}

// The port's receive ring, and the most one read takes from it. A read
// outstanding has a buffer of its full size in the machine until data comes
// (a few bytes at a time on most ports), so reads stay small: the ring holds
// a backlog, and a backlog is read at once a read after another.
constexpr DWORD kReceiveRing = 64 * 1024;
constexpr DWORD kReadSize = 4 * 1024;
// A failed read (the bridge's service channel is not open yet, a purge) is
// tried again after this long.
constexpr DWORD kReadRetryMs = 50;

// Writes wait for room on the bus however long that takes: no write
// timeout left by an earlier program of the port ends them.
void NoWriteTimeout(SerialDevice& port) {
  SERIAL_TIMEOUTS timeouts{};
  if (port.Get(IOCTL_SERIAL_GET_TIMEOUTS, timeouts) &&
      (timeouts.WriteTotalTimeoutMultiplier != 0 || timeouts.WriteTotalTimeoutConstant != 0)) {
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = 0;
    port.Set(IOCTL_SERIAL_SET_TIMEOUTS, timeouts);
  }
}

std::string Describe(const ComPort::ShortWrite& write) {
  const size_t taken = write.size - write.rest.size();
  std::string text = "a write to the port took " + std::to_string(taken) + " of " +
                     std::to_string(write.size) + " bytes";
  if (write.error != ERROR_SUCCESS) {
    text += " (error " + std::to_string(write.error) + ")";
  }
  return text;
}

}  // namespace

void Session::RunPort() {
  port_->Set(IOCTL_SERIAL_SET_QUEUE_SIZE, SERIAL_QUEUE_SIZE{kReceiveRing, kMostWrite});
  NoWriteTimeout(*port_);
  ReadBaud();
  std::vector<uint8_t> buffer(kReadSize);
  auto drain_deadline = Clock::time_point::max();
  bool stopped = false;
  for (;;) {
    port_->Rearm();
    while (PortStep(buffer)) {
    }
    DWORD wait = read_failed_ ? kReadRetryMs : INFINITE;
    if (WatchStatus()) {
      const auto status_in = std::chrono::ceil<std::chrono::milliseconds>(status_due_ - Clock::now());
      wait = std::min<DWORD>(wait, static_cast<DWORD>(std::max<int64_t>(status_in.count(), 0)));
    }
    if (write_blocked_) {
      const auto until = std::chrono::ceil<std::chrono::milliseconds>(line_free_at_ - kLead -
                                                                      Clock::now());
      wait = std::min<DWORD>(wait, static_cast<DWORD>(std::max<int64_t>(until.count(), 0)));
    }
    {
      std::lock_guard lock(mutex_);
      stopped = stopping_;
      if (stopped || (input_ended_ && !port_->Writing() && to_port_.empty())) {
        port_ended_ = true;
        break;
      }
      if (client_left_ && drain_deadline == Clock::time_point::max()) {
        drain_deadline = Clock::now() + closing_wait_;
      }
    }
    if (drain_deadline != Clock::time_point::max()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(drain_deadline - Clock::now());
      if (left.count() <= 0) {
        std::lock_guard lock(mutex_);
        port_ended_ = true;
        break;
      }
      wait = std::min<DWORD>(wait, static_cast<DWORD>(left.count()));
    }
    read_failed_ = false;
    port_->Wait(wait);
  }
  EndPort(stopped);
  ThreadEnded(stopped ? SessionEnd::kStopped : SessionEnd::kClientLeft);
}

// The baud rate in force paces the writes and bounds the queue to the port.
void Session::ReadBaud() {
  SERIAL_BAUD_RATE rate{baud_};
  port_->Get(IOCTL_SERIAL_GET_BAUD_RATE, rate);
  baud_ = rate.BaudRate;
  bool grew = false;
  {
    std::lock_guard lock(mutex_);
    const size_t limit = ToPortLimit(baud_);
    grew = limit > to_port_limit_;
    to_port_limit_ = limit;
  }
  if (grew) {
    WakeClient();
  }
}

// Closes the port; bytes left behind (by the drain limit, or a stop) are
// logged.
void Session::EndPort(bool stopped) {
  size_t unwritten = 0;
  {
    std::lock_guard lock(mutex_);
    for (const std::string& data : to_port_) {
      unwritten += data.size();
    }
  }
  const bool writing = port_->Writing();
  port_->Close();
  protocol_->PortClosed();
  if (unwritten > 0 || writing) {
    const std::string what = std::to_string(unwritten) + " bytes" +
                             (writing ? " and a write still waiting for the port" : "");
    log_(stopped ? "stopped with the client's last " + what + " not written"
                 : "the client's last " + what + " were not written within " +
                       std::to_string(closing_wait_.count()) + " ms of its going");
  }
  WakeClient();
}

// The port's status for the protocol, every kStatusInterval while the
// protocol watches it; false when it does not.
bool Session::WatchStatus() {
  if (!protocol_->WatchesStatus()) {
    return false;
  }
  const auto at = Clock::now();
  if (at < status_due_) {
    return true;
  }
  status_due_ = at + kStatusInterval;
  SERIAL_STATUS status{};
  if (!port_->Get(IOCTL_SERIAL_GET_COMMSTATUS, status)) {
    return true;
  }
  std::string reply = protocol_->PortStatus(status);
  if (!reply.empty()) {
    {
      std::lock_guard lock(mutex_);
      to_client_bytes_ += reply.size();
      to_client_.push_back({false, std::move(reply)});
    }
    WakeClient();
  }
  return true;
}

// Bytes of writes the port ended short go back to the head of the queue,
// unless the client purged the data on its way since they started. A write
// cancelled with no purge was ended by our next write, which the driver
// does only to a write whose bytes are all in its transmit ring (a driver
// may report such a write with no count).
bool Session::TakeBackUnwritten() {
  std::vector<ComPort::ShortWrite> short_writes;
  const bool finished = port_->CollectWrites(short_writes);
  std::lock_guard lock(mutex_);
  for (auto it = short_writes.rbegin(); it != short_writes.rend(); ++it) {
    if (it->tag != to_port_drops_ || it->error == ERROR_OPERATION_ABORTED) {
      continue;
    }
    log_(Describe(*it) + "; the rest is written again");
    to_port_bytes_ += it->rest.size();
    to_port_.push_front(std::move(it->rest));
  }
  return finished;
}

// Collects finished requests and starts new ones; true when anything moved
// (a started request resets the event, so every state is looked at again).
bool Session::PortStep(std::vector<uint8_t>& buffer) {
  bool moved = TakeBackUnwritten();
  DWORD bytes = 0;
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
  if (RunWork()) {
    moved = true;
  }
  if (port_->CanWrite() && StartNextWrite()) {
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

// Runs the queued work, whatever the writes outstanding wait for; false
// when there was none. After the client has gone its commands are dropped:
// the closing wait carries its bytes, and the answers would go nowhere.
bool Session::RunWork() {
  std::deque<PortWork> work;
  bool dropped = false;
  {
    std::lock_guard lock(mutex_);
    if (work_.empty()) {
      return false;
    }
    work.swap(work_);
    dropped = client_left_;
  }
  WakeClient();  // room for more commands
  if (dropped) {
    return true;
  }
  for (PortWork& item : work) {
    std::string reply = item(*port_);
    ReadBaud();
    if (!reply.empty()) {
      std::lock_guard lock(mutex_);
      to_client_bytes_ += reply.size();
      to_client_.push_back({false, std::move(reply)});
    }
  }
  WakeClient();
  return true;
}

// Starts the next write: flow-control characters, else queued data, else
// the empty write that clears a pending line end. False when there is
// nothing.
bool Session::StartNextWrite() {
  bool wake_client = false;
  uint64_t tag = 0;
  {
    std::lock_guard lock(mutex_);
    const bool was_full = ToPortFull();
    tag = to_port_drops_;
    writing_.clear();
    if (!immediate_.empty()) {
      writing_.swap(immediate_);
    } else if (!TakeWriteData()) {
      return false;
    }
    wake_client = was_full && !ToPortFull();
  }
  if (wake_client) {
    WakeClient();
  }
  line_end_pending_ = false;
  line_free_at_ = std::max(line_free_at_, Clock::now()) + LineTime(baud_, writing_.size());
  const size_t size = writing_.size();
  if (!port_->StartWrite(std::move(writing_), tag)) {
    // The port refuses writes: it is gone. The session ends.
    log_("a write of " + std::to_string(size) + " bytes to the port failed (error " +
         std::to_string(GetLastError()) + "); the session ends");
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  return true;
}

// Moves the next write's data from the queue into writing_, paced by the
// baud rate, none while the protocol holds the output (caller holds the
// mutex). False when there is nothing to write.
bool Session::TakeWriteData() {
  write_blocked_ = !to_port_.empty() && line_free_at_ > Clock::now() + kLead;
  if (write_blocked_) {
    return false;
  }
  const size_t most = protocol_->HoldsOutput() ? 0 : WriteSize(baud_);
  while (!to_port_.empty() && writing_.size() < most) {
    std::string& data = to_port_.front();
    const size_t take = std::min(most - writing_.size(), data.size());
    writing_.append(data, 0, take);
    data.erase(0, take);
    if (data.empty()) {
      to_port_.pop_front();
    }
  }
  to_port_bytes_ -= writing_.size();
  return !writing_.empty() || line_end_pending_;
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

}  // namespace serial
