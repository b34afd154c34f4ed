// gateways.ini: defaults, the [rfc2217] keys, refused values.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "gateway/gateway_settings.h"

namespace gateway {
namespace {

// Writes the settings file into the directory named by the LORVIK_MACHINE_DIR environment
// variable, replacing what an earlier test wrote there, so each test that loads it must write it
// first.
std::filesystem::path Write(const std::string& text) {
  const auto path = std::filesystem::path(std::getenv("LORVIK_MACHINE_DIR")) / kGatewaySettingsFile;
  std::ofstream(path) << text;
  return path;
}

TEST(GatewaySettings, MissingFileGivesLoopbackAndPortsFromTheBase) {
  const GatewaySettings settings = LoadGatewaySettings("/nonexistent/gateways.ini");
  EXPECT_TRUE(settings.warnings.empty());
  EXPECT_EQ(settings.rfc2217.address, "127.0.0.1");
  // With nothing configured the port is the base plus the COM number: 22000 + 5 = 22005 and 22000
  // + 2048 = 24048.
  EXPECT_EQ(settings.rfc2217.PortFor(5), 22005);
  EXPECT_EQ(settings.rfc2217.PortFor(2048), 24048);
  EXPECT_TRUE(settings.rfc2217.free_port_if_taken);
}

// Keys of other sections raise no warning, and key names are matched without regard to case.
TEST(GatewaySettings, KeysOfItsSectionAreReadAndOthersLeftToTheirOwners) {
  const GatewaySettings settings = LoadGatewaySettings(Write(
      "[socketcand]\nport=29536\n[rfc2217]\nAddress=::\nPortBase=64000\nCOM5=2217\nCOM6=0\n"
      "FreePortIfTaken=0\n"));
  EXPECT_TRUE(settings.warnings.empty());
  EXPECT_FALSE(settings.rfc2217.free_port_if_taken);
  EXPECT_EQ(settings.rfc2217.address, "::");
  EXPECT_EQ(settings.rfc2217.PortFor(5), 2217);
  // A COM key of 0 turns that port's gateway off, whatever the base says.
  EXPECT_EQ(settings.rfc2217.PortFor(6), std::nullopt);
  EXPECT_EQ(settings.rfc2217.PortFor(7), 64007);
  EXPECT_EQ(settings.rfc2217.PortFor(2000), std::nullopt);  // past 65535
}

TEST(GatewaySettings, BadValuesAreRefusedWithAWarning) {
  const GatewaySettings settings = LoadGatewaySettings(
      Write("[rfc2217]\nAddress=localhost\nPortBase=70000\nCOMx=1\nCOM3=99999\nEnabled=1\n"));
  // One warning each for Address=localhost, PortBase=70000, COMx=1 and COM3=99999; Enabled=1 is
  // accepted.
  EXPECT_EQ(settings.warnings.size(), 4u);
  EXPECT_EQ(settings.rfc2217.address, "127.0.0.1");
  // The refused base and refused COM3 entry leave the default base, so COM3 gets 22000 + 3.
  EXPECT_EQ(settings.rfc2217.PortFor(3), 22003);
  const GatewaySettings off = LoadGatewaySettings(Write("[rfc2217]\nEnabled=0\n"));
  // Enabled=0 turns off every port.
  EXPECT_EQ(off.rfc2217.PortFor(3), std::nullopt);
}

}  // namespace
}  // namespace gateway
