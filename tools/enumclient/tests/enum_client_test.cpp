// tindrel against the machine's bus enumerator: the port devices it asks for
// appear as device nodes with their serial numbers, in order, and a refused
// request ends the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "busenum/busenum.h"
#include "common/tindrel_exports.h"
#include "kernel/substrate_testing.h"

namespace {

std::vector<std::string> PortNodes() {
  std::vector<std::string> ports;
  for (const std::string& node : substrate_testing::DeviceNodes()) {
    if (node.rfind("Vidurir\\qelvcan\\", 0) == 0) {
      ports.push_back(node);
    }
  }
  return ports;
}

// The instance names end in "&" and the serial number in two digits.
std::vector<std::string> Serials(const std::vector<std::string>& nodes) {
  std::vector<std::string> serials;
  for (const std::string& node : nodes) {
    serials.push_back(node.substr(node.rfind('&') + 1));
  }
  return serials;
}

TEST(EnumClient, AsksForEachSerialNumberInOrder) {
  substrate_testing::StartMachine();
  Enum_Init(GUID_BUSENUM_INTERFACE_CLASS);
  const DWORD serials[] = {1, 2, 3};
  EXPECT_EQ(Enum_InsDriver(serials, 3), 0);
  EXPECT_EQ(Serials(PortNodes()), (std::vector<std::string>{"01", "02", "03"}));
}

TEST(EnumClient, RefusedRequestStopsTheRun) {
  substrate_testing::StartMachine();
  BusenumRefuseRequest(2);
  Enum_Init(GUID_BUSENUM_INTERFACE_CLASS);
  const DWORD serials[] = {4, 5, 6};
  Enum_InsDriver(serials, 3);
  EXPECT_EQ(Serials(PortNodes()), (std::vector<std::string>{"04"}));
}

TEST(EnumClient, FindsNothingBeforeInitOrWithNoSerials) {
  substrate_testing::StartMachine();
  const DWORD serials[] = {1};
  EXPECT_EQ(Enum_InsDriver(serials, 1), 0);  // all-zero interface class
  Enum_Init(GUID_BUSENUM_INTERFACE_CLASS);
  EXPECT_EQ(Enum_InsDriver(serials, 0), 0);
  EXPECT_TRUE(PortNodes().empty());
}

}  // namespace
