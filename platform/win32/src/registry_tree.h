// The in-memory tree of one registry hive: keys with sub-keys sorted without
// regard to case, and values kept in the order first written.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "win32/types.h"

namespace win32 {

// Orders names as the registry compares them: ASCII letters without case.
struct RegistryNameLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

bool SameRegistryName(std::string_view a, std::string_view b);

struct RegistryValue {
  std::string name;  // empty: the key's default value
  DWORD type = 0;
  std::vector<BYTE> data;
};

struct RegistryKey {
  std::string name;
  bool is_volatile = false;
  std::vector<RegistryValue> values;
  std::map<std::string, std::unique_ptr<RegistryKey>, RegistryNameLess> sub_keys;

  RegistryValue* FindValue(std::string_view value_name);
  RegistryKey* FindSubKey(std::string_view key_name);
  // The sub-key, created with the given volatility when missing.
  RegistryKey& SubKey(std::string_view key_name, bool make_volatile, bool* created);
};

// Key path components: a backslash-separated path without empty parts.
using RegistryPath = std::vector<std::string>;
RegistryPath SplitRegistryPath(std::string_view path);

// The key at `path` below `root`, or null.
RegistryKey* FindRegistryKey(RegistryKey& root, const RegistryPath& path);

// Moves every volatile sub-tree of `from` into `to` at the same path,
// creating missing (non-volatile) keys on the way; used when a hive is
// reloaded from disk, which only holds non-volatile keys.
void GraftVolatileKeys(RegistryKey& from, RegistryKey& to);

}  // namespace win32
