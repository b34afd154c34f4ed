// Legacy platform port keys under HKEY_LOCAL_MACHINE: one class key shared by
// every port and one enumeration key per port, each created volatile with its
// values in a fixed order when it does not exist yet.
#include "legacy_ports.h"

#include "vcom.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Shared by every port: each port's Driver value names this key under the Ports class.
constexpr char kClassKey[] = "System\\CurrentControlSet\\Services\\Class\\Ports\\QVCom0";

// One registry value as EnsureKey writes it: its name, its registry type and the raw bytes handed
// to RegSetValueExA.
struct Value {
  const char* name;
  DWORD type;
  std::vector<BYTE> data;
};

Value Text(const char* name, const std::string& text) {
  std::vector<BYTE> data(text.begin(), text.end());
  data.push_back(0);  // stored with its terminating zero
  return {name, REG_SZ, data};
}

// Written only when the class key is created; the binary values are passed as they stand.
std::vector<Value> ClassValues() {
  return {Text("ConfigDialog", "serialui.dll"),
          Text("DevLoader", "*vcomm"),
          Text("DriverDate", "3-30-2005"),
          Text("DriverDesc", "Qel Virtual Serial Port"),
          Text("EnumPropPages", "serialui.dll,EnumPropPages"),
          Text("PortDriver", "qvserial.vxd"),
          {"PortSubClass", REG_BINARY, {0x01}},
          {"DCB", REG_BINARY, {0x1C, 0x00, 0x00, 0x00, 0x80, 0x25, 0x00, 0x00, 0x11, 0x33, 0x00, 0x00, 0x00,
                               0x00, 0x0A, 0x00, 0x0A, 0x00, 0x08, 0x00, 0x00, 0x0B, 0x13, 0x00, 0x00, 0x00}}};
}

// The port's own values; both descriptions and PORTNAME carry the COM number, so com 7 gives
// PORTNAME COM7.
std::vector<Value> PortValues(DWORD com) {
  const std::string description = "Qel Virtual Serial Port (COM" + std::to_string(com) + ")";
  return {{"Capabilities", REG_BINARY, {0x14, 0x00, 0x00, 0x00}},
          Text("Class", "Ports"),
          Text("ClassGUID", "{4d36e978-e325-11ce-bfc1-08002be10318}"),
          {"ConfigFlags", REG_BINARY, {0x04, 0x00, 0x00, 0x00}},
          Text("DeviceDesc", description),
          Text("FRIENDLYNAME", description),
          Text("Driver", "Ports\\QVCom0"),
          {"ForcedConfig", REG_BINARY, {0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00,
                                        0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x01,
                                        0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0xF0, 0xFF, 0x02, 0x00, 0x00,
                                        0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
          Text("Mfg", "QELSYS"),
          Text("PORTNAME", "COM" + std::to_string(com))};
}

// Opens the key, or creates it with its values; whether it exists now.
bool EnsureKey(const std::string& path, const std::vector<Value>& values) {
  HKEY key = nullptr;
  // An existing key is left as it is: its values are neither checked nor rewritten.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
    RegCloseKey(key);
    return true;
  }
  DWORD disposition = 0;
  // Volatile: the key is kept in memory only and is gone after the system restarts.
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                      KEY_ALL_ACCESS, nullptr, &key, &disposition) != ERROR_SUCCESS) {
    return false;
  }
  // The outcome of each value write is not checked; the key counts as present once it was created.
  for (const Value& value : values) {
    RegSetValueExA(key, value.name, 0, value.type, value.data.data(),
                   static_cast<DWORD>(value.data.size()));
  }
  RegCloseKey(key);
  return true;
}

}  // namespace

bool WriteLegacyPortKeys(DWORD com) {
  // Without the class key no port key is written.
  if (!EnsureKey(kClassKey, ClassValues())) {
    return false;
  }
  char portKey[64];
  // At least three digits, so com 7 gives QVCom007 and com 1234 gives QVCom1234; 64 bytes hold the
  // path with the longest DWORD.
  std::snprintf(portKey, sizeof portKey, "Enum\\Root\\ports\\QVCom%03u", static_cast<unsigned>(com));
  return EnsureKey(portKey, PortValues(com));
}

void RunRescan() {
  char path[MAX_PATH + 1] = {};
  // The length excludes the terminating zero; when the call fails it is 0 and the folder stays
  // empty.
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, length);
  folder.erase(folder.find_last_of('/') + 1);  // keeps the separator; empty when there is none
  const std::string program = folder + "rescan.exe";
  ShellExecuteA(nullptr, "open", program.c_str(), nullptr, folder.c_str(), SW_SHOWNORMAL);
}

// Both ports and list are walked as ascending sequences in one merge, so keys are written only for
// COM numbers found in both, once per match.
void CVCom::RegisterLegacyPorts(const DWORD* ports, int count, const DWORD* list, int listCount) {
  if (listCount <= 0) {
    return;
  }
  bool written = false;
  for (int i = 0, j = 0; i < count && j < listCount;) {
    if (ports[i] < list[j]) {
      ++i;
    } else if (ports[i] > list[j]) {
      ++j;
    } else {
      // The write comes first so that every match is still written after an earlier success.
      written = WriteLegacyPortKeys(ports[i]) || written;
      ++i;
      ++j;
    }
  }
  // Rescan runs at most once per call, also when the matched keys already existed.
  if (written) {
    RunRescan();
  }
}
