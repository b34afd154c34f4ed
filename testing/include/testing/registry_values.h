// Registry values as tests read them back: the text of a string value or a
// DWORD, nothing when the key or the value is missing (or of another type).
#pragma once

#include <win32/errors.h>
#include <win32/registry.h>

#include <optional>
#include <string>

namespace lorvik_testing {

// The text of string value `name` of the open key (REG_SZ),
// without its terminating zeros.
inline std::optional<std::string> RegistryText(HKEY key, const std::string& name) {
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      type != REG_SZ) {
    return std::nullopt;
  }
  std::string text(size, '\0');
  if (RegQueryValueExA(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(text.data()),
                       &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  text.resize(size);
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

inline std::optional<std::string> RegistryText(HKEY root, const std::string& path,
                                               const std::string& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
  std::optional<std::string> text = RegistryText(key, name);
  RegCloseKey(key);
  return text;
}

inline std::optional<DWORD> RegistryNumber(HKEY root, const std::string& path,
                                           const std::string& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
  DWORD type = 0;
  DWORD value = 0;
  DWORD size = sizeof value;
  const LONG error = RegQueryValueExA(key, name.c_str(), nullptr, &type,
                                      reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  if (error != ERROR_SUCCESS || type != REG_DWORD) return std::nullopt;
  return value;
}

inline bool RegistryKeyExists(HKEY root, const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

}  // namespace lorvik_testing
