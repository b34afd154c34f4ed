// One change of a registry hive: what each writing call does to the tree,
// and its record in the hive's journal, one line per change:
//
//   +[SOFTWARE\Lorvik]                  creates the key (and its parents)
//   -[SOFTWARE\Lorvik]                  deletes the key with its sub-keys
//   =[SOFTWARE\Lorvik]"Name"="text"     sets a value (as a hive value line)
//   ~[SOFTWARE\Lorvik]"Name"            deletes a value (@: the default)
//
// A change is applied to the tree the same way when a call makes it and
// when a journal is replayed, so both give the same tree.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "registry_tree.h"

namespace win32 {

struct RegistryChange {
  enum class Kind { kCreateKey, kDeleteKey, kSetValue, kDeleteValue };
  Kind kind = Kind::kCreateKey;
  RegistryPath path;           // the key created, deleted or holding the value
  bool make_volatile = false;  // kCreateKey: keys it creates are volatile
  bool whole_tree = false;     // kDeleteKey: a key with sub-keys may go
  RegistryValue value;         // kSetValue: the value; kDeleteValue: its name
};

struct ChangeResult {
  LONG status = 0;
  bool created = false;  // kCreateKey: the key did not exist
  bool durable = false;  // the change touched non-volatile keys
};

ChangeResult ApplyChange(RegistryKey& root, const RegistryChange& change);

// A journal's change as a replay applies it: a value whose key is missing
// (its "+" line unreadable) gets its key, since the value was written there.
void ReplayChange(RegistryKey& root, const RegistryChange& change);

// The journal line of a change, with its line end.
std::string FormatChange(const RegistryChange& change);
// A journal line (without its end); empty when it does not parse.
std::optional<RegistryChange> ParseChange(std::string_view line);

}  // namespace win32
