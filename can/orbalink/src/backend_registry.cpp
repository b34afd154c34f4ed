// Registry of device types: device type code to back end factory.
#include <orbalink/backend.h>

#include "builtin_backends.h"

#include <map>
#include <mutex>
#include <utility>

namespace orbalink {
namespace {

struct Registry {
  std::mutex lock;
  std::map<DWORD, BackendFactory> factories{{kVirtualBusType, MakeVirtualBusDevice},
                                            {kEchoType, MakeEchoDevice},
                                            {kNetworkConverterType, MakeNetworkConverterDevice},
                                            {kSlcanType, MakeSlcanDevice},
                                            {kSocketCanType, MakeSocketCanDevice}};
};

// Never destroyed, like the device table: back ends are made and closed
// until the last library of the process has unloaded.
Registry& TheRegistry() {
  static auto* registry = new Registry;
  return *registry;
}

}  // namespace

bool Backend::SetReference(DWORD, DWORD, PVOID) { return false; }

void RegisterBackend(DWORD devType, BackendFactory factory) {
  auto& registry = TheRegistry();
  std::lock_guard guard(registry.lock);
  if (factory) {
    registry.factories[devType] = std::move(factory);
  } else {
    registry.factories.erase(devType);
  }
}

std::unique_ptr<Backend> CreateBackend(DWORD devType) {
  BackendFactory factory;
  {
    auto& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    const auto found = registry.factories.find(devType);
    if (found == registry.factories.end()) {
      return nullptr;
    }
    factory = found->second;
  }
  return factory();
}

}  // namespace orbalink
