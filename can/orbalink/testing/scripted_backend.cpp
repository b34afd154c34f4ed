// Scriptable Orbalink back end for tests (see scripted_backend.h).
#include "scripted_backend.h"

#include <algorithm>

namespace orbalink::testing {

// Every device this back end creates records into the one shared Script, keyed by its own device
// index, so several devices of the type share a single call log and set of queues.
class ScriptedDevice final : public Backend {
 public:
  explicit ScriptedDevice(std::shared_ptr<Script> script) : script_(std::move(script)) {}

  bool Open(DWORD devIndex, DWORD reserved) override {
    index_ = devIndex;
    std::lock_guard guard(script_->lock_);
    script_->calls_.push_back(Format("Open", {devIndex, reserved}));
    // opens_ counts every open across all devices and is compared after the increment, so
    // FailOpen(2) fails the second open. With failOpen_ at 0 no open fails, since the count starts
    // at 1. The call is recorded even when the open fails.
    return ++script_->opens_ != script_->failOpen_;
  }
  void Close() override { Record(Format("Close", {index_})); }
  bool SetReference(DWORD canIndex, DWORD kind, PVOID data) override {
    // For kind 0 the data is read as a C string; for any other kind it is read as one DWORD.
    const std::string value = kind == 0 ? std::string(static_cast<const char*>(data))
                                        : std::to_string(*static_cast<const DWORD*>(data));
    Record(Format("SetReference", {index_, canIndex, kind}) + " " + value);
    return true;
  }
  bool Init(DWORD canIndex, const CANInitConfig& config) override {
    Record(Format("Init", {index_, canIndex, config.Timing0, config.Timing1}));
    return true;
  }
  bool Start(DWORD canIndex) override {
    Record(Format("Start", {index_, canIndex}));
    return true;
  }
  LONG Transmit(DWORD canIndex, const CANFrame* frames, ULONG count) override {
    // A unique_lock is needed because the wait releases the lock while the call is held, which
    // lets ReleaseTransmit and WaitTransmitHeld run.
    std::unique_lock guard(script_->lock_);
    script_->calls_.push_back(Format("Transmit", {index_, canIndex, count}));
    if (script_->hold_) {
      // held_ is set and announced before the wait so WaitTransmitHeld wakes. The call is already
      // in calls_ at this point.
      script_->held_ = true;
      script_->changed_.notify_all();
      script_->changed_.wait(guard, [this] { return !script_->hold_; });
      script_->held_ = false;
    }
    // acceptLimit_ defaults to all ones, so by default every frame is accepted; the accepted
    // prefix is appended to the channel's sent frames.
    const ULONG accepted = std::min(count, script_->acceptLimit_);
    auto& sent = script_->sent_[{index_, canIndex}];
    sent.insert(sent.end(), frames, frames + accepted);
    return static_cast<LONG>(accepted);
  }
  LONG ReceiveNum(DWORD canIndex) override {
    std::lock_guard guard(script_->lock_);
    return static_cast<LONG>(script_->received_[{index_, canIndex}].size());
  }
  // The wait time is ignored: the call returns at once with what is queued, up to max, taking
  // frames from the front. An unseen channel gets an empty queue and yields 0.
  LONG Receive(DWORD canIndex, CANFrame* frames, ULONG max, INT) override {
    std::lock_guard guard(script_->lock_);
    auto& queued = script_->received_[{index_, canIndex}];
    const auto taken = std::min<std::size_t>(max, queued.size());
    std::copy_n(queued.begin(), taken, frames);
    queued.erase(queued.begin(), queued.begin() + static_cast<std::ptrdiff_t>(taken));
    return static_cast<LONG>(taken);
  }

 private:
  // For example, Format("Start", {0, 1}) gives "Start 0 1".
  static std::string Format(const char* name, std::initializer_list<DWORD> args) {
    std::string text = name;
    for (DWORD arg : args) {
      text += " " + std::to_string(arg);
    }
    return text;
  }
  void Record(std::string call) {
    std::lock_guard guard(script_->lock_);
    script_->calls_.push_back(std::move(call));
  }

  std::shared_ptr<Script> script_;
  DWORD index_ = 0;
};

void Script::FailOpen(int nth) {
  std::lock_guard guard(lock_);
  failOpen_ = nth;
}

void Script::LimitAccept(ULONG perCall) {
  std::lock_guard guard(lock_);
  acceptLimit_ = perCall;
}

void Script::HoldTransmit() {
  std::lock_guard guard(lock_);
  hold_ = true;
}

// The flag is cleared under the lock, and the notification is sent after the lock is released; a
// held Transmit rechecks hold_ when it wakes.
void Script::ReleaseTransmit() {
  {
    std::lock_guard guard(lock_);
    hold_ = false;
  }
  changed_.notify_all();
}

void Script::WaitTransmitHeld() {
  std::unique_lock guard(lock_);
  // This returns at once if a transmit is already held.
  changed_.wait(guard, [this] { return held_; });
}

void Script::AddReceived(DWORD devIndex, DWORD canIndex, const std::vector<CANFrame>& frames) {
  std::lock_guard guard(lock_);
  auto& queued = received_[{devIndex, canIndex}];
  queued.insert(queued.end(), frames.begin(), frames.end());
}

std::vector<std::string> Script::Calls() {
  std::lock_guard guard(lock_);
  return calls_;
}

std::vector<CANFrame> Script::Sent(DWORD devIndex, DWORD canIndex) {
  std::lock_guard guard(lock_);
  // This returns a copy; a channel never sent on gets an empty entry and yields an empty vector.
  return sent_[{devIndex, canIndex}];
}

std::shared_ptr<Script> InstallScriptedBackend(DWORD devType) {
  auto script = std::make_shared<Script>();
  // The factory captures the shared_ptr, so every device it creates shares the script and keeps it
  // alive.
  RegisterBackend(devType, [script] { return std::make_unique<ScriptedDevice>(script); });
  return script;
}

}  // namespace orbalink::testing
