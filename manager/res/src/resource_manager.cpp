// The process's current resource manager.
#include "res/resource_manager.h"

#include "res/resource_ids.h"

namespace name_res {
namespace {
// When null, the built-in resources serve every lookup.
IResourceManager* g_current = nullptr;
}

CBuiltinResources& BuiltinResources() {
  static CBuiltinResources builtin;
  return builtin;
}

IResourceManager& XTPResourceManager() {
  return g_current != nullptr ? *g_current : BuiltinResources();
}

// Only the pointer is stored: the caller keeps the manager alive while it is set, and passing null
// returns to the built-in resources.
void SetResourceManager(IResourceManager* manager) { g_current = manager; }

std::string DevTypeName(BYTE code, const std::string& fileName) {
  // For example, code 3 reads string IDS_DEVTYPE_NAME_BASE + 3. When that text is empty,
  // `fileName` is returned instead.
  std::string name = XTPResourceManager().LoadString(IDS_DEVTYPE_NAME_BASE + code);
  return name.empty() ? fileName : name;
}

}  // namespace name_res
