// Tests that leave the machine's devices as they found them: the nodes
// they plugged in and the keys those left are taken away after each test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "substrate/substrate_testing.h"
#include "win32/registry.h"

// Takes away the nodes tests plug in (the substrate's test driver's,
// Test\loopback, and the bus enumerator's children, Vidurir\qelvcan) with
// the keys they leave, so that the next test finds the machine as new, also
// when tests are repeated in one process.
inline void ForgetTestDevices() {
  for (const std::string& node : substrate_testing::DeviceNodes()) {
    // "<hardware id>\<instance>", the instance ending in "&<serial number>".
    const size_t slash = node.rfind('\\');
    const std::string id = node.substr(0, slash);
    if (slash != std::string::npos && (id == "Test\\loopback" || id == "Vidurir\\qelvcan")) {
      const ULONG serial = std::stoul(node.substr(node.rfind('&') + 1));
      substrate_testing::RemoveDeviceNode(id, serial, true);
    }
  }
  substrate_testing::WaitForIdle();
  for (const char* key : {"SYSTEM\\CurrentControlSet\\Enum\\Test",
                          "SYSTEM\\CurrentControlSet\\Enum\\Vidurir",
                          "HARDWARE\\DEVICEMAP\\SERIALCOMM"}) {
    SHDeleteKeyA(HKEY_LOCAL_MACHINE, key);
  }
}

// A test that leaves the machine as it found it.
class FreshDevices : public ::testing::Test {
 protected:
  void TearDown() override { ForgetTestDevices(); }
};
