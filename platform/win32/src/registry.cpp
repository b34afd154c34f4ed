// The registry functions: key handles, and each call resolved to a path in
// one of the two hives under the registry's one mutex.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>

#include "registry_hive.h"
#include "run_autostart.h"
#include "substrate_link.h"
#include "win32/handle_table.h"
#include "win32/registry.h"
#include "win32/registry_scan.h"
#include "win32/registry_testing.h"

namespace win32 {

namespace {

// Where the last enumeration of sub-keys stood, so that enumerating a key's
// sub-keys in order costs one step each instead of a walk from the first.
struct EnumCursor {
  // The cursor is reused only for the same key object and hive version, so an iterator possibly
  // invalidated by a change is never advanced.
  const RegistryKey* key = nullptr;
  unsigned long long version = 0;  // of the hive, when `at` was taken
  DWORD index = 0;
  // This points into the key's sub_keys map, which is ordered by RegistryNameLess.
  std::map<std::string, std::unique_ptr<RegistryKey>, RegistryNameLess>::const_iterator at;
};

// Both hives and the cursor are guarded by the one mutex, so calls on different hives are also
// serialised.
struct Registry {
  std::mutex mutex;
  RegistryHive local_machine{"hklm.reg"};
  RegistryHive current_user{"hkcu.reg"};
  EnumCursor enum_cursor;  // guarded by `mutex`
};

// Never destroyed: libraries' global objects may use the registry from
// their static destructors, in whatever order the process unloads them.
Registry& TheRegistry() {
  static auto* registry = new Registry;
  return *registry;
}

// An open key: its hive and its path there. The key is found again by path
// at each use, so reloads of the hive do not invalidate handles.
class KeyObject : public KernelObject {
 public:
  KeyObject(RegistryHive* hive, RegistryPath path) : hive(hive), path(std::move(path)) {}
  RegistryHive* const hive;
  const RegistryPath path;
};

// A null hive marks a handle that is not a root or an open key.
struct KeyLocation {
  RegistryHive* hive = nullptr;
  RegistryPath path;
};

// The hive and path of `key` followed by `sub_key`; no hive for a bad key.
KeyLocation Locate(HKEY key, LPCSTR sub_key = nullptr) {
  // A root starts at an empty path, and an open key starts from a copy of its path. The parts of
  // sub_key are appended either way, even when the hive stays null, so callers check the hive.
  KeyLocation location;
  if (key == HKEY_LOCAL_MACHINE) {
    location.hive = &TheRegistry().local_machine;
  } else if (key == HKEY_CURRENT_USER) {
    location.hive = &TheRegistry().current_user;
  } else if (auto object = HandleTable::Instance().LookupAs<KeyObject>(key)) {
    location.hive = object->hive;
    location.path = object->path;
  }
  if (sub_key != nullptr) {
    for (std::string& part : SplitRegistryPath(sub_key)) {
      location.path.push_back(std::move(part));
    }
  }
  return location;
}

// The machine server's registry when `location` is in HKEY_LOCAL_MACHINE and
// this process is on the shared machine; null when the call is local.
const MachineRegistryCalls* Remote(const KeyLocation& location) {
  // A null or current-user hive always gives null, so such calls stay local.
  return location.hive == &TheRegistry().local_machine ? RemoteMachineRegistry() : nullptr;
}

// Parts are joined with backslashes: {"Software","App"} gives "Software\\App". An empty path gives
// "", the root.
std::string JoinPath(const RegistryPath& path) {
  std::string text;
  for (const std::string& part : path) {
    text += text.empty() ? part : "\\" + part;
  }
  return text;
}

// The handle records only the location. Callers check that the key exists before making one.
HKEY NewKeyHandle(KeyLocation location) {
  auto object = std::make_shared<KeyObject>(location.hive, std::move(location.path));
  return static_cast<HKEY>(HandleTable::Instance().Insert(std::move(object)));
}

// Copies `data` into a caller's buffer of *size bytes (null: size query)
// and reports the full size in *size.
LONG CopyData(const std::vector<BYTE>& data, LPBYTE buffer, LPDWORD size) {
  // Without a size, only a call with no buffer succeeds.
  if (size == nullptr) {
    return buffer == nullptr ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
  }
  // The room is read before *size is overwritten. *size always ends up as the full size: 10 bytes
  // into room for 4 sets *size to 10, returns ERROR_MORE_DATA and leaves the buffer untouched, so
  // the caller can retry.
  const DWORD room = *size;
  *size = static_cast<DWORD>(data.size());
  if (buffer == nullptr) {
    return ERROR_SUCCESS;
  }
  if (room < data.size()) {
    return ERROR_MORE_DATA;
  }
  std::copy(data.begin(), data.end(), buffer);
  return ERROR_SUCCESS;
}

// Copies a name with its zero into `size` characters; ERROR_MORE_DATA when
// it does not fit.
LONG CopyName(const std::string& name, LPSTR buffer, DWORD size) {
  // The zero must fit too: "Run" needs a size of 4. A null buffer is reported as too small.
  if (buffer == nullptr || name.size() + 1 > size) {
    return ERROR_MORE_DATA;
  }
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  return ERROR_SUCCESS;
}

// With a null sub_key, this deletes the open key itself.
LONG DeleteKey(HKEY key, LPCSTR sub_key, bool whole_tree) {
  KeyLocation location = Locate(key, sub_key);
  if (location.hive == nullptr) {
    return ERROR_INVALID_HANDLE;
  }
  // Only a root named with no sub-key has an empty path.
  if (location.path.empty()) {
    return ERROR_ACCESS_DENIED;  // a root cannot be deleted
  }
  if (const MachineRegistryCalls* remote = Remote(location)) {
    return remote->delete_key(JoinPath(location.path), whole_tree);
  }
  RegistryChange change;
  change.kind = RegistryChange::Kind::kDeleteKey;
  change.path = std::move(location.path);
  change.whole_tree = whole_tree;
  // The lock is held only around Apply. The change is built before the lock is taken.
  std::lock_guard lock(TheRegistry().mutex);
  return location.hive->Apply(change).status;
}

// Runs read(key) on the current content of an open key, under the registry
// lock; an unknown handle or a key deleted meanwhile ends with its error.
template <typename Read>
LONG ReadKey(HKEY key, Read read) {
  // Locate uses the handle table, not the registry lock. The key is looked up again by path in the
  // refreshed hive under the lock, so a key deleted through another handle gives
  // ERROR_KEY_DELETED. `read` runs while the non-recursive mutex is held, so it must not call
  // registry functions.
  const KeyLocation location = Locate(key);
  if (location.hive == nullptr) {
    return ERROR_INVALID_HANDLE;
  }
  std::lock_guard lock(TheRegistry().mutex);
  RegistryKey* target = FindRegistryKey(location.hive->Refresh(), location.path);
  if (target == nullptr) {
    return ERROR_KEY_DELETED;
  }
  return read(*target);
}

// This views the stored bytes without copying. A REG_SZ value stored here includes its terminating
// zero.
std::string_view Text(const std::vector<BYTE>& data) {
  return {reinterpret_cast<const char*>(data.data()), data.size()};
}

}  // namespace

// Remotely, sub-keys are enumerated by index until the first error, which ends the loop with
// ERROR_SUCCESS. Sub-keys without the value are skipped. An unknown handle is not remote and gets
// ERROR_INVALID_HANDLE from ReadKey.
LONG ReadValueOfSubKeys(HKEY key, std::string_view value_name,
                        const std::function<void(std::string_view data)>& sink) {
  const KeyLocation location = Locate(key);
  if (const MachineRegistryCalls* remote = Remote(location)) {
    const std::string path = JoinPath(location.path);
    std::string name;
    for (DWORD i = 0; remote->enum_key(path, i, &name) == ERROR_SUCCESS; ++i) {
      DWORD type = 0;
      std::string data;
      // At the root the sub-key name is used alone, so the path has no leading backslash.
      if (remote->query_value(path.empty() ? name : path + "\\" + name, std::string(value_name),
                              &type, &data) == ERROR_SUCCESS) {
        sink(data);
      }
    }
    return ERROR_SUCCESS;
  }
  return ReadKey(key, [&](RegistryKey& target) -> LONG {
    for (const auto& [name, sub_key] : target.sub_keys) {
      if (const RegistryValue* value = sub_key->FindValue(value_name)) {
        sink(Text(value->data));
      }
    }
    return ERROR_SUCCESS;
  });
}

// Values are passed in stored order, locally or by remote index until the first error.
LONG ReadValuesOfKey(HKEY key,
                     const std::function<void(std::string_view name, std::string_view data)>& sink) {
  const KeyLocation location = Locate(key);
  if (const MachineRegistryCalls* remote = Remote(location)) {
    const std::string path = JoinPath(location.path);
    std::string name;
    DWORD type = 0;
    std::string data;
    for (DWORD i = 0; remote->enum_value(path, i, &name, &type, &data) == ERROR_SUCCESS; ++i) {
      sink(name, data);
    }
    return ERROR_SUCCESS;
  }
  return ReadKey(key, [&](RegistryKey& target) -> LONG {
    for (const RegistryValue& value : target.values) {
      sink(value.name, Text(value.data));
    }
    return ERROR_SUCCESS;
  });
}

// Both hives are forgotten under the one lock, so no call sees one forgotten while the other is in
// use.
void ForgetRegistryCache() {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  registry.local_machine.Forget();
  registry.current_user.Forget();
}

}  // namespace win32

