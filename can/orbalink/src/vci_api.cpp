// The eight VCI_* entry points: a table of open devices, each served by the
// back end of its type. Calls look the device up under the table lock and
// run outside it, so a waiting receive never holds up other channels and a
// device closed meanwhile stays alive until its last call returns. The
// frames a channel accepts for sending and hands out as received go to the
// process's frame tap while it is on.
#include <orbalink/backend.h>
#include <orbalink/frame_tap.h>
#include <orbalink/orbalink.h>

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace orbalink {
namespace {

using DeviceKey = std::pair<DWORD, DWORD>;  // (device type, device index)

struct DeviceTable {
  std::mutex lock;
  std::map<DeviceKey, std::shared_ptr<Backend>> devices;
};

// Never destroyed: a library's global object (the bridge's service) closes
// its devices from its static destructor, which may run after the static
// destructors of this library's first users.
DeviceTable& Devices() {
  static auto* table = new DeviceTable;
  return *table;
}

std::shared_ptr<Backend> Find(DWORD devType, DWORD devIndex) {
  auto& table = Devices();
  std::lock_guard guard(table.lock);
  const auto found = table.devices.find({devType, devIndex});
  return found == table.devices.end() ? nullptr : found->second;
}

}  // namespace
}  // namespace orbalink

using orbalink::Find;

extern "C" {

DWORD VCI_OpenDevice(DWORD DevType, DWORD DevIndex, DWORD Reserved) {
  if (Find(DevType, DevIndex)) {
    return 1;
  }
  std::shared_ptr<orbalink::Backend> device = orbalink::CreateBackend(DevType);
  if (!device || !device->Open(DevIndex, Reserved)) {
    return 0;
  }
  auto& table = orbalink::Devices();
  std::unique_lock guard(table.lock);
  if (!table.devices.emplace(orbalink::DeviceKey{DevType, DevIndex}, device).second) {
    guard.unlock();
    device->Close();  // opened by another thread meanwhile; keep that one
  }
  return 1;
}

DWORD VCI_SetReference(DWORD DevType, DWORD DevIndex, DWORD CANIndex, DWORD RefType,
                       PVOID pData) {
  auto device = Find(DevType, DevIndex);
  return device && device->SetReference(CANIndex, RefType, pData) ? 1 : 0;
}

DWORD VCI_InitCAN(DWORD DevType, DWORD DevIndex, DWORD CANIndex,
                  const CANInitConfig* pInitConfig) {
  auto device = Find(DevType, DevIndex);
  return device && pInitConfig != nullptr && device->Init(CANIndex, *pInitConfig) ? 1 : 0;
}

DWORD VCI_StartCAN(DWORD DevType, DWORD DevIndex, DWORD CANIndex) {
  auto device = Find(DevType, DevIndex);
  return device && device->Start(CANIndex) ? 1 : 0;
}

LONG VCI_Transmit(DWORD DevType, DWORD DevIndex, DWORD CANIndex, const CANFrame* pSend,
                  ULONG Len) {
  auto device = Find(DevType, DevIndex);
  if (!device) {
    return -1;
  }
  if (pSend == nullptr) {
    return 0;
  }
  const LONG accepted = device->Transmit(CANIndex, pSend, Len);
  if (accepted > 0 && orbalink::tap::IsOn()) {
    orbalink::tap::RecordFrames(orbalink::tap::Direction::kTransmit, DevType, DevIndex, CANIndex,
                                pSend, static_cast<std::size_t>(accepted));
  }
  return accepted;
}

LONG VCI_GetReceiveNum(DWORD DevType, DWORD DevIndex, DWORD CANIndex) {
  auto device = Find(DevType, DevIndex);
  return device ? device->ReceiveNum(CANIndex) : -1;
}

LONG VCI_Receive(DWORD DevType, DWORD DevIndex, DWORD CANIndex, CANFrame* pReceive,
                 ULONG Len, INT WaitTime) {
  auto device = Find(DevType, DevIndex);
  if (!device) {
    return -1;
  }
  if (pReceive == nullptr) {
    return 0;
  }
  const LONG received = device->Receive(CANIndex, pReceive, Len, WaitTime);
  if (received > 0 && orbalink::tap::IsOn()) {
    orbalink::tap::RecordFrames(orbalink::tap::Direction::kReceive, DevType, DevIndex, CANIndex,
                                pReceive, static_cast<std::size_t>(received));
  }
  return received;
}

DWORD VCI_CloseDevice(DWORD DevType, DWORD DevIndex) {
  std::shared_ptr<orbalink::Backend> device;
  {
    auto& table = orbalink::Devices();
    std::lock_guard guard(table.lock);
    const auto found = table.devices.find({DevType, DevIndex});
    if (found == table.devices.end()) {
      return 0;
    }
    device = std::move(found->second);
    table.devices.erase(found);
  }
  device->Close();
  return 1;
}

}  // extern "C"
