// Test helpers that reach the hosted qelvcan driver the way user mode does:
// through the substrate's call table (open, read, write, device control),
// with each request's completion waited for.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "win32/substrate_calls.h"

namespace qelvcan::testing {

using Bytes = std::vector<UCHAR>;

// One submitted request; `done` turns true when the driver completes it.
struct Completion {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  LONG status = 0;
  ULONG_PTR information = 0;
  ULONG outputLength = 0;
  Bytes output;

  bool Done() {
    std::lock_guard lock(mutex);
    return done;
  }
  // Waits for the completion; the limit only keeps a broken driver from
  // hanging the test run.
  void Wait() {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return done; }))
        << "request never completed";
  }
  static void OnComplete(void* context, LONG status, ULONG_PTR information, const void* output) {
    auto* self = static_cast<Completion*>(context);
    std::lock_guard lock(self->mutex);
    self->status = status;
    self->information = information;
    const ULONG_PTR copied = std::min<ULONG_PTR>(information, self->outputLength);
    if (output != nullptr && copied > 0) {
      const auto* bytes = static_cast<const UCHAR*>(output);
      self->output.assign(bytes, bytes + copied);
    }
    self->done = true;
    self->changed.notify_all();
  }
};
using CompletionPtr = std::shared_ptr<Completion>;

class HostedFile {
 public:
  HostedFile() : calls_(SubstrateGetCalls()) {}
  ~HostedFile() { Close(); }
  HostedFile(const HostedFile&) = delete;
  HostedFile& operator=(const HostedFile&) = delete;

  LONG Open(const std::string& path) { return calls_->open(path.c_str(), &file_); }
  void Close() {
    if (file_ != nullptr) {
      calls_->close(file_);
      file_ = nullptr;
    }
  }
  CompletionPtr Control(ULONG code, const Bytes& input = {}, ULONG outputLength = 0) {
    auto completion = Make(outputLength);
    calls_->device_control(file_, code, input.data(), static_cast<ULONG>(input.size()),
                           outputLength, Completion::OnComplete, completion.get());
    return completion;
  }
  CompletionPtr Read(ULONG length) {
    auto completion = Make(length);
    calls_->read(file_, length, Completion::OnComplete, completion.get());
    return completion;
  }
  CompletionPtr Write(const std::string& data) {
    auto completion = Make(0);
    calls_->write(file_, data.data(), static_cast<ULONG>(data.size()), Completion::OnComplete,
                  completion.get());
    return completion;
  }
  // A request that completes at once; returns it completed.
  CompletionPtr Now(CompletionPtr completion) {
    EXPECT_TRUE(completion->Done());
    completion->Wait();
    return completion;
  }

 private:
  CompletionPtr Make(ULONG outputLength) {
    auto completion = std::make_shared<Completion>();
    completion->outputLength = outputLength;
    pending_.push_back(completion);  // kept alive until the file goes
    return completion;
  }

  const SubstrateCalls* calls_;
  SubstrateFile* file_ = nullptr;
  std::vector<CompletionPtr> pending_;
};

// User-mode paths of the enabled COM port interfaces, in registration order.
inline std::vector<std::string> ComPortInterfaces() {
  static constexpr GUID kComPort = {0x86E0D1E0, 0x8089, 0x11D0,
                                    {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};
  std::vector<std::string> paths;
  SubstrateGetCalls()->list_interfaces(
      &kComPort,
      [](void* context, const char* path) {
        static_cast<std::vector<std::string>*>(context)->emplace_back(path);
      },
      &paths);
  return paths;
}

}  // namespace qelvcan::testing