using win32::KeyLocation;
using win32::Locate;
using win32::RegistryKey;
using win32::TheRegistry;

// Options and access rights are ignored. Opening only checks that the key exists, and the handle
// is made after the lock is released.
LONG RegOpenKeyExA(HKEY key, LPCSTR sub_key, DWORD, REGSAM, PHKEY result) {
  if (result == nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  KeyLocation location = Locate(key, sub_key);
  if (location.hive == nullptr) {
    return ERROR_INVALID_HANDLE;
  }
  if (const MachineRegistryCalls* remote = win32::Remote(location)) {
    if (const LONG error = remote->open_key(win32::JoinPath(location.path));
        error != ERROR_SUCCESS) {
      return error;
    }
  } else {
    std::lock_guard lock(TheRegistry().mutex);
    if (win32::FindRegistryKey(location.hive->Refresh(), location.path) == nullptr) {
      return ERROR_FILE_NOT_FOUND;
    }
  }
  *result = win32::NewKeyHandle(std::move(location));
  return ERROR_SUCCESS;
}

// This opens with KEY_ALL_ACCESS, which RegOpenKeyExA ignores.
LONG RegOpenKeyA(HKEY key, LPCSTR sub_key, PHKEY result) {
  return RegOpenKeyExA(key, sub_key, 0, KEY_ALL_ACCESS, result);
}

LONG RegCreateKeyExA(HKEY key, LPCSTR sub_key, DWORD, LPSTR, DWORD options, REGSAM,
                     LPSECURITY_ATTRIBUTES, PHKEY result, LPDWORD disposition) {
  if (result == nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  KeyLocation location = Locate(key, sub_key);
  if (location.hive == nullptr) {
    return ERROR_INVALID_HANDLE;
  }
  // Only REG_OPTION_VOLATILE is read from the options.
  const bool make_volatile = (options & REG_OPTION_VOLATILE) != 0;
  bool created = false;
  LONG status;
  if (const MachineRegistryCalls* remote = win32::Remote(location)) {
    DWORD made = 0;
    status = remote->create_key(win32::JoinPath(location.path), make_volatile, &made);
    // The server reports the disposition, and only REG_CREATED_NEW_KEY counts as created.
    created = made == REG_CREATED_NEW_KEY;
  } else {
    win32::RegistryChange change;
    change.kind = win32::RegistryChange::Kind::kCreateKey;
    change.path = location.path;
    change.make_volatile = make_volatile;
    std::lock_guard lock(TheRegistry().mutex);
    // This `result` is the change result and hides the PHKEY parameter only inside this block. The
    // handle is written after it.
    const win32::ChangeResult result = location.hive->Apply(change);
    status = result.status;
    created = result.created;
  }
  if (status != ERROR_SUCCESS) {
    return status;
  }
  if (disposition != nullptr) {
    *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  }
  *result = win32::NewKeyHandle(std::move(location));
  return ERROR_SUCCESS;
}

LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  // Null data is allowed only with a size of zero.
  if (data == nullptr && size != 0) {
    return ERROR_INVALID_PARAMETER;
  }
  const KeyLocation location = Locate(key);
  if (location.hive == nullptr) {
    return ERROR_INVALID_HANDLE;
  }
  LONG status;
  if (const MachineRegistryCalls* remote = win32::Remote(location)) {
    // The remote call receives the caller's bytes unchanged.
    status = remote->set_value(win32::JoinPath(location.path), name != nullptr ? name : "", type,
                               std::string_view(reinterpret_cast<const char*>(data), size));
  } else {
    win32::RegistryChange change;
    change.kind = win32::RegistryChange::Kind::kSetValue;
    change.path = location.path;
    change.value = {name != nullptr ? name : "", type, std::vector<BYTE>(data, data + size)};
    // A REG_SZ string stored here always ends with a zero: "abc" with size 3 is stored as 4 bytes,
    // while size 4 including the zero is stored as given.
    if (type == REG_SZ && (change.value.data.empty() || change.value.data.back() != 0)) {
      change.value.data.push_back(0);
    }
    std::lock_guard lock(TheRegistry().mutex);
    status = location.hive->Apply(change).status;
  }
  // After a successful write under a Run key, autostart is synced, outside the registry lock.
  if (status == ERROR_SUCCESS && win32::IsRunKeyPath(location.path)) {
    win32::SyncRunAutostart();
  }
  return status;
}

// A null name means the value named "". Remote values are copied to bytes before going through
// CopyData.
LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
  const KeyLocation location = Locate(key);
  if (const MachineRegistryCalls* remote = win32::Remote(location)) {
    DWORD value_type = 0;
    std::string value;
    const LONG error = remote->query_value(win32::JoinPath(location.path),
                                           name != nullptr ? name : "", &value_type, &value);
    if (error != ERROR_SUCCESS) {
      return error;
    }
    if (type != nullptr) {
      *type = value_type;
    }
    return win32::CopyData(std::vector<BYTE>(value.begin(), value.end()), data, size);
  }
  return win32::ReadKey(key, [&](RegistryKey& target) -> LONG {
    const win32::RegistryValue* value = target.FindValue(name != nullptr ? name : "");
    if (value == nullptr) {
      return ERROR_FILE_NOT_FOUND;
    }
    if (type != nullptr) {
      *type = value->type;
    }
    return win32::CopyData(value->data, data, size);
  });
}

