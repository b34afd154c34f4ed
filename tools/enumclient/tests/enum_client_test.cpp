// tindrel against the machine's bus enumerator: the port devices it asks for
// appear as device nodes with their serial numbers, in order, and a refused
// request ends the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "busenum/busenum.h"
#include "common/tindrel_exports.h"
#include "device_api_faults.h"
#include "fresh_devices.h"
#include "substrate/substrate_testing.h"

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

class EnumClient : public FreshDevices {};

// The instance names end in "&" and the serial number in two digits.
std::vector<std::string> Serials(const std::vector<std::string>& nodes) {
  std::vector<std::string> serials;
  for (const std::string& node : nodes) {
    serials.push_back(node.substr(node.rfind('&') + 1));
  }
  return serials;
}

TEST_F(EnumClient, AsksForEachSerialNumberInOrder) {
  substrate_testing::StartMachine();
  Enum_Init(GUID_BUSENUM_INTERFACE_CLASS);
  const DWORD serials[] = {1, 2, 3};
  EXPECT_EQ(Enum_InsDriver(serials, 3), 0);
  EXPECT_EQ(Serials(PortNodes()), (std::vector<std::string>{"01", "02", "03"}));
}

TEST_F(EnumClient, RefusedRequestStopsTheRun) {
  substrate_testing::StartMachine();
  BusenumRefuseRequest(2);
  Enum_Init(GUID_BUSENUM_INTERFACE_CLASS);
  const DWORD serials[] = {4, 5, 6};
  Enum_InsDriver(serials, 3);
  EXPECT_EQ(Serials(PortNodes()), (std::vector<std::string>{"04"}));
}

TEST_F(EnumClient, FindsNothingBeforeInitOrWithNoSerials) {
  substrate_testing::StartMachine();
  Enum_Init(GUID{});  // as before the first Enum_Init (an earlier run set it)
  const DWORD serials[] = {1};
  EXPECT_EQ(Enum_InsDriver(serials, 1), 0);  // all-zero interface class
  Enum_Init(GUID_BUSENUM_INTERFACE_CLASS);
  EXPECT_EQ(Enum_InsDriver(serials, 0), 0);
  EXPECT_TRUE(PortNodes().empty());
}

// The bus device's interface detail or its open failing: nothing is sent.
// A size query that reports 0 bytes still gets a buffer that holds the
// record's header, which the client writes before the call.
TEST_F(EnumClient, FailedDetailOrOpenSendsNothing) {
  namespace faults = device_api_faults;
  substrate_testing::StartMachine();
  Enum_Init(GUID_BUSENUM_INTERFACE_CLASS);
  const DWORD serials[] = {7};
  for (auto fault : {faults::DetailFault::kSizeUnknown, faults::DetailFault::kFails}) {
    faults::SetDetailFault(fault);
    EXPECT_EQ(Enum_InsDriver(serials, 1), 0);
    EXPECT_GE(faults::SmallestDetailBuffer(), sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A));
  }
  faults::SetDetailFault(faults::DetailFault::kNone);
  faults::FailOpens(true);
  EXPECT_EQ(Enum_InsDriver(serials, 1), 0);
  faults::FailOpens(false);
  EXPECT_TRUE(PortNodes().empty());
  EXPECT_EQ(Enum_InsDriver(serials, 1), 0);
  EXPECT_EQ(Serials(PortNodes()), std::vector<std::string>{"07"});
}

}  // namespace
