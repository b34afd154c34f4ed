// The process's current resource manager.
#include "res/resource_manager.h"

namespace name_res {
namespace {
IResourceManager* g_current = nullptr;
}

CBuiltinResources& BuiltinResources() {
  static CBuiltinResources builtin;
  return builtin;
}

IResourceManager& XTPResourceManager() {
  return g_current != nullptr ? *g_current : BuiltinResources();
}

void SetResourceManager(IResourceManager* manager) { g_current = manager; }

}  // namespace name_res
