// The client side of the machine protocol: calls waiting for replies,
// posted requests waiting for completions, and the reader thread that
// matches what the server sends to them.
#include "machine_connection.h"

#include <sys/socket.h>

#include <thread>
#include <vector>

#include "frame_io.h"
#include "kernel/ntstatus.h"

namespace win32 {

MachineConnection* MachineConnection::Instance() {
  static MachineConnection* connection = [] () -> MachineConnection* {
    const int fd = ConnectToMachine();
    if (fd < 0) {
      return nullptr;
    }
    auto* made = new MachineConnection(fd);
    std::thread([made] { made->ReaderLoop(); }).detach();
    return made;
  }();
  return connection;
}

bool MachineConnection::Exchange(std::string frame, std::string* body) {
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
  std::unique_lock lock(mutex_);
  answered_.wait(lock, [&] { return waiter.done; });
  return waiter.ok;
}

void MachineConnection::Expect(ULONGLONG request, SubstrateCompletion completion,
                               void* context) {
  {
    std::lock_guard lock(mutex_);
    if (!lost_) {
      expected_[request] = {completion, context};
      return;
    }
  }
  completion(context, STATUS_NO_SUCH_DEVICE, 0, nullptr);
}

void MachineConnection::Send(const std::string& frame) {
  bool sent;
  {
    std::lock_guard lock(send_mutex_);
    sent = machine::SendAll(fd_, frame);
  }
  if (!sent) {
    ::shutdown(fd_, SHUT_RDWR);  // the reader thread sees the end and fails everything
  }
}

void MachineConnection::ReaderLoop() {
  machine::FrameHeader header;
  std::string body;
  bool malformed = false;
  while (machine::ReceiveFrame(fd_, false, &header, &body, &malformed)) {
    if (header.flags == machine::kFlagReply) {
      std::lock_guard lock(mutex_);
      const auto it = waiters_.find(header.sequence);
      if (it != waiters_.end()) {
        it->second->body->swap(body);
        it->second->ok = true;
        it->second->done = true;
        waiters_.erase(it);
        answered_.notify_all();
      }
    } else if (header.kind == static_cast<USHORT>(machine::Kind::completion)) {
      OnCompletion(body);
    }
  }
  ::shutdown(fd_, SHUT_RDWR);
  Lost();
}

void MachineConnection::OnCompletion(std::string_view body) {
  machine::completion_event event;
  if (!machine::DecodeBody(body, &event)) {
    return;
  }
  std::pair<SubstrateCompletion, void*> target{};
  {
    std::lock_guard lock(mutex_);
    const auto it = expected_.find(event.request);
    if (it == expected_.end()) {
      return;
    }
    target = it->second;
    expected_.erase(it);
  }
  target.first(target.second, event.status, static_cast<ULONG_PTR>(event.information),
               event.data.empty() ? nullptr : event.data.data());
}

void MachineConnection::Lost() {
  std::map<ULONGLONG, std::pair<SubstrateCompletion, void*>> expected;
  {
    std::lock_guard lock(mutex_);
    lost_ = true;
    for (auto& [sequence, waiter] : waiters_) {
      waiter->done = true;
    }
    waiters_.clear();
    expected.swap(expected_);
    answered_.notify_all();
  }
  for (const auto& [request, target] : expected) {
    target.first(target.second, STATUS_NO_SUCH_DEVICE, 0, nullptr);
  }
}

}  // namespace win32
