// A session's life: start, stop, the end callback, and the queues the
// protocol fills on the client thread.
#include "session.h"

#include <pthread.h>

#include <algorithm>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace serial {
namespace {

// A failed fstat counts as not a socket, so Send falls back to write() for that descriptor.
bool IsSocket(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode);
}

}  // namespace

// Members are initialised in declaration order, and the threads come last, so both start only
// after every field they use is set. The eventfd is non-blocking, so WakeClient never blocks.
Session::Session(std::unique_ptr<ComPort> port, int client_fd,
                 std::unique_ptr<ClientProtocol> protocol, Ended ended, Log log,
                 std::chrono::milliseconds closing_wait)
    : port_(std::move(port)),
      client_fd_(client_fd),
      client_is_socket_(IsSocket(client_fd)),
      wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      protocol_(std::move(protocol)),
      ended_(std::move(ended)),
      log_(std::move(log)),
      closing_wait_(closing_wait) {
  // Start runs before either thread exists, so whatever it queues through the sink is in place
  // when the loops first look.
  protocol_->Start(*this);
  // running_ starts at 2, one for each of these threads, and ThreadEnded counts it down.
  client_thread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "lvgateway-cli");
    RunClient();
  });
  port_thread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "lvgateway-port");
    RunPort();
  });
}

// Both threads poll or write these descriptors, so they are closed only after both joins.
Session::~Session() {
  Stop();
  client_thread_.join();
  port_thread_.join();
  close(client_fd_);
  close(wake_fd_);
}

// stopping_ is set under the mutex so each loop sees it at its next check. The wakes keep either
// thread from sleeping on in port_->Wait or poll.
void Session::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  port_->Wake();
  WakeClient();
}

// For example, 115200 baud gives 11520 bytes/s, times 100 ms, which is 1152 bytes. At 9600 baud
// the result is 96, which is raised to 256. At 2000000 baud it is 20000, which is cut to 16384.
size_t Session::ToPortLimit(ULONG baud) {
  if (baud == 0) {
    return kMostToPort;
  }
  const uint64_t bytes = uint64_t{baud} / 10 * kToPortTime.count() / 1000;
  return static_cast<size_t>(std::clamp<uint64_t>(bytes, kLeastToPort, kMostToPort));
}

// Whether the client's input waits (caller holds the mutex).
bool Session::ToPortFull() const {
  // With read-ahead at 115200 baud, for example, the limit is 1152 + 65536. A full work queue also
  // stops reading, whatever the byte count.
  const size_t limit = to_port_limit_ + (protocol_->ReadsAhead() ? kReadAhead : 0);
  return to_port_bytes_ >= limit || work_.size() >= kMostWork;
}

bool Session::ClientGone() {
  std::lock_guard lock(mutex_);
  return client_left_;
}

// The eventfd counter only has to be non-zero to wake poll, so a failed write (counter saturated)
// changes nothing.
void Session::WakeClient() {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(wake_fd_, &one, sizeof one);
}

// The decrement happens under the mutex, so exactly one thread sees zero. ended_ runs outside the
// lock, so it may call Stop or ClientGone.
void Session::ThreadEnded(SessionEnd how) {
  bool last = false;
  {
    std::lock_guard lock(mutex_);
    last = --running_ == 0;
  }
  if (last) {
    ended_(how);
  }
}

void Session::ToPort(const uint8_t* bytes, size_t count) {
  {
    std::lock_guard lock(mutex_);
    // Data is appended to the last chunk until that chunk reaches 16 KiB, and then a new chunk
    // starts. to_port_bytes_ keeps the total that ToPortFull compares.
    if (to_port_.empty() || to_port_.back().size() >= kMostToPort) {
      to_port_.emplace_back();
    }
    to_port_.back().append(reinterpret_cast<const char*>(bytes), count);
    to_port_bytes_ += count;
  }
  port_->Wake();
}

void Session::Immediate(uint8_t byte) {
  {
    std::lock_guard lock(mutex_);
    // The buffer is held to 256 bytes by dropping the oldest byte first.
    if (immediate_.size() >= kLeastToPort) {
      immediate_.erase(0, 1);  // a flood of START and STOP: the latest matter
    }
    immediate_ += static_cast<char>(byte);
  }
  port_->Wake();
}

void Session::Work(PortWork work) {
  {
    std::lock_guard lock(mutex_);
    if (client_left_) {
      return;  // its answer would go nowhere; its bytes still drain
    }
    work_.push_back(std::move(work));
  }
  port_->Wake();
}

// No wake is needed: this runs on the client thread, whose next poll sees the queue. The item is
// control data, so DropToClient keeps it.
void Session::Reply(std::string bytes) {
  std::lock_guard lock(mutex_);
  to_client_bytes_ += bytes.size();
  to_client_.push_back({false, std::move(bytes)});
}

void Session::DropToPort() {
  std::lock_guard lock(mutex_);
  // Bumping the count makes the tags of writes already started stale, so TakeBackUnwritten does
  // not requeue their rest.
  ++to_port_drops_;
  to_port_.clear();
  to_port_bytes_ = 0;
}

void Session::DropToClient() {
  std::lock_guard lock(mutex_);
  for (auto it = to_client_.begin(); it != to_client_.end();) {
    // Control replies, and items already partly sent, stay in the queue. Only whole unsent port
    // data is dropped, from both counters.
    if (!it->data || it->started) {
      ++it;
      continue;
    }
    to_client_bytes_ -= it->bytes.size();
    to_client_data_ -= it->bytes.size();
    it = to_client_.erase(it);
  }
}

void Session::Suspend(bool suspended) {
  std::lock_guard lock(mutex_);
  suspended_ = suspended;
}

}  // namespace serial
