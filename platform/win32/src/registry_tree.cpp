// Registry tree operations.
#include "registry_tree.h"

#include <algorithm>

namespace win32 {

namespace {

// ASCII letters only, without the locale.
int Lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// A depth-first search that stops at the first volatile key below `key`.
bool HoldsVolatileKeys(const RegistryKey& key) {
  return std::ranges::any_of(key.sub_keys, [](const auto& entry) {
    return entry.second->is_volatile || HoldsVolatileKeys(*entry.second);
  });
}

}  // namespace

// Compares without case and only for ASCII letters, so "Key" and "KEY" are equal and the map holds
// just one of them.
bool RegistryNameLess::operator()(std::string_view a, std::string_view b) const {
  return std::ranges::lexicographical_compare(a, b, [](unsigned char x, unsigned char y) {
    return Lower(x) < Lower(y);
  });
}

// From the end: the value names of one key often differ only in a number
// after a long common start ("\Device\Qelvcan17"), and a key can hold
// thousands of them.
bool SameRegistryName(std::string_view a, std::string_view b) {
  // Unequal lengths are refused before any character is compared.
  return a.size() == b.size() &&
         std::equal(a.rbegin(), a.rend(), b.rbegin(), [](unsigned char x, unsigned char y) {
           return Lower(x) == Lower(y);
         });
}

RegistryValue* RegistryKey::FindValue(std::string_view value_name) {
  // A linear scan over the values, which stay in the order first written; the first name that
  // matches wins.
  auto it = std::ranges::find_if(
      values, [&](const RegistryValue& value) { return SameRegistryName(value.name, value_name); });
  return it == values.end() ? nullptr : &*it;
}

RegistryKey* RegistryKey::FindSubKey(std::string_view key_name) {
  // The transparent comparator lets a string_view be looked up without building a string.
  auto it = sub_keys.find(key_name);
  return it == sub_keys.end() ? nullptr : it->second.get();
}

RegistryKey& RegistryKey::SubKey(std::string_view key_name, bool make_volatile, bool* created) {
  // `created` must not be null, since both branches write to it.
  if (RegistryKey* existing = FindSubKey(key_name)) {
    *created = false;
    return *existing;
  }
  auto key = std::make_unique<RegistryKey>();
  key->name = key_name;
  // A child of a volatile key is always volatile.
  key->is_volatile = make_volatile || is_volatile;
  *created = true;
  // The map key is a copy of the name; the emplace cannot meet an existing key, since FindSubKey
  // found none.
  return *sub_keys.emplace(key->name, std::move(key)).first->second;
}

RegistryPath SplitRegistryPath(std::string_view path) {
  RegistryPath parts;
  // For example, "\A\\B\" becomes ["A", "B"].
  while (!path.empty()) {
    const std::size_t slash = path.find('\\');
    const std::string_view part = path.substr(0, slash);
    if (!part.empty()) {
      parts.emplace_back(part);
    }
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
  }
  return parts;
}

RegistryKey* FindRegistryKey(RegistryKey& root, const RegistryPath& path) {
  RegistryKey* key = &root;
  for (const std::string& part : path) {
    key = key->FindSubKey(part);
    if (key == nullptr) {
      return nullptr;
    }
  }
  return key;
}

void GraftVolatileKeys(RegistryKey& from, RegistryKey& to) {
  // Each volatile child is moved out, which leaves a null pointer in `from`; `from` is only fit to
  // be destroyed afterwards.
  for (auto& [name, child] : from.sub_keys) {
    if (child->is_volatile) {
      // A same-named key in `to`, matched without case, is replaced by the volatile one.
      to.sub_keys.erase(name);
      to.sub_keys.emplace(child->name, std::move(child));
      continue;
    }
    if (!HoldsVolatileKeys(*child)) {
      continue;  // a key deleted on disk stays deleted
    }
    bool created = false;
    // Recursing through a non-volatile key creates it in `to` when it is missing; it becomes
    // volatile only if its parent in `to` is volatile.
    GraftVolatileKeys(*child, to.SubKey(child->name, false, &created));
  }
}

}  // namespace win32
