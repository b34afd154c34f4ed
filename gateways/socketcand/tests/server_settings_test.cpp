// The bus server's section of gateways.ini: defaults, values, and values
// that do not parse keeping their defaults with a warning.
#include <socketcand/server_settings.h>

#include <gtest/gtest.h>

#include <fstream>

namespace socketcand {
namespace {

class ServerSettingsTest : public ::testing::Test {
 protected:
  ServerSettings Read(const std::string& text) {
    // The text replaces the whole settings file, and the warnings are cleared, so each Read sees
    // only its own text.
    std::ofstream(GatewaySettingsFile()) << text;
    warnings_.clear();
    return ReadServerSettings(GatewaySettingsFile(), warnings_);
  }
  std::vector<std::string> warnings_;
};

TEST_F(ServerSettingsTest, DefaultsWithoutTheFileOrSection) {
  // An empty file and a file holding only another section must both give the defaults without any
  // warning.
  for (const char* text : {"", "[rfc2217]\nPort=1\n"}) {
    const ServerSettings settings = Read(text);
    EXPECT_TRUE(settings.enabled);
    EXPECT_EQ(settings.address, "127.0.0.1");
    EXPECT_EQ(settings.port, 29536);
    EXPECT_TRUE(settings.freePortIfTaken);
    EXPECT_EQ(settings.bitrate, 1000000u);
    // With no buses key there are four buses, can0 to can3, the last with CAN index 3.
    ASSERT_EQ(settings.buses.size(), 4u);
    EXPECT_EQ(settings.buses[3].name, "can3");
    EXPECT_EQ(settings.buses[3].canIndex, 3u);
    EXPECT_TRUE(warnings_.empty());
  }
}

TEST_F(ServerSettingsTest, ValuesAreTakenAndBadOnesWarned) {
  ServerSettings settings = Read(
      "[socketcand]\nenabled=1\naddress=0.0.0.0\nport=0\nbitrate=500000\nIdleSeconds=5\n"
      "AllowedClients=10.1.0.0/16\n"
      "buses=vcan0=0:0, left=1:3 ,bad=9:0,x y=0:1,vcan0=0:2,nocolon=1\n");
  EXPECT_EQ(settings.address, "0.0.0.0");
  EXPECT_EQ(settings.idleSeconds, 5u);
  EXPECT_TRUE(settings.allowed.Allows(netaccess::ParseAllowList("10.1.2.3")->front().address));
  EXPECT_FALSE(settings.allowed.Allows(netaccess::ParseAllowList("10.2.0.1")->front().address));
  EXPECT_EQ(settings.port, 0);
  EXPECT_EQ(settings.bitrate, 500000u);
  ASSERT_EQ(settings.buses.size(), 2u);
  EXPECT_EQ(settings.buses[1].name, "left");
  EXPECT_EQ(settings.buses[1].devIndex, 1u);
  EXPECT_EQ(settings.buses[1].canIndex, 3u);
  ASSERT_EQ(warnings_.size(), 5u);  // four bus entries, and the server open to the network
  EXPECT_NE(warnings_.back().find("listens on 0.0.0.0, open to the network"), std::string::npos);
  EXPECT_NE(warnings_.back().find("from 10.1.0.0/16"), std::string::npos);

  settings = Read(
      "[socketcand]\nEnabled=yes\nAddress=localhost\nPort=70000\nBitrate=4999\nFreePortIfTaken=no\n"
      "IdleSeconds=x\nAllowedClients=10.1.0.0/40\n");
  EXPECT_TRUE(settings.enabled);
  EXPECT_TRUE(settings.freePortIfTaken);
  EXPECT_EQ(settings.address, "127.0.0.1");
  EXPECT_EQ(settings.port, 29536);
  EXPECT_EQ(settings.bitrate, 1000000u);
  EXPECT_EQ(settings.idleSeconds, 60u);
  EXPECT_FALSE(settings.allowed.Allows(netaccess::ParseAllowList("10.1.2.3")->front().address));
  EXPECT_EQ(warnings_.size(), 7u);

  // Only a "0" turns a flag off; "yes" and "no" above both left their defaults in place.
  EXPECT_FALSE(Read("[socketcand]\nEnabled=0\n").enabled);
  EXPECT_FALSE(Read("[socketcand]\nFreePortIfTaken=0\n").freePortIfTaken);
}

}  // namespace
}  // namespace socketcand