// *name_length holds the room in characters, including the zero. On success it becomes the name's
// length without the zero: "Path" with 5 copies 5 bytes and sets 4. On ERROR_MORE_DATA it is left
// unchanged.
LONG RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD name_length, LPDWORD,
                   LPDWORD type, LPBYTE data, LPDWORD size) {
  if (name_length == nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  const KeyLocation location = Locate(key);
  if (const MachineRegistryCalls* remote = win32::Remote(location)) {
    std::string value_name;
    DWORD value_type = 0;
    std::string value;
    const LONG error = remote->enum_value(win32::JoinPath(location.path), index, &value_name,
                                          &value_type, &value);
    if (error != ERROR_SUCCESS) {
      return error;
    }
    if (win32::CopyName(value_name, name, *name_length) != ERROR_SUCCESS) {
      return ERROR_MORE_DATA;
    }
    *name_length = static_cast<DWORD>(value_name.size());
    if (type != nullptr) {
      *type = value_type;
    }
    return win32::CopyData(std::vector<BYTE>(value.begin(), value.end()), data, size);
  }
  return win32::ReadKey(key, [&](RegistryKey& target) -> LONG {
    if (index >= target.values.size()) {
      return ERROR_NO_MORE_ITEMS;
    }
    const win32::RegistryValue& value = target.values[index];
    if (win32::CopyName(value.name, name, *name_length) != ERROR_SUCCESS) {
      return ERROR_MORE_DATA;
    }
    *name_length = static_cast<DWORD>(value.name.size());
    if (type != nullptr) {
      *type = value.type;
    }
    return win32::CopyData(value.data, data, size);
  });
}

// The remote path leaves the cursor alone. Locally, the index is checked before advancing, so the
// iterator never passes the end.
LONG RegEnumKeyA(HKEY key, DWORD index, LPSTR name, DWORD name_size) {
  const KeyLocation location = Locate(key);
  if (const MachineRegistryCalls* remote = win32::Remote(location)) {
    std::string key_name;
    const LONG error = remote->enum_key(win32::JoinPath(location.path), index, &key_name);
    return error != ERROR_SUCCESS ? error : win32::CopyName(key_name, name, name_size);
  }
  return win32::ReadKey(key, [&](RegistryKey& target) -> LONG {
    if (index >= target.sub_keys.size()) {
      return ERROR_NO_MORE_ITEMS;
    }
    win32::EnumCursor& cursor = TheRegistry().enum_cursor;
    const unsigned long long version = location.hive->version();
    // Going forward from the cursor costs index - cursor.index steps, so indexes 0, 1, 2 take one
    // step each. An earlier index, another key or a changed hive version starts again from the
    // first sub-key.
    if (cursor.key == &target && cursor.version == version && cursor.index <= index) {
      cursor.at = std::next(cursor.at, index - cursor.index);
    } else {
      cursor.at = std::next(target.sub_keys.cbegin(), index);
    }
    cursor.key = &target;
    cursor.version = version;
    cursor.index = index;
    return win32::CopyName(cursor.at->second->name, name, name_size);
  });
}

// A null name deletes the value named "".
LONG RegDeleteValueA(HKEY key, LPCSTR name) {
  const KeyLocation location = Locate(key);
  if (location.hive == nullptr) {
    return ERROR_INVALID_HANDLE;
  }
  const std::string value_name = name != nullptr ? name : "";
  LONG status;
  if (const MachineRegistryCalls* remote = win32::Remote(location)) {
    status = remote->delete_value(win32::JoinPath(location.path), value_name);
  } else {
    win32::RegistryChange change;
    change.kind = win32::RegistryChange::Kind::kDeleteValue;
    change.path = location.path;
    change.value.name = value_name;
    std::lock_guard lock(TheRegistry().mutex);
    status = location.hive->Apply(change).status;
  }
  if (status == ERROR_SUCCESS && win32::IsRunKeyPath(location.path)) {
    win32::SyncRunAutostart();
  }
  return status;
}

// An empty sub-key is refused, so this never deletes the open key itself.
LONG RegDeleteKeyA(HKEY key, LPCSTR sub_key) {
  if (sub_key == nullptr || *sub_key == '\0') {
    return ERROR_INVALID_PARAMETER;
  }
  return win32::DeleteKey(key, sub_key, false);
}

// A null sub_key is allowed and deletes the open key's whole tree. A root is still refused by
// DeleteKey.
LONG SHDeleteKeyA(HKEY key, LPCSTR sub_key) { return win32::DeleteKey(key, sub_key, true); }

// A remote flush is done by the server. A local flush holds the lock during Hive::Flush.
LONG RegFlushKey(HKEY key) {
  const KeyLocation location = Locate(key);
  if (location.hive == nullptr) {
    return ERROR_INVALID_HANDLE;
  }
  if (const MachineRegistryCalls* remote = win32::Remote(location)) {
    return remote->flush_key(win32::JoinPath(location.path));
  }
  std::lock_guard lock(TheRegistry().mutex);
  return location.hive->Flush();
}

// Roots are not table entries, so closing them succeeds with nothing to do. The KeyObject check
// keeps this call from closing other kinds of handle in the same table.
LONG RegCloseKey(HKEY key) {
  if (key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER) {
    return ERROR_SUCCESS;
  }
  auto& table = win32::HandleTable::Instance();
  if (!table.LookupAs<win32::KeyObject>(key) || !table.Close(key)) {
    return ERROR_INVALID_HANDLE;
  }
  return ERROR_SUCCESS;
}
