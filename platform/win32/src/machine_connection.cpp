// The client side of the machine protocol: calls waiting for replies,
// posted requests waiting for completions, and the reader thread that
// matches what the server sends to them.
#include "machine_connection.h"

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include <machine_protocol/frame_io.h>
#include "substrate/ntstatus.h"

namespace win32 {

namespace {

// The process's current connection; a lost one stays current until the
// next request replaces it. Held briefly, never across a fork.
std::mutex instance_mutex;
MachineConnection* current = nullptr;  // guarded by instance_mutex
// Connections replaced after their server went: kept, since a thread that
// took one just before may still call it (its calls fail).
std::vector<MachineConnection*>* retired = new std::vector<MachineConnection*>;
ULONG generations = 0;                 // guarded by instance_mutex
// One connect at a time; starting the server forks under it, so a child
// forked meanwhile gets a fresh one.
std::mutex* connect_mutex = new std::mutex;  // the pointer guarded by instance_mutex

// A fork copies the connection's socket but not its reader thread: the
// child leaves its copy alone and makes a connection of its own.
void BeforeFork() { instance_mutex.lock(); }
void AfterForkInParent() { instance_mutex.unlock(); }

}  // namespace

void MachineConnection::AfterForkInChild() {
  // Only this thread runs in the child: the parent's socket is closed here
  // so that the server sees the parent alone on it.
  if (current != nullptr) {
    if (current->fd_ >= 0) {
      ::close(current->fd_);
      current->fd_ = -1;
    }
    retired->push_back(current);
  }
  current = nullptr;
  connect_mutex = new std::mutex;
  instance_mutex.unlock();
}

MachineConnection* MachineConnection::Instance() {
  static const bool fork_handled = [] {
    return ::pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild) == 0;
  }();
  (void)fork_handled;
  std::mutex* connecting;
  {
    std::lock_guard lock(instance_mutex);
    if (current != nullptr && !current->lost_flag_.load(std::memory_order_acquire)) {
      return current;
    }
    connecting = connect_mutex;
  }
  std::lock_guard connect_lock(*connecting);
  {
    std::lock_guard lock(instance_mutex);
    if (current != nullptr && !current->lost_flag_.load(std::memory_order_acquire)) {
      return current;  // made by another thread meanwhile
    }
  }
  const int fd = ConnectToMachine();
  std::lock_guard lock(instance_mutex);
  if (fd < 0) {
    return current;  // the lost connection, whose requests fail
  }
  if (current != nullptr) {
    retired->push_back(current);
  }
  current = new MachineConnection(fd, ++generations);
  MachineConnection* made = current;
  std::thread([made] { made->ReaderLoop(); }).detach();
  return made;
}

MachineConnection* MachineConnection::Of(ULONG generation) {
  std::lock_guard lock(instance_mutex);
  return current != nullptr && current->generation_ == generation ? current : nullptr;
}

bool MachineConnection::Exchange(std::string frame, std::string* body, Wait wait) {
  // The reader copies the reply into `body`: room made here, on the
  // caller's thread, is freed here too.
  body->reserve(kReplyRoom);
  Waiter waiter;
  waiter.body = body;
  ULONG sequence;
  {
    std::lock_guard lock(mutex_);
    if (lost_) {
      return false;
    }
    sequence = next_sequence_++;
    waiters_[sequence] = &waiter;
  }
  std::memcpy(frame.data() + 8, &sequence, sizeof sequence);
  Send(frame);
  if (wait == Wait::kWatch) {
    Watch(waiter);
  }
  std::unique_lock lock(mutex_);
  answered_.wait(lock, [&] { return waiter.done; });
  waiters_.erase(sequence);
  return waiter.ok;
}

void MachineConnection::Watch(const Waiter& waiter) {
  const auto until = std::chrono::steady_clock::now() + kWatch;
  std::string body;
  do {
    {
      std::lock_guard lock(mutex_);
      if (waiter.done) {
        return;
      }
    }
    std::unique_lock turn(read_mutex_, std::try_to_lock);
    // One frame at a time: a stream of others must not keep it from its reply.
    if (turn.owns_lock() && (fd_ < 0 || !ReadWaiting(fd_, &body, 1))) {
      // The reader thread meets the same end and fails every caller.
      return;
    }
  } while (std::chrono::steady_clock::now() < until);
}

bool MachineConnection::WaitLost(unsigned ms) {
  std::unique_lock lock(mutex_);
  return answered_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return lost_; });
}

void MachineConnection::Expect(ULONGLONG request, SubstrateCompletion completion,
                               void* context) {
  {
    std::lock_guard lock(mutex_);
    if (!lost_) {
      expected_.push_back({request, completion, context});
      return;
    }
  }
  completion(context, STATUS_DEVICE_REMOVED, 0, nullptr);
}

