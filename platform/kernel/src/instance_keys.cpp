// Device instance keys under HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Enum.
// A node whose key was not written beforehand gets the values a class
// installer leaves for a COM port, with the lowest COM number that no other
// port (sibling instance or SERIALCOMM entry) names; a key written
// beforehand keeps its values.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "machine.h"
#include "text_convert.h"
#include "win32/errors.h"
#include "win32/registry.h"

namespace substrate {
namespace {

constexpr const char* kEnumKey = "SYSTEM\\CurrentControlSet\\Enum\\";
constexpr const char* kPortsClassGuid = "{4D36E978-E325-11CE-BFC1-08002BE10318}";

// The number after "COM" in a port name or a friendly name ending "(COMn)".
void AddComNumber(const char* text, std::set<ULONG>* used) {
  const char* at = std::strstr(text, "COM");
  while (at != nullptr && std::strstr(at + 3, "COM") != nullptr) {
    at = std::strstr(at + 3, "COM");
  }
  if (at != nullptr) {
    used->insert(static_cast<ULONG>(std::strtoul(at + 3, nullptr, 10)));
  }
}

// Collects numbers from the FriendlyName of every instance under the hardware key and from every
// SERIALCOMM value. A key just created has no FriendlyName yet, so it adds nothing.
std::set<ULONG> UsedComNumbers(HKEY hardware_key) {
  std::set<ULONG> used;
  char name[256];
  for (DWORD i = 0; RegEnumKeyA(hardware_key, i, name, sizeof name) == ERROR_SUCCESS; ++i) {
    HKEY instance = nullptr;
    if (RegOpenKeyExA(hardware_key, name, 0, KEY_READ, &instance) != ERROR_SUCCESS) {
      continue;
    }
    char friendly[256] = {};
    // One byte less than the zeroed buffer, so the text stays terminated even when the stored
    // value has no terminator.
    DWORD size = sizeof friendly - 1;
    if (RegQueryValueExA(instance, "FriendlyName", nullptr, nullptr,
                         reinterpret_cast<LPBYTE>(friendly), &size) == ERROR_SUCCESS) {
      AddComNumber(friendly, &used);
    }
    RegCloseKey(instance);
  }
  HKEY serialcomm = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ,
                    &serialcomm) == ERROR_SUCCESS) {
    char value[256];
    char data[256];
    for (DWORD i = 0;; ++i) {
      // Both sizes are reset on each pass because RegEnumValueA overwrites them with the lengths
      // it returned.
      DWORD name_length = sizeof value;
      DWORD size = sizeof data - 1;
      // Cleared on each pass so a shorter value is not followed by the tail of a longer earlier
      // one.
      std::memset(data, 0, sizeof data);
      // Any failure ends the enumeration, ERROR_NO_MORE_ITEMS as well as a value too long for the
      // buffers.
      if (RegEnumValueA(serialcomm, i, value, &name_length, nullptr, nullptr,
                        reinterpret_cast<LPBYTE>(data), &size) != ERROR_SUCCESS) {
        break;
      }
      AddComNumber(data, &used);
    }
    RegCloseKey(serialcomm);
  }
  return used;
}

void SetText(HKEY key, const char* name, const std::string& text) {
  // The size counts the terminating NUL, as REG_SZ data carries it.
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>(text.size() + 1));
}

void SetNumber(HKEY key, const char* name, DWORD number) {
  RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                 sizeof number);
}

void WritePortValues(HKEY hardware_key, HKEY key, const std::string& service, ULONG number) {
  ULONG com = 1;
  const std::set<ULONG> used = UsedComNumbers(hardware_key);
  // Lowest number not in use, counting from 1: with {1, 2, 4} used the port gets COM3.
  while (used.contains(com)) {
    ++com;
  }
  const std::string description =
      service == "qelvcan" ? "Qel Virtual Serial Port(for can)" : "Virtual Serial Port";
  char driver[64];
  // The class GUID, a backslash and the number in at least four digits: number 7 gives "...\0007".
  std::snprintf(driver, sizeof driver, "%s\\%04u", kPortsClassGuid,
                static_cast<unsigned>(number));
  SetText(key, "DeviceDesc", description);
  SetNumber(key, "UINumber", number);
  SetText(key, "ClassGUID", kPortsClassGuid);
  SetText(key, "Class", "Ports");
  SetText(key, "Driver", driver);
  SetText(key, "Mfg", "(Standard port types)");
  SetText(key, "Service", service);
  SetNumber(key, "ConfigFlags", 0);
  // For example "Virtual Serial Port (COM3)"; AddComNumber reads this name back when the next
  // sibling is numbered.
  SetText(key, "FriendlyName", description + " (COM" + std::to_string(com) + ")");
}

}  // namespace

// Creates Enum\hardware_id\instance_name if needed and writes values only when this call created
// the instance key. A key that already existed is left as it is, and failures to create a key end
// the call without a report.
void EnsureInstanceKey(const std::string& hardware_id, const std::string& instance_name,
                       const std::string& service, ULONG number) {
  HKEY hardware_key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, (kEnumKey + hardware_id).c_str(), 0, nullptr,
                      REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &hardware_key,
                      nullptr) != ERROR_SUCCESS) {
    return;
  }
  HKEY key = nullptr;
  DWORD disposition = 0;
  if (RegCreateKeyExA(hardware_key, instance_name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS, nullptr, &key, &disposition) == ERROR_SUCCESS) {
    if (disposition == REG_CREATED_NEW_KEY) {
      // The hardware id is case-folded before the test, so "ROOT\" ids also get only the Service
      // value.
      if (FoldCase(hardware_id).starts_with("root\\")) {
        SetText(key, "Service", service);
      } else {
        WritePortValues(hardware_key, key, service, number);
      }
    }
    RegCloseKey(key);
  }
  RegCloseKey(hardware_key);
}

}  // namespace substrate
