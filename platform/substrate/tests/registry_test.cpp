// The registry as drivers and Plug and Play see it: device map values, and
// the instance keys of new nodes (class installer values, or a key written
// beforehand kept as it was).
#include <gtest/gtest.h>

#include <testing/registry_values.h>

#include <string>

#include "substrate/substrate_testing.h"
#include "substrate/wdm.h"
#include "test_driver.h"
#include "test_machine.h"
#include "win32/errors.h"

namespace {

// Prefix of the test nodes' instance keys; the tests append the instance number as two digits, so
// instance 1 is "…&01" and instance 5 is "…&05".
const std::string kInstanceKey = "SYSTEM\\CurrentControlSet\\Enum\\Test\\loopback\\1&2d6e8a1&0&";

// The REG_SZ value, or "<none>".
std::string Text(const std::string& key_path, const char* name) {
  return lorvik_testing::RegistryText(HKEY_LOCAL_MACHINE, key_path, name).value_or("<none>");
}

class InstanceKeyTest : public FreshDevices {};

}  // namespace

TEST(DriverRegistryTest, DeviceMapValuesAreWrittenAndDeleted) {
  // sizeof counts the terminating zero: 5 characters plus one, 6 units of 2 bytes, so 12 bytes are
  // stored.
  char16_t com[] = u"COM12";
  EXPECT_EQ(RtlWriteRegistryValue(RTL_REGISTRY_DEVICEMAP, u"SERIALCOMM", u"\\Device\\Qelvcan0",
                                  REG_SZ, com, sizeof com),
            STATUS_SUCCESS);
  EXPECT_EQ(Text("HARDWARE\\DEVICEMAP\\SERIALCOMM", "\\Device\\Qelvcan0"), "COM12");
  EXPECT_EQ(RtlDeleteRegistryValue(RTL_REGISTRY_DEVICEMAP, u"SERIALCOMM", u"\\Device\\Qelvcan0"),
            STATUS_SUCCESS);
  EXPECT_EQ(Text("HARDWARE\\DEVICEMAP\\SERIALCOMM", "\\Device\\Qelvcan0"), "<none>");
  // A second delete of the same value fails with STATUS_OBJECT_NAME_NOT_FOUND instead of
  // succeeding again.
  EXPECT_EQ(RtlDeleteRegistryValue(RTL_REGISTRY_DEVICEMAP, u"SERIALCOMM", u"\\Device\\Qelvcan0"),
            STATUS_OBJECT_NAME_NOT_FOUND);
}

TEST_F(InstanceKeyTest, NewNodesGetPortValuesWithFreeComNumbers) {
  test_driver::Install();
  // COM2 is taken in the device map before any node is added, so the free numbers handed out skip
  // it: instance 1 gets COM1 and instance 2 gets COM3.
  char16_t com[] = u"COM2";
  RtlWriteRegistryValue(RTL_REGISTRY_DEVICEMAP, u"SERIALCOMM", u"\\Device\\Serial0", REG_SZ, com,
                        sizeof com);
  ASSERT_EQ(substrate_testing::AddRootDeviceNode(test_driver::kHardwareId, 1), STATUS_SUCCESS);
  ASSERT_EQ(substrate_testing::AddRootDeviceNode(test_driver::kHardwareId, 2), STATUS_SUCCESS);
  EXPECT_EQ(Text(kInstanceKey + "01", "Class"), "Ports");
  EXPECT_EQ(Text(kInstanceKey + "01", "ClassGUID"), "{4D36E978-E325-11CE-BFC1-08002BE10318}");
  EXPECT_EQ(Text(kInstanceKey + "01", "Service"), test_driver::kService);
  // The Driver value is the class GUID, a backslash and a four-digit index; the first node gets
  // 0001.
  EXPECT_EQ(Text(kInstanceKey + "01", "Driver"), "{4D36E978-E325-11CE-BFC1-08002BE10318}\\0001");
  EXPECT_EQ(Text(kInstanceKey + "01", "FriendlyName"), "Virtual Serial Port (COM1)");
  EXPECT_EQ(Text(kInstanceKey + "02", "FriendlyName"), "Virtual Serial Port (COM3)");
}

TEST_F(InstanceKeyTest, KeyWrittenBeforehandKeepsItsValues) {
  test_driver::Install();
  HKEY key = nullptr;
  // The instance key is made, volatile, before its node exists, as a pre-written key.
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, (kInstanceKey + "05").c_str(), 0, nullptr,
                            REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const char name[] = "Qel Virtual Serial Port(for can) (COM9)";
  RegSetValueExA(key, "FriendlyName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name), sizeof name);
  RegCloseKey(key);
  ASSERT_EQ(substrate_testing::AddRootDeviceNode(test_driver::kHardwareId, 5), STATUS_SUCCESS);
  // The pre-written FriendlyName survives adding the node.
  EXPECT_EQ(Text(kInstanceKey + "05", "FriendlyName"), name);
  // No class installer values are added to a key written beforehand, not even those it lacks, such
  // as Class.
  EXPECT_EQ(Text(kInstanceKey + "05", "Class"), "<none>");
}
