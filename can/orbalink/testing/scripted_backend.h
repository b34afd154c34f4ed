// Test fixture: a scriptable Orbalink back end that a test installs under a
// device type code of its choice. It records every call, can refuse the n-th
// open, limit or hold transmissions, and hands out frames the test queued.
// Not part of the shipped library.
#pragma once

#include <orbalink/backend.h>

#include <common/can_types.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace orbalink::testing {

class Script {
 public:
  // The nth open of this type (counted from 1 over the script's life) fails.
  void FailOpen(int nth);
  // Each transmit call accepts at most perCall frames (0 accepts nothing).
  void LimitAccept(ULONG perCall);
  // Transmit calls block until ReleaseTransmit; WaitTransmitHeld waits until
  // one is blocked.
  void HoldTransmit();
  void ReleaseTransmit();
  void WaitTransmitHeld();
  // Frames the channel will report as received, in order.
  void AddReceived(DWORD devIndex, DWORD canIndex, const std::vector<CANFrame>& frames);

  // Calls so far, each as "Name arg arg ...", e.g. "Open 0 0", "Close 0",
  // "Init 0 1 0 28", "Start 0 1", "SetReference 0 0 0 10.0.0.7",
  // "SetReference 0 0 1 4001", "Transmit 0 1 16".
  std::vector<std::string> Calls();
  // Frames accepted on a channel so far.
  std::vector<CANFrame> Sent(DWORD devIndex, DWORD canIndex);

 private:
  friend class ScriptedDevice;
  using ChannelKey = std::pair<DWORD, DWORD>;

  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> calls_;
  std::map<ChannelKey, std::vector<CANFrame>> sent_;
  std::map<ChannelKey, std::vector<CANFrame>> received_;
  int opens_ = 0;
  int failOpen_ = 0;
  ULONG acceptLimit_ = ~0u;
  bool hold_ = false;
  bool held_ = false;
};

// Registers the scripted back end for devType and returns its script.
std::shared_ptr<Script> InstallScriptedBackend(DWORD devType);

}  // namespace orbalink::testing
