// PreRegisterPortInstances: the device instance keys of the port devices
// about to be asked for, written while the Enum key is open to everyone.
#include <win32/registry.h>

#include <cstdio>
#include <string>

#include <share/control_ini.h>

#include "install/install_ports.h"
#include "install/install_xp.h"
#include "install/registry.h"

namespace name_install {

namespace {

constexpr char kInstancesKey[] = "SYSTEM\\CurrentControlSet\\Enum\\Vidurir\\qelvcan";
constexpr char kDeviceDesc[] = "Qel Virtual Serial Port(for can)";
constexpr char kPortsClassGuid[] = "{4D36E978-E325-11CE-BFC1-08002BE10318}";

// The existing instances: the common prefix of their names (up to and
// including the last "&") and the number after the highest one.
struct Instances {
  std::string prefix;
  long long next = 0;
};

Instances ScanInstances(CRegistry& instances) {
  Instances found;
  std::string name;
  while (instances.NextSubKey(name, 100)) {
    const std::size_t amp = name.rfind('&');
    const std::string prefix = amp == std::string::npos ? std::string() : name.substr(0, amp + 1);
    if (found.prefix.find(prefix) == std::string::npos) {
      found.prefix = prefix;
      found.next = 0;
    }
    const long long number =
        name_share::AtoI(amp == std::string::npos ? name : name.substr(amp + 1));
    if (number >= found.next) {
      found.next = number + 1;
    }
  }
  return found;
}

std::string InstanceName(const std::string& prefix, long long number) {
  char text[24];
  std::snprintf(text, sizeof text, "%02lld", number);
  return prefix + text;
}

std::string InstancePath(const std::string& instance) {
  return std::string(kInstancesKey) + "\\" + instance;
}

void WriteInstance(const std::string& path, DWORD number, const std::string& driver,
                   long long com) {
  CRegistry key(HKEY_LOCAL_MACHINE);
  if (!key.Create(path.c_str())) {
    return;
  }
  char friendly[96];
  std::snprintf(friendly, sizeof friendly, "%s (COM%lld)", kDeviceDesc, com);
  key.WriteString("DeviceDesc", kDeviceDesc);
  key.WriteDword("Capabilities", 0x86);
  key.WriteDword("UINumber", number);
  key.WriteString("ClassGUID", kPortsClassGuid);
  key.WriteString("Class", "Ports");
  key.WriteString("Driver", driver);
  key.WriteString("Mfg", "(Standard port types)");
  key.WriteString("Service", "qelvcan");
  key.WriteDword("ConfigFlags", 0);
  key.WriteString("FriendlyName", friendly);
}

BOOL WriteMissingInstances(DWORD target) {
  Instances found;
  {
    CRegistry instances(HKEY_LOCAL_MACHINE);
    if (!instances.Open(kInstancesKey)) {
      return FALSE;
    }
    found = ScanInstances(instances);
  }
  if (found.prefix.empty()) {
    return FALSE;
  }
  std::string friendly;
  std::string driver;
  {
    CRegistry last(HKEY_LOCAL_MACHINE);
    if (last.Open(InstancePath(InstanceName(found.prefix, found.next - 1)).c_str())) {
      last.ReadString("FriendlyName", friendly);
      last.ReadString("Driver", driver);
    }
  }
  // A friendly name without "COM" continues from 0.
  const std::size_t com = friendly.find("COM");
  long long number = com == std::string::npos ? 0 : name_share::AtoI(friendly.substr(com + 3));
  if (static_cast<long long>(target) < found.next) {
    return FALSE;
  }
  for (long long instance = found.next; instance <= target; ++instance) {
    WriteInstance(InstancePath(InstanceName(found.prefix, instance)),
                  static_cast<DWORD>(instance), driver, ++number);
  }
  return TRUE;
}

}  // namespace

BOOL PreRegisterPortInstances(CInstallEnv& env, DWORD target) {
  CInstallXp installer(env.global);
  const CEnumAccessGrant grant(installer, kEnumObjectName);
  if (!grant.Granted()) {
    return FALSE;
  }
  // The grant puts the saved rights back on every way out, exceptions included.
  return WriteMissingInstances(target);
}

}  // namespace name_install
