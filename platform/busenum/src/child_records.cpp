// Child records under the bus enumerator's service key: one value per
// child, named by its serial number, holding its hardware identifier.
#include "child_records.h"

#include <cstdlib>
#include <cstring>

#include "win32/errors.h"
#include "win32/registry.h"

namespace busenum {
namespace {

// Relative to HKEY_LOCAL_MACHINE; each value under it is one child.
constexpr const char* kChildrenKey = "SYSTEM\\CurrentControlSet\\Services\\busenum\\Children";

// With create set, the key is made when missing, for noting. Otherwise it is only opened, so
// forgetting or listing never makes it. It returns nullptr on any error, and the caller closes the
// key.
HKEY OpenChildren(bool create) {
  HKEY key = nullptr;
  const LONG error =
      create ? RegCreateKeyExA(HKEY_LOCAL_MACHINE, kChildrenKey, 0, nullptr,
                               REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr)
             : RegOpenKeyExA(HKEY_LOCAL_MACHINE, kChildrenKey, 0, KEY_ALL_ACCESS, &key);
  return error == ERROR_SUCCESS ? key : nullptr;
}

}  // namespace

void NoteChild(ULONG serial_number, const std::u16string& hardware_id) {
  std::string narrow;
  for (char16_t c : hardware_id) {
    // A zero or non-ASCII character anywhere drops the whole record. For example, an id holding
    // 0xE9 writes nothing, so that child is not remade after a restart.
    if (c == 0 || c >= 0x80) {
      return;
    }
    narrow += static_cast<char>(c);
  }
  if (HKEY key = OpenChildren(true)) {
    // The value name is the decimal serial (serial 5 gives "5"). The size counts the ending zero
    // byte.
    RegSetValueExA(key, std::to_string(serial_number).c_str(), 0, REG_SZ,
                   reinterpret_cast<const BYTE*>(narrow.c_str()),
                   static_cast<DWORD>(narrow.size() + 1));
    RegCloseKey(key);
  }
}

void ForgetChild(ULONG serial_number) {
  // Without the key there is nothing to forget, and nothing is created.
  if (HKEY key = OpenChildren(false)) {
    RegDeleteValueA(key, std::to_string(serial_number).c_str());
    RegCloseKey(key);
  }
}

std::vector<std::pair<ULONG, std::u16string>> NotedChildren() {
  std::vector<std::pair<ULONG, std::u16string>> children;
  HKEY key = OpenChildren(false);
  if (key == nullptr) {
    return children;
  }
  // Enumeration stops at the first RegEnumValueA failure, whether at the end of the values or on
  // an error.
  for (DWORD index = 0;; ++index) {
    char name[32];
    char id[256] = {};
    DWORD name_length = sizeof name;
    // One byte less than the buffer, which starts zeroed, so id stays zero-ended even when the
    // value fills it.
    DWORD size = sizeof id - 1;
    DWORD type = 0;
    if (RegEnumValueA(key, index, name, &name_length, nullptr, &type,
                      reinterpret_cast<BYTE*>(id), &size) != ERROR_SUCCESS) {
      break;
    }
    char* end = nullptr;
    const unsigned long serial = std::strtoul(name, &end, 10);
    // Skips values that are not strings, names that are not wholly decimal (e.g. "7a"), and empty
    // ids.
    if (type != REG_SZ || end == name || *end != '\0' || id[0] == '\0') {
      continue;  // not a record this driver wrote
    }
    // Each ASCII byte widens to one UTF-16 character.
    children.emplace_back(static_cast<ULONG>(serial), std::u16string(id, id + std::strlen(id)));
  }
  RegCloseKey(key);
  return children;
}

}  // namespace busenum
