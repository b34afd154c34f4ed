// Shared helpers of the substrate tests: interface paths through SetupAPI
// and a fixture with one started test device.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fresh_devices.h"
#include "substrate/substrate_testing.h"
#include "test_driver.h"
#include "win32/device_io.h"
#include "win32/errors.h"
#include "win32/setupapi.h"
#include "win32/sync.h"

// Device paths of the enabled interfaces of a class, as a user-mode caller
// finds them (size query, then detail).
inline std::vector<std::string> InterfacePaths(const GUID& interface_class) {
  // Uses the usual two-call pattern: a detail query with no buffer, which must fail with
  // ERROR_INSUFFICIENT_BUFFER and give the size, then the real query.
  std::vector<std::string> paths;
  HDEVINFO set = SetupDiGetClassDevsA(&interface_class, nullptr, nullptr,
                                      DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  EXPECT_NE(set, INVALID_DEVINFO_HANDLE_VALUE);
  SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = sizeof data;
  for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &interface_class, i, &data); ++i) {
    DWORD size = 0;
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &size, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    std::vector<char> storage(size);
    auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(storage.data());
    // cbSize is the fixed size of the structure, not the size of the storage allocated for the
    // variable-length path.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    EXPECT_TRUE(SetupDiGetDeviceInterfaceDetailA(set, &data, detail, size, nullptr, nullptr));
    // The reported size must be exactly the offset of the path plus its characters plus the
    // terminator.
    EXPECT_EQ(size, offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) +
                        std::strlen(detail->DevicePath) + 1);
    paths.emplace_back(detail->DevicePath);
  }
  // Enumeration stops only because the index runs past the last interface.
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
  SetupDiDestroyDeviceInfoList(set);
  return paths;
}

class TestDeviceFixture : public ::testing::Test {
 protected:
  // Installs the driver, adds root node serial 1, and requires exactly one interface of the test
  // class, whose path every test opens.
  void SetUp() override {
    test_driver::Install();
    ASSERT_EQ(substrate_testing::AddRootDeviceNode(test_driver::kHardwareId, 1), STATUS_SUCCESS);
    const auto paths = InterfacePaths(test_driver::kInterfaceClass);
    ASSERT_EQ(paths.size(), 1u);
    path_ = paths[0];
  }
  void TearDown() override { ForgetTestDevices(); }

  // Opens with share mode 0. The suffix becomes the remaining name the driver logs, so "\256"
  // arrives as "create:\256".
  HANDLE Open(bool overlapped, const std::string& suffix = "") {
    return CreateFileA((path_ + suffix).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                       OPEN_EXISTING, overlapped ? FILE_FLAG_OVERLAPPED : 0, nullptr);
  }

  std::string path_;
};
