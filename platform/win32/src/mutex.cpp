// Mutex objects, CreateMutexA and ReleaseMutex.
#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "mutex_object.h"
#include "win32/sync.h"

namespace win32 {

namespace {

// Named mutexes of this process, so that a second CreateMutexA with the same
// name in the same process opens the same object. An entry whose object is
// expired is being destroyed; its name is released when the entry goes.
struct NamedMutexes {
  std::mutex mutex;
  std::condition_variable entry_removed;
  std::map<std::string, std::weak_ptr<MutexObject>> by_name;
};

// Never destroyed: a global object may close its mutex handle at exit.
NamedMutexes& Named() {
  static auto* named = new NamedMutexes;
  return *named;
}

}  // namespace

bool MutexObject::Wait(DWORD milliseconds) {
  const auto self = std::this_thread::get_id();
  std::unique_lock lock(mutex_);
  const auto available = [&] { return owner_ == std::thread::id() || owner_ == self; };
  if (milliseconds == INFINITE) {
    released_.wait(lock, available);
  } else if (!released_.wait_for(lock, std::chrono::milliseconds(milliseconds), available)) {
    return false;
  }
  owner_ = self;
  ++recursion_;
  return true;
}

MutexObject::~MutexObject() {
  if (name_.empty()) {
    return;
  }
  hold_.reset();
  NamedMutexes& named = Named();
  {
    std::lock_guard lock(named.mutex);
    named.by_name.erase(name_);
  }
  named.entry_removed.notify_all();
}

bool MutexObject::Release() {
  {
    std::lock_guard lock(mutex_);
    if (owner_ != std::this_thread::get_id()) {
      return false;
    }
    if (--recursion_ != 0) {
      return true;
    }
    owner_ = std::thread::id();
  }
  released_.notify_one();
  return true;
}

namespace {

// The named mutex `name`, opened or created; `existed` tells which.
std::shared_ptr<MutexObject> OpenOrCreateNamed(const std::string& name, bool* existed) {
  NamedMutexes& named = Named();
  std::unique_lock lock(named.mutex);
  for (auto it = named.by_name.find(name); it != named.by_name.end();
       it = named.by_name.find(name)) {
    if (auto object = it->second.lock()) {
      *existed = true;
      return object;
    }
    named.entry_removed.wait(lock);
  }
  auto hold = NamedLock::Acquire("mutex", name, existed);
  if (!hold) {
    return nullptr;
  }
  auto object = std::make_shared<MutexObject>(name, std::move(*hold));
  named.by_name.emplace(name, object);
  return object;
}

}  // namespace

}  // namespace win32

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initial_owner, LPCSTR name) {
  bool existed = false;
  std::shared_ptr<win32::MutexObject> object;
  if (name == nullptr || *name == '\0') {
    object = std::make_shared<win32::MutexObject>();
  } else {
    object = win32::OpenOrCreateNamed(name, &existed);
    if (!object) {
      return win32::Fail(ERROR_ACCESS_DENIED, HANDLE{});
    }
  }
  if (initial_owner && !existed) {
    object->Wait(INFINITE);
  }
  HANDLE handle = win32::HandleTable::Instance().Insert(std::move(object));
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

BOOL ReleaseMutex(HANDLE handle) {
  auto object = win32::HandleTable::Instance().LookupAs<win32::MutexObject>(handle);
  if (!object) {
    return win32::Fail(ERROR_INVALID_HANDLE, FALSE);
  }
  if (!object->Release()) {
    return win32::Fail(ERROR_NOT_OWNER, FALSE);
  }
  return TRUE;
}