void MachineConnection::Send(const std::string& frame) {
  std::lock_guard lock(send_mutex_);
  if (fd_ >= 0 && !machine_protocol::SendAll(fd_, frame)) {
    ::shutdown(fd_, SHUT_RDWR);  // the reader thread sees the end and fails everything
  }
}

void MachineConnection::ReaderLoop() {
  std::string body;
  int fd;
  {
    std::lock_guard lock(send_mutex_);
    fd = fd_;
  }
  for (;;) {
    // Waits without the read turn, so a watching call may take the frame.
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, -1) < 0 && errno != EINTR) {
      break;
    }
    std::lock_guard turn(read_mutex_);
    if (!ReadWaiting(fd, &body, std::numeric_limits<int>::max())) {
      break;
    }
  }
  {
    std::lock_guard turn(read_mutex_);
    std::lock_guard lock(send_mutex_);
    ::close(fd_);
    fd_ = -1;
  }
  Lost();
}

bool MachineConnection::ReadWaiting(int fd, std::string* body, int most) {
  for (int read = 0; read < most; ++read) {
    pollfd ready{fd, POLLIN, 0};
    const int count = ::poll(&ready, 1, 0);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count <= 0) {
      return count == 0;
    }
    machine_protocol::FrameHeader header;
    bool malformed = false;
    if (!machine_protocol::ReceiveFrame(fd, false, &header, body, &malformed)) {
      // Whoever reads the end makes it the end for every reader: a frame
      // left half read would leave the stream out of step.
      ::shutdown(fd, SHUT_RDWR);
      return false;
    }
    Dispatch(header, *body);
  }
  return true;
}

void MachineConnection::Dispatch(const machine_protocol::FrameHeader& header, std::string_view body) {
  if (header.flags == machine_protocol::kFlagReply) {
    std::lock_guard lock(mutex_);
    const auto it = waiters_.find(header.sequence);
    if (it != waiters_.end() && !it->second->done) {
      it->second->body->assign(body);
      it->second->ok = true;
      it->second->done = true;
      answered_.notify_all();
    }
  } else if (header.kind == static_cast<USHORT>(machine_protocol::Kind::completion)) {
    OnCompletion(body);
  } else if (header.kind == static_cast<USHORT>(machine_protocol::Kind::bus_frames)) {
    OnBusFrames(body);
  }
}

void MachineConnection::OnCompletion(std::string_view body) {
  machine_protocol::completion_event event;
  if (!machine_protocol::DecodeBody(body, &event)) {
    return;
  }
  Expected target{};
  {
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(expected_.begin(), expected_.end(),
                                 [&](const Expected& e) { return e.request == event.request; });
    if (it == expected_.end()) {
      return;
    }
    target = *it;
    expected_.erase(it);
  }
  target.completion(target.context, event.status, static_cast<ULONG_PTR>(event.information),
                    event.data.empty() ? nullptr : event.data.data());
}

bool MachineConnection::AddReceiver(ULONG node, std::shared_ptr<MachineBusReceiver> receiver) {
  std::lock_guard lock(mutex_);
  if (lost_) {
    return false;
  }
  receivers_[node] = std::move(receiver);
  return true;
}

void MachineConnection::RemoveReceiver(ULONG node) {
  std::lock_guard lock(mutex_);
  receivers_.erase(node);
}

void MachineConnection::OnBusFrames(std::string_view body) {
  machine_protocol::bus_frames_event event;
  if (!machine_protocol::DecodeBody(body, &event) || event.data.size() % sizeof(MachineBusFrame) != 0) {
    return;
  }
  std::shared_ptr<MachineBusReceiver> receiver;
  {
    std::lock_guard lock(mutex_);
    const auto it = receivers_.find(event.node);
    if (it == receivers_.end()) {
      return;
    }
    receiver = it->second;
  }
  // Copied out: the body's bytes carry no alignment promise.
  bus_frames_.resize(event.data.size() / sizeof(MachineBusFrame));
  std::memcpy(bus_frames_.data(), event.data.data(), event.data.size());
  receiver->OnFrames(bus_frames_.data(), static_cast<ULONG>(bus_frames_.size()), event.dropped);
}

void MachineConnection::Lost() {
  std::vector<Expected> expected;
  std::map<ULONG, std::shared_ptr<MachineBusReceiver>> receivers;
  {
    std::lock_guard lock(mutex_);
    lost_ = true;
    lost_flag_.store(true, std::memory_order_release);
    receivers.swap(receivers_);
    for (auto& [sequence, waiter] : waiters_) {
      waiter->done = true;
    }
    waiters_.clear();
    expected.swap(expected_);
    answered_.notify_all();
  }
  for (const Expected& target : expected) {
    target.completion(target.context, STATUS_DEVICE_REMOVED, 0, nullptr);
  }
  for (const auto& [node, receiver] : receivers) {
    receiver->OnLost();
  }
}

}  // namespace win32
