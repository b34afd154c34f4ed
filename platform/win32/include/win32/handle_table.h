// Internal to the platform layer: the process-wide handle table and the base
// class of every object a handle can refer to.
#pragma once

#include <atomic>
#include <memory>

#include "win32/errors.h"
#include "win32/handles.h"

namespace win32 {

// Base of every kernel object. An object lives as long as a handle or a
// shared_ptr from Lookup refers to it. Two hooks, as on Windows:
// - OnLastHandleClosed(): called once when the last handle to the object is
//   closed (the "cleanup" of an open file), on the thread that closed it,
//   with no table lock held. Lookups made before may still use the object.
// - the destructor: runs when the last reference of any kind is gone (the
//   "close").
class KernelObject {
 public:
  KernelObject() = default;
  KernelObject(const KernelObject&) = delete;
  KernelObject& operator=(const KernelObject&) = delete;
  virtual ~KernelObject() = default;

  virtual void OnLastHandleClosed() {}

 private:
  friend class HandleTable;
  std::atomic<int> handle_count_{0};
};

// Thread-safe. Handle values are never reused within a process, so a stale
// handle is reported as invalid rather than reaching another object.
class HandleTable {
 public:
  static HandleTable& Instance();

  // Makes a new handle to the object; never null or INVALID_HANDLE_VALUE.
  HANDLE Insert(std::shared_ptr<KernelObject> object);

  // The object behind a handle, or null when the handle is not open.
  std::shared_ptr<KernelObject> Lookup(HANDLE handle) const;

  // Lookup narrowed to one kind of object; null when the handle refers to
  // another kind.
  template <class T>
  std::shared_ptr<T> LookupAs(HANDLE handle) const {
    return std::dynamic_pointer_cast<T>(Lookup(handle));
  }

  // Removes the handle; runs OnLastHandleClosed when it was the last one.
  // False when the handle was not open.
  bool Close(HANDLE handle);

 private:
  HandleTable() = default;
};

// Sets the last error to the code and returns `result`: for the one-line
// failure returns of API functions.
template <class R>
R Fail(DWORD code, R result) {
  SetLastError(code);
  return result;
}

}  // namespace win32
