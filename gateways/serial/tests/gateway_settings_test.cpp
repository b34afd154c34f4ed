// gateways.ini: defaults, the [serial] and [rfc2217] keys, refused values.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "serial/gateway_settings.h"

namespace serial {
namespace {

// Writes the text as the settings file in the directory named by LORVIK_MACHINE_DIR, replacing any
// earlier file, and returns its path.
std::filesystem::path Write(const std::string& text) {
  const auto path = std::filesystem::path(std::getenv("LORVIK_MACHINE_DIR")) / kGatewaySettingsFile;
  std::ofstream(path) << text;
  return path;
}

// With no file, each COM port maps to 22000 plus its number: COM5 to 22005 and COM2048 to 24048.
TEST(GatewaySettings, MissingFileGivesLoopbackAndPortsFromTheBase) {
  const GatewaySettings settings = LoadGatewaySettings("/nonexistent/gateways.ini");
  EXPECT_TRUE(settings.warnings.empty());
  EXPECT_EQ(settings.rfc2217.address, "127.0.0.1");
  EXPECT_EQ(settings.rfc2217.PortFor(5), 22005);
  EXPECT_EQ(settings.rfc2217.PortFor(2048), 24048);
  EXPECT_TRUE(settings.rfc2217.free_port_if_taken);
  EXPECT_EQ(settings.closing_wait, std::chrono::seconds(30));
}

// Values from 0 to 3600 seconds are kept; 3601, a negative number or a word falls back to 30
// seconds with a warning.
TEST(GatewaySettings, TheClosingWaitIsReadFromTheSerialSection) {
  const struct {
    const char* text;
    int seconds;
    bool warned;
  } cases[] = {{"2", 2, false}, {"0", 0, false}, {"3600", 3600, false},
               {"3601", 30, true}, {"-1", 30, true}, {"soon", 30, true}};
  for (const auto& c : cases) {
    const GatewaySettings settings =
        LoadGatewaySettings(Write("[serial]\nClosingWaitSeconds=" + std::string(c.text) + "\n"));
    EXPECT_EQ(settings.closing_wait, std::chrono::seconds(c.seconds)) << c.text;
    EXPECT_EQ(!settings.warnings.empty(), c.warned) << c.text;
  }
}

// Only [rfc2217] keys count, so the socketcand port causes no warning; COM6=0 turns that port off,
// COM7 takes 64000 plus 7, and COM2000 would give 66000, past 65535, so it gets none.
TEST(GatewaySettings, KeysOfItsSectionAreReadAndOthersLeftToTheirOwners) {
  const GatewaySettings settings = LoadGatewaySettings(Write(
      "[socketcand]\nport=29536\n[rfc2217]\nAddress=::1\nPortBase=64000\nCOM5=2217\nCOM6=0\n"
      "FreePortIfTaken=0\n"));
  EXPECT_TRUE(settings.warnings.empty());
  EXPECT_FALSE(settings.rfc2217.free_port_if_taken);
  EXPECT_EQ(settings.rfc2217.address, "::1");
  EXPECT_EQ(settings.rfc2217.PortFor(5), 2217);
  EXPECT_EQ(settings.rfc2217.PortFor(6), std::nullopt);
  EXPECT_EQ(settings.rfc2217.PortFor(7), 64007);
  EXPECT_EQ(settings.rfc2217.PortFor(2000), std::nullopt);  // past 65535
}

// Every start of servers open to the network is logged, with who may connect.
TEST(GatewaySettings, AnAddressOffLoopbackIsWarnedWithItsAllowList) {
  struct Case {
    const char* text;
    const char* warning;
  };
  // Each expected text is looked for in the last warning, which names the allow list or says that
  // the list failed to parse.
  const Case cases[] = {
      {"Address=::", "listens on ::, open to the network: other computers may connect (from any "
                     "address)"},
      {"Address=0.0.0.0\nAllowedClients=192.168.1.0/24", "(from 192.168.1.0/24)"},
      {"Address=0.0.0.0\nAllowedClients=192.168.1.0/99", "(from no address: AllowedClients "
                                                          "192.168.1.0/99 does not parse)"},
  };
  for (const Case& c : cases) {
    const GatewaySettings settings = LoadGatewaySettings(Write("[rfc2217]\n" + std::string(c.text)));
    ASSERT_FALSE(settings.warnings.empty()) << c.text;
    EXPECT_NE(settings.warnings.back().find(c.warning), std::string::npos)
        << settings.warnings.back();
  }
  // With the gateway disabled nothing listens, so an open address gives no warning.
  const GatewaySettings off = LoadGatewaySettings(Write("[rfc2217]\nAddress=::\nEnabled=0\n"));
  EXPECT_TRUE(off.warnings.empty());
}

TEST(GatewaySettings, BadValuesAreRefusedWithAWarning) {
  const GatewaySettings settings = LoadGatewaySettings(
      Write("[rfc2217]\nAddress=localhost\nPortBase=70000\nCOMx=1\nCOM3=99999\nEnabled=1\n"));
  // There are four warnings: localhost is not taken as an address, 70000 is past 65535, COMx has
  // no number and 99999 is no port; Enabled=1 is accepted.
  EXPECT_EQ(settings.warnings.size(), 4u);
  EXPECT_EQ(settings.rfc2217.address, "127.0.0.1");
  // Refused values leave the defaults in place, so COM3 still gets 22003.
  EXPECT_EQ(settings.rfc2217.PortFor(3), 22003);
  const GatewaySettings off = LoadGatewaySettings(Write("[rfc2217]\nEnabled=0\n"));
  EXPECT_EQ(off.rfc2217.PortFor(3), std::nullopt);
}

}  // namespace
}  // namespace serial
