// The manager core's tests: a fresh machine (the end-to-end fixture: the
// real bridge, bus enumerator and driver) with the scripted window layer,
// and the installation's waits recorded and cut short.
#pragma once

#include <testing/e2e_machine.h>
#include <testing/registry_values.h>

#include <install/install_ports.h>
#include <substrate/substrate_testing.h>
#include <scripted_window_layer.h>

#include <mutex>
#include <string>
#include <vector>

namespace core_testing {

class CoreMachine : public e2e::Machine {
 protected:
  // The install environment's wait hook records each requested wait and sleeps only 1 ms, so
  // installation waits end quickly while their lengths stay checkable through Waits. The
  // driver-install text is put in the layer's table so lookups by its id find it.
  CoreMachine() : global(layer), env(global, [this](DWORD ms) { RecordWait(ms); }) {
    layer.strings[name_install::kIdsInstallingDriver] = "正在安装驱动，请稍候...";
  }

  void RecordWait(DWORD ms) {
    {
      std::lock_guard lock(waitMutex);
      waits.push_back(ms);
    }
    Sleep(1);
  }
  // Returns a copy taken under the mutex, so a test can read it while waits are still being
  // recorded.
  std::vector<DWORD> Waits() {
    std::lock_guard lock(waitMutex);
    return waits;
  }

  static std::string InstancePath(const std::string& number) {
    for (const std::string& node : substrate_testing::DeviceNodes()) {
      if (node.starts_with("Vidurir\\qelvcan\\") && node.ends_with("&" + number)) {
        return "SYSTEM\\CurrentControlSet\\Enum\\" + node;
      }
    }
    return {};
  }

  static std::string ReadText(const std::string& path, const char* name) {
    if (!lorvik_testing::RegistryKeyExists(HKEY_LOCAL_MACHINE, path)) return "<no key>";
    return lorvik_testing::RegistryText(HKEY_LOCAL_MACHINE, path, name).value_or("<none>");
  }

  static DWORD ReadNumber(const std::string& path, const char* name) {
    return lorvik_testing::RegistryNumber(HKEY_LOCAL_MACHINE, path, name).value_or(0xFFFFFFFF);
  }

  testing_layer::ScriptedWindowLayer layer;
  // Declared after layer and before env, because the constructor builds each one from the one
  // before it.
  testing_layer::Global global;
  name_install::CInstallEnv env;
  std::mutex waitMutex;
  std::vector<DWORD> waits;
};

}  // namespace core_testing
