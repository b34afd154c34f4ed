// Device type 1, virtual CAN bus: four channels, channel c of card i is a
// node on the machine's bus (i, c).
#include "builtin_backends.h"

#include "node_device.h"

namespace orbalink {
namespace {

class VirtualBusDevice final : public NodeDevice {
 public:
  VirtualBusDevice() : NodeDevice(4) {}

 protected:
  std::shared_ptr<Bus> BusFor(DWORD canIndex) override { return Bus::Shared(DevIndex(), canIndex); }
};

}  // namespace

std::unique_ptr<Backend> MakeVirtualBusDevice() { return std::make_unique<VirtualBusDevice>(); }

}  // namespace orbalink
