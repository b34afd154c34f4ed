// The machine's registry calls over the registry functions of the server's
// own (in-process) Windows layer.
#include "registry_service.h"

#include "server_log.h"
#include "win32/errors.h"
#include "win32/registry.h"
#include "win32/registry_log.h"

namespace machine {
namespace {

// An open key for the length of one call.
class Key {
 public:
  // An empty path names HKEY_LOCAL_MACHINE itself. Nothing is opened, error_ is ERROR_SUCCESS, and
  // get() yields the root, so calls on the root need no handle to close. KEY_ALL_ACCESS lets one
  // wrapper serve reads, writes and deletes alike.
  explicit Key(const std::string& path) {
    error_ = path.empty() ? ERROR_SUCCESS
                          : RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS,
                                          &key_);
  }
  ~Key() {
    // key_ stays null unless the open succeeded, so only a key opened here is closed.
    if (key_ != nullptr) {
      RegCloseKey(key_);
    }
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  LONG error() const { return error_; }
  // The error of a call on an open key: the client's handle named a key
  // that is gone.
  LONG gone() const { return error_ == ERROR_FILE_NOT_FOUND ? ERROR_KEY_DELETED : error_; }
  HKEY get() const { return key_ != nullptr ? key_ : HKEY_LOCAL_MACHINE; }

 private:
  HKEY key_ = nullptr;
  LONG error_;
};

// The key is opened and closed at once; only the error reaches the client.
LONG OpenKey(const std::string& path) { return Key(path).error(); }

LONG CreateKey(const std::string& path, bool make_volatile, DWORD* disposition) {
  HKEY key = nullptr;
  const LONG error = RegCreateKeyExA(
      HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr,
      make_volatile ? REG_OPTION_VOLATILE : REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
      &key, disposition);
  // key is set only on success, so it is closed only then. The client learns the error and,
  // through disposition, whether the key was new.
  if (error == ERROR_SUCCESS) {
    RegCloseKey(key);
  }
  return error;
}

LONG DeleteKey(const std::string& path, bool whole_tree) {
  // These calls take the full path from the root with no Key opened, so a missing key returns the
  // delete call's own error, not ERROR_KEY_DELETED.
  return whole_tree ? SHDeleteKeyA(HKEY_LOCAL_MACHINE, path.c_str())
                    : RegDeleteKeyA(HKEY_LOCAL_MACHINE, path.c_str());
}

LONG EnumKey(const std::string& path, DWORD index, std::string* name) {
  Key key(path);
  if (key.error() != ERROR_SUCCESS) {
    return key.gone();
  }
  char buffer[512];
  const LONG error = RegEnumKeyA(key.get(), index, buffer, sizeof buffer);
  // The name is written only on success. An index past the last subkey returns the enumeration's
  // error and leaves name as it was.
  if (error == ERROR_SUCCESS) {
    *name = buffer;
  }
  return error;
}

LONG SetValue(const std::string& path, const std::string& name, DWORD type,
              std::string_view data) {
  Key key(path);
  if (key.error() != ERROR_SUCCESS) {
    return key.gone();
  }
  return RegSetValueExA(key.get(), name.c_str(), 0, type,
                        reinterpret_cast<const BYTE*>(data.data()),
                        static_cast<DWORD>(data.size()));
}

LONG QueryValue(const std::string& path, const std::string& name, DWORD* type,
                std::string* data) {
  Key key(path);
  if (key.error() != ERROR_SUCCESS) {
    return key.gone();
  }
  DWORD size = 0;
  // The first call, with no buffer, reports only the size. The second fills the resized string,
  // and the last resize trims it to the size the second call reports.
  LONG error = RegQueryValueExA(key.get(), name.c_str(), nullptr, type, nullptr, &size);
  if (error == ERROR_SUCCESS) {
    data->resize(size);
    error = RegQueryValueExA(key.get(), name.c_str(), nullptr, type,
                             reinterpret_cast<BYTE*>(data->data()), &size);
    data->resize(size);
  }
  return error;
}

LONG EnumValue(const std::string& path, DWORD index, std::string* name, DWORD* type,
               std::string* data) {
  Key key(path);
  if (key.error() != ERROR_SUCCESS) {
    return key.gone();
  }
  // Names are short; values are asked for their size first.
  char buffer[512];
  DWORD name_length = sizeof buffer;
  DWORD size = 0;
  LONG error = RegEnumValueA(key.get(), index, buffer, &name_length, nullptr, type, nullptr,
                             &size);
  if (error != ERROR_SUCCESS) {
    return error;
  }
  data->resize(size);
  // The first call overwrote name_length with the name's length, so the buffer's full size is set
  // again for the second call. The name is then taken by that length, not by a NUL.
  name_length = sizeof buffer;
  error = RegEnumValueA(key.get(), index, buffer, &name_length, nullptr, type,
                        reinterpret_cast<BYTE*>(data->data()), &size);
  data->resize(size);
  *name = std::string(buffer, name_length);
  return error;
}

LONG DeleteValue(const std::string& path, const std::string& name) {
  Key key(path);
  return key.error() != ERROR_SUCCESS ? key.gone() : RegDeleteValueA(key.get(), name.c_str());
}

LONG FlushKey(const std::string& path) {
  Key key(path);
  return key.error() != ERROR_SUCCESS ? key.gone() : RegFlushKey(key.get());
}

}  // namespace

const MachineRegistryCalls* ServerRegistry() {
  // The table is built once, on the first call, and every caller gets the same pointer. Its
  // entries follow the field order of MachineRegistryCalls.
  static const MachineRegistryCalls calls{OpenKey,  CreateKey,  DeleteKey,   EnumKey, SetValue,
                                          QueryValue, EnumValue, DeleteValue, FlushKey};
  return &calls;
}

RegistryFlusher::RegistryFlusher() {
  win32::SetRegistryLog(LogLine);
  thread_ = std::thread([this] {
    std::unique_lock lock(mutex_);
    // wait_for returns false when the interval passes with stop_ still false; the loop then
    // flushes and waits again. It returns true once stop_ is set. The flush runs with mutex_ held,
    // so the destructor's lock waits for a flush in progress.
    while (!wake_.wait_for(lock, kFlushInterval, [this] { return stop_; })) {
      RegFlushKey(HKEY_LOCAL_MACHINE);
    }
  });
}

RegistryFlusher::~RegistryFlusher() {
  {
    std::lock_guard lock(mutex_);
    // stop_ is set under the mutex, so the thread cannot miss it between checking the predicate
    // and sleeping.
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
  // Joining first keeps this last flush from running beside the thread's. It writes changes made
  // since the last tick.
  RegFlushKey(HKEY_LOCAL_MACHINE);
}

}  // namespace machine
