// Test doubles for the driver logic: a platform with a manual clock, counted
// and failure-injecting pool memory, a recording naming side, and requests
// that remember how they were completed.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "qelvcan/driver_platform.h"
#include "qelvcan/port_record.h"

namespace qelvcan::testing {

class FakeRequest final : public Request {
 public:
  FakeRequest(ULONG code, std::vector<UCHAR> input, ULONG outputLength)
      : code_(code), input_(static_cast<ULONG>(input.size())), output_(outputLength),
        buffer_(std::max<size_t>(input.size(), outputLength) + 1) {
    std::copy(input.begin(), input.end(), buffer_.begin());
  }
  ULONG ControlCode() const override { return code_; }
  ULONG InputLength() const override { return input_; }
  ULONG OutputLength() const override { return output_; }
  UCHAR* Buffer() override { return buffer_.data(); }
  void MarkPending() override { pending = true; }
  void SetOutcome(NTSTATUS s, ULONG info) override {
    EXPECT_FALSE(completed) << "outcome set after completion";
    status = s;
    information = info;
  }
  ULONG Information() const override { return information; }
  void Complete() override {
    EXPECT_FALSE(completed) << "request completed twice";
    completed = true;
    order = ++sequence;
  }

  bool ArmCancel() override {
    armed = !cancelClaimed;
    return armed;
  }
  bool DisarmCancel() override {
    const bool was = armed;
    armed = false;
    return was;
  }
  // CancelIo as the system does it: takes the cancel routine if one is set
  // (whether the driver may still end the request); the caller then runs it
  // through Driver::CancelWrite.
  bool ClaimCancel() {
    cancelClaimed = true;
    const bool was = armed;
    armed = false;
    return was;
  }

  ULONG OutputUlong(ULONG offset = 0) const {
    ULONG value;
    std::memcpy(&value, buffer_.data() + offset, sizeof value);
    return value;
  }
  std::string OutputText() const {
    return std::string(buffer_.begin(), buffer_.begin() + information);
  }
  const UCHAR* Output() const { return buffer_.data(); }

  static inline std::atomic<int> sequence = 0;  // completions so far, all requests
  int order = 0;                                 // position of this completion
  bool pending = false;
  bool completed = false;
  bool armed = false;          // a cancel routine is set
  bool cancelClaimed = false;  // a cancel has been asked for
  NTSTATUS status = 0;
  ULONG information = 0;

 private:
  ULONG code_;
  ULONG input_;
  ULONG output_;
  std::vector<UCHAR> buffer_;
};

class FakePlatform : public Platform {
 public:
  void AcquireLock() override {
    lock_.lock();
    EXPECT_FALSE(held_) << "global lock taken twice";
    held_ = true;
  }
  void ReleaseLock() override {
    held_ = false;
    lock_.unlock();
  }
  LONGLONG TickCount() override { return ticks; }
  ULONG TickLength() override { return tickLength; }

  void* Allocate(ULONG bytes, ULONG tag) override {
    if (allocationsBeforeFailure == 0) {
      allocationsBeforeFailure = -1;
      return nullptr;
    }
    if (allocationsBeforeFailure > 0) {
      --allocationsBeforeFailure;
    }
    void* block = ::operator new(bytes);
    blocks_[block] = {bytes, tag};
    poolBytes[tag] += bytes;
    return block;
  }
  void Free(void* block, ULONG tag) override {
    auto found = blocks_.find(block);
    ASSERT_NE(found, blocks_.end()) << "free of a block not allocated";
    EXPECT_EQ(found->second.second, tag);
    poolBytes[tag] -= found->second.first;
    blocks_.erase(found);
    ::operator delete(block);
  }
  void Trace(const char* text) override { traces.emplace_back(text); }

  NTSTATUS MakeComLink(PortRecord& port, ULONG comNumber) override {
    EXPECT_FALSE(held_) << "naming under the global lock";
    if (links.count(comNumber) != 0 || foreignLinks.count(comNumber) != 0) {
      return STATUS_ACCESS_DENIED;
    }
    links[comNumber] = &port;
    return STATUS_SUCCESS;
  }
  void DeleteComLink(PortRecord& port) override {
    EXPECT_EQ(links.erase(LinkOf(port)), 1u);
  }
  NTSTATUS WriteComValue(PortRecord& port, ULONG comNumber) override {
    if (failValueWrite) {
      return STATUS_UNSUCCESSFUL;
    }
    values[port.slot] = "COM" + std::to_string(comNumber);
    return STATUS_SUCCESS;
  }
  NTSTATUS DeleteComValue(PortRecord& port) override {
    return values.erase(port.slot) == 1 ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
  }

  LONGLONG ticks = 0;
  ULONG tickLength = 10'000;  // one millisecond
  int allocationsBeforeFailure = -1;  // the allocation after this many fails; -1 none
  bool failValueWrite = false;
  std::map<ULONG, LONGLONG> poolBytes;
  std::vector<std::string> traces;
  std::map<ULONG, PortRecord*> links;   // COM number -> port
  std::set<ULONG> foreignLinks;         // names held by other drivers
  std::map<ULONG, std::string> values;  // device slot -> SERIALCOMM data

 private:
  ULONG LinkOf(PortRecord& port) {
    for (auto& [com, owner] : links) {
      if (owner == &port) return com;
    }
    return 0;
  }

  std::mutex lock_;
  std::atomic<bool> held_ = false;
  std::map<void*, std::pair<ULONG, ULONG>> blocks_;
};

}  // namespace qelvcan::testing
