// The [slcan] section of gateways.ini: on by default, offering the buses of
// the socketcand server under their names; Enabled=0 turns it off, a value
// that does not parse keeps the default with a warning.
#include "slcan_service.h"

#include <socketcand/server_settings.h>

#include <gtest/gtest.h>

#include <fstream>

namespace machine {
namespace {

using slcan::FaceSettings;

FaceSettings Read(const std::string& text, std::vector<std::string>& warnings) {
  const auto file = socketcand::GatewaySettingsFile();
  std::ofstream(file) << text;
  warnings.clear();
  return ReadSlcanSettings(file, warnings);
}

TEST(FaceSettings, OnByDefaultWithTheSocketcandBuses) {
  std::vector<std::string> warnings;
  FaceSettings settings = Read("", warnings);
  EXPECT_TRUE(settings.enabled);
  ASSERT_EQ(settings.buses.size(), 4u);
  EXPECT_EQ(settings.buses[2].name, "can2");

  settings = Read("[socketcand]\nBuses=vbus=1:2\n[slcan]\nEnabled=0\n", warnings);
  EXPECT_FALSE(settings.enabled);
  ASSERT_EQ(settings.buses.size(), 1u);
  EXPECT_EQ(settings.buses[0].name, "vbus");
  EXPECT_EQ(settings.buses[0].devIndex, 1u);
  EXPECT_EQ(settings.buses[0].canIndex, 2u);
  EXPECT_TRUE(warnings.empty());

  settings = Read("[slcan]\nEnabled=yes\n", warnings);
  EXPECT_TRUE(settings.enabled);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "slcan: Enabled=yes ignored");
}

}  // namespace
}  // namespace machine
