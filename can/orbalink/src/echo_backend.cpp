// Device type 2, echo CAN: two channels, each on a bus of its own on which
// every accepted frame comes back as a received frame.
#include "builtin_backends.h"

#include "node_device.h"

namespace orbalink {
namespace {

class EchoDevice final : public NodeDevice {
 public:
  EchoDevice() : NodeDevice(2) {}

 protected:
  std::shared_ptr<Bus> BusFor(DWORD) override { return Bus::Echo(); }
};

}  // namespace

std::unique_ptr<Backend> MakeEchoDevice() { return std::make_unique<EchoDevice>(); }

}  // namespace orbalink
