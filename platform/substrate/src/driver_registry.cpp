// RtlWriteRegistryValue and RtlDeleteRegistryValue on top of the user-mode
// registry: the device map is volatile, like the Windows hardware hive.
#include <string>

#include "substrate/rtl_calls.h"
#include "text_convert.h"
#include "win32/errors.h"
#include "win32/registry.h"

namespace {

// Device-map paths are joined under this key, relative to HKEY_LOCAL_MACHINE, and keys made there
// are created volatile.
constexpr const char* kDeviceMap = "HARDWARE\\DEVICEMAP";
// This is lowercase because the case-folded path is compared with it. For example,
// \Registry\Machine\SOFTWARE\X becomes SOFTWARE\X.
constexpr const char* kMachineRoot = "\\registry\\machine\\";

// The key path under HKEY_LOCAL_MACHINE, and whether it is volatile; empty
// for a root this substrate does not offer.
std::string KeyPath(ULONG relative_to, PCWSTR path, bool* is_volatile) {
  // A null path counts as empty. Under the device map that names HARDWARE\DEVICEMAP itself; as an
  // absolute path it fails the prefix test.
  const std::string text = path == nullptr ? "" : substrate::ToUtf8(path);
  *is_volatile = relative_to == RTL_REGISTRY_DEVICEMAP;
  if (relative_to == RTL_REGISTRY_DEVICEMAP) {
    return text.empty() ? kDeviceMap : std::string(kDeviceMap) + "\\" + text;
  }
  if (relative_to == RTL_REGISTRY_ABSOLUTE &&
      substrate::FoldCase(text).starts_with(kMachineRoot)) {
    // The prefix is cut from the unfolded text, so the remaining key keeps the caller's case.
    return text.substr(std::char_traits<char>::length(kMachineRoot));
  }
  // Any other root, and any absolute path outside \Registry\Machine, ends here, and both callers
  // turn the result into STATUS_INVALID_PARAMETER.
  return {};
}

// Only not-found is told apart; every other registry error becomes STATUS_UNSUCCESSFUL.
NTSTATUS StatusFromError(LONG error) {
  if (error == ERROR_SUCCESS) {
    return STATUS_SUCCESS;
  }
  return error == ERROR_FILE_NOT_FOUND ? STATUS_OBJECT_NAME_NOT_FOUND : STATUS_UNSUCCESSFUL;
}

}  // namespace

extern "C" NTSTATUS RtlWriteRegistryValue(ULONG relative_to, PCWSTR path, PCWSTR value_name,
                                          ULONG type, PVOID data, ULONG length) {
  bool is_volatile = false;
  const std::string key_path = KeyPath(relative_to, path, &is_volatile);
  // Null data is accepted only with a length of zero.
  if (key_path.empty() || (data == nullptr && length > 0)) {
    return STATUS_INVALID_PARAMETER;
  }
  HKEY key = nullptr;
  LONG error = RegCreateKeyExA(HKEY_LOCAL_MACHINE, key_path.c_str(), 0, nullptr,
                               is_volatile ? REG_OPTION_VOLATILE : REG_OPTION_NON_VOLATILE,
                               KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (error != ERROR_SUCCESS) {
    return StatusFromError(error);
  }
  const std::string name = value_name == nullptr ? "" : substrate::ToUtf8(value_name);
  // Length counts bytes, so an odd last byte is dropped. Without a zero the whole length is used.
  // For example, L"COM3" with its zero at length 10 gives 5 units, which are cut to 4 and stored
  // as "COM3" plus a narrow zero.
  if (type == REG_SZ) {
    // UTF-16 as drivers pass it (up to the first zero) becomes narrow text.
    std::u16string_view text(static_cast<const char16_t*>(data), length / sizeof(WCHAR));
    text = text.substr(0, text.find(u'\0'));
    const std::string narrow = substrate::ToUtf8(text);
    error = RegSetValueExA(key, name.c_str(), 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(narrow.c_str()),
                           static_cast<DWORD>(narrow.size() + 1));
  } else {
    // Other types pass through byte for byte with the caller's type code.
    error = RegSetValueExA(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), length);
  }
  // The key is closed whether the set failed or not, before the status is mapped.
  RegCloseKey(key);
  return StatusFromError(error);
}

// The key is opened, not created, so a missing key fails through StatusFromError instead of being
// made.
extern "C" NTSTATUS RtlDeleteRegistryValue(ULONG relative_to, PCWSTR path, PCWSTR value_name) {
  bool is_volatile = false;
  const std::string key_path = KeyPath(relative_to, path, &is_volatile);
  if (key_path.empty()) {
    return STATUS_INVALID_PARAMETER;
  }
  HKEY key = nullptr;
  LONG error = RegOpenKeyExA(HKEY_LOCAL_MACHINE, key_path.c_str(), 0, KEY_ALL_ACCESS, &key);
  if (error != ERROR_SUCCESS) {
    return StatusFromError(error);
  }
  // A null value name becomes the empty name, which the narrow registry calls take as the key's
  // default value.
  const std::string name = value_name == nullptr ? "" : substrate::ToUtf8(value_name);
  error = RegDeleteValueA(key, name.c_str());
  RegCloseKey(key);
  return StatusFromError(error);
}
