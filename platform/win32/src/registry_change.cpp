// Registry changes: applying them to a tree, and their journal lines.
#include "registry_change.h"

#include <algorithm>

#include "registry_format.h"
#include "win32/errors.h"

namespace win32 {

namespace {

// Applies one RegistryChange to an in-memory key tree, and turns a change into its one-line
// journal record and back. ApplyChange hands each kind to a helper. Each helper returns a Win32
// status and whether the change touched a non-volatile key, and only such changes are appended to
// the journal. ReplayChange uses the same path for journal lines, with one recovery for a value
// whose key is missing. When creating, durable needs both a newly made key and a non-volatile
// final key.
ChangeResult CreateKey(RegistryKey& root, const RegistryChange& change) {
  ChangeResult result;
  RegistryKey* current = &root;
  for (const std::string& part : change.path) {
    current = &current->SubKey(part, change.make_volatile, &result.created);
  }
  result.durable = result.created && !current->is_volatile;
  return result;
}

ChangeResult DeleteKey(RegistryKey& root, const RegistryChange& change) {
  // An empty path names the root itself, which is refused rather than emptied.
  if (change.path.empty()) {
    return {ERROR_ACCESS_DENIED};  // a root cannot be deleted
  }
  // The parent is every element but the last: for {SOFTWARE, Lorvik} it is {SOFTWARE}, and Lorvik
  // is then looked up among its sub_keys.
  const RegistryPath parent_path(change.path.begin(), change.path.end() - 1);
  RegistryKey* parent = FindRegistryKey(root, parent_path);
  if (parent == nullptr) {
    return {ERROR_FILE_NOT_FOUND};
  }
  const auto it = parent->sub_keys.find(change.path.back());
  if (it == parent->sub_keys.end()) {
    return {ERROR_FILE_NOT_FOUND};
  }
  // Without whole_tree only a key with no sub-keys may go; parsed journal deletes always set
  // whole_tree.
  if (!change.whole_tree && !it->second->sub_keys.empty()) {
    return {ERROR_ACCESS_DENIED};
  }
  // Read before the erase, which destroys the entry; deleting a volatile key is not durable, so it
  // is not journaled.
  const bool durable = !it->second->is_volatile;
  parent->sub_keys.erase(it);
  return {ERROR_SUCCESS, false, durable};
}

ChangeResult SetValue(RegistryKey& root, const RegistryChange& change) {
  RegistryKey* target = FindRegistryKey(root, change.path);
  if (target == nullptr) {
    // A missing key is reported, not created; ReplayChange relies on this failure to rebuild the
    // key.
    return {ERROR_KEY_DELETED};
  }
  // An existing value keeps its stored name and takes the new type and data; a new one is
  // appended, so values keep the order they were first set in.
  if (RegistryValue* existing = target->FindValue(change.value.name)) {
    existing->type = change.value.type;
    existing->data = change.value.data;
  } else {
    target->values.push_back(change.value);
  }
  return {ERROR_SUCCESS, false, !target->is_volatile};
}

ChangeResult DeleteValue(RegistryKey& root, const RegistryChange& change) {
  RegistryKey* target = FindRegistryKey(root, change.path);
  if (target == nullptr) {
    return {ERROR_KEY_DELETED};
  }
  // Removes every value whose name matches by SameRegistryName; a count of zero means the value
  // was absent.
  const auto erased = std::erase_if(target->values, [&](const RegistryValue& value) {
    return SameRegistryName(value.name, change.value.name);
  });
  if (erased == 0) {
    return {ERROR_FILE_NOT_FOUND};
  }
  return {ERROR_SUCCESS, false, !target->is_volatile};
}

}  // namespace

ChangeResult ApplyChange(RegistryKey& root, const RegistryChange& change) {
  switch (change.kind) {
    case RegistryChange::Kind::kCreateKey:
      return CreateKey(root, change);
    case RegistryChange::Kind::kDeleteKey:
      return DeleteKey(root, change);
    case RegistryChange::Kind::kSetValue:
      return SetValue(root, change);
    case RegistryChange::Kind::kDeleteValue:
      return DeleteValue(root, change);
  }
  // Reached only for a kind outside the enum.
  return {ERROR_INVALID_PARAMETER};
}

void ReplayChange(RegistryKey& root, const RegistryChange& change) {
  const ChangeResult result = ApplyChange(root, change);
  // Only a failed value write is retried: a default RegistryChange is a non-volatile kCreateKey,
  // which builds the key before the value is applied again; other failures and the retry's result
  // are dropped.
  if (result.status != ERROR_SUCCESS && change.kind == RegistryChange::Kind::kSetValue) {
    RegistryChange create;
    create.path = change.path;
    ApplyChange(root, create);
    ApplyChange(root, change);
  }
}

// A kSetValue of "Name"="text" under {SOFTWARE, Lorvik} becomes =[SOFTWARE\Lorvik]"Name"="text"
// followed by a newline.
std::string FormatChange(const RegistryChange& change) {
  using Kind = RegistryChange::Kind;
  std::string line;
  switch (change.kind) {
    case Kind::kCreateKey:
      line = "+" + FormatKeyPath(change.path);
      break;
    case Kind::kDeleteKey:
      line = "-" + FormatKeyPath(change.path);
      break;
    case Kind::kSetValue:
      line = "=" + FormatKeyPath(change.path);
      FormatValueLine(change.value, line);
      break;
    case Kind::kDeleteValue:
      line = "~" + FormatKeyPath(change.path);
      FormatValueName(change.value.name, line);
      break;
  }
  return line + '\n';
}

std::optional<RegistryChange> ParseChange(std::string_view line) {
  using Kind = RegistryChange::Kind;
  if (line.empty()) {
    return std::nullopt;
  }
  RegistryChange change;
  const char mark = line.front();
  line.remove_prefix(1);
  auto path = ParseKeyPathPrefix(line);
  // A root path is rejected, matching DeleteKey's refusal.
  if (!path || path->empty()) {
    return std::nullopt;
  }
  change.path = std::move(*path);
  if (mark == '+' || mark == '-') {
    change.kind = mark == '+' ? Kind::kCreateKey : Kind::kDeleteKey;
    // A parsed delete always takes the whole subtree, and a key record must end at its bracket;
    // make_volatile stays false since only durable changes reach the journal.
    change.whole_tree = true;
    return line.empty() ? std::optional(std::move(change)) : std::nullopt;
  }
  if (mark == '=') {
    auto value = ParseValueLine(line);
    if (!value) {
      return std::nullopt;
    }
    change.kind = Kind::kSetValue;
    change.value = std::move(*value);
    return change;
  }
  if (mark == '~') {
    // Accepts @, the default value's empty name, or one quoted name with nothing after it.
    auto name = ParseValueNameOnly(line);
    if (!name) {
      return std::nullopt;
    }
    change.kind = Kind::kDeleteValue;
    change.value.name = std::move(*name);
    return change;
  }
  return std::nullopt;
}

}  // namespace win32
