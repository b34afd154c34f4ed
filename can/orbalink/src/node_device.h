// A device whose channels are nodes on virtual buses: the common part of the
// virtual CAN bus and echo CAN back ends. Start joins the channel's bus with
// the bit rate of its last init; Close leaves every bus.
#pragma once

#include <orbalink/backend.h>
#include <orbalink/virtual_bus.h>

#include <memory>
#include <mutex>
#include <vector>

namespace orbalink {

class NodeDevice : public Backend {
 public:
  explicit NodeDevice(DWORD channelCount);

  bool Open(DWORD devIndex, DWORD reserved) override;
  void Close() override;
  bool Init(DWORD canIndex, const CANInitConfig& config) override;
  bool Start(DWORD canIndex) override;
  LONG Transmit(DWORD canIndex, const CANFrame* frames, ULONG count) override;
  LONG ReceiveNum(DWORD canIndex) override;
  LONG Receive(DWORD canIndex, CANFrame* frames, ULONG max, INT waitMs) override;

 protected:
  DWORD DevIndex() const { return devIndex_; }
  // The bus channel canIndex joins when started.
  virtual std::shared_ptr<Bus> BusFor(DWORD canIndex) = 0;

 private:
  struct Channel {
    CANInitConfig config{};
    std::shared_ptr<BusNode> node;  // set while started
  };
  // The started node of a channel (null while not started); exists is
  // false for a channel number the device does not have.
  std::shared_ptr<BusNode> NodeOf(DWORD canIndex, bool& exists);

  std::mutex lock_;  // guards channels_ (not the nodes, which lock themselves)
  std::vector<Channel> channels_;
  DWORD devIndex_ = 0;
};

}  // namespace orbalink
