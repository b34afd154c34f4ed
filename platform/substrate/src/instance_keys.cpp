// Device instance keys under HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Enum.
// A node whose key was not written beforehand gets the values a class
// installer leaves for a COM port, with the lowest COM number that no other
// port (sibling instance or SERIALCOMM entry) names; a key written
// beforehand keeps its values.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "machine.h"
#include "text_convert.h"
#include "win32/errors.h"
#include "win32/registry.h"
#include "win32/registry_scan.h"

namespace substrate {
namespace {

constexpr const char* kEnumKey = "SYSTEM\\CurrentControlSet\\Enum\\";
constexpr const char* kPortsClassGuid = "{4D36E978-E325-11CE-BFC1-08002BE10318}";

// Values longer than a COM port name's reader takes are not names of ports.
constexpr std::size_t kLongestName = 255;

// The number after the last "COM" in a port name or a friendly name ending
// "(COMn)", if any.
void AddComNumber(std::string_view data, std::vector<ULONG>* used) {
  if (data.size() > kLongestName) {
    return;
  }
  char text[kLongestName + 1] = {};
  data.copy(text, data.size());
  const char* at = std::strstr(text, "COM");
  while (at != nullptr && std::strstr(at + 3, "COM") != nullptr) {
    at = std::strstr(at + 3, "COM");
  }
  if (at != nullptr) {
    used->push_back(static_cast<ULONG>(std::strtoul(at + 3, nullptr, 10)));
  }
}

// The COM numbers that sibling instances and SERIALCOMM entries name, each
// source read in one call: a node is added for every port, so reading key
// by key would cost the square of the number of ports.
std::vector<ULONG> UsedComNumbers(HKEY hardware_key) {
  std::vector<ULONG> used;
  win32::ReadValueOfSubKeys(hardware_key, "FriendlyName",
                            [&](std::string_view data) { AddComNumber(data, &used); });
  HKEY serialcomm = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ,
                    &serialcomm) == ERROR_SUCCESS) {
    bool stopped = false;  // a value too long for the reader ends the list
    win32::ReadValuesOfKey(serialcomm, [&](std::string_view name, std::string_view data) {
      stopped = stopped || name.size() > kLongestName || data.size() > kLongestName;
      if (!stopped) {
        AddComNumber(data, &used);
      }
    });
    RegCloseKey(serialcomm);
  }
  return used;
}

// The lowest number from 1 up that `used` does not hold.
ULONG LowestFreeComNumber(const std::vector<ULONG>& used) {
  std::vector<bool> taken(used.size() + 2);
  for (ULONG number : used) {
    if (number < taken.size()) {
      taken[number] = true;
    }
  }
  ULONG com = 1;
  while (taken[com]) {
    ++com;
  }
  return com;
}

void SetText(HKEY key, const char* name, const std::string& text) {
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>(text.size() + 1));
}

void SetNumber(HKEY key, const char* name, DWORD number) {
  RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                 sizeof number);
}

void WritePortValues(HKEY hardware_key, HKEY key, const std::string& service, ULONG number) {
  const ULONG com = LowestFreeComNumber(UsedComNumbers(hardware_key));
  const std::string description =
      service == "qelvcan" ? "Qel Virtual Serial Port(for can)" : "Virtual Serial Port";
  char driver[64];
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
  SetText(key, "FriendlyName", description + " (COM" + std::to_string(com) + ")");
}

}  // namespace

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
