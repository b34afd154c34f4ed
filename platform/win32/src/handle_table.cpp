// The process-wide handle table and CloseHandle.
#include "win32/handle_table.h"

#include <mutex>
#include <unordered_map>

namespace win32 {

namespace {

struct TableState {
  std::mutex mutex;
  std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> objects;
  std::uintptr_t next = 4;  // multiples of 4, as Windows hands them out
};

// Never destroyed: handles are still closed by static destructors that run
// after a function-local table would have gone (a library's global object
// closing its device handle at unload).
TableState& State() {
  static auto* state = new TableState;
  return *state;
}

}  // namespace

HandleTable& HandleTable::Instance() {
  static HandleTable table;
  return table;
}

HANDLE HandleTable::Insert(std::shared_ptr<KernelObject> object) {
  TableState& s = State();
  object->handle_count_.fetch_add(1, std::memory_order_relaxed);
  std::lock_guard lock(s.mutex);
  const std::uintptr_t value = s.next;
  s.next += 4;
  s.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> HandleTable::Lookup(HANDLE handle) const {
  TableState& s = State();
  std::lock_guard lock(s.mutex);
  auto it = s.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == s.objects.end() ? nullptr : it->second;
}

bool HandleTable::Close(HANDLE handle) {
  TableState& s = State();
  std::shared_ptr<KernelObject> object;
  {
    std::lock_guard lock(s.mutex);
    auto it = s.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == s.objects.end()) {
      return false;
    }
    object = std::move(it->second);
    s.objects.erase(it);
  }
  if (object->handle_count_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    object->OnLastHandleClosed();
  }
  return true;
}

}  // namespace win32

BOOL CloseHandle(HANDLE handle) {
  if (!win32::HandleTable::Instance().Close(handle)) {
    return win32::Fail(ERROR_INVALID_HANDLE, FALSE);
  }
  return TRUE;
}
